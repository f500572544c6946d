#pragma once
// Face-technology binaries: an 8-byte head (magic 0xDEFF, version 0x0100,
// pointer count, object count), a pointer table (u32 offsets of the words
// that hold offsets to be fixed up), an object table (type id, size, offset
// per object) and the object data, all big-endian. The slider set, the
// swappable parts and the swappable materials are such objects, used in
// place after the fix-up: every pointer word the table names becomes a
// self-relative reference; run-time fields are written big-endian in place.
//
// The parser validates the whole binary before anything is changed: tables
// inside the data, every pointer entry an aligned word inside the binary
// whose offset lies inside it, no entry named twice. The builders then walk
// their object graph and check every reference (named by the table or null,
// aligned, its array inside the binary), every string (terminated inside)
// and every index against its array. The writer in tools/writers shares
// these layouts.
#include <cstddef>
#include <cstdint>

#include "foundation/image.h"

namespace KZ::Binary {

inline constexpr std::uint16_t kMagic = 0xDEFF;
inline constexpr std::uint16_t kVersion = 0x0100;
inline constexpr std::size_t kHeadBytes = 8;
inline constexpr std::size_t kObjectEntryBytes = 12;

class ParseCallback {
 public:
  virtual ~ParseCallback() = default;
  // False refuses the object (and the binary).
  virtual bool CreateObject(std::uint32_t typeId, std::uint32_t size, void* object) = 0;
};

// The offsets (from the binary's start) of the pointer words the last
// successful parse fixed up, sorted; the builders ask it about every
// reference they follow.
class FixedWords {
 public:
  bool Contains(std::uint32_t offset) const;
  void Reset(std::uint32_t* words, std::uint32_t count) {
    m_words = words;
    m_count = count;
  }

 private:
  const std::uint32_t* m_words = nullptr;
  std::uint32_t m_count = 0;
};

// Validates and fixes up the `size` bytes at `binary` (4-byte aligned) and
// hands each object to the callback. False, with the reason in the view,
// when the head or a table is wrong or the callback refuses an object. The
// fixed words are listed in `fixed` (storage of `capacity` entries; a table
// with more entries is refused).
bool Parse(ImageView& binary, ParseCallback& callback, FixedWords* fixed, std::uint32_t* storage,
           std::uint32_t capacity);

}  // namespace KZ::Binary
