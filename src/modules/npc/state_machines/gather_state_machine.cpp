/*
 * Takes an NPC through a visit to a target. A registered state table sends message ids and asks
 * test ids; HandleStateMessage and CheckTransition answer them, and InitializeChild sets up the
 * walking and turning child machines. SetTarget has to come before the table runs, because the
 * flags it sets choose the route: placed objects go straight to the walk, other targets are faced
 * first. After the walk the NPC turns towards or away from the target and loops animations,
 * counting plays for an object. Losing the target position ends most states.
 */
#include "modules/npc/state_machines/gather_state_machine.h"

#include <cmath>

#include "engine/core/random.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/buildings/building.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/state_machines/fight_report.h"
#include "modules/npc/state_machines/npc_child_machines.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "navigation/graph_manager.h"

namespace TULM::Modules {

namespace {

using NPCDecisionMaking::NPCDM_InterestingObject;
using StateMachineSys::Context;
using StateMachineSys::StateMachineManager;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

constexpr std::uint32_t kCorpseWatched = 0x80;
constexpr std::uint32_t kPedestrianRun = 0x200;
constexpr const char* kTurnToPositionTerminateTable = "turnToPositionTerminateTable";

// Scales the random number by 2^31, so 0x40000000 gives 0.5. Values just below 2^31 round up to
// exactly 1.0 in float, so the result can reach 1.
float Unit() { return static_cast<float>(ZpRandom()) / 2147483648.0f; }

// The cosine of the angle between the owner's facing and the direction to
// the point, in the horizontal plane (1.0 when the point is where it stands).
float CosToPoint(const Framework::Entity& owner, ZwV3d point) {
  // Moves the point to the owner's height, so a target up on a roof or down some steps is judged
  // by heading alone.
  point.y = owner.GetPosition().y;
  return owner.GetCosAngleToPosition(point);
}

}  // namespace

// m_pNPC may be null, so the methods here test it before they use the NPC.
GatherStateMachine::GatherStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params), m_pNPC(AsNPC(GetAnimated())) {}

// Hands the pedestrian graph back however the machine ends, including from the middle of the walk.
// m_pNPC is a raw pointer, so the NPC has to outlive this machine.
GatherStateMachine::~GatherStateMachine() {
  if (m_pNPC != nullptr) m_pNPC->ResetPedestrianGraph(false);
}

StateMachineSys::StateMachine* GatherStateMachine::S_GatherStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new GatherStateMachine(tableId, params);
}

