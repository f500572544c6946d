#pragma once
// The UI screen service. Screens come with the movie player; starting the
// service creates the manager once, and opening the front end shows nothing yet.
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::UI {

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

 private:
  UIScreenManager() = default;
};

}  // namespace TULM::UI
