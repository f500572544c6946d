/*
 * Evaluates the selecting, transition, blending, layering and scaling nodes of an anim tree into a
 * single frame. The node functions fetch their parameter record or children, return null when one
 * they need is missing, and mostly pass on to a shared body that evaluates the children through
 * AnimTree_Evaluate. Where two frames are joined or one is scaled, AnimTree_Combined then releases
 * the inputs, so the caller is left with one frame to release. Chosen children, blend ratios and
 * frame counts persist in the instance variables, while the cross-fade state of the selects sits
 * on the view info. Evaluating a child can change frame counts, so the order of reads and
 * evaluations matters.
 */
#include "animation/anim_tree_nodes.h"

#include <algorithm>

#include "animation/chr_cntl.h"
#include "animation/chr_cntl_extensions.h"
#include "animation/transition.h"

namespace {

// Reads the count held at this moment; a value kept across an evaluation may be out of date.
float N(ChrCntl_InstVars* vars, const ChrCntl_AnimNode_s* node) {
  return ChrCntl_AnimTree_NumFrames(vars, node);
}

using ChooseFn = int (*)(ChrCntl_AnimViewInfo_s*, const ChrCntl_AnimNode_s*, ChrCntl_InstVars*, float, int);

// Weighted draw over the children, leaving out the current one when selectFlags is set. With
// weights 1, 2, 1 and child 1 current and excluded, the total is 2; a draw of 0.75 gives x = 1.5,
// the running sum goes 1, then 2, and child 2 is returned.
int SelectRandomChild(ChrCntl_AnimViewInfo_s*, const ChrCntl_AnimNode_s* node, ChrCntl_InstVars* vars, float,
                      int) {
  const auto* info = node->Info<ChrCntl_SelectRandomInfo>();
  const bool exclude = info->selectFlags != 0;
  const float current = ChrCntl_AnimTree_Var(vars, info->selectedChildInstVarIndex);
  // A child that is null or has no child record weighs 0, so it adds nothing to the total.
  const auto weight = [&](int i) {
    const ChrCntl_AnimNode_s* c = node->Child(i);
    const auto* w = c != nullptr ? c->ChildInfo<BE<float>>() : nullptr;
    return w != nullptr ? float{*w} : 0.0f;
  };
  // Compared as floats because instance variables, the current child index among them, are stored
  // as floats.
  const auto skipped = [&](int i) { return exclude && static_cast<float>(i) == current; };
  float total = 0.0f;
  for (int i = 0; i < node->numChildren; ++i)
    if (!skipped(i)) total += weight(i);
  const float x = ChrCntl_RandFloatZeroToOne() * total;
  float sum = 0.0f;
  for (int i = 0; i < node->numChildren; ++i) {
    if (skipped(i)) continue;
    sum += weight(i);
    // The strict comparison keeps a child of weight 0 from being picked even when x is 0. If the
    // total is 0 no sum passes x, and the loop falls through to child 0.
    if (sum > x) return i;
  }
  return 0;
}

// Returns the first child whose range holds the variable's value, both ends included. With ranges
// 0 to 5 and 5 to 10, a value of 5 picks child 0, so child order settles overlaps. A value in no
// range also gives child 0. The parameter record is read unchecked, as AnimTree_VariableSelectFn
// has tested it already.
int SelectVariableChild(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node, ChrCntl_InstVars*,
                        float, int) {
  const float v = ChrCntl_Variable_EvalValue(node->Info<ChrCntl_VariableRangeInfo>()->varIndex, viewInfo);
  for (int i = 0; i < node->numChildren; ++i) {
    const ChrCntl_AnimNode_s* c = node->Child(i);
    const auto* range = c != nullptr ? c->ChildInfo<ChrCntl_VariableSelectRangeInfo>() : nullptr;
    if (range != nullptr && range->min <= v && v <= range->max) return i;
  }
  return 0;
}

// The shared body of the two selects, with an optional cross-fade from the
// child chosen before.
ChrCntl_AnimFrameRef* SelectFn(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node,
                               ChrCntl_InstVars* vars, float frameNum, float prevFrameNum, int flags,
                               ChooseFn choose, int selectEveryFrame, float frameRateScale, float duration,
                               int selVarIndex) {
  float& selVar = ChrCntl_AnimTree_Var(vars, selVarIndex);
  // Written as a negated test so that a NaN is rejected too. It also returns for a node without
  // children, which keeps the upper bound of the clamp below from falling under 0.
  if (!(selVar >= 0.0f) || selVar >= static_cast<float>(node->numChildren)) return nullptr;
  bool again = selectEveryFrame != 0 || ChrCntl_AnimTree_IsFirstFrameOfAnim(frameNum, prevFrameNum, flags);
  // While the view stands still on one frame, a choice already made is kept, or a continuous
  // select would choose anew on every evaluation. The next test comes after this one so that a
  // view without a current motion still gets a choice.
  if (viewInfo->numFrames > 1.0f && viewInfo->frameNum == viewInfo->prevFrameNum) again = false;
  if (viewInfo->curMotion == nullptr) again = true;
  const bool fade = duration > 0.0f;
  if (again) {
    if (fade) {
      // With no earlier child recorded there is nothing to fade from. The flag suppresses the fade
      // for this choice and stays set until a later choice finds a recorded child.
      if (viewInfo->lastSelectChild < 0) {
        viewInfo->flags |= kChrCntlView_NoPreviousSelectChild;
      } else {
        viewInfo->flags &= ~kChrCntlView_NoPreviousSelectChild;
      }
      // The outgoing child must be saved before the new choice overwrites the selection variable.
      viewInfo->lastSelectChild = static_cast<int>(selVar);
      // A negative previous frame is counted back from the view's end: with 30 frames, -0.5
      // becomes 30 - 0.5 - 1 = 28.5.
      viewInfo->lastSelectFrameNum =
          prevFrameNum >= 0.0f ? prevFrameNum : viewInfo->numFrames + prevFrameNum - 1.0f;
    }
    const int chosen = std::clamp(choose(viewInfo, node, vars, frameNum, flags), 0, node->numChildren - 1);
    const ChrCntl_AnimNode_s* c = node->Child(chosen);
    // The lengths of the children may differ, so the node's count is changed to the chosen
    // child's, and evaluation goes on from the frame number this returns.
    if (c != nullptr)
      frameNum =
          ChrCntl_AnimView_ChangeNumFrames(viewInfo, node, vars, N(vars, c), N(vars, node), frameNum, flags);
    ChrCntl_AnimTree_Var(vars, selVarIndex) = static_cast<float>(chosen);
  }
  const int sel = ChrCntl_AnimTree_Truncate(ChrCntl_AnimTree_Var(vars, selVarIndex));
  ChrCntl_AnimFrameRef* r =
      AnimTree_Evaluate(viewInfo, node->Child(sel), vars, frameNum, prevFrameNum, flags, frameRateScale);
  // The fade runs over the first `duration` frames of the new child: with a duration of 8, frame 2
  // gives t = 0.25. From t = 1 on, or without a fade, the new child's frame is returned alone.
  const float t = fade ? frameNum / duration : 1.0f;
  if (!fade || (viewInfo->flags & kChrCntlView_NoPreviousSelectChild) != 0 || viewInfo->lastSelectChild < 0 ||
      viewInfo->lastSelectChild == sel || !(t < 1.0f))
    return r;
  // The last child is kept on the view and not per node, so it can come from a node with more
  // children and must be brought into this node's range.
  viewInfo->lastSelectChild = std::min(viewInfo->lastSelectChild, node->numChildren - 1);
  const float frozen = viewInfo->lastSelectFrameNum;
  // Passing the same frame as current and previous holds the outgoing child still at the point
  // where it was left.
  ChrCntl_AnimFrameRef* old = AnimTree_Evaluate(viewInfo, node->Child(viewInfo->lastSelectChild), vars,
                                                frozen, frozen, flags, frameRateScale);
  return AnimTree_Combined(ChrCntl_AnimFrame_SlerpFrames(viewInfo, old, r, t, flags), old, r);
}

// One child alone at the blend's relative position, the blend's count becoming the child's.
ChrCntl_AnimFrameRef* OneChild(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node,
                               ChrCntl_InstVars* vars, const ChrCntl_AnimNode_s* child, float frameNum,
                               float prevFrameNum, int flags, float frameRateScale) {
  // Both counts are read before the child runs, so the frame, the previous frame and the count
  // change below rest on the same pair. For an outgoing state the position is scaled directly:
  // frame 10 of 40 becomes frame 5 of a child with 20.
  const float nN = N(vars, node);
  const float nC = N(vars, child);
  const float f = (flags & kChrCntlEval_Outgoing) != 0
                      ? frameNum / nN * nC
                      : AnimTree_PreserveRelativeFrameNum(nN, nC, frameNum, frameRateScale, flags);
  const float p = prevFrameNum / nN * nC;
  ChrCntl_AnimFrameRef* r = AnimTree_Evaluate(viewInfo, child, vars, f, p, flags, frameRateScale);
  // The returned frame number is dropped because the child has already been evaluated at f; the
  // call is made for its effect on the node's count.
  if (nN != nC) ChrCntl_AnimView_ChangeNumFrames(viewInfo, node, vars, nC, nN, f, flags);
  return r;
}

// Blends children 0 and 1 by interp. At 0 or below, or 1 or above, one child is evaluated alone,
// which also spares the other's evaluation. In between, children of equal length run on the node's
// frame as it is, and others are first brought to a common length.
ChrCntl_AnimFrameRef* BlendChildren(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node,
                                    ChrCntl_InstVars* vars, float frameNum, float prevFrameNum, int flags,
                                    float interp, float frameRateScale, bool interpLengths) {
  const ChrCntl_AnimNode_s* a = node->Child(0);
  const ChrCntl_AnimNode_s* b = node->Child(1);
  if (a == nullptr || b == nullptr) return nullptr;
  if (interp <= 0.0f) return OneChild(viewInfo, node, vars, a, frameNum, prevFrameNum, flags, frameRateScale);
  if (interp >= 1.0f) return OneChild(viewInfo, node, vars, b, frameNum, prevFrameNum, flags, frameRateScale);
  ChrCntl_AnimFrameRef* fa = nullptr;
  ChrCntl_AnimFrameRef* fb = nullptr;
  if (N(vars, a) == N(vars, b)) {
    fa = AnimTree_Evaluate(viewInfo, a, vars, frameNum, prevFrameNum, flags, frameRateScale);
    fb = AnimTree_Evaluate(viewInfo, b, vars, frameNum, prevFrameNum, flags, frameRateScale);
  } else {
    // The common length follows the weight or is the longer of the two. For counts 20 and 40 at
    // interp 0.25 it is 25 with interpLengths and 40 without.
    const auto common = [&] {
      const float nA = N(vars, a);
      const float nB = N(vars, b);
      return interpLengths ? nA + interp * (nB - nA) : std::max(nA, nB);
    };
    // Probes first: the children's counts may change while they run.
    float n = common();
    // The probes' frames are released at once, since only their effect on the counts is wanted.
    for (const ChrCntl_AnimNode_s* c : {a, b})
      ChrCntl_AnimFrame_ReleaseFrame(ChrCntl_AnimFrame_AdjustFrameRate(
          viewInfo, c, vars, frameNum, prevFrameNum, flags | kChrCntlEval_FrameCountProbe, n / N(vars, c),
          frameRateScale));
    // Computed again from the counts the probes left; the earlier n served only to run them.
    n = common();
    const float nN = N(vars, node);
    const float f = (flags & kChrCntlEval_Outgoing) != 0
                        ? n * (frameNum / nN)
                        : AnimTree_PreserveRelativeFrameNum(nN, n, frameNum, frameRateScale, flags);
    const float p = n * (prevFrameNum / nN);
    // Each child gets its own factor to reach n: for n = 25 and counts 20 and 40, these are 1.25
    // and 0.625.
    fa = ChrCntl_AnimFrame_AdjustFrameRate(viewInfo, a, vars, f, p, flags, n / N(vars, a), frameRateScale);
    fb = ChrCntl_AnimFrame_AdjustFrameRate(viewInfo, b, vars, f, p, flags, n / N(vars, b), frameRateScale);
    if (n != nN) ChrCntl_AnimView_ChangeNumFrames(viewInfo, node, vars, n, nN, f, flags);
  }
  return AnimTree_Combined(ChrCntl_AnimFrame_SlerpFrames(viewInfo, fa, fb, interp, flags), fa, fb);
}

// A child of an add or subtract node at the frame wrapped to its own length.
ChrCntl_AnimFrameRef* Layer(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* child,
                            ChrCntl_InstVars* vars, float frameNum, float prevFrameNum, int flags,
                            float frameRateScale) {
  if (child == nullptr) return nullptr;
  const float n = N(vars, child);
  const float f = ChrCntl_AnimTree_WrapFrameNum(frameNum, n);
  // Keeps the step between frames across the wrap: for a child of 10 frames, frame 12 after 11
  // becomes 2 after 1, and frame 10 after 9 becomes 0 after -1.
  float p = f - (frameNum - prevFrameNum);
  // Before the first wrap p equals prevFrameNum but for float rounding, so the two are reconciled
  // here.
  if (frameNum < n) p = AnimTree_CorrectFrameNum(p, prevFrameNum);
  return AnimTree_Evaluate(viewInfo, child, vars, f, p, flags, frameRateScale);
}

using CombineFn = ChrCntl_AnimFrameRef* (*)(const ChrCntl_AnimViewInfo_s*, ChrCntl_AnimFrameRef*,
                                            ChrCntl_AnimFrameRef*, int);

// a op b with two children, a op (b - c) with three.
ChrCntl_AnimFrameRef* Additive(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node,
                               ChrCntl_InstVars* vars, float frameNum, float prevFrameNum, int flags,
                               float frameRateScale, CombineFn op) {
  if (node->numChildren < 2) return nullptr;
  ChrCntl_AnimFrameRef* a =
      Layer(viewInfo, node->Child(0), vars, frameNum, prevFrameNum, flags, frameRateScale);
  ChrCntl_AnimFrameRef* b =
      Layer(viewInfo, node->Child(1), vars, frameNum, prevFrameNum, flags, frameRateScale);
  // The difference b - c replaces b, and both of its inputs are released here, so the final step
  // has just a and b left to deal with. Children past the third are ignored.
  if (node->numChildren >= 3) {
    ChrCntl_AnimFrameRef* c =
        Layer(viewInfo, node->Child(2), vars, frameNum, prevFrameNum, flags, frameRateScale);
    b = AnimTree_Combined(ChrCntl_AnimFrame_SubtractFrames(viewInfo, b, c, flags), b, c);
  }
  return AnimTree_Combined(op(viewInfo, a, b, flags), a, b);
}

ChrCntl_AnimFrameRef* Scaled(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node,
                             ChrCntl_InstVars* vars, float frameNum, float prevFrameNum, int flags,
                             float frameRateScale, float factor) {
  ChrCntl_AnimFrameRef* a =
      AnimTree_Evaluate(viewInfo, node->Child(0), vars, frameNum, prevFrameNum, flags, frameRateScale);
  return AnimTree_Combined(ChrCntl_AnimFrame_ScaleFrame(viewInfo, a, factor, flags), a, nullptr);
}

}  // namespace

