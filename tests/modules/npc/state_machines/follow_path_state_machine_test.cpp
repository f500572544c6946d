// The follow-path machine on an NPC with a character proxy, a floor and,
// where it needs one, a pedestrian graph: the straight walk without a
// search, the search when the target lies above or behind a wall, the one
// node and many node paths, giving up with interrupt 0x20, the idle pauses,
// the blocker side and the target inside the blocker (interrupt 0x2000),
// the strafe tables and the corridor test.
#include "modules/npc/state_machines/follow_path_state_machine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "framework/toolkits/sm_builder.h"
#include "moving_machines_support.h"

namespace {

using TULM::Modules::FollowPathStateMachine;
using TULM::Modules::NPC;
using F = FollowPathStateMachine;
namespace M = TULM::Modules;
namespace SMS = TULM::StateMachineSys;
using movetest::StateMachineManager;
using navtest::At;
using navtest::Link;

// States of "FollowPathST" in declaration order.
enum State : std::uint32_t {
  // StateOf() returns the running table's state index and the tests compare it with these values,
  // so a state inserted into or moved within the table must be moved here too, or the later names
  // point at the wrong states.
  kInit,
  kToStartGraphOrient,
  kClearStrafe,
  kToStartGraph,
  kFindPath,
  kFollowGraphClient,
  kFollowGraphIdle,
  kSeekToTarget,
  kSeekToTargetOrient,
  kWaitGeo,
  kNoPathDone,
  kDone,
};

// --- the pure parts ---

TEST(StrafeTables, RowsByGunAndCombatTypeWithOutOfRangeTypesOnRowZero) {
  EXPECT_EQ(M::GetStrafeAnim(nullptr, 0, M::STRAFEMOVEDIR_FORWARD), 0x34A18722u);
  EXPECT_EQ(M::GetStrafeAnim(nullptr, 0, M::STRAFEMOVEDIR_BACK_RIGHT), 0xD4C8D673u);
  EXPECT_EQ(M::GetStrafeAnim(nullptr, 1, M::STRAFEMOVEDIR_FORWARD_LEFT), 0xDC9F3D59u);
  EXPECT_EQ(M::GetStrafeAnim(nullptr, 2, M::STRAFEMOVEDIR_BACK_LEFT), 0x4BD82A92u);
  EXPECT_EQ(M::GetStrafeAnim(nullptr, 3, M::STRAFEMOVEDIR_RIGHT), 0x5C19070Bu);
  // Out-of-range types are not an error: they fall back to row 0. The two tables differ in range,
  // since type 4 falls back here while the smooth table below falls back at type 5.
  EXPECT_EQ(M::GetStrafeAnim(nullptr, 4, M::STRAFEMOVEDIR_BACK), 0xC2C53150u) << "type 4 reads row 0";
  EXPECT_EQ(M::GetSmoothStrafeAnim(nullptr, 2, M::SMOOTHSTRAFEDIR_FRONT_RIGHT), 0xE5474D76u);
  EXPECT_EQ(M::GetSmoothStrafeAnim(nullptr, 4, M::SMOOTHSTRAFEDIR_BACK_RIGHT), 0x179D3FE2u);
  EXPECT_EQ(M::GetSmoothStrafeAnim(nullptr, 5, M::SMOOTHSTRAFEDIR_NONE), 0xCD15B392u) << "type 5 reads row 0";
}

TEST(CorridorTest, APointBetweenTheOffsetSegmentsIsInside) {
  // The corridor runs 10 m along +z with y as up, so x is the sideways distance that the radii
  // limit.
  const ZwV3d up{0, 1, 0}, a{0, 0, 0}, b{0, 0, 10};
  EXPECT_TRUE(M::WithinLineRadius(ZwV3d{0.5f, 3.0f, 5.0f}, a, b, 1.0f, 1.0f, up)) << "height is ignored";
  EXPECT_FALSE(M::WithinLineRadius(ZwV3d{1.5f, 0.0f, 5.0f}, a, b, 1.0f, 1.0f, up));
  // The first radius holds at a and the second at b, with straight edges between them. At z = 9
  // the half width is 1 + 0.9 * (2 - 1) = 1.9, which takes in x = 1.5. The constant width of 1 in
  // the check before does not.
  EXPECT_TRUE(M::WithinLineRadius(ZwV3d{1.5f, 0.0f, 9.0f}, a, b, 1.0f, 2.0f, up)) << "the corridor widens";
  // The point lies exactly on the axis, yet a zero radius at one end is enough to reject it.
  EXPECT_FALSE(M::WithinLineRadius(ZwV3d{0.0f, 0.0f, 5.0f}, a, b, 0.0f, 1.0f, up)) << "a radius of 0";
  // A segment parallel to up has no sideways direction to offset the edges along, so the answer is
  // false even for a point near the line.
  EXPECT_FALSE(M::WithinLineRadius(ZwV3d{0.0f, 0.0f, 5.0f}, a, ZwV3d{0, 4, 0}, 1.0f, 1.0f, up)) << "vertical";
}

// --- the machine ---

// A parent that runs "FollowPathST" as its child, sets it up first and
// handles the two interrupts the child raises.
class Parent : public TULM::Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x7E57F011;
  static constexpr const char* kTableName = "testFollowParentTable";
  Parent(std::uint32_t id, SMS::StateMachineParams* p) : AnimateStateMachine(id, p) {
    InitInterruptsHandled(F::kInterruptNoPath | F::kInterruptTargetInBlocker);
  }
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  // Interrupts last one update of the receiver: each is kept as it is seen.
  bool CheckTransition(SMS::Context c, float dt, std::uint32_t id, const SMS::TransitionData* d) override {
    // Recorded before the base class evaluates the transition, so an interrupt still counts for
    // the test if that transition moves the parent on.
    seen |= GetInterruptFlags();
    return AnimateStateMachine::CheckTransition(c, dt, id, d);
  }
  void InitializeChild(SMS::StateMachine& child) override {
    // The cast below is unchecked, so the ID comparison is what guarantees the child's type.
    if (child.GetStateMachineID() != F::kStateMachineID) return;
    follow = static_cast<F*>(&child);
    if (s_setUp) s_setUp(*follow);
  }
  static bool Build() {
    auto* manager = StateMachineManager::GetSingletonPtr();
    TULM::Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
    auto* run = b.AddState("run", -1);
    auto* over = b.AddState("over", -1);
    if (run == nullptr || over == nullptr) return false;
    run->AddChild(F::kTableName, true);
    // Once the child has ended, the parent moves to "over" and has no child left. The tests
    // therefore read a null Child() as "the machine has finished" and use Gave() to tell failure
    // from arrival.
    run->AddTransition("over", SMS::kTestNoChildren);
    return b.CompileAndRegister(
        kStateMachineID,
        [](std::uint32_t id, SMS::StateMachineParams* p) -> SMS::StateMachine* { return new Parent(id, p); },
        kTableName);
  }
  // Static because the factory passes the constructor just an id and params, which leaves no way
  // to hand a callback to one instance. It outlives a test, so TearDown has to clear it.
  static inline std::function<void(F&)> s_setUp;
  // Set when the child is initialised and not cleared when the child ends. Child() asks the parent
  // for its current child, so the tests use that after updates.
  F* follow = nullptr;
  std::uint32_t seen = 0;
};

