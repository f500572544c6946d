// Text drawn through the font manager, the graphics driver's 2-D drawing and
// the software graphics chip, with the font built into the program from a
// texture dictionary and an "FFN" image (the tools' bitmap font).
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "console/gx.h"
#include "console/gx_fixture.h"
#include "engine/core/camera.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/core/texture_dictionary.h"
#include "engine/core/toolkit_2d.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"
#include "engine/driver/driver_fixture.h"
#include "foundation/hash.h"
#include "framework/toolkits/font_manager.h"
#include "writers/bitmap_font_writer.h"

namespace {

using TULM::Framework::EmbeddedFontData;
using TULM::Framework::FontManager;
namespace W = quillmoor::writers;
using Bytes = std::vector<std::uint8_t>;

// Each test runs on a started engine with a font manager of its own. Set-up goes driver, engine,
// manager, and tear-down undoes it in reverse.
class FontRenderTest : public drivertest::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart(zwDlPIXELFMTRGB8Z24);
    fonts_ = new FontManager(nullptr);
  }
  void TearDown() override {
    // This runs for every test, so it has to accept an EmbeddedFontData that was never filled, as
    // in the refusal test, or one already destroyed, as in the first test. The font goes before
    // the manager that lists it, and both go before the engine that holds the texture dictionary.
    fonts_->DestroyEmbeddedFont(font_);
    delete fonts_;
    DriverTest::TearDown();
  }
  FontManager* fonts_ = nullptr;
  EmbeddedFontData font_;
};

TEST_F(FontRenderTest, EmbeddedFontRegistersOverItsNamedTexture) {
  const Bytes dictionary = W::BitmapFontTextureDictionary("tiny");
  const Bytes ffn = W::BitmapFontFfn();
  ASSERT_TRUE(fonts_->CreateEmbeddedFont("tiny", dictionary.data(), dictionary.size(), ffn.data(), ffn.size(), font_));
  // The id is the SDBM hash of the name, the same key FindFont takes.
  EXPECT_EQ(TULM::Common::HashString_SDBM("tiny"), font_.id);
  ASSERT_NE(nullptr, font_.pFont);
  EXPECT_EQ(font_.pFont, fonts_->FindFont(font_.id));
  // Creating the font also makes it the current one; no separate call selects it.
  EXPECT_EQ(font_.pFont, fonts_->GetCurrentFont());
  ASSERT_NE(nullptr, font_.pDictionary);
  ZwTexture* texture = ZwTexDictionaryFindNamedTexture(font_.pDictionary, "tiny");
  ASSERT_NE(nullptr, texture);
  // The font points at the dictionary's own texture, so the dictionary has to live as long as the
  // font.
  EXPECT_EQ(texture, font_.pFont->m_img);
  // The mask keeps the filter mode in the low byte and leaves out the addressing bits above it.
  EXPECT_EQ(static_cast<std::uint32_t>(zwFILTERLINEAR), texture->filterAddressing & 0xFFu);
  // The font reads its own copy: the caller's bytes may go.
  EXPECT_NE(static_cast<const void*>(ffn.data()), static_cast<const void*>(font_.pFont->m_data));
  ASSERT_NE(nullptr, font_.pFont->GetChar('A'));
  EXPECT_EQ(6, font_.pFont->GetChar('A')->m_advance);

  fonts_->DestroyEmbeddedFont(font_);
  // The name is hashed again instead of reading font_.id, so the check does not depend on what the
  // destroy leaves in that field.
  EXPECT_EQ(nullptr, fonts_->FindFont(TULM::Common::HashString_SDBM("tiny")));
  EXPECT_EQ(nullptr, fonts_->GetCurrentFont());
  EXPECT_EQ(nullptr, font_.pDictionary);
}

