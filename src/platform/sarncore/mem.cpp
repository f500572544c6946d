/*
 * Fills, clears and copies raw memory, and reads small little-endian integers. Each block routine
 * looks at the low address bits first, uses narrow accesses to reach alignment, does the bulk with
 * the widest access it can, and finishes the tail with narrower ones. The 16 and 32-bit accesses
 * go through memcpy helpers, so they are valid at any address. No state is kept between calls.
 */
#include "platform/sarncore/mem.h"

#include <cstdint>
#include <cstring>

namespace {

// Native stores and loads of 16 and 32 bits at any address.
inline void Store16(unsigned char* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
inline void Store32(unsigned char* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline std::uint16_t Load16(const unsigned char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline std::uint32_t Load32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

void MEM_fill(void* dst, unsigned value, int n) {
  if (n <= 0) return;
  auto* p = static_cast<unsigned char*>(dst);
  const auto word = static_cast<std::uint32_t>(value);
  const auto half = static_cast<std::uint16_t>(value);
  const auto byte = static_cast<unsigned char>(value);
  auto addr = [&] { return reinterpret_cast<std::uintptr_t>(p); };
  // Each step up to the 32-byte loop clears one low address bit. With the address ending in 0x03
  // and n = 40, 1, 4, 8 and 16 bytes bring it to a 32-byte boundary; the 11 left go out as 8, 2
  // and 1.
  if (n >= 1 && (addr() & 1)) { *p = byte; p += 1; n -= 1; }
  if (n >= 2 && (addr() & 2)) { Store16(p, half); p += 2; n -= 2; }
  if (n >= 4 && (addr() & 4)) { Store32(p, word); p += 4; n -= 4; }
  if (n >= 8 && (addr() & 8)) {
    for (int i = 0; i < 2; ++i) Store32(p + 4 * i, word);
    p += 8; n -= 8;
  }
  if (n >= 16 && (addr() & 16)) {
    for (int i = 0; i < 4; ++i) Store32(p + 4 * i, word);
    p += 16; n -= 16;
  }
  while (n >= 32) {
    for (int i = 0; i < 8; ++i) Store32(p + 4 * i, word);
    p += 32; n -= 32;
  }
  if (n >= 16) {
    for (int i = 0; i < 4; ++i) Store32(p + 4 * i, word);
    p += 16; n -= 16;
  }
  if (n >= 8) {
    for (int i = 0; i < 2; ++i) Store32(p + 4 * i, word);
    p += 8; n -= 8;
  }
  if (n >= 4) { Store32(p, word); p += 4; n -= 4; }
  if (n >= 2) { Store16(p, half); p += 2; n -= 2; }
  if (n >= 1) *p = byte;
}

void MEM_clear(void* dst, int n) { MEM_fill(dst, 0, n); }

void MEM_copy(void* dst, const void* src, int n) {
  if (n <= 0 || dst == src) return;
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  // Just the low two bits matter, so unsigned wrap-around when s is below d is harmless. An odd
  // distance means the pointers are never halfword aligned together; a distance of 2 modulo 4
  // rules out words.
  const std::uintptr_t distance = reinterpret_cast<std::uintptr_t>(s) - reinterpret_cast<std::uintptr_t>(d);
  auto srcAddr = [&] { return reinterpret_cast<std::uintptr_t>(s); };
  // Each element is loaded before it is stored, front to back.
  auto copy8 = [&] { *d++ = *s++; --n; };
  auto copy16 = [&] { Store16(d, Load16(s)); d += 2; s += 2; n -= 2; };
  auto copy32 = [&] { Store32(d, Load32(s)); d += 4; s += 4; n -= 4; };
  if (distance & 1) {
    while (n >= 4) for (int i = 0; i < 4; ++i) copy8();
    while (n > 0) copy8();
  } else if (distance & 2) {
    if (srcAddr() & 1) copy8();
    while (n >= 8) for (int i = 0; i < 4; ++i) copy16();
    while (n >= 2) copy16();
    if (n > 0) copy8();
  } else {
    if (srcAddr() & 1) copy8();
    if ((srcAddr() & 2) && n >= 2) copy16();
    while (n >= 16) for (int i = 0; i < 4; ++i) copy32();
    while (n >= 4) copy32();
    if (n >= 2) copy16();
    if (n > 0) copy8();
  }
}

unsigned geti(const void* p, int n) {
  if (n < 1 || n > 4) return 0;
  const auto* b = static_cast<const unsigned char*>(p);
  unsigned v = 0;
  // Starts at the highest byte: 34 12 (hex) with n = 2 gives 0x12, then 0x1234.
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}
