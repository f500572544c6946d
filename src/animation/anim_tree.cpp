/*
 * Evaluates an animation tree: for a node it produces a pose at a frame number, the node's length
 * in frames, or refreshed variables. The table kKinds maps a node's kind to the functions for
 * these three jobs, and the evaluators recurse through AnimTree_Evaluate after translating the
 * frame number into the child's own time. Lengths, weights and scales live in the instance
 * variables shared by the whole tree. Variables have to be refreshed before lengths are computed,
 * and lengths stored before poses are evaluated, because each stage reads what the one before it
 * stored. A null pose is an ordinary result that parents pass up.
 */
#include "animation/anim_tree.h"

#include <algorithm>
#include <cmath>

#include "animation/anim_tree_nodes.h"
#include "animation/chr_cntl.h"
#include "animation/chr_cntl_extensions.h"
#include "animation/frame_builder.h"
#include "animation/transition.h"

float gNumFramesAdjust = 0.0f;
float gNumFramesFrameRateAdjust = 0.0f;

namespace {

using FramesFn = float (*)(ChrCntl_AnimViewInfo_s*, const ChrCntl_AnimNode_s*, ChrCntl_InstVars*);
using VariablesFn = void (*)(ChrCntl_AnimViewInfo_s*, const ChrCntl_AnimNode_s*, ChrCntl_InstVars*);

// What an out-of-range instance variable reads and writes.
float g_scratchVar = 0.0f;

// The two flags cancel out: a reversed node inside backwards playback has its frame numbers rising
// again, so it counts as running forwards.
bool Backwards(int flags) {
  return ((flags & kChrCntlEval_Backwards) != 0) != ((flags & kChrCntlEval_Reversed) != 0);
}

// Reads the length last stored for the node and computes nothing, so a node whose length was not
// evaluated gives whatever its variable holds.
float N(ChrCntl_InstVars* vars, const ChrCntl_AnimNode_s* node) {
  return ChrCntl_AnimTree_NumFrames(vars, node);
}

// A frame-rate parent reads from its child's record whether the child loops.
bool ChildLoops(const ChrCntl_AnimNode_s* child) {
  const auto* loops = child->ChildInfo<BE<std::int32_t>>();
  return loops != nullptr && *loops != 0;
}

const KZ::WQT::SkeletonFilterRef* MotionFilter(const ChrCntl_AnimViewInfo_s* view,
                                               const ChrCntl_MotionRef_s* m) {
  return KZ::WQT::Character_GetSkeletonFilterById(view->character, m->skeletonFilterId);
}

ChrCntl_AnimFrameRef* BuildMotion(ChrCntl_AnimViewInfo_s* view, const ChrCntl_MotionRef_s* m, float frameNum,
                                  float prevFrameNum, float numFrames, float scale, int flags) {
  const int dataFrames = m->motion.numFrames;
  if (dataFrames < 1) return nullptr;
  view->loopFlag |= m->isLooping;
  view->curMotion = m;
  ChrCntl_FrameBuilder builder(view, m, MotionFilter(view, m));
  if ((flags & kChrCntlEval_RootMotionOnly) != 0)
    return builder.ConstructGameMovementFrame(frameNum, prevFrameNum, numFrames, dataFrames, scale, flags);
  return builder.ConstructFullAnimationFrame(frameNum, prevFrameNum, numFrames, dataFrames, scale, flags);
}

// -1 means not chosen yet, so the first motion reached decides the model index for the whole view.
void TakeModelIndex(ChrCntl_AnimViewInfo_s* view, const ChrCntl_MotionRef_s* m) {
  if (view->modelIndex == -1) view->modelIndex = static_cast<std::int16_t>(ChrCntl_Motion_ModelIndex(m));
}

// ---------------------------------------------------------------------------
// Evaluation of the kinds of this file

CHRCNTL_NODE_FN(MotionFn) {
  const ChrCntl_MotionRef_s* m = node->Motion();
  if (m == nullptr) return nullptr;
  TakeModelIndex(viewInfo, m);
  const int dataFrames = m->motion.numFrames;
  if (dataFrames < 1) return nullptr;
  // n is the stored length, which can differ from the number of data frames: a length of 45 over
  // 30 data frames gives a scale of 1.5.
  const float n = N(vars, node);
  (void)frameRateScale;
  return BuildMotion(viewInfo, m, frameNum, prevFrameNum, n, n / static_cast<float>(dataFrames), flags);
}

CHRCNTL_NODE_FN(PrimaryFn) {
  const ChrCntl_MotionRef_s* m = node->Motion();
  const auto* info = node->Info<ChrCntl_PrimaryInfo>();
  if (m == nullptr || info == nullptr) return nullptr;
  TakeModelIndex(viewInfo, m);
  // A probe stops here, with the model index taken but no events sent and no frame built.
  if ((flags & kChrCntlEval_FrameCountProbe) != 0) return nullptr;
  const float n = N(vars, node);
  // An outgoing animation sends no events. Otherwise they see the frame number before the range
  // clamp below.
  if ((flags & kChrCntlEval_Outgoing) == 0)
    ChrCntl_Motion_ProcessEvents(m, viewInfo, frameNum, prevFrameNum, n, flags);
  const float start = info->rangeInfo.startFrame;
  const float end = info->rangeInfo.endFrame;
  frameNum = std::min(frameNum, start == 0.0f ? end : end - 1.0f);
  (void)frameRateScale;
  return BuildMotion(viewInfo, m, frameNum, prevFrameNum, n, info->rateInfo.factor, flags);
}

// Children one after another; the last child also takes what lies past the end.
CHRCNTL_NODE_FN(SequenceFn) {
  const int count = node->numChildren;
  float start = 0.0f;
  for (int i = 0; i < count; ++i) {
    const ChrCntl_AnimNode_s* child = node->Child(i);
    if (child == nullptr) return nullptr;
    const float n = N(vars, child);
    // With children of 20 and 30 frames, frame 25 is frame 5 of the second. Subtracting the same
    // start from prevFrameNum makes it negative when the boundary was just crossed, for example 18
    // becomes -2, which ChrCntl_AnimTree_IsFirstFrameOfAnim reads as the child's start.
    if (i == count - 1 || start + n > frameNum)
      return AnimTree_Evaluate(viewInfo, child, vars, frameNum - start, prevFrameNum - start, flags,
                               frameRateScale);
    start += n;
  }
  return nullptr;
}

// Mirrors both frame numbers, so frame 0 of 30 plays frame 29 and frame 29 plays frame 0. Toggling
// the reversed flag, rather than setting it, lets two nested reverse nodes cancel.
CHRCNTL_NODE_FN(ReverseFn) {
  const float n = N(vars, node);
  return SequenceFn(viewInfo, node, vars, n - 1.0f - frameNum, n - 1.0f - prevFrameNum,
                    flags ^ kChrCntlEval_Reversed, frameRateScale);
}

CHRCNTL_NODE_FN(AdjustPoseFn) {
  ChrCntl_AnimFrameRef* r = SequenceFn(viewInfo, node, vars, frameNum, prevFrameNum, flags, frameRateScale);
  const auto* info = node->Info<ChrCntl_AdjustPoseInfo>();
  if (r == nullptr || info == nullptr) return r;
  return ChrCntl_AnimFrame_AdjustPose(viewInfo, r, info->adjustmentId);
}

CHRCNTL_NODE_FN(FrameRateFn) {
  const ChrCntl_AnimNode_s* a = node->Child(0);
  const auto* info = node->Info<ChrCntl_FrameRateInfo>();
  if (a == nullptr || info == nullptr) return nullptr;
  return ChrCntl_AnimFrame_AdjustFrameRate(viewInfo, a, vars, frameNum, prevFrameNum, flags, info->factor,
                                           frameRateScale);
}

CHRCNTL_NODE_FN(FrameRateIntFn) {
  const ChrCntl_AnimNode_s* a = node->Child(0);
  const auto* info = node->Info<ChrCntl_FrameRateInfo>();
  if (a == nullptr || info == nullptr) return nullptr;
  return ChrCntl_AnimFrame_AdjustFrameRateInt(viewInfo, a, vars, frameNum, prevFrameNum, flags, info->factor,
                                              frameRateScale);
}

void VariablesFrameRateFn(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node,
                          ChrCntl_InstVars* vars) {
  const auto* info = node->Info<ChrCntl_VariableFrameRateInfo>();
  if (info == nullptr) return;
  const float v = ChrCntl_Variable_EvalValue(info->varIndex, viewInfo);
  // The variable acts as a speed and the stored value is its inverse: 2.0 gives 0.5, so the child
  // takes half the frames. Zero gives 1000 to avoid dividing by zero, and tiny speeds stop at
  // 10000.
  ChrCntl_AnimTree_Var(vars, info->scaleFactorInstVarIndex) =
      v == 0.0f ? 1000.0f : std::min(1.0f / v, 10000.0f);
}

// The length of a child of nC frames run s times slower.
float StretchedLength(const ChrCntl_AnimNode_s* child, float nC, float s, bool round) {
  float n;
  // A looping child of n frames has n steps, counting the one back to the start; otherwise there
  // are n - 1 steps and a final frame. Stretching 31 frames by 2 gives 62 or 61.
  if (ChildLoops(child)) {
    n = nC * s;
  } else if (round) {
    n = static_cast<float>(Round_float_to_int32(s * (nC - 1.0f) + 1.0f));
  } else {
    n = std::trunc((nC - 1.0f) * s + 1.0f);
  }
  return n == 0.0f ? 1.0f : n;
}

CHRCNTL_NODE_FN(VariableFrameRateFn) {
  const ChrCntl_AnimNode_s* a = node->Child(0);
  const auto* info = node->Info<ChrCntl_VariableFrameRateInfo>();
  if (a == nullptr || info == nullptr) return nullptr;
  // Unless the node follows its variable continuously, the speed is sampled once at the start and
  // holds for the whole run.
  if (info->continuous != 0 || ChrCntl_AnimTree_IsFirstFrameOfAnim(frameNum, prevFrameNum, flags))
    VariablesFrameRateFn(viewInfo, node, vars);
  const float s = ChrCntl_AnimTree_Var(vars, info->scaleFactorInstVarIndex);
  // Truncates as NumFramesVariableFrameRateFn does. A different rounding could make n differ from
  // the stored length on each evaluation and flag a change every time.
  const float n = StretchedLength(a, N(vars, a), s, false);
  const float old = N(vars, node);
  // Keeps the relative position when the length changes: frame 20 of 60 becomes frame 10 of 30.
  const float f = AnimTree_PreserveRelativeFrameNum(old, n, frameNum, frameRateScale, flags);
  ChrCntl_AnimFrameRef* r =
      ChrCntl_AnimFrame_AdjustFrameRate(viewInfo, a, vars, f, prevFrameNum, flags, s, frameRateScale);
  ChrCntl_AnimView_ChangeNumFrames(viewInfo, node, vars, n, old, f, flags);
  return r;
}

CHRCNTL_NODE_FN(FrameRangeFn) {
  const ChrCntl_AnimNode_s* a = node->Child(0);
  const auto* info = node->Info<ChrCntl_FrameRangeInfo>();
  if (a == nullptr || info == nullptr) return nullptr;
  // For a range of 10 to 25, frame 5 plays the child's frame 15, and anything from frame 15 on
  // holds frame 25.
  return AnimTree_Evaluate(viewInfo, a, vars, std::min(frameNum + info->startFrame, float{info->endFrame}),
                           prevFrameNum, flags, frameRateScale);
}

CHRCNTL_NODE_FN(ScaleGMTransFn) {
  const ChrCntl_AnimNode_s* a = node->Child(0);
  const auto* info = node->Info<ChrCntl_GameMovementTranslationScaleInfo>();
  if (a == nullptr || info == nullptr) return nullptr;
  const float scale[3] = {info->x, info->y, info->z};
  std::copy(std::begin(scale), std::end(scale), viewInfo->scaleGMTranslation);
  ChrCntl_AnimFrameRef* r =
      AnimTree_Evaluate(viewInfo, a, vars, frameNum, prevFrameNum, flags, frameRateScale);
  if (r != nullptr)
    for (int i = 0; i < 3; ++i) r->frame.gameMovement.translation[i] *= scale[i];
  return r;
}

// Sends the events of the motion three first children down (this is how
// plain motion nodes get their events), then plays the first child.
CHRCNTL_NODE_FN(EventCheckFn) {
  const ChrCntl_AnimNode_s* a = node->Child(0);
  if ((flags & kChrCntlEval_FrameCountProbe) != 0 || a == nullptr) return nullptr;
  if ((flags & kChrCntlEval_Outgoing) == 0) {
    // Each step down is checked because the tree below can be shallower or end in something other
    // than a motion. The length passed with the events is this node's own, not the motion's.
    const ChrCntl_AnimNode_s* b = a->Child(0);
    const ChrCntl_AnimNode_s* c = b != nullptr ? b->Child(0) : nullptr;
    if (c != nullptr && c->HoldsMotion())
      ChrCntl_Motion_ProcessEvents(c->Motion(), viewInfo, frameNum, prevFrameNum, N(vars, node), flags);
  }
  return AnimTree_Evaluate(viewInfo, a, vars, frameNum, prevFrameNum, flags, frameRateScale);
}

// Gives no pose, so parents have to cope with null; NumFramesStitchFn pairs it with a length of
// one frame.
CHRCNTL_NODE_FN(StitchFn) {
  (void)viewInfo, (void)node, (void)vars, (void)frameNum, (void)prevFrameNum, (void)flags,
      (void)frameRateScale;
  return nullptr;
}

// The repeat count: a unit of the children's sequence played 1 + count times.
CHRCNTL_NODE_FN(RepeatFn) {
  const auto* info = node->Info<ChrCntl_RepeatInfo>();
  if (info == nullptr) return nullptr;
  float& repeats = ChrCntl_AnimTree_Var(vars, info->numRepeatsInstVarIndex);
  if (ChrCntl_AnimTree_IsFirstFrameOfAnim(frameNum, prevFrameNum, flags)) {
    const float old = repeats;
    const float lo = info->minNumRepeats;
    const float hi = info->maxNumRepeats;
    const float count = hi > lo ? lo + ChrCntl_RandFloatZeroToOne() * (hi - lo + 1.0f) : lo;
    repeats = count;
    if (count != old && 1.0f + old > 0.0f) {
      // The stored length still covers the old count, so dividing by 1 + old recovers one unit.
      // With 60 frames, one old repeat and a new count of 2, the unit is 30 and the new length 90.
      const float n = N(vars, node) / (1.0f + old) * (1.0f + count);
      frameNum = ChrCntl_AnimView_ChangeNumFrames(viewInfo, node, vars, n, N(vars, node), frameNum, flags);
      ChrCntl_AnimTree_Var(vars, node->numFramesInstVarIndex) = n;
    }
  }
  // Written as a negated comparison so that NaN is refused along with counts of -1 or less, which
  // would make the unit's length infinite or negative.
  if (!(1.0f + repeats > 0.0f)) return nullptr;
  const float unit = N(vars, node) / (1.0f + repeats);
  return SequenceFn(viewInfo, node, vars, ChrCntl_AnimTree_WrapFrameNum(frameNum, unit),
                    ChrCntl_AnimTree_WrapFrameNum(prevFrameNum, unit), flags, frameRateScale);
}

void VariablesSelectFrameFn(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node,
                            ChrCntl_InstVars* vars) {
  const auto* info = node->Info<ChrCntl_VariableSelectFrameInfo>();
  if (info == nullptr) return;
  const float v = ChrCntl_Variable_EvalValue(info->varIndex, viewInfo);
  ChrCntl_AnimTree_Var(vars, info->framePositionVarIndex) =
      std::clamp(AnimTree_VariableRatio(v, info->startVal, info->range), 0.0f, 1.0f);
}

// A pose picked along the child by a variable.
CHRCNTL_NODE_FN(VariableSelectFrameFn) {
  const ChrCntl_AnimNode_s* a = node->Child(0);
  const auto* info = node->Info<ChrCntl_VariableSelectFrameInfo>();
  if (a == nullptr || info == nullptr) return nullptr;
  ChrCntl_Variable_EvalValue(info->varIndex, viewInfo);
  VariablesSelectFrameFn(viewInfo, node, vars);
  // Position 0.5 on a 31-frame child gives frame 15. Passing f as the previous frame too means
  // that no time passes for the child, so it does not take this for its first frame.
  const float f = (N(vars, a) - 1.0f) * ChrCntl_AnimTree_Var(vars, info->framePositionVarIndex);
  (void)frameNum, (void)prevFrameNum;
  return AnimTree_Evaluate(viewInfo, a, vars, f, f, flags, frameRateScale);
}

CHRCNTL_NODE_FN(RagdollFn) {
  if (viewInfo->m_RagdollAnimFnCallback == nullptr) return nullptr;
  return viewInfo->m_RagdollAnimFnCallback(viewInfo, node, vars, frameNum, prevFrameNum, flags,
                                           frameRateScale);
}

// ---------------------------------------------------------------------------
// Frame counts (each stored as the node's count by EvalNumFrames)

// Child i's count evaluated (and stored) now, 0.0 for a missing child.
float ChildFrames(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* node, ChrCntl_InstVars* vars,
                  int i) {
  // Called for the stored length as much as for the returned one: evaluators later read each
  // child's length from its instance variable.
  const ChrCntl_AnimNode_s* c = node->Child(i);
  return c != nullptr ? ChrCntl_AnimTree_EvalNumFrames(view, c, vars) : 0.0f;
}

float NumFramesMotionFn(ChrCntl_AnimViewInfo_s*, const ChrCntl_AnimNode_s* node, ChrCntl_InstVars*) {
  const ChrCntl_MotionRef_s* m = node->Motion();
  if (m == nullptr) return 1.0f;
  const float d = ChrCntl_Motion_NumDataFrames(m);
  // A looping motion keeps its fractional length; otherwise 30.6 becomes 30.
  return m->isLooping != 0 ? d : std::trunc(d);
}

float NumFramesPrimaryFn(ChrCntl_AnimViewInfo_s*, const ChrCntl_AnimNode_s* node, ChrCntl_InstVars*) {
  const auto* info = node->Info<ChrCntl_PrimaryInfo>();
  if (node->Motion() == nullptr || info == nullptr) return 1.0f;
  return 1.0f + info->rangeInfo.endFrame - info->rangeInfo.startFrame;
}

float NumFramesTransitionFn(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* node,
                            ChrCntl_InstVars* vars) {
  const auto* info = node->Info<ChrCntl_TransitionInfo_s>();
  if (node->numChildren < 2 || info == nullptr) return 1.0f;
  // The result is unused; the call is there to store the first child's length and those below it.
  ChildFrames(view, node, vars, 0);
  const ChrCntl_AnimNode_s* b = node->Child(1);
  if (b == nullptr) return 1.0f;
  return ChrCntl_Transition_numFramesTransitionDo(view, b, vars, info->Native());
}

float NumFramesSumChildrenFn(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* node,
                             ChrCntl_InstVars* vars) {
  if (node->numChildren <= 0) return 1.0f;
  float sum = 0.0f;
  for (int i = 0; i < node->numChildren; ++i) sum += ChildFrames(view, node, vars, i);
  return sum;
}

// Both select records begin with the selection variable.
float NumFramesSelectFn(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* node,
                        ChrCntl_InstVars* vars) {
  const auto* sel = node->Info<BE<std::int32_t>>();
  if (node->numChildren <= 0) return 1.0f;
  // Every child is evaluated, not only the chosen one, so that a later change of selection finds
  // its length stored.
  for (int i = 0; i < node->numChildren; ++i) ChildFrames(view, node, vars, i);
  if (sel == nullptr) return 1.0f;
  const float chosen = ChrCntl_AnimTree_Var(vars, *sel);
  // The negated test also catches NaN. Checking the range first keeps the cast to int defined; 1.7
  // selects child 1.
  if (!(chosen >= 0.0f) || chosen >= static_cast<float>(node->numChildren)) return 1.0f;
  const ChrCntl_AnimNode_s* c = node->Child(static_cast<int>(chosen));
  return c != nullptr ? N(vars, c) : 1.0f;
}

float NumFramesFirstChildFn(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* node,
                            ChrCntl_InstVars* vars) {
  if (node->numChildren <= 0) return 1.0f;
  return ChildFrames(view, node, vars, 0);
}

float NumFramesMaxChildFn(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* node,
                          ChrCntl_InstVars* vars) {
  if (node->numChildren <= 0) return 1.0f;
  float most = 0.0f;
  for (int i = 0; i < node->numChildren; ++i) most = std::max(most, ChildFrames(view, node, vars, i));
  return most;
}

float NumFramesOverlayFn(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* node,
                         ChrCntl_InstVars* vars) {
  if (node->numChildren <= 0) return 1.0f;
  const float a = ChildFrames(view, node, vars, 0);
  if (node->numChildren == 1) return a;
  return std::min(a, ChildFrames(view, node, vars, 1));
}

float NumFramesBlendChildren(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* node,
                             ChrCntl_InstVars* vars, float interp, bool interpLengths) {
  if (node->numChildren < 2) return 1.0f;
  // Both children are evaluated before any early return below, so both lengths are stored whatever
  // the weight.
  const float a = ChildFrames(view, node, vars, 0);
  const float b = ChildFrames(view, node, vars, 1);
  if (!interpLengths) return std::max(a, b);
  if (interp <= 0.0f) return a;
  if (interp >= 1.0f) return b;
  if (a == b) return a;
  // Lengths of 20 and 40 at weight 0.25 give 25. The cases above return a child's length exactly,
  // without rounding.
  return a + interp * (b - a);
}

float NumFramesBlendFn(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* node, ChrCntl_InstVars* vars) {
  const auto* info = node->Info<ChrCntl_BlendWeightInfo>();
  return NumFramesBlendChildren(view, node, vars, info != nullptr ? float{info->weight} : 0.0f, true);
}

float StoredWeight(const ChrCntl_AnimNode_s* node, ChrCntl_InstVars* vars) {
  const auto* info = node->Info<ChrCntl_VariableBlendInfo>();
  return info != nullptr ? ChrCntl_AnimTree_Var(vars, info->interpInstVarIndex) : 0.0f;
}

float NumFramesVariableBlendFn(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* node,
                               ChrCntl_InstVars* vars) {
  return NumFramesBlendChildren(view, node, vars, StoredWeight(node, vars), true);
}

float NumFramesVariableBlendPoseFn(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* node,
                                   ChrCntl_InstVars* vars) {
  return NumFramesBlendChildren(view, node, vars, StoredWeight(node, vars), false);
}

float NumFramesFrameRateFn(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* node,
                           ChrCntl_InstVars* vars) {
  const auto* info = node->Info<ChrCntl_FrameRateInfo>();
  const ChrCntl_AnimNode_s* a = node->Child(0);
  if (a == nullptr || info == nullptr) return 1.0f;
  return StretchedLength(a, ChrCntl_AnimTree_EvalNumFrames(view, a, vars), info->factor, true);
}

float NumFramesVariableFrameRateFn(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* node,
                                   ChrCntl_InstVars* vars) {
  const auto* info = node->Info<ChrCntl_VariableFrameRateInfo>();
  const ChrCntl_AnimNode_s* a = node->Child(0);
  if (a == nullptr || info == nullptr) return 1.0f;
  // Needs the scale stored beforehand by VariablesFrameRateFn; a looping child with a scale still
  // at zero comes out as one frame.
  return StretchedLength(a, ChrCntl_AnimTree_EvalNumFrames(view, a, vars),
                         ChrCntl_AnimTree_Var(vars, info->scaleFactorInstVarIndex), false);
}

float NumFramesFrameRangeFn(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* node,
                            ChrCntl_InstVars* vars) {
  const auto* info = node->Info<ChrCntl_FrameRangeInfo>();
  const ChrCntl_AnimNode_s* a = node->Child(0);
  if (a == nullptr || info == nullptr) return 1.0f;
  const float nA = ChrCntl_AnimTree_EvalNumFrames(view, a, vars);
  // Both ends count, so 10 to 25 is 16 frames, cut to the child's length when that is shorter.
  return std::min(1.0f + info->endFrame - info->startFrame, nA);
}

float NumFramesRepeatFn(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* node,
                        ChrCntl_InstVars* vars) {
  const auto* info = node->Info<ChrCntl_RepeatInfo>();
  const float sum = NumFramesSumChildrenFn(view, node, vars);
  // Two repeats of a 30-frame unit give 90. RepeatFn undoes this factor to find the unit, so both
  // must use the same variable.
  return sum * (1.0f + (info != nullptr ? ChrCntl_AnimTree_Var(vars, info->numRepeatsInstVarIndex) : 0.0f));
}

float NumFramesVariableSelectFrameFn(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* node,
                                     ChrCntl_InstVars* vars) {
  // Evaluated only to store the child's length, which VariableSelectFrameFn needs to place its
  // frame; the node itself is a single pose.
  ChildFrames(view, node, vars, 0);
  return 1.0f;
}

float NumFramesStitchFn(ChrCntl_AnimViewInfo_s*, const ChrCntl_AnimNode_s*, ChrCntl_InstVars*) {
  return 1.0f;
}

float NumFramesRagdollFn(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* node,
                         ChrCntl_InstVars* vars) {
  return view->m_RagdollAnimFramesFnCallback != nullptr
             ? view->m_RagdollAnimFramesFnCallback(view, node, vars)
             : 0.0f;
}

struct KindFns {
  ChrCntl_RagdollAnimFn evaluate;
  FramesFn frames;
  VariablesFn variables;
  std::uint32_t infoBytes;
};

// Row order is fixed by the kind number a node carries, so a new kind goes at the end. The array
// size is set separately: a row left out would be filled with null pointers, which
// AnimTree_Evaluate would call.
constexpr KindFns kKinds[kChrCntl_NumAnimNodeKinds] = {
    {MotionFn, NumFramesMotionFn, nullptr, 0},
    {AnimTree_TransitionFn, NumFramesTransitionFn, nullptr, sizeof(ChrCntl_TransitionInfo_s)},
    {SequenceFn, NumFramesSumChildrenFn, nullptr, 0},
    {AnimTree_RandomSelectFn, NumFramesSelectFn, nullptr, sizeof(ChrCntl_SelectRandomInfo)},
    {ReverseFn, NumFramesSumChildrenFn, nullptr, 0},
    {AnimTree_VariableBlendFn, NumFramesVariableBlendFn, AnimTree_VariablesBlendFn,
     sizeof(ChrCntl_VariableBlendInfo)},
    {AnimTree_VariableSelectFn, NumFramesSelectFn, nullptr, sizeof(ChrCntl_VariableRangeInfo)},
    {AnimTree_BlendFn, NumFramesBlendFn, nullptr, sizeof(ChrCntl_BlendWeightInfo)},
    {FrameRateFn, NumFramesFrameRateFn, nullptr, sizeof(ChrCntl_FrameRateInfo)},
    {FrameRangeFn, NumFramesFrameRangeFn, nullptr, sizeof(ChrCntl_FrameRangeInfo)},
    {ScaleGMTransFn, NumFramesFirstChildFn, nullptr, sizeof(ChrCntl_GameMovementTranslationScaleInfo)},
    {EventCheckFn, NumFramesFirstChildFn, nullptr, 0},
    {StitchFn, NumFramesStitchFn, nullptr, 0},
    {AnimTree_AddFn, NumFramesMaxChildFn, nullptr, 0},
    {AnimTree_SubtractFn, NumFramesMaxChildFn, nullptr, 0},
    {AnimTree_ScaleFn, NumFramesFirstChildFn, nullptr, sizeof(ChrCntl_ScaleInfo)},
    {AnimTree_VariableScaleFn, NumFramesFirstChildFn, nullptr, sizeof(ChrCntl_VariableScaleInfo)},
    {RepeatFn, NumFramesRepeatFn, nullptr, sizeof(ChrCntl_RepeatInfo)},
    {AnimTree_OverlayFn, NumFramesOverlayFn, nullptr, 0},
    {VariableFrameRateFn, NumFramesVariableFrameRateFn, VariablesFrameRateFn,
     sizeof(ChrCntl_VariableFrameRateInfo)},
    {FrameRateIntFn, NumFramesFrameRateFn, nullptr, sizeof(ChrCntl_FrameRateInfo)},
    {AnimTree_VariableBlendPoseFn, NumFramesVariableBlendPoseFn, AnimTree_VariablesBlendFn,
     sizeof(ChrCntl_VariableBlendInfo)},
    {PrimaryFn, NumFramesPrimaryFn, nullptr, sizeof(ChrCntl_PrimaryInfo)},
    {VariableSelectFrameFn, NumFramesVariableSelectFrameFn, VariablesSelectFrameFn,
     sizeof(ChrCntl_VariableSelectFrameInfo)},
    {RagdollFn, NumFramesRagdollFn, nullptr, 0},
    {AdjustPoseFn, NumFramesFirstChildFn, nullptr, sizeof(ChrCntl_AdjustPoseInfo)},
};

}  // namespace

