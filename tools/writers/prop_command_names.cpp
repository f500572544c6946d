// The sections of thrown items, destructibles, flee nodes and corpses: each
// command with the name descriptions and dumps call it and the kind of
// value it carries (bools and bit sets are words).
#include <iterator>

#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

namespace {

using K = CommandName::Kind;

// Ids are local to a section. Several names recur in the Destructible table under other ids, such
// as "impactDamage", 2 here and 17 there, so a name or id means nothing without its section.
constexpr CommandName kThrowableItemCommands[] = {
    {0, "maxEffectiveRange", K::kFloat},   {1, "defaultThrowDistance", K::kFloat},
    {2, "impactDamage", K::kFloat},        {3, "damageKind", K::kWord},
    {4, "speedInitial", K::kFloat},        {5, "splashDamageRadiusFull", K::kFloat},
    {6, "splashDamageRadius", K::kFloat},  {7, "splashDamageValue", K::kFloat},
    {8, "gravityMultiplier", K::kFloat},   {9, "restitution", K::kFloat},
    {10, "friction", K::kFloat},           {11, "linearDamping", K::kFloat},
    {12, "angularDamping", K::kFloat},     {13, "blockerRadius", K::kFloat},
    {14, "blockerLifetime", K::kFloat},    {15, "life", K::kFloat},
    {16, "explodeOnTouch", K::kWord},      {17, "explodeVFXGUID", K::kGuid},
    {18, "flyVFXGUID", K::kGuid},          {19, "triggerActivation", K::kText},
    {20, "physicsResource", K::kGuid},     {21, "CSAPlantGUID", K::kGuid},
};

// Ids run from 0 to 23 without a gap. The three held translations are separate float commands, one
// for each axis, rather than one vector value.
constexpr CommandName kDestructibleCommands[] = {
    {0, "initialHealth", K::kFloat},        {1, "deleteWhenDestroyed", K::kWord},
    {2, "breakDestructible", K::kText},     {3, "breakDamageAmount", K::kFloat},
    {4, "deathMessage", K::kText},          {5, "damagedMessage", K::kText},
    {6, "targetType", K::kWord},            {7, "targetRadius", K::kFloat},
    {8, "damageMask", K::kWord},            {9, "fadeWhenKnocked", K::kWord},
    {10, "buildingGuid", K::kGuid},         {11, "dropModel", K::kWord},
    {12, "pressureMultiplier", K::kFloat},  {13, "flags", K::kWord},
    {14, "explodeVFXGUID", K::kGuid},       {15, "flyVFXGUID", K::kGuid},
    {16, "defaultThrowDistance", K::kFloat}, {17, "impactDamage", K::kFloat},
    {18, "initialSpeed", K::kFloat},        {19, "angVelMult", K::kFloat},
    {20, "translationWhenHeldX", K::kFloat}, {21, "translationWhenHeldY", K::kFloat},
    {22, "translationWhenHeldZ", K::kFloat}, {23, "targetingCaretOffsetY", K::kFloat},
};

// Message and level come in pairs: the even id carries the text and the odd id after it the level,
// as a word and not a float.
constexpr CommandName kDamagedDestructibleCommands[] = {
    {0, "damageMsg01_message", K::kText},
    {1, "damageMsg01_level", K::kWord},
    {2, "damageMsg02_message", K::kText},
    {3, "damageMsg02_level", K::kWord},
};

// The item amounts are words while the probability is a float. Ids 4 and 5 differ by one letter in
// their names but also in kind, so swapping them would misread both values.
constexpr CommandName kRewardDestructibleCommands[] = {
    {0, "dropItemGUID", K::kGuid},         {1, "itemDropProbability", K::kFloat},
    {2, "itemMinDropAmount", K::kWord},    {3, "itemMaxDropAmount", K::kWord},
    {4, "distDropReward", K::kFloat},      {5, "dirDropReward", K::kWord},
    {6, "extraRewardDestructibleFlags", K::kWord},
};

// Id 6 has no entry, so from there position and id part: the element at index 6 has id 7. Look
// commands up by their stored id, never by indexing the table.
constexpr CommandName kFleeHintNodeCommands[] = {
    {0, "nodeAction", K::kWord},          {1, "pedGraph", K::kGuid},
    {2, "DestructibleGUID", K::kGuid},    {3, "useDistance", K::kFloat},
    {4, "usePercent", K::kFloat},         {5, "numAllowedUses", K::kWord},
    {7, "animation1", K::kText},          {8, "numAnimRuns1", K::kWord},
    {9, "animation2", K::kText},          {10, "numAnimRuns2", K::kWord},
};

// The three GUID commands are separate ids, and the first has no number in its name, so
// "InterestingObjectGuid2" is id 2 and not the first of them.
constexpr CommandName kCorpseCommands[] = {
    {0, "flags", K::kWord},
    {1, "InterestingObjectGuid", K::kGuid},
    {2, "InterestingObjectGuid2", K::kGuid},
    {3, "InterestingObjectGuid3", K::kGuid},
};

constexpr CommandName kCorpseManagerSettingsCommands[] = {
    {0, "defaultCorpseGuid", K::kGuid},
    {1, "minDespawnDistance", K::kFloat},
    {2, "corpseTimeUntilFadeInMission", K::kFloat},
    {3, "corpseTimeUntilFadeNotInMission", K::kFloat},
};

// Ties each section name to its table as a begin and end pair, with end one past the last entry.
// The lengths follow the arrays, so a new command needs no change here, but a new table needs a
// row to be reachable through PropCommandLists.
constexpr CommandNameList kLists[] = {
    {"ThrowableItem", std::begin(kThrowableItemCommands), std::end(kThrowableItemCommands)},
    {"Destructible", std::begin(kDestructibleCommands), std::end(kDestructibleCommands)},
    {"DamagedDestructible", std::begin(kDamagedDestructibleCommands), std::end(kDamagedDestructibleCommands)},
    {"RewardDestructible", std::begin(kRewardDestructibleCommands), std::end(kRewardDestructibleCommands)},
    {"FleeHintNode", std::begin(kFleeHintNodeCommands), std::end(kFleeHintNodeCommands)},
    {"Corpse", std::begin(kCorpseCommands), std::end(kCorpseCommands)},
    {"CorpseManagerSettings", std::begin(kCorpseManagerSettingsCommands), std::end(kCorpseManagerSettingsCommands)},
};

}  // namespace

// The count must point to valid storage, as it is written without a check. It receives the number
// of sections, not of commands.
const CommandNameList* PropCommandLists(std::size_t* count) {
  *count = std::size(kLists);
  // Points at constant static data that lasts for the whole program, so the caller may keep the
  // pointer and must not free it.
  return kLists;
}

}  // namespace quillmoor::writers
