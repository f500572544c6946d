// An NPC hurt, disarmed, knocked down, stunned and killed: its damage entry
// point around the sentient's health rules, the body location a bullet
// struck, pain chatter, what it drops and the corpse it leaves, the melee
// timings its profile gives, whether the player may execute it, and the
// score events of how it was beaten.
#include "modules/npc/npc_damage.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "framework/core/event_scheduler.h"
#include "framework/toolkits/interruptable_state_machine.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/buildings/building_manager.h"
#include "modules/corpses/corpse_manager.h"
#include "modules/dialog/chatter_event.h"
#include "modules/hud/one_time_text_manager.h"
#include "modules/hud/target_panel.h"
#include "modules/item/item.h"
#include "modules/missions/hit_mission_generation_system.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/npc/npc_senses_log.h"
#include "modules/npc/state_machines/npc_state_machine.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "modules/proxies/street_gangster_proxy_manager.h"
#include "modules/rackets/racket_globals.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_keeper.h"
#include "physics/base_vehicle.h"
#include "engine/core/random.h"

namespace TULM::Modules {

// ProcessDamage builds this on its stack and passes its address with the see-death message, so a
// receiver that wants the dead NPC later must take the NPC out of it and not keep the address of
// the data.
SeeDeathEventData::SeeDeathEventData(NPC* dead) : m_deadNPC(dead) {}
SeeDeathEventData::~SeeDeathEventData() { m_deadNPC.ClearSafePtr(); }

using WeaponUtils::DamageData;
using WeaponUtils::DamageLevel;
using WeaponUtils::DamageType;

namespace {

// Designer flags.
constexpr std::uint32_t kPXDPlayersFamily = 0x20;
constexpr std::uint32_t kPXDOnlyPlayerDamages = 0x1000;
constexpr std::uint32_t kPXDExtraDeathScore = 0x00100000;
constexpr std::uint32_t kPXDNeverKnees = 0x00400000;
// Run-time flags (m_flags).
constexpr std::uint32_t kFlagHitSide = 0x400;
constexpr std::uint32_t kFlagCombatStun = 0x00020000;
// Run-time flags (m_flags2).
constexpr std::uint32_t kFlags2FirstHitChatter = 0x4;
constexpr std::uint32_t kFlags2FirstShotChatter = 0x8;
constexpr std::uint32_t kFlags2HitAgainChatter = 0x10;
constexpr std::uint32_t kFlags2ShotAgainChatter = 0x20;
constexpr std::uint32_t kFlags2NoteDyingToBuildings = 0x200;
// While this is set, step 2 of ProcessDamage stays silent and step 6 speaks and raises pressure in
// its place. In this code the bit is cleared only when the hit knocks the NPC to its knees.
constexpr std::uint32_t kFlags2HitByDestructible = 0x2000;
constexpr std::uint32_t kFlags2ClearedByPlayerDamage = 0x8000;
constexpr std::uint32_t kFlags2RacketPayOffGone = 0x00010000;
// Armed for one blow: the next hand-to-hand hit that reaches the knee test uses it up, whether or
// not the NPC goes down.
constexpr std::uint32_t kFlags2NextHitToKnees = 0x00080000;
constexpr std::uint32_t kFlags2OwnDeathKind = 0x00800000;
// Character flags.
constexpr std::uint32_t kCharStunned = 0x2;
constexpr std::uint32_t kCharKneeHit = 0x8;
constexpr std::uint32_t kCharOnKnees = 0x10;
constexpr std::uint32_t kCharShotInKnee = 0x80;
constexpr std::uint32_t kCharNoH2HPain = 0x2000;
constexpr std::uint32_t kCharQuickCorpseFade = 0x10000000;
// Behaviour flags.
constexpr int kBehaviorPainOnlyFromFire = 4;
constexpr int kBehaviorBlocking = 10;
constexpr int kBehaviorBlockBroken = 13;
constexpr int kBehaviorBlockHeavy = 34;
constexpr int kBehaviorNotExecutable = 44;
constexpr int kBehaviorQuickAttacker = 46;
constexpr int kBehaviorDrowns = 60;
// Execution flag bits.
constexpr std::uint32_t kExecDisarmScored = 0x1;      // word 0
// Neither this bit nor kExecDisarmScored has a row in kExecutionScoreRows. They score nothing at
// death and serve as guards, so that while they are set the knee shot and the disarm are not paid
// for again.
constexpr std::uint32_t kExecKneeShotScored = 0x2;    // word 0
constexpr std::uint32_t kExecOven = 0x4;              // word 0
constexpr std::uint32_t kExecCar = 0x8;               // word 0
constexpr std::uint32_t kExecPlayerVehicle = 0x100;   // word 0
constexpr std::uint32_t kExecFire = 0x200;            // word 0
constexpr std::uint32_t kExecExplosion = 0x400;       // word 0
constexpr std::uint32_t kExecMeleeItem = 0x800;       // word 0
constexpr std::uint32_t kExecOneShot = 0x1000;        // word 0
constexpr std::uint32_t kExecHandToHand = 0x2000;     // word 0
constexpr std::uint32_t kExecGrabbedPlayer = 0x4000;  // word 0
constexpr std::uint32_t kExecGunKill = 0x00200000;    // word 0
// From here on the bits belong to m_executionFlags[1]. The two words reuse the same values:
// 0x00200000 is kExecGunKill in word 0 but the Finisher31 row in word 1, so a bit put in the wrong
// word scores a different death.
constexpr std::uint32_t kExecElectrocuted = 0x00400000;  // word 1
constexpr std::uint32_t kExecDrowned = 0x00800000;       // word 1
constexpr std::uint32_t kExecOwnDeathKind = 0x01000000;  // word 1
// Score events and one-time texts.
constexpr std::uint32_t kScoreFirstTimeBonus = 0x780D7889;
constexpr std::uint32_t kTextKneeShot = 0xE90AA3B4;
constexpr std::uint32_t kScoreKneeShotGangster = 0xEEA482AF;
constexpr std::uint32_t kScoreKneeShotInnocent = 0xFE825136;
constexpr std::uint32_t kScoreKneeShotLaw = 0x25D50973;
constexpr std::uint32_t kTextDisarm = 0x7C47F821;
constexpr std::uint32_t kScoreDisarmGangster = 0x6ACE47AF;
constexpr std::uint32_t kScoreDisarmInnocent = 0x3E42C6A3;
constexpr std::uint32_t kScoreDisarmLaw = 0x52470D60;
constexpr std::uint32_t kScoreExtraDeath = 0xBDEE6638;
// Face-to-face category masks.
constexpr std::uint32_t kCatShieldedFromOthers = 0x20212000;
constexpr std::uint32_t kCatMerchant = 0x20210000;
// The actionable-target machine whose passive pressure meter is read.
constexpr std::uint32_t kActionableTargetSM = 0xC4BC3CE7;
// The chatter flags of the knee shot, the pressure-point line and the
// destructible's pressure break.
constexpr std::uint32_t kChatterFlagsKnee = 0x1;
constexpr std::uint32_t kChatterFlagsPressurePoint = 0x41;
constexpr std::uint32_t kChatterFlagsPressureBreak = 0x74;
// Item categories and flags.
constexpr std::uint8_t kCategoryGun = 1;
constexpr std::uint8_t kCategoryMelee = 2;
constexpr std::uint8_t kCategoryThrown = 6;
constexpr std::uint16_t kItemFlagNoExecution = 0x4;
constexpr std::uint16_t kItemFlagMeleeKill = 0x8;
// The first gun item type of the gun-kill groups.
constexpr int kFirstGunItemType = 22;
constexpr std::uint32_t kTriggerHurtId = Common::HashString_SDBM("TriggerHurt");

// Tests the class by its hashed name, so no TriggerHurt type is needed here; the pointer the query
// fills in is not used. ProcessDamage lets such an entity through where it turns away others that
// are not the player's.
bool IsTriggerHurt(Framework::Entity* entity) {
  void* out = nullptr;
  return entity != nullptr && entity->QueryInterface(kTriggerHurtId, out);
}

// Relies on the order of the FamilyType values: a family added between these two ends counts as
// gangster for the knee shot, disarm and death scores.
bool IsGangsterFamily(FamilyType f) { return f >= FAMILY_TYPE_MALDESSI && f <= FAMILY_TYPE_CRIMINAL; }
bool IsInnocentFamily(FamilyType f) { return f == FAMILY_TYPE_INNOCENT || f == FAMILY_TYPE_WORKER; }

// Uniform in [0, 1) from the engine's generator.
float ZpUnit() { return static_cast<float>(ZpRandom()) / 2147483648.0f; }
// A chance of `percent` in 100 from the C generator.
bool RandPercent(int percent) { return std::rand() % 100 < percent; }

// Event 0 stands for no event, so callers can hand over the result of a score table lookup
// unchecked. Without a ScoreKeeper the event is dropped silently.
void Issue(std::uint32_t event, const ScoreContext& context) {
  if (event == 0) return;
  if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->IssueScoreEvent(event, context);
}
void Issue(std::uint32_t event) {
  if (event == 0) return;
  if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->IssueScoreEvent(event);
}
// Only asks whether the text is still due. With no text manager the answer is no, and then the
// first-time bonus that callers tie to it is not issued either.
bool ShouldDisplayOneTimeText(std::uint32_t textId) {
  const OneTimeTextManager* texts = OneTimeTextManager::GetSingletonPtr();
  return texts != nullptr && texts->ShouldDisplayOneTimeText(textId);
}

// The character the player's actionable-target machine keeps its passive
// pressure meter on.
const NPC* PassivePressureMeterNPC(Player& player) {
  // The static_cast checks nothing: it holds only as long as the machine registered under
  // kActionableTargetSM is a PlayerActionableTargetSM. A player without that machine gives null,
  // which matches no NPC in the callers' comparisons.
  const auto* sm =
      static_cast<const PlayerActionableTargetSM*>(player.m_smTree.FindStateMachine(kActionableTargetSM));
  return sm != nullptr ? sm->GetPassivePressureMeterNPC() : nullptr;
}

// Registers the name only while the id is still null, so the caller must keep the id between
// calls, as the static in NotifyCopPatrolCarOfPlayerCrime does.
PXD::CEventId& Message(PXD::CEventId& id, const char* name) {
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, name);
  return id;
}
void NotifyCopPatrolCarOfPlayerCrime() {
  static PXD::CEventId copPatrol;
  PXD::SendMsg(Message(copPatrol, "iMsgNotifyCopPatrolCarOfPlayerCrime"));
}

// A designer's output message, sent with the NPC as its data.
void SendDesignerMessage(NPC& npc, const PXD::CEventId& id) {
  NPCSensesLog::Message(npc, id);
  npc.SendMsgWithSelfAsData(id);
}

// Passes an empty callback, so nothing here learns when the line ends or whether it was played at
// all.
void Chatter(Sentient& who, std::uint32_t line, std::uint32_t flags = 0) {
  who.PlayChatterEvent(line, flags, VoiceoverStatusCallbackFunctor());
}

// The pitch of a forward axis (radians, positive looking down).
float Pitch(const ZwV3d& at) {
  // The axis need not be unit length, as only the ratio counts: (0, -1, 1) gives flat = 1 and
  // atan2(1, 1), about 0.785, looking down 45 degrees, and a level axis gives 0.
  const float flat = std::sqrt(at.x * at.x + at.z * at.z);
  return std::atan2(-at.y, flat);
}

// Ids of the execution rows the data names only by kind.
constexpr std::uint32_t Id(const char* name) { return Common::HashString_SDBM(name); }

}  // namespace

