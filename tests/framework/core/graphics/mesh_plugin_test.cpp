// The mesh plug-in's clump record: construction, copies that leave the image
// flag behind, and the choice of tints and swap textures by key.
#include "framework/core/graphics/mesh_plugin.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "effects/glue/sfx_random.h"
#include "engine/core/atomic.h"

namespace {

using namespace TULM::Framework;

// Alpha counts too, so two tints that differ only in opacity are not the same.
bool Same(const ZwRGBA& a, const ZwRGBA& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// Builds a clump record and its tint table as plain members, with no engine running. The table is
// lent to the record and shared by no one else.
class MeshPluginTint : public ::testing::Test {
 protected:
  void SetUp() override {
    // Construction leaves the flags at 0, so a test that wants the table used has to set
    // MESHCLUMP_TINT_TABLE itself.
    MeshPlugin_ConstructClumpData(data);
    group1[0] = {0, ZwRGBA{1, 1, 1, 255}};
    group1[1] = {0, ZwRGBA{2, 2, 2, 255}};
    // Key 0x5678 comes second here and first in group3, so one key has to be looked up in each
    // group separately.
    group2[0] = {0x1234, ZwRGBA{10, 0, 0, 255}};
    group2[1] = {0x5678, ZwRGBA{20, 0, 0, 255}};
    group3[0] = {0x5678, ZwRGBA{0, 30, 0, 255}};
    // The array called group1 is group 0 of the table, and so on: data.spColorTint[1] is chosen
    // from group2. The counts must match the array lengths, as the lookup has nothing else to stop
    // it.
    table = ColorTintData{{2, 2, 1}, 0, {group1, group2, group3}};
    data.spColorTintData = &table;
  }
  MeshPluginClumpData data;
  ColorTintEntry group1[2], group2[2], group3[1];
  ColorTintData table;
};

TEST(MeshPluginRecords, ConstructionAndCopy) {
  MeshPluginGeometryData geom;
  MeshPlugin_ConstructGeometryData(geom);
  EXPECT_EQ(geom.uiFlags, MESHGEOM_ENVIRONMENT_SHADOW);
  EXPECT_EQ(geom.uiLayer, 1);
  MeshPluginClumpData a;
  MeshPlugin_ConstructClumpData(a);
  EXPECT_EQ(a.uiFlags, 0);
  EXPECT_TRUE(Same(a.spColorTint[2], ZwRGBA{255, 255, 255, 255}));
  // Two flags are set so that the copy can be seen to drop the image flag alone and keep the
  // other.
  a.uiFlags = MESHCLUMP_IN_IMAGE | MESHCLUMP_TRANSLUCENT;
  a.uiAlpha = 128;
  ColorTintData shared{};
  a.spColorTintData = &shared;
  MeshPluginClumpData b;
  MeshPlugin_CopyClumpData(b, a);
  EXPECT_EQ(b.uiFlags, MESHCLUMP_TRANSLUCENT);
  EXPECT_EQ(b.uiAlpha, 128);
  EXPECT_EQ(b.spColorTintData, &shared);  // tables are shared
  EXPECT_EQ(MeshPlugin_GetClumpData(nullptr), nullptr);
}

TEST_F(MeshPluginTint, NothingWithoutATintTable) {
  // The table is attached and has this key in group 1, but the flag is missing, so the tint stays
  // at the white it was constructed with.
  MeshPlugin_SetClumpTintGroup(data, 0x1234);
  EXPECT_TRUE(Same(data.spColorTint[1], ZwRGBA{255, 255, 255, 255}));
}

TEST_F(MeshPluginTint, AKeyTakesEachGroupsFirstMatchAndTheResetKeyTheFirstEntries) {
  data.uiFlags = MESHCLUMP_TINT_TABLE;
  // Group 0 has no such key and keeps its white, group 1 takes its second entry and group 2 its
  // only one. A group without a match is left alone, not reset.
  MeshPlugin_SetClumpTintGroup(data, 0x5678);
  EXPECT_TRUE(Same(data.spColorTint[0], ZwRGBA{255, 255, 255, 255}));
  EXPECT_TRUE(Same(data.spColorTint[1], ZwRGBA{20, 0, 0, 255}));
  EXPECT_TRUE(Same(data.spColorTint[2], ZwRGBA{0, 30, 0, 255}));
  // The reset key ignores the entries' keys, so group 1 goes back from 20 to its first entry, 10.
  MeshPlugin_SetClumpTintGroup(data, kMeshTintResetKey);
  EXPECT_TRUE(Same(data.spColorTint[0], ZwRGBA{1, 1, 1, 255}));
  EXPECT_TRUE(Same(data.spColorTint[1], ZwRGBA{10, 0, 0, 255}));
  EXPECT_TRUE(Same(data.spColorTint[2], ZwRGBA{0, 30, 0, 255}));
  // Choosing by key leaves this flag clear; setting a colour directly is what raises it.
  EXPECT_EQ(data.uiFlags & MESHCLUMP_TINT_SET, 0);
  MeshPlugin_SetClumpTintColor(data, ZwRGBA{9, 9, 9, 9}, 1);
  EXPECT_NE(data.uiFlags & MESHCLUMP_TINT_SET, 0);
}

TEST_F(MeshPluginTint, ARandomPickPassesOverAGroupWhoseKeysAreZero) {
  data.uiFlags = MESHCLUMP_TINT_TABLE;
  // Key 0 asks for a random pick. The fixed seed makes each run choose alike, while the test
  // accepts either entry and so doesn't depend on the generator's sequence.
  TULM::Fulgor::SFX_Misc_SetSeed2(static_cast<int>(0xDECAFBADu));
  MeshPlugin_SetClumpTintGroup(data, 0);
  // Group 0 only has key 0: the pick comes from group 1 and applies its key.
  const bool first = Same(data.spColorTint[1], ZwRGBA{10, 0, 0, 255});
  const bool second = Same(data.spColorTint[1], ZwRGBA{20, 0, 0, 255});
  EXPECT_TRUE(first || second);
  EXPECT_TRUE(Same(data.spColorTint[0], ZwRGBA{255, 255, 255, 255}));
}

// An atomic's geometry record sits at the extension's offset in its
// geometry; nothing without a geometry or before the extension is registered.
TEST(MeshPluginRecords, AnAtomicsGeometryRecord) {
  // Lays a record behind a geometry in one block, the way an extension sits in an engine object,
  // so the accessor can be tested without registering the plug-in.
  struct {
    ZpGeometry geometry;
    MeshPluginGeometryData record;
  } block{};
  ZpAtomic atomic{};
  atomic.geometry = &block.geometry;
  const std::int32_t registered = giMeshPluginGeometryDataOffset;  // another test's engine may have left -1
  // An offset of 0 counts as not registered, even though the atomic has a geometry.
  giMeshPluginGeometryDataOffset = 0;
  EXPECT_EQ(nullptr, MeshPlugin_GetGeometryData(&atomic)) << "not registered";
  // Measured from the real addresses, so any padding between the two members is included.
  giMeshPluginGeometryDataOffset = static_cast<std::int32_t>(reinterpret_cast<std::uint8_t*>(&block.record) -
                                                             reinterpret_cast<std::uint8_t*>(&block));
  EXPECT_EQ(&block.record, MeshPlugin_GetGeometryData(&atomic));
  EXPECT_EQ(nullptr, MeshPlugin_GetGeometryData(nullptr));
  atomic.geometry = nullptr;
  EXPECT_EQ(nullptr, MeshPlugin_GetGeometryData(&atomic)) << "no geometry";
  // The offset is global, so later tests would see this value if it stayed. The checks above are
  // all EXPECT, which lets a failing one still reach this line.
  giMeshPluginGeometryDataOffset = registered;
}

TEST(MeshPluginTexSwap, AKeySelectsTexturesAndThereIsNoResetKey) {
  MeshPluginClumpData data;
  MeshPlugin_ConstructClumpData(data);
  // Raw storage gives two distinct addresses; the test compares the pointers and never looks at a
  // texture's contents.
  alignas(8) unsigned char texA[8], texB[8];
  auto* a = reinterpret_cast<ZwTexture*>(texA);
  auto* b = reinterpret_cast<ZwTexture*>(texB);
  TexSwapEntry g0[2] = {{7, a}, {8, b}};
  TexSwapData table{{2, 0, 0}, 0, {g0, nullptr, nullptr}};
  data.spTexSwapData = &table;
  data.uiFlags = MESHCLUMP_TEXSWAP_TABLE;
  MeshPlugin_SetClumpTexSwapGroup(data, 8);
  EXPECT_EQ(data.spTexSwap[0], b);
  MeshPlugin_SetClumpTexSwapGroup(data, kMeshTintResetKey);
  // The reset key is an ordinary key here and matches no entry, so the earlier choice b stays. A
  // reset to the first entry would have given a.
  EXPECT_EQ(data.spTexSwap[0], b);
}

TEST(SfxRandom, ParkMillerAndTheAdditiveTable) {
  TULM::Fulgor::SFX_Misc_SetSeed2(1);
  // The table holds the generator's outputs after seed 1: 16807, 282475249, ...
  const std::uint32_t first = TULM::Fulgor::SFX_Misc_Rand2();  // table[19] += table[2]
  TULM::Fulgor::SFX_Misc_SetSeed2(1);
  // Twenty outputs are needed because the first draw adds entry 2 to entry 19.
  std::uint32_t outputs[20];
  std::uint32_t s = 1;
  // The product is formed in 64 bits, as a 32-bit one would overflow for most states. From seed 1
  // the first step gives 16807 and the second 16807 * 16807 = 282475249, still below the modulus.
  for (std::uint32_t& o : outputs) o = s = static_cast<std::uint32_t>((16807ull * s) % 0x7FFFFFFFull);
  EXPECT_EQ(outputs[0], 16807u);
  EXPECT_EQ(outputs[1], 282475249u);
  // Each output is below 2^31, so the sum of two fits in 32 unsigned bits without wrapping.
  EXPECT_EQ(first, outputs[19] + outputs[2]);
  for (int i = 0; i < 100; ++i) {
    const float f = TULM::Fulgor::SFX_Misc_Rand2f();
    EXPECT_GE(f, 0.0f);
    // The upper bound is exclusive, so a draw scaled by a count and cut to an integer can't be
    // expected to reach the count itself through a value of 1.
    EXPECT_LT(f, 1.0f);
  }
}

}  // namespace