class FollowPath : public movetest::MovingMachines {
 protected:
  void SetUp() override {
    MovingMachines::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone. Without this check the
    // code below would go on with a half-built world.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Parent::Build());
    npc = MakeNPC({0.0f, 0.0f, 0.0f});
    ASSERT_NE(npc->m_characterProxy.m_pCharacterProxy, nullptr) << "the NPC stands in the world";
    for (int i = 0; i < 3; ++i) Step(npc);
  }
  void TearDown() override {
    // The stored callable can hold references to locals of the finished test, so it is dropped
    // before the next test can run a parent.
    Parent::s_setUp = nullptr;
    MovingMachines::TearDown();
  }
  // The parent, its child set up towards `target` (proximity 0.5) by
  // `extra`, and one update run.
  Parent* Go(ZwV3d target, const std::function<void(F&)>& extra = {}) {
    // Target and extra are captured by value because the callable is stored and run later, when
    // the child is initialised.
    Parent::s_setUp = [target, extra](F& f) {
      f.SetFinalTargetPos(target, 0.5f);
      // An empty std::function throws when called, hence the check. Running extra after the target
      // is set lets a test override what was set here.
      if (extra) extra(f);
    };
    parent = Run<Parent>(npc, Parent::kTableName);
    if (parent == nullptr) return nullptr;
    // One update gets the machine going, so callers can look at the child and its state as soon as
    // Go returns.
    Step(npc);
    return parent;
  }
  F* Child() const { return parent != nullptr ? static_cast<F*>(parent->GetFirstChild()) : nullptr; }
  // The fallback equals no enumerator, so comparing it with a state is false once the child is
  // gone. Loops that wait for a state also test Child(), or they would run to their bound.
  std::uint32_t StateOf() const { return Child() != nullptr ? Child()->GetCurrentStateIndex() : 0xFFFFFFFF; }
  bool Gave() const {
    // Both sources are needed: seen holds what earlier transition checks noticed, and the current
    // flags hold an interrupt raised since the last of those checks.
    return parent != nullptr && ((parent->seen | parent->GetInterruptFlags()) & F::kInterruptNoPath) != 0;
  }
  // A wall across the x axis at x, `half` wide in z.
  void WallAtX(float x, float half = 3.0f) { Box(hkVector4(0.1f, 2.0f, half), hkVector4(x, 2.0f, 0.0f)); }

