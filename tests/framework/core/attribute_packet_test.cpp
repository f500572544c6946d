/*
 * Checks how attribute packets are built, validated and read, in the chunked form and in the
 * compact form. The usual path starts with a writer producing image bytes, which Image copies into
 * aligned storage; Bind then checks them, and iterators walk the commands of one class or the
 * attached resources. The run-time path instead calls CreateDynamic on a buffer, appends chunks
 * with the Build functions at a growing offset, and reads through the same iterators. Bad input is
 * expected to yield a false or empty result plus a message, which Reports collects. Words in
 * packet data are big-endian, so byte-level edits here put the high byte first.
 */
#include "framework/core/attribute_packet.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/image.h"
#include "engine/core/matrix.h"
#include "foundation/hash.h"
#include "platform/debug/debug_channel.h"
#include "support/channel_reports.h"
#include "writers/attribute_packet_writer.h"

#include "../../engine/core/engine_fixture.h"

namespace {

using PXD::CAttachResourceIterator;
using PXD::CAttributeCommandIterator;
using PXD::CAttributePacket;
using quillmoor::writers::ChunkedPacketWriter;
using quillmoor::writers::CompactAttribute;
using quillmoor::writers::CompactPacketWriter;
using TULM::Common::guid128_t;
using TULM::Common::HashString_SDBM;
namespace F = PXD::AttributePacketFormat;

// Collects what the packet channel reports while a test runs.
struct Reports : qmtest::ChannelReports {
  // Listens on the packet's own report channel. Create it before the calls whose messages are to
  // be searched in `text`.
  Reports() : ChannelReports(CAttributePacket::ReportChannel()) {}
};

// An image copied into 16-byte aligned storage, as images are loaded.
struct Image {
  // Rounds the size up to whole 16-byte blocks and adds one more, so 27 bytes take 3 blocks and an
  // empty vector still takes one. The blocks start out zeroed, so what follows the copied bytes is
  // zero.
  explicit Image(const std::vector<std::uint8_t>& bytes) : words((bytes.size() + 15) / 16 + 1), size(bytes.size()) {
    std::memcpy(words.data(), bytes.data(), bytes.size());
  }
  // Points into `words`, so it holds for as long as this Image does. The tests declare the Image
  // before the packet bound to it, so the packet is destroyed first.
  const void* data() const { return words.data(); }
  // The alignment of this element type is what makes the vector's storage 16-byte aligned; a plain
  // byte vector would not promise it.
  struct alignas(16) Block {
    std::uint8_t b[16];
  };
  std::vector<Block> words;
  // The real byte count, to be passed to Bind. The storage is larger, and passing its size would
  // hide truncation errors.
  std::size_t size;
};

// Takes the iterator by value, so the caller's own stays where it was and can be walked again.
std::vector<std::uint32_t> Ids(CAttributeCommandIterator it) {
  std::vector<std::uint32_t> ids;
  for (; !it.IsFinished(); ++it) ids.push_back(it->GetCommandId());
  return ids;
}

// Reads each value as a 32-bit word, so it suits classes whose commands hold plain words. The
// caller's iterator does not move here either.
std::vector<std::uint32_t> Words(CAttributeCommandIterator it) {
  std::vector<std::uint32_t> words;
  for (; !it.IsFinished(); ++it) words.push_back(it->GetAs_u32());
  return words;
}

// Gathers the attached resource ids in packet order, duplicates included.
std::vector<guid128_t> Resources(const CAttributePacket& packet) {
  std::vector<guid128_t> ids;
  for (CAttachResourceIterator it(packet); !it.IsFinished(); ++it) ids.push_back(*it);
  return ids;
}

// Classes are looked up by the hash of their name, so these match sections the writer names
// "ClassA" and "ClassB", in any letter case.
const std::uint32_t kA = HashString_SDBM("ClassA");
const std::uint32_t kB = HashString_SDBM("ClassB");

std::vector<float> Floats(const ZwV3d& v) { return {v.x, v.y, v.z}; }
// The sixteen words of a matrix as floats (its flag word included).
std::vector<float> Floats(const ZwMatrix& m) {
  // Copies the raw 64 bytes, so the matrix type must be at least that large. Going through memcpy
  // avoids reading the object through a float pointer.
  float f[16];
  std::memcpy(f, &m, sizeof f);
  return std::vector<float>(f, f + 16);
}
// What a matrix read must give when the command holds too little data or is a zero attribute; the
// flag and pad words are compared as well.
const std::vector<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Pins the hash to fixed numbers. The other tests hash names on both the writing and the reading
// side, so a changed hash could go unnoticed there; 0x38523FC3 is also the create-class id
// expected for "Entity" below.
TEST(AttributePacket, NameHashesGiveTheFrameworkClassIds) {
  EXPECT_EQ(HashString_SDBM("Entity"), 0x38523FC3u);
  EXPECT_EQ(HashString_SDBM("Base"), 0xFFD2E5B1u);
}

// Class A has two sections with one of B between them. Reading A must join ids 1, 2 and 3 across
// the gap and leave out B's 1 and 7, although both classes use id 1.
TEST(AttributePacket, ChunkedSectionsOfOneClassAreJoinedAndOthersSkipped) {
  const guid128_t id(0x11, 0x22, 0x33, 0x44);
  const auto bytes = ChunkedPacketWriter("Entity")
                         .InstanceId(id)
                         .Section("ClassA").Word(1, 10).Word(2, 20)
                         .Section("ClassB").Word(1, 99).Word(7, 98)
                         .Section("classa").Word(3, 30)  // the name hash ignores case
                         .Finish();
  Image image(bytes);
  CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(image.data(), image.size));
  EXPECT_FALSE(packet.IsCompact());
  EXPECT_EQ(packet.GetIdOfClassToCreate(), 0x38523FC3u);
  EXPECT_EQ(packet.GetInstanceId(), id);

