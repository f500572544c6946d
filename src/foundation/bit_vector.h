#pragma once
// Bit arrays over 32-bit words: bit b lives in word b / 32 at bit position
// b mod 32 (bit 0 the least significant). Counts n are numbers of bits; the
// operations over n bits touch ceil(n / 32) words. Indices are the caller's duty.
#include <cstdint>

inline void BitVector_Set(std::uint32_t* bits, unsigned int b) { bits[b >> 5] |= 1u << (b & 31); }
inline void BitVector_Clear(std::uint32_t* bits, unsigned int b) { bits[b >> 5] &= ~(1u << (b & 31)); }

// The masked bit itself (bit 31 set gives 0x80000000), not 1.
inline std::uint32_t BitVector_Test(const std::uint32_t* bits, unsigned int b) {
  return bits[b >> 5] & (1u << (b & 31));
}

// Zeroes, complements or copies the words holding n bits (none for n <= 0).
void BitVector_Reset(std::uint32_t* bits, int n);
void BitVector_Invert(std::uint32_t* bits, int n);
void BitVector_Copy(std::uint32_t* dst, const std::uint32_t* src, int n);
