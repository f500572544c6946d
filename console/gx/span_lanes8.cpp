// The span routines eight pixels at a time, built for AVX2 (without FMA, so
// every lane rounds as the scalar path does) and chosen at run time only on
// processors that have it. Only the functions defined here get the wider
// instruction set: the headers' inline functions stay the baseline's.
#include "span_plan.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace console::gx {
namespace {
constexpr int kLanes = 8;
}  // namespace
}  // namespace console::gx

#include "span_lanes.h"

namespace console::gx {

SpanRoutine SimpleRoutine8(SpanPlan::Shade shade, SpanPlan::Blend blend) { return ForPlan(shade, blend); }
SpanRoutine StagesRoutine8(SpanPlan::Blend blend) { return ForStages(blend); }

}  // namespace console::gx

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
