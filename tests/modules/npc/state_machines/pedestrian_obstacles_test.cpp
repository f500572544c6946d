// A walking pedestrian's look ahead: the connection's edges and a box across
// the whole path, sides and lateral distances, the avoid offsets (no room on
// either side, narrow and unusable widths), passing close pedestrians,
// stepping aside round someone standing on its line, what counts as an
// obstacle, breaking up a pair in the way, and the blocked
// and stuck timers that turn it back.
#include "modules/npc/state_machines/pedestrian_obstacles.h"

#include <gtest/gtest.h>

#include "modules/npc/npc.h"
#include "modules/npc/state_machines/pedestrian_graph_walking.h"
#include "modules/npc/state_machines/pedestrian_state_machine.h"
#include "moving_machines_support.h"

namespace {

using TULM::Framework::Navigation::GraphClient;
using TULM::Modules::PedestrianStateMachine;
using TULM::Modules::SightedEntityType;
using quillmoor::writers::GraphDesc;
namespace M = TULM::Modules;
using P = PedestrianStateMachine;

class PedestrianObstacles : public movetest::MovingMachines {
 protected:
  void SetUp() override {
    MovingMachines::SetUp();
    if (HasFatalFailure()) return;
    // One street 20 m long along +x, 2 m either side of its line.
    GraphDesc d;
    navtest::SetGuid(d, 0x0B5);
    d.nodes = {navtest::At(0, 0, 0, 2.0f), navtest::At(20, 0, 0, 2.0f)};
    navtest::Link(d, 0, 1);
    ASSERT_NE(Load(d).Get(), nullptr);
    walker = Walker({2.0f, 0.0f, 0.0f});
    ASSERT_NE(walker, nullptr);
    sm = M::FindPedestrianMachine(*walker);
    ASSERT_NE(sm, nullptr);
  }
  // A pedestrian placed on the street and walking towards +x.
  M::NPC* Walker(ZwV3d at) {
    M::NPC* n = MakeNPC(at);
    n->m_GraphID = TULM::Common::guid128_t(0x0B5, 0x11, 0x22, 0x33);
    n->SetHeadingToPosition(ZwV3d{20.0f, 0.0f, at.z});
    if (Run<P>(n, P::kTableName) == nullptr) return nullptr;
    for (int i = 0; i < 10; ++i) Step(n);
    const GraphClient& c = n->m_GraphClient;
    if (!c.GetNode(GraphClient::NEXT_NODE) || !c.GetNode(GraphClient::PREVIOUS_NODE)) return nullptr;
    return n;
  }
  bool Test(std::uint32_t n) { return sm->CheckTransition(Ctx(walker), kFrame, n, nullptr); }

