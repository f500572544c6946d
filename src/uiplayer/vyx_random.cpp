#include "uiplayer/vyx_random.h"

namespace TULM::Vyx {

namespace {

constexpr int kN = 624;
constexpr int kM = 397;
std::uint32_t sState[kN];
int sIndex = kN + 1;

}  // namespace

void VyxSRand(std::uint32_t seed) {
  for (int i = 0; i < kN; ++i) {
    sState[i] = seed & 0xFFFF0000u;
    seed = 69069u * seed + 1u;
    sState[i] |= (seed & 0xFFFF0000u) >> 16;
    seed = 69069u * seed + 1u;
  }
  sIndex = kN;
}

std::uint32_t VyxRand() {
  static const std::uint32_t kMag[2] = {0u, 0x9908B0DFu};
  if (sIndex >= kN) {
    if (sIndex == kN + 1) VyxSRand(4357u);
    int k = 0;
    for (; k < kN - kM; ++k) {
      const std::uint32_t y = (sState[k] & 0x80000000u) | (sState[k + 1] & 0x7FFFFFFFu);
      sState[k] = sState[k + kM] ^ (y >> 1) ^ kMag[y & 1u];
    }
    for (; k < kN - 1; ++k) {
      const std::uint32_t y = (sState[k] & 0x80000000u) | (sState[k + 1] & 0x7FFFFFFFu);
      sState[k] = sState[k + (kM - kN)] ^ (y >> 1) ^ kMag[y & 1u];
    }
    const std::uint32_t y = (sState[kN - 1] & 0x80000000u) | (sState[0] & 0x7FFFFFFFu);
    sState[kN - 1] = sState[kM - 1] ^ (y >> 1) ^ kMag[y & 1u];
    sIndex = 0;
  }
  std::uint32_t y = sState[sIndex++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

}  // namespace TULM::Vyx
