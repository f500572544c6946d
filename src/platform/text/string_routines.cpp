/*
 * Copies, joins, measures, searches and compares zero-terminated strings with plain loops; callers
 * pass non-null, terminated sources and a destination with enough room.
 */
#include "platform/text/string_routines.h"

namespace KZ::Core::Std {

char* StringCopy(char* dst, const char* src) {
  char* d = dst;
  while ((*d++ = *src++) != '\0') {
  }
  return dst;
}

char* StringCat(char* dst, const char* src) {
  StringCopy(dst + StringLength(dst), src);
  return dst;
}

std::size_t StringLength(const char* s) {
  const char* p = s;
  while (*p != '\0') ++p;
  return static_cast<std::size_t>(p - s);
}

char* StringnCopy(char* dst, const char* src, std::size_t n) {
  std::size_t i = 0;
  for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
  // Copying "abc" with n = 3 ends with i = 3, so no zero is written; with n = 5 one zero follows
  // and the fifth byte stays as it was.
  if (i < n) dst[i] = '\0';
  return dst;
}

const char* FindFirstCharInString(const char* s, char c) {
  for (;; ++s) {
    // Testing for c before the end is what makes a search for 0 return the terminator.
    if (*s == c) return s;
    if (*s == '\0') return nullptr;
  }
}

char* FindFirstCharInString(char* s, char c) {
  return const_cast<char*>(FindFirstCharInString(static_cast<const char*>(s), c));
}

int StringNoCaseCompare(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char ca = *a;
    const char cb = *b;
    // 'B' against 'a' becomes 'b', and 98 - 97 gives 1.
    if (ca >= 'A' && ca <= 'Z' && cb >= 'a' && cb <= 'z') {
      ca = static_cast<char>(ca + ('a' - 'A'));
    } else if (ca >= 'a' && ca <= 'z' && cb >= 'A' && cb <= 'Z') {
      ca = static_cast<char>(ca - ('a' - 'A'));
    }
    const int diff = static_cast<signed char>(ca) - static_cast<signed char>(cb);
    if (diff != 0) return diff;
    if (ca == '\0') return 0;
  }
}

std::size_t WStringLength(const std::uint16_t* s) {
  const std::uint16_t* p = s;
  while (*p != 0) ++p;
  return static_cast<std::size_t>(p - s);
}

}  // namespace KZ::Core::Std
