/*
 * Starts, blends and stops the animation states of the slot views. A slot is found by walking the
 * chain, and its state lives in its own view: secBlendDirection is 1 while blending in, -1 while
 * blending out and 0 with no ramp running, and a stateId of -1 marks a stopped slot. A transition
 * can set up a blend in, a reset starts the blend out, and the weight calculation ends either
 * ramp, force-resetting the slot after a blend out.
 */
#include "animation/secondary.h"

#include <algorithm>
#include <cmath>

#include "animation/skeleton_filter.h"
#include "animation/transition.h"

namespace {

// Transition rules give durations in frames; 30 frames become about 0.5 s.
constexpr float kFramesPerSecond = 59.94f;
constexpr float kHalfPi = 1.57079637f;
constexpr std::int32_t kEndFlags = kChrCntlView_ResetOnAnimEnd | kChrCntlView_EndFlag02 | kChrCntlView_EndReached;

}  // namespace

bool HasSecondaryAnimSlots(const ChrCntl_AnimViewInfo_s* view) { return view != nullptr && view->next != nullptr; }

// Negative slots and slots past the chain's end give null, which the slot functions below turn
// into a no-op or a default.
ChrCntl_AnimViewInfo_s* ChrCntl_Secondary_GetSlot(ChrCntl_AnimViewInfo_s* view, int slot) {
  if (view == nullptr || slot < 0) return nullptr;
  ChrCntl_AnimViewInfo_s* s = view->next;
  for (int i = 0; i < slot && s != nullptr; ++i) s = s->next;
  return s;
}

bool ChrCntl_Secondary_TransitionToStateById(ChrCntl_AnimViewInfo_s* view, int stateId, int slot, int filterId,
                                             bool blendIn, bool noFrames, bool filterFlag) {
  ChrCntl_AnimViewInfo_s* s = ChrCntl_Secondary_GetSlot(view, slot);
  if (s == nullptr) return false;
  if (stateId == -1) {
    s->flags &= ~kEndFlags;
    return false;
  }
  // The filter for filterId is built on first use, so filterFlag has no effect once it exists.
  if (s->dynSkelFilt != nullptr) s->dynSkelFilt->Activate(s, filterId, filterFlag);
  // Compared before the transition, which can change stateId.
  const bool sameState = s->stateId == stateId;
  const ChrCntl_StateTransition_s* rule = ChrCntl_Transition_TransitionToState(s, stateId, false, 0.0f);
  s->flags &= ~kChrCntlView_Paused;
  s->prevFrameNum = -1.0f;
  s->secNoFrames = noFrames ? 1 : 0;
  if (blendIn) {
    const std::int32_t oldDirection = s->secBlendDirection;
    s->secBlendDirection = 1;
    if (rule != nullptr) {
      s->secBlendDuration = static_cast<float>(rule->parameters.duration) / kFramesPerSecond;
      s->secBlendInType = static_cast<ChrCntl_MotionIn>(std::int32_t{rule->parameters.inType});
    } else {
      s->secBlendDuration = kChrCntlSecondary_BlendOutTime;
      s->secBlendInType = CHRCNTL_PLAY_LOOP;
    }
    // The same state started again while blending out resumes from the
    // weight it had reached.
    if (sameState && oldDirection == -1) {
      // With a 0.5 s blend in, a slot 0.1 s into its 0.3 s blend out stands at t = 0.667, so
      // elapsed becomes 0.333 s and the weight stays 0.866.
      s->secBlendTimeElapsed = std::max(
          0.0f, s->secBlendDuration * (1.0f - s->secBlendTimeElapsed / kChrCntlSecondary_BlendOutTime));
    } else {
      s->secBlendTimeElapsed = 0.0f;
    }
  }
  // Cleared after the transition, so no hold or end mark carries into the new state.
  s->flags &= ~kChrCntlView_HoldAtEnd;
  s->flags &= ~kEndFlags;
  return true;
}

bool ChrCntl_Secondary_AnimEnd(ChrCntl_AnimViewInfo_s* view, int slot) {
  const ChrCntl_AnimViewInfo_s* s = ChrCntl_Secondary_GetSlot(view, slot);
  if (s == nullptr) return false;
  // A motion of one frame or less counts as ended from the start.
  return (s->flags & (kChrCntlView_EndReached | kChrCntlView_EndFlag02)) != 0 || s->numFrames <= 1.0f;
}

