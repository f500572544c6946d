/*
 * Drives a sentient to m_finalTargetPos through a seven-state table: HandleStateMessage does the
 * work of each state and CheckTransition decides when to leave it. The ordinary walk is left to a
 * FollowPathStateMachine child, while the collision-free walk is run here from m_pPath and the
 * sentient's m_GraphClient. The states talk through members: m_uTimesWaited counts waits,
 * m_fTimeWaiting is one clock shared by two states, and m_bCanFindRegularPath carries
 * UpdateNoClipPath's answer to its transition test. The target, proximity and animation ids must
 * be set before the child starts, because InitializeChild hands them over.
 */
#include "modules/npc/state_machines/must_follow_path_state_machine.h"

#include <cmath>

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/npc/can_reach_node_visitor.h"
#include "modules/npc/npc.h"
#include "modules/npc/scripted_sequence.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"
#include "physics/character_proxy.h"

namespace TULM::Modules {

namespace {

using Framework::Navigation::Graph;
using Framework::Navigation::GraphClient;
using Framework::Navigation::NodeHandle;
using PathFinder = Framework::Navigation::PathFinder;
using StateMachineSys::StateMachineManager;
using M = MustFollowPathStateMachine;

constexpr float kPi = 3.14159265f;
constexpr int kBehaviorNoClip = 57;
// Either bit is enough, since SetSSPosture only tests the masked value for non-zero: 0x1, 0x8 and
// 0x9 all pass.
constexpr std::uint32_t kSequenceTargetFlagsScripted = 0x1 | 0x8;

// The search radius is a squared distance. The handle can be empty when no node qualifies, so both
// callers test it before starting a search.
NodeHandle NearestReachableNode(const Havok::CharacterProxy* proxy, const ZwV3d& target) {
  Framework::Navigation::CanReachNodeVisitor visitor(proxy);
  Graph::VisitNearestNodesForAllGraphs(target, visitor,
                                       Framework::Navigation::CanReachNodeVisitor::c_maxNodeDisSq);
  return visitor.GetNearestNode();
}

void SetSSPosture(Sentient* s, std::uint32_t flag) {
  if (s == nullptr || (s->m_scriptedSequenceTargetFlags.mFlags & kSequenceTargetFlagsScripted) == 0) return;
  if (const ScriptedSequence* seq = s->GetScriptedSequence())
    s->SetPosture(seq->IsCrouchingAnim(flag) ? 4 : 0);
}

float Speed(const Framework::Entity& e) {
  ZwV3d v;
  e.GetVelocity(v);
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

}  // namespace

// When the animated entity is not a Sentient both pointers stay null, and the methods below check
// for that. m_pProxy points into the sentient itself, so it is valid only as long as the sentient
// is.
MustFollowPathStateMachine::MustFollowPathStateMachine(std::uint32_t tableId,
                                                       StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params) {
  m_pSentient = Framework::_QueryInterface<Sentient>(GetAnimated(), Sentient::kInterfaceId);
  if (m_pSentient != nullptr) m_pProxy = &m_pSentient->m_characterProxy;
}

// The machine can be destroyed in the middle of a no-clip walk, without passing through the done
// state, so collision and gravity are put back here as well as in kMsgEndNoClip.
MustFollowPathStateMachine::~MustFollowPathStateMachine() {
  ReleaseSearchAndPath();
  if (m_pProxy != nullptr) {
    m_pProxy->SetCollisionState(Havok::CharacterProxy::CS_ENABLED);
    m_pProxy->m_flags &= ~Havok::CharacterProxy::kFlagGravityOff;
  }
}

StateMachineSys::StateMachine* MustFollowPathStateMachine::S_MustFollowPathStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new MustFollowPathStateMachine(tableId, params);
}

bool MustFollowPathStateMachine::BuildStateMachine() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // Built each time the level services open: a second level keeps the first.
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr)
    return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* init = b.AddState("init", -1);
  Framework::SMBuilderState* regular = b.AddState("regularFollowPath", -1);
  Framework::SMBuilderState* check = b.AddState("checkPosition", -1);
  Framework::SMBuilderState* wait = b.AddState("wait", -1);
  Framework::SMBuilderState* noClip = b.AddState("noClipFollowPath", -1);
  Framework::SMBuilderState* rePath = b.AddState("noClipRePath", -1);
  Framework::SMBuilderState* done = b.AddState("done", -1);
  for (auto* s : {init, regular, check, wait, noClip, rePath, done})
    if (s == nullptr) return false;
  init->AddTransition("regularFollowPath", kTestAlways);
  regular->AddUpdateMessage(kMsgTrackBlocker);
  regular->AddChild(FollowPathStateMachine::kTableName, true);
  // The child decides how long the ordinary walk lasts; checkPosition then judges the result by
  // distance, not by how the child ended.
  regular->AddTransition("checkPosition", StateMachineSys::kTestNoChildren);
  check->AddTransition("noClipFollowPath", kTestNoClip);
  check->AddTransition("wait", kTestWait);
  // kTestCheckDone passes unconditionally, so checkPosition has a way out even when neither
  // no-clip nor another wait applies.
  check->AddTransition("done", kTestCheckDone);
  wait->AddEnterMessage(kMsgStartWait);
  wait->AddUpdateMessage(kMsgCountWait);
  wait->AddTransition("regularFollowPath", kTestWaitOver);
  noClip->AddEnterMessage(kMsgStartNoClip);
  noClip->AddUpdateMessage(kMsgNoClipUpdate);
  noClip->AddTransition("regularFollowPath", kTestRegularPath);
  noClip->AddTransition("done", kTestWithinRange);
  noClip->AddTransition("noClipRePath", kTestNoNoClipPath);
  rePath->AddEnterMessage(kMsgResetWait);
  rePath->AddUpdateMessage(kMsgWalkStraight);
  rePath->AddTransition("noClipFollowPath", kTestRePathOver);
  // This state is also entered straight from checkPosition, with collision possibly never switched
  // off; the handler just sets the normal values, so running it then changes nothing.
  done->AddEnterMessage(kMsgEndNoClip);
  done->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_MustFollowPathStateMachine_FactoryFn,
                              "MustFollowPathStateMachine");
}

