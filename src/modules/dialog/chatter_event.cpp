/*
 * Keeps one row per chatter event and decides whether a line may be said now, from the event's
 * repeat filter, combat and the speaker. A constexpr table holds the stored rows;
 * ChatterEvent_ResetTable copies them into the mutable chattereventinfo, which the queries read,
 * the filter starts stamp and ChatterEventFilterConfig tunes. A caller asks ChatterEvent_CanPlay
 * first, then reports the line through the pre-playback and post-playback starts, of which a row
 * answers to one. Asking starts no filter, so without those reports an event is never held back by
 * time.
 */
#include "modules/dialog/chatter_event.h"

#include <algorithm>
#include <array>

#include "foundation/hash.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_playback_manager.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

// Seconds between two lines of the same event until a config packet sets another length.
constexpr float kDefaultFilter = 5.0f;
// Marks a row without a repeat filter. It is compared exactly, so writers must store this constant
// and not just some negative number.
constexpr float kNoFilter = -1.0f;

// The position of a name is its event number, so the order must match the enum and the row numbers
// listed below. The text is hashed into chatterHash; changing its spelling changes the hash that
// ChatterEvent_GetChatterHash returns.
constexpr const char* kNames[eCHATTER_MESSAGE_MAX] = {
    "IVE_BEEN_GRABBED", "KNOCKED_TO_KNEES", "PUNCH_TARGET", "SURRENDER", "KILLED_TARGET", "TAUNT",
    "TAKE_HIT_ATTACK_HEALTHY", "TAKE_SHOT_ATTACK_HEALTHY", "TAKE_HIT_ATTACK_HURT", "TAKE_SHOT_ATTACK_HURT",
    "TAKE_SHOT_FLEE", "TAKE_HIT_FLEE", "FIRST_TIME_SHOT", "FIRST_TIME_HIT", "FLEEING", "GATHER", "WATCHING_FIGHT",
    "ACT_THREATENING", "SEE_PLAYERS_GUN_FIRST_TIME", "SEE_PLAYER_FIRST_TIME", "DEATH", "STRANGLED", "SHOT_IN_KNEE",
    "ENTER_WALK", "COLLIDED_PRESSURE_HIGH", "THROWN_OFF_LEDGE", "HELD_OVER_LEDGE_HIGH", "HELD_OVER_LEDGE_LOW",
    "WINDINGUP_MELEE_ATTACK", "BEGIN_STRANGLING", "BEGIN_BEING_STRANGLED", "CONTINUE_STRANGLING",
    "CONTINUE_BEING_STRANGLED", "END_STRANGLING", "END_BEING_STRANGLED", "BEGIN_TARGET_LOCKING",
    "BEGIN_BEING_TARGET_LOCKED", "END_TARGET_LOCKING", "END_BEING_TARGET_LOCKED", "IM_THROWING", "IVE_BEEN_THROWN",
    "IM_PUSHING_AGAINST_WALL", "IVE_BEEN_PUSHED_AGAINST_WALL", "IM_SMASHING_AGAINST_TABLE",
    "IVE_BEEN_SMASHED_AGAINST_TABLE", "IM_SMASHING_DESTRUCTABLES", "SHOOT_TARGET", "ABOUT_TO_BE_EXECUTED",
    "ATTACK_FIRST_TIME", "INVESTIGATE_FIRST_SOUND", "INVESTIGATE", "INVESTIGATE_END", "CALL_OTHER_NPCS",
    "WITNESS_GUN_DAMAGE_VS_NPC", "IM_STUMBLING", "SEE_CORPSE", "PLAYER_FALLS_TO_KNEES", "KILLED_FRIEND",
    "POINTING_GUN_AT_THEIR_FRIEND", "SHOT_PRESSURE_POINT", "SHOW_PRESSURE_NEGATIVE", "SHOW_PRESSURE_POSITIVE",
    "BROKE_GRAB", "BEGIN_BEING_TARGET_LOCKED_EVERY_SECOND", "HELD_OVER_LEDGE_LOW_EVERY_SECOND",
    "HELD_OVER_LEDGE_HIGH_EVERY_SECOND", "IM_BEING_GRABBED_EVERY_SECOND", "THROWN_TO_GROUND", "GRAB_PRESSURE",
    "SEE_BOMB", "SEE_BOMB_FIRST_TIME", "GUN_PULLED_OUT", "ENTER_COWER", "ENTER_AVOID", "GATHER_FOR_FIGHT",
    "GRAZED_BY_CAR", "COLLIDED_PRESSURE_LOW", "REPUTATION_KILL_WOMAN", "REPUTATION_KILL_COP",
    "REPUTATION_LEVEL_FOUR_HEAT_THRESHOLD", "REPUTATION_LEVEL_THREE_VENDETTA_VS_TWO_FAMILIES_THRESHOLD",
    "REPUTATION_KILLED_F2F_MERCHANT", "REPUTATION_BLOW_UP_STUFF", "REPUTATION_CRAZY_DRIVING",
    "REPUTATION_STEAL_VEHICLE", "REPUTATION_ENTER_NEW_NEIGHBORHOOD", "REPUTATION_TALK_TO_PEDS",
    "REPUTATION_BRIBE_A_COP", "REPUTATION_KILL_A_THUG", "REPUTATION_TAKE_OVER_A_RACKET", "REPUTATION_COMPLETE_HIT",
    "REPUTATION_USE_BLACK_MARKET", "REPUTATION_STOP_MOB_WAR", "FLEE_NODE_COMPROMISED", "IM_ON_FIRE", "SHOOT_FROM_CAR",
    "ARRESTING", "HIJACKING", "AMBIENT_STRETCH", "AMBIENT_CHECKTIME", "AMBIENT_SMOKE", "AMBIENT_COUGH",
    "AMBIENT_BRUSHSHOULDERS", "AMBIENT_OGLELADY", "AMBIENT_BRANDISHFIST", "FIRST_TIME_HIT_FRIEND",
    "FIRST_TIME_SHOT_FRIEND", "DEATH_BY_PUNCH", "DEATH_BY_BULLET", "CAR_CHASE_ABOUT_TO_RAM",
    "REPUTATION_TRUCK_HIJACKED", "REPUTATION_WAREHOUSE_TAKEN_OVER", "REPUTATION_COMPOUND_TAKEN_OVER",
    "REPUTATION_BANK_HEIST_SUCCESSFUL", "REPUTATION_BANK_HEIST_FAILED", "REPUTATION_NEW_FIREARM_PURCHASED",
    "REPUTATION_CHANGE_IN_PELVAN", "REPUTATION_CHANGE_IN_CLOTHING_POSITIVE", "REPUTATION_CHANGE_IN_CLOTHING_NEGATIVE",
    "REPUTATION_EXCESSIVE_PLAYER_BRUISING", "REPUTATION_MOB_WAR_STARTED", "REPUTATION_PAYDAY",
    "REPUTATION_PAYDAY_LARGE", "REPUTATION_FIGHT_CLUB_WON", "REPUTATION_HEALTH_BELOW_10_PERCENT",
    "REPUTATION_DRUG_FRONTS_BOMBED", "REPUTATION_PROMOTION_ENFORCER", "REPUTATION_PROMOTION_ASSOCIATE",
    "REPUTATION_PROMOTION_SOLDIER", "REPUTATION_PROMOTION_CAPO", "REPUTATION_PROMOTION_UNDERBOSS",
    "REPUTATION_PROMOTION_DON", "REPUTATION_PROMOTION_DON_NY", "REPUTATION_MISSION_END_OF_T3",
    "REPUTATION_MISSION_END_OF_S2", "REPUTATION_MISSION_END_OF_S3", "REPUTATION_MISSION_END_OF_S4",
    "REPUTATION_MISSION_END_OF_R4", "REPUTATION_MISSION_END_OF_S7", "REPUTATION_MISSION_END_OF_S9",
    "REPUTATION_MISSION_END_OF_V17", "REPUTATION_MISSION_END_OF_S12", "REPUTATION_MISSION_END_OF_W1",
    "REPUTATION_HIT_END_OF_HIT01", "REPUTATION_HIT_END_OF_HIT07", "REPUTATION_HIT_END_OF_HIT08",
    "REPUTATION_HIT_END_OF_HIT10", "REPUTATION_HIT_END_OF_HIT11", "REPUTATION_HIT_END_OF_HIT16",
    "REPUTATION_HIT_END_OF_HIT20", "REPUTATION_HIT_END_OF_HIT21", "REPUTATION_CREW_KEEPS_DYING",
    "FIRST_TIME_SHOT_BRIBEDCOP", "FIRST_TIME_SHOT_BY_PLAYER_BRIBEDCOP", "FIRST_TIME_HIT_BRIBEDCOP",
    "FIRST_TIME_HIT_BY_PLAYER_BRIBEDCOP", "ATTACK_FIRST_TIME_BRIBEDCOP", "SHOOT_TARGET_BRIBEDCOP",
    "REPUTATION_COMPLETE_FAVOR", "CREW_DISMISSED", "FIRST_TIME_SHOT_BUDDY", "TAKE_SHOT_ATTACK_HURT_BUDDY",
    "FIRST_TIME_HIT_BUDDY", "TAKE_HIT_ATTACK_HURT_BUDDY", "ATTACK_FIRST_TIME_BUDDY", "SHOOT_TARGET_BUDDY",
    "CREW_STAY_IN_LOCATION", "CREW_CANT_NAV_TO_PLAYER", "CREW_CANT_NAV_TO_CAR", "CREW_SHOOTING_FROM_CAR",
    "CREW_CAR_CHASE_WARNING", "CREW_PLAYER_BLOCKING_SHOT", "IVE_BEEN_HIT_BY_DESTRUCTIBLE", "WATCHING_CORPSE",
    "WATCHING_BURNING_BUILDING", "WATCHING_CAR_WRECK", "PRESSURE_GREY_GLOVE_ATTACK", "PRESSURE_CHARGING_ATTACK",
    "PRESSURE_GRABBED", "PRESSURE_CUSTOMERS_HURT", "PRESSURE_SLAMS", "PRESSURE_LEANS", "PRESSURE_FIRST_F2F",
    "PRESSURE_THROWN_TO_STUMBLE", "PRESSURE_DESTROY_PROPERTY", "PRESSURE_TARGET_WITH_FIREARM",
    "PRESSURE_SHOOT_TARGET", "PRESSURE_BREAK_DESTRUCTIBLE", "PRESSURE_WEAK_SPOT_DISCOVERED",
    "PRESSURE_BREAKING_POINT", "PRESSURE_CREW_PRESENT", "ENTER_SEARCH", "HAIL_TAXI", "MOLOTOV_AT_FEET",
    "SEE_CAR_BOMB_PLANTED", "SPAWNED_IN_ALERT_STATE", "REPUTATION_GARBUTO_HIT_UNLOCKED",
    "REPUTATION_MORVANE_HIT_UNLOCKED", "REPUTATION_HALVICK_HIT_UNLOCKED", "REPUTATION_AMBROGI_HIT_UNLOCKED",
    "REPUTATION_DOSTENE_HIT_UNLOCKED", "REPUTATION_QUENZO_HIT_UNLOCKED", "REPUTATION_FAVOR_UNLOCKED",
    "REPUTATION_ASSOCIATE_GATE_READY", "REPUTATION_SOLDIER_GATE_READY", "REPUTATION_CAPO_GATE_READY",
    "REPUTATION_UNDERBOSS_GATE_READY", "REPUTATION_RUBECCA_HIT_COMPLETE", "REPUTATION_PELIZZO_HIT_COMPLETE",
    "REPUTATION_OSTARRO_HIT_COMPLETE", "REPUTATION_MALDESSI_HIT_COMPLETE", "REPUTATION_DUNMARO_HIT_COMPLETE",
    "REPUTATION_AVT_COMPLETE", "REPUTATION_BANK_CAR_UNLOCKED", "REACT_TO_FUEL_TRUCK_EXPLOSION",
    "FLEEING_FROM_GUNFIRE",
};

