#pragma once
// The logic toolkit: once per frame it decides which tick messages the game
// logic receives. Requests change the desired state; Poll makes it current,
// announces the change and sends the running or paused tick triple. Main
// thread only.
#include <cstdint>

#include "framework/core/event_id.h"

namespace PXD {

// Registered by MainLoop::Logic::Open, in this order.
extern CEventId iMsgSetRunningMode;
extern CEventId iMsgSetPausedMode;
extern CEventId iMsgSetFrozenMode;
extern CEventId iMsgRunningPreTick;
extern CEventId iMsgRunningTick;  // payload word: the frame number
extern CEventId iMsgRunningPostTick;
extern CEventId iMsgPausedPreTick;
extern CEventId iMsgPausedTick;  // payload word: the frame number
extern CEventId iMsgPausedPostTick;

namespace MainLoop {
namespace Logic {

// Logic ticks per second.
inline constexpr std::int32_t Rate = 60;

enum LogicState : std::int32_t {
  LOGIC_STATE_NONE = 0,
  LOGIC_STATE_PAUSED = 1,
  LOGIC_STATE_RUNNING = 2,
  LOGIC_STATE_FROZEN = 3,
};

// Registers the nine ids.
void Open();
// Unregisters the ids and returns every state to its start-up value (the
// framework closing, and tests).
void Close();
// The frame step: apply a state change, then (while enabled) pre-tick, tick
// with the frame number, post-tick, and the deferred deletions.
void Poll();

// Clears the pause locks of `mask`; with none left the desired state is running.
void Running(unsigned int mask);
// Desired state paused; adds `mask` to the pause locks.
void Paused(unsigned int mask);
// Counts one pause on each bit of `mask` (nothing for 0).
void PushPause(unsigned int mask);
// Takes one count off each bit of `mask` that has one; running again when no
// count and no lock is left.
void PopPause(unsigned int mask);

void SetEnabled(int enabled);
bool IsEnabled();
bool IsPaused();
// The value the next tick message will carry.
std::uint32_t GetRunningTickFrameNumber();
// Host tools and tests only: sets the desired state directly. Game code never
// requests the frozen state; this is how its announcement is reached.
void DebugRequestState(LogicState state);
// Logic owns no stream chunks.
void RegisterStreamChunkHandlers();

}  // namespace Logic
}  // namespace MainLoop
}  // namespace PXD
