// The compressor interface: identity, round trips whole and in steps,
// compression records and in-place decompression.
#include "platform/compression/vornic_compressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "foundation/hash.h"
#include "vornic_test_support.h"

namespace {

using namespace vornic_test;
using TULM::Compression::CompressionRecord;
using TULM::Compression::ICompressor;
using TULM::Compression::VornicCompressor;

// Checks that packed data comes back unchanged through the whole, stepped and in-place decoders,
// and that the memory and cursors involved end up as the caller expects. Most tests pack generated
// bytes with Encode or CompressData and compare the decoded output with the source. A stepped
// decode begins with DecompressDataStart, which fills the bounds, and repeats DecompressDataNext
// while it returns 0. In both calls 1 means finished and -1 means failure, while
// SafeDecompressData reports refusal as 0.
TEST(VornicCompressor, IdentityAndBounds) {
  VornicCompressor compressor;
  ICompressor& c = compressor;
  EXPECT_STREQ(c.GetName(), "vornic");
  EXPECT_EQ(c.GetID(), TULM::Common::HashString_SDBM("vornic"));
  EXPECT_EQ(c.GetID(), 0x9A8EBD2Fu);
  EXPECT_EQ(c.GetDecompressionBytesPerSecond(), 40000000.0f);
  // The bound is the input size plus 1024 plus one byte for each full 112 bytes of input: 1120 +
  // 1024 + 10 = 2154.
  EXPECT_EQ(c.MaxCompressedSize(1120), 2154u);
  EXPECT_EQ(c.MaxCompressedSize(0), 1024u);
  EXPECT_EQ(VornicCompressor::MaxCompressionOverhead(111), 1024u);
  // 112 is the first size that adds a byte, since 111 / 112 rounds down to 0 and 112 / 112 is 1.
  EXPECT_EQ(VornicCompressor::MaxCompressionOverhead(112), 1025u);
  EXPECT_EQ(VornicCompressor::GetSingletonPtr(), &compressor);
}

// The inner braces end the object's life before the check, so a pointer left registered by the
// destructor would show as non-null.
TEST(VornicCompressor, SingletonIsWithdrawnWithTheObject) {
  { VornicCompressor compressor; }
  EXPECT_EQ(VornicCompressor::GetSingletonPtr(), nullptr);
}

// Steps through a stream with a fixed budget and returns the bytes.
Bytes DecodeInSteps(VornicCompressor& c, const Bytes& packed, std::size_t capacity, std::size_t budget,
                    int* result) {
  Bytes out(capacity + 1);  // never an empty vector's null data
  // Both cursors are passed by reference and moved by the calls, so they must be variables that
  // live across the whole loop.
  const void* src = packed.data();
  void* dst = out.data();
  std::size_t size = 0;
  TULM::Compression::DecompressBounds bounds;
  *result = c.DecompressDataStart(src, packed.size(), dst, capacity, &size, &bounds);
  // Start has already settled the outcome here: 1 leaves nothing to step through, and -1 gives
  // back an empty vector. Only 0 goes on to the loop.
  if (*result != 0) {
    out.resize(*result == 1 ? size : 0);
    return out;
  }
  std::size_t total = 0;
  // The cap turns a decoder that never finishes into a failed test instead of a hang: the result
  // would still be 0, and the callers require 1.
  for (int steps = 0; steps < 10000000; ++steps) {
    std::size_t produced = 0;
    // Saved before the call because Next moves dst; the distance moved must match the byte count
    // it reports.
    auto* before = static_cast<std::uint8_t*>(dst);
    *result = c.DecompressDataNext(src, dst, &produced, budget, bounds);
    if (*result == -1) return {};
    EXPECT_EQ(static_cast<std::uint8_t*>(dst) - before, static_cast<std::ptrdiff_t>(produced));
    // A step stops at the first whole command that reaches the budget.
    EXPECT_LT(produced, budget + 1029 + 112);
    total += produced;
    if (*result == 1) break;
  }
  // The pieces must add up to the size Start announced, which also makes it valid to cut the spare
  // byte off below.
  EXPECT_EQ(total, size);
  out.resize(size);
  return out;
}

TEST(VornicCompressor, RoundTripsEveryLevelWholeAndInSteps) {
  struct Sample {
    const char* name;
    Bytes data;
  };
  const Sample samples[] = {
      {"empty", {}},
      {"one byte", {0x7F}},
      {"three bytes", {1, 2, 3}},
      {"eight bytes", {1, 2, 3, 4, 1, 2, 3, 4}},
      {"incompressible", RandomBytes(70000, 1)},
      {"text", TextBytes(200000, 2)},
      {"table", TableBytes(150000, 3)},
      {"texture", TextureBytes(65536 * 3, 4)},
      {"long runs", RunBytes(300000, 5)},
      {"one long run", Bytes(40000, 0)},
      {"runs at window distances",
       [] {
         // Nine equal blocks of 16384 bytes put the repeats at multiples of 16384. The nearest is
         // at the limit of the level 1 window, and the last block lies 8 * 16384 = 131072 bytes
         // after the first, at the limit of the level 9 window.
         Bytes b = RandomBytes(16384, 6);
         Bytes r = b;
         for (int i = 0; i < 8; ++i) r.insert(r.end(), b.begin(), b.end());
         return r;
       }()},
  };
  VornicCompressor compressor;
  for (const int level : {1, 5, 9}) {
    for (const Sample& s : samples) {
      SCOPED_TRACE(testing::Message() << s.name << " at level " << level);
      const Bytes packed = Encode(s.data, level);
      // Even the empty sample packs to something: a 5-byte header and an end command.
      ASSERT_FALSE(packed.empty());
      ASSERT_LE(packed.size(), compressor.MaxCompressedSize(s.data.size()));
      // The extra byte only keeps the pointer non-null for the empty sample. The capacity passed
      // to the decoder is still the exact size.
      Bytes whole(s.data.size() + 1);
      // Starts at a value no sample has as its length, so a size that is never written is noticed,
      // also for the empty sample.
      std::size_t size = 99;
      ASSERT_EQ(compressor.DecompressData(packed.data(), packed.size(), whole.data(), s.data.size(), &size),
                1);
      ASSERT_EQ(size, s.data.size());
      whole.resize(size);
      ASSERT_TRUE(whole == s.data);
      // A budget of 1 ends a step at the first command that yields output, while 1 << 30 is larger
      // than any sample and decodes it in one step. 113 is one more than the longest literal run,
      // so such a run alone does not fill it.
      for (const std::size_t budget :
           {std::size_t{1}, std::size_t{3}, std::size_t{113}, std::size_t{16384}, std::size_t{1} << 30}) {
        int result = 0;
        const Bytes stepped = DecodeInSteps(compressor, packed, s.data.size(), budget, &result);
        ASSERT_EQ(result, 1) << "budget " << budget;
        ASSERT_TRUE(stepped == s.data) << "budget " << budget;
      }
    }
  }
}

TEST(VornicCompressor, DecodesHandMadeStreams) {
  // A stream written by hand, with the exact bytes it must decode to. The size of expected also
  // serves as the output capacity.
  struct Case {
    const char* name;
    Bytes stream;
    Bytes expected;
  };
  // In the first stream the size field is 0x00000B = 11. Command 0x1D carries 1 literal in its low
  // two bits and a length of (0x1C >> 2) + 3 = 10, and the 0x00 after it means distance 1. The
  // match overlaps its own output, so it must be copied forwards byte by byte in effect. The final
  // 0xFC to 0xFE end a stream with 0 to 2 literals.
  const Case cases[] = {
      // One literal, then ten more copies of it from distance 1.
      {"short match", {0x10, 0xFB, 0x00, 0x00, 0x0B, 0x1D, 0x00, 'q', 0xFC}, Bytes(11, 'q')},
      // Flags 0x11: a 3-byte compressed size is skipped before the size.
      {"compressed size, 3 bytes",
       {0x11, 0xFB, 0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x02, 0xFE, 'h', 'i'},
       Bytes{'h', 'i'}},
      // Flags 0x91: 4 bytes skipped, 4 bytes read.
      {"compressed size, 4 bytes",
       {0x91, 0xFB, 0xAA, 0xBB, 0xCC, 0xDD, 0x00, 0x00, 0x00, 0x02, 0xFE, 'h', 'i'},
       Bytes{'h', 'i'}},
      // Wide sizes of a small stream, and the 0xFB byte is not checked.
      {"wide, marker ignored", {0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFD, 'z'}, Bytes{'z'}},
      // Medium (3-byte) and long (4-byte) matches, with literals in them.
      {"medium and long",
       {0x10, 0xFB, 0x00, 0x00, 0x0E,  // 14 bytes
        0xE0, 'a', 'b', 'c', 'd',      // literal run of 4
        0x80, 0x40, 0x03, 'e',         // 1 literal, length 4, distance 4
        0xC0, 0x00, 0x04, 0x00,        // length 5, distance 5
        0xFC},
       Bytes{'a', 'b', 'c', 'd', 'e', 'b', 'c', 'd', 'e', 'e', 'b', 'c', 'd', 'e'}},
  };
  VornicCompressor compressor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(c.expected.size());
    std::size_t size = 0;
    ASSERT_EQ(compressor.DecompressData(c.stream.data(), c.stream.size(), out.data(), out.size(), &size), 1);
    EXPECT_EQ(size, c.expected.size());
    EXPECT_EQ(out, c.expected);
    int result = 0;
    // With a budget of 1 the matches run in later steps than the literals they copy, so they must
    // reach back into output that earlier calls produced.
    EXPECT_EQ(DecodeInSteps(compressor, c.stream, c.expected.size(), 1, &result), c.expected);
    EXPECT_EQ(result, 1);
  }
}

