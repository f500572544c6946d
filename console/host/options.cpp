/*
 * Keeps the process-wide options that the entry fills in and the layer reads, and decides from
 * them, the environment and the clock whether a run is in lockstep.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/host.h"

namespace console::host {
namespace {
Options& Storage() {
  static Options options;
  return options;
}
}  // namespace

const Options& GetOptions() { return Storage(); }
Options& MutableOptions() { return Storage(); }

bool Lockstep() {
  static const bool fromEnvironment = [] {
    const char* sched = std::getenv("CONSOLE_SCHED");
    if (sched == nullptr || std::strcmp(sched, "free") == 0) return false;
    if (std::strcmp(sched, "lockstep") == 0) return true;
    std::fprintf(stderr, "console: CONSOLE_SCHED=%s is neither free nor lockstep; free it is\n", sched);
    return false;
  }();
  // The environment is read once, the option and clock mode at each call.
  return (Storage().lockstep || fromEnvironment) && GetClockMode() == ClockMode::Virtual;
}

}  // namespace console::host
