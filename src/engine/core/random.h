#pragma once
// The engine's pseudo-random generator (plug-in 0x10C): an additive
// lagged-Fibonacci generator over 31 words with a lag of 3, seeded by a
// linear congruential sequence. Opening the plug-in seeds it with a fixed
// value, so every run draws the same sequence unless someone reseeds.
#include <cstdint>

enum : std::uint32_t {
  zpID_RANDOMPLUGIN = 0x10C,
  zpMEMHINT_RANDOMSTATE = 0x4010C,
};

inline constexpr std::uint32_t zpRANDOMDEFAULTSEED = 2586939449u;  // 0x9A319039
inline constexpr std::int32_t zpRANDOMSTATEWORDS = 31;

// Plug-in data in the engine instance.
struct ZpRandomGlobals {
  std::uint32_t* state;  // zpRANDOMSTATEWORDS words
  std::uint32_t* front;
  std::uint32_t* rear;
  std::uint32_t* end;  // one past the last word
};

// Registers the engine plug-in; 1 when it got an offset, else 0.
std::int32_t ZpRandomPluginAttach();

// Restarts the sequence from `seed`.
void ZpRandomSeed(std::uint32_t seed);

// The next value, 0 to 2^31 - 1.
std::uint32_t ZpRandom();
