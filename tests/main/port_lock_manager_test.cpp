// The controller port lock: lock states, the connection, nunchuk and
// low-battery popups with their countdowns and their stacking.
#include "main/port_lock_manager.h"

#include <gtest/gtest.h>

#include "cinematics/quorl.h"
#include "console/wpad.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "modules/hud/popup_window.h"
#include "modules/hud/qmhud.h"
#include "platform/sarncore/remote_pad.h"
#include "system/ui/ui_popup.h"

namespace {

using namespace TULM::MainLoop;

class PortLock : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    // The HOME menu glue's last probe of channel 0: a remote with nunchuk.
    SarnInput::wpad_error[0] = WPAD_ERR_NONE;
    SarnInput::wpad_device[0] = WPAD_DEV_NUNCHUK;
    lock = new PortLockManager;
  }
  void TearDown() override {
    delete lock;
    PXD::MainLoop::Logic::Close();
    SarnInput::wpad_error[0] = WPAD_ERR_NONE;
    SarnInput::wpad_device[0] = 0;
  }
  // The popup movie's answer to the top layer: its callback, which deletes it.
  static void Answer(TULM::UI::UIPopupInfo* popup) { popup->m_cbFunc(0, popup, false); }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) lock->Tick();
  }

  PortLockManager* lock = nullptr;
};

TEST_F(PortLock, ALockedMissingPortWaitsForItsCountdownBeforeThePopup) {
  EXPECT_EQ(lock->GetControllerID(), 0u);
  lock->Lock(1);
  EXPECT_EQ(lock->GetLockState(), LOCKED_NO_CONNECT);
  EXPECT_EQ(lock->GetControllerID(), 1u);
  EXPECT_TRUE(lock->IsLinked(PXD::iMsgRunningTick));
  EXPECT_TRUE(lock->IsLinked(PXD::iMsgPausedTick));
  Ticks(3);
  EXPECT_EQ(lock->GetPopupState(), STATE_IDLE);
  Ticks(1);
  EXPECT_EQ(lock->GetPopupState(), STATE_START_DIALOG);
  lock->SetIsDialogAllowed(false);
  Ticks(10);
  EXPECT_EQ(lock->GetPopupState(), STATE_START_DIALOG);  // popups not allowed: nothing opens
  EXPECT_EQ(lock->GetTopPopup(), nullptr);
  lock->SetIsDialogAllowed(true);
  Ticks(2);
  EXPECT_EQ(lock->GetPopupState(), STATE_WAIT_DIALOG);
  ASSERT_NE(lock->GetTopPopup(), nullptr);
  EXPECT_NE(lock->GetTopPopup()->m_cbFunc, nullptr) << "the popup is answered through its callback";
  EXPECT_TRUE(lock->GetTopPopup()->GetUsePauseEvent());
  EXPECT_FALSE(lock->GetTopPopup()->IsFullScreen());
  EXPECT_TRUE(lock->IsDialogShowing());
}

TEST_F(PortLock, ReconnectingBeforeTheCountdownLeavesNoPopup) {
  lock->Lock(1);
  Ticks(2);
  lock->OnPadConnection(1, true);
  EXPECT_EQ(lock->GetLockState(), LOCKED_AND_CONNECTED);
  Ticks(20);
  EXPECT_EQ(lock->GetPopupState(), STATE_IDLE);
  EXPECT_EQ(lock->GetStackDepth(), 0u);
  lock->Unlock();
  EXPECT_EQ(lock->GetLockState(), NOT_LOCKED);
  EXPECT_FALSE(lock->IsLinked(PXD::iMsgRunningTick));
  EXPECT_EQ(lock->GetControllerID(), 0u);
}

TEST_F(PortLock, APopupIgnoresInputUntilFourFramesAfterTheControllerIsBack) {
  lock->OnPadConnection(0, true);  // locks port 0
  EXPECT_EQ(lock->GetLockedPad(), 0);
  EXPECT_EQ(lock->GetLockState(), LOCKED_AND_CONNECTED);
  EXPECT_EQ(lock->GetPopupState(), STATE_IDLE);  // the remote has its nunchuk
  lock->OnPadConnection(0, false);
  EXPECT_EQ(lock->GetPopupState(), STATE_START_DIALOG);
  Ticks(4);
  ASSERT_EQ(lock->GetPopupState(), STATE_WAIT_DIALOG);
  TULM::UI::UIPopupInfo* popup = lock->GetTopPopup();
  ASSERT_NE(popup, nullptr);
  Ticks(3);
  EXPECT_TRUE(popup->GetIgnoreInput());
  lock->OnPadConnection(0, true);
  Ticks(3);
  EXPECT_TRUE(popup->GetIgnoreInput());
  Ticks(1);
  EXPECT_FALSE(popup->GetIgnoreInput());
  Answer(popup);  // the player closes it
  EXPECT_EQ(lock->GetPopupState(), STATE_IDLE);
  EXPECT_EQ(lock->GetStackDepth(), 0u);
}

