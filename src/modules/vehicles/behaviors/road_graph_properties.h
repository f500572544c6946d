#pragma once
// The properties AI cars read on road graphs, by id: the road data binds
// only the ids; the names are what descriptions and dumps call them.
#include <cstdint>
#include <string_view>

namespace TULM::Vehicles::RoadGraph {

// Node: u32, bit 0 stop sign, bit 1 traffic light.
inline constexpr std::uint32_t kNodeFlags = 0x998CAB76;
inline constexpr std::uint32_t kNodeFlagStopSign = 0x1;
inline constexpr std::uint32_t kNodeFlagTrafficLight = 0x2;
// Node: guid128, the node's traffic light (read only with the light bit).
inline constexpr std::uint32_t kTrafficLight = 0x022C6CC5;
// Connection: u32, 2 two driving lanes, 1 one and a parking lane, else one.
inline constexpr std::uint32_t kLaneLayout = 0xB228BD30;
// Connection: u32, non-zero: chase cars only.
inline constexpr std::uint32_t kChaseOnly = 0xC2E43267;
// Connection: u32, non-zero: no chase cars.
inline constexpr std::uint32_t kNotForChase = 0xF7276BE5;
// Connection: u32, 0, 1, 2 pick the stop distance 7, 10, 11 (else 10).
inline constexpr std::uint32_t kIntersectionKind = 0xA64BD1AA;
// Connection: float, added to the intersection's stop distance.
inline constexpr std::uint32_t kExtraStopDistance = 0x87D42681;
// Node: u32 spawn flags of the traffic managers: 0x1 preferred, 0x2 no
// spawning (and 5 m clear of it along roads), 0x4 counts as out of sight,
// 0x8 never a candidate.
inline constexpr std::uint32_t kSpawnFlags = 0x48043505;
// Connection: u32, bit 0x1: no spawning on it (switched by node controllers).
inline constexpr std::uint32_t kNoSpawnConnection = 0x5B25C73B;
// Connection: u32, bit 0x1: a crosswalk of the pedestrian graph, no spawning.
inline constexpr std::uint32_t kCrosswalk = 0xD1FBB69B;
// Connection: u32, bit 0x1: no roadblock of a chase on it.
inline constexpr std::uint32_t kNoRoadblock = 0xEE654334;
// Graph: float, above 0: the distance at which chase cars seek their slot.
inline constexpr std::uint32_t kChaseSeekDistance = 0x0F38150A;

// The pedestrian graph's properties (the crosswalk bit above and its light,
// kTrafficLight, on a crosswalk connection).
// Node: u32, 0x1 a preferred flee goal, 0x2 a dead end here is no despawn point.
inline constexpr std::uint32_t kPedNodeFlags = 0xBEDA2465;
// Connection: u32 pedestrian density, 1 busier (+31 in the node score), 2 quieter.
inline constexpr std::uint32_t kPedDensity = 0xC521B15C;
// Node: guid128, the scripted sequence offered here.
inline constexpr std::uint32_t kPedSequence = 0xD206B9B0;
// Node: u32, bit 0x1 the sequence is enabled.
inline constexpr std::uint32_t kPedSequenceFlags = 0x91903FF5;
// Node: u32, when it may start: 0x1 on placement, 0x2 on arriving.
inline constexpr std::uint32_t kPedSequenceStart = 0x0B4D0A45;
// Node: float, the chance of starting it at night and by day.
inline constexpr std::uint32_t kPedSequenceNight = 0x1CD5EE8D;
inline constexpr std::uint32_t kPedSequenceDay = 0x826A2D09;
// Node: guid128, the entity list of who may use it.
inline constexpr std::uint32_t kPedSequenceUsers = 0xEB10E4BE;

struct PropertyName {
  std::uint32_t id;
  const char* name;
};
inline constexpr PropertyName kPropertyNames[] = {
    {kNodeFlags, "roadNodeFlags"},         {kTrafficLight, "roadTrafficLight"},
    {kLaneLayout, "roadLaneLayout"},       {kChaseOnly, "roadChaseOnly"},
    {kNotForChase, "roadNotForChase"},     {kIntersectionKind, "roadIntersectionKind"},
    {kExtraStopDistance, "roadExtraStopDistance"},
    {kSpawnFlags, "spawnFlags"},           {kNoSpawnConnection, "noSpawnConnection"},
    {kCrosswalk, "crosswalk"},             {kNoRoadblock, "roadNoRoadblock"},
    {kChaseSeekDistance, "chaseSeekDistance"},
    {kPedNodeFlags, "pedNodeFlags"},       {kPedDensity, "pedDensity"},
    {kPedSequence, "pedSequence"},         {kPedSequenceFlags, "pedSequenceFlags"},
    {kPedSequenceStart, "pedSequenceStart"}, {kPedSequenceNight, "pedSequenceNight"},
    {kPedSequenceDay, "pedSequenceDay"},   {kPedSequenceUsers, "pedSequenceUsers"},
};

// The name of a road property id, or null.
inline const char* PropertyNameOf(std::uint32_t id) {
  for (const PropertyName& p : kPropertyNames)
    if (p.id == id) return p.name;
  return nullptr;
}
// The id of a road property name; false for another name.
inline bool PropertyIdOf(std::string_view name, std::uint32_t* id) {
  for (const PropertyName& p : kPropertyNames) {
    if (name == p.name) {
      *id = p.id;
      return true;
    }
  }
  return false;
}

}  // namespace TULM::Vehicles::RoadGraph
