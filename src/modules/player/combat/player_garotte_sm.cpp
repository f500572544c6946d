/*
 * Drives the garotte attack from the first grab to release, escape, kill or neck snap.
 * BuildStateMachine lays out twelve states; CheckTransition picks the way through them from
 * controller events, gestures, the victim's posture and an escape deadline, and HandleStateMessage
 * applies the effects each state asks for. The deadline is set on entering a grab and the starting
 * health on entering a strangle, and later tests and messages rely on both. Behaviour flags set by
 * the constructor are taken back by the destructor.
 */
#include "modules/player/combat/player_garotte_sm.h"

#include <vector>

#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "gesture/tarvo_callbacks.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

// These are indexes that EventHappening turns into hashes through the player, whereas the gesture
// constant below is already a hash and is passed on directly.
constexpr int kEventStrangleA = 43, kEventStrangleB = 44, kEventGarotteHeld = 46, kEventPullup = 47,
              kEventNeckSnap = 92;
constexpr std::uint32_t kGestureGarotte = 0x464EC2E4;
constexpr int kBehaviorSpecialMove = 38, kBehaviorGarotte = 24, kBehaviorKillMoment = 40;
constexpr int kPlayerFlagNeckSnap = 59;
constexpr float kBoxCompensationRamp = 0.05f;

NPC* AsNPC(Framework::Entity* e) { return Framework::_QueryInterface<NPC>(e, NPC::kInterfaceId); }

// The states in the table's order, spelled as registered.
constexpr const char* kStateNames[12] = {"garotteInit",    "garroteConnected", "garotteGrabKneeling",
                                         "garotteGrab",    "garotteGrabIdle",  "garotteStrangle",
                                         "garotteRelease", "garotteBreak",     "garotteKill",
                                         "garottePullup",  "garotteNeckSnap",  "terminate"};

}  // namespace

StateMachineSys::StateMachine* S_PlayerGarotteSM_FactoryFn(std::uint32_t tableId,
                                                           StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerGarotteSM>(tableId, params);
}

PlayerGarotteSM::PlayerGarotteSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  m_pPlayer = PlayerSM::m_pPlayer;
  if (m_pPlayer == nullptr) return;
  m_pPlayer->SetBehaviorFlag(kBehaviorSpecialMove, true);
  m_pPlayer->SetBehaviorFlag(kBehaviorGarotte, true);
  if (Sentient* grabbee = Grabbee()) grabbee->SetBehaviorFlag(kBehaviorGarotte, true);
}

PlayerGarotteSM::~PlayerGarotteSM() {
  if (m_pPlayer == nullptr) return;
  m_pPlayer->SetBehaviorFlag(kBehaviorSpecialMove, false);
  m_pPlayer->SetBehaviorFlag(kBehaviorGarotte, false);
  if (Sentient* grabbee = Grabbee()) grabbee->SetBehaviorFlag(kBehaviorGarotte, false);
  // Message 42 switched the victim's compensation on, so the victim's is
  // switched off again: both reference counts stay balanced.
  if ((m_garotteFlags & kFlagVictimCompensation) != 0) {
    // The flag is still set here when the exit message of the release or kill state has not
    // switched compensation off, for example when the machine is destroyed in the middle of a
    // clip.
    if (Sentient* victim = Victim()) victim->SetAABBCollCompFlag(false, false, kBoxCompensationRamp);
    m_garotteFlags = static_cast<std::uint8_t>(m_garotteFlags & ~kFlagVictimCompensation);
  }
}

StateMachineSys::StateMachine* PlayerGarotteSM::Update(StateMachineSys::Context context, float dt,
                                                       std::uint32_t actorFlags, std::uint32_t& changedDepth,
                                                       std::uint32_t depth) {
  return UpdateReportingStates(context, dt, actorFlags, changedDepth, depth, "garrotte", kStateNames, true);
}

// The victim comes from the pairing and the grabbee from the player's grab record. Either can be
// null on its own, so callers check the one they use.
Sentient* PlayerGarotteSM::Victim() const { return GetPlayerPairedSentient(); }
Sentient* PlayerGarotteSM::Grabbee() const {
  return m_pPlayer != nullptr ? m_pPlayer->m_pGrabInfo.m_pGrabbedSentient.Get() : nullptr;
}

