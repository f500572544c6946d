#pragma once
// The periodic tick counter kept by the timer thread.

enum TIMERMSG : int {
  TIMERMSG_TICK = 0,     // one tick
  TIMERMSG_VBLTICK = 1,  // one vertical-blank tick
  TIMERMSG_QUIT = 2,     // ends the timer thread
};

// Starts the tick timer once (0 means 100 Hz) and returns the rate in force;
// later calls change nothing and return the first rate.
int TIMER_init(int hz);
// Stops the tick timer when it runs.
void TIMER_restore();
int TIMER_gettick();
int TIMER_getfrequency();
// The second tick counter, read by the synchronous tasks.
int TIMER_getlibtick();
// Period of the tick alarm in time-base ticks (0 before TIMER_init).
long long TIMER_getperiod();

// Timer thread: the first start creates it; the last stop ends it.
void ttInit();
void ttKill();
// Posts a message to the timer thread without blocking (lost when the queue
// is full).
void ttMsg(TIMERMSG message);
