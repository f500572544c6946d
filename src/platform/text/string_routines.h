#pragma once
// Zero-terminated 8-bit string routines of the core runtime, and the length
// of a 16-bit string.
#include <cstddef>
#include <cstdint>

namespace KZ::Core::Std {

char* StringCopy(char* dst, const char* src);  // returns dst
char* StringCat(char* dst, const char* src);   // returns dst
std::size_t StringLength(const char* s);

// Copies at most n characters, stopping at the terminator; writes a
// terminator only when fewer than n characters were copied. Returns dst.
char* StringnCopy(char* dst, const char* src, std::size_t n);

// First c in s; the terminator itself when c is 0; null when absent.
const char* FindFirstCharInString(const char* s, char c);
char* FindFirstCharInString(char* s, char c);

// Character by character; when one character is an ASCII capital and the
// other an ASCII small letter, the first takes the other's case. Characters
// compare as signed 8-bit values. Negative, zero or positive.
int StringNoCaseCompare(const char* a, const char* b);

std::size_t WStringLength(const std::uint16_t* s);

}  // namespace KZ::Core::Std
