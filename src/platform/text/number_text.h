#pragma once
// Number-to-text conversions of the core runtime. Each writes a terminated
// string into a caller buffer large enough for it (66 bytes covers every
// integer form; 64 + decimals covers the float forms).
#include <cstdint>

namespace KZ::Core::Std {

// Letter case of hexadecimal output: 0 capitals, any other value small letters.
enum HexFormat : int { HEX_CAPITAL = 0, HEX_SMALL = 1 };

// Base 10: signed decimal. Other bases: the value as unsigned, with digit
// characters '0' + digit (no letters; used with base 8). Bases below 2 write
// an empty string. Return out.
char* ConvertIToA(int value, char* out, int base);
char* ConvertI64ToA(std::int64_t value, char* out, int base);
char* ConvertUI64ToA(std::uint64_t value, char* out);

// Hexadecimal without leading zeros ("0" for 0). Return out.
char* ConvertXToA(std::uint32_t value, char* out, HexFormat format);
char* ConvertX64ToA(std::uint64_t value, char* out, HexFormat format);

// Exponent marker of values too large or too small to print.
inline constexpr int kExpValueOutOfRange = 999;

// Splits x into a mantissa in [1, 10) (sign kept) and a decimal exponent by
// repeated scaling. 0 gives 0 and 0; magnitudes above 1.7e308 or non-zero
// below 1e-307 give 0 and kExpValueOutOfRange.
void GetExpValue(double x, double& mantissa, int& exponent);

// Fixed notation with the given number of decimals (0 to 10), rounded half
// up on the next digit; more than 45 digits print as "?" or "?." and a '?'
// per decimal. Return a pointer to the terminator.
char* ConvertfToA(char* out, double x, int decimals);

// Mantissa in fixed notation, 'e' or 'E', then the exponent in decimal
// without '+' or leading zeros ("??" for the out-of-range marker).
char* ConverteToA(char* out, double x, int decimals);
char* ConvertEToA(char* out, double x, int decimals);

// e-style when the exponent is below -4 or not below decimals, else fixed;
// trailing zeros and a trailing '.' of the fraction removed.
char* ConvertgToA(char* out, double x, int decimals, bool capital);

// Removes the '0' characters just before end, then a '.' before them; the
// text must hold a '.' (a fixed-notation number with decimals).
// Returns the new end (where the terminator now is).
char* RemoveLeadingZeros(char* end);

}  // namespace KZ::Core::Std
