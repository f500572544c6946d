#pragma once
// The geometry of the occlusion frusta the occluder manager builds per view:
// the box tests and view classification its frustum builders share. A plane
// is {nx, ny, nz, d}; its value at p is n.p + d.
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/core/graphics/occluder_mgr.h"

namespace TULM::Framework::Modules {

// A box as its centre and half extents (four components), computed once for
// the many planes a box is tested against.
struct BoxExtent {
  float centre[3];
  float half[4];

  BoxExtent(const float min[4], const float max[4]) {
    for (int i = 0; i < 4; ++i) {
      half[i] = (max[i] - min[i]) * 0.5f;
      if (i < 3) centre[i] = min[i] + half[i];
    }
  }
  // 0 wholly on the negative side, 1 wholly on the positive side, 2
  // straddling; -1 for a box of no extent lying in the plane.
  int RelationTo(const float plane[4]) const {
    float r = 0.0f;
    for (int i = 0; i < 4; ++i) r += std::fabs(plane[i]) * half[i];
    const float s = plane[0] * centre[0] + plane[1] * centre[1] + plane[2] * centre[2] + plane[3];
    const float a = r - s;
    const float b = r + s;
    return -1 + (a > 0.0f ? 1 : 0) + (b > 0.0f ? 2 : 0);
  }
  // True when RelationTo gives 0 for each of `count` consecutive planes. A
  // box meets many frusta and most reject it at one of their first planes,
  // so four planes go at once with RelationTo's arithmetic in its order
  // (the same results) and one branch a group instead of one a plane.
  bool WhollyBehindAll(const float* planes, std::uint32_t count) const {
    const __m128 zero = _mm_setzero_ps();
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (std::uint32_t p = 0; p < count; p += 4) {
      const std::uint32_t n = std::min(count - p, 4u);
      __m128 x = n > 0 ? _mm_loadu_ps(planes + 4 * p) : zero;
      __m128 y = n > 1 ? _mm_loadu_ps(planes + 4 * p + 4) : zero;
      __m128 z = n > 2 ? _mm_loadu_ps(planes + 4 * p + 8) : zero;
      __m128 w = n > 3 ? _mm_loadu_ps(planes + 4 * p + 12) : zero;
      _MM_TRANSPOSE4_PS(x, y, z, w);
      __m128 r = _mm_add_ps(zero, _mm_mul_ps(_mm_andnot_ps(sign, x), _mm_set1_ps(half[0])));
      r = _mm_add_ps(r, _mm_mul_ps(_mm_andnot_ps(sign, y), _mm_set1_ps(half[1])));
      r = _mm_add_ps(r, _mm_mul_ps(_mm_andnot_ps(sign, z), _mm_set1_ps(half[2])));
      r = _mm_add_ps(r, _mm_mul_ps(_mm_andnot_ps(sign, w), _mm_set1_ps(half[3])));
      __m128 s = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(centre[0])), _mm_mul_ps(y, _mm_set1_ps(centre[1])));
      s = _mm_add_ps(_mm_add_ps(s, _mm_mul_ps(z, _mm_set1_ps(centre[2]))), w);
      const __m128 a = _mm_sub_ps(r, s);
      const __m128 b = _mm_add_ps(r, s);
      const int behind = _mm_movemask_ps(_mm_andnot_ps(_mm_cmpgt_ps(b, zero), _mm_cmpgt_ps(a, zero)));
      const int wanted = (1 << n) - 1;
      if ((behind & wanted) != wanted) return false;
    }
    return true;
  }
};

// The box against one plane, as BoxExtent::RelationTo.
inline int TestAABBoxRelationToPlane(const float plane[4], const float min[4], const float max[4]) {
  return BoxExtent(min, max).RelationTo(plane);
}
int TestOOBBoxRelationToPlane(const float plane[4], const float xfrm[4][4], const float irot[3][4],
                              const float hsze[4]);

// The eye's region against a box (0-26, 13 inside), and its class per axis:
// 0 before the box, 1 within its slab (0.001 of slack on either face), 2 beyond.
int ClassifyViewPos(const float eye[3], const float min[3], const float max[3], int classes[3]);
// The axis on which the corners in columns i, j and k of the region's
// silhouette row agree.
int CalcPlaneAxis(int region, int i, int j, int k);

// 0 when the box overlaps the inverted occluder's box; else 2 (hidden) when it
// does not reach beyond the one open face (or there is not exactly one), 1 otherwise.
int TestAABBoxOutsideInvertedOccluder(const OccluderAABB* box, const Occluder* occluder);

}  // namespace TULM::Framework::Modules
