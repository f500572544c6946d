// The VORNE decoder on hand-made frames whose output is known, its framing
// and feed rules, damaged data, and the project's encoder against it.
#include <gtest/gtest.h>

#include "mixer_fixture.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sound/kzxa.h"
#include "sound/vorne.h"
#include "sound/vorne_unpack.h"
#include "writers/vorne_encoder.h"

namespace {

namespace W = quillmoor::writers;
using namespace vorne;
using Bytes = std::vector<std::uint8_t>;

// A stream header and frames written field by field.
struct FrameWriter {
  // The methods write bits in stream order and check nothing, so the caller must keep the order:
  // one Header, then for each frame the Coefficients and four subframes, each a head followed by
  // codes for all its samples.
  W::VorneBitWriter w;
  // 15 bits, written once at the start of a stream. Later frames follow without another header.
  void Header(int mode, int threshold, int base, int growth) {
    w.Put(static_cast<std::uint32_t>(mode), 1);
    w.Put(static_cast<std::uint32_t>(threshold), 4);
    w.Put(static_cast<std::uint32_t>(base), 4);
    w.Put(static_cast<std::uint32_t>(growth), 6);
  }
  // Coefficient indices: k0 as given, every other coefficient 0.
  void Coefficients(int k0) {
    w.Put(static_cast<std::uint32_t>(k0), 6);
    // Zero is index 32 in the 6-bit fields and 16 in the 5-bit ones. Table entry 16 is -0.750198,
    // so a 5-bit field is not a plain index into that table.
    for (int i = 1; i < 4; ++i) w.Put(32, 6);
    for (int i = 4; i < 12; ++i) w.Put(16, 5);
  }
  void SubframeHead(int lag, int gain, int step) {
    // The lag is stored less 108: a field of 255 means 363 samples.
    w.Put(static_cast<std::uint32_t>(lag), 8);
    w.Put(static_cast<std::uint32_t>(gain), 4);
    w.Put(static_cast<std::uint32_t>(step), 6);
  }
  // Zeros to the end of a subframe (voiced code, from state 0) from `pos`.
  void ZerosToEnd(int pos, int step = 1) {
    while (pos < kSubframeSamples) {
      w.PutCode("11111111");
      // A run field of 63 stands for 70 zeros, so 7 is the shortest run this code can hold. From
      // position 0 two runs reach 140, and the decoder cuts the excess at 108. With step 2 each
      // zero covers two positions and one run is enough.
      w.Put(63, 6);
      pos += 70 * step;
    }
  }
  // A frame of no excitation at all.
  void SilentFrame(int k0 = 32) {
    // A k0 index below the voicing threshold selects the voiced codes, and any other the unvoiced
    // ones, where a single 0 bit is one zero sample. The comparison with 32 here only matches the
    // decoder when the header's threshold field is 0.
    Coefficients(k0);
    for (int sf = 0; sf < 4; ++sf) {
      SubframeHead(0, 0, 0);
      if (k0 < 32) ZerosToEnd(0);
      else for (int i = 0; i < kSubframeSamples; ++i) w.PutCode("0");
    }
  }
  Bytes Done() {
    Bytes b = w.Bytes();
    // Spare zero bytes after the last code, so the results of well-formed streams do not hang on
    // how the reader behaves at the end of its data.
    b.resize(b.size() + 4, 0);
    return b;
  }
};

std::vector<float> DecodeAll(Snd::CMTBLKDecf& d, int n) {
  // The odd fill value makes samples that were counted but never written stand out. The result is
  // cut to the count Decode returned, so a short decode shows up as a wrong size.
  std::vector<float> out(static_cast<std::size_t>(n), -12345.0f);
  float* p = out.data();
  const int got = d.Decode(&p, n);
  out.resize(static_cast<std::size_t>(got));
  return out;
}

std::vector<float> DecodeStream(const Bytes& data, int frames, int version, int wholeInit = 1) {
  Snd::CMTBLKDecf d;
  d.SetCodecVersion(version);
  // The last field is 1 for a new stream, whose header is read first, and 0 for one that continues
  // from the decoder's present state.
  Snd::MTFSTATE st{0, 0, wholeInit};
  d.SetState(&st, 0);
  EXPECT_EQ(d.Feed(data.data(), static_cast<int>(data.size()), frames), 0);
  return DecodeAll(d, frames);
}

TEST(VorneTables, ReflectionTableAndSteps) {
  // Entries 0 and 32 are both 0, though entry 1 is close to -1. That lets a test choose index 0
  // for voiced codes with a coefficient of zero.
  struct { int index; float value; } cases[] = {
      {0, 0.0f}, {1, -0.996776f}, {16, -0.750198f}, {19, -0.670635f}, {31, -0.051587f},
      {32, 0.0f}, {47, 0.724405f}, {63, 0.996776f}};
  for (auto c : cases) EXPECT_FLOAT_EQ(kCoeffTable.v[c.index], c.value) << "entry " << c.index;

  Snd::VORNESTATE_LUMETH s{};
  Snd::setheader(&s, 0, 0, 3, 0);
  EXPECT_EQ(s.voicing_threshold, 32);
  // The first step is 8 * (base + 1), so base 3 gives 32.
  EXPECT_EQ(s.stepval[0], 32.0f);
  // Compared exactly: each step has to be the previous one times the growth in float, as a power
  // computed directly could round differently.
  for (int i = 1; i < 64; ++i) EXPECT_EQ(s.stepval[i], s.stepval[i - 1] * 1.04f) << i;
  Snd::setheader(&s, 0, 15, 0, 63);
  // The threshold field is taken from 32: 32 - 15 = 17.
  EXPECT_EQ(s.voicing_threshold, 17);
  // The growth field adds thousandths to 1.04, so 63 gives 1.103 and the second step is 8.824.
  EXPECT_EQ(s.stepval[1], 8.0f * (1.04f + 0.001f * 63.0f));
}

TEST(VorneTables, DirectFormOfOneCoefficientIsItsNegative) {
  float k[12] = {0.5f};
  float a[12];
  Snd::reflectiontodirect(k, a);
  EXPECT_FLOAT_EQ(a[0], -0.5f);
  for (int i = 1; i < 12; ++i) EXPECT_EQ(a[i], 0.0f);
  // Two coefficients: a1 = -k0 (1 + k1), a2 = -k1.
  float k2[12] = {0.5f, -0.25f};
  Snd::reflectiontodirect(k2, a);
  EXPECT_FLOAT_EQ(a[0], -0.5f * 0.75f);
  EXPECT_FLOAT_EQ(a[1], 0.25f);
}

TEST(VorneFrames, NoExcitationIsSilence) {
  // Index 32 goes through the unvoiced codes and 16 through the voiced ones, so both code sets are
  // shown to give pure zeros.
  for (int k0 : {32, 16}) {
    FrameWriter f;
    f.Header(0, 0, 0, 0);
    f.SilentFrame(k0);
    f.SilentFrame(k0);
    const auto out = DecodeStream(f.Done(), 2 * kFrameSamples, 0);
    ASSERT_EQ(out.size(), 2u * kFrameSamples);
    for (float v : out) ASSERT_EQ(v, 0.0f) << "k0 index " << k0;
  }
}

TEST(VorneFrames, OnePulseThroughTheFirstCoefficientIsAOnePoleResponse) {
  FrameWriter f;
  f.Header(0, 0, 0, 0);
  // The coefficients glide from the previous frame's values, so a pulse in the first frame would
  // meet a moving filter. In the second frame they stay fixed and the response is a clean power
  // series.
  f.SilentFrame(16);  // steps the coefficients to their target
  f.Coefficients(16);
  f.SubframeHead(0, 0, 10);
  f.w.PutCode("10");  // +1 at position 0
  f.ZerosToEnd(1);
  for (int sf = 1; sf < 4; ++sf) {
    f.SubframeHead(0, 0, 0);
    f.ZerosToEnd(0);
  }
  const auto out = DecodeStream(f.Done(), 2 * kFrameSamples, 0);
  ASSERT_EQ(out.size(), 2u * kFrameSamples);
  Snd::VORNESTATE_LUMETH s{};
  Snd::setheader(&s, 0, 0, 0, 0);
  // Taken from the decoder's own step table: 8 * 1.04^10, about 11.84.
  const float pulse = s.stepval[10];
  const double pole = 0.750198;  // -k0
  for (int t = 0; t < 60; ++t) {
    const double want = pulse * std::pow(pole, t);
    // The response falls below any useful relative error within 60 samples, so the tolerance has a
    // fixed part scaled by the pulse as well as a relative one.
    EXPECT_NEAR(out[kFrameSamples + t], want, 1e-4 * pulse + 1e-3 * want) << t;
  }
}

// Excitation values come out unchanged through zero coefficients: value x 8
// with step base 0 and step index 0.
TEST(VorneFrames, ExcitationCodes) {
  FrameWriter f;
  f.Header(0, 0, 0, 0);
  f.Coefficients(0);  // entry 0 is 0, and index 0 is voiced
  // Subframe 0: an escape with no 1 bits (-7, +7), then +2 at 99 (state 1)
  // and a zero run that the subframe's end cuts to 8.
  f.SubframeHead(0, 0, 0);
  // After the escape prefix, a 0 ends the count of extra units and the next bit is the sign, 0 for
  // minus. With no units added the value is -7.
  f.w.PutCode("11111110");
  f.w.Put(0, 1);
  f.w.Put(0, 1);  // -7
  // The escape before this left the decoder in state 1, where the prefix is one bit shorter. Two 1
  // bits add 2 to the 7, the 0 ends the count and the final 1 makes it +9.
  f.w.PutCode("1111110");  // state 1 escape
  f.w.Put(1, 1);
  f.w.Put(1, 1);
  f.w.Put(0, 1);
  f.w.Put(1, 1);  // +9
  f.w.PutCode("00");  // state 0 again
  f.w.PutCode("11111111");
  f.w.Put(63, 6);  // 70 zeros: 3..72
  f.w.PutCode("11111111");
  // 19 + 7 = 26 zeros, which puts the next value exactly at 99.
  f.w.Put(19, 6);  // 26 zeros: 73..98
  f.w.PutCode("1101");  // +2 at 99, state 1
  f.w.PutCode("1111111");
  f.w.Put(63, 6);  // cut to 100..107
  // Subframe 1 starts in state 0: "10" is +1 (in state 1 it would begin -2).
  f.SubframeHead(0, 0, 0);
  f.w.PutCode("10");
  f.ZerosToEnd(1);
  for (int sf = 2; sf < 4; ++sf) {
    f.SubframeHead(0, 0, 0);
    f.ZerosToEnd(0);
  }
  // The decoder is set up here and not through DecodeStream, because its internal state is
  // inspected after decoding.
  Snd::CMTBLKDecf d;
  d.SetCodecVersion(0);
  Snd::MTFSTATE st{0, 0, 1};
  d.SetState(&st, 0);
  const Bytes data = f.Done();
  ASSERT_EQ(d.Feed(data.data(), static_cast<int>(data.size()), kFrameSamples), 0);
  DecodeAll(d, kFrameSamples);
  // With every coefficient 0 the output is the excitation itself.
  const float* y = d.State().data;
  for (int i = 0; i < kFrameSamples; ++i) {
    // Each value times the step of 8: -7 gives -56, +9 gives 72, +2 gives 16, and the +1 that
    // opens subframe 1 at sample 108 gives 8.
    const float want = i == 0 ? -56.0f : i == 1 ? 72.0f : i == 99 ? 16.0f : i == 108 ? 8.0f : 0.0f;
    ASSERT_EQ(y[i], want) << i;
  }
  // The excitation of subframes 1..3 is kept as history.
  EXPECT_EQ(d.State().history[0], 8.0f);
}

TEST(VorneFrames, ModeOneInterpolatesAtHalfTheStep) {
  // With the imaging bit set, the odd positions stay 0 and the pulse keeps its full 8. With it
  // clear, the pulse is halved to 4 and the gaps are filled from their neighbours.
  for (int imaging : {0, 1}) {
    FrameWriter f;
    f.Header(1, 0, 0, 0);
    f.Coefficients(0);
    f.SubframeHead(0, 0, 0);
    f.w.Put(0, 1);  // subwin: even positions
    f.w.Put(static_cast<std::uint32_t>(imaging), 1);
    f.w.PutCode("10");  // +1 at 0
    // The next coded position after 0 is 2. One run of 70 zeros covers 140 positions here and so
    // closes the subframe.
    f.ZerosToEnd(2, 2);
    for (int sf = 1; sf < 4; ++sf) {
      f.SubframeHead(0, 0, 0);
      f.w.Put(0, 1);
      // The remaining subframes carry no pulse, so their imaging bit cannot affect the samples
      // checked below.
      f.w.Put(1, 1);
      f.ZerosToEnd(0, 2);
    }
    const auto out = DecodeStream(f.Done(), kFrameSamples, 0);
    ASSERT_EQ(out.size(), 432u);
    if (imaging) {
      EXPECT_EQ(out[0], 8.0f);
      EXPECT_EQ(out[1], 0.0f);
    } else {
      EXPECT_EQ(out[0], 4.0f);
      EXPECT_FLOAT_EQ(out[1], 4.0f * 0.597386f);
      // Samples 1, 3 and 5 show the filter's weights at those distances from the pulse. Sample 7
      // must be 0, which fixes its reach at 5 to each side.
      EXPECT_FLOAT_EQ(out[3], -4.0f * 0.114592f);
      EXPECT_FLOAT_EQ(out[5], 4.0f * 0.0180327f);
      EXPECT_EQ(out[7], 0.0f);
    }
  }
}

// Codec version 1: marker, frame, patch after a 0xEE marker, next marker.
Bytes Version1Stream(int patchOffset, int patchCount, int k0Second) {
  Bytes out;
  FrameWriter first;
  first.Header(0, 0, 0, 0);
  first.SilentFrame();
  out.push_back(0xEE);
  // Taken without the padding of Done, since the patch fields must follow the frame's last byte
  // directly.
  Bytes b = first.w.Bytes();
  out.insert(out.end(), b.begin(), b.end());
  auto put16 = [&](int v) {
    // Big-endian, with negative numbers in two's complement: -3 is written as FF FD.
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  };
  put16(patchOffset);
  put16(patchCount);
  for (int i = 0; i < patchCount; ++i) put16(1000 * (i + 1));  // a negative count: none follow
  out.push_back(0x00);
  FrameWriter second;
  second.SilentFrame(k0Second);
  b = second.w.Bytes();
  out.insert(out.end(), b.begin(), b.end());
  out.resize(out.size() + 2, 0);
  return out;
}

TEST(VorneFraming, PatchReplacesOutputButNotTheFilterMemories) {
  // The second frame uses k0 index 16, so its filter has a real pole. Had the patched 1000, 2000
  // and 3000 entered the filter memory, that frame would ring instead of staying at 0.
  const Bytes data = Version1Stream(10, 3, 16);
  const auto out = DecodeStream(data, 2 * kFrameSamples, 1);
  ASSERT_EQ(out.size(), 864u);
  for (int i = 0; i < 864; ++i) {
    const float want = i == 10 ? 1000.0f : i == 11 ? 2000.0f : i == 12 ? 3000.0f : 0.0f;
    ASSERT_EQ(out[static_cast<std::size_t>(i)], want) << i;
  }
}

TEST(VorneFraming, PatchesOutsideTheFrameAreClipped) {
  // A frame has 432 samples. Offset 430 with 5 values keeps only 430 and 431, and offset -3 keeps
  // the last two of its 5, at 0 and 1.
  struct { int offset, count; std::vector<int> written; } cases[] = {
      {430, 5, {430, 431}}, {-3, 5, {0, 1}}, {0, 0, {}}, {500, 2, {}}, {5, -4, {}}};
  for (const auto& c : cases) {
    const auto out = DecodeStream(Version1Stream(c.offset, c.count, 32), 2 * kFrameSamples, 1);
    ASSERT_EQ(out.size(), 864u);
    int nonzero = 0;
    // Counted over both frames. Values that are clipped away still take up bytes before the next
    // marker, so the decoder has to step over them to find the second frame.
    for (float v : out) nonzero += v != 0.0f;
    EXPECT_EQ(nonzero, static_cast<int>(c.written.size())) << "offset " << c.offset;
    for (int i : c.written) EXPECT_NE(out[static_cast<std::size_t>(i)], 0.0f) << i;
  }
}

TEST(VorneFeed, FeedAndDecodeRules) {
  FrameWriter f;
  f.Header(0, 0, 0, 0);
  f.SilentFrame();
  const Bytes data = f.Done();
  Snd::CMTBLKDecf d;
  d.SetCodecVersion(0);
  // Null data is refused whatever size and frame count come with it.
  EXPECT_EQ(d.Feed(nullptr, 10, 100), -1);
  Snd::MTFSTATE st{0, 0, 1};
  d.SetState(&st, 0);
  // The feed promises 100 samples, fewer than the 432 that one codec frame decodes to. The rules
  // below follow the promised count, not the codec frame.
  ASSERT_EQ(d.Feed(data.data(), static_cast<int>(data.size()), 100), 0);
  EXPECT_EQ(d.Feed(data.data(), static_cast<int>(data.size()), 100), -1);  // unfinished
  float buf[200];
  float* p = buf;
  EXPECT_EQ(d.Decode(&p, 60), 60);
  EXPECT_EQ(p, buf);  // *dst is not moved
  EXPECT_EQ(d.Decode(&p, 200), 40);  // the feed's remainder
  EXPECT_EQ(d.Decode(&p, 200), 0);
  // With all 100 samples taken, the decoder accepts data again.
  EXPECT_EQ(d.Feed(data.data(), static_cast<int>(data.size()), 100), 0);
}

// Data cut short, a lag reaching before the history, and garbage: the
// decoder reads only the fed bytes (the sanitizer builds check it).
TEST(VorneBadInput, ReaderStaysInsideTheFedData) {
  FrameWriter f;
  f.Header(0, 0, 0, 0);
  f.Coefficients(16);
  // History holds 324 samples, so in the first subframe a lag of 363 points 39 samples before its
  // start. Gain and step are at their largest field values.
  f.SubframeHead(255, 15, 63);  // lag 363 in the first subframe
  f.w.PutCode("10");
  f.ZerosToEnd(1);
  const Bytes full = f.Done();
  // One byte ends inside the 15-bit header, three bytes end inside the coefficients, and half ends
  // further into the frame.
  for (std::size_t cut : {std::size_t{1}, std::size_t{3}, full.size() / 2}) {
    // Copied into a vector of exactly the cut size, so that a sanitizer sees a read of even one
    // byte beyond it.
    std::vector<std::uint8_t> exact(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    for (int version : {0, 1}) {
      const auto out = DecodeStream(exact, 3 * kFrameSamples, version);
      // Running out of data does not shorten the output: the promised number of samples still
      // comes, and each one is finite.
      EXPECT_EQ(out.size(), 3u * kFrameSamples);
      for (float v : out) ASSERT_TRUE(std::isfinite(v));
    }
  }
  Bytes noise(300);
  std::uint32_t x = 12345;
  // A fixed seed gives the same bytes on every run. The upper byte is used because the low bits of
  // such a generator repeat quickly.
  for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  // The decoded values are not examined. What matters is that Feed accepts the bytes and decoding
  // them stays inside its memory.
  for (int version : {0, 1}) DecodeStream(noise, 5 * kFrameSamples, version);
}

// A voiced test sound: a 140 Hz pulse train through two resonances, with a
// slowly moving pitch and level.
std::vector<std::int16_t> VoicedSound(std::size_t n, double rate = 22050.0) {
  std::vector<std::int16_t> out(n);
  double phase = 0.0, y1 = 0, y2 = 0, z1 = 0, z2 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    // The phase counts pitch periods, and each time it reaches 1 a single pulse is sent. The pitch
    // swings between 120 and 160 Hz, about 158 samples a period at 140 Hz.
    phase += (140.0 + 20.0 * std::sin(2 * 3.14159265 * 1.5 * t)) / rate;
    double x = 0.0;
    if (phase >= 1.0) {
      // Subtracting 1 instead of clearing keeps the fraction, so the average pitch does not drift.
      phase -= 1.0;
      x = 1.0;
    }
    // A two-pole resonator at f with bandwidth bw. The caller passes the two previous outputs by
    // reference, so each resonance needs its own pair.
    auto res = [&](double in, double f, double bw, double& a1, double& a2) {
      const double r = std::exp(-3.14159265 * bw / rate);
      const double c = 2 * r * std::cos(2 * 3.14159265 * f / rate);
      const double y = in + c * a1 - r * r * a2;
      a2 = a1;
      a1 = y;
      return y;
    };
    const double v = res(res(x, 600.0, 80.0, y1, y2), 1400.0, 120.0, z1, z2);
    const double level = 0.6 + 0.4 * std::sin(2 * 3.14159265 * 0.7 * t);
    // The clamp keeps the value within 16 bits before the cast.
    out[i] = static_cast<std::int16_t>(std::clamp(v * 400.0 * level, -32000.0, 32000.0));
  }
  return out;
}

// Needs at least as many decoded samples as reference samples, so callers compare the sizes first.
// The small floor on the error keeps the ratio finite when the match is exact.
double Snr(const std::vector<std::int16_t>& ref, const std::vector<float>& got) {
  double s = 0, e = 0;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    s += double(ref[i]) * ref[i];
    e += (got[i] - ref[i]) * double(got[i] - ref[i]);
  }
  return 10.0 * std::log10(s / std::max(e, 1e-9));
}

