// Impact surface matrices from writer-made "ISM" images: lookups by table,
// impact and surface, the empty effect id for every miss, and images that
// are refused.
#include "framework/modules/impact/impact_surface_matrix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "foundation/endian.h"
#include "foundation/hash.h"
#include "writers/impact_surface_matrix_writer.h"

namespace {

using TULM::Common::guid128_t;
using TULM::Common::HashString_SDBM;
using TULM::Modules::ImpactSurfaceMatrix;
using quillmoor::writers::ImpactSurfaceMatrixWriter;
using Bytes = std::vector<std::uint8_t>;

const guid128_t kSpark{1, 2, 3, 4};
const guid128_t kDust{5, 6, 7, 8};
const guid128_t kSplash{9, 10, 11, 12};

// Bullet and fist impacts on concrete, dirt and water.
Bytes Combat() {
  // The writer's calls return row, column and effect indices, which Cell then takes in that order.
  ImpactSurfaceMatrixWriter w;
  const int bullet = w.Impact("bullet");
  const int fist = w.Impact("fist");
  const int concrete = w.Surface("concrete");
  const int dirt = w.Surface("dirt");
  const int water = w.Surface("water");
  const int spark = w.Effect(kSpark, "fx_spark");
  const int dust = w.Effect(kDust, "fx_dust");
  w.Cell(bullet, concrete, static_cast<std::uint16_t>(spark));
  w.Cell(bullet, dirt, static_cast<std::uint16_t>(dust));
  w.Cell(fist, dirt, static_cast<std::uint16_t>(dust));
  w.Cell(fist, water, 7);  // past the two effects
  // bullet on water stays empty (0xFFFF)
  return w.Finish();
}

// Shares the surface "water" with Combat, but there it is the third surface and here the first, so
// mixing up the tables' columns would show.
Bytes Vehicle() {
  ImpactSurfaceMatrixWriter w;
  const int crash = w.Impact("crash");
  const int water = w.Surface("water");
  // The inner Effect call runs before Cell, so the effect has its index by the time the cell is
  // written.
  w.Cell(crash, water, static_cast<std::uint16_t>(w.Effect(kSplash, "fx_splash")));
  return w.Finish();
}

std::uint32_t H(const char* name) { return HashString_SDBM(name); }

class ImpactSurfaceMatrixTest : public ::testing::Test {
 protected:
  // Fresh for each test, and it outlives the images, which are locals of the test bodies.
  ImpactSurfaceMatrix ism_{TULM::Common::DefaultIAllocator::GetSingletonPtr()};
};

TEST_F(ImpactSurfaceMatrixTest, LookupsAnswerTheCellsEffectOrTheEmptyId) {
  // Misses are expected to return the address of this one shared object, so they can be told apart
  // by pointer and not just by value.
  const guid128_t* empty = &ImpactSurfaceMatrix::bogusVFXguid;
  // The suffix matters: 0u matches the integer key overload exactly, while a plain 0 would convert
  // equally well to a null name.
  EXPECT_EQ(empty, ism_.GetVFX(0u, H("bullet"), H("concrete")));  // no tables yet
  const Bytes combat = Combat();
  const Bytes vehicle = Vehicle();
  const std::uint32_t combatKey = ImpactSurfaceMatrix::GetImpactTypeID("combat");
  const std::uint32_t vehicleKey = ImpactSurfaceMatrix::GetImpactTypeID("vehicle");
  ASSERT_TRUE(ism_.AddTable(combatKey, combat.data(), static_cast<std::uint32_t>(combat.size())));
  ASSERT_TRUE(ism_.AddTable(vehicleKey, vehicle.data(), static_cast<std::uint32_t>(vehicle.size())));
  struct Case {
    const char* table;  // null: the key-0 lookup
    const char* impact;
    const char* surface;
    const guid128_t* expected;
  };
  // Key 0 is answered from the table with the smaller key only. If that is combat, bullet on
  // concrete gives kSpark and crash on water gives the empty id; otherwise it is the reverse. The
  // order depends on the hashed names, so it is computed here.
  const bool combatFirst = combatKey < vehicleKey;
  const Case cases[] = {
      {"combat", "bullet", "concrete", &kSpark},
      {"combat", "bullet", "dirt", &kDust},
      {"combat", "fist", "dirt", &kDust},
      {"combat", "fist", "concrete", empty},  // never set: 0xFFFF
      {"combat", "bullet", "water", empty},   // 0xFFFF with both types known
      {"combat", "fist", "water", empty},     // cell past the effect list
      {"combat", "bullet", "glass", empty},   // surface unknown
      {"combat", "kick", "dirt", empty},      // impact unknown
      {"combat", "crash", "water", empty},    // the other table's types
      {"vehicle", "crash", "water", &kSplash},
      {"vehicle", "bullet", "concrete", empty},
      {"nosuchtable", "bullet", "concrete", empty},
      {nullptr, "bullet", "concrete", combatFirst ? &kSpark : empty},
      {nullptr, "crash", "water", combatFirst ? empty : &kSplash},
  };
  for (const Case& c : cases) {
    const std::uint32_t key = c.table != nullptr ? ImpactSurfaceMatrix::GetImpactTypeID(c.table) : 0;
    const guid128_t* got = ism_.GetVFX(key, H(c.impact), H(c.surface));
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(*c.expected, *got) << (c.table ? c.table : "key 0") << " " << c.impact << " " << c.surface;
    // Equal values are not enough for a miss: it must be the shared object itself.
    if (c.expected == empty) {
      EXPECT_EQ(empty, got);
    }
    // Looking up by name must reach the same effect object as looking up by the key made from that
    // name.
    if (c.table != nullptr) {
      EXPECT_EQ(got, ism_.GetVFX(c.table, H(c.impact), H(c.surface)));
    }
  }
  // Unlike the key-0 rows above, this expectation does not depend on which table comes first,
  // although a null name maps to key 0 in the next check.
  EXPECT_EQ(empty, ism_.GetVFX(static_cast<const char*>(nullptr), H("bullet"), H("concrete")));
  EXPECT_EQ(0u, ImpactSurfaceMatrix::GetImpactTypeID(nullptr));
  EXPECT_EQ(empty, ism_.GetVFX(combatKey, 0, H("concrete")));
}

TEST_F(ImpactSurfaceMatrixTest, TypesAreFoundByBinarySearchAtTheirRowsAndColumns) {
  ImpactSurfaceMatrixWriter w;
  std::vector<std::string> impacts, surfaces;
  // Since 7 and 9 share no factor, every number from 0 to 8 comes up once, in the order 0, 7, 5,
  // 3, 1, 8, 6, 4, 2. The surfaces likewise run 0, 3, 1, 4, 2.
  for (int i = 0; i < 9; ++i) impacts.push_back("impact" + std::to_string(i * 7 % 9));
  for (int i = 0; i < 5; ++i) surfaces.push_back("surface" + std::to_string(i * 3 % 5));
  for (const auto& n : impacts) w.Impact(n);
  for (const auto& n : surfaces) w.Surface(n);
  // One effect for each of the 9 * 5 cells, with its own index as the first word of its id, so a
  // result tells which cell was read. Row 2, column 3 must give 2 * 5 + 3 = 13.
  for (int e = 0; e < 45; ++e) w.Effect(guid128_t{static_cast<std::uint32_t>(e), 0, 0, 0}, "fx");
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 5; ++c) w.Cell(r, c, static_cast<std::uint16_t>(r * 5 + c));
  const Bytes image = w.Finish();
  ASSERT_TRUE(ism_.AddTable(7, image.data(), static_cast<std::uint32_t>(image.size())));
  const ImpactSurfaceMatrix::Table* table = ism_.FindTable(7);
  ASSERT_NE(nullptr, table);
  for (int r = 0; r < 9; ++r) {
    // The index found is the row in which the name was added, not its place in the sorted order
    // that a binary search needs.
    EXPECT_EQ(static_cast<std::uint32_t>(r), ImpactSurfaceMatrix::FindImpactMatrixIndex(*table, H(impacts[r].c_str())));
    for (int c = 0; c < 5; ++c) {
      EXPECT_EQ(guid128_t(static_cast<std::uint32_t>(r * 5 + c), 0, 0, 0),
                *ism_.GetVFX(7, H(impacts[r].c_str()), H(surfaces[c].c_str())));
    }
  }
  for (int c = 0; c < 5; ++c)
    EXPECT_EQ(static_cast<std::uint32_t>(c), ImpactSurfaceMatrix::FindSurfaceMatrixIndex(*table, H(surfaces[c].c_str())));
  // A miss answers the number of types, one past the last valid index: 9 for impacts and 5 for
  // surfaces. FindImpact below answers -1 instead, and with a count of 0 it must not read its null
  // array.
  EXPECT_EQ(9u, ImpactSurfaceMatrix::FindImpactMatrixIndex(*table, H("unknown")));
  EXPECT_EQ(5u, ImpactSurfaceMatrix::FindSurfaceMatrixIndex(*table, 0));
  EXPECT_EQ(-1, ImpactSurfaceMatrix::FindImpact(1, nullptr, 0));
}