// Builds the table once: a second call finds it registered and returns true. It returns false when
// there is no manager or a state cannot be added.
bool GatherStateMachine::BuildGatherStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr)
    return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  // The position in this list is also the state id and the index used for the named pointers
  // below, so a new state has to be added in the same place in each.
  const char* names[] = {"gatherInit", "preSeekTurnTowards",        "pedMachSeek",
                         "blocked",    "postSeekTurnTowards",       "postSeekTurnAway",
                         "gatherLoop", "runGatherScriptedSequence", "terminate"};
  Framework::SMBuilderState* s[9];
  for (int i = 0; i < 9; ++i) {
    s[i] = b.AddState(names[i], i);
    if (s[i] == nullptr) return false;
  }
  Framework::SMBuilderState *init = s[0], *preTurn = s[1], *seek = s[2], *blocked = s[3], *postTurn = s[4],
                            *turnAway = s[5], *loop = s[6], *sequence = s[7], *end = s[8];
  constexpr std::uint32_t kAlways = StateMachineSys::kTestAlways;
  constexpr std::uint32_t kNoChild = StateMachineSys::kTestNoChildren;
  constexpr std::uint32_t kTimeAbove = StateMachineSys::kTestTimeInStateAbove;

  // These two tests are opposites, so exactly one passes. An object skips the first turn because
  // it has its own facing, which is taken up after the walk.
  init->AddTransition("pedMachSeek", kTestIsObject);
  init->AddTransition("preSeekTurnTowards", kTestNotObject);
  init->AddTransition("terminate", kTestNoTargetPosition);

  preTurn->AddChild(kTurnToPositionTerminateTable, true);
  preTurn->AddTransition("pedMachSeek", kNoChild);
  preTurn->AddTransition("terminate", kTestNoTargetPosition);
  // Keeps an NPC that cannot finish its turn from being stuck here. The walk and the later turns
  // have the same 15.0 limit.
  preTurn->AddFloatTransition("terminate", kTimeAbove, 15.0f, 4);

  seek->AddChild(PedestrianStateMachine::kTableName, true);
  seek->AddTransition("terminate", kTestNoTargetPosition);
  seek->AddFloatTransition("terminate", kTimeAbove, 15.0f, 4);
  // For an NPC with kFlagTurnAway both this test and the plain near test pass at the target, so
  // the turn-away entry is listed first. The pair that also needs the child to be gone follows the
  // same order.
  seek->AddTransition("postSeekTurnAway", kTestTurnAwayNear);
  seek->AddTransition("postSeekTurnTowards", kTestTargetNear);
  seek->AddTransition("postSeekTurnTowards", kTestNearTetherEdge);
  seek->AddTransition("postSeekTurnAway", kTestNoChildTurnAwayNear);
  seek->AddTransition("postSeekTurnTowards", kTestNoChildNear);
  // Reached when the walker has finished but the target is still out of range, for instance when
  // the graph ends short of it.
  seek->AddTransition("blocked", kTestArrivedNotNear);
  seek->AddTransition("gatherLoop", kNoChild);

  blocked->AddEnterMessage(kMsgIdle);
  // Waits 5.0 in idle and then walks again. kTestArrivedNotNear limits how often this can repeat.
  blocked->AddFloatTransition("pedMachSeek", kTimeAbove, 5.0f, 4);

  postTurn->AddChild(kTurnToPositionTerminateTable, true);
  postTurn->AddTransition("gatherLoop", kNoChild);
  postTurn->AddTransition("runGatherScriptedSequence", kTestScriptedSequence);
  postTurn->AddTransition("terminate", kTestNoTargetPosition);
  postTurn->AddFloatTransition("terminate", kTimeAbove, 15.0f, 4);

  // No child machine does this turn: each update sends kMsgTurnAway, which turns the NPC a little
  // further until kTestFacingAway passes.
  turnAway->AddUpdateMessage(kMsgTurnAway);
  turnAway->AddTransition("gatherLoop", kTestFacingAway);
  turnAway->AddTransition("terminate", kTestNoTargetPosition);
  turnAway->AddFloatTransition("terminate", kTimeAbove, 15.0f, 4);

  loop->AddEnterMessage(kMsgFirstAnimation);
  loop->AddEnterMessage(kMsgChatter);
  loop->AddUpdateMessage(kMsgLoop);
  loop->AddUpdateMessage(kMsgApplyGameMovement);
  // Sent on leaving the loop for whatever reason, so the object is released even when the target
  // is lost halfway through.
  loop->AddExitMessage(kMsgDoneUsing);
  loop->AddTransition("terminate", kTestNoTargetPosition);
  loop->AddTransition("terminate", kTestLoopsDone);

  sequence->AddEnterMessage(kMsgStartSequence);
  sequence->AddFloatTransition("terminate", kTimeAbove, 0.2f, 4);

  end->AddEnterMessage(StateMachineSys::kMsgTerminate);
  (void)kAlways;
  return b.CompileAndRegister(kStateMachineID, &S_GatherStateMachine_FactoryFn, "GatherStateMachine");
}

// --- target ---

NPCDM_InterestingObject* GatherStateMachine::Object() const {
  // Goes by the flag as well as the pointer, so the result is null until SetTarget has seen a
  // placed object, and null again if that object goes away.
  return (m_Flags & kFlagInterestingObject) != 0 ? m_EOITarget.m_pintobj.Get() : nullptr;
}

// Stores the target and derives the flags from it. The turn-away flag needs three things: no
// placed object, a player as the target and a bribed NPC.
void GatherStateMachine::SetTarget(NPCDecisionMaking::EntityOrInterestingObject& target) {
  m_EOITarget.SetTarget(target);
  if (!m_EOITarget.HasValidPosition()) {
    // A negative value cannot be a squared distance, so it marks a target without a position.
    m_targetDistanceSq = -1.0f;
    return;
  }
  if (m_EOITarget.m_pintobj.Get() != nullptr)
    m_Flags |= kFlagInterestingObject;
  else if (m_pNPC != nullptr && AsPlayer(m_EOITarget.m_pentity.Get()) != nullptr && m_pNPC->IsBribed())
    m_Flags |= kFlagTurnAway;
  const ZwV3d t = m_EOITarget.GetPosition();
  // Without an NPC the target's own position is used, which makes the distance 0.
  const ZwV3d n = m_pNPC != nullptr ? m_pNPC->GetPosition() : t;
  const float dx = t.x - n.x, dy = t.y - n.y, dz = t.z - n.z;
  m_targetDistanceSq = dx * dx + dy * dy + dz * dz;
}

