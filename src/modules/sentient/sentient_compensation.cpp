/*
 * Turns closest-point queries against the physics world into a horizontal push for a box or a
 * yes-or-no wall test for a capsule, and limits, ramps and aligns motion with small vector
 * helpers. QueryBoxPush gathers hits through ClosestPoints, reduces them to BoxContact records
 * carrying ValidContactPoint's verdict, and hands them to MeanPush, which turns the normals and
 * filters them by slope. No state is kept here: the previous value that Ramp needs between calls
 * belongs to the caller.
 */
#include "modules/sentient/sentient_compensation.h"

#include <algorithm>
#include <cmath>

#include "physkit/shape.h"
#include "physkit/world.h"

namespace TULM::Modules::Compensation {

namespace {
constexpr float kPi = 3.14159265f;
constexpr float kSlopeLimit = 0.3f;
constexpr float kSlopeClamp = 1.0e7f;
constexpr float kMinMotion = 0.01f;
// Compared with the squared length of a cross product, which is four times the squared triangle
// area, not a length.
constexpr float kDegenerate = 1.1920929e-07f;
// A cosine: normals more than about 0.36 degrees apart fail.
constexpr float kOnFace = 0.99998f;
constexpr float kWallNormalY = 0.1f;
constexpr int kMaxContacts = 64;

ZwV3d FromHk(const hkVector4& v) { return ZwV3d{v(0), v(1), v(2)}; }

// The face normal of the mesh triangle a point lies on, in world space:
// -1 not a triangle, 0 degenerate, 1 written.
int TriangleNormal(const hkCollidable* root, hkShapeKey key, hkVector4& out) {
  if (root == nullptr || root->getShape() == nullptr) return -1;
  const hkShape* shape = root->getShape();
  if (shape->getType() == HK_SHAPE_MOPP) shape = static_cast<const hkMoppBvTreeShape*>(shape)->getShapeCollection();
  const auto* mesh = dynamic_cast<const hkSimpleMeshShape*>(shape);
  // The invalid key is tested by itself because as a signed int it is -1 and would slip under the
  // triangle count.
  if (mesh == nullptr || key == HK_INVALID_SHAPE_KEY || static_cast<int>(key) >= mesh->getNumTriangles()) return -1;
  const hkSimpleMeshShape::Triangle& t = mesh->getTriangle(static_cast<int>(key));
  const int n = mesh->getNumVertices();
  if (t.m_a < 0 || t.m_b < 0 || t.m_c < 0 || t.m_a >= n || t.m_b >= n || t.m_c >= n) return 0;
  hkVector4 e0, e1, local;
  e0.setSub4(mesh->getVertex(t.m_b), mesh->getVertex(t.m_a));
  e1.setSub4(mesh->getVertex(t.m_c), mesh->getVertex(t.m_b));
  local.setCross(e0, e1);
  if (local.dot3(local) <= kDegenerate) return 0;
  local.normalize3();
  hkTransform transform;
  root->getTransform(transform);
  // A normal is a direction, so only the rotation applies; adding the translation would bend it.
  transform.getRotation().multiplyVector(local, out);
  return 1;
}

// The closest points of a shape placed at `transform` in the world.
void ClosestPoints(hkWorld& world, const hkShape& shape, const hkTransform& transform, unsigned int filterWord,
                   hkAllCdPointCollector& out) {
  // The collidable holds a pointer to this motion state, so both have to stay alive until the
  // query returns.
  hkMotionState motion;
  motion.getTransform() = transform;
  hkCollidable query(&shape, &motion, filterWord);
  world.getClosestPoints(&query, *world.getCollisionInput(), out);
}

}  // namespace

bool ValidContactPoint(const hkRootCdPoint& point) {
  hkVector4 face;
  const int triangle = TriangleNormal(point.m_rootCollidableB, point.m_shapeKeyB, face);
  if (triangle < 0) return true;
  if (triangle == 0) return false;
  // The magnitude is taken because the face normal's sign follows the triangle's winding, while
  // the contact normal may point either way.
  return std::fabs(face.dot3(point.m_contact.m_separatingNormal)) > kOnFace;
}

ZwV3d QueryBoxPush(hkWorld& world, const ZwV3d& centroid, const ZwV3d& half, unsigned int filterWord,
                   bool executionOnSlope) {
  hkBoxShape box(hkVector4(half.x, half.y, half.z, 0.0f), hkConvexShapeDefaultRadius);
  hkTransform at;
  at.setIdentity();
  at.setTranslation(hkVector4(centroid.x, centroid.y, centroid.z, 0.0f));
  hkAllCdPointCollector points;
  ClosestPoints(world, box, at, filterWord, points);
  BoxContact contacts[kMaxContacts];
  // Hits past the 64th are dropped in the collector's order, so the mean then covers just the
  // first 64.
  const int n = std::min(points.getNumHits(), kMaxContacts);
  for (int i = 0; i < n; ++i) {
    const hkRootCdPoint& p = points.getHits()[i];
    contacts[i] = {FromHk(p.m_contact.m_position), FromHk(p.m_contact.m_separatingNormal), p.m_contact.m_distance,
                   ValidContactPoint(p)};
  }
  return MeanPush(contacts, n, centroid, executionOnSlope);
}

bool QueryCapsuleAgainstWall(hkWorld& world, const ZwV3d& start, const ZwV3d& end, float radius,
                             unsigned int filterWord) {
  hkCapsuleShape capsule(hkVector4(start.x, start.y, start.z, 0.0f), hkVector4(end.x, end.y, end.z, 0.0f), radius);
  hkAllCdPointCollector points;
  ClosestPoints(world, capsule, hkTransform::getIdentity(), filterWord, points);
  // The contact distance is not read, so a reported point counts whether or not the capsule
  // penetrates there.
  for (int i = 0; i < points.getNumHits(); ++i)
    if (std::fabs(points.getHits()[i].m_contact.m_separatingNormal(1)) < kWallNormalY) return true;
  return false;
}

ZwV3d NormalTowards(const BoxContact& c, const ZwV3d& centroid) {
  const float dx = centroid.x - c.position.x, dy = centroid.y - c.position.y, dz = centroid.z - c.position.z;
  // The sign of the dot product does not depend on normalising the direction.
  const float dot = c.normal.x * dx + c.normal.y * dy + c.normal.z * dz;
  if (dot < 0.0f) return ZwV3d{-c.normal.x, -c.normal.y, -c.normal.z};
  return c.normal;
}

bool SlopeCounts(float ny, bool executionOnSlope) {
  // The slope case tests the signed value, so a ceiling with y -0.9 is refused in both modes.
  return executionOnSlope ? ny > kSlopeLimit : std::fabs(ny) < kSlopeLimit;
}

ZwV3d MeanPush(const BoxContact* contacts, int count, const ZwV3d& centroid, bool executionOnSlope) {
  float x = 0.0f, z = 0.0f;
  int counted = 0;
  for (int i = 0; i < count; ++i) {
    const BoxContact& c = contacts[i];
    const ZwV3d n = NormalTowards(c, centroid);
    const float depth = -c.distance;
    // The distance is negative inside, so depth is positive only for real penetration; the negated
    // comparison also rejects a NaN depth.
    if (!SlopeCounts(n.y, executionOnSlope) || !c.validPoint || !(depth > 0.0f)) continue;
    x += depth * n.x;
    z += depth * n.z;
    ++counted;
  }
  // Depths 0.1 and 0.3 along the same normal give a push of 0.2, not 0.4; equal pushes from
  // opposite walls cancel.
  if (counted > 0) {
    x /= static_cast<float>(counted);
    z /= static_cast<float>(counted);
  }
  return ZwV3d{x, 0.0f, z};
}

void LimitLength(float& x, float& z, float maxLength) {
  const float sq = x * x + z * z;
  // Passing this test means sq is above zero, so the division below is defined. With (3, 4) and a
  // limit of 2.5 the scale is 0.5, giving (1.5, 2).
  if (sq > maxLength * maxLength) {
    const float scale = maxLength / std::sqrt(sq);
    x *= scale;
    z *= scale;
  }
}

void Ramp(float& value, float& previous, float ramp) {
  // The ramp must not be negative, or the clamp bounds cross. From 0.1 with a ramp of 0.05, a
  // target of 0.3 gives 0.15, then 0.2 on the next call.
  value = std::clamp(value, previous - ramp, previous + ramp);
  previous = value;
}

void ExtractSlopeComponent(const ZwV3d& n, const ZwV3d& in, ZwV3d& out) {
  const float hx = in.x, hz = in.z;
  const float length = std::sqrt(hx * hx + hz * hz);
  // An upward normal leans towards the downhill side, so a positive dot product means the motion
  // descends.
  if (!(hx * n.x + hz * n.z > 0.0f) || !(length > kMinMotion)) return;
  // For n (0.6, 0.8, 0) the slope is 0.75, so a motion of 0.1 along x yields y -0.075.
  const float slope = n.y > 0.0f ? std::sqrt(n.x * n.x + n.z * n.z) / n.y : 0.0f;
  out.y = std::clamp(-(length * slope), -kSlopeClamp, kSlopeClamp);
}

float Alignment(const ZwV3d& pos1, const ZwV3d& pos2, const ZwV3d& heading2) {
  const float dx = pos1.x - pos2.x, dz = pos1.z - pos2.z;
  float angle = std::atan2(heading2.x, heading2.z) - std::atan2(dx, dz);
  // Both angles lie within pi of zero, so their difference is under one extra turn and a single
  // wrap is enough: 3.0 minus -3.0 is 6.0, which becomes about -0.28.
  if (angle > kPi)
    angle -= 2.0f * kPi;
  else if (angle < -kPi)
    angle += 2.0f * kPi;
  return std::fabs(angle);
}

bool CheckAlignment(const ZwV3d& pos1, const ZwV3d& pos2, const ZwV3d& heading2, float maxAngle) {
  const float angle = Alignment(pos1, pos2, heading2);
  // A maxAngle of -0.5 accepts angles from about 2.64 up to pi.
  return maxAngle >= 0.0f ? angle <= maxAngle : kPi - angle <= -maxAngle;
}

}  // namespace TULM::Modules::Compensation
