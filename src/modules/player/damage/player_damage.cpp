// The player's damage: the hit is scaled and filtered (family gun factors,
// off-camera guns, his own fire, crew fire, invulnerability, electricity)
// before the sentient's rules, and answered after them with the hit
// reaction or an interrupt of his machines, the rumble and the regeneration
// timers; his death costs money and score, and a respawn teleports him to
// the nearest spawn point of its kind.
#include <cmath>

#include "framework/toolkits/interruptable_state_machine.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/qmhud.h"
#include "modules/missions/mission_manager.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/proxies/street_gangster_proxy_manager.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_keeper.h"
#include "modules/spawners/player_spawn.h"
#include "modules/weapons/gun_damage_multipliers.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

using WeaponUtils::DamageType;

namespace {

constexpr int kBehaviorBlocking = 10;
constexpr int kBehaviorPlayerFlag16 = 16;
constexpr int kBehaviorEvading = 34;  // bit 2 of the second word
constexpr int kBehaviorDamageForced = 59;  // bit 27 of the second word
constexpr int kBehaviorElectroReset = 74;  // bit 10 of the third word
// Behaviour flag 16 and player flag 25 are the ones PlayerWallCoverSM declares as
// kBehaviorInWallCover and kPlayerFlagCoverDamaged, so setting the second here tells that machine
// of a punch taken while the first was up. The numbers must stay equal in both places.
constexpr int kPlayerFlagH2HDuringFlag16 = 25;
constexpr std::uint32_t kInterruptDamage = 1;
constexpr std::uint32_t kHudRegenerating = 1u << 28;
constexpr float kElectrocutionReactionGap = 0.6f;
constexpr float kFallOutOfWorldHeight = -100.0f;
// Score values and events of dying.
constexpr std::uint32_t kScoreDeathFraction = 0x16E63FC1;
constexpr std::uint32_t kScoreDeathPenalty = 0xCC759EEB;
constexpr std::uint32_t kScoreLawDeathPenalty = 0xB9140B88;
constexpr std::uint32_t kScoreMobsterDeathPenalty = 0x04EDBD77;
constexpr std::uint32_t kScoreEventShotWithGun = 0x32E56A0E;
constexpr std::uint32_t kScoreEventHitWithGun = 0xF2696411;
// The failure a respawn asks of a checkpoint mission that may be quit.
constexpr std::uint32_t kMissionFailedByRespawn = 0xFE4B319E;

// The fallback covers a missing score keeper as well as an id the keeper does not know, so callers
// get a usable number either way.
float ScoreValue(std::uint32_t id, float fallback) {
  const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  float v = 0.0f;
  return scores != nullptr && scores->GetScoreValue(id, v) ? v : fallback;
}

// A score event about the player's own damage (a context of kind 3).
void IssueDamageScoreEvent(std::uint32_t event, const Player& player) {
  constexpr std::uint32_t kPlayerDamageContext = 3;
  ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  // Event 0 means no event and is dropped before a context is built.
  if (event == 0 || scores == nullptr) return;
  scores->IssueScoreEvent(event, ScoreContext(0).BuildDamageContext(player, kPlayerDamageContext));
}

void IssueScoreEvent(std::uint32_t event) {
  if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->IssueScoreEvent(event);
}

// Money as an int of the ledger's range, truncated towards zero.
int MoneyAmount(float amount) {
  // Written as a negated test so that NaN, which fails every comparison, gives 0 along with zero
  // and negative amounts.
  if (!(amount > 0.0f)) return 0;
  // The constant rounds up to 2147483648 as a float, so any amount that passes this test fits an
  // int. Converting a larger one would be undefined behaviour.
  if (amount >= 2147483647.0f) return 2147483647;
  return static_cast<int>(amount);
}

// Null both when the last inflictor no longer exists and when it is not a sentient, such as a car.
// Callers treat the two alike.
Sentient* LastSentientInflictor(const Sentient& s) {
  Framework::Entity* e = s.m_lastDamageRecord.m_inflictor.Get();
  return e != nullptr ? Framework::_QueryInterface<Sentient>(e, Sentient::kInterfaceId) : nullptr;
}

// An inclusive range over the family enum, so it depends on the order of the enumerators from
// FAMILY_TYPE_MALDESSI to FAMILY_TYPE_CRIMINAL.
bool IsGangster(const Sentient& s) { return s.m_familyType >= FAMILY_TYPE_MALDESSI && s.m_familyType <= FAMILY_TYPE_CRIMINAL; }
bool IsLaw(Sentient& s) { return Framework::_QueryInterface<LawOfficer>(&s, LawOfficer::kInterfaceId) != nullptr; }

const char* SpawnName(PlayerSpawnType t) {
  return t == PLAYER_SPAWN_HOSPITAL ? "hospital" : t == PLAYER_SPAWN_JAIL ? "jail" : "initial spawn";
}

}  // namespace