ChrCntl_TransitionInfo ChrCntl_TransitionInfo_s::Native() const {
  ChrCntl_TransitionInfo t;
  t.delay = delay;
  t.duration = duration;
  t.outType = static_cast<ChrCntl_MotionOut>(std::int32_t{outType});
  t.inType = static_cast<ChrCntl_MotionIn>(std::int32_t{inType});
  t.flags = flags;
  return t;
}

// Plausibility test of a node: a known kind, 1 to 7 children, a length variable from 0 to 31, and
// a first descendant that lies after the node and less than 128 bytes from its start. A node whose
// first descendant is itself or lies before it fails. The kind and child count are tested before
// the descendant is looked up.
bool ChrCntl_AnimNode_s::IsHappy() const {
  if (animFnIndex >= kChrCntl_NumAnimNodeKinds || numChildren < 1 || numChildren > 7) return false;
  const std::int16_t var = numFramesInstVarIndex;
  if (var < 0 || var > 31) return false;
  const auto* first = reinterpret_cast<const unsigned char*>(DescendantRef(0).get());
  const auto* self = reinterpret_cast<const unsigned char*>(this);
  return first > self && first - self < 128;
}

std::uint32_t ChrCntl_AnimNode_InfoBytes(int kind) {
  return kind >= 0 && kind < kChrCntl_NumAnimNodeKinds ? kKinds[kind].infoBytes : 0;
}

