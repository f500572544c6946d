#include "animation/frame_builder.h"

#include <cmath>

#include "animation/chr_cntl_view.h"
#include "animation/motion_decode.h"

namespace {

constexpr float kSnap = 0.05f;
constexpr float kCoarseSnap = 0.333f;
constexpr std::int32_t kCoarseInterpolation = 0x00004000;

}  // namespace

ChrCntl_FrameBuilder::ChrCntl_FrameBuilder(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_MotionRef_s* motionRef,
                                           const KZ::WQT::SkeletonFilterRef* filterRef)
    : m_viewInfo(viewInfo),
      m_motionRef(motionRef),
      m_filterRef(filterRef),
      m_skeleton(ChrCntl_AnimView_GetCurrentSkeleton(viewInfo)) {}

// The whole pose at one data frame; the root-motion entry is present when
// the motion has a root-motion bone its filter holds.
ChrCntl_AnimFrameRef* ChrCntl_FrameBuilder::ConstructSingleFrame(int dataFrame) {
  ChrCntl_AnimFrameRef* r = ChrCntl_AnimFrame_ConstructFrame(m_viewInfo, m_motionRef, m_filterRef, m_skeleton,
                                                             static_cast<float>(dataFrame));
  if (r == nullptr) return nullptr;
  const int bone = m_motionRef->gameMovementBone;
  const bool hasRoot = bone >= 0 && bone < ChrCntl_Skeleton_s::kMaxBones && r->sfRef.m_filter.IsConnected(bone);
  if (hasRoot) {
    r->sfRef.m_filter.Connect(KZ::WQT::kRootMotionBit);
  } else {
    r->sfRef.m_filter.Disconnect(KZ::WQT::kRootMotionBit);
  }
  ChrCntl_Transform_SetIdentity(&r->frame.gameMovement);
  return r;
}

ChrCntl_AnimFrameRef* ChrCntl_FrameBuilder::ConstructSlerpedFrame(const ChrCntl_FrameSlerp& s, int flags) {
  if (s.m_left == s.m_right) return ConstructSingleFrame(s.m_left);
  const float snap = (m_viewInfo->flags & kCoarseInterpolation) != 0 ? kCoarseSnap : kSnap;
  if (std::fabs(s.m_factor) <= snap) return ConstructSingleFrame(s.m_left);
  if (std::fabs(1.0f - s.m_factor) < snap) return ConstructSingleFrame(s.m_right);
  ChrCntl_AnimFrameRef* a = ConstructSingleFrame(s.m_left);
  ChrCntl_AnimFrameRef* b = ConstructSingleFrame(s.m_right);
  if (a == nullptr || b == nullptr) return a != nullptr ? a : b;
  ChrCntl_AnimFrameRef* r = ChrCntl_AnimFrame_SlerpFrames(m_viewInfo, a, b, s.m_factor, flags);
  if (r != a) ChrCntl_AnimFrame_ReleaseFrame(a);
  ChrCntl_AnimFrame_ReleaseFrame(b);
  return r;
}

void ChrCntl_FrameBuilder::ApplyUniformScale(ChrCntl_Transform* t) const {
  const float s = m_viewInfo->uniformScale;
  if (s == 1.0f) return;
  for (int i = 0; i < 3; ++i) t->translation[i] *= s;
}

ChrCntl_AnimFrameRef* ChrCntl_FrameBuilder::ConstructFullAnimationFrame(float currFrameNum, float prevFrameNum,
                                                                        float animFrameCount, int dataFrameCount,
                                                                        float animScaleFactor, int flags) {
  if (m_motionRef == nullptr) return nullptr;
  ChrCntl_FrameSlerp bones;
  bones.CalcForRegularBones(currFrameNum, animFrameCount, dataFrameCount, animScaleFactor);
  ChrCntl_Transform step;
  if (ConstructGameMovement(&step, currFrameNum, prevFrameNum, animFrameCount, dataFrameCount, animScaleFactor,
                            flags) == nullptr)
    return nullptr;
  ChrCntl_AnimFrameRef* r = ConstructSlerpedFrame(bones, flags);
  if (r == nullptr) return nullptr;
  r->frame.gameMovement = step;
  return r;
}

ChrCntl_AnimFrameRef* ChrCntl_FrameBuilder::ConstructGameMovementFrame(float currFrameNum, float prevFrameNum,
                                                                       float animFrameCount, int dataFrameCount,
                                                                       float animScaleFactor, int flags) {
  if (m_motionRef == nullptr) return nullptr;
  ChrCntl_AnimFrameRef* r = ChrCntl_AnimFrame_AllocateFrame();
  if (r == nullptr) return nullptr;
  if (ConstructGameMovement(&r->frame.gameMovement, currFrameNum, prevFrameNum, animFrameCount, dataFrameCount,
                            animScaleFactor, flags) == nullptr) {
    ChrCntl_AnimFrame_ReleaseFrame(r);
    return nullptr;
  }
  r->sfRef.m_filter.DisconnectAll();
  r->sfRef.m_filter.Connect(KZ::WQT::kRootMotionBit);
  return r;
}

// The root-motion extraction is not built yet: every step reports no
// movement, and the root bone keeps its own motion.
ChrCntl_Transform* ChrCntl_FrameBuilder::ConstructGameMovement(ChrCntl_Transform* target, float, float, float, int,
                                                               float, int) {
  ChrCntl_Transform_SetIdentity(target);
  ApplyUniformScale(target);
  return target;
}
