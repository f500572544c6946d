#include "framework/core/math_helpers.h"

namespace PXD {
namespace {
// The console runtime's generator: a linear congruence whose bits 16-30 are
// the result.
unsigned long g_next = 1;
}  // namespace

int RuntimeRand() {
  g_next = (g_next * 1103515245ul + 12345ul) & 0xFFFFFFFFul;
  return static_cast<int>((g_next >> 16) & 0x7FFFu);
}

void RuntimeSrand(unsigned int seed) { g_next = seed; }

float RealRand() { return static_cast<float>(RuntimeRand()) / 32767.0f; }

}  // namespace PXD

namespace TULM {

float ZpRandomZwReal(float x) { return x * PXD::RealRand(); }

}  // namespace TULM
