/*
 * Runs an NPC's search for an enemy as two state tables plus the code behind their ids. The Build
 * functions register the tables; states send message ids to HandleStateMessage, CheckTransition
 * answers the tests that move between states, and InitializeChild hands data to the child machine
 * that turns, walks or draws. m_pathPos carries the goal: kMsgChooseWalkGoal or kMsgReturnEnter
 * writes it, the range tests check it and the follow-path child walks to it. The search table runs
 * the ambush table as a child and takes the end of that child as an enemy found. Both machines
 * read alert state, situation flags and target from m_pCombatKnowledge.
 */
#include "modules/npc/state_machines/search_sm.h"

#include <cmath>

#include "foundation/rand_float.h"
#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/item/item.h"
#include "modules/npc/can_reach_node_visitor.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/cover_sm.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "modules/npc/state_machines/gun_handling_sm.h"
#include "modules/npc/state_machines/turn_seek_state_machine.h"
#include "modules/player/player.h"
#include "physics/havok_manager.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Modules {

namespace {

ZwV3d Add(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x + b.x, a.y + b.y, a.z + b.z}; }

using Framework::Navigation::Graph;
using Framework::Navigation::GraphClient;
using StateMachineSys::StateMachineManager;

constexpr int kBehaviorFiring = 0;
constexpr int kBehaviorItemDrawn = 9;
constexpr int kBehaviorInCover = 35;
constexpr float kTurnRate = 12.566371f;
constexpr float kBeginDelay = 1.1f;
constexpr float kIdleTime = 1.5f;
constexpr float kRandomWalkPause = 3.0f;
constexpr float kWalkSettle = 0.1f;
constexpr float kCalmSearchTime = 2.0f;
constexpr float kCalmPlayerTime = 30.0f;
constexpr float kGuardScatterShare = 0.7f;
constexpr std::uint32_t kGraphClientSearching = 0x2;
constexpr std::uint32_t kChatterFlagsEnterSearch = 0x10;

// With no player this is false, so the investigate lines that depend on it stay silent.
bool PlayerIsCalm() {
  Player* player = GetFirstPlayer();
  return player != nullptr && !player->HasRecentlyBeenInCombat(kCalmPlayerTime);
}

void Say(CombatNPC* npc, std::uint32_t event, std::uint32_t flags) {
  if (npc != nullptr) npc->PlayChatterEvent(event, flags, VoiceoverStatusCallbackFunctor());
}

// The row of the walk and failed-search tables: -1 for none.
int GunRow(CombatNPC* npc) {
  // Row 0 also serves an NPC that has nothing drawn. A drawn item without an active gun shares row
  // 1 with gun type 1. A gun type outside 1 to 3 gives -1, which callers must test before they
  // index a table.
  if (npc == nullptr || !npc->GetBehaviorFlag(kBehaviorItemDrawn)) return 0;
  Gun* gun = npc->GetActiveGun();
  if (gun == nullptr) return 1;
  switch (gun->GetGunAnimType()) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    default: return -1;
  }
}

// Both tables hold four entries because GunRow yields 0 to 3; another row there needs an entry in
// each of them.
constexpr std::uint32_t kSearchWalkAnims[4] = {0xB698CD03, 0xD8761054, 0x2B838CDF, 0x202D9707};
constexpr std::uint32_t kSearchFailedAnims[4] = {0xF273B21A, 0x1450F56B, 0x675E71F6, 0x5C087C1E};

}  // namespace

std::uint32_t GetSearchFailedAnim(CombatNPC* npc) {
  const int row = GunRow(npc);
  return row < 0 ? 0u : kSearchFailedAnims[row];
}

// --- SearchSM ---

