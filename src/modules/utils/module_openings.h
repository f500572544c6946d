#pragma once
// Openings and message registrations of the weapon, item and AI sound
// modules, called once by the global services. Nothing to open or register
// until the modules arrive.
namespace TULM::AISound {

inline void AISound_Open() {}
inline void AISoundMovement_Open() {}

}  // namespace TULM::AISound

namespace TULM::WeaponUtils {

inline void Damage_Open() {}

}  // namespace TULM::WeaponUtils
