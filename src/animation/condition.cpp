/*
 * Evaluates a condition tree by recursion: the entry point at the end picks a function from a
 * table by the node's kind, and that function evaluates its children through the same entry point.
 * Null nodes and unknown kinds give 0.0 there, so the node functions hand on missing children
 * without testing them.
 */
#include "animation/condition.h"

#include "animation/chr_cntl.h"
#include "animation/chr_cntl_extensions.h"

namespace {

using Node = ChrCntl_ConditionNode_s;
using View = ChrCntl_AnimViewInfo_s;

float Value(const Node* child, View* view) { return ChrCntl_ConditionTree_Evaluate(child, view); }

// Stops at the first child equal to 0.0. Other values pass, so 0.5 counts as true here, while OrFn
// and XorFn accept exactly 1.0. With no children the result is 1.0.
float AndFn(const Node* n, View* v) {
  for (int i = 0; i < n->numChildren; ++i)
    if (Value(n->Child(i), v) == 0.0f) return 0.0f;
  return 1.0f;
}

float OrFn(const Node* n, View* v) {
  for (int i = 0; i < n->numChildren; ++i)
    if (Value(n->Child(i), v) == 1.0f) return 1.0f;
  return 0.0f;
}

// Parity of the children equal to 1.0: three such children give 1.0, two give 0.0.
float XorFn(const Node* n, View* v) {
  int ones = 0;
  for (int i = 0; i < n->numChildren; ++i)
    if (Value(n->Child(i), v) == 1.0f) ++ones;
  return (ones & 1) != 0 ? 1.0f : 0.0f;
}

float NotFn(const Node* n, View* v) { return Value(n->Child(0), v) == 0.0f ? 1.0f : 0.0f; }

// Comparisons take child 1 before child 0.
template <typename Compare>
float Comparison(const Node* n, View* v, Compare compare) {
  const float b = Value(n->Child(1), v);
  const float a = Value(n->Child(0), v);
  return compare(a, b) ? 1.0f : 0.0f;
}

float EqualFn(const Node* n, View* v) {
  return Comparison(n, v, [](float a, float b) { return a == b; });
}
float NotEqualFn(const Node* n, View* v) {
  return Comparison(n, v, [](float a, float b) { return a != b; });
}
float GreaterThanFn(const Node* n, View* v) {
  return Comparison(n, v, [](float a, float b) { return a > b; });
}
float LessThanFn(const Node* n, View* v) {
  return Comparison(n, v, [](float a, float b) { return a < b; });
}
float GreaterThanEqualFn(const Node* n, View* v) {
  return Comparison(n, v, [](float a, float b) { return a >= b; });
}
float LessThanEqualFn(const Node* n, View* v) {
  return Comparison(n, v, [](float a, float b) { return a <= b; });
}
float VariableFn(const Node* n, View* v) { return ChrCntl_Variable_EvalValue(n->variableIndex, v); }
float ConstantFn(const Node* n, View*) { return n->constant; }

// Indexed by conditionFnIndex, so the order must match ChrCntl_ConditionKind.
constexpr float (*kConditionFns[kChrCntl_NumConditionKinds])(const Node*, View*) = {
    AndFn,           OrFn,       XorFn,
    NotFn,           EqualFn,    NotEqualFn,
    GreaterThanFn,   LessThanFn, GreaterThanEqualFn,
    LessThanEqualFn, VariableFn, ConstantFn,
};

}  // namespace

float ChrCntl_ConditionTree_Evaluate(const ChrCntl_ConditionNode_s* node, ChrCntl_AnimViewInfo_s* view) {
  // The index is unsigned, so this one bound keeps the table access in range.
  if (node == nullptr || node->conditionFnIndex >= kChrCntl_NumConditionKinds) return 0.0f;
  return kConditionFns[node->conditionFnIndex](node, view);
}
