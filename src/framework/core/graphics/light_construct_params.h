#pragma once
// What a game light is made from: its id, frame matrix, kind and lit
// targets, colour and reach (angles in radians).
#include <cstdint>

#include "engine/core/image.h"
#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "foundation/guid.h"

namespace TULM::Framework {

struct LightConstructParams {
  LightConstructParams() { _zwMatrixSetIdentity(&zwMatrix); }

  Common::guid128_t guid;  // invalid
  ZwMatrix zwMatrix;
  std::uint8_t zwLightType = 0;    // 1 directional, 2 ambient, 3 point, 4 spot, 5 soft spot
  std::uint8_t zwLightFlags = 3;   // 1 lights atomics, 2 lights the world
  std::uint8_t insideOutside = 3;  // 1 inside, 2 outside
  std::uint8_t pad0 = 0;
  float diffuseAmbient = 0.0f;
  ZwRGBA color{255, 255, 255, 255};
  float intensity = 1.0f;  // negative: a darkening light
  float radius = 1000.0f;
  float fullBrightRadius = 1000.0f;
  float coneAngle = 0.7853982f;
  float fullBrightAngle = 0.7853982f;
};
static_assert(sizeof(LightConstructParams) == 112);

// A light with a box volume: box space spans -0.5..0.5 on each axis, and the
// falloffs say where along each axis the light starts fading towards a face.
struct BoxLightConstructParams : LightConstructParams {
  BoxLightConstructParams() { _zwMatrixSetIdentity(&invBoxTransform); }

  ZwMatrix invBoxTransform;  // world to box space
  ZwV3d minBoxFalloff{-0.5f, -0.5f, -0.5f};
  std::uint32_t insideMarker = 0;  // non-zero: the box only marks an inside region
  ZwV3d maxBoxFalloff{0.5f, 0.5f, 0.5f};
  std::uint32_t pad1 = 0;
};
static_assert(sizeof(BoxLightConstructParams) == 208);

}  // namespace TULM::Framework
