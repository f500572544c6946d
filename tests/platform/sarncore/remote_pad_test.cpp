// The console's remote pads driven by input scripts: connection and nunchuk
// events, the HOME-menu gating, pointer averaging, lost packets, the battery rule.
#include "platform/sarncore/remote_pad.h"

#include <iterator>
#include <string>

#include "platform/sarncore/remote_pad_fixture.h"

namespace {

using SarnInput::Event;
using SarnInput::RvlPad;
using sarninput_test::Events;
using sarninput_test::gCheckBattery;
using sarninput_test::gHbmActive;
using sarninput_test::gWristStrapFinished;

class RemotePads : public sarninput_test::RemotePadTest {
 protected:
  // A frame at an absolute clock time.
  Events FrameAt(s64 time) { return Frame(time - OSGetTime()); }
  unsigned Now() const { return SarnInput::ITimer::GetTime(); }
};

void ExpectEvent(const Event& e, Event::Type type, Event::Object object, unsigned index, const void* device,
                 unsigned time) {
  EXPECT_EQ(e.mType, type);
  EXPECT_EQ(e.mObject, object);
  EXPECT_EQ(e.mObjectIndex, index);
  EXPECT_EQ(e.mpDevice, device);
  EXPECT_EQ(e.mTimestamp, time);
}

TEST_F(RemotePads, ABareRemoteAtStartConnectsOnTheFirstReadAndReportsFromTheSecond) {
  Script("@0 connect 0\n@0 hold 0 a\n@0 pointer 0 0 0\n");
  ASSERT_NE(Create(), nullptr);
  RvlPad* pad = Pad(0);
  ASSERT_NE(pad, nullptr);

  Events first = Frame();
  ASSERT_EQ(first.size(), 1u);
  // The connected event of the first read carries the pad and the time.
  ExpectEvent(first[0], Event::TYPE_CONNECTED, Event::OBJECT_UNKNOWN, 0, pad, Now());
  EXPECT_EQ(pad->mCapabilities.mNumDigitalButtons, 12u);
  EXPECT_EQ(pad->mCapabilities.mNumAnalogButtons, 2u);
  EXPECT_EQ(pad->mCapabilities.mAttached, 1u);
  EXPECT_EQ(pad->mCapabilities.mForceFeedback, 1u);
  EXPECT_EQ(pad->mInfo.mControllerID, 1u);
  EXPECT_EQ(SarnInput::wpad_error[0], WPAD_ERR_NONE);
  EXPECT_EQ(SarnInput::wpad_device[0], WPAD_DEV_CORE);
  EXPECT_EQ(SarnInput::kpad_reads[0], 1);

  // The pad starts out believing a nunchuk is plugged in, so channel 0 then
  // reports its removal; the held A comes with the first processed sample.
  Events second = Frame();
  ASSERT_EQ(second.size(), 2u);
  ExpectEvent(second[0], Event::TYPE_NUNCHUK_DISCONNECTED, Event::OBJECT_UNKNOWN, 0, pad, Now());
  ExpectEvent(second[1], Event::TYPE_PRESSED, Event::OBJECT_BUTTON, 7, pad, Now());
  EXPECT_EQ(pad->mData.mPad.mButtons[7], 255);

  // The other channels have nothing connected: the missing-remote set.
  RvlPad* other = Pad(2);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->mCapabilities.mNumDigitalButtons, 14u);
  EXPECT_EQ(other->mCapabilities.mNumAnalogButtons, 6u);
  EXPECT_EQ(other->mCapabilities.mAttached, 0u);
  EXPECT_EQ(SarnInput::wpad_error[2], WPAD_ERR_NO_CONTROLLER);
  EXPECT_EQ(SarnInput::wpad_device[2], WPAD_DEV_NONE);
}

TEST_F(RemotePads, ARemoteWithNunchukAtStartConnectsFromTheNunchukBranch) {
  Script("@0 connect 0 nunchuk\n@0 pointer 0 0 0\n");
  ASSERT_NE(Create(), nullptr);
  Events first = Frame();
  ASSERT_EQ(first.size(), 1u);
  ExpectEvent(first[0], Event::TYPE_CONNECTED, Event::OBJECT_UNKNOWN, 0, Pad(0), Now());
  EXPECT_EQ(console::host::GetPadMotorState(0), PAD_MOTOR_STOP_HARD);
  EXPECT_EQ(Pad(0)->mCapabilities.mNumDigitalButtons, 12u);
  EXPECT_TRUE(Frame().empty());
}