bool PlayerGarotteSM::EventHappening(int eventIndex) const {
  // Without a player no event is happening, so tests that wait for a button to be let go see it as
  // released.
  return m_pPlayer != nullptr && m_pPlayer->IsEventHappening(m_pPlayer->GetEventHash(eventIndex));
}
bool PlayerGarotteSM::GestureTriggered(std::uint32_t gestureHash) const {
  return KZ::Tarvo::IsGestureTriggered(static_cast<int>(gestureHash));
}

void PlayerGarotteSM::BuildStateMachine() {
  if (StateTableBuiltOrNoManager(kTableName)) return;
  Framework::SMBuilder builder(kTableName, Common::DefaultIAllocator::GetSingletonPtr());
  using Framework::SMBuilderState;
  constexpr std::uint32_t kAlways = StateMachineSys::kTestAlways;
  constexpr std::uint32_t kDone = Framework::AnimateStateMachine::kTestAnimDone;
  constexpr std::uint32_t kState = PlayerSM::kMsgPairedChangeStateSend;
  constexpr std::uint32_t kPlay = PlayerSM::kMsgPlayPairedAnim;
  constexpr std::uint32_t kSetEngage = PlayerSM::kMsgSetEngageTime;
  constexpr std::uint32_t kSnapOff = PlayerSM::kMsgClearPairedSnap;
  constexpr std::uint32_t kLogicalOn = PlayerSM::kMsgEnableLogical;
  const char* const* names = kStateNames;
  SMBuilderState* s[12] = {};
  // The array follows kStateNames, so s[5] is garotteStrangle; reordering the names means
  // renumbering the blocks below. A state that cannot be added ends the build before anything is
  // registered.
  for (int i = 0; i < 12; ++i)
    if ((s[i] = builder.AddState(names[i], -1)) == nullptr) return;
  // garotteInit, in the order its messages are added.
  s[0]->AddIntEnterMessage(kState, 67, 4);
  s[0]->AddEnterMessage(kPlay);
  // Sent on exit, so the wrap damage is dealt whether the clip plays out or a neck snap cuts it
  // short.
  s[0]->AddExitMessage(kMsgWrapDamage);
  s[0]->AddEnterMessage(kSetEngage);
  s[0]->AddIntEnterMessage(PlayerSM::kMsgBoxCompensationOn, 0, 4);
  s[0]->AddIntExitMessage(PlayerSM::kMsgBoxCompensationOff, 0, 4);
  s[0]->AddTransition("garotteNeckSnap", kTestNeckSnap);
  s[0]->AddTransition("garroteConnected", kDone);
  // Posture 1 leads to the kneeling grab, then the pull-up, then the idle hold. The unconditional
  // transition is the fallback for other postures.
  s[1]->AddIntTransition("garotteGrabKneeling", kTestPosture, 1, 4);
  s[1]->AddTransition("garotteGrab", kAlways);
  // Only these two states set the escape clock. The idle and strangle states test the same
  // deadline, so going back and forth between them does not buy the player more time.
  for (int i : {2, 3}) {
    s[i]->AddEnterMessage(kSetEngage);
    s[i]->AddEnterMessage(kMsgEscapeClock);
    s[i]->AddTransition("garotteBreak", kTestBreakFree);
  }
  s[2]->AddTransition("garottePullup", kAlways);
  s[3]->AddTransition("garotteRelease", kTestLetGo);
  s[3]->AddTransition("garotteGrabIdle", kAlways);
  s[4]->AddIntEnterMessage(kState, 68, 4);
  s[4]->AddEnterMessage(kPlay);
  s[4]->AddTransition("garotteNeckSnap", kTestNeckSnap);
  s[4]->AddTransition("garotteBreak", kTestBreakFree);
  // The idle hold ends as soon as the held event stops. The strangle below uses kTestReleased,
  // which also needs both strangle events to have stopped, so it tolerates a partly loosened grip.
  s[4]->AddTransition("garotteRelease", kTestLetGo);
  s[4]->AddTransition("garotteStrangle", kTestStrangle);
  s[5]->AddIntEnterMessage(kState, 72, 4);
  s[5]->AddEnterMessage(kPlay);
  s[5]->AddEnterMessage(kMsgStrangleStart);
  s[5]->AddUpdateMessage(kSetEngage);
  // The drain runs on each update so that health follows the clip; the clip's end then leads to
  // garotteKill.
  s[5]->AddUpdateMessage(kMsgStrangleDrain);
  s[5]->AddTransition("garotteNeckSnap", kTestNeckSnap);
  s[5]->AddTransition("garotteBreak", kTestBreakFree);
  s[5]->AddTransition("garotteRelease", kTestReleased);
  s[5]->AddTransition("garotteGrabIdle", kTestStrangleStopped);
  s[5]->AddTransition("garotteKill", kDone);
  s[6]->AddIntEnterMessage(kState, 70, 4);
  s[6]->AddEnterMessage(kPlay);
  s[6]->AddEnterMessage(kSnapOff);
  s[6]->AddIntEnterMessage(kLogicalOn, 64, 4);
  s[6]->AddIntEnterMessage(kMsgBoxCompensation, 1, 4);
  s[6]->AddUpdateMessage(kSetEngage);
  s[6]->AddIntExitMessage(kMsgBoxCompensation, 0, 4);
  s[6]->AddTransition("terminate", kDone);
  s[7]->AddIntEnterMessage(kState, 69, 4);
  s[7]->AddEnterMessage(kPlay);
  s[7]->AddEnterMessage(kSnapOff);
  s[7]->AddIntEnterMessage(kLogicalOn, 64, 4);
  s[7]->AddTransition("terminate", kDone);
  s[8]->AddIntEnterMessage(kState, 73, 4);
  s[8]->AddEnterMessage(kPlay);
  s[8]->AddEnterMessage(kSnapOff);
  s[8]->AddIntEnterMessage(kMsgBoxCompensation, 1, 4);
  // The kill waits for the exit, so the victim is not forced dead until the state is left,
  // normally when its clip is done.
  s[8]->AddExitMessage(kMsgKill);
  s[8]->AddIntExitMessage(kMsgBoxCompensation, 0, 4);
  s[8]->AddTransition("terminate", kDone);
  s[9]->AddIntEnterMessage(kState, 71, 4);
  s[9]->AddEnterMessage(kPlay);
  s[9]->AddUpdateMessage(kMsgPullupTutorial);
  s[9]->AddTransition("garotteGrabIdle", kDone);
  // This state plays no clip of its own: it marks the snap, deals a token hit and moves straight
  // on to terminate.
  s[10]->AddEnterMessage(kMsgNeckSnap);
  s[10]->AddTransition("terminate", kAlways);
  s[11]->AddEnterMessage(StateMachineSys::kMsgTerminate);
  builder.CompileAndRegister(kStateMachineID, &S_PlayerGarotteSM_FactoryFn, "PlayerGarotteSM");
}

