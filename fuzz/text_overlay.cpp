// Fuzz target for the text-overlay (subtitle) reader. A file is accepted
// exactly when its header fits and its title and subtitle counts fit the
// bytes after it, counted here from the input; a refused file has no
// entries; an accepted one serves titles, then subtitles, inside the input
// and nothing at or past each count.
#include <cstdint>

#include "foundation/endian.h"
#include "foundation/locale/locale_format.h"
#include "foundation/locale/text_overlay_file.h"
#include "locale_fuzz_support.h"

namespace {

namespace F = TULM::Locale::Format;
using locale_fuzz::Check;
using TULM::Locale::TextOverlayFile;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  locale_fuzz::Input input(data, size);
  TextOverlayFile file(input.begin(), size, 1);
  bool fits = false;
  if (size >= F::kOverlayHeaderSize) {
    const std::uint64_t titles = KZ::Endian::big_get(data + F::kOverlayNumTitlesOffset, 4);
    const std::uint64_t subtitles = KZ::Endian::big_get(data + F::kOverlayNumSubtitlesOffset, 4);
    fits = F::kOverlayHeaderSize + (titles + subtitles) * F::kOverlayEntrySize <= size;
  }
  Check(file.IsValid() == fits && TextOverlayFile::Validate(input.begin(), size) == fits);
  if (!fits) {
    Check(file.GetNumTitles() == 0 && file.GetNumSubtitles() == 0 && file.GetTitle(0) == nullptr &&
          file.GetSubtitle(0) == nullptr);
    return 0;
  }
  const unsigned char* entry = input.begin() + F::kOverlayHeaderSize;
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < file.GetNumTitles(); ++i, entry += F::kOverlayEntrySize) {
    Check(reinterpret_cast<const unsigned char*>(file.GetTitle(i)) == entry);
    sum += file.GetTitle(i)->m_uDurationMS.get();
  }
  for (std::uint32_t i = 0; i < file.GetNumSubtitles(); ++i, entry += F::kOverlayEntrySize) {
    Check(reinterpret_cast<const unsigned char*>(file.GetSubtitle(i)) == entry);
    sum += file.GetSubtitle(i)->m_uHashID.get();
  }
  Check(entry <= input.end());
  Check(file.GetTitle(file.GetNumTitles()) == nullptr && file.GetSubtitle(file.GetNumSubtitles()) == nullptr);
  (void)sum;
  return 0;
}
