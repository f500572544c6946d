#pragma once
// 128-bit and 32-bit identifiers of assets and placed objects, and the braced
// text form of a 128-bit id. The text form is printed and parsed by two
// different byte layouts (see guid128_t::Set(text)), exactly as ids are
// stored in world data, resources and saves.
#include <cstdint>

namespace TULM::Common {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": X marks a hexadecimal digit.
extern const char g_strGuidTemplate[39];
// The text form of the invalid marker.
extern const char g_strInvalidGuid[39];
extern const char hexCharTable[17];

enum ForceClear { kClear };

struct guid128_data_t {
  std::uint32_t m_data[4];  // native (big-endian on the console) word order
};

class guidstr_t;

class guid128_t : public guid128_data_t {
 public:
  static constexpr std::uint32_t kInvalid0 = 0xBADBADBA;
  static constexpr std::uint32_t kInvalid1 = 0xBEEFBEEF;
  static constexpr std::uint32_t kInvalid2 = 0xC3C15A55;
  static constexpr std::uint32_t kInvalid3 = 0x91100911;

  // A default id is invalid, not clear.
  constexpr guid128_t() : guid128_data_t{{kInvalid0, kInvalid1, kInvalid2, kInvalid3}} {}
  constexpr explicit guid128_t(ForceClear) : guid128_data_t{{0, 0, 0, 0}} {}
  constexpr guid128_t(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3)
      : guid128_data_t{{w0, w1, w2, w3}} {}
  explicit guid128_t(const guidstr_t& text);
  constexpr guid128_t(const guid128_t&) = default;
  constexpr guid128_t& operator=(const guid128_t&) = default;

  constexpr void Set(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
    m_data[0] = w0;
    m_data[1] = w1;
    m_data[2] = w2;
    m_data[3] = w3;
  }
  // Parses the braced text into the standard GUID byte layout; the words it
  // yields are the byte-reversed words of the text form, so callers that need
  // ids that print back as the same text call SwapEndianness afterwards.
  // Text that is no id makes the id invalid.
  void Set(const char* text);

  constexpr void Clear() { Set(0, 0, 0, 0); }
  constexpr void Zero() { Clear(); }
  constexpr bool IsClear() const { return (m_data[0] | m_data[1] | m_data[2] | m_data[3]) == 0; }
  constexpr bool IsZero() const { return IsClear(); }
  constexpr void Invalidate() { Set(kInvalid0, kInvalid1, kInvalid2, kInvalid3); }
  // Only the invalid marker is invalid; a clear id is valid.
  constexpr bool IsValid() const {
    return !(m_data[0] == kInvalid0 && m_data[1] == kInvalid1 && m_data[2] == kInvalid2 && m_data[3] == kInvalid3);
  }

  constexpr bool operator==(const guid128_t& o) const {
    return m_data[0] == o.m_data[0] && m_data[1] == o.m_data[1] && m_data[2] == o.m_data[2] &&
           m_data[3] == o.m_data[3];
  }
  constexpr bool operator!=(const guid128_t& o) const { return !(*this == o); }
  // Lexicographic over words 0 to 3, unsigned.
  constexpr bool operator<(const guid128_t& o) const {
    for (int i = 0; i < 4; ++i) {
      if (m_data[i] != o.m_data[i]) return m_data[i] < o.m_data[i];
    }
    return false;
  }
  // Words 1 to 3 equal; word 0 is ignored.
  constexpr bool EqualLow96(const guid128_t& o) const {
    return m_data[1] == o.m_data[1] && m_data[2] == o.m_data[2] && m_data[3] == o.m_data[3];
  }

  // Reverses the bytes of each word in place.
  void SwapEndianness();
  guidstr_t guid_str() const;
  // All four words become the name hash of the normalised path (quotes and
  // surrounding white space dropped, separators and steps resolved). An
  // empty result returns false and leaves the id unchanged.
  bool FromPath(const char* path);

  static const guid128_t& ZERO_GUID();
};

class guidstr_t {
 public:
  // The invalid text until set.
  guidstr_t();
  explicit guidstr_t(const char* text) { Set(text); }

  // Non-null, exactly 38 characters, matching g_strGuidTemplate (either case
  // of hexadecimal digit at an X).
  static bool IsGUID(const char* text);
  // Copies the text when it is an id, else the invalid text.
  void Set(const char* text);
  // The text form of four words, digits in upper case.
  void Set(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3);
  // False when the text is the invalid text, in any letter case.
  bool IsValid() const;

  const char* c_str() const { return m_data; }

  char m_data[39];
};

struct guid32_t {
  constexpr guid32_t() = default;
  constexpr explicit guid32_t(std::uint32_t value) : m_data(value) {}

  constexpr bool operator<(const guid32_t& o) const { return m_data < o.m_data; }
  constexpr bool operator==(const guid32_t& o) const { return m_data == o.m_data; }
  constexpr bool operator!=(const guid32_t& o) const { return m_data != o.m_data; }

  std::uint32_t m_data = 0xBADBADBA;
};

// The 32-bit form of a 128-bit id: the sum, modulo 2^32, of its first two
// words (the instance id of placed objects, stream and business records).
constexpr guid32_t ToGuid32(const guid128_t& id) { return guid32_t(id.m_data[0] + id.m_data[1]); }

// HashMem_SDBM over the id's big-endian serialisation (word 0's most
// significant byte first), the bytes the console hashes, so bucket and
// iteration orders of id-keyed tables match it.
std::uint32_t HashGuid(const guid128_t& id);

}  // namespace TULM::Common