// Releases the inputs of a frame operation once its result exists. An operation may hand back one
// of its inputs as the result; that one is kept, as releasing it would take away the frame being
// returned.
ChrCntl_AnimFrameRef* AnimTree_Combined(ChrCntl_AnimFrameRef* result, ChrCntl_AnimFrameRef* a,
                                        ChrCntl_AnimFrameRef* b) {
  if (a != result) ChrCntl_AnimFrame_ReleaseFrame(a);
  if (b != result) ChrCntl_AnimFrame_ReleaseFrame(b);
  return result;
}

// Position of value within a range, not clamped: with startVal 10 and range 20, 15 gives 0.25 and
// 40 gives 1.5. A range of 0 would divide by zero, so it acts as a step, 0 below startVal and 1
// from it upward. Callers must cope with results outside 0 to 1.
float AnimTree_VariableRatio(float value, float startVal, float range) {
  if (range == 0.0f) return value < startVal ? 0.0f : 1.0f;
  return (value - startVal) / range;
}

// Stores the unclamped ratio in the node's instance variable. Both variable blends call this
// before reading that variable, so they use the value of the current evaluation; BlendChildren
// handles ratios beyond either end.
void AnimTree_VariablesBlendFn(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node,
                               ChrCntl_InstVars* vars) {
  const auto* info = node->Info<ChrCntl_VariableBlendInfo>();
  if (info == nullptr) return;
  const float v = ChrCntl_Variable_EvalValue(info->varIndex, viewInfo);
  ChrCntl_AnimTree_Var(vars, info->interpInstVarIndex) =
      AnimTree_VariableRatio(v, info->startVal, info->range);
}

