// The player's death and arrest machine, the lower body's child in
// "deadOrArrested": a law officer's fatal hand-to-hand blow is an arrest with
// its fine, anything else a death with its penalty; a second later the
// player is revived and respawned at the jail or the hospital.
#include <cmath>

#include "foundation/default_allocator.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_keeper.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

// Ids for this machine's own tests, wired to states in BuildStateMachine and answered in
// CheckTransition; an id without a case there goes on to PlayerSM.
enum : std::uint32_t {
  kTestReviveTime = 15,
  kTestArrested = 16,
};
// HandleStateMessage recognises these by the range from the first to the last, so a new message
// has to stay inside an unbroken run, with the two ends kept as the bounds.
enum : std::uint32_t {
  kMsgInit = 39,
  kMsgDead = 40,
  kMsgArrested = 41,
  kMsgTerminate = 42,
};

constexpr int kBehaviorCrouched = 1;
constexpr int kBehaviorTargeting = 8;
constexpr int kBehaviorHeadHit = 70;
constexpr std::uint32_t kReviveDelay = 1000;
constexpr std::uint32_t kScoreFineRate = 0x16E63FC1;
constexpr std::uint32_t kScoreFineCap = 0x004C223F;
constexpr std::uint32_t kScoreEventArrested = 0xA6593D03;
// The arrest is scored with a damage context of the player of kind 3.
constexpr std::uint32_t kArrestContext = 3;

// Falls back both when there is no score keeper and when the keeper does not know the id, so the
// fine can still be worked out without loaded score values.
float ScoreValue(std::uint32_t id, float fallback) {
  const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  float v = 0.0f;
  return scores != nullptr && scores->GetScoreValue(id, v) ? v : fallback;
}

// An amount of money truncated towards zero into the ledger's range; an
// amount that is negative or not a finite number is nothing.
int ToMoney(float amount) {
  // The comparison is negated so that a NaN, for which every ordered comparison is false, also
  // ends up as 0.
  if (!(amount > 0.0f) || !std::isfinite(amount)) return 0;
  // As a float the limit rounds up to 2147483648, so whatever passes this line is small enough for
  // the cast below, which would otherwise be undefined for a value out of range.
  if (amount >= 2147483647.0f) return 2147483647;
  return static_cast<int>(amount);
}

}  // namespace

// Saves the logical behaviours before taking crouching away; the destructor needs the saved set to
// give it back.
PlayerDeathSM::PlayerDeathSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  if (m_pPlayer == nullptr) return;
  m_storedLogicalBehaviors = m_pLogicalInfo->m_EnabledBehaviors;
  m_pLogicalInfo->m_EnabledBehaviors &= ~PlayerLogicalInfo::kBehaviorCrouch;
}

PlayerDeathSM::~PlayerDeathSM() {
  if (m_pPlayer == nullptr) return;
  // Covers a machine destroyed before it reached Terminate. Revive clears the flag itself, so
  // after a normal ending this does nothing.
  if (m_bNeedsRivive != 0) Revive();
  // Comes after Revive, which resets the logical info and would wipe the restored bits. They are
  // OR-ed in, so bits enabled in the meantime stay on.
  m_pLogicalInfo->m_EnabledBehaviors |= m_storedLogicalBehaviors;
  m_pPlayer->ClearPlayerFlag(PlayerFlags::BeingArrested);
  m_pPlayer->StopAllAABBCollComp();
}

StateMachineSys::StateMachine* S_PlayerDeathSM_FactoryFn(std::uint32_t tableId,
                                                         StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerDeathSM>(tableId, params);
}

void PlayerDeathSM::BuildStateMachine() {
  if (StateTableBuiltOrNoManager("playerDeathSM")) return;
  Framework::SMBuilder b("playerDeathSM", Common::DefaultIAllocator::GetSingletonPtr());
  Framework::SMBuilderState* init = b.AddState("init", -1);
  Framework::SMBuilderState* dead = b.AddState("dead", -1);
  Framework::SMBuilderState* arrested = b.AddState("arrested", -1);
  Framework::SMBuilderState* end = b.AddState("Terminate", -1);
  if (init == nullptr || dead == nullptr || arrested == nullptr || end == nullptr) return;
  init->AddEnterMessage(kMsgInit);
  // The arrest test stands ahead of the unconditional one, which makes death the fallback for
  // whatever is not an arrest.
  init->AddTransition("arrested", kTestArrested);
  init->AddTransition("dead", StateMachineSys::kTestAlways);
  dead->AddEnterMessage(kMsgDead);
  dead->AddTransition("Terminate", kTestReviveTime);
  arrested->AddEnterMessage(kMsgArrested);
  arrested->AddTransition("Terminate", kTestReviveTime);
  end->AddEnterMessage(kMsgTerminate);
  end->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_PlayerDeathSM_FactoryFn, "PlayerDeathSM");
}