// The ID check makes the static_cast valid. The child gets the same proximity that WithinRange
// uses, so both agree on what counts as arrived.
void MustFollowPathStateMachine::InitializeChild(StateMachineSys::StateMachine& child) {
  if (child.GetStateMachineID() != FollowPathStateMachine::kStateMachineID) return;
  auto& follow = static_cast<FollowPathStateMachine&>(child);
  follow.SetFinalTargetPos(m_finalTargetPos, m_fDesiredProximity);
  follow.m_pathSMFlags |=
      FollowPathStateMachine::kFlagPauseOnRepath | FollowPathStateMachine::kFlagDoneAfterPause;
  follow.m_idleAnim = m_idleAnim;
  follow.m_runAnim = m_runAnim;
}

// Search and path are handed back to the finder separately, and before the members are cleared,
// because clearing them first would lose what has to be released. Without a finder the pointers
// are simply dropped.
void MustFollowPathStateMachine::ReleaseSearchAndPath() {
  if (PathFinder* finder = PathFinder::GetSingletonPtr()) {
    if (m_pSearch != nullptr) finder->ReleaseSearch(m_pSearch);
    if (m_pPath.Get() != nullptr) finder->ReleasePath(m_pPath.Get());
  }
  m_pSearch = nullptr;
  m_pPath = nullptr;
}

// Compares squares to avoid a root: with a proximity of 2, a squared distance of 3 is inside
// because 3 <= 4. Without a sentient nothing is in range.
bool MustFollowPathStateMachine::WithinRange(const ZwV3d& point) const {
  return m_pSentient != nullptr &&
         m_pSentient->DistanceToPositionSq(point) <= m_fDesiredProximity * m_fDesiredProximity;
}

// Probes for a path with no search flags, so unlike SetupNoClipPath it does not ask to cross
// blocked nodes. Only the yes or no is wanted, so path and search are both released before
// returning and m_pPath is untouched. A path of a single node has no leg to walk and counts as
// none.
bool MustFollowPathStateMachine::CanFindNormalPath() {
  PathFinder* finder = PathFinder::GetSingletonPtr();
  if (finder == nullptr || m_pSentient == nullptr) return false;
  const NodeHandle start = m_pSentient->GetNearestPathingNode();
  const NodeHandle end = NearestReachableNode(m_pProxy, m_finalTargetPos);
  if (!start || !end) return false;
  PathFinder::Search* search = finder->BeginSearch(start, end, 0);
  if (search == nullptr) return false;
  bool found = false;
  if (search->IsComplete() && search->FoundPath()) {
    if (PathFinder::Path* path = finder->GetPath(search)) {
      found = path->GetNodeCount() > 1;
      finder->ReleasePath(path);
    }
  }
  finder->ReleaseSearch(search);
  return found;
}