// Events that may still be said in combat without a flag from the caller. The numbers are
// positions in kNames, for example 25 is THROWN_OFF_LEDGE, so a name inserted in the middle shifts
// the meaning of the later ones.
constexpr std::uint32_t kCombatRows[] = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 20, 21, 22, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 39, 40, 41,
    42, 43, 44, 45, 46, 47, 48, 52, 54, 56, 57, 58, 59, 62, 64, 65, 66, 67, 68, 69, 70, 71, 72, 74, 75, 93, 94, 95,
    96, 97, 105, 106, 107, 108, 152, 153, 154, 155, 156, 157, 160, 161, 162, 163, 164, 165, 171, 172, 215,
};
// Rows whose filter starts before the line is tried.
constexpr std::uint32_t kPrePlaybackRows[] = {15, 16, 23, 173, 174, 175};

// Evaluated at compile time, so the stored rows exist before any dynamic initialiser runs.
constexpr std::array<ChatterEventInfo, kNumChatterEventRows> StoredTable() {
  std::array<ChatterEventInfo, kNumChatterEventRows> rows{};
  for (std::uint32_t i = 0; i < eCHATTER_MESSAGE_MAX; ++i)
    rows[i] = ChatterEventInfo{Common::HashString_SDBM(kNames[i]), kDefaultFilter, 0.0f, 0, 1};
  // Both lists must be applied after the loop above, which writes whole rows. Row 16,
  // WATCHING_FIGHT, is in both and ends up as combat chatter whose filter starts before playback.
  for (std::uint32_t i : kCombatRows) rows[i].combatChatter = 1;
  for (std::uint32_t i : kPrePlaybackRows) rows[i].bFilterOnlyOnPostPlaybackSuccess = 0;
  // The extra last row answers for every number that is no event. Its next time of -1 is never
  // ahead of a running clock, so time does not hold it back, but as a non-combat row it is still
  // refused in combat unless the flags allow it.
  rows[eCHATTER_MESSAGE_MAX] = ChatterEventInfo{eCHATTER_MESSAGE_MAX, 0.0f, -1.0f, 0, 0};
  return rows;
}

