// Mesh image containers: the patch table's delta forms both ways, images the
// writer makes read back with their records and pointer words, and every
// damage the reader refuses with a message.
#include "framework/core/graphics/mesh_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/graphics/mesh_image_format.h"
#include "writers/mesh_image_writer.h"

namespace {

using namespace TULM;
using writers::MeshImageDesc;
using writers::MeshImageRecordDesc;

TEST(MeshImagePatchTable, DeltaForms) {
  // Each entry is the distance from the previous word, the first counting from 0. Up to 239 it is
  // a single byte. A pair gives (first - 0xEF) * 240 + second, so 0xFB 0xEF is 12 * 240 + 239 =
  // 3119. From 3120 on, 0xFC, 0xFD and 0xFE announce two, three or four bytes, lowest first, and
  // 0xFF ends the table. In the last row 245 follows 5, a distance of 240.
  const struct {
    const char* what;
    std::vector<std::uint32_t> words;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"nothing", {}, {0xFF}},
      {"word 0 first", {0}, {0x00, 0xFF}},
      {"239", {239}, {0xEF, 0xFF}},
      {"240", {240}, {0xF0, 0x00, 0xFF}},
      {"3119", {3119}, {0xFB, 0xEF, 0xFF}},
      {"3120", {3120}, {0xFC, 0x30, 0x0C, 0xFF}},
      {"70000", {70000}, {0xFD, 0x70, 0x11, 0x01, 0xFF}},
      {"2^24", {1u << 24}, {0xFE, 0x00, 0x00, 0x00, 0x01, 0xFF}},
      {"neighbours", {3, 4, 5, 245}, {0x03, 0x01, 0x01, 0xF0, 0x00, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.bytes, writers::EncodeMeshImagePatchTable(c.words));
    std::vector<std::uint32_t> words;
    std::string message;
    // The limit is a count of words, so 2^24 + 1 makes word 2^24 the last one allowed.
    ASSERT_TRUE(DecodeMeshImagePatchTable(c.bytes.data(), c.bytes.size(), (1u << 24) + 1, &words, &message))
        << message;
    EXPECT_EQ(c.words, words);
  }
}

TEST(MeshImagePatchTable, Refusals) {
  // The body has 16 words, numbered 0 to 15. In the row ending at word 16, 0x0F reaches word 15,
  // which is accepted, and the next step of 1 goes over. A distance of 0 is valid only for the
  // first entry, as later it would name the same word twice.
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"no end", {0x01, 0x02}, "has no end"},
      {"empty", {}, "has no end"},
      {"pair cut short", {0xF0}, "runs past the table"},
      {"three bytes cut short", {0xFD, 0x01, 0x02}, "runs past the table"},
      {"a repeated word", {0x04, 0x00, 0xFF}, "repeats word 4"},
      {"past the body", {0x0F, 0x01, 0xFF}, "patch word 16 is past the body of 16 words"},
      {"far past the body",
       {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       "past the body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint32_t> words;
    std::string message;
    // For the empty table data() may be null, so the decoder has to go by the length before it
    // reads a byte.
    EXPECT_FALSE(DecodeMeshImagePatchTable(c.bytes.data(), c.bytes.size(), 16, &words, &message));
    EXPECT_NE(std::string::npos, message.find(c.message)) << message;
  }
}

// A clump pointing at a frame and an atomic, the atomic at a geometry whose
// chip data sit on 32 bytes, and a UV dictionary.
MeshImageDesc Sample() {
  MeshImageDesc d;
  using namespace MeshImage;
  // Each pair is a byte position in the record's data and the index of the record pointed at: the
  // clump's {4, 2} aims at the atomic. Frame 1 is pointed at twice. The tests rely on these
  // indices and on the total of five pointers, so a change here reaches them too.
  d.records = {
      {kRecordClump, std::vector<std::uint8_t>(12, 0), {{0, 1}, {4, 2}}},
      {kRecordFrame, std::vector<std::uint8_t>(20, 0), {}},
      {kRecordAtomic, std::vector<std::uint8_t>(8, 0), {{0, 3}, {4, 1}}},
      {kRecordGeometry, std::vector<std::uint8_t>(6, 0), {{0, 4}}},
      {kRecordChipData, std::vector<std::uint8_t>(40, 0x80), {}},
      {kRecordUVDictionary, std::vector<std::uint8_t>(4, 0), {}},
  };
  d.dictionary = 5;
  return d;
}

TEST(MeshImage, WrittenImagesReadBack) {
  const std::vector<std::uint8_t> image = writers::WriteMeshImage(Sample());
  MeshImageLayout layout;
  std::string message;
  ASSERT_TRUE(ReadMeshImage(image.data(), image.size(), &layout, &message)) << message;
  ASSERT_EQ(6u, layout.records.size());
  EXPECT_EQ(0u, layout.clump);
  // The layout gives the dictionary as an offset in the body, while the description names it by
  // index.
  EXPECT_EQ(layout.records[5].offset, layout.dictionary);
  // The offset is that of the record's eight-byte header, so a remainder of 24 puts the data after
  // it at a multiple of 32.
  EXPECT_EQ(24u, layout.records[4].offset % 32) << "chip data on 32 bytes";
  // Two pointers in the clump, two in the atomic and one in the geometry. The first is word 2
  // because the clump record's header takes bytes 0 to 7 of the body.
  EXPECT_EQ(5u, layout.pointerWords.size());
  EXPECT_EQ(2u, layout.pointerWords[0]);  // the clump's first field
  // Without a dictionary.
  MeshImageDesc plain = Sample();
  plain.dictionary = -1;
  const std::vector<std::uint8_t> second = writers::WriteMeshImage(plain);
  ASSERT_TRUE(ReadMeshImage(second.data(), second.size(), &layout, &message)) << message;
  // The same layout held a real dictionary offset from the first image, so the reader must
  // overwrite it and not merely leave it alone.
  EXPECT_EQ(-1, layout.dictionary);
}

TEST(MeshImage, DamagedImagesAreRefusedWithAMessage) {
  using namespace MeshImage;
  const std::vector<std::uint8_t> good = writers::WriteMeshImage(Sample());
  // Takes the image by value, so good stays whole for the next case, and writes the word highest
  // byte first, as the image stores its words.
  auto put = [](std::vector<std::uint8_t> v, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    return v;
  };
  // Bytes 4 to 7 of the header give the patch table's position. The first byte is widened to
  // unsigned before the shift, as moving it up by 24 could overflow a signed int.
  const std::uint32_t tableAt = (std::uint32_t{good[4]} << 24) | (good[5] << 16) | (good[6] << 8) | good[7];
  MeshImageDesc noClump = Sample();
  noClump.clump = -1;
  MeshImageDesc clumpOnFrame = Sample();
  clumpOnFrame.clump = 1;
  MeshImageDesc dictOnAtomic = Sample();
  dictOnAtomic.dictionary = 2;
  MeshImageDesc pointerPast = Sample();
  // No record has index 99, so the writer has no real target for the clump's second pointer.
  pointerPast.records[0].pointers[1].second = 99;
  MeshImageDesc unknownKind = Sample();
  unknownKind.records[1].kind = kRecordKinds;
  // The body starts at 16 with the clump record: its size is at 16 + 4 and its first pointer at 16
  // + 8. A pointer of 4 lands inside that record's header. In the last row the table begins 0x00
  // 0xFF, which patches word 0, part of the same header, and then ends.
  const struct {
    const char* what;
    std::vector<std::uint8_t> image;
    const char* message;
  } cases[] = {
      {"wrong signature", put(good, 0, 0xE9B66DED), "wrong signature"},
      {"shorter than the header", std::vector<std::uint8_t>(good.begin(), good.begin() + 12),
       "shorter than its header"},
      {"patch table past the data", put(good, 4, static_cast<std::uint32_t>(good.size()) + 4), "outside the"},
      {"patch table inside the header", put(good, 4, 8), "outside the"},
      {"table cut off", std::vector<std::uint8_t>(good.begin(), good.end() - 1), "has no end"},
      {"record past the body", put(good, 16 + 4, 4096), "does not fit the body"},
      {"record of unknown kind", writers::WriteMeshImage(unknownKind), "unknown kind"},
      {"no clump", writers::WriteMeshImage(noClump), "has no clump"},
      {"clump offset on a frame", writers::WriteMeshImage(clumpOnFrame), "not on a clump record"},
      {"clump offset past the body", put(good, 12, 0x7FFFFFF0), "not on a clump record"},
      {"dictionary on an atomic", writers::WriteMeshImage(dictOnAtomic), "not on a UV dictionary record"},
      {"pointer outside the body", writers::WriteMeshImage(pointerPast), "outside the body"},
      {"pointer into a record", put(good, 16 + 8, 4), "not the start of a record"},
      {"patched word in a record header", put(good, tableAt, 0x00FF0000u), "in the header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MeshImageLayout layout;
    std::string message;
    EXPECT_FALSE(ReadMeshImage(c.image.data(), c.image.size(), &layout, &message));
    // Only a fragment is matched, which ties each kind of damage to its own refusal and catches an
    // image turned down for another reason.
    EXPECT_NE(std::string::npos, message.find(c.message)) << message;
    EXPECT_TRUE(layout.records.empty() && layout.body == nullptr) << "nothing kept";
  }
}

}  // namespace
