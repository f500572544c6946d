// The controller port lock: lock states, the connection, nunchuk and
// low-battery popups with their countdowns and their stacking.
#include "main/port_lock_manager.h"

#include <gtest/gtest.h>

#include "console/wpad.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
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
  EXPECT_TRUE(lock->GetTopPopup()->IsShown());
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
  popup->HideTopLayer();  // the player closes it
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
  batteryPopup->HideTopLayer();
  EXPECT_EQ(lock->GetPopupState(), STATE_WAIT_NUNCHUK_DIALOG);
  EXPECT_EQ(lock->GetTopPopup(), nunchukPopup);
  Ticks(1);
  EXPECT_EQ(lock->GetPopupState(), STATE_IDLE);
  EXPECT_EQ(lock->GetStackDepth(), 0u);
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

}  // namespace
