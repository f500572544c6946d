// Packed effect names and effect ids: the short and packed layouts, the
// long-name shortening, the input filter, ordering, and GUID clearing.
#include "effects/core/vfx_name.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/hash.h"

namespace {

using TULM::Fulgor::VFXGUID;
using TULM::Fulgor::VFXName;

std::string Unpacked(const VFXName& name) {
  char text[24];
  name.Unpack(text);
  return text;
}

TEST(VFXNamePack, NullGivesAllZeroAndShortNamesArePlainBytes) {
  VFXName null(nullptr);
  EXPECT_TRUE(null.IsNull());
  for (std::uint8_t b : null.m_bytes) EXPECT_EQ(b, 0);

  VFXName sixteen("abcdefghijklmnop");
  EXPECT_EQ(std::memcmp(sixteen.m_bytes, "abcdefghijklmnop", 16), 0);
  VFXName five("spark");
  EXPECT_EQ(std::memcmp(five.m_bytes, "spark\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
}

TEST(VFXNamePack, SeventeenCharactersUseThirteenPlainBytesAMarkerAndOneTriple) {
  // Alphabet indices: digits 0-9, letters 10-35, '_' 36, '-' 37.
  VFXName name("abcdefghijklmnopq");
  EXPECT_EQ(std::memcmp(name.m_bytes, "efghijklmnopq", 13), 0);  // characters 4..16
  EXPECT_EQ(name.m_bytes[13], 0x80 + 10);                         // 'a'
  const unsigned triple = 11 + 40 * 12 + 1600 * 13;              // 'b', 'c', 'd'
  EXPECT_EQ(name.m_bytes[14], triple & 0xFF);
  EXPECT_EQ(name.m_bytes[15], triple >> 8);
}

TEST(VFXNamePack, EveryLengthUnpacksToTheAcceptedText) {
  const std::string full = "fx_explosion-large_debris9";
  for (std::size_t n = 1; n <= 23; ++n) {
    const std::string text = full.substr(0, n);
    EXPECT_EQ(Unpacked(VFXName(text.c_str())), text) << n;
  }
  // Upper case is stored lower case; packing stops at the first rejected character.
  EXPECT_EQ(Unpacked(VFXName("Smoke_Plume")), "smoke_plume");
  EXPECT_EQ(Unpacked(VFXName("smoke plume")), "smoke");
  EXPECT_EQ(VFXName("smoke plume"), VFXName("smoke"));
}

TEST(VFXNamePack, LongNamesAreShortenedToTheirHashAndLastFifteenCharacters) {
  const char* text = "effects_library_sequence_with_a_long_name";  // 41 characters
  char shortened[32];
  std::snprintf(shortened, sizeof(shortened), "%08x%s", TULM::Common::HashString_SDBM(text),
                text + std::strlen(text) - 15);
  ASSERT_EQ(std::strlen(shortened), 23u);
  EXPECT_EQ(VFXName(text), VFXName(shortened));
  EXPECT_EQ(Unpacked(VFXName(text)), shortened);
  EXPECT_NE(VFXName(text), VFXName("effects_library_sequence_with_a_long_namf"));
}

TEST(VFXNamePack, OrderComparesWordsTwoAndThreeBeforeZeroAndOne) {
  VFXName a, b;
  a.m_bytes[0] = 0xFF;  // larger in word 0
  b.m_bytes[8] = 0x01;  // larger in word 2
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  VFXName c = a;
  c.m_bytes[3] = 0x01;
  EXPECT_TRUE(a < c);
  EXPECT_FALSE(a < a);
}

TEST(VFXGUIDValue, ClearCopiesAndCompares) {
  VFXGUID id;
  EXPECT_TRUE(id.IsClear());
  id = TULM::Common::guid128_t(1, 2, 3, 4);
  EXPECT_FALSE(id.IsClear());
  EXPECT_EQ(id, VFXGUID(TULM::Common::guid128_t(1, 2, 3, 4)));
  EXPECT_FALSE(VFXGUID(TULM::Common::guid128_t()).IsClear());  // the invalid marker is not clear
  id.Clear();
  EXPECT_TRUE(id.IsClear());
}

}  // namespace
