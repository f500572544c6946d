// The input device manager feeds each connected remote's sample to the
// gesture library once a frame, in the library's units: the remote's
// accelerations doubled, the nunchuk's as read, the camera points up to the
// first unseen one.
#include <gtest/gtest.h>

#include "framework/core/input_device_manager.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "gesture/gesture.h"
#include "gesture/gesture_history.h"
#include "gesture_test_platform.h"
#include "platform/sarncore/remote_pad_fixture.h"

namespace {

using KZ::Tarvo::TarvoHistory;
using KZ::Tarvo::TarvoOutput;

// Runs scripted remotes through a real InputDeviceManager, so that each check covers the whole way
// from pad state to gesture history record.
class GestureFeed : public sarninput_test::RemotePadTest {
 protected:
  // The library, the message registry and Logic are all up before the manager is made. TearDown
  // goes the other way: it deletes the manager while Logic is still open, and the remote pad layer
  // goes last.
  void SetUp() override {
    RemotePadTest::SetUp();
    ASSERT_EQ(1, KZ::Tarvo::Initialize(&gesture_test::Shared()));
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    manager = new TULM::Framework::InputDeviceManager;
  }
  void TearDown() override {
    delete manager;
    PXD::MainLoop::Logic::Close();
    RemotePadTest::TearDown();
  }
  // One frame moves the pads on by one sample period and then updates the manager once, so the
  // history size of a connected remote equals the number of frames.
  void Frame() {
    Advance(kSample);
    manager->Update(0.0f);
  }
  TULM::Framework::InputDeviceManager* manager = nullptr;
};

TEST_F(GestureFeed, EachConnectedRemoteGivesOneSampleAFrame) {
  Script("@0 connect 0 nunchuk\n@0 connect 2\n@0 accel 0 10 -20 100\n@0 nunaccel 0 -5 6 90\n"
         "@0 stick 0 1.0 -1.0\n@0 press 0 a z\n@0 dpd 0 300 200 4 500 210 4\n"
         "@0 accel 2 0 0 -100\n@0 press 2 z\n");
  TarvoHistory* history = TarvoHistory::GetInstance();
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(3, history->Size(0));
  EXPECT_EQ(0, history->Size(1));  // not connected
  EXPECT_EQ(3, history->Size(2));
  EXPECT_EQ(0, history->Size(3));

  const TarvoOutput& remote = *history->Newest(0);
  // Ticks count from 0, so three frames leave tick 2 as the newest.
  EXPECT_EQ(2, remote.mTicks);
  EXPECT_FLOAT_EQ(20.0f, remote.mPrimaryControllerOutput.mAcceleration.x);
  EXPECT_FLOAT_EQ(-40.0f, remote.mPrimaryControllerOutput.mAcceleration.y);
  EXPECT_FLOAT_EQ(200.0f, remote.mPrimaryControllerOutput.mAcceleration.z);
  EXPECT_FLOAT_EQ(-5.0f, remote.mSecondaryControllerOutput.mAcceleration.x);
  EXPECT_FLOAT_EQ(90.0f, remote.mSecondaryControllerOutput.mAcceleration.z);
  // A fully deflected stick, 1.0 in the script, is 72 in the library's units, and the sign is
  // kept.
  EXPECT_FLOAT_EQ(72.0f, remote.mSecondaryControllerOutput.mAnalogStickVector.x);
  EXPECT_FLOAT_EQ(-72.0f, remote.mSecondaryControllerOutput.mAnalogStickVector.y);
  EXPECT_EQ(1, remote.mButtonOutput.mPressed[KZ::Tarvo::BUTTON_A]);
  EXPECT_EQ(1, remote.mButtonOutput.mPressed[KZ::Tarvo::BUTTON_Z]);
  EXPECT_EQ(0, remote.mButtonOutput.mPressed[KZ::Tarvo::BUTTON_B]);
  EXPECT_EQ(KZ::Tarvo::Observation::ACC_HIGH, remote.mPrimaryControllerOutput.mMouseDistanceAccuracy);
  // The points are 200 and 10 pixels apart, a line of about 200.25 pixels. Distance is about 400
  // over that length, here close to 2.
  EXPECT_NEAR(400.1f / 200.25f, remote.mPrimaryControllerOutput.mMouseDistance, 0.01f);

  // A remote alone: no nunchuk values, its buttons not reported.
  const TarvoOutput& alone = *history->Newest(2);
  EXPECT_FLOAT_EQ(-200.0f, alone.mPrimaryControllerOutput.mAcceleration.z);
  EXPECT_FLOAT_EQ(0.0f, alone.mSecondaryControllerOutput.mAcceleration.z);
  EXPECT_EQ(0, alone.mButtonOutput.mPressed[KZ::Tarvo::BUTTON_Z]);
  // The script gives this remote no camera points, so there is no line to measure a distance from.
  EXPECT_EQ(KZ::Tarvo::Observation::ACC_UNKNOWN, alone.mPrimaryControllerOutput.mMouseDistanceAccuracy);
}

}  // namespace
