// Input scripts are outside input: any text either loads or is refused with a
// line-numbered message; loaded scripts are applied without harm.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/host.h"
#include "console/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool virtualClock = [] {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    return true;
  }();
  (void)virtualClock;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (console::host::LoadInputScriptText(text, &error, 0)) {
    console::host::AdvanceClock(60750000);  // one second: every early event comes due
    console::host::StepInputScript();
    console::host::UnloadInputScript();
  }
  return 0;
}
