#include "framework/toolkits/font_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "foundation/hash.h"
#include "framework/core/resource_handler.h"
#include "writers/ffn_writer.h"

namespace {

using namespace TULM::Framework;
using quillmoor::writers::FfnDesc;
using quillmoor::writers::FfnGridFont;
using quillmoor::writers::WriteFfn;

std::vector<zwGameCube2DVertex> g_drawn;

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    raster_.width = 128;
    raster_.height = 64;
    texture_.raster = &raster_;
    fonts_ = new FontManager(nullptr);
    FfnDesc d = FfnGridFont(32, 126, 8, 16, 8);
    d.glyphs['V' - 32].kerns = {{'A', -2}};
    image_ = WriteFfn(d);
    ASSERT_TRUE(fonts_->ReadFont(image_.data(), image_.size(), &texture_, 0x1234));
    fonts_->SetDeviceMetric(0.0f, 0.0f, 640.0f, 480.0f, {1.0f, 0.0f}, {0.0f, 1.0f});
    fonts_->SetColor(Text::WHITE, false);
    g_drawn.clear();
    FontManager::s_flushFn = [](ZwTexture*, const zwGameCube2DVertex* v, std::uint16_t n) {
      g_drawn.insert(g_drawn.end(), v, v + n);
    };
  }
  void TearDown() override {
    FontManager::s_flushFn = nullptr;
    delete fonts_;
  }
  struct Line {
    float width;
    int count;
    std::string next;
  };
  Line Measure(const char* text, float maxWidth) {
    int count = 0;
    const char* next = nullptr;
    float h = 0.0f;
    bool b = false;
    const float w = fonts_->GetStringWidth(text, 1.0f, count, maxWidth, next, h, b);
    return {w, count, next};
  }

  ZwRaster raster_{};
  ZwTexture texture_{};
  FontManager* fonts_ = nullptr;
  std::vector<std::uint8_t> image_;
};

TEST_F(FontTest, LinesAreMeasuredWordByWord) {
  struct Case {
    const char* text;
    float maxWidth;
    float width;
    int count;
    const char* next;
  };
  // Each glyph advances 8 + 0.5 font units; the x step is 1.
  const Case cases[] = {
      {"ab", 1000.0f, 17.0f, 2, ""},
      {"ab cd", 1000.0f, 42.5f, 5, ""},
      {"ab cd ef", 30.0f, 17.0f, 2, " cd ef"},          // the second word does not fit
      {"abcdefgh ij", 10.0f, 93.5f, 11, ""},             // a first word too long: the rest is the line
      {"abcdefgh ij\nkl", 10.0f, 93.5f, 11, "kl"},      // ...up to its line break
      {"ab\ncd", 1000.0f, 17.0f, 2, "cd"},               // newline
      {"ab\\ncd", 1000.0f, 17.0f, 2, "cd"},              // backslash-n
      {"ab\rcd", 1000.0f, 17.0f, 2, "cd"},               // carriage return
      {"[c=RED]ab", 1000.0f, 17.0f, 9, ""},              // colour escapes have no width
      {"ab[c=RED]cd ef", 40.0f, 34.0f, 11, " ef"},       // a word ends before an escape...
      {"ab[c=RED]cd ef", 30.0f, 17.0f, 2, "[c=RED]cd ef"},  // ...so a line may end there
      {"[c=PUCE]", 1000.0f, 8 * 8.5f, 8, ""},            // not a colour: drawn as text
      {"VA", 1000.0f, 17.0f, 2, ""},                     // no kerning for V after A...
      {"AV", 1000.0f, 15.0f, 2, ""},                     // ...but V after A kerns by -2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Line l = Measure(c.text, c.maxWidth);
    EXPECT_FLOAT_EQ(c.width, l.width);
    EXPECT_EQ(c.count, l.count);
    EXPECT_EQ(std::string(c.next), l.next);
  }
}

TEST_F(FontTest, MinimumSizes) {
  float w = 0.0f, h = 0.0f;
  fonts_->FindRenderMinSize(1000.0f, 0.0f, 1.0f, "", w, h);
  EXPECT_FLOAT_EQ(2.0f, w);
  EXPECT_FLOAT_EQ(0.0f, h);
  fonts_->FindRenderMinSize(30.0f, 0.0f, 1.0f, "ab cd ef", w, h);
  EXPECT_FLOAT_EQ(17.0f + 2.0f, w);
  EXPECT_FLOAT_EQ(3 * 8.0f, h);  // three lines of the font height
  fonts_->FindRenderMinSize(1000.0f, 0.0f, 2.0f, "ab", w, h);
  EXPECT_FLOAT_EQ(34.0f + 2.0f, w);
  EXPECT_FLOAT_EQ(16.0f, h);
}

