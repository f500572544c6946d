#pragma once
// Frame building: one motion's pose at a fractional frame number, with the
// root motion of the step since the previous frame number, as a frame of
// the frame stack. Made on the stack for one evaluation of a motion node.
#include "animation/anim_frame.h"
#include "animation/chr_cntl_data.h"
#include "animation/skeleton_filter.h"

struct ChrCntl_AnimViewInfo_s;

class ChrCntl_FrameBuilder {
 public:
  ChrCntl_FrameBuilder(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_MotionRef_s* motionRef,
                       const KZ::WQT::SkeletonFilterRef* filterRef);

  // The pose at currFrameNum with its root motion since prevFrameNum, or null.
  ChrCntl_AnimFrameRef* ConstructFullAnimationFrame(float currFrameNum, float prevFrameNum, float animFrameCount,
                                                    int dataFrameCount, float animScaleFactor, int flags);
  // A fresh frame whose only content is the root motion, or null.
  ChrCntl_AnimFrameRef* ConstructGameMovementFrame(float currFrameNum, float prevFrameNum, float animFrameCount,
                                                   int dataFrameCount, float animScaleFactor, int flags);
  // The root motion of the step into target; null on failure.
  ChrCntl_Transform* ConstructGameMovement(ChrCntl_Transform* target, float currFrameNum, float prevFrameNum,
                                           float animFrameCount, int dataFrameCount, float animScaleFactor,
                                           int flags);

 private:
  ChrCntl_AnimFrameRef* ConstructSingleFrame(int dataFrame);
  ChrCntl_AnimFrameRef* ConstructSlerpedFrame(const ChrCntl_FrameSlerp& s, int flags);
  void ApplyUniformScale(ChrCntl_Transform* t) const;

  ChrCntl_AnimViewInfo_s* m_viewInfo;
  const ChrCntl_MotionRef_s* m_motionRef;
  const KZ::WQT::SkeletonFilterRef* m_filterRef;
  const ChrCntl_Skeleton_s* m_skeleton;
};
