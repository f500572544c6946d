// The proxy's plane solver: velocities projected onto the planes they press
// into, stops at planes reached, moving planes, priorities and friction.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "physkit/simplex_solver.h"

namespace {

// The normal points from the surface back towards the point, and a positive distance is the gap
// still open. Plane(kWest, 0.5f) is thus a wall 0.5 to the east. The normal may be given at any
// length; friction stays at its defaults.
hkSurfaceConstraintInfo Plane(hkVector4 n, hkReal distance, hkVector4 velocity = hkVector4(0, 0, 0), int priority = 0) {
  n.normalize3();
  hkSurfaceConstraintInfo c;
  c.m_plane.set(n.m_x, n.m_y, n.m_z, distance);
  c.m_velocity = velocity;
  c.m_priority = priority;
  return c;
}

// Runs the solver once on construction and keeps the results for the test to read. The planes and
// interactions are members because the solver works through pointers to them.
struct Solve {
  // With the default times of 1 a position and a velocity have the same numbers, as long as the
  // velocity does not change on the way.
  Solve(const std::vector<hkSurfaceConstraintInfo>& planes, hkVector4 velocity, hkReal dt = 1.0f,
        hkReal minDt = 1.0f)
      : planes(planes), interactions(planes.size()) {
    hkSimplexSolverInput in;
    in.m_velocity = velocity;
    in.m_deltaTime = dt;
    in.m_minDeltaTime = minDt;
    // The parameter hides the member of the same name, so `this->` picks the member. That copy
    // lasts as long as the results do, while the argument may be a temporary, as in Solve
    // s({floor}, ...).
    in.m_constraints = this->planes.data();
    in.m_numConstraints = static_cast<int>(this->planes.size());
    // The solver writes one entry per plane here, so the array must have its full size before the
    // solve. The initialiser list sees to that.
    out.m_planeInteractions = interactions.data();
    hkSimplexSolverSolve(in, out);
  }
  std::vector<hkSurfaceConstraintInfo> planes;
  std::vector<hkSurfaceConstraintInteraction> interactions;
  hkSimplexSolverOutput out;
};

void ExpectNear(const hkVector4& want, const hkVector4& got, hkReal tol = 1e-4f) {
  EXPECT_NEAR(want.m_x, got.m_x, tol);
  EXPECT_NEAR(want.m_y, got.m_y, tol);
  EXPECT_NEAR(want.m_z, got.m_z, tol);
}

const hkVector4 kUp(0, 1, 0), kDown(0, -1, 0), kEast(1, 0, 0), kWest(-1, 0, 0), kNorth(0, 0, 1);

TEST(SimplexSolver, ProjectsTheVelocityOutOfThePlanesItPressesInto) {
  struct Case {
    const char* name;
    std::vector<hkSurfaceConstraintInfo> planes;
    hkVector4 velocity;
    hkVector4 wantVelocity;
    // One flag per plane, in the order of the planes. The case without planes has none to check.
    std::vector<bool> touched;
  };
  // Only the part going into a plane is lost: (2,-5,1) on a floor leaves (2,0,1). In the crease
  // one projection is not enough: sliding (0,-4,1) on the first slope gives (2,-2,1), which runs
  // into the second, so only the motion along their common line, (0,0,1), is left.
  const Case cases[] = {
      {"free", {}, hkVector4(1, 2, 3), hkVector4(1, 2, 3), {}},
      {"floor", {Plane(kUp, 0)}, hkVector4(2, -5, 1), hkVector4(2, 0, 1), {true}},
      {"leaving the floor", {Plane(kUp, 0)}, hkVector4(2, 5, 1), hkVector4(2, 5, 1), {false}},
      {"floor and wall", {Plane(kUp, 0), Plane(kWest, 0)}, hkVector4(3, -1, 2), hkVector4(0, 0, 2), {true, true}},
      {"corner", {Plane(kUp, 0), Plane(kWest, 0), Plane(hkVector4(0, 0, -1), 0)}, hkVector4(3, -1, 2),
       hkVector4(0, 0, 0), {true, true, true}},
      {"crease of two slopes", {Plane(hkVector4(1, 1, 0), 0), Plane(hkVector4(-1, 1, 0), 0)}, hkVector4(0, -4, 1),
       hkVector4(0, 0, 1), {true, true}},
      {"far wall not reached", {Plane(kUp, 0), Plane(kWest, 5)}, hkVector4(1, 0, 0), hkVector4(1, 0, 0),
       {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Solve s(c.planes, c.velocity);
    ExpectNear(c.wantVelocity, s.out.m_velocity);
    // The planes touched here start at distance 0, so the velocity is settled from the beginning
    // and one second of it, from the origin, is the position. The far wall is 5 away and the point
    // covers only 1.
    ExpectNear(hkVector4(c.wantVelocity.m_x, c.wantVelocity.m_y, c.wantVelocity.m_z), s.out.m_position);
    EXPECT_FLOAT_EQ(1.0f, s.out.m_deltaTime);
    for (size_t i = 0; i < c.touched.size(); ++i) EXPECT_EQ(c.touched[i], s.interactions[i].m_touched) << i;
  }
}

// The planes all pass through the starting point and stand still, so zero velocity satisfies any
// set of them and an answer exists for every trial. The number of planes cycles from 1 to 7.
TEST(SimplexSolver, RandomPlanesThroughThePointAreNeverEntered) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<hkSurfaceConstraintInfo> planes;
    // Half-spaces all containing the direction `free`, so some motion stays.
    const int n = 1 + trial % 7;
    for (int i = 0; i < n; ++i) planes.push_back(Plane(hkVector4(u(rng), u(rng), u(rng)), 0));
    const hkVector4 v(u(rng) * 5, u(rng) * 5, u(rng) * 5);
    Solve s(planes, v);
    for (const hkSurfaceConstraintInfo& p : s.planes) {
      // Positive means away from the plane or along it. The small negative allowance covers
      // rounding over several projections.
      const hkReal speed = p.m_plane.dot3(s.out.m_velocity);
      EXPECT_GE(speed, -1e-3f) << "trial " << trial;
      EXPECT_GE(p.m_plane.dot3(s.out.m_position), -1e-3f) << "trial " << trial;
    }
    // Projection never speeds the point up.
    EXPECT_LE(s.out.m_velocity.length3(), v.length3() + 1e-3f);
  }
}

// The same wall under three settings of velocity and minimum time. They differ in whether the
// solver may end early at the wall or must spend the whole step.
TEST(SimplexSolver, StopsAtAPlaneReachedOnceTheMinimumTimeIsUsed) {
  // A wall 0.5 ahead of a point moving at 2: reached after 0.25.
  const std::vector<hkSurfaceConstraintInfo> wall = {Plane(kWest, 0.5f)};
  {
    // With a minimum of 0 the solve may end at the wall: 0.5 / 2 = 0.25 of the second is used. The
    // caller can tell from m_deltaTime how much of the step remains.
    Solve s(wall, hkVector4(2, 0, 0), 1.0f, 0.0f);
    EXPECT_NEAR(0.25f, s.out.m_deltaTime, 1e-5f);
    ExpectNear(hkVector4(0.5f, 0, 0), s.out.m_position);
    ExpectNear(hkVector4(0, 0, 0), s.out.m_velocity);
    EXPECT_TRUE(s.interactions[0].m_touched);
    EXPECT_TRUE(s.interactions[0].m_stopped);
  }
  {
    // With the whole step as minimum it slides on along the wall.
    Solve s(wall, hkVector4(2, 0, 1), 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(1.0f, s.out.m_deltaTime);
    // The two axes part at the wall: x ends at 0.5 after a quarter of the step, while z runs on
    // for the whole second at 1. The plane counts as touched but not as stopped.
    ExpectNear(hkVector4(0.5f, 0, 1), s.out.m_position);
    ExpectNear(hkVector4(0, 0, 1), s.out.m_velocity);
    EXPECT_TRUE(s.interactions[0].m_touched);
    EXPECT_FALSE(s.interactions[0].m_stopped);
  }
  {
    // Zero velocity with a zero minimum: the whole time, nowhere.
    Solve s(wall, hkVector4(0, 0, 0), 0.5f, 0.0f);
    // A point that never reaches the wall uses all of the time given, even though the minimum
    // would allow an early end.
    EXPECT_FLOAT_EQ(0.5f, s.out.m_deltaTime);
    ExpectNear(hkVector4(0, 0, 0), s.out.m_position);
    EXPECT_FALSE(s.interactions[0].m_touched);
  }
}

// The point is given no velocity, so any motion comes from the floor. A rise of 50 is cut to the
// limit of 10, passes whole under a limit of 1000, and a floor sinking at 3 leaves the point where
// it is.
TEST(SimplexSolver, MovingPlanesPushAndAreClampedToTheSurfaceLimit) {
  struct Case {
    hkVector4 planeVelocity;
    hkVector4 limit;
    hkReal wantUp;
  };
  const Case cases[] = {
      {hkVector4(0, 0.2f, 0), hkVector4(10, 10, 10), 0.2f},
      {hkVector4(0, 50, 0), hkVector4(10, 10, 10), 10.0f},
      {hkVector4(0, 50, 0), hkVector4(1000, 1000, 500), 50.0f},
      {hkVector4(0, -3, 0), hkVector4(10, 10, 10), 0.0f},  // a sinking floor does not hold a still point
  };
  for (const Case& c : cases) {
    std::vector<hkSurfaceConstraintInfo> planes = {Plane(kUp, 0, c.planeVelocity)};
    std::vector<hkSurfaceConstraintInteraction> interactions(1);
    hkSimplexSolverInput in;
    in.m_deltaTime = 1.0f / 60.0f;
    // The reason the input is filled by hand here: the Solve helper does not set this limit.
    in.m_maxSurfaceVelocity = c.limit;
    in.m_constraints = planes.data();
    in.m_numConstraints = 1;
    hkSimplexSolverOutput out;
    out.m_planeInteractions = interactions.data();
    hkSimplexSolverSolve(in, out);
    EXPECT_NEAR(c.wantUp, out.m_velocity.m_y, 1e-4f) << c.planeVelocity.m_y << " limit " << c.limit.m_y;
  }
}

// Each wall demands x motion the other forbids, at least 1 east against at least 1 west. The wall
// with priority 2 gets its way in full instead of the two averaging to 0, and z, which neither
// wall opposes, keeps its 1.
TEST(SimplexSolver, PlanesOfTheLowestPriorityGiveWay) {
  // Two walls closing on the point from both sides cannot both hold.
  for (int stronger = 0; stronger < 2; ++stronger) {
    // Both rounds use the same two planes in the same order and swap only the priorities, so
    // winning by position in the array would fail one of them.
    const std::vector<hkSurfaceConstraintInfo> planes = {
        Plane(kEast, 0, hkVector4(1, 0, 0), stronger == 0 ? 2 : 0),
        Plane(kWest, 0, hkVector4(-1, 0, 0), stronger == 1 ? 2 : 0)};
    Solve s(planes, hkVector4(0, 0, 1), 1.0f / 60.0f, 0.0f);
    EXPECT_NEAR(stronger == 0 ? 1.0f : -1.0f, s.out.m_velocity.m_x, 1e-4f) << stronger;
    EXPECT_NEAR(1.0f, s.out.m_velocity.m_z, 1e-4f);
  }
}

TEST(SimplexSolver, FrictionHoldsOrSlowsTheSlide) {
  struct Case {
    const char* name;
    // Static friction is weighed against the pressing speed: at 1 it holds a slide of 0.5 under a
    // press of 1, at 0.25 it does not. The dynamic value is the share of the slide that is kept,
    // so 1 means no slowing and 0.5 turns 0.5 into 0.25.
    hkReal staticFriction, extraUp, extraDown, dynamicFriction;
    hkVector4 velocity;
    hkVector4 want;
  };
  // A floor; the point presses down at 1 and slides at 0.5 (or up a
  // steep...) along it.
  const Case cases[] = {
      {"no friction", 0, 0, 0, 1, hkVector4(0.5f, -1, 0), hkVector4(0.5f, 0, 0)},
      {"dynamic friction halves", 0, 0, 0, 0.5f, hkVector4(0.5f, -1, 0), hkVector4(0.25f, 0, 0)},
      {"static friction holds", 1, 0, 0, 1, hkVector4(0.5f, -1, 0), hkVector4(0, 0, 0)},
      {"static friction too weak", 0.25f, 0, 0, 1, hkVector4(0.5f, -1, 0), hkVector4(0.5f, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hkSurfaceConstraintInfo floor = Plane(kUp, 0);
    floor.m_staticFriction = c.staticFriction;
    floor.m_extraUpStaticFriction = c.extraUp;
    floor.m_extraDownStaticFriction = c.extraDown;
    floor.m_dynamicFriction = c.dynamicFriction;
    Solve s({floor}, c.velocity);
    ExpectNear(c.want, s.out.m_velocity);
  }
  // On a wall the extra friction of the direction along the up vector counts.
  for (int up = 0; up < 2; ++up) {
    hkSurfaceConstraintInfo wall = Plane(kWest, 0);
    // Only the upward extra is set. A point pressing at 1 and climbing at 0.5 is held, while one
    // going down at 0.5 keeps its speed, so the direction of the slide decides which extra
    // applies.
    wall.m_extraUpStaticFriction = 1.0f;
    Solve s({wall}, hkVector4(1, up == 1 ? 0.5f : -0.5f, 0));
    EXPECT_NEAR(up == 1 ? 0.0f : -0.5f, s.out.m_velocity.m_y, 1e-4f) << up;
  }
}

TEST(SimplexSolver, ManyPlanesBeyondTheInPlaceRoom) {
  // 100 floors, all the same: the point slides on them.
  std::vector<hkSurfaceConstraintInfo> planes(100, Plane(kUp, 0));
  // The only plane that differs comes last, at index 100. Losing planes past some fixed number
  // would let the point run on to x = 2; instead it stops at 1 after half a second.
  planes.push_back(Plane(kWest, 1.0f));
  Solve s(planes, hkVector4(2, -1, 0), 1.0f, 1.0f);
  ExpectNear(hkVector4(1, 0, 0), s.out.m_position);
  EXPECT_TRUE(s.interactions.back().m_touched);
}

}  // namespace
