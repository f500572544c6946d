#pragma once
// Exit-function table and processor information.

inline constexpr int SYSTEM_EXIT_COUNT = 64;

// Shutdown functions registered by the file system, the tick timer and the
// sound library; nothing in this program runs them. Null marks a free slot.
extern void (*exitfunctions[SYSTEM_EXIT_COUNT])();

// Enters fn unless it is there already; with no free slot nothing happens.
void SYSTEM_addexit(void (*fn)());

struct CpuInfo {
  unsigned Hz;    // processor clock
  char Name[16];  // "Gekko PowerPC"
};

unsigned CPU_detect();
CpuInfo* CPU_getinfo();
// The time base in processor cycles (low 32 bits); used to time movie frames.
int CPU_getcycle();