TEST_F(FontRenderTest, RefusedEmbeddedFontsKeepNothing) {
  const Bytes dictionary = W::BitmapFontTextureDictionary("tiny");
  const Bytes ffn = W::BitmapFontFfn();
  Bytes badFont = ffn;
  // With both bytes set the pair reads as 65535 in either byte order.
  badFont[10] = 0xFF;  // more glyph records than the image holds
  badFont[11] = 0xFF;
  const Bytes notADictionary(64, 0x16);
  const Bytes cutDictionary(dictionary.begin(), dictionary.begin() + static_cast<std::ptrdiff_t>(dictionary.size() / 2));
  // Each row spoils one input and keeps the others good, so the reason given can be traced to that
  // input: the name in the first row, the font image in the second, the dictionary in the last
  // two.
  const struct {
    const char* what;
    const char* name;
    const Bytes* dictionary;
    const Bytes* font;
    const char* error;  // the reason given
  } cases[] = {
      {"no texture of that name", "other", &dictionary, &ffn, "no texture of the font's name"},
      {"font image refused", "tiny", &dictionary, &badFont, "glyph records outside the image"},
      {"no dictionary chunk", "tiny", &notADictionary, &ffn, "no texture dictionary"},
      {"dictionary cut short", "tiny", &cutDictionary, &ffn, "no texture dictionary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EmbeddedFontData out;
    out.id = 99;
    // Cleared for each row, so a refusal that gives no reason is caught below.
    const char* error = nullptr;
    EXPECT_FALSE(fonts_->CreateEmbeddedFont(c.name, c.dictionary->data(), c.dictionary->size(), c.font->data(),
                                            c.font->size(), out, &error));
    ASSERT_NE(nullptr, error);
    EXPECT_STREQ(c.error, error);
    // Nothing here passes out to DestroyEmbeddedFont, so a block still held after the refusal
    // would stay behind as a leak.
    EXPECT_EQ(nullptr, out.pFont);
    EXPECT_EQ(nullptr, out.pDictionary);
    EXPECT_EQ(nullptr, out.pFontCopy);
    EXPECT_EQ(nullptr, fonts_->GetCurrentFont());
  }
  // What was refused was freed: the fixture's tear-down finds no engine block left.
}

TEST_F(FontRenderTest, TextReachesThePixels) {
  const Bytes dictionary = W::BitmapFontTextureDictionary("tiny");
  const Bytes ffn = W::BitmapFontFfn();
  ASSERT_TRUE(fonts_->CreateEmbeddedFont("tiny", dictionary.data(), dictionary.size(), ffn.data(), ffn.size(), font_));
  ZwCamera* camera = ZwCameraCreate();
  ZwRaster* target = ZwRasterCreate(640, 480, 0, zwDlRASTERTYPECAMERA);
  ZwCameraSetRaster(camera, target);
  ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera));
  // The three colour channels differ, and the red value of 24 is the one read back at the end.
  ZwRGBA background{24, 32, 48, 255};
  ASSERT_NE(nullptr, ZwCameraClear(camera, &background, zwCAMERACLEARIMAGE | zwCAMERACLEARZ));
  Zt2dOpen(camera);
  // The drawing area becomes 1 by 1 with its origin at 0, so positions are fractions of the
  // screen: one pixel is 1/640 across and 1/480 up.
  Zt2dDeviceSetMetric(0.0f, 0.0f, 1.0f, 1.0f);
  // Depth test and depth write are both off, so the text is neither hidden by the depth buffer nor
  // leaves anything in it.
  ZwEngineInstance->device.setRenderState(zwDlRSZTESTENABLE, nullptr);
  ZwEngineInstance->device.setRenderState(zwDlRSZWRITEENABLE, nullptr);
  fonts_->SetCamera(camera);
  fonts_->m_layerDepth = ZwEngineInstance->device.depthNear;
  fonts_->SetColor(TULM::Framework::Text::WHITE, false);
  // A wrapped line with a colour escape and its reset, and a dark shadow.
  const ZwV2d shadow{2.0f / 640.0f, 2.0f / 480.0f};
  const std::uint8_t black[4] = {0, 0, 0, 255};
  // Left, bottom, width and height, with y growing upward. The bottom edge lies 60 pixels below
  // the top of the screen and the box is 56 high, so it spans 4 to 60 pixels down and 4 to 304
  // across, which fits the 320 by 64 golden picture.
  float box[4] = {4.0f / 640.0f, 1.0f - 60.0f / 480.0f, 300.0f / 640.0f, 56.0f / 480.0f};
  fonts_->RenderFlow(box, 2.0f, "Quillmoor [c=YELLOW]HUD[c=RESET] text, wrapped onto a second line", 0, 0, &shadow,
                     black);
  // Waits until the graphics chip has finished all the queued drawing; a pixel read before that
  // could come from an unfinished frame.
  GXDrawDone();
  ASSERT_NE(nullptr, ZwCameraEndUpdate(camera));
  // The dots of a glyph are white, the clear texels around it show the background.
  const GXColor cleared = console::host::GXPeekEfbColor(630, 470);
  EXPECT_EQ(24, cleared.r);
  gxtest::ExpectGolden("font_wrapped_text", 320, 64, std::filesystem::path(QUILLMOOR_SOURCE_DIR) / "tests/framework/toolkits/golden");
  Zt2dOpen(nullptr);  // the 2-D toolkit must not keep the camera
  // The test made both the raster and the camera and frees both here, ahead of the engine's
  // shutdown.
  ZwRasterDestroy(target);
  ZwCameraDestroy(camera);
}

}  // namespace
