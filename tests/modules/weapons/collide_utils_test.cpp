// A segment against an axis-aligned box: through it, ending short of it,
// along a face, inside it, parallel outside it, and a point segment.
#include "modules/weapons/collide_utils.h"

#include <gtest/gtest.h>

namespace {

TEST(CollideUtils, ASegmentMeetsABoxOnlyWhereItCrossesIt) {
  const ZwV3d max{1.0f, 1.0f, 1.0f}, min{-1.0f, -1.0f, -1.0f};
  const struct {
    const char* name;
    ZwV3d p0, p1;
    bool hit;
  } cases[] = {
      {"through the middle", {-5, 0, 0}, {5, 0, 0}, true},
      {"ends short", {-5, 0, 0}, {-1.5f, 0, 0}, false},
      {"ends on the face", {-5, 0, 0}, {-1, 0, 0}, true},
      {"inside", {0.2f, 0.1f, 0}, {0.3f, 0.1f, 0}, true},
      {"parallel outside", {-5, 2, 0}, {5, 2, 0}, false},
      {"diagonal past a corner", {-3, 0, 2.5f}, {0, 3, 2.5f}, false},
      {"diagonal through a corner", {-2, 0, 0}, {0, 2, 0}, true},
      {"a point inside", {0, 0, 0}, {0, 0, 0}, true},
      {"a point outside", {0, 3, 0}, {0, 3, 0}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TULM::CollideUtils::LineAABBCollision(c.p0, c.p1, max, min), c.hit) << c.name;
}

}  // namespace