// The amount is scaled and zeroed first, then the base class applies it, then the outcome is
// answered. d is passed by reference, so the tests after the base call read whatever amount it
// left there. An ignored hit still goes through the base class with an amount of 0 and leaves
// before the reactions.
void Player::ProcessDamage(std::uint32_t time, DamageData& d) {
  // Kept from before the hit so that death is noticed on the one hit that takes health from above
  // zero to zero or below, and not again on hits to a dead player.
  const float before = m_health;
  Framework::Entity* inflictor = d.m_inflictor.Get();
  Sentient* attacker = inflictor != nullptr ? Framework::_QueryInterface<Sentient>(inflictor, Sentient::kInterfaceId)
                                            : nullptr;
  // ForceKill holds this flag up while it runs. It switches off both the crew filter and the
  // invulnerability filter below, so neither can stop a forced death.
  const bool forced = GetBehaviorFlag(kBehaviorDamageForced);
  bool ignored = false;

  if (d.m_type == WeaponUtils::DAMAGE_TYPE_GUN && attacker != nullptr) {
    // The family is an index into an eight-entry range. One outside 0 to 7 leaves the amount
    // unscaled.
    if (attacker->m_familyType >= 0 && attacker->m_familyType <= 7)
      d.m_amount *= g_perFamilyGunDamageMultiplier[attacker->m_familyType];
    // The off-camera factor needs the viewport's camera test; every
    // attacker counts as on camera until the cameras answer it.
  }
  // His own fire and explosions keep a quarter of their damage: 40 loses 30 and leaves 10.
  if (inflictor == this &&
      (d.m_type == WeaponUtils::DAMAGE_TYPE_FIRE || d.m_type == WeaponUtils::DAMAGE_TYPE_EXPLOSION))
    d.m_amount -= 0.75f * d.m_amount;
  if (attacker != nullptr && attacker->IsHiredCrew() && !forced) {
    d.m_amount = 0.0f;
    ignored = true;
  }
  if (!IsDamageable() && !forced) {
    d.m_amount = 0.0f;
    ignored = true;
  }
  if (d.m_type == WeaponUtils::DAMAGE_TYPE_ELECTROCUTION) d.m_amount *= 0.25f;

  Sentient::ProcessDamage(time, d);

  // Both timers restart on a hit that counted, which puts off the healing in RegenerateOutOfCombat
  // and lets its HUD bit show again. An ignored hit leaves them running.
  if (!ignored && d.m_amount > 0.0f) m_lastDamagedTimer = m_regenTimer = 0.0f;
  if (d.m_amount > 0.0f) m_damageOverTimeTracker.AddDamage(d.m_amount);
  PlayerReportChannel().Print("Player: hit for %.2f (type %d, level %d, bone %u), health %.2f\n",
                              static_cast<double>(d.m_amount), static_cast<int>(d.m_type),
                              static_cast<int>(d.m_level), d.m_boneHit, static_cast<double>(m_health));
  if (before > 0.0f && m_health <= 0.0f) {
    SetPlayerFlag(PlayerFlags::Dead);
    PlayerReportChannel().Print("Player: dead\n");
  }

  // A hit from the vehicle he sits in has already cost its health by now, but it causes no
  // reaction, rumble or interrupt.
  if (ignored || (GetVehicle() != nullptr && inflictor == GetVehicle())) return;
  const std::uint32_t mask = d.GetDamageMask();
  bool interrupt = false;
  bool react = false;
  // Death, explosions, fire and cars interrupt his machines, whatever else the hit was. The order
  // counts: a gunshot that kills takes this branch and never reaches the lighter gun reaction.
  if (m_health <= 0.0f || d.m_type == WeaponUtils::DAMAGE_TYPE_EXPLOSION || (mask & DamageData::kMaskFire) != 0 ||
      d.m_type == WeaponUtils::DAMAGE_TYPE_AUTOMOBILE) {
    interrupt = true;
  } else if (d.m_type == WeaponUtils::DAMAGE_TYPE_GUN) {
    react = true;
  } else if (d.m_type == WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND) {
    const NPC* npc = inflictor != nullptr ? Framework::_QueryInterface<NPC>(inflictor, NPC::kInterfaceId) : nullptr;
    // A punch from an NPC that is countering interrupts him. Other punches, including those
    // without an NPC behind them, get the plain reaction.
    if (npc != nullptr && npc->GetBehaviorFlag(Sentient::kBehaviorCountering))
      interrupt = true;
    else
      react = true;
  } else if (d.m_type == WeaponUtils::DAMAGE_TYPE_ELECTROCUTION) {
    const float now = Time::g_simTimeElapsedInSec;
    // The time is stored just for shocks that react, so ignored ones do not lengthen the gap. With
    // shocks at 10.0, 10.5 and 10.7 seconds the first reacts, the second is 0.5 after it and does
    // not, and the third is 0.7 after the first and does.
    if (now - m_lastElectrocutionDamageTime > kElectrocutionReactionGap) {
      m_lastElectrocutionDamageTime = now;
      react = true;
      Fulgor::Create("pc_electro", *GetMatrix(), GetEmitterLocation(), 0, this,
                     static_cast<int>(m_thoracicBoneInfo.m_word & 0x3FFFFFFFu), nullptr);
    }
  }
  if (d.m_type == WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND && GetBehaviorFlag(kBehaviorPlayerFlag16))
    SetPlayerFlag(kPlayerFlagH2HDuringFlag16);

  // The NPC's flag is dropped when its hit really cost the player something and he lived. Cars are
  // left out even if an NPC is the inflictor.
  if (d.m_type != WeaponUtils::DAMAGE_TYPE_AUTOMOBILE && d.m_amount > 0.0f && m_health > 0.0f) {
    if (NPC* npc = inflictor != nullptr ? Framework::_QueryInterface<NPC>(inflictor, NPC::kInterfaceId) : nullptr)
      npc->m_flags2 &= ~NPC::kFlags2HurtPlayerClears;
  }

  if (interrupt) {
    // The interrupt is raised on the root of the machine tree and needs an interruptable machine
    // there. With another kind of root the rumble still follows but nothing is interrupted.
    if (auto* root = dynamic_cast<Framework::InterruptableStateMachine*>(m_smTree.GetRoot()))
      root->SetInterruptFlag(kInterruptDamage);
    ProcessDamagedVibrations(d);
    PlayerReportChannel().Print("Player: interrupted by the hit\n");
  } else if (react) {
    SetPlayerFlag(PlayerFlags::ReactedToDamage);
    ProcessDamagedVibrations(d);
    // The back bend is skipped while he blocks or evades. The player flag and the rumble above are
    // given in either case.
    if (!GetBehaviorFlag(kBehaviorBlocking) && !GetBehaviorFlag(kBehaviorEvading)) {
      const ZwV3d source = inflictor != nullptr ? inflictor->GetPosition() : d.m_inflictorLocation;
      const ZwMatrix* m = GetMatrix();
      // Elevation of a direction above the horizontal plane, in radians: (0, 1, 1) gives about
      // 0.785. Taking the horizontal length first makes it independent of the heading.
      const auto pitch = [](const ZwV3d& at) {
        return std::atan2(at.y, std::sqrt(at.x * at.x + at.z * at.z));
      };
      // Starts as the player's own matrix, so without a lumbar bone the two pitches are equal and
      // the bend starts from a difference of 0.
      ZwMatrix lumbar = *m;
      if (HasBone(m_lumbarBoneInfo)) GetWorldToBoneMatrix(m_lumbarBoneInfo, lumbar);
      const float side = CheckAlignment(source, GetPosition(), m->at, GetMaxH2HFacingAngle()) != 0 ? -0.4f : 0.4f;
      StartBackBend(pitch(lumbar.at) - pitch(m->at), side, 0.4f);
      PlayerReportChannel().Print("Player: back bend %.1f\n", static_cast<double>(side));
    }
    if (d.m_type == WeaponUtils::DAMAGE_TYPE_ELECTROCUTION) SetBehaviorFlag(kBehaviorElectroReset, false);
  }
}

