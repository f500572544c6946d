/*
 * Checks a text-overlay file and then points at its titles and subtitles without copying them, so
 * the data must outlive the object. The constructor sets its pointers only after the checks have
 * passed; a rejected file keeps them null, and the getters then report no entries.
 */
#include "foundation/locale/text_overlay_file.h"

#include <cstdio>

#include "foundation/endian.h"
#include "foundation/locale/locale_report.h"

namespace TULM::Locale {

bool TextOverlayFile::Validate(const void* data, std::size_t size, char* error, std::size_t errorSize) {
  const bool report = error != nullptr && errorSize > 0;
  if (data == nullptr || size < Format::kOverlayHeaderSize) {
    if (report)
      std::snprintf(error, errorSize, "text-overlay file of %zu bytes is smaller than its %zu-byte header", size,
                    Format::kOverlayHeaderSize);
    return false;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  const std::uint64_t titles = KZ::Endian::big_get(bytes + Format::kOverlayNumTitlesOffset, 4);
  const std::uint64_t subtitles = KZ::Endian::big_get(bytes + Format::kOverlayNumSubtitlesOffset, 4);
  // The 64-bit sum of two 32-bit counts cannot wrap. An 80-byte file has 64 bytes after its
  // header, room for 4 entries, so 3 titles and 1 subtitle pass but 3 and 2 do not.
  if (titles + subtitles > (size - Format::kOverlayHeaderSize) / Format::kOverlayEntrySize) {
    if (report)
      std::snprintf(error, errorSize, "text-overlay file: %llu titles and %llu subtitles do not fit its %zu bytes",
                    static_cast<unsigned long long>(titles), static_cast<unsigned long long>(subtitles), size);
    return false;
  }
  return true;
}

TextOverlayFile::TextOverlayFile(const void* data, std::size_t size, std::uint32_t id) : m_uID(id) {
  char error[128];
  if (data != nullptr && reinterpret_cast<std::uintptr_t>(data) % alignof(TextOverlayFileHeader) != 0) {
    LocaleReport("text-overlay file %08X rejected: the data is not 4-byte aligned\n", id);
    return;
  }
  if (!Validate(data, size, error, sizeof error)) {
    LocaleReport("text-overlay file %08X rejected: %s\n", id, error);
    return;
  }
  m_pHeader = static_cast<const TextOverlayFileHeader*>(data);
  m_paTitles = reinterpret_cast<const TextOverlayFileEntry*>(m_pHeader + 1);
  // Subtitles follow the last title directly, so their start depends on the title count checked
  // above.
  m_paSubtitles = m_paTitles + m_pHeader->m_uNumTitles.get();
}

}  // namespace TULM::Locale