TEST_F(RemotePads, PullingTheNunchukWhileTheStickIsHeldCentresTheStick) {
  Script(
      "@0 connect 0 nunchuk\n"
      "@0 stick 0 0.5 -0.25\n"
      "@0 pointer 0 0 0\n"
      "@700000t extension 0 none\n");
  ASSERT_NE(Create(), nullptr);
  RvlPad* pad = Pad(0);
  Frame();
  Events held = Frame();
  ASSERT_EQ(held.size(), 2u);
  ExpectEvent(held[0], Event::TYPE_CHANGE, Event::OBJECT_DIRECTIONLEFT, 0, pad, Now());
  ExpectEvent(held[1], Event::TYPE_CHANGE, Event::OBJECT_DIRECTIONLEFT, 0, pad, Now());
  EXPECT_EQ(pad->mData.mPad.mDirection[0].mX, 36);  // 0.5 x 72
  EXPECT_EQ(pad->mData.mPad.mDirection[0].mY, -18);
  EXPECT_EQ(pad->mData.mPad.mButtons[32], 36);

  Events pulled = Frame();
  ASSERT_EQ(pulled.size(), 3u);
  ExpectEvent(pulled[0], Event::TYPE_NUNCHUK_DISCONNECTED, Event::OBJECT_UNKNOWN, 0, pad, Now());
  ExpectEvent(pulled[1], Event::TYPE_CHANGE, Event::OBJECT_DIRECTIONLEFT, 0, pad, Now());
  ExpectEvent(pulled[2], Event::TYPE_CHANGE, Event::OBJECT_DIRECTIONLEFT, 0, pad, Now());
  EXPECT_EQ(pad->mData.mPad.mDirection[0].mX, 0);
  EXPECT_EQ(pad->mData.mPad.mDirection[0].mY, 0);
  EXPECT_EQ(pad->mData.mPad.mButtons[32], 0);
  EXPECT_EQ(pad->mData.mPad.mButtons[33], 0);
}

TEST_F(RemotePads, ABareRemoteReportsOnlyButtonOneOnceTheNunchukIsLongGone) {
  // The nunchuk goes at sarncore tick 1; the grace period is 120 ticks.
  const s64 T = kTick;
  Script(
      "@0 connect 0 nunchuk\n@700000t extension 0 none\n"
      "@" +
      std::to_string(60 * T) +
      "t hold 0 b\n"
      "@" +
      std::to_string(125 * T) +
      "t hold 0 none\n"
      "@" +
      std::to_string(127 * T) +
      "t hold 0 a\n"
      "@" +
      std::to_string(129 * T) + "t hold 0 a 1\n");
  ASSERT_NE(Create(), nullptr);
  Frame();
  Frame();
  ASSERT_EQ(OfType(FrameAt(3 * kSample), Event::TYPE_NUNCHUK_DISCONNECTED).size(), 1u);
  ASSERT_EQ(Now() - static_cast<unsigned>(mTickBase), 1u);
  struct Step {
    s64 frameTick;
    int expectedIndex;  // -1: no button event
  };
  const Step steps[] = {
      {61, 13},   // B within the grace period
      {126, -1},  // its release comes after it: not reported
      {128, -1},  // A on a bare remote: not reported
      {130, 9},   // 1 is
  };
  for (const Step& s : steps) {
    const Events buttons = Without(FrameAt(s.frameTick * T), Event::OBJECT_CONSECUTIVELOSTPACKETS);
    if (s.expectedIndex < 0) {
      EXPECT_TRUE(buttons.empty()) << s.frameTick;
    } else {
      ASSERT_EQ(buttons.size(), 1u) << s.frameTick;
      EXPECT_EQ(buttons[0].mType, Event::TYPE_PRESSED);
      EXPECT_EQ(buttons[0].mObjectIndex, static_cast<unsigned>(s.expectedIndex));
    }
  }
  // Held values are still recorded when not reported.
  EXPECT_EQ(Pad(0)->mData.mPad.mButtons[7], 255);
  EXPECT_EQ(Pad(0)->mData.mPad.mButtons[13], 0);
}

