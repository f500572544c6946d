#pragma once
// The light-map flags plug-in (0xC32D): one u16 per atomic and per material.
#include <cstdint>

namespace TULM {

inline constexpr std::uint32_t kLtMap2PluginID = 0xC32D;

// Attaches the light-map flags; always reports success.
bool ZpLtMap2PluginAttach();

}  // namespace TULM