std::vector<float> DecodeEncoded(const W::VorneEncoded& enc, int version) {
  // One decoder serves all segments. Only the first starts a new stream, and the rest rely on the
  // filter memory and history left by the segment before.
  Snd::CMTBLKDecf d;
  d.SetCodecVersion(version);
  std::vector<float> out;
  for (std::size_t i = 0; i < enc.segments.size(); ++i) {
    Snd::MTFSTATE st{0, 0, i == 0 ? 1 : 0};
    d.SetState(&st, 0);
    EXPECT_EQ(d.Feed(enc.segments[i].data(), static_cast<int>(enc.segments[i].size()),
                     static_cast<int>(enc.frames[i])), 0);
    // Each segment is decoded to its end before the next one is fed, because Feed refuses new data
    // while samples are still owed.
    const auto part = DecodeAll(d, static_cast<int>(enc.frames[i]));
    EXPECT_EQ(part.size(), enc.frames[i]);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// SNR floors of the encoder round trip on the voiced sound: 14 dB in mode 0,
// 6 dB in mode 1 (which codes half the excitation).
TEST(VorneEncoder, RoundTripAboveItsSnrFloor) {
  const auto source = VoicedSound(22050);
  // 14 dB means the error has about 1/25 of the signal's energy, 6 dB about 1/4. Both framings of
  // a mode share its floor, as they carry the same coded samples.
  struct { int mode, version; double floor; } cases[] = {{0, 1, 14.0}, {0, 0, 14.0}, {1, 1, 6.0}, {1, 0, 6.0}};
  for (auto c : cases) {
    W::VorneEncodeOptions o;
    o.mode = c.mode;
    o.codecVersion = c.version;
    const auto enc = W::EncodeVorne(source, o);
    const auto out = DecodeEncoded(enc, c.version);
    ASSERT_EQ(out.size(), source.size());
    const double snr = Snr(source, out);
    EXPECT_GT(snr, c.floor) << "mode " << c.mode << " version " << c.version;
    RecordProperty("snr_mode" + std::to_string(c.mode) + "_v" + std::to_string(c.version), std::to_string(snr));
  }
}

// The framing changes the bytes, not the decisions: both versions and any
// split into continued segments decode to the same samples.
TEST(VorneEncoder, FramingsAndSegmentsDecodeAlike) {
  // 3988 samples, which is nine full codec frames and a partial tenth. At two frames a segment
  // that makes the 5 segments expected below.
  const auto source = VoicedSound(432 * 9 + 100);
  W::VorneEncodeOptions o;
  o.codecVersion = 1;
  const auto whole = DecodeEncoded(W::EncodeVorne(source, o), 1);
  o.framesPerSegment = 2;
  const auto split = W::EncodeVorne(source, o);
  EXPECT_EQ(split.segments.size(), 5u);
  EXPECT_EQ(DecodeEncoded(split, 1), whole);
  o.codecVersion = 0;
  // framesPerSegment is still 2 here, so this already decodes version 0 in continued segments. The
  // next check repeats it with segments of 3.
  EXPECT_EQ(DecodeEncoded(W::EncodeVorne(source, o), 0), whole);
  o.framesPerSegment = 3;
  EXPECT_EQ(DecodeEncoded(W::EncodeVorne(source, o), 0), whole);
}

TEST(VorneEncoder, PatchesCoverWhatTheCodecMisses) {
  auto source = VoicedSound(432 * 6);
  // Six samples that jump between 30000 and -30000, too abrupt for the codec to follow within the
  // threshold, so the encoder has to patch them.
  for (int i = 0; i < 6; ++i) source[static_cast<std::size_t>(1000 + i)] = static_cast<std::int16_t>(i % 2 ? -30000 : 30000);
  W::VorneEncodeOptions o;
  o.pcmPatches = true;
  o.patchThreshold = 500;
  const auto enc = W::EncodeVorne(source, o);
  EXPECT_GE(enc.patches, 1u);
  const auto out = DecodeEncoded(enc, 1);
  // Patches carry plain 16-bit samples, so these come back exactly and not just closely.
  for (int i = 1000; i < 1006; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], source[static_cast<std::size_t>(i)]);
  for (std::size_t i = 0; i < source.size(); ++i)
    ASSERT_LE(std::fabs(out[i] - source[i]), 500.0f) << i;
}

// The unpackers driven as the mixer drives them, blocks of 96 frames, with
// the decoder hooks on the C heap.
class VorneUnpackers : public mixer_test::DecoderHooks {};

// Holds one unpacker's state and drives it through the function pointers its init function sets,
// so an init has to run on node() before Run.
template <typename State>
struct Unit {
  State state{};
  SFILTERNODE* node() { return &state.sfn; }
  std::int32_t Run(std::vector<float>* out, int frames = 96) {
    // Filled with -1 so that samples the unpacker should have set to zero, but did not, are
    // noticed.
    std::vector<float> block(static_cast<std::size_t>(frames), -1.0f);
    const std::int32_t r = state.sfn.filterfn(node(), frames, nullptr, block.data(), 0);
    // A block counts only when the call returns a positive result. The call that reports the end
    // with -1 adds nothing.
    if (r > 0) out->insert(out->end(), block.begin(), block.end());
    return r;
  }
  ~Unit() {
    // The state starts zeroed, so this pointer is null unless an init function set it.
    if (state.sfn.restorefn) state.sfn.restorefn(node());
  }
};

TEST_F(VorneUnpackers, OneShotPadsThenEnds) {
  const auto source = VoicedSound(1000);
  W::VorneEncodeOptions o;
  const auto enc = W::EncodeVorne(source, o);
  const auto direct = DecodeEncoded(enc, 1);
  Unit<UNPACKMTFSTATE> u;
  UNPACKINITPARAMS p{};
  p.psample = enc.segments[0].data();
  p.samplebytes = static_cast<std::int32_t>(enc.segments[0].size());
  p.totalframes = 1000;
  p.platformver = 3;
  SFILTER_unpackmtfinit(u.node(), &p);
  ASSERT_EQ(p.unpackgetframe, SFILTER_unpackgetframemtf);
  std::vector<float> out;
  // Ten blocks give 960 samples. The eleventh holds the last 40 and 56 zeros, which makes the 1056
  // checked below.
  for (int call = 0; call < 11; ++call) ASSERT_EQ(u.Run(&out), 1) << call;
  // The position counts the sample's own frames and leaves out the zeros that pad the last block.
  EXPECT_EQ(SFILTER_unpackgetframemtf(u.node()), 1000);
  EXPECT_EQ(u.Run(&out), -1);
  ASSERT_EQ(out.size(), 1056u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], direct[static_cast<std::size_t>(i)]) << i;
  for (int i = 1000; i < 1056; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], 0.0f) << i;
}

