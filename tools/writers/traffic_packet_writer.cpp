/*
 * Packets are built here by one pattern: open a ChunkedPacketWriter for the class, set the
 * instance id, open a section, append numbered commands in ascending order and return what Finish
 * gives. GUIDs and numbers are written even when zero or -1, while a text command is left out when
 * its string is empty. The command numbers are literals that have to agree with the name tables of
 * the traffic sections. TrafficSamplePackets fills descriptions and sends them through the same
 * functions.
 */
#include "writers/traffic_packet_writer.h"

#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

using TULM::Common::guid128_t;

std::vector<std::uint8_t> TrafficManagerPacket(const TrafficManagerDesc& d) {
  ChunkedPacketWriter w("TrafficManager");
  w.InstanceId(d.id);
  w.Section("TrafficManager");
  // The gaps in the numbering (2, 4 and 5 here, 14, 18 and 20 to 27 below) are commands without a
  // field in the description; they are not written at all rather than written as zero.
  w.Guid(0, d.spawnTarget).Guid(1, d.spawnGraph).Guid(3, d.overrideOccupantTrafficManager);
  w.Float(6, d.minSpawnDistance).Float(7, d.maxOffscreenSpawnDistance).Float(8, d.minOnscreenSpawnDistance);
  w.Float(9, d.maxSpawnDistance).Float(10, d.minSpawnDistanceFromSibling);
  if (!d.siblingGroup.empty()) w.Text(11, d.siblingGroup);
  w.Float(12, d.minDespawnDistance).Float(13, d.spawnFrequency);
  w.Word(15, static_cast<std::uint32_t>(d.minActive)).Word(16, static_cast<std::uint32_t>(d.maxActive));
  // The cast keeps the bit pattern, so the default of -1 leaves as 0xFFFFFFFF and not as a missing
  // command.
  w.Word(17, static_cast<std::uint32_t>(d.maxActiveAtNight)).Word(19, static_cast<std::uint32_t>(d.maxActiveWhileRaining));
  w.Word(28, d.flags).Guid(29, d.entityList).Guid(30, d.nightEntityList);
  if (!d.entitySpawnedMessage.empty()) w.Text(31, d.entitySpawnedMessage);
  if (!d.disableSpawningMessage.empty()) w.Text(32, d.disableSpawningMessage);
  if (!d.enableSpawningMessage.empty()) w.Text(33, d.enableSpawningMessage);
  if (!d.despawnAllMessage.empty()) w.Text(34, d.despawnAllMessage);
  return w.Finish();
}

std::vector<std::uint8_t> TrafficManagerMessagerPacket(const TrafficManagerMessagerDesc& d) {
  ChunkedPacketWriter w("TrafficManagerMessager");
  w.InstanceId(d.id);
  w.Section("TrafficManagerMessager").Guid(0, d.trafficManager).Guid(1, d.entityList);
  if (!d.setEntityListMessage.empty()) w.Text(2, d.setEntityListMessage);
  // Written between the two texts to keep the numbers ascending. With both messages empty the
  // section holds commands 0, 1 and 3.
  w.Guid(3, d.graph);
  if (!d.setGraphMessage.empty()) w.Text(4, d.setGraphMessage);
  return w.Finish();
}

// The class name serves both as the packet's class and as its section name.
std::vector<std::uint8_t> SpawnListPacket(const char* className, const guid128_t& id,
                                          const std::vector<guid128_t>& entries) {
  ChunkedPacketWriter w(className);
  w.InstanceId(id);
  w.Section(className);
  // The index is the command number. Zero GUIDs are written like the others, so later entries keep
  // their numbers, and the count is not held to the list's capacity: 30 entries give commands 0 to
  // 29 for any class.
  for (std::size_t i = 0; i < entries.size(); ++i) w.Guid(static_cast<std::uint32_t>(i), entries[i]);
  return w.Finish();
}

std::vector<std::uint8_t> NodeControllerPacket(const NodeControllerDesc& d) {
  ChunkedPacketWriter w("NodeController");
  w.InstanceId(d.id);
  // A 4x4 identity matrix with the position in elements 12 to 14; a position of (4, 0, 0) makes
  // the last four floats 4, 0, 0, 1.
  w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, d.pos[0], d.pos[1], d.pos[2], 1});
  w.Section("NodeController").Word(0, d.flags);
  if (!d.enableMessage.empty()) w.Text(1, d.enableMessage);
  if (!d.disableMessage.empty()) w.Text(2, d.disableMessage);
  return w.Finish();
}

