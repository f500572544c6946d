// The built-in font: generated into the program as a "FONT" image and a
// texture dictionary, registered with the font manager under the name hash
// of "embedded", and drawable with no data loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/texture.h"
#include "engine/core/texture_dictionary.h"
#include "foundation/hash.h"
#include "framework/toolkits/font_manager.h"
#include "system/ui/builtin_blobs.h"
#include "system/ui/embedded_font.h"
#include "writers/display_setup.h"

namespace {

namespace Fw = TULM::Framework;
namespace Render = TULM::Render;

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

TEST(EmbeddedFontBlobs, FontImageStartsWithFontAndItsOwnSize) {
  ASSERT_GE(TULM::Render::embeddedFontInfo_size, Fw::FFNFont::kHeaderSize);
  EXPECT_EQ(0, std::memcmp(TULM::Render::embeddedFontInfo, "FONT", 4));
  EXPECT_EQ(TULM::Render::embeddedFontInfo_size, Be32(TULM::Render::embeddedFontInfo + 4));
  // Both dictionaries are whole stream chunks 0x16 whose size is the array's.
  const struct {
    const std::uint8_t* bytes;
    std::size_t size;
  } dictionaries[] = {{TULM::Loading::frames, TULM::Loading::frames_size},
                      {TULM::Render::embeddedFontDictionary, TULM::Render::embeddedFontDictionary_size}};
  for (const auto& [bytes, size] : dictionaries) {
    ASSERT_GE(size, 12u);
    const std::uint32_t type = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
    const std::uint32_t length = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | std::uint32_t{bytes[7]} << 24;
    EXPECT_EQ(0x16u, type);
    EXPECT_EQ(size, length + 12u);
  }
}

class EmbeddedFont : public ::testing::Test {
 protected:
  void SetUp() override {
    display = std::make_unique<quillmoor::tools::DisplaySetup>();
    ASSERT_TRUE(display->Ok());
    fonts = new Fw::FontManager(nullptr);
  }
  void TearDown() override {
    Render::EmbeddedFont_Close();
    delete fonts;
    fonts = nullptr;
    Render::EmbeddedFont_Close();
    display.reset();
  }
  std::unique_ptr<quillmoor::tools::DisplaySetup> display;
  Fw::FontManager* fonts = nullptr;
};

TEST_F(EmbeddedFont, OpenRegistersEveryPrintableCharacterUnderTheNameHash) {
  EXPECT_EQ(0u, Render::EmbeddedFont_GetHashID()) << "not yet open";
  Render::EmbeddedFont_Open();
  const std::uint32_t id = Render::EmbeddedFont_GetHashID();
  EXPECT_EQ(TULM::Common::HashString_SDBM("embedded"), id);
  Fw::FFNFont* font = fonts->FindFont(id);
  ASSERT_NE(nullptr, font);
  ASSERT_NE(nullptr, font->m_img);
  EXPECT_STREQ("embedded", font->m_img->name);
  for (int c = 32; c <= 126; ++c) EXPECT_NE(nullptr, font->GetChar(static_cast<std::uint32_t>(c))) << c;
  EXPECT_TRUE(fonts->SetFont(id));
  EXPECT_EQ(font, fonts->GetCurrentFont());
  // Lines are taller than the glyphs' ascent, so lines of text do not touch.
  EXPECT_GT(font->m_maxY, font->m_ascent);
}

TEST_F(EmbeddedFont, OpenTwiceRegistersOnceAndCloseRemovesIt) {
  Render::EmbeddedFont_Open();
  const Fw::EmbeddedFontData first = Render::EmbeddedFont_GetData();
  Render::EmbeddedFont_Open();
  EXPECT_EQ(first.pFont, Render::EmbeddedFont_GetData().pFont);
  EXPECT_EQ(first.pDictionary, Render::EmbeddedFont_GetData().pDictionary);
  const std::uint32_t id = Render::EmbeddedFont_GetHashID();
  Render::EmbeddedFont_Close();
  EXPECT_EQ(nullptr, fonts->FindFont(id));
  EXPECT_EQ(0u, Render::EmbeddedFont_GetHashID());
  Render::EmbeddedFont_Open();  // open again after a close
  EXPECT_NE(nullptr, fonts->FindFont(id));
}

TEST_F(EmbeddedFont, WithoutAFontManagerNothingIsRegistered) {
  delete fonts;
  fonts = nullptr;
  Render::EmbeddedFont_Open();
  EXPECT_EQ(0u, Render::EmbeddedFont_GetHashID());
}

TEST_F(EmbeddedFont, AManagerGoneBeforeCloseTakesTheIdWithIt) {
  Render::EmbeddedFont_Open();
  ASSERT_NE(0u, Render::EmbeddedFont_GetHashID());
  delete fonts;
  fonts = nullptr;
  EXPECT_EQ(0u, Render::EmbeddedFont_GetHashID()) << "no manager holds the font";
  // A new manager gets the font on the next open; close frees what the old one left.
  fonts = new Fw::FontManager(nullptr);
  Render::EmbeddedFont_Open();
  EXPECT_NE(nullptr, fonts->FindFont(Render::EmbeddedFont_GetHashID()));
}

}  // namespace
