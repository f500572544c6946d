#pragma once
// The player's random numbers: MT19937 seeded by the 69069 linear
// congruence (seed 4357 until VyxSRand is called), the same on every host.
#include <cstdint>

namespace TULM::Vyx {

void VyxSRand(std::uint32_t seed);
std::uint32_t VyxRand();

}  // namespace TULM::Vyx
