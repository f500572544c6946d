/*
 * Runs the standoff in which an NPC grabs a hostage, holds it against the current enemy and
 * finally releases, breaks, kills or knocks it down. The state table sends messages to
 * HandleStateMessage and asks CheckTransition whether to move on. The observe message caches
 * distances, angles and status bits through UpdateEnemyDistances, and the range tests read that
 * cache instead of measuring again. A test that ends the standoff stores a reason, GetEndAction
 * turns it into an action, and the end state branches on that action. StartStandoff resets the
 * clocks and status on leaving the hold state, so the timed tests depend on it having run.
 */
#include "modules/npc/state_machines/take_hostage_use_state_machine.h"

#include <cmath>

#include "foundation/math/scalar.h"
#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/item/item.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/hostage_options.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_action_request.h"
#include "modules/npc/npc_casts.h"
#include "modules/sentient/sentient.h"
#include "modules/weapons/damage_data.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;
using U = TakeHostageUseStateMachine;

constexpr float kPi = 3.14159265f;
// This is the float machine epsilon, so a tiny rounding remainder of health counts as dead in the
// interrupted test.
constexpr float kAliveHealth = 1.1920929e-07f;
// Radians, about 23 degrees either side of looking straight at the NPC.
constexpr float kLookingAway = 0.4f;
constexpr float kRoomToRetreat = 0.2f;
// A cosine: -0.3 is about 107 degrees. The enemy counts as standing in the way unless its
// direction is further than that from the direction of the stand location.
constexpr float kTowardsStandLoc = -0.3f;
// Both turn rates are multiplied by dt before use. They come to about 3.77 and 0.126 radians per
// unit of dt, so turning to the enemy is thirty times faster than turning away while retreating.
constexpr float kTurnToEnemyRate = 0.3f * 4.0f * kPi;
constexpr float kTurnAwayRate = 0.01f * 4.0f * kPi;
constexpr float kAwayWeight = 10.0f;
constexpr float kGrabInterp = 0.5f;
constexpr std::uint32_t kImperviousGroup = 2;
constexpr std::int8_t kPostureLyingDown = 3;
constexpr int kBehaviorInPaired = 4;    // word 0 bit 0x10
constexpr int kBehaviorGunDrawn = 9;    // word 0 bit 0x200
constexpr int kBehaviorPairEnded = 36;  // word 1 bit 0x10
constexpr std::int32_t kPairedTypeGrab = 1;

// Messages and tests of the table.
enum : std::uint32_t {
  kMsgHoldIdle = 75,
  kMsgStartStandoff = 76,
  kMsgFront = 77,
  kMsgBack = 78,
  kMsgLeft = 79,
  kMsgRight = 80,
  kMsgBreak = 81,
  kMsgRelease = 82,
  kMsgKnockDown = 83,
  kMsgKill = 84,
  kMsgMasterState = 85,
  kMsgNoSnap = 86,
  kMsgObserve = 87,
  kMsgGrab = 88,
  kMsgEndGrab = 89,
  kMsgWarn = 90,
  kMsgSendFlee = 91,
  kMsgExecute = 92,
  kMsgHoldIdleImpervious = 93,
  kMsgCleanUp = 94,
  kMsgShoot = 95,
  kMsgTurnToEnemy = 96,
  kMsgSendDead = 97,
  kMsgTurnAway = 98,
};
enum : std::uint32_t {
  kTestStanding = 0,
  kTestIdleRange = 82,
  kTestObserveAgain = 83,
  kTestFarNotLooking = 84,
  kTestBackAway = 85,
  kTestStrafeLeft = 86,
  kTestStrafeRight = 87,
  kTestAlways88 = 88,
  kTestWarn = 89,
  kTestAlways90 = 90,
  kTestFar = 91,
  kTestNotFar = 92,
  kTestFarTooLong = 93,
  kTestEscape = 94,
  kTestHoldOver = 95,
  kTestNearTooLong = 96,
  kTestInterrupted = 97,
  kTestEndAction = 98,
  kTestShot = 99,
  kTestAlways100 = 100,
  kTestInterrupt = 102,
  kTestStart = 103,
  kTestPairBroken = 104,
  kTestNoHostage = 105,
  kTestSpentFrame = 106,
  kTestBackDone = 107,
};

// A zero-length input gives the zero vector instead of a division by zero, so later dot products
// with it are 0.
ZwV3d Unit(const ZwV3d& v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return l > 0.0f ? ZwV3d{v.x / l, v.y / l, v.z / l} : ZwV3d{0.0f, 0.0f, 0.0f};
}

}  // namespace

// One correction is enough because the callers' angles come from atan2 and differ by at most one
// full turn. For example, 3.0 and -3.0 differ by 6.0, which wraps to about -0.283, the short way
// round.
float TakeHostageSMGetRelativeAngle(float a, float b) {
  float d = a - b;
  if (d > kPi)
    d -= 2.0f * kPi;
  else if (d < -kPi)
    d += 2.0f * kPi;
  return d;
}

