/*
 * Builds and merges bounding volumes and sorts them against boxes, spheres and planes for culling.
 * Convert folds a clump's atomic spheres into one through Merge, and the Intersect overloads
 * classify a volume without changing it. ClipFrustum keeps its planes in two forms, and the flat
 * rows have the layout the plane tests take. Touching is not treated alike throughout: box and
 * sphere tests count it as overlap, while the sphere-plane test counts it as outside.
 */
#include "framework/core/graphics/primitives.h"

#include <cmath>

#include "engine/core/atomic.h"
#include "engine/core/clump.h"

namespace {

constexpr float kFloatMax = 3.4028235e38f;
constexpr float kEpsilon = 1.1920929e-7f;
// Twice kEpsilon; the box-plane test that uses it also works on doubled distances.
constexpr float kBoxTolerance = 2.3841858e-7f;

}  // namespace

// With minimum above maximum, the first finite box added replaces both bounds, and Contains fails
// for ordinary points.
void AABB::Clear() {
  for (int i = 0; i < 3; ++i) {
    m_min[i] = kFloatMax;
    m_max[i] = -kFloatMax;
  }
  m_min[3] = 1.0f;
  m_max[3] = 1.0f;
}

void AABB::AddAABB(const AABB& other) {
  for (int i = 0; i < 3; ++i) {
    if (other.m_min[i] < m_min[i]) m_min[i] = other.m_min[i];
    if (other.m_max[i] > m_max[i]) m_max[i] = other.m_max[i];
  }
}

bool AABB::Contains(const ZwV3d& point) const {
  const float p[3] = {point.x, point.y, point.z};
  for (int i = 0; i < 3; ++i) {
    if (p[i] < m_min[i] || p[i] > m_max[i]) return false;
  }
  return true;
}

// A normal of (-1, 0.5, -0.2) gives 1 | 4 = 5. A component of -0.0 is not below 0 and sets no bit.
void FastPlane::Classify() {
  m_signBits = (m_plane.normal.x < 0.0f ? 1u : 0u) | (m_plane.normal.y < 0.0f ? 2u : 0u) |
               (m_plane.normal.z < 0.0f ? 4u : 0u);
}

ClipFrustum::ClipFrustum() : m_vecPlanes{}, m_planeMask(kAllPlanes) {}

// Keeps both forms of the plane in step; writing to m_planes directly would leave m_vecPlanes
// behind. The plane mask is not touched.
void ClipFrustum::SetPlane(std::uint32_t id, const ZwPlane& plane) {
  if (id >= NUM_PLANES) return;
  m_planes[id].m_plane = plane;
  m_planes[id].Classify();
  m_vecPlanes[id][0] = plane.normal.x;
  m_vecPlanes[id][1] = plane.normal.y;
  m_vecPlanes[id][2] = plane.normal.z;
  m_vecPlanes[id][3] = plane.distance;
}

void Primitives::Convert(ZpClump* clump, ZwSphere& sphere) {
  sphere = ZwSphere{{0.0f, 0.0f, 0.0f}, 0.0f};
  if (clump == nullptr) return;
  ZpClumpForAllAtomics(
      clump,
      [](ZpAtomic* atomic, void* data) -> ZpAtomic* {
        auto* running = static_cast<ZwSphere*>(data);
        const ZwSphere* s = ZpAtomicGetWorldBoundingSphere(atomic);
        if (s == nullptr) return atomic;
        // While the running radius is exactly 0 the atomic's sphere starts it.
        if (running->radius == 0.0f) {
          *running = *s;
        } else {
          // Output and first input are the same sphere here, which works because Merge finishes
          // its reads before it writes out.
          Primitives::Merge(*running, *running, *s);
        }
        return atomic;
      },
      &sphere);
}

