// The traffic sections: the traffic manager's (commands 0 to 34), the relay
// that retargets one, the three placed spawn lists (every command an entry)
// and the node controller's, with the names descriptions and dumps call
// them and the kind of value each takes.
#include <iterator>

#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

namespace {

using K = CommandName::Kind;

// Each number equals the entry's position, 0 to 34 without a gap. TrafficManagerPacket repeats
// these numbers as literals, so renumbering a row here leaves the packets unchanged and makes the
// two disagree. It writes 22 of the 35; commands 2, 4, 5, 14, 18 and 20 to 27 are named here but
// have no field in TrafficManagerDesc. kWord covers counts, hours and flag bits alike, and a
// signed count of -1 is sent as the word 0xFFFFFFFF.
constexpr CommandName kTrafficManagerCommands[] = {
    {0, "spawnTarget", K::kGuid},
    {1, "spawnGraph", K::kGuid},
    {2, "overrideGraph", K::kGuid},
    {3, "overrideOccupantTrafficManager", K::kGuid},
    {4, "overrideMobsterTrafficManager", K::kGuid},
    {5, "spawnCollisionBoxSize", K::kFloat},
    {6, "minSpawnDistance", K::kFloat},
    {7, "maxOffscreenSpawnDistance", K::kFloat},
    {8, "minOnscreenSpawnDistance", K::kFloat},
    {9, "maxSpawnDistance", K::kFloat},
    {10, "minSpawnDistanceFromSibling", K::kFloat},
    {11, "siblingGroup", K::kText},
    {12, "minDespawnDistance", K::kFloat},
    {13, "spawnFrequency", K::kFloat},
    {14, "maxSpawnFrequency", K::kFloat},
    {15, "minActive", K::kWord},
    {16, "maxActive", K::kWord},
    {17, "maxActiveAtNight", K::kWord},
    {18, "maxActiveDuringChase", K::kWord},
    {19, "maxActiveWhileRaining", K::kWord},
    {20, "hourNightBegins", K::kWord},
    {21, "hourNightEnds", K::kWord},
    {22, "maxModels", K::kWord},
    {23, "maxActiveVelocityScale", K::kFloat},
    {24, "carDamagePercent", K::kFloat},
    {25, "populationControl", K::kWord},
    {26, "populationControlLowerThreshold", K::kWord},
    {27, "neighborhood", K::kWord},
    {28, "trafficFlags", K::kWord},
    {29, "entityList", K::kGuid},
    {30, "nightEntityList", K::kGuid},
    {31, "entitySpawnedMessage", K::kText},
    {32, "disableSpawningMessage", K::kText},
    {33, "enableSpawningMessage", K::kText},
    {34, "despawnAllMessage", K::kText},
};
// Numbers count from 0 again, since a command number has meaning only inside its section: 1 is a
// GUID here but a text in the node controller's table. The two message commands, 2 and 4, are the
// ones TrafficManagerMessagerPacket leaves out when their text is empty.
constexpr CommandName kTrafficManagerMessagerCommands[] = {
    {0, "trafficManager", K::kGuid},
    {1, "entityList", K::kGuid},
    {2, "setEntityListMessage", K::kText},
    {3, "graph", K::kGuid},
    {4, "setGraphMessage", K::kText},
};
// Every command of a spawn list is one entry; 26 is the largest capacity.
constexpr CommandName kSpawnListCommands[] = {
    {0, "entry[0]", K::kGuid},   {1, "entry[1]", K::kGuid},   {2, "entry[2]", K::kGuid},   {3, "entry[3]", K::kGuid},
    {4, "entry[4]", K::kGuid},   {5, "entry[5]", K::kGuid},   {6, "entry[6]", K::kGuid},   {7, "entry[7]", K::kGuid},
    {8, "entry[8]", K::kGuid},   {9, "entry[9]", K::kGuid},   {10, "entry[10]", K::kGuid}, {11, "entry[11]", K::kGuid},
    {12, "entry[12]", K::kGuid}, {13, "entry[13]", K::kGuid}, {14, "entry[14]", K::kGuid}, {15, "entry[15]", K::kGuid},
    {16, "entry[16]", K::kGuid}, {17, "entry[17]", K::kGuid}, {18, "entry[18]", K::kGuid}, {19, "entry[19]", K::kGuid},
    {20, "entry[20]", K::kGuid}, {21, "entry[21]", K::kGuid}, {22, "entry[22]", K::kGuid}, {23, "entry[23]", K::kGuid},
    {24, "entry[24]", K::kGuid}, {25, "entry[25]", K::kGuid},
};
// These names cover the "NodeController" section alone. NodeControllerPacket also writes a
// "CSystemCommands" section, whose command 1 holds floats and must not be looked up here.
constexpr CommandName kNodeControllerCommands[] = {
    {0, "nodeControllerFlags", K::kWord},
    {1, "enableNodeMessage", K::kText},
    {2, "disableNodeMessage", K::kText},
};

// Each row pairs a section name with a half-open range, so the end pointer lies one past the last
// command. The three spawn lists share one table and differ in where they stop: VehicleList ends
// at begin + 13 (entries 0 to 12) and WhiteboxCarList at begin + 10 (entries 0 to 9). Lengthening
// the shared table extends NPCList alone; the other two keep their fixed lengths.
constexpr CommandNameList kLists[] = {
    {"TrafficManager", std::begin(kTrafficManagerCommands), std::end(kTrafficManagerCommands)},
    {"TrafficManagerMessager", std::begin(kTrafficManagerMessagerCommands), std::end(kTrafficManagerMessagerCommands)},
    {"NPCList", std::begin(kSpawnListCommands), std::end(kSpawnListCommands)},
    {"VehicleList", std::begin(kSpawnListCommands), std::begin(kSpawnListCommands) + 13},
    {"WhiteboxCarList", std::begin(kSpawnListCommands), std::begin(kSpawnListCommands) + 10},
    {"NodeController", std::begin(kNodeControllerCommands), std::end(kNodeControllerCommands)},
};

}  // namespace

// The count goes out through the pointer, which is written without a check and so must not be
// null.
const CommandNameList* TrafficCommandLists(std::size_t* count) {
  *count = std::size(kLists);
  // The array and the tables it points into have static storage, so the caller may keep the
  // pointer and must not free it.
  return kLists;
}

}  // namespace quillmoor::writers
