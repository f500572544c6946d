#pragma once
// Anim trees: the node records of a state's tree as they lie in a motion
// bank with their parameter records, and the evaluation of a tree into a
// frame of the frame stack, its frame count and its variables. Per-character
// values of a tree (frame counts, chosen children, weights, repeat counts)
// live in the view's instance variables, so one tree serves every view.
#include <cstdint>

#include "animation/anim_frame.h"
#include "animation/chr_cntl_data.h"
#include "animation/chr_cntl_view.h"
#include "foundation/image.h"

inline constexpr int kChrCntl_NumAnimNodeKinds = 26;
// Limits a bank's trees and condition trees are held to at registration.
inline constexpr int kChrCntl_MaxTreeDepth = 64;
inline constexpr std::uint32_t kChrCntl_MaxInstVars = 256;

enum ChrCntl_AnimNodeKind : int {
  CHRCNTL_NODE_MOTION = 0,
  CHRCNTL_NODE_TRANSITION = 1,
  CHRCNTL_NODE_SEQUENCE = 2,
  CHRCNTL_NODE_RANDOM_SELECT = 3,
  CHRCNTL_NODE_REVERSE = 4,
  CHRCNTL_NODE_VARIABLE_BLEND = 5,
  CHRCNTL_NODE_VARIABLE_SELECT = 6,
  CHRCNTL_NODE_BLEND = 7,
  CHRCNTL_NODE_FRAME_RATE = 8,
  CHRCNTL_NODE_FRAME_RANGE = 9,
  CHRCNTL_NODE_SCALE_GM_TRANS = 10,
  CHRCNTL_NODE_EVENT_CHECK = 11,
  CHRCNTL_NODE_STITCH = 12,
  CHRCNTL_NODE_ADD = 13,
  CHRCNTL_NODE_SUBTRACT = 14,
  CHRCNTL_NODE_SCALE = 15,
  CHRCNTL_NODE_VARIABLE_SCALE = 16,
  CHRCNTL_NODE_REPEAT = 17,
  CHRCNTL_NODE_OVERLAY = 18,
  CHRCNTL_NODE_VARIABLE_FRAME_RATE = 19,
  CHRCNTL_NODE_FRAME_RATE_INT = 20,
  CHRCNTL_NODE_VARIABLE_BLEND_POSE = 21,
  CHRCNTL_NODE_PRIMARY = 22,
  CHRCNTL_NODE_VARIABLE_SELECT_FRAME = 23,
  CHRCNTL_NODE_RAGDOLL = 24,
  CHRCNTL_NODE_ADJUST_POSE = 25,
};

// Evaluation flags.
enum : int {
  kChrCntlEval_Backwards = 0x001,
  kChrCntlEval_Reversed = 0x002,  // toggled by each reverse node
  kChrCntlEval_RootMotionOnly = 0x004,
  kChrCntlEval_Outgoing = 0x008,  // an outgoing previous state: no events
  kChrCntlEval_StateStart = 0x010,
  kChrCntlEval_FrameCountProbe = 0x020,
  kChrCntlEval_OverlayLayer = 0x040,
  kChrCntlEval_RootMotionFromB = 0x080,
  kChrCntlEval_HoldFirst = 0x100,  // the incoming state holds its first frame: no events
};

// A node: kind byte, child count, the instance variable of its frame count,
// its parameter record, what its parent reads about it, then for kinds 0
// and 22 one motion reference and otherwise numChildren child nodes.
struct ChrCntl_AnimNode_s {
  static constexpr std::uint8_t kKindMask = 0x3F;
  static constexpr std::uint8_t kPlaceholder = 0x80;
  static constexpr std::uint32_t kHeaderBytes = 12;

  std::uint8_t animFnIndex;
  std::int8_t numChildren;
  BE<std::int16_t> numFramesInstVarIndex;
  ImageRef<std::uint8_t> info;
  ImageRef<std::uint8_t> childInfo;

  int Kind() const { return animFnIndex & kKindMask; }
  bool HoldsMotion() const { return Kind() == CHRCNTL_NODE_MOTION || Kind() == CHRCNTL_NODE_PRIMARY; }
  // The record's size: its header and at least one descendant word.
  static std::uint32_t RecordBytes(int numChildren) {
    return kHeaderBytes + 4u * static_cast<std::uint32_t>(numChildren > 1 ? numChildren : 1);
  }
  const ImageRef<ChrCntl_AnimNode_s>& DescendantRef(int i) const {
    return *reinterpret_cast<const ImageRef<ChrCntl_AnimNode_s>*>(
        reinterpret_cast<const unsigned char*>(this) + kHeaderBytes + 4u * static_cast<unsigned>(i));
  }
  // Child i, or null past the child count (and for the motion kinds).
  const ChrCntl_AnimNode_s* Child(int i) const {
    return HoldsMotion() || i < 0 || i >= numChildren ? nullptr : DescendantRef(i).get();
  }
  const ChrCntl_MotionRef_s* Motion() const {
    return HoldsMotion() ? reinterpret_cast<const ImageRef<ChrCntl_MotionRef_s>&>(DescendantRef(0)).get()
                         : nullptr;
  }
  template <typename T>
  const T* Info() const {
    return reinterpret_cast<const T*>(info.get());
  }
  template <typename T>
  const T* ChildInfo() const {
    return reinterpret_cast<const T*>(childInfo.get());
  }
  // The shape a state root must have before it is evaluated.
  bool IsHappy() const;
};
static_assert(sizeof(ChrCntl_AnimNode_s) == 12);