// The health and bruise setters record their deed while it holds and clear
// it once it no longer does.
void Player::MarkReputation(PlayerReputationTracker::ReputationType type, bool holds) {
  if (holds)
    m_reputationTracker.SetLastReputationEventTime(type);
  else
    m_reputationTracker.ClearLastReputationEventTime(type);
}

void Player::SetHealth(float h) {
  m_health = h;
  const float max = GetMaxHealth();
  // The maximum is checked first to avoid dividing by zero. The limit is inclusive, so 10 of 100
  // sets the mark and 11 of 100 clears it.
  MarkReputation(PlayerReputationTracker::HEALTH_BELOW_10_PERCENT, max > 0.0f && h / max <= 0.1f);
}

void Player::SetBruise(float b) {
  Sentient::SetBruise(b);
  // The player's own copy is held within 0 to 1, while the base class gets the value as passed in.
  m_BruiseAmount = b < 0.0f ? 0.0f : (b > 1.0f ? 1.0f : b);
  MarkReputation(PlayerReputationTracker::EXCESSIVE_PLAYER_BRUISING, b >= 0.9f);
}

// The forced flag must surround the base call, since ProcessDamage reads it to skip its filters.
// Health is then set to 0 outright, so the player is dead however much the base call took.
void Player::ForceKill(DamageType type, Framework::Entity* killer) {
  SetBehaviorFlag(kBehaviorDamageForced, true);
  Sentient::ForceKill(type, killer);
  SetBehaviorFlag(kBehaviorDamageForced, false);
  SetHealth(0.0f);
}