bool PlayerGarotteSM::CheckTransition(Context context, float dt, std::uint32_t id,
                                      const TransitionData* data) {
  // The range check relies on kTestBreakFree and kTestStrangleStopped being the lowest and highest
  // of this machine's own test ids.
  if (id < kTestBreakFree || id > kTestStrangleStopped)
    return PlayerSM::CheckTransition(context, dt, id, data);
  Sentient* victim = Victim();
  Sentient* grabbee = Grabbee();
  const auto standing = [victim] { return victim != nullptr && victim->m_posture == 0; };
  switch (id) {
    case kTestBreakFree: {
      // The simulation clock is in milliseconds and the deadline in seconds: 12500 ms is compared
      // as 12.5.
      if (static_cast<float>(Time::g_simTimeElapsedMSec) * 0.001f > m_strangleEscapeTime) return true;
      const NPC* npc = AsNPC(victim);
      // An NPC also breaks free, whatever the time, once it no longer accepts the player as a
      // target to chase.
      return npc != nullptr && m_pPlayer != nullptr && !npc->ChaseableTarget(*m_pPlayer);
    }
    case kTestLetGo:
      // Losing the grabbed character counts as letting go, so the hold cannot go on with nobody in
      // it.
      return grabbee == nullptr || !EventHappening(kEventGarotteHeld);
    case kTestPullup:
      return grabbee != nullptr && EventHappening(kEventPullup) && grabbee->m_posture == 1;
    case kTestStrangle:
      return standing() && GestureTriggered(kGestureGarotte);
    case kTestReleased:
      return victim != nullptr && !EventHappening(kEventStrangleA) && !EventHappening(kEventStrangleB) &&
             !EventHappening(kEventGarotteHeld);
    case kTestNeckSnap:
      return standing() &&
             (EventHappening(kEventNeckSnap) || GestureTriggered(Common::HashString_SDBM("Neck_Snap"))) &&
             m_pPlayer != nullptr && m_pPlayer->IsNeckSnapEnabled();
    case kTestPosture:
      // The wanted posture comes from the table entry, 1 for the kneeling branch. An entry without
      // data asks for posture 0.
      return grabbee != nullptr && grabbee->m_posture == (data != nullptr ? data->GetIntData() : 0);
    case kTestStrangleStopped:
      // The exact opposite of kTestStrangle for a standing victim, so the idle and strangle states
      // hand over to each other as the gesture starts and stops. With no victim, or one not
      // standing, both are false.
      return standing() && !GestureTriggered(kGestureGarotte);
    default:
      return false;
  }
}

