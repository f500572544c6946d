// The game car's sections: the car's own (commands 0 to 79), its damage
// half's, the class-wide collision tuning's and the player's driving tuning's, with the names descriptions
// and dumps call them and the kind of value each takes (vectors are three
// floats, bools and cover selectors words).
#include <iterator>

#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

namespace {

using K = CommandName::Kind;

// Each row carries its number explicitly, and that number is what goes into a packet; the name is
// the key for lookups, so renaming a row breaks callers that spell the old name. The numbered
// groups run in step: coverN is 14 + N, coverConeN is 22 + N and coverTypeN is 28 + N, so cover5
// is 19, coverCone5 is 27 and coverType5 is 33. Types exist for 4 to 7, as 30 and 31 are taken by
// frontCoverStanding and rearCoverCrouch.
constexpr CommandName kWhiteboxCarCommands[] = {
    {0, "createPriority", K::kWord},
    {1, "extraCameraPitch", K::kFloat},
    {2, "extraCameraDistance", K::kFloat},
    {3, "seatFrontLeftBone", K::kText},
    {4, "seatFrontRightBone", K::kText},
    {5, "seatRearLeftBone", K::kText},
    {6, "seatRearRightBone", K::kText},
    {7, "doorFrontLeftBone", K::kText},
    {8, "doorFrontRightBone", K::kText},
    {9, "doorRearLeftBone", K::kText},
    {10, "doorRearRightBone", K::kText},
    {11, "blocker0", K::kFloat},
    {12, "blocker1", K::kFloat},
    {13, "blocker2", K::kFloat},
    {14, "cover0", K::kFloat},
    {15, "cover1", K::kFloat},
    {16, "cover2", K::kFloat},
    {17, "cover3", K::kFloat},
    {18, "cover4", K::kFloat},
    {19, "cover5", K::kFloat},
    {20, "cover6", K::kFloat},
    {21, "cover7", K::kFloat},
    {22, "coverCone0", K::kFloat},
    {23, "coverCone1", K::kFloat},
    {24, "coverCone2", K::kFloat},
    {25, "coverCone3", K::kFloat},
    {26, "coverCone4", K::kFloat},
    {27, "coverCone5", K::kFloat},
    {28, "coverCone6", K::kFloat},
    {29, "coverCone7", K::kFloat},
    {30, "frontCoverStanding", K::kWord},
    {31, "rearCoverCrouch", K::kWord},
    {32, "coverType4", K::kWord},
    {33, "coverType5", K::kWord},
    {34, "coverType6", K::kWord},
    {35, "coverType7", K::kWord},
    {36, "lightSmokeVFX", K::kGuid},
    {37, "darkSmokeVFX", K::kGuid},
    {38, "burnVFX", K::kGuid},
    {39, "explodeVFX", K::kGuid},
    {40, "carBombVFX", K::kGuid},
    {41, "exhaustVFX", K::kGuid},
    {42, "wreckedSmallImpactVFX", K::kGuid},
    {43, "wreckedMediumImpactVFX", K::kGuid},
    {44, "wreckedLargeImpactVFX", K::kGuid},
    {45, "lightSmokeThreshold", K::kFloat},
    {46, "darkSmokeThreshold", K::kFloat},
    {47, "burnThreshold", K::kFloat},
    {48, "wreckedSmallImpactThreshold", K::kFloat},
    {49, "wreckedMediumImpactThreshold", K::kFloat},
    {50, "wreckedLargeImpactThreshold", K::kFloat},
    {51, "pedImpactVFX", K::kGuid},
    {52, "pedImpactDelayTime", K::kFloat},
    {53, "stealable", K::kWord},
    {54, "msgTurnStealableOn", K::kText},
    {55, "msgTurnStealableOff", K::kText},
    {56, "controllingFamily", K::kWord},
    {57, "damageFleeChance", K::kFloat},
    {58, "msgForcePlayerExit", K::kText},
    {59, "msgBelowMinHealth", K::kText},
    {60, "minHealthThreshold", K::kFloat},
    {61, "msgExplode", K::kText},
    {62, "pipTargetingParameters", K::kGuid},
    {63, "playerDamageEmptiesCar", K::kWord},
    {64, "hasSiren", K::kWord},
    {65, "avoidStreetMessageInterval", K::kFloat},
    {66, "policeLightVFX", K::kGuid},
    {67, "fullDamageRadius", K::kFloat},
    {68, "explosionDamageRadius", K::kFloat},
    {69, "explosionDamageValue", K::kFloat},
    {70, "gameplayFlags", K::kWord},
    {71, "tint", K::kText},
    {72, "playerMaxSteeringAngle", K::kFloat},
    {73, "handBrakeFrontWheelViscosityFriction", K::kFloat},
    {74, "handBrakeRearWheelViscosityFriction", K::kFloat},
    {75, "handBrakeCollisionSpinDampening", K::kFloat},
    {76, "handBrakeResetTime", K::kFloat},
    {77, "handBrakeFrontWheelFriction", K::kFloat},
    {78, "handBrakeRearWheelFriction", K::kFloat},
    {79, "handBrakeTorqueRollFactor", K::kFloat},
};
// Stops the build when a row is lost or added. It counts rows and does not compare their numbers,
// so a reordered or renumbered table of 80 rows still passes; check the numbers by eye after an
// edit.
static_assert(std::size(kWhiteboxCarCommands) == 80, "the car's commands 0 to 79");

// Numbers start again from 0 in each section, so 0 is health here but createPriority in the car's
// own section; a number means nothing without its section. Of the thresholds here,
// scrapeOccurrenceThreshold is the one that takes a word, the others take floats.
constexpr CommandName kVehicleDamageCommands[] = {
    {0, "health", K::kFloat},
    {1, "verySlowThreshold", K::kFloat},
    {2, "slowThreshold", K::kFloat},
    {3, "mediumThreshold", K::kFloat},
    {4, "fleeHealthThreshold", K::kFloat},
    {5, "scrapeOccurrenceThreshold", K::kWord},
    {6, "scrapeSpeedThreshold", K::kFloat},
    {7, "scrapeVFX", K::kGuid},
};

// Three rows to a line, numbered across and then down. All nine values are floats, the limits
// included, so a whole number such as 50 still has to be written as a float.
constexpr CommandName kPlayerVehicleDamageModifierCommands[] = {
    {0, "speedExponent", K::kFloat},      {1, "massExponent", K::kFloat},       {2, "minPercentage", K::kFloat},
    {3, "maxPercentage", K::kFloat},      {4, "minDamage", K::kFloat},          {5, "maxDamage", K::kFloat},
    {6, "damageScale", K::kFloat},        {7, "maxCharacterDamage", K::kFloat}, {8, "maxPlayerDamage", K::kFloat},
};

// The brake settings 10 to 13 have near twins in the car's own section, 73 to 76, whose names
// begin with handBrake. They are separate commands in separate sections, so a change to one set
// does not touch the other.
constexpr CommandName kPlayerWheeledVehicleDriverCommands[] = {
    {0, "controllerDeadZone", K::kFloat},
    {1, "initialSteeringSlope", K::kFloat},
    {2, "steeringSlopeChangePointX", K::kFloat},
    {3, "maxSpeedWithFullSteering", K::kFloat},
    {4, "autoRestSpeed", K::kFloat},
    {5, "autoReverse", K::kWord},
    {6, "controllerConfig", K::kGuid},
    {7, "extraTimeToGetOutOfExplodingCar", K::kFloat},
    {8, "steeringOutwardRate", K::kFloat},
    {9, "steeringInwardRate", K::kFloat},
    {10, "brakeFrontWheelViscosityFriction", K::kFloat},
    {11, "brakeRearWheelViscosityFriction", K::kFloat},
    {12, "brakeCollisionSpinDampening", K::kFloat},
    {13, "brakeResetTime", K::kFloat},
};

// The AI car's section; command 0 is a bool read from its first byte
// (0x01000000 for true as a word).
constexpr CommandName kAICarBehaviorCommands[] = {
    {0, "initiallyParked", K::kWord},
    {1, "aggressiveTurnFactor", K::kFloat},
    {2, "secondsToFullBrake", K::kFloat},
    {3, "secondsToFullAccelerator", K::kFloat},
    {4, "sightingRadius", K::kFloat},
    {5, "sightingAngle", K::kFloat},
};

// The model is a word, not a guid or a name; the effect and the two honk scripts are guids, which
// refer to other resources by id.
constexpr CommandName kCarAudioCommands[] = {
    {0, "model", K::kWord},
    {1, "hitSuspThresh", K::kFloat},
    {2, "wheelHitVFX", K::kGuid},
    {3, "aiHonkAudioScript", K::kGuid},
    {4, "playerHonkAudioScript", K::kGuid},
};

// The two rpm limits are words while the pitches, speeds and volumes are floats, and mixing them
// up changes the value completely: 800 is 0x00000320 as a word but 0x44480000 as a float.
constexpr CommandName kSimpleCarAudioCommands[] = {
    {0, "engineLoop", K::kGuid},          {1, "minRpm", K::kWord},
    {2, "minRpmPitch", K::kFloat},        {3, "maxRpm", K::kWord},
    {4, "maxRpmPitch", K::kFloat},        {5, "engineStart", K::kGuid},
    {6, "tireSkidLow", K::kGuid},         {7, "tireSkidMed", K::kGuid},
    {8, "tireSkidHigh", K::kGuid},        {9, "engineLoadHeadSpace", K::kFloat},
    {10, "tireHum", K::kGuid},            {11, "minTireHumSpeed", K::kFloat},
    {12, "maxTireHumSpeed", K::kFloat},   {13, "minTireHumPitch", K::kFloat},
    {14, "maxTireHumPitch", K::kFloat},   {15, "minTireHumVolume", K::kFloat},
    {16, "maxTireHumVolume", K::kFloat},
};

// A single row, still kept as an array so that it can be listed through std::begin and std::end
// like the other tables.
constexpr CommandName kComplexCarAudioLibraryCommands[] = {
    {0, "module", K::kGuid},
};

// The vehicle brain's section; bools are words (non-zero for true); the
// waypoint is a matrix of sixteen floats.
constexpr CommandName kVehicleBrainCommands[] = {
    {0, "drivingAttributes", K::kGuid},     {1, "brainType", K::kWord},
    {2, "targetVehicle", K::kGuid},         {3, "teleportEnabled", K::kWord},
    {4, "firingArc", K::kFloat},            {5, "chaseOffsetMoveRate", K::kFloat},
    {6, "chaseOffsetMoveMax", K::kFloat},   {7, "chaseOffsetTransitionTime", K::kFloat},
    {9, "flag9", K::kWord},                 {10, "waypoint", K::kFloat},
    {11, "forceRearShooter", K::kWord},     {12, "noRearShooter", K::kWord},
};

// aggressiveTurnFactor is command 2 here and command 1 in the AI car's section, which is why a
// lookup needs the section name as well. DrivingAttributesPacket writes all five of these
// commands.
constexpr CommandName kDrivingAttributesCommands[] = {
    {0, "speedLimitFraction", K::kFloat}, {1, "turnSpeedLimitFraction", K::kFloat},
    {2, "aggressiveTurnFactor", K::kFloat}, {3, "startTurnDistance", K::kFloat},
    {4, "avoidDynamicObstacles", K::kWord},
};

// The car's sequence: the speed in miles per hour, the arrival threshold as
// a radius.
constexpr CommandName kVehicleScriptedSequenceCommands[] = {
    {0, "speedRegulationType", K::kWord}, {1, "pathingSpeed", K::kFloat},
    {2, "vehicleSequenceFlags", K::kWord}, {3, "interruptFlags", K::kWord},
    {4, "targetState", K::kWord},          {5, "refObj", K::kGuid},
    {6, "positionReachedThreshold", K::kFloat},
};

// Joins each section name to its table as a begin and end pair, the end being one past the last
// row, so rows added to a table are picked up without a change here. A new table has to be entered
// here to be reachable from outside, because the arrays are local to this source. The names must
// equal the section names that the packet writers look up, such as "VehicleBrain". A row's
// position is not its number: the brain's table has twelve rows but skips 8, so flag9 sits at
// index 8 and noRearShooter, command 12, at index 11.
const CommandNameList kLists[] = {
    {"VehicleBrain", std::begin(kVehicleBrainCommands), std::end(kVehicleBrainCommands)},
    {"DrivingAttributes", std::begin(kDrivingAttributesCommands), std::end(kDrivingAttributesCommands)},
    {"VehicleScriptedSequence", std::begin(kVehicleScriptedSequenceCommands),
     std::end(kVehicleScriptedSequenceCommands)},
    {"AICarBehavior", std::begin(kAICarBehaviorCommands), std::end(kAICarBehaviorCommands)},
    {"WhiteboxCar", std::begin(kWhiteboxCarCommands), std::end(kWhiteboxCarCommands)},
    {"VehicleDamage", std::begin(kVehicleDamageCommands), std::end(kVehicleDamageCommands)},
    {"PlayerVehicleDamageModifier", std::begin(kPlayerVehicleDamageModifierCommands),
     std::end(kPlayerVehicleDamageModifierCommands)},
    {"PlayerWheeledVehicleDriver", std::begin(kPlayerWheeledVehicleDriverCommands),
     std::end(kPlayerWheeledVehicleDriverCommands)},
    {"CarAudio", std::begin(kCarAudioCommands), std::end(kCarAudioCommands)},
    {"SimpleCarAudio", std::begin(kSimpleCarAudioCommands), std::end(kSimpleCarAudioCommands)},
    {"ComplexCarAudioLibrary", std::begin(kComplexCarAudioLibraryCommands),
     std::end(kComplexCarAudioLibraryCommands)},
};

}  // namespace

// Gives other sources access to the tables above. The number of lists, eleven at present, is
// stored through count, which must not be null because it is written without a test. It is the
// number of sections, not of commands; each list carries its own range of rows.
const CommandNameList* VehicleCommandLists(std::size_t* count) {
  *count = std::size(kLists);
  // Points at the first element of a static array, so the caller must not free it and may keep it
  // for the life of the program.
  return kLists;
}

}  // namespace quillmoor::writers