TakeHostageUseStateMachine::TakeHostageUseStateMachine(std::uint32_t tableId,
                                                       StateMachineSys::StateMachineParams* params)
    : CombatSM(tableId, params) {}

// Undoes the grab wherever the machine is torn down, even halfway through an animation. The
// grabbed sentient is looked up and unbound before the NPC, because resetting the NPC's grab info
// would lose the link to it.
TakeHostageUseStateMachine::~TakeHostageUseStateMachine() {
  if (m_pNPC == nullptr) return;
  // EndGrab and Execute set the UID to zero once they have lifted the exclusion, so a non-zero
  // value here means it is still in force.
  if (m_shieldUID != 0) m_pNPC->RemoveBulletExclude(m_shieldUID);
  auto unbind = [](Sentient& who) {
    who.ResetGrabInfo();
    who.ResetPairedInfo();
    who.SetBehaviorFlag(kBehaviorInPaired, false);
    if (NPC* npc = AsNPC(&who)) npc->UseRaycastCollision(true);
    who.ResetPairedExclusions();
  };
  if (Sentient* held = m_pNPC->m_pGrabInfo.m_pGrabbedSentient.Get()) unbind(*held);
  unbind(*m_pNPC);
  m_pNPC->SetBehaviorFlag(kBehaviorPairEnded, false);
}

StateMachineSys::StateMachine* TakeHostageUseStateMachine::S_TakeHostageUseStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new TakeHostageUseStateMachine(tableId, params);
}

