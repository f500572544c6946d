#pragma once
// String: the system's compact, growable, NUL-terminated 8-bit text, with the
// path helpers that normalise file names before they are hashed into ids.
// Buffers come from StringAllocator. Growth is exact, never geometric: when
// the text no longer fits, a buffer for exactly the new length is requested.
// Lengths are 16-bit; every operation keeps a string at or below kMaxLength
// characters, cutting what does not fit. Not thread-safe.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

class String {
 public:
  // The longest text a 16-bit capacity (NUL included) can hold.
  static constexpr std::uint16_t kMaxLength = 0xFFFE;

  constexpr String() = default;
  String(const char* text);  // NOLINT: implicit, texts and Strings mix freely
  String(const char* text, std::size_t n);
  String(const String& other);
  String(String&& other) noexcept;
  explicit String(int value);
  ~String();

  // Assignment follows assign's rules (an existing buffer is reused when the
  // text fits), also from a temporary.
  String& operator=(const String& other) { assign(other); return *this; }
  String& operator=(const char* text) { assign(text); return *this; }

  // The text; the shared empty text when the string owns no buffer.
  const char* c_str() const { return m_pCStr != nullptr ? m_pCStr : s_NullStr; }
  std::uint16_t length() const { return m_len; }
  std::uint16_t capacity() const { return m_allocLen; }
  bool empty() const { return m_len == 0; }
  bool has_buffer() const { return m_pCStr != nullptr; }
  char operator[](std::size_t i) const { return c_str()[i]; }

  void clear();
  void reserve(std::size_t n);
  void resize(std::size_t n, char fill);

  void assign(const char* text);
  void assign(const String& other);
  void assign(const char* text, std::size_t n) { assign(text, 0, n); }
  void assign(const char* text, std::size_t offset, std::size_t n);
  void assign(char ch);

  void append(const char* text);
  void append(const char* text, std::size_t offset, std::size_t n);
  void append(const String& other) { append(other.c_str(), 0, other.m_len); }
  void push_back(char ch);
  void insert(std::size_t pos, const char* text, std::size_t offset, std::size_t n);
  void erase(std::size_t pos, std::size_t n);

  // Narrows a 16-bit text (native units, ended by 0); returns the new length.
  std::uint16_t copy(const std::uint16_t* text);

  // The empty cases sort the reverse of a byte-wise comparison: a non-empty
  // string against an empty text gives -1, an empty string against a
  // non-empty text gives 1.
  int compare(const char* text) const;
  int case_compare(const String& other) const { return case_compare(other.c_str()); }
  int case_compare(const char* text) const;

  friend bool operator==(const String& a, const String& b);
  friend bool operator==(const String& a, const char* b);
  friend String operator+(const String& a, const String& b);
  friend String operator+(const String& a, const char* b);
  friend String operator+(const char* a, const String& b);

  // Case-sensitive search from `from` (a pointer into this text) or from the
  // start; null for a null or empty pattern or when it does not occur.
  const char* find(const char* pattern, const char* from = nullptr) const;
  // First occurrence of needle with 'A'..'Z' folded; an empty needle is never found.
  static const char* Stristr(const char* text, const char* needle);
  // Replaces every non-overlapping occurrence (case-sensitive, left to right).
  void replace(const char* pattern, const char* replacement);

  // Pieces around the first (last) case-insensitive occurrence of sep.
  String before(const char* sep) const;
  String after(const char* sep) const;
  String after_last(const char* sep) const;
  bool split(const char* sep, String& before, String& after) const;

  void trim(char ch);
  // Drops surrounding white space and one pair of matching quotes; a string
  // without such a pair is left unchanged.
  void dequote();
  void to_fwd_slash();
  void to_back_slash();

  bool strip_extension();
  void set_extension(const char* ext);
  const char* get_extension() const;
  void fix_file_path();
  String get_parent_dir() const;

  // printf-style formatting (the platform's vsnprintf), appended to the text;
  // format first empties the string (keeping its buffer) and returns the
  // characters appended, format_append returns the new length.
  int format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  int format_append(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  int vaformat(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));

  // Digits of value in base (2..36, others mean 10) with a leading '-' for
  // negative values, and a NUL; returns the characters written.
  static int Itoa(int value, char* buffer, int base);

  static const char s_NullStr[1];
  static const String s_NullString;

 private:
  // Requests a buffer for n characters; the capacity comes back with it.
  static char* Allocate(std::size_t n, std::uint16_t& capacity);
  void FreeBuffer();
  // Installs a buffer, returning the old one (with its capacity) to the allocator.
  void Adopt(char* buffer, std::uint16_t capacity);
  void SetLength(std::size_t n) {
    m_len = static_cast<std::uint16_t>(n);
    m_pCStr[n] = '\0';
  }
  void ConstructConcat(const char* a, std::size_t lenA, const char* b, std::size_t lenB);
  bool Owns(const char* p) const;

  char* m_pCStr = nullptr;
  std::uint16_t m_len = 0;
  std::uint16_t m_allocLen = 0;
};
