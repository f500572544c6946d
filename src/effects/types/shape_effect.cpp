/*
 * Places a shape in the world through a container made by the ShapeManager and moves it with the
 * effect. The constructor builds the pose first, then creates the container from it; Simulate
 * counts the lifetime down, turns the shape and hands the matrix on. Ending is signalled by flags
 * on the container, which the effect never deletes itself.
 */
#include "effects/types/shape_effect.h"

#include "effects/core/sequencer.h"
#include "framework/core/entity.h"
#include "effects/core/variables.h"
#include "effects/shapes/shape_manager.h"
#include "effects/types/world_math.h"

namespace TULM::Fulgor {

namespace WF = WorldFormat;
namespace WM = WorldMath;

TEffectShape::TType TEffectShape::s_type("Shape", 0);

void TEffectShape::SetRotation(float t) {
  // Angles come from the total time, not from the last pose, so no error builds up: yaw 10 with
  // yawSpeed 90 gives 55 degrees at t = 0.5.
  const Params& P = *pParams;
  WM::EulerRows((P.yaw + P.yawSpeed * t) * WM::kDegToRad, (P.pitch + P.pitchSpeed * t) * WM::kDegToRad,
                (P.roll + P.rollSpeed * t) * WM::kDegToRad, effectToWorld);
}

TEffectShape::TEffectShape(TEffectCtx& ctx, Params* params) : TEffect(ctx), pParams(params) {
  const Params& P = *pParams;
  const float offset[3] = {P.offsetX, P.offsetY, P.offsetZ};
  for (int c = 0; c < 3; ++c)
    effectToWorld[3][c] = (P.flags & WF::kShapeOffsetAdded) != 0 ? effectToWorld[3][c] + offset[c] : offset[c];
  effectToWorld[3][3] = 1.0f;
  SetRotation(0.0f);
  // Must come before CreateShapeContainer, which is given combinedMatrix as the starting pose.
  ComputeCombinedMatrix(nullptr);
  ShapeManager* shapes = ShapeManager::GetSingletonPtr();
  ShapeResource* resource = shapes != nullptr ? shapes->GetShapeResourceByID(&P.ShapeResource) : nullptr;
  if (resource == nullptr) {
    effectFlags |= kDone;
    return;
  }
  SFXHub_AddToID(&name, &P.ShapeName, SequenceInstanceWord(pSeq));
  float scale[4] = {P.scale, P.scale, P.scale, 1.0f};
  if ((P.flags & WF::kShapeSeparateScales) != 0) {
    scale[1] = P.scaleY;
    scale[2] = P.scaleZ;
  }
  pShapeContainer = shapes->CreateShapeContainer(
      resource, name, scale, combinedMatrix, pSeq != nullptr && pSeq->pInit != nullptr ? pSeq->pInit->MaxRadius() : 0.0f,
      pSeq != nullptr ? pSeq->parenting.pActor.Get() : nullptr);
  if (pShapeContainer == nullptr) {
    effectFlags |= kDone;
    return;
  }
  fLifetime = P.lifetime;
  fTime = 0.0f;
}

TEffectShape::~TEffectShape() {
  // The manager destroys it at its next update.
  if (pShapeContainer != nullptr) pShapeContainer->m_Flags |= ShapeContainer::kInvalid;
}

void TEffectShape::Simulate(float dt) {
  if ((effectFlags & kDone) != 0) return;
  const Params& P = *pParams;
  // A lifetime of 0 or less at the start means no limit. The step that uses it up still passes on
  // the transform below.
  if (fLifetime > 0.0f) {
    fLifetime -= dt;
    if (fLifetime <= 0.0f) {
      fLifetime = 0.0f;
      effectFlags |= kDone;
    }
  }
  if (P.yawSpeed != 0.0f || P.pitchSpeed != 0.0f || P.rollSpeed != 0.0f) {
    // The pose uses the time before this step, so the first call shows the starting angles.
    SetRotation(fTime);
    ComputeCombinedMatrix(nullptr);
    fTime += dt;
  }
  if (pShapeContainer != nullptr) pShapeContainer->SetTransform(combinedMatrix);
}

void TEffectShape::Stop() {
  effectFlags |= kDone;
  fLifetime = 0.0f;
  if (pShapeContainer != nullptr) pShapeContainer->m_Flags |= ShapeContainer::kFrozen;
}

void TEffectShape::Reset() {
  fLifetime = pParams->lifetime;
  fTime = 0.0f;
  effectFlags &= ~kDone;
}

void TEffectShape::HandleLostSkeleton() {
  if (pShapeContainer != nullptr) pShapeContainer->m_Flags |= ShapeContainer::kFrozen;
}

// Null for any other name, so callers must test the result.
TEffectShape::Rows TEffectShape::GetEffectTransform(const VFXName_& n) {
  // Asked by the block's name or by the name made unique to the instance.
  return n == pParams->ShapeName || n == name ? combinedMatrix : nullptr;
}

}  // namespace TULM::Fulgor
