// What comes out of the buses: a tone's pitch and length, the four outputs'
// equal-power gains for an azimuth, a fade's steps.
#include "sound_fixture.h"

namespace {
using namespace sound_test;
namespace W = quillmoor::writers;

// The last `frames` frames of one output channel (L 0, R 1, SL 2, SR 3).
std::vector<s16> Output(u32 frames, int channel) {
  std::vector<s16> all(frames * AX_FRAME_SAMPLES * 4);
  u32 got = 0;
  console::host::AudioRecentFrames(frames, all.data(), &got);
  std::vector<s16> out;
  for (u32 i = 0; i < got * AX_FRAME_SAMPLES; ++i) out.push_back(all[i * 4 + static_cast<u32>(channel)]);
  return out;
}

int Crossings(const std::vector<s16>& s) {
  int n = 0;
  for (std::size_t i = 1; i < s.size(); ++i)
    if ((s[i - 1] < 0) != (s[i] < 0)) ++n;
  return n;
}

int Peak(const std::vector<s16>& s) {
  int p = 0;
  for (s16 v : s) p = std::max(p, std::abs(static_cast<int>(v)));
  return p;
}

class Heard : public SoundFixture {
 protected:
  std::int32_t PlayTone(double hz, std::uint16_t pitch = 4096, std::uint16_t azimuth = 0) {
    W::SoundBankDesc desc;
    W::SoundTimbreDesc t;
    t.channels = {Tone(hz, 32000, 0.5)};
    t.loopStart = 0;
    t.loopEnd = 31999;
    desc.patches.push_back({{t}});
    const std::int32_t bank = AddBank(desc);
    SNDPLAYOPTS opts;
    SNDplaysetdef(&opts);
    opts.pitchmult = pitch;
    opts.azimuth = azimuth;
    SNDSYS_entercritical();
    const std::int32_t h = SNDBANK_play(bank, 0, &opts);
    SNDSYS_leavecritical();
    return h;
  }
};

TEST_F(Heard, PitchFollowsTheMultiplier) {
  Install();
  const struct {
    std::uint16_t pitch;
    int crossings;  // over 30 frames (90 ms) of a 500 Hz tone
  } cases[] = {{4096, 90}, {8192, 180}, {2048, 45}};
  for (const auto& c : cases) {
    const std::int32_t h = PlayTone(500, c.pitch);
    Frames(40);
    EXPECT_NEAR(Crossings(Output(30, 0)), c.crossings, 3) << c.pitch;
    SNDSYS_entercritical();
    SNDstop(h);
    SNDSYS_leavecritical();
    Frames(4);
  }
}

TEST_F(Heard, FourOutputsCarryTheSurroundRowOfTheAzimuth) {
  Install();
  const struct {
    std::uint16_t azimuth;
    double fl, fr, sl, sr;  // surround table rows / 32767
  } cases[] = {{0x0000, 23170, 23170, 0, 0}, {0x8000, 0, 0, 23170, 23170}, {0x2000, 0, 32767, 0, 0}};
  for (const auto& c : cases) {
    const std::int32_t h = PlayTone(400, 4096, c.azimuth);
    Frames(12);
    const double full = 0.5 * 32767 * 258 * 127 / 32767.0;  // the tone at 258 x vol x dry
    const double want[4] = {c.fl, c.fr, c.sl, c.sr};
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_NEAR(Peak(Output(8, ch)), full * want[ch] / 32767.0, 200) << std::hex << c.azimuth << " output " << ch;
    SNDSYS_entercritical();
    SNDstop(h);
    SNDSYS_leavecritical();
    Frames(4);
  }
}

TEST_F(Heard, AFadeStepsDownAtTheServerRate) {
  Install();
  const std::int32_t h = PlayTone(400);
  Frames(12);
  const int before = Peak(Output(4, 0));
  SNDSYS_entercritical();
  SNDautovol(h, 10, 0);  // ten 100 Hz steps
  SNDSYS_leavecritical();
  Frames(17);  // about five server runs
  const int middle = Peak(Output(2, 0));
  EXPECT_LT(middle, before * 7 / 10);
  EXPECT_GT(middle, before * 3 / 10);
  Frames(40);
  EXPECT_LT(Peak(Output(2, 0)), before / 50);
  EXPECT_EQ(SNDover(h), 0);
}

}  // namespace
