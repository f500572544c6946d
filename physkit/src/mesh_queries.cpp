// Triangle-level queries of the simple mesh: one triangle's ray cast and the
// triangles that overlap an oriented box (the vehicle kit's wheel cache).
#include <cmath>

#include "world_impl.h"

namespace {

// Separating-axis test of a triangle (box space) against the box of half
// extents h centred on the origin.
bool TriangleOverlapsBox(const btVector3 (&v)[3], const btVector3& h) {
  const btVector3 e[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
  auto separated = [&](const btVector3& axis) {
    if (axis.length2() < 1e-12f) return false;
    const btScalar p0 = axis.dot(v[0]), p1 = axis.dot(v[1]), p2 = axis.dot(v[2]);
    const btScalar lo = btMin(p0, btMin(p1, p2)), hi = btMax(p0, btMax(p1, p2));
    const btScalar r = h.x() * std::fabs(axis.x()) + h.y() * std::fabs(axis.y()) + h.z() * std::fabs(axis.z());
    return lo > r || hi < -r;
  };
  for (int a = 0; a < 3; ++a) {
    btVector3 axis(0, 0, 0);
    axis[a] = 1;
    if (separated(axis)) return false;
  }
  if (separated(e[0].cross(e[1]))) return false;
  for (int a = 0; a < 3; ++a) {
    btVector3 axis(0, 0, 0);
    axis[a] = 1;
    for (const btVector3& edge : e)
      if (separated(axis.cross(edge))) return false;
  }
  return true;
}

struct ObbQuery : btTriangleCallback {
  const hkSimpleMeshShape* m_mesh;
  const hkTransform* m_obb;
  const hkVector4* m_half;
  hkReal m_tolerance;
  void (*m_add)(void*, hkShapeKey);
  void* m_context;
  void processTriangle(btVector3*, int, int triangleIndex) override {
    if (m_mesh->triangleOverlapsObb(triangleIndex, *m_obb, *m_half, m_tolerance))
      m_add(m_context, static_cast<hkShapeKey>(triangleIndex));
  }
};

}  // namespace

bool hkSimpleMeshShape::castRayTriangle(hkShapeKey key, const hkShapeRayCastInput& input,
                                        hkShapeRayCastOutput& output) const {
  if (key >= static_cast<hkShapeKey>(m_numTriangles)) return false;
  const Triangle& t = m_triangles[key];
  const btVector3 a = physkit::ToBt(m_vertices[t.m_a]), b = physkit::ToBt(m_vertices[t.m_b]),
                  c = physkit::ToBt(m_vertices[t.m_c]);
  const btVector3 from = physkit::ToBt(input.m_from), dir = physkit::ToBt(input.m_to) - from;
  const btVector3 e1 = b - a, e2 = c - a;
  const btVector3 p = dir.cross(e2);
  const btScalar det = e1.dot(p);
  if (std::fabs(det) < 1e-12f) return false;
  const btScalar inv = 1.0f / det;
  const btVector3 s = from - a;
  const btScalar u = s.dot(p) * inv;
  if (u < 0.0f || u > 1.0f) return false;
  const btVector3 q = s.cross(e1);
  const btScalar w = dir.dot(q) * inv;
  if (w < 0.0f || u + w > 1.0f) return false;
  const btScalar f = e2.dot(q) * inv;
  if (f < 0.0f || f >= output.m_hitFraction) return false;
  btVector3 n = e1.cross(e2);
  if (n.length2() < 1e-24f) return false;
  n.normalize();
  // The side the ray comes from.
  if (n.dot(dir) > 0.0f) n = -n;
  output.m_hitFraction = f;
  output.m_normal = physkit::FromBt(n);
  return true;
}

bool hkSimpleMeshShape::triangleOverlapsObb(int triangle, const hkTransform& obb, const hkVector4& half,
                                            hkReal tolerance) const {
  if (triangle < 0 || triangle >= m_numTriangles) return false;
  const Triangle& t = m_triangles[triangle];
  const btTransform toBox = physkit::ToBt(obb).inverse();
  const btVector3 v[3] = {toBox * physkit::ToBt(m_vertices[t.m_a]), toBox * physkit::ToBt(m_vertices[t.m_b]),
                          toBox * physkit::ToBt(m_vertices[t.m_c])};
  const btVector3 h(half.m_x + tolerance, half.m_y + tolerance, half.m_z + tolerance);
  return TriangleOverlapsBox(v, h);
}

void hkSimpleMeshShape::queryObb(const hkTransform& obb, const hkVector4& half, hkReal tolerance,
                                 void (*add)(void* context, hkShapeKey key), void* context) const {
  if (m_numTriangles == 0 || m_numVertices == 0) return;
  const btVector3 h(half.m_x + tolerance, half.m_y + tolerance, half.m_z + tolerance);
  btVector3 lo, hi;
  btTransformAabb(-h, h, 0, physkit::ToBt(obb), lo, hi);
  ObbQuery query;
  query.m_mesh = this;
  query.m_obb = &obb;
  query.m_half = &half;
  query.m_tolerance = tolerance;
  query.m_add = add;
  query.m_context = context;
  // The plain tree walk: the wheel cache filters keys itself.
  static_cast<btBvhTriangleMeshShape*>(m_bullet)->btBvhTriangleMeshShape::processAllTriangles(&query, lo, hi);
}
