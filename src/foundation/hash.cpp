/*
 * Folds bytes into a 32-bit hash by multiply and add, wrapping modulo 2^32; flags can cut and map
 * text first, while memory is taken byte for byte.
 */
#include "foundation/hash.h"

namespace TULM::Common {

std::uint32_t HashString_SDBM(const char* text, std::uint32_t flags) {
  std::uint32_t h = (flags & kHashStartAllOnes) ? 0xFFFFFFFFu : 0u;
  if (text == nullptr) return h;

  // Folders are dropped first, so their dots cannot end the hash: with kHashStopAtDot as well,
  // a.b/c.d hashes only c.
  if (flags & kHashFileNameOnly) {
    const char* name = text;
    for (const char* p = text; *p != '\0'; ++p) {
      if (*p == '/' || *p == '\\') name = p + 1;
    }
    text = name;
  }

  for (; *text != '\0'; ++text) {
    if ((flags & kHashStopAtDot) && *text == '.') break;
    // Read as unsigned so that bytes from 0x80 up are not sign-extended.
    int b = static_cast<unsigned char>(*text);
    if ((flags & kHashBackslashAsSlash) && b == '\\') b = '/';
    if (!(flags & kHashRaw)) b = (flags & kHashUpperCase) ? TOUPPER(b) : TOLOWER(b);
    h = h * kSdbmMultiplier + static_cast<std::uint32_t>(b);
  }
  return h;
}

std::uint32_t HashMem_SDBM(const void* data, std::size_t count) {
  if (data == nullptr || count == 0) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::uint32_t h = 0;
  for (std::size_t i = 0; i < count; ++i) h = p[i] + h * kSdbmMultiplier;
  return h;
}

}  // namespace TULM::Common