  CAttributeCommandIterator a(packet, kA);
  EXPECT_EQ(Ids(a), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(Words(a), (std::vector<std::uint32_t>{10, 20, 30}));
  EXPECT_EQ(Ids(CAttributeCommandIterator(packet, kB)), (std::vector<std::uint32_t>{1, 7}));
  EXPECT_TRUE(CAttributeCommandIterator(packet, HashString_SDBM("Other")).IsFinished());

  CAttributeCommandIterator seek(packet, kA);
  // Command 3 is in A's second section, so the seek has to pass over B's section to find it.
  seek.SeekTo(3);
  ASSERT_FALSE(seek.IsFinished());
  EXPECT_EQ(seek->GetAs_u32(), 30u);
  seek.SeekTo(7);  // B's command 7 is not A's
  EXPECT_TRUE(seek.IsFinished());
}

// Commands are read in the order written, so the `++it` steps must stay in line with the writer
// calls above them.
TEST(AttributePacket, ChunkedValuesReadThroughEveryAccessor) {
  const guid128_t ref(0xDEADBEEF, 1, 2, 3);
  const std::vector<float> m = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
  const auto bytes = ChunkedPacketWriter("Thing")
                         .Section("ClassA")
                         .Text(0, "hello")
                         .Float(1, 2.5f)
                         .Guid(2, ref)
                         .Floats(3, {1.0f, -2.0f, 3.5f})
                         .Floats(4, m)
                         .Word(5, 0x01000000)
                         .Bytes(6, nullptr, 0)  // no data at all
                         .Finish();
  Image image(bytes);
  CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(image.data(), image.size));
  // A missing instance id reads as the zero id and does not make Bind fail.
  EXPECT_EQ(packet.GetInstanceId(), guid128_t(0, 0, 0, 0));  // no instance-id chunk

  CAttributeCommandIterator it(packet, kA);
  EXPECT_STREQ(it->GetAs_char_ptr(), "hello");
  ++it;
  EXPECT_EQ(it->GetAs_f32(), 2.5f);
  ++it;
  EXPECT_EQ(it->GetAs_PXDGUID(), ref);
  ++it;
  EXPECT_EQ(Floats(it->GetAs_ZwV3d()), (std::vector<float>{1.0f, -2.0f, 3.5f}));
  ++it;
  ZwMatrix mat;
  it->GetCommandData(mat);
  EXPECT_EQ(Floats(mat), m);
  ++it;
  // The word 0x01000000 is stored as bytes 01 00 00 00, so the byte-sized reads see 1. A stored
  // word of 1 would put 0 in the first byte.
  EXPECT_TRUE(it->GetAs_bool());  // the first byte of the cell
  EXPECT_EQ(it->GetAs_u8(), 1u);
  ++it;
  EXPECT_EQ(it->GetAs_u32(), 0u);
  // `mat` still holds the values of command 4, so getting identity shows that the short read
  // overwrites its target and does not leave it alone.
  it->GetCommandData(mat);  // too short: identity
  EXPECT_EQ(Floats(mat), kIdentity);
  EXPECT_EQ(Floats(it->GetAs_ZwV3d()), (std::vector<float>{0, 0, 0}));
  ++it;
  EXPECT_TRUE(it.IsFinished());
}

