// The light-map flags: their nested 0xC32D chunk written only for non-zero
// flags and read back; a missing chunk keeps the flags; a nested chunk that
// claims more than its extension holds is refused without reading on.
#include "framework/modules/lights/lightmap_plugin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/stream.h"

#include "../../../engine/core/engine_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class LightMapFlags : public enginetest::EngineInitTest {
 protected:
  Bytes Write(std::uint16_t flags) {
    ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, nullptr);
    EXPECT_EQ(s, TULM::ZpLtMap2WriteFlags(s, flags));
    ZwMemory out{};
    ZwStreamClose(s, &out);
    Bytes bytes(out.start, out.start + out.length);
    if (out.start != nullptr) ZwEngineInstance->memoryFunctions.zwfree(out.start);
    return bytes;
  }
  // Reads `bytes` as an extension of that length; the position after it.
  bool Read(Bytes bytes, std::int32_t length, std::uint16_t& flags, std::uint32_t* end = nullptr) {
    bytes.resize(bytes.size() + 8, 0xEE);  // what follows the extension
    ZwMemory memory{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
    ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
    const bool ok = TULM::ZpLtMap2ReadFlags(s, length, flags);
    if (end != nullptr) *end = s->Type.memory.position;
    ZwStreamClose(s, nullptr);
    return ok;
  }
};

TEST_F(LightMapFlags, NonZeroFlagsRoundTripAndZeroWritesNothing) {
  EXPECT_TRUE(Write(0).empty());
  EXPECT_EQ(0, TULM::ZpLtMap2FlagsSize(0));
  const Bytes bytes = Write(0x0812);
  ASSERT_EQ(16u, bytes.size());
  EXPECT_EQ(16, TULM::ZpLtMap2FlagsSize(0x0812));
  EXPECT_EQ(0x2D, bytes[0]);
  EXPECT_EQ(0xC3, bytes[1]);
  EXPECT_EQ(0x12, bytes[14]) << "flags little-endian after the reserved word";
  EXPECT_EQ(0x08, bytes[15]);
  std::uint16_t flags = 0;
  std::uint32_t end = 0;
  EXPECT_TRUE(Read(bytes, 16, flags, &end));
  EXPECT_EQ(0x0812, flags);
  EXPECT_EQ(16u, end);
}

TEST_F(LightMapFlags, AMissingChunkKeepsTheFlagsAndADamagedOneIsRefused) {
  // Another nested chunk only: skipped, flags kept.
  Bytes other = Write(0x10);
  other[0] = 0x99;
  std::uint16_t flags = 0x40;
  std::uint32_t end = 0;
  EXPECT_TRUE(Read(other, 16, flags, &end));
  EXPECT_EQ(0x40, flags);
  EXPECT_EQ(16u, end);
  EXPECT_TRUE(Read(Bytes{}, 0, flags));
  EXPECT_EQ(0x40, flags);
  // A nested chunk longer than the extension.
  const Bytes good = Write(0x10);
  EXPECT_FALSE(Read(good, 12, flags));
  Bytes longer = good;
  longer[4] = 40;  // the nested size
  EXPECT_FALSE(Read(longer, 16, flags));
  EXPECT_EQ(0x40, flags);
}

}  // namespace