bool PlayerGarotteSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                         std::uint32_t id, const StateMessageData* data) {
  if (id < kMsgEscapeClock || id > kMsgWrapDamage)
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, id, data);
  Sentient* victim = Victim();
  NPC* npc = AsNPC(victim);
  // With no player there is nothing to act on, yet the message still counts as handled and does
  // not reach the base class.
  if (m_pPlayer == nullptr) return true;
  Player& p = *m_pPlayer;
  switch (id) {
    case kMsgEscapeClock: {
      // Zero stays when the victim is no NPC or has no escape time, and the break-free test then
      // passes as soon as the clock is above zero.
      m_strangleEscapeTime = 0.0f;
      if (npc != nullptr && npc->GetStrangleEscapeTime() > 0.0f) {
        float t = npc->GetStrangleEscapeTime();
        // Without the breakable flag the deadline moves out by nearly three hours. With an escape
        // time of 4 at 60000 ms, a breakable NPC gets free after 64 s, another only after 10063.9
        // s.
        if ((npc->m_flags & NPC::kFlagStrangleBreakable) == 0) t += 9999.9f;
        m_strangleEscapeTime = t + static_cast<float>(Time::g_simTimeElapsedMSec) * 0.001f;
      }
      CountH2HViolence();
      break;
    }
    case kMsgStrangleDrain:
      if (victim != nullptr) {
        // A clip without frames counts as played out: nothing more to drain.
        const float frames = victim->GetNumFrames();
        const float progress = frames > 0.0f ? victim->GetFrameNumber() / frames : 1.0f;
        // Health should fall in step with the clip, and the damage is whatever is still missing.
        // Starting at 100, a quarter of the way in, the goal is 75; a victim at 90 loses 15. A
        // victim already below the goal gives a negative amount, which is not dealt.
        m_damageAmount = victim->GetHealth() - m_garotteStartHealth * (1.0f - progress);
        if (frames > 0.0f && m_damageAmount > 0.0f) p.DealStrangleDamage(victim, m_damageAmount);
        // The same bit is set after wrap damage and in GarotteKill, so an NPC that dies during the
        // drain is marked without waiting for the kill state.
        if (npc != nullptr && npc->GetHealth() <= 0.0f) npc->m_executionFlags[0] |= 1u << 6;
      }
      ProcessGarotteStrangleBlending();
      break;
    case kMsgKill:
      GarotteKill();
      break;
    case kMsgBoxCompensation: {
      const bool on = data != nullptr && data->GetIntData() != 0;
      if (victim == nullptr) break;
      // The flag lets a change through only when it differs from the current state. On, on, off
      // makes one call with true and one with false, which keeps the victim's count even.
      if (on && (m_garotteFlags & kFlagVictimCompensation) == 0) {
        victim->SetAABBCollCompFlag(true, false, kBoxCompensationRamp);
        m_garotteFlags |= kFlagVictimCompensation;
      } else if (!on && (m_garotteFlags & kFlagVictimCompensation) != 0) {
        victim->SetAABBCollCompFlag(false, false, kBoxCompensationRamp);
        m_garotteFlags = static_cast<std::uint8_t>(m_garotteFlags & ~kFlagVictimCompensation);
      }
      break;
    }
    case kMsgPullupTutorial:
      // The message arrives on each update of the pull-up but is acted on once per machine, and
      // only after the victim has reached posture 0.
      if ((m_garotteFlags & kFlagPullupTutorialSent) == 0 && victim != nullptr && victim->m_posture == 0) {
        p.SendTutorialMsgCallback(TUTORIALMSGTYPE_GRABBED_PULLED_UP, 0);
        m_garotteFlags |= kFlagPullupTutorialSent;
      }
      break;
    case kMsgStrangleStart:
      if (victim != nullptr) {
        victim->StopChatter();
        // Taken afresh at each strangle, so a resumed one scales from what is left. A victim who
        // drops from 100 to 75 and is strangled again should be at 37.5 halfway through the new
        // clip.
        m_garotteStartHealth = victim->GetHealth();
      }
      break;
    case kMsgNeckSnap:
      p.SetPlayerFlag(kPlayerFlagNeckSnap, true);
      // One hundredth of the current health, so this hit alone does not kill. A victim with no
      // health left is skipped.
      if (victim != nullptr && 0.01f * victim->GetHealth() > 0.0f)
        p.DealStrangleDamage(victim, 0.01f * victim->GetHealth());
      break;
    case kMsgWrapDamage:
      // A tenth of the current health: a victim at 80 loses 8. It comes before the strangle
      // records its starting health, so the drain begins from the reduced value.
      if (victim != nullptr && 0.1f * victim->GetHealth() > 0.0f) {
        p.DealStrangleDamage(victim, 0.1f * victim->GetHealth());
        if (npc != nullptr && npc->GetHealth() <= 0.0f) npc->m_executionFlags[0] |= 1u << 6;
      }
      break;
    default:
      break;
  }
  (void)kBehaviorKillMoment;
  return true;
}

