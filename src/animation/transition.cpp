/*
 * Moves a view from one state to another and evaluates the current state blended with the states
 * it left. Authored, default and dynamic requests all pass through ExecuteTransition, which pushes
 * the outgoing state onto a small ring in the view and then installs the new tree, variables and
 * length. Evaluation later walks that ring backwards, recursively, so a state left in mid-blend
 * keeps its own blend. The ring must be filled before the view's state is overwritten, and view
 * flags decide when lengths are computed again.
 */
#include "animation/transition.h"

#include <algorithm>
#include <cmath>

#include "animation/anim_tree_nodes.h"
#include "animation/chr_cntl_character.h"

namespace {

// The first evaluation after a state change sees a tiny forward step.
constexpr float kStartStep = 2.3841858e-07f;
constexpr int kRingSize = 3;

// The ring entry before index i, or -1 at the head or at an entry without
// a tree or a valid blend.
int Before(const ChrCntl_AnimViewInfo_s* view, int i) {
  // The head is the next slot to be written, so a walk ends there. With head 0, starting from 0
  // visits slots 2 and 1 and stops before 0, which allows at most two predecessors.
  const int head = view->prevStateHeadIndex;
  if (i < 0 || i >= kRingSize) return -1;
  const int j = i == 0 ? kRingSize - 1 : i - 1;
  if (j == head) return -1;
  const ChrCntl_PrevStateInfo& p = view->prevState[j];
  return p.animTree != nullptr && p.flagValidTransition != 0 ? j : -1;
}

ChrCntl_PrevStateInfo* MostRecent(ChrCntl_AnimViewInfo_s* view) {
  const int head = view->prevStateHeadIndex;
  // An out-of-range head gives the last slot, which agrees with SetPreviousAnim, where such a head
  // counts as 0.
  return &view->prevState[head <= 0 || head > kRingSize ? kRingSize - 1 : head - 1];
}

// Callers treat a childless placeholder as having no pose: its evaluation returns null and its
// length is 1.
bool PlaceholderRoot(const ChrCntl_AnimNode_s* tree) {
  return tree != nullptr && tree->numChildren == 0 &&
         (tree->animFnIndex & ChrCntl_AnimNode_s::kPlaceholder) != 0;
}

// A tree's variables and length evaluated into fresh instance variables.
float Prepare(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* tree, ChrCntl_InstVars* vars) {
  // The variables must come first because the length evaluation is handed them.
  ChrCntl_AnimTree_EvalVariables(view, tree, vars);
  return ChrCntl_AnimTree_EvalNumFrames(view, tree, vars);
}

// Call this after SetPreviousAnim, which still needs the old tree, variables and length. The flags
// are set before the length is evaluated: without FramesChanged the old length would be returned,
// and without StateEntered the blend just pushed would be rescaled. The evaluation can shift
// frameNum, so callers set it afterwards.
void ChangeState(ChrCntl_AnimViewInfo_s* view, int stateId, const ChrCntl_AnimNode_s* tree,
                 const ChrCntl_InstVars& fresh) {
  view->stateId = stateId;
  view->animTree = tree;
  if (view->instVars != nullptr) view->instVars->Copy(&fresh);
  view->flags &= ~kChrCntlView_EndReached;
  view->flags |= kChrCntlView_FramesChanged | kChrCntlView_StateStart | kChrCntlView_StateEntered;
  ChrCntl_Transition_EvaluateCurrentNumFrames(view, tree, view->instVars);
  view->lastSelectChild = -1;
}

bool ExecuteTransition(ChrCntl_AnimViewInfo_s* view, ChrCntl_StateTransition_s* rule, bool override,
                       float startFrameOverride) {
  const ChrCntl_AnimNode_s* tree = KZ::WQT::Character_GetStateNode(view->character, rule->toStateId);
  if (tree == nullptr || !tree->IsHappy()) return false;
  ChrCntl_InstVars fresh;
  const float n = Prepare(view, tree, &fresh);
  // The blend is kept shorter than the new state: a duration of 10 into 8 frames becomes 7. This
  // writes to the rule itself, so an authored rule keeps the shortened duration for later uses.
  if (rule->parameters.duration >= n) rule->parameters.duration = n > 0.0f ? n - 1.0f : 0.0f;
  // This must precede ChangeState, since a scaled start frame is derived from the outgoing state's
  // frame and length.
  const float start = override ? startFrameOverride : ChrCntl_TransitionStartFrame(view, rule);
  float frame = view->frameNum;
  // After a wrap frameNum already lies in the next cycle, so the outgoing state is recorded at the
  // frame before it. The flag is cleared so that it does not carry over to the new state.
  if ((view->flags & kChrCntlView_Wrapped) != 0) {
    frame = view->prevFrameNum;
    view->flags &= ~kChrCntlView_Wrapped;
  }
  const ChrCntl_TransitionInfo info = rule->parameters.Native();
  ChrCntl_Transition_SetPreviousAnim(view, &info, frame, start);
  ChangeState(view, rule->toStateId, tree, fresh);
  view->frameNum = start;
  view->prevFrameNum = start - kStartStep;
  return true;
}

// The default rule, made for one request (its duration may be rewritten).
void MakeRule(ChrCntl_StateTransition_s* rule, int fromStateId, float endFrame, int onEventIndex,
              int toStateId, float toFrame, const ChrCntl_TransitionInfo& info) {
  rule->fromStateId = fromStateId;
  // Rules made here go straight to ExecuteTransition, which uses only the destination, the start
  // frame and the parameters; the window, event and condition are not tested.
  rule->startFrame = 0.0f;
  rule->endFrame = endFrame;
  rule->onEventIndex = onEventIndex;
  rule->condition.Set(nullptr);
  rule->toStateId = toStateId;
  rule->toFrame = toFrame;
  rule->parameters.delay = info.delay;
  rule->parameters.duration = info.duration;
  rule->parameters.outType = info.outType;
  rule->parameters.inType = info.inType;
  rule->parameters.flags = info.flags;
  rule->numEvents = 0;
  rule->events.Set(nullptr);
}

// The rule that answered is kept: a variable function called by a condition
// may attach or detach banks, which reorders the rules.
struct ConsiderCtx {
  ChrCntl_AnimViewInfo_s* view;
  int eventIndex;
  float wrapped;
  ChrCntl_StateTransition_s* fired = nullptr;
};

// Returning 1 ends the walk, so the first rule in the character's order that passes every test
// wins.
int ConsiderCB(ChrCntl_StateTransition_s* rule, void* data) {
  auto* c = static_cast<ConsiderCtx*>(data);
  const std::int32_t from = rule->fromStateId;
  if (from != ChrCntl_StateTransition_s::kAnyState && from != c->view->stateId) return 0;
  if (!KZ::WQT::Character_IsValidStateId(c->view->character, rule->toStateId)) return 0;
  const std::int32_t on = rule->onEventIndex;
  if (on != ChrCntl_StateTransition_s::kEveryAdvance && on != c->eventIndex) return 0;
  // The condition runs before the window test, so any side effects of its variable functions occur
  // even when the frame is outside the window.
  if (rule->condition && ChrCntl_ConditionTree_Evaluate(rule->condition.get(), c->view) == 0.0f) return 0;
  // Both ends are inclusive: a window of 5 to 12 accepts frame 12 but not 12.5.
  if (!(rule->startFrame <= c->wrapped && c->wrapped <= rule->endFrame)) return 0;
  c->fired = rule;
  return 1;
}

// Serves forced transitions: the enumeration has already matched the states, and the rule's event
// and condition are deliberately not consulted.
int FramesOnlyCB(ChrCntl_StateTransition_s* rule, void* data) {
  auto* c = static_cast<ConsiderCtx*>(data);
  if (!(rule->startFrame <= c->wrapped && c->wrapped <= rule->endFrame)) return 0;
  c->fired = rule;
  return 1;
}

// The index is the ring position of the state being evaluated. Each recursion passes the slot it
// just read, so the walk moves one state further back and ends when Before answers -1.
ChrCntl_AnimFrameRef* TransitionFromPrev(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* tree,
                                         ChrCntl_InstVars* vars, float frameNum, float prevFrameNum,
                                         float numFrames, int flags, int index) {
  if (tree == nullptr || !tree->IsHappy()) return nullptr;
  const int j = Before(view, index);
  if (j < 0) {
    if (frameNum < 0.0f) return AnimTree_Evaluate(view, tree, vars, frameNum, prevFrameNum, flags, 1.0f);
    const float w = ChrCntl_AnimTree_WrapFrameNum(frameNum, numFrames);
    // The previous frame is placed one step behind the wrapped one. If 20.5 wraps to 0.5 with a
    // step of 1, it becomes -0.5, which preserves the step across the wrap.
    float p = w - (frameNum - prevFrameNum);
    if (frameNum < numFrames) p = AnimTree_CorrectFrameNum(p, prevFrameNum);
    return AnimTree_Evaluate(view, tree, vars, w, p, flags, 1.0f);
  }
  ChrCntl_PrevStateInfo& p = view->prevState[j];
  const ChrCntl_TransitionInfo& ti = p.transitionInfo;
  const bool holdFirst = ti.inType == CHRCNTL_HOLD_FIRST;
  const float step = frameNum - prevFrameNum;
  // Frames elapsed since the state was entered, as its frame count began at startFrame rather than
  // at 0.
  const float e = frameNum - p.startFrame;
  // During the delay only the outgoing state shows, running on from where it was left: left at
  // frame 12, it is at 15 three frames later, whatever its outType.
  if (e < ti.delay)
    return TransitionFromPrev(view, p.animTree, p.instVars, p.frameNum + e,
                              p.frameNum + prevFrameNum - p.startFrame, p.numFrames,
                              flags | kChrCntlEval_Outgoing, j);
  // Once the blend is over the ring is no longer consulted. A held first frame also postpones the
  // motion by the blend: with start 0, delay 2 and duration 10, frame 12 maps to 0 when held and
  // to 10 otherwise.
  if (e >= ti.delay + ti.duration) {
    const float f = frameNum - ti.delay - (holdFirst ? ti.duration : 0.0f);
    const float w = ChrCntl_AnimTree_WrapFrameNum(f, numFrames);
    return AnimTree_Evaluate(view, tree, vars, w, w - step, flags, 1.0f);
  }
  const bool blending = (view->flags & kChrCntlView_NoStateBlending) == 0;
  ChrCntl_AnimFrameRef* out = nullptr;
  float factor = 1.0f;
  if (blending) {
    const float f = ChrCntl_Transition_PrevNodeFrameNum(ti, p.frameNum, p.numFrames, e);
    out = TransitionFromPrev(view, p.animTree, p.instVars, f, f - step, p.numFrames,
                             flags | kChrCntlEval_Outgoing, j);
    // The factor rises from 0 to 1 over the blend: with delay 2 and duration 10, 7 elapsed frames
    // give 0.5.
    if (ti.duration > 0.0f) factor = (e - ti.delay) / ti.duration;
  }
  if ((view->flags & kChrCntlView_ReevaluateFrames) != 0) {
    const float n = ChrCntl_AnimTree_EvalNumFrames(view, p.animTree, p.instVars);
    if (n != p.numFrames) {
      // Keeps the outgoing state at the same fraction of its new length: frame 10 of 20 becomes 15
      // of 30. The outgoing pose is already evaluated, so the change takes effect in later calls.
      if (p.numFrames != 0.0f) p.frameNum *= n / p.numFrames;
      p.numFrames = n;
    }
  }
  int inFlags = flags;
  float fi = frameNum - ti.delay;
  if (holdFirst) {
    inFlags |= kChrCntlEval_HoldFirst;
    fi = 0.0f;
  }
  const float w = ChrCntl_AnimTree_WrapFrameNum(fi, numFrames);
  // Reset between the two evaluations so that scales already in the view do not carry over into
  // the incoming state.
  for (float& s : view->scaleGMTranslation) s = 1.0f;
  float pw = w - step;
  if (fi < numFrames) pw = AnimTree_CorrectFrameNum(pw, prevFrameNum);
  ChrCntl_AnimFrameRef* in = AnimTree_Evaluate(view, tree, vars, w, pw, inFlags, 1.0f);
  if (!blending) return in;
  // If one side yields no frame, the other is used unblended.
  if (out == nullptr || in == nullptr) return out != nullptr ? out : in;
  return AnimTree_Combined(ChrCntl_AnimFrame_SlerpFrames(view, out, in, factor, flags), out, in);
}

}  // namespace

