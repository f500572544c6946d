// The debug timer over the console's virtual clock.
#include "framework/toolkits/debug_timer.h"

#include <gtest/gtest.h>

#include "console/host.h"
#include "console/os.h"

namespace {

using namespace TULM::DebugTools;

TEST(DebugTimer, FrameTimesSumToWholeGameTicks) {
  struct Case {
    float seconds;
    int calls;
    // The expected counts work out at 1200 ticks a second: ten calls of 0.0004 s add 0.48 tick
    // each, 4.8 in all, so 4 whole ticks come out and about 0.8 stays in the carry.
    std::uint32_t ticks;
  } cases[] = {{1.0f / 60.0f, 60, 1200}, {TI_SECONDS_PER_FIELD, 5994, 120000}, {0.0004f, 10, 4}, {2.5f, 1, 3000}};
  for (const Case& c : cases) {
    std::uint32_t ticks = 0;
    float carry = 0.0f;
    for (int i = 0; i < c.calls; ++i) TI_vUpdateTickCounterAndCarryOver(c.seconds, ticks, carry);
    // Float rounding may leave the last tick in the carry.
    EXPECT_LE(c.ticks - ticks, 1u) << c.seconds;
    EXPECT_GE(carry, 0.0f);
    EXPECT_LT(carry, 1.0f);
  }
  // Unsigned subtraction modulo 2^32 gives the right distance across a wrap: 0x10 up to the wrap
  // plus 0x10 after it.
  EXPECT_EQ(GetCycleDifference(0xFFFFFFF0u, 0x10u), 0x20u);
}

TEST(DebugTimer, ReadKeepsIncreasingAcrossAnOsTickWrap) {
  const console::host::ClockMode mode = console::host::GetClockMode();
  console::host::SetClockMode(console::host::ClockMode::Virtual, 0xFFFFFF00ull);
  ASSERT_GE(OSGetTick(), 0xFFFFFF00u) << "the OS tick starts just below its wrap";
  TI_vInitOnce();
  std::int64_t last = TI_sRead();
  EXPECT_EQ(last, 0);
  for (int i = 0; i < 4; ++i) {
    // The clock starts 0x100 below the wrap, so two steps reach 0xC0 and the third, at 0x120,
    // crosses it.
    console::host::AdvanceClock(0x60);
    const std::int64_t now = TI_sRead();
    EXPECT_EQ(now - last, 0x60) << i;
    last = now;
  }
  console::host::SetClockMode(mode);
}

}  // namespace