// A loop is a stream of its own, played from its header on every pass; the
// looped unpacker reads it as codec version 1 whatever the revision says.
TEST_F(VorneUnpackers, LoopsRestartTheirStreamEveryPass) {
  const auto intro = VoicedSound(500);
  const auto body = VoicedSound(700);
  W::VorneEncodeOptions o;
  const auto encIntro = W::EncodeVorne(intro, o);
  const auto encBody = W::EncodeVorne(body, o);
  const auto introOut = DecodeEncoded(encIntro, 1);
  const auto bodyOut = DecodeEncoded(encBody, 1);
  for (int loopstart : {0, 500}) {
    Unit<UNPACKMTLFSTATE> u;
    UNPACKINITPARAMS p{};
    p.psample = encIntro.segments[0].data();
    p.ploopstart = encBody.segments[0].data();
    p.samplebytes = static_cast<std::int32_t>(encIntro.segments[0].size());
    p.loopbytes = static_cast<std::int32_t>(encBody.segments[0].size());
    p.sustainstart = loopstart;
    // sustainend is the last frame of the loop, not one past it, so 700 frames end at loopstart +
    // 699.
    p.sustainend = loopstart + 699;
    p.platformver = 2;
    SFILTER_unpackmtlfinit(u.node(), &p);
    std::vector<float> out;
    // 2880 samples, enough for the loop to start over at least three times in either case.
    for (int call = 0; call < 30; ++call) ASSERT_EQ(u.Run(&out), 1);
    // With loopstart 0 none of the intro is heard and playback begins with the loop's own stream.
    std::vector<float> want(introOut.begin(), introOut.begin() + loopstart);
    while (want.size() < out.size()) want.insert(want.end(), bodyOut.begin(), bodyOut.end());
    want.resize(out.size());
    EXPECT_EQ(out, want) << "loopstart " << loopstart;
  }
}