// Vectors, matrices and colours read alike from both forms; a matrix comes
// word by word (flag and pad words too) or orthonormalised (by the engine's
// matrix routine, so the engine runs).
class AttributePacketOverEngine : public enginetest::EngineStartedTest {};

// Writes the same three values in both forms and runs identical checks on each, so a difference
// between the two readers shows up.
TEST_F(AttributePacketOverEngine, VectorsMatricesAndColoursInBothForms) {
  const std::vector<float> v = {1.0f, -2.0f, 3.5f};
  const std::vector<float> m = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
  const std::uint32_t rgba = 0x11223344;
  const auto chunked = ChunkedPacketWriter("Thing").Section("ClassA").Floats(0, v).Floats(1, m).Word(2, rgba).Finish();
  const auto compact = CompactPacketWriter(kA)
                           .Block(kA, {CompactAttribute::Floats(v), CompactAttribute::Floats(m),
                                       CompactAttribute::Word(rgba)})
                           .Finish();
  // Loops over pointers so that the address tells which form is being tested, for the trace text.
  for (const auto* bytes : {&chunked, &compact}) {
    SCOPED_TRACE(bytes == &chunked ? "chunked" : "compact");
    Image image(*bytes);
    CAttributePacket packet;
    ASSERT_TRUE(packet.Bind(image.data(), image.size));
    CAttributeCommandIterator it(packet, kA);
    // Starts at 9s so that a read that stores nothing would fail the comparison.
    ZwV3d vector{9, 9, 9};
    it->GetCommandData(vector);
    EXPECT_EQ(Floats(vector), v);
    ++it;
    ZwMatrix matrix;
    it->GetCommandData(matrix);
    EXPECT_EQ(Floats(matrix), m);
    it->GetMatrix_Orthonormalized(matrix);
    // The axes of length 2, 3 and 4 are scaled to length 1, while the translation 5, 6, 7 is kept.
    EXPECT_EQ(Floats(matrix), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}));
    ++it;
    ZwRGBA colour{};
    it->GetCommandData(colour);
    // The word's highest byte is red and its lowest is alpha: 0x11223344 gives 0x11, 0x22, 0x33,
    // 0x44.
    EXPECT_EQ(colour.red, 0x11);
    EXPECT_EQ(colour.green, 0x22);
    EXPECT_EQ(colour.blue, 0x33);
    EXPECT_EQ(colour.alpha, 0x44);
    ++it;
    EXPECT_TRUE(it.IsFinished());
  }
}

