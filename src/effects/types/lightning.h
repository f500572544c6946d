#pragma once
// The lightning type ('.ltg'): jagged bolts from an effect to other
// lightning effects found by name and chosen by strength, flickering and
// fading, with optional strike and hit sequences. An effect without a
// destination is only a target. Every lightning effect is in one list.
#include <cstdint>

#include "effects/core/effect_type.h"
#include "effects/core/vfx_handle.h"
#include "effects/types/world_format.h"
#include "effects/types/world_type.h"
#include "framework/core/tex_dictionary_manager.h"

struct ZwTexture;

namespace TULM::Fulgor {

class TEffectLightning;

struct TBoltPoint {
  float vPoint[3];  // x, y sideways in world units; z along the bolt, 0..1
  int iTextureFrame;
};

struct TLightningBolt {
  static constexpr int kFree = 0x1;
  float referenceFrame[4][4];  // x, y unit side axes; z start to end; position the start
  float strikePos[4];
  float destinationStrikePos[4];
  TBoltPoint* points;
  int maxPoints;
  int numPoints;
  float mainAlpha;
  float subAlpha;
  float timeToNextSubFlash;
  int flags;
  TEffectLightning* pTarget;
  VFXHandle pStrikeSFX;
  VFXHandle pHitSFX;
};

class TEffectLightning : public TEffect {
 public:
  using Params = WorldFormat::Lightning::Params;
  class TType : public TWorldEffectType<WorldFormat::Lightning, TEffectLightning> {
   public:
    using TWorldEffectType::TWorldEffectType;
    void InitModule() override;
  };
  static TType s_type;
  static constexpr int kPassive = 0x1;
  static constexpr int kStopping = static_cast<int>(0x80000000u);
  static constexpr int kMaxSegments = 24;  // 25 points fit the view-space buffer
  static constexpr int kMaxCandidates = 30;
  // Bolts one effect may ask for: each takes its points from the effects
  // memory, and a count from the file must not exhaust it.
  static constexpr int kMaxBolts = 1024;

  // Segments are clamped to 1..24; no texture frames count as one; more
  // than 1024 bolts are refused.
  static const char* CheckParams(Params& p);
  static int EffectSize(const Params&) { return static_cast<int>(sizeof(TEffectLightning)); }

  TEffectLightning(TEffectCtx& ctx, Params* params);
  ~TEffectLightning() override;
  TEffectType* GetType() const override { return &s_type; }
  void Render() override;
  void Simulate(float dt) override;
  void Stop() override { flags |= kStopping; }
  void Reset() override {}

  // One of the effects with that source name and a positive strength,
  // chosen by strength among the first 30 of the list; null for none.
  static TEffectLightning* GetTarget(const VFXName_& name);
  void Strike(TEffectLightning* target);
  static void CreateBoltReferenceFrame(TLightningBolt& bolt, const float* start, const float* end, float scale);
  void GenerateBolt(TLightningBolt& bolt, float width, float stray) const;
  void SimulateBolt(TLightningBolt& bolt, float dt);
  void FreeBolt(TLightningBolt& bolt);
  void Position(float (&out)[4]) const;
  bool IsPassive() const { return (flags & kPassive) != 0; }

  static TEffectLightning* gspFirstLightning;

  TEffectLightning* pNextLightning = nullptr;
  Params* pParams;
  ZwTexture* pTexture = nullptr;
  TULM::Framework::TextureUnloadFunctor m_unloadFN{};
  int flags = 0;
  float timeToNextBolt = 0.0f;
  TLightningBolt* pBolts = nullptr;
  int numBolts = 0;
  int maxBolts = 0;
  float inv_subFadeRate = 0.0f;
  float b_over_fadeRate = 0.0f;
  float fFrameUMult = 1.0f;
  float timeLeft = 0.0f;

  // Segments drawn by the last Render (tests).
  int lastSegmentCount = 0;

 private:
  void Remove();
  void StrikePoint(const TEffectLightning& e, float (&offset)[4], float (&point)[4]) const;
  static void OnTextureUnload(ZwTexture* texture, void* user);
};

}  // namespace TULM::Fulgor