constexpr std::array<ChatterEventInfo, kNumChatterEventRows> kStoredTable = StoredTable();

// Clamps the number, so any value past the events reads the extra last row instead of memory
// behind the table.
const ChatterEventInfo& Row(std::uint32_t ce) { return chattereventinfo[std::min<std::uint32_t>(ce, eCHATTER_MESSAGE_MAX)]; }

// Events that skip the NPC's own check in ChatterEvent_CanPlay. The repeat filter and the combat
// rule are tested earlier and still apply to them.
bool AlwaysPasses(std::uint32_t hash) {
  return hash == kStoredTable[eCHATTER_MESSAGE_THROWN_OFF_LEDGE].chatterHash ||
         hash == kStoredTable[eCHATTER_MESSAGE_IM_ON_FIRE].chatterHash ||
         hash == kStoredTable[eCHATTER_MESSAGE_IVE_BEEN_HIT_BY_DESTRUCTIBLE].chatterHash;
}

// Starts the filter of an event whose row starts it at this point.
void StartFilter(std::uint32_t ce, bool postPlayback) {
  // Unlike Row, this writes, so a number past the events is dropped rather than clamped; the
  // shared last row must stay as stored.
  if (ce >= eCHATTER_MESSAGE_MAX) return;
  ChatterEventInfo& row = chattereventinfo[ce];
  // Each row answers to one of the two start points and ignores the other, so a caller can report
  // both without knowing which one the event uses.
  if ((row.bFilterOnlyOnPostPlaybackSuccess != 0) != postPlayback || row.fTimeFilter == kNoFilter) return;
  // With the default filter, a start at 12.0 s holds the event until 17.0 s. The time belongs to
  // the event and not to a speaker, so one character's line holds back the same event for
  // everyone.
  row.fNextTime = Time::g_elapsedTimeInSec + row.fTimeFilter;
}

}  // namespace

