/*
 * Keeps two separate records of pause reasons, a lock mask set by Paused and per-bit counts raised
 * by PushPause, and derives the desired state from them. Poll compares that with the current state
 * and, on a change, rebuilds three cached messages which it then resends on later calls. Open has
 * to run before the first Poll that changes state, because those messages are built from the ids
 * it registers.
 */
#include "framework/core/logic.h"

#include "framework/core/event_handler.h"
#include "framework/core/msg.h"

namespace PXD {

CEventId iMsgSetRunningMode;
CEventId iMsgSetPausedMode;
CEventId iMsgSetFrozenMode;
CEventId iMsgRunningPreTick;
CEventId iMsgRunningTick;
CEventId iMsgRunningPostTick;
CEventId iMsgPausedPreTick;
CEventId iMsgPausedTick;
CEventId iMsgPausedPostTick;

namespace MainLoop {
namespace Logic {
namespace {

constexpr int kReasonBits = 32;

struct Ids {
  CEventId* id;
  const char* name;
};
constexpr Ids kIds[] = {
    {&iMsgSetRunningMode, "iMsgSetRunningMode"}, {&iMsgSetPausedMode, "iMsgSetPausedMode"},
    {&iMsgSetFrozenMode, "iMsgSetFrozenMode"},   {&iMsgRunningPreTick, "iMsgRunningPreTick"},
    {&iMsgRunningTick, "iMsgRunningTick"},       {&iMsgRunningPostTick, "iMsgRunningPostTick"},
    {&iMsgPausedPreTick, "iMsgPausedPreTick"},   {&iMsgPausedTick, "iMsgPausedTick"},
    {&iMsgPausedPostTick, "iMsgPausedPostTick"},
};

std::int32_t s_currentState = LOGIC_STATE_NONE;
std::int32_t s_desiredState = LOGIC_STATE_NONE;
std::uint32_t s_pauseLocks = 0;
std::uint32_t s_pauseRefCounts[kReasonBits] = {};
std::int32_t s_enabled = 1;
std::uint32_t s_frameNumber = 0;
CMsg s_preTick;
CMsg s_tick;
CMsg s_postTick;

// Reads pEventId at the time of the call, so the cached messages keep these ids until the next
// state change or Close.
void SetTriple(const CEventId& pre, const CEventId& tick, const CEventId& post) {
  s_preTick = CMsg(pre.pEventId, nullptr);
  s_tick = CMsg(tick.pEventId, nullptr);
  s_postTick = CMsg(post.pEventId, nullptr);
}

void ApplyStateChange() {
  // Set before the announcement goes out, so a handler calling IsPaused already sees the new
  // state. A state requested by a handler waits for the next Poll.
  s_currentState = s_desiredState;
  switch (s_currentState) {
    case LOGIC_STATE_RUNNING:
      SendMsg(iMsgSetRunningMode, false);
      SetTriple(iMsgRunningPreTick, iMsgRunningTick, iMsgRunningPostTick);
      break;
    case LOGIC_STATE_PAUSED:
      SendMsg(iMsgSetPausedMode, false);
      SetTriple(iMsgPausedPreTick, iMsgPausedTick, iMsgPausedPostTick);
      break;
    case LOGIC_STATE_FROZEN:
      // No tick reaches anyone while frozen; the frame number still advances.
      SendMsg(iMsgSetFrozenMode, false);
      SetTriple(CEventId::ERROR_NOT_A_VALID_MESSAGE_ID, CEventId::ERROR_NOT_A_VALID_MESSAGE_ID,
                CEventId::ERROR_NOT_A_VALID_MESSAGE_ID);
      break;
    default:
      break;
  }
}

std::uint32_t SumOfPauseCounts() {
  std::uint32_t sum = 0;
  for (std::uint32_t count : s_pauseRefCounts) sum += count;
  return sum;
}

}  // namespace

void Open() {
  for (const Ids& entry : kIds) CEventHandler::RegisterMsg(*entry.id, entry.name);
}

void Close() {
  // Ids are counted registrations, so each is unregistered until its count reaches zero, even if
  // Open ran more than once.
  for (const Ids& entry : kIds) {
    while (entry.id->m_registered_count > 0) CEventHandler::UnRegisterMsg(*entry.id);
  }
  s_currentState = LOGIC_STATE_NONE;
  s_desiredState = LOGIC_STATE_NONE;
  s_pauseLocks = 0;
  for (std::uint32_t& count : s_pauseRefCounts) count = 0;
  s_enabled = 1;
  s_frameNumber = 0;
  s_preTick = CMsg();
  s_tick = CMsg();
  s_postTick = CMsg();
}

void Poll() {
  // Comes before the enabled check, so a state change is announced even while ticking is disabled.
  if (s_currentState != s_desiredState) ApplyStateChange();
  if (s_enabled == 0) return;
  SendMsg(s_preTick, false);
  s_tick.SetDataWord(s_frameNumber);
  // Advanced before the send: while handlers receive a tick carrying 7, GetRunningTickFrameNumber
  // already returns 8.
  ++s_frameNumber;
  SendMsg(s_tick, false);
  SendMsg(s_postTick, false);
  CEventHandler::DeleteEventHandlers(iMsgDeleteEntity);
}

void Running(unsigned int mask) {
  s_pauseLocks &= ~mask;
  // With locks 5, Running(1) leaves 4 and the desired state is untouched; Running(4) then clears
  // the last lock.
  if (s_pauseLocks == 0) s_desiredState = LOGIC_STATE_RUNNING;
}

void Paused(unsigned int mask) {
  s_desiredState = LOGIC_STATE_PAUSED;
  s_pauseLocks |= mask;
}

void PushPause(unsigned int mask) {
  for (int i = 0; i < kReasonBits; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    ++s_pauseRefCounts[i];
    s_desiredState = LOGIC_STATE_PAUSED;
  }
}

void PopPause(unsigned int mask) {
  for (int i = 0; i < kReasonBits; ++i) {
    // Bits already at zero are skipped, since an unsigned count would wrap and hold the pause.
    if ((mask & (1u << i)) != 0 && s_pauseRefCounts[i] > 0) --s_pauseRefCounts[i];
  }
  if (SumOfPauseCounts() == 0 && s_pauseLocks == 0) s_desiredState = LOGIC_STATE_RUNNING;
}

void SetEnabled(int enabled) { s_enabled = enabled; }
bool IsEnabled() { return s_enabled != 0; }
// Tests the current state, so a pause request shows here only once Poll has applied it.
bool IsPaused() { return s_currentState == LOGIC_STATE_PAUSED; }
std::uint32_t GetRunningTickFrameNumber() { return s_frameNumber; }
void DebugRequestState(LogicState state) { s_desiredState = state; }
void RegisterStreamChunkHandlers() {}

}  // namespace Logic
}  // namespace MainLoop
}  // namespace PXD
