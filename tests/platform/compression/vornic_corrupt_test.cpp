// Corrupt and truncated streams: every decoding form fails with -1 (0 for the
// in-place form) and never writes outside its output.
#include <gtest/gtest.h>

#include "platform/compression/vornic_compressor.h"
#include "vornic_test_support.h"

namespace {

using namespace vornic_test;
using TULM::Compression::VornicCompressor;

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 64;

// The three decoding forms over one stream, each into an output of
// `capacity` bytes with guard bytes on both sides. The input sits in a
// buffer of exactly its size, so reading past it shows under the sanitizers.
struct Outcome {
  int whole;
  int stepped;
  int inPlace;
  Bytes wholeBytes;
  Bytes steppedBytes;
};

bool GuardsIntact(const Bytes& buffer, std::size_t capacity) {
  for (std::size_t i = 0; i < kGuardBytes; ++i) {
    if (buffer[i] != kGuard || buffer[kGuardBytes + capacity + i] != kGuard) return false;
  }
  return true;
}

Outcome DecodeAllWays(const Bytes& stream, std::size_t capacity, std::size_t budget) {
  VornicCompressor c;
  Outcome o{};
  const Bytes input(stream);

  Bytes whole(capacity + 2 * kGuardBytes, kGuard);
  std::size_t size = 0;
  o.whole = c.DecompressData(input.data(), input.size(), whole.data() + kGuardBytes, capacity, &size);
  EXPECT_TRUE(GuardsIntact(whole, capacity));
  if (o.whole == 1) o.wholeBytes.assign(whole.begin() + kGuardBytes, whole.begin() + kGuardBytes + size);

  Bytes stepped(capacity + 2 * kGuardBytes, kGuard);
  const void* src = input.data();
  void* dst = stepped.data() + kGuardBytes;
  TULM::Compression::DecompressBounds bounds;
  o.stepped = c.DecompressDataStart(src, input.size(), dst, capacity, &size, &bounds);
  for (int i = 0; o.stepped == 0 && i < 1000000; ++i)
    o.stepped = c.DecompressDataNext(src, dst, nullptr, budget, bounds);
  EXPECT_TRUE(GuardsIntact(stepped, capacity));
  if (o.stepped == 1)
    o.steppedBytes.assign(stepped.begin() + kGuardBytes, stepped.begin() + kGuardBytes + size);

  // In place: the stream at the end of a buffer of capacity + its size.
  Bytes buffer(kGuardBytes + capacity + input.size(), kGuard);
  std::memcpy(buffer.data() + kGuardBytes + capacity, input.data(), input.size());
  Bytes before(buffer.begin(), buffer.begin() + kGuardBytes);
  o.inPlace = VornicCompressor::SafeDecompressData(buffer.data() + kGuardBytes + capacity, input.size(),
                                                   buffer.data() + kGuardBytes, &size);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), buffer.begin()));
  if (o.inPlace == 0) {
    EXPECT_EQ(size, 0u);
  }
  return o;
}

TEST(VornicCorrupt, EveryTruncationFails) {
  const Bytes raw = TextBytes(3000, 21);
  const Bytes packed = Encode(raw, 9);
  for (std::size_t cut = 1; cut < packed.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes part(packed.begin(), packed.begin() + cut);
    const Outcome o = DecodeAllWays(part, raw.size(), 64);
    EXPECT_EQ(o.whole, -1);
    EXPECT_EQ(o.stepped, -1);
    EXPECT_EQ(o.inPlace, 0);
  }
}

