// Small shared pieces: rounding, series sine and cosine, primes, the random
// generator, the quarter-sine table, block copy, lists, byte order.
#include <cmath>
#include <cstdint>

#include "sound/snd_internal.h"

namespace {

// Small helpers for the sound code: rounding and clipping, short power series, prime lengths, a
// random generator, an aligned copy, buffer growth and two kinds of linked list. The random
// functions share SNDIrandseed, which SNDI_randomseed must fill first; from all zeros, iSNDrandom
// would begin by returning 0. The lists link nodes that the caller provides and allocate nothing
// themselves.
std::uint32_t SNDIrandseed[6];
constexpr std::uint32_t SNDIrandseedorig[6] = {0xF22D0E56u, 0x883126E9u, 0xC624DD2Fu,
                                               0x0702C49Cu, 0x9E353F7Du, 0x6FDF3B64u};

constexpr float kTwoPi = 6.2831855f;


}  // namespace

// Entry k = floor(65536 x sin(pi/2 x k / 256)), limited to 65535.
const std::uint16_t sndsintbl[257] = {
#include "sound/sin_table.inc"
};

namespace Snd {
CListDStack memFormatHandlers, fileFormatHandlers, guidFormatHandlers;
}

// Halves round away from zero, because the cast cuts toward zero: 2.5 gives 3 and -2.5 gives -3.
std::int32_t SNDI_ftoiround(float x) {
  return x >= 0.0f ? static_cast<std::int32_t>(x + 0.5f) : static_cast<std::int32_t>(x - 0.5f);
}
std::int32_t SNDI_ftoifast(float x) { return SNDI_ftoiround(x); }

// If low is above high the result is high, because that test comes last.
std::int32_t SNDI_clipint32(std::int32_t value, std::int32_t low, std::int32_t high) {
  if (value < low) value = low;
  if (value > high) value = high;
  return value;
}

// Power series up to x^13, with each power made from the one before. It is most exact near zero,
// and negative values enter the series unfolded.
float SNDI_sin(float x) {
  while (x > kTwoPi) x -= kTwoPi;
  const float x2 = x * x;
  constexpr float f3 = 1.0f / 6.0f, f5 = 1.0f / 120.0f, f7 = 1.0f / 5040.0f, f9 = 1.0f / 362880.0f,
                  f11 = 1.0f / 39916800.0f, f13 = 1.0f / 6227020800.0f;
  float term = x;
  float sum = x;
  term *= x2;
  sum -= term * f3;
  term *= x2;
  sum += term * f5;
  term *= x2;
  sum -= term * f7;
  term *= x2;
  sum += term * f9;
  term *= x2;
  sum -= term * f11;
  term *= x2;
  sum += term * f13;
  return sum;
}

float SNDI_cos(float x) {
  while (x > kTwoPi) x -= kTwoPi;
  const float x2 = x * x;
  constexpr float f2 = 1.0f / 2.0f, f4 = 1.0f / 24.0f, f6 = 1.0f / 720.0f, f8 = 1.0f / 40320.0f,
                  f10 = 1.0f / 3628800.0f, f12 = 1.0f / 479001600.0f;
  float term = x2;
  float sum = 1.0f - term * f2;
  term *= x2;
  sum += term * f4;
  term *= x2;
  sum -= term * f6;
  term *= x2;
  sum += term * f8;
  term *= x2;
  sum -= term * f10;
  term *= x2;
  sum += term * f12;
  return sum;
}

// Binomial series for the square root of 1 + x, which converges for x from -1 to 1. Each factor
// turns one term into the next: 0.5 gives 1 + 0.25 - 0.03125 + 0.0078125 and so on, about 1.2248.
float SNDI_rootof1plusx(float x) {
  constexpr float factors[6] = {-0.25f, -0.5f, -0.625f, -0.7f, -0.75f, -0.7857f};
  float term = 0.5f * x;
  float sum = 1.0f + term;
  for (float f : factors) {
    term = term * f * x;
    sum += term;
  }
  return sum;
}

