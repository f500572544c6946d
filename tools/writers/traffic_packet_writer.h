/*
 * Plain descriptions go in and finished packet bytes come out. Managers, relays and node
 * controllers each have a struct that one function reads by const reference; a spawn list has no
 * struct and passes its class name, id and entries directly. Field defaults matter because numbers
 * and GUIDs are written whether or not the caller sets them.
 */
#pragma once
// Packets of the traffic classes: traffic managers, the relay that retargets
// one, the placed spawn lists and node controllers, from their fields; and a
// sample of each (the fuzz seeds and `qmtool packet --write-samples`).
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

// An untouched description still sends its defaults, for example 20.0 as command 6, -1.0 as
// command 7 and 4 as command 16. The id is the one GUID without an initializer here, so the caller
// sets it.
struct TrafficManagerDesc {
  TULM::Common::guid128_t id;
  TULM::Common::guid128_t spawnTarget{0, 0, 0, 0};
  TULM::Common::guid128_t spawnGraph{0, 0, 0, 0};
  TULM::Common::guid128_t overrideOccupantTrafficManager{0, 0, 0, 0};
  TULM::Common::guid128_t entityList{0, 0, 0, 0};
  TULM::Common::guid128_t nightEntityList{0, 0, 0, 0};
  float minSpawnDistance = 20.0f;
  float maxOffscreenSpawnDistance = -1.0f;
  float minOnscreenSpawnDistance = 60.0f;
  float maxSpawnDistance = 60.0f;
  float minSpawnDistanceFromSibling = 5.0f;
  float minDespawnDistance = 0.0f;
  float spawnFrequency = 2.0f;
  std::int32_t minActive = 0;
  std::int32_t maxActive = 4;
  std::int32_t maxActiveAtNight = -1;
  std::int32_t maxActiveWhileRaining = -1;
  std::uint32_t flags = 0;
  std::string siblingGroup;
  std::string entitySpawnedMessage, disableSpawningMessage, enableSpawningMessage, despawnAllMessage;
};
std::vector<std::uint8_t> TrafficManagerPacket(const TrafficManagerDesc& d);

// After the id, the fields stand in the order of their commands, 0 to 4.
struct TrafficManagerMessagerDesc {
  TULM::Common::guid128_t id;
  TULM::Common::guid128_t trafficManager{0, 0, 0, 0};
  TULM::Common::guid128_t entityList{0, 0, 0, 0};
  std::string setEntityListMessage;
  TULM::Common::guid128_t graph{0, 0, 0, 0};
  std::string setGraphMessage;
};
std::vector<std::uint8_t> TrafficManagerMessagerPacket(const TrafficManagerMessagerDesc& d);

// className: "NPCList", "VehicleList" or "WhiteboxCarList".
std::vector<std::uint8_t> SpawnListPacket(const char* className, const TULM::Common::guid128_t& id,
                                          const std::vector<TULM::Common::guid128_t>& entries);

struct NodeControllerDesc {
  TULM::Common::guid128_t id;
  // Sent as the translation of a matrix in the "CSystemCommands" section, apart from the flags and
  // messages.
  float pos[3] = {0, 0, 0};
  std::uint32_t flags = 0;
  std::string enableMessage, disableMessage;
};
std::vector<std::uint8_t> NodeControllerPacket(const NodeControllerDesc& d);

struct TrafficSamplePacket {
  // A borrowed pointer that has to outlive the struct; TrafficSamplePackets fills it with string
  // literals.
  const char* name;
  std::vector<std::uint8_t> bytes;
};
std::vector<TrafficSamplePacket> TrafficSamplePackets();

}  // namespace quillmoor::writers