CHRCNTL_NODE_FN(AnimTree_RandomSelectFn) {
  const auto* info = node->Info<ChrCntl_SelectRandomInfo>();
  if (info == nullptr) return nullptr;
  // The 0 turns off selection on every frame, so a random child is drawn at the start of the anim
  // or when the view has no current motion.
  return SelectFn(viewInfo, node, vars, frameNum, prevFrameNum, flags, SelectRandomChild, 0, frameRateScale,
                  info->duration, info->selectedChildInstVarIndex);
}

CHRCNTL_NODE_FN(AnimTree_VariableSelectFn) {
  const auto* info = node->Info<ChrCntl_VariableRangeInfo>();
  if (info == nullptr) return nullptr;
  return SelectFn(viewInfo, node, vars, frameNum, prevFrameNum, flags, SelectVariableChild, info->continuous,
                  frameRateScale, info->duration, info->selectedChildInstVarIndex);
}

CHRCNTL_NODE_FN(AnimTree_BlendFn) {
  const auto* info = node->Info<ChrCntl_BlendWeightInfo>();
  if (info == nullptr) return nullptr;
  return BlendChildren(viewInfo, node, vars, frameNum, prevFrameNum, flags, info->weight, frameRateScale,
                       true);
}

CHRCNTL_NODE_FN(AnimTree_VariableBlendFn) {
  const auto* info = node->Info<ChrCntl_VariableBlendInfo>();
  if (info == nullptr) return nullptr;
  AnimTree_VariablesBlendFn(viewInfo, node, vars);
  return BlendChildren(viewInfo, node, vars, frameNum, prevFrameNum, flags,
                       ChrCntl_AnimTree_Var(vars, info->interpInstVarIndex), frameRateScale, true);
}