// Tests the horizontal distance and stores its square, replacing the full 3D value from SetTarget.
// The comparison is strict, so standing exactly on the radius is not near.
bool GatherStateMachine::TargetIsNear() {
  if (m_pNPC == nullptr || !m_EOITarget.HasValidPosition()) return false;
  ZwV3d t = m_EOITarget.GetPosition();
  const ZwV3d n = m_pNPC->GetPosition();
  t.y = n.y;
  const float dx = t.x - n.x, dz = t.z - n.z;
  m_targetDistanceSq = dx * dx + dz * dz;
  const NPCDM_InterestingObject* object = Object();
  // Stops slightly inside the object's usage radius. With m_maxUsageRadiusSquared at 4 the radius
  // is 0.95 * 2 = 1.9, and the squared distance must be below 3.61. Other targets use 3.0, so
  // below 9.
  const float radius = object != nullptr ? 0.95f * std::sqrt(object->m_maxUsageRadiusSquared) : 3.0f;
  return m_targetDistanceSq < radius * radius;
}

// Characters, buildings and cars are run to. For an object the choice is random: with
// m_runningProbability at 0.25, a draw of 0.5 means walking. Each walk draws again, also after a
// blocked one.
bool GatherStateMachine::ShouldRunToTarget() const {
  const NPCDM_InterestingObject* object = Object();
  if (object == nullptr) return true;
  return Unit() <= object->m_runningProbability;
}

// The id is checked before each cast, since static_cast does not verify the type of the child.
void GatherStateMachine::InitializeChild(StateMachineSys::StateMachine& child) {
  switch (child.GetStateMachineID()) {
    case PedestrianStateMachine::kStateMachineID: {
      auto& pedestrian = static_cast<PedestrianStateMachine&>(child);
      if (m_pNPC != nullptr) {
        // The graph client belongs to the NPC and outlives this walk, so a flee bit set earlier
        // would otherwise still be in force here.
        m_pNPC->m_GraphClient.m_Flags &= ~Framework::Navigation::GraphClient::kFlagFlee;
        m_pNPC->m_GraphClient.SetTargetEntity(m_EOITarget.m_pentity.Get());
      }
      pedestrian.m_EOITarget.SetTarget(m_EOITarget);
      if (ShouldRunToTarget()) pedestrian.m_Flags |= kPedestrianRun;
      break;
    }
    case TurnSeekStateMachine::kStateMachineID: {
      auto& turn = static_cast<TurnSeekStateMachine&>(child);
      if (const NPCDM_InterestingObject* object = Object()) {
        // Aims at a point one forward vector from the object, so an NPC standing on it ends up
        // facing the way the object does. Position (10, 0, 5) with forward (0, 0, 1) gives (10, 0,
        // 6).
        turn.SetTargetPos(ZwV3d{object->m_pos.x + object->m_fwd.x, object->m_pos.y + object->m_fwd.y,
                                object->m_pos.z + object->m_fwd.z});
      } else if (m_EOITarget.HasValidPosition()) {
        turn.SetTargetPos(m_EOITarget.GetPosition());
      }
      break;
    }
    default:
      break;
  }
}

// --- animation and chatter ---

void GatherStateMachine::Play(std::uint32_t hash) {
  m_lastAnim = hash;
  PlayAnim(static_cast<int>(hash), true, true, false, 1.0f);
  // Read straight after the request. kMsgLoop treats a refused animation as finished, because
  // AnimDone may not report the end of one that did not start.
  m_animMissing = AnimRefused();
}