TEST_F(ImpactSurfaceMatrixTest, BadImagesAndSecondTablesOfOneNameAreRefused) {
  const Bytes good = Combat();
  Bytes wrongMagic = ImpactSurfaceMatrixWriter().Magic(0x12345678).Finish();
  Bytes wrongVersion = ImpactSurfaceMatrixWriter().Version(1).Finish();
  ImpactSurfaceMatrixWriter claimsMore;
  claimsMore.Impact("a");
  claimsMore.Surface("b");
  claimsMore.Effect(kDust, "d");
  claimsMore.Cell(0, 0, 0);
  // Works on a copy, so claimsMore stays a valid one-cell table for the next image. The header now
  // claims 1000 * 1000 cells while a single one is present.
  Bytes cellsOutside = ImpactSurfaceMatrixWriter(claimsMore).ClaimCounts(1000, 1000, 1).Finish();
  Bytes effectsOutside = ImpactSurfaceMatrixWriter(claimsMore).ClaimCounts(1, 1, 60000).Finish();
  Bytes offsetOutside = good;
  // An offset this close to the 32-bit limit wraps when a size is added: 0xFFFFFFF0 + 0x10 is 0. A
  // bounds check on the plain 32-bit sum would let it through.
  KZ::Endian::big_put(offsetOutside.data() + 24, 0xFFFFFFF0u, 4);
  Bytes offsetIntoHeader = good;
  // Offset 4 lies within the image but inside the header, so an upper bound alone would not catch
  // it.
  KZ::Endian::big_put(offsetIntoHeader.data() + 20, 4, 4);
  Bytes cut = good;
  cut.resize(cut.size() - 1);  // the surface array's last byte
  const std::pair<const char*, const Bytes*> bad[] = {
      {"magic", &wrongMagic},         {"version", &wrongVersion},         {"cells", &cellsOutside},
      {"effects", &effectsOutside},   {"offset", &offsetOutside},         {"header", &offsetIntoHeader},
      {"cut", &cut},
  };
  // Each attempt gets a new key, from 101 on, so no refusal can come from a key already in use.
  std::uint32_t key = 100;
  for (const auto& [what, image] : bad)
    EXPECT_FALSE(ism_.AddTable(++key, image->data(), static_cast<std::uint32_t>(image->size()))) << what;
  // The bytes are good, but the stated size is one short of a header, so the size alone must
  // decide.
  EXPECT_FALSE(ism_.AddTable(++key, good.data(), ImpactSurfaceMatrix::kHeaderSize - 1));
  EXPECT_FALSE(ism_.AddTable(++key, nullptr, 0));
  // None of the nine refused images may leave a table behind.
  EXPECT_EQ(0u, ism_.GetTableCount());

  // The second table of one name is refused; the first keeps answering.
  const Bytes other = Vehicle();
  ASSERT_TRUE(ism_.AddTable(1, good.data(), static_cast<std::uint32_t>(good.size())));
  // A valid image with different contents, so only the repeated key can be the reason for refusal.
  EXPECT_FALSE(ism_.AddTable(1, other.data(), static_cast<std::uint32_t>(other.size())));
  EXPECT_EQ(kSpark, *ism_.GetVFX(1, H("bullet"), H("concrete")));
  // Removed by its bytes.
  EXPECT_FALSE(ism_.RemoveTable(other.data()));
  // The address given to AddTable identifies the table. The call before it fails because other was
  // never accepted, and it must leave the first table in place.
  EXPECT_TRUE(ism_.RemoveTable(good.data()));
  EXPECT_EQ(&ImpactSurfaceMatrix::bogusVFXguid, ism_.GetVFX(1, H("bullet"), H("concrete")));
}

TEST_F(ImpactSurfaceMatrixTest, AnEmptyTableLoadsAndAnswersNothing) {
  const Bytes empty = ImpactSurfaceMatrixWriter().Finish();
  // With no impacts, surfaces or effects, the image is the header and nothing more.
  ASSERT_EQ(ImpactSurfaceMatrix::kHeaderSize, empty.size());
  ASSERT_TRUE(ism_.AddTable(3, empty.data(), static_cast<std::uint32_t>(empty.size())));
  // Key 0 now has a table to look in, unlike the lookup on a matrix without tables, so the search
  // itself must cope with zero types.
  EXPECT_EQ(&ImpactSurfaceMatrix::bogusVFXguid, ism_.GetVFX(0u, H("bullet"), H("concrete")));
}

}  // namespace
