/*
 * Random numbers for effects: a multiplicative generator fills a 20-word table, which then renews
 * itself by addition. Seed before drawing, because a table of zeros yields only zeros.
 */
#include "effects/glue/sfx_random.h"

#include <cstring>

namespace TULM::Fulgor {
namespace {

constexpr int kTableSize = 20;
std::uint32_t gRand = 0;
std::uint32_t gRandTable[kTableSize] = {};
int gRandIndexk2 = kTableSize;

}  // namespace

std::uint32_t SFX_Misc_PMRand() {
  // Example: from 0x20000, hi is 33614, so (846 << 16) plus the carry of 1 gives 55443457.
  std::uint32_t lo = 16807u * (gRand & 0xFFFFu);
  const std::uint32_t hi = 16807u * (gRand >> 16);
  lo += (hi & 0x7FFFu) << 16;
  lo += hi >> 15;
  if (lo > 0x7FFFFFFFu) lo -= 0x7FFFFFFFu;
  gRand = lo;
  return lo;
}

void SFX_Misc_SetSeed2(int seed) {
  gRand = static_cast<std::uint32_t>(seed);
  for (std::uint32_t& word : gRandTable) word = SFX_Misc_PMRand();
  gRandIndexk2 = kTableSize;
}

std::uint32_t SFX_Misc_Rand2() {
  int i = gRandIndexk2 - 1;
  if (i < 0) i = kTableSize - 1;
  const int j = (i + 3) % kTableSize;
  gRandTable[i] += gRandTable[j];
  gRandIndexk2 = i;
  return gRandTable[i];
}

float SFX_Misc_Rand2f() {
  // The fixed exponent makes a float in [1, 2); low bits 0x400000 give 1.5, so 0.5 is returned.
  const std::uint32_t bits = 0x3F800000u | (SFX_Misc_Rand2() & 0x007FFFFFu);
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f - 1.0f;
}

}  // namespace TULM::Fulgor