  NPC* npc = nullptr;
  Parent* parent = nullptr;
};

TEST_F(FollowPath, AClearTargetAtTheSameHeightIsWalkedToWithoutASearch) {
  ASSERT_NE(Go({6.0f, 0.0f, 0.0f}), nullptr);
  ASSERT_NE(Child(), nullptr);
  // The first update may or may not complete the turn towards the target, so both states are
  // accepted here. The loop below then allows up to 30 updates for turning.
  EXPECT_TRUE(StateOf() == kSeekToTargetOrient || StateOf() == kSeekToTarget) << StateOf();
  EXPECT_EQ(Child()->m_pPath.Get(), nullptr);
  // A missing path alone could also mean a failed search. The count of 0 shows that none was
  // begun.
  EXPECT_EQ(finder->GetSearchCount(), 0u);
  EXPECT_TRUE(npc->GetBehaviorFlag(56)) << "the following bit";
  for (int i = 0; i < 30 && StateOf() == kSeekToTargetOrient; ++i) Step(npc);
  EXPECT_EQ(StateOf(), kSeekToTarget);
  // Placed 0.3 from the target, inside the proximity of 0.5, so arrival does not depend on walking
  // speed.
  npc->SetPosition({5.7f, 0.0f, 0.0f});
  Step(npc);
  EXPECT_EQ(Child(), nullptr) << "reached within 0.5";
  EXPECT_FALSE(Gave());
  // The bit lives on the NPC and not in the machine, so it must be cleared at the end or it would
  // outlast the walk.
  EXPECT_FALSE(npc->GetBehaviorFlag(56));
}

TEST_F(FollowPath, ATargetMoreThanOneAboveSearchesAndWithoutAGraphGivesUp) {
  // Nothing stands in the way. The height difference of 1.5 alone rules out the direct walk, and
  // with no graph loaded the search has no nodes to use.
  ASSERT_NE(Go({4.0f, 1.5f, 0.0f}), nullptr);
  for (int i = 0; i < 3 && Child() != nullptr; ++i) Step(npc);
  EXPECT_EQ(Child(), nullptr);
  EXPECT_TRUE(Gave()) << "no start or end node: a completed search without a path";
}

TEST_F(FollowPath, NodesBeyondFifteenMetresOfEitherEndGiveNoPath) {
  // The way round the wall exists, but its nodes lie 16 m off the
  // character and off the target: the search completes without a path.
  WallAtX(3.0f, 2.0f);
  quillmoor::writers::GraphDesc d;
  d.nodes = {At(0.5f, 0, 16.0f), At(6.0f, 0, 16.0f)};
  Link(d, 0, 1);
  Load(d);
  ASSERT_NE(Go({6.0f, 0.0f, 0.0f}), nullptr);
  for (int i = 0; i < 5 && Child() != nullptr; ++i) Step(npc);
  EXPECT_EQ(Child(), nullptr);
  EXPECT_TRUE(Gave());
}

