// The KZLayer3 writer: libmp3lame's frames repacked into records and back,
// checked against libmpg123 as the reference decoder.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sound/kzlayer3_format.h"
#include "writers/kzlayer3_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace K = kzlayer3;
using Bytes = std::vector<std::uint8_t>;

// The reference decoder's interleaved output, without gapless trimming.
std::vector<std::int16_t> Mpg123Decode(const Bytes& mp3) {
  mpg123_init();
  int err = 0;
  mpg123_handle* h = mpg123_new(nullptr, &err);
  EXPECT_NE(h, nullptr);
  if (!h) return {};
  mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
  mpg123_open_feed(h);
  std::vector<std::int16_t> out;
  std::vector<unsigned char> buf(1 << 16);
  std::size_t done = 0;
  int r = mpg123_decode(h, mp3.data(), mp3.size(), buf.data(), buf.size(), &done);
  for (;;) {
    const auto* s = reinterpret_cast<const std::int16_t*>(buf.data());
    out.insert(out.end(), s, s + done / 2);
    if (r == MPG123_NEED_MORE || r == MPG123_ERR || r == MPG123_DONE) break;
    r = mpg123_decode(h, nullptr, 0, buf.data(), buf.size(), &done);
  }
  mpg123_delete(h);
  return out;
}

std::vector<std::vector<std::int16_t>> Music(int channels, std::size_t n, int rate) {
  std::vector<std::vector<std::int16_t>> s(static_cast<std::size_t>(channels), std::vector<std::int16_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    s[0][i] = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265 * 220 * t) + 3000 * std::sin(2 * 3.14159265 * 1170 * t));
    if (channels == 2) s[1][i] = static_cast<std::int16_t>(6000 * std::sin(2 * 3.14159265 * 330 * t));
  }
  return s;
}

struct Case {
  int channels, rate, kbps;
};

class KzLayer3Writer : public ::testing::TestWithParam<Case> {};

// Records rebuilt into standard frames decode to exactly what the encoder's
// own frames decode to; dropping the 1105 samples of latency aligns the
// decoded sound with its source (the best lag of the error is 1105).
TEST_P(KzLayer3Writer, RecordsRoundTripAndAlign) {
  const Case c = GetParam();
  const std::size_t n = static_cast<std::size_t>(c.rate);  // one second
  const auto source = Music(c.channels, n, c.rate);
  W::KzLayer3Encoded e;
  std::string error;
  ASSERT_TRUE(W::EncodeKzLayer3(source, c.rate, c.kbps, &e, &error)) << error;
  EXPECT_GE(e.recordOffsets.size() * K::kGranuleSamples, n + K::kLatency);
  // Every record: lead byte, the stream's version, rate and mode (the mode
  // extension changes with joint stereo), alternating granules for MPEG-1.
  const bool mpeg1 = (e.records[1] >> 6) == K::kVersionMpeg1;
  for (std::size_t i = 0; i < e.recordOffsets.size(); ++i) {
    const std::uint8_t* r = e.records.data() + e.recordOffsets[i];
    ASSERT_EQ(r[1] & 0xFC, e.records[1] & 0xFC) << i;
    ASSERT_EQ(r[2] >> 7, mpeg1 ? static_cast<int>(i % 2) : 0) << i;
  }
  Bytes back;
  ASSERT_TRUE(W::RepackKzLayer3ToMp3(e.records, &back, &error)) << error;
  const auto original = Mpg123Decode(e.mp3);
  const auto rebuilt = Mpg123Decode(back);
  ASSERT_FALSE(original.empty());
  ASSERT_EQ(rebuilt.size(), original.size());
  EXPECT_EQ(rebuilt, original);

  const std::size_t ch = static_cast<std::size_t>(c.channels);
  int best = -1;
  double bestError = 1e300, signal = 0.0;
  for (std::size_t i = 2000; i < n - 2000; ++i) signal += double(source[0][i]) * source[0][i];
  for (int lag = 0; lag < 2500; ++lag) {
    double err = 0.0;
    for (std::size_t i = 2000; i < n - 2000; ++i) {
      const double d = rebuilt[(i + static_cast<std::size_t>(lag)) * ch] - source[0][i];
      err += d * d;
    }
    if (err < bestError) {
      bestError = err;
      best = lag;
    }
  }
  EXPECT_EQ(best, K::kLatency);
  // The tolerance of the codec itself: 15 dB on these tones at the rates used.
  EXPECT_GT(10.0 * std::log10(signal / bestError), 15.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, KzLayer3Writer,
                         ::testing::Values(Case{2, 44100, 128}, Case{1, 32000, 64}, Case{2, 22050, 64}, Case{1, 11025, 32}));

TEST(KzLayer3Packets, FirstPacketCoversTheLatency) {
  const auto source = Music(2, 30000, 32000);
  W::KzLayer3Encoded e;
  std::string error;
  ASSERT_TRUE(W::EncodeKzLayer3(source, 32000, 96, &e, &error)) << error;
  const auto packets = W::KzLayer3StreamPackets(e, 4);
  ASSERT_GE(packets.size(), 2u);
  std::uint32_t total = 0;
  for (const auto& p : packets) {
    total += p.frames;
    ASSERT_EQ(p.channels.size(), 2u);
    EXPECT_EQ(p.channels[0], p.channels[1]);  // one frame stream for the pair
  }
  EXPECT_EQ(packets[0].frames, 4u * K::kGranuleSamples - K::kLatency);
  EXPECT_EQ(packets[1].frames, 4u * K::kGranuleSamples);
  EXPECT_EQ(total, 30000u);
}

TEST(KzLayer3Packets, DamagedRecordsAreRefused) {
  const auto source = Music(1, 8000, 32000);
  W::KzLayer3Encoded e;
  std::string error;
  ASSERT_TRUE(W::EncodeKzLayer3(source, 32000, 64, &e, &error)) << error;
  Bytes back;
  Bytes cut(e.records.begin(), e.records.begin() + static_cast<std::ptrdiff_t>(e.recordOffsets[1] - 1));
  EXPECT_FALSE(W::RepackKzLayer3ToMp3(cut, &back, &error));
  Bytes reserved = e.records;
  reserved[1] = static_cast<std::uint8_t>((reserved[1] & 0x3F) | 0x40);  // version id 1
  EXPECT_FALSE(W::RepackKzLayer3ToMp3(reserved, &back, &error));
  EXPECT_NE(error.find("header byte"), std::string::npos) << error;
  Bytes twice = e.records;
  twice.insert(twice.end(), e.records.begin(), e.records.begin() + static_cast<std::ptrdiff_t>(e.recordOffsets[1]));
  EXPECT_FALSE(W::RepackKzLayer3ToMp3(twice, &back, &error));  // granule 0 where granule 1 belongs
}

}  // namespace
