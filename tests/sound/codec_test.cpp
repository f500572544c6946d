// The PCM16 and KZXA codecs: the unpackers of samples in memory, the KZXA
// block decoder and the project's encoder.
#include "mixer_fixture.h"
#include "sound/kzxa.h"
#include "sound/unpack.h"
#include "writers/kzxa_encoder.h"

namespace {
using namespace mixer_test;
namespace W = quillmoor::writers;

class Codecs : public MixerFixture {
 protected:
  void SetUp() override {
    MixerFixture::SetUp();
    Create();
  }
  // An unpacker from the table, initialised as MIX_playinit does.
  SFILTERNODE* Unpacker(std::int32_t format, std::int32_t playtype, const void* data, std::int32_t frames,
                        std::int32_t sustainstart = -1, std::int32_t sustainend = -1, std::int32_t platformver = 2,
                        std::int32_t bytes = kUnpackUnbounded) {
    // An unknown format gives -1, which would index in front of the tables, so callers must pass a
    // format that has a row. Format 10, for example, gives row 1.
    const std::int32_t codec = MIXI_codecindex(format);
    const std::int32_t variant = MIXI_playvariant(playtype, sustainend);
    // The size is looked up for the same codec and variant as the init function, because the state
    // behind the node differs between them.
    auto* n = static_cast<SFILTERNODE*>(SNDMEMI_allocz(sndmix.filterunpacksize[codec][variant]));
    std::memset(static_cast<void*>(n), 0, static_cast<std::size_t>(sndmix.filterunpacksize[codec][variant]));
    // The fields are filled by position, so a change to the order of UNPACKINITPARAMS has to be
    // repeated here. The data pointer and the byte limit are each given twice.
    UNPACKINITPARAMS p{data, data, 1, frames, sustainstart, sustainend, 1, 0, 0, platformver, nullptr, bytes, bytes};
    sndmix.filterunpackinit[codec][variant](n, &p);
    // The init call fills this in, so it is read only afterwards. It belongs to the unpacker made
    // last, and a test with several must not use it for an earlier one.
    getframe_ = p.unpackgetframe;
    units_.push_back(n);
    return n;
  }
  // A node's restore function, where it has one, needs the node intact and so runs before the node
  // is freed. The base fixture is torn down last, after all nodes have been returned.
  void TearDown() override {
    for (SFILTERNODE* n : units_) {
      if (n->restorefn) n->restorefn(n);
      SNDMEMI_free(n);
    }
    MixerFixture::TearDown();
  }
  std::vector<SFILTERNODE*> units_;
  std::int32_t (*getframe_)(SFILTERNODE*) = nullptr;
};

// Puts the high byte first, so -2 becomes FF FE. The cast to unsigned keeps the shift from
// dragging the sign along.
std::vector<std::uint8_t> BE(const std::vector<std::int16_t>& s) {
  std::vector<std::uint8_t> out;
  for (std::int16_t v : s) {
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

// Counts from 1 and not 0, so a real sample can't be mistaken for the zeros of padding. Beyond
// 32,767 samples the numbers would no longer fit.
std::vector<std::int16_t> Counting(std::size_t n) {
  std::vector<std::int16_t> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>(i + 1);
  return s;
}

TEST_F(Codecs, FormatCodesAndPlayTypesChooseTheRows) {
  EXPECT_EQ(MIXI_codecindex(7), 0);
  EXPECT_EQ(MIXI_codecindex(10), 1);
  EXPECT_EQ(MIXI_codecindex(4), 2);
  EXPECT_EQ(MIXI_codecindex(22), 3);
  EXPECT_EQ(MIXI_codecindex(23), 5);
  EXPECT_EQ(MIXI_codecindex(18), -1);
  // Only play type 1 with a loop end above 0 is looped; an end of 0 or -1 makes it one-shot. Play
  // type 0 is a packet even with a loop end, and type 5 ignores the loop.
  EXPECT_EQ(MIXI_playvariant(1, 19), kVariantLooped);
  EXPECT_EQ(MIXI_playvariant(1, 0), kVariantOneShot);
  EXPECT_EQ(MIXI_playvariant(1, -1), kVariantOneShot);
  EXPECT_EQ(MIXI_playvariant(0, 19), kVariantPacket);
  EXPECT_EQ(MIXI_playvariant(5, 19), kVariantOneShot);
  for (int v = 0; v < kUnpackVariants; ++v) {
    EXPECT_NE(sndmix.filterunpackinit[0][v], nullptr);
    EXPECT_NE(sndmix.filterunpackinit[1][v], nullptr);
    // Row 4 has a place in the table but no init function, so it must be tested for null before it
    // is called.
    EXPECT_EQ(sndmix.filterunpackinit[4][v], nullptr);
  }
  EXPECT_EQ(sndmix.filterunpacksize[1][kVariantLooped], static_cast<std::int32_t>(sizeof(UNPACKXALFSTATE)));
}

TEST_F(Codecs, OneShotPcmEndsAfterItsLastBlockIsPadded) {
  const std::vector<std::uint8_t> data = BE(Counting(100));
  SFILTERNODE* u = Unpacker(7, 1, data.data(), 100);
  std::int32_t r = 0;
  std::vector<float> out = Pull(u, 96, &r);
  EXPECT_EQ(r, 1);
  for (int i = 0; i < 96; ++i) ASSERT_EQ(out[i], static_cast<float>(i + 1));
  out = Pull(u, 96, &r);
  EXPECT_EQ(r, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], static_cast<float>(97 + i));
  for (int i = 4; i < 96; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  // The frame position counts whole blocks, padding included: two pulls of 96 give 192, although
  // the sound has only 100 frames.
  EXPECT_EQ(getframe_(u), 192);
  Pull(u, 96, &r);
  EXPECT_EQ(r, -1);
}

TEST_F(Codecs, LoopedPcmRepeatsItsSustainLoop) {
  const std::vector<std::uint8_t> data = BE(Counting(30));
  // The loop end is inclusive: frames 10 to 19 hold the values 11 to 20. After the first 20
  // samples the output goes back to 11 and repeats every ten, so samples 21 to 30 are never heard.
  SFILTERNODE* u = Unpacker(7, 1, data.data(), 30, 10, 19);
  std::vector<float> all;
  for (int block = 0; block < 3; ++block) {
    std::int32_t r = 0;
    const std::vector<float> out = Pull(u, 96, &r);
    EXPECT_EQ(r, 1);
    all.insert(all.end(), out.begin(), out.end());
  }
  for (int i = 0; i < 20; ++i) EXPECT_EQ(all[i], static_cast<float>(i + 1));
  for (std::size_t i = 20; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<float>(11 + (i - 20) % 10)) << i;
}

// A coded block: filter f, shift s, the 28 codes.
std::vector<std::uint8_t> Coded(int f, int s, const std::vector<int>& codes) {
  std::vector<std::uint8_t> b(kzxa::kCodedBlockBytes, 0);
  // The filter goes in the high four bits and the shift in the low four, so filter 2 with shift 12
  // gives 0x2C.
  b[0] = static_cast<std::uint8_t>((f << 4) | s);
  for (int i = 0; i < 28; ++i) {
    // A short list of codes repeats until 28 are filled. Masking with 15 keeps a negative code's
    // low four bits, so -8 is stored as 8.
    const auto n = static_cast<std::uint8_t>(codes[static_cast<std::size_t>(i) % codes.size()] & 15);
    // Even codes take the high half of a byte and odd ones the low half: codes 0 and 1 share byte
    // 1, and code 27 ends in byte 14. The halves are combined with OR, which relies on the block
    // starting as zeros.
    b[1 + i / 2] |= (i & 1) ? n : static_cast<std::uint8_t>(n << 4);
  }
  return b;
}

// Takes exactly 28 samples. The last two go in front, newest first, as history for the block that
// follows, which makes 1 + 4 + 56 = 61 bytes.
std::vector<std::uint8_t> Raw(const std::vector<std::int16_t>& s) {
  std::vector<std::uint8_t> b = {kzxa::kRawMarker};
  const std::vector<std::uint8_t> h = BE({s[27], s[26]});
  b.insert(b.end(), h.begin(), h.end());
  const std::vector<std::uint8_t> d = BE(s);
  b.insert(b.end(), d.begin(), d.end());
  return b;
}

std::vector<float> DecodeAll(const std::vector<std::uint8_t>& data, std::int32_t frames, std::int32_t step) {
  Snd::CKZXABLKDecf d;
  EXPECT_EQ(d.Feed(data.data(), static_cast<std::int32_t>(data.size()), frames), 0);
  // The fill of -999 makes a sample that was counted but never written stand out from both silence
  // and real output. The 64 extra places leave slack behind the expected frames.
  std::vector<float> out(static_cast<std::size_t>(frames) + 64, -999.0f);
  float* p = out.data();
  std::int32_t got = 0;
  while (got < frames) {
    const std::int32_t k = d.Decode(&p, step);
    // A decoder that gives nothing more ends the loop here; without this a short decode would spin
    // forever. The caller sees it as a result shorter than the frames it asked for.
    if (k == 0) break;
    got += k;
  }
  // Decode moves the caller's pointer itself, and it must move by exactly the number of frames it
  // returned.
  EXPECT_EQ(p, out.data() + got);
  out.resize(static_cast<std::size_t>(got));
  return out;
}

TEST_F(Codecs, KzxaPartialRequestsKeepTheRestOfTheirBlock) {
  std::vector<std::int16_t> tone(84);
  for (int i = 0; i < 84; ++i) tone[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(3000.0 * std::sin(i * 0.3));
  const std::vector<std::uint8_t> data = W::EncodeKzxa(tone);
  ASSERT_EQ(data.size(), 45u);
  const std::vector<float> whole = DecodeAll(data, 84, 84);
  Snd::CKZXABLKDecf d;
  ASSERT_EQ(d.Feed(data.data(), 45, 84), 0);
  std::vector<float> out(84);
  float* p = out.data();
  EXPECT_EQ(d.Decode(&p, 30), 30);  // one block straight out, 2 of the next
  // 84 - 30 leaves 54. The 26 samples already decoded from the second block still count as
  // remaining until they are handed out.
  EXPECT_EQ(d.Remaining(), 54);
  EXPECT_EQ(d.Decode(&p, 26), 26);  // the kept 26
  EXPECT_EQ(d.Decode(&p, 100), 28);  // at most what the feed holds
  EXPECT_EQ(d.Decode(&p, 1), 0);
  EXPECT_EQ(out, whole);
  // Steps of 1, 5, 27 and 29 cut the 28-sample blocks at many places, while 56 takes two at once.
  // All must give the same samples as a single request.
  for (std::int32_t step : {1, 5, 27, 29, 56}) EXPECT_EQ(DecodeAll(data, 84, step), whole) << step;
}

TEST_F(Codecs, KzxaCodedBlocksPredictFromTheBlockBefore) {
  std::vector<std::int16_t> raw(28);
  for (int i = 0; i < 28; ++i) raw[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(100 * i - 1000);
  std::vector<std::uint8_t> data = Raw(raw);
  const std::vector<std::uint8_t> coded = Coded(2, 12, {0});  // prediction only
  data.insert(data.end(), coded.begin(), coded.end());
  const std::vector<float> out = DecodeAll(data, 56, 56);
  for (int i = 0; i < 28; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], static_cast<float>(raw[static_cast<std::size_t>(i)]));
  // The last two raw samples are 1700 and 1600, so the first predicted one is 1.796875 * 1700 -
  // 0.8125 * 1600 = 1754.6875. The fraction is carried on into the next prediction.
  float y1 = raw[27], y2 = raw[26];
  for (int i = 28; i < 56; ++i) {
    const float y = 1.796875f * y1 + -0.8125f * y2;
    EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(i)], y) << i;
    // The older sample must be replaced before the newer one, or both would hold the new value.
    y2 = y1;
    y1 = y;
  }
}

TEST_F(Codecs, KzxaShiftsAbove12LeaveOnlyThePrediction) {
  for (int shift : {13, 14, 15}) {
    std::vector<std::uint8_t> data = Coded(0, 0, {3});  // 3 << 12 each
    const std::vector<std::uint8_t> next = Coded(1, shift, {7, -8, 5});
    // The codes 7, -8 and 5 would show up at once if these shifts let them through. As it is, each
    // sample is 0.9375 times the one before, so 12288 is followed by 11520.
    data.insert(data.end(), next.begin(), next.end());
    const std::vector<float> out = DecodeAll(data, 56, 56);
    EXPECT_EQ(out[27], 3.0f * 4096.0f);
    float y = out[27];
    for (int i = 28; i < 56; ++i) {
      y *= 0.9375f;
      EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(i)], y) << shift << " " << i;
    }
  }
}