// Bad indices get a scratch variable, zeroed on each call, so they read 0.0 and writes to them are
// lost. All bad references share it, so do not hold one across another lookup.
float& ChrCntl_AnimTree_Var(ChrCntl_InstVars* vars, int index) {
  if (vars == nullptr || index < 0 || static_cast<std::uint32_t>(index) >= kChrCntl_MaxInstVars) {
    g_scratchVar = 0.0f;
    return g_scratchVar;
  }
  return (*vars)[static_cast<unsigned>(index)];
}

float ChrCntl_AnimTree_NumFrames(ChrCntl_InstVars* vars, const ChrCntl_AnimNode_s* node) {
  return ChrCntl_AnimTree_Var(vars, node->numFramesInstVarIndex);
}

// A non-null result is a frame slot that the caller now holds and must release or pass up. Missing
// nodes and unknown kinds give null.
ChrCntl_AnimFrameRef* AnimTree_Evaluate(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node,
                                        ChrCntl_InstVars* vars, float frameNum, float prevFrameNum, int flags,
                                        float frameRateScale) {
  if (node == nullptr) return nullptr;
  const int kind = node->Kind();
  if (kind >= kChrCntl_NumAnimNodeKinds) return nullptr;
  return kKinds[kind].evaluate(viewInfo, node, vars, frameNum, prevFrameNum, flags, frameRateScale);
}

