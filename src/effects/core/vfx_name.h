#pragma once
// The effects library's two asset names: the 128-bit id of a sequence
// resource and the 16-byte packed name that sequence headers, parameter
// blocks and lookups compare as four 32-bit words.
#include <cstdint>

#include "foundation/guid.h"

namespace TULM::Fulgor {

class VFXGUID {
 public:
  VFXGUID() : m_data{0, 0, 0, 0} {}
  VFXGUID(const TULM::Common::guid128_t& id)  // NOLINT: ids convert freely
      : m_data{id.m_data[0], id.m_data[1], id.m_data[2], id.m_data[3]} {}
  VFXGUID& operator=(const TULM::Common::guid128_t& id) {
    for (int i = 0; i < 4; ++i) m_data[i] = id.m_data[i];
    return *this;
  }

  void Clear() { m_data[0] = m_data[1] = m_data[2] = m_data[3] = 0; }
  bool IsClear() const { return (m_data[0] | m_data[1] | m_data[2] | m_data[3]) == 0; }
  bool operator==(const VFXGUID& other) const {
    return m_data[0] == other.m_data[0] && m_data[1] == other.m_data[1] && m_data[2] == other.m_data[2] &&
           m_data[3] == other.m_data[3];
  }

  std::uint32_t m_data[4];
};

namespace Primitive {

template <int N>
struct Pack;

// Texts of up to 23 characters in 16 bytes. Accepted characters are the 38
// symbols of the alphabet: digits, letters (stored lower case), '_' and '-'.
// Up to 16 characters are stored as plain bytes; 17 to 23 keep their last
// 47 - 2n characters plain, then a marker byte (0x80 + index of the first
// character) and n - 16 little-endian 16-bit words of three character
// indices each (i1 + 40 i2 + 1600 i3).
template <>
struct Pack<16> {
  static constexpr int kBytes = 16;
  static constexpr int kMaxChars = 23;
  static constexpr int kAlphabetSize = 38;
  static constexpr std::uint8_t kMarker = 0x80;

  // Zeroes `out`, then stores the accepted prefix of `text` (null: nothing).
  static void Encode(std::uint8_t (&out)[kBytes], const char* text);
  // Writes the zero-terminated text to `out` (at least 24 bytes).
  static void Decode(const std::uint8_t (&in)[kBytes], char* out);
};

}  // namespace Primitive

class VFXName_ {
 public:
  VFXName_() : m_bytes{} {}

  // A null text gives all zeros; a text longer than 23 characters is first
  // shortened to the 8 hex digits of its name hash and its last 15 characters.
  void Pack(const char* text);
  void Unpack(char* out) const;  // out holds at least 24 bytes

  // The bytes as four big-endian 32-bit words, so names order as on the console.
  std::uint32_t Word(int i) const;
  bool IsNull() const;
  bool operator==(const VFXName_& other) const;
  bool operator!=(const VFXName_& other) const { return !(*this == other); }
  // Words 2 and 3 as one unsigned 64-bit value first, then words 0 and 1.
  bool operator<(const VFXName_& other) const;

  std::uint8_t m_bytes[16];
};

// The name type of the public interface.
class VFXName : public VFXName_ {
 public:
  VFXName() = default;
  explicit VFXName(const char* text) { Pack(text); }
};

}  // namespace TULM::Fulgor
