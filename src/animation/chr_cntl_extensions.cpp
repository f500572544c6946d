/*
 * Runs the per-frame step of a view and its chain of secondary views. Advance moves the frame
 * counters, ComputeFrame evaluates the primary tree and layers the secondaries over it, and
 * BuildMatrices hands the result on for the bones; evaluation reads the frame numbers that the
 * advance has just set, so this order is fixed. Event dispatch depends on the same state: it
 * measures exclusion windows against the curTime that Advance accumulates and stays silent while
 * the suppress flag is set. State changes clear the end flags that AnimEnd reads.
 */
#include "animation/chr_cntl_extensions.h"

#include <algorithm>
#include <cmath>

#include "animation/anim_frame.h"
#include "animation/anim_tree.h"
#include "animation/build_matrices.h"
#include "animation/chr_cntl.h"
#include "animation/chr_cntl_character.h"
#include "animation/game_movement.h"
#include "animation/secondary.h"
#include "animation/transition.h"
#include "foundation/hash.h"
#include "foundation/rand_float.h"
#include "foundation/work_split.h"

namespace {

// Converts exclusion lengths, which events give in frames, to the seconds of curTime: 30 frames
// are about 0.5005 s.
constexpr float kFramesPerSecond = 59.94f;
constexpr float kFloatEpsilon = 1.1920929e-07f;
constexpr int kNumEventHistorySlots = 4;
// Cleared together on a state change, so that AnimEnd does not report the end of the state just
// left.
constexpr std::int32_t kEndFlags = kChrCntlView_ResetOnAnimEnd | kChrCntlView_EndFlag02 | kChrCntlView_EndReached;

// Read at each evaluation, so the caller's table has to outlive its use.
ChrCntl_VariableFnTableEntry* g_varFnTable = nullptr;
int g_numVarFns = 0;

ChrCntl_Transform Identity() { return ChrCntl_Transform{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}; }

// The head names the slot after the newest entry, so the newest is one before it: head 1 gives
// slot 0, head 2 gives slot 1, and head 0 or -1 goes round to slot 2. The clamp keeps a larger
// head inside slots 0 to 2.
const ChrCntl_PrevStateInfo& MostRecentPrevState(const ChrCntl_AnimViewInfo_s* view) {
  const int head = view->prevStateHeadIndex;
  return view->prevState[head <= 0 ? 2 : std::min(head - 1, 2)];
}

// Goes by modelIndex, not by the skeletonIndex that ChrCntl_AnimView_GetCurrentSkeleton uses; the
// two can name different skeletons.
const ChrCntl_Skeleton_s* ModelSkeleton(const ChrCntl_AnimViewInfo_s* view) {
  const ChrCntl_ChrInfo_s* chr = view->character;
  if (chr == nullptr || !chr->skeletons || view->modelIndex < 0 || view->modelIndex >= chr->numSkeletons)
    return nullptr;
  return &chr->skeletons.get()[view->modelIndex];
}

void Advance(ChrCntl_AnimViewInfo_s* view, float dt, bool secondary) {
  // The sign of dt is kept as a flag because ChrCntl_Motion_ProcessEvents later picks its crossing
  // test by it.
  if (dt < 0.0f) {
    view->flags |= kChrCntlView_BackwardsAdvance;
  } else {
    view->flags &= ~kChrCntlView_BackwardsAdvance;
  }
  // The end flag tested here was set by an earlier advance, so a finished secondary is reset one
  // advance after it reached its end. The request bit is cleared first, which makes the reset
  // happen once per request.
  if (secondary && view->loopFlag == 0 && (view->flags & kChrCntlView_EndReached) != 0 &&
      (view->flags & kChrCntlView_ResetOnAnimEnd) != 0) {
    view->flags &= ~kChrCntlView_ResetOnAnimEnd;
    ChrCntl_Secondary_Reset(view);
  }
  const float frames = ChrCntl_GetFPS(view) * dt;
  // Frames count from 0, so 30 frames end at 29.
  const float last = view->numFrames - 1.0f;
  // A held view is stepped only as far as the last frame: with 30 frames, at 28.5 and a step of
  // 2.0, it moves by 0.5 and lands on 29.
  if ((view->flags & kChrCntlView_HoldAtEnd) != 0 && view->frameNum + frames >= last) {
    ChrCntl_AnimView_NextFrame(view, last - view->frameNum);
  } else {
    ChrCntl_AnimView_NextFrame(view, frames);
  }
  // With one frame, last is 0. Once frameNum has become positive the hold flag is set, and the
  // next advance then asks for a step back to 0.
  if (view->frameNum > 0.0f && view->frameNum + frames >= last && view->numFrames == 1.0f)
    view->flags |= kChrCntlView_HoldAtEnd;
  if (view->secBlendDirection != 0) view->secBlendTimeElapsed += dt;
  view->curTime += dt;
}

// The secondary's tree adds to the pose when its root's first child subtracts.
bool AddsToPose(const ChrCntl_AnimViewInfo_s* secondary) {
  const ChrCntl_AnimNode_s* root = secondary->animTree;
  if (root == nullptr || root->numChildren <= 0) return false;
  const ChrCntl_AnimNode_s* first = root->Child(0);
  return first != nullptr && first->Kind() == CHRCNTL_NODE_SUBTRACT;
}

// Returns null without a tree, or when the primary or a combining step yields no frame. The stack
// is reset once, ahead of the primary, and not for each secondary, because frame is still needed
// while later ones are evaluated.
ChrCntl_AnimFrameRef* ComputeFrame(ChrCntl_AnimViewInfo_s* view) {
  if (view->animTree == nullptr) return nullptr;
  ChrCntl_AnimFrame_ResetStack();
  ChrCntl_Transform rootMotion = Identity();
  // Advance and ChrCntl_AnimView_NextFrame read the loopFlag left by the previous evaluation, so
  // it may be cleared only after the advance.
  view->loopFlag = 0;
  ChrCntl_AnimFrameRef* frame = ChrCntl_AnimView_CalcFrame(view, &rootMotion);
  for (ChrCntl_AnimViewInfo_s* s = view->next; s != nullptr && frame != nullptr; s = s->next) {
    if (s->stateId == -1) continue;
    s->loopFlag = 0;
    // A secondary that blends in by holding its first frame is put back to frame 0 on each
    // evaluation until the blend-in is over.
    if (s->secBlendInType == CHRCNTL_HOLD_FIRST && s->secBlendDirection == 1) s->frameNum = 0.0f;
    ChrCntl_AnimFrameRef* secFrame = ChrCntl_AnimView_CalcFrame(s, nullptr);
    if (secFrame == nullptr) continue;
    const float weight = ChrCntl_Secondary_CalcBlendInfo(s, kChrCntlSecondary_BlendOutTime);
    // stateId is tested a second time because the slot may have been emptied by the calls since
    // the first test.
    if (s->secNoFrames != 0 || s->stateId == -1) continue;
    ChrCntl_AnimFrameRef* combined;
    // An adding secondary ignores the blend weight; the weight counts only while a blend in or out
    // is running, and otherwise the secondary is laid over the pose without it.
    if (AddsToPose(s)) {
      combined = ChrCntl_AnimFrame_AddFrames(s, frame, secFrame, 0);
    } else if (s->secBlendDirection != 0) {
      combined = ChrCntl_AnimFrame_BlendedOverlayFrames(s, frame, secFrame, weight);
    } else {
      combined = ChrCntl_AnimFrame_OverlayFrames(s, frame, secFrame, 0);
    }
    frame = combined;
  }
  // Secondaries are evaluated without a movement output, and the combined frame gets the primary's
  // root motion written back, so layering does not change how the character moves.
  if (frame != nullptr) frame->frame.gameMovement = rootMotion;
  return frame;
}

void BuildMatrices(ChrCntl_AnimViewInfo_s* view, ChrCntl_AnimFrameRef* frame) {
  // In both cases the matrices keep what they held before.
  if ((view->flags & kChrCntlView_RootMotionOnly) != 0 || ChrCntl_AnimView_GetCurrentSkeleton(view) == nullptr) return;
  ChrCntl_BuildMatrices_BuildAnimationFrameMatrices(view, frame);
}

// Whether the event's exclusion names a float parameter the block holds.
bool ExclusionTime(const ChrCntl_EventInfo_s* event, float* out) {
  const ChrCntl_EventParamBlock& block = event->paramBlock;
  const int index = block.exclusionTimeIdx;
  if (index < 0 || index >= block.numParams || !block.params) return false;
  const ChrCntl_EventParam& p = block.params.get()[index];
  if (p.type != CHRCNTL_EVENT_PARAM_FLOAT) return false;
  *out = p.FloatValue();
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Variables

void ChrCntl_RegisterVariableFnTable(ChrCntl_VariableFnTableEntry* table, int count) {
  // A null table or a negative count registers zero variables.
  g_varFnTable = table;
  g_numVarFns = table != nullptr ? std::max(count, 0) : 0;
  ChrCntl_SetNumBlendVariables(g_numVarFns);
}

int ChrCntl_Variable_GetNumVarFns() { return g_numVarFns; }
const ChrCntl_VariableFnTableEntry* ChrCntl_Variable_GetTable() { return g_varFnTable; }

float ChrCntl_Variable_EvalValue(int index, ChrCntl_AnimViewInfo_s* view) {
  // An unknown index reads as 0.0, like an entry without a function.
  if (index < 0 || index >= g_numVarFns || g_varFnTable[index].evalFn == nullptr) return 0.0f;
  return g_varFnTable[index].evalFn(view, index);
}

// ---------------------------------------------------------------------------
// Events

void ChrCntl_EventsOut_ProcessEvent(ChrCntl_AnimViewInfo_s* view, const ChrCntl_EventInfo_s* event) {
  // pEventHandler only decides whether the view takes part; the function called below is the
  // globally registered one.
  if (view == nullptr || event == nullptr || view->secBlendDirection < 0 || view->pEventHandler == nullptr) return;
  const int slot = event->paramBlock.exclusionHistoryIdx;
  // An index outside 0 to 3 means that the event takes no part in exclusion.
  const bool namesSlot = slot >= 0 && slot < kNumEventHistorySlots;
  if (namesSlot && view->curTime < view->eventHistory[slot]) return;
  float frames = 0.0f;
  // At curTime 2.0 a value of 30 frames closes the slot until about 2.5005, for every event that
  // names this slot, whatever its name. A zero or negative length leaves the slot as it is.
  if (namesSlot && ExclusionTime(event, &frames) && frames > kFloatEpsilon)
    view->eventHistory[slot] = view->curTime + frames / kFramesPerSecond;
  if (ChrCntl_EventHandler handler = ChrCntl_EventsOut_GetEventHandler()) {
    // The event record lives on the stack, so a handler must not keep its address after returning.
    const ChrCntl_Event_s e{event->eventName.get(), const_cast<ChrCntl_EventParamBlock*>(&event->paramBlock)};
    handler(view, &e);
  }
}

void ChrCntl_EventsOut_ClearEventHistory(ChrCntl_AnimViewInfo_s* view) {
  if (view != nullptr) std::fill(std::begin(view->eventHistory), std::end(view->eventHistory), 0.0f);
}

void ChrCntl_Motion_ProcessEvents(const ChrCntl_MotionRef_s* ref, ChrCntl_AnimViewInfo_s* view, float curFrame,
                                  float prevFrame, float numFrames, int evalFlags) {
  if (ref == nullptr || view == nullptr || ref->numEvents <= 0 || !ref->events) return;
  // A step under 0.001 frames crosses nothing, so evaluating the same frame again does not send
  // its events twice.
  if (std::fabs(curFrame - prevFrame) < 0.001f || (view->flags & kChrCntlView_SuppressEvents) != 0 ||
      (evalFlags & kChrCntlEval_HoldFirst) != 0)
    return;
  const ChrCntl_PrevStateInfo& p = MostRecentPrevState(view);
  // The previous frame is brought into the range of curFrame; a hold-first transition lengthens
  // that range by its duration.
  if (prevFrame > numFrames - 1.0f) {
    const float len =
        p.transitionInfo.inType == CHRCNTL_HOLD_FIRST ? numFrames + p.transitionInfo.duration : numFrames;
    prevFrame = ChrCntl_AnimTree_WrapFrameNum(prevFrame, len);
  }
  // With 30 frames a previous frame of -1 becomes 28. At a state start it stays negative, so that
  // an event on frame 0 still lies after it and fires.
  if (prevFrame < 0.0f) {
    if (numFrames == 1.0f) {
      prevFrame = 1.0f + (prevFrame - std::trunc(prevFrame));
    } else if ((evalFlags & kChrCntlEval_StateStart) == 0) {
      prevFrame = prevFrame - std::floor(prevFrame / (numFrames - 1.0f)) * (numFrames - 1.0f);
    }
  }
  const bool backward = (view->flags & kChrCntlView_BackwardsAdvance) != 0 || (evalFlags & kChrCntlEval_Reversed) != 0;
  const ChrCntl_EventInfo_s* events = ref->events.get();
  // Events go out in array order, even when a wrapped step crosses the later frames first.
  for (int i = 0; i < ref->numEvents; ++i) {
    const float h = events[i].frameNum;
    bool fires;
    // The previous frame is excluded and the current one included, so an event exactly on a step's
    // end fires in one step and not again in the next. When the order of the two is reversed, the
    // motion wrapped: from 28 to 1, events after 28 and those up to 1 fire.
    if (!backward) {
      fires = prevFrame > curFrame ? (h > prevFrame || h <= curFrame) : (prevFrame < h && h <= curFrame);
    } else {
      fires = curFrame > prevFrame ? (h < prevFrame || h >= curFrame) : (curFrame <= h && h < prevFrame);
    }
    if (fires) ChrCntl_EventsOut_ProcessEvent(view, &events[i]);
  }
}

// ---------------------------------------------------------------------------
// The advance

void ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(ChrCntl_AnimViewInfo_s* view, float dt) {
  if (view == nullptr) return;
  const TULM::Common::WorkSplit::Scope timed(TULM::Common::WorkSplit::Part::Animation);
  view->flags &= ~kChrCntlView_Advanced;
  if (dt == 0.0f) {
    if (view->animTree != nullptr) {
      // ChrCntl_AnimView_CalcFrame clears the state-start flag; it is put back so that the next
      // timed step still evaluates as the start of the state.
      const bool started = (view->flags & kChrCntlView_StateStart) != 0;
      view->flags |= kChrCntlView_SuppressEvents;
      ChrCntl_AnimFrameRef* frame = ComputeFrame(view);
      view->flags &= ~kChrCntlView_SuppressEvents;
      if (started) view->flags |= kChrCntlView_StateStart;
      if (frame != nullptr) {
        view->gameMovement = Identity();
        BuildMatrices(view, frame);
      }
    }
    // A fresh view spends its first NextFrame without moving. The start pose has been evaluated
    // here already, so the next advance should move at once.
    view->flags &= ~kChrCntlView_Fresh;
    return;
  }
  Advance(view, dt, false);
  // All slots are advanced before anything is evaluated, so a secondary reset in Advance already
  // counts in this frame's pose.
  for (ChrCntl_AnimViewInfo_s* s = view->next; s != nullptr; s = s->next) Advance(s, dt, true);
  ChrCntl_AnimFrameRef* frame = ComputeFrame(view);
  if (frame != nullptr) {
    ChrCntl_GameMovement_SetFromFrame(view->gameMovement, frame->frame);
    BuildMatrices(view, frame);
  } else {
    // Without a tree or a frame the model falls back to its bind pose instead of keeping old
    // matrices.
    ChrCntl_BuildMatrices_SetAnimationFrameMatricesToBindPose(view);
  }
}

// ---------------------------------------------------------------------------
// States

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
    view->flags &= ~kChrCntlView_HoldAtEnd;
    known = true;
  }
  // Done for an unknown id too, although the view then stays in its state; the hold flag is
  // dropped only on a real switch.
  view->flags &= ~kEndFlags;
  return known;
}