CHRCNTL_NODE_FN(AnimTree_VariableBlendPoseFn) {
  const auto* info = node->Info<ChrCntl_VariableBlendInfo>();
  if (info == nullptr) return nullptr;
  AnimTree_VariablesBlendFn(viewInfo, node, vars);
  // Passing false makes the common length the longer child's, so between the two ends the node's
  // length doesn't shift as the variable moves the weight.
  return BlendChildren(viewInfo, node, vars, frameNum, prevFrameNum, flags,
                       ChrCntl_AnimTree_Var(vars, info->interpInstVarIndex), frameRateScale, false);
}

// An authored blend from A to B inside a tree.
CHRCNTL_NODE_FN(AnimTree_TransitionFn) {
  // With delay 10 and duration 4, A plays alone before frame 10, both are blended from 10 up to
  // 14, and B plays alone from 14 on.
  const auto* data = node->Info<ChrCntl_TransitionInfo_s>();
  const ChrCntl_AnimNode_s* a = node->Child(0);
  const ChrCntl_AnimNode_s* b = node->Child(1);
  if (data == nullptr || a == nullptr || b == nullptr) return nullptr;
  const ChrCntl_TransitionInfo info = data->Native();
  // Taken once and subtracted from each child's own frame, so the children advance by the same
  // amount as the node.
  const float step = frameNum - prevFrameNum;
  const bool holdFirst = info.inType == CHRCNTL_HOLD_FIRST;
  if (frameNum < info.delay)
    return AnimTree_Evaluate(viewInfo, a, vars, frameNum, prevFrameNum, flags, frameRateScale);
  if (frameNum >= info.delay + info.duration) {
    // A B that was held on its first frame through the blend starts moving only now, so the
    // duration comes off as well. At frame 14 of the example B is at 0 if held and at 4 if not,
    // which carries on from where the blend left it.
    const float g = frameNum - info.delay - (holdFirst ? info.duration : 0.0f);
    return AnimTree_Evaluate(viewInfo, b, vars, g, g - step, flags, frameRateScale);
  }
  const float n = N(vars, node);
  float fA = ChrCntl_Transition_PrevNodeFrameNum(info, info.delay, n, frameNum);
  if (info.outType == CHRCNTL_LOOP) fA = ChrCntl_AnimTree_WrapFrameNum(fA, n);
  ChrCntl_AnimFrameRef* fa = AnimTree_Evaluate(viewInfo, a, vars, fA, fA - step, flags, frameRateScale);
  const float gB = holdFirst ? 0.0f : frameNum - info.delay;
  ChrCntl_AnimFrameRef* fb = AnimTree_Evaluate(viewInfo, b, vars, gB, gB - step, flags, frameRateScale);
  // The added ones keep the blend off both ends on whole frames: with delay 10 and duration 4,
  // frame 10 gives 0.2 and frame 13 gives 0.8.
  const float t = (1.0f + frameNum - info.delay) / (1.0f + info.duration);
  return AnimTree_Combined(ChrCntl_AnimFrame_SlerpFrames(viewInfo, fa, fb, t, flags), fa, fb);
}

