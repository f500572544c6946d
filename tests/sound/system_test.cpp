// Options, installation and shutdown, error mapping, the critical section,
// the client tables and the speaker layout.
#include <cmath>

#include "sound_fixture.h"

namespace {
using namespace sound_test;

// Covers the two phases of SNDSYS_setopts. Before installation it accepts a request but limits it
// to the capabilities; afterwards the same request changes neither voice count.
TEST_F(SoundFixture, OptionsAreClampedBeforeInstallationAndFrozenAfter) {
  SNDSYSOPTS opts;
  ASSERT_EQ(SNDSYS_getopts(&opts), 0);
  EXPECT_EQ(opts.set.maxbanks, 16);
  EXPECT_EQ(opts.set.sndheapthreshold, 90);
  EXPECT_EQ(opts.cap.voicesdspmax, 48);
  EXPECT_EQ(opts.cap.rendermode[0], 0x220);
  EXPECT_EQ(opts.cap.rendermode[1], 0x24);
  // Both requests exceed their limits: 64 is cut to 32 and 100 to the 48 of voicesdspmax. The
  // total in sndgs follows at once, 32 + 48 = 80.
  opts.set.voicesmaincpu = 64;
  opts.set.voicesdsp = 100;
  SNDSYS_setopts(&opts);
  SNDSYS_getopts(&opts);
  EXPECT_EQ(opts.set.voicesmaincpu, 32);
  EXPECT_EQ(opts.set.voicesdsp, 48);
  EXPECT_EQ(sndgs.voicestotal, 80);

  Install();
  SNDSYS_getopts(&opts);
  // The values are read back after Install because installation sets its own counts; the total
  // drops from 80 to 40. The snapshot is therefore the state that the second oversized request
  // must leave untouched.
  const SNDSYSSET before = opts.set;
  opts.set.voicesmaincpu = 64;
  opts.set.voicesdsp = 100;
  SNDSYS_setopts(&opts);
  SNDSYS_getopts(&opts);
  EXPECT_EQ(opts.set.voicesmaincpu, before.voicesmaincpu);
  EXPECT_EQ(opts.set.voicesdsp, before.voicesdsp);
  EXPECT_EQ(sndgs.voicestotal, 40);
  EXPECT_EQ(opts.set.outputchannels, 4) << "the provider's surround mode runs four outputs";
}

TEST_F(SoundFixture, RestoreReportsHighWaterAndReinstallStartsFresh) {
  EXPECT_EQ(SNDSYS_restore(), SNDERR_NOTINSTALLED);
  Install();
  // The latency query depends on installation state: it answers an error while the system is
  // installed and 0 once it is restored.
  EXPECT_EQ(SNDPROFILE_outputlatency(), SNDERR_NOTSUPPORTED);
  // The return value has two meanings. A negative error comes back when nothing is installed,
  // otherwise a high-water figure, so the range check also proves that shutdown succeeded.
  const std::int32_t highwater = SNDSYS_restore();
  EXPECT_GT(highwater, 0);
  EXPECT_LT(highwater, 100);
  EXPECT_FALSE(Snd::System::IsInited());
  EXPECT_EQ(SNDPROFILE_outputlatency(), 0);
  Install();
  for (std::int32_t v = 0; v < sndgs.voicestotal; ++v) EXPECT_EQ(sndgs.chan[v].status, 0);
  EXPECT_EQ(sndgs.audiotick, 0u);
}

TEST_F(SoundFixture, PlatformStartFailureLeavesNothingInstalled) {
  SNDPLATFORM_injectstartfailure(SNDERR_DRIVER);
  // The storage is sized before data() is taken, since assign may move the buffer and leave
  // SetHeap with a stale pointer.
  heap_.assign(81920, 0);
  Snd::Memory::SetHeap(Snd::DEVICE_MAIN, heap_.data(), 81920);
  EXPECT_EQ(Snd::System::Init(0x00090A01), Snd::RESULT_OK) << "Init answers OK; IsInited tells";
  EXPECT_FALSE(Snd::System::IsInited());
  EXPECT_EQ(sndgs.chan, nullptr);
  EXPECT_EQ(SNDSYS_restore(), SNDERR_NOTINSTALLED);
  Install();
  EXPECT_TRUE(Snd::System::IsInited());
}

TEST_F(SoundFixture, OutputModesAndErrorMapping) {
  EXPECT_EQ(Snd::System::SetOutputMode(Snd::OUTPUTMODE_5POINT1), Snd::RESULT_ERR_INVOPT);
  EXPECT_EQ(Snd::System::SetOutputMode(Snd::OUTPUTMODE_STEREO), Snd::RESULT_OK);
  EXPECT_EQ(Snd::System::SetVoices(Snd::DEVICE_IOP, 4), Snd::RESULT_ERR_INVOPT);
  // The mapping loses information: -9 and -6 both become RESULT_ERR_MEMERROR, so a result cannot
  // be turned back into its code.
  const struct {
    std::int32_t code;
    Snd::Result result;
  } cases[] = {{0, Snd::RESULT_OK},          {-19, Snd::RESULT_ERR_FILEERROR},     {-18, Snd::RESULT_ERR_ALREADYINUSE},
               {-15, Snd::RESULT_ERR_UNSUPPORTEDOPT}, {-14, Snd::RESULT_ERR_NOTINIT}, {-10, Snd::RESULT_ERR_DRIVER},
               {-9, Snd::RESULT_ERR_MEMERROR}, {-6, Snd::RESULT_ERR_MEMERROR},     {-8, Snd::RESULT_ERR_INVPARAM},
               {-7, Snd::RESULT_ERR_INVDATAFORMAT}, {-12, Snd::RESULT_ERR_GENERAL}};
  for (const auto& c : cases) EXPECT_EQ(Snd::SndErrToResult(c.code), c.result) << c.code;
}

TEST_F(SoundFixture, CriticalSectionNestsAndClientTablesAreBounded) {
  Install();
  // Entry is counted, not flagged: three enters need three leaves before the count is back at 0.
  for (int i = 0; i < 3; ++i) SNDSYS_entercritical();
  EXPECT_EQ(sndgs.incritical, 3);
  for (int i = 0; i < 3; ++i) SNDSYS_leavecritical();
  EXPECT_EQ(sndgs.incritical, 0);

  static auto client = [](SNDUSERDATACBINFO*) {};
  // The same callback is added four times and gets slots 0 to 3, so duplicates are not merged. The
  // fifth is refused and the count stays at 4.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(SNDSYS_adduserdataclient(client), i);
  EXPECT_EQ(SNDSYS_adduserdataclient(client), SNDERR_NOFREESLOT);
  EXPECT_EQ(sndgs.numuserdataclients, 4);
  static int calls = 0;
  static auto tick = [] { ++calls; };
  SNDSYS_add100hzclient(tick);
  // The single expected call has to come from this service, because the client is removed before
  // the next one. Removal finds it by the same function pointer.
  SNDSYSI_timerservice(111);
  SNDSYS_remove100hzclient(tick);
  SNDSYSI_timerservice(111);
  EXPECT_EQ(calls, 1);
}

// Sharing 100 services evenly over 111 calls would give exactly 100; the expected count is one
// more. The critical section is held throughout, and the tick must still advance.
TEST_F(SoundFixture, TimerServiceRuns101ServersOver111Calls) {
  Install();
  SNDSYS_entercritical();
  for (int i = 0; i < 111; ++i) SNDSYSI_timerservice(111);
  EXPECT_EQ(sndgs.audiotick, 101u);
  SNDSYS_leavecritical();
}

// Gains per output for an azimuth, on a layout of `outputs`.
std::vector<float> Gains(int azimuth, int outputs) {
  // SNDI_aztospkrvol is given no length, so the buffer always has six entries. The -1 fill exposes
  // an output that was never written. The installed output mode decides the layout; `outputs` only
  // trims the result.
  std::vector<float> g(6, -1.0f);
  SNDI_aztospkrvol(azimuth, g.data());
  g.resize(static_cast<std::size_t>(outputs));
  return g;
}

TEST_F(SoundFixture, AzimuthGainsOnTwoAndFourOutputs) {
  Install({8, 32, Snd::OUTPUTMODE_STEREO, true});
  // Gains come in steps of 1/255: 255 * sin(45 degrees) is 180.3, rounded to 180, giving about
  // 0.7059. The unrounded 0.7071 would fail the 1e-6 tolerance.
  const float half = static_cast<float>(SNDI_ftoiround(255.0f * std::sin(3.14159265f / 4))) / 255.0f;
  // A full circle is 0x10000, so 0x4000 is a quarter turn towards output 0, the right one.
  // Straight behind equals straight ahead, and 0x40FF must give the same gains as 0x4000.
  const struct {
    int azimuth;
    std::vector<float> gains;
  } stereo[] = {{0, {half, half}}, {0x4000, {1.0f, 0.0f}}, {0xC000, {0.0f, 1.0f}}, {0x8000, {half, half}}, {0x40FF, {1.0f, 0.0f}}};
  for (const auto& c : stereo) {
    const auto g = Gains(c.azimuth, 2);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(g[i], c.gains[i], 1e-6) << std::hex << c.azimuth << " output " << i;
  }
  EXPECT_EQ(Snd::mapChannelToOutput(Snd::CHANNEL_RIGHT), 0);
  EXPECT_EQ(Snd::mapChannelToOutput(Snd::CHANNEL_LEFT), 1);
  EXPECT_EQ(Snd::mapChannelToOutput(Snd::CHANNEL_CENTER), 6);
  // Options are frozen while installed, so each layout needs a restore before the next Install.
  SNDSYS_restore();

  Install();
  // 0x2000 is 45 degrees, where one speaker of the four carries everything.
  const auto quad = Gains(0x2000, 4);
  EXPECT_FLOAT_EQ(quad[0], 1.0f);
  for (int i = 1; i < 4; ++i) EXPECT_FLOAT_EQ(quad[i], 0.0f);
  EXPECT_EQ(Snd::mapChannelToOutput(Snd::CHANNEL_RIGHTSURROUND), 1);
  EXPECT_EQ(Snd::mapChannelToOutput(Snd::CHANNEL_LEFT), 3);
  // The pair sits symmetrically about zero: 0x10000 - 0x2000 = 0xE000.
  EXPECT_EQ(sndgs.srcchancfg3d[1][0], 0xE000);
  EXPECT_EQ(sndgs.srcchancfg3d[1][1], 0x2000);
  SNDSYS_restore();

  Install({8, 32, Snd::OUTPUTMODE_MONO, true});
  // With one output the direction has no effect, and the gain stays at 127/255, about 0.498.
  for (int az : {0, 0x4000, 0x8000, 0xC000}) EXPECT_FLOAT_EQ(Gains(az, 1)[0], 127.0f / 255.0f);
  for (int ch = Snd::CHANNEL_CENTER; ch < Snd::CHANNEL_MAX; ++ch)
    EXPECT_EQ(Snd::mapChannelToOutput(static_cast<Snd::Channel>(ch)), 6);
}

// There are 64 steps left of centre but only 63 to the right. A fixed step of 0x100 would end at
// 0x3F00, so the right side must be stretched to reach 0x3FFF.
TEST(SoundPan, PanToAzimuth) {
  EXPECT_EQ(SNDI_pantoazimuth(0), 0xC000);
  EXPECT_EQ(SNDI_pantoazimuth(64), 0);
  EXPECT_EQ(SNDI_pantoazimuth(127), 0x3FFF);
}

}  // namespace