TEST_F(FollowPath, TurningForMoreThanThreeQuartersOfASecondWithoutFacingGivesUp) {
  // The target lies behind the character, and a turn rate of 0 keeps it from ever facing it, so
  // the time limit is the one way out of the orient state.
  ASSERT_NE(Go({0.0f, 0.0f, -6.0f}, [](F& f) { f.m_turnRate = 0.0f; }), nullptr);
  ASSERT_EQ(StateOf(), kSeekToTargetOrient);
  // The 40 updates must add up to more than 0.75 s. A frame step below about 0.019 s would need a
  // higher bound.
  for (int i = 0; i < 40 && Child() != nullptr; ++i) Step(npc);
  EXPECT_EQ(Child(), nullptr);
  EXPECT_TRUE(Gave());
}

TEST_F(FollowPath, TheMovementBlockedBitGivesUp) {
  ASSERT_NE(Go({6.0f, 0.0f, 0.0f}), nullptr);
  // Set after the walk has begun, so this covers a block that arrives midway and not one present
  // at the start.
  npc->m_characterFlags.mFlags |= NPC::kCharMovementBlocked;
  for (int i = 0; i < 3 && Child() != nullptr; ++i) Step(npc);
  EXPECT_EQ(Child(), nullptr);
  EXPECT_TRUE(Gave());
}

TEST_F(FollowPath, AWallOnTheWayTakesThePathAroundAndALongPathNeverWalksToItsStartNode) {
  // The wall covers z from -2 to 2 at x = 3. The middle nodes at z = 3.5 lead past its end.
  WallAtX(3.0f, 2.0f);
  quillmoor::writers::GraphDesc d;
  d.nodes = {At(0.5f, 0, 0), At(1.5f, 0, 3.5f), At(4.5f, 0, 3.5f), At(6.0f, 0, 0)};
  Link(d, 0, 1);
  Link(d, 1, 2);
  Link(d, 2, 3);
  Load(d);
  ASSERT_NE(Go({6.0f, 0.0f, 0.0f}), nullptr);
  // Holds the states in the order they were met, one entry per change, sampled between updates.
  std::vector<std::uint32_t> seen;
  for (int i = 0; i < 40 && Child() != nullptr; ++i) {
    if (seen.empty() || seen.back() != StateOf()) seen.push_back(StateOf());
    // Leaves the loop before another update, so the checks below see the machine while it is still
    // following the graph.
    if (StateOf() == kFollowGraphClient) break;
    Step(npc);
  }
  ASSERT_NE(Child(), nullptr) << "gave up: " << Gave();
  ASSERT_NE(Child()->m_pPath.Get(), nullptr);
  // Two is the count that matters: a path of a single node takes the kToStartGraph route, which
  // the next test covers.
  EXPECT_GE(Child()->m_pPath->GetNodeCount(), 2u);
  EXPECT_EQ(StateOf(), kFollowGraphClient);
  EXPECT_EQ(std::find(seen.begin(), seen.end(), kToStartGraph), seen.end()) << "never through toStartGraph";
  EXPECT_NE(Child()->m_pathSMFlags & F::kFlagSeekSet, 0u) << "the first node was sought";
}

TEST_F(FollowPath, APathOfOneNodeIsWalkedToItsNodeAndThenTheTargetIsSought) {
  Box(hkVector4(0.1f, 2.0f, 1.0f), hkVector4(1.5f, 2.0f, 0.0f));  // between the NPC and the target
  quillmoor::writers::GraphDesc d;
  // The box spans z from -1 to 1 at x = 1.5. The node at z = 2.5 can be reached from the start and
  // has a clear line to the target, so it is the whole path.
  d.nodes = {At(1.5f, 0, 2.5f)};
  Load(d);
  ASSERT_NE(Go({3.0f, 0.0f, 0.0f}), nullptr);
  for (int i = 0; i < 30 && Child() != nullptr && StateOf() != kToStartGraph; ++i) Step(npc);
  ASSERT_NE(Child(), nullptr) << "gave up: " << Gave();
  ASSERT_EQ(StateOf(), kToStartGraph);
  ASSERT_NE(Child()->m_pPath.Get(), nullptr);
  EXPECT_EQ(Child()->m_pPath->GetNodeCount(), 1u);
  EXPECT_FLOAT_EQ(Child()->m_seekTarget.z, 2.5f) << "walking to the node";
  // Within 0.1 of the node, which counts as having arrived there. The next update then aims at the
  // final target.
  npc->SetPosition({1.5f, 0.0f, 2.4f});
  Step(npc);
  EXPECT_EQ(StateOf(), kSeekToTarget) << "the line from the node to the target is clear";
  EXPECT_FLOAT_EQ(Child()->m_seekTarget.x, 3.0f);
}

