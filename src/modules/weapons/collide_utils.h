#pragma once
// Stateless geometry shared by the gameplay modules: when two moving spheres
// touch, the distance from a point to a segment, whether a segment crosses
// a box, and where a segment meets a plane.
#include "engine/core/vector.h"

namespace TULM::CollideUtils {

// True when spheres at posA and posB moving at velA and velB touch now or
// later; the time of first contact (0 when they overlap now) goes to
// `timeUntilCollision` when they do, in the velocities' time unit.
bool willTheseCollide(const ZwV3d& posA, const ZwV3d& posB, const ZwV3d& velA, const ZwV3d& velB, float radiusA,
                      float radiusB, float* timeUntilCollision);
inline bool willTheseCollide(const ZwV3d& posA, const ZwV3d& posB, const ZwV3d& velA, const ZwV3d& velB,
                             float radiusA, float radiusB, float& timeUntilCollision) {
  return willTheseCollide(posA, posB, velA, velB, radiusA, radiusB, &timeUntilCollision);
}

// Squared distance from `point` to the segment (clamped) or to its infinite
// line; the closest point is written when asked. A segment of no length
// answers for its start.
float MinDistPointToLineSq(const ZwV3d& point, const ZwV3d& lineStart, const ZwV3d& lineEnd, ZwV3d* closestPoint,
                           bool clampToSegment);

// True when the segment crosses a face of the box strictly inside it
// (maximum corner first). A segment wholly inside, or one that ends on or
// only grazes a face, does not cross.
bool LineAABBCollision(const ZwV3d& line_p1, const ZwV3d& line_p2, const ZwV3d& box_max, const ZwV3d& box_min);

// The parameter along p1 -> p2 where it meets the plane n.x + planeD = 0;
// -1 for a segment parallel to the plane.
float LinePlaneIntersection(const ZwV3d& p1, const ZwV3d& p2, const ZwV3d& planeNormal, float planeD);

}  // namespace TULM::CollideUtils
