// The light and screen blocks' writer: each kind's size and defaults, fields
// set by name landing at their offsets big-endian and described back, and
// the statements it refuses.
#include "writers/light_block_writer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "effects/core/vfx_name.h"
#include "effects/core/vfx_sequence_format.h"
#include "effects/types/light_format.h"
#include "writers/vfx_sequence_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace LF = TULM::Fulgor::LightFormat;
using TULM::Fulgor::VFXSequenceFormat::TypeCode;

TEST(LightBlockWriter, FieldsLandAtTheirOffsetsBigEndianAndDescribeBack) {
  // One field set in a default block: the values as text, the bytes expected at offset, and the
  // line the description must contain.
  struct Row {
    std::uint32_t code;
    std::size_t size;
    const char* field;
    std::vector<std::string> values;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    const char* described;
  };
  // Floats are stored as big-endian IEEE singles: 1 is 3F800000, -2 is C0000000, 0.25 is 3E800000.
  // The three values of the corona's offset therefore fill bytes 48 to 59. Flags are described
  // with eight hex digits, however short the input was.
  const Row rows[] = {
      {TypeCode(".scr"), LF::kScreenSize, "type", {"11"}, offsetof(LF::Screen, type), {11}, "  type 11\n"},
      {TypeCode(".scr"), LF::kScreenSize, "flags", {"0x410"}, 20, {0, 0, 4, 0x10}, "  flags 0x00000410\n"},
      {TypeCode(".scr"), LF::kScreenSize, "DG", {"0.5"}, 68, {0x3F, 0, 0, 0}, "  DG 0.5\n"},
      {TypeCode(".flc"), LF::kCoronaSize, "offset", {"1", "-2", "0.25"}, 48,
       {0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0, 0x3E, 0x80, 0, 0}, "  offset 1 -2 0.25\n"},
      {TypeCode(".flr"), LF::kFlareSize, "flareRGBA1", {"0x11223344"}, 40, {0x11, 0x22, 0x33, 0x44},
       "  flareRGBA1 0x11223344\n"},
      {TypeCode(".lit"), LF::kLightSize, "falloff", {"2"}, 72, {0x40, 0, 0, 0}, "  falloff 2\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    // Every row starts from a new default block, so no field set by an earlier row can show up in
    // this one.
    std::vector<std::uint8_t> block = W::DefaultLightBlock(row.code);
    ASSERT_EQ(block.size(), row.size);
    std::string error;
    ASSERT_TRUE(W::SetLightField(row.code, block, row.field, row.values, &error)) << error;
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + row.offset, block.begin() + row.offset + row.bytes.size()),
              row.bytes);
    const std::string text = W::DescribeLightBlock(row.code, block.data(), block.size());
    // The expected text carries its indent and line break, so a whole line has to match; "falloff
    // 2" would not be satisfied by "falloff 2.5".
    EXPECT_NE(text.find(row.described), std::string::npos) << text;
  }
}

TEST(LightBlockWriter, NamesPackAndADashLeavesNone) {
  std::vector<std::uint8_t> block = W::DefaultLightBlock(TypeCode(".lit"));
  std::string error;
  ASSERT_TRUE(W::SetLightField(TypeCode(".lit"), block, "Variable_Intensity", {"lamp_power"}, &error));
  TULM::Fulgor::VFXName_ name;
  name.Pack("lamp_power");
  // The field must hold the same 16 bytes that the effects' own VFXName_ packs, since names are
  // stored packed and not as plain text.
  EXPECT_EQ(std::memcmp(block.data() + offsetof(LF::Light, Variable_Intensity), name.m_bytes, 16), 0);
  EXPECT_NE(W::DescribeLightBlock(TypeCode(".lit"), block.data(), block.size()).find("Variable_Intensity \"lamp_power\""),
            std::string::npos);
  // The same block is used again, so the dash has to clear a name that is really there and not
  // just leave a default alone.
  ASSERT_TRUE(W::SetLightField(TypeCode(".lit"), block, "Variable_Intensity", {"-"}, &error));
  EXPECT_NE(W::DescribeLightBlock(TypeCode(".lit"), block.data(), block.size()).find("Variable_Intensity -"),
            std::string::npos);
}

TEST(LightBlockWriter, RefusesUnknownFieldsCountsRangesAndShortBlocks) {
  std::vector<std::uint8_t> block = W::DefaultLightBlock(TypeCode(".flr"));
  std::string error;
  EXPECT_FALSE(W::SetLightField(TypeCode(".flr"), block, "colour", {"1"}, &error));
  EXPECT_NE(error.find("no field"), std::string::npos);
  // 256 is the first value past what one byte can hold.
  EXPECT_FALSE(W::SetLightField(TypeCode(".flr"), block, "resolution", {"256"}, &error));
  // The number of values has to fit the field: radius0 takes one, and a second is refused, not
  // ignored. The next line gives the right count but a word that is no number.
  EXPECT_FALSE(W::SetLightField(TypeCode(".flr"), block, "radius0", {"1", "2"}, &error));
  EXPECT_FALSE(W::SetLightField(TypeCode(".flr"), block, "radius0", {"wide"}, &error));
  // A type that is not one of the light or screen blocks has no default, and the empty vector is
  // how that is reported.
  EXPECT_TRUE(W::DefaultLightBlock(TypeCode(".prt")).empty());
  // One byte short of a flare is enough for an empty description; a partial block is not described
  // in part.
  EXPECT_TRUE(W::DescribeLightBlock(TypeCode(".flr"), block.data(), block.size() - 1).empty());
  // Ten bytes cannot be a flare, whose flareRGBA1 alone ends at byte 44, so the setter has to
  // refuse and not write into it.
  std::vector<std::uint8_t> shortBlock(10);
  EXPECT_FALSE(W::SetLightField(TypeCode(".flr"), shortBlock, "type", {"1"}, &error));
}

// In a description a block line starts the event's block from the defaults.
TEST(LightBlockWriter, DescriptionLinesBuildTheEventsBlock) {
  W::VFXSequenceDesc desc;
  std::string error;
  // The event's own type line picks the block kind, while the lines starting with scr set fields
  // inside the block. The two uses of "type" are separate: the 5 lands in the block.
  ASSERT_TRUE(W::ParseVFXSequenceDescription("sequence s\nevent 0\n  type .scr 3\n  scr type 5\n  scr AlphaMax 0.5\n",
                                             &desc, &error))
      << error;
  ASSERT_EQ(desc.events.size(), 1u);
  // This refers into desc, which the parses at the end of the test are given again, so the block
  // must be read before them. It has the full screen size although only two fields were named.
  const std::vector<std::uint8_t>& p = desc.events[0].params;
  ASSERT_EQ(p.size(), LF::kScreenSize);
  EXPECT_EQ(p[offsetof(LF::Screen, type)], 5);
  const std::string text = W::DescribeLightBlock(TypeCode(".scr"), p.data(), p.size());
  EXPECT_NE(text.find("  AlphaMax 0.5\n"), std::string::npos);
  EXPECT_NE(text.find("  R 1\n"), std::string::npos);  // a default
  // Two ways a block line fails the whole parse: a field name the block does not have, and a field
  // with no value after it.
  EXPECT_FALSE(W::ParseVFXSequenceDescription("sequence s\nevent 0\n  scr nosuch 1\n", &desc, &error));
  EXPECT_FALSE(W::ParseVFXSequenceDescription("sequence s\nevent 0\n  lit radius\n", &desc, &error));
}

}  // namespace