// Sizes the bound by the nodes of the graphs involved, counting a shared graph once. With 250
// nodes at the start and 130 in another graph at the end, 380 / 100 + 1 gives 4 updates, a budget
// of 400 expansions; the + 1 covers the remainder and keeps the bound above zero.
unsigned MustFollowPathStateMachine::NoClipSearchBound(const NodeHandle& start, const NodeHandle& end) {
  std::uint32_t nodes = 0;
  if (const Graph* g = start.GetGraph()) nodes += g->GetNodeCount();
  if (const Graph* g = end.GetGraph(); g != nullptr && g != start.GetGraph()) nodes += g->GetNodeCount();
  return nodes / kNoClipBudget + 1;
}

// Fills m_pPath, or leaves it null after a failed search, which kTestNoNoClipPath turns into a
// move to noClipRePath. The early returns come before the release, so they leave any earlier path
// in place.
void MustFollowPathStateMachine::SetupNoClipPath() {
  PathFinder* finder = PathFinder::GetSingletonPtr();
  if (finder == nullptr || m_pSentient == nullptr) return;
  const NodeHandle start = m_pSentient->GetNearestPathingNode();
  const NodeHandle end = NearestReachableNode(m_pProxy, m_finalTargetPos);
  if (!start || !end) return;
  ReleaseSearchAndPath();
  m_pSearch = finder->BeginSearch(start, end, PathFinder::kSearchCrossBlocked);
  if (m_pSearch == nullptr) return;
  // A search that has not completed within the bound counts as no path, so
  // a frame never waits on it for ever.
  const unsigned bound = NoClipSearchBound(start, end);
  for (unsigned i = 0; i < bound && !m_pSearch->IsComplete(); ++i) finder->Update(kNoClipBudget);
  if (m_pSearch->IsComplete() && m_pSearch->FoundPath()) m_pPath = finder->GetPath(m_pSearch);
  if (PathFinder::Path* path = m_pPath.Get()) {
    GraphClient& client = m_pSentient->m_GraphClient;
    ZwV3d at = m_pSentient->GetPosition();
    client.SetPositionToPath(path, 0, &at, nullptr, false);
    client.SetMaxTurnDistance(0.1f, 0.0f);
    // Remembering the starting index keeps UpdateNoClipPath from probing for a normal path before
    // the client has moved on to another node.
    m_curPathIndex = client.m_PathIndex;
  }
  // The path was obtained as an object of its own, so the search can go now while m_pPath stays
  // until ReleaseSearchAndPath.
  finder->ReleaseSearch(m_pSearch);
  m_pSearch = nullptr;
}

// Returns the share of the height difference that belongs to this update, assuming travel along
// the straight line at the current speed, or at 2 when standing still. From (0,0,0) to (3,4,0) the
// distance is 5; with speed 2 and dt 0.5 the fraction is 0.2 and the result 0.8. A fraction above
// 1 is cut to the full difference, so the character does not overshoot the height.
float MustFollowPathStateMachine::EstimateVerticalMovement(const ZwV3d& from, const ZwV3d& to,
                                                           float dt) const {
  if (m_pProxy == nullptr || m_pSentient == nullptr) return 0.0f;
  const float dy = to.y - from.y;
  if (std::fabs(dy) < kEpsilon) return 0.0f;
  const float dx = to.x - from.x, dz = to.z - from.z;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  float v = Speed(*m_pSentient);
  if (v <= kEpsilon) v = 2.0f;
  const float f = v * dt / d;
  return std::fabs(f) > 1.0f ? dy : dy * f;
}

