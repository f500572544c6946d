/*
 * Solves small vector problems in closed form. The sphere test works in relative motion, which
 * turns two moving spheres into one point moving against a sphere of the summed radii. The box
 * test builds six axis-aligned planes, hands each to the plane intersection and checks the point
 * it gets against the other two axes.
 */
#include "modules/weapons/collide_utils.h"

#include <cmath>

namespace TULM::CollideUtils {

namespace {

constexpr float kEpsilon = 1.1920929e-07f;

float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

bool willTheseCollide(const ZwV3d& posA, const ZwV3d& posB, const ZwV3d& velA, const ZwV3d& velB, float radiusA,
                      float radiusB, float* timeUntilCollision) {
  const ZwV3d delPos = Sub(posA, posB);
  const ZwV3d delVel = Sub(velA, velB);
  const float sumRad = radiusA + radiusB;
  const float delVelVel = Dot(delVel, delVel);
  const float distsq = Dot(delPos, delPos);
  if (delVelVel < kEpsilon) {
    // Still relative to each other: only an overlap now counts.
    if (distsq > sumRad * sumRad) return false;
    if (timeUntilCollision != nullptr) *timeUntilCollision = 0.0f;
    return true;
  }
  const float delPosVel = Dot(delPos, delVel);
  // Quarter discriminant of |delPos + t * delVel| = sumRad. Unit spheres at x = 0 and x = 10
  // closing at speed 2 give 400 - 4 * 96 = 16, so roots 16 and 24, and contact at 16 / 4 = 4.
  const float discri = delPosVel * delPosVel - delVelVel * (distsq - sumRad * sumRad);
  if (discri < 0.0f) return false;
  float t1 = -delPosVel;
  float t2 = -delPosVel;
  if (discri > kEpsilon) {
    const float root = std::sqrt(discri);
    t1 -= root;
    t2 += root;
  }
  if (t2 < 0.0f) return false;  // both contacts in the past
  // Both roots still carry the factor delVelVel, which is positive here, so their signs hold
  // before the division. A first root at or below 0 means the spheres touch already.
  const float t = t1 <= 0.0f ? 0.0f : t1 / delVelVel;
  if (timeUntilCollision != nullptr) *timeUntilCollision = t;
  return true;
}

float MinDistPointToLineSq(const ZwV3d& point, const ZwV3d& lineStart, const ZwV3d& lineEnd, ZwV3d* closestPoint,
                           bool clampToSegment) {
  const ZwV3d line = Sub(lineEnd, lineStart);
  const float d = Dot(line, line);
  ZwV3d closest = lineStart;
  // A line of no length skips the division by zero and keeps lineStart.
  if (d > 0.0f) {
    float q = Dot(line, Sub(point, lineStart)) / d;
    if (clampToSegment) {
      if (q < 0.0f) q = 0.0f;
      if (q > 1.0f) q = 1.0f;
    }
    const float p = 1.0f - q;
    closest = ZwV3d{p * lineStart.x + q * lineEnd.x, p * lineStart.y + q * lineEnd.y, p * lineStart.z + q * lineEnd.z};
  }
  if (closestPoint != nullptr) *closestPoint = closest;
  const ZwV3d off = Sub(point, closest);
  return Dot(off, off);
}

float LinePlaneIntersection(const ZwV3d& p1, const ZwV3d& p2, const ZwV3d& planeNormal, float planeD) {
  const float dividend = Dot(planeNormal, Sub(p2, p1));
  if (dividend == 0.0f) return -1.0f;
  return -(planeD + Dot(planeNormal, p1)) / dividend;
}

bool LineAABBCollision(const ZwV3d& line_p1, const ZwV3d& line_p2, const ZwV3d& box_max, const ZwV3d& box_min) {
  const ZwV3d delta = Sub(line_p2, line_p1);
  const float lo[3] = {box_min.x, box_min.y, box_min.z};
  const float hi[3] = {box_max.x, box_max.y, box_max.z};
  // Faces in order: +x, -x, +y, -y, +z, -z.
  for (int face = 0; face < 6; ++face) {
    const int axis = face / 2;
    const float coordinate = (face % 2 == 0) ? hi[axis] : lo[axis];
    ZwV3d normal{0.0f, 0.0f, 0.0f};
    (axis == 0 ? normal.x : axis == 1 ? normal.y : normal.z) = 1.0f;
    const float t = LinePlaneIntersection(line_p1, line_p2, normal, -coordinate);
    // Written as a negation so that a NaN parameter is skipped too, as is the -1 of a parallel
    // segment.
    if (!(t > 0.0f && t < 1.0f)) continue;
    const float at[3] = {line_p1.x + t * delta.x, line_p1.y + t * delta.y, line_p1.z + t * delta.z};
    const int u = (axis + 1) % 3;
    const int v = (axis + 2) % 3;
    if (at[u] > lo[u] && at[u] < hi[u] && at[v] > lo[v] && at[v] < hi[v]) return true;
  }
  return false;
}

}  // namespace TULM::CollideUtils