// Parameter records, all 32-bit big-endian fields.
struct ChrCntl_SelectRandomInfo {
  BE<std::int32_t> selectedChildInstVarIndex;
  BE<std::int32_t> selectFlags;  // non-zero: never pick the current child again
  BE<float> duration;            // cross-fade frames
};
struct ChrCntl_VariableRangeInfo {
  BE<std::int32_t> selectedChildInstVarIndex;
  BE<std::int32_t> varIndex;
  BE<std::int32_t> continuous;
  BE<float> duration;
};
struct ChrCntl_VariableSelectRangeInfo {
  BE<float> min;
  BE<float> max;
};
struct ChrCntl_VariableBlendInfo {
  BE<std::int32_t> varIndex;
  BE<float> startVal;
  BE<float> range;
  BE<std::int32_t> interpInstVarIndex;
};
struct ChrCntl_FrameRateInfo {
  BE<float> factor;
};
struct ChrCntl_FrameRangeInfo {
  BE<float> startFrame;
  BE<float> endFrame;
};
struct ChrCntl_GameMovementTranslationScaleInfo {
  BE<float> x;
  BE<float> y;
  BE<float> z;
};
struct ChrCntl_ScaleInfo {
  BE<float> factor;
};
struct ChrCntl_VariableScaleInfo {
  BE<std::int32_t> varIndex;
  BE<float> startVal;
  BE<float> range;
};
struct ChrCntl_RepeatInfo {
  BE<std::int32_t> repeatCountInstVarIndex;
  BE<std::int32_t> numRepeatsInstVarIndex;
  BE<float> minNumRepeats;
  BE<float> maxNumRepeats;
};
struct ChrCntl_VariableFrameRateInfo {
  BE<std::int32_t> scaleFactorInstVarIndex;
  BE<std::int32_t> varIndex;
  BE<std::int32_t> continuous;
};
struct ChrCntl_VariableSelectFrameInfo {
  BE<std::int32_t> varIndex;
  BE<float> startVal;
  BE<float> range;
  BE<std::int32_t> framePositionVarIndex;
};
struct ChrCntl_PrimaryInfo {
  ChrCntl_FrameRangeInfo rangeInfo;
  ChrCntl_FrameRateInfo rateInfo;
};
struct ChrCntl_AdjustPoseInfo {
  BE<std::int32_t> adjustmentId;
};
struct ChrCntl_BlendWeightInfo {
  BE<float> weight;
};
// Blend parameters as stored in a bank (a transition rule or an in-tree
// transition node); outType a ChrCntl_MotionOut, inType a ChrCntl_MotionIn.
struct ChrCntl_TransitionInfo_s {
  BE<float> delay;
  BE<float> duration;
  BE<std::int32_t> outType;
  BE<std::int32_t> inType;
  BE<std::int32_t> flags;

  ChrCntl_TransitionInfo Native() const;
};
static_assert(sizeof(ChrCntl_TransitionInfo_s) == 20);

// The size of the parameter record a node of this kind reads; 0 for kinds
// without one.
std::uint32_t ChrCntl_AnimNode_InfoBytes(int kind);

// The two process-wide frame accumulators the nodes add to while a view is
// evaluated; the view's evaluation clears them first and applies them after.
extern float gNumFramesAdjust;
extern float gNumFramesFrameRateAdjust;

ChrCntl_AnimFrameRef* AnimTree_Evaluate(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node,
                                        ChrCntl_InstVars* vars, float frameNum, float prevFrameNum, int flags,
                                        float frameRateScale);
ChrCntl_AnimFrameRef* AnimTree_EvaluateSlerped(ChrCntl_AnimViewInfo_s* viewInfo,
                                               const ChrCntl_AnimNode_s* node, ChrCntl_InstVars* vars,
                                               const ChrCntl_FrameSlerp* s, float prevFrameNum, int flags,
                                               float frameRateScale);
float ChrCntl_AnimTree_EvalNumFrames(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node,
                                     ChrCntl_InstVars* vars);
void ChrCntl_AnimTree_EvalVariables(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node,
                                    ChrCntl_InstVars* vars);

// Instance variable `index`; an index outside [0, 256) reads and writes a
// scratch value, never the array.
float& ChrCntl_AnimTree_Var(ChrCntl_InstVars* vars, int index);
// n(node): the frame count the node holds.
float ChrCntl_AnimTree_NumFrames(ChrCntl_InstVars* vars, const ChrCntl_AnimNode_s* node);

// The truncation of x as an int, held within what a float counts exactly
// (±2^24); 0 for a value that is not a number.
int ChrCntl_AnimTree_Truncate(float x);
float AnimTree_CorrectFrameNum(float a, float b);
bool ChrCntl_AnimTree_IsFirstFrameOfAnim(float frameNum, float prevFrameNum, int flags);
int Round_float_to_int32(float x);
float AnimTree_PreserveRelativeFrameNum(float oldNumFrames, float newNumFrames, float frameNum,
                                        float frameRateScale, int flags);
float ChrCntl_AnimView_ChangeNumFrames(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node,
                                       ChrCntl_InstVars* vars, float newNumFrames, float oldNumFrames,
                                       float frameNum, int flags);
void ChrCntl_AnimView_AddNumFramesFrameRateAdjust(float d);
ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_AdjustFrameRate(ChrCntl_AnimViewInfo_s* viewInfo,
                                                        const ChrCntl_AnimNode_s* node,
                                                        ChrCntl_InstVars* vars, float frameNum,
                                                        float prevFrameNum, int flags, float scaleFactor,
                                                        float frameRateScale);
ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_AdjustFrameRateInt(ChrCntl_AnimViewInfo_s* viewInfo,
                                                           const ChrCntl_AnimNode_s* node,
                                                           ChrCntl_InstVars* vars, float frameNum,
                                                           float prevFrameNum, int flags, float scaleFactor,
                                                           float frameRateScale);
