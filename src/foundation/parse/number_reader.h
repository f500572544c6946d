#pragma once
// Readers for unsigned decimal, hexadecimal and float values in text. Leading
// white space (IsSpace) is skipped; the rest of the text must be the number.

// Unsigned decimal digits only (wrapping modulo 2^32). A null or empty text
// fails; white space only gives 0. value (when given) receives the number on
// success and 0 on failure.
bool GetUint(const char* text, unsigned int* value);

// "0x" or "0X" and 1 to 16 hexadecimal digits (the low 32 bits are kept), or
// else a decimal number read by GetUint. A null or empty text gives 0. A bad
// hexadecimal digit fails without writing value.
bool GetHex(const char* text, unsigned int* value);

// A float: "0f" and up to 16 hexadecimal digits, or "0x" and a hexadecimal
// number (both give the raw bit pattern); or the decimal form [-]digits[.digits]
// [e|E[+|-]digits], with an 'f' or 'F' suffix allowed after a '.'. Trailing
// white space is allowed in the decimal form. A null or empty text gives 0.0.
// A bad decimal form fails with 0.0; a bad raw form fails without writing.
bool GetFloat(const char* text, float* value);

// Reads exactly count floats separated as set says: when set holds anything
// but white space, a separator token must follow every float but the last.
// Floats read before a failure stay stored.
bool GetFloatArr(const char* text, float* values, int count, const char* set);