TEST(VornicCompressor, ArgumentsAndEmptyStreams) {
  VornicCompressor c;
  const Bytes packed = Encode(TextBytes(1000, 1), 9);
  Bytes out(1000);
  std::size_t size = 7;
  EXPECT_EQ(c.DecompressData(nullptr, packed.size(), out.data(), out.size(), &size), -1);
  EXPECT_EQ(c.DecompressData(packed.data(), 0, out.data(), out.size(), &size), -1);
  EXPECT_EQ(c.DecompressData(packed.data(), packed.size(), nullptr, out.size(), &size), -1);
  // The size was 7 before the refused calls, so 0 shows that a refusal clears it rather than
  // leaving an old value.
  EXPECT_EQ(size, 0u);
  // The size pointer is optional in the whole form, but the bounds pointer of Start is not, as
  // checked below.
  EXPECT_EQ(c.DecompressData(packed.data(), packed.size(), out.data(), out.size(), nullptr), 1);

  const void* src = nullptr;
  void* dst = out.data();
  TULM::Compression::DecompressBounds bounds;
  EXPECT_EQ(c.DecompressDataStart(src, packed.size(), dst, out.size(), &size, &bounds), -1);
  src = packed.data();
  EXPECT_EQ(c.DecompressDataStart(src, 0, dst, out.size(), &size, &bounds), -1);
  EXPECT_EQ(c.DecompressDataStart(src, packed.size(), dst, out.size(), &size, nullptr), -1);

  // A header declaring size 0: nothing to do, whatever follows it; the
  // header is consumed.
  const Bytes headers[] = {{0x10, 0xFB, 0x00, 0x00, 0x00, 0xFC},
                           {0x10, 0xFB, 0x00, 0x00, 0x00},
                           {0x10, 0xFB, 0x00, 0x00, 0x00, 0xFD, 'x'}};
  for (const Bytes& empty : headers) {
    SCOPED_TRACE(empty.size());
    src = empty.data();
    size = 7;
    // A capacity of 0 is enough because the header declares no output, and the result is 1 at
    // once, without a call to Next.
    EXPECT_EQ(c.DecompressDataStart(src, empty.size(), dst, 0, &size, &bounds), 1);
    EXPECT_EQ(size, 0u);
    // Two leading bytes and a 3-byte size make 5. The cursor stops there even when an end command
    // or a literal follows.
    EXPECT_EQ(src, empty.data() + 5);
  }
  // Unlike Start, the whole form also goes through the commands, so it gets the stream that holds
  // just the end command after its header.
  EXPECT_EQ(c.DecompressData(headers[0].data(), headers[0].size(), out.data(), 0, &size), 1);

  // Steps decode from the cursors they are given, inside the bounds.
  std::size_t produced = 5;
  // The loop above left src inside another stream, so both cursors are set again before a new
  // Start.
  src = packed.data();
  dst = out.data();
  ASSERT_EQ(c.DecompressDataStart(src, packed.size(), dst, out.size(), &size, &bounds), 0);
  // Bad cursors go in variables of their own, so src and dst keep the values from Start and the
  // valid steps below can still begin there.
  const void* nullSrc = nullptr;
  EXPECT_EQ(c.DecompressDataNext(nullSrc, dst, &produced, 100, bounds), -1);
  EXPECT_EQ(produced, 0u);
  const void* pastInput = static_cast<const std::uint8_t*>(bounds.srcEnd) + 1;
  EXPECT_EQ(c.DecompressDataNext(pastInput, dst, &produced, 100, bounds), -1);
  void* beforeOutput = out.data() - 1;
  EXPECT_EQ(c.DecompressDataNext(src, beforeOutput, &produced, 100, bounds), -1);
  void* pastOutput = out.data() + out.size() + 1;
  EXPECT_EQ(c.DecompressDataNext(src, pastOutput, &produced, 100, bounds), -1);
  EXPECT_EQ(c.DecompressDataNext(src, dst, &produced, 100, bounds), 0);
  EXPECT_GE(produced, 100u);
  // 1 << 20 is far more than the 1000 bytes declared, so this step runs to the end command.
  EXPECT_EQ(c.DecompressDataNext(src, dst, &produced, 1u << 20, bounds), 1);
  // Once the end was reached there is nothing to continue.
  EXPECT_EQ(c.DecompressDataNext(src, dst, &produced, 100, bounds), -1);
}

