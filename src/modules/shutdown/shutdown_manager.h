#pragma once
// Takes the running game down in an orderly way when the game main loop has
// to end (quit to the front end, restart, or the console's shutdown or reset
// request). It exists only while such a shutdown is in progress. Its creation
// closes the open screens and popups; for now it then only tells the game
// main loop to exit on its first system tick; the fade and the HUD it closes
// arrive with them.
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

// The game main loop's Exit(), which lives in the main program: it registers
// the call here at start-up (null removes it).
using GameMainLoopExitHook = void (*)();
void SetGameMainLoopExitHook(GameMainLoopExitHook hook);

class ShutdownManager : public PXD::CEventHandler, public Singleton<ShutdownManager> {
 public:
  // Keeps a reference on the allocator; links the system tick.
  explicit ShutdownManager(KZ::Allocator::IAllocator* allocator);
  ~ShutdownManager() override;

  // The manager over the global heap allocator, unless one exists (then that one).
  static ShutdownManager* Create();
  // Deletes the manager when one exists (the level services, after the
  // game main loop has exited).
  static void Destroy();

  void HandleEvents(PXD::CMsg& msg) override;

  KZ::Allocator::IAllocator* m_pAllocator;
  bool m_bFadeStarted = false;
  bool m_bFadeComplete = false;

 private:
  PXD::CEventId m_systemTick;
  bool m_bExitRequested = false;
};

}  // namespace TULM::Modules