void Player::KillIfFallingFromWorld() {
  // The health test keeps this from repeating: ForceKill leaves health at 0, so later calls below
  // the limit do nothing.
  if (GetMatrix()->pos.y < kFallOutOfWorldHeight && m_health > 0.0f) {
    PlayerReportChannel().Print("Player: fell out of the world\n");
    ForceKill(WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND, nullptr);
  }
}

std::uint32_t Player::GetLawDeathPenalty(float& penalty) const {
  penalty = ScoreValue(kScoreLawDeathPenalty, 500.0f);
  return m_lawDeathScoreEvent;
}

std::uint32_t Player::GetMobsterDeathPenalty(float& penalty) const {
  penalty = ScoreValue(kScoreMobsterDeathPenalty, 500.0f);
  return m_gangsterDeathScoreEvent;
}

// Writes the penalty only when the last inflictor is a law officer or a gangster. Otherwise it
// stays as the caller set it, so the caller must fill in a default first. The player himself does
// not count as an inflictor here.
std::uint32_t Player::GetDeathScoreEvent(float& penalty) const {
  std::uint32_t event = m_deathScoreEvent;
  Sentient* last = LastSentientInflictor(*this);
  if (last != nullptr && last != this) {
    if (IsLaw(*last)) return GetLawDeathPenalty(penalty);
    if (IsGangster(*last)) return GetMobsterDeathPenalty(penalty);
  }
  // A car's family decides once cars carry one.
  return event;
}