// The compressor keeps nothing of a stepped decompression: the caller holds
// the cursors and bounds, so one compressor serves several at once.
TEST(VornicCompressor, SteppedDecompressionsInterleave) {
  VornicCompressor c;
  const Bytes raw[2] = {TextBytes(50000, 14), TableBytes(40000, 15)};
  const Bytes packed[2] = {Encode(raw[0], 9), Encode(raw[1], 1)};
  Bytes out[2] = {Bytes(raw[0].size()), Bytes(raw[1].size())};
  const void* src[2];
  void* dst[2];
  TULM::Compression::DecompressBounds bounds[2];
  int result[2];
  for (int i = 0; i < 2; ++i) {
    src[i] = packed[i].data();
    dst[i] = out[i].data();
    std::size_t size = 0;
    result[i] = c.DecompressDataStart(src[i], packed[i].size(), dst[i], out[i].size(), &size, &bounds[i]);
    ASSERT_EQ(result[i], 0);
    ASSERT_EQ(size, raw[i].size());
  }
  // Each unfinished step yields at least its 4096 bytes, so 50000 bytes need about 13 rounds. The
  // limit of 10000 only stops an endless loop.
  for (int steps = 0; (result[0] == 0 || result[1] == 0) && steps < 10000; ++steps) {
    for (int i = 0; i < 2; ++i) {
      // A finished stream must be skipped, because another Next after the end returns -1 and would
      // replace its 1. The byte count is not needed here, and null is accepted for it.
      if (result[i] == 0) result[i] = c.DecompressDataNext(src[i], dst[i], nullptr, 4096, bounds[i]);
    }
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(result[i], 1) << i;
    EXPECT_TRUE(out[i] == raw[i]) << i;
  }
}