ChrCntl_AnimFrameRef* AnimTree_EvaluateSlerped(ChrCntl_AnimViewInfo_s* viewInfo,
                                               const ChrCntl_AnimNode_s* node, ChrCntl_InstVars* vars,
                                               const ChrCntl_FrameSlerp* s, float prevFrameNum, int flags,
                                               float frameRateScale) {
  float t = s->m_factor;
  // Snapping picks the nearer whole frame; exactly 0.5 goes to the left one.
  if ((viewInfo->flags & kChrCntlView_SnapSubFrames) != 0) t = t > 0.5f ? 1.0f : 0.0f;
  // Close enough to the left frame that only it is evaluated, which spares a frame slot and a
  // second walk of the subtree.
  if (std::fabs(t) < 0.001f)
    return AnimTree_Evaluate(viewInfo, node, vars, static_cast<float>(s->m_left), prevFrameNum, flags,
                             frameRateScale);
  ChrCntl_AnimFrameRef* a = AnimTree_Evaluate(viewInfo, node, vars, static_cast<float>(s->m_left),
                                              prevFrameNum, flags, frameRateScale);
  ChrCntl_AnimFrameRef* b = AnimTree_Evaluate(viewInfo, node, vars, static_cast<float>(s->m_right),
                                              prevFrameNum, flags, frameRateScale);
  // One of the two may still hold a slot, which has to go back to the stack or it would stay in
  // use.
  if (a == nullptr || b == nullptr) {
    ChrCntl_AnimFrame_ReleaseFrame(a);
    ChrCntl_AnimFrame_ReleaseFrame(b);
    return nullptr;
  }
  // The slerp returns a itself when the stack is full, so a and b cannot simply both be released
  // here.
  return AnimTree_Combined(ChrCntl_AnimFrame_SlerpFrames(viewInfo, a, b, t, flags), a, b);
}

