// The resampler and the time stretch.
#include <algorithm>

#include "mixer_fixture.h"
#include "writers/time_stretch_writer.h"

namespace {
using namespace mixer_test;
namespace W = quillmoor::writers;

using Resampler = HeapFixture;

TEST_F(Resampler, UnityPassesTheInputThroughWithFourAhead) {
  Feed feed(Ramp(400));
  RSFSTATE rs{};
  // The 16.16 pitch (0x10000 is 1.0) and the link to the feed must be in place before the first
  // Pull.
  SFILTER_rsfinit(&rs.sfn, 0, 0);
  SFILTER_rsfsetpitch(&rs.sfn, 0x10000);
  rs.sfn.pfnnext = &feed.sfn;
  std::vector<float> all;
  // With the 4 samples ahead these sizes pull 217 in all, so the 400-sample ramp never runs out.
  const std::int32_t sizes[] = {96, 20, 96, 1};
  std::vector<std::int32_t> asked;
  for (std::int32_t n : sizes) {
    std::int32_t r = 0;
    const std::vector<float> out = Pull(&rs.sfn, n, &r);
    EXPECT_EQ(r, n);
    asked.push_back(feed.lastAsked);
    all.insert(all.end(), out.begin(), out.end());
  }
  EXPECT_EQ(asked, (std::vector<std::int32_t>{100, 20, 96, 1}));
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<float>(i + 1)) << i;
}

TEST_F(Resampler, OtherPitchesInterpolateAndCarryTheirPosition) {
  // Half speed: every second output lies halfway between two inputs.
  Feed feed(Ramp(400));
  RSFSTATE rs{};
  SFILTER_rsfinit(&rs.sfn, 0, 0);
  SFILTER_rsfsetpitch(&rs.sfn, 0x8000);
  rs.sfn.pfnnext = &feed.sfn;
  std::vector<float> all;
  std::vector<std::int32_t> asked;
  for (int block = 0; block < 3; ++block) {
    const std::vector<float> out = Pull(&rs.sfn, 96);
    asked.push_back(feed.lastAsked);
    all.insert(all.end(), out.begin(), out.end());
  }
  // At half speed 96 outputs move the position on by 48 inputs.
  EXPECT_EQ(asked, (std::vector<std::int32_t>{52, 48, 48}));  // the first call pulls 4 more
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_NEAR(all[i], 1.0f + 0.5f * static_cast<float>(i), 1e-3f) << i;

  // Switching back to unity at a block boundary goes on from the position.
  SFILTER_rsfsetpitch(&rs.sfn, 0x10000);
  // Three blocks of 96 at 0.5 used 144 inputs, so the next sample is 1 + 144 = 145.
  const std::vector<float> next = Pull(&rs.sfn, 8);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(next[static_cast<std::size_t>(i)], 145.0f + static_cast<float>(i), 1e-3f);
}

TEST_F(Resampler, PitchZeroRepeatsTheCurrentSample) {
  Feed feed(Ramp(400, 7.0f));
  RSFSTATE rs{};
  SFILTER_rsfinit(&rs.sfn, 0, 0);
  SFILTER_rsfsetpitch(&rs.sfn, 0);
  rs.sfn.pfnnext = &feed.sfn;
  // The position never moves at pitch 0, so the second block comes from samples already held and
  // pulls nothing.
  for (int block = 0; block < 2; ++block) {
    const std::vector<float> out = Pull(&rs.sfn, 96);
    for (float v : out) ASSERT_EQ(v, 7.0f);
  }
  EXPECT_EQ(feed.pulls, 1);  // only the first call's 4 look-ahead samples
  EXPECT_EQ(feed.lastAsked, 4);
}

TEST_F(Resampler, AnEndedUpstreamIsPassedOn) {
  Feed feed;
  feed.answer = -1;
  RSFSTATE rs{};
  SFILTER_rsfinit(&rs.sfn, 0, 0);
  SFILTER_rsfsetpitch(&rs.sfn, 0x18000);
  rs.sfn.pfnnext = &feed.sfn;
  std::int32_t r = 0;
  Pull(&rs.sfn, 96, &r);
  EXPECT_EQ(r, -1);
}

