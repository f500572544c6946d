#include "foundation/string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

#include "foundation/hash.h"
#include "foundation/parse/string_compare.h"
#include "foundation/string_allocator.h"

namespace {

std::size_t Clamp(std::size_t n) { return std::min<std::size_t>(n, String::kMaxLength); }

bool IsLegalFileNameChar(unsigned char ch) {
  if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return true;
  switch (ch) {
    case ' ': case '_': case '.': case '$': case '#': case '&': case '@': case '!':
    case '(': case ')': case '-': case '{': case '}': case '\'': case '`': case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

const char String::s_NullStr[1] = {'\0'};
constinit const String String::s_NullString;

// --- buffers -------------------------------------------------------------

char* String::Allocate(std::size_t n, std::uint16_t& capacity) {
  std::uint32_t size = static_cast<std::uint32_t>(Clamp(n));
  char* buffer = static_cast<char*>(StringAllocator::Alloc(size));
  // A bucket above 64 KiB (only with an unusual pool configuration) still
  // reports a capacity the 16-bit field can hold; the free finds the same bucket.
  capacity = buffer != nullptr ? static_cast<std::uint16_t>(std::min<std::uint32_t>(size, 0xFFFF)) : 0;
  return buffer;
}

void String::FreeBuffer() {
  if (m_pCStr != nullptr) StringAllocator::Free(m_pCStr, m_allocLen);
  m_pCStr = nullptr;
  m_len = 0;
  m_allocLen = 0;
}

void String::Adopt(char* buffer, std::uint16_t capacity) {
  char* old = m_pCStr;
  const std::uint16_t oldCapacity = m_allocLen;
  m_pCStr = buffer;
  m_allocLen = capacity;
  if (old != nullptr) StringAllocator::Free(old, oldCapacity);
}

bool String::Owns(const char* p) const {
  if (m_pCStr == nullptr || p == nullptr) return false;
  const std::less_equal<const char*> le;
  const std::less<const char*> lt;
  return le(m_pCStr, p) && lt(p, m_pCStr + m_allocLen);
}

// --- construction ----------------------------------------------------------

String::String(const char* text) {
  if (text == nullptr || *text == '\0') return;
  assign(text, 0, std::strlen(text));
}

String::String(const char* text, std::size_t n) {
  if (text == nullptr || n == 0) return;
  assign(text, 0, n);
}

String::String(const String& other) {
  if (other.m_len == 0) return;
  assign(other.m_pCStr, 0, other.m_len);
}

String::String(String&& other) noexcept : m_pCStr(other.m_pCStr), m_len(other.m_len), m_allocLen(other.m_allocLen) {
  other.m_pCStr = nullptr;
  other.m_len = 0;
  other.m_allocLen = 0;
}

String::String(int value) {
  char digits[40];
  const int n = Itoa(value, digits, 10);
  assign(digits, 0, static_cast<std::size_t>(n));
}

String::~String() { FreeBuffer(); }

// --- size --------------------------------------------------------------------

void String::clear() { FreeBuffer(); }

void String::reserve(std::size_t n) {
  // Capacity never exceeds 0xFFFF; a request for more is served with that.
  const std::size_t want = std::min<std::size_t>(n, 0xFFFF);
  if (m_allocLen >= want) return;
  std::uint16_t capacity;
  char* buffer = Allocate(want, capacity);
  if (buffer == nullptr) return;
  if (m_pCStr != nullptr) std::memcpy(buffer, m_pCStr, m_len);
  buffer[m_len] = '\0';
  Adopt(buffer, capacity);
}

void String::resize(std::size_t n, char fill) {
  n = Clamp(n);
  if (n < m_allocLen) {
    if (n > m_len) std::memset(m_pCStr + m_len, fill, n - m_len);
    if (n < m_len || fill != '\0') SetLength(n);
    return;
  }
  std::uint16_t capacity;
  char* buffer = Allocate(n, capacity);
  if (buffer == nullptr) return;
  const std::size_t old = m_len;
  if (m_pCStr != nullptr) std::memcpy(buffer, m_pCStr, old);
  std::memset(buffer + old, fill, n - old);
  buffer[n] = '\0';
  Adopt(buffer, capacity);
  // A zero fill leaves the length alone: the new bytes are NULs.
  if (fill != '\0') SetLength(n);
  else m_pCStr[old] = '\0';
}

// --- assign / append ---------------------------------------------------------

void String::assign(const char* text) {
  if (text == nullptr || *text == '\0') {
    if (m_pCStr != nullptr) SetLength(0);
    return;
  }
  if (text == m_pCStr) return;
  assign(text, 0, std::strlen(text));
}

void String::assign(const String& other) {
  if (&other == this) return;
  assign(other.m_pCStr, 0, other.m_len);
}

void String::assign(const char* text, std::size_t offset, std::size_t n) {
  if (n == 0 || text == nullptr) {
    if (m_pCStr != nullptr) SetLength(0);
    return;
  }
  const char* src = text + offset;
  n = Clamp(n);
  if (n >= m_allocLen) {
    std::uint16_t capacity;
    char* buffer = Allocate(n, capacity);
    if (buffer == nullptr) return;
    std::memcpy(buffer, src, n);
    Adopt(buffer, capacity);
  } else {
    std::memmove(m_pCStr, src, n);  // the text may lie in this buffer
  }
  SetLength(n);
}

void String::assign(char ch) {
  if (m_allocLen <= 1) {
    std::uint16_t capacity;
    char* buffer = Allocate(1, capacity);
    if (buffer == nullptr) return;
    Adopt(buffer, capacity);
  }
  m_pCStr[0] = ch;
  SetLength(1);
}

void String::append(const char* text) {
  if (text == nullptr || *text == '\0') return;
  const std::size_t n = std::strlen(text);
  if (m_pCStr == nullptr) {
    assign(text, 0, n);
    return;
  }
  append(text, 0, n);
}

void String::append(const char* text, std::size_t offset, std::size_t n) {
  if (m_len == 0) {
    assign(text, offset, n);
    return;
  }
  if (text == nullptr) return;
  const char* src = text + offset;
  const std::size_t total = Clamp(std::size_t{m_len} + n);
  n = total - m_len;
  if (total < m_allocLen) {
    std::memmove(m_pCStr + m_len, src, n);
  } else {
    std::uint16_t capacity;
    char* buffer = Allocate(total, capacity);
    if (buffer == nullptr) return;
    std::memcpy(buffer, m_pCStr, m_len);
    std::memcpy(buffer + m_len, src, n);  // src may be the old buffer: still valid here
    Adopt(buffer, capacity);
  }
  SetLength(total);
}

void String::push_back(char ch) {
  if (m_len == 0) {
    assign(ch);
    return;
  }
  if (m_len >= kMaxLength) return;
  if (std::size_t{m_len} + 1 >= m_allocLen) {
    std::uint16_t capacity;
    char* buffer = Allocate(std::size_t{m_len} + 1, capacity);
    if (buffer == nullptr) return;
    std::memcpy(buffer, m_pCStr, m_len);
    Adopt(buffer, capacity);
  }
  m_pCStr[m_len] = ch;
  SetLength(std::size_t{m_len} + 1);
}

void String::insert(std::size_t pos, const char* text, std::size_t offset, std::size_t n) {
  if (n == 0) return;
  if (m_len == 0) {
    assign(text, offset, n);
    return;
  }
  if (pos >= m_len) {
    append(text, offset, n);
    return;
  }
  if (text == nullptr) return;
  const char* src = text + offset;
  if (Owns(src)) {
    // Moving the tail would move the source too: insert from a copy.
    const String copy(src, n);
    insert(pos, copy.m_pCStr, 0, copy.m_len);
    return;
  }
  const std::size_t total = std::size_t{m_len} + n;
  if (total < m_allocLen) {
    std::memmove(m_pCStr + pos + n, m_pCStr + pos, m_len - pos);
    std::memcpy(m_pCStr + pos, src, n);
    SetLength(total);
    return;
  }
  // Head, inserted bytes, tail; whatever lies beyond kMaxLength is cut.
  const std::size_t newLen = Clamp(total);
  std::uint16_t capacity;
  char* buffer = Allocate(newLen, capacity);
  if (buffer == nullptr) return;
  const std::size_t inserted = std::min(n, newLen - pos);
  const std::size_t tail = newLen - pos - inserted;
  std::memcpy(buffer, m_pCStr, pos);
  std::memcpy(buffer + pos, src, inserted);
  std::memcpy(buffer + pos + inserted, m_pCStr + pos, tail);
  Adopt(buffer, capacity);
  SetLength(newLen);
}

void String::erase(std::size_t pos, std::size_t n) {
  if (n == 0 || m_pCStr == nullptr) return;
  pos = std::min<std::size_t>(pos, m_len);
  if (pos + n < m_len) {
    std::memmove(m_pCStr + pos, m_pCStr + pos + n, m_len - pos - n);
    SetLength(m_len - n);
  } else {
    SetLength(pos);
  }
}

std::uint16_t String::copy(const std::uint16_t* text) {
  if (text == nullptr) {
    resize(0, '\0');
    return m_len;
  }
  std::size_t n = 0;
  while (text[n] != 0 && n < kMaxLength) ++n;
  reserve(n + 1);
  if (m_allocLen < n + 1) return m_len;  // allocation failed
  for (std::size_t i = 0; i < n; ++i) m_pCStr[i] = static_cast<char>(text[i] & 0xFF);
  SetLength(n);
  return m_len;
}

// --- comparison ----------------------------------------------------------------

int String::compare(const char* text) const {
  const bool textEmpty = text == nullptr || *text == '\0';
  if (m_len == 0) return textEmpty ? 0 : 1;
  if (textEmpty) return -1;
  return std::strcmp(m_pCStr, text);
}

int String::case_compare(const char* text) const {
  const bool textEmpty = text == nullptr || *text == '\0';
  if (m_len == 0) return textEmpty ? 0 : 1;
  if (textEmpty) return -1;
  return SafeStricmp(m_pCStr, text);
}

bool operator==(const String& a, const String& b) {
  return a.m_len == b.m_len && (a.m_len == 0 || std::memcmp(a.m_pCStr, b.m_pCStr, a.m_len) == 0);
}

bool operator==(const String& a, const char* b) {
  const std::size_t n = b != nullptr ? std::strlen(b) : 0;
  return a.m_len == n && (n == 0 || std::memcmp(a.m_pCStr, b, n) == 0);
}

void String::ConstructConcat(const char* a, std::size_t lenA, const char* b, std::size_t lenB) {
  const std::size_t total = Clamp(lenA + lenB);
  if (total == 0) return;
  std::uint16_t capacity;
  char* buffer = Allocate(total, capacity);
  if (buffer == nullptr) return;
  lenA = std::min(lenA, total);
  std::memcpy(buffer, a, lenA);
  std::memcpy(buffer + lenA, b, total - lenA);
  Adopt(buffer, capacity);
  SetLength(total);
}

String operator+(const String& a, const String& b) {
  String result;
  result.ConstructConcat(a.c_str(), a.m_len, b.c_str(), b.m_len);
  return result;
}

String operator+(const String& a, const char* b) {
  String result;
  result.ConstructConcat(a.c_str(), a.m_len, b != nullptr ? b : "", b != nullptr ? std::strlen(b) : 0);
  return result;
}

String operator+(const char* a, const String& b) {
  String result;
  result.ConstructConcat(a != nullptr ? a : "", a != nullptr ? std::strlen(a) : 0, b.c_str(), b.m_len);
  return result;
}

// --- search and replace -------------------------------------------------------

const char* String::find(const char* pattern, const char* from) const {
  if (pattern == nullptr || *pattern == '\0') return nullptr;
  const char* start = from != nullptr ? from : m_pCStr;
  if (start == nullptr) return nullptr;
  return std::strstr(start, pattern);
}

const char* String::Stristr(const char* text, const char* needle) {
  if (text == nullptr || needle == nullptr || *needle == '\0') return nullptr;
  for (const char* p = text; *p != '\0'; ++p) {
    const char* a = p;
    const char* b = needle;
    while (*a != '\0' && *b != '\0' &&
           TOLOWER(static_cast<unsigned char>(*a)) == TOLOWER(static_cast<unsigned char>(*b))) {
      ++a;
      ++b;
    }
    if (*b == '\0') return p;
    if (*a == '\0') return nullptr;  // the rest of the text is shorter than the needle
  }
  return nullptr;
}

void String::replace(const char* pattern, const char* replacement) {
  if (m_pCStr == nullptr || pattern == nullptr || *pattern == '\0') return;
  if (replacement == nullptr) replacement = "";
  if (Owns(pattern) || Owns(replacement)) {
    // Rewriting the buffer would change the texts being used.
    const String p(pattern);
    const String r(replacement);
    replace(p.c_str(), r.c_str());
    return;
  }
  const std::string_view text(m_pCStr, m_len);
  const std::string_view pat(pattern);
  const std::string_view rep(replacement);
  std::size_t hit = text.find(pat);
  if (hit == std::string_view::npos) return;

  if (rep.size() == pat.size()) {
    for (; hit != std::string_view::npos; hit = text.find(pat, hit + pat.size())) {
      std::memcpy(m_pCStr + hit, rep.data(), rep.size());
    }
    return;
  }

  if (rep.size() > pat.size()) {
    std::size_t count = 0;
    for (std::size_t h = hit; h != std::string_view::npos; h = text.find(pat, h + pat.size())) ++count;
    const std::size_t newLen = Clamp(text.size() + count * (rep.size() - pat.size()));
    std::uint16_t capacity;
    char* buffer = Allocate(newLen, capacity);
    if (buffer == nullptr) return;
    std::size_t out = 0;
    auto put = [&](const char* src, std::size_t n) {
      n = std::min(n, newLen - out);
      std::memcpy(buffer + out, src, n);
      out += n;
    };
    std::size_t pos = 0;
    for (; hit != std::string_view::npos; hit = text.find(pat, pos)) {
      put(m_pCStr + pos, hit - pos);
      put(rep.data(), rep.size());
      pos = hit + pat.size();
    }
    put(m_pCStr + pos, text.size() - pos);
    Adopt(buffer, capacity);
    SetLength(out);
    return;
  }

  // Shorter: compact in place; the write position never passes the read position.
  std::size_t out = 0;
  std::size_t pos = 0;
  for (; hit != std::string_view::npos; hit = text.find(pat, pos)) {
    std::memmove(m_pCStr + out, m_pCStr + pos, hit - pos);
    out += hit - pos;
    std::memcpy(m_pCStr + out, rep.data(), rep.size());
    out += rep.size();
    pos = hit + pat.size();
  }
  std::memmove(m_pCStr + out, m_pCStr + pos, text.size() - pos);
  out += text.size() - pos;
  SetLength(out);
}

String String::before(const char* sep) const {
  if (m_len == 0) return String();
  const char* p = Stristr(m_pCStr, sep);
  if (p == nullptr || p == m_pCStr) return String();
  return String(m_pCStr, static_cast<std::size_t>(p - m_pCStr));
}

String String::after(const char* sep) const {
  if (sep == nullptr || *sep == '\0') return *this;
  const char* p = Stristr(m_pCStr, sep);
  if (p == nullptr) return String();
  return String(p + std::strlen(sep));
}

String String::after_last(const char* sep) const {
  const char* last = nullptr;
  for (const char* p = Stristr(m_pCStr, sep); p != nullptr; p = Stristr(p + 1, sep)) last = p;
  if (last == nullptr) return String();
  return String(last + std::strlen(sep));
}

bool String::split(const char* sep, String& before, String& after) const {
  if (&before == this || &after == this) {
    const String copy(*this);
    return copy.split(sep, before, after);
  }
  before.clear();
  after.clear();
  if (m_len == 0) return false;
  const char* p = Stristr(m_pCStr, sep);
  if (p == nullptr) return false;
  before.assign(m_pCStr, 0, static_cast<std::size_t>(p - m_pCStr));
  after.assign(p + std::strlen(sep));
  return true;
}

// --- trimming and paths -------------------------------------------------------

void String::trim(char ch) {
  if (m_pCStr == nullptr) return;
  std::size_t first = 0;
  while (first < m_len && m_pCStr[first] == ch) ++first;
  if (first == m_len) {
    clear();
    return;
  }
  std::size_t end = m_len;
  while (end > first && m_pCStr[end - 1] == ch) --end;
  std::memmove(m_pCStr, m_pCStr + first, end - first);
  SetLength(end - first);
}

void String::dequote() {
  if (m_pCStr == nullptr) return;
  std::size_t open = 0;
  while (open < m_len && ISSPACE(static_cast<unsigned char>(m_pCStr[open]))) ++open;
  if (open >= m_len) return;
  const char quote = m_pCStr[open];
  if (quote != '"' && quote != '\'') return;
  std::size_t end = m_len;
  while (end > open && ISSPACE(static_cast<unsigned char>(m_pCStr[end - 1]))) --end;
  const std::size_t close = end - 1;
  if (close <= open || m_pCStr[close] != quote) return;
  const std::size_t n = close - open - 1;
  std::memmove(m_pCStr, m_pCStr + open + 1, n);
  SetLength(n);
}

void String::to_fwd_slash() {
  for (std::size_t i = 0; i < m_len; ++i) {
    if (m_pCStr[i] == '\\') m_pCStr[i] = '/';
  }
}

void String::to_back_slash() {
  for (std::size_t i = 0; i < m_len; ++i) {
    if (m_pCStr[i] == '/') m_pCStr[i] = '\\';
  }
}

bool String::strip_extension() {
  std::size_t i = 0;
  while (i < m_len) {
    if (m_pCStr[i] != '.') {
      ++i;
      continue;
    }
    const char next = m_pCStr[i + 1];
    if (next == '.' || next == '/' || next == '\\') {
      i += 2;  // "..", "./" and ".\" are path steps, not extensions
      continue;
    }
    SetLength(i);
    return true;
  }
  return false;
}

void String::set_extension(const char* ext) {
  strip_extension();
  append(ext);
}

const char* String::get_extension() const {
  if (m_pCStr == nullptr) return nullptr;
  const void* dot = std::memchr(m_pCStr, '.', m_len);
  return dot != nullptr ? static_cast<const char*>(dot) : m_pCStr + m_len;
}

void String::fix_file_path() {
  if (m_pCStr == nullptr) return;
  char* s = m_pCStr;
  std::size_t len = std::strlen(s);
  // Removes n characters at pos (the NUL moves with the tail).
  auto cut = [&](std::size_t pos, std::size_t n) {
    std::memmove(s + pos, s + pos + n, len - pos - n + 1);
    len -= n;
  };

  for (std::size_t i = 0; i < len; ++i) {
    if (s[i] == '/') s[i] = '\\';
  }

  // Doubled separators; a doubled one at the very start (a network root) stays.
  for (std::size_t i = 1; i < len; ++i) {
    if (s[i] == '\\' && s[i + 1] == '\\') cut(i + 1, 1);
  }

  // "\.\" -> "\".
  for (;;) {
    const char* p = std::strstr(s, "\\.\\");
    if (p == nullptr) break;
    cut(static_cast<std::size_t>(p - s) + 1, 2);
  }

  // A device prefix is cut to the letter before its colon, like a drive.
  const char* colon = std::strrchr(s, ':');
  if (colon != nullptr && colon - s > 2) cut(0, static_cast<std::size_t>(colon - s) - 1);

  // ".." steps take the preceding element (and the '\' in front of it) away.
  for (std::size_t i = 1; i + 1 < len;) {
    if (s[i] == '.' && s[i + 1] == '.' && s[i - 1] != '.' && s[i + 2] != '.') {
      std::size_t start = 0;
      for (std::size_t k = i - 1; k-- > 0;) {
        if (s[k] == '\\') {
          start = k;
          break;
        }
      }
      cut(start, i + 2 - start);
      i = 1;
      continue;
    }
    ++i;
  }

  m_len = static_cast<std::uint16_t>(len);
}

String String::get_parent_dir() const {
  String dir(*this);
  dir.fix_file_path();
  std::size_t pos = dir.m_len;
  while (pos > 0 && dir.m_pCStr[pos - 1] != '\\') --pos;
  if (pos == 0) return dir;  // no separator
  --pos;
  std::size_t n = 1;
  while (pos + n < dir.m_len && IsLegalFileNameChar(static_cast<unsigned char>(dir.m_pCStr[pos + n]))) ++n;
  dir.erase(pos, n);
  return dir;
}

// --- formatting ---------------------------------------------------------------

int String::vaformat(const char* fmt, va_list args) {
  if (fmt == nullptr) return 0;
  char scratch[1024];
  va_list pass;
  va_copy(pass, args);
  const int needed = std::vsnprintf(scratch, sizeof scratch, fmt, pass);
  va_end(pass);
  if (needed < 0) return 0;  // the formatter failed: nothing is appended

  const std::size_t before = m_len;
  if (static_cast<std::size_t>(needed) < sizeof scratch) {
    append(scratch, 0, static_cast<std::size_t>(needed));
    return static_cast<int>(m_len - before);
  }

  // Too long for the scratch buffer: format again, from the first argument,
  // into one big enough (never more than the string can still take).
  const std::size_t room = kMaxLength - std::min<std::size_t>(m_len, kMaxLength);
  const std::size_t n = std::min(static_cast<std::size_t>(needed), room);
  if (n == 0) return 0;
  String big;
  big.reserve(n + 1);
  if (big.m_allocLen < n + 1) return 0;
  va_copy(pass, args);
  std::vsnprintf(big.m_pCStr, n + 1, fmt, pass);
  va_end(pass);
  big.m_len = static_cast<std::uint16_t>(n);
  append(big);
  return static_cast<int>(m_len - before);
}

int String::format(const char* fmt, ...) {
  if (m_pCStr != nullptr) SetLength(0);
  va_list args;
  va_start(args, fmt);
  const int n = vaformat(fmt, args);
  va_end(args);
  return n;
}

int String::format_append(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vaformat(fmt, args);
  va_end(args);
  return m_len;
}

int String::Itoa(int value, char* buffer, int base) {
  if (base < 2 || base > 36) base = 10;
  // The magnitude as unsigned, so the most negative value prints correctly.
  unsigned int magnitude = value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
  char digits[33];
  int count = 0;
  do {
    const unsigned int d = magnitude % static_cast<unsigned int>(base);
    digits[count++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
    magnitude /= static_cast<unsigned int>(base);
  } while (magnitude != 0);
  int n = 0;
  if (value < 0) buffer[n++] = '-';
  while (count > 0) buffer[n++] = digits[--count];
  buffer[n] = '\0';
  return n;
}