TEST_F(PortLock, ANunchukPluggedInUnderTheBatteryPopupClosesItsPopupLater) {
  SarnInput::wpad_device[0] = WPAD_DEV_CORE;  // a bare remote
  lock->OnPadConnection(0, true);
  EXPECT_EQ(lock->GetPopupState(), STATE_START_NUNCHUK_DIALOG);
  Ticks(39);
  EXPECT_EQ(lock->GetTopPopup(), nullptr);
  Ticks(1);
  ASSERT_EQ(lock->GetPopupState(), STATE_WAIT_NUNCHUK_DIALOG);
  TULM::UI::UIPopupInfo* nunchukPopup = lock->GetTopPopup();
  ASSERT_NE(nunchukPopup, nullptr);

  lock->OnLowBattery(0);
  EXPECT_EQ(lock->GetPopupState(), STATE_START_LOW_BATTERY_DIALOG);
  EXPECT_EQ(lock->GetStackDepth(), 2u);
  Ticks(4);
  ASSERT_EQ(lock->GetPopupState(), STATE_WAIT_LOW_BATTERY_DIALOG);
  TULM::UI::UIPopupInfo* batteryPopup = lock->GetTopPopup();
  ASSERT_NE(batteryPopup, nullptr);
  lock->OnLowBattery(0);  // a second notice while one is stacked
  EXPECT_EQ(lock->GetStackDepth(), 2u);

  lock->OnNunchukConnection(0, true);
  EXPECT_EQ(lock->GetStackDepth(), 2u);  // the covered nunchuk level is only marked
  Answer(batteryPopup);
  EXPECT_EQ(lock->GetPopupState(), STATE_WAIT_NUNCHUK_DIALOG);
  EXPECT_EQ(lock->GetTopPopup(), nunchukPopup);
  Ticks(1);
  EXPECT_EQ(lock->GetPopupState(), STATE_IDLE);
  EXPECT_EQ(lock->GetStackDepth(), 0u);
}

// A remote connecting before the pads probed it reads the bare remote of an
// unprobed channel; its nunchuk, there from the start, sends no plug-in
// event. The probe the countdown ends on finds it: no dialog, nothing left.
TEST_F(PortLock, ANunchukFoundByTheProbeWhenTheCountdownEndsOpensNoDialog) {
  SarnInput::wpad_device[0] = WPAD_DEV_CORE;
  lock->OnPadConnection(0, true);
  ASSERT_EQ(lock->GetPopupState(), STATE_START_NUNCHUK_DIALOG);
  SarnInput::wpad_device[0] = WPAD_DEV_NUNCHUK;
  Ticks(40);
  EXPECT_EQ(lock->GetPopupState(), STATE_IDLE);
  EXPECT_EQ(lock->GetTopPopup(), nullptr);
  EXPECT_EQ(lock->GetStackDepth(), 0u);
  EXPECT_FALSE(lock->IsDialogShowing());
  // A nunchuk pulled later still asks for it.
  SarnInput::wpad_device[0] = WPAD_DEV_CORE;
  lock->OnNunchukConnection(0, false);
  Ticks(40);
  EXPECT_EQ(lock->GetPopupState(), STATE_WAIT_NUNCHUK_DIALOG);
  EXPECT_NE(lock->GetTopPopup(), nullptr);
}

TEST_F(PortLock, ANunchukRemovedAndPluggedBackBeforeItsPopup) {
  lock->OnPadConnection(0, true);
  lock->OnNunchukConnection(0, false);
  EXPECT_EQ(lock->GetPopupState(), STATE_START_NUNCHUK_DIALOG);
  Ticks(10);
  lock->OnNunchukConnection(0, true);
  EXPECT_EQ(lock->GetPopupState(), STATE_IDLE);
  EXPECT_EQ(lock->GetStackDepth(), 0u);
  EXPECT_FALSE(IsPopUpWindowActive());
  EXPECT_FALSE(IsTutorialTextWaitingForInput());
  EXPECT_FALSE(IsMajorAccomplishmentScreenWaitingForInput());
}

