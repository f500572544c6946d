#pragma once
// Memory copy and fill routines of the core runtime.
#include <cstddef>
#include <cstdint>

namespace KZ::Core::Std {

// Forward copy of n bytes; the regions must not overlap. Returns dst.
void* MemCopy(void* dst, const void* src, std::size_t n);

// Fills n bytes with pattern repeated in big-endian byte order from dst on:
// byte 0 of the area receives the pattern's high byte whatever the alignment.
void* MemFill32(void* dst, std::uint32_t pattern, std::size_t n);

inline void* MemClear(void* dst, std::size_t n) { return MemFill32(dst, 0, n); }

}  // namespace KZ::Core::Std
