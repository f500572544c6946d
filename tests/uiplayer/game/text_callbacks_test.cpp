// The game's string slots: font mapping, localisation, the player-side line
// breaker and layout, the flow renderer, colour and layers, and the handle's
// lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "foundation/hash.h"
#include "framework/toolkits/font_manager.h"
#include "game_render_support.h"
#include "uimovie/uimovie_fonts.h"
#include "uimovie/uimovie_play.h"
#include "uiplayer/game/game_callbacks.h"
#include "uiplayer/game/ui_service.h"
#include "uiplayer/vyx_render_context.h"
#include "writers/ffn_writer.h"

namespace {

using namespace TULM::Vyx;
using namespace game_render;
using TULM::Framework::FontManager;
using TULM::Framework::zwGameCube2DVertex;

// A locale handler backed by a map. It notes each key it is asked for, misses included, so tests
// can tell how often and in what order the callbacks look texts up.
class MapLocale : public ILocaleHandler {
 public:
  bool GetLocalizedText(const char* text, String& out) const override {
    asked.push_back(text);
    auto it = texts.find(text);
    if (it == texts.end()) {
      // A miss leaves an empty string and returns false; the localisation test relies on this to
      // see what the callbacks make of an unknown text.
      out.clear();
      return false;
    }
    out = it->second.c_str();
    return true;
  }
  void SetCurrentLanguage(int language) override { languages.push_back(language); }
  std::map<std::string, std::string> texts;
  mutable std::vector<std::string> asked;
  std::vector<int> languages;
};

// Sets up a service, a font manager with two fixed-width fonts, and the game's callbacks drawing
// to a 512 x 448 raster. Glyph vertices are collected instead of drawn, so tests can count them at
// six per glyph and check positions and colours. TearDown also checks that each string handle was
// given back.
class TextCallbacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = new VyxManager(TULM::Common::DefaultIAllocator::GetSingletonPtr(), VyxManagerOptions_s{});
    fonts_ = new FontManager(nullptr);
    glyphRaster_.width = 128;
    glyphRaster_.height = 128;
    glyphTexture_.raster = &glyphRaster_;
    // "din_small": 8-pixel cells advancing 8; "din_large": 16-pixel cells advancing 16.
    small_ = quillmoor::writers::WriteFfn(quillmoor::writers::FfnGridFont(32, 126, 8, 16, 8));
    large_ = quillmoor::writers::WriteFfn(quillmoor::writers::FfnGridFont(32, 126, 16, 8, 16));
    // Fonts are registered under the hash of their game name, the same id GetFontID returns, so
    // the callbacks find them without further setup.
    ASSERT_TRUE(fonts_->ReadFont(small_.data(), small_.size(), &glyphTexture_, Hash("din_small")));
    ASSERT_TRUE(fonts_->ReadFont(large_.data(), large_.size(), &glyphTexture_, Hash("din_large")));
    // The device covers the same 512 x 448 area as the stage and the raster below, so one stage
    // unit is one pixel and positions can be checked as written.
    fonts_->SetDeviceMetric(0.0f, 0.0f, 512.0f, 448.0f, {1.0f, 0.0f}, {0.0f, 1.0f});
    // Without extra spacing a width is just characters times advance, for example five letters x 8
    // = 40.
    fonts_->m_spacing = 0.0f;
    // The hook is a plain function pointer, so the lambda cannot capture the fixture; that is why
    // the vertex list it fills is static.
    FontManager::s_flushFn = [](ZwTexture*, const zwGameCube2DVertex* v, std::uint16_t n) {
      glyphs_.insert(glyphs_.end(), v, v + n);
    };
    // The list is static and outlives each fixture, so vertices from the previous test have to be
    // dropped here.
    glyphs_.clear();
    VyxAuxRender::SetStageDimensions(512.0f, 448.0f);
    // False selects the line breaker; true would select the flow renderer.
    render_ = InstallGameCallbacks(false, nullptr);
    raster_.width = 512;
    raster_.height = 448;
    camera_.frameBuffer = &raster_;
    render_->SetScreenViewport(&camera_);
    VyxMatrix identity;
    // The default matrix and colour transform leave positions and colours as given, so tests see
    // the box's own coordinates unless they set something else.
    gVyxFuncs.pfnSetVertexMatrix(&identity);
    VyxCXForm cx;
    gVyxFuncs.pfnSetColourTransform(&cx);
  }
  // The callbacks come out while the font manager and the service still exist. The string count is
  // read last, so a handle that a test forgot makes that test fail.
  void TearDown() override {
    UninstallGameCallbacks(render_);
    FontManager::s_flushFn = nullptr;
    delete fonts_;
    delete service_;
    EXPECT_EQ(0, g_NumActiveStrings);
  }
  static std::uint32_t Hash(const char* name) { return TULM::Common::HashString_SDBM(name); }
  // A handle for a text in a box, word-wrapped, 8-pixel font.
  static VyxAllocateStringParameters Params(const char* text, float width, VyxStringAlignment align = VyxStringAlignment_Left) {
    // The font name maps to "din_small", whose advance of 8 matches the height of 8 set here, so
    // text is drawn unscaled. The box starts at the origin, which makes x1 the wrapping width.
    // Tests that need another place move the box afterwards.
    VyxAllocateStringParameters p;
    p.szFontName = "Times New Roman";
    p.x0 = 0.0f, p.y0 = 0.0f, p.x1 = width, p.y1 = 100.0f;
    p.eAlignment = align;
    p.bWordWrap = 1;
    p.bMultiline = 1;
    p.nColour = 0xFF102030u;
    p.fFontHeight = 8.0f;
    p.szString = text;
    return p;
  }
  // The lines the breaker makes of a text: (characters, width).
  std::vector<std::pair<int, float>> Lines(const VyxAllocateStringParameters& p) {
    // The slot takes a non-const pointer, hence the cast.
    auto* h = static_cast<VyxAuxStringParameters_s*>(gVyxFuncs.pfnAllocateString(const_cast<VyxAllocateStringParameters*>(&p)));
    std::vector<std::pair<int, float>> out;
    // The breaker measures with the font currently selected, so the handle's font has to be set
    // before the first line is asked for.
    fonts_->SetFont(h->fontID);
    VyxSubString sub(*h, 0, -1);
    // The cap of 100 lines ends the loop even if the breaker returned 0 characters, in which case
    // start would not move on.
    for (int start = 0; out.size() < 100;) {
      sub.SetStartAndLength(start, -1);
      float w = -1.0f;
      // Returns how many characters the line takes from start, the break character included, and
      // puts the visible width in w. A negative count means no text is left, so an empty string
      // gives no lines at all.
      const int n = GetSubStringLength(sub, p, p.x1 - p.x0, 1.0f, &w);
      if (n < 0) break;
      out.push_back({n, w});
      start += n;
    }
    gVyxFuncs.pfnDeallocateString(h, 0);
    return out;
  }

  RecordingEngine engine_;
  VyxManager* service_ = nullptr;
  FontManager* fonts_ = nullptr;
  VyxAuxRender* render_ = nullptr;
  ZwRaster glyphRaster_{};
  ZwTexture glyphTexture_{};
  ZwRaster raster_{};
  ZwCamera camera_{};
  std::vector<std::uint8_t> small_, large_;
  static inline std::vector<zwGameCube2DVertex> glyphs_;
};