// Lengths are worked out bottom up: the kind's function evaluates the children, then the node's
// own result is stored for N to read. A null node gives 1.0 and stores nothing; an unknown kind
// stores 1.0.
float ChrCntl_AnimTree_EvalNumFrames(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node,
                                     ChrCntl_InstVars* vars) {
  if (node == nullptr) return 1.0f;
  float n = 1.0f;
  if (node->Kind() < kChrCntl_NumAnimNodeKinds) n = kKinds[node->Kind()].frames(viewInfo, node, vars);
  ChrCntl_AnimTree_Var(vars, node->numFramesInstVarIndex) = n;
  return n;
}

// Refreshes a node before its children. Run it before ChrCntl_AnimTree_EvalNumFrames, whose
// variable frame rate lengths depend on the scales stored here.
void ChrCntl_AnimTree_EvalVariables(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node,
                                    ChrCntl_InstVars* vars) {
  if (node == nullptr || node->Kind() >= kChrCntl_NumAnimNodeKinds) return;
  if (VariablesFn fn = kKinds[node->Kind()].variables) fn(viewInfo, node, vars);
  for (int i = 0; i < node->numChildren; ++i)
    if (const ChrCntl_AnimNode_s* c = node->Child(i)) ChrCntl_AnimTree_EvalVariables(viewInfo, c, vars);
}

