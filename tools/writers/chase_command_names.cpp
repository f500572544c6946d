// The chase sections: the chase manager's (commands 0 to 68; values in mph,
// per 60 or 120 mph, degrees and seconds are held converted) and the chase
// configuration's, with the names descriptions and dumps call them and the
// kind of value each takes.
#include <iterator>

#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

namespace {

using K = CommandName::Kind;

// The kind in each row tells a writer which call the command takes: trafficManager is the one
// guid, the three event rows are text, chaseType is a word and the rest are floats. Ids rise by
// one per row with no gaps. The offset names do not follow their ids: offset4 comes straight after
// offset1, so ids 11 and 12 are offset4Z and offset4X, and Z precedes X in each pair. Look an id
// up here rather than working it out from the digit in the name.
constexpr CommandName kChaseManagerCommands[] = {
    {0, "chaseType", K::kWord},
    {1, "trafficManager", K::kGuid},
    {2, "chaseTimeIncrement", K::kFloat},
    {3, "chaseTimeForLongChase", K::kFloat},
    {4, "chaseEnableEvent", K::kText},
    {5, "chaseDisableEvent", K::kText},
    {6, "chaseCompleteEvent", K::kText},
    {7, "offset0Z", K::kFloat},
    {8, "offset0X", K::kFloat},
    {9, "offset1Z", K::kFloat},
    {10, "offset1X", K::kFloat},
    {11, "offset4Z", K::kFloat},
    {12, "offset4X", K::kFloat},
    {13, "offset5Z", K::kFloat},
    {14, "offset5X", K::kFloat},
    {15, "offset8Z", K::kFloat},
    {16, "offset8X", K::kFloat},
    {17, "offset3Z", K::kFloat},
    {18, "offset3X", K::kFloat},
    {19, "offset7Z", K::kFloat},
    {20, "offset7X", K::kFloat},
    {21, "offset2Z", K::kFloat},
    {22, "offset2X", K::kFloat},
    {23, "offset6Z", K::kFloat},
    {24, "offset6X", K::kFloat},
    {25, "roadblockDistToSuppressTeleports", K::kFloat},
    {26, "roadblockTeleportSuppressionTime", K::kFloat},
    {27, "chanceToAttemptCutoff", K::kFloat},
    {28, "pastPlayerCutoffStartThreshold", K::kFloat},
    {29, "cutoffDuration", K::kFloat},
    {30, "pastPlayerCutoffStopThresholdBase", K::kFloat},
    {31, "pastPlayerCutoffStopThresholdPer60Mph", K::kFloat},
    {32, "cutoffNoSteerLateralRange", K::kFloat},
    {33, "cutoffDriftMinSpeedMph", K::kFloat},
    {34, "cutoffDriftDistanceRatio", K::kFloat},
    {35, "cutoffDriftSteeringRatio", K::kFloat},
    {36, "cutoffDesiredSpeedDiffMph", K::kFloat},
    {37, "cutoffExtraBrakingSpeedMph", K::kFloat},
    {38, "cutoffExtraBrakingLateralDistance", K::kFloat},
    {39, "cutoffDoneHeadingDegrees", K::kFloat},
    {40, "pastPlayerRamThreshold", K::kFloat},
    {41, "ramDurationBase", K::kFloat},
    {42, "ramDurationVariation", K::kFloat},
    {43, "ramSteerAwayDurationBase", K::kFloat},
    {44, "ramSteerAwayDurationVariation", K::kFloat},
    {45, "ramSteerAwaySteeringMultiplier", K::kFloat},
    {46, "ramIntervalDurationSeconds", K::kFloat},
    {47, "frontalSpawnChanceIfRealSpawn", K::kFloat},
    {48, "frontalSpawnChanceIfTeleport", K::kFloat},
    {49, "frontalSpawnSidestreetDegrees", K::kFloat},
    {50, "frontalSpawnMinDistanceBase", K::kFloat},
    {51, "frontalSpawnMinDistancePer60Mph", K::kFloat},
    {52, "frontalSpawnMinDistanceRandomVariation", K::kFloat},
    {53, "frontalSpawnMinDistanceForwardRatio", K::kFloat},
    {54, "frontalSpawnVisibleDistance", K::kFloat},
    {55, "frontalSpawnMaxDistance", K::kFloat},
    {56, "frontalSpawnRangeOverride", K::kFloat},
    {57, "frontalTeleportSuppressionDistance", K::kFloat},
    {58, "frontalTeleportSuppressionSeconds", K::kFloat},
    {59, "frontalSeekToChargeThreshold", K::kFloat},
    {60, "frontalManeuverDuration", K::kFloat},
    {61, "frontalChargeSpeedMph", K::kFloat},
    {62, "frontalChargeSteeringMultiplier", K::kFloat},
    {63, "frontalChargeToCutoffLateralRangeBase", K::kFloat},
    {64, "frontalChargeToCutoffLateralRangePer60Mph", K::kFloat},
    {65, "frontalChargeToCutoffDistanceBase", K::kFloat},
    {66, "frontalChargeToCutoffDistancePer120Mph", K::kFloat},
    {67, "frontalChargeToCutoffMinSpeedMph", K::kFloat},
    {68, "frontalChargeToCutoffFallbackDistance", K::kFloat},
};
// Ids start from 0 again, so an id has meaning only together with its section: 1 is a guid in the
// chase manager's table and a word in this one. ChaseConfigSample writes these ids as literals, so
// renumbering a row or changing its kind means changing that function too.
constexpr CommandName kChaseConfigCommands[] = {
    {0, "chaseType", K::kWord},
    {1, "chaseAction", K::kWord},
    {2, "overrideTimer", K::kFloat},
    {3, "overrideNumEntities", K::kWord},
    {4, "overrideMobsterOccupantFamily", K::kWord},
    {5, "triggerTargetEvent", K::kText},
    {6, "spawnFrequency", K::kFloat},
    {7, "chaseConfigFlags", K::kWord},
};

// Each entry pairs a section name with a pointer range whose end is one past the last row, so a
// row added to a table is included with no count to update.
constexpr CommandNameList kLists[] = {
    {"ChaseManager", std::begin(kChaseManagerCommands), std::end(kChaseManagerCommands)},
    {"ChaseConfig", std::begin(kChaseConfigCommands), std::end(kChaseConfigCommands)},
};

}  // namespace

// Hands out the lists as a pointer to the first one plus their number, currently 2. The count is
// stored unconditionally, so it must not be null.
const CommandNameList* ChaseCommandLists(std::size_t* count) {
  *count = std::size(kLists);
  // The array and the tables it points into have static storage, so the pointer stays valid for
  // the whole run and the caller must not free it.
  return kLists;
}

}  // namespace quillmoor::writers