// May be called repeatedly: a table that is already registered counts as success, while a missing
// manager or a state that cannot be added returns false.
bool TakeHostageUseStateMachine::BuildTakeHostageUseStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  // The order must match the structured binding below, which ties each name to its variable by
  // position. A name inserted in one list only would wire every later state wrongly.
  const char* names[] = {"hostageUseInit", "hostageGrab",    "hostageHold",      "hostageIdle",   "hostageFront",
                         "hostageBack",    "hostageLeft",    "hostageRight",     "hostageFar",    "hostageWarn",
                         "hostageObserve", "interrupt",      "hostageTakeShot",  "hostageEnd",    "hostageRelease",
                         "hostageBreak",   "hostageFlee",    "hostageKill",      "hostageKnockDown",
                         "hostageCleanUp", "hostageShutDown"};
  constexpr int kStates = 21;
  Framework::SMBuilderState* s[kStates];
  for (int i = 0; i < kStates; ++i) {
    s[i] = b.AddState(names[i], -1);
    if (s[i] == nullptr) return false;
  }
  constexpr std::uint32_t kAlways = StateMachineSys::kTestAlways;
  constexpr const char* kCleanUp = "hostageCleanUp";
  constexpr const char* kObserve = "hostageObserve";
  // Adds the paired-animation state as a four-byte integer payload, which HandleStateMessage reads
  // back as value.
  auto master = [](Framework::SMBuilderState* st, std::uint32_t state) { st->AddIntEnterMessage(kMsgMasterState, state, 4); };
  auto [init, grab, hold, idle, front, back, left, right, far, warn, observe, interrupt, shot, end, release, brk, flee,
        kill, knock, clean, shut] = s;

  init->AddEnterAnim(static_cast<int>(kAnimIdle), true);
  // A living hostage that is not standing satisfies neither test, so the machine waits here until
  // its posture becomes 0.
  init->AddTransition(kCleanUp, kTestNoHostage);
  init->AddTransition("hostageGrab", kTestStanding);

  grab->AddIntEnterMessage(kMsgGrab, 1, 4);
  master(grab, 48);
  // As a bit mask, 5 covers bits 1 and 4 during the grab; StartStandoff later narrows the mask to
  // 1.
  grab->AddIntEnterMessage(kMsgReplaceInterruptsHandled, 5, 4);
  grab->AddTransition(kCleanUp, kTestNoHostage);
  grab->AddTransition(kCleanUp, kTestPairBroken);
  grab->AddTransition("hostageHold", kTestAnimDone);

  hold->AddEnterMessage(kMsgHoldIdleImpervious);
  master(hold, 50);
  // Observing on every update keeps the near and far bits fresh for kTestStart. The exit message
  // then starts the clocks, so time spent waiting in this state does not count towards the hold
  // time.
  hold->AddUpdateMessage(kMsgObserve);
  hold->AddUpdateMessage(kMsgTurnToEnemy);
  hold->AddExitMessage(kMsgStartStandoff);
  hold->AddTransition(kCleanUp, kTestNoHostage);
  hold->AddTransition(kObserve, kTestStart);
  hold->AddTransition(kCleanUp, kTestPairBroken);

  idle->AddEnterMessage(kMsgHoldIdle);
  master(idle, 50);
  // Idle does not observe, so distances stay as last measured until kTestObserveAgain sends the
  // machine back to the observe state.
  idle->AddUpdateMessage(kMsgTurnToEnemy);
  idle->AddTransition(kCleanUp, kTestNoHostage);
  idle->AddTransition("hostageTakeShot", kTestShot);
  idle->AddTransition(kObserve, kTestObserveAgain);
  idle->AddTransition("interrupt", kTestInterrupt);
  idle->AddTransition(kCleanUp, kTestPairBroken);

  // Describes states with the same wiring, so that only the animation message, the paired state
  // and the turning towards the enemy vary.
  struct Strafe {
    Framework::SMBuilderState* st;
    std::uint32_t msg, state;
    bool turns;
  };
  for (const Strafe& f : {Strafe{front, kMsgFront, 51, true}, Strafe{left, kMsgLeft, 53, true},
                          Strafe{right, kMsgRight, 54, false}}) {
    f.st->AddEnterMessage(f.msg);
    master(f.st, f.state);
    f.st->AddUpdateMessage(kMsgApplyGameMovement);
    if (f.turns) f.st->AddUpdateMessage(kMsgTurnToEnemy);
    f.st->AddTransition(kCleanUp, kTestNoHostage);
    f.st->AddTransition("interrupt", kTestInterrupt);
    f.st->AddTransition(kObserve, kTestAnimDone);
    f.st->AddTransition(kCleanUp, kTestPairBroken);
  }

  back->AddEnterMessage(kMsgBack);
  master(back, 52);
  back->AddUpdateMessage(kMsgApplyGameMovement);
  back->AddUpdateMessage(kMsgTurnAway);
  // Measuring during the retreat lets kTestBackDone stop it early when the enemy gets in the way.
  // Shooting is also requested each update, and Shoot itself limits the rate.
  back->AddUpdateMessage(kMsgObserve);
  back->AddUpdateMessage(kMsgShoot);
  back->AddTransition(kCleanUp, kTestNoHostage);
  back->AddTransition("interrupt", kTestInterrupt);
  back->AddTransition(kObserve, kTestBackDone);
  back->AddTransition(kCleanUp, kTestPairBroken);

  // The hostage is held without shooting while the enemy is far away. Either the enemy comes back
  // within range or the far time limit ends the standoff.
  master(far, 50);
  far->AddUpdateMessage(kMsgObserve);
  far->AddTransition(kCleanUp, kTestNoHostage);
  far->AddTransition(kObserve, kTestNotFar);
  far->AddTransition("hostageEnd", kTestFarTooLong);
  far->AddTransition(kCleanUp, kTestPairBroken);

  // Passes straight through: the enter message sets kStatusWarned, which makes kTestWarn fail on
  // the way back and so prevents a loop between warn and observe.
  warn->AddEnterMessage(kMsgWarn);
  warn->AddTransition(kObserve, kTestAlways90);

  // The hub of the standoff: its enter message measures first, so the tests below judge current
  // values. Reasons to end are listed before the movement choices, and the final unconditional
  // entry falls back to idle when nothing else applies.
  observe->AddEnterMessage(kMsgObserve);
  observe->AddTransition(kCleanUp, kTestNoHostage);
  observe->AddTransition("hostageFar", kTestFar);
  observe->AddTransition("hostageWarn", kTestWarn);
  observe->AddTransition("hostageEnd", kTestHoldOver);
  observe->AddTransition("hostageEnd", kTestEscape);
  observe->AddTransition("hostageEnd", kTestInterrupted);
  observe->AddTransition("hostageEnd", kTestNearTooLong);
  observe->AddTransition("hostageIdle", kTestIdleRange);
  observe->AddTransition("hostageBack", kTestBackAway);
  observe->AddTransition("hostageIdle", kTestFarNotLooking);
  observe->AddTransition("hostageLeft", kTestStrafeLeft);
  observe->AddTransition("hostageRight", kTestStrafeRight);
  observe->AddTransition(kCleanUp, kTestPairBroken);
  observe->AddTransition("hostageIdle", kAlways);

  // Has no messages of its own. It only sorts out whether the raised interrupt ends the standoff
  // or the machine goes back to observing.
  interrupt->AddTransition(kCleanUp, kTestNoHostage);
  interrupt->AddTransition("hostageEnd", kTestInterrupted);
  interrupt->AddTransition(kObserve, kAlways);

  shot->AddEnterMessage(kMsgShoot);
  shot->AddTransition("hostageIdle", kTestAlways100);

  end->AddTransition(kCleanUp, kTestNoHostage);
  end->AddTransition(kCleanUp, kTestPairBroken);
  // Each entry carries the action it stands for, and kTestEndAction matches it against the action
  // chosen for the stored reason. If none matches, as with kEndActionNone, the standoff carries
  // on.
  end->AddIntTransition("hostageRelease", kTestEndAction, HostageOptions::kActionRelease, 4);
  end->AddIntTransition("hostageBreak", kTestEndAction, HostageOptions::kActionBreak, 4);
  end->AddIntTransition("hostageKill", kTestEndAction, HostageOptions::kActionKill, 4);
  end->AddIntTransition("hostageKnockDown", kTestEndAction, HostageOptions::kActionKnockDown, 4);
  end->AddTransition(kObserve, kAlways);

  release->AddEnterMessage(kMsgRelease);
  master(release, 58);
  release->AddEnterMessage(kMsgNoSnap);
  release->AddIntExitMessage(kMsgEndGrab, 1, 4);
  release->AddTransition(kCleanUp, kTestNoHostage);
  release->AddTransition(kCleanUp, kTestAnimDone);
  release->AddTransition(kCleanUp, kTestPairBroken);

  brk->AddEnterMessage(kMsgBreak);
  master(brk, 49);
  brk->AddEnterMessage(kMsgNoSnap);
  brk->AddTransition(kCleanUp, kTestNoHostage);
  // Break does not end the grab itself on this path; the flee state does so on entry and asks the
  // hostage to flee on exit, so the hostage is let go before it is told to run.
  brk->AddTransition("hostageFlee", kTestAnimDone);
  brk->AddTransition(kCleanUp, kTestPairBroken);

  flee->AddIntEnterMessage(kMsgEndGrab, 1, 4);
  flee->AddExitMessage(kMsgSendFlee);
  flee->AddTransition(kCleanUp, kTestNoHostage);
  flee->AddTransition(kCleanUp, kAlways);

  // The shot is requested before the kill animation. On exit the grab ends first, and only then is
  // the dead request sent.
  kill->AddEnterMessage(kMsgExecute);
  kill->AddEnterMessage(kMsgKill);
  master(kill, 57);
  kill->AddIntExitMessage(kMsgEndGrab, 1, 4);
  kill->AddExitMessage(kMsgSendDead);
  kill->AddTransition(kCleanUp, kTestNoHostage);
  kill->AddTransition(kCleanUp, kTestAnimDone);

  knock->AddEnterMessage(kMsgKnockDown);
  master(knock, 56);
  knock->AddIntExitMessage(kMsgEndGrab, 1, 4);
  knock->AddTransition(kCleanUp, kTestNoHostage);
  knock->AddTransition(kCleanUp, kTestAnimDone);

  // The ways out of the standoff meet here. Clean-up runs on exit, after some time has passed in
  // the state, and thus before the next state terminates the machine.
  clean->AddExitMessage(kMsgCleanUp);
  clean->AddTransition("hostageShutDown", kTestSpentFrame);
  shut->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_TakeHostageUseStateMachine_FactoryFn, "TakeHostageUseStateMachine");
}

