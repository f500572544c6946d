// The score keeper's external variables: the names a score document's
// operations use for values that other managers and the player own.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/math/scalar.h"
#include "modules/families/family_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_keeper.h"
#include "modules/weapons/targeting_manager.h"

namespace TULM::Modules {

namespace {

// A float tuner: GET reads it; SET, ADD and MUL always succeed.
bool FloatTuner(float& tuner, float& value, ModifyOpCode code) {
  // value is written by GET alone, so after a SET, ADD or MUL the caller still has its operand in
  // it. Codes outside these four change nothing and return false.
  switch (code) {
    case MODIFY_OPCODE_GET:
      value = tuner;
      return true;
    case MODIFY_OPCODE_SET:
      tuner = value;
      return true;
    case MODIFY_OPCODE_ADD:
      tuner += value;
      return true;
    case MODIFY_OPCODE_MUL:
      tuner *= value;
      return true;
    default:
      return false;
  }
}

// The score that gathers vendetta rises: the vendetta case of ModifyExternal adds the scaled
// amount of a rise to it.
constexpr std::uint32_t kRivalKnowledgeScore = 0x7B970530;

// The family a family variable acts on: the event must be the player's, the
// family (the inflictor's when the context says so) one of 1 to 7 or all of
// them, and not the owner's own; for vendetta and strength the owner must not
// be barred from family scoring.
bool FamilyOfContext(const ScoreContext& context, const Player* owner, bool checkBarred, FamilyType& family) {
  if ((context.m_flags & ScoreContext::kFlagPlayerCaused) == 0) return false;
  // family is filled in before the later tests, so the caller may use it just when the result is
  // true.
  family = (context.m_flags & ScoreContext::kFlagUseInflictorFamily) != 0 ? context.m_InflictorFamilyType
                                                                           : context.m_FamilyType;
  if (!(family >= FAMILY_TYPE_VANTORRE && family <= FAMILY_TYPE_CRIMINAL) && family != FAMILY_TYPE_ALL) return false;
  // Without an owner neither this test nor the barred one can refuse, so the family stands as the
  // context gave it.
  if (owner != nullptr && owner->m_familyType == family) return false;
  return !(checkBarred && owner != nullptr && owner->TestPlayerFlag(PlayerFlags::FamilyScoringBarred));
}

// MUL is refused here, like other codes outside GET, SET and ADD. The change goes through the
// manager's methods instead of a reference as in FloatTuner.
bool ModifyFamilyStrength(FamilyManager& families, FamilyType family, float& value, ModifyOpCode code) {
  switch (code) {
    case MODIFY_OPCODE_GET:
      value = families.GetRawFamilyStrength(family);
      return true;
    case MODIFY_OPCODE_SET:
      families.SetRawFamilyStrength(family, value);
      return true;
    case MODIFY_OPCODE_ADD:
      families.OffsetRawFamilyStrength(family, value);
      return true;
    default:
      return false;
  }
}


// A tuner scaling a base value: changed as a float tuner, after which the
// effective value is the clean (unscaled) one times the tuner.
bool CleanFloatTuner(float& tuner, float& effective, float clean, float& value, ModifyOpCode code) {
  if (!FloatTuner(tuner, value, code)) return false;
  // Built from the clean value each time, so changes don't compound in the effective one: with
  // clean 10 and tuner 1, MUL 1.5 gives 15, and a further ADD 0.5 makes the tuner 2 and the result
  // 20. GET has changed nothing, so the effective value is left as it is.
  if (code != MODIFY_OPCODE_GET) effective = clean * tuner;
  return true;
}

// An 8-bit tuner: each result is truncated toward zero and kept in 8 bits.
bool ByteTuner(std::uint8_t& tuner, float& value, ModifyOpCode code) {
  const float t = static_cast<float>(tuner);
  float result = 0.0f;
  switch (code) {
    case MODIFY_OPCODE_GET:
      value = t;
      return true;
    case MODIFY_OPCODE_SET:
      result = value;
      break;
    case MODIFY_OPCODE_ADD:
      result = t + value;
      break;
    case MODIFY_OPCODE_MUL:
      result = t * value;
      break;
    default:
      return false;
  }
  // The low 8 bits are kept, so results outside 0 to 255 wrap instead of stopping at the ends: 250
  // + 10 = 260 stores 4, and -1 stores 255. Going through a signed 32-bit integer first gives
  // negative results a defined bit pattern.
  tuner = static_cast<std::uint8_t>(static_cast<std::uint32_t>(Common::SaturatingToS32(result)) & 0xFFu);
  return true;
}

// A 32-bit tuner scaling an unsigned base value, in integers.
bool CleanU32Tuner(std::uint32_t& tuner, std::uint32_t& effective, std::uint32_t clean, float& value,
                   ModifyOpCode code) {
  // The operand becomes an integer before the arithmetic, so its fraction is lost early: a tuner
  // of 3 times 1.5 is 3 * 1 = 3 here, while U32Tuner multiplies in floats and stores 4.
  const std::uint32_t n = Common::SaturatingFloatToU32(value);
  switch (code) {
    case MODIFY_OPCODE_GET:
      value = static_cast<float>(tuner);
      return true;
    case MODIFY_OPCODE_SET:
      tuner = n;
      break;
    case MODIFY_OPCODE_ADD:
      tuner = n + tuner;
      break;
    case MODIFY_OPCODE_MUL:
      tuner = n * tuner;
      break;
    default:
      return false;
  }
  // GET has returned by now, so this runs just for changes. Both this product and the tuner's own
  // arithmetic wrap modulo 2^32 when they overflow.
  effective = clean * tuner;
  return true;
}

// A 32-bit tuner: results computed in floats and truncated to unsigned.
bool U32Tuner(std::uint32_t& tuner, float& value, ModifyOpCode code) {
  // A float holds whole numbers exactly up to 16777216, so past that an ADD or MUL can lose low
  // bits: 16777216 + 1 stores 16777216 again. SET converts the operand directly and doesn't depend
  // on t.
  const float t = static_cast<float>(tuner);
  switch (code) {
    case MODIFY_OPCODE_GET:
      value = t;
      return true;
    case MODIFY_OPCODE_SET:
      tuner = Common::SaturatingFloatToU32(value);
      return true;
    case MODIFY_OPCODE_ADD:
      tuner = Common::SaturatingFloatToU32(t + value);
      return true;
    case MODIFY_OPCODE_MUL:
      tuner = Common::SaturatingFloatToU32(t * value);
      return true;
    default:
      return false;
  }
}

// Gathers the scaled crime watch rises, as kRivalKnowledgeScore does those of vendetta.
constexpr std::uint32_t kLawKnowledgeScore = 0x0BF5445F;
// Read as a score by the max_health case, which multiplies it by the respect level.
constexpr std::uint32_t kMaxHealthPerRespectLevelScore = 0x9363B6C1;
constexpr std::uint32_t kF2FSuccessMultiplierScore = 0x1722F6A0;
// The face-to-face target's bit that the breaking-point time resets.
constexpr std::uint32_t kNPCFlagBreakingPoint = 0x10000000;

// The character tuners that scale a base value of the sentient settings.
struct SentientCleanTuner {
  std::uint32_t name;
  // Pointers to members let one CleanFloatTuner call in ModifyPlayerExternal serve whichever row
  // was found, applied to the owner's settings.
  float SentientSettings::*tuner;
  float SentientSettings::*effective;
  float SentientSettings::*clean;
};
// Derives three members from one field name, so the settings need fieldTuner, field and fieldClean
// spelled alike; a row whose members don't exist fails to compile. The hash is worked out at
// compile time because the table is constexpr.
#define QM_SENTIENT_TUNER(name, field) \
  {Common::HashString_SDBM(name), &SentientSettings::field##Tuner, &SentientSettings::field, &SentientSettings::field##Clean}
constexpr SentientCleanTuner kSentientCleanTuners[] = {
    QM_SENTIENT_TUNER("light_punch_damage", m_LightPunchDamage),
    QM_SENTIENT_TUNER("medium_punch_damage", m_MediumPunchDamage),
    QM_SENTIENT_TUNER("hard_punch_damage", m_HardPunchDamage),
    QM_SENTIENT_TUNER("health_regeneration", m_regHealthPerSec),
    QM_SENTIENT_TUNER("stun_threshold", m_stunThreshold),
    QM_SENTIENT_TUNER("grab_time", m_GrabTime),
    QM_SENTIENT_TUNER("grab_break_threshold", m_GrabBreakThreshold),
    QM_SENTIENT_TUNER("strangle_break_threshold", m_StrangleBreakThreshold),
    QM_SENTIENT_TUNER("kneel_percentage", m_kneelPercentage),
    QM_SENTIENT_TUNER("knockout_percentage", m_knockOutPercentage),
    QM_SENTIENT_TUNER("pain_threshold", m_painThreshold),
};
#undef QM_SENTIENT_TUNER

// The player tuners that scale a base value of the player settings.
struct PlayerCleanTuner {
  std::uint32_t name;
  float PlayerSettings::*tuner;
  float PlayerSettings::*effective;
  float PlayerSettings::*clean;
};
#define QM_PLAYER_TUNER(name, field) \
  {Common::HashString_SDBM(name), &PlayerSettings::field##Tuner, &PlayerSettings::field, &PlayerSettings::field##Clean}
constexpr PlayerCleanTuner kPlayerCleanTuners[] = {
    QM_PLAYER_TUNER("stun_time", m_StunTime),
    QM_PLAYER_TUNER("ko_time", m_KOTime),
    QM_PLAYER_TUNER("kneel_time", m_KneelTime),
    QM_PLAYER_TUNER("sprint_time", m_SprintTime),
};
#undef QM_PLAYER_TUNER

// The player's plain float tuners.
struct PlayerFloatTuner {
  std::uint32_t name;
  // There is no effective or clean partner here: a change made through this row touches the tuner
  // and nothing else.
  float PlayerSettings::*tuner;
};
// The evade_animation tuner is reached by a second name too: the disarm case of
// ModifyPlayerExternal applies its operand to the same member.
constexpr PlayerFloatTuner kPlayerFloatTuners[] = {
    {Common::HashString_SDBM("neck_snap"), &PlayerSettings::m_neckSnapTuner},
    {Common::HashString_SDBM("grab_hold"), &PlayerSettings::m_grabHoldTuner},
    {Common::HashString_SDBM("rival_knowledge"), &PlayerSettings::m_rivalKnowledgeTuner},
    {Common::HashString_SDBM("law_knowledge"), &PlayerSettings::m_lawKnowledgeTuner},
    {Common::HashString_SDBM("vault_anim"), &PlayerSettings::m_vaultAnimationTuner},
    {Common::HashString_SDBM("sprint_run_walk_anim"), &PlayerSettings::m_sprintRunWalkAnimationTuner},
    {Common::HashString_SDBM("strafe_crouchwalk_anim"), &PlayerSettings::m_strafeCrouchwalkAnimationTuner},
    {Common::HashString_SDBM("evade_animation"), &PlayerSettings::m_evadeAnimationTuner},
    {Common::HashString_SDBM("execution_threshold"), &PlayerSettings::m_executionThresholdTuner},
    {Common::HashString_SDBM("crew_damage"), &PlayerSettings::m_crewDamageTuner},
    {Common::HashString_SDBM("melee_disarm"), &PlayerSettings::m_meleeDisarmTuner},
    {Common::HashString_SDBM("backup_charge"), &PlayerSettings::m_backupChargeTuner},
    {Common::HashString_SDBM("recovery_animation"), &PlayerSettings::m_recoveryAnimationTuner},
    {Common::HashString_SDBM("attack_animation"), &PlayerSettings::m_attackAnimationTuner},
    {Common::HashString_SDBM("shooting_animation"), &PlayerSettings::m_shootingAnimationTuner},
    {Common::HashString_SDBM("pistol_animation"), &PlayerSettings::m_pistolAnimationTuner},
    {Common::HashString_SDBM("revolver_animation"), &PlayerSettings::m_revolverAnimationTuner},
    {Common::HashString_SDBM("tommygun_animation"), &PlayerSettings::m_tommygunAnimationTuner},
    {Common::HashString_SDBM("shotgun_animation"), &PlayerSettings::m_shotgunAnimationTuner},
    {Common::HashString_SDBM("ooc_health_cap"), &PlayerSettings::m_oocHealthCapTuner},
    {Common::HashString_SDBM("ooc_regen_per_sec"), &PlayerSettings::m_oocRegenPerSecTuner},
    {Common::HashString_SDBM("ooc_time_definition"), &PlayerSettings::m_oocTimeDefinitionTuner},
    {Common::HashString_SDBM("reticule_shrink_time"), &PlayerSettings::m_reticuleElapsedShrinkTimeTuner},
    {Common::HashString_SDBM("reticule_max_size"), &PlayerSettings::m_reticuleMaxSizeTuner},
    {Common::HashString_SDBM("reticule_min_size"), &PlayerSettings::m_reticuleMinSizeTuner},
    {Common::HashString_SDBM("f2f_direct_pressure"), &PlayerSettings::m_F2FDirectPressureTuner},
    {Common::HashString_SDBM("car_bomb"), &PlayerSettings::m_carBombTuner},
    {Common::HashString_SDBM("chief_bribe"), &PlayerSettings::m_chiefBribeTuner},
    {Common::HashString_SDBM("cop_bribe"), &PlayerSettings::m_copBribeTuner},
    {Common::HashString_SDBM("fbi_bribe"), &PlayerSettings::m_fbiBribeTuner},
    {Common::HashString_SDBM("weak_spot_revealer"), &PlayerSettings::m_weakSpotRevealerTuner},
    {Common::HashString_SDBM("hot_wiring"), &PlayerSettings::m_hotWiringTuner},
    {Common::HashString_SDBM("overhead_smash"), &PlayerSettings::m_overheadSmashTuner},
    {Common::HashString_SDBM("pistol_whip"), &PlayerSettings::m_pistolWhipTuner},
    {Common::HashString_SDBM("power_attack_time"), &PlayerSettings::m_punchChargeTimeNeededForSpecialAttack},
};

// The three tuner tables by name, sorted once, so that a write of a name
// that is in none of them (every document score) costs a binary search
// instead of a scan of each table. Equal names keep the tables' order.
struct TunerName {
  std::uint32_t name;
  std::uint8_t table;  // 0 sentient clean, 1 player clean, 2 player float
  // The row within that table. Its 8 bits limit a table to 256 rows.
  std::uint8_t index;
  // The table number breaks ties, so a lower_bound for {hash, 0, 0} lands on the first entry of
  // that hash, from the lowest-numbered table that has it.
  bool operator<(const TunerName& o) const { return name != o.name ? name < o.name : table < o.table; }
};
// The tables hold 11 + 4 + 35 = 50 names, found in about six steps; the sum follows the tables
// when rows are added.
constexpr std::size_t kNumTunerNames =
    std::size(kSentientCleanTuners) + std::size(kPlayerCleanTuners) + std::size(kPlayerFloatTuners);

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid. C++ runs the initialisation of a local static once, even when several threads arrive
// together.
const std::array<TunerName, kNumTunerNames>& TunerNames() {
  static const std::array<TunerName, kNumTunerNames> names = [] {
    std::array<TunerName, kNumTunerNames> out{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::size(kSentientCleanTuners); ++i)
      out[n++] = {kSentientCleanTuners[i].name, 0, static_cast<std::uint8_t>(i)};
    for (std::size_t i = 0; i < std::size(kPlayerCleanTuners); ++i)
      out[n++] = {kPlayerCleanTuners[i].name, 1, static_cast<std::uint8_t>(i)};
    for (std::size_t i = 0; i < std::size(kPlayerFloatTuners); ++i)
      out[n++] = {kPlayerFloatTuners[i].name, 2, static_cast<std::uint8_t>(i)};
    std::sort(out.begin(), out.end());
    return out;
  }();
  return names;
}

// The hand-to-hand moves a combo limit of 0 to 10 unlocks.
constexpr std::uint32_t kComboLimitMoves[11] = {0, 1, 1 | 8, 1 | 8, 2 | 8, 2 | 8, 2 | 16, 2 | 16, 4 | 16, 4 | 16, 4 | 32};

// The names the switches of ModifyExternal and ModifyPlayerExternal
// handle; with the tuner tables they are every external variable.
constexpr std::uint32_t kSwitchedNames[] = {
    Common::HashString_SDBM("block_damage_absorb"),
    Common::HashString_SDBM("number_of_blocks"),
    Common::HashString_SDBM("grabbed_fall_down_hit_min"),
    Common::HashString_SDBM("max_bombs"),
    Common::HashString_SDBM("max_dynamite"),
    Common::HashString_SDBM("max_molotovs"),
    Common::HashString_SDBM("rank"),
    Common::HashString_SDBM("breaking_point_time"),
    Common::HashString_SDBM("disarm"),
    Common::HashString_SDBM("crew_health"),
    Common::HashString_SDBM("max_health"),
    Common::HashString_SDBM("combo_limit"),
    Common::HashString_SDBM("vendetta"),
    Common::HashString_SDBM("family_strength"),
    Common::HashString_SDBM("family_strength_vantorre"),
    Common::HashString_SDBM("family_strength_maldessi"),
    Common::HashString_SDBM("family_strength_ostarro"),
    Common::HashString_SDBM("family_strength_pelizzo"),
    Common::HashString_SDBM("family_strength_rubecca"),
    Common::HashString_SDBM("family_strength_zuzuzav"),
    Common::HashString_SDBM("family_strength_criminal"),
    Common::HashString_SDBM("mobwar_points"),
    Common::HashString_SDBM("money"),
    Common::HashString_SDBM("business_income"),
    Common::HashString_SDBM("racket_income"),
    Common::HashString_SDBM("damage_type"),
    Common::HashString_SDBM("other_rank"),
    Common::HashString_SDBM("gender"),
    Common::HashString_SDBM("crimewatch"),
    Common::HashString_SDBM("bribe_time"),
    Common::HashString_SDBM("pip_speed"),
    Common::HashString_SDBM("pip_gravity"),
    Common::HashString_SDBM("pip_gravity_well_radius"),
    Common::HashString_SDBM("pip_snap_time_out"),
    Common::HashString_SDBM("strangle_damage"),
    kF2FSuccessMultiplierScore,
};

// Sorted copy of the switched names for IsExternalVariable. The list has to follow the switches: a
// case added to either of them without its name in the list would be acted on by ModifyExternal
// but reported as no external variable.
const std::array<std::uint32_t, std::size(kSwitchedNames)>& SortedSwitchedNames() {
  static const std::array<std::uint32_t, std::size(kSwitchedNames)> names = [] {
    std::array<std::uint32_t, std::size(kSwitchedNames)> out{};
    std::copy(std::begin(kSwitchedNames), std::end(kSwitchedNames), out.begin());
    std::sort(out.begin(), out.end());
    return out;
  }();
  return names;
}

}  // namespace

// Answers from the names alone, without asking for an owner or a manager. True means that
// ModifyExternal claims the name, not that a given change succeeds: combo_limit is known, yet a
// GET of it is refused.
bool ScoreKeeper::IsExternalVariable(std::uint32_t hash) {
  const auto& switched = SortedSwitchedNames();
  if (std::binary_search(switched.begin(), switched.end(), hash)) return true;
  const auto& tuners = TunerNames();
  const auto it = std::lower_bound(tuners.begin(), tuners.end(), TunerName{hash, 0, 0});
  // Landing on an entry isn't enough: lower_bound gives the first name not below the hash, so the
  // name itself has to be compared.
  return it != tuners.end() && it->name == hash;
}

// The player's side of the external variables: the settings records'
// tuners, the rank, the crew's and the player's health and the combo limit.
// Every one needs the keeper's owner.
bool ScoreKeeper::ModifyPlayerExternal(bool& handled, float& value, std::uint32_t hash, ModifyOpCode code) {
  Player* owner = GetOwner();
  // The tables come before the switch, so a name in both would be served by its tuner row and its
  // case would not be reached.
  const auto& names = TunerNames();
  if (const auto it = std::lower_bound(names.begin(), names.end(), TunerName{hash, 0, 0});
      it != names.end() && it->name == hash) {
    // handled stays true on this refusal, so a tuner without an owner isn't mistaken for a
    // document score.
    if (owner == nullptr) return false;
    // The numbers are those TunerNames assigned: 0 and 1 rescale an effective value too, while 2,
    // which falls through to the FloatTuner call below, changes the tuner alone.
    if (it->table == 0) {
      const SentientCleanTuner& t = kSentientCleanTuners[it->index];
      SentientSettings& s = owner->m_sentientSettings;
      return CleanFloatTuner(s.*t.tuner, s.*t.effective, s.*t.clean, value, code);
    }
    if (it->table == 1) {
      const PlayerCleanTuner& t = kPlayerCleanTuners[it->index];
      PlayerSettings& s = owner->m_playerSettings;
      return CleanFloatTuner(s.*t.tuner, s.*t.effective, s.*t.clean, value, code);
    }
    return FloatTuner(owner->m_playerSettings.*kPlayerFloatTuners[it->index].tuner, value, code);
  }
  switch (hash) {
    case Common::HashString_SDBM("block_damage_absorb"):
      return owner != nullptr && FloatTuner(owner->m_sentientSettings.m_blockDamageAbsorbTuner, value, code);
    case Common::HashString_SDBM("number_of_blocks"):
      return owner != nullptr && ByteTuner(owner->m_sentientSettings.m_numberOfBlocksTuner, value, code);
    case Common::HashString_SDBM("grabbed_fall_down_hit_min"): {
      if (owner == nullptr) return false;
      PlayerSettings& s = owner->m_playerSettings;
      return CleanU32Tuner(s.m_GrabbedFallDownHitMinTuner, s.m_GrabbedFallDownHitMin, s.m_GrabbedFallDownHitMinClean,
                           value, code);
    }
    case Common::HashString_SDBM("max_bombs"):
    case Common::HashString_SDBM("max_dynamite"):
    case Common::HashString_SDBM("max_molotovs"): {
      if (owner == nullptr || code != MODIFY_OPCODE_SET) return false;
      // Toward zero, kept in 8 bits (300 stores 44); what is no number stores 0.
      double whole = std::fmod(std::trunc(static_cast<double>(value)), 256.0);
      if (std::isnan(whole)) whole = 0.0;
      if (whole < 0.0) whole += 256.0;
      const auto n = static_cast<unsigned char>(static_cast<unsigned int>(whole) & 0xFFu);
      InventoryManager& inventory = owner->GetInventoryManager();
      if (hash == Common::HashString_SDBM("max_bombs")) inventory.SetMaxBombs(n);
      else if (hash == Common::HashString_SDBM("max_dynamite")) inventory.SetMaxDynamiteSticks(n);
      else inventory.SetMaxMolotovs(n);
      return true;
    }
    case Common::HashString_SDBM("rank"): {
      if (owner == nullptr) return false;
      std::uint32_t& rank = owner->m_properties[1];
      switch (code) {
        case MODIFY_OPCODE_GET:
          value = static_cast<float>(rank);
          return true;
        case MODIFY_OPCODE_SET:
          rank = Common::SaturatingFloatToU32(value);
          return true;
        case MODIFY_OPCODE_ADD:
          // The operand is cut to an integer before it is added, so fractions don't build up: ADD
          // 0.5 three times leaves the rank unchanged.
          rank += Common::SaturatingFloatToU32(value);
          return true;
        default:
          return false;
      }
    }
    case Common::HashString_SDBM("breaking_point_time"): {
      if (owner == nullptr) return false;
      const bool result = FloatTuner(owner->m_playerSettings.m_BreakingPointTimeTuner, value, code);
      if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
        hud->m_BreakingPointTime = value;
        hud->m_flags |= Qmhud::kFlagTargetRebuild;
      }
      if (NPC* target = owner->F2FTarget()) target->m_flags &= ~kNPCFlagBreakingPoint;
      return result;
    }
    case Common::HashString_SDBM("disarm"):
      if (owner == nullptr) return false;
      // Both tuners take the same operand, as FloatTuner leaves value alone except on GET. On GET
      // the second call overwrites the first one's answer, so disarm reads as the evade animation
      // tuner.
      FloatTuner(owner->m_playerSettings.m_disarmTuner, value, code);
      return FloatTuner(owner->m_playerSettings.m_evadeAnimationTuner, value, code);
    case Common::HashString_SDBM("crew_health"): {
      if (owner == nullptr) return false;
      PlayerSettings& s = owner->m_playerSettings;
      if (!FloatTuner(s.m_crewHealthTuner, value, code)) return false;
      if (code == MODIFY_OPCODE_GET) return true;
      // The hired member comes first and the suspended one stands in when there is none. With
      // neither, the tuner keeps its change and the call still succeeds.
      CombatNPC* member = owner->GetPrimaryHiredCrew();
      if (member == nullptr) member = owner->GetPrimarySuspendedHiredCrew();
      if (member != nullptr) {
        // Zero marks a base not yet taken. It has to be taken before SetInitialHealth below, or
        // the base would already contain the scaling: from 200, a tuner of 1.5 gives 300 and a
        // later 2 gives 400, not 600.
        if (s.m_crewHealthClean == 0.0f) s.m_crewHealthClean = member->GetMaxHealth();
        member->SetInitialHealth(s.m_crewHealthClean * s.m_crewHealthTuner);
        member->SetHealth(member->GetMaxHealth());
      }
      return true;
    }
    case Common::HashString_SDBM("max_health"): {
      if (owner == nullptr) return false;
      PlayerSettings& s = owner->m_playerSettings;
      if (!FloatTuner(s.m_MaxHealthTuner, value, code)) return false;
      if (code == MODIFY_OPCODE_GET) return true;
      float perLevel = 0.0f, level = 0.0f;
      // A score that can't be read counts as 0, which leaves just the scaled clean health in the
      // sum below.
      if (!GetScoreValue(kMaxHealthPerRespectLevelScore, perLevel)) perLevel = 0.0f;
      if (!GetScoreValue(Common::HashString_SDBM("respect_level"), level)) level = 0.0f;
      // The respect bonus is added after the scaling and isn't multiplied by the tuner: clean 100,
      // tuner 1.2, 5 per level and level 10 make 120 + 50 = 170.
      const float newMax = s.m_MaxHealthClean * s.m_MaxHealthTuner + perLevel * level;
      if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->ShowNewMaxHealth(newMax);
      owner->SetInitialHealth(newMax);
      owner->m_regenHealth = newMax;
      // Cuts health down to a lowered maximum; a raised one doesn't heal.
      if (owner->GetHealth() > newMax) owner->SetHealth(newMax);
      return true;
    }
    case Common::HashString_SDBM("combo_limit"): {
      if (code != MODIFY_OPCODE_SET || owner == nullptr) return false;
      // Locking first lets a lower limit take moves away: going from 10 (4 and 32) to 3 (1 and 8),
      // this case unlocks just 1 and 8 again.
      LockAllUnlockableAttacks();
      const std::uint32_t n = Common::SaturatingFloatToU32(value);
      if (n > 10) return false;
      // One unlock call for each bit of the limit's entry: 7 holds 2 | 16, so moves 2 and 16 are
      // unlocked, and a limit of 0 unlocks none.
      for (const std::uint32_t move : {1u, 2u, 4u, 8u, 16u, 32u})
        if ((kComboLimitMoves[n] & move) != 0) owner->H2HMoveUnlock(move);
      return true;
    }
    default:
      // The single place that clears handled. ModifyExternal has set it to true, and a hash that
      // gets here matched neither switch nor a tuner table.
      handled = false;
      return false;
  }
}

// The external variables: those of the families, neighbourhoods, ledger,
// targeting and context here, the player's in ModifyPlayerExternal. A hash
// that is none of them is a document score.
bool ScoreKeeper::ModifyExternal(bool& handled, float& value, std::uint32_t hash, const ScoreContext& context,
                                 ModifyOpCode code, std::uint32_t setFlags) {
  // Set before a case can refuse, so that the two outputs say different things: false with handled
  // true is an external variable that refused the operation, false with handled false is a
  // document score for the caller to deal with.
  handled = true;
  const bool quiet = (setFlags & kSetQuiet) != 0;
  FamilyManager* families = FamilyManager::GetSingletonPtr();
  FamilyType family = FAMILY_TYPE_NONE;
  switch (hash) {
    case Common::HashString_SDBM("vendetta"): {
      if (families == nullptr || !FamilyOfContext(context, GetOwner(), true, family)) return false;
      switch (code) {
        case MODIFY_OPCODE_GET:
          value = families->GetRawVendettaLevel(family);
          return true;
        case MODIFY_OPCODE_SET:
          families->SetRawVendettaLevel(family, value, quiet, false);
          return true;
        case MODIFY_OPCODE_ADD:
          if (value > 0.0f) {
            // value is the caller's variable, so the scaled amount is seen there too. A rise of 10
            // with a tuner of 1.5 passes 15 on to both the rival knowledge score and the vendetta;
            // a fall goes through unscaled and leaves the knowledge score alone. The owner is
            // tested because FamilyOfContext lets a missing one pass.
            if (const Player* owner = GetOwner()) value *= owner->m_playerSettings.m_rivalKnowledgeTuner;
            OffsetScoreValue(kRivalKnowledgeScore, value, false);
          }
          families->OffsetRawVendettaLevel(family, value, quiet, true);
          return true;
        default:
          return false;
      }
    }
    case Common::HashString_SDBM("family_strength"):
      if (families == nullptr || !FamilyOfContext(context, GetOwner(), true, family)) return false;
      return ModifyFamilyStrength(*families, family, value, code);
    case Common::HashString_SDBM("family_strength_vantorre"):
    case Common::HashString_SDBM("family_strength_maldessi"):
    case Common::HashString_SDBM("family_strength_ostarro"):
    case Common::HashString_SDBM("family_strength_pelizzo"):
    case Common::HashString_SDBM("family_strength_rubecca"):
    case Common::HashString_SDBM("family_strength_zuzuzav"):
    case Common::HashString_SDBM("family_strength_criminal"): {
      // Has to follow the order of FamilyType from FAMILY_TYPE_VANTORRE on, since the position is
      // added to that value: the third name gives FAMILY_TYPE_VANTORRE + 2. Unlike
      // family_strength, these names skip FamilyOfContext, so neither the event's cause nor the
      // owner's family matters here.
      constexpr std::uint32_t kNames[] = {
          Common::HashString_SDBM("family_strength_vantorre"), Common::HashString_SDBM("family_strength_maldessi"),
          Common::HashString_SDBM("family_strength_ostarro"),  Common::HashString_SDBM("family_strength_pelizzo"),
          Common::HashString_SDBM("family_strength_rubecca"),  Common::HashString_SDBM("family_strength_zuzuzav"),
          Common::HashString_SDBM("family_strength_criminal")};
      if (families == nullptr) return false;
      for (int i = 0; i < 7; ++i)
        if (kNames[i] == hash) family = static_cast<FamilyType>(FAMILY_TYPE_VANTORRE + i);
      return ModifyFamilyStrength(*families, family, value, code);
    }
    case Common::HashString_SDBM("mobwar_points"):
      // The false leaves out the barred test, so mob war points can still change for an owner
      // barred from family scoring.
      if (families == nullptr || !FamilyOfContext(context, GetOwner(), false, family)) return false;
      switch (code) {
        case MODIFY_OPCODE_GET:
          value = families->GetMobWarPoints(family);
          return true;
        case MODIFY_OPCODE_SET:
          families->SetMobWarPoints(family, value);
          return true;
        case MODIFY_OPCODE_ADD:
          families->OffsetMobWarPoints(family, value);
          return true;
        default:
          return false;
      }
    case Common::HashString_SDBM("money"): {
      MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
      if ((context.m_flags & ScoreContext::kFlagPlayerCaused) == 0 || ledger == nullptr) return false;
      if (code == MODIFY_OPCODE_GET) {
        value = static_cast<float>(ledger->GetMoney());
        return true;
      }
      // SET and MUL are refused: the balance moves by amounts, through the ledger's own methods.
      if (code != MODIFY_OPCODE_ADD) return false;
      // The sign picks the method and the amount is passed without it: -250 becomes
      // RemoveMoney(250).
      if (value >= 0.0f) {
        ledger->AddMoney(Common::SaturatingToS32(value));
      } else {
        ledger->RemoveMoney(Common::SaturatingToS32(-value));
      }
      return true;
    }
    case Common::HashString_SDBM("business_income"):
    case Common::HashString_SDBM("racket_income"): {
      MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
      if (ledger == nullptr) return false;
      // The conditional yields the member itself, not a copy, because both sides are float
      // lvalues; FloatTuner therefore changes the ledger.
      return FloatTuner(hash == Common::HashString_SDBM("business_income") ? ledger->m_businessIncomeTuner
                                                                           : ledger->m_racketIncomeTuner,
                        value, code);
    }
    case Common::HashString_SDBM("damage_type"):
      // The context is const and describes the event, so this case and the next ones down to the
      // success multiplier can be read but not changed.
      if (code != MODIFY_OPCODE_GET) return false;
      value = static_cast<float>(static_cast<std::uint32_t>(context.m_damageType));
      return true;
    case Common::HashString_SDBM("other_rank"):
      if (code != MODIFY_OPCODE_GET) return false;
      value = static_cast<float>(context.m_rank);
      return true;
    case Common::HashString_SDBM("gender"):
      if (code != MODIFY_OPCODE_GET) return false;
      value = (context.m_flags & ScoreContext::kFlagWoman) != 0 ? 1.0f : 0.0f;
      return true;
    case kF2FSuccessMultiplierScore: {
      // The context character's face-to-face success multiplier.
      if (code != MODIFY_OPCODE_GET) return false;
      const NPC* npc = context.GetNPC();
      // Without a character the answer is 1, which leaves a product unchanged.
      value = npc != nullptr ? npc->GetF2FSuccessMultiplier(false) : 1.0f;
      return true;
    }
    case Common::HashString_SDBM("crimewatch"): {
      NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
      const Player* owner = GetOwner();
      const NeighborhoodType n = context.m_neighborhoodType;
      // These conditions hold for reads as well as writes. As the owner is known from here on, the
      // ADD case uses it without the test that vendetta needs.
      if ((context.m_flags & ScoreContext::kFlagPlayerCaused) == 0 || owner == nullptr || hoods == nullptr ||
          owner->TestPlayerFlag(PlayerFlags::CrimeWatchDisabled) || n == NEIGHBORHOOD_NONE)
        return false;
      switch (code) {
        case MODIFY_OPCODE_GET:
          value = hoods->GetRawCrimeWatchLevel(n);
          return true;
        case MODIFY_OPCODE_SET:
          hoods->SetRawCrimeWatchLevel(n, value, quiet, false, true);
          return true;
        case MODIFY_OPCODE_ADD:
          // A rise is scaled and gathered as for vendetta: 10 with a tuner of 0.5 passes 5 on to
          // both the law knowledge score and the neighbourhood's level.
          if (value > 0.0f) {
            value *= owner->m_playerSettings.m_lawKnowledgeTuner;
            OffsetScoreValue(kLawKnowledgeScore, value, false);
          }
          hoods->OffsetRawCrimeWatchLevel(n, value, quiet, true);
          return true;
        default:
          return false;
      }
    }
    case Common::HashString_SDBM("bribe_time"): {
      NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
      return hoods != nullptr && FloatTuner(hoods->m_fBribeTimeTuner, value, code);
    }
    case Common::HashString_SDBM("pip_speed"):
    case Common::HashString_SDBM("pip_gravity"):
    case Common::HashString_SDBM("pip_gravity_well_radius"): {
      TargetingManager* targeting = TargetingManager::GetSingletonPtr();
      if (targeting == nullptr) return false;
      // A reference bound to the member that the hash picks, so one FloatTuner call serves the
      // three names.
      float& tuner = hash == Common::HashString_SDBM("pip_speed")     ? targeting->m_pipSpeedTuner
                     : hash == Common::HashString_SDBM("pip_gravity") ? targeting->m_pipGravityTuner
                                                                      : targeting->m_pipGravityWellRadiusTuner;
      return FloatTuner(tuner, value, code);
    }
    case Common::HashString_SDBM("pip_snap_time_out"): {
      TargetingManager* targeting = TargetingManager::GetSingletonPtr();
      return targeting != nullptr && U32Tuner(targeting->m_pipSnapTimeoutTuner, value, code);
    }
    case Common::HashString_SDBM("strangle_damage"):
      return false;
    default:
      return ModifyPlayerExternal(handled, value, hash, code);
  }
}

}  // namespace TULM::Modules