// Finds the largest i with i x (i + 1) <= a, which is the whole root or one less: 10 gives 2 and
// 12 gives 3.
std::int32_t SNDI_cheapsqrt(std::int32_t a) {
  std::int32_t i = 0;
  while (static_cast<std::int64_t>(i + 1) * (i + 2) <= a) ++i;
  return i;
}

// Smallest prime that is not below the wanted number of samples, and at least 3. A rate of 48000
// and 2 ms give 96, then 97.
std::int32_t SNDI_findprime(std::int32_t rate, std::int32_t milliseconds) {
  std::int32_t n = static_cast<std::int32_t>(static_cast<std::int64_t>(rate) * milliseconds / 1000);
  if (n < 3) n = 3;
  for (;;) {
    const std::int32_t s = SNDI_cheapsqrt(n);
    bool divided = false;
    // SNDI_cheapsqrt can be one short of the root, hence s + 1: for 9 it returns 2, and 3 must
    // still be tried.
    for (std::int32_t d = 2; d <= s + 1; ++d) {
      if (n % d == 0 && d != n) {
        divided = true;
        break;
      }
    }
    if (!divided) return n;
    ++n;
  }
}

std::int32_t SNDI_findmult16(std::int32_t rate, std::int32_t milliseconds) {
  // At 32000 and 100 ms the whole division gives 6 ms, or 192 samples; the next prime is 193 and
  // the result 3088.
  return 16 * SNDI_findprime(rate, milliseconds / 16);
}

void SNDI_randomseed(std::uint32_t seed) {
  for (int i = 0; i < 6; ++i) SNDIrandseed[i] = seed + SNDIrandseedorig[i];
}

// Treats the six words as one long number with s[5] lowest. Each word adds its lower neighbour's
// new value plus a carry, then the whole number is incremented, and the top word is returned.
std::uint32_t iSNDrandom() {
  std::uint32_t* s = SNDIrandseed;
  const std::uint32_t old4 = s[4];
  s[4] = s[4] + s[5];
  std::uint32_t carry = (s[4] < old4 || s[4] < s[5]) ? 1u : 0u;
  for (int k = 3; k >= 1; --k) {
    const std::uint32_t old = s[k];
    s[k] = s[k] + s[k + 1] + carry;
    carry = s[k] < old ? 1u : 0u;
  }
  s[0] = s[0] + s[1] + carry;
  for (int k = 5; k >= 0; --k) {
    if (++s[k] != 0) break;
  }
  return s[0];
}

// The result runs from -range to just below range: 100 gives -100 to 99. The clip keeps the
// product within 32 bits.
std::int32_t randrange(std::int32_t range) {
  range = SNDI_clipint32(range, 0, 0x10000);
  const std::int32_t r = static_cast<std::int32_t>(iSNDrandom() & 0x7FFF) - 0x4000;
  return (range * r) >> 14;
}

// A full turn is 1024 steps. Odd quarters read the table backwards from entry 256, which is why it
// has 257 entries: phase 256 gives 65535 and 768 gives -65535.
std::int32_t iSNDsin(std::int32_t phase) {
  const std::int32_t index = phase & 0xFF;
  switch ((phase >> 8) & 3) {
    case 0: return sndsintbl[index];
    case 1: return sndsintbl[256 - index];
    case 2: return -static_cast<std::int32_t>(sndsintbl[index]);
    default: return -static_cast<std::int32_t>(sndsintbl[256 - index]);
  }
}