// A disconnection reconnected before its popup opened takes its layer with
// it, so the next disconnection opens the popup again.
TEST_F(PortLock, DisconnectReconnectDisconnectOpensThePopupTheSecondTime) {
  lock->OnPadConnection(0, true);
  lock->OnPadConnection(0, false);
  ASSERT_EQ(lock->GetPopupState(), STATE_START_DIALOG);
  EXPECT_EQ(lock->GetStackDepth(), 1u);
  Ticks(2);
  lock->OnPadConnection(0, true);
  EXPECT_EQ(lock->GetPopupState(), STATE_IDLE);
  EXPECT_EQ(lock->GetStackDepth(), 0u);
  Ticks(10);
  lock->OnPadConnection(0, false);
  EXPECT_EQ(lock->GetPopupState(), STATE_START_DIALOG);
  Ticks(4);
  EXPECT_EQ(lock->GetPopupState(), STATE_WAIT_DIALOG);
  ASSERT_NE(lock->GetTopPopup(), nullptr);
  EXPECT_EQ(lock->GetStackDepth(), 1u);
}

// A popup that closes onto a layer whose return state is idle leaves the
// state idle and takes that layer too: a wait state going idle pops, from a
// pop or not.
TEST_F(PortLock, APopupClosingOntoAnIdleLayerPopsThatLayerToo) {
  lock->Lock(0);  // port 0 not connected yet
  ASSERT_EQ(lock->GetLockState(), LOCKED_NO_CONNECT);
  lock->OnNunchukConnection(0, false);
  ASSERT_EQ(lock->GetPopupState(), STATE_START_NUNCHUK_DIALOG);
  lock->OnPadConnection(0, true);  // the remote comes: the request is left behind
  ASSERT_EQ(lock->GetLockState(), LOCKED_AND_CONNECTED);
  ASSERT_EQ(lock->GetPopupState(), STATE_IDLE);
  ASSERT_EQ(lock->GetStackDepth(), 1u);
  lock->OnLowBattery(0);
  Ticks(4);
  ASSERT_EQ(lock->GetPopupState(), STATE_WAIT_LOW_BATTERY_DIALOG);
  ASSERT_NE(lock->GetTopPopup(), nullptr);
  Answer(lock->GetTopPopup());
  EXPECT_EQ(lock->GetPopupState(), STATE_IDLE);
  EXPECT_EQ(lock->GetStackDepth(), 0u);
}

// What holds a popup back: an in-game cinematic, and a blocking screen
// effect unless the HUD's popup window or tutorial text waits for input.
TEST_F(PortLock, CinematicsAndABlockingScreenEffectHoldThePopupBack) {
  lock->OnPadConnection(0, true);
  lock->OnPadConnection(0, false);
  TULM::Quorl::Quorl::smbIsIGCRunning = true;
  Ticks(12);
  EXPECT_EQ(lock->GetPopupState(), STATE_START_DIALOG);
  EXPECT_EQ(lock->GetTopPopup(), nullptr);
  TULM::Quorl::Quorl::smbIsIGCRunning = false;

  auto* fx = new TULM::Modules::ScreenFX;
  fx->blocking = true;
  Ticks(12);
  EXPECT_EQ(lock->GetPopupState(), STATE_START_DIALOG);
  EXPECT_FALSE(IsPopUpWindowActive());
  EXPECT_FALSE(IsTutorialTextWaitingForInput());

  auto* hud = new TULM::Modules::Qmhud;
  hud->SetTutorialTextState(TULM::Modules::Qmhud::kTutorialTextWaitingForInput - 1);
  EXPECT_FALSE(IsTutorialTextWaitingForInput());
  auto* window = new TULM::Modules::PopupWindow;
  EXPECT_FALSE(IsPopUpWindowActive());
  window->m_flags |= TULM::Modules::PopupWindow::kFlagShowing;
  EXPECT_TRUE(IsPopUpWindowActive());
  Ticks(4);
  EXPECT_EQ(lock->GetPopupState(), STATE_WAIT_DIALOG);  // over the popup window
  delete window;

  lock->OnPadConnection(0, true);
  Ticks(4);
  Answer(lock->GetTopPopup());
  ASSERT_EQ(lock->GetPopupState(), STATE_IDLE);
  lock->OnPadConnection(0, false);
  Ticks(12);
  EXPECT_EQ(lock->GetPopupState(), STATE_START_DIALOG);
  hud->SetTutorialTextState(TULM::Modules::Qmhud::kTutorialTextWaitingForInput);
  EXPECT_TRUE(IsTutorialTextWaitingForInput());
  Ticks(4);
  EXPECT_EQ(lock->GetPopupState(), STATE_WAIT_DIALOG);  // over the tutorial text
  delete hud;
  delete fx;
}

}  // namespace
