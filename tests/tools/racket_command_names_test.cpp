// The rackets', banks', trackers' and transmitters' sections by name: each
// class's names are its own, map back to their ids through the class id,
// and carry the kind of value the class reads.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/hash.h"
#include "writers/attribute_packet_writer.h"

namespace {

namespace W = quillmoor::writers;

// Checks the command name tables of fourteen classes in both directions. For each class it takes
// the list from CommandNames, proves the names distinct, maps every id back to its name through
// the hash of the class name, and then looks up one known name with FindCommandName to compare its
// id and value kind. A failed ASSERT ends the whole test, so the classes after it go unchecked.
TEST(RacketCommandNames, EveryClassNamesItsCommandsOnceAndByItsClassId) {
  struct Case {
    const char* className;
    // Number of names the class has, not its highest id: Racket has 3 names and one of them has id
    // 3.
    std::size_t count;
    std::uint32_t id;
    const char* name;
    W::CommandName::Kind kind;
  };
  using K = W::CommandName::Kind;
  for (const Case& c : {Case{"Racket", 3, 3, "unlockMessage", K::kText},
                        Case{"TransportRacket", 3, 1, "m_GuidTruckThugList", K::kGuid},
                        Case{"RacketNode", 5, 1, "m_VenueID", K::kWord},
                        Case{"TransportRacketNode", 5, 3, "m_RacketTruckSpawnChance", K::kFloat},
                        Case{"TransportRacketNodeLink", 2, 1, "m_GuidDstNode", K::kGuid},
                        Case{"RacketNodeGangsterList", 10, 7, "m_Entries[3].spawn", K::kGuid},
                        Case{"RacketNodeGangsterProxy", 3, 2, "m_GangsterListGuid", K::kGuid},
                        Case{"RacketGlobals", 10, 9, "m_fMaxDelay", K::kFloat},
                        Case{"Bank", 8, 2, "m_stealMoneyEvent", K::kText},
                        Case{"GameplayTrackingTweaker", 7, 6, "m_VehicleCollisionK", K::kFloat},
                        Case{"ViolenceTrackingTweaker", 14, 13, "m_ViolenceCoefficients[1]", K::kFloat},
                        Case{"PlayerTargetingTrackingTweaker", 28, 27, "m_FamilyFactors[10].coefficient", K::kFloat},
                        Case{"TrackingEventTransmitter", 9, 0, "m_variable", K::kWord},
                        Case{"ThresholdTrackingEventTransmitter", 11, 10, "m_resetDuration", K::kFloat}}) {
    const std::vector<W::CommandName> names = W::CommandNames(c.className);
    ASSERT_EQ(c.count, names.size()) << c.className;
    // Made anew for each class, so two classes may share a name but one class may not repeat it.
    std::set<std::string> seen;
    for (const W::CommandName& n : names) {
      EXPECT_TRUE(seen.insert(n.name).second) << c.className << " " << n.name;
      // A null answer fails here instead of crashing, since EXPECT_STREQ accepts null pointers.
      EXPECT_STREQ(n.name, W::CommandNameOf(TULM::Common::HashString_SDBM(c.className), n.id)) << c.className;
    }
    const W::CommandName* found = W::FindCommandName(c.className, c.name);
    ASSERT_NE(nullptr, found) << c.className;
    EXPECT_EQ(c.id, found->id) << c.className;
    EXPECT_EQ(c.kind, found->kind) << c.className;
  }
}

}  // namespace