void Player::TriggerDeathTarget() {
  Sentient::TriggerDeathTarget();
  MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
  const int money = ledger != nullptr ? ledger->GetMoney() : 0;
  // He loses the smaller of this fraction and the penalty. With the fallback values, 300 in hand
  // gives 150 against 500 and costs 150, while 2000 gives 1000 against 500 and costs 500.
  const float candidate = static_cast<float>(money) * ScoreValue(kScoreDeathFraction, 0.5f);
  float penalty = ScoreValue(kScoreDeathPenalty, 500.0f);
  // Must come before the comparison below, because GetDeathScoreEvent may replace the penalty.
  IssueDamageScoreEvent(GetDeathScoreEvent(penalty), *this);
  int removed = MoneyAmount(candidate < penalty ? candidate : penalty);
  // Exactly 5 is taken whole: half of it is 2.5, which truncation would otherwise turn into 2.
  if (candidate < penalty && money == 5) removed = 5;
  if (ledger != nullptr) ledger->RemoveMoney(removed);
  PlayerReportChannel().Print("Player: death costs %d of %d\n", removed, money);
}

// Chooses the event by the last inflictor as a death does, but takes no money.
void Player::TriggerStunTarget() {
  Sentient::TriggerStunTarget();
  std::uint32_t event = m_stunScoreEvent;
  if (Sentient* last = LastSentientInflictor(*this)) {
    if (IsLaw(*last))
      event = m_lawStunScoreEvent;
    else if (IsGangster(*last))
      event = m_gangsterStunScoreEvent;
  }
  IssueDamageScoreEvent(event, *this);
  PlayerReportChannel().Print("Player: stunned\n");
}

// An active checkpoint mission that returns on failure handles the respawn itself, by failing or
// by going back to its checkpoint, and no teleport is made here. The gangsters' pending respawn
// events are purged on every path.
void Player::Respawn(PlayerSpawnType spawnLoc, bool bAllowQuit) {
  const MissionManager* missions = MissionManager::GetSingletonPtr();
  CheckpointMission* mission = missions != nullptr ? missions->GetActiveCheckpointMission() : nullptr;
  if (mission != nullptr && mission->ShouldReturnOnFailure()) {
    if (bAllowQuit)
      mission->RequestFail(kMissionFailedByRespawn);
    else
      mission->ReturnToLastCheckpoint();
  } else {
    PlayerReportChannel().Print("Player: respawn at the %s\n", SpawnName(spawnLoc));
    PlayerSpawn::TeleportPlayerToClosest(spawnLoc);
  }
  if (StreetGangsterProxyManager* proxies = StreetGangsterProxyManager::GetSingletonPtr())
    proxies->PurgeAllRespawnEvents();
}

void Player::DealPunchDamage(Framework::Entity* target, WeaponUtils::DamageLevel level, unsigned int boneHit,
                             const ZwV3d& hitLocation, bool bPlayNoPainReactAnim, Item* pItem,
                             bool bConsiderNotAsGreyGlove) {
  // This is the second flag word, so bit 16 is behaviour flag 48. The chain sends the message of
  // the first bit found, with the single power attack first. A quick attack can send a second
  // message when the combo bit is up too.
  const std::uint32_t attack = m_behaviorFlags[1];
  if ((attack & (1u << 16)) != 0)
    SendTutorialMsgCallback(TUTORIALMSGTYPE_SINGLE_POWER_ATTACK, 0);
  else if ((attack & (1u << 19)) != 0)
    SendTutorialMsgCallback(TUTORIALMSGTYPE_SINGLE_GRAB_POWER_ATTACK, 0);
  else if ((attack & (1u << 17)) != 0)
    SendTutorialMsgCallback(TUTORIALMSGTYPE_SINGLE_GRAB_QUICK_ATTACK, 0);
  else if ((attack & (1u << 14)) != 0) {
    SendTutorialMsgCallback(TUTORIALMSGTYPE_SINGLE_QUICK_ATTACK, 0);
    if ((attack & (1u << 15)) != 0) SendTutorialMsgCallback(TUTORIALMSGTYPE_QUICK_ATTACK_COMBO, 0);
  }
  Sentient::DealPunchDamage(target, level, boneHit, hitLocation, bPlayNoPainReactAnim, pItem, bConsiderNotAsGreyGlove);
}

void Player::PlayerShotWithGun() { IssueScoreEvent(kScoreEventShotWithGun); }

