/*
 * Records a request to end the program and later carries it out. The reset and power callbacks and
 * the menus only store a request together with the loop then current; the main thread polls
 * DontExit, tells that loop to close through DoShutDown and ends in FinalShutDown, which does not
 * return. The shared state is atomic because the callbacks run outside the main thread.
 */
#include "main/rvl/exit.h"

#include <atomic>

#include "console/os.h"
#include "console/pad.h"
#include "console/vi.h"
#include "console/wpad.h"
#include "main/main_loop.h"
#include "main/main_loops.h"
#include "savedata/memcard_handler.h"

namespace RVL::Exit {
namespace {

enum LoopKind : std::uint8_t { kOtherLoop = 0, kGameLoop = 1, kFrontendLoop = 2 };

// Written by the reset and power callbacks (interrupt thread), read by main.
std::atomic<std::int32_t> type{kNone};
std::atomic<TULM::IMainLoop*> m_pCurr{nullptr};
std::atomic<std::uint8_t> m_bShutDownType{kOtherLoop};

// The first request wins; the loop that was current is remembered.
void Record(std::int32_t request) {
  auto* manager = TULM::MainLoopManager::GetSingletonPtr();
  TULM::IMainLoop* current = manager != nullptr ? manager->GetCurrent() : nullptr;
  LoopKind kind = kOtherLoop;
  if (manager != nullptr && current != nullptr) {
    if (current == manager->Get(TULM::MainLoopManager::IdFromName("GameMainLoop")))
      kind = kGameLoop;
    else if (current == manager->Get(TULM::MainLoopManager::IdFromName("FrontendMainLoop")))
      kind = kFrontendLoop;
  }
  // Loop and kind are stored before the request, so a thread that sees a request also finds its
  // loop.
  m_pCurr = current;
  m_bShutDownType = kind;
  // Swaps only while the type is kNone: a power press after a reset leaves kRestart in place.
  std::int32_t none = kNone;
  type.compare_exchange_strong(none, request);
}

void ResetCallback() { Reset(); }
void PowerCallback() { Shutdown(); }

}  // namespace

void Init() {
  OSSetResetCallback(ResetCallback);
  OSSetPowerCallback(PowerCallback);
}

void Reset() { Record(kRestart); }
void Shutdown() { Record(kPowerOff); }
void WiiMenu() { Record(kSystemMenu); }

std::int32_t GetShutdownType() { return type; }

// Stays true with a request pending while the save-data handler forbids a reset; without a handler
// the request takes effect at once.
bool DontExit() {
  if (type == kNone) return true;
  auto* handler = TULM::Persist::MemcardHandler::GetSingletonPtr();
  return handler != nullptr && !handler->CanWiiBeResetNow();
}

void DoShutDown() {
  TULM::IMainLoop* loop = m_pCurr;
  if (loop == nullptr) return;
  // The recorded kind makes the downcast valid; a loop of another kind gets no call.
  if (m_bShutDownType == kGameLoop)
    static_cast<TULM::MainLoop::GameMainLoop*>(loop)->MenuShutdown();
  else if (m_bShutDownType == kFrontendLoop)
    static_cast<TULM::MainLoop::FrontendMainLoop*>(loop)->Exit();
}

void FinalShutDown(int nShutDownType) {
  VIWaitForRetrace();
  VISetBlack(TRUE);
  VIFlush();
  for (s32 port = 0; port < 4; ++port) PADControlMotor(port, 0);
  // The remotes are shut down only for a power-off; after a rumble stop the other endings leave
  // them connected.
  if (nShutDownType == kPowerOff) WPADShutdown();
  // Let the remote library finish disabling, for at most 1.8 seconds (180
  // ticks of the 100 Hz platform timer).
  const OSTime deadline = OSGetTime() + OSMillisecondsToTicks(1800);
  while (WPADGetStatus() == WPAD_STATE_DISABLING && OSGetTime() < deadline) OSSleepTicks(OSMillisecondsToTicks(1));
  VIWaitForRetrace();
  switch (nShutDownType) {
    case kRestart:
      OSRestart(0);
    case kSystemMenu:
    case kDiscErrorMenu:
      OSReturnToMenu();
    default:
      OSShutdownSystem();
  }
}

void ClearForTest() {
  type = kNone;
  m_pCurr = nullptr;
  m_bShutDownType = kOtherLoop;
}

}  // namespace RVL::Exit
