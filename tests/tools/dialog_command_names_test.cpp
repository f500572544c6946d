// The sections of the chatter boxes, conversations, pools, speech changes,
// the HUD indicator, text and phone messages, murmur pools and the ambient
// audio, loop and priority classes by name: every command id of a section has one name that maps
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
      {"AmbientAudioManager", 2},    {"ChangeChatter", 3},       {"ChangeDialog", 10},
      {"HudIndicatorControl", 3},    {"TextMessage", 9},         {"PhoneMessage", 8},
      {"PlayBackgroundLoop", 15},    {"PrioritizeEvents", 42},   {"WallaPool", 19}};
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
      {"ChangeDialog", "m_dialogTreeStreamName", 3, K::kText},
      {"ChangeDialog", "m_changeDialogFlags", 10, K::kWord},
      {"HudIndicatorControl", "m_targetNPC", 1, K::kGuid},
      {"TextMessage", "m_DisplayTime", 2, K::kFloat},
      {"PhoneMessage", "m_chatterGUID", 3, K::kGuid},
      {"PlayBackgroundLoop", "m_right", 12, K::kGuid},
      {"PlayBackgroundLoop", "m_location", 15, K::kWord},
      {"PrioritizeEvents", "m_events[0].m_receiveOn", 3, K::kText},
      {"PrioritizeEvents", "m_events[7].m_priority", 42, K::kWord},
      {"WallaPool", "m_fWeight[7]", 19, K::kFloat},
  };
  for (const auto& [cls, name, id, kind] : spots) {
    const W::CommandName* found = W::FindCommandName(cls, name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(found->id, id) << name;
    EXPECT_EQ(found->kind, kind) << name;
  }
}

}  // namespace