float AnimTree_CorrectFrameNum(float a, float b) {
  // Snaps a onto b when they differ by no more than float's epsilon. From 2.0 upwards neighbouring
  // floats lie further apart than that, so only small values are affected.
  return a != b && std::fabs(a - b) <= 1.1920929e-07f ? b : a;
}

bool ChrCntl_AnimTree_IsFirstFrameOfAnim(float frameNum, float prevFrameNum, int flags) {
  if (Backwards(flags)) return prevFrameNum < frameNum;
  // Going forwards, a falling frame number means a wrap or restart, such as 28 to 1, and a
  // previous frame below zero marks a fresh start. Equal numbers are not a first frame.
  return prevFrameNum > frameNum || (prevFrameNum < 0.0f && frameNum >= 0.0f);
}

int ChrCntl_AnimTree_Truncate(float x) {
  constexpr float kLimit = 16777216.0f;
  if (!(x == x)) return 0;
  // Converting NaN or an out-of-range float to int is undefined, hence the test and the clamp. Up
  // to this limit, 2 to the power 24, a float holds every whole number exactly.
  return static_cast<int>(std::trunc(std::clamp(x, -kLimit, kLimit)));
}

int Round_float_to_int32(float x) {
  const int i = ChrCntl_AnimTree_Truncate(x);
  return x - static_cast<float>(i) >= 0.5f ? i + 1 : i;
}

