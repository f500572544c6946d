#pragma once
// Control of the host layer for the shell, tests and tools.
#include <string>

#include "console/types.h"

namespace console::host {

enum class ClockMode {
  Real,     // the host's steady clock
  Virtual,  // advances only when told, so runs repeat exactly
};

// Selects the clock; the virtual clock restarts at 0.
void SetClockMode(ClockMode mode);
ClockMode GetClockMode();
// Advances the virtual clock by the given number of time-base ticks and wakes
// every thread waiting on it. Ignored by the real clock.
void AdvanceClock(u64 ticks);

// Options of the host shell, parsed from the command line.
struct Options {
  std::string discRoot;    // folder that is the disc root
  std::string flashRoot;   // folder that is the internal flash memory
  std::string inputScript; // remote input script, empty for none
  std::string screenshotDir;
  s64 frames = -1;         // frames to run, -1 runs until the program ends
  bool screenshot = false;
  bool window = false;
  bool virtualClock = false;
};

const Options& GetOptions();
Options& MutableOptions();

}  // namespace console::host

// Implemented by the program: its entry on the console main thread, and the
// lines of its own options for --help.
int ConsoleAppMain(int argc, char** argv);
void ConsoleAppPrintHelp();
