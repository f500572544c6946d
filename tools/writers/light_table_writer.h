#pragma once
// Writer of light tables (resource type "LightTOC", version 1): the 16-byte
// header, the 112-byte light records, then the 208-byte box-light records,
// all big-endian. The layout comes from framework/core/graphics/
// light_table_format.h, which the reader shares. Also a text description:
//
//   version N                    (1 unless a damaged table is wanted)
//   light TYPE {GUID}            TYPE: directional ambient point spot softspot, or a number
//     position X Y Z             the frame's position (default the origin)
//     direction X Y Z            the frame's at axis (right and up made square to it)
//     colour R G B [A]           0-255 (default 255 255 255 255)
//     intensity F                negative: a darkening light (default 1)
//     radius F  fullbright F     reach and full-bright radius (default 1000)
//     cone DEG  fullbrightcone DEG   angles in degrees (default 45)
//     flags N                    1 lights atomics, 2 lights the world (default 3)
//     mask N                     1 inside, 2 outside (default 3)
//     diffuseambient F
//   end
//   box TYPE {GUID}              a box light: the light lines, and
//     box CX CY CZ SX SY SZ      its box (centre and size along the axes)
//     falloff MINX MINY MINZ MAXX MAXY MAXZ   (default -0.5 and 0.5)
//     inside                     the box only marks an inside region
//   end
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

struct LightRecordDesc {
  TULM::Common::guid128_t guid;
  // Rows right, up, at, position, each three floats and a word.
  std::array<std::array<float, 4>, 4> matrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  std::uint8_t type = 0;
  std::uint8_t flags = 3;
  std::uint8_t insideOutside = 3;
  float diffuseAmbient = 0.0f;
  std::array<std::uint8_t, 4> colour{255, 255, 255, 255};
  float intensity = 1.0f;
  float radius = 1000.0f;
  float fullBrightRadius = 1000.0f;
  float coneAngle = 0.7853982f;  // radians
  float fullBrightAngle = 0.7853982f;
};

struct BoxLightRecordDesc {
  LightRecordDesc light;
  std::array<std::array<float, 4>, 4> invBoxTransform{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  std::array<float, 3> minBoxFalloff{-0.5f, -0.5f, -0.5f};
  std::uint32_t insideMarker = 0;
  std::array<float, 3> maxBoxFalloff{0.5f, 0.5f, 0.5f};
};

struct LightTableDesc {
  std::uint16_t version = 1;
  std::vector<LightRecordDesc> lights;
  std::vector<BoxLightRecordDesc> boxLights;
};

// Offsets WriteLightTable laid out (0 for an empty array), for tests that damage them.
struct LightTableLayout {
  std::uint32_t lights = 0;
  std::uint32_t boxLights = 0;
};

std::vector<std::uint8_t> WriteLightTable(const LightTableDesc& desc, LightTableLayout* layout = nullptr);

// The world-to-box transform of an axis-aligned box of that centre and size.
std::array<std::array<float, 4>, 4> BoxLightInverseTransform(const std::array<float, 3>& centre,
                                                             const std::array<float, 3>& size);

// Reads a text description; false with "line N: message" for the first fault.
bool ParseLightTableDescription(std::string_view text, LightTableDesc* out, std::string* error);
// Reads the file at `path`; errors read "PATH:N: message".
bool ReadLightTableDescriptionFile(const std::string& path, LightTableDesc* out, std::string* error);

}  // namespace quillmoor::writers