void ChrCntl_Secondary_Reset(ChrCntl_AnimViewInfo_s* slotView) {
  if (slotView == nullptr) return;
  slotView->secBlendDirection = -1;
  slotView->secBlendTimeElapsed = 0.0f;
}

void ChrCntl_Secondary_Reset(ChrCntl_AnimViewInfo_s* view, int slot) {
  ChrCntl_Secondary_Reset(ChrCntl_Secondary_GetSlot(view, slot));
}

void ChrCntl_Secondary_ForceReset(ChrCntl_AnimViewInfo_s* slotView) {
  if (slotView == nullptr) return;
  slotView->secBlendDirection = 0;
  slotView->stateId = -1;
  slotView->animTree = nullptr;
}

void ChrCntl_Secondary_ForceReset(ChrCntl_AnimViewInfo_s* view, int slot) {
  ChrCntl_Secondary_ForceReset(ChrCntl_Secondary_GetSlot(view, slot));
}

void ChrCntl_Secondary_ForceResetAll(ChrCntl_AnimViewInfo_s* view) {
  for (ChrCntl_AnimViewInfo_s* s = view != nullptr ? view->next : nullptr; s != nullptr; s = s->next)
    ChrCntl_Secondary_ForceReset(s);
}

int ChrCntl_Secondary_GetCurrStateId(ChrCntl_AnimViewInfo_s* view, int slot) {
  const ChrCntl_AnimViewInfo_s* s = ChrCntl_Secondary_GetSlot(view, slot);
  return s != nullptr ? s->stateId : -1;
}

int ChrCntl_Secondary_ResetOnAnimEnd(ChrCntl_AnimViewInfo_s* view, int slot) {
  ChrCntl_AnimViewInfo_s* s = ChrCntl_Secondary_GetSlot(view, slot);
  if (s == nullptr) return 0;
  // Starting a state clears this flag, so it must be set after the transition.
  s->flags |= kChrCntlView_ResetOnAnimEnd;
  return 1;
}

int ChrCntl_Secondary_ClearResetOnAnimEnd(ChrCntl_AnimViewInfo_s* view, int slot) {
  ChrCntl_AnimViewInfo_s* s = ChrCntl_Secondary_GetSlot(view, slot);
  if (s == nullptr) return 0;
  s->flags &= ~kChrCntlView_ResetOnAnimEnd;
  return 1;
}

void ChrCntl_Secondary_SetAnimSpeed(ChrCntl_AnimViewInfo_s* view, int slot, float speed) {
  if (ChrCntl_AnimViewInfo_s* s = ChrCntl_Secondary_GetSlot(view, slot)) s->m_AnimSpeed = speed;
}

float ChrCntl_Secondary_GetAnimSpeed(ChrCntl_AnimViewInfo_s* view, int slot) {
  const ChrCntl_AnimViewInfo_s* s = ChrCntl_Secondary_GetSlot(view, slot);
  return s != nullptr ? s->m_AnimSpeed : 1.0f;
}

float ChrCntl_Secondary_CalcBlendInfo(ChrCntl_AnimViewInfo_s* s, float outTime) {
  if (s == nullptr || s->secBlendDirection == 0) return 0.0f;
  float weight;
  if (s->secBlendDirection > 0) {
    // A zero duration counts as a finished ramp and avoids dividing by zero.
    const float t = s->secBlendDuration == 0.0f ? 1.0f : s->secBlendTimeElapsed / s->secBlendDuration;
    // Past t = 1 the sine would fall again, so t itself is the weight: 0.6 s of a 0.5 s ramp gives
    // 1.2.
    weight = t < 1.0f ? std::sin(kHalfPi * t) : t;
    if (weight >= 1.0f) s->secBlendDirection = 0;
    return weight;
  }
  if (outTime > 0.0f) {
    const float t = 1.0f - s->secBlendTimeElapsed / outTime;
    weight = t > 0.0f ? std::sin(kHalfPi * t) : t;
  } else {
    weight = 0.0f;
  }
  // An outTime of zero or less gives weight 0 and stops a slot that is blending out at once.
  if (weight <= 0.0f) ChrCntl_Secondary_ForceReset(s);
  return weight;
}