// Steers the strangle animation from the sticks. The drain message calls this on each strangle
// update, even when there is no victim to hurt.
void PlayerGarotteSM::ProcessGarotteStrangleBlending() {
  if (m_pPlayer == nullptr) return;
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  m_pPlayer->GetStickDir(ControllerManager::STICK_LEFT, x0, y0, false, false, -1.0f, -1.0f, -1.0f);
  m_pPlayer->GetStickDir(ControllerManager::STICK_RIGHT, x1, y1, false, false, -1.0f, -1.0f, -1.0f);
  // Averaging means one stick pushed fully sideways gives 0.5 and both the same way give 1, which
  // the clamp cuts to 0.99. Sticks pushed apart cancel out.
  float target = (x0 + x1) * 0.5f;
  target = target < -0.99f ? -0.99f : target > 0.99f ? 0.99f : target;
  float& blend = m_pPlayer->m_WQTVariables.m_GrabStrangleBlendAmount;
  // The blend moves by at most 0.2 per call, so a sudden push does not make the pose jump. From 0
  // towards 0.5 it goes 0.2, 0.4, 0.5, and the last step lands exactly on the target.
  if (target > blend + 0.2f)
    blend += 0.2f;
  else if (target < blend - 0.2f)
    blend -= 0.2f;
  else
    blend = target;
}

void PlayerGarotteSM::GarotteKill() {
  Sentient* victim = Victim();
  if (victim == nullptr || m_pPlayer == nullptr) return;
  // Finishes a victim whom the drain has left with some health, and names the player as the one
  // responsible.
  victim->ForceKill(WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND, m_pPlayer);
  // ForceKill may leave the victim alive. The corpse pose and the flags below belong to a dead
  // body, so they are set only once health is down to zero.
  if (victim->GetHealth() > 0.0f) return;
  victim->m_corpsePose = 0;
  victim->m_characterFlags.mFlags |= 0x40u;
  if (NPC* npc = AsNPC(victim)) npc->m_executionFlags[0] |= 1u << 6;
}

}  // namespace TULM::Modules
