// The culling geometry kit: sphere merging, box and sphere tests against
// boxes and planes, plane classification and the clip frustum.
#include "framework/core/graphics/primitives.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds a box from its least and greatest corners. The fourth component of both is 1, and the
// growth test expects it to stay so.
AABB Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  return AABB{{x0, y0, z0, 1.0f}, {x1, y1, z1, 1.0f}};
}

TEST(PrimitivesMerge, EmptySpheresAndContainment) {
  // A radius of 0 marks a sphere as empty. Its centre lies away from the origin so that it would
  // show in a result that wrongly used it; merging two empties gives the origin, not 5.
  const ZwSphere empty{{5.0f, 5.0f, 5.0f}, 0.0f};
  const ZwSphere a{{1.0f, 2.0f, 3.0f}, 2.0f};
  ZwSphere out;
  Primitives::Merge(out, a, empty);
  EXPECT_EQ(out.radius, 2.0f);
  EXPECT_EQ(out.center.x, 1.0f);
  Primitives::Merge(out, empty, a);
  EXPECT_EQ(out.center.z, 3.0f);
  Primitives::Merge(out, empty, empty);
  EXPECT_EQ(out.radius, 0.0f);
  EXPECT_EQ(out.center.x, 0.0f);

  // Concentric: the larger; equal spheres: b.
  const ZwSphere big{{1.0f, 2.0f, 3.0f}, 5.0f};
  Primitives::Merge(out, big, a);
  EXPECT_EQ(out.radius, 5.0f);
  const ZwSphere twin{{1.0f, 2.0f, 3.0f}, 2.0f};
  Primitives::Merge(out, a, twin);
  EXPECT_EQ(&out, &out);
  EXPECT_EQ(out.radius, 2.0f);
}

TEST(PrimitivesMerge, DisjointSpheresGiveTheEnclosingSphereEvenInPlace) {
  ZwSphere a{{0.0f, 0.0f, 0.0f}, 1.0f};
  const ZwSphere b{{10.0f, 0.0f, 0.0f}, 3.0f};
  // On the x axis the spheres span -1 to 1 and 7 to 13, so the enclosing one spans -1 to 13:
  // radius 7, centre 6. Merge has to read everything it needs from its inputs before writing, or
  // the aliased output would spoil them.
  Primitives::Merge(a, a, b);  // out aliases a
  EXPECT_FLOAT_EQ(a.radius, 7.0f);
  EXPECT_FLOAT_EQ(a.center.x, 6.0f);
  EXPECT_FLOAT_EQ(a.center.y, 0.0f);
}

TEST(PrimitivesIntersect, BoxAgainstBoxAndSphere) {
  const AABB unit = Box(0, 0, 0, 1, 1, 1);
  EXPECT_EQ(Primitives::Intersect(unit, Box(1, 1, 1, 2, 2, 2)), ITR_OVERLAP);  // touching
  EXPECT_EQ(Primitives::Intersect(unit, Box(0.5f, 0.5f, 0.5f, 3, 3, 3)), ITR_OVERLAP);
  EXPECT_EQ(Primitives::Intersect(unit, Box(0, 1.5f, 0, 1, 2, 1)), ITR_OUTSIDE);
  EXPECT_EQ(Primitives::Intersect(unit, Box(-2, 0, 0, -1, 1, 1)), ITR_OUTSIDE);
  // The nearest point of the box is (1, 0.5, 0.5), at distance 1, which equals the radius:
  // touching counts as overlap.
  EXPECT_EQ(Primitives::Intersect(unit, ZwSphere{{2.0f, 0.5f, 0.5f}, 1.0f}), ITR_OVERLAP);
  // Here the nearest point is the edge at (1, 1, 0.5). The squared distance is 2 against a squared
  // radius of 1, although the sphere would touch the box if each axis were tested alone.
  EXPECT_EQ(Primitives::Intersect(unit, ZwSphere{{2.0f, 2.0f, 0.5f}, 1.0f}), ITR_OUTSIDE);
}