namespace Snd::Util {

void MemCpy(void* destination, const void* source, unsigned long count) {
  auto* d = static_cast<unsigned char*>(destination);
  const auto* s = static_cast<const unsigned char*>(source);
  if (count == 0 || d == s) return;
  const auto da = reinterpret_cast<std::uintptr_t>(d);
  const auto sa = reinterpret_cast<std::uintptr_t>(s);
  // With a difference of 0 both pointers reach 4-byte alignment together and words can be copied.
  // With 2 they share just even addresses, so halfwords are used, and an odd difference leaves
  // single bytes.
  const std::uintptr_t relative = (da - sa) & 3;
  auto bytes = [&](unsigned long n) {
    for (unsigned long i = 0; i < n; ++i) *d++ = *s++;
    count -= n;
  };
  if (relative & 1) {
    bytes(count);
    return;
  }
  if (relative == 2) {
    if (reinterpret_cast<std::uintptr_t>(d) & 1) bytes(1);
    while (count >= 2) {
      std::uint16_t v;
      __builtin_memcpy(&v, s, 2);
      __builtin_memcpy(d, &v, 2);
      d += 2, s += 2, count -= 2;
    }
    bytes(count);
    return;
  }
  while (count && (reinterpret_cast<std::uintptr_t>(d) & 3)) bytes(1);
  while (count >= 4) {
    std::uint32_t v;
    __builtin_memcpy(&v, s, 4);
    __builtin_memcpy(d, &v, 4);
    d += 4, s += 4, count -= 4;
  }
  bytes(count);
}

// Doubles the capacity until the need fits: 8 grows to 32 for 20 elements. On failure, buffer and
// capacity stay unchanged.
bool ReallocBuf(void** buffer, std::int32_t* capacity, std::int32_t needed, std::int32_t elementSize) {
  if (*capacity >= needed) return true;
  std::int64_t grown = *capacity == 0 ? needed : *capacity;
  while (grown < needed) grown *= 2;
  const std::int64_t bytes = grown * elementSize;
  if (bytes > 0x7FFFFFFF) return false;
  // The new block is taken before the old one is released, so the heap needs room for both at
  // once.
  void* fresh = SNDMEMI_allocz(static_cast<std::int32_t>(bytes));
  if (!fresh) return false;  // the old buffer stays; the caller makes do without
  if (*buffer) {
    MemCpy(fresh, *buffer, static_cast<unsigned long>(*capacity) * static_cast<unsigned long>(elementSize));
    SNDMEMI_free(*buffer);
  }
  *buffer = fresh;
  *capacity = static_cast<std::int32_t>(grown);
  return true;
}

}  // namespace Snd::Util

void CListDStack::Push(CListDNode* node) {
  node->pnext = phead;
  node->pprev = nullptr;
  if (phead) phead->pprev = node;
  phead = node;
}

// The node's own links are not cleared, so it must not be removed a second time before another
// Push.
void CListDStack::Remove(CListDNode* node) {
  if (node->pprev) node->pprev->pnext = node->pnext;
  else if (phead == node) phead = node->pnext;
  if (node->pnext) node->pnext->pprev = node->pprev;
}

void SNDLINKI_init(SNDLINKLIST* list) {
  list->phead = list->ptail = nullptr;
  list->items = 0;
}

void SNDLINKI_push(SNDLINKLIST* list, SNDLINKNODE* node) {
  node->pprev = nullptr;
  node->pnext = list->phead;
  if (list->phead) list->phead->pprev = node;
  else list->ptail = node;
  list->phead = node;
  ++list->items;
}

void SNDLINKI_pushtail(SNDLINKLIST* list, SNDLINKNODE* node) {
  node->pnext = nullptr;
  node->pprev = list->ptail;
  if (list->ptail) list->ptail->pnext = node;
  else list->phead = node;
  list->ptail = node;
  ++list->items;
}

SNDLINKNODE* SNDLINKI_pop(SNDLINKLIST* list) {
  SNDLINKNODE* node = list->phead;
  if (!node) return nullptr;
  SNDLINKI_remove(list, node);
  return node;
}

// The node must be in this list. One with null links that isn't would set both head and tail to
// null.
void SNDLINKI_remove(SNDLINKLIST* list, SNDLINKNODE* node) {
  if (node->pprev) node->pprev->pnext = node->pnext;
  else list->phead = node->pnext;
  if (node->pnext) node->pnext->pprev = node->pprev;
  else list->ptail = node->pprev;
  node->pnext = node->pprev = nullptr;
  --list->items;
}

namespace ENDIAN {
// With differing orders 0x1234 becomes 0x3412. The source is read before the write, so both may be
// the same variable.
void PutU(bool sameOrder, std::int16_t& destination, std::int16_t& source) {
  const auto v = static_cast<std::uint16_t>(source);
  destination = static_cast<std::int16_t>(sameOrder ? v : static_cast<std::uint16_t>((v >> 8) | (v << 8)));
}
}  // namespace ENDIAN