TEST_F(RemotePads, WithTheHomeMenuOpenAIsHiddenAndAnalogValuesOfAnyDeviceAreReported) {
  Script("@0 connect 1\n@0 pointer 1 0.5 0\n@400000t hold 1 a b\n");
  ASSERT_NE(Create(), nullptr);
  RvlPad* pad = Pad(1);
  ASSERT_EQ(Frame().size(), 1u);  // connected
  gHbmActive = true;
  Events menu = Frame();
  ASSERT_EQ(menu.size(), 2u);
  // The averaged pointer moves (0.5 over 20 samples), though the remote has
  // no nunchuk; B is pressed, A is not reported.
  ExpectEvent(menu[0], Event::TYPE_CHANGE, Event::OBJECT_DIRECTPOINTINGDEVICE, 2, pad, Now());
  ExpectEvent(menu[1], Event::TYPE_PRESSED, Event::OBJECT_BUTTON, 13, pad, Now());
  EXPECT_EQ(pad->mData.mPad.mDirection[2].mX, 25);
  EXPECT_EQ(pad->mData.mPad.mButtons[7], 255);  // recorded all the same
  gHbmActive = false;
  EXPECT_TRUE(Frame().empty());  // a bare remote's pointer is not reported
  EXPECT_EQ(pad->mData.mPad.mDirection[2].mX, 25);
}

TEST_F(RemotePads, ALostPointerCountsLostPacketsAndKeepsTheAveragedPosition) {
  Script("@0 connect 0 nunchuk\n@0 pointer 0 0.5 0\n@700000t pointer 0 off\n@1600000t pointer 0 0.5 0\n");
  ASSERT_NE(Create(), nullptr);
  RvlPad* pad = Pad(0);
  Frame();  // connected
  struct Step {
    size_t lostEvents;
    int lostCount;
    int pointerX;
  };
  const Step steps[] = {
      {0, 0, 25},                          // one valid sample in the 20-sample mean
      {1, 1, 25},                          // lost: the position is kept
      {1, 2, 25}, {1, 3, 25}, {1, 0, 50},  // back: the count returns to 0
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Events events = Frame();
    EXPECT_EQ(events.size() - Without(events, Event::OBJECT_CONSECUTIVELOSTPACKETS).size(),
              steps[i].lostEvents)
        << i;
    EXPECT_EQ(pad->mData.mPad.ConsecutiveLostDpdPackets, steps[i].lostCount) << i;
    EXPECT_EQ(pad->GetConsecutiveLostPackets(), steps[i].lostCount) << i;
    EXPECT_EQ(pad->mData.mPad.mDirection[2].mX, steps[i].pointerX) << i;
  }
}

TEST_F(RemotePads, ThePointerIsTheMeanOfTheNewestSamples) {
  struct Case {
    unsigned framesAverage;
    int afterOne, afterFour, afterTwenty;
  };
  // 0: the newest alone; 3: the newest 4; 20: all 20 (zeros at first).
  const Case cases[] = {{0, 500, 500, 500}, {3, 125, 500, 500}, {20, 25, 100, 500}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    RvlPad::NumberOfFramesAverage = c.framesAverage;
    Script("@0 connect 0 nunchuk\n@0 pointer 0 0.5 0\n");
    ASSERT_NE(Create(), nullptr);
    Frame();
    int seen[21] = {};
    for (int n = 1; n <= 20; ++n) {
      Frame();
      seen[n] = Pad(0)->mData.mPad.mDirection[2].mX;
    }
    EXPECT_EQ(seen[1], c.afterOne) << c.framesAverage;
    EXPECT_EQ(seen[4], c.afterFour) << c.framesAverage;
    EXPECT_EQ(seen[20], c.afterTwenty) << c.framesAverage;
  }
}

TEST_F(RemotePads, ALowBatteryNeedsTwoChecksAndRepeatsAtMostEvery9800Ticks) {
  Script("@0 connect 0 nunchuk\n@0 battery 0 1\n");
  ASSERT_NE(Create(), nullptr);
  std::vector<int> raisedAt;
  std::vector<unsigned> times;
  for (int update = 1; update <= 900; ++update) {
    for (const Event& e : OfType(Frame(20 * kTick), Event::TYPE_LOW_BATTERY_LEVEL)) {
      raisedAt.push_back(update);
      times.push_back(e.mTimestamp);
      EXPECT_EQ(e.mpDevice, Pad(0));
    }
  }
  // Checks every 90 updates of channel 0: low at 90 and 180 raises at 181;
  // the next needs 9800 ticks since the last change (checks 720 and 810).
  ASSERT_EQ(raisedAt, (std::vector<int>{181, 811}));
  EXPECT_GT(times[1] - times[0], 9800u);
}

