#pragma once
// Report hook: takes a printf-style message and does nothing in this system.

namespace TULM::Common {

void Report(const char* format, ...);

}  // namespace TULM::Common
