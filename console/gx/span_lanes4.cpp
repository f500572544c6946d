// The span routines four pixels at a time, for any x86-64 processor.
#include "span_plan.h"

namespace console::gx {
namespace {
constexpr int kLanes = 4;
}  // namespace
}  // namespace console::gx

#include "span_lanes.h"

namespace console::gx {

SpanRoutine SimpleRoutine4(SpanPlan::Shade shade, SpanPlan::Blend blend) { return ForPlan(shade, blend); }
SpanRoutine StagesRoutine4(SpanPlan::Blend blend) { return ForStages(blend); }

}  // namespace console::gx
