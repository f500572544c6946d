// The AI-sound block of an effect sequence: 20 bytes, fields by name at
// their offsets big-endian, described back by name, and read by the effects
// library into the record its effect uses.
#include "writers/world_block_writer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "effects/core/vfx_sequence_format.h"
#include "effects/types/world_format.h"

namespace {

namespace W = quillmoor::writers;
namespace WF = TULM::Fulgor::WorldFormat;
using TULM::Fulgor::VFXSequenceFormat::TypeCode;

TEST(WorldBlockWriter, TheAISoundBlock) {
  const std::uint32_t code = W::WorldBlockCode("ais");
  ASSERT_EQ(TypeCode(".ais"), code);
  // The code packs the dot and three letters with the first character in the top byte: 2E, 61, 69,
  // 73.
  EXPECT_EQ(0x2E616973u, code);
  EXPECT_EQ(2u, W::WorldBlockVersion(code));
  std::vector<std::uint8_t> block = W::DefaultWorldBlock(code);
  // The comparisons below read 20 bytes from this block, so a wrong size ends the test first.
  ASSERT_EQ(20u, block.size());
  for (std::uint8_t b : block) EXPECT_EQ(0, b);
  std::string error;
  ASSERT_TRUE(W::SetWorldField(code, block, "type", {"1"}, &error)) << error;
  ASSERT_TRUE(W::SetWorldField(code, block, "volume", {"80"}, &error)) << error;
  ASSERT_TRUE(W::SetWorldField(code, block, "priority", {"2"}, &error)) << error;
  ASSERT_TRUE(W::SetWorldField(code, block, "radius", {"6"}, &error)) << error;
  ASSERT_TRUE(W::SetWorldField(code, block, "intensity", {"0.5"}, &error)) << error;
  // An unknown name is refused, and the byte comparison that follows also shows that the refused
  // call changed nothing.
  EXPECT_FALSE(W::SetWorldField(code, block, "loudness", {"1"}, &error)) << "no such field";
  // Integers take four bytes with the low byte last; 6.0 is 0x40C00000 and 0.5 is 0x3F000000 as
  // IEEE floats.
  const std::uint8_t expected[20] = {0, 0, 0, 1, 0, 0, 0, 80, 0, 0, 0, 2, 0x40, 0xC0, 0, 0, 0x3F, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(expected, block.data(), 20));
  EXPECT_EQ("  type 0x00000001\n  volume 0x00000050\n  priority 0x00000002\n  radius 6\n  intensity 0.5\n",
            W::DescribeWorldBlock(code, block.data(), block.size()));
  // One byte short of the full block gives an empty description, not a partial one.
  EXPECT_EQ("", W::DescribeWorldBlock(code, block.data(), 19)) << "short";

  WF::AISound::Stored stored;
  // Copying the raw bytes leaves them big-endian in the stored record; Convert then has to yield
  // native values. The stored type must not be larger than the block.
  std::memcpy(&stored, block.data(), sizeof(stored));
  WF::AISound::Params params{};
  WF::AISound::Convert(stored, params);
  EXPECT_EQ(1u, params.type);
  EXPECT_EQ(80u, params.volume);
  EXPECT_EQ(2u, params.priority);
  EXPECT_EQ(6.0f, params.radius);
  EXPECT_EQ(0.5f, params.intensity);
}

}  // namespace
