/*
 * Runs NPC gunfire in two layers. ShootSM starts a BurstFireSM as its child, hands it the
 * animations and shot count in InitializeChild, and ends once the child is gone. BurstFireSM loops
 * through turning, firing and pausing, and counts shots until the count is reached, the clip is
 * empty or the gun is gone. Its second table does the same without animations. Both tables read
 * the target and the situation flags from the NPC's CombatKnowledge. An init message must fix the
 * burst length before the first shot is tried.
 */
#include "modules/npc/state_machines/burst_fire_sm.h"

#include <cmath>

#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/item/item.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;

// Uses the manager without a null check, so each table builder tests GetSingletonPtr before it
// calls this.
KZ::Allocator::IAllocator* Allocator() { return StateMachineManager::GetSingletonPtr()->GetStateMachineAllocator(); }

void Chatter(CombatNPC* npc, std::uint32_t event, std::uint32_t flags) {
  if (npc != nullptr) npc->PlayChatterEvent(event, flags, VoiceoverStatusCallbackFunctor());
}

}  // namespace

void PlayShootChatter(CombatNPC* npc) {
  if (npc == nullptr) return;
  std::uint32_t event = eCHATTER_MESSAGE_SHOOT_TARGET;
  // Bribery takes precedence: the nearby-friend test is not even asked for a bribed NPC.
  if (npc->IsBribed()) {
    event = eCHATTER_MESSAGE_SHOOT_TARGET_BRIBEDCOP;
  } else if (npc->HasChatterFriendNearby()) {
    event = eCHATTER_MESSAGE_SHOOT_TARGET_BUDDY;
  }
  Chatter(npc, event, 0);
}

// Removes the part of the offset that lies along the up axis, then compares the cosine between the
// rest and the forward axis with 0.966, about cos 15 degrees. With up along y, a target 10 ahead
// and 2 to the side gives 10 / 10.2 = 0.98 and passes; 3 to the side gives 0.958 and fails. A
// missing target passes, even without an NPC, so a burst is not held up waiting to face nothing.
bool ShootSM_IsFacingTarget(NPC* npc, Framework::Entity* target) {
  if (target == nullptr) return true;
  if (npc == nullptr) return false;
  const ZwMatrix* m = npc->GetMatrix();
  const ZwV3d u = m != nullptr ? m->up : ZwV3d{0.0f, 1.0f, 0.0f};
  const ZwV3d at = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
  ZwV3d d = ZwV3dSub(target->GetPosition(), npc->GetPosition());
  // Component by component, each with the dot product of the partly updated d.
  d.x -= u.x * ZwV3dDot(u, d);
  d.y -= u.y * ZwV3dDot(u, d);
  d.z -= u.z * ZwV3dDot(u, d);
  const float length = std::sqrt(ZwV3dLengthSquared(d));
  // Nothing is left of the offset when the target is straight above, below or at the same spot;
  // this also keeps the division below from dividing by zero.
  if (length == 0.0f) return false;
  return ZwV3dDot(d, at) / length > 0.966f;
}

// --- ShootSM ---