// Drives the time stretch alone over a Feed: Side builds the side data, and Run pulls blocks
// through the filter and leaves a copy of its last state in state_ for the tests to inspect.
class Stretch : public HeapFixture {
 protected:
  // Side data: W, the total, and action bytes.
  static std::vector<std::uint8_t> Side(std::int32_t w, std::uint32_t total, std::vector<std::uint8_t> actions) {
    // W is stored halved in one byte, so it must be even and at most 510; the total is big-endian.
    std::vector<std::uint8_t> sd = {0, static_cast<std::uint8_t>(w / 2), static_cast<std::uint8_t>(total >> 24),
                                    static_cast<std::uint8_t>(total >> 16), static_cast<std::uint8_t>(total >> 8),
                                    static_cast<std::uint8_t>(total)};
    sd.insert(sd.end(), actions.begin(), actions.end());
    return sd;
  }
  // Runs `input` through a stretch at `ratio` (4.12) until `frames` out.
  std::vector<float> Run(const std::vector<std::uint8_t>& sd, std::vector<float> input, std::int32_t ratio,
                         std::size_t frames, std::int32_t block = 96) {
    feed_ = Feed(std::move(input));
    auto* ts = static_cast<TIMESTRETCHSTATE*>(SNDMEMI_allocz(sizeof(TIMESTRETCHSTATE)));
    std::memset(static_cast<void*>(ts), 0, sizeof(TIMESTRETCHSTATE));
    EXPECT_TRUE(SFILTER_timestretchcheck(sd.data(), static_cast<std::int32_t>(sd.size())));
    SFILTER_timestretchinit(&ts->sfn, sd.data(), static_cast<std::int32_t>(sd.size()), -1);
    SFILTER_timestretchsetratio(&ts->sfn, ratio);
    ts->sfn.pfnnext = &feed_.sfn;
    std::vector<float> out;
    std::vector<float> a(2048 + 8), b(2048 + 8);
    // Each pass appends a whole block whatever the filter returns, so the loop ends and the output
    // is `frames` rounded up to a multiple of `block`.
    while (out.size() < frames) {
      const std::int32_t r = ts->sfn.filterfn(&ts->sfn, block, a.data() + 2, b.data() + 2, 0);
      EXPECT_EQ(r, block);
      out.insert(out.end(), b.begin() + 2, b.begin() + 2 + block);
    }
    // The copy must come before the restore and the free. Its psideband still points into the
    // caller's sd, so tests can subtract sd.data() to count the bytes used.
    state_ = *ts;
    SFILTER_timestretchrestore(&ts->sfn);
    SNDMEMI_free(ts);
    return out;
  }
  Feed feed_;
  TIMESTRETCHSTATE state_{};
};

TEST_F(Stretch, RatioOneCopiesEveryWindow) {
  const std::vector<float> in = Ramp(2000);
  const std::vector<std::uint8_t> sd = Side(100, 2000, std::vector<std::uint8_t>(20, 30));
  // 4096 is 1.0 in 4.12, and 2016 is 21 blocks of 96, which runs 16 samples past the input.
  const std::vector<float> out = Run(sd, in, 4096, 2016);
  for (std::size_t i = 0; i < 2000; ++i) ASSERT_EQ(out[i], in[i]) << i;
  for (std::size_t i = 2000; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f);  // the stretch's input is used up
  EXPECT_EQ(state_.framesleft, 0);
  // The nineteenth window has 200 samples left, exactly 2W, and still takes its byte; the
  // twentieth has 100 and takes none.
  EXPECT_EQ(state_.psideband - sd.data(), 6 + 19);  // the last window had fewer than 2W after it
}