// ---------------------------------------------------------------------------
// Score tables

std::uint32_t GetRankDefeatedScoreEvent(std::uint8_t rank) {
  // Ranks outside 1 to 5 give 0, which Issue takes as nothing to score.
  switch (rank) {
    case 1: return 0xD376F9F3;
    case 2: return 0xB2D93E6F;
    case 3: return 0xDC7E6FF4;
    case 4: return 0x898D7BAC;
    case 5: return 0xD33E610E;
    default: return 0;
  }
}

std::uint32_t GetFamilyMemberDefeatedScoreEvent(FamilyType family) {
  switch (family) {
    case FAMILY_TYPE_MALDESSI: return 0x246FF0D9;
    case FAMILY_TYPE_OSTARRO: return 0xF0F3CD22;
    case FAMILY_TYPE_PELIZZO: return 0x5D6DCCB5;
    case FAMILY_TYPE_RUBECCA: return 0x8ABB6F6D;
    default: return 0;
  }
}

// Joins the kind to four prefixes and hashes the results, so kind must be a string literal.
// Changing its spelling changes all four ids of the row at once, and the data must then carry the
// new names.
#define QM_EXEC_ROW(word, bit, kind)                                                                  \
  {word, bit, Id("OTT_Execution_" kind), Id("SE_GangsterExecution_" kind), Id("SE_InnocentExecution_" kind), \
   Id("SE_LawExecution_" kind)}

// The order is a ranking: ScoreExecution pays for the first row whose bit is set and stops. A
// one-shot gun kill can carry both 0x1000 and 0x400000; the 0x1000 row stands earlier, so the
// GunGroup0 row is not reached. HandToHand comes last, as the fallback. ScoreExecution also names
// some rows by index, so inserting or moving a row means changing those numbers too.
const ExecutionScoreRow kExecutionScoreRows[kNumExecutionScoreRows] = {
    {0, 0x100, 0x812CBFFC, 0x54A1048B, 0x19F260BA, 0x0C49663D},
    {0, 0x4, 0xD2697B9F, 0x93842A8D, 0x776289D7, 0xAB2CF25A},
    QM_EXEC_ROW(0, 0x8, "Car"),
    QM_EXEC_ROW(0, 0x40, "Garotte"),
    QM_EXEC_ROW(0, 0x80, "Strangle"),
    QM_EXEC_ROW(0, 0x10, "Slam1"),
    QM_EXEC_ROW(0, 0x20, "Slam2"),
    QM_EXEC_ROW(1, 0x00800000, "Drown"),
    QM_EXEC_ROW(0, 0x8000, "FallHigh"),
    QM_EXEC_ROW(0, 0x10000, "FallLow"),
    QM_EXEC_ROW(0, 0x20000, "Finisher02"),
    QM_EXEC_ROW(0, 0x40000, "Finisher03"),
    QM_EXEC_ROW(0, 0x80000, "Finisher04"),
    QM_EXEC_ROW(0, 0x100000, "Finisher05"),
    QM_EXEC_ROW(0, 0x10000000, "Finisher06"),
    QM_EXEC_ROW(0, 0x20000000, "Finisher07"),
    QM_EXEC_ROW(1, 0x1, "Finisher10"),
    QM_EXEC_ROW(1, 0x2, "Finisher11"),
    QM_EXEC_ROW(1, 0x4, "Finisher12"),
    QM_EXEC_ROW(1, 0x8, "Finisher13"),
    QM_EXEC_ROW(1, 0x10, "Finisher14"),
    QM_EXEC_ROW(1, 0x20, "Finisher15"),
    QM_EXEC_ROW(1, 0x40, "Finisher16"),
    QM_EXEC_ROW(1, 0x80, "Finisher17"),
    QM_EXEC_ROW(1, 0x100, "Finisher18"),
    QM_EXEC_ROW(1, 0x200, "Finisher19"),
    QM_EXEC_ROW(1, 0x400, "Finisher20"),
    QM_EXEC_ROW(1, 0x800, "Finisher21"),
    QM_EXEC_ROW(1, 0x1000, "Finisher22"),
    QM_EXEC_ROW(1, 0x2000, "Finisher23"),
    QM_EXEC_ROW(1, 0x4000, "Finisher24"),
    QM_EXEC_ROW(1, 0x8000, "Finisher25"),
    // Rows 33 and 34 score as rows 31 and 32.
    QM_EXEC_ROW(1, 0x10000, "Finisher24"),
    QM_EXEC_ROW(1, 0x20000, "Finisher25"),
    QM_EXEC_ROW(0, 0x40000000, "Finisher08"),
    QM_EXEC_ROW(0, 0x80000000u, "Finisher09"),
    QM_EXEC_ROW(0, 0x800, "MeleeItem"),
    QM_EXEC_ROW(0, 0x200, "Burned"),
    QM_EXEC_ROW(0, 0x400, "Explosion"),
    QM_EXEC_ROW(1, 0x00400000, "Electrocuted"),
    QM_EXEC_ROW(1, 0x01000000, "OwnDeathKind"),
    QM_EXEC_ROW(1, 0x00200000, "Finisher31"),
    {0, 0x1000, 0x39F430E3, 0x40A16EE3, 0xE014442D, 0xD26B49B0},
    QM_EXEC_ROW(0, 0x400000, "GunGroup0"),
    QM_EXEC_ROW(0, 0x800000, "GunGroup1"),
    QM_EXEC_ROW(0, 0x1000000, "GunGroup2"),
    QM_EXEC_ROW(0, 0x2000000, "GunGroup3"),
    QM_EXEC_ROW(0, 0x4000000, "GunGroup4"),
    QM_EXEC_ROW(0, 0x4000, "GrabbedPlayer"),
    QM_EXEC_ROW(0, 0x8000000, "Destructible"),
    QM_EXEC_ROW(0, 0x2000, "HandToHand"),
};
#undef QM_EXEC_ROW

