// The encoder: exact bytes for small inputs, header forms, the windows of
// both levels, and an output buffer that is too small.
#include "platform/compression/vornic_deflate.h"

#include <gtest/gtest.h>

#include "platform/compression/vornic_compressor.h"
#include "platform/compression/vornic_format.h"
#include "vornic_test_support.h"

namespace {

using namespace vornic_test;
namespace V = KZ::Core::Codec::Vornic;
using KZ::Core::Codec::VornicDeflate;

Bytes Of(const char* text) { return Bytes(text, text + std::strlen(text)); }

TEST(VornicDeflate, SmallInputsGiveExactStreams) {
  struct Case {
    const char* name;
    Bytes input;
    Bytes expected;
  };
  const Case cases[] = {
      {"empty", {}, {0x10, 0xFB, 0x00, 0x00, 0x00, 0xFC}},
      {"one byte", {0x41}, {0x10, 0xFB, 0x00, 0x00, 0x01, 0xFD, 0x41}},
      // Matches are never emitted when 7 or fewer bytes remain.
      {"abcdabcd",
       Of("abcdabcd"),
       {0x10, 0xFB, 0x00, 0x00, 0x08, 0xE1, 'a', 'b', 'c', 'd', 'a', 'b', 'c', 'd', 0xFC}},
      // 3 literals carried by a short match (b0 = 3 | (9 - 3) << 2) of length
      // 9 at distance 3: the match stops 4 bytes before the end, which go out
      // as a literal run and an empty end command.
      {"repeat",
       Of("abcabcabcabcabcd"),
       {0x10, 0xFB, 0x00, 0x00, 0x10, 0x1B, 0x02, 'a', 'b', 'c', 0xE0, 'a', 'b', 'c', 'd', 0xFC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.input, 9), c.expected);
  }
}

// Filler in which no 3 bytes repeat and which shares no 3 bytes with text:
// pairs {0x80 | i >> 7, i & 0x7F} for a run of counters i.
void AppendFiller(Bytes& out, std::uint32_t first, std::uint32_t pairs) {
  for (std::uint32_t i = first; i < first + pairs; ++i) {
    out.push_back(static_cast<std::uint8_t>(0x80 | i >> 7));
    out.push_back(static_cast<std::uint8_t>(i & 0x7F));
  }
}

// The choice between candidates weighs (length - cost) as a signed amount: a
// 3-byte match more than 16 KiB back costs 4 bytes and gains nothing, so the
// 20-byte match behind it still wins and the encoder takes it at once.
TEST(VornicDeflate, AFarThreeByteMatchDoesNotHideALongerOne) {
  const Bytes text = Of("XYZabcdefghijklmnopq");
  Bytes in = text;
  AppendFiller(in, 0, 1000);  // more than 1 KiB: "XYZ" below is no short match
  in.insert(in.end(), text.begin(), text.begin() + 3);
  const std::size_t near = in.size() - 3;
  AppendFiller(in, 1000, 8200);  // the repeat lies more than 16 KiB after "XYZ"
  const std::uint32_t at = static_cast<std::uint32_t>(in.size());
  in.insert(in.end(), text.begin(), text.end());
  const Bytes tail = Of("ABCDEFGH");
  in.insert(in.end(), tail.begin(), tail.end());
  ASSERT_GT(at - near - 1, V::kMediumMaxDistance);

  // Every byte before the repeat is a literal: runs of 112, a run of a
  // multiple of 4 and 3 literals carried by the long match at distance `at`.
  Bytes expected(V::kMaxHeaderSize);
  expected.resize(V::WriteHeader(expected.data(), expected.size(), static_cast<std::uint32_t>(in.size()), 9));
  std::uint32_t done = 0;
  while (at - done >= 4) {
    const std::uint32_t run = at - done >= V::kMaxLiteralRun ? V::kMaxLiteralRun : (at - done) & ~3u;
    expected.push_back(V::LiteralRunCommand(run));
    expected.insert(expected.end(), in.begin() + done, in.begin() + done + run);
    done += run;
  }
  std::uint8_t command[4];
  const std::uint32_t size = V::WriteMatchCommand(command, at - done, 20, at);
  ASSERT_EQ(size, 4u);
  expected.insert(expected.end(), command, command + size);
  expected.insert(expected.end(), in.begin() + done, in.begin() + at);
  expected.push_back(V::LiteralRunCommand(8));
  expected.insert(expected.end(), tail.begin(), tail.end());
  expected.push_back(V::EndCommand(0));

  const Bytes packed = Encode(in, 9);
  EXPECT_EQ(packed, expected);
  TULM::Compression::VornicCompressor compressor;
  Bytes out(in.size());
  std::size_t n = 0;
  ASSERT_EQ(compressor.DecompressData(packed.data(), packed.size(), out.data(), out.size(), &n), 1);
  EXPECT_TRUE(out == in);
}

TEST(VornicDeflate, HeaderFormsFollowSizeAndLevel) {
  struct Case {
    std::uint32_t rawSize;
    int level;
    Bytes header;
  };
  const Case cases[] = {
      {0xFFFFFF, 9, {0x10, 0xFB, 0xFF, 0xFF, 0xFF}},
      {0xFFFFFF, 1, {0x50, 0xFB, 0xFF, 0xFF, 0xFF}},
      {0x1000000, 9, {0x90, 0xFB, 0x01, 0x00, 0x00, 0x00}},
      {0x1000000, 1, {0xD0, 0xFB, 0x01, 0x00, 0x00, 0x00}},
      {0x12345678, 5, {0x90, 0xFB, 0x12, 0x34, 0x56, 0x78}},
  };
  for (const Case& c : cases) {
    std::uint8_t buf[V::kMaxHeaderSize] = {};
    const std::size_t n = V::WriteHeader(buf, sizeof buf, c.rawSize, c.level);
    EXPECT_EQ(Bytes(buf, buf + n), c.header) << std::hex << c.rawSize << " level " << c.level;
    V::Header h;
    ASSERT_TRUE(V::ReadHeader(buf, n, &h));
    EXPECT_EQ(h.uncompressedSize, c.rawSize);
    EXPECT_EQ(h.size, n);
  }
  std::uint8_t tiny[4];
  EXPECT_EQ(V::WriteHeader(tiny, sizeof tiny, 1, 9), 0u);
}

// The only way to see the wide header from the encoder is an input of 16 MiB
// or more; it must also decode back.
TEST(VornicDeflate, InputsOf16MiBAndAboveUseWideSizes) {
  // Random blocks each followed by a copy of itself: compressible, with
  // short hash chains, so the encoder is quick even without optimisation.
  Bytes in;
  in.reserve(0x1000000 + 8192);
  for (std::uint64_t seed = 1; in.size() < 0x1000000 + 123; ++seed) {
    const Bytes block = RandomBytes(4096, seed);
    in.insert(in.end(), block.begin(), block.end());
    in.insert(in.end(), block.begin(), block.end());
  }
  in.resize(0x1000000 + 123);
  const Bytes packed = Encode(in, 9);
  ASSERT_GE(packed.size(), 6u);
  EXPECT_EQ(packed[0], 0x90);
  EXPECT_EQ(packed[1], 0xFB);
  EXPECT_EQ(V::ReadBigEndian(packed.data() + 2, 4), in.size());
  Bytes out(in.size());
  TULM::Compression::VornicCompressor compressor;
  std::size_t size = 0;
  ASSERT_EQ(compressor.DecompressData(packed.data(), packed.size(), out.data(), out.size(), &size), 1);
  EXPECT_EQ(size, in.size());
  EXPECT_TRUE(out == in);
}

// A block repeated at a distance only the large window reaches: level 1 must
// not use it, level 9 must.
TEST(VornicDeflate, LevelsKeepToTheirWindows) {
  struct Case {
    std::size_t gap;
    int level;
    bool repeatFound;
  };
  const Case cases[] = {
      {10000, 1, true}, {20000, 1, false}, {20000, 9, true}, {120000, 9, true}, {140000, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gap " << c.gap << " level " << c.level);
    Bytes in = RandomBytes(c.gap, 11);
    const Bytes head(in.begin(), in.begin() + 4096);
    in.insert(in.end(), head.begin(), head.end());
    const Bytes packed = Encode(in, c.level);
    const CommandStats stats = WalkCommands(packed);
    EXPECT_TRUE(stats.sawEnd);
    EXPECT_LE(stats.maxDistance, c.level == 1 ? 16384u : 131072u);
    if (c.repeatFound) {
      EXPECT_LT(packed.size(), c.gap + c.gap / 50 + 100);
    } else {
      EXPECT_GT(packed.size(), in.size());
    }
  }
}

TEST(VornicDeflate, LongRunsUseLongestMatches) {
  const Bytes in(100000, 0x5A);
  const Bytes packed = Encode(in, 9);
  const CommandStats stats = WalkCommands(packed);
  EXPECT_EQ(stats.maxLength, V::kLongMaxLength);
  EXPECT_EQ(stats.maxDistance, 1u);
  EXPECT_LT(packed.size(), 500u);
}

TEST(VornicDeflate, RefusesWhatItCannotDo) {
  TULM::Common::DefaultICoreAllocator core(TULM::Common::DefaultIAllocator::GetSingletonPtr());
  const Bytes in = RandomBytes(5000, 3);
  const Bytes full = Encode(in, 9);

  // An output one byte short: STREAM_ERROR and nothing past the buffer.
  {
    VornicDeflate codec(&core);
    codec.Init(9);
    Bytes out(full.size() - 1 + 64, 0xEE);
    codec.SetInputBuffer(in.data(), in.size());
    codec.SetOutputBuffer(out.data(), full.size() - 1);
    EXPECT_EQ(codec.Exec(0), KZ::Core::Codec::STREAM_ERROR);
    for (std::size_t i = full.size() - 1; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << i;
    EXPECT_EQ(codec.mOutputBytes, 0u);
  }
  // The exact size is enough, and the codec reports what it did.
  {
    VornicDeflate codec(&core);
    codec.Init(9);
    Bytes out(full.size());
    codec.SetInputBuffer(in.data(), in.size());
    codec.SetOutputBuffer(out.data(), out.size());
    EXPECT_EQ(codec.Exec(0), KZ::Core::Codec::STREAM_END);
    EXPECT_EQ(out, full);
    EXPECT_EQ(codec.mInputBytesAvailable, 0u);
    EXPECT_EQ(codec.mOutputBytesAvailable, 0u);
    EXPECT_EQ(codec.mOutputBuffer, out.data() + out.size());
    EXPECT_EQ(codec.mInputBuffer, in.data() + in.size());
  }
  // Not initialised, or without working memory.
  {
    VornicDeflate codec(&core);
    Bytes out(full.size());
    codec.SetInputBuffer(in.data(), in.size());
    codec.SetOutputBuffer(out.data(), out.size());
    EXPECT_EQ(codec.Exec(0), KZ::Core::Codec::STREAM_ERROR);
    TULM::Common::DefaultICoreAllocator none(nullptr);
    VornicDeflate starved(&none);
    starved.Init(9);
    starved.SetInputBuffer(in.data(), in.size());
    starved.SetOutputBuffer(out.data(), out.size());
    EXPECT_EQ(starved.Exec(0), KZ::Core::Codec::STREAM_ERROR);
  }
}

TEST(VornicDeflate, LevelIsStoredOnceUntilEnd) {
  VornicDeflate codec;
  codec.Init(1);
  codec.Init(9);
  EXPECT_EQ(codec.mLevel, 1);
  codec.End();
  EXPECT_FALSE(codec.mReady);
  codec.Init(9);
  EXPECT_EQ(codec.mLevel, 9);
  codec.SetInputBuffer("x", 1);
  codec.Reset();
  EXPECT_EQ(codec.mInputBuffer, nullptr);
  EXPECT_EQ(codec.mInputBytesAvailable, 0u);
}

TEST(VornicDeflate, WorkingMemoryIsReturned) {
  TestAllocator heap;
  {
    TULM::Common::DefaultICoreAllocator core(&heap);
    VornicDeflate codec(&core);
    codec.Init(1);
    const Bytes in = TextBytes(50000, 5);
    Bytes out(in.size() + 2000);
    codec.SetInputBuffer(in.data(), in.size());
    codec.SetOutputBuffer(out.data(), out.size());
    EXPECT_EQ(codec.Exec(0), KZ::Core::Codec::STREAM_END);
    EXPECT_EQ(heap.allocations, 2);
    // Level 1: the 16 KiB window's link table.
    EXPECT_EQ(heap.lastSize, 0x4000u * sizeof(std::uint32_t));
    EXPECT_EQ(heap.live, 0);
  }
  EXPECT_EQ(heap.refs, 0);
}

}  // namespace
