/*
 * Turns a Player command id into its name and value kind without a full table of 238 rows.
 * PlayerCommandOf walks the id ranges upwards: irregular names come from three string tables,
 * while numbered families are built from a prefix and an offset. Kinds are chosen by id,
 * separately from the names, so a change to a table's order needs the matching id tests changed
 * too.
 */
#pragma once
// The commands of the "Player" attribute section (ids 0 to 237): the name of
// each command and the kind of value it carries, for writers and dumps.
#include <array>
#include <cstdint>
#include <string>

namespace quillmoor::writers {

enum class PlayerCommandKind { kWord, kFloat, kText, kGuid };

struct PlayerCommand {
  std::string name;
  PlayerCommandKind kind;
};

// One more than the highest id. It bounds the last range in PlayerCommandOf, whose tail table must
// hold exactly the ids from 216 up to it.
inline constexpr std::uint32_t kNumPlayerCommands = 238;

// The command's name and kind; commands above 237 have none (empty name).
inline PlayerCommand PlayerCommandOf(std::uint32_t id) {
  using K = PlayerCommandKind;
  // Indexed by the id itself, so position is meaning: an entry inserted in the middle would rename
  // every later one and part it from its kind.
  static constexpr const char* kNamed[] = {
      // 0 to 65
      "crouched", "controllerConfiguration", "muteVibration", "chaseCamera", "drivingCamera", "targetingCamera",
      "meleeCamera", "wallCoverCamera", "railShootingCamera", "lockedOnRailShootingCamera", "freeAimCamera",
      "advertiseForMicrophone", "doorAudioFactor", "windowAudioFactor", "grabbedFallDownHitMin", "trackMaxAngle",
      "trackMaxDistance", "trackOffsetNear", "trackOffsetMid", "trackOffsetFar", "trackBlendTime",
      "attackRecoveryTimeLength", "minAttackSpeedPercent", "strangleBreakerDamageAmount",
      "strangleBreakerTimeInterval", "strangleShakeBlendLimit", "minPlayerRespawnHealth", "gunDamageFamily2",
      "gunDamageFamily3", "gunDamageFamily4", "gunDamageFamily5", "gunDamageFamily6", "gunDamageFamily7",
      "ammoPickupMultiplier", "damageFromPlayerMultiplier", "damageFromNPCMultiplier",
      "offCameraGunDamageMultiplier", "lightShakeVelocity", "lightShakeAmplitude", "lightShakeNoise",
      "lightShakeDuration", "mediumShakeVelocity", "mediumShakeAmplitude", "mediumShakeNoise",
      "mediumShakeDuration", "heavyShakeVelocity", "heavyShakeAmplitude", "heavyShakeNoise", "heavyShakeDuration",
      "engageTimeout", "minRotDegPerSec", "maxRotDegPerSec", "minRotDegPerSecCrouch", "maxRotDegPerSecCrouch",
      "rotSpeedMult", "transitionTime", "slowdownPercentage", "viewTurnAnims", "strafeCloseRangeMin",
      "strafeCloseRangeMax", "strafeCloseRangeRate", "meleeTargetingStrafeRangeStart",
      "meleeTargetingStrafeRangeStop", "constrainMoveAngle", "ambientIdleThreshold", "ambientIdleRepeatThreshold",
  };
  // Indexed by id - 143; all forty entries share the float kind.
  static constexpr const char* kLate[] = {
      // 143 to 182
      "reputationChatterProbability", "reputationNeutralChatterProbability", "stunTime", "kneelTime", "koTime",
      "fatigueTime", "sprintTime", "f2fPressureRecoveryTime", "targetCamBlendIn", "targetCamBlendOut",
      "targetCamMinDist", "targetCamMaxDist", "meleeCamBlendIn", "meleeCamBlendOut", "vehicleAngle",
      "vehicleDistance", "hijackAngle", "hijackDistance", "bombableVehicleAngle", "bombableVehicleDistance",
      "itemAngle", "itemDistance", "wallWalkEngageRange", "wallWalkEngageAngle", "wallWalkSurfaceDistance",
      "wallWalkCornerDistance", "holdThrowEngageRange", "holdThrowEngageAngle", "holdThrowSurfaceDistance",
      "slamEngageRange", "slamForwardEngageAngle", "slamForwardSurfaceDistance", "slamSidewaysEngageAngle",
      "slamSidewaysSurfaceDistance", "maxVaultAngle", "maxVaultDist", "lowRpmRumbleRange", "mediumRpmRumbleRange",
      "highRpmRumbleRange", "gunDamageVsPlayerVehicle",
  };
  static constexpr const char* kTail[] = {
      // 216 to 237
      "disablePlayerMessage", "enablePlayerMessage", "gangsterDeathScoreEvent", "gangsterStunScoreEvent",
      "lawDeathScoreEvent", "lawStunScoreEvent", "saveAndRemoveInventoryMessage", "restoreInventoryMessage",
      "removeInventoryMessage", "fatherModel", "fatherAnimation", "crewMaxOutOfRangeTimeLimit",
      "crewMaxOutOfRangeDistance", "crewTeleportDistFromPlayer", "responseTeamNPCList", "responseTeamVehicle",
      "responseTeamCrewThresholdTimer", "responseTeamCrewThresholdPrice", "responseTeamCrewThresholdWages",
      "nearbyDisturbancePlayerRange", "nearbyDisturbanceNPCRange", "nearbyDisturbanceMaxTime",
  };
  // Catches a dropped or added entry at compile time, but not two entries swapped. The sizes match
  // the ranges below: 0 to 65, 143 to 182 and 216 to 237.
  static_assert(std::size(kNamed) == 66 && std::size(kLate) == 40 && std::size(kTail) == 22);
  if (id < 66) {
    // Float is the default here and the tests below pick out the exceptions; their ids do not
    // overlap, so their order does not matter.
    K kind = K::kFloat;
    if (id == 0 || id == 2 || id == 14 || id == 57) kind = K::kWord;
    if (id == 1 || (id >= 3 && id <= 10)) kind = K::kGuid;
    if (id == 11) kind = K::kText;
    return {kNamed[id], kind};
  }
  // From here each test relies on the earlier returns for its lower bound. Reordering them would
  // let the unsigned subtraction wrap. Ids 66 to 142 give suffixes 0 to 76.
  if (id <= 142) return {"reputationTimeout" + std::to_string(id - 66), K::kFloat};
  if (id <= 182) return {kLate[id - 143], K::kFloat};
  if (id <= 193) return {"allWeaponsCheat" + std::to_string(id - 183), K::kGuid};
  if (id <= 200) return {"bribeProp" + std::to_string(id - 194), K::kGuid};
  if (id <= 215) {
    // Three levels of five entries, with levels counted from 2. Id 208 gives n = 7, so level 2 + 1
    // and entry 2: "gunUpgradeCheatLevel3_2".
    const std::uint32_t n = id - 201;
    return {"gunUpgradeCheatLevel" + std::to_string(2 + n / 5) + "_" + std::to_string(n % 5), K::kGuid};
  }
  if (id < kNumPlayerCommands) {
    const std::uint32_t n = id - 216;
    K kind = K::kFloat;
    // These tests use the offset n, not the id: id 231 is n = 15, "responseTeamVehicle", a GUID.
    if (n <= 1 || (n >= 6 && n <= 8)) kind = K::kText;
    if (n >= 2 && n <= 5) kind = K::kWord;
    if (n == 9 || n == 10 || n == 14 || n == 15) kind = K::kGuid;
    return {kTail[n], kind};
  }
  // The kind is only a filler here, so callers must recognise an unknown id by its empty name.
  return {"", K::kWord};
}

}  // namespace quillmoor::writers
