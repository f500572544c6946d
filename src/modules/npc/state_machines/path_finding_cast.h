#pragma once
// The sweep NPC movement and pathing test their moves with: a sphere of
// radius 0.39 m swept between the two points, each raised by the radius.
// True means the way is blocked: world geometry was hit, other than an
// unlocked door or, with the slope test, a surface one can walk on.
#include "engine/core/vector.h"

namespace TULM::Modules {

inline constexpr float kPathFindingCastRadius = 0.39f;

bool PathFindingCast(const ZwV3d& from, const ZwV3d& to, unsigned int layerMask, unsigned int materialMask,
                     unsigned int* excludedEntities, unsigned int count, bool slopeTest);

}  // namespace TULM::Modules