float AnimTree_PreserveRelativeFrameNum(float oldNumFrames, float newNumFrames, float frameNum,
                                        float frameRateScale, int flags) {
  constexpr int kKeepFrame = kChrCntlEval_Outgoing | kChrCntlEval_FrameCountProbe | kChrCntlEval_OverlayLayer;
  // Outgoing, probing and overlay evaluations keep their frame, and a zero old length would mean
  // dividing by zero.
  if ((flags & kKeepFrame) != 0 || oldNumFrames == 0.0f) return frameNum;
  const float f = newNumFrames * (frameNum / oldNumFrames);
  // frameRateScale is divided by each stretch factor on the way down, so dividing by it turns the
  // shift back into frames at the top of the tree: starting from 1.0 and with a factor of 2, 5
  // frames here count as 10.
  if (frameRateScale != 0.0f) ChrCntl_AnimView_AddNumFramesFrameRateAdjust((f - frameNum) / frameRateScale);
  return f;
}

float ChrCntl_AnimView_ChangeNumFrames(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node,
                                       ChrCntl_InstVars* vars, float newNumFrames, float oldNumFrames,
                                       float frameNum, int flags) {
  if (newNumFrames == oldNumFrames) return frameNum;
  // Only the caller's direction counts here, while the result below also takes reverse nodes into
  // account. Going from 60 to 90 frames backwards, with no reverse node, adds -30 and moves to
  // frame 89.
  if ((flags & kChrCntlEval_Backwards) != 0) gNumFramesAdjust += oldNumFrames - newNumFrames;
  const float result = Backwards(flags) ? newNumFrames - 1.0f : frameNum;
  // Lengths further up the tree may rest on the old one, so the view is flagged to evaluate its
  // frames again.
  viewInfo->flags |= kChrCntlView_ReevaluateFrames | kChrCntlView_FramesChanged;
  ChrCntl_AnimTree_Var(vars, node->numFramesInstVarIndex) = newNumFrames;
  return result;
}

