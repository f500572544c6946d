#include "system/ui/ui_screen_manager.h"

namespace TULM::UI {
namespace {
KZ::Allocator::IAllocator* s_pAllocator = nullptr;
bool s_started = false;
}  // namespace

void UIScreenManager::InitializeService(KZ::Allocator::IAllocator* allocator) { s_pAllocator = allocator; }

KZ::Allocator::IAllocator* UIScreenManager::GetServiceAllocator() { return s_pAllocator; }

void UIScreenManager::StartService() {
  if (s_started) return;
  s_started = true;
  // Lives for the rest of the run, as the service does.
  if (GetSingletonPtr() == nullptr) new UIScreenManager();
}

bool UIScreenManager::IsServiceStarted() { return s_started; }

void UIScreenManager::OpenFrontEnd() {}

}  // namespace TULM::UI