// Kept out of the table because it is paid on top of the execution row, not instead of it. Its
// text id is 0 and is not consulted.
const ExecutionScoreRow kGunKillScoreRow = {0, 0x00200000, 0, 0x523FEF8F, 0x478C35D9, 0xB603C6DC};

// ---------------------------------------------------------------------------
// Taking damage

void NPC::ProcessDamage(std::uint32_t time, DamageData& d) {
  Framework::Entity* inflictor = d.m_inflictor.Get();
  Player* player = GetFirstPlayer();
  Player* byPlayer = AsPlayer(inflictor);
  Sentient* attacker = AsSentient(inflictor);
  NPC* npcInflictor = AsNPC(inflictor);
  Framework::Entity* playersVehicle = player != nullptr ? player->GetVehicle() : nullptr;
  // The null test matters: for a player on foot playersVehicle is null, and a hit with no
  // inflictor would otherwise compare equal and count as the player's.
  const bool fromPlayersVehicle = inflictor != nullptr && inflictor == playersVehicle;
  // True for the player's vehicle as well, and then byPlayer is null, so code that needs the
  // player object must test byPlayer and not this.
  const bool playersHit = byPlayer != nullptr || fromPlayersVehicle;
  const bool handToHand = d.m_type == WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND;
  const bool gunDamage = d.m_type == WeaponUtils::DAMAGE_TYPE_GUN;

  // 1. Crew fire.
  if (!playersHit && npcInflictor != nullptr && npcInflictor->IsHiredCrew() && player != nullptr)
    d.m_amount *= player->m_playerSettings.m_crewDamageTuner;

  // 2. Pain chatter.
  if ((m_flags2 & kFlags2HitByDestructible) == 0) {
    // This step runs ahead of the filters, so a hit that step 3 then discards can still draw a
    // line.
    const bool buddy = HasChatterFriendNearby();
    std::uint32_t first = gunDamage ? (buddy ? eCHATTER_MESSAGE_FIRST_TIME_SHOT_BUDDY : eCHATTER_MESSAGE_FIRST_TIME_SHOT)
                                    : (buddy ? eCHATTER_MESSAGE_FIRST_TIME_HIT_BUDDY : eCHATTER_MESSAGE_FIRST_TIME_HIT);
    bool played = false;
    if (IsBribed()) {
      if (playersHit) {
        // rand() % 100 is below 33 for the values 0 to 32, so about one hit in three gets the
        // bribed line. The others keep the ordinary first line chosen above.
        if (RandPercent(33)) {
          Chatter(*this, gunDamage ? eCHATTER_MESSAGE_FIRST_TIME_SHOT_BY_PLAYER_BRIBEDCOP
                                   : eCHATTER_MESSAGE_FIRST_TIME_HIT_BY_PLAYER_BRIBEDCOP);
          played = true;
        }
      } else {
        first = gunDamage ? eCHATTER_MESSAGE_FIRST_TIME_SHOT_BRIBEDCOP : eCHATTER_MESSAGE_FIRST_TIME_HIT_BRIBEDCOP;
      }
    }
    const bool friendly = inflictor != nullptr && IsFriend(*inflictor) != 0.0f;
    // Crew hit by the player skip TakeHitChatter, which also leaves their first-hit flags unset.
    const bool ownCrewHit = playersHit && IsCrew();
    if (handToHand) {
      if (!IsBeingStrangled() && !played) {
        // A friend's blow has a one in three chance of its own line, and that line leaves the
        // first-hit flag alone. Otherwise the friend line is handed to TakeHitChatter, which
        // speaks it only if this is the first hit.
        if (friendly) {
          first = eCHATTER_MESSAGE_FIRST_TIME_HIT_FRIEND;
          if (RandPercent(33)) {
            Chatter(*this, first);
            played = true;
          }
        }
        if (!played && !ownCrewHit)
          TakeHitChatter(kFlags2FirstHitChatter, first, kFlags2HitAgainChatter,
                         buddy ? eCHATTER_MESSAGE_TAKE_HIT_ATTACK_HURT_BUDDY : eCHATTER_MESSAGE_TAKE_HIT_ATTACK_HURT,
                         eCHATTER_MESSAGE_TAKE_HIT_ATTACK_HEALTHY, eCHATTER_MESSAGE_TAKE_HIT_FLEE);
      }
    } else if (gunDamage) {
      // Comes after the bribed and buddy choices and so overrides both.
      if (friendly) first = eCHATTER_MESSAGE_FIRST_TIME_SHOT_FRIEND;
      if (!ownCrewHit)
        TakeHitChatter(kFlags2FirstShotChatter, first, kFlags2ShotAgainChatter,
                       buddy ? eCHATTER_MESSAGE_TAKE_SHOT_ATTACK_HURT_BUDDY : eCHATTER_MESSAGE_TAKE_SHOT_ATTACK_HURT,
                       eCHATTER_MESSAGE_TAKE_SHOT_ATTACK_HEALTHY, eCHATTER_MESSAGE_TAKE_SHOT_FLEE);
    } else if (d.m_type == WeaponUtils::DAMAGE_TYPE_AUTOMOBILE) {
      if (m_health > 0.0f)
        Chatter(*this, eCHATTER_MESSAGE_GRAZED_BY_CAR);
      else if (m_familyType == FAMILY_TYPE_INNOCENT && playersHit && player != nullptr)
        player->m_reputationTracker.SetLastReputationEventTime(PlayerReputationTracker::CRAZY_DRIVING);
    }
  }

  // 3. Filters.
  if (GetBehaviorFlag(kBehaviorDrowns)) {
    // With this behaviour set no damage reaches the health rules at all; a drowning hit only
    // leaves the bit that the Drown row scores at death.
    if (d.m_type == WeaponUtils::DAMAGE_TYPE_DROWN) m_executionFlags[1] |= kExecDrowned;
    return;
  }
  if (IsImperviousTo(inflictor)) return;
  // The amount is zeroed without returning, so the hit still causes pain, messages and chatter.
  // Lowering the level to light keeps a heavy blow from passing the knee test in step 10. A
  // vehicle hit keeps its level.
  if ((m_PXDflags.mFlags & kPXDPlayersFamily) != 0 && playersHit) {
    d.m_amount = 0.0f;
    if (!fromPlayersVehicle) d.m_level = WeaponUtils::DAMAGE_LEVEL_LIGHT;
  }
  // Drops blows between friendly characters. The player's own hits pass, as do those from an
  // inflictor that is no character, those struck while this NPC has a grab partner, and those from
  // a friend whose grab is of type 2 or who has behaviour 44.
  if (inflictor != nullptr && IsFriend(*inflictor) != 0.0f && attacker != nullptr &&
      attacker->m_pGrabInfo.m_grabType != 2 && !attacker->GetBehaviorFlag(kBehaviorNotExecutable) &&
      GetGrabPartner() == nullptr && byPlayer == nullptr)
    return;
  if ((m_PXDflags.mFlags & kPXDOnlyPlayerDamages) != 0 && !playersHit) return;
  const std::uint32_t category = GetF2FCategory();
  // TriggerHurt entities are let through so that damage placed in the level still works on
  // characters shielded from everyone but the player.
  if ((category & kCatShieldedFromOthers) != 0 && !playersHit && !IsTriggerHurt(inflictor)) return;
  if ((category & kCatMerchant) != 0 && playersHit && handToHand &&
      !(m_pDialogManager != nullptr && m_pDialogManager->IsNPCBuildingVantorreControlled()))
    PXD::SendMsg(iMsgMerchantNPCH2HDamagedByPlayer);
  // Zeroes the amount instead of returning, so the thug still reacts to the hit but keeps his
  // health.
  if ((m_flags & kFlagRacketTruckThug) != 0 && !playersHit && !IsTriggerHurt(inflictor)) d.m_amount = 0.0f;
  if (GetBehaviorFlag(kBehaviorCountering) && playersHit) return;
  // Placed after the filters, so a player's hit that was turned away above leaves the flag as it
  // was.
  if (playersHit) m_flags2 &= ~kFlags2ClearedByPlayerDamage;

  // 4. Where it struck.
  SetNPCDamageLocation(d);
  // SetNPCDamageLocation multiplies d.m_amount by the modifier of the struck location, so it has
  // to run before step 7. The amount logged here is the scaled one.
  NPCSensesLog::Hit(*this, m_currentDamageLocation, static_cast<int>(d.m_level), d.m_amount);

  // 5. Before the health rules.
  const bool wasAboveHalf = m_initialHealth != 0.0f && m_health / m_initialHealth > 0.5f;
  // Tested only after the location is worked out, so an NPC that ignores damage can still be
  // disarmed or marked as shot in the knee by a bullet, while its health stays put.
  if ((m_PXDflags.mFlags & kPXDIgnoreDamage) != 0) return;
  const bool wasFull = m_health == m_initialHealth;
  // These values are taken before the health changes so that later steps can tell a change from a
  // state: a further hit on a body finds wasAlive false, and its death is not announced twice.
  const bool wasAlive = m_health > 0.0f;

  // 6. A destructible object's hit.
  if (d.m_amount > FLT_EPSILON && (m_flags2 & kFlags2HitByDestructible) != 0) {
    // Step 2 was silent for this hit, so its line is spoken here, and only when some damage is
    // left after the filters. Without pressure settings the NPC still speaks but its pressure does
    // not rise.
    if (const F2FPressureSettings* settings = GetF2FPressureSettings()) {
      TestWeakSpot(WEAK_SPOT_PROPERTY);
      IncreasePressure(settings->m_F2FPressureHitByDestructible, true, true);
      if (CanPlayPressureChatter())
        Chatter(*this, eCHATTER_MESSAGE_PRESSURE_BREAK_DESTRUCTIBLE, kChatterFlagsPressureBreak);
    }
    Chatter(*this, eCHATTER_MESSAGE_IVE_BEEN_HIT_BY_DESTRUCTIBLE);
  }

  // 7. The health rules.
  Sentient::ProcessDamage(time, d);
  const bool dead = m_health <= 0.0f;
  // Needs full health before the hit: 100 of 100 taken to 0 counts, 99 of 100 taken to 0 does not.
  const bool oneShot = dead && wasFull;
  const std::uint32_t mask = d.GetDamageMask();

  // 8. Just died.
  if (dead && wasAlive) {
    if (npcInflictor != nullptr && npcInflictor->IsHiredCrew() && npcInflictor->GetBehaviorFlag(kBehaviorInVehicle) &&
        (mask & DamageData::kMaskGun) != 0)
      HitMissionGenerationSystem::ReportNPCCrewDriveByKill(this);
    // Lives on the stack just long enough for the send on the next line.
    SeeDeathEventData seen(this);
    PXD::SendMsg(iMsgSeeDeathEvent, &seen);
  }

  // 9. Below half.
  if (wasAboveHalf && !m_healthBelowFiftyPercent.IsNull() && m_initialHealth != 0.0f &&
      m_health / m_initialHealth <= 0.5f)
    SendDesignerMessage(*this, m_healthBelowFiftyPercent);

  // 10. The root machine's reactions.
  bool meleeKill = false;
  // If the root machine is of another kind, the whole step is skipped: no pain, no melee disarm,
  // no fall to the knees and no counting of repeated attacks.
  if (auto* root = dynamic_cast<Framework::InterruptableStateMachine*>(GetRootStateMachine())) {
    const auto pain = [&] { root->SetInterruptFlag(1); };
    // Death raises the interrupt before the no-pain flag and the fire-only behaviour are looked
    // at, so neither can hold it back.
    if (dead) pain();
    if ((d.m_damageFlags.mFlags & DamageData::kFlagNoPainReaction) == 0) {
      if (GetBehaviorFlag(kBehaviorPainOnlyFromFire)) {
        if ((mask & DamageData::kMaskFire) != 0) pain();
      } else {
        if (handToHand) {
          // A guard that holds turns the blow into a backward bend and no pain. Once the guard is
          // broken, the later branches decide.
          if (GetBehaviorFlag(kBehaviorBlocking) && !GetBehaviorFlag(kBehaviorBlockBroken)) {
            ZwMatrix spine;
            GetWorldToBoneMatrix(m_thoracicBoneInfo, spine);
            const ZwMatrix* own = GetMatrix();
            // The body's own pitch is taken off, so what remains is the lean of the spine relative
            // to the body: a spine at 0.3 on a body at 0.1 gives 0.2.
            const float bend = own != nullptr ? Pitch(spine.at) - Pitch(own->at) : 0.0f;
            StartBackBend(bend, -0.4f, 0.4f);
          } else if (GetBehaviorFlag(kBehaviorBlockHeavy)) {
            // A heavy block gives way to pain only when the one who struck has an item drawn; bare
            // hands do not get through.
            if (attacker != nullptr && attacker->GetBehaviorFlag(kBehaviorItemDrawn)) pain();
          } else if ((m_characterFlags.mFlags & kCharNoH2HPain) == 0) {
            pain();
          }
          // Counts an unbroken run: a hand-to-hand hit from anyone without the quick behaviour, or
          // from no character, sets it back to 0.
          m_numConsecutiveQuickAttacks =
              attacker != nullptr && attacker->GetBehaviorFlag(kBehaviorQuickAttacker) ? m_numConsecutiveQuickAttacks + 1
                                                                                        : 0;
          // A melee disarm.
          if (playersHit && !GetBehaviorFlag(kBehaviorInVehicle) && m_rewardItemGUID == guid128_t(0, 0, 0, 0) &&
              (m_executionFlags[0] & kExecDisarmScored) == 0 && m_pActiveItem.Get() != nullptr &&
              GetBehaviorFlag(kBehaviorItemDrawn) && player != nullptr &&
              static_cast<float>(std::rand() % 100) < 100.0f * player->m_playerSettings.m_meleeDisarmTuner)
            DiscardWeaponForDisarm(d, true);
          // To the knees.
          if ((m_PXDflags.mFlags & kPXDNeverKnees) == 0) {
            // Read before anything below sets the bit; an NPC already on its knees is not knocked
            // down again.
            const bool onKnees = (m_characterFlags.mFlags & kCharOnKnees) != 0;
            const bool destructible = (m_flags2 & kFlags2HitByDestructible) != 0;
            bool knock = false;
            // There are three ways down. A heavy blow by the player must win two draws; with a
            // special attack chance of 0.4 the second passes for 0 to 40, 41 values in 100, so
            // about one blow in ten succeeds. A destructible's blow needs one draw of 25 in 100.
            // An armed kFlags2NextHitToKnees needs no draw. They form an else-if chain, so a heavy
            // blow that enters the first branch and loses its draw does not go on to the others.
            if (d.m_level == WeaponUtils::DAMAGE_LEVEL_HEAVY && !GetBehaviorFlag(kBehaviorBlockHeavy) &&
                (!GetBehaviorFlag(kBehaviorBlocking) || GetBehaviorFlag(kBehaviorBlockBroken)) && !onKnees &&
                playersHit && !destructible) {
              if (RandPercent(25) && player != nullptr &&
                  100.0f * player->m_playerSettings.GetSpecialAttackChance() >= static_cast<float>(std::rand() % 100))
                knock = true;
            } else if (RandPercent(25) && destructible && !onKnees) {
              knock = true;
            } else if ((m_flags2 & kFlags2NextHitToKnees) != 0 && !GetBehaviorFlag(kBehaviorBlockHeavy) && !onKnees &&
                       playersHit && !destructible) {
              knock = true;
            }
            if (knock) {
              // Sets the knee bits and clears the stun in one assignment, so the character is not
              // left both stunned and kneeling. The bits are in place before
              // TriggerFellToKneesTarget runs.
              m_characterFlags.mFlags = (m_characterFlags.mFlags | kCharKneeHit | kCharOnKnees) & ~kCharStunned;
              NPCSensesLog::Knees(*this, false);
              TriggerFellToKneesTarget();
              m_flags2 &= ~kFlags2HitByDestructible;
            }
          }
          // Outside the knock test on purpose of the rule: the arming lasts for one blow even when
          // that blow was blocked or came from someone other than the player.
          m_flags2 &= ~kFlags2NextHitToKnees;
        } else if (d.m_type != WeaponUtils::DAMAGE_TYPE_BURN) {
          // Burn damage is the one type that raises no pain in this branch.
          pain();
        }
        // Feeds ShouldICounter. The count is of repeats, not of attacks: types 3, 3, 3 give 0, 1,
        // 2, and a following 5 sets it back to 0. Type -1 does not count as a repeat of itself.
        if (playersHit && byPlayer != nullptr) {
          const int type = byPlayer->m_consequtiveAttackType;
          if (type == m_lastConsecutiveIdenticalAttackType && type != -1)
            ++m_numConsecutiveIdenticalAttacks;
          else
            m_numConsecutiveIdenticalAttacks = 0;
          m_lastConsecutiveIdenticalAttackType = type;
        }
      }
    }
  }

  // 11. Strangled to death bare-handed.
  if (handToHand && IsBeingStrangled() && m_health < 0.0f)
    HitMissionGenerationSystem::ReportNPCBareHandedStrangleDeath(this);

  // 12. Reports.
  if (inflictor != nullptr && mask != 0) {
    if (byPlayer != nullptr) {
      // An equality and not a bit test: a mask that holds the gun bit together with another one
      // goes to the non-gun message.
      if (mask == DamageData::kMaskGun) {
        if (!m_damageGunReactTarget.IsNull()) SendDesignerMessage(*this, m_damageGunReactTarget);
      } else if (mask != DamageData::kMaskAutomobile && !m_damageNonGunReactTarget.IsNull()) {
        SendDesignerMessage(*this, m_damageNonGunReactTarget);
      }
      if (m_health < 0.0f)
        PlayerKilledNPCReputation(byPlayer);
      else
        NotifyCopPatrolCarOfPlayerCrime();
      if (m_firstTimeDamagedScoreEvent != 0) {
        Issue(m_firstTimeDamagedScoreEvent, ScoreContext(0).BuildDamageContext(*this, 1));
        // Zeroing the event id is what limits this score to the first hit by the player.
        m_firstTimeDamagedScoreEvent = 0;
      }
      if ((m_PXDflags.mFlags & kPXDFemale) != 0)
        byPlayer->m_reputationTracker.SetLastReputationEventTime(PlayerReputationTracker::KILL_WOMAN);
    } else if (mask == DamageData::kMaskAutomobile) {
      // The inflictor here is the vehicle and not the player, so this branch repeats the crime
      // notice and the message that the branch above handles for the player in person.
      if (fromPlayersVehicle) {
        NotifyCopPatrolCarOfPlayerCrime();
        if (!m_damageNonGunReactTarget.IsNull()) SendDesignerMessage(*this, m_damageNonGunReactTarget);
        if (dead) m_executionFlags[0] |= kExecPlayerVehicle;
      } else if (dead && (m_executionFlags[0] & kExecKneeShotScored) != 0) {
        // The player's knee shot had already scored and another vehicle finished the NPC. kExecCar
        // is one of the bits for which the death scoring credits the player anyway.
        m_executionFlags[0] |= kExecCar;
      }
    }
    if (playersHit && !m_damageAnyReactTarget.IsNull()) SendDesignerMessage(*this, m_damageAnyReactTarget);
  }

  // 13. A bribed officer killed by the player.
  if (dead && IsBribed() && playersHit && player != nullptr) {
    if (NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr()) hoods->InvalidateBribedState(*player);
  }

  // 14. Fire is heard as danger a second later.
  if ((mask & DamageData::kMaskFire) != 0) {
    if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
      scheduler->SendDelayedMsgToEventHandler(NPCDecisionMaking::NPCDM_DataManager::iMsgSendStimulusHearDanger, nullptr, 1.0f,
                                              new NPCDecisionMaking::Stimulus_HearDanger_MsgData(this, false), 0);
  }

  // 15. A kill with the player's melee item.
  Item* playersItem = byPlayer != nullptr ? byPlayer->m_pActiveItem.Get() : nullptr;
  // A non-null playersItem implies a non-null byPlayer, which is what allows the dereference here
  // and in the steps below.
  const bool playersItemDrawn = playersItem != nullptr && byPlayer->GetBehaviorFlag(kBehaviorItemDrawn);
  if (!IsInPairedAnim() && byPlayer != nullptr && dead && handToHand && playersItemDrawn &&
      (playersItem->m_itemFlags & kItemFlagMeleeKill) != 0 && m_posture != 2 && m_posture != 3) {
    playersItem->MeleeKill();
    m_executionFlags[0] |= kExecMeleeItem;
    // Remembered so that step 16 does not mark the same kill as hand-to-hand too.
    meleeKill = true;
  }

  // 16. How it was finished.
  const bool playersGunDrawn = playersItemDrawn && playersItem->m_itemCategory == kCategoryGun;
  ScoreContext context(0);
  context.BuildDamageContext(*this, 0);
  // Shared by the dying and the surviving case below. The bonus for the first time is for
  // gangsters only. The scored bit is set only if the context names the player as the cause, so
  // otherwise a later shot can still score.
  const auto kneeShotScore = [&] {
    if (IsGangsterFamily(m_familyType)) {
      if (ShouldDisplayOneTimeText(kTextKneeShot)) Issue(kScoreFirstTimeBonus, context);
      Issue(kScoreKneeShotGangster, context);
    } else if (IsInnocentFamily(m_familyType)) {
      Issue(kScoreKneeShotInnocent, context);
    } else if (m_familyType == FAMILY_TYPE_LAW) {
      Issue(kScoreKneeShotLaw, context);
    }
    if ((context.m_flags & ScoreContext::kFlagPlayerCaused) != 0) m_executionFlags[0] |= kExecKneeShotScored;
  };
  // An NPC in a grab with someone earns neither the knee shot nor the gun kill scores below.
  const bool partner = GetGrabPartner() != nullptr;
  const bool kneeShot = (m_characterFlags.mFlags & kCharShotInKnee) != 0;
  if (dead) {
    if (d.m_type == WeaponUtils::DAMAGE_TYPE_OVEN) m_executionFlags[0] |= kExecOven;
    // Location 0 is a leg hit, set by SetNPCDamageLocation. A kill through the leg that has not
    // scored yet is paid as a knee shot; every other kill goes to the switch, which notes the
    // cause.
    if (byPlayer != nullptr && kneeShot && m_currentDamageLocation == 0 && !partner &&
        (m_executionFlags[0] & kExecKneeShotScored) == 0) {
      kneeShotScore();
    } else {
      switch (d.m_type) {
        case WeaponUtils::DAMAGE_TYPE_AUTOMOBILE:
          if (GetBehaviorFlag(kBehaviorNotExecutable)) m_executionFlags[0] |= kExecCar;
          break;
        case WeaponUtils::DAMAGE_TYPE_FIRE: m_executionFlags[0] |= kExecFire; break;
        case WeaponUtils::DAMAGE_TYPE_EXPLOSION: m_executionFlags[0] |= kExecExplosion; break;
        case WeaponUtils::DAMAGE_TYPE_ELECTROCUTION: m_executionFlags[1] |= kExecElectrocuted; break;
        case WeaponUtils::DAMAGE_TYPE_DROWN: m_executionFlags[1] |= kExecDrowned; break;
        default: break;
      }
    }
    // A death of its own kind shuts out the gun and hand-to-hand bits, though not the cause noted
    // just above.
    if ((m_flags2 & kFlags2OwnDeathKind) != 0) {
      m_executionFlags[1] |= kExecOwnDeathKind;
    } else if (byPlayer != nullptr) {
      if (gunDamage && playersGunDrawn) {
        // Location 2 is given to bone 11 alone, and oneShot requires full health before the hit.
        // The gun kill bit on the next line is set as well, since it is scored apart from the
        // table.
        if (m_currentDamageLocation == 2 && oneShot && !partner) m_executionFlags[0] |= kExecOneShot;
        if (!partner) m_executionFlags[0] |= kExecGunKill;
      } else if (handToHand) {
        // Compares ids to make sure the partner in this NPC's type 2 grab is the very player who
        // struck; a grab with someone else counts as plain hand-to-hand.
        Sentient* held = GetGrabPartner();
        if (m_pGrabInfo.m_grabType == 2 && held != nullptr && held->GetUID() == byPlayer->GetUID())
          m_executionFlags[0] |= kExecGrabbedPlayer;
        else if (!meleeKill)
          m_executionFlags[0] |= kExecHandToHand;
      }
    }
  } else if (byPlayer != nullptr && playersGunDrawn && kneeShot && !partner &&
             (m_executionFlags[0] & kExecKneeShotScored) == 0) {
    kneeShotScore();
  }

  // 17. The player's gun hits.
  if (byPlayer != nullptr && playersGunDrawn && gunDamage && wasAlive) {
    // wasAlive in the test above keeps shots into a body from counting as hits.
    byPlayer->PlayerHitWithGun();
    if (dead) {
      // Turns the item type into an offset from 22 and the offset into one of the five GunGroup
      // rows. Type 22 gives 0 and the first group, while type 50 gives 28 and joins 10 to 12 in
      // the third. An offset outside the listed ranges leaves bit at 0, and the kill has no gun
      // group.
      const int group = static_cast<int>(playersItem->m_itemType) - kFirstGunItemType;
      std::uint32_t bit = 0;
      if (group >= 0 && group <= 4)
        bit = 0x400000;
      else if (group >= 5 && group <= 9)
        bit = 0x800000;
      else if ((group >= 10 && group <= 12) || group == 28)
        bit = 0x1000000;
      else if ((group >= 13 && group <= 15) || group == 29)
        bit = 0x2000000;
      else if (group >= 16 && group <= 19)
        bit = 0x4000000;
      m_executionFlags[0] |= bit;
    }
  }
}

