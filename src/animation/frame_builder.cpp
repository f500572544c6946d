/*
 * Builds animation frames and root motion for one motion on one view. Fractional frame numbers
 * become a left and a right data frame plus a factor; both sides are decoded and blended, or one
 * alone is used when the factor lies close to it. Root motion is sampled at the current and the
 * previous frame number, each relative to data frame 0, and the samples are then combined into the
 * movement of the step. Decoded root transforms go through a small cache kept in the view, so
 * builders on the same view share it.
 */
#include "animation/frame_builder.h"

#include <cmath>

#include "animation/chr_cntl_view.h"
#include "animation/game_movement.h"
#include "animation/motion_decode.h"
#include "animation/skeleton_filter.h"

namespace {

constexpr int kCacheHalf = 4;
constexpr std::int32_t kCoarseInterpolation = 0x00004000;

ChrCntl_Transform Identity() { return ChrCntl_Transform{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}; }

}  // namespace

// The skeleton is looked up once, so a builder keeps the one that was current when it was made.
// The motion may be null: the public Construct methods then return null.
ChrCntl_FrameBuilder::ChrCntl_FrameBuilder(ChrCntl_AnimViewInfo_s* view, const ChrCntl_MotionRef_s* motion,
                                           const KZ::WQT::SkeletonFilterRef* filter)
    : m_viewInfo(view), m_motionRef(motion), m_filterRef(filter),
      m_skeleton(ChrCntl_AnimView_GetCurrentSkeleton(view)) {}

// Decodes the root bone at one data frame through the view's cache, and returns null when decoding
// fails. The cache has two halves of four entries, one motion per half, so blending two motions
// does not make them evict each other. A motion without a root bone gives identity and leaves the
// cache and its counters alone.
ChrCntl_Transform* ChrCntl_FrameBuilder::_DecompressSingleGM(ChrCntl_Transform* trg, int frameNum) {
  if (m_motionRef->gameMovementBone < 0) {
    *trg = Identity();
    return trg;
  }
  ChrCntl_AnimViewInfo_s* view = m_viewInfo;
  ++view->m_NumGMCacheRequests;
  int half;
  bool claimed = false;
  if (view->m_MotionRef0 == m_motionRef) {
    half = 0;
  } else if (view->m_MotionRef1 == m_motionRef) {
    half = 1;
  } else {
    // The half of the motion sampled just before stays with it.
    half = view->m_MotionRef0 == view->m_LastMotionRef ? 1 : 0;
    (half == 0 ? view->m_MotionRef0 : view->m_MotionRef1) = m_motionRef;
    // Entry 0 is left out because it is the victim that the decoded frame is written to. From an
    // empty cache, motion A takes half 1 (both references are null and so equal), B takes half 0,
    // and C then takes half 1 from A, since B was sampled last.
    for (int i = 1; i < kCacheHalf; ++i) {
      view->m_GMCache[half * kCacheHalf + i].m_FrameNum = -1;
      view->m_GMCache[half * kCacheHalf + i].m_TimeOfLastUse = 0.0f;
    }
    claimed = true;
  }
  view->m_LastMotionRef = m_motionRef;
  ChrCntl_GMCacheEntry_s* entries = &view->m_GMCache[half * kCacheHalf];
  ChrCntl_GMCacheEntry_s* victim = &entries[0];
  if (!claimed) {
    ChrCntl_GMCacheEntry_s* oldest = nullptr;
    for (int i = 0; i < kCacheHalf; ++i) {
      ChrCntl_GMCacheEntry_s& e = entries[i];
      if (e.m_FrameNum == frameNum) {
        ++view->m_NumGMCacheHits;
        e.m_TimeOfLastUse = view->curTime;
        *trg = e.m_GameMovement;
        return trg;
      }
      // An entry holding frame 0 is not offered for eviction, because each root motion step needs
      // frame 0 as its reference.
      if (e.m_FrameNum == 0) continue;
      // The least recently used entry goes, and on equal times the lower frame number. With frames
      // 7 and 8 both used at time 5, frame 7 goes; an empty entry (-1, time 0) goes before either.
      if (oldest == nullptr || e.m_TimeOfLastUse < oldest->m_TimeOfLastUse ||
          (e.m_TimeOfLastUse == oldest->m_TimeOfLastUse && e.m_FrameNum < oldest->m_FrameNum))
        oldest = &e;
    }
    if (oldest != nullptr) victim = oldest;
  }
  ChrCntl_Transform* result = ChrCntl_AnimFrame_ConstructBoneTransform(
      trg, view, m_motionRef, m_filterRef, static_cast<float>(frameNum), m_motionRef->gameMovementBone);
  // A failed decode leaves the victim entry as it was.
  if (result != nullptr) {
    victim->m_TimeOfLastUse = view->curTime;
    victim->m_FrameNum = frameNum;
    victim->m_GameMovement = *trg;
  }
  return result;
}