// Goes from the most specific cause to the least: a fight the NPC has seen wins over whatever the
// target is. A placed object settles the answer by itself, so the entity checks apply only without
// one.
std::uint32_t GatherStateMachine::GatherChatterEvent() const {
  if (m_pNPC == nullptr) return 0;
  if (m_pNPC->m_decisionMaking.m_stimulus == NPCDecisionMaking::STIMULUS__SEE_FIGHTING)
    return eCHATTER_MESSAGE_GATHER_FOR_FIGHT;
  if (const NPCDM_InterestingObject* object = m_EOITarget.m_pintobj.Get())
    return (object->m_flags & kCorpseWatched) != 0 ? std::uint32_t{eCHATTER_MESSAGE_WATCHING_CORPSE} : 0u;
  Framework::Entity* entity = m_EOITarget.m_pentity.Get();
  if (entity == nullptr) return 0;
  if (Framework::_QueryInterface<Building>(entity, Building::kClassId) != nullptr)
    return eCHATTER_MESSAGE_WATCHING_BURNING_BUILDING;
  if (Framework::_QueryInterface<Vehicles::WhiteboxCar>(entity, Vehicles::WhiteboxCar::kClassId) != nullptr)
    return eCHATTER_MESSAGE_WATCHING_CAR_WRECK;
  return 0;
}

void GatherStateMachine::PlayGatherChatter() {
  // A non-zero event also proves that m_pNPC is set, since GatherChatterEvent returns 0 without an
  // NPC.
  if (const std::uint32_t event = GatherChatterEvent(); event != 0)
    m_pNPC->PlayChatterEvent(event, 0, VoiceoverStatusCallbackFunctor());
}

// The first match wins: burning, then the object's own animation, then the turned-away pose, then
// a random pick. It is called again for each repeat, so the pick can change between loops.
void GatherStateMachine::ChooseGatherAnimation() {
  const NPCDM_InterestingObject* object = Object();
  if (m_pNPC != nullptr && !m_pNPC->m_burnVFXHandle.IsEmpty()) {
    Play(kAnimBurning);
    return;
  }
  if (object != nullptr && object->m_animationStringHash != 0) {
    Play(object->m_animationStringHash);
    return;
  }
  if (m_pNPC == nullptr) return;
  NPC& npc = *m_pNPC;
  if ((m_Flags & kFlagTurnAway) != 0) {
    Play(kAnimTurnedAway);
    return;
  }
  // One draw supplies two decisions from separate bits: 0x300 points, 0x100 talks, and 0x000 or
  // 0x200 goes on to the watching animations.
  const std::uint32_t r = ZpRandom();
  if ((r & 0x100) != 0) {
    Play((r & 0x200) != 0 ? kAnimPoint : kAnimTalk);
    return;
  }
  const int family = static_cast<int>(npc.m_familyType);
  if (family == FAMILY_TYPE_LAW || (family >= 1 && family <= 7)) {
    // 0.985 is the cosine of about 10 degrees, so this stare is used only when the NPC looks
    // almost straight at the target.
    const bool facing = m_EOITarget.HasValidPosition() && CosToPoint(npc, m_EOITarget.GetPosition()) > 0.985f;
    Play(facing ? kAnimStareFacing : kAnimWatch);
  } else {
    Play((npc.m_PXDflags.mFlags & 0x1) != 0 ? kAnimWatchDesigner : kAnimWatch);
  }
}

// --- tests ---

