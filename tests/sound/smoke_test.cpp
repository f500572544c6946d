/*
 * Plays a one-patch PCM bank on the virtual clock and checks that it is heard, then ends.
 */
#include "sound_fixture.h"

namespace {
using namespace sound_test;
namespace W = quillmoor::writers;

TEST_F(SoundFixture, PcmTonePlaysAndEnds) {
  Install();
  W::SoundBankDesc desc;
  W::SoundTimbreDesc t;
  t.channels = {Tone(1000, 3200)};
  desc.patches.push_back({{t}});
  const std::int32_t bank = AddBank(desc);
  SNDPLAYOPTS opts;
  SNDplaysetdef(&opts);
  const std::int32_t h = SNDBANK_play(bank, 0, &opts);
  ASSERT_GE(h, 0);
  // Ten 3 ms frames reach 30 ms of a 100 ms tone; the 60 after the peak check run past its end.
  Frames(10);
  EXPECT_EQ(SNDover(h), 0);
  s16 frames[4 * 96 * 4];
  u32 got = 0;
  console::host::AudioRecentFrames(4, frames, &got);
  int peak = 0;
  for (u32 i = 0; i < got * 96 * 4; ++i) peak = std::max(peak, std::abs(frames[i]));
  EXPECT_GT(peak, 1000);
  Frames(60);
  EXPECT_EQ(SNDover(h), 1);
  EXPECT_GE(SNDSYS_restore(), 0);
}
}  // namespace
