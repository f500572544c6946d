// qmtool font: "render FONT TEXT OUT.png [SCALE]" draws TEXT with the font
// FONT (an "FFN" image; its texture is the texture named after the file's stem
// in the engine texture dictionary FONT with the extension ".txd") through the
// font manager, the graphics driver's 2-D drawing and the software graphics
// chip, and writes the picture as a PNG. "sample DIR" writes the tools'
// bitmap font (sample.ffn, sample.txd), its button font (buttons.ffn) and
// damaged font images (the fuzz seeds in fuzz/corpus/ffn).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/frame_dump.h"
#include "console/gx.h"
#include "console/host.h"
#include "console/vi.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/toolkit_2d.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"
#include "framework/toolkits/font_manager.h"
#include "qmtool/command.h"
#include "writers/bitmap_font_writer.h"
#include "writers/display_setup.h"
#include "writers/ffn_writer.h"

namespace {

constexpr const char* kCmd = "font";
using Bytes = std::vector<std::uint8_t>;
namespace W = quillmoor::writers;

constexpr std::uint32_t kWidth = 640, kHeight = 480;

void SetState(std::int32_t state, std::intptr_t value) {
  ZwEngineInstance->device.setRenderState(state, reinterpret_cast<void*>(value));
}

int Render(const char* fontPath, const char* text, const char* outPath, float scale) {
  if (!(scale > 0.0f) || scale > 64.0f) return qmtool::Fail(kCmd, "scale must lie in (0, 64]");
  Bytes font, dictionary;
  std::filesystem::path dictPath(fontPath);
  dictPath.replace_extension(".txd");
  if (!qmtool::ReadFile(kCmd, fontPath, &font) || !qmtool::ReadFile(kCmd, dictPath.string().c_str(), &dictionary))
    return 1;
  const std::string name = std::filesystem::path(fontPath).stem().string();
  quillmoor::tools::DisplaySetup::Options options;
  options.width = kWidth;
  options.height = kHeight;
  options.pixelFormat = zwDlPIXELFMTRGB8Z24;
  options.camera = true;
  quillmoor::tools::DisplaySetup display(options);
  if (!display.Ok()) return qmtool::Fail(kCmd, "the engine does not start on the display device");
  TULM::Framework::FontManager fonts(nullptr);
  TULM::Framework::EmbeddedFontData embedded;
  const char* why = nullptr;
  if (!fonts.CreateEmbeddedFont(name.c_str(), dictionary.data(), dictionary.size(), font.data(), font.size(),
                                embedded, &why))
    return qmtool::Fail(kCmd, "%s: font \"%s\" over %s refused: %s", fontPath, name.c_str(),
                        dictPath.string().c_str(), why != nullptr ? why : "unknown reason");
  fonts.SetFont(embedded.id);

  ZwCamera* camera = display.Camera();
  int status = 0;
  if (ZwCameraBeginUpdate(camera) == nullptr) {
    status = qmtool::Fail(kCmd, "the camera's update does not begin");
  } else {
    ZwRGBA background{24, 32, 48, 255};
    ZwCameraClear(camera, &background, zwCAMERACLEARIMAGE | zwCAMERACLEARZ);
    // As the HUD draws: the screen is one unit across and down.
    Zt2dOpen(camera);
    Zt2dDeviceSetMetric(0.0f, 0.0f, 1.0f, 1.0f);
    SetState(zwDlRSZTESTENABLE, 0);
    SetState(zwDlRSZWRITEENABLE, 0);
    fonts.SetCamera(camera);
    fonts.m_layerDepth = ZwEngineInstance->device.depthNear;
    fonts.SetColor(TULM::Framework::Text::WHITE, false);
    float width = 0.0f, height = 0.0f;
    fonts.FindRenderMinSize(0.9f, 0.0f, scale, text, width, height);
    const ZwV2d shadow{1.0f / kWidth * scale, 1.0f / kHeight * scale};
    const std::uint8_t shadowColour[4] = {0, 0, 0, 255};
    float box[4] = {0.05f, 1.0f - 0.05f - height, 0.9f, height};
    fonts.RenderFlow(box, scale, text, TULM::Framework::JUSTIFY_HORIZONTAL_LEFT,
                     TULM::Framework::JUSTIFY_VERTICAL_TOP, &shadow, shadowColour);
    GXDrawDone();
    ZwCameraEndUpdate(camera);
    // The picture: the text's box with a margin of 5 % of the screen.
    console::host::FrameImage image;
    image.width = kWidth;
    const float rows = std::ceil((height + 0.1f) * static_cast<float>(kHeight));
    image.height = static_cast<std::uint32_t>(rows < 16.0f ? 16.0f : rows > kHeight ? kHeight : rows);
    image.rgb.resize(std::size_t{image.width} * image.height * 3);
    console::host::GXReadEfbRgb(0, 0, image.width, image.height, image.rgb.data());
    if (!console::host::WritePng(outPath, image)) status = qmtool::Fail(kCmd, "%s: not written", outPath);
    else std::printf("%s: %u x %u, text %.0f x %.0f pixels\n", outPath, image.width, image.height,
                     width * kWidth, height * kHeight);
  }
  fonts.DestroyEmbeddedFont(embedded);
  return status;
}

int Sample(const char* dir) {
  Bytes good = W::BitmapFontFfn();
  W::FfnDesc kerned = W::BitmapFontDesc();
  for (W::FfnGlyph& g : kerned.glyphs) {
    if (g.code == 'V') g.kerns = {{'A', -1}, {'T', 1}};
  }
  Bytes glyphsOutside = good;
  glyphsOutside[10] = 0xFF;  // more glyph records than the image holds
  glyphsOutside[11] = 0xFF;
  Bytes pageOutside = good;
  pageOutside[36 + 4 * 7] = 0x7F;  // a page table far outside the image
  W::FfnDesc badKern = W::BitmapFontDesc();
  badKern.glyphs[0].kerns = {{'A', 2}};
  Bytes kernOutside = W::WriteFfn(badKern);
  kernOutside[1064] = 0;  // no kerning table, yet a glyph has a kerning range: kerning off
  kernOutside[1065] = 0;
  Bytes header(good.begin(), good.begin() + 1075);
  const struct {
    const char* name;
    Bytes bytes;
  } files[] = {
      {"sample.ffn", good},
      {"kerned.ffn", W::WriteFfn(kerned)},
      {"glyphs_outside.ffn", glyphsOutside},
      {"page_outside.ffn", pageOutside},
      {"kern_outside.ffn", kernOutside},
      {"short_header.ffn", header},
      {"buttons.ffn", W::BitmapButtonFontFfn()},  // glyph codes from 0 (the HUD's button font)
      {"sample.txd", W::BitmapFontTextureDictionary("sample")},
  };
  for (const auto& f : files) {
    const std::string path = std::string(dir) + "/" + f.name;
    if (!qmtool::WriteFile(kCmd, path.c_str(), f.bytes.data(), f.bytes.size())) return 1;
  }
  return 0;
}

int Run(int argc, char** argv) {
  if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "render") == 0)
    return Render(argv[2], argv[3], argv[4], argc == 6 ? std::strtof(argv[5], nullptr) : 2.0f);
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: qmtool font render FONT TEXT OUT.png [SCALE] | sample DIR");
}

qmtool::Command font{"font", "render FONT TEXT OUT.png [SCALE] | sample DIR",
                     "draw a text with a font into a PNG, or write sample fonts", &Run};

}  // namespace
