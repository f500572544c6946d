/*
 * Converts NUL-terminated text to numbers by hand, one character at a time. Float text made of
 * "0x" and digits passes through GetHex, which itself leaves text without that prefix to GetUint.
 * GetFloatArr cuts its text into tokens with the tokenizer and feeds them to GetFloat. The
 * single-number readers accept a null result pointer and then only validate.
 */
#include "foundation/parse/number_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "foundation/parse/tokenizer.h"

namespace {

// The weights of the first 21 fraction digits, 10^-1 to 10^-21.
const float pow10[21] = {1e-1f,  1e-2f,  1e-3f,  1e-4f,  1e-5f,  1e-6f,  1e-7f,  1e-8f,  1e-9f,  1e-10f, 1e-11f,
                         1e-12f, 1e-13f, 1e-14f, 1e-15f, 1e-16f, 1e-17f, 1e-18f, 1e-19f, 1e-20f, 1e-21f};

constexpr bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Value of a hexadecimal digit of either case, or -1.
constexpr int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

const char* SkipSpace(const char* p) {
  while (IsSpace(*p)) ++p;
  return p;
}

bool Fail(float* value) {
  if (value != nullptr) *value = 0.0f;
  return false;
}

}  // namespace

bool GetUint(const char* text, unsigned int* value) {
  if (value != nullptr) *value = 0;
  if (text == nullptr || *text == '\0') return false;
  std::uint32_t v = 0;
  for (const char* p = SkipSpace(text); *p != '\0'; ++p) {
    if (!IsDigit(*p)) return false;
    // Unsigned arithmetic wraps, so "4294967297" gives 1 rather than failing.
    v = v * 10u + static_cast<std::uint32_t>(*p - '0');
  }
  if (value != nullptr) *value = v;
  return true;
}

bool GetHex(const char* text, unsigned int* value) {
  if (text == nullptr || *text == '\0') {
    if (value != nullptr) *value = 0;
    return true;
  }
  const char* p = SkipSpace(text);
  const std::size_t length = std::strlen(p);
  if (length > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    if (length > 18) return false;
    std::uint32_t v = 0;
    for (const char* h = p + 2; *h != '\0'; ++h) {
      const int digit = HexDigit(*h);
      if (digit < 0) return false;
      // Older digits shift out at the top: "0x123456789" gives 0x23456789.
      v = (v << 4) | static_cast<std::uint32_t>(digit);
    }
    if (value != nullptr) *value = v;
    return true;
  }
  return GetUint(p, value);
}

bool GetFloat(const char* text, float* value) {
  if (text == nullptr || *text == '\0') {
    if (value != nullptr) *value = 0.0f;
    return true;
  }
  const char* p = SkipSpace(text);
  const std::size_t length = std::strlen(p);
  const char* end = p + length;
  while (end > p && IsSpace(end[-1])) --end;
  // Only white space was given: unlike empty text, this fails.
  if (end == p) return Fail(value);

  // Raw bit patterns: "0f" and up to 16 hexadecimal digits, or a "0x" number.
  if (length > 2 && p[0] == '0') {
    if (p[1] == 'f' || p[1] == 'F') {
      // This form is read up to the NUL, not up to end, so trailing white space makes it fail.
      if (length - 2 > 16) return false;
      std::uint32_t bits = 0;
      for (const char* h = p + 2; *h != '\0'; ++h) {
        const int digit = HexDigit(*h);
        if (digit < 0) return false;
        bits = (bits << 4) | static_cast<std::uint32_t>(digit);
      }
      if (value != nullptr) *value = std::bit_cast<float>(bits);
      return true;
    }
    if (p[1] == 'x' || p[1] == 'X') {
      unsigned int bits = 0;
      // bits is local, so a refused number leaves value unwritten; "0x3f800000" gives 1.0.
      if (!GetHex(p, &bits)) return false;
      if (value != nullptr) *value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
      return true;
    }
  }

  // [-]digits[.digits[f]][e[+|-]digits]
  const char* q = p;
  const bool negative = *q == '-';
  if (negative) ++q;
  float v = 0.0f;
  for (; q < end && IsDigit(*q); ++q) v = v * 10.0f + static_cast<float>(*q - '0');
  if (q < end && *q == '.') {
    ++q;
    // Dropping the suffix here moves end for the exponent part as well, so "1.5e3f" is accepted,
    // while "15f" fails at the final check.
    if (end[-1] == 'f' || end[-1] == 'F') --end;
    for (int k = 0; q < end && IsDigit(*q); ++q, ++k) {
      // Digits past the table are still consumed, so that q can reach end, but they add nothing.
      if (k < 21) v += static_cast<float>(*q - '0') * pow10[k];
    }
  }
  if (q < end && (*q == 'e' || *q == 'E')) {
    ++q;
    bool negativeExponent = false;
    if (q < end && (*q == '+' || *q == '-')) {
      negativeExponent = *q == '-';
      ++q;
    }
    if (q >= end || !IsDigit(*q)) return Fail(value);
    // Exponents past the float range are capped; the loop below stops at
    // 0 or infinity long before, so the result is the same.
    std::uint32_t exponent = 0;
    for (; q < end && IsDigit(*q); ++q) {
      // The test comes before the multiplication, so exponent stays at or below 999999 and cannot
      // wrap.
      if (exponent < 100000) exponent = exponent * 10u + static_cast<std::uint32_t>(*q - '0');
    }
    // The sign is applied later, so v is not negative here and the upper test alone catches
    // infinity; "1.5e2" steps through 1.5, 15 and 150.
    for (std::uint32_t i = 0; i < exponent && v != 0.0f && v <= std::numeric_limits<float>::max(); ++i) {
      v = negativeExponent ? v / 10.0f : v * 10.0f;
    }
  }
  if (q != end) return Fail(value);
  if (negative) v = -v;
  if (value != nullptr) *value = v;
  return true;
}

bool GetFloatArr(const char* text, float* values, int count, const char* set) {
  if (text == nullptr) return false;
  if (set == nullptr) set = "";
  bool expectSeparators = false;
  // White space never comes back as a token by itself, so a set of nothing else calls for no
  // separator tokens.
  for (const char* s = set; *s != '\0'; ++s) {
    if (!IsSpace(*s)) expectSeparators = true;
  }
  char token[256];
  const char* cursor = text;
  int read = 0;
  while (read < count) {
    float f = 0.0f;
    // Leading delimiters are not skipped: in "1,,2" with the set "," the second comma reaches
    // GetFloat as a token and ends the loop.
    if (!Get_Token_Sub(token, &cursor, 0, set, sizeof token, false) || !GetFloat(token, &f)) break;
    values[read++] = f;
    if (read == count || !expectSeparators) continue;
    if (!Get_Token_Sub(token, &cursor, 0, set, sizeof token, false)) break;
    if (token[1] != '\0' && !IsDelimeterChar(token[0], set)) break;
  }
  // A count of 0 succeeds without reading; text after the last float is not looked at.
  return read == count;
}