// With the fallback rate 0.5 and cap 500, 300 gives a fine of 150, while 1200 gives 600 and is cut
// to 500. Exactly 5 is taken whole instead of being truncated to 2, unless the cap is reached
// first.
int PlayerDeathSM::ArrestFine(int money) {
  const float fine = static_cast<float>(money) * ScoreValue(kScoreFineRate, 0.5f);
  const float cap = ScoreValue(kScoreFineCap, 500.0f);
  if (fine >= cap) return ToMoney(cap);
  return money == 5 ? 5 : ToMoney(fine);
}

void PlayerDeathSM::Revive() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  m_bNeedsRivive = 0;
  // Puts back the set that kMsgInit stored before it disabled the whole upper body.
  m_pUpperBodyInfo->Enable(m_storedUpperBodyBehaviors);
  m_pLogicalInfo->Reset();
  p.SetPosture(0);
  p.SetBehaviorFlag(kBehaviorCrouched, false);
  p.ConcealActiveItem();
  p.SetBruise(0.0f);
  p.SetBehaviorFlag(kBehaviorHeadHit, false);
  PlayerReportChannel().Print("Player: revived\n");
}

bool PlayerDeathSM::CheckTransition(Context context, float dt, std::uint32_t transitionId, const TransitionData* data) {
  switch (transitionId) {
    case kTestReviveTime:
      // The comparison is strict: a death at 5000 ms sets the time to 6000, and the test first
      // passes at 6001.
      return Time::g_simTimeElapsedMSec > m_ReviveTime;
    case kTestArrested: {
      if (m_pPlayer == nullptr) return false;
      const WeaponUtils::DamageData& d = m_pPlayer->m_lastDamageRecord;
      Framework::Entity* inflictor = d.m_inflictor.Get();
      if (inflictor == nullptr || d.m_type != WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND) return false;
      const Sentient* s = Framework::_QueryInterface<Sentient>(inflictor, Sentient::kInterfaceId);
      // The officer must still be alive, so a blow from one who has died since counts as a plain
      // death.
      return s != nullptr && !s->IsDead() &&
             Framework::_QueryInterface<LawOfficer>(inflictor, LawOfficer::kInterfaceId) != nullptr;
    }
    default:
      return PlayerSM::CheckTransition(context, dt, transitionId, data);
  }
}

bool PlayerDeathSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags, std::uint32_t messageId,
                                       const StateMessageData* data) {
  if (messageId < kMsgInit || messageId > kMsgTerminate)
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  if (m_pPlayer == nullptr) return true;
  Player& p = *m_pPlayer;
  switch (messageId) {
    case kMsgInit:
      m_storedUpperBodyBehaviors = m_pUpperBodyInfo->m_EnabledBehaviors;
      m_pUpperBodyInfo->Disable(PlayerUpperBodyInfo::kAll);
      m_pLogicalInfo->m_EnabledBehaviors &= 0xFFFFFF00u;
      p.PlayFatigueAudio(false);
      p.SetBehaviorFlag(kBehaviorTargeting, false);
      p.m_EOITarget = nullptr;
      p.ClearPlayerFlag(PlayerFlags::RevealRequested);
      break;
    case kMsgDead:
      m_ReviveTime = Time::g_simTimeElapsedMSec + kReviveDelay;
      p.TriggerDeathTarget();
      m_bNeedsRivive = 1;
      break;
    case kMsgArrested: {
      MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
      const int money = ledger != nullptr ? ledger->GetMoney() : 0;
      const int fine = ArrestFine(money);
      // The fine was worked out from the balance before this removal, and the report below prints
      // that same earlier balance.
      if (ledger != nullptr) ledger->RemoveMoney(fine);
      if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr())
        scores->IssueScoreEvent(kScoreEventArrested, ScoreContext(0).BuildDamageContext(p, kArrestContext));
      PlayerReportChannel().Print("Player: arrested, fined %d of %d\n", fine, money);
      // Kept set through Revive, because kMsgTerminate reads it to choose jail over hospital; the
      // destructor clears it.
      p.SetPlayerFlag(PlayerFlags::BeingArrested);
      m_bNeedsRivive = 1;
      m_ReviveTime = Time::g_simTimeElapsedMSec + kReviveDelay;
      break;
    }
    case kMsgTerminate:
      Revive();
      p.Respawn(p.TestPlayerFlag(PlayerFlags::BeingArrested) ? PLAYER_SPAWN_JAIL : PLAYER_SPAWN_HOSPITAL, true);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace TULM::Modules
