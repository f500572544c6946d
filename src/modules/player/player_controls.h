#pragma once
// The player's controller-event and vibration-profile tables: the name hashes
// the player's machines ask the controller manager and the shock manager
// about, by small index.
#include <cstdint>

namespace TULM::Modules {

inline constexpr int kNumPlayerEvents = 93;
// Entries 0 to 39 are profiles; entry 40 is never a profile and stays 0.
inline constexpr int kNumPlayerVibrations = 41;
inline constexpr int kNumPlayerVibrationProfiles = 40;

// The free-aim toggle event, asked for by hash (it has no table row).
inline constexpr std::uint32_t kFreeAimToggleEventHash = 0x105F7B21;

// Controller event hashes in table order.
inline constexpr std::uint32_t kPlayerEventHashes[kNumPlayerEvents] = {
    0x46F5C7B4, 0x2EA23635, 0x9984AC3A, 0x3E6766E1, 0x38E09B5A, 0x2A1213D2, 0x00ACD12C, 0x00ACD12D, 0x00ACD12E,
    0x65381879, 0x929CC582, 0x6964D45F, 0x1AFD5934, 0x2716A413, 0x01F3CC3F, 0xC6AF4E62, 0x882501B7, 0x943E4C96,
    0xD86840AD, 0xB5DA3B61, 0xF8675CF1, 0xD0786952, 0x2527F6B1, 0xE8DEB871, 0xF0C1FC8C, 0xA97FB840, 0xFB64381B,
    0xA56AA9B8, 0xA56AA9B9, 0xA56AA9BA, 0xC261E505, 0x82AC65FA, 0x250D95E7, 0xDB67219B, 0xDEA6D2B4, 0xB67819CC,
    0x015A5966, 0x54EFFED1, 0xC5D97129, 0xA093EF5A, 0x22B777B2, 0x2D405DC1, 0xD2AF9C82, 0x800DA4B3, 0x800DA4B4,
    0x041091FA, 0x5A445D22, 0x76746DAE, 0xA4F046DE, 0x0AD2B465, 0x1AF85C41, 0x553D204D, 0x2A2EE5B8, 0x82EEA6C8,
    0x9D329FA8, 0x9DAF1A4D, 0xE88B7506, 0x9BBBEB7F, 0xC6CF582D, 0xABD9ED47, 0x79E31004, 0xCD01176A, 0x16263C26,
    0x9BD1F2AC, 0x688E990C, 0xA445C22E, 0x26B9D213, 0xB5C5A914, 0x336622D6, 0xF29FE9BA, 0x483B28C0, 0x32E5D7C2,
    0x0B42D906, 0x645A1CEA, 0x7FC16C7C, 0xED755E6F, 0xB04FE1EA, 0x5C32325A, 0x34CBEE29, 0x82F62315, 0xB815AFE4,
    0xB3B73CD0, 0xE8D6C99F, 0x784E716E, 0x784E716F, 0xA8EABB7F, 0x9F5AAE44, 0xED1CBA49, 0x6D383DD8, 0x615AE10C,
    0xB163863D, 0x38FC1EC0, 0xA49B5149,
};

// Event names where the data gives one; null where only the hash is known.
inline constexpr const char* kPlayerEventNames[kNumPlayerEvents] = {
    "idle", "walk_run", "sprint", nullptr, nullptr, "vault", "QuickAttackA", "QuickAttackB", "QuickAttackC", nullptr,
    "ChargeAttackRightStart", "ChargeAttackRightHold", nullptr, "ChargeAttackRightFinish", nullptr, nullptr, nullptr,
    nullptr, "block", "BlockIdle", "BlockDodgeLeft", "BlockDodgeRight", "BlockDodgeBack", nullptr, "Grab", "GrabIdle",
    "GrabRelease", "GrabQuickAttackA", "GrabQuickAttackB", "GrabQuickAttackC", nullptr, "GrabChargeAttackStart",
    "GrabChargeAttackHold", "GrabChargeAttackFinish", nullptr, "GrabPullup", nullptr, "GrabMoveForwardsRight",
    "GrabMoveBackwardsRight", "GrabMoveBackwardsLeft", "GrabMoveForwardsLeft", "GrabThrowLeft", "GrabThrowRight",
    nullptr, nullptr, "garotteGrab", nullptr, "garottePullup", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, "F2FActivate", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "F2FDeactivate", "activate", "Deactivate", nullptr, "useItem", "revealItem", "concealItem", "nextitem",
    "previousitem", "targetLock", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "SummonResponseTeamCrew", nullptr,
};

// Vibration profile hashes in table order (40 profiles).
inline constexpr std::uint32_t kPlayerVibrationHashes[kNumPlayerVibrationProfiles] = {
    0xFE451260, 0x20C508CB, 0x3191F9D1, 0x8543EDED, 0xE8170D13, 0x3C1DA0F0, 0x53FC0610, 0xD0910886,
    0xAFE130E7, 0xD21E7820, 0x9AAA232E, 0x8DF5DA1E, 0x704F0D05, 0x911CE631, 0x5A501DFB, 0xA37CD31A,
    0x53698B6B, 0x201CA3FA, 0xB315D1E8, 0x7FC8EA77, 0xE2D8CA3D, 0xAF8BE2CC, 0x3E484796, 0x0AFB6025,
    0xDA00FF46, 0xA6B417D5, 0xEFA95C36, 0xBC5C74C5, 0x2AF84DD8, 0x491364B1, 0xCC70D532, 0xF0BD5FFB,
    0xB8B5BDD6, 0x8184171D, 0x650BC395, 0x019C8608, 0x9CE37D63, 0x291312A6, 0x159D6273, 0x6DCE9423,
};

// Fixed uses of vibration entries.
enum PlayerVibration : int {
  VIBRATION_HIT_LIGHT = 0,
  VIBRATION_HIT_MEDIUM = 1,
  VIBRATION_HIT_HEAVY = 2,
  VIBRATION_SPECIAL_GUN = 29,
  VIBRATION_CAR_EXPLODES = 31,
  VIBRATION_ENTER_VEHICLE = 32,
  VIBRATION_VEHICLE_DAMAGE = 33,
  VIBRATION_ENGINE_LOW = 36,
  VIBRATION_ENGINE_MEDIUM = 37,
  VIBRATION_ENGINE_HIGH = 38,
};

// The vibration entry that an attack landing at a collision location plays
// (locations 0 to 9), or -1 for none.
inline int AttackVibrationIndex(int attackCollLoc) {
  constexpr int kByLocation[10] = {16, 18, 20, 22, 20, 22, 24, 16, 18, 26};
  return attackCollLoc >= 0 && attackCollLoc < 10 ? kByLocation[attackCollLoc] : -1;
}

}  // namespace TULM::Modules
