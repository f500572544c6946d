#pragma once
// The one clock every console time source reads.
#include "console/types.h"

namespace console::core {

// Current time base (OS_TIMER_CLOCK ticks since the layer started).
u64 TimeBase();
// Blocks the caller until the time base reaches the given value.
void SleepUntil(u64 timeBase);

}  // namespace console::core