// Compact commands carry no ids of their own: the position in the block is the id, so zero
// attributes still count. Ten attributes need more than one byte of zero bits, and the values
// after positions 3 and 7 show that a zero does not shift what follows.
TEST(AttributePacket, CompactBlockWithZeroAttributes) {
  const guid128_t id(7, 6, 5, 4);
  std::vector<CompactAttribute> attrs;
  for (std::uint32_t i = 0; i < 10; ++i) {
    attrs.push_back(i == 3 || i == 7 ? CompactAttribute::Zero() : CompactAttribute::Word(100 + i));
  }
  attrs[5] = CompactAttribute::Text("name");
  attrs[8] = CompactAttribute::Guid(guid128_t(9, 9, 9, 9));
  const auto bytes = CompactPacketWriter(0x12345678)
                         .InstanceId(id)
                         .SpawnMask(0x5A)
                         .Block(kB, {CompactAttribute::Word(1)})
                         .Block(kA, attrs)
                         .Finish();
  Image image(bytes);
  CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(image.data(), image.size));
  EXPECT_TRUE(packet.IsCompact());
  EXPECT_EQ(packet.GetSpawnMask(), 0x5A);
  // The compact writer is given the class id as a number, so it comes back unchanged and no name
  // hash is involved.
  EXPECT_EQ(packet.GetIdOfClassToCreate(), 0x12345678u);
  EXPECT_EQ(packet.GetInstanceId(), id);

  CAttributeCommandIterator it(packet, kA);
  // Walks a copy, so `it` is still at attribute 0 when the loop below starts.
  EXPECT_EQ(Ids(it), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  for (std::uint32_t i = 0; !it.IsFinished(); ++it, ++i) {
    ASSERT_TRUE(it->IsCompact());
    if (i == 3 || i == 7) {
      EXPECT_EQ(it->GetAs_u32(), 0u);
      // A zero attribute read as text must give an empty string, not a null pointer, so callers
      // can use the result directly.
      ASSERT_NE(it->GetAs_ZwChar_ptr(), nullptr);
      EXPECT_STREQ(it->GetAs_ZwChar_ptr(), "");
      EXPECT_EQ(it->GetAs_PXDGUID(), guid128_t(0, 0, 0, 0));
      ZwMatrix m;
      it->GetCommandData(m);
      EXPECT_EQ(Floats(m), kIdentity);
      EXPECT_EQ(Floats(it->GetAs_ZwV3d()), (std::vector<float>{0, 0, 0}));
      ZwRGBA colour{1, 2, 3, 4};
      it->GetCommandData(colour);
      // The colour starts as 1, 2, 3, 4, which sums to 10, so a read that leaves it untouched is
      // caught.
      EXPECT_EQ(colour.red + colour.green + colour.blue + colour.alpha, 0);
    } else if (i == 5) {
      EXPECT_STREQ(it->GetAs_char_ptr(), "name");
    } else if (i == 8) {
      EXPECT_EQ(it->GetAs_PXDGUID(), guid128_t(9, 9, 9, 9));
    } else {
      EXPECT_EQ(it->GetAs_u32(), 100 + i) << i;
    }
  }
  // B's block comes first in the packet, so this and the A reads above show that blocks are found
  // by class id and not by place.
  EXPECT_EQ(Words(CAttributeCommandIterator(packet, kB)), (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(CAttributeCommandIterator(packet, 0xABCDEF).IsFinished());
}

// Position 2 follows a zero attribute and must still give 3. Seeking to 5 in a block of three ends
// the iteration, and stepping on from there must not bring it back.
TEST(AttributePacket, CompactSeekPastTheEndFinishes) {
  const auto bytes = CompactPacketWriter(1)
                         .Block(kA, {CompactAttribute::Word(1), CompactAttribute::Zero(), CompactAttribute::Word(3)})
                         .Finish();
  Image image(bytes);
  CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(image.data(), image.size));
  CAttributeCommandIterator it(packet, kA);
  it.SeekTo(2);
  ASSERT_FALSE(it.IsFinished());
  EXPECT_EQ(it->GetAs_u32(), 3u);
  it.SeekTo(5);
  EXPECT_TRUE(it.IsFinished());
  ++it;  // stays finished
  EXPECT_TRUE(it.IsFinished());
  EXPECT_EQ(packet.GetInstanceId(), guid128_t(0, 0, 0, 0));  // offset 0: the zero id
}

// In the chunked form, resources are the leading commands with id 0 in the "CSystemCommands"
// section. The list stops at the first other id, so ids 0, 0, 3, 0 give two entries, and a first
// id of 2 gives none. An id 0 in a different section is not a resource. The compact form lists
// them in its own table.
TEST(AttributePacket, AttachedResources) {
  const guid128_t r1(1, 1, 1, 1), r2(2, 2, 2, 2), r3(3, 3, 3, 3);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::vector<guid128_t> expected;
  };
  const Case cases[] = {
      {"first command id 2 lists none",
       ChunkedPacketWriter("E").Section("CSystemCommands").Guid(2, r1).Guid(0, r2).Finish(), {}},
      {"id 0, id 0, id 3 lists two",
       ChunkedPacketWriter("E").Section("CSystemCommands").Guid(0, r1).Guid(0, r2).Guid(3, r3).Guid(0, r3).Finish(),
       {r1, r2}},
      {"name ignores case; ends at the next section",
       ChunkedPacketWriter("E").Section("ClassA").Word(0, 5).Section("csystemcommands").Guid(0, r1).Section("ClassA")
           .Guid(0, r2).Finish(),
       {r1}},
      {"the writer's resource form", ChunkedPacketWriter("E").Resource(r3).Resource(r1).Finish(), {r3, r1}},
      {"no section", ChunkedPacketWriter("E").Section("ClassA").Guid(0, r1).Finish(), {}},
      {"compact", CompactPacketWriter(1).Resource(r2).Resource(r3).Finish(), {r2, r3}},
      {"compact without", CompactPacketWriter(1).Block(kA, {}).Finish(), {}},
  };
  for (const Case& c : cases) {
    // The image and packet are new for each case, so nothing bound earlier can affect the result.
    Image image(c.bytes);
    CAttributePacket packet;
    ASSERT_TRUE(packet.Bind(image.data(), image.size)) << c.what;
    EXPECT_EQ(Resources(packet), c.expected) << c.what;
  }
}

