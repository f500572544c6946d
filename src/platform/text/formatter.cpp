/*
 * Expands a format string into a caller's buffer. The four public functions set up an Output with
 * a character limit and run Format, which parses each conversion, has number_text write numbers
 * into a scratch array, and sends the result through PutText or Padded for alignment. Characters
 * reach the buffer through Output::Put, which enforces the limit; once it refuses one, the loops
 * stop and the result is -1. The public functions add the terminator afterwards.
 */
#include "platform/text/formatter.h"

#include <cstdint>

#include "platform/text/number_text.h"
#include "platform/text/string_routines.h"

namespace KZ::Core::Std {

namespace {

// Output with room for cap characters (the terminator's byte is extra).
struct Output {
  char* buffer;
  std::size_t cap;
  std::size_t length = 0;
  bool full = false;

  void Put(char ch) {
    if (length < cap) {
      buffer[length++] = ch;
    } else {
      // Set only when a character is refused, so an exact fit still succeeds: with cap 3, "abc"
      // returns 3, while "abcd" leaves "abc" and returns -1.
      full = true;
    }
  }
  void Repeat(char ch, std::size_t n) {
    // The test of full matters for huge widths: a saturated width would otherwise keep counting
    // long after a bounded buffer is full.
    for (; n > 0 && !full; --n) Put(ch);
  }
};

struct Conversion {
  char flag = '\0';
  std::size_t width = 0;
  int precision = 6;
  bool is64 = false;
};

constexpr bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Reads decimal digits, saturating instead of overflowing.
template <typename T>
T ReadNumber(const char*& f, T limit) {
  T n = 0;
  for (; IsDigit(*f); ++f) {
    const T digit = static_cast<T>(*f - '0');
    // The test is made before multiplying, so n * 10 + digit cannot pass the limit. With limit 10,
    // "12" first gives 1; then 1 > (10 - 2) / 10 = 0, so the result is 10.
    n = (n > (limit - digit) / 10) ? limit : static_cast<T>(n * 10 + digit);
  }
  return n;
}

// Pads text of the given length to the width: right-aligned with spaces (or
// with zeros when zeros are allowed and asked for), or left-aligned with '-'.
template <typename Emit>
void Padded(Output& out, const Conversion& conv, std::size_t length, bool zerosAllowed, Emit emit) {
  const bool left = conv.flag == '-';
  // Integers and strings allow zeros; pointers, characters and the float forms pass false and get
  // spaces even with the '0' flag.
  const char fill = (conv.flag == '0' && zerosAllowed) ? '0' : ' ';
  // Width is a minimum only: longer text is never cut.
  if (!left && length < conv.width) out.Repeat(fill, conv.width - length);
  emit();
  if (left && length < conv.width) out.Repeat(' ', conv.width - length);
}

// signedNumber: d and i, whose zeros go between the sign and the digits.
void PutText(Output& out, const Conversion& conv, const char* text, bool zerosAllowed, bool signedNumber = false) {
  Conversion s = conv;
  // Puts the sign ahead of the fill and takes it off the width. For -42 with %06d, '-' goes out,
  // the width drops to 5, and "42" gets three zeros: "-00042".
  if (signedNumber && s.flag == '0' && text[0] == '-' && s.width > 0) {
    out.Put('-');
    ++text;
    --s.width;
  }
  const std::size_t length = StringLength(text);
  Padded(out, s, length, zerosAllowed, [&] {
    for (const char* p = text; *p != '\0' && !out.full; ++p) out.Put(*p);
  });
}

int Format(Output& out, const char* f, va_list args) {
  // number_text.h asks for 64 + decimals in the float forms, at most 74 here. Strings bypass this
  // array, so their length is not bound by it.
  char text[96];
  while (*f != '\0' && !out.full) {
    if (*f != '%') {
      out.Put(*f++);
      continue;
    }
    ++f;
    Conversion conv;
    if (*f == '-' || *f == '0' || *f == ' ' || *f == '#' || *f == '+') conv.flag = *f++;
    conv.width = ReadNumber<std::size_t>(f, SIZE_MAX);
    if (*f == '.') {
      ++f;
      conv.precision = ReadNumber<int>(f, 10);
      if (conv.precision > 10) conv.precision = 10;
    }
    if (*f == 'I') {
      if (f[1] == '6' && f[2] == '4') {
        conv.is64 = true;
        f += 3;
      } else {
        // An incomplete prefix is skipped without selecting 64 bits; the character after it is
        // then taken as the conversion.
        f += (f[1] == '6') ? 2 : 1;
      }
    }
    const char conversion = *f;
    // The format ended inside a conversion: leave before f steps past the terminator.
    if (conversion == '\0') break;
    ++f;
    switch (conversion) {
      case 'd':
      case 'i':
        if (conv.is64) {
          ConvertI64ToA(va_arg(args, long long), text, 10);
        } else {
          ConvertIToA(va_arg(args, int), text, 10);
        }
        PutText(out, conv, text, true, true);
        break;
      case 'u':
        if (conv.is64) {
          ConvertUI64ToA(va_arg(args, unsigned long long), text);
        } else {
          // The argument must be read with the type the caller passed and widened afterwards;
          // reading 64 bits here would put later arguments out of step.
          ConvertUI64ToA(va_arg(args, unsigned int), text);
        }
        PutText(out, conv, text, true);
        break;
      case 'o':
        // Base 8 treats the value as unsigned, so -1 prints as 37777777777.
        ConvertIToA(va_arg(args, int), text, 8);
        PutText(out, conv, text, true);
        break;
      case 'x':
      case 'X': {
        const HexFormat format = conversion == 'X' ? HEX_CAPITAL : HEX_SMALL;
        if (conv.is64) {
          ConvertX64ToA(va_arg(args, unsigned long long), text, format);
        } else {
          ConvertXToA(va_arg(args, unsigned int), text, format);
        }
        PutText(out, conv, text, true);
        break;
      }
      case 'p': {
        // At least 8 digits; wider addresses print in full.
        char digits[24];
        ConvertX64ToA(reinterpret_cast<std::uintptr_t>(va_arg(args, void*)), digits, HEX_CAPITAL);
        const std::size_t n = StringLength(digits);
        std::size_t i = 0;
        // Zeros fill up to 8 digits before the number is appended: address 0x1234 has n = 4 and
        // becomes "00001234".
        for (; i + n < 8; ++i) text[i] = '0';
        StringCopy(text + i, digits);
        PutText(out, conv, text, false);
        break;
      }
      case 'c':
        text[0] = static_cast<char>(va_arg(args, int));
        // Emitted with a fixed length of 1 instead of through PutText, which would take a '\0'
        // character for an empty string.
        Padded(out, conv, 1, false, [&] { out.Put(text[0]); });
        break;
      case 's': {
        const char* s = va_arg(args, const char*);
        PutText(out, conv, s != nullptr ? s : "(null)", true);
        break;
      }
      case 'S': {
        const std::uint16_t* s = va_arg(args, const std::uint16_t*);
        if (s == nullptr) {
          PutText(out, conv, "(null)", true);
          break;
        }
        Padded(out, conv, WStringLength(s), true, [&] {
          // Keeps only the low byte of each 16-bit unit: 0x0141 comes out as 'A' (0x41).
          for (const std::uint16_t* p = s; *p != 0 && !out.full; ++p) out.Put(static_cast<char>(*p & 0xFF));
        });
        break;
      }
      case 'f':
        ConvertfToA(text, va_arg(args, double), conv.precision);
        PutText(out, conv, text, false);
        break;
      case 'e':
        ConverteToA(text, va_arg(args, double), conv.precision);
        PutText(out, conv, text, false);
        break;
      case 'E':
        ConvertEToA(text, va_arg(args, double), conv.precision);
        PutText(out, conv, text, false);
        break;
      case 'g':
      case 'G':
        ConvertgToA(text, va_arg(args, double), conv.precision, conversion == 'G');
        PutText(out, conv, text, false);
        break;
      case 'n': {
        int* written = va_arg(args, int*);
        // Counts what is in the output so far, padding included.
        if (written != nullptr) *written = static_cast<int>(out.length);
        break;
      }
      case '%':
        out.Put('%');
        break;
      default:
        // Unknown conversions consume one argument and print nothing.
        (void)va_arg(args, int);
        break;
    }
  }
  return out.full ? -1 : static_cast<int>(out.length);
}

}  // namespace

int Vsprintf(char* out, const char* format, va_list args) {
  Output o{out, SIZE_MAX};
  const int result = Format(o, format, args);
  out[o.length] = '\0';
  return result;
}

int Sprintf(char* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = Vsprintf(out, format, args);
  va_end(args);
  return result;
}

int Vsnprintf(char* out, std::size_t size, const char* format, va_list args) {
  // Must come first: size - 1 would wrap to SIZE_MAX for a size of 0.
  if (size == 0) return -1;
  // The byte held back guarantees room for the terminator even when the output is full.
  Output o{out, size - 1};
  const int result = Format(o, format, args);
  out[o.length] = '\0';
  return result;
}

int Snprintf(char* out, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = Vsnprintf(out, size, format, args);
  va_end(args);
  return result;
}

}  // namespace KZ::Core::Std