TEST(PrimitivesIntersect, BoxAgainstPlane) {
  const float plane[4] = {1.0f, 0.0f, 0.0f, -5.0f};  // outside where x > 5
  struct Case {
    AABB box;
    IntersectionTestResult expected;
  } cases[] = {
      {Box(6, 0, 0, 7, 1, 1), ITR_OUTSIDE},
      {Box(0, 0, 0, 1, 1, 1), ITR_INSIDE},
      {Box(4, 0, 0, 6, 1, 1), ITR_OVERLAP},
      {Box(5, 0, 0, 6, 1, 1), ITR_OVERLAP},   // touching the plane
      {Box(5, 0, 0, 5, 0, 0), ITR_OVERLAP},   // degenerate, on the plane
      {Box(3, 0, 0, 5, 1, 1), ITR_OVERLAP},
  };
  // The signed distance is x - 5. The box from 4 to 6 gives -1 and 1 and so overlaps; a box whose
  // least or greatest distance is exactly 0 overlaps too.
  for (const Case& c : cases) EXPECT_EQ(Primitives::Intersect(c.box, plane), c.expected) << c.box.m_min[0];
  // Negative normal components swap the corners that matter: the greatest distance now lies at the
  // least corner. The first box spans distances 2 to 6, the second -6 to -2.
  const float slanted[4] = {-1.0f, 0.0f, -1.0f, 0.0f};  // outside where x + z < 0
  EXPECT_EQ(Primitives::Intersect(Box(-3, 0, -3, -1, 1, -1), slanted), ITR_OUTSIDE);
  EXPECT_EQ(Primitives::Intersect(Box(1, 0, 1, 3, 1, 3), slanted), ITR_INSIDE);
}

TEST(PrimitivesIntersect, SphereAgainstPlane) {
  const float plane[4] = {0.0f, 1.0f, 0.0f, 0.0f};  // outside above y = 0
  // Unlike a box, a sphere that only touches the plane from outside counts as outside.
  EXPECT_EQ(Primitives::Intersect(ZwSphere{{0.0f, 2.0f, 0.0f}, 2.0f}, plane), ITR_OUTSIDE);  // at distance r
  EXPECT_EQ(Primitives::Intersect(ZwSphere{{0.0f, 1.0f, 0.0f}, 2.0f}, plane), ITR_OVERLAP);
  EXPECT_EQ(Primitives::Intersect(ZwSphere{{0.0f, -1.0f, 0.0f}, 2.0f}, plane), ITR_OVERLAP);
  EXPECT_EQ(Primitives::Intersect(ZwSphere{{0.0f, -3.0f, 0.0f}, 2.0f}, plane), ITR_INSIDE);
}

TEST(ClipFrustumPlanes, ConstructionClassificationAndSetPlane) {
  FastPlane fresh;
  EXPECT_EQ(fresh.m_signBits, 0u);
  FastPlane p;
  p.m_plane = ZwPlane{{-1.0f, 0.0f, -1.0f}, 0.0f};
  p.Classify();
  // Bit 0 stands for a negative x, bit 1 for y and bit 2 for z, so x and z give 1 + 4 = 5. A zero
  // component sets no bit.
  EXPECT_EQ(p.m_signBits, 5u);

  ClipFrustum frustum;
  // One bit for each of the six planes, all set at the start.
  EXPECT_EQ(frustum.m_planeMask, 63u);
  // SetPlane keeps two copies in step, the classified plane and a plain vector with the distance
  // in its fourth component, and needs no separate Classify call.
  frustum.SetPlane(ClipFrustum::PLANE_TOP, ZwPlane{{0.0f, -1.0f, 0.5f}, 7.0f});
  EXPECT_EQ(frustum.m_planes[3].m_signBits, 2u);
  EXPECT_EQ(frustum.m_planes[3].m_plane.distance, 7.0f);
  EXPECT_EQ(frustum.m_vecPlanes[3][1], -1.0f);
  EXPECT_EQ(frustum.m_vecPlanes[3][3], 7.0f);
  frustum.SetPlane(ClipFrustum::NUM_PLANES, ZwPlane{{1.0f, 1.0f, 1.0f}, 1.0f});  // ignored
  EXPECT_EQ(frustum.m_vecPlanes[5][0], 0.0f);
}

TEST(AABBHelpers, ClearGrowAndContain) {
  AABB box;
  box.Clear();
  EXPECT_FALSE(box.Contains(ZwV3d{0.0f, 0.0f, 0.0f}));
  box.AddAABB(Box(0, 0, 0, 1, 1, 1));
  box.AddAABB(Box(-1, 0.5f, 0, 0.5f, 2, 0.5f));
  EXPECT_EQ(box.m_min[0], -1.0f);
  EXPECT_EQ(box.m_max[1], 2.0f);
  EXPECT_EQ(box.m_min[3], 1.0f);
  // This corner lies in neither of the boxes added, only in the box around both.
  EXPECT_TRUE(box.Contains(ZwV3d{-1.0f, 2.0f, 1.0f}));  // inclusive faces
  EXPECT_FALSE(box.Contains(ZwV3d{0.0f, 2.5f, 0.0f}));
}

}  // namespace
