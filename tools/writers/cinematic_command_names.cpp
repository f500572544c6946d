// The sections of the placed cinematic, the in-game video, and the
// pedestrian and street gangster proxies, with the names descriptions and
// dumps call their commands and the kind of value each takes.
#include <iterator>

#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

namespace {

using K = CommandName::Kind;

constexpr CommandName kSequenceInstanceCommands[] = {
    {0, "startEvent", K::kText},
    {1, "endEvent", K::kText},
    {2, "playEvent", K::kText},
    {3, "primeEvent", K::kText},
    {4, "unprimeEvent", K::kText},
    {5, "interruptEvent", K::kText},
    {6, "gotInterruptedEvent", K::kText},
    {7, "audioStream", K::kGuid},
    {8, "nextInstance", K::kGuid},
    {9, "sequenceName", K::kText},
    {10, "nonSequenceActorsActive", K::kWord},
    {11, "sequenceRelative", K::kWord},
    {12, "dontStopAudio", K::kWord},
    {13, "initSeq", K::kWord},
    {14, "noFadeUp", K::kWord},
};
constexpr CommandName kInGameVideoPlayerCommands[] = {
    {0, "playMessage", K::kText},
    {1, "videoName", K::kText},
    {2, "videoPath", K::kText},
};
// Radii in metres (the proxy keeps their squares).
constexpr CommandName kPedestrianProxyCommands[] = {
    {0, "trafficManager", K::kGuid},
    {1, "minSpawnRadius", K::kFloat},
    {2, "maxSpawnRadius", K::kFloat},
};
// The street proxy's own section, read before the building gangster proxy's.
constexpr CommandName kStreetGangsterProxyCommands[] = {
    {0, "respawnDelay", K::kFloat},
    {1, "venue", K::kWord},
    {2, "flags", K::kWord},
    {3, "createMessage", K::kText},
};

constexpr CommandNameList kLists[] = {
    {"SequenceInstance", std::begin(kSequenceInstanceCommands), std::end(kSequenceInstanceCommands)},
    {"InGameVideoPlayer", std::begin(kInGameVideoPlayerCommands), std::end(kInGameVideoPlayerCommands)},
    {"PedestrianProxy", std::begin(kPedestrianProxyCommands), std::end(kPedestrianProxyCommands)},
    {"StreetGangsterProxy", std::begin(kStreetGangsterProxyCommands), std::end(kStreetGangsterProxyCommands)},
};

}  // namespace

const CommandNameList* CinematicCommandLists(std::size_t* count) {
  *count = std::size(kLists);
  return kLists;
}

}  // namespace quillmoor::writers
