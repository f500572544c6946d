/*
 * Renews a block of 624 state words at a time and hands them out one by one through Temper; all
 * callers share the same state and so draw from one sequence.
 */
#include "uiplayer/vyx_random.h"

namespace TULM::Vyx {

namespace {

constexpr int kN = 624;
constexpr int kM = 397;
std::uint32_t sState[kN];
const std::uint32_t* spNext = sState;
// Words left; -1 until the first seed.
int snLeft = -1;

std::uint32_t Twist(std::uint32_t u, std::uint32_t v) {
  const std::uint32_t y = (u & 0x80000000u) | (v & 0x7FFFFFFFu);
  return (y >> 1) ^ ((v & 1u) != 0 ? 0x9908B0DFu : 0u);
}

std::uint32_t Temper(std::uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  return y ^ (y >> 18);
}

}  // namespace

void VyxSeedRand(std::uint32_t seed) {
  std::uint32_t x = seed | 1u;
  sState[0] = x;
  for (int i = 1; i < kN; ++i) {
    x *= 69069u;
    sState[i] = x;
  }
  snLeft = 0;
}

std::uint32_t VyxRand() {
  if (--snLeft >= 0) return Temper(*spNext++);
  // Unseeded, the count drops from -1 to -2 and lands here; after VyxSeedRand it drops from 0 to
  // -1 and skips this.
  if (snLeft < -1) VyxSeedRand(4357u);
  // Works in place, so from k = 227 on, the word at k + 397 wraps round to one already renewed.
  for (int k = 0; k < kN; ++k) sState[k] = sState[(k + kM) % kN] ^ Twist(sState[k], sState[(k + 1) % kN]);
  snLeft = kN - 1;
  spNext = sState + 1;
  return Temper(sState[0]);
}

}  // namespace TULM::Vyx
