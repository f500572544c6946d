// The shutdown manager over the real screen effects: the fade to black
// starts on the first system tick without a teleport, the game main loop is
// told to exit once, only after the fade, the destroyed manager lifts the
// black, and a wait that never ends is cut off at its limit.
#include "modules/shutdown/shutdown_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "effects/core/effect_type.h"
#include "effects/core/vfx_manager.h"
#include "foundation/default_allocator.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/logic.h"
#include "../../framework/core/message_test_support.h"
#include "modules/quorl/quorl_interface_project.h"
#include "../player/player_test_support.h"
#include "support/capture_channel.h"
#include "uiplayer/game/ui_service.h"

namespace {

using TULM::Modules::ScreenFX;
using TULM::Modules::ShutdownManager;
namespace PF = TULM::Modules::PlayerFlags;

int g_shutdownExits = 0;
void ShutdownCountExit() { ++g_shutdownExits; }

float g_shutdownFrameTime = 0.25f;
float ShutdownFrameTime() { return g_shutdownFrameTime; }

// The effects library open, as in a level: the shutdown closes it and its
// close finishes over the next post ticks.
struct ShutdownEffectsOpen {
  ShutdownEffectsOpen() {
    TULM::Fulgor::TEffectType::ResetRegistry();
    TULM::Fulgor::VFXManager_Init(nullptr);
    TULM::Fulgor::TEffectType::InitAllEffectModules();
    TULM::Fulgor::VFXManager_Open();
  }
  ~ShutdownEffectsOpen() { TULM::Fulgor::VFXManager_Shutdown(); }
  ShutdownEffectsOpen(const ShutdownEffectsOpen&) = delete;
  ShutdownEffectsOpen& operator=(const ShutdownEffectsOpen&) = delete;
};

class ShutdownManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Open();
    g_shutdownExits = 0;
    TULM::Modules::SetGameMainLoopExitHook(&ShutdownCountExit);
    PXD::CEventHandler::RegisterMsg(m_systemTick, "iMsgSystemTick");
    ScreenFX::SetFrameTimeSource(&ShutdownFrameTime);
    fx = new ScreenFX;
    effects = std::make_unique<ShutdownEffectsOpen>();
  }
  void TearDown() override {
    ShutdownManager::Destroy();
    effects.reset();
    delete fx;
    ScreenFX::SetFrameTimeSource(nullptr);
    TULM::Modules::SetGameMainLoopExitHook(nullptr);
    PXD::CEventHandler::UnRegisterMsg(m_systemTick);
    PXD::MainLoop::Logic::Close();
  }
  // One frame: the system tick, the screen effects' tick of 0.25 s, the
  // post tick the effects library closes on.
  void Frame() {
    PXD::SendMsg(m_systemTick);
    PXD::CMsg tick(PXD::iMsgRunningTick);
    fx->HandleEvents(tick);
    PXD::SendMsg(PXD::iMsgRunningPostTick);
  }
  bool Black() const { return fx->fade.active && fx->fade.GetCompletion() > 0.0f; }

  PXD::CEventId m_systemTick;
  ScreenFX* fx = nullptr;
  std::unique_ptr<ShutdownEffectsOpen> effects;
};

TEST_F(ShutdownManagerTest, FadesThenExitsTheGameLoopOnce) {
  Frame();
  EXPECT_EQ(0, g_shutdownExits);  // nothing before the manager exists

  ShutdownManager* manager = ShutdownManager::Create();
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(manager, ShutdownManager::GetSingletonPtr());
  EXPECT_EQ(manager, ShutdownManager::Create());  // a second request makes nothing
  EXPECT_FALSE(manager->m_bFadeStarted);

  Frame();
  EXPECT_TRUE(manager->m_bFadeStarted);
  EXPECT_EQ(255, fx->fade.color.alpha);
  EXPECT_EQ(0, fx->fade.color.red);
  EXPECT_EQ(0, g_shutdownExits);
  EXPECT_TRUE(TULM::Fulgor::VFXManager_IsClosing());
  // 1 s at 0.25 s a frame: the fade is complete after the fourth effects
  // tick; the exit comes on a later system tick, never before the fade and
  // the effects' close.
  int frames = 1;
  while (g_shutdownExits == 0 && frames < 20) {
    EXPECT_FALSE(manager->IsExitRequested());
    Frame();
    ++frames;
    if (g_shutdownExits == 0) continue;
    EXPECT_TRUE(manager->m_bFadeComplete);
  }
  EXPECT_FALSE(TULM::Fulgor::VFXManager_IsClosing());
  EXPECT_EQ(1, g_shutdownExits);
  EXPECT_EQ(6, frames);
  EXPECT_TRUE(Black());
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(1, g_shutdownExits);
  EXPECT_EQ(manager, ShutdownManager::GetSingletonPtr());  // lives until the level services end

  ShutdownManager::Destroy();
  EXPECT_EQ(nullptr, ShutdownManager::GetSingletonPtr());
  Frame();
  EXPECT_FALSE(Black());  // the black is lifted at once
}