TEST_F(Codecs, KzxaDecoderStopsAtTheEndOfItsData) {
  std::vector<std::uint8_t> data = Coded(0, 0, {1});
  // Frames for three blocks, bytes for one and a piece.
  data.insert(data.end(), {0x00, 0x11, 0x22});
  // Three blocks of frames are promised, but only 15 + 3 bytes are there. The decoder still
  // delivers all 84 frames: 28 at 1 << 12 = 4096, then zeros, and nothing from the three spare
  // bytes.
  const std::vector<float> out = DecodeAll(data, 84, 84);
  ASSERT_EQ(out.size(), 84u);
  for (int i = 0; i < 28; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], 4096.0f);
  for (int i = 28; i < 84; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], 0.0f) << i;
  // A raw marker with too few bytes after it is no block either.
  const std::vector<std::uint8_t> cut = {kzxa::kRawMarker, 1, 2, 3};
  for (float v : DecodeAll(cut, 28, 28)) EXPECT_EQ(v, 0.0f);
}

TEST_F(Codecs, KzxaFeedRefusesWhileFramesRemain) {
  const std::vector<std::uint8_t> data = Coded(0, 0, {1});
  Snd::CKZXABLKDecf d;
  // Null data is refused even though no frames are waiting, so this refusal differs from the one
  // two lines on, where the first feed's 28 frames are still to be decoded.
  EXPECT_EQ(d.Feed(nullptr, 15, 28), -1);
  EXPECT_EQ(d.Feed(data.data(), 15, 28), 0);
  EXPECT_EQ(d.Feed(data.data(), 15, 28), -1);
  float out[28];
  float* p = out;
  EXPECT_EQ(d.Decode(&p, 28), 28);
  EXPECT_EQ(d.Feed(data.data(), 15, 28), 0);
}

