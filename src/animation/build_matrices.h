#pragma once
// Bone matrices of a view's render hierarchy built from an assembled frame:
// each bone's binding type, the view's uniform scale and the game's bone
// overrides; the bone, position and locator queries over the last build.
// Matrices are row-vector affine (v times M; a bone's world matrix is its
// local matrix times its parent's). Bones without a hierarchy node build
// into one process-wide scratch array, so builds must not overlap.
#include <cstdint>

#include "animation/anim_frame.h"
#include "engine/core/matrix.h"

struct ChrCntl_AnimViewInfo_s;

// Bone override flag bits.
inline constexpr std::uint16_t kChrCntlBoneMod_Relative = 0x01;
inline constexpr std::uint16_t kChrCntlBoneMod_Rotation = 0x04;
inline constexpr std::uint16_t kChrCntlBoneMod_Translation = 0x08;
inline constexpr std::uint16_t kChrCntlBoneMod_Enabled = 0x10;
inline constexpr int kChrCntlBoneMod_Max = 16;

// Walks the transforms of a frame bone by bone.
struct ChrCntl_AnimFrameCursor {
  void SetToFirstBone(ChrCntl_AnimFrameRef* frameRef);

  ChrCntl_Transform* transform = nullptr;
  const KZ::WQT::SkeletonFilter* filter = nullptr;
  std::int32_t bone = 0;
};

// The scratch matrices of bones without a node, by bone index.
extern ZwMatrixTag buildmatrices_unattached[ChrCntl_Skeleton_s::kMaxBones];

void ChrCntl_BuildMatrices_BuildAnimationFrameMatrices(ChrCntl_AnimViewInfo_s* view, ChrCntl_AnimFrameRef* frame);
void ChrCntl_BuildMatrices_SetAnimationFrameMatricesToBindPose(ChrCntl_AnimViewInfo_s* view);
// The bone's hierarchy matrix and true, or identity and false (no node, no
// matrices, or view flag 0x8 set).
bool ChrCntl_BuildMatrices_GetBoneMatrix(ChrCntl_AnimViewInfo_s* view, int bone, ZwMatrixTag* out);
bool ChrCntl_BuildMatrices_GetBoneMatrix(ChrCntl_AnimViewInfo_s* view, int bone, float (*out)[4][4]);
// Row 3 of the bone's hierarchy matrix and true, or (0, 0, 0) and false.
bool ChrCntl_BuildMatrices_GetBonePos(ChrCntl_AnimViewInfo_s* view, int bone, ZwV3d* out);

// Overrides: at most 16 per view, kept sorted by bone (stable); the caller
// keeps the transform alive while it is registered.
void ChrCntl_BoneMod_Register(ChrCntl_AnimViewInfo_s* view, ChrCntl_Transform* transform, int boneIndex, int flags);
void ChrCntl_BoneMod_Unregister(ChrCntl_AnimViewInfo_s* view, ChrCntl_Transform* transform);
void ChrCntl_BoneMod_SetEnable(ChrCntl_AnimViewInfo_s* view, const ChrCntl_Transform* transform, bool enable);

// Locators of the view's model skeleton.
int ChrCntl_Locator_IndexFromHashedName(ChrCntl_AnimViewInfo_s* view, std::uint32_t hash);
int ChrCntl_Locator_IndexFromName(ChrCntl_AnimViewInfo_s* view, const char* name);
// Local matrix times its bone's matrix; false (output untouched) for a bad index.
bool ChrCntl_Locator_GetMatrix(ChrCntl_AnimViewInfo_s* view, int index, ZwMatrixTag* out);
bool ChrCntl_Locator_GetPosition(ChrCntl_AnimViewInfo_s* view, int index, float* out);

// Rotation rows of the (unnormalised) quaternion; the fourth word of each
// of the three rows becomes 0, row 3 is left as it was.
void Quat_ToMatrix34(const float* q, ZwMatrixTag& m);
