// The placed cinematic's, the in-game video's and the two proxies' sections
// by name: every command has one name of its own that maps back to the id
// the class reads, with the kind of value it takes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/hash.h"
#include "modules/ingamevideo/in_game_video_player.h"
#include "modules/proxies/pedestrian_proxy.h"
#include "modules/proxies/street_gangster_proxy_manager.h"
#include "modules/quorl/sequence_instance.h"
#include "writers/attribute_packet_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace M = TULM::Modules;
using K = W::CommandName::Kind;

// Each row pairs a class with its command total and a few sampled commands. The loop below checks
// id order and unique names for the whole table, but ids against the class's own constants, and
// kinds, only for the samples.
TEST(CinematicCommandNames, EveryCommandHasItsOwnNameAndTheIdItsClassReads) {
  const struct {
    const char* className;
    std::uint32_t classId;
    // The full number of named commands, not of samples: PedestrianProxy has 3 but samples 2. A
    // command added to a table needs this raised too.
    std::size_t count;
    std::vector<std::tuple<std::uint32_t, const char*, K>> samples;
  } classes[] = {
      {"SequenceInstance", M::SequenceInstance::kClassId, 15,
       {{M::SequenceInstance::kCommandStartMessage, "startEvent", K::kText},
        {M::SequenceInstance::kCommandAudioStream, "audioStream", K::kGuid},
        {M::SequenceInstance::kCommandNextInstance, "nextInstance", K::kGuid},
        {M::SequenceInstance::kCommandSequenceName, "sequenceName", K::kText},
        {M::SequenceInstance::kCommandInitSeq, "initSeq", K::kWord},
        {M::SequenceInstance::kCommandNoFadeUp, "noFadeUp", K::kWord}}},
      {"InGameVideoPlayer", M::InGameVideoPlayer::kClassId, 3,
       {{M::InGameVideoPlayer::kCmdPlayMessage, "playMessage", K::kText},
        {M::InGameVideoPlayer::kCmdVideoPath, "videoPath", K::kText}}},
      {"PedestrianProxy", M::PedestrianProxy::kClassId, 3,
       {{M::PedestrianProxy::kCmdTrafficManager, "trafficManager", K::kGuid},
        {M::PedestrianProxy::kCmdMaxSpawnRadius, "maxSpawnRadius", K::kFloat}}},
      {"StreetGangsterProxy", M::StreetGangsterProxy::kClassId, 4,
       {{M::StreetGangsterProxy::kCmdRespawnDelay, "respawnDelay", K::kFloat},
        {M::StreetGangsterProxy::kCmdFlags, "flags", K::kWord},
        {M::StreetGangsterProxy::kCmdCreateMessage, "createMessage", K::kText}}},
  };
  for (const auto& c : classes) {
    SCOPED_TRACE(c.className);
    // The class id must be the SDBM hash of the name, since the lookups below use either one.
    EXPECT_EQ(c.classId, TULM::Common::HashString_SDBM(c.className));
    const std::vector<W::CommandName> names = W::CommandNames(c.className);
    // Fatal, so a wrong total ends the whole test and the remaining classes go unchecked.
    ASSERT_EQ(c.count, names.size());
    // Made anew for each class, so two classes may share a name.
    std::set<std::string> seen;
    for (std::uint32_t i = 0; i < names.size(); ++i) {
      // Ids run from 0 without gaps, in table order.
      EXPECT_EQ(i, names[i].id);
      EXPECT_TRUE(seen.insert(names[i].name).second) << names[i].name;
      EXPECT_STREQ(names[i].name, W::CommandNameOf(c.classId, i));
    }
    // One past the last id has no name: for a count of 3, ids 0 to 2 are named and 3 gives null.
    EXPECT_EQ(nullptr, W::CommandNameOf(c.className, static_cast<std::uint32_t>(c.count)));
    for (const auto& [id, name, kind] : c.samples) {
      const W::CommandName* found = W::FindCommandName(c.className, name);
      // Fatal because found is dereferenced next.
      ASSERT_NE(nullptr, found) << name;
      EXPECT_EQ(id, found->id) << name;
      EXPECT_EQ(kind, found->kind) << name;
    }
  }
}

}  // namespace