// Speaks the first line once per kind of hit, as blows and shots come with their own flags, and
// after that picks by mood and health. It is called before the health rules, so the health
// compared is the one from before this hit: with a maximum of 200, the hurt line is used below 70.
void NPC::TakeHitChatter(std::uint32_t firstFlag, std::uint32_t firstChatter, std::uint32_t againFlag,
                         std::uint32_t hurtChatter, std::uint32_t healthyChatter, std::uint32_t fleeChatter) {
  if ((m_flags2 & firstFlag) == 0) {
    m_flags2 |= firstFlag;
    Chatter(*this, firstChatter);
    return;
  }
  m_flags2 |= againFlag;
  const auto* root = dynamic_cast<const NPCStateMachine*>(GetRootStateMachine());
  // The all-ones value matches no state tested below, so an NPC with another kind of root machine
  // speaks as one that is not fleeing.
  const std::uint32_t state = root != nullptr ? root->GetCurrentStateIndex() : 0xFFFFFFFFu;
  const bool fleeing = state == NPCStateMachine::STATE_FLEE || state == NPCStateMachine::STATE_SURRENDER ||
                       state == NPCStateMachine::STATE_COWER;
  // One that runs but still counts as in combat uses the attack lines.
  if (fleeing && !InCombat())
    Chatter(*this, fleeChatter);
  else
    Chatter(*this, m_health < 0.35f * GetMaxHealth() ? hurtChatter : healthyChatter);
}

