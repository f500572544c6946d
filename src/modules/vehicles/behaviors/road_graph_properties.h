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