// MakeRule copies these values, so the shortening in ExecuteTransition does not reach this shared
// instance.
const ChrCntl_TransitionInfo& ChrCntl_Transition_DefaultInfo() {
  static const ChrCntl_TransitionInfo kDefault{0.0f, 10.0f, CHRCNTL_PLAY_TILL_LAST, CHRCNTL_PLAY_LOOP, 0};
  return kDefault;
}

int ChrCntl_Transition_ConsiderTransitions(ChrCntl_AnimViewInfo_s* viewInfo, int eventIndex) {
  if ((viewInfo->flags & kChrCntlView_NoTransitions) != 0 || viewInfo->character == nullptr) return 0;
  // Rule windows are compared with the wrapped frame because frameNum can run past the length over
  // several cycles.
  ConsiderCtx ctx{viewInfo, eventIndex,
                  ChrCntl_AnimTree_WrapFrameNum(viewInfo->frameNum, viewInfo->numFrames)};
  const int index = KZ::WQT::Character_EnumerateTransitions(viewInfo->character, ConsiderCB, &ctx);
  if (index < 0 || ctx.fired == nullptr) return 0;
  ExecuteTransition(viewInfo, ctx.fired, false, 0.0f);
  return 1 + index;
}

const ChrCntl_StateTransition_s* ChrCntl_Transition_TransitionToState(ChrCntl_AnimViewInfo_s* viewInfo,
                                                                      int toAnimState, bool override,
                                                                      float startFrame) {
  if (viewInfo->character == nullptr) return nullptr;
  ConsiderCtx ctx{viewInfo, 0, ChrCntl_AnimTree_WrapFrameNum(viewInfo->frameNum, viewInfo->numFrames)};
  KZ::WQT::Character_EnumerateTransitionsFromTo(viewInfo->character, viewInfo->stateId, toAnimState,
                                                FramesOnlyCB, &ctx);
  if (ctx.fired != nullptr) {
    ExecuteTransition(viewInfo, ctx.fired, override, startFrame);
    return ctx.fired;
  }
  // Reached also when authored rules exist but the current frame lies outside their windows. The
  // rule is local, so null is returned rather than its address.
  ChrCntl_StateTransition_s rule;
  MakeRule(&rule, ChrCntl_StateTransition_s::kAnyState, 0.0f, ChrCntl_StateTransition_s::kEveryAdvance,
           toAnimState, 0.0f, ChrCntl_Transition_DefaultInfo());
  ExecuteTransition(viewInfo, &rule, override, startFrame);
  return nullptr;
}

