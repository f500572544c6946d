#pragma once
// The geometry of the occlusion frusta the occluder manager builds per view:
// the box tests and view classification its frustum builders share. A plane
// is {nx, ny, nz, d}; its value at p is n.p + d.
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
