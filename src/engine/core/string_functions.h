#pragma once
// The engine's string table (held in the engine instance) and its own string
// helpers. The engine reaches every string operation through the table.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct ZwStringFunctions {
  int (*zwsprintf)(char* buffer, const char* format, ...);
  int (*zwvsprintf)(char* buffer, const char* format, va_list args);
  char* (*zwstrcpy)(char* dst, const char* src);
  char* (*zwstrncpy)(char* dst, const char* src, std::size_t count);
  char* (*zwstrcat)(char* dst, const char* src);
  char* (*zwstrncat)(char* dst, const char* src, std::size_t count);
  char* (*zwstrrchr)(const char* s, int c);
  char* (*zwstrchr)(const char* s, int c);
  char* (*zwstrstr)(const char* s, const char* find);
  int (*zwstrcmp)(const char* a, const char* b);
  int (*zwstrncmp)(const char* a, const char* b, std::size_t count);
  int (*zwstricmp)(const char* a, const char* b);
  std::size_t (*zwstrlen)(const char* s);
  char* (*zwstrupr)(char* s);
  char* (*zwstrlwr)(char* s);
  char* (*zwstrtok)(char* s, const char* delimiters);
  int (*zwsscanf)(const char* s, const char* format, ...);
};

// Fills the current instance's table; returns 1. _zwStringClose does nothing.
std::int32_t _zwStringOpen();
void _zwStringClose();

// 0 when either pointer is null or the strings are equal ignoring ASCII case;
// otherwise the difference of the first differing lowered (signed) characters.
int StrICmp(const char* a, const char* b);
// In-place ASCII case conversion; null gives null.
char* StrUpr(char* s);
char* StrLwr(char* s);
// First / last position of c in s, the terminator included; null when absent.
char* StrChr(const char* s, int c);
char* StrRChr(const char* s, int c);

// 1 for "X:..." with X an ASCII letter, or a path starting with a backslash.
std::int32_t _zwpathisabsolute(const char* path);
