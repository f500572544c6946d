#include "foundation/parse/tokenizer.h"

bool IsDelimeterChar(char ch, const char* set) {
  if (set == nullptr || ch == '\0') return false;
  for (; *set != '\0'; ++set) {
    if (*set == ch) return true;
  }
  return false;
}

const char* Get_TokenHead_Sub(const char* p, int, const char* set) {
  if (p == nullptr) return nullptr;
  while (*p != '\0') {
    if (IsSpace(*p)) {
      while (IsSpace(*p)) ++p;
    } else if (p[0] == '/' && p[1] == '/') {
      while (*p != '\0' && *p != '\n') ++p;
      if (*p == '\n') ++p;
    } else if (p[0] == '/' && p[1] == '*') {
      // The comment ends at the first '/' right after a '*'; the opener's '*'
      // counts, so "/*/" is a whole comment.
      p += 2;
      while (*p != '\0' && !(p[0] == '/' && p[-1] == '*')) ++p;
      if (*p == '/') ++p;
    } else if (set != nullptr && IsDelimeterChar(*p, set)) {
      ++p;
    } else {
      break;
    }
  }
  return p;
}

const char* Get_TokenTail_Sub(const char* start, int, const char* set, bool* escaped) {
  const char* p = start;
  if (p == nullptr || *p == '\0') return p;
  char quote = (*p == '"' || *p == '\'') ? *p : '\0';
  for (;;) {
    // An unquoted delimiter after the first character starts the next token.
    if (p > start && quote == '\0' && IsDelimeterChar(*p, set)) return p;
    ++p;
    if (*p == '\0') return p;
    if (quote == '\0') {
      if (IsDelimeterChar(p[-1], set)) return p;  // a delimiter is a token by itself
      if (*p == '"') {
        quote = '"';
        continue;
      }
      if (IsSpace(*p)) return p;
    } else if (*p == '\\' && p[1] == quote) {
      if (escaped != nullptr) *escaped = true;
      ++p;  // the escaped quote is taken with the backslash
    } else if (*p == quote) {
      return p + 1;
    }
  }
}

bool Get_Token_Sub(char* dst, const char** cursor, int stopAtEol, const char* set, int maxLen,
                   bool skipLeadingDelims) {
  if (maxLen < 0) return false;  // no room for even the terminator
  const char* head = Get_TokenHead_Sub(*cursor, stopAtEol, skipLeadingDelims ? set : nullptr);
  if (head == nullptr) {
    dst[0] = '\0';
    return false;
  }
  bool escaped = false;
  const char* tail = Get_TokenTail_Sub(head, stopAtEol, set, &escaped);
  *cursor = tail;
  long len = tail - head;
  if (maxLen != 0 && len >= maxLen) len = maxLen - 1;
  for (long i = 0; i < len; ++i) dst[i] = head[i];
  dst[len] = '\0';
  return len != 0;
}

bool Get_Token(char* dst, const char** cursor, int maxLen) {
  return Get_Token_Sub(dst, cursor, 0, gStdDelimeters, maxLen, false);
}

bool Get_DelimToken(char* dst, const char** cursor, const char* set, int maxLen, bool skipLeadingDelims) {
  return Get_Token_Sub(dst, cursor, 0, set != nullptr ? set : "", maxLen, skipLeadingDelims);
}
