// Fuzz target for the "FFN" font reader: the input is the font image. An
// image the font manager accepts is then measured, wrapped and drawn (into a
// sink in place of the device) with colour and button escapes, so glyph
// records, page tables and kerning ranges are all reached.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "framework/toolkits/font_manager.h"

namespace {

volatile std::uint32_t g_sink;

void Sink(ZwTexture*, const TULM::Framework::zwGameCube2DVertex* v, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i) g_sink = g_sink + std::bit_cast<std::uint32_t>(v[i].x) + v[i].a;
}

bool Button(const char* name, std::size_t len, std::uint32_t& ch) {
  ch = static_cast<unsigned char>(name[0]);
  return len == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace TULM::Framework;
  static FontManager* fonts = new FontManager(nullptr);
  static ZwRaster raster{};
  static ZwTexture texture{};
  raster.width = 128;
  raster.height = 64;
  texture.raster = &raster;
  FontManager::s_flushFn = &Sink;
  fonts->m_buttonMapCB = &Button;
  fonts->SetDeviceMetric(0.0f, 0.0f, 1.0f, 1.0f, {1.0f / 640.0f, 0.0f}, {0.0f, 1.0f / 480.0f});
  std::vector<std::uint64_t> words(size / 8 + 1);
  std::memcpy(words.data(), data, size);
  if (!fonts->ReadFont(words.data(), size, &texture, 7)) return 0;
  fonts->SetFont(7);
  fonts->SetButtonFont(7);
  const char* texts[] = {"Plain text AVAT", "[c=RED]red[c=reset] [b=A] and [X] buttons\\nnext line",
                         "averyveryverylongwordthatcannotfitontoasingleline and more words to wrap", ""};
  for (const char* t : texts) {
    g_sink = g_sink + std::bit_cast<std::uint32_t>(fonts->GetStringWidth(t));
    float w = 0.0f, h = 0.0f;
    fonts->FindRenderMinSize(0.3f, 0.0f, 1.0f, t, w, h);
    float box[4] = {0.1f, 0.1f, 0.3f, 0.5f};
    const ZwV2d shadow{0.002f, 0.002f};
    const std::uint8_t black[4] = {0, 0, 0, 255};
    fonts->RenderFlow(box, 1.5f, t, JUSTIFY_HORIZONTAL_CENTER, JUSTIFY_VERTICAL_CENTER, &shadow, black);
    fonts->Render({0.5f, 0.5f}, 1.0f, t, JUSTIFY_HORIZONTAL_RIGHT, nullptr, nullptr);
  }
  fonts->RemoveFont(7);
  if (fonts->GetCurrentFont() != nullptr) __builtin_trap();
  return 0;
}
