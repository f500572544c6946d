#pragma once
// A small geometry kit for culling: boxes, bounding spheres, plane and box
// tests, and the clip frustum whose planes carry precomputed sign bits. A
// plane is {nx, ny, nz, d}; a point p is on its positive side, which counts
// as outside, when n.p + d > 0.
#include <cstdint>

#include "engine/core/camera.h"
#include "engine/core/vector.h"

struct ZpClump;

enum IntersectionTestResult : std::int32_t {
  ITR_UNKNOWN = 0,
  ITR_INSIDE = 1,
  ITR_OVERLAP = 2,
  ITR_OUTSIDE = 3,
};

struct AABB {
  float m_min[4];  // x, y, z and an unused fourth word
  float m_max[4];

  // Empty: minimum +FLT_MAX, maximum -FLT_MAX, fourth words 1.0.
  void Clear();
  // Grows the box to the union with `other`.
  void AddAABB(const AABB& other);
  // Inclusive on every face.
  bool Contains(const ZwV3d& point) const;
};

struct FastPlane {
  ZwPlane m_plane = {{0.0f, 0.0f, 0.0f}, 0.0f};
  std::uint32_t m_signBits = 0;  // bit 0: nx < 0, bit 1: ny < 0, bit 2: nz < 0

  // Recomputes the sign bits from the normal.
  void Classify();
};

class ClipFrustum {
 public:
  enum PlaneID : std::uint32_t {
    PLANE_FAR = 0,
    PLANE_NEAR = 1,
    PLANE_LEFT = 2,
    PLANE_TOP = 3,
    PLANE_RIGHT = 4,
    PLANE_BOTTOM = 5,
    NUM_PLANES = 6,
  };
  static constexpr std::uint32_t kAllPlanes = 63;

  ClipFrustum();

  // Stores the plane at `id` as given and as a classified fast plane; an id
  // of NUM_PLANES or above is ignored.
  void SetPlane(std::uint32_t id, const ZwPlane& plane);

  float m_vecPlanes[NUM_PLANES][4];
  std::uint32_t m_planeMask;  // one bit per plane still to be tested
  FastPlane m_planes[NUM_PLANES];
};

class Primitives {
 public:
  // The clump's bounding sphere in world space: its atomics' world spheres
  // merged, radius 0 at the origin for a clump without atomics.
  static void Convert(ZpClump* clump, ZwSphere& sphere);
  // The smallest sphere holding a and b (a radius not above 0 is empty);
  // `out` may be a or b.
  static void Merge(ZwSphere& out, const ZwSphere& a, const ZwSphere& b);

  // ITR_OUTSIDE when separated on an axis, else ITR_OVERLAP (touching overlaps).
  static IntersectionTestResult Intersect(const AABB& a, const AABB& b);
  // ITR_OUTSIDE when apart (squared distance from the centre to the box above
  // the squared radius), else ITR_OVERLAP.
  static IntersectionTestResult Intersect(const AABB& box, const ZwSphere& sphere);
  // Against the plane {nx, ny, nz, d}: ITR_OUTSIDE wholly on the positive
  // side, ITR_INSIDE wholly on the negative side, else ITR_OVERLAP.
  static IntersectionTestResult Intersect(const AABB& box, const float* plane);
  static IntersectionTestResult Intersect(const ZwSphere& sphere, const float* plane);
};