void Primitives::Merge(ZwSphere& out, const ZwSphere& a, const ZwSphere& b) {
  const bool hasA = a.radius > 0.0f;
  const bool hasB = b.radius > 0.0f;
  if (hasA && hasB) {
    const ZwV3d d{b.center.x - a.center.x, b.center.y - a.center.y, b.center.z - a.center.z};
    const float dist2 = d.x * d.x + d.y * d.y + d.z * d.z;
    const float dr = b.radius - a.radius;
    // The centres are no further apart than the radii differ, so the larger sphere already holds
    // the smaller. Comparing squares saves the root.
    if (dr * dr >= dist2) {
      out = a.radius > b.radius ? a : b;
      return;
    }
    const float dist = std::sqrt(dist2);
    // The new sphere spans both far ends. Radius 1 at x = 0 and radius 1 at x = 4 give radius 0.5
    // * (1 + 4 + 1) = 3, k = (3 - 1) / 4 = 0.5 and centre x = 2, covering -1 to 5.
    ZwSphere result{a.center, 0.5f * (a.radius + dist + b.radius)};
    if (dist > kEpsilon) {
      const float k = (result.radius - a.radius) / dist;
      result.center.x += k * d.x;
      result.center.y += k * d.y;
      result.center.z += k * d.z;
    }
    out = result;
  } else if (hasA) {
    out = a;
  } else if (hasB) {
    out = b;
  } else {
    out = ZwSphere{{0.0f, 0.0f, 0.0f}, 0.0f};
  }
}

IntersectionTestResult Primitives::Intersect(const AABB& a, const AABB& b) {
  for (int i = 0; i < 3; ++i) {
    if (a.m_max[i] < b.m_min[i] || a.m_min[i] > b.m_max[i]) return ITR_OUTSIDE;
  }
  return ITR_OVERLAP;
}

IntersectionTestResult Primitives::Intersect(const AABB& box, const ZwSphere& sphere) {
  const float c[3] = {sphere.center.x, sphere.center.y, sphere.center.z};
  float sum = 0.0f;
  for (int i = 0; i < 3; ++i) {
    // An axis on which the centre lies between the faces adds nothing. Gaps of 3 and 4 on two axes
    // sum to 25, which a radius of 5 still overlaps.
    if (c[i] < box.m_min[i]) {
      const float d = box.m_min[i] - c[i];
      sum += d * d;
    } else if (c[i] > box.m_max[i]) {
      const float d = c[i] - box.m_max[i];
      sum += d * d;
    }
  }
  return sum > sphere.radius * sphere.radius ? ITR_OUTSIDE : ITR_OVERLAP;
}

IntersectionTestResult Primitives::Intersect(const AABB& box, const float* plane) {
  // s is twice the centre's signed distance and e twice the box's reach along the normal, so no
  // halving is needed. For x from 1 to 3 and the plane {1, 0, 0, d}, e is about 2: d = 0 gives s =
  // 4, outside; d = -2 gives 0, overlap; d = -5 gives -6, inside.
  const float s = 2.0f * plane[3] + plane[0] * (box.m_max[0] + box.m_min[0]) +
                  plane[1] * (box.m_max[1] + box.m_min[1]) + plane[2] * (box.m_max[2] + box.m_min[2]);
  const float e = kBoxTolerance + std::fabs(plane[0]) * (box.m_max[0] - box.m_min[0]) +
                  std::fabs(plane[1]) * (box.m_max[1] - box.m_min[1]) +
                  std::fabs(plane[2]) * (box.m_max[2] - box.m_min[2]);
  // Sign-bit tests: a result of -0.0 counts as negative.
  if (std::signbit(e - s)) return ITR_OUTSIDE;
  if (std::signbit(e + s)) return ITR_INSIDE;
  return ITR_OVERLAP;
}

IntersectionTestResult Primitives::Intersect(const ZwSphere& sphere, const float* plane) {
  const float dist =
      plane[0] * sphere.center.x + plane[1] * sphere.center.y + plane[2] * sphere.center.z + plane[3];
  // Shrinking the radius turns touching into a clear side: at radius 1, a distance of 1 is outside
  // and -1 is inside. A radius of 0 never yields overlap.
  const float r = sphere.radius - kEpsilon;
  if (dist >= r) return ITR_OUTSIDE;
  if (dist > -r) return ITR_OVERLAP;
  return ITR_INSIDE;
}
