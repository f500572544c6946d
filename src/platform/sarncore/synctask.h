#pragma once
// Synchronous tasks: functions the main thread runs when it polls them.

// A task receives its parameter and how many ticks late the run is.
using SYNCTASKFN = void (*)(void* param, int lateTicks);

inline constexpr int SYNCTASK_COUNT = 16;

// Runs `func` every `rate` ticks (-1: at every poll; 0: once per tick), first
// after `delay` ticks. A function already registered has its entry rewritten.
// Returns 1, or -1 when func is null or the table is full.
int SYNCTASK_add(SYNCTASKFN func, int rate, int delay, void* param);
void SYNCTASK_del(SYNCTASKFN func);
// Runs the due tasks; does nothing on any thread but the main thread.
void SYNCTASK_run();