void ChrCntl_AnimView_AddNumFramesFrameRateAdjust(float d) { gNumFramesFrameRateAdjust += d; }

ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_AdjustFrameRate(ChrCntl_AnimViewInfo_s* viewInfo,
                                                        const ChrCntl_AnimNode_s* node,
                                                        ChrCntl_InstVars* vars, float frameNum,
                                                        float prevFrameNum, int flags, float scaleFactor,
                                                        float frameRateScale) {
  if (scaleFactor == 0.0f) return nullptr;
  // With a factor of 2, frame 10 becomes the child's frame 5. frameRateScale shrinks along with it
  // so that AnimTree_PreserveRelativeFrameNum can convert back.
  return AnimTree_Evaluate(viewInfo, node, vars, frameNum / scaleFactor, prevFrameNum / scaleFactor, flags,
                           frameRateScale / scaleFactor);
}

// The child sees only whole frame numbers, interpolated between.
ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_AdjustFrameRateInt(ChrCntl_AnimViewInfo_s* viewInfo,
                                                           const ChrCntl_AnimNode_s* node,
                                                           ChrCntl_InstVars* vars, float frameNum,
                                                           float prevFrameNum, int flags, float scaleFactor,
                                                           float frameRateScale) {
  if (scaleFactor == 0.0f) return nullptr;
  const float x = frameNum / scaleFactor;
  const float nC = N(vars, node);
  const int k = std::max(ChrCntl_AnimTree_Truncate(nC), 0);
  // The formula equals prevFrameNum / scaleFactor: 6 at a factor of 2 gives 8 / 2 - 1 = 3. When no
  // time has passed, the whole frame at or below x is used instead.
  const float prev =
      frameNum == prevFrameNum ? std::floor(x) : (prevFrameNum + scaleFactor) / scaleFactor - 1.0f;
  ChrCntl_FrameSlerp bones;
  bones.CalcForRegularBones(x, nC, k, 1.0f);
  ChrCntl_AnimFrameRef* r =
      AnimTree_EvaluateSlerped(viewInfo, node, vars, &bones, prev, flags, frameRateScale / scaleFactor);
  if (r == nullptr) return nullptr;
  ChrCntl_FrameSlerp root;
  // Root motion is interpolated at a position worked out by its own rule, so a second pass with
  // the root motion flag runs over the same child.
  root.CalcForGameMovement(x, k, 1.0f);
  ChrCntl_AnimFrameRef* g = AnimTree_EvaluateSlerped(
      viewInfo, node, vars, &root, prev, flags | kChrCntlEval_RootMotionOnly, frameRateScale / scaleFactor);
  if (g == nullptr) {
    ChrCntl_AnimFrame_ReleaseFrame(r);
    return nullptr;
  }
  r->frame.gameMovement = g->frame.gameMovement;
  ChrCntl_AnimFrame_ReleaseFrame(g);
  return r;
}