// With a null output the builders just return the size they need. Given a buffer, they must
// produce the same chunk bytes as the test's own writer.
TEST(AttributePacket, RunTimePacketMatchesTheWriterAndReadsTheSame) {
  EXPECT_EQ(CAttributePacket::BuildClassIdChunk("Entity", nullptr), 32u);
  EXPECT_EQ(CAttributePacket::BuildCreateClassIdChunk("", nullptr), 20u);
  EXPECT_EQ(CAttributePacket::BuildInstanceIdChunk(guid128_t(), nullptr), 24u);
  std::uint32_t header = 0;
  // Five data bytes are padded to 8 and follow an 8-byte header, giving 16. The header size comes
  // back separately, so a caller can find where the data begins.
  EXPECT_EQ(CAttributePacket::BuildCommandDataChunk(1, nullptr, 5, nullptr, &header), 16u);
  EXPECT_EQ(header, 8u);
  EXPECT_EQ(CAttributePacket::BuildTerminatorChunk(nullptr), 4u);

  alignas(16) std::uint8_t buffer[1024];
  // Fills the buffer with a non-zero pattern, so padding that a builder fails to clear shows up in
  // the byte comparison below.
  std::memset(buffer, 0xCD, sizeof buffer);
  std::uint32_t at = 0;
  CAttributePacket* packet = CAttributePacket::CreateDynamic(buffer, sizeof buffer, &at);
  ASSERT_NE(packet, nullptr);
  EXPECT_TRUE(packet->IsDynamic());
  // CreateDynamic sets `at` to where the first chunk goes. It is kept here because `at` moves on
  // with each chunk.
  const std::uint32_t start = at;
  const guid128_t id(0xA, 0xB, 0xC, 0xD);
  const std::uint8_t word[4] = {0, 0, 0, 42};
  // Each builder returns the bytes it wrote, which becomes the next chunk's offset, and gets the
  // room still left as its capacity. The create-class chunk has to come first, and commands belong
  // to the section before them.
  at += CAttributePacket::BuildCreateClassIdChunk("Entity", buffer + at, sizeof buffer - at);
  at += CAttributePacket::BuildInstanceIdChunk(id, buffer + at, sizeof buffer - at);
  at += CAttributePacket::BuildClassIdChunk("ClassA", buffer + at, sizeof buffer - at);
  at += CAttributePacket::BuildCommandDataChunk(4, word, 4, buffer + at, nullptr, sizeof buffer - at);
  // The length 4 includes the terminating NUL of "xyz", which the string read below relies on.
  at += CAttributePacket::BuildCommandDataChunk(5, "xyz", 4, buffer + at, nullptr, sizeof buffer - at);
  at += CAttributePacket::BuildTerminatorChunk(buffer + at, sizeof buffer - at);
  // Checked once the terminator is in place, since a chunk list without one is rejected.
  EXPECT_TRUE(packet->Validate());

  const auto expected = ChunkedPacketWriter("Entity").InstanceId(id).Section("ClassA").Word(4, 42).Text(5, "xyz").Finish();
  // Same chunk bytes; the image head differs only in the dynamic flag.
  ASSERT_EQ(at - start + F::kFirstChunkOffset, expected.size());
  EXPECT_EQ(0, std::memcmp(buffer + start, expected.data() + F::kFirstChunkOffset, at - start));
  EXPECT_EQ(packet->GetIdOfClassToCreate(), 0x38523FC3u);
  EXPECT_EQ(packet->GetInstanceId(), id);
  CAttributeCommandIterator it(*packet, kA);
  EXPECT_EQ(it->GetAs_u32(), 42u);
  ++it;
  EXPECT_STREQ(it->GetAs_char_ptr(), "xyz");
  CAttributePacket::FreeDynamic(packet);
}

