#include "modules/shutdown/shutdown_manager.h"

#include "effects/core/vfx_manager.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "system/ui/ui_popup.h"
#include "system/ui/ui_screen_manager.h"
#include "system/ui/ui_tutorial_pip.h"

namespace TULM::Modules {
namespace {

GameMainLoopExitHook g_gameMainLoopExit = nullptr;

}  // namespace

void SetGameMainLoopExitHook(GameMainLoopExitHook hook) { g_gameMainLoopExit = hook; }

ShutdownManager::ShutdownManager(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  // The level's effects stop and the library closes over its next post-ticks.
  TULM::Fulgor::VFXManager_Close();
  RegisterMsg(m_systemTick, "iMsgSystemTick");
  LinkMsg(m_systemTick);
  // Every open screen and popup closes at once: one left open (the save
  // screen at a save spot) would hold the movie player for the next loop.
  if (auto* popups = TULM::UI::UIPopupScreen::GetSingletonPtr()) popups->AbortAll();
  if (auto* screens = TULM::UI::UIScreenManager::GetSingletonPtr()) screens->CloseChildScreen();
  UITutorialPiP::ForceCloseActivePiP();
}

ShutdownManager::~ShutdownManager() {
  UnLinkMsg(m_systemTick);
  UnRegisterMsg(m_systemTick);
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

ShutdownManager* ShutdownManager::Create() {
  if (ShutdownManager* existing = GetSingletonPtr()) return existing;
  return new ShutdownManager(TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe());
}

void ShutdownManager::Destroy() { delete GetSingletonPtr(); }

// The system tick arrives every frame whether the game logic runs or is
// paused (a quit from the pause menu must end too). With nothing to fade or
// close yet, the first tick asks the game main loop to exit, once.
void ShutdownManager::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(m_systemTick) || m_bExitRequested) return;
  m_bExitRequested = true;
  UnLinkMsg(m_systemTick);
  if (g_gameMainLoopExit != nullptr) g_gameMainLoopExit();
}

}  // namespace TULM::Modules
