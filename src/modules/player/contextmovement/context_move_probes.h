#pragma once
// The two rays the vault and hold-throw tests cast over the surface they
// found, from the environment cache's ray start along the negated surface
// normal: the clearance ray at 0.75 up, through the cache, against the
// world, windows and large objects (what stands above the obstacle), and
// the obstruction ray at 0.25 up, against the whole world's cars, objects
// and large objects (what stands in the way).
#include <cstdint>

#include "engine/core/vector.h"

namespace TULM::Modules {

class EnvCollisionCache;

struct ContextMoveRayHit {
  bool m_hit = false;
  // The collision layer of what the ray met.
  unsigned int m_layer = 0;
};

ContextMoveRayHit CastClearanceRay(EnvCollisionCache& cache, const ZwV3d& surfaceNormal, float length,
                                   std::uint32_t materialFlagMask);
ContextMoveRayHit CastObstructionRay(const EnvCollisionCache& cache, const ZwV3d& surfaceNormal, float length,
                                     std::uint32_t materialFlagMask);

}  // namespace TULM::Modules
