#pragma once
// The effects library's own random source: a Park-Miller generator that
// seeds an additive table of 20 words.
#include <cstdint>

namespace TULM::Fulgor {

// seed = 16807 x seed mod (2^31 - 1), in 16-bit halves.
std::uint32_t SFX_Misc_PMRand();
// Seeds the generator and fills the table with its next 20 outputs.
void SFX_Misc_SetSeed2(int seed);
// The next word of the additive table.
std::uint32_t SFX_Misc_Rand2();
// A float in [0, 1) from the low 23 bits of the next word.
float SFX_Misc_Rand2f();

}  // namespace TULM::Fulgor
