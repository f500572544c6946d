#pragma once
// The override bits shared by the renderers and the material dispatch.
#include <cstdint>

namespace TULM::ShaderOverrides {

inline constexpr std::uint32_t kGlowOwners = 0x2;
inline constexpr std::uint32_t kNoMaterialShaders = 0x4;
inline constexpr std::uint32_t kWaterLayer = 0x8;  // the water layer is executing

inline std::uint32_t flags = 0;

}  // namespace TULM::ShaderOverrides
