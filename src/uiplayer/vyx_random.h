#pragma once
// The player's random numbers: MT19937 seeded by the 69069 linear
// congruence (the first word the seed with its low bit set, each next word
// the previous one times 69069), with 4357 until VyxSeedRand is called; the
// same on every host.
#include <cstdint>

namespace TULM::Vyx {

void VyxSeedRand(std::uint32_t seed);
std::uint32_t VyxRand();

}  // namespace TULM::Vyx
