// The item's and the gun's sections by name: every command (0 to 28, 0 to
// 84) has one name of its own that maps back to it, with the kind of value
// the item or the gun reads.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/hash.h"
#include "writers/attribute_packet_writer.h"

namespace {

namespace W = quillmoor::writers;

// Vector positions double as command ids here, so the loop checks three directions at once:
// position to id, name to entry, and section hash plus id back to name.
TEST(WeaponCommandNames, EveryGunCommandHasItsOwnName) {
  const std::vector<W::CommandName> names = W::CommandNames("Gun");
  // The later rows index names up to 84, so a shorter list has to stop the test here.
  ASSERT_EQ(85u, names.size());
  std::set<std::string> seen;
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(i, names[i].id);
    // insert reports false in second when the name is already in the set, which is how a duplicate
    // shows.
    EXPECT_TRUE(seen.insert(names[i].name).second) << names[i].name;
    const W::CommandName* found = W::FindCommandName("Gun", names[i].name);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(i, found->id);
    EXPECT_STREQ(names[i].name, W::CommandNameOf(0x332D5A20u, i));
  }
  // Ties the literal used in the loop to the section name, so lookups by hash and by text address
  // the same section.
  EXPECT_EQ(0x332D5A20u, TULM::Common::HashString_SDBM("Gun"));
  EXPECT_EQ(nullptr, W::CommandNameOf("Gun", 85));
  using K = W::CommandName::Kind;
  // The first row fixes the tuple type and the braced rows convert to it. ammoStart at 27 for
  // npcStats[1] and 48 for npcStats[4] lie 21 ids apart, seven per group.
  for (const auto& [id, name, kind] :
       {std::tuple{0u, "target", K::kText}, {14u, "spreadShrinkTime", K::kFloat}, {27u, "npcStats[1].ammoStart", K::kWord},
        {48u, "npcStats[4].ammoStart", K::kWord}, {61u, "npcStats[5].spreadShrinkTime", K::kFloat},
        {64u, "levelStats[1].ammoClipSize", K::kWord}, {73u, "levelStats[3].ammoLimit", K::kWord},
        {74u, "tracerEffectGUID", K::kGuid}, {77u, "whizbyFrontScript", K::kText}, {84u, "shakeDuration", K::kFloat}}) {
    EXPECT_STREQ(name, names[id].name);
    EXPECT_EQ(kind, names[id].kind) << name;
  }
}

TEST(WeaponCommandNames, EveryItemCommandHasItsOwnName) {
  const std::vector<W::CommandName> names = W::CommandNames("Item");
  ASSERT_EQ(29u, names.size());
  std::set<std::string> seen;
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(i, names[i].id);
    EXPECT_TRUE(seen.insert(names[i].name).second) << names[i].name;
    EXPECT_STREQ(names[i].name, W::CommandNameOf(0x4ECFBE13u, i));
  }
  EXPECT_EQ(0x4ECFBE13u, TULM::Common::HashString_SDBM("Item"));
  // Ids run from 0 to 28, so 29 is the first one past the end and has no name.
  EXPECT_EQ(nullptr, W::CommandNameOf("Item", 29));
  using K = W::CommandName::Kind;
  for (const auto& [id, name, kind] :
       {std::tuple{0u, "name", K::kText}, {3u, "itemType", K::kWord}, {14u, "pickedUpMessage", K::kText},
        {17u, "meleeHitPoints", K::kFloat}, {23u, "waitingForPickupItemVFX", K::kGuid}, {24u, "pickupSound", K::kGuid},
        {26u, "globalItem", K::kGuid}, {28u, "listItemFlags", K::kWord}}) {
    EXPECT_STREQ(name, names[id].name);
    EXPECT_EQ(kind, names[id].kind) << name;
  }
}

}  // namespace
