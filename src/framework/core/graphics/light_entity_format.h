#pragma once
// Attribute packets of placed light entities: the classes the lighting
// manager's class handler takes ("TULMLight", "TULMBoxLight"), the sections
// it reads and their commands. Shared by the lighting manager and the
// project's light-entity writer.
#include <cstdint>

#include "foundation/hash.h"

namespace TULM::LightEntityFormat {

inline constexpr std::uint32_t kTULMLightClassName = Common::HashString_SDBM("TULMLight");
inline constexpr std::uint32_t kTULMBoxLightClassName = Common::HashString_SDBM("TULMBoxLight");

// Section of the placement: command 1, the frame matrix (orthonormalised).
inline constexpr std::uint32_t kSystemCommandsSection = 0xB390B11A;
inline constexpr std::uint32_t kPlacementCommand = 1;

// Section of every light.
inline constexpr std::uint32_t kLightSection = 0x580E3E39;
enum LightCommand : std::uint32_t {
  kType = 0,             // 1 directional, 2 ambient, 3 point, 4 spot, 5 soft spot; others: ambient
  kConeAngle = 1,        // degrees
  kRadius = 2,
  kFlags = 3,            // 0: lights atomics and the world, 1: atomics, 2: the world
  kColour = 4,           // RGBA8 word
  kIntensity = 5,
  kFullBrightAngle = 6,  // degrees
  kFullBrightRadius = 7,
  kDiffuseAmbient = 8,
  kInsideOutside = 9,    // 1 inside, 2 outside; 0: everywhere
};

// Section of box lights.
inline constexpr std::uint32_t kBoxLightSection = 0x774EB208;
enum BoxLightCommand : std::uint32_t {
  kBoxMatrix = 0,  // box to world (orthonormalised, then inverted)
  kMinFalloff = 1,
  kMaxFalloff = 2,
  kInsideMarker = 3,
};

// The flags byte each kFlags value stands for.
inline constexpr std::uint8_t kFlagsByIndex[] = {3, 1, 2};
inline constexpr float kDegreesToRadians = 0.017453292f;

}  // namespace TULM::LightEntityFormat