TEST(VornicCompressor, CompressDataFillsTheRecord) {
  VornicCompressor c;
  // Declared before the record, so it is destroyed after it. The record holds a pointer to this
  // allocator for as long as it exists.
  TestAllocator heap;
  const Bytes in = TableBytes(30000, 8);
  CompressionRecord record;
  ASSERT_TRUE(c.CompressData(in.data(), in.size(), &record, &heap));
  // The static allocator pointer is null again once the call returns, so nothing shared still
  // refers to this test's local heap.
  EXPECT_EQ(VornicCompressor::s_pAllocator, nullptr);
  EXPECT_EQ(record.pAllocator, &heap);
  EXPECT_EQ(heap.refs, 1);  // the record's reference
  EXPECT_EQ(heap.live, 1);  // the block of exactly the compressed size; the rest is freed
  EXPECT_EQ(record.rawLen, in.size());
  // The record must hold the same bytes as a level 9 encoding.
  const Bytes expected = Encode(in, 9);
  ASSERT_EQ(record.compressedLen, expected.size());
  const auto* data = static_cast<const std::uint8_t*>(record.pData);
  EXPECT_TRUE(Bytes(data, data + record.compressedLen) == expected);
  // Measuring gives the same size as compressing but leaves no block behind: the one live block is
  // still the record's.
  EXPECT_EQ(c.GetCompressedSize(in.data(), in.size(), &heap), expected.size());
  EXPECT_EQ(heap.live, 1);
  // The block belongs to the caller, who has to free it through the allocator that supplied it.
  heap.Free(record.pData, record.compressedLen);
}