TEST_F(ShutdownManagerTest, AFadeThatNeverCompletesIsCutOffAtTheLimit) {
  // Without the effects' ticks the fade never reports completion.
  ShutdownManager* manager = ShutdownManager::Create();
  for (std::uint32_t i = 0; i < ShutdownManager::kMaxWaitTicks; ++i) PXD::SendMsg(m_systemTick);
  EXPECT_TRUE(manager->m_bFadeStarted);
  EXPECT_FALSE(manager->m_bFadeComplete);
  EXPECT_EQ(0, g_shutdownExits);
  PXD::SendMsg(m_systemTick);
  EXPECT_EQ(1, g_shutdownExits);
  PXD::SendMsg(m_systemTick);
  EXPECT_EQ(1, g_shutdownExits);
}

// A UI service still running (started for a message or a popup and left
// on) is asked to stop; it holds the exit after the fade and the effects'
// close until it has stopped on its next tick. One whose stop never comes
// is cut off at the limit and named alone.
TEST_F(ShutdownManagerTest, TheExitAsksTheUIServiceDownAndWaitsForIt) {
  auto ui = std::make_unique<TULM::Vyx::VyxManager>(TULM::Common::DefaultIAllocator::GetSingletonPtr(),
                                                    TULM::Vyx::VyxManagerOptions_s{});
  ui->StartService();
  ASSERT_TRUE(ui->IsServiceStarted());
  ShutdownManager* manager = ShutdownManager::Create();
  EXPECT_TRUE(ui->IsStopServiceRequested());
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_TRUE(manager->m_bFadeComplete);
  EXPECT_FALSE(TULM::Fulgor::VFXManager_IsClosing());
  EXPECT_EQ(0, g_shutdownExits) << "the UI service still runs";
  PXD::CMsg uiTick(PXD::iMsgRunningTick);
  ui->HandleEvents(uiTick);
  EXPECT_FALSE(ui->IsServiceStarted());
  Frame();
  EXPECT_EQ(1, g_shutdownExits);

  ShutdownManager::Destroy();
  qmtest::CaptureChannel report(&ShutdownManager::ReportChannel());
  ui->StartService();
  ShutdownManager::Create();
  for (std::uint32_t i = 0; i < ShutdownManager::kMaxWaitTicks; ++i) Frame();
  EXPECT_EQ(1, g_shutdownExits);
  Frame();
  EXPECT_EQ(2, g_shutdownExits);
  EXPECT_NE(report.Text().find("exiting after 600 system ticks without the UI service\n"), std::string::npos)
      << report.Text();
  ui->StopService();
}

TEST_F(ShutdownManagerTest, WithoutAHookTheExitDoesNothingHarmful) {
  TULM::Modules::SetGameMainLoopExitHook(nullptr);
  ShutdownManager::Create();
  for (int i = 0; i < 8; ++i) Frame();
  EXPECT_TRUE(ShutdownManager::GetSingletonPtr()->IsExitRequested());
  EXPECT_EQ(0, g_shutdownExits);
  // A manager of a later shutdown fades and exits again.
  ShutdownManager::Destroy();
  TULM::Modules::SetGameMainLoopExitHook(&ShutdownCountExit);
  ShutdownManager* again = ShutdownManager::Create();
  EXPECT_FALSE(again->m_bFadeStarted);
  for (int i = 0; i < 8; ++i) Frame();
  EXPECT_EQ(1, g_shutdownExits);
}

TEST_F(ShutdownManagerTest, DestroyedBeforeItsFadeCompletesLeavesNoBlack) {
  ShutdownManager::Create();
  Frame();
  Frame();
  EXPECT_TRUE(Black());
  ShutdownManager::Destroy();
  Frame();
  Frame();
  EXPECT_FALSE(Black());
  EXPECT_EQ(0, g_shutdownExits);
}

