/*
 * Converts 128-bit ids between four words and braced text, and derives ids from paths and hashes
 * from ids. Parsing and printing use different byte orders, so text that is parsed and printed
 * again comes back with the bytes of each word reversed unless SwapEndianness runs in between.
 * Text that fails IsGUID turns into the invalid marker or the invalid text, and callers learn of
 * it through IsValid.
 */
#include "foundation/guid.h"

#include <cstring>

#include "foundation/hash.h"
#include "foundation/parse/string_compare.h"
#include "foundation/string.h"

namespace TULM::Common {

const char g_strGuidTemplate[39] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
// Must stay the text that guidstr_t::Set prints for kInvalid0 to kInvalid3, or an invalid id would
// print as valid text.
const char g_strInvalidGuid[39] = "{BADBADBA-BEEF-BEEF-555A-C1C311091091}";
const char hexCharTable[17] = "0123456789ABCDEF";

namespace {

// Value of a hexadecimal digit of either case, or -1.
int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// Writes the byte as two upper-case digits.
char* PutByte(char* out, std::uint32_t byte) {
  *out++ = hexCharTable[(byte >> 4) & 0xF];
  *out++ = hexCharTable[byte & 0xF];
  return out;
}

}  // namespace

// --- guid128_t -----------------------------------------------------------------

guid128_t::guid128_t(const guidstr_t& text) {
  // Parsing the invalid text would put 0xBAADDBBA in word 0, which is not the marker, so that text
  // is caught first.
  if (text.IsValid()) {
    Set(text.m_data);
  } else {
    Invalidate();
  }
}

void guid128_t::Set(const char* text) {
  if (!guidstr_t::IsGUID(text)) {
    Invalidate();
    return;
  }
  // Id byte (0 = most significant byte of word 0) that each digit pair of the
  // text fills, in text order: the standard GUID byte layout.
  static constexpr int kByteOfPair[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::uint8_t bytes[16] = {};
  int pair = 0;
  for (int i = 1; i < 37 && pair < 16;) {
    if (text[i] == '-') {
      ++i;
      continue;
    }
    // IsGUID has already checked both digits, so HexValue cannot give -1 here. Text starting
    // {12345678-9ABC-DEF0 yields the words 0x78563412 and 0xBC9AF0DE.
    bytes[kByteOfPair[pair++]] = static_cast<std::uint8_t>(HexValue(text[i]) << 4 | HexValue(text[i + 1]));
    i += 2;
  }
  for (int w = 0; w < 4; ++w) {
    m_data[w] = std::uint32_t{bytes[4 * w]} << 24 | std::uint32_t{bytes[4 * w + 1]} << 16 |
                std::uint32_t{bytes[4 * w + 2]} << 8 | std::uint32_t{bytes[4 * w + 3]};
  }
}

void guid128_t::SwapEndianness() {
  for (std::uint32_t& w : m_data) w = __builtin_bswap32(w);
}

guidstr_t guid128_t::guid_str() const {
  guidstr_t text;
  text.Set(m_data[0], m_data[1], m_data[2], m_data[3]);
  return text;
}

bool guid128_t::FromPath(const char* path) {
  String normalised(path);
  normalised.dequote();
  normalised.fix_file_path();
  if (normalised.empty()) return false;
  const std::uint32_t h = HashString_SDBM(normalised.c_str());
  // One 32-bit hash fills all four words, so path ids differ only where their hashes do.
  Set(h, h, h, h);
  return true;
}

const guid128_t& guid128_t::ZERO_GUID() {
  // Constant-initialised, so other statics can use it during start-up.
  static constexpr guid128_t zero(kClear);
  return zero;
}

// --- guidstr_t -----------------------------------------------------------------

guidstr_t::guidstr_t() { std::memcpy(m_data, g_strInvalidGuid, sizeof m_data); }

bool guidstr_t::IsGUID(const char* text) {
  if (text == nullptr) return false;
  for (int i = 0; i < 38; ++i) {
    const char want = g_strGuidTemplate[i];
    const char ch = text[i];
    if (ch == '\0') return false;  // shorter than 38
    if (want == 'X' ? HexValue(ch) < 0 : ch != want) return false;
  }
  // A 39th character means the text is too long.
  return text[38] == '\0';
}

void guidstr_t::Set(const char* text) {
  // The 39 bytes include the terminator, whose place IsGUID has checked.
  std::memcpy(m_data, IsGUID(text) ? text : g_strInvalidGuid, sizeof m_data);
}

// For example, 0x00112233, 0x44556677, 0x8899AABB and 0xCCDDEEFF print as
// {00112233-6677-4455-BBAA-9988FFEEDDCC}.
void guidstr_t::Set(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
  char* out = m_data;
  *out++ = '{';
  // PutByte uses only the low eight bits, so the shifted words need no mask.
  for (int shift = 24; shift >= 0; shift -= 8) out = PutByte(out, w0 >> shift);
  *out++ = '-';
  out = PutByte(out, w1 >> 8);  // low 16 bits of w1, most significant first
  out = PutByte(out, w1);
  *out++ = '-';
  out = PutByte(out, w1 >> 24);  // then the high 16 bits
  out = PutByte(out, w1 >> 16);
  *out++ = '-';
  out = PutByte(out, w2);  // bytes 0 and 1 of w2 (least significant first)
  out = PutByte(out, w2 >> 8);
  *out++ = '-';
  out = PutByte(out, w2 >> 16);
  out = PutByte(out, w2 >> 24);
  for (int shift = 0; shift <= 24; shift += 8) out = PutByte(out, w3 >> shift);
  *out++ = '}';
  *out = '\0';
}

bool guidstr_t::IsValid() const { return SafeStricmp(m_data, g_strInvalidGuid) != 0; }

// --- hashing -----------------------------------------------------------------------

std::uint32_t HashGuid(const guid128_t& id) {
  // HashMem_SDBM over the four words, most significant byte first.
  std::uint32_t h = 0;
  // Shifting the bytes out keeps the result independent of the host's byte order, which hashing
  // the words in memory would not.
  for (std::uint32_t w : id.m_data) {
    h = (w >> 24) + h * kSdbmMultiplier;
    h = ((w >> 16) & 0xFF) + h * kSdbmMultiplier;
    h = ((w >> 8) & 0xFF) + h * kSdbmMultiplier;
    h = (w & 0xFF) + h * kSdbmMultiplier;
  }
  return h;
}

}  // namespace TULM::Common
