#pragma once
// The morph-target data plug-in (0xC392) of geometries.
#include <cstdint>

namespace TULM::Framework {

inline constexpr std::uint32_t kMorphTargetDataPluginID = 0xC392;

// Attaches the morph-target data; true on success.
bool MorphTargetDataPlugin_Attach();

}  // namespace TULM::Framework