// Streams whose commands break one bound each.
TEST(VornicCorrupt, CommandsOutsideTheirBoundsFail) {
  struct Case {
    const char* name;
    Bytes stream;
    std::size_t capacity;
    bool inPlaceFails = true;
    int stepped = -1;  // a header declaring size 0 leaves the steps nothing to do
  };
  const Case cases[] = {
      {"match before the output start", {0x10, 0xFB, 0x00, 0x00, 0x0B, 0x1D, 0x01, 'q', 0xFC}, 11},
      {"match with nothing produced", {0x10, 0xFB, 0x00, 0x00, 0x0A, 0x1C, 0x00, 0xFC}, 10},
      {"long match far back",
       {0x10, 0xFB, 0x00, 0x00, 0x09, 0xD0, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 0xFC},
       9},
      {"literal run past the input", {0x10, 0xFB, 0x00, 0x00, 0x08, 0xE1, 'a', 'b', 'c'}, 8},
      {"end literals past the input", {0x10, 0xFB, 0x00, 0x00, 0x03, 0xFF, 'a'}, 3},
      {"more output than declared", {0x10, 0xFB, 0x00, 0x00, 0x04, 0xE0, 'a', 'b', 'c', 'd', 0xFD, 'e'}, 64},
      {"match past the declared size",
       {0x10, 0xFB, 0x00, 0x00, 0x05, 0xE0, 'a', 'b', 'c', 'd', 0x00, 0x00, 0xFC},
       64},
      {"less output than declared", {0x10, 0xFB, 0x00, 0x00, 0x06, 0xFD, 'a'}, 64},
      // In place, the room below the unread input is the capacity, and it is enough.
      {"declared size above the capacity", {0x10, 0xFB, 0x00, 0x00, 0x02, 0xFE, 'a', 'b'}, 1, false},
      {"no end command", {0x10, 0xFB, 0x00, 0x00, 0x04, 0xE0, 'a', 'b', 'c', 'd'}, 4},
      {"header cut short", {0x10, 0xFB, 0x00, 0x00}, 64},
      {"compressed-size field cut short", {0x91, 0xFB, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 64},
      {"commands after an empty header", {0x10, 0xFB, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFC}, 0, true, 1},
      {"literals after an empty header", {0x10, 0xFB, 0x00, 0x00, 0x00, 0xFD, 'a'}, 8, true, 1},
      {"huge declared size", {0x90, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC}, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = DecodeAllWays(c.stream, c.capacity, 1);
    EXPECT_EQ(o.whole, -1);
    EXPECT_EQ(o.stepped, c.stepped);
    EXPECT_EQ(o.inPlace, c.inPlaceFails ? 0 : 1);
  }
}

// Random damage to valid streams: whatever the result, nothing outside the
// buffers is touched, and the whole and stepped forms agree (except that the
// steps have nothing to do after a header declaring size 0).
TEST(VornicCorrupt, DamagedStreamsStayInsideTheirBuffers) {
  const Bytes sources[] = {TextBytes(4000, 31), TableBytes(4000, 32), RunBytes(4000, 33)};
  Lcg rng(34);
  for (const Bytes& raw : sources) {
    const Bytes packed = Encode(raw, 9);
    for (int trial = 0; trial < 300; ++trial) {
      Bytes damaged = packed;
      const int flips = 1 + rng.Next() % 4;
      for (int f = 0; f < flips; ++f) {
        // Header bytes too: sizes and flags are as untrusted as commands.
        damaged[rng.Next() % damaged.size()] ^= static_cast<std::uint8_t>(1 + rng.Next() % 255);
      }
      const std::size_t capacity = raw.size() + (rng.Next() % 3 == 0 ? 0 : rng.Next() % 200);
      const Outcome o = DecodeAllWays(damaged, capacity, 1 + rng.Next() % 300);
      KZ::Core::Codec::Vornic::Header header;
      if (KZ::Core::Codec::Vornic::ReadHeader(damaged.data(), damaged.size(), &header) &&
          header.uncompressedSize == 0) {
        ASSERT_EQ(o.stepped, 1);
      } else {
        ASSERT_EQ(o.whole, o.stepped);
        ASSERT_TRUE(o.wholeBytes == o.steppedBytes);
      }
      ASSERT_TRUE(o.whole == 1 || o.whole == -1);
    }
  }
}

}  // namespace