// The capacities are one byte short of the 32, 24 and 4 bytes needed. The command asks for 8 plus
// 33 padded to 36, so 44 bytes, with 40 available. A refusal returns 0, which leaves a running
// offset unchanged.
TEST(AttributePacket, BuildersRefuseChunksThatDoNotFit) {
  Reports reports;
  std::uint8_t out[40];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(CAttributePacket::BuildClassIdChunk("Entity", out, 31), 0u);
  // Leaving out the capacity is fine for measuring with a null output, but with a real buffer it
  // makes the builder refuse.
  EXPECT_EQ(CAttributePacket::BuildCreateClassIdChunk("Entity", out), 0u);  // no capacity given
  EXPECT_EQ(CAttributePacket::BuildInstanceIdChunk(guid128_t(), out, 23), 0u);
  EXPECT_EQ(CAttributePacket::BuildCommandDataChunk(1, out, 33, out, nullptr, 40), 0u);
  EXPECT_EQ(CAttributePacket::BuildTerminatorChunk(out, 3), 0u);
  // A refused chunk must leave the output untouched, with no partly written header.
  for (std::uint8_t b : out) ASSERT_EQ(b, 0xEE);
  EXPECT_NE(reports.text.find("left"), std::string::npos);
  // An exact fit is accepted, so the limit itself is allowed.
  EXPECT_EQ(CAttributePacket::BuildClassIdChunk("Entity", out, 32), 32u);

  alignas(16) std::uint8_t small[16];
  std::uint32_t header = 0;
  // Sixteen bytes cannot hold what CreateDynamic needs, so it returns null; a null buffer gives
  // the same result even with a large size.
  EXPECT_EQ(CAttributePacket::CreateDynamic(small, sizeof small, &header), nullptr);
  EXPECT_EQ(CAttributePacket::CreateDynamic(nullptr, 1024, &header), nullptr);
}

// Overwrites one big-endian word in a copy, so the caller's bytes can be reused for further cases.
// The caller must make sure that `at + 3` is inside the vector, as the indexing is unchecked.
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 24);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 16);
  bytes[at + 2] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 3] = static_cast<std::uint8_t>(value);
  return bytes;
}

