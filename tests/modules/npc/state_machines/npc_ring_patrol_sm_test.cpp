// The melee supporter's ring round its target, the patrol's steering and
// pacing on its graph, and the guard's crew detours, each run in its NPC's
// own tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/core/random.h"
#include "foundation/rand_float.h"
#include "framework/core/math_helpers.h"
#include "modules/npc/state_machines/chase_sm.h"
#include "modules/npc/state_machines/npc_child_machines.h"
#include "modules/npc/state_machines/npc_melee_supporter_sm.h"
#include "modules/npc/state_machines/npc_patrol_sm.h"
#include "modules/npc/state_machines/follow_sm.h"
#include "modules/npc/state_machines/turn_seek_state_machine.h"
#include "modules/player/player.h"
#include "gunfight_support.h"
#include "../../../navigation/graph_fixture.h"
#include "navigation/graph_manager.h"
#include "navigation/path_finder.h"
#include "physics/world_object_properties.h"
#include "modules/dialog/chatter_event.h"
#include "support/channel_reports.h"
#include "framework/core/event_handler.h"

namespace {

using TULM::Modules::ChaseSM;
using TULM::Modules::GuardObjectSM;
using TULM::Modules::NPCMeleeSupporterSM;
using TULM::Modules::NPCPatrolSM;
namespace M = TULM::Modules;

class RingPatrolWorld : public gunfighttest::GunfightWorld {
 protected:
  // The path follower draws from the engine's generator.
  void RegisterPlugins() override {
    GunfightWorld::RegisterPlugins();
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  // The supporter's band and circling draw from the runtime's generator:
  // every case starts it where a fresh program does, whatever ran before.
  void SetUp() override {
    PXD::RuntimeSrand(1);
    GunfightWorld::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(M::BuildNPCChildStateMachines());
    savedRandPos = RandTablePos;
  }
  void TearDown() override {
    RandTablePos = savedRandPos;
    NPCMeleeSupporterSM::SetSupporterDistRange(3.0f, 5.0f);
    if (player != nullptr) {
      if (npc != nullptr) npc->m_smTree.Clear();
      Destroy(player);
    }
    GunfightWorld::TearDown();
  }
  // The first table position whose value `pick` accepts.
  template <typename Pick>
  static int TablePos(Pick pick) {
    for (int i = 0; i < 1024; ++i)
      if (pick(Rand01Table[i])) return i;
    return -1;
  }
  std::uint32_t State() const { return Root() != nullptr ? Root()->GetCurrentStateIndex() : 0xFFu; }

  std::uint32_t savedRandPos = 0;
  M::Player* player = nullptr;
};

// --- the supporter ---

TEST_F(RingPatrolWorld, SupporterBandFromTheCombatConstants) {
  NPCMeleeSupporterSM::SetSupporterDistRange(2.0f, 6.0f);
  EXPECT_FLOAT_EQ(NPCMeleeSupporterSM::s_minDistanceSq, 4.0f);
  EXPECT_FLOAT_EQ(NPCMeleeSupporterSM::s_maxDistanceSq, 36.0f);
  EXPECT_FLOAT_EQ(NPCMeleeSupporterSM::s_runDistanceSq, 64.0f);
  EXPECT_FLOAT_EQ(NPCMeleeSupporterSM::s_avgDistanceSq, 16.0f);
}

TEST_F(RingPatrolWorld, SupporterAdvancesOnlyBeyondTheBandAndRetreatsOnlyWithin) {
  M::NPC* target = Target(ZwV3d{0, 0, 4.5f});
  auto* sm = Start<NPCMeleeSupporterSM>(NPCMeleeSupporterSM::kTableName);
  ASSERT_NE(sm, nullptr);
  EXPECT_NE(sm->m_flags & NPCMeleeSupporterSM::kFlagTargetIsCharacter, 0u);
  K().SetSituationFlag(M::SIT_ENEMYREACHABLE);
  for (int i = 0; i < 30; ++i) {
    const float dSq = sm->GetTargetDistanceSq();
    EXPECT_FLOAT_EQ(dSq, 20.25f);
    EXPECT_FALSE(sm->ShouldStartAdvance(dSq));
    EXPECT_FALSE(sm->ShouldStartRetreat(dSq));
    EXPECT_TRUE(sm->ShouldStartAdvance(26.01f)) << "every draw is below 1.01";
    EXPECT_FALSE(sm->ShouldContinueRetreat(17.01f));
  }
  K().ClearSituationFlag(M::SIT_ENEMYREACHABLE);
  EXPECT_FALSE(sm->ShouldStartAdvance(26.01f)) << "an unreachable enemy is not chased";
  EXPECT_FALSE(sm->ShouldContinueAdvance(26.01f));
  // Near the target with the way back free it backs off.
  target->SetPosition(ZwV3d{0, 0, 2.0f});
  EXPECT_TRUE(sm->ShouldStartRetreat(sm->GetTargetDistanceSq()));
  Step();
  Step();
  EXPECT_EQ(State(), 3u) << "retreat";
}

TEST_F(RingPatrolWorld, SupporterIdleAnimationsByDraw) {
  Target(ZwV3d{0, 0, 4.5f});
  auto* sm = Start<NPCMeleeSupporterSM>(NPCMeleeSupporterSM::kTableName);
  ASSERT_NE(sm, nullptr);
  const int low = TablePos([](float v) { return v < 1.0f / 6.0f; });
  const int mid = TablePos([](float v) { return v > 0.5f && v < 1.0f; });
  const int one = TablePos([](float v) { return v == 1.0f; });
  ASSERT_GE(low, 0);
  ASSERT_GE(mid, 0);
  RandTablePos = static_cast<std::uint32_t>(low);
  EXPECT_EQ(sm->GetMeleeSupporterIdleAnim(), 0xCD15B392u);
  RandTablePos = static_cast<std::uint32_t>(mid);
  EXPECT_EQ(sm->GetMeleeSupporterIdleAnim(), 0x19DD0A83u);
  if (one >= 0) {
    RandTablePos = static_cast<std::uint32_t>(one);
    EXPECT_EQ(sm->GetMeleeSupporterIdleAnim(), 0x14737E13u);
  }
  npc->SetBehaviorFlag(M::Sentient::kBehaviorItemDrawn, true);
  RandTablePos = static_cast<std::uint32_t>(low);
  EXPECT_EQ(sm->GetMeleeSupporterIdleAnim(), 0xAD065EFEu);
  RandTablePos = static_cast<std::uint32_t>(mid);
  EXPECT_EQ(sm->GetMeleeSupporterIdleAnim(), 0xAD065EFFu);
}

// With the left sector taken a circle goes right; with both taken it idles on.
TEST_F(RingPatrolWorld, SupporterCirclesIntoAFreeSector) {
  M::NPC* target = Target(ZwV3d{0, 0, 4.5f});
  npc->m_attackerClaim.m_pTarget = target;
  npc->m_attackerClaim.m_mySector = 0;
  auto* sm = Start<NPCMeleeSupporterSM>(NPCMeleeSupporterSM::kTableName);
  ASSERT_NE(sm, nullptr);
  struct Case {
    bool leftTaken, rightTaken;
    std::uint32_t expected;
  };
  for (const Case& c : {Case{true, false, NPCMeleeSupporterSM::kFlagCircleRight},
                        Case{false, false, NPCMeleeSupporterSM::kFlagCircleLeft}, Case{true, true, 0u}}) {
    target->m_attackerInfo.m_sectors[1] = c.leftTaken ? 1 : 0;
    target->m_attackerInfo.m_sectors[11] = c.rightTaken ? 1 : 0;
    EXPECT_EQ(sm->IsLeftBlocked(), c.leftTaken);
    EXPECT_EQ(sm->IsRightBlocked(), c.rightTaken);
    std::uint32_t seen = 0;
    sm->InitSupporterIdle();  // its clip is refused, so counts as played
    for (int i = 0; i < 200 && seen == 0; ++i) {
      sm->UpdateSupporterIdle();
      seen = sm->m_flags & NPCMeleeSupporterSM::kMoveFlags;
    }
    EXPECT_EQ(seen, c.expected) << c.leftTaken << c.rightTaken;
  }
  // In the machine: a circle lasts 1 to 2 s and ends once its sector is taken.
  target->m_attackerInfo.m_sectors[1] = 0;
  target->m_attackerInfo.m_sectors[11] = 1;
  for (int i = 0; i < 400 && State() != 4u; ++i) Step();
  ASSERT_EQ(State(), 4u) << "circleLeft";
  EXPECT_GE(sm->m_circleDurationSec, 1.0f);
  EXPECT_LE(sm->m_circleDurationSec, 2.0f);
  target->m_attackerInfo.m_sectors[1] = 1;
  Step();
  EXPECT_EQ(State(), 1u) << "back to idle";
}

TEST_F(RingPatrolWorld, SupporterEndsWhenTheTargetChangesFromAnyState) {
  for (float distance : {4.5f, 2.0f}) {
    M::NPC* target = Target(ZwV3d{0, 0, distance});
    M::NPC* other = MakeNPC(ZwV3d{5, 0, 0});
    Start<NPCMeleeSupporterSM>(NPCMeleeSupporterSM::kTableName);
    Step();
    Step();
    ASSERT_NE(Root(), nullptr);
    EXPECT_EQ(State(), distance < 3.0f ? 3u : 1u);
    npc->m_EOITarget = other;
    Step();
    EXPECT_EQ(Root(), nullptr) << distance;
    (void)target;
  }
  Target(ZwV3d{0, 0, 4.5f});
  Start<NPCMeleeSupporterSM>(NPCMeleeSupporterSM::kTableName);
  npc->m_EOITarget = nullptr;
  Step();
  EXPECT_EQ(Root(), nullptr) << "no target at all";
}

// The chase walks within the run distance and runs beyond it.
TEST_F(RingPatrolWorld, SupporterSetsUpItsChase) {
  for (float distance : {6.0f, 9.0f}) {
    M::NPC* target = Target(ZwV3d{0, 0, distance});
    auto* sm = Start<NPCMeleeSupporterSM>(NPCMeleeSupporterSM::kTableName);
    ASSERT_NE(sm, nullptr);
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = npc;
    auto* chase = static_cast<ChaseSM*>(smManager->CreateStateMachineFromTableID(
        TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName(ChaseSM::kTableName), &params));
    ASSERT_NE(chase, nullptr);
    sm->InitializeChild(*chase);
    EXPECT_EQ(chase->m_pNPC.Get(), npc);
    EXPECT_EQ(chase->m_pChaseTarget.Get(), target);
    EXPECT_EQ((chase->m_flags & ChaseSM::CHASE_FLAG_WALK) != 0, distance < 8.0f) << distance;
    delete chase;
    npc->m_smTree.Clear();
  }
}

// --- the patrol ---

TEST_F(RingPatrolWorld, PatrolNeverChoosesItsPreviousNode) {
  TULM::Framework::Navigation::GraphClient& client = npc->m_GraphClient;
  TULM::Framework::Navigation::Graph::NodeHandle none;
  EXPECT_EQ(NPCPatrolSM::NodeEvalCallback(client, none, client.GetNode(TULM::Framework::Navigation::GraphClient::PREVIOUS_NODE)),
            0);
}

TEST_F(RingPatrolWorld, PatrolWithoutAGraphIdlesForGood) {
  auto* sm = Start<NPCPatrolSM>(NPCPatrolSM::kTableName);
  ASSERT_NE(sm, nullptr);
  for (int i = 0; i < 200; ++i) Step(0.1f);
  EXPECT_EQ(State(), 3u) << "idle";
  EXPECT_FALSE(static_cast<bool>(sm->m_startNodeHandle));
  EXPECT_FLOAT_EQ(sm->m_nextPathTime, -1.0f);
}

// Ahead and a little to one side: the NPC steers to the other side with the
// strength 1 - distance; behind it (towards its next node) nothing.
TEST_F(RingPatrolWorld, PatrolSteersRoundWhatIsAhead) {
  auto* sm = Start<NPCPatrolSM>(NPCPatrolSM::kTableName);
  ASSERT_NE(sm, nullptr);
  sm->m_targetDir = ZwV3d{0, 0, 10};
  sm->m_goalDir = sm->m_targetDir;
  M::NPC* ahead = MakeNPC(ZwV3d{0.1f, 0, 0.49f});
  ZwV3d out;
  sm->FindAvoidVector(*ahead, out, 0.5f, sm->m_avoidBuffer);
  const ZwV3d d{0.1f, 0, 0.49f};
  const ZwV3d s{1.5f * d.z, 0, -1.5f * d.x};  // buffer x (up x d)
  EXPECT_NEAR(out.x, 0.5f * (d.x - s.x), 1e-5f);
  EXPECT_NEAR(out.z, 0.5f * (d.z - s.z), 1e-5f);
  EXPECT_LT(out.x, 0.0f) << "away from the side the character stands on";
  M::NPC* behind = MakeNPC(ZwV3d{0, 0, -0.8f});
  sm->FindAvoidVector(*behind, out, 0.8f, sm->m_avoidBuffer);
  EXPECT_FLOAT_EQ(TULM::ZwV3dLengthSquared(out), 0.0f);
  // Without a phantom the move keeps no direction.
  sm->UpdateMove();
  EXPECT_FLOAT_EQ(TULM::ZwV3dLengthSquared(sm->m_avoidDir), 0.0f);
}

// The graph client waits (speed -1) while the NPC lags more than its frame's
// step plus 0.5 m behind it.
TEST_F(RingPatrolWorld, PatrolPacesTheGraphClient) {
  auto* sm = Start<NPCPatrolSM>(NPCPatrolSM::kTableName);
  ASSERT_NE(sm, nullptr);
  TULM::Framework::Navigation::GraphClient& client = npc->m_GraphClient;
  for (float gap : {0.3f, 2.0f}) {
    client.m_Pos[0] = gap, client.m_Pos[1] = 0.0f, client.m_Pos[2] = 0.0f;
    sm->UpdatePatrol(kStep);
    if (gap < 0.5f)
      EXPECT_FLOAT_EQ(client.m_Speed, 0.5f) << "a standing NPC lets it walk at 0.5 m/s";
    else
      EXPECT_FLOAT_EQ(client.m_Speed, -1.0f);
  }
}

// A patrol over a graph of its own: a graph without the patrol flag is never
// walked; with it the NPC walks to the nearest node, and a walk that fails
// is tried again only 5 s after it began.
class RingPatrolGraphWorld : public RingPatrolWorld {
 protected:
  void SetUp() override {
    RingPatrolWorld::SetUp();
    if (HasFatalFailure()) return;
    graphs = std::make_unique<TULM::Framework::Navigation::GraphManager>(nullptr, 100);
    finder = std::make_unique<TULM::Framework::Navigation::PathFinder>(nullptr, 16, 16, 16, 2000, 2000);
    quillmoor::writers::GraphDesc d;
    navtest::SetGuid(d, 0x9A7);
    d.nodes = {navtest::At(0, 0, 6), navtest::At(10, 0, 6), navtest::At(0, 0, 16)};
    navtest::Link(d, 0, 1);
    navtest::Link(d, 0, 2);
    d.rtree = true;
    graph = std::make_unique<navtest::LoadedGraph>(d);
    ASSERT_NE(graph->Get(), nullptr);
    graphs->AddGraph(graph->Get());
    npc->m_GraphID = graph->Get()->GetGuid();
  }
  void TearDown() override {
    if (npc != nullptr) npc->m_smTree.Clear();
    while (graphs && graphs->GetGraphCount() > 0) graphs->RemoveGraph(graphs->GetGraph(0));
    RingPatrolWorld::TearDown();
    finder.reset();
    graph.reset();
    graphs.reset();
  }
  // The graph's flag word lives in the test's own image.
  void SetGraphFlags(std::uint16_t flags) {
    const_cast<BE<std::uint16_t>&>(graph->Get()->GetHeader().m_bmGraphFlags) = flags;
  }