TEST_F(FollowPath, ACharacterPastTheFirstNodeInsideTheCorridorStartsAtTheSecond) {
  quillmoor::writers::GraphDesc d;
  d.nodes = {At(0.5f, 0, 0), At(1.5f, 0, 3.5f)};
  Link(d, 0, 1);
  navtest::LoadedGraph& g = Load(d);
  // The way to this target is clear, so the machine has no path of its own. One is planted below
  // to call GetPathStartIdx() on known geometry.
  ASSERT_NE(Go({6.0f, 0.0f, 0.0f}), nullptr);
  F* f = Child();
  ASSERT_NE(f, nullptr);
  using TULM::Framework::Navigation::NodeHandle;
  TULM::Framework::Navigation::PathFinder::Search* search =
      finder->BeginSearch(NodeHandle(*g, g->GetNode(0)), NodeHandle(*g, g->GetNode(1)), 0);
  ASSERT_NE(search, nullptr);
  ASSERT_TRUE(search->IsComplete() && search->FoundPath());
  // The path is fetched while the search still exists. Once held in m_pPath it remains usable
  // after the search is released.
  f->m_pPath = finder->GetPath(search);
  finder->ReleaseSearch(search);
  ASSERT_NE(f->m_pPath.Get(), nullptr);
  ASSERT_EQ(f->m_pPath->GetNodeCount(), 2u);
  // Node 0 to node 1 runs along (1, 3.5) in x and z. Row one is (0.5, 1) from node 0: the dot
  // product 4 puts it past the node, about 0.2 from the line. Row two gives -3.8, so it is before
  // the node. Row three gives 3.5, past the node but about 3.9 off the line, so reaching node 1
  // decides.
  struct Row {
    ZwV3d at;
    std::uint32_t first;
  } rows[] = {
      {{1.0f, 0.0f, 1.0f}, 1u},   // past node 0, inside the corridor
      {{0.2f, 0.0f, -1.0f}, 0u},  // before node 0
      {{-3.0f, 0.0f, 2.0f}, 1u},  // past it and outside, but node 1 is in reach
  };
  for (const Row& r : rows) {
    npc->SetPosition(r.at);
    EXPECT_EQ(f->GetPathStartIdx(), r.first) << r.at.x << " " << r.at.z;
  }
  // The box covers z from 0.5 to 4.5 at x = -1. The line from (-3, 2) to node 1 crosses there at
  // about z = 2.7, so it is cut and the start falls back to node 0.
  Box(hkVector4(0.1f, 2.0f, 2.0f), hkVector4(-1.0f, 2.0f, 2.5f));  // node 1 now out of reach from there
  npc->SetPosition(rows[2].at);
  EXPECT_EQ(f->GetPathStartIdx(), 0u);
}

TEST_F(FollowPath, AGraphUnloadedUnderThePathGivesUp) {
  WallAtX(3.0f, 2.0f);
  quillmoor::writers::GraphDesc d;
  d.nodes = {At(0.5f, 0, 0), At(1.5f, 0, 3.5f), At(4.5f, 0, 3.5f), At(6.0f, 0, 0)};
  Link(d, 0, 1);
  Link(d, 1, 2);
  Link(d, 2, 3);
  navtest::LoadedGraph& g = Load(d);
  ASSERT_NE(Go({6.0f, 0.0f, 0.0f}), nullptr);
  for (int i = 0; i < 40 && Child() != nullptr && StateOf() != kFollowGraphClient; ++i) Step(npc);
  ASSERT_EQ(StateOf(), kFollowGraphClient);
  // The graph is taken out of the manager before its data is unloaded, while the machine still
  // holds a path through it. The machine has to notice this and give up instead of walking on.
  graphs->RemoveGraph(g.Get());
  g.Unload();
  for (int i = 0; i < 3 && Child() != nullptr; ++i) Step(npc);
  EXPECT_EQ(Child(), nullptr);
  EXPECT_TRUE(Gave());
}

