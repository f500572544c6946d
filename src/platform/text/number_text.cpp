#include "platform/text/number_text.h"

#include <cstring>

namespace KZ::Core::Std {

namespace {

// Writes the digits of value in base (lowest first into a scratch buffer),
// then copies them into out in reading order.
char* WriteUnsigned(std::uint64_t value, char* out, unsigned base, const char* digitChars) {
  char scratch[64];
  int count = 0;
  do {
    const unsigned digit = static_cast<unsigned>(value % base);
    scratch[count++] = digitChars != nullptr ? digitChars[digit] : static_cast<char>('0' + digit);
    value /= base;
  } while (value != 0);
  char* p = out;
  while (count > 0) *p++ = scratch[--count];
  *p = '\0';
  return out;
}

constexpr char kCapitalHex[] = "0123456789ABCDEF";
constexpr char kSmallHex[] = "0123456789abcdef";

// Exact powers of ten for the decimal counts the formatter uses.
constexpr double kScale[11] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

// Digits are taken from the integer part only while it fits a signed 64-bit
// value; beyond that they print as 0.
constexpr double kDigitLimit = 9.22e18;
constexpr int kMaxDigits = 45;

int DigitOf(double v) { return v <= kDigitLimit ? static_cast<int>(static_cast<std::int64_t>(v) % 10) : 0; }

char* WriteExponent(char* p, int exponent) {
  if (exponent == kExpValueOutOfRange) {
    *p++ = '?';
    *p++ = '?';
    *p = '\0';
    return p;
  }
  ConvertIToA(exponent, p, 10);
  return p + std::strlen(p);
}

char* ConvertExp(char* out, double x, int decimals, char letter) {
  double mantissa = 0.0;
  int exponent = 0;
  GetExpValue(x, mantissa, exponent);
  char* p = ConvertfToA(out, mantissa, decimals);
  *p++ = letter;
  return WriteExponent(p, exponent);
}

}  // namespace

char* ConvertIToA(int value, char* out, int base) {
  if (base == 10) return ConvertI64ToA(value, out, 10);
  if (base < 2) {
    out[0] = '\0';
    return out;
  }
  return WriteUnsigned(static_cast<std::uint32_t>(value), out, static_cast<unsigned>(base), nullptr);
}

char* ConvertI64ToA(std::int64_t value, char* out, int base) {
  if (base < 2) {
    out[0] = '\0';
    return out;
  }
  if (base == 10 && value < 0) {
    out[0] = '-';
    // The magnitude of the smallest value only fits unsigned.
    WriteUnsigned(0u - static_cast<std::uint64_t>(value), out + 1, 10, nullptr);
    return out;
  }
  return WriteUnsigned(static_cast<std::uint64_t>(value), out, static_cast<unsigned>(base), nullptr);
}

char* ConvertUI64ToA(std::uint64_t value, char* out) { return WriteUnsigned(value, out, 10, nullptr); }

char* ConvertXToA(std::uint32_t value, char* out, HexFormat format) {
  return WriteUnsigned(value, out, 16, format == HEX_CAPITAL ? kCapitalHex : kSmallHex);
}

char* ConvertX64ToA(std::uint64_t value, char* out, HexFormat format) {
  return WriteUnsigned(value, out, 16, format == HEX_CAPITAL ? kCapitalHex : kSmallHex);
}

void GetExpValue(double x, double& mantissa, int& exponent) {
  mantissa = 0.0;
  exponent = 0;
  if (x == 0.0) return;
  // Out of range, and NaN, print with the marker.
  if (!(x <= 1.7e308 && x >= -1.7e308) || (x > -1e-307 && x < 1e-307)) {
    exponent = kExpValueOutOfRange;
    return;
  }
  double a = x < 0.0 ? -x : x;
  if (a >= 1.0) {
    for (; a >= 1e10; exponent += 10) a /= 1e10;
    for (; a >= 10.0; ++exponent) a /= 10.0;
  } else {
    for (; a <= 1e-10; exponent -= 10) a *= 1e10;
    for (; a < 1.0; --exponent) a *= 10.0;
  }
  mantissa = x < 0.0 ? -a : a;
}

char* ConvertfToA(char* out, double x, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 10) decimals = 10;
  char* p = out;
  if (x < 0.0) {
    *p++ = '-';
    x = -x;
  }
  const double scaled = x * kScale[decimals];
  int carry = DigitOf(scaled * 10.0) >= 5 ? 1 : 0;

  // Digits from the lowest upwards, with the rounding carry.
  int digits[kMaxDigits];
  int count = 0;
  bool tooLong = false;
  double v = scaled;
  do {
    if (count == kMaxDigits) {
      tooLong = true;
      break;
    }
    int digit = DigitOf(v) + carry;
    carry = digit == 10 ? 1 : 0;
    if (carry != 0) digit = 0;
    digits[count++] = digit;
    v /= 10.0;
  } while (count <= decimals || v >= 1.0);
  if (!tooLong && carry != 0) {
    if (count == kMaxDigits) {
      tooLong = true;
    } else {
      digits[count++] = 1;
    }
  }

  if (tooLong) {
    *p++ = '?';
    if (decimals > 0) {
      *p++ = '.';
      for (int i = 0; i < decimals; ++i) *p++ = '?';
    }
  } else {
    for (int i = count - 1; i >= decimals; --i) *p++ = static_cast<char>('0' + digits[i]);
    if (decimals > 0) {
      *p++ = '.';
      for (int i = decimals - 1; i >= 0; --i) *p++ = static_cast<char>('0' + digits[i]);
    }
  }
  *p = '\0';
  return p;
}

char* ConverteToA(char* out, double x, int decimals) { return ConvertExp(out, x, decimals, 'e'); }

char* ConvertEToA(char* out, double x, int decimals) { return ConvertExp(out, x, decimals, 'E'); }

char* ConvertgToA(char* out, double x, int decimals, bool capital) {
  if (decimals < 0) decimals = 0;
  if (decimals > 10) decimals = 10;
  double mantissa = 0.0;
  int exponent = 0;
  GetExpValue(x, mantissa, exponent);
  const bool eStyle = exponent < -4 || exponent >= decimals;
  char* p = ConvertfToA(out, eStyle ? mantissa : x, decimals);
  // Only a fraction loses its trailing zeros: without decimals there is no
  // '.', and zeros of the integer part must stay.
  if (decimals > 0) p = RemoveLeadingZeros(p);
  if (!eStyle) return p;
  *p++ = capital ? 'E' : 'e';
  return WriteExponent(p, exponent);
}

char* RemoveLeadingZeros(char* end) {
  while (end[-1] == '0') --end;
  if (end[-1] == '.') --end;
  *end = '\0';
  return end;
}

}  // namespace KZ::Core::Std
