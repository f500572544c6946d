#pragma once
// The trail effect type ('.trl', version 6): the path of its effect (or the
// two edge points its context gives) kept as a ring of samples in the
// effect's own allocation, drawn as a camera-facing or edge-aligned ribbon
// that fades along its length.
#include <cstdint>

#include <cstddef>

#include "effects/core/effect_type.h"
#include "effects/core/variables.h"
#include "effects/types/world_format.h"
#include "effects/types/world_type.h"
#include "framework/core/tex_dictionary_manager.h"

struct ZwTexture;

namespace TULM::Fulgor {

struct TSample {
  float p0[3];
  float alpha;
  float p1[3];
  float length;  // trail length from the first sample ever kept up to this one
};

class TEffectTrail : public TEffect {
 public:
  using Params = WorldFormat::Trail::Params;
  using TType = TWorldEffectType<WorldFormat::Trail, TEffectTrail>;
  static TType s_type;
  static constexpr float kMinSegment = 0.001f;
  static constexpr int kRunSamples = 8;

  // Fewer than two samples cannot make a ribbon; a negative align axis
  // means none.
  static const char* CheckParams(Params& p);
  // The record and its ring of trailRes + 1 samples.
  static void LinkRefs(TSFXSequencerInit* init, Params& p) {
    LinkBlockRefs(init, p, {static_cast<int>(offsetof(Params, Variable_Alpha))});
  }
  static int EffectSize(const Params& p);

  TEffectTrail(TEffectCtx& ctx, Params* params);
  ~TEffectTrail() override;
  TEffectType* GetType() const override { return &s_type; }
  void Render() override;
  void Simulate(float dt) override;
  void Stop() override { effectFlags |= kDone; }
  void Reset() override;
  void HandleLostEmitter() override;
  void ScaleAlpha(float) override {}

  TSample& Sample(int slot) { return pSamples[slot]; }
  const TSample& Newest() const { return pSamples[iLast]; }
  const TSample& Oldest() const { return pSamples[iFirst]; }
  int Slots() const { return pParams->trailRes + 1; }

  Params* pParams;
  ZwTexture* pTexture = nullptr;
  ZwTexture* pTexture2 = nullptr;
  TULM::Framework::TextureUnloadFunctor m_unloadFN{};
  TULM::Framework::TextureUnloadFunctor m_unloadFN2{};
  TSample* pSamples;
  std::int16_t iFirst = 0;
  std::int16_t iLast = -1;
  int iNumber = 0;
  float time = 0.0f;
  float totLength = 0.0f;
  float curU = 0.0f;
  float curU_InitialUOffset = 0.0f;
  float fadeOutRemainingTime = -1.0f;
  TVariable Variable_Alpha{};

  // Vertices and strips of the last Render (tests).
  int lastVertexCount = 0;
  int lastStripCount = 0;

 private:
  int Next(int slot) const { return slot >= pParams->trailRes ? 0 : slot + 1; }
  int Prev(int slot) const { return slot <= 0 ? pParams->trailRes : slot - 1; }
  // Adds this frame's sample (or merges it into the newest).
  void AddSample();
  static void OnTextureUnload(ZwTexture* texture, void* user);
  static void OnTexture2Unload(ZwTexture* texture, void* user);
};

}  // namespace TULM::Fulgor
