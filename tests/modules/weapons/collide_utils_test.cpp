// Segments against boxes and planes, points against segments, and moving
// spheres: crossings strictly inside a face, segments that only end on or
// graze a face, segments of no length, spheres still, closing, overlapping
// and moving apart.
#include "modules/weapons/collide_utils.h"

#include <gtest/gtest.h>

namespace {

namespace CU = TULM::CollideUtils;

// A hit means the segment passes through the inside of a face, not that it shares space with the
// box: a segment wholly inside misses, while one leaving from inside hits. Touching is a miss too:
// from (-2, 0, 0) to (0, 2, 0) the segment meets the box only at x = -1, y = 1, on an edge.
TEST(CollideUtils, ASegmentMeetsABoxOnlyWhereItCrossesAFace) {
  const ZwV3d max{1.0f, 1.0f, 1.0f}, min{-1.0f, -1.0f, -1.0f};
  const struct {
    const char* name;
    ZwV3d p0, p1;
    bool hit;
  } cases[] = {
      {"through the middle", {-5, 0, 0}, {5, 0, 0}, true},
      {"from inside out through the top", {0, 0, 0}, {0, 3, 0}, true},
      {"ends short", {-5, 0, 0}, {-1.5f, 0, 0}, false},
      {"ends on the face", {-5, 0, 0}, {-1, 0, 0}, false},
      {"starts on the face, goes away", {1, 0, 0}, {3, 0, 0}, false},
      {"inside", {0.2f, 0.1f, 0}, {0.3f, 0.1f, 0}, false},
      {"parallel outside", {-5, 2, 0}, {5, 2, 0}, false},
      {"along a face", {-5, 1, 0}, {5, 1, 0}, false},
      {"diagonal past a corner", {-3, 0, 2.5f}, {0, 3, 2.5f}, false},
      {"diagonal over an edge", {-2, 0, 0}, {0, 2, 0}, false},
      {"diagonal through", {-2, -0.5f, 0.2f}, {2, 0.5f, 0.2f}, true},
      {"a point inside", {0, 0, 0}, {0, 0, 0}, false},
      {"a point outside", {0, 3, 0}, {0, 3, 0}, false},
      {"through the back in z", {0.5f, 0.5f, 4}, {0.5f, 0.5f, 0}, true},
  };
  // The box's upper corner is passed before its lower one; both are ZwV3d, so the compiler accepts
  // them swapped.
  for (const auto& c : cases) EXPECT_EQ(CU::LineAABBCollision(c.p0, c.p1, max, min), c.hit) << c.name;
}

// The parameter where the segment meets n.x + d = 0; -1 when parallel, even
// in the plane.
TEST(CollideUtils, WhereASegmentMeetsAPlane) {
  // With this normal, d is minus the plane's height: -1 stands for the plane y = 1.
  const ZwV3d up{0, 1, 0};
  EXPECT_FLOAT_EQ(0.25f, CU::LinePlaneIntersection({0, 0, 0}, {0, 4, 0}, up, -1.0f));
  // The parameter is not held to 0..1: the plane y = 2 lies twice the segment's length from its
  // start.
  EXPECT_FLOAT_EQ(2.0f, CU::LinePlaneIntersection({0, 0, 0}, {0, 1, 0}, up, -2.0f));
  // (5 - 3) / (1 - 3) = -1 is a computed answer here, equal to the parallel marker, so the value
  // alone cannot tell the two apart.
  EXPECT_FLOAT_EQ(-1.0f, CU::LinePlaneIntersection({0, 3, 0}, {0, 1, 0}, up, -5.0f)) << "behind the start";
  EXPECT_EQ(-1.0f, CU::LinePlaneIntersection({0, 1, 0}, {5, 1, 0}, up, -1.0f)) << "in the plane";
  EXPECT_EQ(-1.0f, CU::LinePlaneIntersection({0, 2, 0}, {5, 2, 0}, up, -1.0f)) << "parallel above";
}

TEST(CollideUtils, PointToSegmentDistance) {
  const ZwV3d a{0, 0, 0}, b{10, 0, 0};
  const struct {
    const char* name;
    ZwV3d point;
    // True keeps the closest point between a and b; false lets it slide along the endless line.
    // For (13, 4, 0) that is 3² + 4² = 25 from b, against 4² = 16 from (13, 0, 0).
    bool clamp;
    float distSq;
    ZwV3d closest;
  } cases[] = {
      {"beside the middle", {4, 3, 0}, true, 9.0f, {4, 0, 0}},
      {"beyond the end, clamped", {13, 4, 0}, true, 25.0f, {10, 0, 0}},
      {"before the start, clamped", {-3, 0, 4}, true, 25.0f, {0, 0, 0}},
      {"beyond the end, the line", {13, 4, 0}, false, 16.0f, {13, 0, 0}},
      {"before the start, the line", {-3, 0, 4}, false, 16.0f, {-3, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No row expects -1 in x or z, so an output left unwritten fails the checks.
    ZwV3d closest{-1, -1, -1};
    EXPECT_FLOAT_EQ(c.distSq, CU::MinDistPointToLineSq(c.point, a, b, &closest, c.clamp));
    EXPECT_FLOAT_EQ(c.closest.x, closest.x);
    EXPECT_FLOAT_EQ(c.closest.z, closest.z);
    // The closest point is optional: a null pointer must leave the distance unchanged.
    EXPECT_FLOAT_EQ(c.distSq, CU::MinDistPointToLineSq(c.point, a, b, nullptr, c.clamp));
  }
  // A segment of no length answers for its start.
  ZwV3d closest{-1, -1, -1};
  const ZwV3d p{2, 2, 2};
  // With both ends equal there is no direction to project on, so the start answers even unclamped:
  // 1 + 1 + 1 = 3.
  EXPECT_FLOAT_EQ(3.0f, CU::MinDistPointToLineSq({3, 3, 3}, p, p, &closest, false));
  EXPECT_EQ(2.0f, closest.x);
  EXPECT_EQ(2.0f, closest.y);
}

TEST(CollideUtils, MovingSpheres) {
  const struct {
    const char* name;
    // Sphere A starts at the origin, so posB is also the offset between centres. Only relative
    // velocity matters: from 10 apart, a gap of 10 - 2 = 8 closing at 2 gives time 4, whether one
    // sphere moves or both. Spheres already overlapping collide at time 0 even when separating.
    ZwV3d posB, velA, velB;
    bool collide;
    float time;  // -1: not written
  } cases[] = {
      {"still and overlapping", {1.0f, 0, 0}, {0, 0, 0}, {0, 0, 0}, true, 0.0f},
      {"still and apart", {5.0f, 0, 0}, {0, 0, 0}, {0, 0, 0}, false, -1.0f},
      {"same velocity, apart", {5.0f, 0, 0}, {1, 0, 0}, {1, 0, 0}, false, -1.0f},
      {"closing head on", {10.0f, 0, 0}, {2.0f, 0, 0}, {0, 0, 0}, true, 4.0f},
      {"both closing", {10.0f, 0, 0}, {1.0f, 0, 0}, {-1.0f, 0, 0}, true, 4.0f},
      {"moving apart, close", {2.1f, 0, 0}, {-1.0f, 0, 0}, {1.0f, 0, 0}, false, -1.0f},
      {"overlapping, moving apart", {1.0f, 0, 0}, {-1.0f, 0, 0}, {1.0f, 0, 0}, true, 0.0f},
      {"overlapping, closing", {1.0f, 0, 0}, {1.0f, 0, 0}, {-1.0f, 0, 0}, true, 0.0f},
      {"passing wide", {10.0f, 3.0f, 0}, {5.0f, 0, 0}, {0, 0, 0}, false, -1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset to the table's marker, so a miss that wrote a time would show.
    float t = -1.0f;
    // Radii 1.2 and 0.8 (sum 2).
    EXPECT_EQ(c.collide, CU::willTheseCollide(ZwV3d{0, 0, 0}, c.posB, c.velA, c.velB, 1.2f, 0.8f, &t));
    EXPECT_NEAR(c.time, t, 1e-5f);
  }
  // The time output may be null when only the yes or no is wanted.
  EXPECT_TRUE(CU::willTheseCollide(ZwV3d{0, 0, 0}, ZwV3d{1, 0, 0}, ZwV3d{0, 0, 0}, ZwV3d{0, 0, 0}, 1.0f, 1.0f,
                                   static_cast<float*>(nullptr)));
}

}  // namespace