TEST(VornicCompressor, CompressDataRefusals) {
  VornicCompressor c;
  TestAllocator heap;
  const Bytes in = TextBytes(5000, 9);
  CompressionRecord record;
  EXPECT_FALSE(c.CompressData(in.data(), 0, &record, &heap));
  EXPECT_FALSE(c.CompressData(nullptr, in.size(), &record, &heap));
  EXPECT_FALSE(c.CompressData(in.data(), in.size(), &record, nullptr));
  EXPECT_EQ(c.GetCompressedSize(in.data(), in.size(), nullptr), 0u);
  // Bad arguments are turned down before anything is allocated, so there is nothing to undo.
  EXPECT_EQ(heap.allocations, 0);

  // Memory running out at each allocation in turn (temporary buffer, the two
  // tables, the result block): false, everything returned, no reference kept.
  for (int failAt = 0; failAt < 4; ++failAt) {
    SCOPED_TRACE(failAt);
    // A new allocator and record for each round keep the counts of one failure from hiding in the
    // next.
    TestAllocator failing;
    failing.failFrom = failAt;
    CompressionRecord r;
    EXPECT_FALSE(c.CompressData(in.data(), in.size(), &r, &failing));
    EXPECT_EQ(failing.live, 0);
    EXPECT_EQ(failing.refs, 0);
    EXPECT_EQ(r.pAllocator, nullptr);
    EXPECT_EQ(r.pData, nullptr);
    EXPECT_EQ(VornicCompressor::s_pAllocator, nullptr);
  }
}

// Places a record's data at the end of a buffer of max(raw, compressed) +
// overhead bytes and decodes it towards the buffer's start.
bool DecodesInPlace(const CompressionRecord& r, const Bytes& raw, std::uint32_t overhead, bool safe) {
  const std::size_t base = std::max<std::size_t>(r.rawLen, r.compressedLen);
  Bytes buffer(base + overhead);
  // The packed bytes end exactly where the buffer ends. With 100 raw bytes, 40 packed and an
  // overhead of 1, the buffer has 101 bytes and the input starts at 61, leaving the output a lead
  // of 61 bytes to use up.
  std::uint8_t* at = buffer.data() + buffer.size() - r.compressedLen;
  std::memcpy(at, r.pData, r.compressedLen);
  std::size_t size = 0;
  if (safe) {
    if (VornicCompressor::SafeDecompressData(at, r.compressedLen, buffer.data(), &size) != 1) return false;
  } else {
    VornicCompressor c;
    // The capacity is the whole buffer, including the part that holds the input, so the output is
    // allowed to run over packed bytes already read.
    if (c.DecompressData(at, r.compressedLen, buffer.data(), buffer.size(), &size) != 1) return false;
  }
  // The size is compared first. The buffer has at least rawLen bytes, so comparing the content
  // stays inside it.
  return size == raw.size() && std::equal(raw.begin(), raw.end(), buffer.begin());
}

TEST(VornicCompressor, OverheadIsTheSmallestThatDecodesInPlace) {
  const Bytes inputs[] = {RandomBytes(20000, 10), TextBytes(60000, 11), Bytes(5000, 7),
                          TextureBytes(40000, 12), Bytes{9}};
  VornicCompressor c;
  for (const Bytes& in : inputs) {
    SCOPED_TRACE(in.size());
    TestAllocator heap;
    CompressionRecord record;
    ASSERT_TRUE(c.CompressData(in.data(), in.size(), &record, &heap));
    ASSERT_GE(record.decompressOverhead, 1u);
    ASSERT_LE(record.decompressOverhead, VornicCompressor::MaxCompressionOverhead(in.size()));
    EXPECT_TRUE(DecodesInPlace(record, in, record.decompressOverhead, true));
    EXPECT_TRUE(DecodesInPlace(record, in, record.decompressOverhead, false));
    // One byte less must fail, which is tested from 3 upwards; for 1 and 2 the test does not claim
    // that the value is the smallest. Only the in-place form is asked, since it stops when the
    // output would reach unread input.
    if (record.decompressOverhead > 2) {
      EXPECT_FALSE(DecodesInPlace(record, in, record.decompressOverhead - 1, true));
    }
    heap.Free(record.pData, 0);
  }
}

TEST(VornicCompressor, SafeDecompressRefusesToOverrunItsInput) {
  const Bytes in = TextBytes(3000, 13);
  const Bytes packed = Encode(in, 9);
  // Output starting right at the input: the output soon outruns the input,
  // and the first byte that would overwrite unread input stops it.
  Bytes buffer(packed.size());
  std::memcpy(buffer.data(), packed.data(), packed.size());
  std::size_t size = 5;
  EXPECT_EQ(VornicCompressor::SafeDecompressData(buffer.data(), buffer.size(), buffer.data(), &size), 0);
  EXPECT_EQ(size, 0u);
  // Output above the input is refused too.
  Bytes above(packed.size() + in.size());
  // The buffer has room for the packed bytes and the full output after them, so the two do not
  // overlap. The refusal comes from the order alone: the output must not start above the input.
  std::memcpy(above.data(), packed.data(), packed.size());
  EXPECT_EQ(
      VornicCompressor::SafeDecompressData(above.data(), packed.size(), above.data() + packed.size(), &size),
      0);
}

}  // namespace
