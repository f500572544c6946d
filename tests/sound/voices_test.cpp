// Voices: allocation and stealing, handles, groups, fades, envelopes, pitch,
// and what the driver hands the DSP voices.
#include "sound_fixture.h"

namespace {
using namespace sound_test;
namespace W = quillmoor::writers;

// Every channel carries the same tone. loopEnd names the last frame itself, so the default 3200
// frames loop over 0 to 3199 and the voice cannot run out while a test counts voices or ticks.
W::SoundTimbreDesc Timbre(int priority, std::size_t frames = 3200, bool loop = true, int channels = 1) {
  W::SoundTimbreDesc t;
  t.channels.assign(static_cast<std::size_t>(channels), Tone(500, frames));
  t.priority = priority;
  if (loop) {
    t.loopStart = 0;
    t.loopEnd = static_cast<std::int32_t>(frames) - 1;
  }
  return t;
}

class Voices : public SoundFixture {
 protected:
  // A bank with one patch per timbre.
  std::int32_t Bank(const std::vector<W::SoundTimbreDesc>& timbres) {
    W::SoundBankDesc desc;
    // One patch per timbre keeps the patch number passed to Play equal to the timbre's index in
    // the list.
    for (const auto& t : timbres) desc.patches.push_back({{t}});
    return AddBank(desc);
  }
  // Returns the handle, or a negative SNDERR code when no voice could be had, so callers check for
  // a value of at least 0 before using it.
  std::int32_t Play(std::int32_t bank, std::int32_t patch) {
    SNDPLAYOPTS opts;
    SNDplaysetdef(&opts);
    SNDSYS_entercritical();
    const std::int32_t h = SNDBANK_play(bank, patch, &opts);
    SNDSYS_leavecritical();
    return h;
  }
  // Runs n ticks of the 100 Hz server directly inside one critical section. Fades and envelopes
  // can then be stepped tick by tick without rendering any audio.
  void Servers(int n) {
    SNDSYS_entercritical();
    for (int i = 0; i < n; ++i) SNDSYSI_100hzserver();
    SNDSYS_leavecritical();
  }
};

TEST_F(Voices, StealingFollowsPriorityAgeAndTheEqualPriorityOption) {
  const struct {
    bool stealEqual;
    int channels;
    int priority;
    std::vector<int> stolen;  // priorities of the sounds that must go; empty for -9
  } cases[] = {
      {true, 1, 20, {10}},        // the lowest priority goes first
      {true, 2, 20, {10, 20}},    // then the older of the two 20s
      {false, 1, 20, {10}},       // only the 10 is below 20
      {false, 2, 20, {}},         // and one voice is not enough
      {true, 1, 5, {}},           // nothing at or below 5
      {true, 1, 30, {10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "steal equal " << c.stealEqual << ", " << c.channels << " channels at " << c.priority);
    // Four voices, which the four held sounds fill completely, so the fifth request can only
    // succeed by stealing.
    Install({8, 4, Snd::OUTPUTMODE_PROLOGIC2, c.stealEqual});
    // Patches 0 to 3 are the held sounds. Patch 4 is the request under test, the only one whose
    // priority and channel count vary.
    const std::int32_t bank = Bank({Timbre(10), Timbre(20), Timbre(20), Timbre(30), Timbre(c.priority, 3200, true, c.channels)});
    std::int32_t held[4];
    for (int i = 0; i < 4; ++i) {
      held[i] = Play(bank, i);
      ASSERT_GE(held[i], 0);
      Frames(4);  // later sounds are younger
    }
    const std::int32_t fresh = Play(bank, 4);
    if (c.stolen.empty()) {
      // In the case without equal stealing and with 2 channels at 20, the single 10 could be taken
      // but a second voice could not. The request must fail before it touches the 10.
      EXPECT_EQ(fresh, SNDERR_NOFREESLOT);
      for (std::int32_t h : held) EXPECT_EQ(SNDover(h), 0) << "a refused request changes nothing";
    } else {
      ASSERT_GE(fresh, 0);
      const int priorities[4] = {10, 20, 20, 30};
      std::vector<int> gone;
      for (int i = 0; i < 4; ++i)
        if (SNDover(held[i])) gone.push_back(priorities[i]);
      EXPECT_EQ(gone, c.stolen);
      // The list of priorities cannot tell the two 20s apart, so the age rule needs its own check
      // on held[1].
      if (c.channels == 2) {
        EXPECT_EQ(SNDover(held[1]), 1) << "the older 20 is taken";
      }
    }
    // Each case installs the system anew with its own steal option, so the previous one is taken
    // down first.
    SNDSYS_restore();
  }
}

TEST_F(Voices, PriorityAbove100IsNeverStolen) {
  // Two voices, both taken by sounds of priority 101. Even a request at 255 with equal stealing
  // switched on is refused.
  Install({8, 2, Snd::OUTPUTMODE_PROLOGIC2, true});
  const std::int32_t bank = Bank({Timbre(101), Timbre(255)});
  const std::int32_t a = Play(bank, 0);
  const std::int32_t b = Play(bank, 0);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(Play(bank, 1), SNDERR_NOFREESLOT);
  EXPECT_EQ(SNDover(a) + SNDover(b), 0);
}

TEST_F(Voices, HandlesRestartBeforeTurningNegative) {
  Install();
  std::int32_t handle = -1;
  SNDSYS_entercritical();
  // A handle holds the sequence above bit 8 and the voice in the low byte. One more step of 0x100
  // from 0x7FFFFF00 would give 0x80000000, which callers would read as an error, so the sequence
  // starts again at 0.
  SNDVOICEI_setsequence(0x7FFFFF00);  // the 8,388,607th allocation was the last below the sign
  const std::int32_t voice = SNDVOICEI_alloc(1, 10, &handle, 0, 8);
  SNDSYS_leavecritical();
  ASSERT_GE(voice, 0);
  EXPECT_GE(handle, 0);
  EXPECT_EQ(handle >> 8, 0);
  EXPECT_EQ(SNDVOICEI_get(handle), voice);
  // Adding 256 leaves the voice byte alone and changes only the sequence, so the lookup has to
  // compare the whole handle and not just its voice number.
  EXPECT_EQ(SNDVOICEI_get(handle + 256), SNDERR_INVALIDHANDLE) << "another sequence is a stale handle";
}

TEST_F(Voices, DetuneToLinear) {
  const struct {
    int cents;
    int linear;
  } cases[] = {{0, 4096}, {1200, 8192}, {-1200, 2048}, {2400, 16384}, {-2400, 1024}};
  // 4096 stands for an unchanged pitch and every 1200 cents double it. Whole octaves must come out
  // exact.
  for (const auto& c : cases) EXPECT_EQ(iSNDdetunetolinear(c.cents), c.linear) << c.cents;
  // Between octaves an approximation is accepted: 700 cents is about 6137 and may be off by 24,
  // roughly 0.4 percent.
  EXPECT_NEAR(iSNDdetunetolinear(700), 4096 * std::pow(2.0, 700 / 1200.0), 24);
  EXPECT_NEAR(iSNDdetunetolinear(-300), 4096 * std::pow(2.0, -300 / 1200.0), 24);
}

TEST_F(Voices, FadesLandOnTheirTargetAndANegativeTargetStops) {
  Install();
  const std::int32_t bank = Bank({Timbre(10)});
  const std::int32_t h = Play(bank, 0);
  ASSERT_GE(h, 0);
  SNDSYS_entercritical();
  SNDautovol(h, 4, 0);
  SNDSYS_leavecritical();
  const std::int32_t v = SNDVOICEI_get(h);
  // The fade is given 4 ticks, so after three it must still be above 0. The fourth lands on
  // exactly 0 and clears the step, or the volume would go on drifting.
  Servers(3);
  EXPECT_GT(sndgs.chan[v].programmedVol, 0.0f);
  Servers(1);
  EXPECT_EQ(sndgs.chan[v].programmedVol, 0.0f);
  EXPECT_EQ(sndgs.chan[v].fadePer100Hz, 0.0f);
  EXPECT_EQ(SNDover(h), 0) << "a fade to 0 keeps playing";
  SNDSYS_entercritical();
  // The first fade left the volume at 0, so it is raised again. From 127 to -20 in 4 ticks is
  // 36.75 a tick: 16.75 remains after three, and the fourth crosses 0.
  SNDvol(h, 127);
  SNDautovol(h, 4, -20);
  SNDSYS_leavecritical();
  Servers(3);
  EXPECT_EQ(SNDover(h), 0);
  Servers(1);
  EXPECT_EQ(SNDover(h), 1) << "crossing below 0 stops the sound";
}

TEST_F(Voices, EnvelopesHoldStepAndRelease) {
  Install();
  W::SoundTimbreDesc hold = Timbre(10);
  hold.envelope = {{-1, 100}};
  W::SoundTimbreDesc steps = Timbre(10);
  // Each segment is a duration in ticks and a target volume. This one rises from 0 to 127 in 4
  // ticks, holds at segment 1, and falls to 0 in 2 ticks once segment 2 is entered.
  steps.envelope = {{4, 127}, {-1, 127}, {2, 0}};
  steps.initialEnvVol = 0;
  steps.releaseEnvelope = 2;
  const std::int32_t bank = Bank({hold, steps});
  const std::int32_t a = Play(bank, 0);
  const std::int32_t b = Play(bank, 1);
  Servers(500);
  EXPECT_EQ(SNDover(a), 0) << "a negative duration holds for ever";
  const std::int32_t vb = SNDVOICEI_get(b);
  // envvol keeps its fraction in the low 16 bits, so the shift gives the whole volume.
  EXPECT_EQ(sndgs.chan[vb].envvol >> 16, 127);
  EXPECT_EQ(sndgs.chan[vb].curenvelope, 1);
  SNDSYS_entercritical();
  SNDrelease(b);
  SNDSYS_leavecritical();
  // The release takes effect in the call itself, before the next server tick.
  EXPECT_EQ(sndgs.chan[vb].curenvelope, 2);
  Servers(2);
  EXPECT_EQ(SNDover(b), 1) << "past the last segment the sound stops";
}

TEST_F(Voices, ThreeTimbresShareOneHandle) {
  Install();
  W::SoundBankDesc desc;
  desc.patches.push_back({{Timbre(10), Timbre(10), Timbre(10)}});
  W::SoundTimbreDesc high = Timbre(10);
  // Play uses the default key, which lies below 80, so this timbre is passed over and only its
  // neighbour sounds.
  high.keymin = 80;
  desc.patches.push_back({{Timbre(10), high}});
  const std::int32_t bank = AddBank(desc);
  const std::int32_t h = Play(bank, 0);
  ASSERT_GE(h, 0);
  int members = 0;
  std::uint8_t key = 0;
  for (std::int32_t v = 0; v < sndgs.voicestotal; ++v)
    if (sndgs.chan[v].status == 1) {
      ++members;
      key = sndgs.chan[v].patchkey;
    }
  EXPECT_EQ(members, 3);
  // A nonzero patchkey ties the voices of one patch together, which is how a single SNDstop below
  // reaches all three. A sound of one timbre keeps 0.
  EXPECT_NE(key, 0);
  EXPECT_EQ(sndgs.chan[SNDVOICEI_get(h)].ismaster, 1) << "the handle is the last timbre's";
  SNDSYS_entercritical();
  EXPECT_GE(SNDstop(h), 0);
  SNDSYS_leavecritical();
  for (std::int32_t v = 0; v < sndgs.voicestotal; ++v) EXPECT_EQ(sndgs.chan[v].status, 0);

  const std::int32_t single = Play(bank, 1);
  ASSERT_GE(single, 0);
  EXPECT_EQ(sndgs.chan[SNDVOICEI_get(single)].patchkey, 0) << "one timbre in range is a plain sound";
}

TEST_F(Voices, StereoSoundsIgnore3dPosition) {
  Install();
  const std::int32_t bank = Bank({Timbre(10, 3200, true, 2), Timbre(10)});
  const std::int32_t stereo = Play(bank, 0);
  const std::int32_t v = SNDVOICEI_get(stereo);
  // voices[] of the sound's main voice lists the voice of each channel. The two sit at minus and
  // plus 0x2000, and as an unsigned 16-bit angle the negative one reads 0xE000.
  const std::uint16_t az0 = sndgs.chan[sndgs.chan[v].voices[0]].azimuth;
  const std::uint16_t az1 = sndgs.chan[sndgs.chan[v].voices[1]].azimuth;
  EXPECT_EQ(az0, 0xE000);
  EXPECT_EQ(az1, 0x2000);
  // The call still reports success, so a caller need not know that the sound is stereo.
  EXPECT_EQ(SND3dpos(stereo, 0x4000, 0), v);
  EXPECT_EQ(sndgs.chan[sndgs.chan[v].voices[0]].azimuth, az0);
  const std::int32_t mono = Play(bank, 1);
  EXPECT_GE(SND3dpos(mono, 0x4000, 0x7000), 0);
  EXPECT_EQ(sndgs.chan[SNDVOICEI_get(mono)].azimuth, 0x4000);
  // The azimuth is taken as given, but the elevation is limited: 0x7000 becomes 0x3FFF.
  EXPECT_EQ(sndgs.chan[SNDVOICEI_get(mono)].elevation, 0x3FFF);
}

TEST_F(Voices, HardwarePrioritiesFollowTheSoundsPriority) {
  Install();
  // The cases fit three tenths of the sound's priority, rounded down and never below 1: 50 gives
  // 15, 100 gives 30. The top value 31 is left to sounds above 100, the ones that cannot be
  // stolen.
  const struct {
    int priority;
    u32 hardware;
  } cases[] = {{101, 31}, {50, 15}, {1, 1}, {0, 1}, {100, 30}};
  std::vector<W::SoundTimbreDesc> timbres;
  for (const auto& c : cases) timbres.push_back(Timbre(c.priority));
  const std::int32_t bank = Bank(timbres);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::int32_t h = Play(bank, static_cast<std::int32_t>(i));
    ASSERT_GE(h, 0);
    AXVPB* ax = SNDDRV_axvoice(SNDVOICEI_get(h));
    ASSERT_NE(ax, nullptr);
    EXPECT_EQ(ax->priority, cases[i].hardware) << cases[i].priority;
  }
}

TEST_F(Voices, DspAddressesOfPcmAndAdpcm) {
  Install();
  W::SoundTimbreDesc pcm = Timbre(10, 1000, false);
  std::vector<W::SoundTimbreDesc> timbres = {pcm};
  // ADPCM sounds whose computed end nibble falls on a frame header (low
  // nibble 0) and on its second nibble (1).
  std::vector<std::size_t> adpcmFrames;
  // The search ends up with 213, 214 and 215 frames, whose end nibbles are 0, 1 and 2. For 213:
  // 212 * 8 / 7 = 242, less 2 is 240, and 240 & 15 is 0.
  for (std::size_t frames = 200; adpcmFrames.size() < 3 && frames < 400; ++frames) {
    const std::uint32_t endNibble = static_cast<std::uint32_t>((frames - 1) * 8 / 7 - 2) & 15;
    if (endNibble == adpcmFrames.size() % 2 || (adpcmFrames.size() == 2 && endNibble > 1)) {
      W::SoundTimbreDesc t = Timbre(10, frames, false);
      t.format = W::SoundTimbreDesc::Format::DspAdpcm;
      timbres.push_back(t);
      adpcmFrames.push_back(frames);
    }
  }
  ASSERT_EQ(adpcmFrames.size(), 3u);
  const std::int32_t bank = Bank(timbres);
  const std::int32_t h = Play(bank, 0);
  AXVPB* ax = SNDDRV_axvoice(SNDVOICEI_get(h));
  ASSERT_NE(ax, nullptr);
  EXPECT_EQ(ax->addr.format, AX_PB_FORMAT_PCM16);
  // The last frame is 999 past the start and the end is set 2 before it, hence 997. The ADPCM end
  // below has the same 2 taken off.
  EXPECT_EQ(ax->addr.endAddress, ax->addr.currentAddress + 997);
  EXPECT_EQ(ax->addr.loopFlag, 0);
  EXPECT_EQ(ax->addr.loopAddress % 16, 0u) << "the silent buffer's 16-bit address";
  EXPECT_EQ(ax->adpcm.gain, 0x800);
  for (std::size_t i = 0; i < adpcmFrames.size(); ++i) {
    const std::int32_t ha = Play(bank, static_cast<std::int32_t>(i + 1));
    AXVPB* a = SNDDRV_axvoice(SNDVOICEI_get(ha));
    ASSERT_NE(a, nullptr);
    // Playback begins after the two header nibbles of the first ADPCM frame, so the frame itself
    // starts 2 earlier, on a multiple of 16.
    const std::uint32_t start = a->addr.currentAddress - 2;
    EXPECT_EQ(start % 16, 0u);
    const std::uint32_t computed = start + static_cast<std::uint32_t>((adpcmFrames[i] - 1) * 8 / 7) - 2;
    // Nibbles 0 and 1 hold a frame's header, not samples. An end that falls on them moves up to
    // nibble 2, so offsets 240 and 241 both become 242.
    const std::uint32_t expected = (computed & 15) == 0 ? computed + 2 : (computed & 15) == 1 ? computed + 1 : computed;
    EXPECT_EQ(a->addr.endAddress, expected) << adpcmFrames[i] << " frames, end nibble " << (computed & 15);
    EXPECT_GE(a->addr.endAddress & 15, 2u);
  }
}

TEST_F(Voices, TimbresFallBackToMainProcessorVoicesWhenTheDspHasNone) {
  Install();
  W::SoundTimbreDesc both = Timbre(10);
  both.rendermode = 0x0204;
  W::SoundTimbreDesc dspOnly = Timbre(10);
  const std::int32_t bank = Bank({both, dspOnly});
  console::host::SetAudioVoicesBusy(true);
  const std::int32_t h = Play(bank, 0);
  const std::int32_t refused = Play(bank, 1);
  // Cleared before the first ASSERT, which returns from the test on failure and would leave the
  // DSP marked busy.
  console::host::SetAudioVoicesBusy(false);
  ASSERT_GE(h, 0);
  EXPECT_GE(SNDVOICEI_get(h), 32) << "a main-processor voice";
  EXPECT_EQ(sndgs.chan[SNDVOICEI_get(h)].rendermode, 0x0024);
  EXPECT_EQ(refused, SNDERR_NOFREESLOT);
  // Voices 0 to 31 belong to the DSP. Both the fallback and the refusal must leave them free.
  for (std::int32_t v = 0; v < 32; ++v) EXPECT_EQ(sndgs.chan[v].status, 0) << "nothing half-started on the DSP";
}

TEST_F(Voices, TimeQueries) {
  Install();
  const std::int32_t bank = Bank({Timbre(10, 32000, false)});
  const std::int32_t h = Play(bank, 0);
  Frames(100);  // 0.3 s
  const std::int32_t left = SNDtimeremaining(h);
  // The sound lasts one second at 32000 Hz. The time left is in hundredths of a second, so 0.7 s
  // is 70, while the current time below is in milliseconds.
  EXPECT_NEAR(left, 70, 2);
  EXPECT_NEAR(SNDCTRL_getcurtime(h), 300, 10);
  EXPECT_EQ(SNDCTRL_getprogvol(h), 127);
  SNDSYS_entercritical();
  // A rate of 0 gives no time to compute, and both queries must answer with an error. The rate is
  // put back before the critical section ends, so the mixer does not see the 0.
  sndgs.chan[SNDVOICEI_get(h)].samplerate = 0;
  EXPECT_EQ(SNDtimeremaining(h), SNDERR_WRONGKIND);
  EXPECT_EQ(SNDCTRL_getcurtime(h), SNDERR_WRONGKIND);
  sndgs.chan[SNDVOICEI_get(h)].samplerate = 32000;
  SNDSYS_leavecritical();
  // A stale handle gives SNDERR_WRONGKIND here, not the SNDERR_INVALIDHANDLE of SNDVOICEI_get.
  EXPECT_EQ(SNDtimeremaining(h + 256), SNDERR_WRONGKIND);
  EXPECT_EQ(SNDCTRL_timemult(h + 256, 4096), 0);
}

}  // namespace