std::vector<TrafficSamplePacket> TrafficSamplePackets() {
  TrafficManagerDesc cars;
  cars.id = guid128_t(0x7AF, 0x10, 0, 1);
  cars.spawnTarget = guid128_t(0x7AF, 0x20, 0, 1);
  cars.spawnGraph = guid128_t(0x7AF, 0x30, 0, 1);
  // The same GUID is the id of the NPCList sample below, and the relay's entityList is the id of
  // the VehicleList sample. Change such a pair together or the samples stop referring to each
  // other.
  cars.entityList = guid128_t(0x7AF, 0x40, 0, 1);
  cars.maxActive = 6;
  cars.maxActiveAtNight = 3;
  cars.maxActiveWhileRaining = 2;
  cars.flags = 0x40 | 0x400;
  cars.siblingGroup = "sampleTraffic";
  cars.entitySpawnedMessage = "iMsgSample_TrafficSpawned";
  cars.disableSpawningMessage = "iMsgSample_TrafficOff";
  cars.enableSpawningMessage = "iMsgSample_TrafficOn";
  cars.despawnAllMessage = "iMsgSample_TrafficClear";
  // Copied after the fields of cars are set, so what follows lists just the differences. The
  // values contradict each other: a minimum of 200 active against a maximum of 100, a minimum
  // spawn distance of 90 against a maximum of 60, and all flag bits on.
  TrafficManagerDesc over = cars;
  over.id = guid128_t(0x7AF, 0x10, 0, 2);
  over.maxActive = 100;
  over.minActive = 200;
  over.minSpawnDistance = 90.0f;
  over.flags = 0xFFFFFFFF;
  TrafficManagerMessagerDesc relay;
  relay.id = guid128_t(0x7AF, 0x50, 0, 1);
  relay.trafficManager = cars.id;
  relay.entityList = guid128_t(0x7AF, 0x40, 0, 2);
  relay.setEntityListMessage = "iMsgSample_TrafficList";
  relay.graph = cars.spawnGraph;
  relay.setGraphMessage = "iMsgSample_TrafficGraph";
  std::vector<guid128_t> thirty;
  // Thirty entries exceed the 26, 13 and 10 named for the three lists, and the zero GUID at index
  // 2 puts an empty entry between filled ones.
  for (std::uint32_t i = 0; i < 30; ++i) thirty.push_back(i == 2 ? guid128_t(0, 0, 0, 0) : guid128_t(0x7AF, 0x60, 0, i));
  NodeControllerDesc crossing;
  crossing.id = guid128_t(0x7AF, 0x70, 0, 1);
  crossing.pos[0] = 4.0f;
  crossing.flags = 0x1 | 0x10 | 0x8;
  crossing.enableMessage = "iMsgSample_CrossingOpen";
  crossing.disableMessage = "iMsgSample_CrossingClose";
  // Position and both messages carry over from crossing; the id and the flags are what differ.
  NodeControllerDesc road = crossing;
  road.id = guid128_t(0x7AF, 0x70, 0, 2);
  road.flags = 0x4 | 0x2;
  return {
      {"traffic_manager.pkt", TrafficManagerPacket(cars)},
      {"traffic_manager_over.pkt", TrafficManagerPacket(over)},
      {"traffic_manager_messager.pkt", TrafficManagerMessagerPacket(relay)},
      {"npc_list.pkt", SpawnListPacket("NPCList", guid128_t(0x7AF, 0x40, 0, 1), thirty)},
      {"vehicle_list.pkt", SpawnListPacket("VehicleList", guid128_t(0x7AF, 0x40, 0, 2), thirty)},
      {"whitebox_car_list.pkt", SpawnListPacket("WhiteboxCarList", guid128_t(0x7AF, 0x40, 0, 3), thirty)},
      {"node_controller.pkt", NodeControllerPacket(crossing)},
      {"node_controller_road.pkt", NodeControllerPacket(road)},
  };
}

}  // namespace quillmoor::writers