ChrCntl_Transform* ChrCntl_FrameBuilder::_ConstructSingleGM(ChrCntl_Transform* out, const ChrCntl_Transform* initGM,
                                                            int dataFrame) {
  ChrCntl_Transform temporary = Identity();
  if (_DecompressSingleGM(&temporary, dataFrame) == nullptr) {
    *out = Identity();
    return nullptr;
  }
  *out = Identity();
  return ChrCntl_GameMovement_Extract(out, &temporary, initGM, m_motionRef->gameMovementFlags);
}

// The copy is taken before out is reset, so out may be the same object as gm. It must not be
// initGM, which is still read after the reset.
ChrCntl_Transform* ChrCntl_FrameBuilder::_ConstructSingleGM(ChrCntl_Transform* out, const ChrCntl_Transform* initGM,
                                                            const ChrCntl_Transform* gm) {
  ChrCntl_Transform copy = *gm;
  *out = Identity();
  return ChrCntl_GameMovement_Extract(out, &copy, initGM, m_motionRef->gameMovementFlags);
}

// Factors within 0.01 of either end use that side alone: 0.005 takes the left frame, 0.995 the
// right, and 0.4 blends. When blending, one failed side is replaced by the other, and null means
// both failed.
ChrCntl_Transform* ChrCntl_FrameBuilder::_ConstructSlerpedGM(ChrCntl_Transform* out,
                                                             const ChrCntl_Transform* initGM,
                                                             const ChrCntl_FrameSlerp* s) {
  if (s->m_left == s->m_right || std::fabs(s->m_factor) < 0.01f) return _ConstructSingleGM(out, initGM, s->m_left);
  if (std::fabs(1.0f - s->m_factor) < 0.01f) return _ConstructSingleGM(out, initGM, s->m_right);
  ChrCntl_Transform left, right;
  const bool haveLeft = _ConstructSingleGM(&left, initGM, s->m_left) != nullptr;
  const bool haveRight = _ConstructSingleGM(&right, initGM, s->m_right) != nullptr;
  if (haveLeft && haveRight) {
    ChrCntl_Transform_Slerp(out, &left, &right, s->m_factor);
  } else if (haveLeft) {
    *out = left;
  } else if (haveRight) {
    *out = right;
  } else {
    return nullptr;
  }
  return out;
}

void ChrCntl_FrameBuilder::_ApplyUniformScale(ChrCntl_Transform* t) const {
  const float scale = m_viewInfo->uniformScale;
  if (scale != 1.0f) ChrCntl_GameMovement_ScaleTranslation(t, scale, scale, scale);
}