TEST_F(Codecs, EncoderFollowsTheSignalAndFallsBackToRawBlocks) {
  std::vector<std::int16_t> tone(2800);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(12000.0 * std::sin(2 * 3.14159265 * 440.0 * static_cast<double>(i) / 32000.0));
  const std::vector<std::uint8_t> data = W::EncodeKzxa(tone);
  // 2800 samples are 100 blocks of 28, and at 15 bytes each this size leaves no room for a raw
  // block.
  EXPECT_EQ(data.size(), 100u * 15u);
  const std::vector<float> out = DecodeAll(data, 2800, 96);
  double err = 0.0, sig = 0.0;
  for (std::size_t i = 0; i < tone.size(); ++i) {
    err += (out[i] - tone[i]) * (out[i] - tone[i]);
    sig += static_cast<double>(tone[i]) * tone[i];
  }
  // 30 dB means that the squared error stays below a thousandth of the squared signal.
  EXPECT_GT(10.0 * std::log10(sig / err), 30.0);

  // A jump no coded block can follow is written raw, and decodes exactly.
  std::vector<std::int16_t> jumps(56, 0);
  // The first 28 samples stay silent and fit a coded block of 15 bytes. The second block swings
  // between -32000 and 32000 and takes 61, so its marker is at index 15.
  for (std::size_t i = 28; i < 56; ++i) jumps[i] = (i % 2) ? 32000 : -32000;
  const std::vector<std::uint8_t> raw = W::EncodeKzxa(jumps);
  ASSERT_EQ(raw.size(), 15u + 61u);
  EXPECT_EQ(raw[15], kzxa::kRawMarker);
  const std::vector<float> back = DecodeAll(raw, 56, 56);
  for (std::size_t i = 28; i < 56; ++i) EXPECT_EQ(back[i], static_cast<float>(jumps[i]));
  // Before the block that holds a revision-2 loop's start nothing is raw.
  W::KzxaOptions options;
  // The limit covers both blocks, so even the jumps are forced into coded form and the size drops
  // from 76 to 2 * 15 = 30 bytes.
  options.codedBefore = 56;
  EXPECT_EQ(W::EncodeKzxa(jumps, options).size(), 30u);
}