void ChrCntl_Transition_TransitionToStateDynamic(ChrCntl_AnimViewInfo_s* viewInfo, int toStateId,
                                                 float toFrame, float delay, float duration,
                                                 ChrCntl_MotionOut outType, ChrCntl_MotionIn inType) {
  if (viewInfo->character == nullptr) return;
  ChrCntl_StateTransition_s rule;
  MakeRule(&rule, viewInfo->stateId, viewInfo->numFrames + 1.0f, ChrCntl_StateTransition_s::kDynamic,
           toStateId, toFrame, ChrCntl_TransitionInfo{delay, duration, outType, inType, 0});
  // The override makes toFrame the literal start frame, bypassing TransitionStartFrame.
  ExecuteTransition(viewInfo, &rule, true, toFrame);
}

void ChrCntl_Transition_ChangeStateWithoutTransition(ChrCntl_AnimViewInfo_s* viewInfo, int toStateId, bool,
                                                     float) {
  const ChrCntl_AnimNode_s* tree = KZ::WQT::Character_GetStateNode(viewInfo->character, toStateId);
  if (tree == nullptr) return;
  ChrCntl_InstVars fresh;
  Prepare(viewInfo, tree, &fresh);
  // Null info marks the entry invalid, so the walk back stops at once: the new state appears
  // without a blend and older entries are cut off too.
  ChrCntl_Transition_SetPreviousAnim(viewInfo, nullptr, viewInfo->frameNum, 0.0f);
  ChangeState(viewInfo, toStateId, tree, fresh);
  viewInfo->frameNum = 0.0f;
  viewInfo->prevFrameNum = -kStartStep;
}