bool GatherStateMachine::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                         const TransitionData* data) {
  if (transitionId < kTestTargetNear || transitionId > kTestFacingAway)
    return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  const bool noChild = GetFirstChild() == nullptr;
  switch (transitionId) {
    case kTestTargetNear:
      return TargetIsNear();
    case kTestNearTetherEdge:
      return m_pNPC != nullptr && m_pNPC->IsNearEdgeOfTether();
    case kTestTurnAwayNear:
      return (m_Flags & kFlagTurnAway) != 0 && TargetIsNear();
    case kTestNoChildNear:
      return noChild && TargetIsNear();
    case kTestNoChildTurnAwayNear:
      return noChild && (m_Flags & kFlagTurnAway) != 0 && TargetIsNear();
    case kTestNoTargetPosition:
      return !m_EOITarget.HasValidPosition();
    case kTestArrivedNotNear:
      // This test has side effects: each passing check counts a failed walk. The first two lead to
      // the blocked state and another try; the third ends the machine, so an unreachable target is
      // not tried for ever.
      if (!noChild || TargetIsNear()) return false;
      ++m_numFailedGatherAttempts;
      FightReport(m_pNPC, "gathering, arrived short of the target (%d)\n",
                                 m_numFailedGatherAttempts);
      if (m_numFailedGatherAttempts >= kMaxFailedGatherAttempts) {
        Terminate();
        return false;
      }
      return true;
    case kTestScriptedSequence: {
      const NPCDM_InterestingObject* object = Object();
      if (object == nullptr || !noChild || object->m_scriptedSequenceGUID == Common::guid128_t(0, 0, 0, 0))
        return false;
      // Copied now because kMsgStartSequence reads the member after the transition, without asking
      // the object again.
      m_scriptedSequenceGUID = object->m_scriptedSequenceGUID;
      return true;
    }
    case kTestGraphNotLoaded: {
      const auto* graphs = Framework::Navigation::GraphManager::GetSingletonPtr();
      return m_pNPC != nullptr && (graphs == nullptr || graphs->FindGraphByID(m_pNPC->m_GraphID) == nullptr);
    }
    case kTestLoopsDone: {
      const NPCDM_InterestingObject* object = Object();
      // Both conditions are needed. An object with another update type keeps the NPC in the loop
      // after its count is reached, until the target position is lost.
      return object != nullptr && m_numAnimLoops >= object->m_numAnimLoops &&
             object->m_motiveUpdateType == NPCDM_InterestingObject::MOTIVE_UPDATE_TYPE__ONCE;
    }
    case kTestIsObject:
      return (m_Flags & kFlagInterestingObject) != 0;
    case kTestNotObject:
      return (m_Flags & kFlagInterestingObject) == 0;
    case kTestFacingAway:
      return m_pNPC != nullptr && m_EOITarget.HasValidPosition() &&
             CosToPoint(*m_pNPC, m_EOITarget.GetPosition()) < -0.999f;
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

// --- messages ---

bool GatherStateMachine::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                            std::uint32_t messageId, const StateMessageData* data) {
  // Ids outside this range belong to the base class. Inside it a message counts as handled even
  // when there is no NPC or nothing to do.
  if (messageId < kMsgStartSequence || messageId > kMsgChatter)
    return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  if (m_pNPC == nullptr) return true;
  NPC& npc = *m_pNPC;
  switch (messageId) {
    case kMsgStartSequence:
      npc.SetScriptedSequence(&m_scriptedSequenceGUID);
      npc.m_scriptedSequenceTargetFlags.mFlags |= Sentient::kSequenceQueued;
      npc.m_flags |= 0x4000;
      npc.m_EOITarget = m_EOITarget.m_pentity.Get();
      break;
    case kMsgFirstAnimation:
      m_numAnimLoops = 0;
      ChooseGatherAnimation();
      FightReport(m_pNPC, "gathering at (%.1f, %.1f), animation %08x\n",
                                 static_cast<double>(m_EOITarget.GetPositionNoUpdate().x),
                                 static_cast<double>(m_EOITarget.GetPositionNoUpdate().z), m_lastAnim);
      break;
    case kMsgLoop: {
      // Hired crew drop a target that no longer exists; other NPCs keep what is stored in
      // m_EOITarget.
      if (m_EOITarget.GetBasePtr() == nullptr && npc.IsHiredCrew()) m_EOITarget.ClearTarget();
      if (!(m_animMissing || AnimDone())) break;
      if (NPCDM_InterestingObject* object = Object()) {
        object->UseObject(&npc, GetTimeInCurrentState());
        // The first play came from kMsgFirstAnimation, so the count is of finished plays. With an
        // object limit of 3, counts 1 and 2 start another play and count 3 does not, which makes
        // three plays.
        ++m_numAnimLoops;
        if (m_numAnimLoops < object->m_numAnimLoops) ChooseGatherAnimation();
      } else if (!m_animMissing) {
        // A refused animation is not asked for again here; it would otherwise be requested on each
        // update.
        ChooseGatherAnimation();
      }
      break;
    }
    case kMsgDoneUsing:
      if (NPCDM_InterestingObject* object = Object()) object->DoneUsingObject(&npc);
      break;
    case kMsgTurnAway: {
      if (!m_EOITarget.HasValidPosition()) break;
      const ZwV3d t = m_EOITarget.GetPosition(), n = npc.GetPosition();
      // Mirrors the target through the NPC to get a point behind it: an NPC at x 2 with the target
      // at x 5 turns to x -1. The turn amount scales with dt, so the speed does not depend on the
      // frame rate.
      npc.TurnToPosition(ZwV3d{n.x + (n.x - t.x), n.y, n.z + (n.z - t.z)}, 3.14159265f * dt);
      break;
    }
    case kMsgIdle:
      Play(npc.GetIdleAnim());
      break;
    case kMsgChatter:
      PlayGatherChatter();
      break;
    default:
      break;
  }
  return true;
}

}  // namespace TULM::Modules