bool ShootSM::BuildShootStateTable() {
  // The flow is "init", "burst", "done". The table itself fires nothing: "burst" only hosts the
  // BurstFireST child and is left when GetFirstChild returns null.
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder builder(kTableName, Allocator());
  Framework::SMBuilderState* init = builder.AddState("init", -1);
  Framework::SMBuilderState* burst = builder.AddState("burst", -1);
  Framework::SMBuilderState* done = builder.AddState("done", -1);
  if (init == nullptr || burst == nullptr || done == nullptr) return false;
  init->AddEnterMessage(kMsgChatter);
  init->AddTransition("burst", StateMachineSys::kTestAlways);
  burst->AddChild(BurstFireSM::kTableName, false);
  burst->AddTransition("done", kTestNoChild);
  done->AddEnterMessage(kMsgDone);
  return builder.CompileAndRegister(kStateMachineID, &S_ShootSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* ShootSM::S_ShootSM_FactoryFn(std::uint32_t tableId,
                                                            StateMachineSys::StateMachineParams* params) {
  return new ShootSM(tableId, params);
}

// The burst size is read once, at construction, so a later change in the knowledge does not affect
// this machine. Without knowledge it is 0, which lets the child choose its own length.
ShootSM::ShootSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : CombatSM(tableId, params), m_burstSize(m_pCombatKnowledge != nullptr ? m_pCombatKnowledge->GetBurstSize() : 0u) {}

bool ShootSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                 std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgChatter:
      PlayShootChatter(m_pNPC);
      return true;
    case kMsgDone:
      Terminate();
      return true;
    default:
      return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool ShootSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                              const StateMachineSys::TransitionData* data) {
  if (transitionId == kTestNoChild) return GetFirstChild() == nullptr;
  return CombatSM::CheckTransition(context, dt, transitionId, data);
}

void ShootSM::InitializeChild(StateMachine& child) {
  // The id check is what makes the static_cast below valid; a child of another kind is left
  // untouched.
  if (child.GetStateMachineID() != BurstFireSM::kStateMachineID) return;
  auto& burst = static_cast<BurstFireSM&>(child);
  burst.m_fireAnim = m_shootAnim;
  // An idle animation of 0 means none: the child's pause message then leaves the current animation
  // alone.
  burst.m_idleAnim = m_pNPC != nullptr ? static_cast<int>(m_pNPC->GetFireIdleAnim()) : 0;
  // InitNumShots keeps this value only when it is above 0; for 0 it picks a length from the clip
  // size.
  burst.m_nNumShotsToFire = static_cast<int>(m_burstSize);
}

// A missing NPC or target counts as not blocked. The entity to ignore comes from the knowledge's
// target record, not from the target parameter, and is null when there is no record.
bool ShootSM::IsShotBlocked(CombatNPC* npc, Framework::Entity* target) {
  if (npc == nullptr || target == nullptr) return false;
  ZwV3d from, to;
  npc->GetCentroid(from);
  target->GetCentroid(to);
  CombatKnowledge& k = npc->GetCombatKnowledge();
  Framework::Entity* ignored = k.m_pTargetEnemy != nullptr ? k.m_pTargetEnemy->GetEntity() : nullptr;
  return !npc->GetCombatPerception().ClearLOFForTime(from, to, 0.5f, ignored);
}

// Unlike ShootSM_IsFacingTarget, this keeps the height difference, so an entity well above or
// below the muzzle line fails even when it is straight ahead. It also fails when the offset cannot
// be normalized.
bool ShootSM::IsGunPointedAtEnemy(Gun* gun, Framework::Entity* entity) {
  if (gun == nullptr || entity == nullptr) return false;
  ZwV3d p{0.0f, 0.0f, 0.0f}, m{0.0f, 0.0f, 1.0f};
  gun->GetMuzzlePosition(&p, &m, nullptr, nullptr);
  ZwV3d to;
  float length = 0.0f;
  if (!ZwV3dProtectedNormalize(to, ZwV3dSub(entity->GetPosition(), p), length)) return false;
  return ZwV3dDot(m, to) > 0.966f;
}

// --- BurstFireSM ---

bool BurstFireSM::BuildBurstFireStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder builder(kTableName, Allocator());
  // The indices below follow this order: 0 burstInit, 1 prepFire, 2 fire, 3 doneFiring, 4
  // delayFire, 5 burstDone, 6 burstDoneShotBlocked. Reordering the names would rewire the table.
  Framework::SMBuilderState* s[7] = {
      builder.AddState("burstInit", -1),  builder.AddState("prepFire", -1),  builder.AddState("fire", -1),
      builder.AddState("doneFiring", -1), builder.AddState("delayFire", -1), builder.AddState("burstDone", -1),
      builder.AddState("burstDoneShotBlocked", -1)};
  for (auto* state : s)
    if (state == nullptr) return false;
  s[0]->AddEnterMessage(kMsgInit);
  // The line of fire is tested only from this state; later shots of the same burst do not repeat
  // the check.
  s[0]->AddTransition("burstDoneShotBlocked", kTestShotBlocked);
  s[0]->AddTransition("prepFire", kTestGunReady);
  // A gun that is not ready costs one pause in "delayFire" before the NPC lines up for its first
  // shot.
  s[0]->AddTransition("delayFire", kTestGunNotReady);
  s[1]->AddUpdateMessage(kMsgTurnWaiting);
  s[1]->AddTransition("fire", kTestFacing);
  s[2]->AddEnterMessage(kMsgFire);
  s[2]->AddUpdateMessage(kMsgTurnFiring);
  s[2]->AddTransition("doneFiring", kTestAnimDone);
  s[3]->AddEnterMessage(kMsgShotDone);
  s[3]->AddTransition("burstDone", kTestBurstComplete);
  // True whenever it is asked, so it is the fallback for a burst with shots left. The loop then
  // runs delayFire, prepFire, fire, doneFiring and back to this choice.
  s[3]->AddTransition("delayFire", kTestAlways);
  s[4]->AddEnterMessage(kMsgPause);
  s[4]->AddUpdateMessage(kMsgTurnPausing);
  s[4]->AddTransition("prepFire", kTestPauseOver);
  s[5]->AddEnterMessage(kMsgBurstDone);
  s[6]->AddEnterMessage(kMsgShotBlocked);
  s[6]->AddEnterMessage(kMsgPause);
  s[6]->AddUpdateMessage(kMsgTurnPausing);
  // The blocked state is left after 0.75 in the state, whatever the gun's firing rate, and ends
  // through "burstDone".
  s[6]->AddFloatTransition("burstDone", StateMachineSys::kTestTimeInStateAbove, 0.75f, 0);
  return builder.CompileAndRegister(kStateMachineID, &S_BurstFireSM_FactoryFn, kClassName);
}

