#pragma once
// Light tables (resource type "LightTOC", version 1): a big-endian image of
// a 16-byte header, an array of 112-byte light records and an array of
// 208-byte box-light records. Shared by the lighting manager's reader and
// the project's writer.
#include <cstddef>
#include <cstdint>

#include "foundation/image.h"

namespace TULM::LightTableFormat {

inline constexpr const char* kTypeName = "LightTOC";
inline constexpr std::uint16_t kVersion = 1;

struct Header {
  BE<std::uint16_t> unused;
  BE<std::uint16_t> version;
  BE<std::uint32_t> lights;     // byte offset of the light array, 0 none
  BE<std::uint32_t> boxLights;  // byte offset of the box-light array, 0 none
  BE<std::uint16_t> numLights;
  BE<std::uint16_t> numBoxLights;
};
static_assert(sizeof(Header) == 16);

// Four rows (right, up, at, position), each three floats and a word.
struct Matrix {
  BE<float> m[4][4];
};
static_assert(sizeof(Matrix) == 64);

struct LightRecord {
  BE<std::uint32_t> guid[4];
  Matrix zwMatrix;
  BE<std::uint8_t> zwLightType;    // 1 directional, 2 ambient, 3 point, 4 spot, 5 soft spot
  BE<std::uint8_t> zwLightFlags;   // 1 lights atomics, 2 lights the world
  BE<std::uint8_t> insideOutside;  // 1 inside, 2 outside
  BE<std::uint8_t> pad0;
  BE<float> diffuseAmbient;
  BE<std::uint8_t> color[4];  // red, green, blue, alpha
  BE<float> intensity;        // negative: a darkening light
  BE<float> radius;
  BE<float> fullBrightRadius;
  BE<float> coneAngle;  // radians
  BE<float> fullBrightAngle;
};
static_assert(sizeof(LightRecord) == 112);

struct BoxLightRecord {
  LightRecord light;
  Matrix invBoxTransform;  // world to box space
  BE<float> minBoxFalloff[3];
  BE<std::uint32_t> insideMarker;
  BE<float> maxBoxFalloff[3];
  BE<std::uint32_t> pad1;
};
static_assert(sizeof(BoxLightRecord) == 208);
static_assert(offsetof(BoxLightRecord, invBoxTransform) == 112 && offsetof(BoxLightRecord, minBoxFalloff) == 176 &&
              offsetof(BoxLightRecord, insideMarker) == 188 && offsetof(BoxLightRecord, maxBoxFalloff) == 192);

// A checked table: its header and record arrays inside the image.
struct View {
  const Header* header = nullptr;
  const LightRecord* lights = nullptr;
  const BoxLightRecord* boxLights = nullptr;
  std::uint32_t numLights = 0;
  std::uint32_t numBoxLights = 0;
};

// Checks the header, the version and both arrays against the image; false
// with the failure recorded in the image (Error()) when the table is unusable.
bool Open(ImageView& image, View& view);

}  // namespace TULM::LightTableFormat