// ---- settings ----------------------------------------------------------------------

std::uint32_t U::GetHostageHoldTime() const {
  // The options object may be absent, so this getter and those below fall back to built-in
  // constants and the machine works unconfigured.
  const HostageOptions* o = m_hostageOptions.Get();
  return o != nullptr ? o->m_uiMaxHostageHoldTime : kHoldMs;
}
float U::GetHostageEscapeProb() const {
  const HostageOptions* o = m_hostageOptions.Get();
  return o != nullptr ? o->m_fLoseShieldProb : kEscapeProb;
}
float U::GetHostageFarDistance() const {
  const HostageOptions* o = m_hostageOptions.Get();
  return o != nullptr ? o->m_fFarTargetDist : kFarDist;
}
float U::GetHostageNearDistance() const {
  const HostageOptions* o = m_hostageOptions.Get();
  return o != nullptr ? o->m_fNearTargetDist : kNearDist;
}
std::uint32_t U::GetHostageFarTimeLimit() const {
  const HostageOptions* o = m_hostageOptions.Get();
  return o != nullptr ? o->m_uiHostageFarTime : kFarTimeMs;
}
std::uint32_t U::GetShotTimeMS() const {
  const HostageOptions* o = m_hostageOptions.Get();
  return o != nullptr ? o->m_shotTime : kShotMs;
}
float U::GetBackAwayDistance() const {
  const HostageOptions* o = m_hostageOptions.Get();
  return o != nullptr ? o->m_backawayDistance : kBackAwayDist;
}
bool U::IsReleaseEnabled() const {
  const HostageOptions* o = m_hostageOptions.Get();
  // Without options, release counts as enabled.
  return o == nullptr || o->m_releaseEnabled;
}
std::uint32_t U::GetEndAction(std::uint32_t reason) const {
  // Guards both array lookups below; a reason out of range yields no action, which sends the end
  // state back to observing.
  if (reason >= static_cast<std::uint32_t>(HostageOptions::kNumEndReasons)) return kEndActionNone;
  const HostageOptions* o = m_hostageOptions.Get();
  return o != nullptr ? o->m_hostageEndActions[reason] : HostageOptions::kDefaultEndActions[reason];
}