// Zero-filled before dynamic initialisation, so the copy made by g_tableFilled below is not
// overwritten afterwards.
ChatterEventInfo chattereventinfo[kNumChatterEventRows] = {};

namespace {
// The table starts as stored.
const bool g_tableFilled = [] {
  ChatterEvent_ResetTable();
  return true;
}();
}  // namespace

// Restores whole rows: tuned filter lengths go back to the default and running filters are
// cleared.
void ChatterEvent_ResetTable() { std::copy(kStoredTable.begin(), kStoredTable.end(), chattereventinfo); }

std::uint32_t ChatterEvent_GetChatterHash(std::uint32_t ce) { return Row(ce).chatterHash; }

bool ChatterEvent_IsCombat(std::uint32_t ce) { return Row(ce).combatChatter != 0; }

// Tests the cheap, general conditions first and asks the NPC last. A true result reserves nothing,
// so two calls in a row can both pass until a filter is started.
bool ChatterEvent_CanPlay(std::uint32_t ce, Sentient* speaker, std::uint32_t flags) {
  const ChatterEventInfo& row = Row(ce);
  // A next time of 0 means the filter has not been started. The comparison is strict, so an event
  // held until 17.0 s may play again at exactly 17.0 s.
  bool held = row.fTimeFilter != kNoFilter && row.fNextTime != 0.0f && Time::g_elapsedTimeInSec < row.fNextTime;
  Player* player = GetFirstPlayer();
  // Either side is enough: a player who was recently fighting also silences non-combat lines of
  // speakers who are not fighting, and of calls without a speaker.
  const bool combat = (player != nullptr && player->HasRecentlyBeenInCombat(5.0f)) ||
                      (speaker != nullptr && speaker->InCombat());
  if (combat && row.combatChatter == 0 && (flags & kChatterEventAllowedInCombat) == 0) held = true;
  if (held) return false;
  // The player as speaker has no NPC check to pass. The null test keeps a missing speaker from
  // matching a missing player.
  if ((speaker != nullptr && speaker == player) || AlwaysPasses(row.chatterHash)) return true;
  NPC* npc = Framework::_QueryInterface<NPC>(speaker, NPC::kInterfaceId);
  // A speaker without the NPC interface has nothing more to ask, so the filter and combat results
  // above decide.
  if (npc == nullptr) return true;
  return npc->AbleToChatterNow(player, row.combatChatter != 0 || (flags & kChatterEventAsCombat) != 0,
                               (flags & 0x10) != 0, (flags & 0x80) != 0);
}