// Fills the samples that ChrCntl_GameMovement_Apply combines. init must come first, as the others
// are extracted relative to it. first is computed only when the state has just started and
// otherwise stays identity. One failed sample fails the whole step.
bool ChrCntl_FrameBuilder::_ConstructGameMovementSteps(float currFrameNum, float prevFrameNum, int dataFrameCount,
                                                       float animScaleFactor, bool started, GameMovementSteps* out) {
  ChrCntl_FrameSlerp curr, prev;
  curr.CalcForGameMovement(currFrameNum, dataFrameCount, animScaleFactor);
  prev.CalcForGameMovement(prevFrameNum, dataFrameCount, animScaleFactor);
  out->init = out->first = out->prev = out->curr = Identity();
  if (_DecompressSingleGM(&out->init, 0) == nullptr) return false;
  if (started && _ConstructSingleGM(&out->first, &out->init, &out->init) == nullptr) return false;
  return _ConstructSlerpedGM(&out->prev, &out->init, &prev) != nullptr &&
         _ConstructSlerpedGM(&out->curr, &out->init, &curr) != nullptr;
}

ChrCntl_Transform* ChrCntl_FrameBuilder::ConstructGameMovement(ChrCntl_Transform* target, float currFrameNum,
                                                               float prevFrameNum, float, int dataFrameCount,
                                                               float animScaleFactor, int flags) {
  if (m_motionRef == nullptr) return nullptr;
  const bool started = (flags & kChrCntlFrame_StateStart) != 0;
  GameMovementSteps gm;
  // On failure the target has not been written yet.
  if (!_ConstructGameMovementSteps(currFrameNum, prevFrameNum, dataFrameCount, animScaleFactor, started, &gm))
    return nullptr;
  ChrCntl_GameMovement_Apply(target, &gm.curr, &gm.prev, &gm.first, started);
  _ApplyUniformScale(target);
  return target;
}

ChrCntl_AnimFrameRef* ChrCntl_FrameBuilder::ConstructGameMovementFrame(float currFrameNum, float prevFrameNum,
                                                                       float animFrameCount, int dataFrameCount,
                                                                       float animScaleFactor, int flags) {
  if (m_motionRef == nullptr) return nullptr;
  ChrCntl_AnimFrameRef* frame = ChrCntl_AnimFrame_AllocateFrame();
  if (frame == nullptr) return nullptr;
  if (ConstructGameMovement(&frame->frame.gameMovement, currFrameNum, prevFrameNum, animFrameCount, dataFrameCount,
                            animScaleFactor, flags) == nullptr) {
    // The frame was allocated here, so it must be given back before returning null.
    ChrCntl_AnimFrame_ReleaseFrame(frame);
    return nullptr;
  }
  // Only root motion is filled in, so the filter must not claim bones whose transforms were not
  // written.
  frame->sfRef.m_filter.DisconnectAll();
  frame->sfRef.m_filter.Connect(KZ::WQT::kRootMotionBit);
  return frame;
}

// Sets the frame's root motion bit only if the motion has a root bone and its stored filter
// contains that bone. The bit is cleared explicitly otherwise, whatever the frame's filter held
// before. Needs a non-null motion.
void ChrCntl_FrameBuilder::MarkRootMotion(ChrCntl_AnimFrameRef* frame) const {
  const int bone = m_motionRef->gameMovementBone;
  bool has = false;
  if (bone >= 0 && m_filterRef != nullptr && m_filterRef->m_filter) {
    KZ::WQT::ChrCntl_AnimFrameSFRef stored;
    KZ::WQT::SkeletonFilter_FromStored(m_filterRef->m_filter.get(), &stored);
    // The count is tested first, so IsConnected is not asked about a bone beyond the stored
    // filter.
    has = bone < stored.m_filter.m_boneCount && stored.m_filter.IsConnected(bone);
  }
  if (has) {
    frame->sfRef.m_filter.Connect(KZ::WQT::kRootMotionBit);
  } else {
    frame->sfRef.m_filter.Disconnect(KZ::WQT::kRootMotionBit);
  }
}

ChrCntl_AnimFrameRef* ChrCntl_FrameBuilder::_AllocateSingleFrame() {
  ChrCntl_AnimFrameRef* frame = ChrCntl_AnimFrame_AllocateFrame();
  if (frame != nullptr) MarkRootMotion(frame);
  return frame;
}