bool ChrCntl_Extensions_TransitionToStateByIdDynamic(ChrCntl_AnimViewInfo_s* view, int stateId, float a, float b,
                                                     ChrCntl_MotionOut out, ChrCntl_MotionIn in) {
  if (view == nullptr) return false;
  if (stateId == -1) {
    view->flags &= ~kEndFlags;
    return false;
  }
  // The id is not checked here, so true means that the change was requested, not that the state
  // exists.
  ChrCntl_Transition_TransitionToStateDynamic(view, stateId, a, 0.0f, b, out, in);
  view->flags &= ~(kChrCntlView_HoldAtEnd | kEndFlags);
  return true;
}

bool ChrCntl_Extensions_AnimEnd(ChrCntl_AnimViewInfo_s* view) {
  if (view == nullptr) return false;
  // A view of one frame or less always counts as ended, so code waiting for a static pose to end
  // does not wait forever.
  return (view->flags & (kChrCntlView_EndReached | kChrCntlView_EndFlag02)) != 0 || view->numFrames <= 1.0f;
}

// ---------------------------------------------------------------------------
// Bones

int ChrCntl_Extensions_BoneIndexFromHashedNameNoWarning(ChrCntl_AnimViewInfo_s* view, std::uint32_t hash) {
  const ChrCntl_Skeleton_s* s = view != nullptr ? ModelSkeleton(view) : nullptr;
  if (s == nullptr || !s->boneIndexLookupTable) return -1;
  return ChrCntl_IndexLookup_IndexFromHashedName(hash, s->boneIndexLookupTable.get(), s->numBones);
}