TEST(AttributePacket, BadPacketsAreRejectedWithAReport) {
  const auto good = ChunkedPacketWriter("Entity").Section("ClassA").Word(1, 2).Finish();
  // These offsets follow the writer's layout, so a change to the class names or to the chunk order
  // means working them out again.
  const std::size_t first = F::kFirstChunkOffset;        // create-class chunk, 32 bytes
  const std::size_t section = first + 32;                // class section, 32 bytes
  const std::size_t command = section + 32;              // command chunk, 12 bytes
  auto compact = CompactPacketWriter(1).InstanceId(guid128_t(1, 2, 3, 4)).Resource(guid128_t(5, 6, 7, 8))
                     .Block(kA, {CompactAttribute::Word(1), CompactAttribute::Word(2)})
                     .Finish();
  auto manyBlocks = compact;
  // With 200 blocks the offset table alone would take 800 bytes, more than this small image holds.
  manyBlocks[F::kCompactNumBlocksOffset] = 200;
  auto longBlock = compact;
  // The tables here are one 4-byte resource offset and one 4-byte block offset, so the first block
  // starts 8 bytes in. Its attribute count is the two bytes after the 4-byte class id.
  const std::size_t block = F::kCompactTablesOffset + 8;  // after one resource and one block offset
  longBlock[block + 4] = 0;
  longBlock[block + 5] = 40;  // 40 attributes, two words stored
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  // Most cases damage one field of a good image, so the expected message points to one check. The
  // size 0xFFFFFFFC is a multiple of 4 and, added to a 32-bit offset, wraps to 4 below it, so a
  // plain end comparison would let it through. Compact offsets are signed: 0xFFFFFF00 is -256 and
  // lands before the image, while 0x7FFFFFF0 lands far behind it. The raw chunks come after the
  // writer's create-class chunk, so they get past the check on the first chunk.
  const Case cases[] = {
      {"size below 8", Patched(good, command, 4), "has size 4"},
      {"size not a multiple of 4", Patched(good, command, 10), "has size 10"},
      {"size past the end", Patched(good, command, 0x1000), "has size 4096"},
      {"size wrapping", Patched(good, command, 0xFFFFFFFC), "has size"},
      {"no terminator", ChunkedPacketWriter("Entity").Section("ClassA").Word(1, 2).FinishUnterminated(),
       "without a terminator"},
      {"first chunk not create-class", Patched(good, first + 4, F::kChunkClassSection), "not the create-class"},
      {"unterminated section name", ChunkedPacketWriter("Entity").Raw({0, 0, 0, 12, 0x80, 0, 0, 0, 'A', 'B', 'C', 'D'})
                                        .Finish(), "not terminated"},
      {"short instance id", ChunkedPacketWriter("Entity").Raw({0, 0, 0, 12, 0x40, 0, 0, 0, 1, 2, 3, 4}).Finish(),
       "instance-id chunk"},
      {"empty", std::vector<std::uint8_t>(8, 0), "too small"},
      {"chunked head only", std::vector<std::uint8_t>(20, 0), "without a terminator"},
      {"compact header cut", std::vector<std::uint8_t>(compact.begin(), compact.begin() + 27), "smaller than its header"},
      {"compact tables past the end", manyBlocks, "cannot hold"},
      {"instance id outside", Patched(compact, F::kCompactGuidOffset, 0x7FFFFFF0), "instance id offset"},
      {"instance id before the image", Patched(compact, F::kCompactGuidOffset, 0xFFFFFF00), "instance id offset"},
      {"resource outside", Patched(compact, F::kCompactTablesOffset, 0x10000), "resource 0"},
      {"block outside", Patched(compact, F::kCompactTablesOffset + 4, 0x80000000), "block 0"},
      {"block words past the end", longBlock, "run past"},
  };
  for (const Case& c : cases) {
    // A new collector per case keeps an earlier case's message from satisfying this one's search.
    Reports reports;
    Image image(c.bytes);
    CAttributePacket packet;
    EXPECT_FALSE(packet.Bind(image.data(), image.size)) << c.what;
    EXPECT_FALSE(packet.IsBound()) << c.what;
    EXPECT_NE(reports.text.find(c.message), std::string::npos) << c.what << ": " << reports.text;
    // A packet that failed to bind reads as empty.
    EXPECT_TRUE(CAttributeCommandIterator(packet, kA).IsFinished()) << c.what;
    // Callers that ignore a false result from Bind get finished iterators and a class id of 0
    // instead of bad data.
    EXPECT_TRUE(CAttachResourceIterator(packet).IsFinished()) << c.what;
    EXPECT_EQ(packet.GetIdOfClassToCreate(), 0u) << c.what;
  }
}