void ChrCntl_Transition_ClearPreviousAnims(ChrCntl_AnimViewInfo_s* viewInfo) {
  for (ChrCntl_PrevStateInfo& p : viewInfo->prevState) {
    p.animTree = nullptr;
    p.frameNum = 0.0f;
    // A length of 1 rather than 0 keeps later divisions by it defined.
    p.numFrames = 1.0f;
    p.transitionInfo = ChrCntl_TransitionInfo{0.0f, 0.0f, CHRCNTL_LOOP, CHRCNTL_PLAY_LOOP, 0};
    p.startFrame = 0.0f;
    p.flagValidTransition = 0;
    if (p.instVars != nullptr) p.instVars->Clear(true);
  }
  viewInfo->prevStateHeadIndex = 0;
}

// Overwrites the oldest slot and advances the head. Variables are copied, not shared, because
// ChangeState then overwrites the view's own set.
void ChrCntl_Transition_SetPreviousAnim(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_TransitionInfo* info,
                                        float frame, float startFrame) {
  int head = viewInfo->prevStateHeadIndex;
  if (head < 0 || head >= kRingSize) head = 0;
  ChrCntl_PrevStateInfo& p = viewInfo->prevState[head];
  p.animTree = viewInfo->animTree;
  if (p.instVars != nullptr) {
    if (viewInfo->instVars != nullptr) {
      p.instVars->Copy(viewInfo->instVars);
    } else {
      p.instVars->Clear(false);
    }
  }
  p.frameNum = frame;
  p.numFrames = viewInfo->numFrames;
  p.transitionInfo = info != nullptr ? *info : ChrCntl_TransitionInfo{};
  p.flagValidTransition = info != nullptr ? 1 : 0;
  // This is the frame at which the incoming state starts, not one of the outgoing state;
  // evaluation subtracts it to get the elapsed time.
  p.startFrame = startFrame;
  viewInfo->prevStateHeadIndex = static_cast<std::int16_t>((head + 1) % kRingSize);
}

