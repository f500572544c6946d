#pragma once
// The camera tests traffic, AI cars, chases and the NPCs share: how far a
// point is from viewport 0's active camera, and whether it lies outside the
// camera's view cone. The traffic managers themselves come with the traffic.
#include "engine/core/vector.h"

namespace TULM::Modules {

// The distance (squared) from a point to viewport 0's active camera; -1
// without an active camera, so that nothing counts as near or far.
float GetDistanceFromCameraSquared(const ZwV3d& pos);
float GetDistanceFromCamera(const ZwV3d& pos);
// useYawVelocity widens the cone and leads it into a fast camera turn;
// widen adds 10 degrees. Never off camera while the player looks back.
bool OffCamera(const ZwV3d& pos, bool useYawVelocity, bool widen);

}  // namespace TULM::Modules