// Leaves in m_currentDamageLocation a number from 0 to 4 that also picks the entry of
// m_damageModifiers, or -1 for no special place. Beyond that it can scale the damage, mark the
// knees, set the side flag and knock the weapon away, all before the health rules run.
void NPC::SetNPCDamageLocation(DamageData& d) {
  if (d.m_type != WeaponUtils::DAMAGE_TYPE_GUN) {
    m_currentDamageLocation = -1;
    return;
  }
  // The struck bone: a key outside the collision table counts as bone 0.
  int bone = 0;
  for (int i = 0; i < kNumBodyLocations; ++i) {
    // The top two bits of both keys are masked off, so only the low 30 decide the match. The index
    // of the match, not the key, is what the switch below uses. With no match the index stays 0,
    // which the switch handles as a leg.
    if ((m_collisionBoundBone[i].m_word & 0x3FFFFFFFu) == (d.m_boneHit & 0x3FFFFFFFu)) {
      bone = i;
      break;
    }
  }
  bool pressurePoint = false;
  bool weakPoint = false;
  // One knee per side scales the damage. Once health is below half, a shot anywhere in the leg
  // marks the knee too, but without the modifier: with 45 of 100 left, a hit on bone 1 sets both
  // knee bits and leaves the amount alone. The health is the one from before this hit.
  const auto leg = [&](int knee, bool sideBit) {
    const bool belowHalf = m_health < 0.5f * m_initialHealth;
    if (bone == knee) {
      d.m_amount *= m_damageModifiers[0];
      weakPoint = true;
    }
    if (bone == knee || belowHalf) {
      m_characterFlags.mFlags |= kCharKneeHit | kCharShotInKnee;
      NPCSensesLog::Knees(*this, true);
      Chatter(*this, eCHATTER_MESSAGE_SHOT_IN_KNEE, kChatterFlagsKnee);
    }
    m_currentDamageLocation = 0;
    // Written both ways because the flag outlives the hit; a shot in the other leg must clear what
    // an earlier one set.
    if (sideBit)
      m_flags |= kFlagHitSide;
    else
      m_flags &= ~kFlagHitSide;
  };
  switch (bone) {
    case 11:
      m_currentDamageLocation = 2;
      d.m_amount *= m_damageModifiers[2];
      pressurePoint = true;
      break;
    case 4:
      m_currentDamageLocation = 3;
      d.m_amount *= m_damageModifiers[3];
      weakPoint = true;
      break;
    case 22:
      m_currentDamageLocation = 4;
      d.m_amount *= m_damageModifiers[4];
      weakPoint = true;
      break;
    case 6:
      m_currentDamageLocation = 1;
      m_flags |= kFlagHitSide;
      d.m_amount *= m_damageModifiers[1];
      pressurePoint = true;
      break;
    case 16:
      pressurePoint = true;
      // The disarm does for this bone what the other cases do in place: it sets location 1, clears
      // the side flag and applies modifier 1. An NPC with a reward item, or one in a vehicle,
      // keeps its weapon.
      if (m_rewardItemGUID == guid128_t(0, 0, 0, 0) && !GetBehaviorFlag(kBehaviorInVehicle))
        DiscardWeaponForDisarm(d, false);
      break;
    case 0:
    case 1:
    case 2:
    case 3: leg(2, true); break;
    case 12:
    case 13:
    case 14:
    case 15: leg(14, false); break;
    default: m_currentDamageLocation = -1; break;
  }
  if (pressurePoint || weakPoint) HitMissionGenerationSystem::ReportNPCPressurePointDamage(this);
  if (weakPoint) {
    // Here the player speaks, not the NPC, and only about the character the passive pressure meter
    // is on. A shooter that is not the player yields null and no line.
    if (Player* player = AsPlayer(d.m_inflictor.Get()); player != nullptr && PassivePressureMeterNPC(*player) == this)
      Chatter(*player, eCHATTER_MESSAGE_SHOT_PRESSURE_POINT, kChatterFlagsPressurePoint);
  }
}