TEST_F(FollowPath, ThreeIdlePausesInOneSpotEndAsDone) {
  ASSERT_NE(Go({6.0f, 0.0f, 0.0f}), nullptr);
  F* f = Child();
  ASSERT_NE(f, nullptr);
  // Matches the stored position to the present one, so the first pause already counts as being in
  // the same spot.
  f->m_lastPos = npc->GetPosition();
  for (int i = 0; i < 3; ++i) {
    // Asked before each pause, so the answer is shown to be false after 0, 1 and 2 pauses. The
    // third one turns it true below.
    EXPECT_FALSE(f->CheckTransition(Ctx(npc), kFrame, F::kTestEndAfterPause, nullptr));
    f->HandleStateMessage(Ctx(npc), kFrame, 0, F::kMsgIdlePause, nullptr);
  }
  EXPECT_TRUE(f->CheckTransition(Ctx(npc), kFrame, F::kTestEndAfterPause, nullptr));
  npc->SetPosition({2.0f, 0.0f, 0.0f});
  f->HandleStateMessage(Ctx(npc), kFrame, 0, F::kMsgIdlePause, nullptr);
  // The pause that finds the character 2 m away resets the count to 0 and is not itself counted as
  // the first at the new spot.
  EXPECT_EQ(f->m_idleCount, 0u) << "moved on: the count starts over";
  // With the count at 0, this flag alone has to make the transition pass.
  f->m_pathSMFlags |= F::kFlagDoneAfterPause;
  EXPECT_TRUE(f->CheckTransition(Ctx(npc), kFrame, F::kTestEndAfterPause, nullptr));
}

TEST_F(FollowPath, ABlockerIsPassedOnTheSideThatIsFreeAndATargetInsideItEndsWithItsInterrupt) {
  TULM::Framework::Navigation::DynamicBlocker* blocker = finder->CreateDynamicBlocker();
  ASSERT_NE(blocker, nullptr);
  // The blocker sits in the middle of the straight line from the origin to the target at x = 6, so
  // a detour is needed on either side.
  blocker->SetPosition({3.0f, 0.0f, 0.0f});
  blocker->m_fRadius = 1.0f;
  ASSERT_TRUE(finder->AddDynamicBlocker(blocker));
  ASSERT_NE(Go({6.0f, 0.0f, 0.0f}), nullptr);
  F* f = Child();
  ASSERT_NE(f, nullptr);
  for (const bool startLeft : {true, false}) {
    SCOPED_TRACE(startLeft ? "starting left" : "starting right");
    f->m_goLeft = startLeft ? 1 : 0;
    ZwV3d target;
    // Starts out true so that the check for false proves the call wrote the value.
    bool blocked = true;
    ASSERT_TRUE(f->ModTargetPoint(target, ZwV3d{6.0f, 0.0f, 0.0f}, kFrame, blocked));
    EXPECT_FALSE(blocked);
    EXPECT_EQ(f->GetBlocker(), blocker);
    EXPECT_EQ(f->m_goLeft, startLeft ? 1 : 0) << "a free side is kept";
    // The sign of z tells the sides apart, which spares the test from assuming which one m_goLeft
    // = 1 means.
    const float side = target.z;
    // A wall on that side: the probe hits, the side flips and stays flipped.
    Box(hkVector4(2.0f, 2.0f, 0.1f), hkVector4(0.5f, 2.0f, side > 0.0f ? 0.6f : -0.6f));
    ASSERT_TRUE(f->ModTargetPoint(target, ZwV3d{6.0f, 0.0f, 0.0f}, kFrame, blocked));
    EXPECT_FALSE(blocked);
    EXPECT_EQ(f->m_goLeft, startLeft ? 0 : 1);
    // The product is negative exactly when the two detours have opposite signs in z.
    EXPECT_LT(target.z * side, 0.0f) << "the detour lies on the other side";
    // A repeat with nothing changed guards against flipping back on each call, which would make
    // the character waver between the sides.
    ASSERT_TRUE(f->ModTargetPoint(target, ZwV3d{6.0f, 0.0f, 0.0f}, kFrame, blocked));
    EXPECT_EQ(f->m_goLeft, startLeft ? 0 : 1) << "the choice is kept";
    // Walled on both sides now: the detour is blocked.
    Box(hkVector4(2.0f, 2.0f, 0.1f), hkVector4(0.5f, 2.0f, side > 0.0f ? -0.6f : 0.6f));
    f->ModTargetPoint(target, ZwV3d{6.0f, 0.0f, 0.0f}, kFrame, blocked);
    EXPECT_TRUE(blocked);
    break;  // the walls stay: one side order is enough
  }
  // A target inside the blocker counts as reached within twice its radius
  // and the end reports it.
  npc->SetPosition({1.6f, 0.0f, 0.0f});
  // The target is 0.2 from the blocker's centre and so inside its radius of 1. The character is
  // 1.6 from the target, too far for the proximity of 0.5 but within twice the radius.
  f->SetFinalTargetPos(ZwV3d{3.2f, 0.0f, 0.0f}, 0.5f);
  // Set by hand because no update runs between the new final target and the calls below.
  f->m_seekTarget = ZwV3d{3.2f, 0.0f, 0.0f};
  ZwV3d target;
  bool blocked = false;
  // Called to make the machine pick up its current blocker, which the next line requires before
  // ReachedTarget() is asked.
  f->ModTargetPoint(target, f->m_seekTarget, kFrame, blocked);
  ASSERT_EQ(f->GetBlocker(), blocker);
  EXPECT_TRUE(f->ReachedTarget(f->m_seekTarget)) << "1.6 from it, within 2.0";
  EXPECT_FALSE(f->ReachedTarget(ZwV3d{4.5f, 0.0f, 0.0f})) << "outside the blocker the proximity holds";
  f->HandleStateMessage(Ctx(npc), kFrame, 0, F::kMsgCheckBlockerAtEnd, nullptr);
  // The message is handled outside an update, so one more step lets the parent take part before
  // its flags are read.
  Step(npc);
  EXPECT_NE((parent->seen | parent->GetInterruptFlags()) & F::kInterruptTargetInBlocker, 0u);
  finder->DeleteDynamicBlocker(blocker);
}

