// The NPC combat designer classes' sections and those of the placed NPC
// objects (interesting objects, their filter, scripted sequences): each
// command with the name descriptions and dumps call it and the kind of
// value it carries (the one-byte switches are words whose first byte holds
// the value).
#include <iterator>

#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

namespace {

using K = CommandName::Kind;

// Hearing ranges (metres) and alert values by AI sound type, then the
// process-wide combat tuning.
constexpr CommandName kNPCCombatConstantsCommands[] = {
    {0, "gunshotMaxRange", K::kFloat},
    {1, "gunshotMinRange", K::kFloat},
    {2, "explosionMaxRange", K::kFloat},
    {3, "explosionMinRange", K::kFloat},
    {4, "doorMaxRange", K::kFloat},
    {5, "doorMinRange", K::kFloat},
    {6, "machineMaxRange", K::kFloat},
    {7, "machineMinRange", K::kFloat},
    {8, "breakingItemMaxRange", K::kFloat},
    {9, "breakingItemMinRange", K::kFloat},
    {10, "movementMaxRange", K::kFloat},
    {11, "movementMinRange", K::kFloat},
    {12, "impactMaxRange", K::kFloat},
    {13, "impactMinRange", K::kFloat},
    {14, "voiceMaxRange", K::kFloat},
    {15, "voiceMinRange", K::kFloat},
    {16, "painMaxRange", K::kFloat},
    {17, "painMinRange", K::kFloat},
    {18, "deathMaxRange", K::kFloat},
    {19, "deathMinRange", K::kFloat},
    {20, "fightingMaxRange", K::kFloat},
    {21, "fightingMinRange", K::kFloat},
    {22, "alertMaxRange", K::kFloat},
    {23, "alertMinRange", K::kFloat},
    {24, "reloadMaxRange", K::kFloat},
    {25, "reloadMinRange", K::kFloat},
    {26, "gunshotAlertValue", K::kFloat},
    {27, "explosionAlertValue", K::kFloat},
    {28, "doorAlertValue", K::kFloat},
    {29, "machineAlertValue", K::kFloat},
    {30, "breakingItemAlertValue", K::kFloat},
    {31, "movementAlertValue", K::kFloat},
    {32, "impactAlertValue", K::kFloat},
    {33, "voiceAlertValue", K::kFloat},
    {34, "painAlertValue", K::kFloat},
    {35, "deathAlertValue", K::kFloat},
    {36, "fightingAlertValue", K::kFloat},
    {37, "alertAlertValue", K::kFloat},
    {38, "reloadAlertValue", K::kFloat},
    {39, "alertDropTime", K::kFloat},
    {40, "combatReactionTime", K::kFloat},
    {41, "fearDecreaseTime", K::kFloat},
    {42, "initiativeRiseTime", K::kFloat},
    {43, "frustrationLevel", K::kWord},
    {44, "rightCornerOffset", K::kFloat},
    {45, "leftCornerOffset", K::kFloat},
    {46, "coverStrafeUse", K::kFloat},
    {47, "coverStrafeDistance", K::kFloat},
    {48, "supporterMinDistance", K::kFloat},
    {49, "supporterMaxDistance", K::kFloat},
};

// The first value of a row is the command's number, not its position. Numbers 0 and 8 have no row,
// so number 7 is at index 6 and number 9 at index 7; code that indexed the table by number would
// get the wrong name. The burst entries start at [1], with no row for [0]. A name is unique only
// within its own table: initiativeRiseTime is 7 here and 42 among the constants.
constexpr CommandName kNPCCombatInitializerCommands[] = {
    {1, "stationaryAttack", K::kWord},
    {2, "coverPref", K::kFloat},
    {3, "fearWeighting", K::kFloat},
    {4, "coverScalar", K::kFloat},
    {5, "totalFearThreshold", K::kFloat},
    {6, "flushTarget", K::kWord},
    {7, "initiativeRiseTime", K::kFloat},
    {9, "peekFromCoverProbability", K::kFloat},
    {10, "coverFirstChance", K::kFloat},
    {11, "meleeCoverLevel", K::kWord},
    {12, "chargeThreshold", K::kFloat},
    {13, "gunCombatRange", K::kWord},
    {14, "coverShotDelay", K::kFloat},
    {15, "dashShotDelay", K::kFloat},
    {16, "standingShotDelay", K::kFloat},
    {17, "shotDelayVariance", K::kFloat},
    {18, "peekTime", K::kFloat},
    {19, "painFireProbability", K::kFloat},
    {20, "meleeFireExpectedShots", K::kFloat},
    {21, "grabFireExpectedShots", K::kFloat},
    {22, "burstSizes[1]", K::kWord},
    {23, "burstSizes[2]", K::kWord},
    {24, "burstSizes[3]", K::kWord},
    {25, "coverBurstSizes[1]", K::kWord},
    {26, "coverBurstSizes[2]", K::kWord},
    {27, "coverBurstSizes[3]", K::kWord},
    {28, "blindFirePercent", K::kFloat},
};

// The switches every perception shares: 0x1 deaf, 0x2 blind.
constexpr CommandName kPerceptionCommands[] = {
    {0, "perceptionFlags", K::kWord},
};

// Numbering starts again at 0, so a number means something only together with its section: 0 is
// visionRange here but perceptionFlags in the table above. Every value in this table is a float.
constexpr CommandName kCombatPerceptionCommands[] = {
    {0, "visionRange", K::kFloat},     {1, "visionFOV", K::kFloat},       {2, "peripheralFOV", K::kFloat},
    {3, "periphTime", K::kFloat},      {4, "autoDetectRange", K::kFloat}, {5, "autoTime", K::kFloat},
};

// For the attack slots the number equals the index in the brackets. Number 5 is already the wait
// time, a float among words, so the slots can't simply run on past [4].
constexpr CommandName kMeleePatternCommands[] = {
    {0, "attack[0]", K::kWord}, {1, "attack[1]", K::kWord}, {2, "attack[2]", K::kWord},
    {3, "attack[3]", K::kWord}, {4, "attack[4]", K::kWord}, {5, "waitBetweenAttacksTime", K::kFloat},
};

// Number 8 has no row. The two motive arrays each take five consecutive numbers, so entry i of the
// advertised one is 13 + i and of the other 18 + i: for [2] these are 15 and 20. The kind has to
// follow the number when rows are edited, because GUIDs, texts, words and floats are mixed in this
// table.
constexpr CommandName kInterestingObjectCommands[] = {
    {0, "maxUsers", K::kWord},
    {1, "timeBetweenUsages", K::kFloat},
    {2, "maxAdvertisementRadius", K::kFloat},
    {3, "maxAdvertisementHeight", K::kFloat},
    {4, "runningProbabilityPercent", K::kFloat},
    {5, "maxUsageRadius", K::kFloat},
    {6, "scriptedSequenceGUID", K::kGuid},
    {7, "advFilterGUID", K::kGuid},
    {9, "useAnimation", K::kText},
    {10, "numAnimLoops", K::kWord},
    {11, "flags", K::kWord},
    {12, "motiveUpdateType", K::kWord},
    {13, "advertisedMotiveModifier[0]", K::kFloat},
    {14, "advertisedMotiveModifier[1]", K::kFloat},
    {15, "advertisedMotiveModifier[2]", K::kFloat},
    {16, "advertisedMotiveModifier[3]", K::kFloat},
    {17, "advertisedMotiveModifier[4]", K::kFloat},
    {18, "motiveModifier[0]", K::kFloat},
    {19, "motiveModifier[1]", K::kFloat},
    {20, "motiveModifier[2]", K::kFloat},
    {21, "motiveModifier[3]", K::kFloat},
    {22, "motiveModifier[4]", K::kFloat},
    {23, "disableMessage", K::kText},
    {24, "enableMessage", K::kText},
};

// The two rows differ in kind, so exchanging their numbers would pair a text command with a GUID
// name and the other way round.
constexpr CommandName kInterestingObjectFilterCommands[] = {
    {0, "groupName", K::kText},
    {1, "target", K::kGuid},
};

// Read across, not down: the rows stand three to a line and run from 0 to 14 without a gap.
// Animations, messages and the bone are given as text, the target and reference objects as GUIDs,
// and the remaining settings as words.
constexpr CommandName kScriptedSequenceCommands[] = {
    {0, "triggerMessage", K::kText},     {1, "completionMessage", K::kText}, {2, "interruptMessage", K::kText},
    {3, "scriptTarget", K::kGuid},       {4, "actionAnimation", K::kText},   {5, "idleAnimation", K::kText},
    {6, "runAnimation", K::kText},       {7, "waitAnimation", K::kText},     {8, "crouchControlFlags", K::kWord},
    {9, "moveToType", K::kWord},         {10, "orientationTarget", K::kGuid}, {11, "settingsFlags", K::kWord},
    {12, "actionCount", K::kWord},       {13, "referenceObject", K::kGuid},  {14, "referenceBone", K::kText},
};

// Fills in a list's name, first row and one-past-last row. Both ends are taken from the array
// itself, so a row added to a table is picked up with no count to update. The table must be passed
// as an array, since std::begin and std::end don't accept a plain pointer. The macro is undefined
// after the list to keep its name out of later code.
#define QM_NPC_COMBAT_LIST(name, table) {name, std::begin(table), std::end(table)}
// Ties each section name to its table. The tables have internal linkage, so code outside reaches
// them only through this array: a new table needs a row here as well, or its names are never
// handed out. The array stores pointers to the tables, not copies, so they have to be declared
// above it.
constexpr CommandNameList kLists[] = {
    QM_NPC_COMBAT_LIST("NPCCombatConstants", kNPCCombatConstantsCommands),
    QM_NPC_COMBAT_LIST("NPCCombatInitializer", kNPCCombatInitializerCommands),
    QM_NPC_COMBAT_LIST("IPerception", kPerceptionCommands),
    QM_NPC_COMBAT_LIST("CombatPerception", kCombatPerceptionCommands),
    QM_NPC_COMBAT_LIST("MeleePattern", kMeleePatternCommands),
    QM_NPC_COMBAT_LIST("NPCDM_InterestingObject", kInterestingObjectCommands),
    QM_NPC_COMBAT_LIST("NPCDM_InterestingObjectAdvertisementFilter", kInterestingObjectFilterCommands),
    QM_NPC_COMBAT_LIST("ScriptedSequence", kScriptedSequenceCommands),
};
#undef QM_NPC_COMBAT_LIST

}  // namespace

// Hands out the lists as a pointer and a length; valid entries run from index 0 to *count - 1, at
// present 0 to 7. `count` is written without a check, so it must point to a real variable.
const CommandNameList* NPCCombatCommandLists(std::size_t* count) {
  *count = std::size(kLists);
  // The array is built at compile time and lasts as long as the program. The caller may keep the
  // pointer, must not free it, and can call this even from another file's static initializer.
  return kLists;
}

}  // namespace quillmoor::writers