ChrCntl_AnimFrameRef* ChrCntl_FrameBuilder::_DecompressSingleFrame(int dataFrame) {
  return ChrCntl_AnimFrame_ConstructFrame(m_viewInfo, m_motionRef, m_filterRef, m_skeleton,
                                          static_cast<float>(dataFrame));
}

ChrCntl_AnimFrameRef* ChrCntl_FrameBuilder::_ConstructSingleFrame(const ChrCntl_Transform* initGM, int dataFrame) {
  ChrCntl_AnimFrameRef* frame = _DecompressSingleFrame(dataFrame);
  if (frame == nullptr) return nullptr;
  MarkRootMotion(frame);
  const int bone = m_motionRef->gameMovementBone;
  frame->frame.gameMovement = Identity();
  // Without a usable root bone the game movement stays identity, and the index cannot run past the
  // transform array.
  if (bone >= 0 && bone < ChrCntl_Skeleton_s::kMaxBones)
    ChrCntl_GameMovement_Extract(&frame->frame.gameMovement, &frame->frame.transform[bone], initGM,
                                 m_motionRef->gameMovementFlags);
  return frame;
}

ChrCntl_AnimFrameRef* ChrCntl_FrameBuilder::_ConstructSlerpedFrame(const ChrCntl_Transform* initGM,
                                                                   const ChrCntl_FrameSlerp* s, int flags) {
  if (s->m_left == s->m_right) return _ConstructSingleFrame(initGM, s->m_left);
  // The coarse option widens the range in which one frame is used without blending. At factor 0.3
  // it takes the left frame, where the fine threshold of 0.05 would decode and blend both.
  const float threshold = (m_viewInfo->flags & kCoarseInterpolation) != 0 ? 0.333f : 0.05f;
  if (std::fabs(s->m_factor) <= threshold) return _ConstructSingleFrame(initGM, s->m_left);
  if (std::fabs(1.0f - s->m_factor) < threshold) return _ConstructSingleFrame(initGM, s->m_right);
  ChrCntl_AnimFrameRef* left = _ConstructSingleFrame(initGM, s->m_left);
  ChrCntl_AnimFrameRef* right = _ConstructSingleFrame(initGM, s->m_right);
  if (left == nullptr || right == nullptr) return left != nullptr ? left : right;
  ChrCntl_AnimFrameRef* blended = ChrCntl_AnimFrame_SlerpFrames(m_viewInfo, left, right, s->m_factor, flags);
  // The blend may hand back one of its inputs, so only frames other than the result are released.
  // If it returns null, both are.
  if (blended != left) ChrCntl_AnimFrame_ReleaseFrame(left);
  if (blended != right) ChrCntl_AnimFrame_ReleaseFrame(right);
  return blended;
}

ChrCntl_AnimFrameRef* ChrCntl_FrameBuilder::ConstructFullAnimationFrame(float currFrameNum, float prevFrameNum,
                                                                        float animFrameCount, int dataFrameCount,
                                                                        float animScaleFactor, int flags) {
  if (m_motionRef == nullptr) return nullptr;
  const bool started = (flags & kChrCntlFrame_StateStart) != 0;
  GameMovementSteps gm;
  // Root motion is worked out before a frame is built, so a failure here leaves no frame to
  // release.
  if (!_ConstructGameMovementSteps(currFrameNum, prevFrameNum, dataFrameCount, animScaleFactor, started, &gm))
    return nullptr;
  ChrCntl_FrameSlerp bones;
  // Bones get their own sampling, which also depends on animFrameCount, so their data frames and
  // factor may differ from those of the root motion.
  bones.CalcForRegularBones(currFrameNum, animFrameCount, dataFrameCount, animScaleFactor);
  ChrCntl_AnimFrameRef* frame = _ConstructSlerpedFrame(&gm.init, &bones, flags);
  if (frame == nullptr) return nullptr;
  ChrCntl_GameMovement_Apply(&frame->frame.gameMovement, &gm.curr, &gm.prev, &gm.first, started);
  // Scales the root motion only; the bone transforms are not touched here.
  _ApplyUniformScale(&frame->frame.gameMovement);
  return frame;
}
