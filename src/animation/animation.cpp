/*
 * Lets callers read an animation view through an Animation pointer: the accessors cast the pointer
 * back to the view it addresses and pass the work to the view's own functions, keeping no state
 * here.
 */
#include "animation/animation.h"

#include "animation/build_matrices.h"
#include "animation/chr_cntl_extensions.h"
#include "animation/chr_cntl_view.h"
#include "animation/chr_cntl_data.h"
#include "framework/core/math_helpers.h"

namespace TULM::Framework::Animation {

int Animation::BoneIndexFromHashedName(std::uint32_t nameHash) const {
  return ChrCntl_Extensions_BoneIndexFromHashedName(View(), nameHash);
}

bool Animation::GetBoneMatrix(int bone, float (&m)[4][4]) const {
  return ChrCntl_BuildMatrices_GetBoneMatrix(View(), bone, &m);
}

bool Animation::GetLocatorMatrix(int locator, float (&m)[4][4]) const {
  ZwMatrix matrix;
  // A bad locator index returns before m is written, whereas GetBoneMatrix fills m with identity
  // when it fails.
  if (!ChrCntl_Locator_GetMatrix(View(), locator, &matrix)) return false;
  ZwMatrixConvertZwMatrixToMat44flt(m, matrix);
  return true;
}

const Animation::Skeleton* Animation::GetCurrentSkeleton() const {
  return reinterpret_cast<const Skeleton*>(ChrCntl_AnimView_GetCurrentSkeleton(View()));
}

// A single set bit out of kInvalidFlags makes the view invalid.
bool Animation::IsValid() const { return (View()->flags & kInvalidFlags) == 0; }

int Animation::Skeleton::GetNumBones() const { return reinterpret_cast<const ChrCntl_Skeleton_s*>(this)->numBones; }

int Animation::Skeleton::GetBoneParentID(int i) const {
  return reinterpret_cast<const ChrCntl_Skeleton_s*>(this)->bones.get()[i].parent;
}

}  // namespace TULM::Framework::Animation
