#pragma once
// The game's table-driven float random function: RandFloat walks a fixed
// table of 1024 pre-generated values in [0, 1) by a position masked with
// RandTableMask. The sequence is fixed; callers that want another one set
// RandTablePos themselves.
#include <cstdint>

extern const float Rand01Table[1024];
extern std::uint32_t RandTablePos;
inline constexpr std::uint32_t RandTableMask = 1023;

// Rand01Table[RandTablePos & RandTableMask], then RandTablePos + 1.
float RandFloat();