// A run-time packet can be read without a successful Validate, so the iterators have to check
// chunk sizes themselves. The last chunk claims 0x7F000000 bytes in a 256-byte buffer.
TEST(AttributePacket, UnvalidatedRunTimePacketStopsAtBadData) {
  Reports reports;
  alignas(16) std::uint8_t buffer[256] = {};
  std::uint32_t at = 0;
  CAttributePacket* packet = CAttributePacket::CreateDynamic(buffer, sizeof buffer, &at);
  ASSERT_NE(packet, nullptr);
  at += CAttributePacket::BuildCreateClassIdChunk("Entity", buffer + at, sizeof buffer - at);
  at += CAttributePacket::BuildClassIdChunk("ClassA", buffer + at, sizeof buffer - at);
  const std::uint8_t one[4] = {0, 0, 0, 1};
  at += CAttributePacket::BuildCommandDataChunk(1, one, 4, buffer + at, nullptr, sizeof buffer - at);
  // A chunk claiming to run far past the buffer, and no terminator.
  buffer[at] = 0x7F;
  // Makes the broken chunk look like an ordinary command with id 2, so its size is the thing that
  // must stop the walk.
  buffer[at + 4] = 0;
  buffer[at + 7] = 2;
  EXPECT_FALSE(packet->Validate());
  CAttributeCommandIterator it(*packet, kA);
  // Command 1 comes before the damage and is still delivered; the walk then ends with a report.
  EXPECT_EQ(Ids(it), (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(CAttachResourceIterator(*packet).IsFinished());
  EXPECT_NE(reports.text.find("bad chunk"), std::string::npos);
}

// Bind accepts both images, because offsets inside attribute values are checked when the value is
// read. Each image has one bad value and one good one, which shows that a bad value falls back to
// an empty result without spoiling the other.
TEST(AttributePacket, CompactValueOffsetsAreCheckedOnRead) {
  Reports reports;
  auto bytes = CompactPacketWriter(1)
                   .Block(kA, {CompactAttribute::Text("abc"), CompactAttribute::Guid(guid128_t(1, 2, 3, 4))})
                   .Finish();
  // The text's word: first word of the block after class id, count, 1 bit byte and pad.
  const std::size_t block = F::kCompactTablesOffset + 4;
  // The 8 bytes skipped are the class id (4), the count (2), one bit byte and one pad byte.
  const std::size_t textWord = block + 8;
  // An offset of 0x00100000 is 1 MiB, far past the end of this image.
  Image image(Patched(bytes, textWord, 0x00100000));
  // The guid's word points at the last 8 bytes of the image.
  const std::size_t guidWord = textWord + 4;
  // Value offsets count from the word that holds them, so subtracting `guidWord` aims at 8 bytes
  // before the end. The start is inside the image, but a guid needs 16 bytes.
  auto shortGuid = Patched(bytes, guidWord, static_cast<std::uint32_t>(bytes.size() - 8 - guidWord));
  Image image2(shortGuid);
  CAttributePacket packet, packet2;
  ASSERT_TRUE(packet.Bind(image.data(), image.size));
  ASSERT_TRUE(packet2.Bind(image2.data(), image2.size));
  CAttributeCommandIterator it(packet, kA);
  EXPECT_STREQ(it->GetAs_char_ptr(), "");
  ++it;
  EXPECT_EQ(it->GetAs_PXDGUID(), guid128_t(1, 2, 3, 4));
  CAttributeCommandIterator it2(packet2, kA);
  EXPECT_STREQ(it2->GetAs_char_ptr(), "abc");
  ++it2;
  EXPECT_EQ(it2->GetAs_PXDGUID(), guid128_t(0, 0, 0, 0));
  EXPECT_NE(reports.text.find("outside the packet"), std::string::npos);
  EXPECT_NE(reports.text.find("do not fit"), std::string::npos);
}

// Offsets may leave the packet if they stay inside the region given to Bind. Without a region, the
// same packet is refused.
TEST(AttributePacket, CompactOffsetsMayReachTheRegionAroundThePacket) {
  // A group image: a shared id before the packet, the packet after it.
  const auto packetBytes = CompactPacketWriter(1).Block(kA, {}).Finish();
  std::vector<std::uint8_t> group(16, 0);
  group[3] = 0x77;  // id {0x77, 0, 0, 0}
  // The id takes 16 bytes, so the packet begins at offset 16 and stays 16-byte aligned.
  const std::size_t at = group.size();
  group.insert(group.end(), packetBytes.begin(), packetBytes.end());
  // The offset counts from its own field, so minus the field's place in the group leads back to
  // byte 0, where the shared id is.
  group = Patched(group, at + F::kCompactGuidOffset, static_cast<std::uint32_t>(-static_cast<std::int32_t>(at + F::kCompactGuidOffset)));
  Image image(group);
  const auto* base = static_cast<const std::uint8_t*>(image.data());
  CAttributePacket alone, inGroup;
  EXPECT_FALSE(alone.Bind(base + at, packetBytes.size()));
  ASSERT_TRUE(inGroup.Bind(base + at, packetBytes.size(), base, group.size()));
  EXPECT_EQ(inGroup.GetInstanceId(), guid128_t(0x77, 0, 0, 0));
  // One extra byte puts the packet's end past the group's end. The packet itself must lie inside
  // the region, not just the data it points to.
  EXPECT_FALSE(inGroup.Bind(base + at, packetBytes.size() + 1, base, group.size()));  // packet outside its region
}

}  // namespace
