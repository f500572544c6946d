/*
 * Keeps a table of distinct exit functions and a processor record that stays zeroed until
 * CPU_detect runs, and converts the time base to processor cycles.
 */
#include "platform/sarncore/system.h"

#include <cstring>

#include "console/os.h"

void (*exitfunctions[SYSTEM_EXIT_COUNT])() = {};

namespace {
CpuInfo gCpuInfo = {};
}

void SYSTEM_addexit(void (*fn)()) {
  if (!fn) return;
  for (auto& slot : exitfunctions)
    if (slot == fn) return;
  // Only after the whole table has been searched, so an entry behind a gap is not duplicated.
  for (auto& slot : exitfunctions)
    if (!slot) {
      slot = fn;
      return;
    }
}

unsigned CPU_detect() {
  gCpuInfo.Hz = OS_CORE_CLOCK;
  std::memset(gCpuInfo.Name, 0, sizeof gCpuInfo.Name);
  std::strncpy(gCpuInfo.Name, "Gekko PowerPC", sizeof gCpuInfo.Name - 1);
  return gCpuInfo.Hz;
}

CpuInfo* CPU_getinfo() { return &gCpuInfo; }

int CPU_getcycle() {
  // Twice the cycles per tick, so a half survives the integer division: a ratio of 4.5 is kept as
  // 9, and the / 2 below undoes it.
  const unsigned long long f = (2ull * OS_CORE_CLOCK) / (OS_BUS_CLOCK / 4);
  const unsigned long long cycles = static_cast<unsigned long long>(OSGetTime()) * f / 2;
  return static_cast<int>(static_cast<unsigned>(cycles));
}
