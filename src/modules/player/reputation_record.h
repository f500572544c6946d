#pragma once
// The reputation tracker's save record: 316 bytes of big-endian 32-bit words,
// the version (1), the entry count (77), then for each reputation event its
// age in seconds at the time of the save, or 0x0FFFFFFF when it never
// happened. The tracker writes and reads it through these two functions;
// qmtool's save-point dump decodes the block with the same reader.
#include <cstdint>

#include "foundation/endian.h"

namespace TULM::Modules::ReputationRecord {

inline constexpr std::uint32_t kPersistKey = 0xDED51537;
inline constexpr std::uint32_t kNumEvents = 77;
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::uint32_t kVersionOffset = 0, kNumEntriesOffset = 4, kAgesOffset = 8;
inline constexpr std::uint32_t kSize = kAgesOffset + 4 * kNumEvents;
inline constexpr std::int32_t kNever = 0x0FFFFFFF;

// The events' names, by event number.
inline constexpr const char* kEventNames[kNumEvents] = {
    "KILL_WOMAN", "KILL_COP", "LEVEL_FOUR_HEAT_THRESHOLD", "LEVEL_THREE_VENDETTA_VS_TWO_FAMILIES_THRESHOLD",
    "KILLED_F2F_MERCHANT", "BLOW_UP_STUFF", "CRAZY_DRIVING", "STEAL_VEHICLE", "TRUCK_HIJACKED", "BANK_HEIST_FAILED",
    "EXCESSIVE_PLAYER_BRUISING", "MOB_WAR_STARTED", "CREW_KEEPS_DYING", "HEALTH_BELOW_10_PERCENT",
    "ENTER_NEW_NEIGHBORHOOD", "TALK_TO_PEDS", "BRIBE_A_COP", "KILL_A_THUG", "TAKE_OVER_A_RACKET", "COMPLETE_HIT",
    "COMPLETE_FAVOR", "USE_BLACK_MARKET", "STOP_MOB_WAR", "WAREHOUSE_TAKEN_OVER", "COMPOUND_TAKEN_OVER",
    "BANK_HEIST_SUCCESSFUL", "PAYDAY", "PAYDAY_LARGE", "FIGHT_CLUB_WON", "NEW_FIREARM_PURCHASED", "CHANGE_IN_PELVAN",
    "CHANGE_IN_CLOTHING_POSITIVE", "CHANGE_IN_CLOTHING_NEGATIVE", "DRUG_FRONTS_BOMBED", "PROMOTION_ENFORCER",
    "PROMOTION_ASSOCIATE", "PROMOTION_SOLDIER", "PROMOTION_CAPO", "PROMOTION_UNDERBOSS", "PROMOTION_DON",
    "PROMOTION_DON_NY", "MISSION_END_OF_T3", "MISSION_END_OF_S2", "MISSION_END_OF_S3", "MISSION_END_OF_S4",
    "MISSION_END_OF_R4", "MISSION_END_OF_S7", "MISSION_END_OF_S9", "MISSION_END_OF_V17", "MISSION_END_OF_S12",
    "MISSION_END_OF_W1", "HIT_END_OF_HIT01", "HIT_END_OF_HIT07", "HIT_END_OF_HIT08", "HIT_END_OF_HIT10",
    "HIT_END_OF_HIT11", "HIT_END_OF_HIT16", "HIT_END_OF_HIT20", "HIT_END_OF_HIT21", "GARBUTO_HIT_UNLOCKED",
    "MORVANE_HIT_UNLOCKED", "HALVICK_HIT_UNLOCKED", "AMBROGI_HIT_UNLOCKED", "DOSTENE_HIT_UNLOCKED",
    "QUENZO_HIT_UNLOCKED", "FAVOR_UNLOCKED", "ASSOCIATE_GATE_READY", "SOLDIER_GATE_READY", "CAPO_GATE_READY",
    "UNDERBOSS_GATE_READY", "RUBECCA_HIT_COMPLETE", "PELIZZO_HIT_COMPLETE", "OSTARRO_HIT_COMPLETE",
    "MALDESSI_HIT_COMPLETE", "DUNMARO_HIT_COMPLETE", "AVT_COMPLETE", "BANK_CAR_UNLOCKED",
};

// Writes the record into `out` (kSize bytes).
inline void Write(const std::int32_t (&ages)[kNumEvents], std::uint8_t* out) {
  KZ::Endian::big_put(out + kVersionOffset, kVersion, 4);
  KZ::Endian::big_put(out + kNumEntriesOffset, kNumEvents, 4);
  for (std::uint32_t i = 0; i < kNumEvents; ++i)
    KZ::Endian::big_put(out + kAgesOffset + 4 * i, static_cast<std::uint32_t>(ages[i]), 4);
}

// Reads the ages of a record of exactly kSize bytes with version 1 and 77
// entries; false, leaving `ages` alone, for anything else.
inline bool Read(const void* data, std::uint32_t size, std::int32_t (&ages)[kNumEvents]) {
  if (data == nullptr || size != kSize) return false;
  const auto* in = static_cast<const std::uint8_t*>(data);
  if (KZ::Endian::big_get(in + kVersionOffset, 4) != kVersion) return false;
  if (KZ::Endian::big_get(in + kNumEntriesOffset, 4) != kNumEvents) return false;
  for (std::uint32_t i = 0; i < kNumEvents; ++i)
    ages[i] = static_cast<std::int32_t>(KZ::Endian::big_get(in + kAgesOffset + 4 * i, 4));
  return true;
}

}  // namespace TULM::Modules::ReputationRecord
