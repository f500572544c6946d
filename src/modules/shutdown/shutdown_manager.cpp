#include "modules/shutdown/shutdown_manager.h"

#include <cstdio>

#include "effects/core/vfx_manager.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/modules/hud/hud_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/player/player.h"
#include "modules/quorl/quorl_interface_project.h"
#include "platform/debug/debug_channel.h"
#include "system/ui/ui_popup.h"
#include "system/ui/ui_screen_manager.h"
#include "system/ui/ui_tutorial_pip.h"
#include "uiplayer/game/ui_service.h"

namespace TULM::Modules {
namespace {

GameMainLoopExitHook g_gameMainLoopExit = nullptr;

constexpr ZwRGBA kBlack{0, 0, 0, 255};

bool LocalPlayerTeleporting() {
  const Player* player = GetFirstPlayer();
  return player != nullptr && player->TestPlayerFlag(PlayerFlags::TeleportPending);
}

void ShutDownGameHud() {
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->ShutDown();
}

bool UiServiceRunning() {
  const Vyx::VyxManager* vyx = Vyx::VyxManager::GetSingletonPtr();
  return vyx != nullptr && vyx->IsServiceStarted();
}

}  // namespace

void SetGameMainLoopExitHook(GameMainLoopExitHook hook) { g_gameMainLoopExit = hook; }

KZ::Core::Debug::Channel& ShutdownManager::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Shutdown");
  return channel;
}

ShutdownManager::ShutdownManager(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  RegisterMsg(m_systemTick, "iMsgSystemTick");
  RegisterMsg(m_fadeComplete, "iMsgFadeComplete");
  LinkMsg(m_systemTick);
  // The level's effects stop and the library closes over its next post-ticks.
  TULM::Fulgor::VFXManager_Close();
  // Every open screen and popup closes at once: one left open (the save
  // screen at a save spot) would hold the movie player for the next loop.
  if (auto* popups = TULM::UI::UIPopupScreen::GetSingletonPtr()) popups->AbortAll();
  if (auto* screens = TULM::UI::UIScreenManager::GetSingletonPtr()) screens->CloseChildScreen();
  UITutorialPiP::ForceCloseActivePiP();
  QuorlInterfaceProject::smInterface.forcedWithdrawFromStartingIGC();
  // With its screens closing the UI service is asked down too (it stops once
  // they have closed): one left running by whoever started it for a message
  // or a popup (a challenge's results) would hold the exit to the limit.
  if (auto* vyx = Vyx::VyxManager::GetSingletonPtr(); vyx != nullptr && vyx->IsServiceStarted())
    vyx->RequestStopService();
  ReportChannel().Print("ShutdownManager: shutting down: screens and popups closed, effects and UI closing\n");
}

ShutdownManager::~ShutdownManager() {
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  if (IsLinked(m_fadeComplete)) UnLinkMsg(m_fadeComplete);
  if (IsLinked(m_systemTick)) UnLinkMsg(m_systemTick);
  UnRegisterMsg(m_systemTick);
  UnRegisterMsg(m_fadeComplete);
  // The next loop starts from a clear screen.
  if (auto* fx = ScreenFX::GetSingletonPtr()) fx->ScreenFadeOut(kBlack, 0.0f, false, CONTEXT_DEFAULT);
  ReportChannel().Print("ShutdownManager: gone with the level, the black lifted\n");
}

ShutdownManager* ShutdownManager::Create() {
  if (ShutdownManager* existing = GetSingletonPtr()) return existing;
  return new ShutdownManager(TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe());
}

void ShutdownManager::Destroy() { delete GetSingletonPtr(); }

// The system tick arrives every frame whether the game logic runs or is
// paused (a quit from the pause menu must end too).
void ShutdownManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_systemTick)) {
    OnSystemTick();
  } else if (msg.IsMsg(m_fadeComplete)) {
    if (IsLinked(m_fadeComplete)) UnLinkMsg(m_fadeComplete);
    ShutDownGameHud();
    m_bFadeComplete = true;
    ReportChannel().Print("ShutdownManager: faded to black\n");
  }
}

void ShutdownManager::OnSystemTick() {
  if (m_bExitRequested) return;
  // A power-off must end the program even when something never finishes:
  // after the wait limit the loop exits anyway, naming what was missing.
  if (++m_waitedTicks > kMaxWaitTicks) {
    char missing[160] = {};
    std::size_t used = 0;
    const auto add = [&](bool missed, const char* what) {
      if (!missed || used >= sizeof missing) return;
      const int n = std::snprintf(missing + used, sizeof missing - used, "%s%s", used != 0 ? ", " : "", what);
      if (n > 0) used += static_cast<std::size_t>(n);
    };
    add(LocalPlayerTeleporting(), "the teleport");
    add(!m_bFadeComplete, "the fade");
    add(TULM::Fulgor::VFXManager_IsClosing(), "the effects library");
    add(UiServiceRunning(), "the UI service");
    ReportChannel().Print("ShutdownManager: exiting after %u system ticks without %s\n", kMaxWaitTicks,
                          used != 0 ? missing : "nothing");
    RequestExit();
    return;
  }
  if (LocalPlayerTeleporting()) return;
  if (!m_bFadeStarted) {
    m_bFadeStarted = true;
    // A screen already black reports the fade's end at once.
    ReportChannel().Print("ShutdownManager: fading to black, shutting the HUD down\n");
    LinkMsg(m_fadeComplete);
    if (auto* fx = ScreenFX::GetSingletonPtr()) fx->ScreenFadeIn(kBlack, kFadeSeconds, false, CONTEXT_DEFAULT);
    if (auto* hud = HUD::HUDManager::GetSingletonPtr()) hud->Hide();
    ShutDownGameHud();
  }
  if (m_bFadeComplete && !TULM::Fulgor::VFXManager_IsClosing() && !UiServiceRunning()) RequestExit();
}

void ShutdownManager::RequestExit() {
  m_bExitRequested = true;
  if (IsLinked(m_systemTick)) UnLinkMsg(m_systemTick);
  ReportChannel().Print("ShutdownManager: the game loop exits\n");
  if (g_gameMainLoopExit != nullptr) g_gameMainLoopExit();
}

}  // namespace TULM::Modules
