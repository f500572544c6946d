#pragma once
// The zone plug-in (0xC328): the zone-mesh data of an atomic.
#include <cstdint>

namespace TULM::Modules {

inline constexpr std::uint32_t kZonePluginID = 0xC328;

// Attaches the zone-mesh data of atomics; true on success.
bool ZonePlugin_Attach();

}  // namespace TULM::Modules