TEST_F(Codecs, KzxaOneShotAndLoopedUnpackers) {
  std::vector<std::int16_t> tone(140);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>(5000.0 * std::sin(static_cast<double>(i) * 0.21));
  W::KzxaOptions options;
  // Frame 40, where the loop below starts, lies in the block of frames 28 to 55, so everything up
  // to frame 56 must be coded.
  options.codedBefore = 56;
  const std::vector<std::uint8_t> data = W::EncodeKzxa(tone, options);
  const std::vector<float> ref = DecodeAll(data, 140, 140);

  SFILTERNODE* once = Unpacker(10, 1, data.data(), 140);
  std::int32_t r = 0;
  const std::vector<float> first = Pull(once, 96, &r);
  // This unpacker returns the number of frames, 96, where the PCM one returns 1. Both return -1
  // once the sound is over.
  EXPECT_EQ(r, 96);
  const std::vector<float> second = Pull(once, 96, &r);
  EXPECT_EQ(r, 96);
  for (int i = 0; i < 96; ++i) EXPECT_EQ(first[static_cast<std::size_t>(i)], ref[static_cast<std::size_t>(i)]);
  // The sound has 140 frames, so the second pull holds the last 44 and then 52 zeros, and still
  // reports a full 96.
  for (int i = 0; i < 44; ++i) EXPECT_EQ(second[static_cast<std::size_t>(i)], ref[static_cast<std::size_t>(96 + i)]);
  for (int i = 44; i < 96; ++i) EXPECT_EQ(second[static_cast<std::size_t>(i)], 0.0f);
  Pull(once, 96, &r);
  EXPECT_EQ(r, -1);

  // Revision 2: the loop restarts inside its block with the history kept from
  // its first pass, so every pass repeats frames 40 to 139 exactly.
  SFILTERNODE* loop = Unpacker(10, 1, data.data(), 140, 40, 139, 2);
  std::vector<float> all;
  for (int block = 0; block < 6; ++block) {
    const std::vector<float> out = Pull(loop, 96, &r);
    EXPECT_EQ(r, 96);
    all.insert(all.end(), out.begin(), out.end());
  }
  for (std::size_t i = 0; i < 140; ++i) ASSERT_EQ(all[i], ref[i]) << i;
  // The loop is 100 frames long with its end included: output 140 is frame 40, output 239 is frame
  // 139, and output 240 is frame 40 again. The 576 frames pulled cover more than four passes.
  for (std::size_t i = 140; i < all.size(); ++i) ASSERT_EQ(all[i], ref[40 + (i - 140) % 100]) << i;
}

