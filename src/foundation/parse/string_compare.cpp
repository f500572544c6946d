/*
 * Compares and searches text byte by byte with both sides passed through Fold; the mutable stristr
 * forwards to the const one.
 */
#include "foundation/parse/string_compare.h"

namespace {
constexpr char Fold(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + ('a' - 'A')) : ch; }
}  // namespace

int SafeStricmp(const char* a, const char* b) {
  const bool aEmpty = a == nullptr || *a == '\0';
  const bool bEmpty = b == nullptr || *b == '\0';
  if (aEmpty) return bEmpty ? 0 : -1;
  if (bEmpty) return 1;
  for (;; ++a, ++b) {
    // The signed cast fixes the order whatever the sign of plain char: byte 0xE9 becomes -23 and
    // sorts below "a".
    const signed char ca = static_cast<signed char>(Fold(*a));
    const signed char cb = static_cast<signed char>(Fold(*b));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

const char* stristr(const char* text, const char* needle) {
  if (text == nullptr || needle == nullptr || *text == '\0' || *needle == '\0') return nullptr;
  for (; *text != '\0'; ++text) {
    const char* t = text;
    const char* n = needle;
    // If text ends first, its NUL differs from the needle's character, which stops the loop in
    // time.
    while (*n != '\0' && Fold(*t) == Fold(*n)) {
      ++t;
      ++n;
    }
    if (*n == '\0') return text;
  }
  return nullptr;
}

char* stristr(char* text, const char* needle) {
  return const_cast<char*>(stristr(static_cast<const char*>(text), needle));
}