TEST_F(FollowPath, StrafeDirectionsKeepTheirSideAndTypeZeroHasNoDiagonals) {
  NPC* look = MakeNPC({0.0f, 0.0f, 10.0f});  // looking along +z
  // Builds a target 10 m away at the given angle from the look direction and returns the chosen
  // direction. The last argument is the previous direction, with STRAFEMOVEDIR_LAST standing for
  // none.
  auto dirTo = [&](float degrees, std::uint32_t gun, M::StrafeMoveDirType last) {
    const float r = degrees * 3.14159265f / 180.0f;
    // Moving at `degrees` from the look direction towards +x... the side
    // axis r = f x up points to -x, so positive side means -x.
    const ZwV3d target{-10.0f * std::sin(r), 0.0f, 10.0f * std::cos(r)};
    float angle = 0.0f;
    return M::GetStrafeMoveDirection(npc, gun, look, target, angle, last);
  };
  // ahead-cosine of 100 degrees is -0.17, 120 is -0.5, 125 is -0.57.
  EXPECT_EQ(dirTo(10.0f, 2, M::STRAFEMOVEDIR_LAST), M::STRAFEMOVEDIR_FORWARD);
  EXPECT_EQ(dirTo(45.0f, 2, M::STRAFEMOVEDIR_LAST), M::STRAFEMOVEDIR_FORWARD_RIGHT);
  EXPECT_EQ(dirTo(120.0f, 2, M::STRAFEMOVEDIR_LAST), M::STRAFEMOVEDIR_BACK_RIGHT);
  // The same 120 degrees gives back-right from nowhere but right when already moving right. This
  // overlap stops the animation from flickering when the angle hovers near a limit.
  EXPECT_EQ(dirTo(120.0f, 2, M::STRAFEMOVEDIR_RIGHT), M::STRAFEMOVEDIR_RIGHT) << "right holds to -0.57";
  EXPECT_EQ(dirTo(126.0f, 2, M::STRAFEMOVEDIR_RIGHT), M::STRAFEMOVEDIR_BACK_RIGHT);
  // ahead-cosine of 105 degrees is -0.26: right from nowhere, but back-right
  // turns to right again only above -0.2 (100 degrees, -0.17).
  EXPECT_EQ(dirTo(105.0f, 2, M::STRAFEMOVEDIR_LAST), M::STRAFEMOVEDIR_RIGHT);
  EXPECT_EQ(dirTo(105.0f, 2, M::STRAFEMOVEDIR_BACK_RIGHT), M::STRAFEMOVEDIR_BACK_RIGHT);
  EXPECT_EQ(dirTo(100.0f, 2, M::STRAFEMOVEDIR_BACK_RIGHT), M::STRAFEMOVEDIR_RIGHT);
  EXPECT_EQ(dirTo(170.0f, 2, M::STRAFEMOVEDIR_LAST), M::STRAFEMOVEDIR_BACK);
  // Negative angles mirror to the left side. Type 1 has diagonals as type 2 does.
  EXPECT_EQ(dirTo(-45.0f, 1, M::STRAFEMOVEDIR_LAST), M::STRAFEMOVEDIR_FORWARD_LEFT);
  // Type 0: forward above 0.707, sideways down to -0.707, back below.
  EXPECT_EQ(dirTo(40.0f, 0, M::STRAFEMOVEDIR_LAST), M::STRAFEMOVEDIR_FORWARD);
  // The cosine of 50 degrees is 0.64 and of 130 degrees -0.64, both within ±0.707 and so sideways.
  // At 40 and 140 degrees it is 0.77 and -0.77, which gives forward and back.
  EXPECT_EQ(dirTo(50.0f, 0, M::STRAFEMOVEDIR_LAST), M::STRAFEMOVEDIR_RIGHT);
  EXPECT_EQ(dirTo(130.0f, 0, M::STRAFEMOVEDIR_LAST), M::STRAFEMOVEDIR_RIGHT);
  EXPECT_EQ(dirTo(-140.0f, 0, M::STRAFEMOVEDIR_LAST), M::STRAFEMOVEDIR_BACK);
  // A value other than 0 makes any write to the angle show up.
  float angle = 0.25f;
  EXPECT_EQ(M::GetStrafeMoveDirection(npc, 2, nullptr, ZwV3d{1, 0, 0}, angle, M::STRAFEMOVEDIR_LAST),
            M::STRAFEMOVEDIR_FORWARD);
  EXPECT_FLOAT_EQ(angle, 0.25f) << "without a look-at target the angle is left";
  // Uses the same side convention as above: -x is right when looking along +z.
  EXPECT_EQ(M::GetSmoothStrafeDir(npc, look, ZwV3d{-5, 0, 5}), M::SMOOTHSTRAFEDIR_FRONT_RIGHT);
  EXPECT_EQ(M::GetSmoothStrafeDir(npc, look, ZwV3d{5, 0, -5}), M::SMOOTHSTRAFEDIR_BACK_LEFT);
}