// Changes height by setting the position directly, as gravity is off during the no-clip walk; a
// negative dy moves down.
void MustFollowPathStateMachine::MoveUp(float dy) {
  if (m_pSentient == nullptr || std::fabs(dy) < kEpsilon) return;
  ZwV3d p = m_pSentient->GetPosition();
  p.y += dy;
  m_pSentient->SetPosition(p);
}

// The behavior flag is raised just for this one movement call, so it is not left set for other
// code that reads it between updates.
void MustFollowPathStateMachine::NoClipGameMovement() {
  if (m_pSentient == nullptr) return;
  m_pSentient->SetBehaviorFlag(kBehaviorNoClip, true);
  m_pSentient->ApplyGameMovement();
  m_pSentient->SetBehaviorFlag(kBehaviorNoClip, false);
}

void MustFollowPathStateMachine::UpdateNoClipPath(float dt) {
  if (m_pPath.Get() == nullptr || m_pSentient == nullptr) return;
  GraphClient& client = m_pSentient->m_GraphClient;
  // A normal path is looked for only when the client reaches an index beyond the highest one
  // already probed, which limits the search to once per new node instead of once per update. On
  // success the function returns without moving, and kTestRegularPath picks up the flag.
  if (client.m_PathIndex != m_curPathIndex && client.m_PathIndex > m_lastCheckedPathIndex) {
    m_lastCheckedPathIndex = client.m_PathIndex;
    if (CanFindNormalPath()) {
      m_bCanFindRegularPath = 1;
      return;
    }
    m_curPathIndex = client.m_PathIndex;
  }
  const ZwV3d p = m_pSentient->GetPosition();
  ZwV3d target;
  float dy = 0.0f;
  // Past the last node there is nothing left to follow, so the character heads directly for the
  // final target. Before that it steers at the client's moving point but takes its height from the
  // next node.
  if (client.GetNode(GraphClient::NEXT_NODE).GetNode() == nullptr) {
    target = m_finalTargetPos;
    dy = EstimateVerticalMovement(p, m_finalTargetPos, dt);
  } else {
    client.GetPosition(target);
    const ZwV3d* node = nullptr;
    if (client.GetNodePos(GraphClient::NEXT_NODE, &node) && node != nullptr)
      dy = EstimateVerticalMovement(p, *node, dt);
  }
  MoveUp(dy);
  const float dx = target.x - p.x, dz = target.z - p.z;
  const float d = std::sqrt(dx * dx + dz * dz);
  // Ties the path point to the character: the further ahead it is, the slower it advances. At
  // speed 3 a gap of 1 gives 2.5, and a gap of 3 gives 0.5.
  client.m_Speed = Speed(*m_pSentient) + 0.5f - d;
  if (d > 0.01f) m_pSentient->TurnToPosition(target, 6.0f * kPi * dt);
  NoClipGameMovement();
  client.UpdatePosition(dt, nullptr, false, false, nullptr);
}