CHRCNTL_NODE_FN(AnimTree_AddFn) {
  return Additive(viewInfo, node, vars, frameNum, prevFrameNum, flags, frameRateScale,
                  ChrCntl_AnimFrame_AddFrames);
}

CHRCNTL_NODE_FN(AnimTree_SubtractFn) {
  return Additive(viewInfo, node, vars, frameNum, prevFrameNum, flags, frameRateScale,
                  ChrCntl_AnimFrame_SubtractFrames);
}

CHRCNTL_NODE_FN(AnimTree_ScaleFn) {
  const auto* info = node->Info<ChrCntl_ScaleInfo>();
  if (info == nullptr || node->Child(0) == nullptr) return nullptr;
  return Scaled(viewInfo, node, vars, frameNum, prevFrameNum, flags, frameRateScale, info->factor);
}

CHRCNTL_NODE_FN(AnimTree_VariableScaleFn) {
  const auto* info = node->Info<ChrCntl_VariableScaleInfo>();
  if (info == nullptr || node->Child(0) == nullptr) return nullptr;
  const float v = ChrCntl_Variable_EvalValue(info->varIndex, viewInfo);
  // The ratio can leave 0 to 1, and unclamped it would scale the pose past its full size or by a
  // negative factor.
  const float t = std::clamp(AnimTree_VariableRatio(v, info->startVal, info->range), 0.0f, 1.0f);
  return Scaled(viewInfo, node, vars, frameNum, prevFrameNum, flags, frameRateScale, t);
}

// B's bones over A, B wrapped within its own length.
CHRCNTL_NODE_FN(AnimTree_OverlayFn) {
  const ChrCntl_AnimNode_s* a = node->Child(0);
  const ChrCntl_AnimNode_s* b = node->Child(1);
  if (a == nullptr || b == nullptr) return nullptr;
  ChrCntl_AnimFrameRef* fa =
      AnimTree_Evaluate(viewInfo, a, vars, frameNum, prevFrameNum, flags, frameRateScale);
  // The layer flag is added for B's subtree alone; A is evaluated with the flags as they came in.
  ChrCntl_AnimFrameRef* fb =
      AnimTree_Evaluate(viewInfo, b, vars, ChrCntl_AnimTree_WrapFrameNum(frameNum, N(vars, b)), prevFrameNum,
                        flags | kChrCntlEval_OverlayLayer, frameRateScale);
  return AnimTree_Combined(ChrCntl_AnimFrame_OverlayFrames(viewInfo, fa, fb, flags), fa, fb);
}