bool SearchSM::BuildSearchStateTable() {
  // The manager must exist first, since it supplies the builder's allocator. A repeated call finds
  // the table registered and returns true without building it again.
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder b(kTableName, StateMachineManager::GetSingletonPtr()->GetStateMachineAllocator());
  // A name's place in this list is its index in s below: s[4] is searchPos and s[12] is endSearch.
  // Transitions refer to states by these strings, so a renamed state must be changed in its
  // transitions too.
  const char* names[13] = {"init",         "ambush",          "beginSearch", "drawGun",         "searchPos",
                           "searchFail",   "searchRandom",    "searchResetInit", "searchIdle", "done",
                           "doneNoEnemySighted", "returnToStart", "endSearch"};
  Framework::SMBuilderState* s[13];
  for (int i = 0; i < 13; ++i) {
    s[i] = b.AddState(names[i], -1);
    if (s[i] == nullptr) return false;
  }
  constexpr auto kNoPath = Framework::InterruptableStateMachine::kTestInterruptConsumed;
  s[0]->AddEnterMessage(kMsgEnterSearchChatter);
  s[0]->AddEnterMessage(kMsgSearchInit);
  // The ambush test stands ahead of kTestAlways, which leaves beginSearch as the fallback for an
  // NPC that is not lying in wait.
  s[0]->AddTransition("ambush", kTestAmbusher);
  s[0]->AddTransition("beginSearch", StateMachineSys::kTestAlways);
  s[1]->AddChild(AmbushSM::kTableName, true);
  // Calm is listed before the two ways to "done", so an ambush that fizzles out ends as a failed
  // search, while one that ends by itself raises the alert.
  s[1]->AddTransition("doneNoEnemySighted", kTestCalmAgain);
  s[1]->AddTransition("done", kTestEnemyFound);
  s[1]->AddTransition("done", StateMachineSys::kTestNoChildren);
  // This state picks the goal while the child turns the NPC. kTestSearchHere is the narrower case
  // of kTestWalkToPos and is listed first; otherwise an NPC without a usable node would walk
  // instead of searching on the spot.
  s[2]->AddEnterMessage(kMsgSearchingOn);
  s[2]->AddEnterMessage(kMsgChooseWalkGoal);
  s[2]->AddExitMessage(kMsgBeginSearchExit);
  s[2]->AddExitMessage(kMsgSearchingOff);
  s[2]->AddChild(TurnSeekStateMachine::kTurnToPositionTable, true);
  s[2]->AddTransition("done", kTestEnemyFound);
  s[2]->AddTransition("drawGun", kTestDrawGun);
  s[2]->AddTransition("searchResetInit", kTestSearchHere);
  s[2]->AddTransition("searchPos", kTestWalkToPos);
  s[2]->AddTransition("doneNoEnemySighted", kTestCalmAgain);
  s[3]->AddEnterMessage(kMsgSearchingOn);
  s[3]->AddExitMessage(kMsgSearchingOff);
  s[3]->AddChild(DrawGunSM::kTableName, false);
  // This test does not wait for the child, so a missing search node ends the state even while the
  // gun is being drawn. The three tests after it hold only once the child is gone.
  s[3]->AddTransition("doneNoEnemySighted", kTestNoSearchNode);
  s[3]->AddTransition("done", kTestCombatFound);
  s[3]->AddTransition("searchResetInit", kTestNodeOutOfRange);
  s[3]->AddTransition("searchPos", kTestSearchChildDone);
  s[4]->AddEnterMessage(kMsgSearchPosEnter);
  s[4]->AddUpdateMessage(kMsgSearchPosUpdate);
  s[4]->AddChild(FollowPathStateMachine::kTableName, true);
  // A goal out of bounds, a stuck NPC and a path that cannot be found all lead to searchResetInit,
  // the last one by way of searchFail. The search then goes on from where the NPC stands.
  s[4]->AddTransition("searchResetInit", kTestBadGoalOrStuck);
  s[4]->AddTransition("beginSearch", kTestCombatLost);
  s[4]->AddIntTransition("searchFail", kNoPath, kInterruptNoPath, 0);
  s[4]->AddTransition("done", kTestEnemyFound);
  s[4]->AddTransition("searchRandom", kTestWalkEnded);
  s[4]->AddTransition("beginSearch", kTestNewDisturbance);
  // A pass-through state: it exists to send its one message, then moves straight on.
  s[5]->AddEnterMessage(kMsgSearchFail);
  s[5]->AddTransition("searchResetInit", StateMachineSys::kTestAlways);
  s[6]->AddEnterMessage(kMsgChooseWalkGoal);
  s[6]->AddEnterMessage(kMsgRandomEnter);
  s[6]->AddExitMessage(kMsgRandomExit);
  s[6]->AddChild(FollowPathStateMachine::kTableName, true);
  // The walk counter goes up on entry, so this test is what breaks the loop of beginSearch,
  // searchPos and searchRandom. Unlike in searchPos, a bad goal or a missing path here goes to
  // "done".
  s[6]->AddTransition("doneNoEnemySighted", kTestWalksUsedUp);
  s[6]->AddTransition("done", kTestBadGoalOrStuck);
  s[6]->AddIntTransition("done", kNoPath, kInterruptNoPath, 0);
  s[6]->AddTransition("searchIdle", kTestRandomPause);
  s[6]->AddTransition("done", kTestEnemyFound);
  s[6]->AddTransition("beginSearch", kTestWalkEnded);
  s[6]->AddTransition("beginSearch", kTestNewDisturbance);
  s[7]->AddEnterMessage(kMsgResetInit);
  s[7]->AddTransition("searchIdle", StateMachineSys::kTestAlways);
  s[8]->AddEnterMessage(kMsgSearchingOn);
  s[8]->AddEnterMessage(kMsgIdleInit);
  s[8]->AddExitMessage(kMsgSearchingOff);
  s[8]->AddChild(TurnSeekStateMachine::kTurnToPositionTable, true);
  // kTestIdleRestart and kTestIdleOver wait for the same idle time, but the restart asks for more.
  // It has to come first, or the random walk would win whenever both hold.
  s[8]->AddTransition("beginSearch", kTestIdleRestart);
  s[8]->AddTransition("searchRandom", kTestIdleOver);
  s[8]->AddTransition("done", kTestEnemyFound);
  s[8]->AddTransition("doneNoEnemySighted", kTestCalmAgain);
  s[8]->AddTransition("beginSearch", kTestNewDisturbance);
  s[9]->AddEnterMessage(kMsgFound);
  s[9]->AddTransition("endSearch", StateMachineSys::kTestAlways);
  s[10]->AddEnterMessage(kMsgNotFound);
  s[10]->AddEnterMessage(kMsgFailedAnim);
  // The walk home waits for the failed-search animation. The test also accepts a refused
  // animation, so the state does not hang when nothing plays.
  s[10]->AddTransition("returnToStart", Framework::AnimateStateMachine::kTestAnimDone);
  s[11]->AddEnterMessage(kMsgReturnEnter);
  s[11]->AddExitMessage(kMsgReturnExit);
  s[11]->AddChild(FollowPathStateMachine::kTableName, true);
  // The transitions here do not look for an enemy: the NPC walks until the child ends, or gives up
  // if its starting point is not a valid search position.
  s[11]->AddTransition("endSearch", StateMachineSys::kTestNoChildren);
  s[11]->AddTransition("endSearch", kTestBadGoal);
  s[12]->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_SearchSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* SearchSM::S_SearchSM_FactoryFn(std::uint32_t tableId,
                                                              StateMachineSys::StateMachineParams* params) {
  return new SearchSM(tableId, params);
}

SearchSM::SearchSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : CombatSM(tableId, params), m_searchStartTime(Time::g_simTimeElapsedInSec) {
  if (m_pNPC == nullptr) return;
  // The starting point is kept for returnToStart, so it has to be taken here, before any state
  // moves the NPC.
  m_initialPos = m_pNPC->GetPosition();
  // This is the limit on random walks. With 5, the sixth entry to searchRandom ends the search;
  // with 1, the second entry does.
  m_maxRandomSearches = m_pNPC->m_familyType == FAMILY_TYPE_VANTORRE && !m_pNPC->IsHiredCrew() ? 1 : 5;
  m_pNPC->SetBehaviorFlag(kBehaviorSearching, true);
}

SearchSM::~SearchSM() {
  if (m_pNPC != nullptr) {
    m_pNPC->SetBehaviorFlag(kBehaviorSearching, false);
    // The graph client belongs to the NPC and outlives this machine. InitGraphClient pointed its
    // user data at this object, so user data and callback go back to the NPC and the default
    // together; otherwise a later node evaluation would reach a destroyed object.
    GraphClient& client = m_pNPC->m_GraphClient;
    client.m_pUserData = m_pNPC;
    client.m_NodeEvalCallback = &GraphClient::DefaultNodeEvalCallback;
    client.m_Flags &= ~kGraphClientSearching;
  }
  if (m_pCombatKnowledge != nullptr) m_pCombatKnowledge->ClearDisturbance();
  m_searchNode.Clear();
}

bool SearchSM::Stuck() const {
  return (m_pNPC->m_characterFlags.mFlags & NPC::kCharMovementBlocked) != 0 || m_pNPC->GetCharacterProxy().IsStuck(250);
}

// True when there is nothing left to draw: a gun is already active, or the NPC has none to choose.
// Walking off waits for this, so drawGun gets its turn first.
bool SearchSM::NoGunToDraw() const { return m_pNPC->GetActiveGun() != nullptr || m_pNPC->GetBestGun() == nullptr; }

bool SearchSM::ValidSearchPos(const ZwV3d& p) const {
  const CombatControl& control = m_pCombatKnowledge->GetCombatControl();
  // The guard range is always allowed. Beyond it a position counts only in a combat search whose
  // guard point is not active, so a guard with an active point stays near his post.
  if (control.IsInGuardRange(p)) return true;
  return m_combatSearch && !control.TestFlag(CombatControl::kGuardPointActive);
}

void SearchSM::ValidateRangeForAnims() {
  Framework::Entity* target = m_pCombatKnowledge->GetTargetEntity();
  // No target counts as within range, which keeps the search walk instead of the run.
  if (target == nullptr) {
    m_withinRange = true;
    return;
  }
  const ZwV3d a = m_pNPC->GetPosition();
  const ZwV3d b = target->GetPosition();
  // The limit is compared squared to save a root: 400 means 20 units. Height is checked apart, so
  // a target 5 units away but 3 units higher is out of range.
  m_withinRange = ZwV3dDistanceBetweenSq(a, b) <= kSearchWalkRangeSq && std::fabs(a.y - b.y) <= kSearchWalkHeight;
}

std::uint32_t SearchSM::GetSearchWalkAnim() const {
  const int row = GunRow(m_pNPC);
  return row < 0 ? 0u : kSearchWalkAnims[row];
}

std::uint32_t SearchSM::WalkAnim() const {
  // The run flag overrides the rest. In the special search walk the NPC still runs while the
  // target is out of range and slows to the search walk once near, so m_withinRange must be fresh;
  // callers run ValidateRangeForAnims first.
  if (m_useRunAnim) return m_pNPC->GetRunAnim();
  if (m_useSpecialSearchWalk) return m_withinRange ? GetSearchWalkAnim() : m_pNPC->GetRunAnim();
  return m_pNPC->GetWalkAnim();
}

bool SearchSM::FindSearchNode() {
  // The member is overwritten even when the knowledge has no node. Later tests read that empty
  // handle as "no search node".
  m_searchNode = m_pCombatKnowledge->GetSearchNode();
  return static_cast<bool>(m_searchNode);
}

void SearchSM::FindClosestSearchNode() {
  const CombatControl& control = m_pCombatKnowledge->GetCombatControl();
  // Inside the guard range the NPC's own nearest node will do. Outside it, nodes are visited
  // around the guard point instead, so that the search resumes at the post and not where the NPC
  // has strayed.
  if (control.IsInGuardRange(m_pNPC->GetPosition())) {
    m_searchNode = m_pNPC->GetNearestPathingNode();
    return;
  }
  // Starts as the NPC's position, so the visit has a defined centre before GetGuardPoint is given
  // the variable to fill.
  ZwV3d guard = m_pNPC->GetPosition();
  control.GetGuardPoint(guard);
  Framework::Navigation::CanReachNodeVisitor reach(&m_pNPC->GetCharacterProxy());
  Graph::VisitNearestNodesForAllGraphs(guard, reach, Framework::Navigation::CanReachNodeVisitor::c_maxNodeDisSq);
  m_searchNode = reach.GetNearestNode();
}

void SearchSM::InitGraphClient() {
  GraphClient& client = m_pNPC->m_GraphClient;
  // NodeEvalCallback casts the user data back to SearchSM, so these two assignments belong
  // together. The destructor undoes both.
  client.m_pUserData = this;
  client.m_NodeEvalCallback = &SearchSM::NodeEvalCallback;
  m_nextNodeValid = true;
  const Graph* g = nullptr;
  const Graph::Node* n = nullptr;
  // The client is placed only when the handle resolves to a node; otherwise it keeps its earlier
  // position. Without a matrix, the facing falls back to the z axis.
  if (m_searchNode.Dereference(g, n) && n != nullptr) {
    ZwV3d pos = m_pNPC->GetPosition();
    const ZwMatrix* m = m_pNPC->GetMatrix();
    ZwV3d at = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
    client.SetPositionToNode(m_searchNode, &pos, &at, false, nullptr);
  }
}

void SearchSM::SearchRandomUpdate(float frameTime) {
  GraphClient& client = m_pNPC->m_GraphClient;
  ZwV3d p;
  client.GetPosition(p);
  const ZwV3d at = GetAnimated() != nullptr ? GetAnimated()->GetPosition() : m_pNPC->GetPosition();
  // Height is left out, so a slope or step between the NPC and the client's point does not count
  // as lag.
  const float dx = at.x - p.x, dz = at.z - p.z;
  const float d = std::sqrt(dx * dx + dz * dz);
  ZwV3d vel{0.0f, 0.0f, 0.0f};
  m_pNPC->GetVelocity(vel);
  const float v = std::sqrt(ZwV3dLengthSquared(vel));
  // The client's point moves a little faster than the NPC as long as the NPC keeps close to it. At
  // speed 2 and a frame of 0.1 the limit is 0.7: a gap of 0.5 gives speed 2.5, a gap of 1 gives
  // -1.
  client.m_Speed = d < v * frameTime + 0.5f ? v + 0.5f : -1.0f;
  Framework::Entity* self = m_pNPC;
  Framework::Navigation::PathfindingOptions options;
  // The NPC excludes itself, so its own body does not count as an obstacle to its path.
  options.exclude_list = &self;
  options.excludes = 1;
  // When the client asks for a new path, it is turned round instead, which sends a wanderer back
  // from a dead end.
  if (client.UpdatePosition(frameTime, nullptr, true, false, &options) == GraphClient::STATUS__REPATH)
    client.ReverseDirection();
  m_nextNodeValid = true;
  const Graph::NodeHandle& next = client.GetNode(GraphClient::NEXT_NODE);
  const Graph::NodeHandle& future = client.GetNode(GraphClient::FUTURE_NODE);
  if (!next || next == future) m_nextNodeValid = false;
  // At almost no distance the direction to the point means nothing, so the NPC keeps its facing.
  if (d > 0.01f) m_pNPC->TurnToPosition(p, frameTime * kTurnRate);
  m_pNPC->ApplyGameMovement();
}

void SearchSM::SafeScatterStartPoint(ZwV3d& point, float distance) {
  // 6.2831855 is two pi, so RandFloat scales a full turn in radians. The direction is level, and
  // the scattered point keeps the height of the start.
  const float a = 6.2831855f * RandFloat();
  const ZwV3d D{std::cos(a), 0.0f, std::sin(a)};
  const ZwV3d T = Add(point, ZwV3dScaled(D, distance));
  const Havok::HavokManager* physics = Havok::HavokManager::GetSingletonPtr();
  if (physics != nullptr && physics->mp_World != nullptr) {
    // The ray runs from the start to the scattered point, to find a wall in between. Without a
    // physics world the point is taken unchecked.
    Havok::FilteredWorldRayCastInput input(point, T, 0x2, 0x20000, nullptr, 0);
    hkClosestRayHitCollector closest;
    physics->mp_World->castRay(input, closest);
    if (closest.hasHit()) {
      // The hit fraction is a share of the whole ray, so it is multiplied by the distance before
      // the margin comes off. A hit halfway along 5.5 units gives 2.75 - 2 = 0.75 units from the
      // start.
      point = Add(point, ZwV3dScaled(D, distance * closest.getHit().m_hitFraction - kWallMargin));
      return;
    }
  }
  point = T;
}

int SearchSM::NodeEvalCallback(const GraphClient& client, const NodeHandle&, const NodeHandle& candidate) {
  auto* self = static_cast<SearchSM*>(client.m_pUserData);
  const ZwV3d* pos = candidate.GetPosition();
  if (self == nullptr || self->m_pNPC == nullptr || pos == nullptr) return 0;
  CombatKnowledge& k = *self->m_pCombatKnowledge;
  // Nodes outside the guard range score 0. The lowest score a node inside can get is 42, so the
  // two cases never mix.
  if (!k.GetCombatControl().IsInGuardRange(*pos)) return 0;
  ZwV3d u, crowd;
  float l = 0.0f;
  float c = 0.0f;
  // Both directions as unit vectors; a missing one counts as across.
  if (ZwV3dProtectedNormalize(u, ZwV3dSub(*pos, self->m_pNPC->GetPosition()), l) &&
      ZwV3dProtectedNormalize(crowd, k.m_vCrowdedDir, l))
    c = ZwV3dDot(u, crowd);
  // Rounding can push the dot product of two unit vectors slightly past 1, so it is clamped to
  // keep the score within its range.
  if (c > 1.0f) c = 1.0f;
  if (c < -1.0f) c = -1.0f;
  // Nodes in line with m_vCrowdedDir score highest: c = 1 gives 127, c = 0 gives 63 and c = -1
  // gives 42. The divisor stays between 1 and 3, so it cannot reach zero.
  return static_cast<int>(127.0f / (2.0f - c));
}

void SearchSM::InitIdle() { PlayAnim(static_cast<int>(m_pNPC->GetIdleAnim()), true, true, false, 1.0f); }

void SearchSM::UpdateSearchPos() {
  // The child may already have ended while the state still updates. While it lives, its animation
  // is chosen anew each time, because the distance to the target changes during the walk.
  auto* f = static_cast<FollowPathStateMachine*>(FindChild(FollowPathStateMachine::kStateMachineID));
  if (f == nullptr) return;
  ValidateRangeForAnims();
  f->m_runAnim = WalkAnim();
}

bool SearchSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                  std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  if (m_pNPC == nullptr || m_pCombatKnowledge == nullptr)
    return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  CombatKnowledge& k = *m_pCombatKnowledge;
  CombatControl& control = k.GetCombatControl();
  switch (messageId) {
    case kMsgChooseWalkGoal: {
      // Cleared as a goal is chosen, so kTestNewDisturbance reacts only to a disturbance that
      // comes after this one.
      k.ClearSituationFlag(SIT_NEWDISTURBANCE);
      Framework::Entity* target = k.GetTargetEntity();
      if (!ValidSearchPos(m_pNPC->GetPosition())) {
        m_pathPos = m_pNPC->GetPosition();
        control.GetGuardPoint(m_pathPos);
        // 0.7 of the guard radius keeps the scattered point inside the range: a squared range of
        // 100 is a radius of 10, so the point lies at most 7 units from the guard point.
        SafeScatterStartPoint(m_pathPos, kGuardScatterShare * std::sqrt(control.GetGuardRangeSquared()));
      } else if (FindSearchNode() && !m_combatSearch) {
        m_pathPos = *m_searchNode.GetPosition();
        SafeScatterStartPoint(m_pathPos, kScatterDistance);
      } else if (target != nullptr) {
        m_pathPos = target->GetPosition();
        SafeScatterStartPoint(m_pathPos, kScatterDistance);
      } else {
        // With neither node nor target the goal is the NPC's own position, already known to be
        // valid from the first branch.
        m_pathPos = m_pNPC->GetPosition();
      }
      return true;
    }
    case kMsgBeginSearchExit:
      // From now on the opening delay is waived: later passes through beginSearch may move on at
      // once.
      m_doneInitialSearch = true;
      return true;
    case kMsgIdleInit:
      InitIdle();
      return true;
    case kMsgSearchPosUpdate:
      UpdateSearchPos();
      return true;
    case kMsgRandomEnter:
      m_useSpecialSearchWalk = true;
      m_useRunAnim = false;
      m_nextNodeValid = true;
      // The counter stops at 255 instead of wrapping to 0, which would allow a new round of walks.
      if (m_numRandomSearches < 0xFF) ++m_numRandomSearches;
      m_pNPC->SetBehaviorFlag(kBehaviorSearching, true);
      return true;
    case kMsgRandomExit:
      m_useRunAnim = true;
      m_pNPC->SetBehaviorFlag(kBehaviorSearching, false);
      return true;
    case kMsgFound:
      k.BroadcastCombatEvent(k.GetTargetEntity(), AISound::AISOUNDTYPE_ALERT);
      Terminate();
      return true;
    case kMsgNotFound:
      if (PlayerIsCalm()) Say(m_pNPC, eCHATTER_MESSAGE_INVESTIGATE_END, 0);
      k.ResetAlertness();
      return true;
    case kMsgResetInit:
      // The order matters: the node must be found before the client is placed on it, and the
      // client placed before it is advanced.
      FindClosestSearchNode();
      InitGraphClient();
      SearchRandomUpdate(dt);
      return true;
    case kMsgReturnEnter:
      // Reuses the goal that the range test and the follow-path child read, so the walk home needs
      // no path of its own. Both animation flags go off, which leaves the plain walk.
      m_pathPos = m_initialPos;
      m_useRunAnim = false;
      m_useSpecialSearchWalk = false;
      return true;
    case kMsgSearchPosEnter:
      m_useSpecialSearchWalk = true;
      m_useRunAnim = false;
      return true;
    case kMsgReturnExit:
      m_useRunAnim = false;
      m_useSpecialSearchWalk = false;
      return true;
    case kMsgSearchInit:
      if (PlayerIsCalm()) Say(m_pNPC, eCHATTER_MESSAGE_INVESTIGATE_FIRST_SOUND, 0);
      // The no-path transitions of searchPos and searchRandom rest on this interrupt, so it is
      // claimed in init, before either state can run.
      SetInterruptsHandled(kInterruptNoPath);
      return true;
    case kMsgSearchFail:
      if (m_combatSearch) k.ReportTargetEnemyUnreachable(k.GetTargetEntity());
      return true;
    case kMsgSearchingOff:
      m_pNPC->SetBehaviorFlag(kBehaviorSearching, false);
      return true;
    case kMsgSearchingOn:
      m_pNPC->SetBehaviorFlag(kBehaviorSearching, true);
      return true;
    case kMsgFailedAnim:
      PlayAnim(static_cast<int>(GetSearchFailedAnim(m_pNPC)), true, true, false, 1.0f);
      return true;
    case kMsgEnterSearchChatter:
      // An ambusher keeps quiet so as not to give himself away, unless this is a combat search.
      if (!control.TestFlag(CombatControl::kAmbush) || m_combatSearch)
        Say(m_pNPC, eCHATTER_MESSAGE_ENTER_SEARCH, kChatterFlagsEnterSearch);
      return true;
    default:
      return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool SearchSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                               const StateMachineSys::TransitionData* data) {
  if (m_pNPC == nullptr || m_pCombatKnowledge == nullptr)
    return CombatSM::CheckTransition(context, dt, transitionId, data);
  CombatKnowledge& k = *m_pCombatKnowledge;
  const CombatControl& control = k.GetCombatControl();
  const float inState = GetTimeInCurrentState();
  const bool noChild = GetFirstChild() == nullptr;
  // A refused animation counts as finished; a state that waits for its end would otherwise never
  // leave.
  const bool animDone = AnimDone() || AnimRefused();
  // The opening delay of 1.1 seconds applies once, to a search outside combat. Drawing a gun
  // checks the time itself and does not get the waiver for later passes.
  const bool later = inState > kBeginDelay || m_doneInitialSearch || m_combatSearch;
  switch (transitionId) {
    case kTestIdleOver:
      return inState > kIdleTime || animDone;
    case kTestDrawGun:
      return m_pNPC->ShouldDrawGun() && (inState > kBeginDelay || m_combatSearch);
    case kTestWalkToPos:
      return later && NoGunToDraw();
    case kTestSearchHere: {
      const ZwV3d* node = m_searchNode.GetPosition();
      // The node is missing or out of bounds but the NPC stands in a valid place, so it searches
      // where it is.
      return NoGunToDraw() && (node == nullptr || !ValidSearchPos(*node)) && later &&
             ValidSearchPos(m_pNPC->GetPosition());
    }
    case kTestNoSearchNode:
      return !m_searchNode;
    case kTestSearchChildDone:
      return noChild;
    case kTestNodeOutOfRange: {
      const ZwV3d* node = m_searchNode.GetPosition();
      // Asks for the guard range itself and not ValidSearchPos, so a combat search gets no
      // exception here.
      return noChild && node != nullptr && !control.IsInGuardRange(*node);
    }
    case kTestCombatFound:
      return noChild && k.m_alertState == ALERTSTATE_COMBAT && (m_combatSearch || k.CanStillSeeTarget());
    case kTestWalkEnded:
      // The short settle time keeps a state that has no child yet from passing as a finished walk.
      return noChild && inState > kWalkSettle;
    case kTestRandomPause:
      return (inState > kRandomWalkPause && !m_combatSearch) || Stuck() || !m_nextNodeValid;
    case kTestWalksUsedUp:
      return m_numRandomSearches > m_maxRandomSearches;
    case kTestCalmAgain:
      // The two seconds since the search began give alertness time to rise before a calm state
      // counts as failure.
      return k.m_alertState == ALERTSTATE_NONE && Time::g_simTimeElapsedInSec - m_searchStartTime > kCalmSearchTime;
    case kTestEnemyFound: {
      if (k.m_alertState != ALERTSTATE_COMBAT) return false;
      Framework::Entity* target = k.GetTargetEntity();
      // A target outside the guard range ends the search even when unseen. With no target, the
      // goal's own position is judged instead. Neither counts below combat alertness.
      if (target != nullptr) return k.CanStillSeeTarget() || !control.IsInGuardRange(target->GetPosition());
      return !control.IsInGuardRange(m_pathPos);
    }
    case kTestBadGoalOrStuck:
      return !ValidSearchPos(m_pathPos) || Stuck();
    case kTestIdleRestart:
      return (inState > kIdleTime || animDone) && !Stuck() &&
             (!ValidSearchPos(m_pNPC->GetPosition()) || (m_combatSearch && k.TestSituationFlag(SIT_ENEMYLOST)));
    case kTestNewDisturbance: {
      if (m_combatSearch || !k.TestSituationFlag(SIT_NEWDISTURBANCE) || !animDone) return false;
      // This test has a side effect: it speaks when it succeeds. Evaluating it for any purpose
      // other than leaving the state would play the line out of place.
      if (PlayerIsCalm()) Say(m_pNPC, eCHATTER_MESSAGE_INVESTIGATE, 0);
      return true;
    }
    case kTestAmbusher:
      return control.TestFlag(CombatControl::kAmbush) && !m_combatSearch;
    case kTestCombatLost:
      return noChild && m_combatSearch && k.TestSituationFlag(SIT_ENEMYLOST);
    case kTestBadGoal:
      return !ValidSearchPos(m_pathPos);
    case Framework::AnimateStateMachine::kTestAnimDone:
      return animDone;
    default:
      return CombatSM::CheckTransition(context, dt, transitionId, data);
  }
}

void SearchSM::InitializeChild(StateMachine& child) {
  if (m_pNPC == nullptr || m_pCombatKnowledge == nullptr) return;
  CombatKnowledge& k = *m_pCombatKnowledge;
  switch (child.GetStateMachineID()) {
    case FollowPathStateMachine::kStateMachineID: {
      auto& f = static_cast<FollowPathStateMachine&>(child);
      f.SetFinalTargetPos(m_pathPos, 0.5f);
      f.m_idleAnim = m_pNPC->GetIdleAnim();
      // Must come before WalkAnim, which reads the range flag set here.
      ValidateRangeForAnims();
      f.m_runAnim = WalkAnim();
      f.SetLookAtTarget(k.GetTargetEntity());
      f.SetStrafeWhilePathing(m_combatSearch && (m_pNPC->m_characterFlags.mFlags & NPC::kCharMovementBlocked) == 0);
      f.m_gunAnimType = static_cast<std::uint32_t>(m_pNPC->GetActiveGunAnimType());
      f.m_combatAnimType = m_pNPC->GetActiveCombatAnimType();
      break;
    }
    case TurnSeekStateMachine::kStateMachineID: {
      auto& turn = static_cast<TurnSeekStateMachine&>(child);
      // The NPC turns towards the remembered search position, not towards m_pathPos, which is
      // scattered and may lie to the side.
      turn.SetTargetPos(k.GetSearchPos());
      turn.m_turnSeekFlags |= 0x04;
      break;
    }
    case DrawGunSM::kStateMachineID:
      static_cast<DrawGunSM&>(child).SetTargetGun(m_pNPC->GetBestGun());
      break;
    default:
      break;
  }
}

// --- AmbushSM ---

bool AmbushSM::BuildAmbushStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder b(kTableName, StateMachineManager::GetSingletonPtr()->GetStateMachineAllocator());
  Framework::SMBuilderState* init = b.AddState("init", -1);
  Framework::SMBuilderState* cover = b.AddState("ambushCover", -1);
  Framework::SMBuilderState* stand = b.AddState("ambushStand", -1);
  Framework::SMBuilderState* done = b.AddState("done", -1);
  if (init == nullptr || cover == nullptr || stand == nullptr || done == nullptr) return false;
  // Cover is tried first and standing is the fallback. The standing state tests for cover again,
  // so the NPC moves over if a cover node turns up before it sees the enemy.
  init->AddTransition("ambushCover", kTestCoverAvailable);
  init->AddTransition("ambushStand", kTestAmbushAlways);
  cover->AddUpdateMessage(kMsgAmbushUpdate);
  cover->AddChild(CoverSM::kTableName, true);
  cover->AddTransition("done", StateMachineSys::kTestNoChildren);
  // The parent sees this machine end as its child disappearing, and then goes to "done" and the
  // alert.
  cover->AddTransition("done", kTestSeenInCover);
  stand->AddUpdateMessage(kMsgAmbushUpdate);
  stand->AddChild(CombatIdleSM::kTableName, true);
  stand->AddTransition("done", StateMachineSys::kTestNoChildren);
  stand->AddTransition("done", kTestSeenStanding);
  stand->AddTransition("ambushCover", kTestCoverAvailable);
  done->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_AmbushSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* AmbushSM::S_AmbushSM_FactoryFn(std::uint32_t tableId,
                                                              StateMachineSys::StateMachineParams* params) {
  return new AmbushSM(tableId, params);
}

bool AmbushSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                  std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  if (messageId != kMsgAmbushUpdate || m_pNPC == nullptr || m_pCombatKnowledge == nullptr)
    return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  CombatKnowledge& k = *m_pCombatKnowledge;
  // Set on every ambush update, so initiative gained from elsewhere does not build up while the
  // NPC waits.
  k.m_initiativeLevel = 0.0f;
  // Counts updates with the enemy in view. It does not restart when sight is lost, so separate
  // glimpses add up, and it stops at 255 rather than wrapping to 0.
  if (k.TestSituationFlag(SIT_CANSEEENEMY) && m_seenFrames < 0xFF) ++m_seenFrames;
  Framework::Entity* target = k.GetTargetEntity();
  if (m_pNPC->GetBehaviorFlag(kBehaviorInCover) && target != nullptr) m_pNPC->TurnToTarget(*target, dt * kTurnRate);
  return true;
}

bool AmbushSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                               const StateMachineSys::TransitionData* data) {
  if (m_pNPC == nullptr || m_pCombatKnowledge == nullptr)
    return CombatSM::CheckTransition(context, dt, transitionId, data);
  switch (transitionId) {
    case kTestCoverAvailable:
      return m_pCombatKnowledge->TestSituationFlag(SIT_AVAILCOVERNODE);
    case kTestAmbushAlways:
      return true;
    case kTestSeenInCover:
      // In cover it takes three sightings and a pause in firing, so a brief glimpse does not spoil
      // the ambush. Standing, a single sighting is enough.
      return m_seenFrames > 2 && !m_pNPC->GetBehaviorFlag(kBehaviorFiring);
    case kTestSeenStanding:
      return m_seenFrames != 0;
    default:
      return CombatSM::CheckTransition(context, dt, transitionId, data);
  }
}

void AmbushSM::InitializeChild(StateMachine& child) {
  // Without cover the NPC waits crouched; the flag is set on the idle child before it takes over.
  if (child.GetStateMachineID() == CombatIdleSM::kStateMachineID) static_cast<CombatIdleSM&>(child).m_bCrouched = true;
}

}  // namespace TULM::Modules
