// The NPC's glue to what drives it: whether a proposed action can be taken,
// designer and script requests, the out-of-combat and chase tests, movement
// blocked by walls, items, vehicles, the dialog tree, the overhead HUD
// indicator and the choice of its walk, idle and threatening animations.
#include <cmath>

#include "effects/core/vfx_overhead_offset.h"
#include "foundation/rand_float.h"
#include "framework/core/math_helpers.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/buildings/building_manager.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/dialog_tree_manager.h"
#include "modules/item/item.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/npc/scripted_sequence.h"
#include "modules/npc/state_machines/npc_state_machine.h"
#include "modules/npc/state_machines/path_finding_cast.h"
#include "modules/player/player.h"
#include "modules/scoring/score_keeper.h"
#include "modules/sentient/mru_manager.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"

namespace TULM::Modules {

using namespace NPCDecisionMaking;

namespace {

// Single-precision machine epsilon. PickupItem treats health at or below it as none left.
constexpr float kEpsilon = 1.1920929e-07f;
// Entity groups a combat target must belong to: sentients and vehicles.
constexpr int kSentientGroup = 3;
constexpr int kVehicleGroup = 5;
// Behaviour flags read here.
constexpr int kBehaviorCrouched = 1;
constexpr int kBehaviorNoReveal = 4;
constexpr int kBehaviorFallingA = 32;
constexpr int kBehaviorFallingB = 33;
constexpr int kBehaviorBlockTest = 56;
// Wins over kBehaviorBlockTest: with both set, ApplyGameMovement skips the wall test, and it also
// lets an unsupported NPC keep moving.
constexpr int kBehaviorNoBlockTest = 57;
constexpr int kBehaviorNoCrawlRecover = 73;
// Player flags: 31 refuses every chase, 37 the player counts as outside.
constexpr int kPlayerFlagNeverChased = 31;
constexpr int kPlayerFlagOutside = 37;
// The proxy flag that asks for the blocking test.
constexpr std::uint32_t kProxyMoving = 0x40;
constexpr unsigned int kBlockingLayerMask = 0x42102;
// Face-to-face category bits of the indicators.
constexpr std::uint32_t kCatNoF2FIndicator = 0xA0100000;
constexpr std::uint32_t kCatMerchant = 0x20000000;
// Contains the kCatMerchant bit, so a merchant that is not crew also starts with indicator 4,
// where GetHudIndicatorEffectName then tells merchants apart.
constexpr std::uint32_t kCatBusinessIndicator = 0x204C0400;

enum : std::uint32_t {
  kAnimRunA = 0x389804AB,
  kAnimRunB = 0xB96976BE,
  kAnimPlainWalk = 0xE120D6BC,
  kAnimWalkA = 0xD0DB03A9,
  kAnimWalkB = 0xE120D6BD,
  kAnimSlowWalkA = 0xDA399CF7,
  kAnimSlowWalkB = 0x992BA90A,
  kAnimCowerRunA = 0x7552F904,
  kAnimCowerRunB = 0x8BBDCE97,
  kAnimToughWalk = 0x2389CB85,
  kAnimIdle = 0x46F5C7B4,
  kAnimBurningIdle = 0xEC284F6A,
  kAnimFidgetFamily = 0xB596110A,
  kAnimFidgetLaw = 0xE3D490C0,
  kAnimFidgetWoman = 0x3598F590,
  kAnimFidgetMan = 0x6C6AED11,
  // The id one higher is used too: GetRandomThreateningAnimationName adds 0 or 1 to this value.
  kAnimThreatenDrawn = 0xAD065EFE,
  kAnimThreatenFamily = 0x2504761A,
  kAnimThreatenLaw = 0x6E185F90,
  kAnimThreatenWoman = 0xB1717669,
  kAnimThreatenMan = 0xC011276A,
};

// Random bits and fractions come from the runtime's generator.
bool RandomBit() { return (PXD::RuntimeRand() & 1) != 0; }
std::uint32_t EvenChance(std::uint32_t a, std::uint32_t b) { return RandomBit() ? b : a; }

// Relies on the numbering of FamilyType: values 1 to 7 are the crime families, so a new family
// must be numbered with this range in mind.
bool IsCrimeFamily(FamilyType f) { return f >= 1 && f <= 7; }

// Leaves out the square root, so the result must be compared with a squared limit.
float SquaredDistance(const ZwV3d& a, const ZwV3d& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// False when there is no building manager or the NPC has no building GUID, so callers treat such
// an NPC as standing outside the player family's property.
bool BuildingControlledByPlayerFamily(const NPC& npc) {
  const BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  return buildings != nullptr && !npc.m_buildingGUID.IsClear() &&
         buildings->GetControllingFamily(npc.m_buildingGUID, false) == FAMILY_TYPE_VANTORRE;
}

}  // namespace

// ---------------------------------------------------------------------------
// Can the action be taken now?

NPCStateMachine* NPC::GetNPCStateMachine(StateMachineSys::StateMachineTree* tree) {
  // Null both for a missing tree and for a root of another type, so the result has to be checked
  // before use.
  return tree != nullptr ? dynamic_cast<NPCStateMachine*>(tree->GetRoot()) : nullptr;
}

// Answers only whether the action may be taken and does not start it. Each action has its own
// conditions, and one without a case is refused. The unnamed float plays no part in the answer.
bool NPC::EvaluateDecisionForNewAction(Action action, EntityOrInterestingObject& target, float,
                                       Stimulus stimulus) {
  // A running scripted sequence holds off decisions that have no stimulus behind them; a real
  // stimulus such as pain still gets through to the tests below.
  if (stimulus == STIMULUS__UNDEFINED) {
    if (ScriptedSequence* seq = m_pScriptedSequence.Get(); seq != nullptr && IsScriptedSequenceRunning(seq))
      return false;
  }
  NPCStateMachine* machine = GetNPCStateMachine(&m_smTree);
  // Within a safety distance (a configuration option of the root machine).
  const auto within = [&](int option) {
    // Without a root machine the distance is 0, and a squared distance is never below 0, so the
    // test fails. With an option of 10 the limit is 100: a target 9 away gives 81 and passes, one
    // exactly 10 away does not.
    const float d = machine != nullptr ? machine->GetConfigOptions(option) : 0.0f;
    return DistanceToPositionSq(target.GetPosition()) < d * d;
  };
  Framework::Entity* entity = target.m_pentity.Get();
  switch (action) {
    case ACTION__FLEE:
    case ACTION__TAKE_COVER:
      // The NPC cannot flee or take cover from itself. Only a threat closer than the safety
      // distance counts; beyond it there is nothing to run from.
      return target.HasValidPosition() && entity != this && machine != nullptr &&
             within(NPCStateMachine::CONFIG__FLEE__SAFETY_DISTANCE);
    case ACTION__SURRENDER:
      return target.HasValidPosition() && within(NPCStateMachine::CONFIG__SURRENDER__SAFETY_DISTANCE);
    case ACTION__PEDESTRIAN:
    case ACTION__IDLE:
      return true;
    case ACTION__COMBAT:
    case ACTION__COMBAT_STUN:
    case ACTION__COMBAT_KILL: {
      if (entity == nullptr || m_pCombatBehavior.Get() == nullptr || !ValidCombat(*entity)) return false;
      // An opponent in a face-to-face talk, without health or being arrested is refused. Writing
      // the health test as a negated comparison also refuses a NaN.
      if (F2FCombatBlocked(entity) || !(entity->GetHealth() > 0.0f) || IsTargetPlayerAndIsPlayerBeingArrested(entity))
        return false;
      const Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
      if (groups == nullptr ||
          !(groups->IsGroupMember(*entity, kSentientGroup) || groups->IsGroupMember(*entity, kVehicleGroup)))
        return false;
      // A bribe holds only toward sentients of the Vantorre family and breaks once the stimulus is
      // pain. A vehicle target gives a null sentient here and is not covered by it.
      if (IsBribed()) {
        const Sentient* s = AsSentient(entity);
        if (s != nullptr && s->m_familyType == FAMILY_TYPE_VANTORRE && stimulus != STIMULUS__PAIN) return false;
      }
      // Crew that has not been hired fights only in answer to pain. This comes last, so pain does
      // not override the refusals above.
      if (IsCrew() && !IsHiredCrew()) return stimulus == STIMULUS__PAIN;
      return true;
    }
    case ACTION__GATHER: {
      if (!target.HasValidPosition()) return false;
      // Without an entity the place itself must lie inside the tether region, which also applies
      // to an interesting object. An entity target skips this test.
      if (entity == nullptr && !WithInTetherRegion(target.GetPosition())) return false;
      if (NPCDM_InterestingObject* object = target.m_pintobj.Get()) return object->PreUsageCheck(this);
      return true;
    }
    case ACTION__SHOW_REPUTATION: {
      Player* player = AsPlayer(entity);
      if (player == nullptr || !IsAnimDone()) return false;
      const ZwV3d at = player->GetPosition();
      // 7.5625 is 2.75 squared, so a player within 2.75 passes in any direction. Farther away the
      // cosine must exceed 0.7, which is an angle of less than about 45.6 degrees.
      if (!(DistanceToPositionSq(at) < 7.5625f || GetCosAngleToPosition(at) > 0.7f)) return false;
      // Only the type filled in by GetReputationLevel matters here; its return value is dropped.
      // MAX_EVENTS coming back means there is no event to show.
      PlayerReputationTracker::ReputationType type = PlayerReputationTracker::MAX_EVENTS;
      GetReputationLevel(type);
      if (type == PlayerReputationTracker::MAX_EVENTS) return false;
      // Once the action is under way the probability roll is skipped, so that a later evaluation
      // cannot end it by chance.
      if (m_decisionMaking.m_action == ACTION__SHOW_REPUTATION) return true;
      return player->m_reputationTracker.CheckProbabilityOfReputationChatter();
    }
    case ACTION__ACT_THREATENING:
    case ACTION__AVOID:
      if (!target.HasValidPosition()) return false;
      if (m_familyType == FAMILY_TYPE_VANTORRE && AsPlayer(entity) != nullptr) return false;
      return within(NPCStateMachine::CONFIG__FLEE__SAFETY_DISTANCE);
    case ACTION__PATROL:
      return !m_GraphID.IsClear();
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Action requests

void NPC::HandleActionRequestEvent(NPCActionRequestData* data) {
  // Cases that set action go through HandleAction at the end. The others do their work inside the
  // switch, leave ACTION__UNDEFINED and return before it.
  if (data == nullptr) return;
  const float timer = data->m_fTimer;
  Framework::Entity* target = data->m_spTarget.Get();
  NPCStateMachine* machine = GetNPCStateMachine(&m_smTree);
  const bool pedestrianState =
      machine != nullptr && machine->GetCurrentStateIndex() == NPCStateMachine::STATE_PEDESTRIAN;
  using GC = Framework::Navigation::GraphClient;
  Action action = ACTION__UNDEFINED;
  Framework::Entity* actionTarget = target;
  switch (data->m_eAction) {
    case eNPCActionMessages_FLEE:
      if (target != nullptr) action = ACTION__FLEE;
      break;
    case eNPCActionMessages_FOLLOW:
      if (machine != nullptr && target != nullptr) {
        // Following bypasses HandleAction and is queued directly as a seek state. A full queue is
        // emptied first to make room, which throws away the states waiting in it. The interrupt is
        // set after the entry has been added, so the machine has a state to be forced into.
        if (machine->GetStateQueue().IsFull()) machine->ClearStateQueue();
        EntityOrInterestingObject follow(target);
        machine->AddToStateQueue(NPCStateMachine::STATE_SEEK, ACTION__UNDEFINED, follow, STIMULUS__UNDEFINED, timer,
                                 true, false);
        machine->m_interrupt = NPCStateMachine::INTERRUPT_FLAG_FORCESTATE;
      }
      break;
    case eNPCActionMessages_IDLE:
      action = ACTION__IDLE;
      actionTarget = nullptr;
      break;
    case eNPCActionMessages_PEDESTRIAN: action = ACTION__PEDESTRIAN; break;
    case eNPCActionMessages_ATTRACT:
    case eNPCActionMessages_AVOID:
      // Attract and avoid aim the navigation client at the same entity and differ only in the flee
      // flag. Attract has to clear that flag, or an earlier avoid would keep the NPC moving away.
      // Outside the pedestrian state both are ignored.
      if (pedestrianState) {
        m_GraphClient.m_TargetType = GC::TARGET_TYPE__ENTITY;
        if (data->m_eAction == eNPCActionMessages_AVOID)
          m_GraphClient.m_Flags |= GC::kFlagFlee;
        else
          m_GraphClient.m_Flags &= ~GC::kFlagFlee;
        m_GraphClient.SetTargetEntity(target);
      }
      break;
    case eNPCActionMessages_RANDOMMOVE:
      // Only the target type changes; the target entity and the flee flag keep their values from
      // an earlier attract or avoid.
      if (pedestrianState) m_GraphClient.m_TargetType = GC::TARGET_TYPE__RANDOM;
      break;
    case eNPCActionMessages_SURRENDER:
      if (target != nullptr) action = ACTION__SURRENDER;
      break;
    case eNPCActionMessages_DEAD: ForceKill(WeaponUtils::DAMAGE_TYPE_GUN, nullptr); break;
    case eNPCActionMessages_SET_CROUCH_PROXY:
      // Posture and the crouch flag are changed as a pair here and in the standing case, so the
      // two stay in agreement.
      SetPosture(4);
      SetBehaviorFlag(kBehaviorCrouched, true);
      break;
    case eNPCActionMessages_SET_STANDING_PROXY:
      SetPosture(0);
      SetBehaviorFlag(kBehaviorCrouched, false);
      break;
    case eNPCActionMessages_SET_FORCE_NPC_KNEEL: m_characterFlags.mFlags |= kCharForceKneel; break;
    case eNPCActionMessages_CLEAR_FORCE_NPC_KNEEL: m_characterFlags.mFlags &= ~kCharForceKneel; break;
    case eNPCActionMessages_REMOVE_FROM_FAMILY: SetFamily(FAMILY_TYPE_NONE); break;
    case eNPCActionMessages_CAN_BE_FOUGHT_ONLY_BY_PLAYER: m_characterFlags.mFlags |= kCharFightOnlyByPlayer; break;
    case eNPCActionMessages_CAN_BE_FOUGHT_BY_ANYONE: m_characterFlags.mFlags &= ~kCharFightOnlyByPlayer; break;
    // Works through the flag for ignoring damage, which is the only thing this request and its
    // counterpart change.
    case eNPCActionMessages_DISABLE_PAIN_REACT: m_PXDflags.mFlags |= kPXDIgnoreDamage; break;
    case eNPCActionMessages_ENABLE_PAIN_REACT: m_PXDflags.mFlags &= ~kPXDIgnoreDamage; break;
    case eNPCActionMessages_RESET_FIRST_TIME_SEEN_PLAYER: m_flags &= ~kFlagSeenPlayer; break;
    case eNPCActionMessages_DISALLOW_CRAWLING_RECOVER: SetBehaviorFlag(kBehaviorNoCrawlRecover, true); break;
    case eNPCActionMessages_CLEAR_DISALLOW_CRAWLING_RECOVER: SetBehaviorFlag(kBehaviorNoCrawlRecover, false); break;
    case eNPCActionMessages_CANNOT_BE_EXECUTED: m_flags2 |= kFlags2CannotBeExecuted; break;
    case eNPCActionMessages_CAN_BE_EXECUTED: m_flags2 &= ~kFlags2CannotBeExecuted; break;
    case eNPCActionMessages_HIT_27_DEATH_ANIM: m_flags2 |= kFlags2NoOwnDeathAnim; break;
    default: break;
  }
  if (action == ACTION__UNDEFINED) return;
  EntityOrInterestingObject eoi(actionTarget);
  HandleAction(action, eoi, timer, STIMULUS__UNDEFINED, true, true);
}

// ---------------------------------------------------------------------------
// Combat checks

bool NPC::ValidCombat(const Framework::Entity& e) {
  // Hostility has to be strictly positive, so a neutral 0 is not enough. The material flags are
  // those of this NPC's own proxy, not the target's: with none set it cannot start a fight.
  return IsHostile(e) > 0.0f && m_characterProxy.m_supportingKZMaterialFlags != 0;
}

// Blocks an NPC only while the player is in a face-to-face talk and the NPC is not. An NPC that
// carries the flag itself is not held back by this test.
bool NPC::F2FCombatBlocked(Framework::Entity* e) const {
  const Player* player = AsPlayer(e);
  return player != nullptr && player->GetBehaviorFlag(kBehaviorInF2F) && !GetBehaviorFlag(kBehaviorInF2F);
}

bool NPC::IsTargetPlayerAndIsPlayerBeingArrested(Framework::Entity* e) const {
  const Player* player = AsPlayer(e);
  return player != nullptr && player->TestPlayerFlag(PlayerFlags::BeingArrested);
}

// The tests run in order and the first that applies ends the decision. The submitted flag is
// cleared as it is read, so the surrender line plays once for each time it is set. Burning is not
// consumed: while the effect handle is filled, each call reports the stimulus again, with the
// first player as the source if there is no target.
bool NPC::DecideOutOfCombat(Framework::Entity* target) {
  if ((m_flags & kFlagSubmitted) != 0) {
    m_flags &= ~kFlagSubmitted;
    PlayChatterEvent(eCHATTER_MESSAGE_SURRENDER, 0, VoiceoverStatusCallbackFunctor());
    return true;
  }
  if (!m_burnVFXHandle.IsEmpty()) {
    Framework::Entity* source = target != nullptr ? target : GetFirstPlayer();
    m_decisionMaking.ReportStimulus(this, STIMULUS__ON_FIRE, source);
    return true;
  }
  return IsTargetPlayerAndIsPlayerBeingArrested(target);
}

// Also true when the entry at the front of the state queue carries a combat action, so a fight
// about to begin already counts. The queue is tested for emptiness before Peek(0) reads it. The
// const_cast is there only because GetNPCStateMachine takes a non-const tree.
bool NPC::BroadlyInCombat() const {
  if (InCombat()) return true;
  NPC* self = const_cast<NPC*>(this);
  NPCStateMachine* machine = self->GetNPCStateMachine(&self->m_smTree);
  if (machine == nullptr || machine->GetStateQueue().IsEmpty()) return false;
  const Action a = machine->GetStateQueue().Peek(0).m_actionForState;
  return a == ACTION__COMBAT || a == ACTION__COMBAT_STUN || a == ACTION__COMBAT_KILL;
}

void NPC::ResetCombat() {
  m_EOITarget = nullptr;
  m_lastDamageRecord.Reset();
}

// ---------------------------------------------------------------------------
// Chase limits and tether

bool NPC::ChaseableTarget(const Framework::Entity& e) const {
  // The rules in this block concern players; other entities go straight to the home radius test in
  // ChaseablePoint.
  if (const Player* player = AsPlayer(&e)) {
    if (player->TestPlayerFlag(kPlayerFlagNeverChased)) return false;
    // An NPC flagged as interior, unless it is interior type 3, does not follow a player who is
    // outside. The chase-outside flag or a clear building GUID lifts the restriction. A player
    // with kPlayerFlagOutside counts as outside even when IsInside says otherwise.
    const bool interior = (m_flags & kFlagInterior) != 0 && (m_flags2 & kFlags2InteriorType3) == 0;
    const bool outside = !player->IsInside() || player->TestPlayerFlag(kPlayerFlagOutside);
    if (interior && outside && (m_PXDflags.mFlags & kPXDChaseOutside) == 0 && !m_buildingGUID.IsClear()) return false;
  }
  const ZwV3d at = e.GetPosition();
  return ChaseablePoint(&at);
}

// No home building, or no point, means no limit. Height is ignored: with a radius of 20, a point
// off by 12 in x and 16 in z gives 144 + 256 = 400, which is not below 400 and so is refused,
// whatever its y.
bool NPC::ChaseablePoint(const ZwV3d* p) const {
  const Framework::Entity* building = m_homeBuilding.Get();
  if (building == nullptr || p == nullptr) return true;
  const ZwV3d b = building->GetPosition();
  const float dx = p->x - b.x, dz = p->z - b.z;
  const float r = BuildingManager::GetAugmentedHomeRadius(*building);
  return dx * dx + dz * dz < r * r;
}

// The margin of 4 is taken from the squared length, so it narrows as the tether grows. A tether of
// 10 gives 100 - 4 = 96, reached at about 9.8; one of 4 gives 12, reached at about 3.5. An NPC
// without a tether is never near its edge.
bool NPC::IsNearEdgeOfTether() const {
  if ((m_PXDflags.mFlags & kPXDTethered) == 0) return false;
  return SquaredDistance(GetPosition(), GetTetherPosition()) > m_tetherDistanceSqred - 4.0f;
}

// ---------------------------------------------------------------------------
// Target cache

float NPC::GetDistanceToTarget() {
  // Distance and angle share one stale flag, and whichever getter runs first refreshes both.
  // UpdateTargetInfo must therefore go on filling both values, or the other getter would return an
  // old one.
  if ((m_flags & kFlagTargetCacheStale) != 0) {
    UpdateTargetInfo();
    m_flags &= ~kFlagTargetCacheStale;
  }
  return m_distanceToTarget;
}

float NPC::GetRelativeAngleToTarget() {
  if ((m_flags & kFlagTargetCacheStale) != 0) {
    UpdateTargetInfo();
    m_flags &= ~kFlagTargetCacheStale;
  }
  return m_relativeAngleToTarget;
}

void NPC::UpdateTargetInfo() {
  EntityOrInterestingObject target(m_EOITarget);
  // Without a valid position the previous distance and angle stay. The getters still clear the
  // stale flag, so they return those old values until the flag is set again.
  if (!target.HasValidPosition()) return;
  const ZwV3d at = target.GetPosition();
  m_distanceToTarget = DistanceToPosition(at);
  m_relativeAngleToTarget = GetAngleToPosition(at);
}

// ---------------------------------------------------------------------------
// Movement blocking and posture

void NPC::ApplyGameMovement() {
  // An unsupported NPC skips movement altogether, base class included, unless it is flagged as
  // falling or exempt from the block test.
  if (m_characterProxy.IsNotSupported(0.3f) && !GetBehaviorFlag(kBehaviorFallingA) &&
      !GetBehaviorFlag(kBehaviorFallingB) && !GetBehaviorFlag(kBehaviorNoBlockTest))
    return;
  Sentient::ApplyGameMovement();
  // Runs after the base class movement, so the velocity read below is the one that movement left.
  // The returns from here down to the speed test leave kCharMovementBlocked as it was.
  if (!(IsCombatNPC() || GetBehaviorFlag(kBehaviorBlockTest)) || GetBehaviorFlag(kBehaviorNoBlockTest)) return;
  if ((m_characterProxy.m_flags & kProxyMoving) == 0) return;
  ZwV3d& v = m_characterProxy.m_vLinearVelocity;
  const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(speed > 0.1f)) return;
  const float dt = Time::g_simFrameTimeInSec;
  // The distance covered in this frame. A velocity of (3, 0, 4) over 0.02 s gives (0.06, 0, 0.08),
  // whose length is 0.1 and direction (0.6, 0, 0.8).
  const ZwV3d step{v.x * dt, v.y * dt, v.z * dt};
  const float stepLength = std::sqrt(step.x * step.x + step.y * step.y + step.z * step.z);
  // A frame time of zero gives a zero step; the test avoids dividing by its length.
  const ZwV3d dir = stepLength > 0.0f ? ZwV3d{step.x / stepLength, step.y / stepLength, step.z / stepLength}
                                      : ZwV3d{0.0f, 0.0f, 0.0f};
  const ZwV3d p = GetPosition();
  // The cast starts 0.1 ahead of the NPC and 0.4 above its position, then runs one step further.
  // With the step above, it goes from (0.06, 0.4, 0.08) to (0.12, 0.4, 0.16) relative to the NPC.
  const ZwV3d start{p.x + 0.1f * dir.x, p.y + 0.1f * dir.y + 0.4f, p.z + 0.1f * dir.z};
  const ZwV3d end{start.x + step.x, start.y + step.y, start.z + step.z};
  if (PathFindingCast(start, end, kBlockingLayerMask, m_detailedFilterInfo.m_materialFlagMask, nullptr, 0, true)) {
    // Only the horizontal part is stopped. Keeping y lets a fall or a rise go on against a wall.
    v = ZwV3d{0.0f, v.y, 0.0f};
    m_characterFlags.mFlags |= kCharMovementBlocked;
    m_lastMovementBlockedTime = Time::g_simTimeElapsedMSec;
  } else {
    m_characterFlags.mFlags &= ~kCharMovementBlocked;
  }
}

void NPC::SetPosture(std::int8_t posture) {
  // Compared before the base class receives the new posture, while m_posture still holds the old
  // one. Only the change from 0 to 1 triggers it, so repeating posture 1 does not.
  if (posture == 1 && m_posture == 0) TriggerFellToKneesTarget();
  Sentient::SetPosture(posture);
}

// ---------------------------------------------------------------------------
// Items

bool NPC::PickupItem(Item* item) {
  // Fails for a missing item and for an NPC with no health left. An item already in the inventory
  // is not added twice, but still goes through the gun setup and Pickup.
  if (item == nullptr || GetHealth() <= kEpsilon) return false;
  if (!m_inventory.Contains(item)) m_inventory.AddItem(item);
  if (auto* gun = Framework::_QueryInterface<Gun>(item, Gun::kClassId)) {
    // Scales the gun by the same property that the indicator code reads as the NPC's rank. The
    // infinite ammo flag set next stays on the gun itself.
    gun->SetStatsToNPCVersion(m_properties[1]);
    gun->m_gunFlags |= Gun::kFlagInfiniteAmmo;
  }
  item->Pickup(this);
  return true;
}

void NPC::EquipItem(Item* item) {
  if (item == nullptr) return;
  PickupItem(item);
  Sentient::EquipItem(item);
}

Item* NPC::SpawnAndEquipItem(const guid128_t& id) {
  // A failed spawn is handed back as null and nothing is equipped, so callers need to check the
  // result.
  Item* item = SpawnItem(id);
  if (item != nullptr) EquipItem(item);
  return item;
}

void NPC::SetActiveItem(Item* item) {
  // Setting the current item again only reveals it. For a different one the old item is concealed
  // before the pointer changes, because ConcealActiveItem works on m_pActiveItem and would
  // otherwise hide the new item.
  if (item == m_pActiveItem.Get()) {
    RevealActiveItem();
    return;
  }
  ConcealActiveItem();
  m_pActiveItem = item;
  if (item != nullptr) RevealActiveItem();
}

void NPC::RevealActiveItem() {
  if (GetBehaviorFlag(kBehaviorNoReveal)) return;
  if ((m_flags2 & kFlags2PickUpBeforeDraw) != 0) {
    // Cleared before SetActiveItem below, which calls back into this method. The second pass then
    // goes on to the base class reveal instead of trying the pickup again. If the item is gone,
    // owned by someone or cannot be picked up, the first pass falls through to that same reveal.
    m_flags2 &= ~kFlags2PickUpBeforeDraw;
    NPCStateMachine* machine = GetNPCStateMachine(&m_smTree);
    Item* picked = machine != nullptr ? machine->GetItemToPickUp() : nullptr;
    if (picked != nullptr && picked->GetOwner() == nullptr && PickupItem(picked)) {
      m_flags &= ~kFlagDisarmed;
      // Makes it the active item; this reveal then shows it.
      SetActiveItem(picked);
      return;
    }
  }
  Sentient::RevealActiveItem();
}

void NPC::ConcealActiveItem() {
  Sentient::ConcealActiveItem();
  // If the drawn flag is still set after the base class call, it is cleared here and the model
  // hidden, so flag and model agree.
  if (!GetBehaviorFlag(kBehaviorItemDrawn)) return;
  SetBehaviorFlag(kBehaviorItemDrawn, false);
  if (Item* item = m_pActiveItem.Get()) item->HideModel();
}

// ---------------------------------------------------------------------------
// Vehicles

void NPC::EnterVehicle(Vehicles::WhiteboxCar* car, bool seated) {
  // Called unseated, this only records the vehicle. Collision, head tracking, effects and the
  // indicator change once seated is true, and ExitVehicle restores most of that.
  SetVehicle(car);
  if (!seated) return;
  m_characterProxy.SetCollisionState(Havok::CharacterProxy::CS_TRIGGERS_ONLY);
  SetBehaviorFlag(kBehaviorInVehicle, true);
  m_characterFlags.mFlags |= kCharInVehicle;
  m_burnVFXHandle.Kill();
  m_FireLiteVFXHandle.Kill();
  LockTorsoFromHeadTracking();
  LockHeadFromHeadTracking();
  // Only the effect goes. m_hudIndicatorActive stays set, which is how ExitVehicle knows to create
  // it again.
  if (m_hudIndicatorActive != 0) m_myHudIndicator.Kill();
  m_flags &= ~(kFlagNoGraphNode | kFlagResetGraph);
}

void NPC::ExitVehicle() {
  // While a vehicle is still recorded this only marks the NPC as leaving. The restoration below
  // happens in a call made after the vehicle has been cleared.
  if (GetVehicle() != nullptr) {
    m_flags |= kFlagLeavingVehicle;
    return;
  }
  ShowModel();
  m_flags &= ~kFlagLeavingVehicle;
  MakeUpright(ZwV3d{0.0f, 1.0f, 0.0f});
  m_characterProxy.SetCollisionState(Havok::CharacterProxy::CS_ENABLED);
  SetBehaviorFlag(kBehaviorInVehicle, false);
  m_characterFlags.mFlags &= ~kCharInVehicle;
  UnlockTorsoFromHeadTracking();
  UnlockHeadFromHeadTracking();
  // Must come after kBehaviorInVehicle is cleared: GetHudIndicatorEffectName returns no effect for
  // most types while that flag is set.
  if (m_hudIndicatorActive != 0) ActivateHudIndicator(m_hudIndicatorType);
}

// ---------------------------------------------------------------------------
// Scripted sequences, emotion, enable and disable

void NPC::SpawnScriptedSMChild(ScriptedSequence* seq, bool triggered) {
  // With a machine in place the sequence argument is not read: bit 0 of its flags records whether
  // it was triggered, and the interrupt does the rest. Without a machine the sequence id is stored
  // and marked as queued.
  if (NPCStateMachine* machine = GetNPCStateMachine(&m_smTree)) {
    machine->m_flags = triggered ? (machine->m_flags | 0x1u) : (machine->m_flags & ~0x1u);
    machine->SetInterruptFlag(NPCStateMachine::kInterruptScriptedSequence);
    return;
  }
  if (seq == nullptr) return;
  SetScriptedSequence(&seq->GetInstanceId());
  m_scriptedSequenceTargetFlags.mFlags |= kSequenceQueued;
}

bool NPC::SetEmotionFromFlag(std::uint32_t flag, bool force) {
  // The 120 is set before the base class tries the emotion. If that fails, the timer goes back to
  // -1 and the face-to-face emotion is updated at once, so a refused change does not leave the
  // long timer running.
  if (m_pDialogManager != nullptr) m_pDialogManager->SetF2FEmotionTimer(120.0f);
  const bool set = Sentient::SetEmotionFromFlag(flag, force);
  if (!set && m_pDialogManager != nullptr) {
    m_pDialogManager->SetF2FEmotionTimer(-1.0f);
    m_pDialogManager->UpdateF2FEmotion(0.0f);
  }
  return set;
}

void NPC::Enable() {
  Sentient::Enable();
  EnableHudIndicator();
}

void NPC::Disable() {
  Sentient::Disable();
  DisableHudIndicator();
}

// ---------------------------------------------------------------------------
// Dialog tree

void NPC::SetDialogTree(const char* streamName) {
  // Interest in the old stream goes, loaded or still asked for, so that its
  // tree can never arrive under the new name.
  if (!m_dialogTreeStreamName.empty()) RequestDialogTreeUnload();
  m_pDialogTree = nullptr;
  // A null name becomes an empty one, which RequestDialogTreeLoad takes as nothing to load.
  m_dialogTreeStreamName = streamName != nullptr ? streamName : "";
}

void NPC::RequestDialogTreeLoad(bool lock) {
  DialogTreeManager* trees = DialogTreeManager::GetSingletonPtr();
  if (trees == nullptr || m_dialogTreeStreamName.empty()) return;
  // A lock request goes to the manager even when the tree is already here, since the lock itself
  // is wanted. A plain request is skipped once a tree is held.
  if (lock)
    trees->LockAndLoad(m_dialogTreeStreamName, this);
  else if (m_pDialogTree == nullptr)
    trees->RequestDialogTreeLoad(m_dialogTreeStreamName, this, false);
}

void NPC::RequestDialogTreeUnload() {
  // Uses the current stream name, so SetDialogTree has to call this before it renames. The tree
  // pointer is left alone here and cleared by the unload notification or by SetDialogTree.
  if (DialogTreeManager* trees = DialogTreeManager::GetSingletonPtr())
    trees->RequestDialogTreeUnload(m_dialogTreeStreamName, this);
}

void NPC::UnlockDialogTree() {
  if (DialogTreeManager* trees = DialogTreeManager::GetSingletonPtr()) trees->Unlock(this);
}

void NPC::DialogTreeLoadedNotification(DialogTree* tree, const char*) {
  // Stored before the dialog manager is told, so the tree is in place if the manager asks the NPC
  // for it.
  m_pDialogTree = tree;
  if (m_pDialogManager != nullptr) m_pDialogManager->DialogTreeLoaded();
}

void NPC::DialogTreeUnloadedNotification() {
  m_pDialogTree = nullptr;
  if (m_pDialogManager != nullptr) m_pDialogManager->DialogTreeUnloaded();
}

// ---------------------------------------------------------------------------
// HUD indicator

const char* NPC::GetHudIndicatorEffectName(std::uint32_t kind) const {
  // Null from this method means that no effect is shown for now. Either a recorded vehicle or the
  // behaviour flag counts as being in one, and both must be gone before the on-foot indicators
  // return.
  const bool inVehicle = GetVehicle() != nullptr || GetBehaviorFlag(kBehaviorInVehicle);
  const std::uint32_t category = GetF2FCategory();
  switch (kind) {
    case 1:
      // In a building held by the player's family the effect appears only if the category has one
      // of the kCatNoF2FIndicator bits. ActivateHudIndicator makes the same test, so the two must
      // change together.
      if (BuildingControlledByPlayerFamily(*this) && (category & kCatNoF2FIndicator) == 0) return nullptr;
      return inVehicle ? nullptr : "hud_targeting_f2f";
    case 2: return "hud_hittarget";
    case 3: {
      static const char* const kYes[5] = {"hud_targeting_crew_yes1", "hud_targeting_crew_yes2",
                                          "hud_targeting_crew_yes3", "hud_targeting_crew_yes4",
                                          "hud_targeting_crew_yes5"};
      static const char* const kNo[5] = {"hud_targeting_crew_no1", "hud_targeting_crew_no2", "hud_targeting_crew_no3",
                                         "hud_targeting_crew_no4", "hud_targeting_crew_no5"};
      if (inVehicle) return nullptr;
      if (IsHiredCrew()) return "hud_targeting_crew_hired";
      const std::uint32_t rank = m_properties[1];
      // Guards the table index: rank 3 reads entry 2, the effect ending in 3, while rank 0 or 6
      // shows nothing. Without a player the rank comparison is false and the no table is used.
      if (rank < 1 || rank > 5) return nullptr;
      return IsPlayerHigherEqualRank(GetFirstPlayer()) ? kYes[rank - 1] : kNo[rank - 1];
    }
    case 4:
      if (inVehicle) return nullptr;
      return (category & kCatMerchant) != 0 && !BuildingControlledByPlayerFamily(*this) &&
                     !IsNPCInMRUList(this, MRULIST_WorkedWithPlayer)
                 ? "hud_targeting_f2f"
                 : "hud_targeting_bms";
    case 5: {
      // A response team's crew member guarding a character on foot.
      if (inVehicle || !IsHiredCrew() || !IsResponseTeamCrew() || !(GetHealth() > 0.0f) || !IsCombatNPC())
        return nullptr;
      // The cast to CombatNPC depends on the IsCombatNPC test above, which must stay ahead of it.
      const auto* knowledge = static_cast<const CombatKnowledge*>(static_cast<const CombatNPC*>(this)->m_pKnowledge);
      const Sentient* guarded = knowledge != nullptr ? knowledge->m_CombatControl.GetSentGuardObject() : nullptr;
      if (guarded == nullptr || guarded->GetVehicle() != nullptr || guarded->GetBehaviorFlag(3) ||
          guarded->GetBehaviorFlag(64))
        return nullptr;
      return "hud_targeting_crew_hired";
    }
    default: return nullptr;
  }
}

// Replaces whatever was shown. The type is stored even when it is outside 1 to 5, but then nothing
// is created and the active mark stays clear.
void NPC::ActivateHudIndicator(std::uint32_t kind) {
  m_myHudIndicator.Kill();
  m_hudIndicatorActive = 0;
  m_hudIndicatorType = kind;
  if (kind == 0 || kind >= 6) return;
  if (kind == 1 && BuildingControlledByPlayerFamily(*this) && (GetF2FCategory() & kCatNoF2FIndicator) == 0) return;
  // Set before the effect name is looked up. A type that has no effect at the moment, for example
  // in a vehicle, stays active, so a later enable or vehicle exit can try again.
  m_hudIndicatorActive = 1;
  const char* effect = GetHudIndicatorEffectName(kind);
  if (effect == nullptr) return;
  if (const ZwMatrix* m = GetMatrix())
    m_myHudIndicator = Fulgor::Create(effect, *m, GetEmitterLocation(), 0, this, -1, &Fulgor::m_vOverheadOffset);
}

void NPC::EnableHudIndicator() {
  if (m_hudIndicatorActive != 0) ActivateHudIndicator(m_hudIndicatorType);
}

// Leaves the active mark and the type in place, so EnableHudIndicator can rebuild the same
// indicator.
void NPC::DisableHudIndicator() {
  if (m_hudIndicatorActive != 0) m_myHudIndicator.Kill();
}

std::uint32_t getInitialNPCHudIndicatorType(const NPC* npc) {
  if (npc == nullptr) return 0;
  const std::uint32_t designer = npc->m_hudIndicatorType;
  // A kept indicator and type 6 are returned before crew or business can replace them.
  // ActivateHudIndicator shows nothing for 6, so a designer can use it to keep an NPC without an
  // indicator.
  if ((npc->m_PXDflags.mFlags & NPC::kPXDKeepHudIndicator) != 0 || designer == 6) return designer;
  if (npc->IsCrew()) return npc->IsResponseTeamCrew() ? 5u : 3u;
  if ((npc->GetF2FCategory() & kCatBusinessIndicator) != 0) return 4;
  return designer;
}

bool NPC::IsPlayerHigherEqualRank(const Player* player) const {
  if (player == nullptr) return false;
  std::uint32_t rank = player->m_properties[1];
  // Rank 0 is raised to 1 when the rank-one score value can be read and is not zero; without a
  // score keeper it stays 0.
  if (rank == 0) {
    float value = 0.0f;
    const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
    if (scores != nullptr && scores->GetScoreValue(kScoreValueRankOne, value) && value != 0.0f) rank = 1;
  }
  // A player of rank 2 fails against an NPC of rank 3, but crew of rank 5 accepts a player of any
  // rank.
  return rank >= m_properties[1] || (m_properties[1] == 5 && IsCrew());
}

// ---------------------------------------------------------------------------
// Reputation and animation choice

float NPC::GetReputationLevel(PlayerReputationTracker::ReputationType& type) {
  // Set first so that the early returns leave it as no event; EvaluateDecisionForNewAction relies
  // on that to refuse showing reputation.
  type = PlayerReputationTracker::MAX_EVENTS;
  if (CanF2FCategoryBroadcast()) return 0.0f;
  if (Player* player = GetFirstPlayer()) {
    type = player->m_reputationTracker.GetRandomReputationChatterEvent(this);
    // The order of the event values decides the sign: up to 13 gives -1, 14 to 28 gives 1 and
    // anything above gives 0. Adding an event means checking both limits.
    if (type <= 13) return -1.0f;
    if (type <= 28) return 1.0f;
    return 0.0f;
  }
  return IsInSubmissionZone() ? 1.0f : -1.0f;
}

std::uint32_t NPC::GetRunAnim() const { return EvenChance(kAnimRunA, kAnimRunB); }

std::uint32_t NPC::GetWalkAnim() const {
  // With the plain walk flag half the calls end here. Taking RealRand as uniform from 0 to 1, the
  // rest split into 5 percent slow walks and 22.5 percent for each ordinary walk. Without the flag
  // it is 10, 45 and 45.
  if ((m_PXDflags.mFlags & kPXDPlainWalk) != 0 && RandomBit()) return kAnimPlainWalk;
  if (PXD::RealRand() < 0.1f) return GetSlowWalkAnim();
  return EvenChance(kAnimWalkA, kAnimWalkB);
}

std::uint32_t NPC::GetSlowWalkAnim() const { return EvenChance(kAnimSlowWalkA, kAnimSlowWalkB); }

std::uint32_t NPC::GetToughWalkAnim() const {
  // The tough walk is kept for men; women get the ordinary choice, slow walk included.
  return (m_PXDflags.mFlags & kPXDFemale) != 0 ? GetWalkAnim() : static_cast<std::uint32_t>(kAnimToughWalk);
}

std::uint32_t NPC::GetIdleAnim() const { return m_burnVFXHandle.IsEmpty() ? kAnimIdle : kAnimBurningIdle; }

std::uint32_t NPC::GetRunCowerAnim() const { return EvenChance(kAnimCowerRunA, kAnimCowerRunB); }

void NPC::UpdateAnimationForIdleState() {
  if (!IsAnimDone()) return;
  // A face-to-face animation belongs to the dialog manager and is not replaced by an idle.
  if (m_pDialogManager != nullptr && m_pDialogManager->IsPlayingF2FAnim()) return;
  std::uint32_t id = kAnimIdle;
  // True one time in four. A fidget also needs the plain idle to be the animation just finished,
  // so two fidgets never follow each other directly from here: the plain idle comes between them.
  const bool bothZero = !RandomBit() && !RandomBit();
  if (IsPlayingAnim(static_cast<int>(kAnimIdle)) && bothZero) {
    if (IsCrimeFamily(m_familyType))
      id = kAnimFidgetFamily;
    else if (m_familyType == FAMILY_TYPE_LAW)
      id = kAnimFidgetLaw;
    else
      id = (m_PXDflags.mFlags & kPXDFemale) != 0 ? kAnimFidgetWoman : kAnimFidgetMan;
  }
  SetAnimation(static_cast<int>(id), true, false);
}

std::uint32_t NPC::GetRandomThreateningAnimationName() const {
  // With an item drawn, family and sex do not matter. The cast cuts off the fraction: 0.3 gives
  // 0.6 and adds 0, 0.7 gives 1.4 and adds 1. This needs RandFloat to stay below 1, since exactly
  // 1 would add 2.
  if (GetBehaviorFlag(kBehaviorItemDrawn))
    return kAnimThreatenDrawn + static_cast<std::uint32_t>(2.0f * RandFloat());
  if (IsCrimeFamily(m_familyType)) return kAnimThreatenFamily;
  if (m_familyType == FAMILY_TYPE_LAW) return kAnimThreatenLaw;
  return (m_PXDflags.mFlags & kPXDFemale) != 0 ? kAnimThreatenWoman : kAnimThreatenMan;
}

// ---------------------------------------------------------------------------
// Pedestrian police

void NPC::AdjustPedestrianBehavior() {
  if (m_familyType != FAMILY_TYPE_LAW) return;
  using GC = Framework::Navigation::GraphClient;
  const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
  const int n = hoods != nullptr ? static_cast<int>(hoods->FindNeighborhood(GetPosition())) : -1;
  // A missing manager gives -1 and leaves here, which is why hoods can be used below without
  // another test. Outside neighborhoods 0 to 11 the navigation client keeps its present target.
  if (n < 0 || n > 11) return;
  // From opposition level 4 up, the police walk toward the player, so the flee flag is cleared as
  // well. Without a player nothing changes.
  if (hoods->GetCrimeWatchOppositionLevel(static_cast<NeighborhoodType>(n)) >= 4) {
    Player* player = GetFirstPlayer();
    if (player == nullptr) return;
    m_GraphClient.SetTargetEntity(player);
    m_GraphClient.m_TargetType = GC::TARGET_TYPE__ENTITY;
    m_GraphClient.m_Flags &= ~GC::kFlagFlee;
    // The pedestrian machine takes the player as its target once it exists.
    return;
  }
  // Below level 4 the player is dropped as the target, so police drawn by an earlier high level go
  // back to wandering.
  m_GraphClient.SetTargetEntity(nullptr);
  m_GraphClient.m_TargetType = GC::TARGET_TYPE__RANDOM;
}

}  // namespace TULM::Modules
