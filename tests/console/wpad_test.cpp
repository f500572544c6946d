// The remote channel model: probes, samples, reads, info queries, sources.
#include "console/wpad.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "console/host.h"
#include "console/input_script.h"
#include "console/kpad.h"
#include "console/os.h"

namespace {

constexpr s64 P = WPAD_SAMPLE_PERIOD;

class Remotes : public ::testing::Test {
 protected:
  void SetUp() override {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    console::host::ResetRemotes();
  }
  void TearDown() override {
    console::host::ResetRemotes();
    console::host::SetClockMode(console::host::ClockMode::Real);
  }

  static void Load(const std::string& body) {
    std::string error;
    ASSERT_TRUE(console::host::LoadInputScriptText("input-script 1\n" + body, &error)) << error;
  }
  static void AdvanceTo(s64 time) {
    ASSERT_GE(time, OSGetTime());
    console::host::AdvanceClock(static_cast<u64>(time - OSGetTime()));
  }
};

TEST_F(Remotes, ProbeFollowsConnectionsExtensionsAndErrors) {
  Load(
      "@100t connect 0\n"
      "@200t extension 0 nunchuk\n"
      "@300t extension 0 unknown\n"
      "@400t extension 0 classic\n"
      "@500t extension 0 unsupported\n"
      "@600t probe 0 busy\n"
      "@700t probe 0 transfer\n"
      "@800t probe 0 ok\n"
      "@900t disconnect 0\n"
      "@1000t connect 0 nunchuk\n");
  struct Expect {
    s64 time;
    s32 result;
    u32 type;
  };
  const Expect steps[] = {
      {0, WPAD_ERR_NO_CONTROLLER, WPAD_DEV_NONE}, {100, WPAD_ERR_NONE, WPAD_DEV_CORE},
      {200, WPAD_ERR_NONE, WPAD_DEV_NUNCHUK},     {300, WPAD_ERR_NONE, WPAD_DEV_NONE},
      {400, WPAD_ERR_NONE, WPAD_DEV_CLASSIC},     {500, WPAD_ERR_NONE, WPAD_DEV_UNSUPPORTED},
      {600, WPAD_ERR_BUSY, WPAD_DEV_UNSUPPORTED}, {700, WPAD_ERR_TRANSFER, WPAD_DEV_UNSUPPORTED},
      {800, WPAD_ERR_NONE, WPAD_DEV_UNSUPPORTED}, {900, WPAD_ERR_NO_CONTROLLER, WPAD_DEV_NONE},
      {1000, WPAD_ERR_NONE, WPAD_DEV_NUNCHUK},
  };
  for (const Expect& e : steps) {
    AdvanceTo(e.time);
    u32 type = 12345;
    EXPECT_EQ(WPADProbe(0, &type), e.result) << e.time;
    EXPECT_EQ(type, e.type) << e.time;
    EXPECT_EQ(WPADProbe(1, nullptr), WPAD_ERR_NO_CONTROLLER);  // a null type is allowed
  }
  u32 type = 0;
  EXPECT_EQ(WPADProbe(4, &type), WPAD_ERR_NO_CONTROLLER);
  EXPECT_EQ(type, WPAD_DEV_NONE);
}

TEST_F(Remotes, ReadsGiveTheSamplesSinceTheLastReadNewestFirst) {
  Load(
      "@0 connect 0 nunchuk\n"
      "@303750t hold 0 a\n"
      "@607500t press 0 b\n"
      "@911250t release 0 a\n");
  KPADStatus s[KPAD_MAX_READ_BUFS];
  EXPECT_EQ(KPADRead(0, s, KPAD_MAX_READ_BUFS), 0);  // no sample yet
  AdvanceTo(4 * P);
  ASSERT_EQ(KPADRead(0, s, KPAD_MAX_READ_BUFS), 4);
  struct Expect {
    u32 hold, trig, release;
  };
  const u32 A = WPAD_BUTTON_A, B = WPAD_BUTTON_B;
  // Index 0 is the newest sample (time 4P), index 3 the oldest (P); the
  // newest reports every press and release since the last read.
  const Expect expect[] = {{B, A | B, A}, {B, 0, A}, {A | B, B, 0}, {A, A, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s[i].hold, expect[i].hold) << i;
    EXPECT_EQ(s[i].trig, expect[i].trig) << i;
    EXPECT_EQ(s[i].release, expect[i].release) << i;
    EXPECT_EQ(s[i].dev_type, WPAD_DEV_NUNCHUK);
    EXPECT_EQ(s[i].wpad_err, WPAD_ERR_NONE);
  }
  EXPECT_EQ(KPADRead(0, s, KPAD_MAX_READ_BUFS), 0);  // nothing new
  AdvanceTo(4 * P + P - 1);
  EXPECT_EQ(KPADRead(0, s, KPAD_MAX_READ_BUFS), 0);
  AdvanceTo(30 * P);
  EXPECT_EQ(KPADRead(0, s, 3), 3);  // at most the count asked for
  AdvanceTo(60 * P);
  EXPECT_EQ(KPADRead(0, s, KPAD_MAX_READ_BUFS), 10);  // at most the history
  EXPECT_EQ(KPADRead(1, s, KPAD_MAX_READ_BUFS), 0);   // not connected
  EXPECT_EQ(KPADRead(7, s, KPAD_MAX_READ_BUFS), 0);
  EXPECT_EQ(KPADRead(0, nullptr, 5), 0);
}

TEST_F(Remotes, SamplesCarryStickPointerAndAccelerationInKpadUnits) {
  Load(
      "@0 connect 0 nunchuk\n"
      "@0 stick 0 0.5 -0.25\n"
      "@0 pointer 0 0.2 -0.4\n"
      "@0 accel 0 50 -100 200\n"
      "@0 nunaccel 0 0 100 0\n"
      "@0 hold 0 c z a\n"
      "@400000t pointer 0 off\n"
      "@700000t extension 0 none\n");
  KPADStatus s[KPAD_MAX_READ_BUFS];
  AdvanceTo(P);
  ASSERT_EQ(KPADRead(0, s, 10), 1);
  EXPECT_EQ(s[0].stick.x, 0.5f);
  EXPECT_EQ(s[0].stick.y, -0.25f);
  EXPECT_EQ(s[0].dpd_valid_fg, 1);
  EXPECT_FLOAT_EQ(s[0].pos.x, 0.2f);
  EXPECT_FLOAT_EQ(s[0].pos.y, -0.4f);
  EXPECT_FLOAT_EQ(s[0].acc.x, 0.5f);
  EXPECT_FLOAT_EQ(s[0].acc.y, -1.0f);
  EXPECT_FLOAT_EQ(s[0].acc.z, 2.0f);
  EXPECT_FLOAT_EQ(s[0].fsAcc.y, 1.0f);
  EXPECT_EQ(s[0].hold, u32{WPAD_BUTTON_C | WPAD_BUTTON_Z | WPAD_BUTTON_A});
  // The pointer leaves the sensor bar's view: the position is kept, invalid.
  AdvanceTo(2 * P);
  ASSERT_EQ(KPADRead(0, s, 10), 1);
  EXPECT_EQ(s[0].dpd_valid_fg, 0);
  EXPECT_FLOAT_EQ(s[0].pos.x, 0.2f);
  // Without the nunchuk its stick, acceleration and buttons are gone.
  AdvanceTo(3 * P);
  ASSERT_EQ(KPADRead(0, s, 10), 1);
  EXPECT_EQ(s[0].dev_type, WPAD_DEV_CORE);
  EXPECT_EQ(s[0].stick.x, 0.0f);
  EXPECT_EQ(s[0].fsAcc.y, 0.0f);
  EXPECT_EQ(s[0].hold, u32{WPAD_BUTTON_A});
  EXPECT_EQ(s[0].release, u32{WPAD_BUTTON_C | WPAD_BUTTON_Z});
}

// The classic controller's buttons come in their own record, with their own
// edges, only while a classic controller is the extension.
TEST_F(Remotes, ClassicControllerButtonsAndTheirEdges) {
  Load(
      "@0 connect 0 classic\n"
      "@0 clhold 0 a zl\n"
      "@0 hold 0 b\n"
      "@400000t clrelease 0 zl\n"
      "@400000t clpress 0 home\n"
      "@700000t extension 0 nunchuk\n");
  KPADStatus s[KPAD_MAX_READ_BUFS];
  AdvanceTo(P);
  ASSERT_EQ(KPADRead(0, s, 10), 1);
  EXPECT_EQ(s[0].dev_type, WPAD_DEV_CLASSIC);
  EXPECT_EQ(s[0].hold, u32{WPAD_BUTTON_B});
  EXPECT_EQ(s[0].cl.hold, u32{WPAD_CL_BUTTON_A | WPAD_CL_TRIGGER_ZL});
  EXPECT_EQ(s[0].cl.trig, u32{WPAD_CL_BUTTON_A | WPAD_CL_TRIGGER_ZL});
  AdvanceTo(2 * P);
  ASSERT_EQ(KPADRead(0, s, 10), 1);
  EXPECT_EQ(s[0].cl.hold, u32{WPAD_CL_BUTTON_A | WPAD_CL_BUTTON_HOME});
  EXPECT_EQ(s[0].cl.trig, u32{WPAD_CL_BUTTON_HOME});
  EXPECT_EQ(s[0].cl.release, u32{WPAD_CL_TRIGGER_ZL});
  EXPECT_EQ(s[0].trig, 0u);
  // Another extension: the classic buttons are let go.
  AdvanceTo(3 * P);
  ASSERT_EQ(KPADRead(0, s, 10), 1);
  EXPECT_EQ(s[0].cl.hold, 0u);
  EXPECT_EQ(s[0].cl.release, u32{WPAD_CL_BUTTON_A | WPAD_CL_BUTTON_HOME});
  EXPECT_EQ(s[0].hold, u32{WPAD_BUTTON_B});
}

TEST_F(Remotes, WpadReadFillsTheRecordOfTheDataFormat) {
  Load(
      "@0 connect 0 nunchuk\n"
      "@0 stick 0 0.5 -1\n"
      "@0 pointer 0 0 0\n"
      "@0 accel 0 1 2 3\n"
      "@0 nunaccel 0 4 5 6\n"
      "@0 hold 0 b z\n");
  AdvanceTo(1);
  EXPECT_EQ(WPADGetDataFormat(0), WPAD_FMT_CORE);
  EXPECT_EQ(WPADSetDataFormat(0, 9), WPAD_ERR_INVALID);
  EXPECT_EQ(WPADSetDataFormat(1, WPAD_FMT_CORE_ACC_DPD), WPAD_ERR_NO_CONTROLLER);

  ASSERT_EQ(WPADSetDataFormat(0, WPAD_FMT_CORE_ACC_DPD), WPAD_ERR_NONE);
  WPADStatus core{};
  WPADRead(0, &core);
  EXPECT_EQ(core.button, WPAD_BUTTON_B | WPAD_BUTTON_Z);
  EXPECT_EQ(core.accX, 1);
  EXPECT_EQ(core.accZ, 3);
  EXPECT_EQ(core.dev, WPAD_DEV_NUNCHUK);
  EXPECT_EQ(core.err, WPAD_ERR_NONE);
  // The pointer at the centre: the sensor bar's two points around the
  // camera frame's centre, then empty slots.
  EXPECT_EQ(core.obj[0].x, 412);
  EXPECT_EQ(core.obj[0].y, 384);
  EXPECT_EQ(core.obj[1].x, 612);
  EXPECT_EQ(core.obj[0].size, WPAD_DPD_POINT_SIZE);
  EXPECT_EQ(core.obj[2].size, 0);

  ASSERT_EQ(WPADSetDataFormat(0, WPAD_FMT_NUNCHUK_ACC_DPD), WPAD_ERR_NONE);
  WPADFSStatus fs{};
  WPADRead(0, &fs);
  EXPECT_EQ(fs.fsStickX, 36);  // 0.5 x 72
  EXPECT_EQ(fs.fsStickY, -72);
  EXPECT_EQ(fs.fsAccX, 4);
  EXPECT_EQ(fs.fsAccZ, 6);
  EXPECT_EQ(fs.accY, 2);

  // A format without accelerations or points leaves them 0.
  ASSERT_EQ(WPADSetDataFormat(0, WPAD_FMT_CORE), WPAD_ERR_NONE);
  WPADStatus plain{};
  plain.accX = 99;
  WPADRead(0, &plain);
  EXPECT_EQ(plain.accX, 0);
  EXPECT_EQ(plain.obj[0].size, 0);
  EXPECT_EQ(plain.button, WPAD_BUTTON_B | WPAD_BUTTON_Z);

  // Nothing connected: no device and the probe's error.
  WPADStatus none{};
  WPADRead(3, &none);
  EXPECT_EQ(none.dev, WPAD_DEV_NONE);
  EXPECT_EQ(none.err, WPAD_ERR_NO_CONTROLLER);
}

TEST_F(Remotes, TheFormatReturnsToCoreOnReconnection) {
  Load("@0 connect 0\n@100t disconnect 0\n@200t connect 0\n");
  AdvanceTo(1);
  ASSERT_EQ(WPADSetDataFormat(0, WPAD_FMT_CORE_ACC_DPD), WPAD_ERR_NONE);
  AdvanceTo(300);
  EXPECT_EQ(WPADGetDataFormat(0), WPAD_FMT_CORE);
}

TEST_F(Remotes, GivenCameraPointsPlaceThePointer) {
  Load(
      "@0 connect 0\n"
      "@0 dpd 0 256 192 4 456 192 4\n"
      "@400000t dpd 0 256 192 4\n");
  KPADStatus s[KPAD_MAX_READ_BUFS];
  AdvanceTo(P);
  ASSERT_EQ(KPADRead(0, s, 10), 1);
  EXPECT_EQ(s[0].dpd_valid_fg, 1);
  EXPECT_FLOAT_EQ(s[0].pos.x, (512.0f - 356.0f) / 512.0f);
  EXPECT_FLOAT_EQ(s[0].pos.y, -0.5f);
  AdvanceTo(2 * P);
  ASSERT_EQ(KPADRead(0, s, 10), 1);
  EXPECT_EQ(s[0].dpd_valid_fg, 0);  // one point is not enough
}

TEST_F(Remotes, ALongGapKeepsTheLastTenSamplesAndTheScriptsEffects) {
  // An hour of virtual time: the script's events inside it still apply in order.
  Load(
      "@0 connect 0\n"
      "@1000000000t hold 0 a\n"
      "@2000000000t hold 0 a b\n"
      "@200000000000t hold 0 b\n");
  KPADStatus s[KPAD_MAX_READ_BUFS];
  AdvanceTo(3000000000);
  ASSERT_EQ(KPADRead(0, s, 10), 10);
  for (const KPADStatus& k : s) EXPECT_EQ(k.hold, u32{WPAD_BUTTON_A | WPAD_BUTTON_B});
  // Pressed long before the kept samples: only the newest, which reports
  // every press since the last read, still says so.
  EXPECT_EQ(s[0].trig, u32{WPAD_BUTTON_A | WPAD_BUTTON_B});
  for (int i = 1; i < 10; ++i) EXPECT_EQ(s[i].trig, 0u) << i;
  AdvanceTo(200000000000 + P);
  ASSERT_GE(KPADRead(0, s, 10), 1);
  EXPECT_EQ(s[0].hold, u32{WPAD_BUTTON_B});
  EXPECT_EQ(s[0].release, u32{WPAD_BUTTON_A});
}

TEST_F(Remotes, KpadResetRestartsEdgesAndKeepsTheSamples) {
  Load("@0 connect 0\n@0 hold 0 1\n@0 connect 1\n");
  KPADStatus s[KPAD_MAX_READ_BUFS];
  AdvanceTo(3 * P);
  ASSERT_EQ(KPADRead(0, s, 10), 3);
  EXPECT_EQ(s[0].trig, u32{WPAD_BUTTON_1});  // pressed in the oldest sample of this read
  EXPECT_EQ(s[2].trig, u32{WPAD_BUTTON_1});
  AdvanceTo(5 * P);
  KPADReset();
  EXPECT_EQ(KPADRead(1, s, 10), 5);  // made before the reset: still there
  ASSERT_EQ(KPADRead(0, s, 10), 2);
  EXPECT_EQ(s[0].trig, 0u);
  AdvanceTo(6 * P);
  ASSERT_EQ(KPADRead(0, s, 10), 1);
  EXPECT_EQ(s[0].trig, u32{WPAD_BUTTON_1});  // taken against no buttons
}

TEST_F(Remotes, InfoQueriesAnswerLaterOnTheInterruptThread) {
  Load("@0 connect 1\n@0 battery 1 1\n@0 extension 1 nunchuk\n");
  static std::atomic<int> calls{0};
  static std::atomic<s32> lastChan{-1}, lastResult{99};
  static std::thread::id callbackThread;
  calls = 0;
  struct Cb {
    static void Answer(s32 chan, s32 result) {
      callbackThread = std::this_thread::get_id();
      lastChan = chan;
      lastResult = result;
      ++calls;
    }
  };
  WPADInfo info{};
  info.battery = 9;
  EXPECT_EQ(WPADGetInfoAsync(0, &info, Cb::Answer), WPAD_ERR_NO_CONTROLLER);
  EXPECT_EQ(WPADGetInfoAsync(1, &info, Cb::Answer), WPAD_ERR_NONE);
  console::host::AdvanceClock(WPAD_INFO_LATENCY - 1);
  EXPECT_EQ(calls, 0);  // the answer takes its time
  console::host::AdvanceClock(1);
  console::host::WaitForRemoteCallbacks();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lastChan, 1);
  EXPECT_EQ(lastResult, WPAD_ERR_NONE);
  EXPECT_NE(callbackThread, std::this_thread::get_id());
  EXPECT_EQ(info.battery, 1);
  EXPECT_TRUE(info.lowBat);
  EXPECT_TRUE(info.attach);