TEST_F(FollowPath, StrafingEndsWhenTheLookAtTargetVanishes) {
  NPC* look = MakeNPC({0.0f, 0.0f, 10.0f});
  ASSERT_NE(Go({6.0f, 0.0f, 0.0f},
               [&](F& f) {
                 f.SetLookAtTarget(look);
                 f.SetStrafeWhilePathing(true);
               }),
            nullptr);
  ASSERT_NE(Child(), nullptr);
  EXPECT_TRUE(Child()->IsStrafing());
  // The machine must not keep using the deleted NPC. IsStrafing() has to turn false at once,
  // without an update in between.
  delete look;
  EXPECT_FALSE(Child()->IsStrafing());
  Step(npc);
  // Losing the look-at target ends the strafing but not the walk, so the child is still running.
  EXPECT_NE(Child(), nullptr);
}

TEST_F(FollowPath, TheBuilderKeepsATableThatExists) {
  const std::uint32_t id = StateMachineManager::GetStateTableIDFromName(F::kTableName);
  const auto* table = smManager->GetStateTableFromID(id);
  ASSERT_NE(table, nullptr);
  // An existing table counts as success, so calling the builder again returns true. The unchanged
  // pointer below shows that the first table was kept and not replaced.
  EXPECT_TRUE(F::BuildFollowPathToPositionTable());
  EXPECT_EQ(smManager->GetStateTableFromID(id), table) << "a second level registers nothing twice";
}

}  // namespace
