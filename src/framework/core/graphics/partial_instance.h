#pragma once
// The partial-instance plug-in (0xC32E) of atomics: partial instances and
// per-vertex lighting colours.
#include <cstdint>

namespace TULM::PartialInstance {

inline constexpr std::uint32_t kPartialInstancePluginID = 0xC32E;

// Attaches the partial-instance data; true on success.
bool ZpPartialInstancePluginAttach();

}  // namespace TULM::PartialInstance
