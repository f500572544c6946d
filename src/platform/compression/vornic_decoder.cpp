#include "platform/compression/vornic_decoder.h"

#include <cstring>

#include "platform/compression/vornic_format.h"

namespace KZ::Core::Codec::Vornic {
namespace {

inline std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Copies a match of `length` bytes from `distance` bytes back; overlapping
// copies repeat the pattern as a byte-by-byte copy would.
inline void CopyMatch(std::uint8_t* dst, std::size_t distance, std::size_t length) {
  const std::uint8_t* from = dst - distance;
  if (distance >= length) {
    std::memcpy(dst, from, length);
  } else if (distance == 1) {
    std::memset(dst, *from, length);
  } else {
    for (std::size_t i = 0; i < length; ++i) dst[i] = from[i];
  }
}

// The same copies in 16- and 8-byte pieces, writing up to 15 bytes past the
// end; only used when that slack is inside the output and clear of unread
// input.
inline void CopyLiteralsWide(std::uint8_t* dst, const std::uint8_t* lit, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 16) std::memcpy(dst + i, lit + i, 16);
}

inline void CopyMatchWide(std::uint8_t* dst, std::size_t distance, std::size_t length) {
  const std::uint8_t* from = dst - distance;
  if (distance >= 16) {
    for (std::size_t i = 0; i < length; i += 16) std::memcpy(dst + i, from + i, 16);
  } else if (distance >= 8) {
    for (std::size_t i = 0; i < length; i += 8) std::memcpy(dst + i, from + i, 8);
  } else {
    CopyMatch(dst, distance, length);
  }
}

constexpr std::size_t kSlack = 16;

}  // namespace

DecodeResult Decode(DecodeState& state, std::size_t budget) {
  const std::uint8_t* src = state.src;
  const std::uint8_t* const srcEnd = state.srcEnd;
  std::uint8_t* const dstBegin = state.dstBegin;
  std::uint8_t* const dstEnd = state.dstEnd;
  std::uint8_t* dst = state.dst;
  std::uint8_t* const callStart = dst;
  const bool inPlace = state.inPlace;
  // Output and unread input apart: copies may run past their end freely.
  const bool disjoint = Addr(dstEnd) <= Addr(src) || Addr(srcEnd) <= Addr(dstBegin);
  DecodeResult result = kDecodeMore;

  while (static_cast<std::size_t>(dst - callStart) < budget) {
    if (src >= srcEnd || static_cast<std::size_t>(srcEnd - src) < CommandSize(*src)) {
      result = kDecodeCorrupt;
      break;
    }
    const Command cmd = ParseCommand(src);
    const std::uint8_t* const lit = src + cmd.size;
    // Literals must be in the input, literals and match must fit the output,
    // and the match must start inside what was produced.
    if (static_cast<std::size_t>(srcEnd - lit) < cmd.literals ||
        static_cast<std::size_t>(dstEnd - dst) < std::size_t{cmd.literals} + cmd.length ||
        static_cast<std::size_t>(dst - dstBegin) + cmd.literals < cmd.distance) {
      result = kDecodeCorrupt;
      break;
    }
    // In place: each literal is read before the output reaches it, and the
    // match must end at or below the next command.
    if (inPlace && ((cmd.literals != 0 && Addr(dst) >= Addr(lit)) ||
                    (cmd.length != 0 && Addr(dst) + cmd.length > Addr(lit)))) {
      result = kDecodeCorrupt;
      break;
    }
    const std::size_t total = std::size_t{cmd.literals} + cmd.length;
    const bool wide = !cmd.end && static_cast<std::size_t>(dstEnd - dst) >= total + kSlack &&
                      static_cast<std::size_t>(srcEnd - lit) >= cmd.literals + kSlack &&
                      (disjoint || (Addr(lit) > Addr(dst) && Addr(lit) - Addr(dst) >= total + kSlack));
    if (wide) {
      CopyLiteralsWide(dst, lit, cmd.literals);
      dst += cmd.literals;
      src = lit + cmd.literals;
      CopyMatchWide(dst, cmd.distance, cmd.length);
      dst += cmd.length;
      continue;
    }
    // The regions may overlap when decoding in place; a forward move copies
    // as a byte loop would while the output is below the input.
    std::memmove(dst, lit, cmd.literals);
    dst += cmd.literals;
    src = lit + cmd.literals;
    if (cmd.end) {
      result = dst == dstEnd ? kDecodeEnd : kDecodeCorrupt;
      break;
    }
    if (cmd.length != 0) {
      CopyMatch(dst, cmd.distance, cmd.length);
      dst += cmd.length;
    }
  }

  state.src = src;
  state.dst = dst;
  return result;
}

}  // namespace KZ::Core::Codec::Vornic
