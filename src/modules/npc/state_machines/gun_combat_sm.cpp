/*
 * Runs a gun fight as two nested machines. GunCombatSM moves between idling, drawing, shooting,
 * strafing, chasing and reloading, choosing mostly by the situation flags in CombatKnowledge;
 * StrafeAttackSM is its child for one strafe and fires bursts on the move. They share the strafe
 * position and the blocked flag of the current direction: the parent passes both down, and a child
 * that is stopped sets that flag, so the next FindDesiredDirection tries another way. Some
 * transition tests change strafe state, so how often and in which order they run matters. The
 * last-time members set here hold milliseconds, the next-time ones seconds.
 */
#include "modules/npc/state_machines/gun_combat_sm.h"

#include <cmath>

#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/cover/cover_hint_node.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/item/item.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/burst_fire_sm.h"
#include "modules/npc/state_machines/combat_seams_sm.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "modules/npc/state_machines/gun_handling_sm.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;
constexpr int kBehaviorFiring = 0;
constexpr int kBehaviorCrouched = 1;
constexpr std::uint32_t kCombatFlagGuardingPlayer = 0x4000;
constexpr std::uint32_t kCombatFlagStationary = 0x1;
// 1 - 0.9 in single precision.
constexpr float kStrafeDirKeep = 0.9f;
constexpr float kStrafeDirNew = 1.0f - 0.9f;

KZ::Allocator::IAllocator* Allocator() { return StateMachineManager::GetSingletonPtr()->GetStateMachineAllocator(); }

// Converts machine milliseconds to the seconds used by the next-shot times and m_lastFireTime:
// 12500 becomes 12.5.
float NowOf(std::uint32_t time) { return static_cast<float>(time) * 0.001f; }
std::uint32_t MachineTime() { return Time::g_simTimeElapsedMSec; }

ZwV3d Cross(const ZwV3d& a, const ZwV3d& b) {
  return ZwV3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
ZwV3d Add(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x + b.x, a.y + b.y, a.z + b.z}; }
// Returns the zero vector when the input cannot be normalised, so callers can test for zero and do
// not get a meaningless direction.
ZwV3d Normalised(const ZwV3d& v) {
  ZwV3d out{0.0f, 0.0f, 0.0f};
  float length = 0.0f;
  if (!ZwV3dProtectedNormalize(out, v, length)) return ZwV3d{0.0f, 0.0f, 0.0f};
  return out;
}

const ZwMatrix* FrameOf(const Framework::Entity& e) { return e.GetMatrix(); }

}  // namespace

// --- GunCombatSM ---

