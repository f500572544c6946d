/*
 * Turns a stored impact block into a native TImpactInit and spends it on a single decal. PatchInit
 * checks and converts the block, MakeEffect builds a TEffectImpact in the caller's memory from the
 * event's init, and the constructor does the rest: it finds the texture, settles the entity and
 * bone, builds the decal's matrix and calls AddDecal. ctx.bailed is raised before any of that, so
 * the effect ends the same way whether or not a decal was laid.
 */
#include "effects/types/impact.h"

#include <new>

#include "effects/core/sequencer.h"
#include "framework/core/entity.h"
#include "effects/core/vfx_manager.h"
#include "effects/core/vfx_report.h"
#include "effects/decals/decal_manager.h"
#include "effects/glue/sfx_random.h"
#include "effects/glue/sfx_textures.h"

namespace TULM::Fulgor {

namespace WF = WorldFormat;

TEffectImpact::TType TEffectImpact::s_type;

TEffectImpact::TType::TType()
    : TEffectType("Impact", VFXSequenceFormat::TypeCode(WF::Impact::kCode), 0, WF::Impact::kVersion) {}

int TEffectImpact::TType::GetEffectSize(void*, int& align) {
  align = 16;
  return static_cast<int>(sizeof(TEffectImpact));
}

TEffect* TEffectImpact::TType::MakeEffect(TEffectCtx& ctx, void* memory) {
  if (memory == nullptr || ctx.pEvent == nullptr || ctx.pEvent->pEffectInit == nullptr) return nullptr;
  return new (memory) TEffectImpact(ctx, static_cast<TImpactInit*>(ctx.pEvent->pEffectInit));
}

// The size and axis checks come before the allocation, so a refusal leaves nothing to free. The
// record must go back through UnpatchInit, which frees the same sizeof(TImpactInit) that is
// allocated here.
void* TEffectImpact::TType::PatchInit(void* params, std::uint32_t bytes) {
  if (params == nullptr || bytes < WF::Impact::kSize) return nullptr;
  WF::Impact::Params p{};
  WF::Impact::Convert(*static_cast<const WF::Impact::Stored*>(params), p);
  if (p.axis < 0 || p.axis > 3) {
    VFXReportChannel().Print("VFX: %s refused: its decal axis %d is outside 0..3\n", name, int{p.axis});
    return nullptr;
  }
  void* memory = VFXManager_MemAlloc(sizeof(TImpactInit), 8);
  if (memory == nullptr) return nullptr;
  auto* init = new (memory) TImpactInit{};
  TEffectImpactParams& d = init->decal;
  d.textureName = p.textureName;
  d.flags = p.flags;
  d.blendType = p.blendType;
  d.AlphaTest = p.AlphaTest;
  d.framesU = p.framesU;
  d.framesV = p.framesV;
  d.lifetime = p.lifetime;
  d.size = p.size;
  d.deltasize = p.deltasize;
  d.R = p.R;
  d.G = p.G;
  d.B = p.B;
  d.AlphaIn = p.AlphaIn;
  d.AlphaInRate = p.AlphaInRate;
  d.Alpha0 = p.Alpha0;
  d.AlphaDelta = p.AlphaDelta;
  d.AlphaMin = p.AlphaMin;
  d.AlphaMax = p.AlphaMax;
  d.ooframesU = p.ooframesU;
  d.ooframesV = p.ooframesV;
  init->axis = p.axis;
  return init;
}

void TEffectImpact::TType::UnpatchInit(void* converted) {
  if (converted == nullptr) return;
  static_cast<TImpactInit*>(converted)->~TImpactInit();
  VFXManager_MemFree(converted, sizeof(TImpactInit));
}

TEffectImpact::TEffectImpact(TEffectCtx& ctx, TImpactInit* init) : TEffect(ctx) {
  // An impact never lives past its construction.
  ctx.bailed = 1;
  TSFXSequencerInit* seqInit = pSeq != nullptr ? pSeq->pInit : nullptr;
  ZwTexture* texture = SFX_GetTexture_FromName(init->decal.textureName, seqInit);
  if (texture == nullptr) return;
  TULM::Framework::Entity* entity = nullptr;
  int bone = 0;
  bool flag = true;
  VFXContext* context = pSeq != nullptr ? pSeq->pcontext.Get() : nullptr;
  // A context supplies the entity, bone and flag, and can veto the decal altogether. Without one,
  // kFullTransform wins over kFollowOrientation; if neither applies, entity stays null and bone
  // stays 0.
  if (context != nullptr) {
    if (!context->GetCreateDecals()) return;
    entity = context->GetEntity();
    bone = context->GetEntityBoneID();
    flag = context->GetCreateMetaModelParts();
  } else if ((effectFlags & kFullTransform) != 0) {
    ComputeCombinedMatrix(nullptr);
  } else if ((effectFlags & kFollowOrientation) != 0 && pSeq != nullptr) {
    entity = pSeq->parenting.pActor.Get();
    bone = pSeq->parenting.boneidx;
  }
  int axis = init->axis;
  // Only the local copy is rolled, so the shared init keeps its 3 and each new impact picks
  // afresh.
  if (axis == 3) axis = static_cast<int>(SFX_Misc_Rand2() % 3u);
  float m[4][4];
  for (int r = 0; r < 3; ++r) {
    // Row 0 receives the chosen axis and the others follow cyclically, which keeps the handedness:
    // axis 1 takes rows 1, 2, 0 and axis 2 takes rows 2, 0, 1.
    for (int c = 0; c < 3; ++c) m[r][c] = combinedMatrix[(axis + r) % 3][c];
    m[r][3] = 0.0f;
  }
  for (int c = 0; c < 3; ++c) m[3][c] = combinedMatrix[3][c];
  m[3][3] = 1.0f;
  if (DecalManager* decals = DecalManager::GetSingletonPtr())
    decals->AddDecal(seqInit, texture, m, &init->decal, entity, bone, flag);
}

}  // namespace TULM::Fulgor