TEST_F(VorneUnpackers, EmptyLoopEndsTheSample) {
  const auto intro = VoicedSound(200);
  const auto enc = W::EncodeVorne(intro, W::VorneEncodeOptions{});
  Unit<UNPACKMTLFSTATE> u;
  UNPACKINITPARAMS p{};
  p.psample = enc.segments[0].data();
  // The loop points at a valid stream. It is empty only by its range, since 150 lies before 200,
  // so the unpacker must notice that and not try to restart for ever.
  p.ploopstart = enc.segments[0].data();
  p.samplebytes = p.loopbytes = static_cast<std::int32_t>(enc.segments[0].size());
  p.sustainstart = 200;
  p.sustainend = 150;
  SFILTER_unpackmtlfinit(u.node(), &p);
  std::vector<float> out;
  for (int call = 0; call < 3; ++call) EXPECT_EQ(u.Run(&out), 1);  // the last with 8 samples and zeros
  EXPECT_EQ(u.Run(&out), -1);
  ASSERT_EQ(out.size(), 288u);
  for (std::size_t i = 200; i < 288; ++i) ASSERT_EQ(out[i], 0.0f);
}

TEST_F(VorneUnpackers, NoDecoderMeansSilenceThatEnds) {
  // Every allocation for a decoder now fails, so both unpackers have to work without one.
  Snd::LUMETHSetNew([](std::int32_t) -> void* { return nullptr; });
  std::vector<std::uint8_t> data(64, 0);
  Unit<UNPACKMTFSTATE> one;
  UNPACKINITPARAMS p{};
  p.psample = data.data();
  p.totalframes = 5000;
  p.platformver = 3;
  SFILTER_unpackmtfinit(one.node(), &p);
  std::vector<float> out;
  EXPECT_EQ(one.Run(&out), 1);
  // The end comes after a single block, although 5000 frames would fill 53.
  EXPECT_EQ(one.Run(&out), -1);
  Unit<UNPACKMTLFSTATE> loop;
  p.ploopstart = data.data();
  p.sustainstart = 0;
  p.sustainend = 99;
  SFILTER_unpackmtlfinit(loop.node(), &p);
  // The looped form ends on its first call. It has no last frame to stop at, so carrying on in
  // silence would never finish.
  EXPECT_EQ(loop.Run(&out), -1);
}

