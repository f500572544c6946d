#pragma once
// Frames: one pose of every bone slot and the root motion, each entry
// present or absent by the frame's own filter; the fixed frame stack they
// come from; the operations that combine frames entry by entry; the
// expansion of a packed decoded frame; and frame positions between data
// frames.
#include <cstdint>

#include "animation/chr_cntl_data.h"
#include "animation/skeleton_filter.h"
#include "platform/allocator/allocator.h"

struct ChrCntl_AnimViewInfo_s;

struct ChrCntl_AnimFrame {
  ChrCntl_Transform gameMovement;
  ChrCntl_Transform transform[ChrCntl_Skeleton_s::kMaxBones];
};

struct ChrCntl_AnimFrameRef {
  ChrCntl_AnimFrame frame;
  KZ::WQT::ChrCntl_AnimFrameSFRef sfRef;
  std::int32_t id = -1;  // the slot's index while in use
};

class ChrCntl_AnimFrameBlendStack {
 public:
  ChrCntl_AnimFrameRef* Allocate();
  void Release(ChrCntl_AnimFrameRef* frame);

  std::int32_t m_index = 0;
  std::int32_t m_CurAnimFrameCount = 0;
  std::int32_t m_MaxAnimFrameCount = 0;
  std::int32_t m_maxBlendFrames = 0;
  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  ChrCntl_AnimFrameRef* m_frames = nullptr;
};

extern ChrCntl_AnimFrameBlendStack* gpAnimFrameBlendStack;

void ChrCntl_AnimFrame_CreateBlendStack(int count, KZ::Allocator::IAllocator* allocator);
void ChrCntl_AnimFrame_DestroyBlendStack();
void ChrCntl_AnimFrame_ResetStack();
// A free slot, or null when every slot is in use; its contents are stale.
ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_AllocateFrame();
void ChrCntl_AnimFrame_ReleaseFrame(ChrCntl_AnimFrameRef* frameRef);

// Transform math; translation w is 1.0 in the result.
void ChrCntl_Transform_SetIdentity(ChrCntl_Transform* out);
void ChrCntl_Transform_Slerp(ChrCntl_Transform* out, const ChrCntl_Transform* a, const ChrCntl_Transform* b, float t);
void ChrCntl_Transform_Add(ChrCntl_Transform* out, const ChrCntl_Transform* a, const ChrCntl_Transform* b);
void ChrCntl_Transform_Scale(ChrCntl_Transform* out, const ChrCntl_Transform* a, float s);

// Frame operations: a new stack frame, or the first input when the stack is
// full, or null when an input is null. Flag 0x004: root motion only; flag
// 0x080 (blend): the root motion is the second input's.
inline constexpr int kChrCntlFrame_RootMotionOnly = 0x004;
inline constexpr int kChrCntlFrame_RootMotionFromB = 0x080;

ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_SlerpFrames(const ChrCntl_AnimViewInfo_s* viewInfo, ChrCntl_AnimFrameRef* a,
                                                    ChrCntl_AnimFrameRef* b, float ratioAB, int flags);
ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_AddFrames(const ChrCntl_AnimViewInfo_s* viewInfo, ChrCntl_AnimFrameRef* a,
                                                  ChrCntl_AnimFrameRef* b, int flags);
ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_SubtractFrames(const ChrCntl_AnimViewInfo_s* viewInfo,
                                                       ChrCntl_AnimFrameRef* a, ChrCntl_AnimFrameRef* b, int flags);
ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_OverlayFrames(const ChrCntl_AnimViewInfo_s* viewInfo,
                                                      ChrCntl_AnimFrameRef* a, ChrCntl_AnimFrameRef* b, int flags);
ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_ScaleFrame(const ChrCntl_AnimViewInfo_s* viewInfo, ChrCntl_AnimFrameRef* a,
                                                   float factor, int flags);
ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_BlendedOverlayFrames(const ChrCntl_AnimViewInfo_s* viewInfo,
                                                             ChrCntl_AnimFrameRef* a, ChrCntl_AnimFrameRef* b,
                                                             float ratio);
// Applies the character's pose adjustment `adjustmentId` in place.
ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_AdjustPose(const ChrCntl_AnimViewInfo_s* viewInfo,
                                                   ChrCntl_AnimFrameRef* frameRef, int adjustmentId);

// The bone count frame operations walk: the view's current skeleton's.
int Character_NumBones(const ChrCntl_AnimViewInfo_s* viewInfo);

namespace KZ::WQT {

// Spreads the packed transforms of extractedFrame over the bones whose
// filter bit is set, in order; other bones below numEvaluatedBones become
// identity; the root motion is not touched.
void FrameUtil_AssembleAnimationFrame(ChrCntl_AnimFrame* animationFrame, const ChrCntl_AnimFrame* extractedFrame,
                                      const SkeletonFilter* filter, int numEvaluatedBones);

}  // namespace KZ::WQT

// Where a fractional frame lies between two data frames.
struct ChrCntl_FrameSlerp {
  void CalcForRegularBones(float frameNum, float animFrameCount, int dataFrameCount, float scale);
  void CalcForGameMovement(float frameNum, int dataFrameCount, float scale);

  std::int32_t m_left = 0;
  std::int32_t m_right = 0;
  float m_factor = 0.0f;
  bool m_wrapped = false;
};