  // The answer reads the battery when it comes: each level as the script sets it.
  for (int level = 0; level <= 4; ++level) {
    std::string error;
    ASSERT_TRUE(console::host::LoadInputScriptText(
        "input-script 1\n@0 connect 1\n@0 battery 1 " + std::to_string(level) + "\n", &error));
    EXPECT_EQ(WPADGetInfoAsync(1, &info, Cb::Answer), WPAD_ERR_NONE);
    console::host::AdvanceClock(WPAD_INFO_LATENCY);
    console::host::WaitForRemoteCallbacks();
    EXPECT_EQ(info.battery, level);
    EXPECT_EQ(info.lowBat != 0, level < 2);
  }
}

TEST_F(Remotes, OneQueryAtATimeAndAResetCancelsIt) {
  Load("@0 connect 0\n");
  AdvanceTo(1);
  WPADInfo info{};
  EXPECT_EQ(WPADGetInfoAsync(0, &info, nullptr), WPAD_ERR_NONE);
  EXPECT_EQ(WPADGetInfoAsync(0, &info, nullptr), WPAD_ERR_BUSY);
  console::host::AdvanceClock(WPAD_INFO_LATENCY);
  console::host::WaitForRemoteCallbacks();
  EXPECT_EQ(info.battery, WPAD_BATTERY_MAX);
  EXPECT_EQ(WPADGetInfoAsync(0, &info, nullptr), WPAD_ERR_NONE);
  // A reset cancels the pending query: no answer comes.
  info.battery = 9;
  console::host::ResetRemotes();
  console::host::AdvanceClock(WPAD_INFO_LATENCY);
  console::host::WaitForRemoteCallbacks();
  EXPECT_EQ(info.battery, 9);
}

