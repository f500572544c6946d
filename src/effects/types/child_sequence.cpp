/*
 * Spawns a child sequence during construction and then steers it from Simulate, Stop, Reset and
 * the destructor. The constructor works in a fixed order: matrix, optional shape, parent choice,
 * spawn, then context, because each step uses the result of the one before. When the shape or the
 * spawn fails, it sets ctx.bailed and leaves no shape group behind. Afterwards the child is
 * reached through a handle that may have gone empty, so each use fetches it again and tests for
 * null.
 */
#include "effects/types/child_sequence.h"

#include <new>

#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/shapes/shape_manager.h"
#include "framework/core/entity.h"
#include "effects/types/world_math.h"

namespace TULM::Fulgor {

namespace WF = WorldFormat;
namespace WM = WorldMath;

TEffectVFE::TType TEffectVFE::s_type("VFE", TEffectType::kNotSubmitted);

TFXSequencer* SpawnByName(const VFXName_& name, const float (&matrix)[4][4], unsigned location, int hints,
                          const VFXParent& parent, const TSFXSequencerInit* spawner) {
  TSFXSequencerInit* init = VFXManager::FindInitByName(name);
  if (init == nullptr || init == spawner) return nullptr;
  return TFXSequencer::Spawn(init, matrix, location, hints, parent, TFXSequencer::CreateOwnerID(parent));
}

VFXShape* TEffectVFE::ChildContext::GetShape() { return pShape; }

// Undoes the placement new in TEffectVFE's constructor, so a ChildContext has to come from
// VFX_MemAlloc. The object is gone after this call.
void TEffectVFE::ChildContext::Released() {
  this->~ChildContext();
  VFX_MemFree(this);
}

TEffectVFE::TEffectVFE(TEffectCtx& ctx, Params* params)
    : TEffect(ctx), pParams(params), paramFlags(params->flags) {
  const Params& P = *pParams;
  SFXHub_Variable_Register(&Variable_Spread, &P.Variable_Spread);
  SFXHub_Variable_Register(&Variable_Speed, &P.Variable_Speed);
  SFXHub_Variable_Register(&Variable_Alpha, &P.Variable_Alpha);
  WM::EulerRows(P.yaw * WM::kDegToRad, P.pitch * WM::kDegToRad, P.roll * WM::kDegToRad, effectToWorld);
  // With the added flag the offset shifts the translation already in row 3, without it the offset
  // replaces that row: 5 and an offset of 2 give 7 or 2. This has to come before
  // ComputeCombinedMatrix, whose result is read next.
  for (int c = 0; c < 3; ++c)
    effectToWorld[3][c] = (paramFlags & WF::kVfeOffsetAdded) != 0 ? effectToWorld[3][c] + P.offset[c] : P.offset[c];
  ComputeCombinedMatrix(nullptr);
  float s[4] = {combinedMatrix[3][0], combinedMatrix[3][1], combinedMatrix[3][2], 1.0f};
  if ((paramFlags & (WF::kVfeOffsetAdded | WF::kVfeOffsetNotOnShape)) == 0)
    for (int c = 0; c < 3; ++c) s[c] += P.offset[c];
  const float maxRadius = pSeq != nullptr && pSeq->pInit != nullptr ? pSeq->pInit->MaxRadius() : 0.0f;
  if (!P.Shape_Emitter.IsNull()) {
    ShapeManager* shapes = ShapeManager::GetSingletonPtr();
    pInstanceGroup = shapes != nullptr ? ShapeInstanceGroup::Create(1) : nullptr;
    if (pInstanceGroup == nullptr) {
      ctx.bailed = 1;
      return;
    }
    // The id is combined with this sequence instance's word, and GetTransform later looks the
    // shape up under the same id.
    SFXHub_AddToID(&shapeid, &P.Shape_Emitter, SequenceInstanceWord(pSeq));
    if (!shapes->CreateShapeInstanceFromID(shapeid, pInstanceGroup, s, maxRadius)) {
      ShapeInstanceGroup::Destroy(pInstanceGroup);
      pInstanceGroup = nullptr;
      ctx.bailed = 1;
      return;
    }
  }
  TULM::Framework::Entity* actor = pSeq != nullptr ? pSeq->parenting.pActor.Get() : nullptr;
  int bone = -1;
  const float (*offset)[4] = nullptr;
  float boneOffset[1][4] = {{P.offset[0], P.offset[1], P.offset[2], 1.0f}};
  // The no-parent flag wins over the bone flag. With neither set, the child hangs on the actor
  // itself, with bone -1 and no offset.
  if ((paramFlags & WF::kVfeNoParent) != 0) {
    actor = nullptr;
  } else if ((paramFlags & WF::kVfeToBone) != 0 && pSeq != nullptr) {
    bone = pSeq->parenting.boneidx;
    offset = boneOffset;
  }
  const int hints = pSeq != nullptr && (pSeq->bFlags & kSeqWhilePaused) != 0 ? 4 : 0;
  float T[4][4];
  Mat44Copy(T, *reinterpret_cast<const float(*)[4][4]>(GetTransform()));
  // Passing this sequence's own init as the spawner makes a block that names its own sequence bail
  // out here.
  TFXSequencer* child = SpawnByName(P.SFX, T, pSeq != nullptr ? pSeq->location : 0u, hints,
                                    VFXParentToBone(actor, bone, offset), pSeq != nullptr ? pSeq->pInit : nullptr);
  if (child == nullptr) {
    ShapeInstanceGroup::Destroy(pInstanceGroup);
    pInstanceGroup = nullptr;
    ctx.bailed = 1;
    return;
  }
  hFX.Assign(child);
  // A child with a shape gets its own context around it; otherwise it shares the context of this
  // effect's sequence.
  if (ShapeInstance* shape = Shape()) {
    shape->SetSampleInfo(SFXHub_Variable_GetValue(pSeq, nullptr, &Variable_Spread), P.SpreadRange);
    void* memory = VFX_MemAlloc(sizeof(ChildContext), 16);
    if (memory != nullptr) child->pcontext = new (memory) ChildContext(shape);
  } else if (pSeq != nullptr) {
    child->pcontext = pSeq->pcontext;
  }
  fLifetime = P.lifetime;
}

TEffectVFE::~TEffectVFE() {
  SFXHub_Variable_UnRegister(&Variable_Spread);
  SFXHub_Variable_UnRegister(&Variable_Speed);
  SFXHub_Variable_UnRegister(&Variable_Alpha);
  if (TFXSequencer* child = Child()) {
    // The context is detached before the kill because it holds a bare pointer to a shape in the
    // group destroyed below.
    child->pcontext = nullptr;
    if ((paramFlags & WF::kVfeSoftKill) != 0) {
      hFX.SoftKill();
    } else {
      hFX.Kill();
    }
  }
  ShapeInstanceGroup::Destroy(pInstanceGroup);
}

TFXSequencer* TEffectVFE::Child() const { return static_cast<TFXSequencer*>(hFX.Get()); }

ShapeInstance* TEffectVFE::Shape() const {
  return pInstanceGroup != nullptr && pInstanceGroup->m_iNumShapeInstance > 0 ? pInstanceGroup->m_pShapeInstance[0]
                                                                              : nullptr;
}

// Callers get a pointer to storage they don't own, so both of them copy the matrix at once.
const float (*TEffectVFE::GetTransform())[4] {
  if (!shapeid.IsNull() && pSeq != nullptr) {
    const float (*m)[4] = pSeq->GetEffectTransform(shapeid);
    if (m != nullptr) return m;
  }
  return combinedMatrix;
}

void TEffectVFE::Simulate(float dt) {
  if (ShapeInstance* shape = Shape())
    shape->SetSampleInfo(SFXHub_Variable_GetValue(pSeq, nullptr, &Variable_Spread), pParams->SpreadRange);
  // A lifetime of zero or less means no limit. With 0.5 and steps of 0.2 the timer runs 0.3, 0.1,
  // then below zero, where it is pinned to 0 so that the child is stopped by it once only.
  if (fLifetime > 0.0f) {
    fLifetime -= dt;
    if (fLifetime <= 0.0f) {
      fLifetime = 0.0f;
      effectFlags |= kDone;
      if (TFXSequencer* child = Child()) child->Stop();
    }
  }
  TFXSequencer* child = Child();
  // A child with a parent of its own gets no matrix from here.
  if (child == nullptr || child->parenting.type != VFXParent::TYPE_NONE) return;
  const bool ownerless = pSeq != nullptr && pSeq->pInit != nullptr &&
                         (pSeq->pInit->Flags() & VFXSequenceFormat::kSeqKeepOnRemoveOwner) != 0;
  // Once the skeleton is lost, a sequence with this flag leaves the child at the last matrix it
  // was given.
  if (ownerless && (effectFlags & kLostSkeleton) != 0) return;
  Mat44Copy(child->matrix, *reinterpret_cast<const float(*)[4][4]>(GetTransform()));
}

void TEffectVFE::Stop() {
  effectFlags |= kDone;
  // Clearing the timer keeps Simulate from running it out and stopping the child a second time.
  fLifetime = 0.0f;
  if (TFXSequencer* child = Child()) child->Stop();
}

// Restarts the timer and a child that still exists; a child that has died is not spawned again.
void TEffectVFE::Reset() {
  fLifetime = pParams->lifetime;
  effectFlags &= ~kDone;
  if (TFXSequencer* child = Child()) child->Reset();
}

}  // namespace TULM::Fulgor
