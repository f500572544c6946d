#pragma once
// The anim tree kinds that choose between their children or combine their
// poses (selects, blends, the in-tree transition, add, subtract, scale and
// overlay), and the variables functions they share with the table.
#include "animation/anim_tree.h"

#define CHRCNTL_NODE_FN(name)                                                                       \
  ChrCntl_AnimFrameRef* name(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node,      \
                             ChrCntl_InstVars* vars, float frameNum, float prevFrameNum, int flags, \
                             float frameRateScale)

CHRCNTL_NODE_FN(AnimTree_TransitionFn);
CHRCNTL_NODE_FN(AnimTree_RandomSelectFn);
CHRCNTL_NODE_FN(AnimTree_VariableBlendFn);
CHRCNTL_NODE_FN(AnimTree_VariableSelectFn);
CHRCNTL_NODE_FN(AnimTree_BlendFn);
CHRCNTL_NODE_FN(AnimTree_AddFn);
CHRCNTL_NODE_FN(AnimTree_SubtractFn);
CHRCNTL_NODE_FN(AnimTree_ScaleFn);
CHRCNTL_NODE_FN(AnimTree_VariableScaleFn);
CHRCNTL_NODE_FN(AnimTree_OverlayFn);
CHRCNTL_NODE_FN(AnimTree_VariableBlendPoseFn);

// Variable blend and variable blend pose: the weight from their variable.
void AnimTree_VariablesBlendFn(ChrCntl_AnimViewInfo_s* viewInfo, const ChrCntl_AnimNode_s* node,
                               ChrCntl_InstVars* vars);
// (value - start) / range; a range of 0.0 steps from 0.0 to 1.0 at start.
float AnimTree_VariableRatio(float value, float startVal, float range);
// Gives back the inputs of a combination that are not its result.
ChrCntl_AnimFrameRef* AnimTree_Combined(ChrCntl_AnimFrameRef* result, ChrCntl_AnimFrameRef* a,
                                        ChrCntl_AnimFrameRef* b);