TEST_F(Remotes, StatusAndShutdown) {
  EXPECT_EQ(WPADGetStatus(), WPAD_STATE_DISABLED);
  KPADInit();
  EXPECT_EQ(WPADGetStatus(), WPAD_STATE_SETUP);
  Load("@0 connect 0\n");
  AdvanceTo(1);
  WPADControlMotor(0, WPAD_MOTOR_RUMBLE);
  EXPECT_TRUE(console::host::GetRemoteMotor(0));
  WPADShutdown();
  EXPECT_FALSE(console::host::GetRemoteMotor(0));
  EXPECT_EQ(WPADGetStatus(), WPAD_STATE_DISABLING);
  AdvanceTo(1 + P - 1);
  EXPECT_EQ(WPADGetStatus(), WPAD_STATE_DISABLING);
  AdvanceTo(1 + P);
  EXPECT_EQ(WPADGetStatus(), WPAD_STATE_DISABLED);
}

TEST_F(Remotes, MotorsRunOnlyWhileConnected) {
  Load("@0 connect 2\n@100t disconnect 2\n");
  AdvanceTo(1);
  WPADControlMotor(2, WPAD_MOTOR_RUMBLE);
  EXPECT_TRUE(console::host::GetRemoteMotor(2));
  WPADControlMotor(2, WPAD_MOTOR_STOP);
  EXPECT_FALSE(console::host::GetRemoteMotor(2));
  WPADControlMotor(2, WPAD_MOTOR_RUMBLE);
  AdvanceTo(100);
  WPADProbe(2, nullptr);
  EXPECT_FALSE(console::host::GetRemoteMotor(2));
  EXPECT_EQ(console::host::GetRemoteMotorCalls(2), 3u);
}

TEST_F(Remotes, LiveSourcesApplyAfterTheScript) {
  struct PressHome : console::host::RemoteInputSource {
    void Apply(s32 chan, s64, console::host::RemoteInput* in) override {
      if (chan != 3) return;
      in->connected = true;
      in->buttons |= WPAD_BUTTON_HOME;
      in->stickX = 7.0f;  // out of range: the library clamps it
    }
  } source;
  Load("@0 connect 3 nunchuk\n@0 hold 3 a\n");
  console::host::AddRemoteInputSource(&source);
  AdvanceTo(P);
  KPADStatus s[KPAD_MAX_READ_BUFS];
  ASSERT_EQ(KPADRead(3, s, 10), 1);
  EXPECT_EQ(s[0].hold, u32{WPAD_BUTTON_A | WPAD_BUTTON_HOME});
  EXPECT_EQ(s[0].stick.x, 1.0f);
  console::host::RemoveRemoteInputSource(&source);
  AdvanceTo(2 * P);
  ASSERT_EQ(KPADRead(3, s, 10), 1);
  EXPECT_EQ(s[0].hold, u32{WPAD_BUTTON_A});
  EXPECT_EQ(s[0].release, u32{WPAD_BUTTON_HOME});
}

}  // namespace