float ChrCntl_TransitionStartFrame(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_StateTransition_s* rule) {
  const ChrCntl_AnimNode_s* tree = KZ::WQT::Character_GetStateNode(viewInfo->character, rule->toStateId);
  // Working on temporary variables leaves those of the running state untouched.
  ChrCntl_InstVars temp;
  temp.Reserve(kChrCntl_MaxInstVars);
  const float n = tree != nullptr ? Prepare(viewInfo, tree, &temp) : 1.0f;
  const float t = rule->toFrame;
  const std::int32_t flags = rule->parameters.flags;
  const bool fraction = (flags & kChrCntlTransition_ToFrameIsFraction) != 0;
  const bool scales = (flags & kChrCntlTransition_ToFrameScalesPosition) != 0;
  if (fraction) {
    // For a new length of 40, 0.25 gives frame 10 and -0.25 counts from the end, giving 30. With
    // scaling, a current frame of 30 in 20 is half way through its cycle, so 0.25 gives 5.
    float f = t * n;
    if (scales) {
      const float x = viewInfo->numFrames != 0.0f ? viewInfo->frameNum / viewInfo->numFrames : 0.0f;
      f *= x - std::trunc(x);
    }
    return t < 0.0f ? f + n : f;
  }
  if (scales) {
    // Here the current frame is multiplied unwrapped: frame 30 times 0.5 gives 15, while times
    // -0.5 gives -15, which a new length of 40 turns into 25.
    const float f = viewInfo->frameNum * t;
    return f < 0.0f ? f + n : f;
  }
  return t;
}

