#pragma once
// The UI screen service: starting it starts the movie-player service when
// needed and makes the root screen, under which the front end opens. Until
// the game's menus exist the front end is a plain screen showing the
// "frontend" movie.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "platform/allocator/allocator.h"

namespace TULM::Vyx {
class VyxScreen;
}

namespace TULM::UI {

// A screen as its neighbours see it: its state word.
class UIScreen {
 public:
  std::int32_t m_state = 0;
};

class UIScreenManager : public Singleton<UIScreenManager> {
 public:
  // The manager; only once the service has started.
  static UIScreenManager& GetSingleton() { return *GetSingletonPtr(); }

  // Chosen at start-up from the console's 16:9 setting.
  static inline bool s_useHiDefWideScreen = false;

  // Stores the allocator the service uses.
  static void InitializeService(KZ::Allocator::IAllocator* allocator);
  static KZ::Allocator::IAllocator* GetServiceAllocator();
  // Starts the movie-player service when it is not running, creates the
  // manager once and opens a root screen (again after the player was
  // stopped, which takes its screens with it).
  static void StartService();
  static bool IsServiceStarted();
  // Opens the front end into "_level1" under the root screen.
  static void OpenFrontEnd();
  // The root and front-end screens while the player holds them, else null.
  Vyx::VyxScreen* GetRootScreen() const;
  Vyx::VyxScreen* GetFrontEndScreen() const;

  // Screen slots; slot 33 is the tutorial screen (state 1 while it is up).
  static constexpr int kNumScreenSlots = 64;
  static constexpr int kTutorialScreenSlot = 33;
  // The screen in a slot, or null. No screen opens yet.
  UIScreen* GetScreen(int slot) const {
    return slot >= 0 && slot < kNumScreenSlots ? m_screens[slot] : nullptr;
  }

  UIScreen* m_screens[kNumScreenSlots] = {};

 private:
  UIScreenManager() = default;
  Vyx::VyxScreen* m_pRoot = nullptr;
  Vyx::VyxScreen* m_pFrontEnd = nullptr;
};

// The screen manager's message handler (pause menu, fades into the face
// and apparel screens): nothing to handle until those screens exist.
class UIScreenManagerEventHandler : public PXD::CEventHandler, public Singleton<UIScreenManagerEventHandler> {
 public:
  void HandleEvents(PXD::CMsg&) override {}
};

}  // namespace TULM::UI
