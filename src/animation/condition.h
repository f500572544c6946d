#pragma once
// Condition trees: the guards of transition rules, small trees of logic,
// comparison, variable and constant nodes over the game's variables, as
// they lie in a motion bank. Values are floats; 0.0 is false, 1.0 true.
#include <cstdint>

#include "foundation/image.h"

struct ChrCntl_AnimViewInfo_s;

inline constexpr int kChrCntl_NumConditionKinds = 12;

enum ChrCntl_ConditionKind : int {
  CHRCNTL_COND_AND = 0,
  CHRCNTL_COND_OR = 1,
  CHRCNTL_COND_XOR = 2,
  CHRCNTL_COND_NOT = 3,
  CHRCNTL_COND_EQUAL = 4,
  CHRCNTL_COND_NOT_EQUAL = 5,
  CHRCNTL_COND_GREATER_THAN = 6,
  CHRCNTL_COND_LESS_THAN = 7,
  CHRCNTL_COND_GREATER_THAN_EQUAL = 8,
  CHRCNTL_COND_LESS_THAN_EQUAL = 9,
  CHRCNTL_COND_VARIABLE = 10,
  CHRCNTL_COND_CONSTANT = 11,
};

struct ChrCntl_ConditionNode_s {
  std::uint8_t conditionFnIndex;
  std::int8_t numChildren;
  BE<std::int16_t> variableIndex;
  BE<float> constant;
  ImageRef<ImageRef<ChrCntl_ConditionNode_s>> child;  // numChildren child pointers

  // Child i, or null past the child count.
  const ChrCntl_ConditionNode_s* Child(int i) const {
    return i < 0 || i >= numChildren || !child ? nullptr : child.get()[i].get();
  }
};
static_assert(sizeof(ChrCntl_ConditionNode_s) == 12);

// The node's value: 0.0 for a null node or a kind of 12 or more; a missing
// child counts as 0.0.
float ChrCntl_ConditionTree_Evaluate(const ChrCntl_ConditionNode_s* node, ChrCntl_AnimViewInfo_s* view);
