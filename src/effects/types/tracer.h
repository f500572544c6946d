#pragma once
// The bullet tracer effect type ('.tra', version 0): a camera-facing,
// textured streak that flies from a shot's start point to its end point at
// the block's speed. The sequence's context supplies the two points; each
// step draws the stretch of the line the bullet covered during that step.
#include <cstddef>
#include <cstdint>

#include "effects/core/effect_type.h"
#include "effects/core/vfx_name.h"
#include "effects/types/world_format.h"
#include "framework/core/tex_dictionary_manager.h"

struct ZwTexture;

// The stored block as the sequence writer lays it out.
#define QM_VFX_TRACER_FIELDS(X)                                                                              \
  X(Name, textureName, 1) X(F32, speed, 1) X(F32, color, 4) X(F32, alphaStart, 1) X(F32, alphaVel, 1)         \
  X(F32, alphaMin, 1) X(F32, alphaMax, 1) X(F32, radiusStart, 1) X(F32, radiusEnd, 1) X(U32, unused, 1)

namespace TULM::Fulgor::WorldFormat {
QM_VFX_BLOCK(Tracer, QM_VFX_TRACER_FIELDS, ".tra", 0, 64)
static_assert(offsetof(Tracer::Stored, speed) == 16 && offsetof(Tracer::Stored, alphaStart) == 36 &&
              offsetof(Tracer::Stored, radiusEnd) == 56);
}  // namespace TULM::Fulgor::WorldFormat

namespace TULM {

// The stored parameter block (64 bytes, big-endian), read into this host
// record when an effect is made.
struct TEffectTracerParams {
  static constexpr std::uint32_t kStoredSize = 64;
  Fulgor::VFXName_ textureName;
  float speed = 0.0f;
  float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float alphaStart = 0.0f, alphaVel = 0.0f, alphaMin = 0.0f, alphaMax = 0.0f;
  float radiusStart = 0.0f, radiusEnd = 0.0f;

  // False for a null block.
  static bool Read(const void* stored, TEffectTracerParams& out);
};

namespace Tracer {

class TEffectTracer : public Fulgor::TEffect {
 public:
  // Speeds below this are raised to it.
  static constexpr float kMinSpeed = 1.1920929e-07f;
  // Shorter flights (about one frame) draw nothing.
  static constexpr float kMinLifeTime = 0.033f;
  static constexpr float kMinDistance = 1.0f;
  static constexpr float kHeadDone = 0.99999988f;

  class TType : public Fulgor::TEffectType {
   public:
    TType();
    std::uint32_t GetParamSize() override { return TEffectTracerParams::kStoredSize; }
    int GetEffectSize(void* params, int& alignment) override;
    Fulgor::TEffect* MakeEffect(Fulgor::TEffectCtx& ctx, void* memory) override;
    void FreeEffect(Fulgor::TEffect* effect) override;
  };
  static TType type;

  // A creation that fails sets ctx.bailed.
  TEffectTracer(Fulgor::TEffectCtx& ctx, const void* storedParams);
  ~TEffectTracer() override;
  Fulgor::TEffectType* GetType() const override { return &type; }
  void Render() override;
  void Simulate(float dt) override;
  void Stop() override { effectFlags |= kDone; }

  static void TextureUnloadFN(ZwTexture* texture, void* effect);

  ZwTexture* pTexture = nullptr;
  Framework::TextureUnloadFunctor m_unloadFN{};
  // The effect's own copy of the block (the speed is raised here, never in
  // the sequence's data).
  TEffectTracerParams params;
  TEffectTracerParams* pParams = &params;
  float tracerStart[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float tracerEnd[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float startTime = 0.0f;
  float curTime = 0.0f;
  float lifeTime = 0.0f;
  std::uint8_t fromColorAlpha = 0;
  std::uint8_t toColorAlpha = 0;
  float fromRadius = 0.0f;
  float toRadius = 0.0f;
  float from[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float to[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // Vertices the last Render drew (tests): four, or none.
  int lastVertexCount = 0;
};

extern Fulgor::TEffectType* pEffectType_Tracer;

// Registers the type with the effects library (once, with the global
// services).
void Open();

}  // namespace Tracer
}  // namespace TULM
