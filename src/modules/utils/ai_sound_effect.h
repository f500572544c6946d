#pragma once
// The AI-sound effect type ('.ais', version 2, never drawn): an effect of a
// sequence that makes its owner heard once, at the sequence's position, and
// may shake the area's listeners.
#include <cstdint>

#include "effects/core/effect_type.h"
#include "effects/types/world_format.h"
#include "effects/types/world_type.h"

namespace TULM::AISound {

class TEffectAISound : public Fulgor::TEffect {
 public:
  using Params = Fulgor::WorldFormat::AISound::Params;  // TEffectAISoundParams
  using TType = Fulgor::TWorldEffectType<Fulgor::WorldFormat::AISound, TEffectAISound>;
  static constexpr std::uint32_t kTypeCode = 0x2E616973u;
  static constexpr std::uint32_t kAreaEventFlags = 4;
  static TType s_type;
  static const char* CheckParams(Params&) { return nullptr; }
  static int EffectSize(const Params&) { return static_cast<int>(sizeof(TEffectAISound)); }

  TEffectAISound(Fulgor::TEffectCtx& ctx, Params* params) : TEffect(ctx), pParams(params) {}
  Fulgor::TEffectType* GetType() const override { return &s_type; }
  // Sends the sound the first time only.
  void Simulate(float dt) override;

  Params* pParams;
  bool m_sent = false;
};

}  // namespace TULM::AISound