// A quit during a teleport waits for its end before the fade starts.
class ShutdownTeleportTest : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    effects = std::make_unique<ShutdownEffectsOpen>();
    g_shutdownExits = 0;
    TULM::Modules::SetGameMainLoopExitHook(&ShutdownCountExit);
    PXD::CEventHandler::RegisterMsg(m_systemTick, "iMsgSystemTick");
  }
  void TearDown() override {
    ShutdownManager::Destroy();
    effects.reset();
    TULM::Modules::SetGameMainLoopExitHook(nullptr);
    PXD::CEventHandler::UnRegisterMsg(m_systemTick);
    PlayerWorld::TearDown();
  }
  PXD::CEventId m_systemTick;
  std::unique_ptr<ShutdownEffectsOpen> effects;
};

TEST_F(ShutdownTeleportTest, QuitDuringATeleportFadesOnlyAfterIt) {
  playertest::Player* player = MakePlayer();
  ASSERT_NE(nullptr, player);
  player->SetPlayerFlag(PF::TeleportPending);
  ShutdownManager* manager = ShutdownManager::Create();
  for (int i = 0; i < 10; ++i) PXD::SendMsg(m_systemTick);
  EXPECT_FALSE(manager->m_bFadeStarted);
  player->ClearPlayerFlag(PF::TeleportPending);
  PXD::SendMsg(m_systemTick);
  EXPECT_TRUE(manager->m_bFadeStarted);
  EXPECT_EQ(0, g_shutdownExits);
  // The fade's completion (no effects module here) lets the next tick exit.
  PXD::CEventId fadeComplete;
  PXD::CEventHandler::RegisterMsg(fadeComplete, "iMsgFadeComplete");
  PXD::SendMsg(fadeComplete);
  PXD::CEventHandler::UnRegisterMsg(fadeComplete);
  EXPECT_TRUE(manager->m_bFadeComplete);
  PXD::SendMsg(m_systemTick);
  EXPECT_EQ(0, g_shutdownExits) << "the effects library is still closing";
  // The library's close ends (here by closing it whole).
  effects.reset();
  EXPECT_FALSE(TULM::Fulgor::VFXManager_IsClosing());
  PXD::SendMsg(m_systemTick);
  EXPECT_EQ(1, g_shutdownExits);
  Destroy(player);
}

// A teleport that never ends holds the fade back until the wait limit: then
// the game loop is told to exit anyway, once, and the report names all that
// never came.
TEST_F(ShutdownTeleportTest, ATeleportThatNeverEndsIsCutOffAtTheLimitAndNamed) {
  qmtest::CaptureChannel report(&ShutdownManager::ReportChannel());
  playertest::Player* player = MakePlayer();
  ASSERT_NE(nullptr, player);
  player->SetPlayerFlag(PF::TeleportPending);
  ShutdownManager* manager = ShutdownManager::Create();
  for (std::uint32_t i = 0; i < ShutdownManager::kMaxWaitTicks; ++i) PXD::SendMsg(m_systemTick);
  EXPECT_FALSE(manager->m_bFadeStarted);
  EXPECT_EQ(0, g_shutdownExits);
  PXD::SendMsg(m_systemTick);
  EXPECT_EQ(1, g_shutdownExits);
  EXPECT_NE(report.Text().find("exiting after 600 system ticks without the teleport, the fade, the effects library\n"),
            std::string::npos)
      << report.Text();
  player->ClearPlayerFlag(PF::TeleportPending);
  PXD::SendMsg(m_systemTick);
  EXPECT_EQ(1, g_shutdownExits) << "the exit is asked for once";
  Destroy(player);
}

// A cinematic's manual load still fading to black is withdrawn by the
// shutdown: nothing starts once the game is going down.
TEST_F(ShutdownManagerTest, WithdrawsTheObjectStartingACinematic) {
  TULM::Modules::QuorlInterfaceProject& igc = TULM::Modules::QuorlInterfaceProject::smInterface;
  igc.SetQuiet(true);
  // A starting object that is not a load set is only forgotten.
  TULM::Framework::Base other(nullptr, 0);
  igc.mpIGCStartingObj = &other;
  igc.muiFlags = TULM::Modules::QuorlInterfaceProject::kFlagPlayerControlDisabled;
  ShutdownManager::Create();
  EXPECT_EQ(nullptr, igc.mpIGCStartingObj);
  EXPECT_EQ(TULM::Modules::QuorlInterfaceProject::kFlagPlayerControlDisabled, igc.muiFlags);
  igc.muiFlags = 0;
  igc.SetQuiet(false);
}

}  // namespace