// ---- measurements ------------------------------------------------------------------

Framework::Entity* U::Enemy() const {
  return m_pCombatKnowledge != nullptr ? m_pCombatKnowledge->GetTargetEntity() : nullptr;
}

// Fills the cache that CheckTransition reads. Without an enemy or NPC it returns early and the
// previous values and status bits remain.
void U::UpdateEnemyDistances(Framework::Entity* enemy, std::uint32_t now) {
  if (enemy == nullptr || m_pNPC == nullptr) return;
  const ZwV3d self = m_pNPC->GetPosition(), at = enemy->GetPosition();
  const ZwV3d e{at.x - self.x, 0.0f, at.z - self.z};
  const ZwMatrix* mine = m_pNPC->GetMatrix();
  const ZwV3d fwd = mine != nullptr ? mine->at : ZwV3d{0.0f, 0.0f, 1.0f};
  // Signed distance along the NPC's own forward axis, with height ignored, so it is negative for
  // an enemy behind. An enemy offset by (3, 0, 4) with forward (0, 0, 1) gives 4, while the
  // straight distance d used for near and far is 5.
  m_fLastVDistance = fwd.x * e.x + fwd.y * e.y + fwd.z * e.z;
  const ZwMatrix* theirs = enemy->GetMatrix();
  const ZwV3d efwd = theirs != nullptr ? theirs->at : ZwV3d{0.0f, 0.0f, 1.0f};
  // Despite its name this is an angle: how far the enemy's facing is turned from the line to the
  // NPC, 0 meaning it looks straight at him. An enemy due +z that faces -z gives pi minus -pi,
  // which wraps from 2 pi to 0.
  m_fLastHDistance = TakeHostageSMGetRelativeAngle(std::atan2(efwd.x, efwd.z), std::atan2(-e.x, -e.z));
  const float d = std::sqrt(e.x * e.x + e.z * e.z);
  if (d > GetHostageFarDistance()) {
    m_HostageStatus = static_cast<std::uint8_t>((m_HostageStatus | kStatusFar) & ~kStatusNear);
    if (now - m_fTargetFar > GetHostageFarTimeLimit()) m_HostageStatus |= kStatusFarTooLong;
  } else if (d < GetHostageNearDistance()) {
    // Only a near enemy restarts the far clock. Between the two distances both bits are cleared
    // but the clock keeps running, so time in the middle band counts towards the far limit.
    m_fTargetFar = now;
    m_HostageStatus = static_cast<std::uint8_t>((m_HostageStatus | kStatusNear) & ~kStatusFar);
  } else {
    m_HostageStatus = static_cast<std::uint8_t>(m_HostageStatus & ~(kStatusNear | kStatusFar));
  }
  const HostageOptions* o = m_hostageOptions.Get();
  // Without options the stand location is the NPC's own position. The direction to it is then
  // zero, the dot product 0 exceeds -0.3, and the enemy counts as in the way, so backing away is
  // not chosen.
  m_standLoc = o != nullptr ? o->GetPosition() : self;
  const ZwV3d toStand{m_standLoc.x - self.x, m_standLoc.y - self.y, m_standLoc.z - self.z};
  m_distToStandLoc = std::sqrt(toStand.x * toStand.x + toStand.y * toStand.y + toStand.z * toStand.z);
  m_toEnemy = Unit(e);
  const ZwV3d dir = Unit(toStand);
  m_targetInWayToStandLoc = dir.x * m_toEnemy.x + dir.y * m_toEnemy.y + dir.z * m_toEnemy.z > kTowardsStandLoc;
}

// Looks for damage recorded since the previous call and moves the check time forward, so calling
// it has an effect. The comparison with DAMAGE_TYPE_GUN relies on the order of the damage types:
// gun damage and lower values do not count.
bool U::CheckShieldEndDamage(std::uint32_t now) {
  bool hurt = false;
  if (const Sentient* hostage = m_pShield.Get()) {
    const WeaponUtils::DamageData& last = hostage->m_lastDamageRecord;
    hurt = last.m_time >= m_lastShieldDamageCheck && last.m_type > WeaponUtils::DAMAGE_TYPE_GUN;
  }
  m_lastShieldDamageCheck = now;
  return hurt;
}

// The hostage can only escape after the enemy has been near enough to trigger the warn state,
// however much time has passed.
bool U::CanShieldEscape(std::uint32_t now) const {
  return (m_HostageStatus & kStatusWarned) != 0 && now - m_fHostageStart > m_fHostageEscapeTime;
}

bool U::IsTimeForShot() const { return Time::g_simTimeElapsedMSec - m_lastShotTime > GetShotTimeMS(); }

// Also proves that m_pNPC and its active gun are non-null, which Execute and Shoot rely on
// afterwards.
bool U::GunReady() const {
  return m_pNPC != nullptr && m_pNPC->GetActiveGun() != nullptr && m_pNPC->GetBehaviorFlag(kBehaviorGunDrawn);
}