void Player::PlayerHitWithGun() {
  // Several hits at the same simulation time, in milliseconds, count as one event.
  if (m_uiTimeAtLastGunHit == Time::g_simTimeElapsedMSec) return;
  m_uiTimeAtLastGunHit = Time::g_simTimeElapsedMSec;
  IssueScoreEvent(kScoreEventHitWithGun);
}

bool Player::HasRecentlyBeenInCombat(float seconds) const {
  if (InCombat()) return true;
  // The engage time is in milliseconds and the rest in seconds. With an engage time of 12000, a
  // last combat time of 10.0 and a window of 5, the later value 12.0 is used and the answer is
  // true until 17.0. A result of 0 means no combat is on record.
  const float engage = 0.001f * static_cast<float>(m_LogicalInfo.m_EngageTime);
  const float t = m_lastCombatTime > engage ? m_lastCombatTime : engage;
  return t > 0.0f && Time::g_simTimeElapsedInSec < t + seconds;
}

void Player::StartAttackRecoveryPeriod(unsigned int type) {
  if (type >= 6) return;
  // Stores the time at which the recovery ends, not its length, so a new attack of the same type
  // replaces the earlier end.
  m_attackRecoveryPeriod[type] = Time::g_simTimeElapsedInSec + m_attackRecoveryTimeLength;
}

void Player::SetMostRecentGrabbeeAndTime(Sentient* grabbee) {
  m_mostRecentGrabbee = grabbee;
  m_mostRecentGrabEndTime = Time::g_simTimeElapsedMSec;
}

void Player::RememberGrabbee() {
  // Called ahead of the base class's grab-end methods, so the grabbee is read before they run. The
  // end time is stamped even when there is none, and the previous grabbee then stays on record.
  Sentient* grabbee = GetGrabbee();
  if (grabbee != nullptr && grabbee != this) m_mostRecentGrabbee = grabbee;
  m_mostRecentGrabEndTime = Time::g_simTimeElapsedMSec;
}

void Player::GrabEnd(signed char grabEvent) {
  RememberGrabbee();
  Sentient::GrabEnd(grabEvent);
}

void Player::GrabEndMasterOnly(signed char grabEvent) {
  RememberGrabbee();
  Sentient::GrabEndMasterOnly(grabEvent);
}

void Player::EnableCollision() {
  // He is set upright before the character proxy is switched on again. The proxy may be absent,
  // but the collision cache is enabled regardless.
  MakeUpright(ZwV3d{0.0f, 1.0f, 0.0f});
  if (m_characterProxy.m_pCharacterProxy != nullptr)
    m_characterProxy.SetCollisionState(Havok::CharacterProxy::CS_ENABLED);
  m_envCollisionCache.Enable();
}

// ProcessDamage sets both timers to 0. The first then counts the time since the last hit, and the
// second counts the time spent healing.
void Player::RegenerateOutOfCombat(float dt) {
  m_lastDamagedTimer += dt;
  // Without a positive initial health there is no fraction to heal towards.
  const bool belowCap = m_initialHealth > 0.0f && m_health / m_initialHealth < m_playerSettings.m_oocHealthCapTuner;
  Qmhud* hud = Qmhud::GetSingletonPtr();
  // The cap is a fraction of the initial health: with 100 and a cap of 0.5, healing goes on while
  // health is under 50. The test comes before the step, so the last step may end a little above
  // the cap. A dead player does not heal.
  if (m_lastDamagedTimer > m_playerSettings.m_oocTimeDefinitionTuner && belowCap && m_health > 0.0f) {
    SetHealth(m_health + m_playerSettings.m_oocRegenPerSecTuner * dt);
    if (hud != nullptr) {
      // The HUD bit is up for the first second of healing and is then cleared while healing goes
      // on.
      if (m_regenTimer < 1.0f)
        hud->m_flags |= kHudRegenerating;
      else
        hud->m_flags &= ~kHudRegenerating;
    }
    m_regenTimer += dt;
  } else if (hud != nullptr) {
    hud->m_flags &= ~kHudRegenerating;
  }
}

}  // namespace TULM::Modules
