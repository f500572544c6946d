#include "facegen/facetech/face_binary.h"

#include <algorithm>

#include "foundation/endian.h"

namespace KZ::Binary {

bool FixedWords::Contains(std::uint32_t offset) const {
  return m_words != nullptr && std::binary_search(m_words, m_words + m_count, offset);
}

bool Parse(ImageView& image, ParseCallback& callback, FixedWords* fixed, std::uint32_t* storage,
           std::uint32_t capacity) {
  using KZ::Endian::big_get;
  if (fixed != nullptr) fixed->Reset(nullptr, 0);
  const std::size_t size = image.Size();
  unsigned char* base = image.Data();
  if (size < kHeadBytes) {
    image.Fail("%zu bytes are fewer than the %zu-byte head", size, kHeadBytes);
    return false;
  }
  if (reinterpret_cast<std::uintptr_t>(base) % 4 != 0) {
    image.Fail("the binary does not start on a 4-byte boundary");
    return false;
  }
  const std::uint32_t magic = big_get(base, 2);
  const std::uint32_t version = big_get(base + 2, 2);
  const std::uint32_t pointers = big_get(base + 4, 2);
  const std::uint32_t objects = big_get(base + 6, 2);
  if (magic != kMagic || version != kVersion) {
    image.Fail("magic 0x%04X version 0x%04X where 0x%04X 0x%04X are expected", magic, version, kMagic, kVersion);
    return false;
  }
  const std::size_t tablesEnd = kHeadBytes + 4u * pointers + kObjectEntryBytes * objects;
  if (tablesEnd > size) {
    image.Fail("%u pointers and %u objects need %zu bytes of the %zu", pointers, objects, tablesEnd, size);
    return false;
  }
  if (pointers > capacity) {
    image.Fail("%u pointer entries are more than the %u taken", pointers, capacity);
    return false;
  }
  // Every entry is checked (and copied) before any word changes.
  for (std::uint32_t i = 0; i < pointers; ++i) {
    const std::uint32_t at = big_get(base + kHeadBytes + 4u * i, 4);
    if (at % 4 != 0 || at < tablesEnd || at > size - 4) {
      image.Fail("pointer entry %u names offset 0x%X, not an aligned word of the object data", i, at);
      return false;
    }
    const std::uint32_t target = big_get(base + at, 4);
    if (target >= size) {
      image.Fail("pointer entry %u: the word at 0x%X holds offset 0x%X past the %zu bytes", i, at, target, size);
      return false;
    }
    storage[i] = at;
  }
  std::sort(storage, storage + pointers);
  for (std::uint32_t i = 1; i < pointers; ++i) {
    if (storage[i] == storage[i - 1]) {
      image.Fail("the pointer table names the word at 0x%X twice", storage[i]);
      return false;
    }
  }
  for (std::uint32_t i = 0; i < objects; ++i) {
    const unsigned char* e = base + kHeadBytes + 4u * pointers + kObjectEntryBytes * i;
    const std::uint32_t objectSize = big_get(e + 4, 4);
    const std::uint32_t offset = big_get(e + 8, 4);
    if (offset % 4 != 0 || offset < tablesEnd || offset > size || objectSize > size - offset) {
      image.Fail("object %u of %u bytes at offset 0x%X lies outside the object data", i, objectSize, offset);
      return false;
    }
  }
  for (std::uint32_t i = 0; i < pointers; ++i) {
    auto* word = reinterpret_cast<ImageRef<unsigned char>*>(base + storage[i]);
    if (!RecoverPtr(*word, base, image, 1)) return false;
  }
  if (fixed != nullptr) fixed->Reset(storage, pointers);
  for (std::uint32_t i = 0; i < objects; ++i) {
    const unsigned char* e = base + kHeadBytes + 4u * pointers + kObjectEntryBytes * i;
    const std::uint32_t type = big_get(e, 4);
    const std::uint32_t objectSize = big_get(e + 4, 4);
    const std::uint32_t offset = big_get(e + 8, 4);
    if (!callback.CreateObject(type, objectSize, base + offset)) {
      image.Fail("object %u (type 0x%X, %u bytes) is refused", i, type, objectSize);
      return false;
    }
  }
  return true;
}

}  // namespace KZ::Binary
