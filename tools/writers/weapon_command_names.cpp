// The item's and the gun's sections: each command with the name
// descriptions and dumps call it and the kind of value it carries (bools
// and counts are words; an 8-bit value is the word's first byte, so type 22
// is stored 0x16000000, which a description may write as 22). The gun's five NPC entries and three upper levels
// are named by index.
#include <iterator>

#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

namespace {

using K = CommandName::Kind;

// Rows run in id order from 0 to 28 without gaps, so a row's index is also its id. Ids are counted
// per section: 4 is "value" here but "damagePerShot" in the gun's table, and "designerFlag" is 10
// here but 2 there, so an id has to be looked up together with its class name. The kind does not
// tell an 8-bit value from a full word, since both are kWord; IsFirstByteCommand below makes that
// distinction by id.
constexpr CommandName kItemCommands[] = {
    {0, "name", K::kText},
    {1, "fadeTime", K::kFloat},
    {2, "itemCategory", K::kWord},
    {3, "itemType", K::kWord},
    {4, "value", K::kWord},
    {5, "createPickupPhantom", K::kWord},
    {6, "combatAnimType", K::kWord},
    {7, "itemHandUse", K::kWord},
    {8, "meleeItemLength", K::kWord},
    {9, "stowed", K::kWord},
    {10, "designerFlag", K::kWord},
    {11, "breakableInMelee", K::kWord},
    {12, "throwable", K::kWord},
    {13, "canPickup", K::kWord},
    {14, "pickedUpMessage", K::kText},
    {15, "itemScariness", K::kFloat},
    {16, "damageModifier", K::kFloat},
    {17, "meleeHitPoints", K::kFloat},
    {18, "useItemVFX", K::kGuid},
    {19, "idleHoldItemVFX", K::kGuid},
    {20, "runningHoldItemVFX", K::kGuid},
    {21, "ownerVelocityThreshold", K::kFloat},
    {22, "meleeVFX", K::kGuid},
    {23, "waitingForPickupItemVFX", K::kGuid},
    {24, "pickupSound", K::kGuid},
    {25, "ammoSound", K::kGuid},
    {26, "globalItem", K::kGuid},
    {27, "safeHouseIndex", K::kWord},
    {28, "listItemFlags", K::kWord},
};

// Ids again equal the row index, 0 to 84. The NPC entries repeat the same seven fields, so field f
// of npcStats[n] has id 27 + 7 x (n - 1) + f: npcStats[3].firingRate, with f = 3, is 27 + 14 + 3 =
// 44. The levels repeat four fields from id 62: levelStats[2].ammoLimit, also f = 3, is 62 + 4 + 3
// = 69. Both indices start at 1. A row inserted in the middle would shift the ids after it and
// break these sums.
constexpr CommandName kGunCommands[] = {
    {0, "target", K::kText},
    {1, "gunAnimType", K::kWord},
    {2, "designerFlag", K::kWord},
    {3, "maxEffectiveRange", K::kFloat},
    {4, "damagePerShot", K::kFloat},
    {5, "ammoClipSize", K::kWord},
    {6, "ammoLimit", K::kWord},
    {7, "ammoStart", K::kWord},
    {8, "ammoType", K::kWord},
    {9, "automatic", K::kWord},
    {10, "firingRate", K::kFloat},
    {11, "reloadAnimType", K::kWord},
    {12, "maxSpread", K::kFloat},
    {13, "minSpread", K::kFloat},
    {14, "spreadShrinkTime", K::kFloat},
    {15, "deltaSpreadWhenFired", K::kFloat},
    {16, "deltaSpreadWhenDamaged", K::kFloat},
    {17, "gunshotVolume", K::kWord},
    {18, "reloadSpeedScale", K::kFloat},
    {19, "numProjectilesPerShot", K::kWord},
    {20, "crouchFireDelay", K::kWord},
    {21, "infiniteAmmoForPlayer", K::kWord},
    {22, "muzzleOffsetUp", K::kFloat},
    {23, "muzzleOffsetFwd", K::kFloat},
    {24, "closeDamageDistance", K::kFloat},
    {25, "closeDamageMultiplier", K::kFloat},
    {26, "npcStatsReadyToUse", K::kWord},
    {27, "npcStats[1].ammoStart", K::kWord},
    {28, "npcStats[1].reloadSpeedScale", K::kFloat},
    {29, "npcStats[1].damagePerShot", K::kFloat},
    {30, "npcStats[1].firingRate", K::kFloat},
    {31, "npcStats[1].maxSpread", K::kFloat},
    {32, "npcStats[1].minSpread", K::kFloat},
    {33, "npcStats[1].spreadShrinkTime", K::kFloat},
    {34, "npcStats[2].ammoStart", K::kWord},
    {35, "npcStats[2].reloadSpeedScale", K::kFloat},
    {36, "npcStats[2].damagePerShot", K::kFloat},
    {37, "npcStats[2].firingRate", K::kFloat},
    {38, "npcStats[2].maxSpread", K::kFloat},
    {39, "npcStats[2].minSpread", K::kFloat},
    {40, "npcStats[2].spreadShrinkTime", K::kFloat},
    {41, "npcStats[3].ammoStart", K::kWord},
    {42, "npcStats[3].reloadSpeedScale", K::kFloat},
    {43, "npcStats[3].damagePerShot", K::kFloat},
    {44, "npcStats[3].firingRate", K::kFloat},
    {45, "npcStats[3].maxSpread", K::kFloat},
    {46, "npcStats[3].minSpread", K::kFloat},
    {47, "npcStats[3].spreadShrinkTime", K::kFloat},
    {48, "npcStats[4].ammoStart", K::kWord},
    {49, "npcStats[4].reloadSpeedScale", K::kFloat},
    {50, "npcStats[4].damagePerShot", K::kFloat},
    {51, "npcStats[4].firingRate", K::kFloat},
    {52, "npcStats[4].maxSpread", K::kFloat},
    {53, "npcStats[4].minSpread", K::kFloat},
    {54, "npcStats[4].spreadShrinkTime", K::kFloat},
    {55, "npcStats[5].ammoStart", K::kWord},
    {56, "npcStats[5].reloadSpeedScale", K::kFloat},
    {57, "npcStats[5].damagePerShot", K::kFloat},
    {58, "npcStats[5].firingRate", K::kFloat},
    {59, "npcStats[5].maxSpread", K::kFloat},
    {60, "npcStats[5].minSpread", K::kFloat},
    {61, "npcStats[5].spreadShrinkTime", K::kFloat},
    {62, "levelStats[1].damagePerShot", K::kFloat},
    {63, "levelStats[1].firingRate", K::kFloat},
    {64, "levelStats[1].ammoClipSize", K::kWord},
    {65, "levelStats[1].ammoLimit", K::kWord},
    {66, "levelStats[2].damagePerShot", K::kFloat},
    {67, "levelStats[2].firingRate", K::kFloat},
    {68, "levelStats[2].ammoClipSize", K::kWord},
    {69, "levelStats[2].ammoLimit", K::kWord},
    {70, "levelStats[3].damagePerShot", K::kFloat},
    {71, "levelStats[3].firingRate", K::kFloat},
    {72, "levelStats[3].ammoClipSize", K::kWord},
    {73, "levelStats[3].ammoLimit", K::kWord},
    {74, "tracerEffectGUID", K::kGuid},
    {75, "tracerFrequency", K::kFloat},
    {76, "wizbyChance", K::kFloat},
    {77, "whizbyFrontScript", K::kText},
    {78, "whizbyFrontOffset", K::kFloat},
    {79, "whizbyBackScript", K::kText},
    {80, "whizbyBackOffset", K::kFloat},
    {81, "shakeVelocity", K::kFloat},
    {82, "shakeAmplitude", K::kFloat},
    {83, "shakeNoise", K::kFloat},
    {84, "shakeDuration", K::kFloat},
};

// Each entry pairs a class name with a half-open range of rows, the end pointing one past the
// last. The arrays have static storage, so the pointers hold for the program's whole run. The
// "Item" spelling has to stay the same as the one IsFirstByteCommand compares with.
constexpr CommandNameList kLists[] = {
    {"Item", std::begin(kItemCommands), std::end(kItemCommands)},
    {"Gun", std::begin(kGunCommands), std::end(kGunCommands)},
};

}  // namespace

// The ids are written out here and not derived from the table, so renumbering an item row means
// changing this line too. The class is part of the test because the same ids mean other things for
// a gun: 7 is "itemHandUse" for "Item" and gives true, but "ammoStart" for "Gun" and gives false.
// The comparison is exact, case included.
bool IsFirstByteCommand(std::string_view className, std::uint32_t id) {
  // The item's category, type, hand use, melee length and safehouse slot.
  return className == "Item" && (id == 2 || id == 3 || id == 7 || id == 8 || id == 27);
}

// Hands out the static array itself, so the caller must not free it. count must point to a valid
// variable, as it is written without a test.
const CommandNameList* WeaponCommandLists(std::size_t* count) {
  *count = std::size(kLists);
  // The count set above comes from the array's own size, so a section added to kLists reaches
  // callers without a change here.
  return kLists;
}

}  // namespace quillmoor::writers
