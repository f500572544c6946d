// Triangle-level queries of the simple mesh: one triangle's ray cast and the
// triangles that overlap an oriented box (the vehicle kit's wheel cache).
#include <cmath>

#include "world_impl.h"

namespace {

// Separating-axis test of a triangle (box space) against the box of half
// extents h centred on the origin: the box's three axes, the triangle's
// normal and the nine crosses of a box axis with an edge. A box axis has
// two zero components and each cross one; their products are left out, as
// adding a zero product changes no finite sum, so each axis gives what the
// full dot products would.
bool TriangleOverlapsBox(const btVector3 (&v)[3], const btVector3& h) {
  const auto separated = [](btScalar length2, btScalar p0, btScalar p1, btScalar p2, btScalar r) {
    if (length2 < 1e-12f) return false;
    const btScalar lo = btMin(p0, btMin(p1, p2)), hi = btMax(p0, btMax(p1, p2));
    return lo > r || hi < -r;
  };
  for (int a = 0; a < 3; ++a)
    if (separated(1, v[0][a], v[1][a], v[2][a], h[a])) return false;
  const btVector3 e[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
  const btVector3 normal = e[0].cross(e[1]);
  const btScalar rn = h.x() * std::fabs(normal.x()) + h.y() * std::fabs(normal.y()) + h.z() * std::fabs(normal.z());
  if (separated(normal.length2(), normal.dot(v[0]), normal.dot(v[1]), normal.dot(v[2]), rn)) return false;
  for (const btVector3& edge : e) {
    const btScalar ex = edge.x(), ey = edge.y(), ez = edge.z();
    // x cross edge = (0, -ez, ey)
    if (separated(ez * ez + ey * ey, -ez * v[0].y() + ey * v[0].z(), -ez * v[1].y() + ey * v[1].z(),
                  -ez * v[2].y() + ey * v[2].z(), h.y() * std::fabs(ez) + h.z() * std::fabs(ey)))
      return false;
    // y cross edge = (ez, 0, -ex)
    if (separated(ez * ez + ex * ex, ez * v[0].x() + -ex * v[0].z(), ez * v[1].x() + -ex * v[1].z(),
                  ez * v[2].x() + -ex * v[2].z(), h.x() * std::fabs(ez) + h.z() * std::fabs(ex)))
      return false;
    // z cross edge = (-ey, ex, 0)
    if (separated(ey * ey + ex * ex, -ey * v[0].x() + ex * v[0].y(), -ey * v[1].x() + ex * v[1].y(),
                  -ey * v[2].x() + ex * v[2].y(), h.x() * std::fabs(ey) + h.y() * std::fabs(ex)))
      return false;
  }
  return true;
}

// Triangle `triangle` of `mesh` against the box of half extents h that
// `toBox` takes mesh space into.
bool MeshTriangleOverlapsBox(const hkSimpleMeshShape& mesh, int triangle, const btTransform& toBox,
                             const btVector3& h) {
  if (triangle < 0 || triangle >= mesh.getNumTriangles()) return false;
  const hkSimpleMeshShape::Triangle& t = mesh.getTriangle(triangle);
  const btVector3 v[3] = {toBox * physkit::ToBt(mesh.getVertex(t.m_a)), toBox * physkit::ToBt(mesh.getVertex(t.m_b)),
                          toBox * physkit::ToBt(mesh.getVertex(t.m_c))};
  return TriangleOverlapsBox(v, h);
}

// The box's placement is inverted once for all the triangles the tree
// walk meets.
struct ObbQuery : btTriangleCallback {
  const hkSimpleMeshShape* m_mesh;
  btTransform m_toBox;
  btVector3 m_half;
  void (*m_add)(void*, hkShapeKey);
  void* m_context;
  void processTriangle(btVector3*, int, int triangleIndex) override {
    if (MeshTriangleOverlapsBox(*m_mesh, triangleIndex, m_toBox, m_half))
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
  const btVector3 h(half.m_x + tolerance, half.m_y + tolerance, half.m_z + tolerance);
  return MeshTriangleOverlapsBox(*this, triangle, physkit::ToBt(obb).inverse(), h);
}

void hkSimpleMeshShape::queryObb(const hkTransform& obb, const hkVector4& half, hkReal tolerance,
                                 void (*add)(void* context, hkShapeKey key), void* context) const {
  if (m_numTriangles == 0 || m_numVertices == 0) return;
  const btVector3 h(half.m_x + tolerance, half.m_y + tolerance, half.m_z + tolerance);
  btVector3 lo, hi;
  btTransformAabb(-h, h, 0, physkit::ToBt(obb), lo, hi);
  ObbQuery query;
  query.m_mesh = this;
  query.m_toBox = physkit::ToBt(obb).inverse();
  query.m_half = h;
  query.m_add = add;
  query.m_context = context;
  // The plain tree walk: the wheel cache filters keys itself.
  physkit::ProcessTreeTriangles(*static_cast<const btBvhTriangleMeshShape*>(m_bullet), &query, lo, hi);
}
