#pragma once
// The sound type ('.snd', version 2, never drawn): plays an audio script
// at the effect's position from its first simulation on, follows the
// effect and sets the block's volume each frame; the sound stops with the
// effect only under flag 0x2.
#include "effects/core/effect_type.h"
#include "effects/types/world_format.h"
#include "effects/types/world_type.h"
#include "framework/toolkits/sound_toolkit.h"

namespace TULM::Fulgor {

class TEffectSound : public TEffect {
 public:
  using Params = WorldFormat::Sound::Params;
  using TType = TWorldEffectType<WorldFormat::Sound, TEffectSound>;
  static TType s_type;
  static const char* CheckParams(Params&) { return nullptr; }
  static int EffectSize(const Params&) { return static_cast<int>(sizeof(TEffectSound)); }

  TEffectSound(TEffectCtx& ctx, Params* params);
  ~TEffectSound() override;
  TEffectType* GetType() const override { return &s_type; }
  void Simulate(float dt) override;
  void Stop() override;
  void Reset() override;

  Params* pParams;
  float time = 0.0f;
  std::uint32_t m_flags;
  TULM::Framework::Sound::Sound m_sound;
  bool started = false;
};

}  // namespace TULM::Fulgor