TEST_F(Stretch, ShortenAndLengthenChangeTheLengthByTheRatioAndKeepThePitch) {
  // A 400 Hz tone (80-sample period); the writer finds splices a whole period long.
  std::vector<std::int16_t> tone(32000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(10000.0 * std::sin(2 * 3.14159265358979 * 400.0 * static_cast<double>(i) / 32000.0));
  const std::vector<std::uint8_t> sd = W::WriteTimeStretchData(tone, 120);
  // W 120 is stored as 60, and 32000 / 120 gives 266 whole windows with one action byte each.
  ASSERT_EQ(sd[1], 60);
  ASSERT_EQ(sd.size(), 6u + 32000u / 120u);
  std::vector<float> in(tone.begin(), tone.end());
  // 3277 / 4096 is about 0.8 and 5120 / 4096 is 1.25, so about 25,600 and 40,000 samples come out.
  // Asking for 48,000 goes past both, and trimming the zeros finds the end.
  for (const auto& c : {std::pair<std::int32_t, double>{3277, 0.8}, {5120, 1.25}}) {
    const std::vector<float> out = Run(sd, in, c.first, 48000);
    std::size_t end = out.size();
    while (end > 0 && out[end - 1] == 0.0f) --end;
    EXPECT_NEAR(static_cast<double>(end), 32000.0 * c.second, 32000.0 * c.second * 0.02) << c.second;
    int crossings = 0;
    for (std::size_t i = 1; i < end; ++i)
      if ((out[i - 1] < 0) != (out[i] < 0)) ++crossings;
    // A 400 Hz tone crosses zero 800 times a second; plain resampling to these lengths would give
    // about 1000 or 640.
    EXPECT_NEAR(crossings / (static_cast<double>(end) / 32000.0), 800.0, 16.0) << c.second;
  }
}

TEST_F(Stretch, ShortenStepsTakeTwoActionBytes) {
  const std::vector<std::uint8_t> sd = Side(20, 400, std::vector<std::uint8_t>(20, 0));  // d = 10
  Run(sd, Ramp(400), 2048, 96, 96);
  // At ratio 0.5 every step splices (the errors tie): 30 out for 40 in. Four
  // steps make the 96 asked for, with 24 kept for the next call.
  EXPECT_EQ(state_.psideband - sd.data() - 6, 8);
  // Each step takes two windows of 20, so 400 - 4 * 40 = 240 are left, and 4 * 30 - 96 = 24 are
  // over.
  EXPECT_EQ(state_.framesleft, 240);
  EXPECT_EQ(state_.outputsamples, 24);
}

TEST_F(Stretch, NearTheEndWindowsAreCopiedAndTheRestPassesStraight) {
  // 250 samples, W 100: the first window has 250 >= 2W ahead of it and may
  // splice; the second (150 left) is copied; the last 50 pass straight.
  const std::vector<std::uint8_t> sd = Side(100, 250, {0, 0});
  const std::vector<float> in = Ramp(250);
  const std::vector<float> out = Run(sd, in, 4096, 288, 96);
  for (std::size_t i = 0; i < 250; ++i) ASSERT_EQ(out[i], in[i]) << i;
  for (std::size_t i = 250; i < 288; ++i) ASSERT_EQ(out[i], 0.0f);
}

TEST_F(Stretch, SideDataIsCheckedBeforeUse) {
  EXPECT_FALSE(SFILTER_timestretchcheck(nullptr, 10));
  const std::vector<std::uint8_t> w0 = Side(0, 100, {0, 0, 0});
  EXPECT_FALSE(SFILTER_timestretchcheck(w0.data(), static_cast<std::int32_t>(w0.size())));
  const std::vector<std::uint8_t> few = Side(100, 1000, {0, 0, 0});  // 10 windows, 3 bytes
  EXPECT_FALSE(SFILTER_timestretchcheck(few.data(), static_cast<std::int32_t>(few.size())));
  // Five bytes cannot hold the six-byte header.
  EXPECT_FALSE(SFILTER_timestretchcheck(few.data(), 5));
  const std::vector<std::uint8_t> enough = Side(100, 1000, std::vector<std::uint8_t>(10, 255));  // d clamped to W
  EXPECT_TRUE(SFILTER_timestretchcheck(enough.data(), static_cast<std::int32_t>(enough.size())));
  // 1000 samples at 1.25 make about 1250, so 1344 (14 blocks) is enough to use up the input.
  const std::vector<float> out = Run(enough, Sine(300, 1000), 5120, 1344);
  EXPECT_EQ(state_.framesleft, 0);
}

TEST_F(Stretch, WithNothingCountedLeftTheInputPassesThrough) {
  // A total of 0 needs no action bytes, so the header alone passes the check in Run, and the 1.25
  // ratio then changes nothing.
  const std::vector<std::uint8_t> sd = Side(100, 0, {});
  const std::vector<float> in = Ramp(300);
  const std::vector<float> out = Run(sd, in, 5120, 288);
  for (std::size_t i = 0; i < 288; ++i) ASSERT_EQ(out[i], in[i]);
}

TEST_F(Stretch, LargeWindowsPullIntoTheirOwnBuffer) {
  // W 510 at 0.8 needs more than a block buffer holds.
  const std::vector<std::uint8_t> sd = Side(510, 20000, std::vector<std::uint8_t>(40, 100));
  // 510 is the largest W that Side can store (255 * 2); 20000 / 510 is 39 whole windows, within
  // the 40 action bytes.
  Run(sd, Sine(200, 20000), 3277, 960);
  EXPECT_GT(state_.srcBufSize, 0);
}

}  // namespace
