// The disc-error screen's text: drawn with the built-in font into the render
// camera, with no data loaded, and the font the game had is put back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "console/dvd.h"
#include "engine/core/toolkit_2d.h"
#include "framework/core/render.h"
#include "framework/toolkits/font_manager.h"
#include "main/rvl/dvd_status.h"
#include "system/ui/embedded_font.h"
#include "writers/bitmap_font_writer.h"
#include "writers/display_setup.h"

namespace {

namespace Fw = TULM::Framework;

struct Flushes {
  std::vector<ZwTexture*> textures;
  std::size_t vertices = 0;
};
// The flush hook is a lambda without captures, so it records here; SetUp empties it before each
// test.
Flushes g_flushes;

class DiscErrorText : public ::testing::Test {
 protected:
  void SetUp() override {
    quillmoor::tools::DisplaySetup::Options options;
    options.camera = true;
    display = std::make_unique<quillmoor::tools::DisplaySetup>(options);
    ASSERT_TRUE(display->Ok());
    PXD::MainLoop::Render::SetCamera(display->Camera());
    Zt2dOpen(display->Camera());
    fonts = new Fw::FontManager(nullptr);
    g_flushes = Flushes{};
    // Takes the place of the real flush. A texture is noted once per flush, so it can appear
    // several times, while the vertex counts add up.
    Fw::FontManager::s_flushFn = [](ZwTexture* texture, const Fw::zwGameCube2DVertex*, std::uint16_t count) {
      g_flushes.textures.push_back(texture);
      g_flushes.vertices += count;
    };
    KZ::DVD_Status::ResetForTest();
  }
  void TearDown() override {
    Fw::FontManager::s_flushFn = nullptr;
    // The built-in font is closed while the font manager still exists, and the render camera is
    // cleared before display.reset() destroys the display it came from.
    TULM::Render::EmbeddedFont_Close();
    delete fonts;
    PXD::MainLoop::Render::SetCamera(nullptr);
    display.reset();
    KZ::DVD_Status::ResetForTest();
  }
  std::unique_ptr<quillmoor::tools::DisplaySetup> display;
  Fw::FontManager* fonts = nullptr;
};

TEST_F(DiscErrorText, TheMessageIsDrawnWithTheBuiltInFontAndTheGamesFontComesBack) {
  // The game's own font is current before the error.
  const std::vector<std::uint8_t> game = quillmoor::writers::BitmapFontFfn();
  // 0x1234 is the id the test gives the game's font, and the one that must be current again at the
  // end.
  ASSERT_TRUE(fonts->ReadFont(game.data(), game.size(), nullptr, 0x1234));
  ASSERT_TRUE(fonts->SetFont(0x1234));
  TULM::Render::EmbeddedFont_Open();
  ASSERT_NE(0u, TULM::Render::EmbeddedFont_GetHashID());

  KZ::DVD_Status::ReportDvdError(DVD_STATE_NO_DISK);
  EXPECT_STREQ(KZ::DVD_Status::kInsertDiscMessages[0].text, KZ::DVD_Status::GetLastShownMessage());
  ASSERT_FALSE(g_flushes.textures.empty()) << "no glyphs drawn";
  // Every flush has to use the built-in font's image, so not one glyph may come from the game's
  // font.
  for (ZwTexture* texture : g_flushes.textures)
    EXPECT_EQ(TULM::Render::EmbeddedFont_GetData().pFont->m_img, texture);
  // Two triangles per glyph; the text has well over 40 visible characters.
  EXPECT_GE(g_flushes.vertices, 6u * 40u);
  EXPECT_EQ(0x1234u, fonts->GetCurrentFont()->m_id);
}

TEST_F(DiscErrorText, WithoutTheBuiltInFontOrForAStateWithoutTextNothingIsDrawn) {
  KZ::DVD_Status::ReportDvdError(DVD_STATE_NO_DISK);  // the font never opened
  EXPECT_TRUE(g_flushes.textures.empty());
  // The error frame is counted even though no glyph could be drawn: a missing font does not stop
  // the error screen.
  EXPECT_EQ(1u, KZ::DVD_Status::GetErrorFramesDrawn());
  TULM::Render::EmbeddedFont_Open();
  // The font is open this time, so only the state can be the reason that nothing is drawn. The
  // record is still empty from the first half and needs no reset.
  KZ::DVD_Status::ReportDvdError(DVD_STATE_BUSY);
  EXPECT_TRUE(g_flushes.textures.empty());
}

}  // namespace