bool MustFollowPathStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt,
                                                    std::uint32_t actorFlags, std::uint32_t messageId,
                                                    const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgStartWait:
      ++m_uTimesWaited;
      m_fTimeWaiting = 0.0f;
      SetSSPosture(m_pSentient, SSEQ_IS_WAIT_ANIM_CROUCHED);
      PlayAnim(static_cast<int>(m_idleAnim), true, true, false, 1.0f);
      return true;
    case kMsgCountWait:
      m_fTimeWaiting += dt;
      return true;
    case kMsgStartNoClip:
      // Both resets matter: a stale m_bCanFindRegularPath would end the no-clip walk at once, and
      // a leftover count would allow the next one without three fresh waits.
      m_uTimesWaited = 0;
      m_bCanFindRegularPath = 0;
      if (m_pProxy != nullptr) {
        m_pProxy->SetCollisionState(Havok::CharacterProxy::CS_TRIGGERS_ONLY);
        m_pProxy->m_flags |= Havok::CharacterProxy::kFlagGravityOff;
      }
      SetupNoClipPath();
      // Coming back from noClipRePath the run animation may still be playing, and this avoids
      // restarting it.
      if (m_pSentient == nullptr || m_pSentient->GetCurrentState() != static_cast<int>(m_runAnim)) {
        SetSSPosture(m_pSentient, SSEQ_IS_RUN_ANIM_CROUCHED);
        PlayAnim(static_cast<int>(m_runAnim), true, true, false, 1.0f);
      }
      return true;
    case kMsgNoClipUpdate:
      UpdateNoClipPath(dt);
      return true;
    case kMsgEndNoClip:
      if (m_pProxy != nullptr) {
        m_pProxy->SetCollisionState(Havok::CharacterProxy::CS_ENABLED);
        m_pProxy->m_flags &= ~Havok::CharacterProxy::kFlagGravityOff;
      }
      return true;
    case kMsgResetWait:
      m_fTimeWaiting = 0.0f;
      return true;
    // Used while there is no no-clip path: walks straight at the target until kTestRePathOver,
    // after which re-entering noClipFollowPath tries the search again.
    case kMsgWalkStraight:
      if (m_pSentient != nullptr) {
        MoveUp(EstimateVerticalMovement(m_pSentient->GetPosition(), m_finalTargetPos, dt));
        m_fTimeWaiting += dt;
        m_pSentient->TurnToPosition(m_finalTargetPos, 30.0f * kPi * dt);
        NoClipGameMovement();
      }
      return true;
    case kMsgTrackBlocker: {
      if (m_pSentient == nullptr) return true;
      Framework::Navigation::DynamicBlocker* blocker = m_pSentient->m_GraphClient.m_pBlocker.Get();
      if (blocker == nullptr) {
        StateMachineSys::StateMachineTree* tree = GetTree();
        auto* follow = tree != nullptr ? static_cast<FollowPathStateMachine*>(tree->FindStateMachine(
                                             FollowPathStateMachine::kStateMachineID, this))
                                       : nullptr;
        m_pPathSM = follow;
        if (follow != nullptr)
          blocker = const_cast<Framework::Navigation::DynamicBlocker*>(follow->GetBlocker());
      }
      // A null blocker never overwrites the stored one, so the last one seen is still known in
      // checkPosition, after the child that reported it has ended.
      if (blocker != nullptr && blocker != m_pBlocker.Get()) m_pBlocker = blocker;
      return true;
    }
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool MustFollowPathStateMachine::CheckTransition(StateMachineSys::Context context, float dt,
                                                 std::uint32_t transitionId,
                                                 const StateMachineSys::TransitionData* data) {
  switch (transitionId) {
    case kTestAlways:
    case kTestCheckDone:
      return true;
    // Passes after three waits at roughly the same spot, so the fourth check is the earliest that
    // can. A blocker moved by the player clears the count, which makes the character wait politely
    // again instead of walking through. A character in range or without ground support within the
    // test's 0.3 is refused too.
    case kTestNoClip: {
      if (m_uTimesWaited < 3) return false;
      const Framework::Navigation::DynamicBlocker* blocker = m_pBlocker.Get();
      const Framework::Entity* mover = blocker != nullptr ? blocker->m_pMover.Get() : nullptr;
      if (mover != nullptr && Framework::_QueryInterface<Player>(const_cast<Framework::Entity*>(mover),
                                                                 Player::kInterfaceId) != nullptr) {
        m_uTimesWaited = 0;
        return false;
      }
      return !WithinRange(m_finalTargetPos) && m_pProxy != nullptr && !m_pProxy->IsNotSupported(0.3f);
    }
    // This test has side effects: it records the position against which the next check measures
    // progress. With a proximity of 1, a character that moved 3 since its last wait goes back to a
    // count of 0, and kMsgStartWait then makes it 1.
    case kTestWait: {
      if (WithinRange(m_finalTargetPos)) return false;
      // A character that got on since its last wait starts its count over.
      if (!WithinRange(m_mostRecentPos)) m_uTimesWaited = 0;
      if (m_pSentient != nullptr) m_mostRecentPos = m_pSentient->GetPosition();
      return true;
    }
    case kTestWithinRange:
      return WithinRange(m_finalTargetPos);
    case kTestNoNoClipPath:
      return m_pPath.Get() == nullptr;
    // Reads the same clock as kTestWaitOver; each of the two states zeroes it on entry.
    case kTestRePathOver:
      return m_fTimeWaiting >= 0.5f;
    case kTestWaitOver:
      return m_fTimeWaiting >= 2.0f;
    case kTestRegularPath:
      return m_bCanFindRegularPath != 0;
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

}  // namespace TULM::Modules
