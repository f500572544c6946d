#include "system/ui/ui_screen_manager.h"

#include <algorithm>

#include "uiplayer/game/ui_screen.h"
#include "uiplayer/game/ui_service.h"

namespace TULM::UI {
namespace {
KZ::Allocator::IAllocator* s_pAllocator = nullptr;
bool s_started = false;

constexpr unsigned kSequenceCapacity = 16;

// Whether the player still holds the screen.
bool Alive(Vyx::VyxScreen* screen) {
  if (screen == nullptr) return false;
  const auto& all = Vyx::VyxScreen::AllScreens();
  return std::find(all.begin(), all.end(), screen) != all.end();
}

Vyx::VyxScreen* MakeScreen(const char* name, const char* movie) {
  auto* screen = Vyx::VyxExtObject::Create<Vyx::VyxScreen>(name, 0u, kSequenceCapacity, Vyx::PRIORITY_SCREEN);
  if (screen == nullptr) return nullptr;
  screen->AddRef();
  screen->Initialize();
  screen->SetScreen(movie);
  return screen;
}
}  // namespace

void UIScreenManager::InitializeService(KZ::Allocator::IAllocator* allocator) { s_pAllocator = allocator; }

KZ::Allocator::IAllocator* UIScreenManager::GetServiceAllocator() { return s_pAllocator; }

void UIScreenManager::StartService() {
  Vyx::VyxManager* movies = Vyx::VyxManager::GetSingletonPtr();
  if (movies != nullptr && !movies->IsServiceStarted()) movies->StartService();
  s_started = true;
  // Lives for the rest of the run, as the service does.
  if (GetSingletonPtr() == nullptr) new UIScreenManager();
  UIScreenManager& self = GetSingleton();
  if (movies == nullptr || !movies->IsServiceStarted() || Alive(self.m_pRoot)) return;
  self.m_pFrontEnd = nullptr;
  self.m_pRoot = MakeScreen("root", "");
  if (self.m_pRoot != nullptr) self.m_pRoot->Open(nullptr, "");
}

bool UIScreenManager::IsServiceStarted() { return s_started; }

Vyx::VyxScreen* UIScreenManager::GetRootScreen() const { return Alive(m_pRoot) ? m_pRoot : nullptr; }

Vyx::VyxScreen* UIScreenManager::GetFrontEndScreen() const { return Alive(m_pFrontEnd) ? m_pFrontEnd : nullptr; }

void UIScreenManager::OpenFrontEnd() {
  UIScreenManager* self = GetSingletonPtr();
  Vyx::VyxScreen* root = self != nullptr ? self->GetRootScreen() : nullptr;
  if (root == nullptr) return;
  Vyx::VyxScreen* frontEnd = self->GetFrontEndScreen();
  if (frontEnd == nullptr) frontEnd = self->m_pFrontEnd = MakeScreen("frontend", "frontend");
  if (frontEnd != nullptr && !frontEnd->IsVisible()) root->OpenChild(frontEnd, "_level1", 0);
}

}  // namespace TULM::UI
