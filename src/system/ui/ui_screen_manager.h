#pragma once
// The UI screen service. Screens come with the movie player; starting the
// service creates the manager once, and opening the front end shows nothing yet.
#include <cstdint>

#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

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
  // Once: creates the manager (later the root screen); later calls do nothing.
  static void StartService();
  static bool IsServiceStarted();
  // Opens the front end into "_level1".
  static void OpenFrontEnd();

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
};

}  // namespace TULM::UI