// ---- actions -----------------------------------------------------------------------

void U::StartStandoff(std::uint32_t now) {
  m_fHostageStart = m_fHostageCloseStart = m_fTargetFar = now;
  SetInterruptsHandled(1);
  UpdateEnemyDistances(Enemy(), now);
  const float p = GetHostageEscapeProb();
  const float hold = static_cast<float>(GetHostageHoldTime());
  // Dividing by p makes the chance of escaping within the hold time about p. With p = 0.25 and a
  // hold of 20000, a draw of 0.1 gives 8000, before the hold is over, while 0.5 gives 40000, after
  // it. A p of zero skips the division and puts the escape a thousand holds away; the saturating
  // conversion keeps large products within 32 bits.
  m_fHostageEscapeTime = p == 0.0f ? Common::SaturatingFloatToU32(hold * 1000.0f)
                                   : Common::SaturatingFloatToU32(hold * (PXD::RealRand() * (1.0f / p)));
  m_hostageEndAction = kEndActionNone;
  // Cleared after the measurement, so bits gathered while holding do not leak into the standoff.
  // The next observe message sets near or far again.
  m_HostageStatus = 0;
  if (HostageOptions* o = m_hostageOptions.Get()) o->SendEventStart();
}

// The animation is requested even without a hostage, but the links are made only when both sides
// exist. Each side then points at the other, with grab type 1 for the holder and 2 for the held.
void U::Grab(int grabEvent) {
  Sentient* hostage = m_pShield.Get();
  Play(kAnimGrab);
  if (m_pNPC == nullptr || hostage == nullptr) return;
  hostage->m_pGrabInfo.m_pGrabbedSentient = m_pNPC;
  hostage->m_pGrabInfo.m_grabType = 2;
  hostage->TriggerGrabbedTarget();
  m_pNPC->m_pGrabInfo.m_pGrabbedSentient = hostage;
  m_pNPC->m_pGrabInfo.m_grabType = 1;
  m_pNPC->GrabBegin(static_cast<signed char>(grabEvent), kGrabInterp, -1);
  // Kept as a plain number so the bullet exclusion can still be lifted after the hostage object is
  // gone.
  m_shieldUID = hostage->GetUID();
  m_pNPC->AddBulletExclude(m_shieldUID);
}

void U::EndGrab(int grabEvent) {
  if (m_pNPC == nullptr) return;
  m_pNPC->GrabEnd(static_cast<signed char>(grabEvent));
  // If the hostage has vanished, the UID stays set and the destructor removes the exclusion
  // instead.
  if (m_pShield.Get() != nullptr) {
    m_pNPC->RemoveBulletExclude(m_shieldUID);
    m_shieldUID = 0;
  }
}

void U::Execute() {
  Sentient* hostage = m_pShield.Get();
  if (!GunReady() || hostage == nullptr) return;
  // While grabbed, the hostage is excluded from the NPC's bullets and impervious to a group. Both
  // protections have to go before the gun is used, or the shot could not harm it.
  if (m_shieldUID != 0) m_pNPC->RemoveBulletExclude(m_shieldUID);
  m_shieldUID = 0;
  hostage->ClearImperviousToGroup();
  if (m_pCombatKnowledge != nullptr) m_pCombatKnowledge->GetTargetPosition(m_pNPC->m_AimPos, hostage);
  m_pNPC->m_flags |= CombatNPC::kFlagAim;
  m_pNPC->GetActiveGun()->Use(0);
  m_pNPC->m_flags &= ~CombatNPC::kFlagAim;
}

void U::Shoot(std::uint32_t now) {
  // Repeats the conditions of kTestShot because the back state sends this message on each update
  // without that test.
  if ((m_HostageStatus & kStatusFar) != 0 || !IsTimeForShot() || !GunReady() || m_pCombatKnowledge == nullptr ||
      !m_pCombatKnowledge->CanShootTargetEnemy())
    return;
  m_pCombatKnowledge->GetTargetPosition(m_pNPC->m_AimPos, m_pNPC->m_EOITarget);
  m_pNPC->m_flags |= CombatNPC::kFlagAim;
  Gun* gun = m_pNPC->GetActiveGun();
  // An empty clip means no shot this time, but the reload still happens and the shot timer still
  // restarts.
  if (gun->HasAmmoInClip()) gun->Use(0);
  gun->Reload();
  m_pNPC->m_flags &= ~CombatNPC::kFlagAim;
  m_lastShotTime = now;
}

void U::CleanUp() {
  if (HostageOptions* o = m_hostageOptions.Get()) {
    if (m_hostageEndAction == HostageOptions::kActionRelease) o->SendEventShotBreak();
    if (m_hostageEndAction == HostageOptions::kActionKill) o->SendEventKill();
  }
  if (Sentient* hostage = m_pShield.Get()) {
    // A dead NPC leaves the hostage's posture alone.
    if (m_pNPC != nullptr && m_pNPC->GetHealth() > 0.0f) hostage->SetPosture(kPostureLyingDown);
  }
  // Dropped last, since the posture change needs it. From here on kTestNoHostage is true and
  // SendHostageRequest does nothing.
  m_pShield = nullptr;
}

