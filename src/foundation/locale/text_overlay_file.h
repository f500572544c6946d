#pragma once
// TextOverlayFile: a loaded text-overlay (subtitle) file, big-endian: a
// 16-byte header (chunk id, file size, title count, subtitle count), then
// the title entries and the subtitle entries, 16 bytes each. Used in place.
#include <cstddef>
#include <cstdint>

#include "foundation/image.h"
#include "foundation/locale/locale_format.h"

namespace TULM::Locale {

struct TextOverlayFileHeader {
  BE<std::uint32_t> m_uChunkID;
  BE<std::uint32_t> m_uFileSizeBytes;
  BE<std::uint32_t> m_uNumTitles;
  BE<std::uint32_t> m_uNumSubtitles;
};

struct TextOverlayFileEntry {
  BE<std::uint32_t> m_uHashID;
  BE<std::uint32_t> m_uStartTimeMS;
  BE<std::uint32_t> m_uDurationMS;
  BE<std::int32_t> m_iUserData;
};

static_assert(sizeof(TextOverlayFileHeader) == Format::kOverlayHeaderSize);
static_assert(sizeof(TextOverlayFileEntry) == Format::kOverlayEntrySize);

class TextOverlayFile {
 public:
  // Checks size bytes of a text-overlay file; on failure writes a message
  // into error (when given) and returns false.
  static bool Validate(const void* data, std::size_t size, char* error = nullptr, std::size_t errorSize = 0);

  // A file whose counts do not fit its size (or that is not 4-byte aligned)
  // is rejected with a message: it then has no header and no entries.
  TextOverlayFile(const void* data, std::size_t size, std::uint32_t id);

  bool IsValid() const { return m_pHeader != nullptr; }
  std::uint32_t GetID() const { return m_uID; }
  std::uint32_t GetNumTitles() const { return m_pHeader != nullptr ? m_pHeader->m_uNumTitles.get() : 0; }
  std::uint32_t GetNumSubtitles() const { return m_pHeader != nullptr ? m_pHeader->m_uNumSubtitles.get() : 0; }
  const TextOverlayFileHeader* GetHeader() const { return m_pHeader; }
  // The i-th entry; null for an index at or above the count.
  const TextOverlayFileEntry* GetTitle(std::uint32_t i) const {
    return i < GetNumTitles() ? &m_paTitles[i] : nullptr;
  }
  const TextOverlayFileEntry* GetSubtitle(std::uint32_t i) const {
    return i < GetNumSubtitles() ? &m_paSubtitles[i] : nullptr;
  }

 private:
  std::uint32_t m_uID = 0;
  const TextOverlayFileHeader* m_pHeader = nullptr;
  const TextOverlayFileEntry* m_paTitles = nullptr;
  const TextOverlayFileEntry* m_paSubtitles = nullptr;
};

}  // namespace TULM::Locale
