#pragma once
// Command ids of the placed render classes' sections: "ZoneWorld",
// "ZoneRender" and "SkyboxRender". The classes read them; the packet writers
// (writers/zone_packet_writer.h) write them.
#include <cstdint>

namespace TULM::Modules::ZonePacketFormat {

// "ZoneWorld": values are 32-bit words, floats, colours (RGBA, red in the
// high byte) or texts.
enum ZoneWorldCommand : std::uint32_t {
  kWorldStartRender = 0,  // text: the message that triggers rendering
  kWorldEndRender = 1,    // text: the message sent after it
  kWorldMaxZoneMeshes = 2,
  kWorldBackground = 3,  // colour
  kWorldFarClip = 4,
  kWorldFogType = 5,          // 0 none .. 5; others are ignored
  kWorldFogEntry0 = 6,        // start, stop, density, colour of entry 0 (6 .. 9)
  kWorldFogEntry1 = 10,       // four commands per entry: 10, 14, 18 for entries 1 .. 3
  kWorldFogCommandsPerEntry = 4,
  kPanoFogType = 22,
  kPanoFogStartStop0 = 23,    // start, stop of entries 0 .. 3 (23 .. 30)
  kPanoFogColour0 = 31,       // colours of entries 0 .. 3 (31 .. 34)
  kSkyFogType = 35,
  kSkyFogStartStop0 = 36,     // start, stop of entries 0 .. 3 (36 .. 43)
  kSkyFogColour0 = 44,        // colours of entries 0 .. 3 (44 .. 47)
  kRingFogStart = 48,
  kRingFogStop = 49,
  kRingLight0 = 50,           // building-ring light intensities of entries 0 .. 3 (50 .. 53)
  kWorldLastCommand = 53,
};

// "ZoneRender".
enum ZoneRenderCommand : std::uint32_t {
  kZoneHigherLod = 0,  // 128-bit id
  kZoneFoggable = 1,   // bool: the first byte of the word
  kZoneCanFade = 2,
  kZoneForceFade = 3,
  kZoneFadeDelta = 4,  // float
};

// "SkyboxRender".
enum SkyboxCommand : std::uint32_t {
  kSkyHigherLod = 0,
  kSkyLayer = 1,  // s32; the layer becomes the value + 20
  kSkyInfluenceX = 2,
  kSkyInfluenceY = 3,
  kSkyInfluenceZ = 4,
  kSkyZWriteDisable = 5,  // bool
  kSkyRenderOptions = 6,  // u32; bit 0 clears depth after each atomic
  kSkyFoggable = 7,       // bool
  kSkyFogStart0 = 8,
  kSkyFogStop0 = 9,
  kSkyFogStart1 = 10,
  kSkyFogStop1 = 11,
};

// A bool value's word: its first byte in file order.
inline constexpr std::uint32_t BoolWord(bool value) { return value ? 0x01000000u : 0u; }

}  // namespace TULM::Modules::ZonePacketFormat