bool GunCombatSM::BuildGunCombatStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder builder(kTableName, Allocator());
  // Transitions name their target state by string, so a name has to be spelled the same here and
  // in the AddTransition calls, as with preStationaryAttak. The order must match the s[] indexes
  // below.
  const char* names[11] = {"init",           "standIdle",    "crouchIdle", "preStationaryAttak",
                           "drawGun",        "stationaryAttack", "strafeAttack", "resetStrafe",
                           "chase",          "reload",       "done"};
  Framework::SMBuilderState* s[11];
  for (int i = 0; i < 11; ++i) {
    s[i] = builder.AddState(names[i], -1);
    if (s[i] == nullptr) return false;
  }
  // Starts in the idle state that matches the NPC's present posture; kTestAlways catches the
  // standing case.
  s[0]->AddEnterMessage(kMsgInit);
  s[0]->AddTransition("crouchIdle", kTestCrouched);
  s[0]->AddTransition("standIdle", kTestAlways);

  // Standing idle is the hub: drawing, chasing, strafing and reloading start from here, and most
  // other states lead back to it.
  s[1]->AddEnterMessage(kMsgEnterStand);
  s[1]->AddEnterMessage(kMsgEnterIdle);
  s[1]->AddUpdateMessage(kMsgIdleUpdate);
  s[1]->AddUpdateMessage(kMsgBendTowardsTarget);
  s[1]->AddExitMessage(kMsgExitStand);
  s[1]->AddExitMessage(kMsgResumeHeadTracking);
  s[1]->AddChild(CombatIdleSM::kTableName, true);
  s[1]->AddTransition("drawGun", kTestDraw);
  s[1]->AddTransition("done", kTestEnd);
  s[1]->AddTransition("chase", kTestChase);
  s[1]->AddTransition("reload", kTestReloadIdle);
  s[1]->AddTransition("strafeAttack", kTestStrafe);
  s[1]->AddTransition("stationaryAttack", kTestStationaryAttack);

  // A crouched NPC has no direct way to strafe or chase. It has to pass kTestStandUp and go
  // through standIdle first.
  s[2]->AddEnterMessage(kMsgEnterCrouch);
  s[2]->AddEnterMessage(kMsgEnterIdle);
  s[2]->AddUpdateMessage(kMsgIdleUpdate);
  s[2]->AddExitMessage(kMsgExitCrouch);
  s[2]->AddChild(CombatIdleSM::kTableName, true);
  s[2]->AddTransition("drawGun", kTestDrawCrouched);
  s[2]->AddTransition("standIdle", kTestStandUp);
  s[2]->AddTransition("preStationaryAttak", kTestCrouchShoot);
  s[2]->AddTransition("reload", kTestReloadCrouched);
  s[2]->AddTransition("done", kTestEndCrouched);

  // The crouched and after-chase route to shooting. The first shoot animation and its chatter
  // start here, and the state then waits for the gun to be ready.
  s[3]->AddEnterMessage(kMsgPreStationary);
  s[3]->AddTransition("stationaryAttack", kTestPreStationaryDone);

  s[4]->AddUpdateMessage(kMsgIdleUpdate);
  s[4]->AddChild(DrawGunSM::kTableName, false);
  s[4]->AddTransition("standIdle", kTestDrawnStanding);
  s[4]->AddTransition("crouchIdle", kTestDrawnCrouched);

  s[5]->AddUpdateMessage(kMsgBendTowardsTarget);
  s[5]->AddExitMessage(kMsgResumeHeadTracking);
  s[5]->AddExitMessage(kMsgExitStationary);
  s[5]->AddChild(ShootSM::kTableName, true);
  s[5]->AddTransition("reload", kTestReloadAfterAttack);
  s[5]->AddTransition("standIdle", kTestAttackDoneStanding);
  s[5]->AddTransition("crouchIdle", kTestAttackDoneCrouched);

  s[6]->AddUpdateMessage(kMsgBendTowardsTarget);
  // Steers on each update, so the strafe follows a moving enemy and does not stick to the point
  // chosen at its start.
  s[6]->AddUpdateMessage(kMsgSteerStrafe);
  s[6]->AddExitMessage(kMsgExitStrafe);
  s[6]->AddExitMessage(kMsgResumeHeadTracking);
  s[6]->AddChild(StrafeAttackSM::kTableName, true);
  s[6]->AddTransition("standIdle", kTestLeaveStrafe);
  s[6]->AddTransition("resetStrafe", kTestStrafeOver);
  s[6]->AddTransition("chase", kTestChase);

  // A short stop between two strafes. kTestStopStrafing calls WantToStrafe, which may choose a new
  // position; if it does, strafeAttack is entered again with a fresh child aimed there.
  s[7]->AddTransition("standIdle", kTestStopStrafing);
  s[7]->AddTransition("strafeAttack", StateMachineSys::kTestAlways);

  s[8]->AddChild(ChaseSM::kTableName, true);
  s[8]->AddTransition("standIdle", kTestChaseOver);
  s[8]->AddTransition("standIdle", kTestNewEnemy);
  // The chase child has ended by itself, so the NPC goes on to shoot. The two entries above cover
  // a chase that is no longer wanted.
  s[8]->AddTransition("preStationaryAttak", StateMachineSys::kTestNoChildren);

  s[9]->AddEnterMessage(kMsgEnterReload);
  s[9]->AddChild(ReloadGunSM::kTableName, false);
  s[9]->AddTransition("standIdle", kTestReloadedStanding);
  s[9]->AddTransition("crouchIdle", kTestReloadedCrouched);

  s[10]->AddEnterMessage(kMsgDone);
  return builder.CompileAndRegister(kStateMachineID, &S_GunCombatSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* GunCombatSM::S_GunCombatSM_FactoryFn(std::uint32_t tableId,
                                                                    StateMachineSys::StateMachineParams* params) {
  return new GunCombatSM(tableId, params);
}

// Undoes the bend and the idle flag, which the exit messages would not have cleared if the machine
// is destroyed in the middle of a state.
GunCombatSM::~GunCombatSM() {
  if (m_pNPC == nullptr) return;
  m_pNPC->EndVertTargetBend();
  m_pNPC->SetBehaviorFlag(kBehaviorIdlingInCombat, false);
}

// Looks for the path follower in the tree with this machine as the starting point. The result is
// null when there is no tree or no follower, so callers must check it.
StateMachineSys::StateMachine* GunCombatSM::FindPathSM() const {
  StateMachineSys::StateMachineTree* tree = GetTree();
  return tree != nullptr ? tree->FindStateMachine(kFollowPathClassId, const_cast<GunCombatSM*>(this)) : nullptr;
}

// The length of one strafe step. Gun animation type 1 takes the longer step.
float GunCombatSM::GetStrafeDistance() const {
  return m_pNPC != nullptr && m_pNPC->GetActiveGunAnimType() == 1 ? 3.45f : 2.0f;
}

// Blends the wanted direction into m_strafeDir so that it turns gradually. From (1, 0, 0) with v
// (0, 0, 1) the sum is (0.9, 0, 0.1), normalised to about (0.99, 0, 0.11). v is not normalised
// first, so a long vector pulls harder: at length 20 it adds 2.0 against 0.9.
void GunCombatSM::UpdateStrafeDir(ZwV3d& v) {
  // This changes the caller's vector too. Callers that use it afterwards rely only on the sign of
  // its dot product, which the scaling does not alter.
  v = ZwV3dScaled(v, kStrafeDirNew);
  const ZwV3d sum = Add(ZwV3dScaled(m_strafeDir, kStrafeDirKeep), v);
  m_strafeDir = Normalised(sum);  // a zero sum stays zero
}

// Ends a run of strafes and sets the earliest time for an unforced one. At 10000 ms with a shot
// delay of 1.5 the next time is 10 + 1.5 + 2 = 13.5 seconds.
void GunCombatSM::ResetStrafing(std::uint32_t time) {
  m_lastStrafeShootTime = time;
  m_strafingToDir = false;
  m_nextStrafeShootTime = NowOf(time) + m_pNPC->GetCombatControl().GetStandingShotDelay() + 2.0f;
  m_strafeNodeHandle.Clear();
}

// Cases that skip the timer and the random draw in WantToStrafe. A threatening enemy counts only
// when more than 500 ms have passed since the last reset; the unsigned subtraction stays correct
// if the clock wraps.
bool GunCombatSM::CanForceStrafe(std::uint32_t time) const {
  const CombatKnowledge& k = *m_pCombatKnowledge;
  return (k.TestSituationFlag(SIT_THREATNINGENEMY) && time - m_lastStrafeShootTime > 500u) ||
         k.TestSituationFlag(SIT_BEINGCHARGED) || k.TestSituationFlag(SIT_CROWDED) ||
         k.TestSituationFlag(SIT_FLEE_ENEMY) || k.TestSituationFlag(SIT_NEEDREGROUP);
}

// Only when the four directions are all marked is there nowhere left to step.
bool GunCombatSM::WasStrafeCompletelyBlocked() const {
  const CombatKnowledge& k = *m_pCombatKnowledge;
  return k.TestSituationFlag(SIT_STRAFE_BLOCKED_LEFT) && k.TestSituationFlag(SIT_STRAFE_BLOCKED_RIGHT) &&
         k.TestSituationFlag(SIT_STRAFE_BLOCKED_FORWARD) && k.TestSituationFlag(SIT_STRAFE_BLOCKED_BACKWARD);
}

// With cover available the answer is no. Without pressure from an enemy a reload is fine at any
// time; under pressure it is accepted only when the clip is empty, since the NPC could otherwise
// still shoot.
bool GunCombatSM::IsReloadSituation() const {
  const CombatKnowledge& k = *m_pCombatKnowledge;
  if (k.TestSituationFlag(SIT_AVAILCOVERNODE)) return false;
  if (!k.TestSituationFlag(SIT_BEINGCHARGED) && !k.TestSituationFlag(SIT_CLOSEENEMY) &&
      !k.TestSituationFlag(SIT_THREATNINGENEMY))
    return true;
  Gun* gun = m_pNPC->GetActiveGun();
  return gun != nullptr && !gun->HasAmmoInClip();
}

bool GunCombatSM::IsShootSituation() const {
  Gun* gun = m_pNPC->GetActiveGun();
  return m_pCombatKnowledge->CanShootTargetEnemy() && m_pNPC->HasEffectiveGun() && gun != nullptr &&
         gun->HasAmmoInClip() && m_pNPC->GetBehaviorFlag(Sentient::kBehaviorItemDrawn);
}

// Accepts a position that lies roughly along dir, from which the target can be shot and which the
// NPC can reach.
bool GunCombatSM::WantToStrafeToPos(const ZwV3d& pos, const ZwV3d& dir) {
  const ZwV3d u = Normalised(ZwV3dSub(pos, m_pNPC->GetPosition()));
  // 0.4 is the cosine of about 66 degrees. A position equal to the NPC's own gives a zero vector,
  // whose dot product is 0, so it is refused.
  if (ZwV3dDot(u, dir) <= 0.4f) return false;
  Framework::Entity* target = m_pCombatKnowledge->GetTargetEntity();
  return m_pCombatPerception->CanShoot(target, true, &pos) && m_pNPC->ChaseablePoint(&pos);
}

// Chooses where to step, in this order: away from an enemy that is too close, towards one that is
// too far, out of a crowd, else sideways. It also stores the blocked flag of the chosen direction
// in m_strafeDirSituation and may set flags in CombatKnowledge. The length of the result varies,
// so only its direction has a fixed meaning. Without a target, or in one crowded case, it returns
// zero and leaves m_strafeDirSituation as it was.
ZwV3d GunCombatSM::FindDesiredDirection() {
  const ZwV3d none{0.0f, 0.0f, 0.0f};
  CombatKnowledge& k = *m_pCombatKnowledge;
  Framework::Entity* target = k.GetTargetEntity();
  if (target == nullptr) return none;
  const ZwMatrix* frame = FrameOf(*m_pNPC);
  // Falls back to the world axes when the NPC has no matrix.
  const ZwV3d up = frame != nullptr ? frame->up : ZwV3d{0.0f, 1.0f, 0.0f};
  const ZwV3d right = frame != nullptr ? frame->right : ZwV3d{1.0f, 0.0f, 0.0f};
  const ZwV3d d = ZwV3dSub(target->GetPosition(), m_pNPC->GetPosition());
  // At right angles to the line to the enemy, so stepping along it circles the enemy and does not
  // close in.
  const ZwV3d side = Cross(d, up);
  const float distSq = ZwV3dLengthSquared(d);
  const float rangeSq = k.GetEffectiveWeaponRangeSq();
  const float melee = k.GetCombatControl().m_meleeRangeSq;
  // The minimum distance is at least 4 units: a squared melee range of 9 is raised to 16, while 25
  // stays 25.
  const float minSq = melee > 16.0f ? melee : 16.0f;
  auto clear = [&](SituationFlag f) { return !k.TestSituationFlag(f); };
  const bool crowded = k.TestSituationFlag(SIT_CROWDED);
  const bool flee = k.TestSituationFlag(SIT_FLEE_ENEMY);
  const float L = GetStrafeDistance();

  // Too close.
  if ((distSq < minSq || (flee && clear(SIT_FARAWAYENEMY))) && !crowded) {
    // Rules out walking into the enemy. The flag also counts in WasStrafeCompletelyBlocked, so the
    // other three being blocked is enough to stop strafing.
    k.SetSituationFlag(SIT_STRAFE_BLOCKED_FORWARD);
    if (clear(SIT_STRAFE_BLOCKED_BACKWARD)) {
      m_strafeDirSituation = SIT_STRAFE_BLOCKED_BACKWARD;
      return ZwV3dScaled(d, -1.0f);
    }
    if (clear(SIT_STRAFE_BLOCKED_RIGHT)) {
      m_strafeDirSituation = SIT_STRAFE_BLOCKED_RIGHT;
      return side;
    }
    // The last resort is taken without testing its flag; WasStrafeCompletelyBlocked catches the
    // case in which it is blocked too.
    m_strafeDirSituation = SIT_STRAFE_BLOCKED_LEFT;
    return ZwV3dScaled(side, -1.0f);
  }
  // Too far.
  if ((distSq > rangeSq || k.TestSituationFlag(SIT_NEEDREGROUP)) && !flee && !crowded) {
    // The reverse of the case above: backing off from an enemy that is already too far, or from
    // the group, is ruled out.
    k.SetSituationFlag(SIT_STRAFE_BLOCKED_BACKWARD);
    if (clear(SIT_STRAFE_BLOCKED_FORWARD)) {
      m_strafeDirSituation = SIT_STRAFE_BLOCKED_FORWARD;
      return d;
    }
    if (clear(SIT_STRAFE_BLOCKED_RIGHT)) {
      m_strafeDirSituation = SIT_STRAFE_BLOCKED_RIGHT;
      return side;
    }
    m_strafeDirSituation = SIT_STRAFE_BLOCKED_LEFT;
    return ZwV3dScaled(side, -1.0f);
  }
  const ZwV3d dHat = Normalised(d);
  // Replaces a blocked choice: the sides by L, then forward, then back.
  auto fallBack = [&](const ZwV3d& fwd) {
    if (clear(SIT_STRAFE_BLOCKED_RIGHT)) {
      m_strafeDirSituation = SIT_STRAFE_BLOCKED_RIGHT;
      return ZwV3dScaled(side, -L);
    }
    if (clear(SIT_STRAFE_BLOCKED_LEFT)) {
      m_strafeDirSituation = SIT_STRAFE_BLOCKED_LEFT;
      return ZwV3dScaled(side, L);
    }
    if (clear(SIT_STRAFE_BLOCKED_FORWARD)) {
      m_strafeDirSituation = SIT_STRAFE_BLOCKED_FORWARD;
      return fwd;
    }
    // Reached with the other three blocked, so backward is returned without a test.
    m_strafeDirSituation = SIT_STRAFE_BLOCKED_BACKWARD;
    return ZwV3dScaled(fwd, -1.0f);
  };
  // Crowded.
  const ZwV3d c = k.m_vCrowdedDir;
  const bool threatened = k.TestSituationFlag(SIT_THREATNINGENEMY);
  // Under threat, crowding picks the direction only while no strafe direction is held, so a strafe
  // already under way is not turned round by it.
  if ((c.x != 0.0f || c.z != 0.0f) && crowded &&
      (!threatened || (m_strafeDir.x == 0.0f && m_strafeDir.z == 0.0f))) {
    const ZwV3d cHat = Normalised(c);
    const float kk = ZwV3dDot(cHat, dHat);
    const float s = ZwV3dDot(side, cHat);
    // The crowding direction is about 127 to 148 degrees away from the enemy direction. Unless the
    // NPC is threatened, it does not step at all here.
    if (kk >= -0.85f && kk <= -0.6f && !threatened) return none;
    // The sign of s tells which side vector leans the same way as the crowding direction, and that
    // one is tried first. If its flag is set, the tests below take over.
    if (s < 0.0f && clear(SIT_STRAFE_BLOCKED_RIGHT)) {
      m_strafeDirSituation = SIT_STRAFE_BLOCKED_RIGHT;
      return ZwV3dScaled(side, -L);
    }
    if (clear(SIT_STRAFE_BLOCKED_LEFT)) {
      m_strafeDirSituation = SIT_STRAFE_BLOCKED_LEFT;
      return ZwV3dScaled(side, L);
    }
    if (clear(SIT_STRAFE_BLOCKED_FORWARD)) {
      m_strafeDirSituation = SIT_STRAFE_BLOCKED_FORWARD;
      return dHat;
    }
    m_strafeDirSituation = SIT_STRAFE_BLOCKED_BACKWARD;
    return ZwV3dScaled(dHat, -1.0f);
  }
  // Side step.
  ZwV3d result = right;
  SituationFlag tag = SIT_STRAFE_BLOCKED_LEFT;
  if ((m_strafeDir.x != 0.0f || m_strafeDir.y != 0.0f) && GetTimeInCurrentState() <= 1.0f) {
    // Keeps to the side that m_strafeDir already leans to, so repeated calls do not make the NPC
    // sway from left to right.
    if (ZwV3dDot(right, m_strafeDir) < 0.0f && clear(SIT_STRAFE_BLOCKED_RIGHT)) {
      result = ZwV3dScaled(right, -1.0f);
      tag = SIT_STRAFE_BLOCKED_RIGHT;
    }
  } else if (PXD::RealRand() > 0.5f && clear(SIT_STRAFE_BLOCKED_RIGHT)) {
    // With no recent direction to keep, the side is drawn at random with even odds.
    result = ZwV3dScaled(right, -1.0f);
    tag = SIT_STRAFE_BLOCKED_RIGHT;
  }
  // The chosen side may itself be blocked, so it is checked before being returned.
  if (k.TestSituationFlag(tag)) return fallBack(d);
  m_strafeDirSituation = tag;
  return result;
}

// Decides whether to strafe and prepares the strafe as well: on success m_strafePos, m_strafeDir
// and m_strafingToDir describe it. It changes these on failure too, so it is not a plain query. A
// cover node is tried first, then a point one step along the smoothed direction.
bool GunCombatSM::WantToStrafe(std::uint32_t time, float) {
  CombatKnowledge& k = *m_pCombatKnowledge;
  // Has to run before the blocked test below, because it can set one of the four flags.
  ZwV3d desired = FindDesiredDirection();
  const bool force = CanForceStrafe(time);
  bool want = false;
  if (!k.GetCombatControl().TestFlag(kCombatFlagStationary) && !WasStrafeCompletelyBlocked())
    want = force || (PXD::RealRand() < 0.8f && NowOf(time) > m_nextStrafeShootTime);
  bool result = false;
  if (want) {
    m_strafeNodeHandle = k.GetStrafeNode();
    UpdateStrafeDir(desired);
    bool ok = false;
    const ZwV3d* nodePos = m_strafeNodeHandle.GetPosition();
    // A node is tried only when the last strafe was not a free one, so a run of free steps is not
    // cut short by a node until ResetStrafing clears the flag.
    if (nodePos != nullptr && !m_strafingToDir) {
      m_strafePos = *nodePos;
      ok = WantToStrafeToPos(m_strafePos, m_strafeDir);
      m_strafingToDir = false;
    }
    // A zero direction would give the NPC's own position, so it is left out.
    if (!ok && (m_strafeDir.x != 0.0f || m_strafeDir.y != 0.0f || m_strafeDir.z != 0.0f)) {
      m_strafePos = Add(m_pNPC->GetPosition(), ZwV3dScaled(m_strafeDir, GetStrafeDistance()));
      m_strafingToDir = true;
      // Raised by the curb offset before the point is checked, so the cast does not end at ground
      // level.
      m_strafePos.y += CoverHintNode::CVRHINTNODE_CURBOFFSET;
      // A free point can lie behind an obstacle, so the character's shape is also cast to it. The
      // node branch does without this cast.
      ok = WantToStrafeToPos(m_strafePos, m_strafeDir) &&
           m_pNPC->GetCharacterProxy().ProxyCast(m_pNPC->GetPosition(), m_strafePos);
    }
    // The final dot product requires the smoothed direction to agree with the wanted one. While
    // m_strafeDir is still turning round it can point the wrong way, and a zero desired direction
    // gives 0 and fails too.
    result = ok && k.GetCombatControl().IsInGuardRangeCombat(m_strafePos) && ZwV3dDot(desired, m_strafeDir) > 0.0f;
  }
  // The next attempt tries the other way.
  if (!result && (k.TestSituationFlag(SIT_CROWDED) || k.TestSituationFlag(SIT_THREATNINGENEMY)))
    m_strafeDir = ZwV3dScaled(m_strafeDir, -1.0f);
  return result;
}

bool GunCombatSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                     std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  if (m_pNPC == nullptr) return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  CombatKnowledge& k = *m_pCombatKnowledge;
  const std::uint32_t time = MachineTime();
  switch (messageId) {
    case kMsgInit:
      m_lastStandTime = m_lastCrouchTime = time;
      // Counted from the last shot fired and not from now, so entering this machine again does not
      // shorten or restart the delay.
      m_nextStationaryShootTime = k.m_lastFireTime + m_pNPC->GetCombatControl().GetStandingShotDelay();
      m_nextStrafeShootTime = k.m_lastFireTime + m_pNPC->GetCombatControl().GetStandingShotDelay();
      return true;
    case kMsgEnterStand:
      m_pNPC->SetCrouching(false);
      m_pNPC->SetBehaviorFlag(kBehaviorIdlingInCombat, true);
      return true;
    case kMsgIdleUpdate:
      // A strafe that follows within this time does not cause a reset, so only a longer idle does.
      if (GetTimeInCurrentState() > 1.0f) ResetStrafeDir();
      return true;
    case kMsgExitStand:
      m_lastStandTime = time;
      m_pNPC->SetBehaviorFlag(kBehaviorIdlingInCombat, false);
      return true;
    case kMsgEnterCrouch:
      m_pNPC->SetCrouching(true);
      m_pNPC->SetBehaviorFlag(kBehaviorIdlingInCombat, true);
      return true;
    case kMsgExitCrouch:
      m_lastCrouchTime = time;
      m_pNPC->SetBehaviorFlag(kBehaviorIdlingInCombat, false);
      return true;
    case kMsgPreStationary:
      PlayAnim(static_cast<int>(m_pNPC->GetShootAnim()), true, true, false, 1.0f);
      k.ReportShotAtEnemy();
      PlayShootChatter(m_pNPC);
      return true;
    case kMsgExitStationary:
      // The delay starts when the shooting state is left, so it runs between attacks and not
      // between the shots of one attack.
      m_lastStationaryShootTime = time;
      m_nextStationaryShootTime = NowOf(time) + m_pNPC->GetCombatControl().GetStandingShotDelay();
      ResetStrafeDir();
      return true;
    case kMsgExitStrafe:
      // Nothing to undo, but the message is still reported as handled and does not reach the base
      // class.
      return true;
    case kMsgEnterReload:
      ResetStrafeDir();
      // Also pushes back the next unforced strafe, so the NPC does not start one right after
      // reloading.
      ResetStrafing(time);
      return true;
    case kMsgEnterIdle:
      m_pNPC->ClearVelocity();
      return true;
    case kMsgDone:
      Terminate();
      return true;
    case kMsgSteerStrafe: {
      auto* path = static_cast<FollowPathStateMachine*>(FindPathSM());
      // The NPC faces the enemy only while it can shoot it; a null target lets go of that facing.
      if (path != nullptr) path->SetLookAtTarget(k.CanShootTargetEnemy() ? m_pNPC->m_EOITarget : nullptr);
      ZwV3d d = FindDesiredDirection();
      UpdateStrafeDir(d);
      // A free strafe is aimed again one step ahead of the NPC. A node strafe keeps its fixed
      // position.
      if (m_strafingToDir) m_strafePos = Add(m_pNPC->GetPosition(), ZwV3dScaled(m_strafeDir, GetStrafeDistance()));
      if (path != nullptr) path->SetFinalTargetPos(m_strafePos, 0.5f);
      if (StateMachine* strafe = FindChild(StrafeAttackSM::kStateMachineID))
        static_cast<StrafeAttackSM*>(strafe)->m_FailFlags = m_strafeDirSituation;
      return true;
    }
    default:
      return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

// Answers the table's tests. The values read at the top are shared by several cases. The strafe
// tests also change state, so they must not be called merely to look.
bool GunCombatSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                  const StateMachineSys::TransitionData* data) {
  if (m_pNPC == nullptr) return CombatSM::CheckTransition(context, dt, transitionId, data);
  CombatKnowledge& k = *m_pCombatKnowledge;
  const std::uint32_t time = MachineTime();
  const float now = NowOf(time);
  const bool noChild = GetFirstChild() == nullptr;
  const bool crouched = m_pNPC->GetBehaviorFlag(kBehaviorCrouched);
  Gun* gun = m_pNPC->GetActiveGun();
  // Shooting into a melee counts as having a target to attack.
  const bool attackable = k.TestSituationFlag(SIT_HASATTACKABLEENEMY) || k.TestSituationFlag(SIT_SHOOTINTOMELEE);
  const bool reloadable = gun != nullptr && !gun->HasAmmoInClip() && gun->WouldReloadingDoAnything();
  switch (transitionId) {
    case kTestCrouched:
      return crouched;
    case kTestAlways:
      return true;
    case kTestDraw:
    case kTestDrawCrouched:
      return m_pNPC->ShouldDrawGun();
    case kTestStationaryAttack:
      // A threatening or wounded enemy, or guarding the player, skips the wait between shots. The
      // gun, line of fire and target conditions still apply.
      return (k.TestSituationFlag(SIT_THREATNINGENEMY) || k.TestSituationFlag(SIT_ENEMYWOUNDED) ||
              k.GetCombatControl().TestFlag(kCombatFlagGuardingPlayer) || now > m_nextStationaryShootTime) &&
             k.TestSituationFlag(SIT_GUNREADY) && IsShootSituation() && attackable;
    case kTestStrafe:
      // The wounded check comes first, so WantToStrafe and its changes are skipped for a wounded
      // enemy.
      return !k.TestSituationFlag(SIT_ENEMYWOUNDED) && WantToStrafe(time, dt);
    case kTestChase:
      if (!k.TestSituationFlag(SIT_HASENEMY) || !k.TestSituationFlag(SIT_ENEMYREACHABLE) ||
          k.TestSituationFlag(SIT_NEEDREGROUP) || k.TestSituationFlag(SIT_NEWENEMY))
        return false;
      // A supporting attacker does not chase for distance alone, but it does for an enemy it
      // cannot shoot or when it is the searcher.
      return k.TestSituationFlag(SIT_SEARCHER) || k.TestSituationFlag(SIT_UNSHOOTABLEENEMY) ||
             (!k.TestSituationFlag(SIT_SUPPORTERATTACKER) && k.TestSituationFlag(SIT_FARAWAYENEMY) &&
              !k.TestSituationFlag(SIT_FLEE_ENEMY));
    case kTestReloadIdle:
      // Unlike the other reload tests this one does not ask IsReloadSituation; it needs the gun
      // drawn and more than 0.5 in the state.
      return gun != nullptr && m_pNPC->GetBehaviorFlag(Sentient::kBehaviorItemDrawn) && reloadable &&
             GetTimeInCurrentState() > 0.5f;
    case kTestEnd:
      return !m_pNPC->ValidRangedAttack() || !k.TestSituationFlag(SIT_HASENEMY);
    case kTestEndCrouched:
      return !m_pNPC->ValidRangedAttack();
    case kTestStandUp:
      return k.TestSituationFlag(SIT_THREATNINGENEMY) || k.TestSituationFlag(SIT_NEARBYENEMY);
    case kTestCrouchShoot:
      return attackable && k.TestSituationFlag(SIT_GUNREADY) && IsShootSituation();
    case kTestReloadCrouched:
    case kTestReloadAfterAttack:
      return reloadable && IsReloadSituation();
    case kTestPreStationaryDone:
      return IsShootSituation() && now > m_nextStationaryShootTime && k.TestSituationFlag(SIT_GUNREADY) &&
             (gun == nullptr || GetTimeInCurrentState() > gun->GetFiringRate());
    case kTestDrawnStanding:
    case kTestAttackDoneStanding:
    case kTestReloadedStanding:
      // The three working states share this pair of tests: once the child has finished, posture
      // alone picks the idle state to return to.
      return noChild && !crouched;
    case kTestDrawnCrouched:
    case kTestAttackDoneCrouched:
    case kTestReloadedCrouched:
      return noChild && crouched;
    case kTestLeaveStrafe: {
      ZwV3d d = FindDesiredDirection();
      UpdateStrafeDir(d);
      const bool leave = WasStrafeCompletelyBlocked() ||
                         (GetTimeInCurrentState() > 1.0f &&
                          (ZwV3dDot(d, m_strafeDir) <= 0.0f || !k.TestSituationFlag(SIT_HASENEMY) ||
                           !WantToStrafeToPos(m_strafePos, m_strafeDir)));
      // Done inside the test, because only here is it known that the strafe ends for good and is
      // not merely renewed.
      if (leave) ResetStrafing(time);
      return leave;
    }
    case kTestStrafeOver:
      // Cuts strafes into short legs, so that direction and position are judged afresh after each.
      return noChild || GetTimeInCurrentState() > 0.5f;
    case kTestStopStrafing:
      // When this succeeds it has already stored the new m_strafePos, which InitializeChild passes
      // to the next StrafeAttackSM.
      if (WantToStrafe(time, dt)) return false;
      ResetStrafing(time);
      return true;
    case kTestChaseOver:
      // The chase ends when none of its reasons remains, or at once when the enemy cannot be
      // reached.
      return (!k.TestSituationFlag(SIT_FARAWAYENEMY) && !k.TestSituationFlag(SIT_ENEMYLOST) &&
              !k.TestSituationFlag(SIT_UNSHOOTABLEENEMY)) ||
             !k.TestSituationFlag(SIT_ENEMYREACHABLE);
    case kTestNewEnemy:
      return k.TestSituationFlag(SIT_NEWENEMY);
    default:
      return CombatSM::CheckTransition(context, dt, transitionId, data);
  }
}

// Gives each new child what it needs before it runs. The id check comes first because static_cast
// does not verify the type.
void GunCombatSM::InitializeChild(StateMachine& child) {
  if (m_pNPC == nullptr) return;
  switch (child.GetStateMachineID()) {
    case CombatIdleSM::kStateMachineID:
      static_cast<CombatIdleSM&>(child).m_bCrouched = m_pNPC->GetBehaviorFlag(kBehaviorCrouched);
      break;
    case DrawGunSM::kStateMachineID:
      static_cast<DrawGunSM&>(child).SetTargetGun(m_pNPC->GetBestGun());
      break;
    case ShootSM::kStateMachineID:
      static_cast<ShootSM&>(child).InitializeShootSM(false, static_cast<int>(m_pNPC->GetShootAnim()));
      break;
    case StrafeAttackSM::kStateMachineID: {
      auto& strafe = static_cast<StrafeAttackSM&>(child);
      // Uses the position WantToStrafe stored, so this child must be created only after a strafe
      // test has passed.
      strafe.SetTargetPos(m_strafePos);
      strafe.m_FailFlags = m_strafeDirSituation;
      break;
    }
    case ChaseSM::kStateMachineID: {
      auto& chase = static_cast<ChaseSM&>(child);
      chase.m_pNPC = m_pNPC;
      chase.m_pChaseTarget = m_pCombatKnowledge->GetTargetEntity();
      chase.m_flags |= ChaseSM::CHASE_FLAG_MAY_STRAFE;
      break;
    }
    default:
      break;
  }
}

// --- StrafeAttackSM ---

bool StrafeAttackSM::BuildStrafeAttackStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder builder(kTableName, Allocator());
  Framework::SMBuilderState* init = builder.AddState("initStrafe", -1);
  Framework::SMBuilderState* attack = builder.AddState("strafeAttack", -1);
  Framework::SMBuilderState* blocked = builder.AddState("blocked", -1);
  Framework::SMBuilderState* done = builder.AddState("done", -1);
  if (init == nullptr || attack == nullptr || blocked == nullptr || done == nullptr) return false;
  init->AddEnterMessage(kMsgStand);
  // Also sent on entry, so a burst can start before the first step and the bumper is up to date
  // for the tests below.
  init->AddEnterMessage(kMsgUpdateAttack);
  init->AddIntExitMessage(Framework::InterruptableStateMachine::kMsgReplaceInterruptsHandled, 0x2000, 0);
  init->AddTransition("blocked", kTestMovementBlocked);
  init->AddTransition("blocked", kTestBumped);
  init->AddTransition("strafeAttack", StateMachineSys::kTestAlways);
  attack->AddUpdateMessage(kMsgUpdateAttack);
  attack->AddChild(GunCombatSM::kFollowPathTableName, true);
  attack->AddTransition("blocked", kTestBumped);
  attack->AddTransition("blocked", kTestMovementBlocked);
  // Uses the same 0x2000 as the exit message of the first state, so the two have to be changed
  // together.
  attack->AddIntTransition("blocked", Framework::InterruptableStateMachine::kTestInterruptConsumed, 0x2000, 0);
  attack->AddTransition("done", kTestNoPathFollower);
  // The order matters: the direction is marked as blocked first, and only then does the machine
  // end.
  blocked->AddEnterMessage(kMsgBlocked);
  blocked->AddEnterMessage(kMsgDone);
  done->AddEnterMessage(kMsgDone);
  return builder.CompileAndRegister(kStateMachineID, &S_StrafeAttackSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* StrafeAttackSM::S_StrafeAttackSM_FactoryFn(std::uint32_t tableId,
                                                                          StateMachineSys::StateMachineParams* params) {
  return new StrafeAttackSM(tableId, params);
}

StrafeAttackSM::StrafeAttackSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : CombatSM(tableId, params) {
  if (m_pNPC == nullptr) return;
  // Head tracking would pull against the aim during the strafe. The destructor releases both
  // locks, so the two must stay paired.
  m_pNPC->LockTorsoFromHeadTracking();
  m_pNPC->LockHeadFromHeadTracking();
  if (m_pNPC->GetActiveGunAnimType() != 1) m_pNPC->StartHorTargetBend();
}

StrafeAttackSM::~StrafeAttackSM() {
  if (m_pNPC == nullptr) return;
  m_pNPC->UnlockTorsoFromHeadTracking();
  m_pNPC->UnlockHeadFromHeadTracking();
}

// Sets the goal and prepares the bumper that watches for obstacles in that direction. It needs the
// NPC's current position, so it is called when the strafe starts.
void StrafeAttackSM::SetTargetPos(const ZwV3d& pos) {
  m_targetPos = pos;
  if (m_pNPC == nullptr) return;
  ZwV3d offset;
  NPCOffGraphBumper::CalcOffset(offset, m_pNPC, ZwV3dSub(pos, m_pNPC->GetPosition()), 0.5f);
  // A member and not a local, because the filter is given its address. The NPC's own id is in it
  // so that its body is not taken for an obstacle.
  m_bumperExclude = m_pNPC->GetUID();
  Havok::DetailedFilterInfo filter(0x40936, 0x80000000u, &m_bumperExclude, 1);
  m_bumper.Init(m_pNPC, offset, 0.25f, 0.5f, 1.5f, filter);
}

// Fires or reloads while the NPC moves, then updates the bumper. A burst needs 0.55 seconds since
// the last shot, no shot in progress, a gun ready for a burst and an enemy that can be attacked.
void StrafeAttackSM::UpdateAttack(std::uint32_t time, float frameTime) {
  CombatKnowledge& k = *m_pCombatKnowledge;
  const float now = NowOf(time);
  if (now > k.m_lastFireTime + 0.55f && !m_pNPC->GetBehaviorFlag(kBehaviorFiring) &&
      k.TestSituationFlag(SIT_GUNREADYFORBURST) &&
      (k.TestSituationFlag(SIT_HASATTACKABLEENEMY) || k.TestSituationFlag(SIT_SHOOTINTOMELEE))) {
    Gun* gun = m_pNPC->GetActiveGun();
    const bool drawn = m_pNPC->GetBehaviorFlag(Sentient::kBehaviorItemDrawn);
    if (k.GetTargetEntity() != nullptr && gun != nullptr && gun->HasAmmoInClip() && drawn &&
        k.CanShootTargetEnemy()) {
      SetEvaluateTransitions(true);
      // The burst runs as an extra child beside the path follower, so the NPC shoots without
      // stopping.
      SpawnChild(reinterpret_cast<StateMachineSys::Context>(m_pNPC), frameTime,
                 StateMachineManager::GetStateTableIDFromName(BurstFireSM::kNoAnimTableName));
    } else if (gun != nullptr && !gun->HasAmmoInClip() && gun->HasAmmo() && drawn) {
      // Reloads at once when there is nothing to shoot at. Otherwise the chance grows with the
      // frame time: at 0.05 seconds it is 0.01 per update, or about 0.2 per second at any frame
      // rate.
      if (!k.CanShootTargetEnemy() || PXD::RealRand() < 0.2f * frameTime) gun->Reload();
    }
  }
  // Outside the firing conditions, because kTestBumped depends on it even when the NPC is not
  // shooting.
  m_bumper.Update();
}

bool StrafeAttackSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                        std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  if (m_pNPC == nullptr) return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  switch (messageId) {
    case kMsgUpdateAttack:
      UpdateAttack(MachineTime(), dt);
      return true;
    case kMsgDone:
      Terminate();
      return true;
    case kMsgBlocked:
      // m_FailFlags holds the flag of the direction being walked. Setting it in the shared
      // knowledge makes the parent choose another way next time.
      m_pCombatKnowledge->SetSituationFlag(m_FailFlags);
      return true;
    case kMsgStand:
      m_pNPC->SetCrouching(false);
      return true;
    default:
      return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool StrafeAttackSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                     const StateMachineSys::TransitionData* data) {
  if (m_pNPC == nullptr) return CombatSM::CheckTransition(context, dt, transitionId, data);
  switch (transitionId) {
    case kTestNoPathFollower:
      // Looks for the path follower by id and not for any child, since a burst may still be
      // running after the walk is over.
      return FindChild(GunCombatSM::kFollowPathClassId) == nullptr;
    case kTestBumped:
      return m_bumper.HasCollision();
    case kTestMovementBlocked:
      return (m_pNPC->m_characterFlags.mFlags & kMovementBlocked) != 0;
    default:
      return CombatSM::CheckTransition(context, dt, transitionId, data);
  }
}

void StrafeAttackSM::InitializeChild(StateMachine& child) {
  if (m_pNPC == nullptr) return;
  if (child.GetStateMachineID() == BurstFireSM::kStateMachineID)
    static_cast<BurstFireSM&>(child).m_nNumShotsToFire = static_cast<int>(m_pCombatKnowledge->GetBurstSize());
  if (child.GetStateMachineID() == FollowPathStateMachine::kStateMachineID) {
    // Strafing to the strafe position while facing the target.
    auto& path = static_cast<FollowPathStateMachine&>(child);
    path.m_runAnim = m_pNPC->GetRunAnim();
    path.m_idleAnim = m_pNPC->GetIdleAnim();
    path.m_gunAnimType = static_cast<std::uint32_t>(m_pNPC->GetActiveGunAnimType());
    path.m_combatAnimType = m_pNPC->GetActiveCombatAnimType();
    path.SetLookAtTarget(m_pNPC->m_EOITarget);
    // Together with the look-at target this lets the NPC move sideways or backwards while facing
    // the enemy.
    path.SetStrafeWhilePathing(true);
    // Only the starting goal: the parent's kMsgSteerStrafe replaces it on later updates with the
    // same 0.5.
    path.SetFinalTargetPos(m_targetPos, 0.5f);
  }
}

}  // namespace TULM::Modules
