// A movie's text page drawn through the font manager and the software
// graphics chip: the page lands in its box's rectangle (y measured from the
// top), its colour faded by the page's alpha, and nothing is drawn without
// a camera.
#include <gtest/gtest.h>

#include <vector>

#include "console/gx.h"
#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "engine/core/toolkit_2d.h"
#include "engine/core/image.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"
#include "engine/driver/driver_fixture.h"
#include "foundation/hash.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/toolkits/font_manager.h"
#include "system/ui/text_overlay.h"
#include "writers/bitmap_font_writer.h"

namespace {

namespace W = quillmoor::writers;
using TULM::Framework::FontManager;

class MovieTextDraw : public drivertest::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart(zwDlPIXELFMTRGB8Z24);
    fonts = new FontManager(nullptr);
    const std::vector<std::uint8_t> dictionary = W::BitmapFontTextureDictionary("tiny");
    const std::vector<std::uint8_t> ffn = W::BitmapFontFfn();
    ASSERT_TRUE(fonts->CreateEmbeddedFont("tiny", dictionary.data(), dictionary.size(), ffn.data(), ffn.size(), font));
    camera = ZwCameraCreate();
    target = ZwRasterCreate(640, 480, 0, zwDlRASTERTYPECAMERA);
    ZwCameraSetRaster(camera, target);
    Zt2dOpen(camera);
    // The lower quarter of the screen, white text.
    box.m_position = {0.0f, 0.75f};
    box.m_w = 1.0f;
    box.m_h = 0.25f;
    box.m_scale = 2.0f;
    box.m_fontHashId = TULM::Common::HashString_SDBM("tiny");
    box.SetFontColor(255, 255, 255, 255);
  }
  void TearDown() override {
    Zt2dOpen(nullptr);
    ZwRasterDestroy(target);
    ZwCameraDestroy(camera);
    fonts->DestroyEmbeddedFont(font);
    delete fonts;
    DriverTest::TearDown();
  }
  // Clears the screen, draws the page at alpha and counts the bright
  // pixels in the top and bottom halves of the screen.
  std::pair<int, int> Draw(unsigned int alpha, ZwCamera* into) {
    ZwCameraBeginUpdate(camera);
    ZwRGBA background{0, 0, 0, 255};
    ZwCameraClear(camera, &background, zwCAMERACLEARIMAGE | zwCAMERACLEARZ);
    ZwCameraEndUpdate(camera);
    TULM::Modules::MovieTextOverlay overlay(&box, 0, 640.0f, 480.0f);
    overlay.DrawPage(into, "QUILLMOOR TITLE", alpha);
    GXDrawDone();
    int top = 0, bottom = 0;
    for (std::uint32_t y = 0; y < 480; y += 2) {
      for (std::uint32_t x = 0; x < 640; x += 2) {
        const GXColor c = console::host::GXPeekEfbColor(x, y);
        if (c.r > 96) ++(y < 240 ? top : bottom);
      }
    }
    return {top, bottom};
  }

  FontManager* fonts = nullptr;
  TULM::Framework::EmbeddedFontData font;
  ZwCamera* camera = nullptr;
  ZwRaster* target = nullptr;
  TULM::Modules::HUD::HUDTextBoxElement box;
};

TEST_F(MovieTextDraw, ThePageLandsInItsBoxFadedByItsAlpha) {
  const auto [top, bottom] = Draw(255, camera);
  EXPECT_EQ(top, 0);
  EXPECT_GT(bottom, 20) << "the text is in the lower box";
  const auto [fadedTop, faded] = Draw(0, camera);
  EXPECT_EQ(fadedTop, 0);
  EXPECT_EQ(faded, 0) << "alpha 0 leaves the background";
  const auto [noneTop, none] = Draw(255, nullptr);
  EXPECT_EQ(noneTop + none, 0) << "no camera, no text";
  EXPECT_EQ(fonts->m_layerDepth, 1.0f) << "the font manager's depth is given back";
}

}  // namespace