TEST_F(RemotePads, BatteryChecksAreHeldBackButNotLost) {
  struct Case {
    const char* name;
    const char* script;
    bool hbm;
    int checkOffAtUpdate;  // battery messages held back when this update's check is answered
    std::vector<int> expected;
  };
  const std::string recovered =
      "@0 connect 0 nunchuk\n@0 battery 0 1\n@" + std::to_string(120 * kTick) + "t battery 0 4\n";
  const Case cases[] = {
      {"low at one check only", recovered.c_str(), false, 0, {}},
      {"second check held back", "@0 connect 0 nunchuk\n@0 battery 0 1\n", false, 180, {271}},
      {"HOME menu open", "@0 connect 0 nunchuk\n@0 battery 0 1\n", true, 0, {}},
      {"full battery", "@0 connect 0 nunchuk\n@0 battery 0 2\n", false, 0, {}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Script(c.script);
    gHbmActive = c.hbm;
    ASSERT_NE(Create(), nullptr);
    std::vector<int> raisedAt;
    for (int update = 1; update <= 300; ++update) {
      // The answer to a check comes while the clock moves to the next update.
      gCheckBattery = update != c.checkOffAtUpdate + 1;
      if (!OfType(Frame(kTick), Event::TYPE_LOW_BATTERY_LEVEL).empty()) raisedAt.push_back(update);
    }
    EXPECT_EQ(raisedAt, c.expected) << c.name;
  }
}

TEST_F(RemotePads, NunchukChangesWaitForTheMenusToClear) {
  for (const bool hbm : {true, false}) {
    TearDown();
    SetUp();
    Script("@0 connect 0 nunchuk\n@700000t extension 0 none\n");
    ASSERT_NE(Create(), nullptr);
    Frame();
    Frame();
    gHbmActive = hbm;
    gWristStrapFinished = !hbm ? false : true;
    for (int i = 0; i < 5; ++i)
      EXPECT_TRUE(OfType(Frame(), Event::TYPE_NUNCHUK_DISCONNECTED).empty()) << "hbm " << hbm;
    gHbmActive = false;
    gWristStrapFinished = true;
    EXPECT_EQ(OfType(Frame(), Event::TYPE_NUNCHUK_DISCONNECTED).size(), 1u) << "hbm " << hbm;
  }
}

TEST_F(RemotePads, DisconnectionAndReconnection) {
  Script("@0 connect 1 nunchuk\n@700000t disconnect 1\n@1500000t connect 1 nunchuk\n");
  ASSERT_NE(Create(), nullptr);
  RvlPad* pad = Pad(1);
  ASSERT_EQ(OfType(Frame(), Event::TYPE_CONNECTED).size(), 1u);
  Frame();
  Events gone = Frame();
  ASSERT_EQ(gone.size(), 1u);
  ExpectEvent(gone[0], Event::TYPE_DISCONNECTED, Event::OBJECT_UNKNOWN, 0, pad, Now());
  EXPECT_EQ(pad->mCapabilities.mAttached, 0u);
  EXPECT_EQ(pad->mCapabilities.mNumDigitalButtons, 14u);
  EXPECT_EQ(SarnInput::wpad_error[1], WPAD_ERR_NO_CONTROLLER);
  EXPECT_TRUE(Frame().empty());
  Events back = FrameAt(1500000 + kSample);
  ASSERT_EQ(OfType(back, Event::TYPE_CONNECTED).size(), 1u);
  EXPECT_EQ(pad->mCapabilities.mAttached, 1u);
}

TEST_F(RemotePads, DevicesTheLibraryDoesNotKnowAreNotReadOutsideTheMenu) {
  Script("@0 connect 2\n@0 extension 2 unsupported\n");
  ASSERT_NE(Create(), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Frame().empty());
  EXPECT_EQ(SarnInput::wpad_device[2], WPAD_DEV_UNSUPPORTED);
  EXPECT_FALSE(Pad(2)->IsInitialized());
  gHbmActive = true;
  EXPECT_EQ(OfType(Frame(), Event::TYPE_CONNECTED).size(), 1u);
  EXPECT_TRUE(Pad(2)->IsInitialized());
}

TEST_F(RemotePads, TheSampleStateIsLeftForTheStartUpCode) {
  Script("@0 connect 3 nunchuk\n@0 hold 3 a\n@800000t hold 3 b\n");
  ASSERT_NE(Create(), nullptr);
  Frame();
  Frame(3 * kSample);
  EXPECT_EQ(SarnInput::kpad_reads[3], 3);
  EXPECT_EQ(SarnInput::kpads[3][0].hold, u32{WPAD_BUTTON_B});  // the newest first
  EXPECT_EQ(SarnInput::kpads[3][2].hold, u32{WPAD_BUTTON_A});
  EXPECT_EQ(SarnInput::wpad_device[3], WPAD_DEV_NUNCHUK);
  // The older pad library's statuses are refreshed on its sampling.
  Frame(2 * PAD_SAMPLE_PERIOD);
  EXPECT_EQ(SarnInput::gPadstat[0].err, PAD_ERR_NO_CONTROLLER);
}

}  // namespace