  M::NPC* walker = nullptr;
  P* sm = nullptr;
};

TEST_F(PedestrianObstacles, TheConnectionsEdgesAndABoxAcrossThePath) {
  const GraphClient& client = walker->m_GraphClient;
  ASSERT_FLOAT_EQ(client.GetHalfWidth(), 2.0f);
  ZwV3d left[2], right[2];
  ASSERT_TRUE(M::GetLinesForEdgesOfCurrentGraphConnection(client, left, right));
  // Each edge 1.9 m from the line (the half width less 0.1), raised 1.0.
  for (const ZwV3d* p : {&left[0], &left[1], &right[0], &right[1]}) {
    EXPECT_NEAR(std::fabs(p->z), 1.9f, 1e-4f);
    EXPECT_FLOAT_EQ(p->y, 1.0f);
  }
  EXPECT_LT(left[0].z * right[0].z, 0.0f) << "the edges lie on either side";

  struct Case {
    const char* what;
    ZwV3d lo, hi;
    bool covers;
  };
  const Case cases[] = {
      {"a van across the street", {9.0f, 0.0f, -3.0f}, {11.0f, 2.0f, 3.0f}, true},
      {"a crate on one side", {9.0f, 0.0f, 0.5f}, {11.0f, 2.0f, 3.0f}, false},
      {"a box in the middle", {9.0f, 0.0f, -1.0f}, {11.0f, 2.0f, 1.0f}, false},
      {"a low kerb under the raised edges", {9.0f, 0.0f, -3.0f}, {11.0f, 0.5f, 3.0f}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(M::CheckForObstacleCoveringEntirePath(client, c.lo, c.hi), c.covers) << c.what;

  // Without a connection there are no edges.
  GraphClient none;
  EXPECT_FALSE(M::GetLinesForEdgesOfCurrentGraphConnection(none, left, right));
  EXPECT_FALSE(M::CheckForObstacleCoveringEntirePath(none, {-1e3f, -1e3f, -1e3f}, {1e3f, 1e3f, 1e3f}));
}

TEST_F(PedestrianObstacles, SidesAndLateralDistances) {
  const ZwV3d origin{0.0f, 0.0f, 0.0f}, east{1.0f, 0.0f, 0.0f};
  // Facing +x, +z lies to the left by the test's sign rule.
  EXPECT_EQ(M::IsPositionToOurLeft(origin, east, {0.0f, 0.0f, 1.0f}), false);
  EXPECT_EQ(M::IsPositionToOurLeft(origin, east, {0.0f, 0.0f, -1.0f}), true);
  const GraphClient& client = walker->m_GraphClient;
  EXPECT_FLOAT_EQ(M::GetPointFromCurrentGraphConnection({5.0f, 0.0f, 1.5f}, client), 1.5f);
  EXPECT_FLOAT_EQ(M::GetPointFromCurrentGraphConnection({5.0f, 0.0f, -0.5f}, client), -0.5f);
  GraphClient none;
  EXPECT_FLOAT_EQ(M::GetPointFromCurrentGraphConnection({5.0f, 0.0f, 1.5f}, none), 0.0f);
  EXPECT_FLOAT_EQ(M::getSpeedSquared({1.0f, 2.0f, 2.0f}), 9.0f);
}

TEST_F(PedestrianObstacles, ChoosesAnAvoidOffsetOnTheFreeSide) {
  struct Case {
    float lateral;
    bool goLeft;
    float clearance;
    float offset;
    bool passPositive;
  };
  // Half width 2.0.
  const Case cases[] = {
      {0.0f, true, 1.0f, -0.5f, false},   // room on the left
      {-1.5f, true, 1.0f, -0.25f, true},  // none left: the other side
      {0.0f, true, 3.0f, -1.0f, true},    // none either side, obstacle at or right of the line: far left edge
      {-0.5f, false, 3.0f, 1.0f, false},  // none either side, obstacle left of the line: far right edge
      {0.0f, false, 1.0f, 0.5f, true},    // room on the right
      {1.5f, false, 1.0f, 0.25f, false},  // none right: the other side
      {1.5f, false, 0.5f, 1.0f, true},    // exactly at the edge
  };
  for (const Case& c : cases) {
    sm->m_Flags = c.passPositive ? 0u : P::kFlagPassPositive;
    EXPECT_FLOAT_EQ(sm->ChooseAvoidOffset(c.lateral, c.goLeft, c.clearance), c.offset) << c.lateral << c.goLeft;
    EXPECT_EQ((sm->m_Flags & P::kFlagPassPositive) != 0, c.passPositive) << c.lateral << c.goLeft;
  }
  // A pedestrian off any connection has no usable width: offset 0.
  M::NPC* lost = MakeNPC({50.0f, 0.0f, 50.0f});
  P* other = Run<P>(lost, P::kTableName);
  ASSERT_NE(other, nullptr);
  EXPECT_FLOAT_EQ(other->ChooseAvoidOffset(0.5f, true, 1.0f), 0.0f);
}

TEST_F(PedestrianObstacles, AdjustsItsOffsetToKeepTheGapFromAnother) {
  struct Case {
    const char* what;
    float offset, other, h, distance;
    bool found;
    float after;
    bool passPositive;
  };
  const Case cases[] = {
      {"already clear on the positive side", 0.5f, 0.0f, 2.0f, 2.0f, true, 0.5f, true},
      {"moves to the positive side", 0.0f, 0.0f, 2.0f, 2.0f, true, 0.4275f, true},
      {"already clear on the negative side", -0.5f, 0.0f, 2.0f, 2.0f, true, -0.5f, false},
      {"other near the edge, still far: half the gap", 0.9f, 0.8f, 2.0f, 5.0f, true, 1.0f, true},
      {"other near the edge, close: the negative side", 0.9f, 0.8f, 2.0f, 2.0f, true, 0.3725f, false},
      {"too narrow for either side", 0.0f, 0.0f, 0.5f, 2.0f, false, 0.0f, false},
      {"no usable width", 0.3f, 0.0f, 0.0f, 9.0f, false, 0.3f, false},
  };
  for (const Case& c : cases) {
    sm->m_Flags = 0;
    float offset = c.offset;
    EXPECT_EQ(P::AvoidByAdjustingOffset(offset, c.other, c.h, c.distance, *sm), c.found) << c.what;
    EXPECT_NEAR(offset, c.after, 1e-5f) << c.what;
    if (c.found) {
      EXPECT_EQ((sm->m_Flags & P::kFlagPassPositive) != 0, c.passPositive) << c.what;
    }
  }
}

TEST_F(PedestrianObstacles, ACloseOncomerAsideIsIgnoredStraightAheadItBlocks) {
  M::NPC* other = Walker({6.0f, 0.0f, 0.5f});
  ASSERT_NE(other, nullptr);
  struct Case {
    M::NPC* who;
    float distance, cosine;
    bool ok;
  };
  const Case cases[] = {{other, 0.8f, 0.6f, true}, {other, 0.8f, 0.9f, false}, {other, 0.855f, 0.707f, false},
                        {nullptr, 3.0f, 0.5f, true}, {nullptr, 3.0f, 0.95f, false}};
  for (const Case& c : cases)
    EXPECT_EQ(sm->TryToAvoidAnotherPedestrian(c.who, c.distance, c.cosine), c.ok) << c.distance << " " << c.cosine;
}

TEST_F(PedestrianObstacles, WhatCountsAsAnObstacle) {
  M::NPC* standing = MakeNPC({4.0f, 0.0f, 0.0f});
  struct Case {
    const char* what;
    TULM::Framework::Entity* who;
    float cosine;
    bool counts;
    SightedEntityType type;
  };
  const Case cases[] = {
      {"a standing NPC ahead", standing, 0.9f, true, M::SIGHTED_ENTITY_TYPE_NPC},
      {"a standing NPC aside", standing, 0.49f, false, M::SIGHTED_ENTITY_TYPE_NPC},
      {"a standing pedestrian counts as an NPC", MakeNPC({5.0f, 0.0f, 1.0f}), 0.5f, true, M::SIGHTED_ENTITY_TYPE_NPC},
  };
  for (const Case& c : cases) {
    SightedEntityType type = M::SIGHTED_ENTITY_TYPE_Entity;
    EXPECT_EQ(sm->CheckForObstacles_AnalyzeSightedEntity(c.who, type, 3.0f, c.cosine), c.counts) << c.what;
    EXPECT_EQ(type, c.type) << c.what;
  }
  SightedEntityType type = M::SIGHTED_ENTITY_TYPE_Entity;
  EXPECT_FALSE(sm->CheckForObstacles_AnalyzeSightedEntity(nullptr, type, 1.0f, 1.0f));
  EXPECT_EQ(type, M::SIGHTED_ENTITY_TYPE_Unknown);
}

TEST_F(PedestrianObstacles, StepsAsideRoundSomeoneStandingOnItsLineAndStopsOnlyCloseUp) {
  // Someone standing ahead (an onlooker who has arrived, say) counts as an
  // NPC: a walker heading for him moves its lane offset to pass him with its
  // own radius, his and a quarter metre between them (1.01 m across the
  // line), half the way at 3 m and the whole way within 1.5 m; only inside
  // the personal gap straight ahead it gives up.
  walker->GetCharacterProxy().m_vLinearVelocity = ZwV3d{1.5f, 0.0f, 0.0f};
  const float h = walker->m_GraphClient.GetHalfWidth();
  struct Case {
    const char* what;
    float side;  // the one standing, across the line
    float distance, cosine;
    bool avoided;
    float share;  // of the way to the passing offset
  };
  const Case cases[] = {
      {"just right of the line, 3 m off", 0.2f, 3.0f, 0.99f, true, 0.5f},
      {"just left of the line, 3 m off", -0.2f, 3.0f, 0.99f, true, 0.5f},
      {"just right of the line, 1.2 m off and aside", 0.2f, 1.2f, 0.5f, true, 1.0f},
      {"just left of the line, 1.2 m off and aside", -0.2f, 1.2f, 0.5f, true, 1.0f},
      {"inside the personal gap straight ahead", 0.2f, 1.0f, 0.99f, false, 0.0f},
  };
  for (const Case& c : cases) {
    M::NPC* standing = MakeNPC({6.0f, 0.0f, c.side});
    ASSERT_NE(standing, nullptr);
    sm->m_Offset = 0.0f;
    EXPECT_EQ(sm->TryToAvoidAnotherEntity(standing, c.distance, c.cosine, M::kPedestrianRadius, false), c.avoided)
        << c.what;
    if (!c.avoided) {
      EXPECT_FLOAT_EQ(sm->m_Offset, 0.0f) << c.what;
      continue;
    }
    const float passing = sm->m_Offset / c.share * h;
    EXPECT_NEAR(std::fabs(passing - c.side), 0.25f + 2.0f * M::kPedestrianRadius, 1e-4f) << c.what;
  }
}

TEST_F(PedestrianObstacles, APairStandingInTheWayBreaksUp) {
  M::NPC* a = Walker({6.0f, 0.0f, 0.0f});
  M::NPC* b = Walker({7.0f, 0.0f, 1.0f});
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  P* pa = M::FindPedestrianMachine(*a);
  P* pb = M::FindPedestrianMachine(*b);
  pa->SetPairedAmbientNPC(b);
  pb->SetPairedAmbientNPC(a);
  pa->m_Flags |= P::kFlagPaired;
  pb->m_Flags |= P::kFlagPaired;
  // Its partner is the walker itself: nothing to break.
  pb->SetPairedAmbientNPC(walker);
  sm->CheckForAndResolveStoppage(b);
  EXPECT_EQ(pb->GetPairedAmbientNPC(), walker);
  pb->SetPairedAmbientNPC(a);
  sm->CheckForAndResolveStoppage(b);
  EXPECT_EQ(pb->GetPairedAmbientNPC(), nullptr);
  EXPECT_EQ(pa->GetPairedAmbientNPC(), nullptr);
  EXPECT_EQ(pa->m_Flags & P::kFlagPaired, 0u);
  EXPECT_EQ(pb->m_Flags & P::kFlagPaired, 0u);
  sm->CheckForAndResolveStoppage(nullptr);
}

TEST_F(PedestrianObstacles, BlockedAndStuckTimersTurnItBack) {
  const GraphClient& client = walker->m_GraphClient;
  const auto* next = client.GetNode(GraphClient::NEXT_NODE).GetNode();
  // Not blocked: the timer stays unset and the blocked walk gives up at once.
  sm->m_BlockedTimer = -1.0f;
  EXPECT_FALSE(Test(18));
  EXPECT_FALSE(Test(16)) << "nothing in the way";
  EXPECT_TRUE(Test(17)) << "below 2.0 s the blocked state walks on when the way is clear";

  // Above 2.0 s the give-up test counts the timer down instead.
  sm->m_Offset = 0.4f;
  sm->m_BlockedTimer = 2.0f;
  EXPECT_FALSE(Test(17));
  EXPECT_NEAR(sm->m_BlockedTimer, 2.0f - kFrame, 1e-5f);
  sm->m_BlockedTimer = 0.5f * kFrame;
  EXPECT_TRUE(Test(18)) << "the timer ran out";
  EXPECT_FLOAT_EQ(sm->m_Offset, -0.4f) << "the offset swaps its sign";
  EXPECT_NE(client.GetNode(GraphClient::NEXT_NODE).GetNode(), next) << "it turns back";
  EXPECT_FALSE(Test(18)) << "once";

  sm->m_StuckTimer = 0.3f;
  EXPECT_FALSE(Test(34));
  EXPECT_FALSE(Test(33));
  sm->m_StuckTimer = 0.31f;
  EXPECT_TRUE(Test(34));
  EXPECT_FLOAT_EQ(sm->m_StuckTimer, 0.31f) << "the plain test resets nothing";
  EXPECT_TRUE(Test(33));
  EXPECT_FLOAT_EQ(sm->m_StuckTimer, 0.0f);
  EXPECT_FLOAT_EQ(sm->m_Offset, 0.4f);
}

}  // namespace
