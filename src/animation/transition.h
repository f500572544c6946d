#pragma once
// Transitions between a character's states: the authored rules as they lie
// in a motion bank, the automatic choice of a rule at each advance, forced
// and dynamic transitions, the ring of previous states that keeps outgoing
// states playing while they blend out, and the blended evaluation of the
// current state with its predecessors.
#include <cstdint>

#include "animation/anim_tree.h"
#include "animation/condition.h"

// A rule: from a state (-1 any) within a window of its wrapped frames, at
// every advance (onEventIndex -4) or on one advance code (-2: the
// animation ended), optionally guarded by a condition, to a state.
struct ChrCntl_StateTransition_s {
  static constexpr std::int32_t kAnyState = -1;
  static constexpr std::int32_t kEveryAdvance = -4;
  static constexpr std::int32_t kAnimationEnd = -2;
  static constexpr std::int32_t kDynamic = -3;

  BE<std::int32_t> fromStateId;
  BE<float> startFrame;
  BE<float> endFrame;
  BE<std::int32_t> onEventIndex;
  ImageRef<ChrCntl_ConditionNode_s> condition;
  BE<std::int32_t> toStateId;
  BE<float> toFrame;
  ChrCntl_TransitionInfo_s parameters;
  BE<std::int32_t> numEvents;
  ImageRef<ChrCntl_EventInfo_s> events;
};
static_assert(sizeof(ChrCntl_StateTransition_s) == 56);

// Start-frame flags of a rule's parameters.
enum : std::int32_t {
  kChrCntlTransition_ToFrameIsFraction = 0x1,
  kChrCntlTransition_ToFrameScalesPosition = 0x2,
};

// The process-wide rule used when no authored rule leads to a state.
const ChrCntl_TransitionInfo& ChrCntl_Transition_DefaultInfo();

// 0 when view flag 0x200 is set or no rule fires; else 1 + the index (in
// the character's rule order) of the rule that fired.
int ChrCntl_Transition_ConsiderTransitions(ChrCntl_AnimViewInfo_s* viewInfo, int eventIndex);
// The authored rule used, or null when the default rule was.
const ChrCntl_StateTransition_s* ChrCntl_Transition_TransitionToState(ChrCntl_AnimViewInfo_s* viewInfo,
                                                                      int toAnimState, bool override,
                                                                      float startFrame);
void ChrCntl_Transition_TransitionToStateDynamic(ChrCntl_AnimViewInfo_s* viewInfo, int toStateId,
                                                 float toFrame, float delay, float duration,
                                                 ChrCntl_MotionOut outType, ChrCntl_MotionIn inType);
void ChrCntl_Transition_ChangeStateWithoutTransition(ChrCntl_AnimViewInfo_s* viewInfo, int toStateId,
                                                     bool override, float startFrame);

void ChrCntl_Transition_ClearPreviousAnims(ChrCntl_AnimViewInfo_s* viewInfo);
// Pushes the view's state onto the ring; info null records no valid blend.
void ChrCntl_Transition_SetPreviousAnim(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_TransitionInfo* info,
                                        float frame, float startFrame);
float ChrCntl_TransitionStartFrame(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_StateTransition_s* rule);

ChrCntl_AnimFrameRef* ChrCntl_Transition_EvaluateCurrentTransition(ChrCntl_AnimViewInfo_s* viewInfo,
                                                                   const ChrCntl_AnimNode_s* animTree,
                                                                   ChrCntl_InstVars* instVars, float frameNum,
                                                                   float prevFrameNum, int flags,
                                                                   int prevStateId);
float ChrCntl_Transition_EvaluateCurrentNumFrames(ChrCntl_AnimViewInfo_s* viewInfo,
                                                  const ChrCntl_AnimNode_s* animTree,
                                                  ChrCntl_InstVars* instVars);
float ChrCntl_Transition_PrevNodeFrameNum(const ChrCntl_TransitionInfo& info, float frame, float numFrames,
                                          float elapsed);
float ChrCntl_Transition_numFramesTransitionDo(ChrCntl_AnimViewInfo_s* viewInfo,
                                               const ChrCntl_AnimNode_s* toNode, ChrCntl_InstVars* instVars,
                                               const ChrCntl_TransitionInfo& info);

namespace KZ::WQT {

// Called with each rule in the character's order until one answers a value
// with bit 0 set; the rule may be changed (a rule rewrites its duration).
using TransitionCallback = int (*)(ChrCntl_StateTransition_s* rule, void* data);

// Rules are ordered by destination id, then by the order their banks were
// attached, then by their place in the bank. The index of the rule that
// stopped the walk, or -1.
int Character_EnumerateTransitions(ChrCntl_ChrInfo_s* character, TransitionCallback callback, void* data);
// The same over the rules to toStateId from fromStateId or from any state.
int Character_EnumerateTransitionsFromTo(ChrCntl_ChrInfo_s* character, int fromStateId, int toStateId,
                                         TransitionCallback callback, void* data);
// The number of rules in the order, and rule i of it (null past the end).
int Character_GetNumOrderedTransitions(ChrCntl_ChrInfo_s* character);
ChrCntl_StateTransition_s* Character_GetOrderedTransition(ChrCntl_ChrInfo_s* character, int i);

}  // namespace KZ::WQT
