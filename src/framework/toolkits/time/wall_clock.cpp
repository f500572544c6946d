/*
 * Converts the OS time base to a 32-bit millisecond count; the open flag doesn't affect the
 * reading.
 */
#include "framework/toolkits/time/wall_clock.h"

#include "console/os.h"

namespace PXD {
namespace Time {
namespace {
bool s_open = false;
}  // namespace

void Open() { s_open = true; }

bool IsOpen() { return s_open; }

std::uint32_t GetCurTimeInMSec() {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(OSGetTime()) / (OS_BUS_CLOCK / 4000u));
}

}  // namespace Time
}  // namespace PXD
