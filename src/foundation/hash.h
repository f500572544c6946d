#pragma once
// The name hash every subsystem turns names into 32-bit ids with, its
// configurable variant, the raw memory hash, and the character helpers the
// hash and the text code share. Ids end up in world data, resources and
// saves, so every step is bit-exact: unsigned 32-bit arithmetic that wraps,
// bytes read as 0..255, only 'A'..'Z' folded.
#include <cstddef>
#include <cstdint>

// ASCII-only case folding and white space; other values pass unchanged.
// Written without a branch: names mix cases, and the hash folds every byte.
constexpr int TOLOWER(int ch) { return ch + (static_cast<int>(static_cast<unsigned>(ch - 'A') < 26u) << 5); }
constexpr int TOUPPER(int ch) { return ch - (static_cast<int>(static_cast<unsigned>(ch - 'a') < 26u) << 5); }
// Tab, line feed, vertical tab, form feed, carriage return and space.
constexpr bool ISSPACE(int ch) { return (ch >= 9 && ch <= 13) || ch == 32; }

namespace TULM::Common {

inline constexpr std::uint32_t kSdbmMultiplier = 65599;

// Flag bits of the configurable hash HashString_SDBM(text, flags).
enum HashFlags : std::uint32_t {
  kHashRaw = 0x01,               // no case folding
  kHashFileNameOnly = 0x02,      // only what follows the last '/' or '\'
  kHashStopAtDot = 0x04,         // stop at the first '.'
  kHashUpperCase = 0x08,         // fold with TOUPPER (ignored with kHashRaw)
  kHashStartAllOnes = 0x10,      // start from 0xFFFFFFFF instead of 0
  kHashBackslashAsSlash = 0x20,  // hash '\' as '/'
};

// The name hash: h = TOLOWER(byte) + h * 65599 over the text up to its NUL.
// A null text gives 0. constexpr so ids can be case labels.
constexpr std::uint32_t HashString_SDBM(const char* text) {
  std::uint32_t h = 0;
  if (text == nullptr) return 0;
  for (; *text != '\0'; ++text) {
    h = static_cast<std::uint32_t>(TOLOWER(static_cast<unsigned char>(*text))) + h * kSdbmMultiplier;
  }
  return h;
}

// The name hash of the characters from text up to the NUL or up to (not
// including) end, whichever comes first; a null end means up to the NUL.
constexpr std::uint32_t HashStringEnd_SDBM(const char* text, const char* end) {
  std::uint32_t h = 0;
  if (text == nullptr) return 0;
  for (; text != end && *text != '\0'; ++text) {
    h = static_cast<std::uint32_t>(TOLOWER(static_cast<unsigned char>(*text))) + h * kSdbmMultiplier;
  }
  return h;
}

// The configurable hash (HashFlags); with flags 0 it equals the name hash.
std::uint32_t HashString_SDBM(const char* text, std::uint32_t flags);

// h = byte + h * 65599 over count raw bytes; a null pointer or 0 bytes give 0.
std::uint32_t HashMem_SDBM(const void* data, std::size_t count);

}  // namespace TULM::Common
