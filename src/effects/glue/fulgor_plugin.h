#pragma once
// The effects library's engine plug-in (0xC380): opens and closes the library
// with the engine.
#include <cstdint>

namespace TULM {

inline constexpr std::uint32_t kFulgorPluginID = 0xC380;

// Attaches the effects library's engine part; true on success.
bool ZpFulgorPluginAttach();

}  // namespace TULM