TEST_F(FontTest, ColourNamesAndValues) {
  EXPECT_EQ(Text::LIGHT_RED, TextColorMap::GetColorFromName("light_red"));
  EXPECT_EQ(Text::CUSTOM5, TextColorMap::GetColorFromName("Custom5"));
  EXPECT_EQ(Text::NUM_COLORS, TextColorMap::GetColorFromName("PUCE"));
  EXPECT_EQ(Text::NUM_COLORS, TextColorMap::GetColorFromName("RESET"));
  std::uint8_t c[4];
  ASSERT_TRUE(TextColorMap::GetValue(Text::GRAY, c));
  EXPECT_EQ((std::vector<int>{160, 160, 160, 255}), (std::vector<int>{c[0], c[1], c[2], c[3]}));
  std::uint8_t before[4];
  ASSERT_TRUE(TextColorMap::GetValue(Text::CUSTOM1, before));
  const std::uint8_t custom[4] = {1, 2, 3, 4};
  TextColorMap::SetValue(Text::CUSTOM1, custom);
  ASSERT_TRUE(TextColorMap::GetValue(Text::CUSTOM1, c));
  EXPECT_EQ(0, std::memcmp(custom, c, 4));
  TextColorMap::SetValue(Text::CUSTOM1, before);  // the table is the process's
  EXPECT_FALSE(TextColorMap::GetValue(Text::NUM_COLORS, c));
}

TEST_F(FontTest, DrawingEmitsSixVerticesPerVisibleGlyphWithEscapeColours) {
  const std::uint8_t shadow[4] = {0, 0, 0, 128};
  const ZwV2d offset{2.0f, 2.0f};
  fonts_->Render({10.0f, 100.0f}, 1.0f, "[c=RED]a[c=RESET]b c", JUSTIFY_HORIZONTAL_LEFT, &offset, shadow);
  // Shadow pass then text pass, three glyphs each (the space has a glyph too).
  ASSERT_EQ(2u * 4u * 6u, g_drawn.size());
  for (int i = 0; i < 24; ++i) EXPECT_EQ(128, g_drawn[i].a) << i;  // all shadow, escapes ignored
  EXPECT_EQ(0, g_drawn[0].r);
  const zwGameCube2DVertex& red = g_drawn[24];
  EXPECT_EQ((std::vector<int>{255, 0, 0, 255}), (std::vector<int>{red.r, red.g, red.b, red.a}));
  // The reset restores the caller's white, not the shadow colour.
  const zwGameCube2DVertex& b = g_drawn[30];
  EXPECT_EQ((std::vector<int>{255, 255, 255, 255}), (std::vector<int>{b.r, b.g, b.b, b.a}));
  // Pen advance: the second glyph starts 8.5 units after the first.
  EXPECT_FLOAT_EQ(g_drawn[24].x + 8.5f, g_drawn[30].x);
  // After drawing, the caller's colours are back.
  EXPECT_EQ(255, FontManager::GetCornerColors()[0][1]);
}

TEST_F(FontTest, OnlyLineBreaksDrawNothingAndUnknownEscapesDrawTheirCharacters) {
  fonts_->Render({10.0f, 100.0f}, 1.0f, "\n\n\n", JUSTIFY_HORIZONTAL_LEFT, nullptr, nullptr);
  EXPECT_TRUE(g_drawn.empty());
  fonts_->Render({10.0f, 100.0f}, 1.0f, "[c=PUCE]", JUSTIFY_HORIZONTAL_LEFT, nullptr, nullptr);
  EXPECT_EQ(8u * 6u, g_drawn.size());
}

TEST_F(FontTest, FlowedTextWrapsIntoTheBoxLineByLine) {
  float box[4] = {0.0f, 0.0f, 30.0f, 200.0f};
  fonts_->RenderFlow(box, 1.0f, "ab cd ef", JUSTIFY_HORIZONTAL_LEFT, JUSTIFY_VERTICAL_TOP, nullptr, nullptr);
  ASSERT_EQ(6u * 6u, g_drawn.size());
  // Three lines, one line height apart; each starts at the box's left edge.
  EXPECT_FLOAT_EQ(g_drawn[0].x, g_drawn[12].x);
  EXPECT_FLOAT_EQ(g_drawn[0].y + 8.0f, g_drawn[12].y);
  EXPECT_FLOAT_EQ(g_drawn[12].y + 8.0f, g_drawn[24].y);
}

TEST_F(FontTest, NoCameraNoFontOrNoTextDoNothing) {
  fonts_->Render({10.0f, 100.0f}, 1.0f, nullptr, 0, nullptr, nullptr);
  EXPECT_TRUE(g_drawn.empty());
  EXPECT_FALSE(fonts_->SetFont(0x999));
  fonts_->RemoveFont(0x1234);
  EXPECT_EQ(nullptr, fonts_->GetCurrentFont());
  EXPECT_FLOAT_EQ(0.0f, fonts_->GetFontHeight());
  fonts_->Render({10.0f, 100.0f}, 1.0f, "ab", 0, nullptr, nullptr);
  EXPECT_TRUE(g_drawn.empty());
}

