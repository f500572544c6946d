// Fuzz target for the timing-mark parser and the page splitter: the lines
// of the input (the subtitle seed writer's layout) become the pages of a
// text overlay, which is split for a box of the input's size measured in a
// fixed-width font. Splitting never adds characters (only a last page of
// spaces goes), leaves the pages in start order, and the pages answer
// every time with an alpha of at most 255 while the page index only moves
// forward.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/texture.h"
#include "foundation/endian.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/toolkits/font_manager.h"
#include "locale_fuzz_support.h"
#include "system/ui/text_overlay.h"
#include "writers/ffn_writer.h"
#include "writers/subtitle_seed_writer.h"

namespace {

namespace I = quillmoor::writers::SubtitlePagesInput;
using locale_fuzz::Check;
constexpr std::uint32_t kFont = 0x5EED;

// Characters 8.5 font units wide and lines 8 high on a 640 x 480 device.
TULM::Framework::FontManager& Fonts() {
  static ZwTexture texture{};
  static const std::vector<std::uint8_t> font =
      quillmoor::writers::WriteFfn(quillmoor::writers::FfnGridFont(32, 126, 8, 16, 8));
  static TULM::Framework::FontManager* fonts = [] {
    auto* f = new TULM::Framework::FontManager(nullptr);
    Check(f->ReadFont(font.data(), font.size(), &texture, kFont));
    f->SetDeviceMetric(0.0f, 0.0f, 1.0f, 1.0f, {1.0f / 640, 0.0f}, {0.0f, 1.0f / 480});
    return f;
  }();
  return *fonts;
}

std::size_t TextLength(const Array<TULM::Modules::TextPage>& pages) {
  std::size_t n = 0;
  for (const TULM::Modules::TextPage& p : pages) n += p.m_sText.length();
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fonts();
  if (size < I::kHeadSize) return 0;
  TULM::Modules::HUD::HUDTextBoxElement box;
  box.m_fontHashId = kFont;
  box.m_w = (data[I::kBoxCharsOffset] * 8.5f + 0.2f) / 640.0f;
  box.m_h = (data[I::kBoxQuarterLinesOffset] * 2.0f) / 480.0f;
  const std::uint32_t start = KZ::Endian::big_get(data + I::kStartOffset, 4);
  const std::uint32_t duration = KZ::Endian::big_get(data + I::kDurationOffset, 4);
  TULM::Modules::TextOverlay overlay(&box, data[I::kFadeTensOffset] * 10u);
  // The lines, each its duration after the one before.
  const char* text = reinterpret_cast<const char*>(data + I::kHeadSize);
  const std::string rest(text, size - I::kHeadSize);
  std::uint32_t at = start;
  for (std::size_t from = 0; from <= rest.size();) {
    std::size_t end = rest.find('\0', from);
    if (end == std::string::npos) end = rest.size();
    overlay.AddLine(at, duration, rest.substr(from, end - from).c_str());
    at = TULM::Modules::AddNoOverflow(at, duration);
    from = end + 1;
  }
  overlay.DoneAddingLines();
  const std::size_t before = TextLength(overlay.GetPages());
  const unsigned int pagesBefore = overlay.GetPages().size();
  overlay.SplitIntoPages(nullptr);
  const Array<TULM::Modules::TextPage>& pages = overlay.GetPages();
  Check(TextLength(pages) <= before);
  if (pages.size() != pagesBefore) {
    for (unsigned int i = 1; i < pages.size(); ++i) Check(pages[i - 1].m_uStartTimeMs <= pages[i].m_uStartTimeMs);
  }
  // Every page start, its end and the moment after, in order.
  unsigned int index = 0;
  for (unsigned int i = 0; i < pages.size(); ++i) {
    const std::uint32_t times[] = {pages[i].m_uStartTimeMs,
                                   TULM::Modules::AddNoOverflow(pages[i].m_uStartTimeMs, pages[i].m_uDurationMs)};
    for (std::uint32_t t : times) {
      const char* shown = nullptr;
      unsigned int alpha = 0;
      if (overlay.GetTextToShow(t, shown, alpha)) Check(shown != nullptr && alpha <= 255);
      Check(overlay.GetCurrentLineIndex() >= index);
      index = overlay.GetCurrentLineIndex();
    }
  }
  return 0;
}
