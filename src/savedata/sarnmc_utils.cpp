/*
 * Implements the save library's name patterns, text widening and character search without
 * allocating memory. Wildcard checks for null, Split then breaks the pattern at its operators, and
 * Match compares each operator-free piece by recursion over views.
 */
#include "savedata/sarnmc_utils.h"

#include <cstring>
#include <string_view>

namespace SarnmcUtils {
namespace {

bool Match(std::string_view name, std::string_view pattern) {
  if (pattern.empty()) return name.empty();
  const char p = pattern.front();
  if (p == '*') {
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
      if (Match(name.substr(skip), pattern.substr(1))) return true;
    }
    return false;
  }
  if (name.empty()) return false;
  const char c = name.front();
  const bool one = p == '?' || (p == '#' ? c >= '0' && c <= '9' : c == p);
  return one && Match(name.substr(1), pattern.substr(1));
}

bool Split(std::string_view name, std::string_view pattern) {
  // Splitting at the rightmost operator makes evaluation run left to right without precedence:
  // "a*|b*&*1" means (a* or b*) and *1, so "a2" fails.
  const std::size_t at = pattern.find_last_of("&|!~^");
  if (at == std::string_view::npos) return Match(name, pattern);
  const std::string_view left = pattern.substr(0, at);
  const std::string_view right = pattern.substr(at + 1);
  switch (pattern[at]) {
    case '&':
      return Split(name, left) && Split(name, right);
    case '^':
      return Split(name, left) != Split(name, right);
    default:
      return Split(name, left) || Split(name, right);
  }
}

// Capitals give -1, so an escape containing A to F is copied as ordinary characters.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool Wildcard(const char* name, const char* pattern) {
  if (name == nullptr || pattern == nullptr) return false;
  return Split(name, pattern);
}

void Ascii2Unicode(std::uint16_t* dst, const char* src) {
  if (dst == nullptr) return;
  while (src != nullptr && *src != 0) {
    if (src[0] == '\\' && src[1] == 'x') {
      int value = 0;
      int i = 0;
      for (; i < 4; ++i) {
        const int d = HexDigit(src[2 + i]);
        // Also stops at the terminator, so a cut-off escape is not read past its end.
        if (d < 0) break;
        value = value * 16 + d;
      }
      if (i == 4) {
        *dst++ = static_cast<std::uint16_t>(value);
        src += 6;
        continue;
      }
    }
    *dst++ = static_cast<unsigned char>(*src++);
  }
  *dst = 0;
}

const char* strrstr(const char* text, const char* set) {
  if (text == nullptr || set == nullptr) return nullptr;
  const char* found = nullptr;
  // Ends before the terminator, which strchr would find in every set.
  for (const char* p = text; *p != 0; ++p) {
    if (std::strchr(set, *p) != nullptr) found = p;
  }
  return found;
}

}  // namespace SarnmcUtils