// Given fewer bytes than its frames need, a sample decodes exactly what a
// copy of those bytes alone gives, and reads nothing past them.
TEST_F(VorneUnpackers, SamplesEndWhereTheirBytesEnd) {
  const auto enc = W::EncodeVorne(VoicedSound(1000), W::VorneEncodeOptions{});
  const std::vector<std::uint8_t>& whole = enc.segments[0];
  const std::vector<std::uint8_t> half(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  const auto bytes = static_cast<std::int32_t>(half.size());
  auto play = [&](const std::vector<std::uint8_t>& data, bool looped) {
    std::vector<float> out;
    UNPACKINITPARAMS p{};
    // Intro and loop share the same bytes and the same limit, so the bound is tested on both
    // pointers.
    p.psample = p.ploopstart = data.data();
    p.samplebytes = p.loopbytes = bytes;
    p.totalframes = 1000;
    p.platformver = 3;
    if (looped) {
      p.sustainstart = 0;
      p.sustainend = 999;
      Unit<UNPACKMTLFSTATE> u;
      SFILTER_unpackmtlfinit(u.node(), &p);
      // 2304 samples, so the 1000-frame loop is restarted twice and the limit has to hold again on
      // each pass.
      for (int call = 0; call < 24; ++call) u.Run(&out);
    } else {
      Unit<UNPACKMTFSTATE> u;
      SFILTER_unpackmtfinit(u.node(), &p);
      // One call more than the 11 that 1000 frames need, so the end is reached as well.
      for (int call = 0; call < 12; ++call) u.Run(&out);
    }
    return out;
  };
  for (bool looped : {false, true}) {
    const std::vector<float> bounded = play(whole, looped);
    // Rules out a match between two empty results.
    EXPECT_FALSE(bounded.empty());
    // Both runs are told the same byte count, but in the whole buffer real stream data follows it.
    // Equal output shows that those extra bytes were not used.
    EXPECT_EQ(bounded, play(half, looped)) << (looped ? "looped" : "one-shot");
  }
}

}  // namespace