// ---------------------------------------------------------------------------
// Weapons and drops

void NPC::DiscardWeapon(int meleeDrops, int firearmDrops, float clipFraction) {
  // Drops the item in hand if the flag for its category allows it. Thrown items follow the firearm
  // flag, and categories not listed stay with the NPC.
  Item* item = m_pActiveItem.Get();
  if (item == nullptr) return;
  bool drops = false;
  switch (item->m_itemCategory) {
    case kCategoryMelee: drops = meleeDrops != 0; break;
    case kCategoryGun:
      drops = firearmDrops != 0;
      if (drops) {
        if (Gun* gun = Framework::_QueryInterface<Gun>(item, Gun::kClassId)) {
          // Rounds down but leaves at least one round: a quarter of a clip of 30 is 7.5 and
          // becomes 7, and a fraction of 0 still leaves 1.
          const int rounds = static_cast<int>(clipFraction * static_cast<float>(gun->m_AmmoClipSize));
          gun->SetTotalAmmoForDroppedGun(static_cast<std::uint32_t>(rounds > 1 ? rounds : 1));
        }
      }
      break;
    case kCategoryThrown: drops = firearmDrops != 0; break;
    default: break;
  }
  if (!drops) return;
  // DiscardWeaponForDisarm reads this flag after the call to learn whether a weapon left the hand.
  m_flags |= kFlagDisarmed;
  DropActiveItem();
}

// The hit is recorded as location 1 with its modifier even if the weapon then stays in the hand.
// Only the drop and the score depend on the combat behaviour.
void NPC::DiscardWeaponForDisarm(DamageData& d, bool byMelee) {
  m_currentDamageLocation = 1;
  m_flags &= ~kFlagHitSide;
  d.m_amount *= m_damageModifiers[1];
  const CombatBehavior* behavior = m_pCombatBehavior.Get();
  // A point in simulation time and not a duration; 0 means that no disarm time was given, either
  // because there is no behaviour or because its upper limit is not above 0.
  m_recoverFromDisarmTime =
      behavior != nullptr && behavior->m_meleeTimeRangeHigh[CombatBehavior::DISARM_TIME] > 0.0f
          ? Time::g_simTimeElapsedInSec + behavior->GetMeleeTimeRandom(CombatBehavior::DISARM_TIME)
          : 0.0f;
  if (behavior == nullptr) return;
  DiscardWeapon(behavior->ShouldMeleeDropOnDisarm(byMelee), behavior->ShouldFirearmDropOnDisarm(byMelee),
                behavior->PercentageOfClipInDisarmedWeapon());
  // Pays once, only to the player in person, and only if the weapon was dropped. A disarm by the
  // player's vehicle does not pass, because its inflictor is no player.
  if ((m_flags & kFlagDisarmed) == 0 || (m_executionFlags[0] & kExecDisarmScored) != 0 ||
      AsPlayer(d.m_inflictor.Get()) == nullptr)
    return;
  ScoreContext context(0);
  context.BuildContext(*this, 1);
  if (IsGangsterFamily(m_familyType)) {
    if (ShouldDisplayOneTimeText(kTextDisarm)) Issue(kScoreFirstTimeBonus, context);
    Issue(kScoreDisarmGangster, context);
  } else if (IsInnocentFamily(m_familyType)) {
    Issue(kScoreDisarmInnocent, context);
  } else if (m_familyType == FAMILY_TYPE_LAW) {
    Issue(kScoreDisarmLaw, context);
  }
  // Set whatever the family, even when none of the branches above scored. It also stops step 10 of
  // ProcessDamage from trying another melee disarm.
  m_executionFlags[0] |= kExecDisarmScored;
}

