#pragma once
// Gun damage scaled by the family of the one who is shot, indexed by family
// type (0 to 7); the player's attributes set the entries of families 2 to 7.
namespace TULM::Modules {

inline float g_perFamilyGunDamageMultiplier[8] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace TULM::Modules