TEST_F(FontTest, UnloadingAFontRemovesThatFontEvenBesideAnotherOfItsId) {
  // A second image under the first font's id, loaded from a stream.
  FfnDesc d = FfnGridFont(32, 126, 6, 12, 6);
  d.glyphs['V' - 32].kerns = {{'A', -1}};
  const std::vector<std::uint8_t> second = WriteFfn(d);
  auto words = std::make_unique<std::uint64_t[]>(second.size() / 8 + 1);
  std::memcpy(words.get(), second.data(), second.size());
  ASSERT_TRUE(fonts_->ReadFont(words.get(), second.size(), &texture_, 0x1234));
  FFNFont* first = fonts_->FindFont(0x1234);
  ASSERT_NE(nullptr, first);
  ASSERT_EQ(image_.data(), first->m_data);
  // The stream unloads the second image, and its bytes go.
  PXD::CResourceHandler::CResourceUnloadInfo unload;
  unload.m_pTypeName = "FFN";
  unload.m_pData = words.get();
  fonts_->UnloadResource(unload);
  words.reset();
  // The first font stays, current; text is measured with it.
  EXPECT_EQ(first, fonts_->FindFont(0x1234));
  EXPECT_EQ(first, fonts_->GetCurrentFont());
  ASSERT_TRUE(fonts_->SetFont(0x1234));
  EXPECT_FLOAT_EQ(15.0f, fonts_->GetStringWidth("AV"));
  fonts_->RemoveFont(0x1234);
  EXPECT_EQ(nullptr, fonts_->FindFont(0x1234)) << "the unloaded image's font went with it";
}

TEST(FontImageTest, BadImagesAreRejected) {
  FfnDesc d = FfnGridFont(32, 126, 8, 16, 8);
  d.glyphs[1].kerns = {{'A', 1}};
  const std::vector<std::uint8_t> good = WriteFfn(d);
  auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> edit;
  };
  const Case cases[] = {
      {"shorter than the header", [](auto& b) { b.resize(1000); }},
      {"glyph count past the end", [](auto& b) { b[10] = 0xFF, b[11] = 0xFF; }},
      {"glyph table outside", [&](auto& b) { put32(b, 12, 0x7FFFFFFF); }},
      {"page table outside", [&](auto& b) { put32(b, 36 + 4 * 7, 0x00FFFFFF); }},
      {"kerning table outside", [&](auto& b) { put32(b, 1068, static_cast<std::uint32_t>(b.size())); }},
      {"kerning range past the table", [&](auto& b) { b[1076 + 24 + 22] = 0, b[1076 + 24 + 23] = 5; }},
  };
  ZwTexture tex{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bad = good;
    c.edit(bad);
    FFNFont f;
    EXPECT_FALSE(f.Init(bad.data(), bad.size(), 1, &tex));
  }
  // Without a kerning table the font loads with kerning off, whatever its
  // glyph records say.
  std::vector<std::uint8_t> noKerning = good;
  noKerning[1064] = 0;
  noKerning[1065] = 0;
  FFNFont plain;
  ASSERT_TRUE(plain.Init(noKerning.data(), noKerning.size(), 1, &tex));
  EXPECT_FLOAT_EQ(0.0f, plain.GetKern('A', '!'));
  FFNFont f;
  ASSERT_TRUE(f.Init(good.data(), good.size(), 1, &tex));
  EXPECT_NE(nullptr, f.GetChar('a'));
  EXPECT_EQ(nullptr, f.GetChar(0x141));  // only page 0
  EXPECT_FLOAT_EQ(1.0f, f.GetKern('A', '!'));
  EXPECT_FLOAT_EQ(0.0f, f.GetKern(0, '!'));
}

}  // namespace

namespace {

// A stream font finds its id and texture from its resource name, so its loads
// must carry the name; references do not need one.
TEST(FontResourceTest, FontLoadsCarryTheResourceName) {
  TULM::Framework::FontManager fonts(nullptr);
  const PXD::CResourceTypeInfo* ffn = PXD::CResourceHandler::FindHandler(TULM::Common::HashString_SDBM("FFN"));
  const PXD::CResourceTypeInfo* lr = PXD::CResourceHandler::FindHandler(TULM::Common::HashString_SDBM("FFN-LR"));
  ASSERT_NE(nullptr, ffn);
  ASSERT_NE(nullptr, lr);
  EXPECT_EQ(&fonts, ffn->m_pHandler);
  EXPECT_EQ(1, ffn->m_bRequiresNames);
  EXPECT_EQ(0, lr->m_bRequiresNames);
  EXPECT_EQ(2, ffn->m_unloadDelay);
}

}  // namespace
