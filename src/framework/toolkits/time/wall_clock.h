#pragma once
// The framework's wall clock: milliseconds since the console started, from
// the OS time base.
#include <cstdint>

namespace PXD {
namespace Time {

// Only marks the toolkit open.
void Open();
bool IsOpen();
// The OS time base divided by (bus clock / 4000), as an unsigned 32-bit value
// (it wraps after about 49.7 days).
std::uint32_t GetCurTimeInMSec();

}  // namespace Time
}  // namespace PXD
