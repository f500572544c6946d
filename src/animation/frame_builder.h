#pragma once
// Frames of one motion at a fractional frame number: the pose between two
// data frames, with the root motion of the step since the previous sample
// split off its bone. Made on the stack for one evaluation of a motion.
// Root transforms are decoded through the view's root-motion cache: four
// data frames for each of two motions, frame 0 never evicted.
#include <cstdint>

#include "animation/anim_frame.h"
#include "animation/chr_cntl_data.h"

struct ChrCntl_AnimViewInfo_s;

inline constexpr int kChrCntlFrame_StateStart = 0x010;

class ChrCntl_FrameBuilder {
 public:
  ChrCntl_FrameBuilder(ChrCntl_AnimViewInfo_s* view, const ChrCntl_MotionRef_s* motion,
                       const KZ::WQT::SkeletonFilterRef* filter);

  // The pose at currFrameNum with its root motion since prevFrameNum, or null.
  ChrCntl_AnimFrameRef* ConstructFullAnimationFrame(float currFrameNum, float prevFrameNum, float animFrameCount,
                                                    int dataFrameCount, float animScaleFactor, int flags);
  // A fresh stack frame holding only the root motion of the step; its bones
  // are left as the slot held them.
  ChrCntl_AnimFrameRef* ConstructGameMovementFrame(float currFrameNum, float prevFrameNum, float animFrameCount,
                                                   int dataFrameCount, float animScaleFactor, int flags);
  ChrCntl_Transform* ConstructGameMovement(ChrCntl_Transform* target, float currFrameNum, float prevFrameNum,
                                           float animFrameCount, int dataFrameCount, float animScaleFactor,
                                           int flags);

  // The root-motion bone's transform at a data frame (through the cache);
  // identity for a motion without one; null when decoding fails.
  ChrCntl_Transform* _DecompressSingleGM(ChrCntl_Transform* trg, int frameNum);
  ChrCntl_Transform* _ConstructSingleGM(ChrCntl_Transform* out, const ChrCntl_Transform* initGM, int dataFrame);
  ChrCntl_Transform* _ConstructSingleGM(ChrCntl_Transform* out, const ChrCntl_Transform* initGM,
                                        const ChrCntl_Transform* gm);
  ChrCntl_Transform* _ConstructSlerpedGM(ChrCntl_Transform* out, const ChrCntl_Transform* initGM,
                                         const ChrCntl_FrameSlerp* s);

  ChrCntl_AnimFrameRef* _AllocateSingleFrame();
  ChrCntl_AnimFrameRef* _DecompressSingleFrame(int dataFrame);
  ChrCntl_AnimFrameRef* _ConstructSingleFrame(const ChrCntl_Transform* initGM, int dataFrame);
  ChrCntl_AnimFrameRef* _ConstructSlerpedFrame(const ChrCntl_Transform* initGM, const ChrCntl_FrameSlerp* s,
                                               int flags);
  void _ApplyUniformScale(ChrCntl_Transform* t) const;

  ChrCntl_AnimViewInfo_s* m_viewInfo;
  const ChrCntl_MotionRef_s* m_motionRef;
  const KZ::WQT::SkeletonFilterRef* m_filterRef;
  const void* m_modelRef = nullptr;
  const ChrCntl_Skeleton_s* m_skeleton;

 private:
  // The root transforms of one step: at frame 0, at the state's start (when
  // it starts now), at the previous and at the current sample.
  struct GameMovementSteps {
    ChrCntl_Transform init, first, prev, curr;
  };
  bool _ConstructGameMovementSteps(float currFrameNum, float prevFrameNum, int dataFrameCount, float animScaleFactor,
                                   bool started, GameMovementSteps* out);
  // Sets the frame's root-motion bit by the motion's bone and filter.
  void MarkRootMotion(ChrCntl_AnimFrameRef* frame) const;
};
