#pragma once
// The core runtime's printf-style formatter. Conversions:
// '%', at most one flag of "-0 #+" ('-' left-aligns, '0' pads with zeros,
// the others do nothing), a width, a precision ('.' digits; default 6, at
// most 10; only for f, e, E, g, G), an optional size prefix (I64: 64-bit
// d, i, u, x, X), then one of d i u o x X p c s S f e E g G n %. Any other
// conversion character consumes one argument and prints nothing.
#include <cstdarg>
#include <cstddef>

namespace KZ::Core::Std {

// The format dialect differs from printf (I64, S), so no format attribute.
// No size limit. Returns the characters written, without the terminator.
int Sprintf(char* out, const char* format, ...);
int Vsprintf(char* out, const char* format, va_list args);

// Writes at most size - 1 characters and a terminator. Returns the characters
// written, or -1 when the space ran out before the end of the format; size 0
// writes nothing and returns -1.
int Snprintf(char* out, std::size_t size, const char* format, ...);
int Vsnprintf(char* out, std::size_t size, const char* format, va_list args);

}  // namespace KZ::Core::Std