  std::unique_ptr<TULM::Framework::Navigation::GraphManager> graphs;
  std::unique_ptr<TULM::Framework::Navigation::PathFinder> finder;
  std::unique_ptr<navtest::LoadedGraph> graph;
};

TEST_F(RingPatrolGraphWorld, PatrolWalksOnlyAFlaggedGraph) {
  SetGraphFlags(0);
  auto* sm = Start<NPCPatrolSM>(NPCPatrolSM::kTableName);
  ASSERT_NE(sm, nullptr);
  for (int i = 0; i < 20; ++i) Step(0.1f);
  EXPECT_EQ(State(), 3u) << "an unflagged graph: idle for good";
  EXPECT_FALSE(static_cast<bool>(sm->m_startNodeHandle));
  npc->m_smTree.Clear();

  SetGraphFlags(NPCPatrolSM::kGraphFlagPatrol);
  sm = Start<NPCPatrolSM>(NPCPatrolSM::kTableName);
  ASSERT_NE(sm, nullptr);
  Step();
  Step();
  ASSERT_TRUE(static_cast<bool>(sm->m_startNodeHandle));
  const ZwV3d* start = sm->m_startNodeHandle.GetPosition();
  ASSERT_NE(start, nullptr);
  EXPECT_FLOAT_EQ(start->z, 6.0f) << "the nearest node ahead";
  EXPECT_EQ(State(), 4u) << "pathToGraph";
  const float began = sm->m_nextPathTime - NPCPatrolSM::kRetryDelaySec;
  // The walk gets stuck: back to idle, and no new walk before 5 s have passed.
  npc->m_characterFlags.mFlags |= M::NPC::kCharMovementBlocked;
  Step();
  EXPECT_EQ(State(), 3u) << "idle";
  npc->m_characterFlags.mFlags &= ~M::NPC::kCharMovementBlocked;
  while (static_cast<float>(TULM::Time::g_simTimeElapsedMSec) * 0.001f < began + 4.8f) {
    Step(0.1f);
    ASSERT_EQ(State(), 3u);
  }
  for (int i = 0; i < 5; ++i) Step(0.1f);
  EXPECT_EQ(State(), 4u) << "walking again after 5 s";
}

// On the graph the look-ahead box finds a character standing 0.5 m ahead and
// a little to the left through its proxy and steers the NPC to the right;
// one standing behind leaves the way as it was.
TEST_F(RingPatrolGraphWorld, PatrolLookaheadFindsCharactersAhead) {
  SetGraphFlags(NPCPatrolSM::kGraphFlagPatrol);
  auto* sm = Start<NPCPatrolSM>(NPCPatrolSM::kTableName);
  ASSERT_NE(sm, nullptr);
  Step();
  ASSERT_TRUE(static_cast<bool>(sm->m_startNodeHandle));
  M::NPC* ahead = MakeNPC(ZwV3d{0.1f, 0, 0.49f});
  sm->InitPatrol();
  ASSERT_NE(sm->m_pLookaheadPhantom, nullptr);
  sm->m_targetDir = ZwV3d{0, 0, 10};
  sm->m_goalDir = sm->m_targetDir;
  sm->UpdateMove();
  bool listed = false;
  for (int i = 0; i < sm->m_pLookaheadPhantom->getNumOverlappingCollidables(); ++i)
    listed = listed || TULM::Havok::GetEntity(sm->m_pLookaheadPhantom->getOverlappingCollidable(i)) == ahead;
  EXPECT_TRUE(listed) << "the character's proxy is in the box";
  EXPECT_LT(sm->m_avoidDir.x, -0.5f) << "steered away from the character on the left";
  ahead->SetPosition(ZwV3d{0, 0, -0.8f});
  sm->UpdateMove();
  EXPECT_NEAR(sm->m_avoidDir.z, 1.0f, 1e-5f) << "nothing ahead: straight for the next node";
  // Turned and tilted, the box is still the one round the eight corners.
  ZwMatrix m = *npc->GetMatrix();
  const float a = 0.6f, b = 0.2f;
  m.right = {std::cos(a), 0.0f, -std::sin(a)};
  m.up = {std::sin(a) * std::sin(b), std::cos(b), std::cos(a) * std::sin(b)};
  m.at = {std::sin(a) * std::cos(b), -std::sin(b), std::cos(a) * std::cos(b)};
  m.pos = {3.0f, 0.5f, -2.0f};
  npc->SetMatrixNoScale(m);
  sm->UpdateMove();
  const ZwMatrix& placed = *npc->GetMatrix();
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (const ZwV3d& c : NPCPatrolSM::kNpcPatrolSMLookaheadPhantomBox) {
    ZwV3d w;
    ZwV3dTransformPoint(&w, &c, &placed);
    const float p[3] = {w.x, w.y, w.z};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
  const hkAabb& box = sm->m_pLookaheadPhantom->getAabb();
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(box.m_min(k), lo[k], 1e-5f) << "axis " << k;
    EXPECT_NEAR(box.m_max(k), hi[k], 1e-5f) << "axis " << k;
  }
}

// Patrol and guard conceal a drawn gun when the NPC's setting asks for it,
// and never draw one against it; the guard holsters only without an enemy.
TEST_F(RingPatrolWorld, PatrolAndGuardConcealTheGunAsTheSettingAsks) {
  struct Case {
    bool gun, drawn, conceal, enemy;
    bool holster;
  };
  const Case cases[] = {
      {true, true, true, false, true},    {true, true, false, false, false}, {true, false, true, false, false},
      {false, false, true, false, false}, {true, true, true, true, false},
  };
  for (const Case& c : cases) {
    npc->m_smTree.Clear();
    if (c.gun && npc->GetActiveGun() == nullptr) GiveGun(12, 12, 0, true);
    if (!c.gun && npc->GetActiveGun() != nullptr) npc->SetActiveItem(nullptr);
    npc->SetBehaviorFlag(M::Sentient::kBehaviorItemDrawn, c.drawn);
    if (c.conceal)
      npc->m_combatNPCFlags |= M::CombatNPC::kFlagConcealWeapon;
    else
      npc->m_combatNPCFlags &= ~M::CombatNPC::kFlagConcealWeapon;
    if (c.enemy)
      K().SetSituationFlag(M::SIT_HASENEMY);
    else
      K().ClearSituationFlag(M::SIT_HASENEMY);
    using SM = TULM::StateMachineSys::StateMachine;
    auto* patrol = Start<NPCPatrolSM>(NPCPatrolSM::kTableName);
    ASSERT_NE(patrol, nullptr);
    const auto ptest = [&](std::uint32_t id) { return static_cast<SM*>(patrol)->CheckTransition(Ctx(), kStep, id, nullptr); };
    const std::string which = std::string("gun ") + (c.gun ? "1" : "0") + " drawn " + (c.drawn ? "1" : "0") +
                              " conceal " + (c.conceal ? "1" : "0") + " enemy " + (c.enemy ? "1" : "0");
    if (!c.enemy) {
      EXPECT_EQ(ptest(NPCPatrolSM::kTestPatrolHolster), c.holster) << which;
    }
    if (c.conceal) {
      EXPECT_FALSE(ptest(NPCPatrolSM::kTestPatrolDraw)) << which;
    }
    npc->m_smTree.Clear();
    auto* guard = Start<GuardObjectSM>(GuardObjectSM::kTableName);
    ASSERT_NE(guard, nullptr);
    const auto gtest = [&](std::uint32_t id) { return static_cast<SM*>(guard)->CheckTransition(Ctx(), kStep, id, nullptr); };
    EXPECT_EQ(gtest(GuardObjectSM::kTestGuardHolsterNeeded), c.holster) << which;
    if (c.conceal) {
      EXPECT_FALSE(gtest(GuardObjectSM::kTestGuardDraw)) << which;
    }
  }
}

// The combat NPC's post-spawn makes it a patroller only when its graph
// carries the patrol flag.
TEST_F(RingPatrolGraphWorld, PostSpawnMarksAPatrollerByItsGraph) {
  PXD::CEventId postSpawn;
  PXD::CEventHandler::RegisterMsg(postSpawn, "iMsgPostSpawnInitialize");
  for (const std::uint16_t flags : {std::uint16_t{0}, NPCPatrolSM::kGraphFlagPatrol}) {
    SetGraphFlags(flags);
    npc->m_flags ^= M::NPC::kFlagPatrolGraph;  // whatever it was, it is decided again
    PXD::CEventHandler::SendMsgToEventHandler(postSpawn, npc, nullptr);
    EXPECT_EQ((npc->m_flags & M::NPC::kFlagPatrolGraph) != 0, flags != 0) << "graph flags " << flags;
  }
  npc->m_GraphID = TULM::Common::guid128_t(0, 0, 0, 0x5A1);
  PXD::CEventHandler::SendMsgToEventHandler(postSpawn, npc, nullptr);
  EXPECT_EQ(npc->m_flags & M::NPC::kFlagPatrolGraph, 0u) << "a graph that is missing";
  PXD::CEventHandler::UnRegisterMsg(postSpawn);
}

// --- the guard ---

TEST_F(RingPatrolWorld, CrewWaitsWhileThePlayerIsInASafehouse) {
  player = MakePlayer();
  ASSERT_NE(player, nullptr);
  player->m_fActiveItemDrawnTimer = -1.0f;  // no reason to draw
  npc->m_combatNPCFlags |= M::CombatNPC::kFlagHiredCrew;
  K().GetCombatControl().SetGuardObject(player);
  K().GetCombatControl().m_Flags |= M::CombatControl::kTetheredGuard;  // an untethered guard in range ends
  player->m_PlayerFlags[0] |= GuardObjectSM::kPlayerInSafehouse;
  Start<GuardObjectSM>(GuardObjectSM::kTableName);
  for (int i = 0; i < 5; ++i) {
    Step();
    ASSERT_NE(Root(), nullptr);
    EXPECT_EQ(State(), 9u) << "guardObjectInSafehouse, update " << i;
  }
  player->m_PlayerFlags[0] &= ~GuardObjectSM::kPlayerInSafehouse;
  Step();
  EXPECT_NE(State(), 9u);
}

// A crew member holsters a drawn gun with no ranged attack and draws its
// best gun when one becomes valid; the tests are crew only.
TEST_F(RingPatrolWorld, CrewHolstersAndDrawsByTheRangedAttack) {
  GiveGun(12, 12, 0, true);
  auto* sm = Start<GuardObjectSM>(GuardObjectSM::kTableName);
  ASSERT_NE(sm, nullptr);
  using SM = TULM::StateMachineSys::StateMachine;
  const auto test = [&](std::uint32_t id) { return static_cast<SM*>(sm)->CheckTransition(Ctx(), kStep, id, nullptr); };
  EXPECT_FALSE(test(GuardObjectSM::kTestGuardCrewHolster)) << "not crew";
  npc->m_combatNPCFlags |= M::CombatNPC::kFlagHiredCrew;
  EXPECT_EQ(test(GuardObjectSM::kTestGuardCrewHolster), !npc->ValidRangedAttack());
  npc->SetBehaviorFlag(M::Sentient::kBehaviorItemDrawn, false);
  EXPECT_FALSE(test(GuardObjectSM::kTestGuardCrewHolster));
  EXPECT_EQ(test(GuardObjectSM::kTestGuardCrewDraw), npc->ValidRangedAttack());
  // The teleport request is taken once.
  npc->m_combatNPCFlags |= M::CombatNPC::kCombatFlagCrewTeleport;
  EXPECT_TRUE(test(GuardObjectSM::kTestGuardCrewTeleport));
  EXPECT_FALSE(test(GuardObjectSM::kTestGuardCrewTeleport));
}

// "crewTeleport" places the crew member near the player, faded out to fade
// in again; with nowhere to go (here: no player) a hired member says he
// cannot get there, one not hired says nothing.
TEST_F(RingPatrolWorld, CrewTeleportPlacesTheMemberOrSaysHeCannot) {
  npc->SetPosition(ZwV3d{30.0f, 0.0f, 2.0f});
  npc->SetAlpha(1.0f);  // faded in
  const std::string cannot = "chatter " + std::to_string(M::eCHATTER_MESSAGE_CREW_CANT_NAV_TO_PLAYER) + ", ";
  for (const bool hired : {false, true}) {
    if (hired) npc->m_combatNPCFlags |= M::CombatNPC::kFlagHiredCrew;
    qmtest::ChannelReports lines(M::Sentient::ReportChannel());
    Step();  // the chatter's filters keep time
    npc->HandleCrewTeleport();
    EXPECT_EQ(lines.text.find(cannot) != std::string::npos, hired) << lines.text;
    EXPECT_FLOAT_EQ(npc->GetPosition().x, 30.0f);
    EXPECT_FLOAT_EQ(npc->GetAlpha(), 1.0f);
  }
  player = MakePlayer();
  ASSERT_NE(player, nullptr);
  npc->HandleCrewTeleport();
  const ZwV3d at = TULM::ZwV3dSub(npc->GetPosition(), player->GetPosition());
  EXPECT_NEAR(std::sqrt(at.x * at.x + at.z * at.z), player->m_fCrewTeleportDistFromPlayer, 1e-4f) << "beside the player";
  EXPECT_FLOAT_EQ(npc->GetAlpha(), 0.0f) << "fades in where he is put";
}

// A guard follows what it guards; when the chase fails it walks to a point
// in range ("guardFind") and stands there facing it ("guardIdle"); out of
// range for more than 1 s it follows again. A guarded entity that is
// deleted leaves no pointer behind: the guard then just stands.
TEST_F(RingPatrolWorld, GuardFollowsReturnsAndStandsFacingWhatItGuards) {
  M::NPC* post = MakeNPC(ZwV3d{0, 0, 3.0f});
  M::CombatControl& control = K().GetCombatControl();
  control.SetGuardObject(post);
  control.SetGuardRangeSquared(25.0f);
  control.m_Flags |= M::CombatControl::kTetheredGuard;  // an untethered guard in range ends
  auto* sm = Start<GuardObjectSM>(GuardObjectSM::kTableName);
  ASSERT_NE(sm, nullptr);
  Step();
  ASSERT_EQ(State(), 4u) << "guardObject";
  auto* follow = dynamic_cast<M::FollowSM*>(sm->GetFirstChild());
  ASSERT_NE(follow, nullptr);
  EXPECT_EQ(follow->m_pFollowTarget.Get(), post);
  sm->SetInterruptFlag(0x20);  // the follow's chase found no way
  Step();
  ASSERT_EQ(State(), 6u) << "guardFind";
  EXPECT_FALSE(sm->m_toPoint);
  npc->m_smTree.Clear();
  sm = Start<GuardObjectSM>(GuardObjectSM::kTableName);
  Step();
  sm->SetInterruptFlag(0x20);
  Step();
  // The walk to the point ends: its machine is taken out and deleted.
  while (sm->GetFirstChild() != nullptr && State() == 6u) {
    TULM::StateMachineSys::StateMachine* walk = sm->GetFirstChild();
    sm->RemoveChild(walk);
    delete walk;
  }
  Step();
  ASSERT_EQ(State(), 7u) << "guardIdle once the walk is over";
  auto* turn = dynamic_cast<M::TurnSeekStateMachine*>(sm->GetFirstChild());
  ASSERT_NE(turn, nullptr);
  EXPECT_EQ(turn->m_EOITarget.m_pentity.Get(), post) << "facing what it guards";
  npc->SetPosition(ZwV3d{0, 0, 12.0f});  // out of range
  for (int i = 0; i < 15; ++i) Step();
  EXPECT_EQ(State(), 7u) << "not yet a second";
  for (int i = 0; i < 10; ++i) Step();
  EXPECT_EQ(State(), 4u) << "following again";
  delete post;
  EXPECT_EQ(control.GetGuardObject(), nullptr);
  Step();
  EXPECT_EQ(State(), 7u) << "nothing to guard and no tether point: it just stands";
}

// Within half the guard range of the guard point the walk there is over.
TEST_F(RingPatrolWorld, GuardPointReachedAtHalfItsRange) {
  M::NPC* post = MakeNPC(ZwV3d{0, 0, 3.0f});
  M::CombatControl& control = K().GetCombatControl();
  control.SetGuardObject(post);
  control.SetGuardRangeSquared(25.0f);
  auto* sm = Start<GuardObjectSM>(GuardObjectSM::kTableName);
  ASSERT_NE(sm, nullptr);
  using SM = TULM::StateMachineSys::StateMachine;
  const auto test = [&](std::uint32_t id) { return static_cast<SM*>(sm)->CheckTransition(Ctx(), kStep, id, nullptr); };
  ZwV3d point;
  ASSERT_TRUE(control.GetGuardPoint(point));
  npc->SetPosition(ZwV3d{point.x, point.y, point.z - 2.4f});
  EXPECT_TRUE(test(GuardObjectSM::kTestGuardNearPoint)) << "5.76 < 6.25";
  npc->SetPosition(ZwV3d{point.x, point.y, point.z - 2.6f});
  EXPECT_FALSE(test(GuardObjectSM::kTestGuardNearPoint));
  control.SetGuardObject(nullptr);
  EXPECT_TRUE(test(GuardObjectSM::kTestGuardNoObject));
  EXPECT_TRUE(post != nullptr);
}

}  // namespace