bool BurstFireSM::BuildBurstFireNoAnimStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kNoAnimTableName)) return true;
  Framework::SMBuilder builder(kNoAnimTableName, Allocator());
  Framework::SMBuilderState* init = builder.AddState("burstNoAnimInit", -1);
  Framework::SMBuilderState* use = builder.AddState("useGunNoAnim", -1);
  Framework::SMBuilderState* done = builder.AddState("burstNoAnimDone", -1);
  Framework::SMBuilderState* blocked = builder.AddState("burstNoAnimDoneShotBlocked", -1);
  if (init == nullptr || use == nullptr || done == nullptr || blocked == nullptr) return false;
  // With a clear line but a gun that is not ready neither transition applies, so the machine waits
  // in this state until one of them does.
  init->AddEnterMessage(kMsgInitNoAnim);
  init->AddTransition("burstNoAnimDoneShotBlocked", kTestShotBlockedNoAnim);
  init->AddTransition("useGunNoAnim", kTestGunReadyNoAnim);
  use->AddEnterMessage(kMsgUseGunNoAnim);
  use->AddTransition("burstNoAnimDone", kTestBurstCompleteNoAnim);
  // The state leads back to itself: entering it again sends kMsgUseGunNoAnim once more, and that
  // fires the next shot.
  use->AddTransition("useGunNoAnim", kTestFiringRate);
  done->AddEnterMessage(StateMachineSys::kMsgTerminate);
  blocked->AddEnterMessage(kMsgShotBlockedNoAnim);
  return builder.CompileAndRegister(kStateMachineID, &S_BurstFireSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* BurstFireSM::S_BurstFireSM_FactoryFn(std::uint32_t tableId,
                                                                    StateMachineSys::StateMachineParams* params) {
  return new BurstFireSM(tableId, params);
}

// Records the clip content before the first shot, which InitNumShots uses as the upper limit.
// Without a gun the count and the rate stay 0, and IsBurstComplete ends the burst at once.
BurstFireSM::BurstFireSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : CombatSM(tableId, params) {
  if (Gun* gun = m_pNPC != nullptr ? m_pNPC->GetActiveGun() : nullptr) {
    m_initialShotsInClip = static_cast<int>(gun->m_AmmoInClip);
    m_fFiringRate = gun->GetBurstFiringRate();
  }
}

// The flags are cleared on destruction rather than in a final state, so they are also reset when
// the machine ends without reaching one.
BurstFireSM::~BurstFireSM() {
  if (m_pNPC == nullptr) return;
  m_pNPC->SetBehaviorFlag(kBehaviorFiring, false);
  m_pNPC->m_flags &= ~CombatNPC::kFlagAim;
}

// Picks between 15 and 35 percent of the clip size. For a clip of 30, lo is 4 and hi is 10, so a
// random value of 0.5 gives 4 + 3 = 7. With 20 rounds loaded the burst stays at 7; with 10 loaded
// only 3 would remain, fewer than lo, so all 10 are fired; with 5 loaded it is cut to 5.
void BurstFireSM::InitNumShots() {
  if (m_nNumShotsToFire > 0) return;
  Gun* gun = m_pNPC != nullptr ? m_pNPC->GetActiveGun() : nullptr;
  const float c = gun != nullptr ? static_cast<float>(gun->m_AmmoClipSize) : 0.0f;
  const int lo = static_cast<int>(0.15f * c);
  const int hi = static_cast<int>(0.35f * c);
  int n = lo + static_cast<int>(static_cast<float>(hi - lo) * PXD::RealRand());
  if (n > m_initialShotsInClip) {
    n = m_initialShotsInClip;
  } else if (m_initialShotsInClip - n < lo) {
    n = m_initialShotsInClip;  // the burst empties the clip
  }
  m_nNumShotsToFire = n;
}

// A running-out clip ends the burst early: of 7 planned shots only 5 are fired if the clip held 5.
// A planned count of 0 or less is complete before the first shot.
bool BurstFireSM::IsBurstComplete() const {
  if (m_nNumShotsFired >= m_nNumShotsToFire) return true;
  Gun* gun = m_pNPC != nullptr ? m_pNPC->GetActiveGun() : nullptr;
  return gun == nullptr || gun->m_AmmoInClip == 0;
}

// Only for hired crew whose family matches the player's, and not when the player is the target. It
// asks whether the player alone obstructs the line between the two centroids and, if so, has the
// NPC speak up. It uses the NPC and the knowledge unchecked; HandleStateMessage has already turned
// away a null NPC.
void BurstFireSM::HiredCrewBlockCheck() {
  Framework::Entity* target = m_pCombatKnowledge->GetTargetEntity();
  if (!m_pNPC->IsHiredCrew() || target == nullptr) return;
  Player* p = GetFirstPlayer();
  if (p == nullptr || p->m_familyType != m_pNPC->m_familyType || p == target) return;
  ZwV3d a, b, v;
  m_pNPC->GetCentroid(a);
  target->GetCentroid(b);
  float length = 0.0f;
  ZwV3dProtectedNormalize(v, ZwV3dSub(a, b), length);
  if (!m_pCombatPerception->ClearLOFForTimeIndividual(a, b, 0.5f, p, v))
    Chatter(m_pNPC, eCHATTER_MESSAGE_CREW_PLAYER_BLOCKING_SHOT, 0x94);
}

bool BurstFireSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                     std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  if (m_pNPC == nullptr) return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  CombatKnowledge& k = *m_pCombatKnowledge;
  const std::uint32_t time = Time::g_simTimeElapsedMSec;
  switch (messageId) {
    case kMsgInit:
    case kMsgInitNoAnim:
      PlayShootChatter(m_pNPC);
      m_pNPC->SetBehaviorFlag(kBehaviorFiring, true);
      // Has to run before any shot message: m_nNumShotsToFire starts at -1, and 0 fired shots
      // already satisfy that, so the burst would end without firing.
      InitNumShots();
      return true;
    case kMsgTurnWaiting:
    case kMsgTurnFiring:
    case kMsgTurnPausing:
      TurnToTargetEntity(dt);
      return true;
    case kMsgFire:
      // A burst of nothing (an empty clip size) ends without a shot.
      if (IsBurstComplete()) {
        Terminate();
        return true;
      }
      // The shot is not counted here. kMsgShotDone does that after the fire animation is done or
      // refused.
      k.ReportShotAtEnemy();
      // The fire animation's item-use event fires the gun; a model without
      // the clip fires it here instead, once.
      if (!PlayAnim(m_fireAnim, true, true, false, 1.0f) && AnimRefused()) m_pNPC->UseActiveItem();
      return true;
    case kMsgPause:
      // Start of the pause that kTestPauseOver measures.
      m_shotCycleStartTime = time;
      if (m_idleAnim != 0) PlayAnim(m_idleAnim, false, true, false, 1.0f);
      return true;
    case kMsgShotDone:
      // Counted on entering "doneFiring", so the completion test of that state includes the shot
      // just fired: after the third of three it sees 3 >= 3.
      ++m_nNumShotsFired;
      // Converted from milliseconds to seconds: 12500 is stored as 12.5.
      k.m_lastFireTime = static_cast<float>(time) * 0.001f;
      m_firedOnce = true;
      return true;
    case kMsgBurstDone:
      Terminate();
      return true;
    // Does not terminate by itself; the NPC idles out the blocked state first. The variant without
    // animations, kMsgShotBlockedNoAnim, terminates right away.
    case kMsgShotBlocked:
      k.ReportShotAtEnemy();
      k.m_initiativeLevel += CombatKnowledge::INITATIVE_MISSING_ENEMY;
      PlayAnim(m_idleAnim, true, true, false, 1.0f);
      HiredCrewBlockCheck();
      return true;
    case kMsgUseGunNoAnim:
      if (IsBurstComplete()) {
        Terminate();
        return true;
      }
      if (Framework::Entity* target = m_pNPC->m_EOITarget) {
        // The aim position and flag must be set before UseActiveItem, and the flag is dropped
        // straight after it, so it covers just this one shot. Without m_EOITarget the gun is still
        // used, but with no aim set here.
        k.GetTargetPosition(m_pNPC->m_AimPos, target);
        m_pNPC->m_flags |= CombatNPC::kFlagAim;
      }
      k.ReportShotAtEnemy();
      m_pNPC->UseActiveItem();
      m_pNPC->m_flags &= ~CombatNPC::kFlagAim;
      // Counted at once, since this table has no separate message for a finished shot.
      ++m_nNumShotsFired;
      return true;
    case kMsgShotBlockedNoAnim:
      k.m_initiativeLevel += CombatKnowledge::INITATIVE_MISSING_ENEMY;
      Terminate();
      return true;
    default:
      return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool BurstFireSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                  const StateMachineSys::TransitionData* data) {
  if (m_pNPC == nullptr) return CombatSM::CheckTransition(context, dt, transitionId, data);
  const CombatKnowledge& k = *m_pCombatKnowledge;
  switch (transitionId) {
    case kTestGunReady:
    case kTestGunReadyNoAnim:
      return k.TestSituationFlag(SIT_GUNREADY);
    case kTestFacing:
      return ShootSM_IsFacingTarget(m_pNPC, k.GetTargetEntity());
    case kTestBurstComplete:
    case kTestBurstCompleteNoAnim:
      return IsBurstComplete();
    case kTestShotBlocked:
    case kTestShotBlockedNoAnim: {
      Framework::Entity* target = k.GetTargetEntity();
      // No target means not blocked, and SIT_OVERSHOOTENEMY lets the NPC fire even at a blocked
      // target. The line-of-fire query comes last, so it is skipped when either of these decides.
      return target != nullptr && !k.TestSituationFlag(SIT_OVERSHOOTENEMY) && ShootSM::IsShotBlocked(m_pNPC, target);
    }
    case kTestGunNotReady:
      return !k.TestSituationFlag(SIT_GUNREADY);
    case kTestFiringRate:
      // Strictly after time in the state has passed, so a rate of 0 fires
      // at most once per update.
      return GetTimeInCurrentState() > m_fFiringRate && GetTimeInCurrentState() > 0.0f;
    case kTestAlways:
      return true;
    case kTestAnimDone:
      // A refused fire clip does not hold the burst.
      return AnimDone() || AnimRefused();
    case kTestPauseOver:
      // The rate is in seconds and the clock in milliseconds: a rate of 0.4 ends the pause once
      // more than 400 ms have passed.
      return static_cast<float>(Time::g_simTimeElapsedMSec - m_shotCycleStartTime) > 1000.0f * m_fFiringRate;
    default:
      return CombatSM::CheckTransition(context, dt, transitionId, data);
  }
}

}  // namespace TULM::Modules
