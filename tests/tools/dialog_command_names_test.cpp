// The sections of the chatter boxes, conversations, pools and ambient audio
// classes by name: every command id of a section has one name that maps
// back to it, by class name and by class id, with the kind its reader takes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "foundation/hash.h"
#include "writers/attribute_packet_writer.h"

namespace {

namespace W = quillmoor::writers;

TEST(DialogCommandNames, EveryCommandOfASectionHasOneNameThatMapsBack) {
  // Sections whose ids run from 0 without gaps, and their last id.
  const std::tuple<const char*, std::uint32_t> sections[] = {
      {"SingleEventChatterBox", 54}, {"MultiEventChatterBox", 61}, {"SingleEventHandRolledIgc", 0},
      {"MultiEventHandRolledIgc", 0}, {"ConversationPool", 21},    {"AmbientAudioConfiguration", 159},
      {"AmbientAudioSelection", 0},  {"AmbientAudioDefault", 0},   {"AmbientAudioForcedSelection", 2},
      {"AmbientAudioManager", 2}};
  for (const auto& [cls, last] : sections) {
    const std::vector<W::CommandName> names = W::CommandNames(cls);
    ASSERT_EQ(names.size(), last + 1u) << cls;
    std::set<std::string> seen;
    for (std::uint32_t id = 0; id <= last; ++id) {
      EXPECT_EQ(names[id].id, id) << cls;
      EXPECT_TRUE(seen.insert(names[id].name).second) << cls << " " << names[id].name;
      EXPECT_STREQ(W::CommandNameOf(TULM::Common::HashString_SDBM(cls), id), names[id].name) << cls;
      const W::CommandName* found = W::FindCommandName(cls, names[id].name);
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->id, id);
    }
  }
  using K = W::CommandName::Kind;
  const std::tuple<const char*, const char*, std::uint32_t, K> spots[] = {
      {"SingleEventChatterBox", "m_ChatterEventTuple[7].eventCompleted", 54, K::kText},
      {"SingleEventChatterBox", "m_ChatterEventTuple[0].guidCharacter", 7, K::kGuid},
      {"MultiEventChatterBox", "m_listenEvent[3]", 27, K::kText},
      {"MultiEventChatterBox", "m_ChatterEventTuple[3].delayStart", 31, K::kFloat},
      {"ConversationPool", "m_fWeight[7]", 21, K::kFloat},
      {"AmbientAudioConfiguration", "m_SoundConfigs[31].m_fMaxTimeBetweenPerformance", 159, K::kFloat},
      {"AmbientAudioConfiguration", "m_SoundConfigs[2].m_iStopTod", 12, K::kWord},
  };
  for (const auto& [cls, name, id, kind] : spots) {
    const W::CommandName* found = W::FindCommandName(cls, name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(found->id, id) << name;
    EXPECT_EQ(found->kind, kind) << name;
  }
}

}  // namespace