namespace {
// Lifts the drop point half a unit above the NPC's position so that the item does not start at its
// feet.
void DropNear(Item& item, const NPC& npc) {
  ZwV3d at = npc.GetPosition();
  at.y += 0.5f;
  item.Drop(&at, true, 1.0f, 0.0f);
}
}  // namespace

void NPC::DiscardInventoryForDeath() {
  // A reward item takes the place of everything else: the weapon, health and cash drops are not
  // even rolled.
  if (m_rewardItemGUID != guid128_t(0, 0, 0, 0)) {
    if (Item* reward = SpawnItem(m_rewardItemGUID)) DropNear(*reward, *this);
  } else {
    if (const CombatBehavior* behavior = m_pCombatBehavior.Get())
      DiscardWeapon(behavior->ShouldMeleeDropOnDeath(), behavior->ShouldFirearmDropOnDeath(),
                    behavior->PercentageOfClipInDeathWeapon());
    RandomDrop(m_healthItemGUID, m_healthDropProbability, static_cast<int>(m_healthMinDropAmount),
               static_cast<int>(m_healthMaxDropAmount));
    RandomDrop(m_cashItemGUID, m_cashDropProbability, static_cast<int>(m_cashMinDropAmount),
               static_cast<int>(m_cashMaxDropAmount));
  }
  // Puts away a weapon that the rules above left in the hand.
  if (GetBehaviorFlag(kBehaviorItemDrawn)) ConcealActiveItem();
}

// Draws once for whether to drop and, only if that succeeds, again for how much. The amount is
// written into the item's value before it is dropped.
void NPC::RandomDrop(const guid128_t& item, float probability, int min, int max) {
  if (item == guid128_t(0, 0, 0, 0)) return;
  const float u = ZpUnit();
  if (!(probability >= u)) return;
  const float u2 = ZpUnit();
  // The cast cuts off the fraction: from 5 to 10, a draw of 0.5 gives 5 + 2 = 7 and a draw of 0.99
  // gives 5 + 4 = 9. Equal limits give that amount whatever the draw.
  const int amount = min + static_cast<int>(static_cast<float>(max - min) * u2);
  Item* spawned = SpawnItem(item);
  if (spawned == nullptr) return;
  spawned->m_value = amount;
  DropNear(*spawned, *this);
}

// Ends the NPC in one of three ways: deleted, left as it is, or replaced by a corpse. Nothing
// touches a member after Delete(this), and code added here must keep to that.
void NPC::SpawnCorpseAndInActive() {
  if ((m_flags & kFlagKilledInVehicle) != 0) {
    PXD::CEventHandler::Delete(this);
    return;
  }
  // A body kept by the designer stays as it is.
  if ((m_PXDflags.mFlags & kPXDKeepBody) != 0) return;
  Framework::Entity* corpse = nullptr;
  if (CorpseManager* corpses = CorpseManager::GetSingletonPtr()) {
    const CorpseFade fade = (m_characterFlags.mFlags & kCharQuickCorpseFade) != 0 ? CORPSE_FADE_QUICK : CORPSE_FADE_NORMAL;
    const bool byHand = m_lastDamageRecord.m_type == WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND;
    // A death by hand passes no effect to the corpse; other deaths pass the NPC's own.
    corpse = corpses->CreateCorpse(*this, fade, byHand ? nullptr : &m_deathVFXEffect);
  }
  // With a corpse made, the NPC object is kept and merely switched off. Without one, also when
  // there is no corpse manager, it is deleted so that it does not linger.
  if (corpse != nullptr)
    m_CEventHandlerFlags &= ~PXD::CEventHandler::kActive;
  else
    PXD::CEventHandler::Delete(this);
}

// ---------------------------------------------------------------------------
// Stun and death

void NPC::TriggerStunTarget() {
  Sentient::TriggerStunTarget();
  if (m_stunScoreEvent != 0) Issue(m_stunScoreEvent, ScoreContext(0).BuildDamageContext(*this, 0));
}

// Tells the buildings, the proxies and the racket first, then scores. The execution bits must be
// complete by the time it runs, since ProcessDamage gathers them and they are only read here.
void NPC::TriggerDeathTarget() {
  Sentient::TriggerDeathTarget();
  if ((m_PXDflags.mFlags & kPXDHouseNPC) != 0) BuildingManager::HandleBuildingOwnerDeath(this);
  if ((m_flags2 & kFlags2NoteDyingToBuildings) != 0) BuildingManager::NoteDyingNPCGUID(this);
  if ((m_flags & kFlagProxySpawned) != 0) {
    if (StreetGangsterProxyManager* proxies = StreetGangsterProxyManager::GetSingletonPtr())
      proxies->PrimeRespawnEvent(m_InstanceId);
  }
  // The second flag is set just below, so one thug starts the chase at most once. A pay-off that
  // is gone starts none.
  if ((m_flags & kFlagRacketTruckThug) != 0 && (m_flags2 & (kFlags2RacketPayOffGone | kFlags2TruckChaseTriggered)) == 0) {
    RacketGlobals::TriggerTruckChase(m_familyType);
    m_flags2 |= kFlags2TruckChaseTriggered;
  }
  // An NPC without a death score earns no execution score either, as both come after this line.
  if (m_deathScoreEvent == 0) return;
  if (IsGangsterFamily(m_familyType))
    ProcessGangsterExecutionFlagsForScoring();
  else if (IsInnocentFamily(m_familyType))
    ProcessInnocentExecutionFlagsForScoring();
  else if (m_familyType == FAMILY_TYPE_LAW)
    ProcessLawExecutionFlagsForScoring();

  ScoreContext context(0);
  context.BuildDamageContext(*this, 0);
  // These causes have no player as the inflictor in many cases, so the context is built again with
  // 1, which credits the player.
  if ((m_executionFlags[0] & (kExecOven | kExecCar)) != 0 ||
      (m_executionFlags[1] & (kExecDrowned | kExecElectrocuted)) != 0)
    context.BuildContext(*this, 1);
  // A kill by hired crew in combat is credited to the player in the same way.
  if (const NPC* by = AsNPC(m_lastDamageRecord.m_inflictor.Get());
      by != nullptr && by != this && by->IsCombatNPC() && by->IsHiredCrew())
    context.BuildContext(*this, 1);
  // From here on the scores belong to the player alone, so a death that the context does not lay
  // at the player's door stops here. The execution row was issued before this test.
  if ((context.m_flags & ScoreContext::kFlagPlayerCaused) == 0) return;
  Issue(m_deathScoreEvent, context);
  if ((m_PXDflags.mFlags & kPXDExtraDeathScore) != 0) Issue(kScoreExtraDeath, context);
  if (IsGangsterFamily(m_familyType)) IssueGangsterKilledScoreEvents(context);
}

// Pays for rank and family separately. A rank or family without an entry yields 0, which Issue
// ignores.
void NPC::IssueGangsterKilledScoreEvents(const ScoreContext& context) {
  Issue(GetRankDefeatedScoreEvent(static_cast<std::uint8_t>(context.m_rank)), context);
  Issue(GetFamilyMemberDefeatedScoreEvent(context.m_FamilyType));
}

namespace {
enum class Victims { kGangster, kInnocent, kLaw };

// Pays for at most one row of the table, the first match, and then for the gun kill on top. Only
// gangsters can earn the first-time bonus.
void ScoreExecution(NPC& npc, Victims victims) {
  ScoreContext context(0);
  context.BuildDamageContext(npc, 0);
  const auto eventOf = [victims](const ExecutionScoreRow& row) {
    return victims == Victims::kGangster   ? row.gangsterEvent
           : victims == Victims::kInnocent ? row.innocentEvent
                                           : row.lawEvent;
  };
  // The index is used below as well as the row: 1, 2, 7 and 39 are the 0x4, Car, Drown and
  // Electrocuted rows, and they must follow if the table changes.
  for (int i = 0; i < kNumExecutionScoreRows; ++i) {
    const ExecutionScoreRow& row = kExecutionScoreRows[i];
    if ((npc.m_executionFlags[row.word] & row.bit) == 0) continue;
    // Rows 2, 3, 8 and 40 credit the player whoever dealt the blow.
    if (i == 1 || i == 2 || i == 7 || i == 39) context.BuildContext(npc, 1);
    if (victims == Victims::kGangster && ShouldDisplayOneTimeText(row.gangsterTextId))
      Issue(kScoreFirstTimeBonus, context);
    Issue(eventOf(row), context);
    break;
  }
  // Outside the loop so that the break does not skip it. It uses the same context, including any
  // credit given to the player above.
  if ((npc.m_executionFlags[kGunKillScoreRow.word] & kGunKillScoreRow.bit) != 0)
    Issue(eventOf(kGunKillScoreRow), context);
}
}  // namespace