void ChatterEvent_StartFilterPrePlaybackSuccess(std::uint32_t ce) { StartFilter(ce, false); }

void ChatterEvent_StartFilterPostPlaybackSuccess(std::uint32_t ce) { StartFilter(ce, true); }

// Ends all running filters but keeps their lengths. The extra last row is left out and keeps its
// -1.
void ChatterEvent_InitFilterTime() {
  for (std::uint32_t i = 0; i < eCHATTER_MESSAGE_MAX; ++i) chattereventinfo[i].fNextTime = 0.0f;
}

// The packet's section is found by this id, so it has to stay the hash of the class name.
static_assert(ChatterEventFilterConfig::kClassId == Common::HashString_SDBM("ChatterEventFilterConfig"));

std::int32_t ChatterEventFilterConfig::HandleAttributePacket(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    // The command id is itself the event number, so a packet may tune a few events in any order
    // and leave the other lengths alone.
    const std::uint32_t ce = it->GetCommandId();
    // Only event rows are tuned: a larger id would write past the table.
    if (ce >= eCHATTER_MESSAGE_MAX) continue;
    const float seconds = it->GetAs_f32();
    // Zero and negative lengths both become the exact marker: 2.5 is kept, while 0 or -3 is stored
    // as -1 and switches the filter off.
    chattereventinfo[ce].fTimeFilter = seconds > 0.0f ? seconds : kNoFilter;
    if (seconds > 0.0f) {
      ChatterPlaybackManager::ReportChannel().Print("Chatter: event %u repeats after %.1f s at the earliest\n", ce,
                                                    static_cast<double>(seconds));
    } else {
      ChatterPlaybackManager::ReportChannel().Print("Chatter: event %u is not filtered\n", ce);
    }
  }
  // Next times were computed with the old lengths. An event held until 17.0 s and now cut to one
  // second would otherwise still wait until then. This also frees events the packet did not name.
  ChatterEvent_InitFilterTime();
  return 1;
}

bool ChatterEventFilterConfig::ClassHandler(std::uint32_t, const Common::guid128_t&, std::uint32_t,
                                            const PXD::CAttributePacket& packet, std::uint32_t operation) {
  // Operations 0 and 1 both apply the packet; a higher one is reported as not handled and leaves
  // the table unchanged.
  if (operation > 1) return false;
  HandleAttributePacket(packet);
  return true;
}

}  // namespace TULM::Modules
