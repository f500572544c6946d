#include "animation/chr_cntl_extensions.h"

#include <cmath>

#include "animation/chr_cntl.h"
#include "animation/transition.h"
#include "foundation/rand_float.h"

namespace {

constexpr std::int32_t kViewFlagEventsOff = 0x00800000;
constexpr std::int32_t kViewFlagPlaysBackwards = 0x00040000;
constexpr std::int32_t kViewFlagHoldAtEnd = 0x00200000;
// Cleared by every transition request.
constexpr std::int32_t kViewFlagsClearedByRequest = 0x10000000 | 0x02000000 | kChrCntlView_EndReached;
constexpr int kHistorySlots = 4;

ChrCntl_VariableFnTableEntry* g_variableTable = nullptr;
int g_numVariables = 0;

}  // namespace

void ChrCntl_RegisterVariableFnTable(ChrCntl_VariableFnTableEntry* table, int count) {
  g_variableTable = table;
  g_numVariables = table != nullptr && count > 0 ? count : 0;
  ChrCntl_SetNumBlendVariables(g_numVariables);
}

int ChrCntl_Variable_GetNumVarFns() { return g_numVariables; }

float ChrCntl_Variable_EvalValue(int index, ChrCntl_AnimViewInfo_s* view) {
  if (index < 0 || index >= g_numVariables || g_variableTable[index].evalFn == nullptr) return 0.0f;
  return g_variableTable[index].evalFn(view, index);
}

float ChrCntl_RandFloatZeroToOne() { return RandFloat(); }

void ChrCntl_EventsOut_ProcessEvent(ChrCntl_AnimViewInfo_s* view, const ChrCntl_EventInfo_s* event) {
  if (view == nullptr || event == nullptr || view->secBlendDirection < 0 || view->pEventHandler == nullptr) return;
  const ChrCntl_EventParamBlock& block = event->paramBlock;
  const int slot = block.exclusionHistoryIdx;
  const bool namesSlot = slot >= 0 && slot < kHistorySlots;
  if (namesSlot && view->curTime < view->eventHistory[slot]) return;
  // The exclusion time must be a float parameter the event has.
  const int timeIdx = block.exclusionTimeIdx;
  if (namesSlot && timeIdx >= 0 && timeIdx < block.numParams && block.params) {
    const ChrCntl_EventParam& p = block.params.get()[timeIdx];
    if (p.type == CHRCNTL_EVENT_PARAM_FLOAT && p.FloatValue() > 1.1920929e-07f)
      view->eventHistory[slot] = view->curTime + p.FloatValue() / 59.94f;
  }
  if (ChrCntl_EventHandler handler = ChrCntl_EventsOut_GetEventHandler()) {
    ChrCntl_Event_s e{event->eventName.get(), const_cast<ChrCntl_EventParamBlock*>(&block)};
    handler(view, &e);
  }
}

void ChrCntl_EventsOut_ClearEventHistory(ChrCntl_AnimViewInfo_s* view) {
  for (float& h : view->eventHistory) h = 0.0f;
}

void ChrCntl_Motion_ProcessEvents(const ChrCntl_MotionRef_s* ref, ChrCntl_AnimViewInfo_s* view, float curFrame,
                                  float prevFrame, float numFrames, int evalFlags) {
  if (ref == nullptr || view == nullptr || ref->numEvents <= 0 || !ref->events) return;
  if (std::fabs(curFrame - prevFrame) < 0.001f || (view->flags & kViewFlagEventsOff) != 0 ||
      (evalFlags & kChrCntlEval_HoldFirst) != 0)
    return;
  const int head = view->prevStateHeadIndex;
  const ChrCntl_PrevStateInfo& p = view->prevState[head <= 0 || head > 3 ? 2 : head - 1];
  if (prevFrame > numFrames - 1.0f) {
    const float hold = p.transitionInfo.inType == CHRCNTL_HOLD_FIRST ? p.transitionInfo.duration : 0.0f;
    prevFrame = ChrCntl_AnimTree_WrapFrameNum(prevFrame, numFrames + hold);
  }
  if (prevFrame < 0.0f) {
    if (numFrames == 1.0f) {
      prevFrame = 1.0f + (prevFrame - std::trunc(prevFrame));
    } else if ((evalFlags & kChrCntlEval_StateStart) == 0) {
      prevFrame = prevFrame - std::floor(prevFrame / (numFrames - 1.0f)) * (numFrames - 1.0f);
    }
  }
  const bool backwards = (view->flags & kViewFlagPlaysBackwards) != 0 || (evalFlags & kChrCntlEval_Reversed) != 0;
  const ChrCntl_EventInfo_s* events = ref->events.get();
  for (int i = 0; i < ref->numEvents; ++i) {
    const float h = events[i].frameNum;
    bool fires;
    if (!backwards) {
      fires = prevFrame > curFrame ? (h > prevFrame || h <= curFrame) : (prevFrame < h && h <= curFrame);
    } else {
      fires = curFrame > prevFrame ? (h < prevFrame || h >= curFrame) : (curFrame <= h && h < prevFrame);
    }
    if (fires) ChrCntl_EventsOut_ProcessEvent(view, &events[i]);
  }
}

bool ChrCntl_Extensions_TransitionToStateById(ChrCntl_AnimViewInfo_s* view, int stateId, bool withTransition,
                                              bool flag800) {
  if (view == nullptr) return false;
  if (flag800) {
    view->flags |= ChrCntl_AnimViewInfo_s::kFlagTransition800;
  } else {
    view->flags &= ~ChrCntl_AnimViewInfo_s::kFlagTransition800;
  }
  bool known = false;
  if (KZ::WQT::Character_GetStateNode(view->character, stateId) != nullptr) {
    if (withTransition) {
      ChrCntl_Transition_TransitionToState(view, stateId, false, 0.0f);
    } else {
      ChrCntl_Transition_ChangeStateWithoutTransition(view, stateId, false, 0.0f);
    }
    view->flags &= ~kViewFlagHoldAtEnd;
    known = true;
  }
  view->flags &= ~kViewFlagsClearedByRequest;
  return known;
}

bool ChrCntl_Extensions_TransitionToStateByIdDynamic(ChrCntl_AnimViewInfo_s* view, int stateId, float a, float b,
                                                     ChrCntl_MotionOut out, ChrCntl_MotionIn in) {
  if (view == nullptr) return false;
  if (stateId == -1) {
    view->flags &= ~kViewFlagsClearedByRequest;
    return false;
  }
  ChrCntl_Transition_TransitionToStateDynamic(view, stateId, a, 0.0f, b, out, in);
  view->flags &= ~(kViewFlagHoldAtEnd | kViewFlagsClearedByRequest);
  return true;
}

bool ChrCntl_Extensions_AnimEnd(ChrCntl_AnimViewInfo_s* view) {
  if (view == nullptr) return true;
  return (view->flags & (kChrCntlView_EndReached | 0x02000000)) != 0 || view->numFrames <= 1.0f;
}