void NPC::ProcessGangsterExecutionFlagsForScoring() { ScoreExecution(*this, Victims::kGangster); }
void NPC::ProcessInnocentExecutionFlagsForScoring() { ScoreExecution(*this, Victims::kInnocent); }
void NPC::ProcessLawExecutionFlagsForScoring() { ScoreExecution(*this, Victims::kLaw); }

void NPC::PlayerKilledNPCReputation(Player* player) {
  if (player == nullptr) return;
  if (m_familyType >= FAMILY_TYPE_VANTORRE && m_familyType <= FAMILY_TYPE_CRIMINAL)
    player->m_reputationTracker.SetLastReputationEventTime(PlayerReputationTracker::KILL_A_THUG);
  else if (m_familyType == FAMILY_TYPE_LAW)
    player->m_reputationTracker.SetLastReputationEventTime(PlayerReputationTracker::KILL_COP);
  // A separate test and not an else: a thug or officer the meter is on sets both reputation times.
  if (PassivePressureMeterNPC(*player) == this)
    player->m_reputationTracker.SetLastReputationEventTime(PlayerReputationTracker::KILLED_F2F_MERCHANT);
}

// ---------------------------------------------------------------------------
// Melee timings and questions

float NPC::GetStunTime() const {
  // Draws a new random time on each call, so a caller that needs one steady duration has to store
  // the result. The same holds for the getters below.
  const CombatBehavior* behavior = m_pCombatBehavior.Get();
  return behavior != nullptr ? behavior->GetMeleeTimeRandom(CombatBehavior::STUN_TIME) : STUN_TIME;
}
float NPC::GetKneelTime() const {
  const CombatBehavior* behavior = m_pCombatBehavior.Get();
  return behavior != nullptr ? behavior->GetMeleeTimeRandom(CombatBehavior::KNEEL_TIME) : KNEEL_TIME;
}
float NPC::GetKOTime() const {
  const CombatBehavior* behavior = m_pCombatBehavior.Get();
  return behavior != nullptr ? behavior->GetMeleeTimeRandom(CombatBehavior::KO_TIME) : KNOCKDOWN_TIME;
}
float NPC::GetKneesShotOffTime() const {
  const CombatBehavior* behavior = m_pCombatBehavior.Get();
  // Without a behaviour the answer is 0, where the three getters above fall back on a constant.
  return behavior != nullptr ? behavior->GetMeleeTimeRandom(CombatBehavior::KNEES_SHOT_OFF_TIME) : 0.0f;
}

namespace {
// Health over the maximum; 0 for a maximum at or below the float epsilon.
float HealthRatio(const Sentient& s) {
  // The guard avoids dividing by a maximum of 0, and such a character ranks as having no health.
  const float max = s.GetMaxHealth();
  return max > FLT_EPSILON ? s.GetHealth() / max : 0.0f;
}
}  // namespace

// Sorts the NPC into three health tiers and draws an escape time for the tier. Without a
// behaviour, the sentient's own threshold is returned before the checks that give 0 are made.
float NPC::GetGrabEscapeTime() const {
  const CombatBehavior* behavior = m_pCombatBehavior.Get();
  if (behavior == nullptr) return m_sentientSettings.m_GrabBreakThreshold;
  const Player* player = GetFirstPlayer();
  if (player == nullptr || !ChaseableTarget(*player) || Time::g_simTimeElapsedInSec < m_grabResistantPeriod ||
      m_familyType == FAMILY_TYPE_VANTORRE)
    return 0.0f;
  const float ratio = HealthRatio(*this);
  const float t = player->m_playerSettings.m_grabHoldTuner;
  // The tuner moves the limit between the behaviour's percentage, at 1, and full health, at 0.
  // With 0.6 and a tuner of 0.5 the limit is 0.3 + 0.5 = 0.8, so a ratio of 0.75 falls to the next
  // tier.
  if (ratio > behavior->m_healthPercentages[0] * t + (1.0f - t))
    return behavior->GetMeleeTimeRandom(CombatBehavior::GRAB_ESCAPE_HIGH_HEALTH);
  if (ratio > behavior->m_healthPercentages[1] * t + (1.0f - t))
    return behavior->GetMeleeTimeRandom(CombatBehavior::GRAB_ESCAPE_MEDIUM_HEALTH);
  return behavior->GetMeleeTimeRandom(CombatBehavior::GRAB_ESCAPE_LOW_HEALTH);
}

float NPC::GetStrangleEscapeTime() const {
  // Unlike the grab, this asks about the NPC itself and not the player, and the cases that give 0
  // come before the look at the behaviour.
  if (!ChaseableTarget(*this) || Time::g_simTimeElapsedInSec < m_grabResistantPeriod ||
      m_familyType == FAMILY_TYPE_VANTORRE)
    return 0.0f;
  const CombatBehavior* behavior = m_pCombatBehavior.Get();
  return behavior != nullptr ? behavior->GetMeleeTimeRandom(CombatBehavior::STRANGLE_ESCAPE)
                             : m_sentientSettings.m_StrangleBreakThreshold;
}

// Counters a player who repeats one attack. Types 0 to 9 use the quick limit and 10 to 21 the
// charged one; others are not countered.
bool NPC::ShouldICounter() {
  const CombatBehavior* behavior = m_pCombatBehavior.Get();
  const int type = m_lastConsecutiveIdenticalAttackType;
  if (behavior == nullptr || type < 0 || type > 21) return false;
  const std::uint32_t limit =
      type <= 9 ? behavior->m_quickPatternRecognitionLimit : behavior->m_chargedPatternRecognitionLimit;
  // The count starts at 0 on the first attack, so a limit of 2 is passed by the fourth identical
  // one. The test for a negative count must come before the cast, which would turn it into a huge
  // number.
  if (m_numConsecutiveIdenticalAttacks < 0 || static_cast<std::uint32_t>(m_numConsecutiveIdenticalAttacks) <= limit)
    return false;
  return ZpUnit() <= behavior->m_counterProbability;
}

void NPC::CombatStun() { m_flags |= kFlagCombatStun; }

// Runs from the NPC's own state through the player's state and position to the weapon in hand, and
// the first test that fails ends it. The behaviour is known to be present after this condition,
// which the health test below depends on.
bool NPC::CanBeExecuted(bool bNeckSnap) const {
  if ((m_flags2 & kFlags2CannotBeExecuted) != 0 || m_pCombatBehavior.Get() == nullptr || m_health <= 0.0f ||
      GetBehaviorFlag(kBehaviorNotExecutable) || GetBehaviorFlag(kBehaviorInVehicle) || !m_burnVFXHandle.IsEmpty() ||
      m_familyType == FAMILY_TYPE_VANTORRE || IsInHoldThrow())
    return false;
  // A neck snap needs none of the tests on health, distance or weapon that follow.
  if (bNeckSnap) return true;
  if (IsBeingStrangled()) return false;
  const Player* p = GetFirstPlayer();
  if (p == nullptr) return false;
  const float e = p->m_playerSettings.m_executionThresholdTuner;
  // Same blend as for the grab: with 0.3 and a tuner of 1 the NPC must be at 30 percent or less,
  // with 0.5 at 65 percent, and with 0 full health will do.
  if (HealthRatio(*this) > m_pCombatBehavior.Get()->m_healthPercentages[2] * e + (1.0f - e)) return false;
  if (!p->TestPlayerFlag(4)) return false;
  for (int flag : {27, 28, 29, 31})
    if (p->GetBehaviorFlag(flag)) return false;
  const float distance = p->GetMaxGrabDistance();
  const float angle = p->GetMaxGrabFacingAngle();
  // The grab's own range and facing angle are used, so an execution is offered only where the
  // player could also take hold.
  if (!p->CheckEntityRange(this, distance) || p->CheckParentEntityAlignment(this, angle) == 0) return false;
  if (p->IsCollisionBlockingTarget(this, distance, angle, 0x30000)) return false;
  if (p->m_pDisposableAttackItem.Get() != nullptr) return false;
  const Item* item = p->m_pActiveItem.Get();
  // An item that is not drawn counts as empty hands, and empty hands are enough.
  if (item == nullptr || !p->GetBehaviorFlag(kBehaviorItemDrawn)) return true;
  if (item->m_itemCategory == kCategoryGun)
    return p->HasAmmoReqForExecution(this) && p->m_UpperBodyInfo.AreBehaviorsEnabled(1) &&
           (p->m_F2FInfo.m_enabledBehaviors & 0x4) != 0;
  // Whatever is neither a gun nor thrown will do, unless the item itself is flagged against
  // executions.
  return (item->m_itemFlags & kItemFlagNoExecution) == 0 && item->m_itemCategory != kCategoryThrown;
}

}  // namespace TULM::Modules
