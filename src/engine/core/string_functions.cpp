#include "engine/core/string_functions.h"

#include <cstdio>
#include <cstring>

#include "engine/core/engine.h"

namespace {

char* FindSubstring(const char* s, const char* find) { return const_cast<char*>(std::strstr(s, find)); }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::int32_t _zwStringOpen() {
  ZwStringFunctions& t = ZwEngineInstance->stringFunctions;
  t.zwsprintf = &std::sprintf;
  t.zwvsprintf = &std::vsprintf;
  t.zwstrcpy = &std::strcpy;
  t.zwstrncpy = &std::strncpy;
  t.zwstrcat = &std::strcat;
  t.zwstrncat = &std::strncat;
  t.zwstrrchr = &StrRChr;
  t.zwstrchr = &StrChr;
  t.zwstrstr = &FindSubstring;
  t.zwstrcmp = &std::strcmp;
  t.zwstrncmp = &std::strncmp;
  t.zwstricmp = &StrICmp;
  t.zwstrlen = &std::strlen;
  t.zwstrupr = &StrUpr;
  t.zwstrlwr = &StrLwr;
  t.zwstrtok = &std::strtok;
  t.zwsscanf = &std::sscanf;
  return 1;
}

void _zwStringClose() {}

int StrICmp(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 0;
  for (;; ++a, ++b) {
    const signed char ca = static_cast<signed char>(LowerAscii(*a));
    const signed char cb = static_cast<signed char>(LowerAscii(*b));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

char* StrUpr(char* s) {
  if (s == nullptr) return nullptr;
  for (char* p = s; *p != 0; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return s;
}

char* StrLwr(char* s) {
  if (s == nullptr) return nullptr;
  for (char* p = s; *p != 0; ++p) *p = LowerAscii(*p);
  return s;
}

char* StrChr(const char* s, int c) {
  const char wanted = static_cast<char>(c);
  for (;; ++s) {
    if (*s == wanted) return const_cast<char*>(s);
    if (*s == 0) return nullptr;
  }
}

char* StrRChr(const char* s, int c) {
  const char wanted = static_cast<char>(c);
  const char* found = nullptr;
  for (;; ++s) {
    if (*s == wanted) found = s;
    if (*s == 0) return const_cast<char*>(found);
  }
}

std::int32_t _zwpathisabsolute(const char* path) {
  if (path == nullptr || path[0] == 0) return 0;
  if (path[0] == '\\') return 1;
  const char c = path[0];
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return (letter && path[1] == ':') ? 1 : 0;
}