int ChrCntl_Extensions_BoneIndexFromNameNoWarning(ChrCntl_AnimViewInfo_s* view, const char* name) {
  if (name == nullptr) return -1;
  return ChrCntl_Extensions_BoneIndexFromHashedNameNoWarning(view, TULM::Common::HashString_SDBM(name));
}

int ChrCntl_Extensions_BoneIndexFromHashedName(ChrCntl_AnimViewInfo_s* view, std::uint32_t hash) {
  // Gives the same result as the NoWarning form, which also answers -1 for these inputs.
  if (view == nullptr || view->character == nullptr) return -1;
  return ChrCntl_Extensions_BoneIndexFromHashedNameNoWarning(view, hash);
}

int ChrCntl_Extensions_BoneIndexFromName(ChrCntl_AnimViewInfo_s* view, const char* name) {
  if (view == nullptr || view->character == nullptr) return -1;
  return ChrCntl_Extensions_BoneIndexFromNameNoWarning(view, name);
}

int ChrCntl_Skeleton_GetNumBones(ChrCntl_AnimViewInfo_s* view) {
  // Counts the bones of the skeleton chosen by skeletonIndex, whereas the lookups above search the
  // one chosen by modelIndex. No skeleton gives -1, not 0.
  const ChrCntl_Skeleton_s* s = ChrCntl_AnimView_GetCurrentSkeleton(view);
  return s != nullptr ? static_cast<int>(s->numBones) : -1;
}

float ChrCntl_RandFloatZeroToOne() { return RandFloat(); }
