#pragma once
// Takes the running game down in an orderly way when the game main loop has
// to end (quit to the front end, restart, or the console's shutdown or reset
// request). It exists only while such a shutdown is in progress: its creation
// closes the open screens and popups and starts closing the effects library;
// its system ticks fade the picture to black, shut the HUD down and, once the
// fade, the effects library and the UI movie service are all done, tell the
// game main loop to exit.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "platform/allocator/allocator.h"

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Modules {

// The game main loop's Exit(), which lives in the main program: it registers
// the call here at start-up (null removes it).
using GameMainLoopExitHook = void (*)();
void SetGameMainLoopExitHook(GameMainLoopExitHook hook);

class ShutdownManager : public PXD::CEventHandler, public Singleton<ShutdownManager> {
 public:
  // System ticks the manager waits for a teleport, the fade, the effects
  // library and the UI service before it exits anyway (10 s at 60 frames).
  static constexpr std::uint32_t kMaxWaitTicks = 600;
  static constexpr float kFadeSeconds = 1.0f;

  // Keeps a reference on the allocator; links the system tick; closes the
  // effects library, the popups, the child screen, the tutorial picture and
  // a starting cinematic.
  explicit ShutdownManager(KZ::Allocator::IAllocator* allocator);
  ~ShutdownManager() override;

  // The manager over the global heap allocator, unless one exists (then that one).
  static ShutdownManager* Create();
  // Deletes the manager when one exists (the level services, after the
  // game main loop has exited).
  static void Destroy();

  void HandleEvents(PXD::CMsg& msg) override;

  bool IsExitRequested() const { return m_bExitRequested; }
  static KZ::Core::Debug::Channel& ReportChannel();

  KZ::Allocator::IAllocator* m_pAllocator;
  bool m_bFadeStarted = false;
  bool m_bFadeComplete = false;

 private:
  void OnSystemTick();
  void RequestExit();

  PXD::CEventId m_systemTick;
  PXD::CEventId m_fadeComplete;
  bool m_bExitRequested = false;
  std::uint32_t m_waitedTicks = 0;
};

}  // namespace TULM::Modules
