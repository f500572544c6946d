// The sections of the props by name: each class's commands have names of
// their own that map back to their ids, by class name and by class id.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "foundation/hash.h"
#include "writers/attribute_packet_writer.h"

namespace {

namespace W = quillmoor::writers;

// Walks a table of classes and checks that each one's command list agrees with the lookups over
// it: FindCommandName gives back the id a name was listed with, and CommandNameOf, given the class
// name's SDBM hash, turns that id into the name again. Names may not repeat within a class, so the
// round trip also rules out two commands sharing an id. Single cases at the end check an id
// without a name and some value kinds.
TEST(PropCommandNames, EveryNamedCommandMapsBackToItsId) {
  // Class name, number of named commands, id of the last one. FleeHintNode has 10 names but ends
  // at id 10, because id 6 has none.
  const std::tuple<const char*, std::size_t, std::uint32_t> classes[] = {
      {"ThrowableItem", 22, 21}, {"Destructible", 24, 23}, {"DamagedDestructible", 4, 3},
      {"RewardDestructible", 7, 6}, {"FleeHintNode", 10, 10}, {"Corpse", 4, 3}, {"CorpseManagerSettings", 4, 3}};
  for (const auto& [cls, count, last] : classes) {
    const std::vector<W::CommandName> names = W::CommandNames(cls);
    ASSERT_EQ(names.size(), count) << cls;
    EXPECT_EQ(names.back().id, last) << cls;
    std::set<std::string> seen;
    for (const W::CommandName& n : names) {
      EXPECT_TRUE(seen.insert(n.name).second) << cls << " " << n.name;
      const W::CommandName* found = W::FindCommandName(cls, n.name);
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->id, n.id);
      EXPECT_STREQ(W::CommandNameOf(TULM::Common::HashString_SDBM(cls), n.id), n.name);
    }
  }
  EXPECT_EQ(W::CommandNameOf("FleeHintNode", 6), nullptr) << "command 6 is ignored by the node";
  using K = W::CommandName::Kind;
  EXPECT_EQ(W::FindCommandName("Destructible", "buildingGuid")->kind, K::kGuid);
  EXPECT_EQ(W::FindCommandName("ThrowableItem", "triggerActivation")->kind, K::kText);
  EXPECT_EQ(W::FindCommandName("CorpseManagerSettings", "minDespawnDistance")->kind, K::kFloat);
}

}  // namespace