// The match is case-sensitive: "Arial" and "arial" lead to different fonts. Null, empty and
// unlisted names such as "Times New Roman" fall back to "din_small", which is what gives the other
// tests their 8-pixel font.
TEST_F(TextCallbacksTest, MovieFontNamesSelectTheGameFontsExactly) {
  struct Case {
    const char* movie;
    const char* game;
  } cases[] = {{"Arial Black", "din_large"},  {"arial", "din_small"},           {"Arial", "arial16"},
               {nullptr, "din_small"},        {"", "din_small"},                {"Times New Roman", "din_small"},
               {"Eurostile LT Std Condensed", "euro14"}, {"Magnesium MVB Std", "magnesium_mvb_std12b"},
               {"Trade Gothic LT Std Cn", "trade_gothic_lt_std_cn_14b"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(c.game, GetGameFontName(c.movie)) << (c.movie ? c.movie : "null");
    EXPECT_EQ(Hash(c.game), GetFontID(c.movie));
  }
}

// In the first case 76 / 8 = 9.5, so "abcde fgh" would fit; the breaker goes back to just after
// the space. The line then takes six characters but reports 5 x 8 = 40, since the space at the
// break is not measured. A carriage return is likewise counted but not measured: four characters,
// width 24.
TEST_F(TextCallbacksTest, LinesBreakAfterTheLastSpaceAndAlwaysTakeACharacter) {
  struct Case {
    const char* what;
    const char* text;
    float width;  // 8 pixels a character
    std::vector<std::pair<int, float>> lines;
  } cases[] = {
      // Two five-letter words in a box of nine characters: six characters, the first word's width.
      {"two words", "abcde fghij", 76.0f, {{6, 40.0f}, {5, 40.0f}}},
      {"carriage return", "abc\rdefgh", 76.0f, {{4, 24.0f}, {5, 40.0f}}},
      {"fits", "abc", 76.0f, {{3, 24.0f}}},
      {"one long word is cut", "abcdefghijkl", 40.0f, {{5, 40.0f}, {5, 40.0f}, {2, 16.0f}}},
      {"nothing fits: one character a line", "abc", 2.0f, {{1, 8.0f}, {1, 8.0f}, {1, 8.0f}}},
      {"zero-width box", "ab", 0.0f, {{1, 8.0f}, {1, 8.0f}}},
      {"trailing spaces stay on the line", "ab   cd", 36.0f, {{4, 16.0f}, {3, 24.0f}}},
      {"empty", "", 76.0f, {}},
  };
  // In the trailing-space case 36 / 8 = 4.5, so four characters fit: "ab" and two spaces, reported
  // as 16 wide. The third space opens the next line and is measured there, giving 3 characters and
  // 24.
  for (const Case& c : cases) EXPECT_EQ(c.lines, Lines(Params(c.text, c.width))) << c.what;
  // Without word wrap the line is the rest of the text.
  VyxAllocateStringParameters p = Params("abcde fghij", 20.0f);
  // The box width no longer matters: all eleven characters stay on one line of 11 x 8 = 88 pixels
  // in a box of 20.
  p.bWordWrap = 0;
  EXPECT_EQ((std::vector<std::pair<int, float>>{{11, 88.0f}}), Lines(p));
}

// The result is the offset from the box's left edge. Centring a line of 80 in 100 gives (100 - 80)
// / 2 = 10, right alignment gives the full 20, and justified text starts at the left. Centring a
// line of 120 would give -10, which is held at 0 so the text's start stays inside the box.
TEST_F(TextCallbacksTest, LinesAreAlignedInTheirBox) {
  VyxAllocateStringParameters p = Params("x", 100.0f, VyxStringAlignment_Center);
  EXPECT_FLOAT_EQ(10.0f, GetLineAlignment(p, 100.0f, 80.0f));
  EXPECT_FLOAT_EQ(0.0f, GetLineAlignment(p, 100.0f, 120.0f));  // wider than the box: left edge
  p.eAlignment = VyxStringAlignment_Right;
  EXPECT_FLOAT_EQ(20.0f, GetLineAlignment(p, 100.0f, 80.0f));
  p.eAlignment = VyxStringAlignment_Justify;
  EXPECT_FLOAT_EQ(0.0f, GetLineAlignment(p, 100.0f, 80.0f));
}

TEST_F(TextCallbacksTest, DrawingLaysOutLinesFromTheBoxTopInTheTransformedColour) {
  VyxAllocateStringParameters p = Params("abcde fghij", 76.0f);
  // 96 - 20 = 76 keeps the width of the breaker test, so the text breaks into the same two lines.
  p.x0 = 20.0f, p.y0 = 40.0f, p.x1 = 96.0f;
  void* h = gVyxFuncs.pfnAllocateString(&p);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(1, g_NumActiveStrings);
  VyxCXForm cx;
  // A translation of 1.0 adds 255: the red byte 0x10 becomes 271 and keeps its low eight bits, 15
  // or 0x0F. Green and blue have no translation and stay as they were.
  cx.translate[1] = 1.0f;  // red + 255 wraps
  gVyxFuncs.pfnSetColourTransform(&cx);
  const std::int32_t layer = VyxAuxRender::GetRenderLayer();
  gVyxFuncs.pfnDrawString(h, VyxMaskRenderOperation_None);
  // Each unmasked text takes a layer of its own; the mask test below relies on the opposite inside
  // a mask.
  EXPECT_EQ(layer + 1, VyxAuxRender::GetRenderLayer());
  // Eleven glyphs (the space too), two triangles each.
  EXPECT_EQ(66u, glyphs_.size());
  EXPECT_EQ(0x0F, glyphs_[0].r);
  EXPECT_EQ(0x20, glyphs_[0].g);
  EXPECT_EQ(0x30, glyphs_[0].b);
  float minX = 1e9f, minY = 1e9f, maxY = -1e9f;
  for (const auto& v : glyphs_) minX = std::min(minX, v.x), minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
  EXPECT_NEAR(20.0f, minX, 0.01f);
  // First line one pixel below the box top, the second 9 pixels further.
  EXPECT_NEAR(41.0f, minY, 0.01f);
  // The second line starts at 41 + 9 = 50 and its cells are 8 high, so the lowest vertex is near
  // 58.
  EXPECT_NEAR(41.0f + 9.0f + 8.0f, maxY, 0.6f);
  gVyxFuncs.pfnDeallocateString(h, 0);
}

TEST_F(TextCallbacksTest, TheFlowRendererDrawsTheWholeTextWhenTheServiceAsksForIt) {
  // The old callbacks have to come out before the new set goes in. render_ must point to the new
  // one, because TearDown uninstalls whatever it holds.
  UninstallGameCallbacks(render_);
  render_ = InstallGameCallbacks(true, nullptr);
  // The viewport was given to the previous render object and has to be given to this one again.
  render_->SetScreenViewport(&camera_);
  VyxMatrix identity;
  gVyxFuncs.pfnSetVertexMatrix(&identity);
  VyxAllocateStringParameters p = Params("abcde fghij", 76.0f);
  p.x0 = 20.0f, p.y0 = 40.0f, p.x1 = 96.0f;
  void* h = gVyxFuncs.pfnAllocateString(&p);
  gVyxFuncs.pfnDrawString(h, VyxMaskRenderOperation_None);
  // Ten letters at six vertices each; the breaker draws the same text with 66 because it keeps the
  // space.
  EXPECT_EQ(60u, glyphs_.size());  // the flow drops the space where it breaks
  float minX = 1e9f, minY = 1e9f;
  for (const auto& v : glyphs_) minX = std::min(minX, v.x), minY = std::min(minY, v.y);
  EXPECT_NEAR(20.0f, minX, 0.01f);
  EXPECT_NEAR(40.0f, minY, 1.01f);
  gVyxFuncs.pfnDeallocateString(h, 0);
}

// The lookup happens when the handle is allocated, not when it is drawn, so a handler registered
// later does not change an existing handle. Without a handler the copy stays null and the given
// text is used; with one there is always a copy, even if it is empty.
TEST_F(TextCallbacksTest, TextsAreLocalisedThroughTheHandlerAndShownAsGivenWithoutOne) {
  VyxAllocateStringParameters p = Params("$menu_title", 200.0f);
  // No handler: no copy, the text itself is drawn.
  auto* h = static_cast<VyxAuxStringParameters_s*>(gVyxFuncs.pfnAllocateString(&p));
  EXPECT_EQ(nullptr, h->localizedStringUTF8);
  gVyxFuncs.pfnDrawString(h, VyxMaskRenderOperation_None);
  // "$menu_title" has eleven characters, so the key itself was drawn; after localisation the nine
  // of "Quillmoor" give 54 vertices.
  EXPECT_EQ(11u * 6, glyphs_.size());
  gVyxFuncs.pfnDeallocateString(h, 0);
  MapLocale locale;
  locale.texts["$menu_title"] = "Quillmoor";
  service_->RegisterLocaleHandler(&locale);
  // The vertices of the first drawing are still in the list and would be added to the next count.
  glyphs_.clear();
  h = static_cast<VyxAuxStringParameters_s*>(gVyxFuncs.pfnAllocateString(&p));
  ASSERT_NE(nullptr, h->localizedStringUTF8);
  EXPECT_STREQ("Quillmoor", h->localizedStringUTF8);
  gVyxFuncs.pfnDrawString(h, VyxMaskRenderOperation_None);
  EXPECT_EQ(9u * 6, glyphs_.size());
  gVyxFuncs.pfnDeallocateString(h, 0);
  // A text the handler does not know becomes the empty copy.
  p.szString = "plain";
  h = static_cast<VyxAuxStringParameters_s*>(gVyxFuncs.pfnAllocateString(&p));
  // Empty rather than null: an unknown text shows nothing, while a null copy would mean showing
  // the text as given.
  EXPECT_STREQ("", h->localizedStringUTF8);
  gVyxFuncs.pfnDeallocateString(h, 0);
  // One question per allocation made while the handler was registered; the drawing in between
  // asked nothing.
  EXPECT_EQ((std::vector<std::string>{"$menu_title", "plain"}), locale.asked);
  // "SetCurrentLanguage" reaches the handler.
  VyxCommandSetCurrentLanguage("3");
  EXPECT_EQ(std::vector<int>{3}, locale.languages);
  // The handler is a local and the service lives until TearDown, so it is detached before it goes
  // out of scope.
  service_->RegisterLocaleHandler(nullptr);
  VyxCommandSetCurrentLanguage("4");  // no handler: nothing
  EXPECT_EQ(std::vector<int>{3}, locale.languages);
}

// The caller's buffer is overwritten between allocating and drawing. The handle must hold its own
// copy, or it would draw "xy" with 12 vertices instead of "abc" with 18.
TEST_F(TextCallbacksTest, TheHandleKeepsItsOwnTextAfterTheFieldsTextChanges) {
  char text[] = "abc";
  VyxAllocateStringParameters p = Params(text, 200.0f);
  p.szFontName = "Arial Black";
  auto* h = static_cast<VyxAuxStringParameters_s*>(gVyxFuncs.pfnAllocateString(&p));
  std::strcpy(text, "xy");
  EXPECT_STREQ("abc", h->vyxParameters.szString);
  EXPECT_EQ(Hash("din_large"), h->fontID);
  gVyxFuncs.pfnDrawString(h, VyxMaskRenderOperation_None);
  EXPECT_EQ(18u, glyphs_.size());
  gVyxFuncs.pfnDeallocateString(h, 0);
  // Giving back null must not change the count, which TearDown expects to be 0.
  gVyxFuncs.pfnDeallocateString(nullptr, 0);
}

TEST_F(TextCallbacksTest, MaskedTextStaysOnTheMasksLayer) {
  Unit mask(quillmoor::writers::WriteUiFillRecords({Solid(0, 0, 0, 255, {Quad(0, 0, 4, 4)})}));
  // Add opens the mask and Subtract below closes it. Text drawn between the two must share the
  // mask's layer, so the layer does not go up by one as it does for unmasked text.
  gVyxFuncs.pfnDrawRenderingUnit(&mask.info, VyxMaskRenderOperation_Add);
  // Read after the mask is drawn, so that a change made by the mask itself does not count against
  // the text.
  const std::int32_t layer = VyxAuxRender::GetRenderLayer();
  VyxAllocateStringParameters p = Params("a", 50.0f);
  void* h = gVyxFuncs.pfnAllocateString(&p);
  gVyxFuncs.pfnDrawString(h, VyxMaskRenderOperation_None);
  EXPECT_EQ(layer, VyxAuxRender::GetRenderLayer());
  gVyxFuncs.pfnDrawRenderingUnit(&mask.info, VyxMaskRenderOperation_Subtract);
  gVyxFuncs.pfnDeallocateString(h, 0);
}

// A movie's text field bound to a "$" key, through the real player: the key
// is localised and drawn in the game font, by the breaker and by the flow
// renderer, and the handle is given back when the player goes.
TEST_F(TextCallbacksTest, AMoviesKeyedFieldIsLocalisedAndDrawnBothWays) {
  MapLocale locale;
  locale.texts["$menu_title"] = "Quillmoor";
  service_->RegisterLocaleHandler(&locale);
  for (const bool flow : {false, true}) {
    auto* player = new quillmoor::writers::UiMoviePlayer;  // empties the table: the game's slots go in after
    // Removes the set from SetUp in the first pass and the set from the previous pass in the
    // second.
    UninstallGameCallbacks(render_);
    render_ = InstallGameCallbacks(flow, nullptr);
    render_->SetScreenViewport(&camera_);
    std::string error;
    ASSERT_TRUE(player->AddDescription("base",
                                       "character 1 font Sans\ncharacter 2 text 10 10 300 40 font 1 height 8 "
                                       "colour 0xFFFFFFFF var \"$menu_title\"\nframe\n  place 1 char 2\nend\n",
                                       &error))
        << error;
    player->Load("base", "_level0");
    player->Update(0);
    glyphs_.clear();
    player->Render();
    // 54 vertices show that the localised word was drawn; the key would give 66. Both renderers
    // agree because the word has no space for the flow to drop.
    EXPECT_EQ(9u * 6, glyphs_.size()) << flow;
    // The field keeps its handle between frames, so it is still active after rendering.
    EXPECT_EQ(1, g_NumActiveStrings);
    // The handle is given back through the game's slots, so the player has to go while these
    // callbacks are still installed.
    delete player;
    EXPECT_EQ(0, g_NumActiveStrings);
  }
  service_->RegisterLocaleHandler(nullptr);
}

TEST_F(TextCallbacksTest, TheGameFontsAreTheTablesFontsAndReadAsFfnImages) {
  const std::vector<quillmoor::writers::UiGameFont> fonts = quillmoor::writers::UiGameFonts();
  ASSERT_EQ(static_cast<std::size_t>(kGameFontCount), fonts.size());
  EXPECT_EQ("din_small", fonts[0].name);
  // Both name lists are sorted further down before they are compared, so the order may differ but
  // a missing, extra or repeated name fails.
  std::vector<std::string> names, table(g_FontNames, g_FontNames + kGameFontCount);
  float small = 0.0f, large = 0.0f;
  FontManager reader(nullptr);
  reader.SetDeviceMetric(0.0f, 0.0f, 640.0f, 480.0f, {1.0f, 0.0f}, {0.0f, 1.0f});
  for (const auto& font : fonts) {
    names.push_back(font.name);
    const char* why = nullptr;
    // why receives the reader's reason for a refusal and may stay null, which is why the message
    // checks it. The id used is the name's hash plus one, in both ReadFont and SetFont.
    ASSERT_TRUE(reader.ReadFont(font.ffn.data(), font.ffn.size(), &glyphTexture_, Hash(font.name.c_str()) + 1, &why))
        << font.name << ": " << (why ? why : "");
    ASSERT_TRUE(reader.SetFont(Hash(font.name.c_str()) + 1));
    if (font.name == "din_small") small = reader.GetFontHeight();
    if (font.name == "din_large") large = reader.GetFontHeight();
  }
  std::sort(names.begin(), names.end());
  std::sort(table.begin(), table.end());
  EXPECT_EQ(table, names);
  // Without this check two heights of 0 would satisfy the ratio below.
  EXPECT_GT(small, 0.0f);
  EXPECT_FLOAT_EQ(3.0f * small, large);
}

}  // namespace