ChrCntl_AnimFrameRef* ChrCntl_Transition_EvaluateCurrentTransition(ChrCntl_AnimViewInfo_s* viewInfo,
                                                                   const ChrCntl_AnimNode_s* animTree,
                                                                   ChrCntl_InstVars* instVars, float frameNum,
                                                                   float prevFrameNum, int flags,
                                                                   int prevStateId) {
  if (PlaceholderRoot(animTree)) return nullptr;
  if ((viewInfo->flags & kChrCntlView_ReevaluateFrames) != 0) {
    // The request is exchanged for FramesChanged, without which EvaluateCurrentNumFrames would
    // return the stored length. The old length is saved first because that call overwrites it.
    viewInfo->flags &= ~kChrCntlView_ReevaluateFrames;
    viewInfo->flags |= kChrCntlView_FramesChanged;
    const float old = viewInfo->numFrames;
    const float n = ChrCntl_Transition_EvaluateCurrentNumFrames(viewInfo, animTree, instVars);
    frameNum = ChrCntl_AnimView_ChangeNumFrames(viewInfo, animTree, instVars, n, old, frameNum, flags);
  }
  return TransitionFromPrev(viewInfo, animTree, instVars, frameNum, prevFrameNum, viewInfo->numFrames, flags,
                            prevStateId);
}

float ChrCntl_Transition_EvaluateCurrentNumFrames(ChrCntl_AnimViewInfo_s* viewInfo,
                                                  const ChrCntl_AnimNode_s* animTree,
                                                  ChrCntl_InstVars* instVars) {
  if (PlaceholderRoot(animTree)) {
    viewInfo->numFrames = 1.0f;
    return 1.0f;
  }
  if (animTree == nullptr || (viewInfo->flags & kChrCntlView_FramesChanged) == 0) return viewInfo->numFrames;
  const float n = ChrCntl_AnimTree_EvalNumFrames(viewInfo, animTree, instVars);
  const float o = viewInfo->numFrames;
  if (n != o) {
    // Whole cycles are stretched and the offset within the cycle is kept. With length 21 becoming
    // 31, frame 45 is 2 cycles of 20 plus 5, so it moves to 65, 2 cycles of 30 plus 5. A length of
    // 1 would divide by zero.
    const float cycles = o == 1.0f ? 0.0f : std::trunc(viewInfo->frameNum / (o - 1.0f));
    viewInfo->frameNum += (n - o) * cycles;
    // A running blend is scaled with its state: a length going from 20 to 30 turns a duration of
    // 10 into 15. On entry this is skipped, since the old length then belongs to the state just
    // left.
    if ((viewInfo->flags & kChrCntlView_StateEntered) == 0 && o != 0.0f) {
      ChrCntl_PrevStateInfo* p = MostRecent(viewInfo);
      const float r = n / o;
      p->startFrame *= r;
      p->transitionInfo.delay *= r;
      p->transitionInfo.duration *= r;
    }
  }
  viewInfo->flags &= ~kChrCntlView_StateEntered;
  viewInfo->numFrames = n;
  viewInfo->flags &= ~kChrCntlView_FramesChanged;
  return n;
}

float ChrCntl_Transition_PrevNodeFrameNum(const ChrCntl_TransitionInfo& info, float frame, float numFrames,
                                          float elapsed) {
  switch (info.outType) {
    case CHRCNTL_HOLD:
      return frame;
    case CHRCNTL_LOOP:
      return frame + elapsed;
    default: {
      if (numFrames == 0.0f) return frame + elapsed;
      // Plays to the last frame of the current cycle and stays there: frame 27 of length 20 has
      // its limit at 39, so 5 elapsed frames give 32 and 30 give 39.
      const float last = numFrames * (std::trunc(frame / numFrames) + 1.0f) - 1.0f;
      return std::min(frame + elapsed, last);
    }
  }
}

// A held first frame puts the motion after the blend, so the lengths add up; otherwise they
// overlap and the longer counts. With 30 frames, duration 10 and delay 2, the results are 42 and
// 32.
float ChrCntl_Transition_numFramesTransitionDo(ChrCntl_AnimViewInfo_s* viewInfo,
                                               const ChrCntl_AnimNode_s* toNode, ChrCntl_InstVars* instVars,
                                               const ChrCntl_TransitionInfo& info) {
  const float n = ChrCntl_AnimTree_EvalNumFrames(viewInfo, toNode, instVars);
  if (info.inType == CHRCNTL_HOLD_FIRST) return info.duration + n + info.delay;
  return info.duration > n ? info.duration + info.delay : n + info.delay;
}
