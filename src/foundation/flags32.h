#pragma once
// A 32-bit flag word.
#include <cstdint>

struct Flags32 {
  constexpr Flags32(std::uint32_t flags = 0) : mFlags(flags) {}

  std::uint32_t mFlags;
};