// Given fewer bytes than its frames need, each KZXA unpacker decodes exactly
// what a copy of those bytes alone gives, and walks nothing past them.
TEST_F(Codecs, KzxaUnpackersStopWhereTheirBytesEnd) {
  std::vector<std::int16_t> tone(280);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>(4000.0 * std::sin(static_cast<double>(i) * 0.3));
  W::KzxaOptions options;
  options.codedBefore = 0;
  const std::vector<std::uint8_t> whole = W::EncodeKzxa(tone, options);
  // The short copy is a buffer of its own with nothing behind it. A third of the bytes will
  // usually end inside a block: ten coded blocks are 150 bytes, and 50 of them are three blocks
  // and 5 bytes.
  const std::vector<std::uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 3));
  const auto bytes = static_cast<std::int32_t>(part.size());
  const struct {
    const char* what;
    std::int32_t start, end, revision;
  } cases[] = {{"one-shot", -1, -1, 2}, {"looped, older revision", 40, 279, 2}, {"looped, newer revision", 40, 279, 3}};
  for (const auto& c : cases) {
    // Both runs pass the same byte limit, so they differ only in what lies behind it. A one-shot
    // sound may end the loop early with a negative result; otherwise eight pulls give 768 frames.
    auto play = [&](const std::vector<std::uint8_t>& data) {
      SFILTERNODE* u = Unpacker(10, 1, data.data(), 280, c.start, c.end, c.revision, bytes);
      std::vector<float> all;
      std::int32_t r = 0;
      for (int block = 0; block < 8; ++block) {
        const std::vector<float> out = Pull(u, 96, &r);
        if (r < 0) break;
        all.insert(all.end(), out.begin(), out.end());
      }
      return all;
    };
    const std::vector<float> bounded = play(whole);
    // Two empty results would compare equal, so this makes sure that the comparison below has
    // something to compare.
    EXPECT_FALSE(bounded.empty()) << c.what;
    EXPECT_EQ(bounded, play(part)) << c.what;
  }
}

}  // namespace