// Only a hostage that is an NPC can receive the request; for any other sentient, or none, it is
// silently dropped.
void U::SendHostageRequest(int action) {
  NPC* hostage = AsNPC(m_pShield.Get());
  if (hostage == nullptr) return;
  NPCActionRequestData data(static_cast<eNPCActionMessages>(action), m_pNPC, -1.0f);
  PXD::CEventHandler::SendMsgToEventHandler(NPC::iMsgNPCActionRequest, hostage, &data);
}

bool U::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                           std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  // A message without a payload reads as 0.
  const std::int32_t value = data != nullptr ? data->m_data.i : 0;
  switch (messageId) {
    case kMsgHoldIdle: Play(kAnimHoldIdle); return true;
    case kMsgFront: Play(kAnimFront); return true;
    case kMsgBack: Play(kAnimBack); return true;
    case kMsgLeft: Play(kAnimLeft); return true;
    case kMsgRight: Play(kAnimRight); return true;
    case kMsgBreak: Play(kAnimBreak); return true;
    case kMsgRelease: Play(kAnimRelease); return true;
    case kMsgKnockDown: Play(kAnimKnockDown); return true;
    case kMsgKill: Play(kAnimKill); return true;
    case kMsgStartStandoff: StartStandoff(now); return true;
    case kMsgMasterState:
      if (m_pNPC != nullptr) m_pNPC->PairedChangeMasterState(value, true);
      return true;
    case kMsgNoSnap:
      if (m_pNPC != nullptr) {
        if (Sentient* partner = m_pNPC->m_pPairedInfo.m_pPairedAnimEntity.Get()) {
          // Snapping is switched off on both partners, so neither is pulled onto the other during
          // the release or break animation.
          m_pNPC->m_pPairedInfo.m_snapToPaired = 0;
          partner->m_pPairedInfo.m_snapToPaired = 0;
        }
      }
      return true;
    case kMsgObserve:
      m_lastObserveTime = now;
      UpdateEnemyDistances(Enemy(), now);
      return true;
    case kMsgGrab: Grab(value); return true;
    case kMsgEndGrab: EndGrab(value); return true;
    case kMsgWarn:
      // Restarts the close clock, so kTestNearTooLong counts from the warning and not from the
      // start of the standoff.
      m_fHostageCloseStart = now;
      m_HostageStatus |= kStatusWarned;
      return true;
    case kMsgSendFlee: SendHostageRequest(eNPCActionMessages_FLEE); return true;
    case kMsgExecute: Execute(); return true;
    case kMsgHoldIdleImpervious:
      Play(kAnimHoldIdle);
      if (Sentient* hostage = m_pShield.Get()) hostage->SetImperviousToGroup(kImperviousGroup);
      return true;
    case kMsgCleanUp: CleanUp(); return true;
    case kMsgShoot: Shoot(now); return true;
    case kMsgTurnToEnemy:
      if (Framework::Entity* enemy = Enemy(); enemy != nullptr && m_pNPC != nullptr)
        m_pNPC->TurnToTarget(*enemy, kTurnToEnemyRate * dt);
      return true;
    case kMsgSendDead: SendHostageRequest(eNPCActionMessages_DEAD); return true;
    case kMsgTurnAway:
      if (m_pNPC != nullptr) {
        const ZwV3d self = m_pNPC->GetPosition();
        // Aims at a point mostly opposite the stand location, so the NPC retreats with his back to
        // it while leaning slightly towards the enemy. With the stand location at -z and the enemy
        // at +x, the offset is (1, 0, 10), about 6 degrees off straight away.
        const ZwV3d away = Unit(ZwV3d{self.x - m_standLoc.x, self.y - m_standLoc.y, self.z - m_standLoc.z});
        m_pNPC->TurnToPosition(ZwV3d{self.x + m_toEnemy.x + kAwayWeight * away.x,
                                     self.y + m_toEnemy.y + kAwayWeight * away.y,
                                     self.z + m_toEnemy.z + kAwayWeight * away.z},
                               kTurnAwayRate * dt);
      }
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

// Some tests are more than queries: the ending ones store the reason or action when they succeed,
// and kTestInterrupted consumes the interrupt flag. Calling them speculatively would change the
// outcome.
bool U::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                        const StateMachineSys::TransitionData* data) {
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  const float v = m_fLastVDistance, h = m_fLastHDistance;
  const float far = GetHostageFarDistance(), backAway = GetBackAwayDistance();
  const std::uint32_t hold = GetHostageHoldTime();
  const Sentient* hostage = m_pShield.Get();
  switch (transitionId) {
    case kTestStanding:
      return hostage != nullptr && hostage->m_posture == 0;
    case kTestIdleRange:
      // Idle fits an enemy between the back-away and far distances, both ends included, or one
      // behind the NPC.
      return (backAway <= v && v <= far) || v < 0.0f;
    case kTestObserveAgain:
      return now - m_lastObserveTime > m_idleObserveTime;
    case kTestFarNotLooking:
      return std::fabs(h) > kLookingAway && v > far;
    case kTestBackAway:
      // Retreat needs a clear way, more than 0.2 left to go, and an enemy in front but closer than
      // the back-away distance.
      return !m_targetInWayToStandLoc && m_distToStandLoc > kRoomToRetreat && v > 0.0f && v < backAway;
    case kTestStrafeLeft:
      return h > 0.0f && h < kLookingAway && PXD::RealRand() * 1.0f > 1.0f;
    case kTestStrafeRight:
      return h > -kLookingAway && h <= 0.0f && PXD::RealRand() * 1.0f > 1.0f;
    case kTestAlways88:
    case kTestAlways90:
    case kTestAlways100:
      return true;
    case kTestWarn:
      return (m_HostageStatus & kStatusNear) != 0 && (m_HostageStatus & kStatusWarned) == 0;
    case kTestFar:
      return (m_HostageStatus & kStatusFar) != 0;
    case kTestNotFar:
      return (m_HostageStatus & kStatusFar) == 0;
    case kTestFarTooLong:
      if ((m_HostageStatus & kStatusFarTooLong) == 0) return false;
      m_hostageEndReason = HostageOptions::kReasonFar;
      return true;
    case kTestEscape:
      if (!CanShieldEscape(now)) return false;
      m_hostageEndReason = HostageOptions::kReasonEscape;
      return true;
    case kTestHoldOver:
      if (!(now - m_fHostageStart > hold)) return false;
      m_hostageEndReason = HostageOptions::kReasonHoldTime;
      return true;
    case kTestNearTooLong:
      if ((m_HostageStatus & kStatusNear) == 0 || !(now - m_fHostageCloseStart > hold)) return false;
      m_hostageEndReason = HostageOptions::kReasonNear;
      return true;
    case kTestInterrupted: {
      // The order matters because evaluation stops at the first hit: the damage check, and the
      // time stamp it moves, is reached only if there was no interrupt and the NPC is alive.
      const bool hit = TestAndClearInterruptFlag(1) || (m_pNPC != nullptr && m_pNPC->m_health <= kAliveHealth) ||
                       CheckShieldEndDamage(now);
      if (hit && IsReleaseEnabled()) m_hostageEndReason = HostageOptions::kReasonInterrupted;
      return hit;
    }
    case kTestEndAction: {
      const auto a = static_cast<std::uint32_t>(data != nullptr ? data->m_data.i : -1);
      if (GetEndAction(m_hostageEndReason) != a) return false;
      // Remembered so that CleanUp can send the event that belongs to the action.
      m_hostageEndAction = a;
      return true;
    }
    case kTestShot:
      return (m_HostageStatus & kStatusFar) == 0 && IsTimeForShot() && GunReady() && m_pCombatKnowledge != nullptr &&
             m_pCombatKnowledge->CanShootTargetEnemy();
    case kTestInterrupt:
      return (GetInterruptFlags() & GetInterruptsHandled()) != 0;
    case kTestStart: {
      const HostageOptions* o = m_hostageOptions.Get();
      // Options can force the start; otherwise the enemy must be near, or locked on and not far.
      if (o != nullptr && o->m_forceStart) return true;
      if (m_pCombatKnowledge != nullptr && m_pCombatKnowledge->TestSituationFlag(SIT_ENEMYLOCKEDON) &&
          (m_HostageStatus & kStatusFar) == 0)
        return true;
      return (m_HostageStatus & kStatusNear) != 0;
    }
    case kTestPairBroken: {
      // A missing hostage is not a broken pair; kTestNoHostage covers that case.
      if (hostage == nullptr || m_pNPC == nullptr) return false;
      const bool held = m_pNPC->IsInPaired() && m_pNPC->m_pPairedInfo.m_Type == kPairedTypeGrab &&
                        m_pNPC->m_pPairedInfo.m_pPairedAnimEntity.Get() == hostage;
      return !held || m_pNPC->m_health <= 0.0f;
    }
    case kTestNoHostage:
      return hostage == nullptr || hostage->m_health <= 0.0f;
    case kTestSpentFrame:
      return GetTimeInCurrentState() > 0.0f;
    case kTestBackDone:
      // A refused animation counts as finished, otherwise the state would wait for an end that
      // never comes.
      return AnimDone() || AnimRefused() || m_targetInWayToStandLoc;
    case kTestAnimDone:
      return AnimDone() || AnimRefused();
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

}  // namespace TULM::Modules
