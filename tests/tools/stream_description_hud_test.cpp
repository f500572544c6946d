// HUD assets made by stream descriptions: the bitmap font and its texture
// dictionary are the writers' own bytes, and a hud block becomes a "HUD"
// resource whose tree the game's reader builds whole, children in order;
// bad lines are reported with their line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/endian.h"
#include "foundation/hash.h"
#include "framework/core/world_stream_format.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "writers/bitmap_font_writer.h"
#include "writers/itxd_writer.h"
#include "writers/stream_description.h"

namespace {

namespace F = TULM::Framework::WorldStreamFormat;
namespace H = TULM::Modules::HUD;
namespace W = quillmoor::writers;
using Bytes = std::vector<std::uint8_t>;

// Builds HUD, font and texture assets from description text in memory and checks the result. Parse
// turns the text into sections, ChunkPayloads cuts a section into asset payloads, and EndsWith
// compares a payload's tail with the writer's own bytes. For a HUD payload the tests instead find
// where the resource begins, let HUDResourceManager build the element tree from there, walk it by
// m_child and m_sibling, and hand it back with FreeTree. The layout switch s_useHiDefWideScreen is
// static, so the test that sets it puts it back to false.
bool Parse(const std::string& text, W::StreamDescription* out, std::string* error) {
  W::StreamDescriptionOptions options;
  options.defaultName = "maps\\hud";
  return W::ParseStreamDescription(text, options, out, error);
}

// The payloads of the section's chunks, in order.
std::vector<Bytes> ChunkPayloads(const Bytes& section) {
  std::vector<Bytes> out;
  std::size_t at = 0;
  // A chunk header takes 12 bytes; a shorter rest ends the walk.
  while (at + 12 <= section.size()) {
    // EXPECT and not ASSERT, because a fatal assertion cannot stand in a function that returns a
    // value.
    EXPECT_EQ(F::kChunkEmbeddedAsset, KZ::Endian::little_get(section.data() + at, 4));
    const std::uint32_t size = KZ::Endian::little_get(section.data() + at + 4, 4);
    // The loop condition keeps at + 12 within the section, so the subtraction cannot wrap. A chunk
    // that runs past the end is dropped, and the callers' check of the payload count shows it.
    if (size > section.size() - at - 12) break;
    out.emplace_back(section.begin() + static_cast<std::ptrdiff_t>(at + 12),
                     section.begin() + static_cast<std::ptrdiff_t>(at + 12 + size));
    // A 20-byte payload at offset 0 puts the next header at 32; no padding between chunks is
    // assumed.
    at += 12 + size;
  }
  return out;
}

// Only the tail is compared because the payload opens with an asset header that these tests do not
// rebuild. The size test comes first so that stepping back from the end stays inside the payload;
// empty data matches any payload.
bool EndsWith(const Bytes& payload, const Bytes& data) {
  return payload.size() >= data.size() &&
         Bytes(payload.end() - static_cast<std::ptrdiff_t>(data.size()), payload.end()) == data;
}

TEST(StreamDescriptionHudTest, FontTexturesFontAndHudAreMadeByTheWriters) {
  const std::string text =
      "section stored\n"
      "  asset \"TULM_ITXD\" \"hudtextures\" bitmapfonttexture \"hudfont\" white \"white\"\n"
      "  asset \"TULM_ITXD\" \"fontonly\" bitmapfonttexture \"other\"\n"
      "  asset \"FFN\" \"hudfont\" bitmapfont\n"
      "  hud \"testhud\"\n"
      "    rect \"panel\" 0.05 0.78 0.4 0.16 0 0 96 192\n"
      "    meter \"progress\" 0.08 0.88 0.34 0.03 3 100 25 255 192 0 255\n"
      "    textbox \"hello\" 0.08 0.8 0.34 0.06 \"hello ~RED~there\" font \"hudfont\" 1 2 3 4 scale 2\n"
      "  end\n"
      "end\n";
  W::StreamDescription d;
  std::string error;
  ASSERT_TRUE(Parse(text, &d, &error)) << error;
  // The hud block counts as an asset along with the three asset lines.
  EXPECT_EQ(4u, d.assets);
  const std::vector<Bytes> payloads = ChunkPayloads(d.file.sections[0].data);
  ASSERT_EQ(4u, payloads.size());

  W::ItxdDesc both;
  both.name = "hudtextures";
  // Order matters in a comparison of bytes: the font's texture comes first, then white, 8 by 8 or
  // 64 pixels with each channel at 255.
  both.textures = {W::BitmapFontItxdTexture("hudfont"),
                   W::ItxdRgbaTexture("white", 8, 8, std::vector<std::uint32_t>(64, 0xFFFFFFFFu))};
  EXPECT_TRUE(EndsWith(payloads[0], W::WriteItxd(both)));
  W::ItxdDesc one;
  one.name = "fontonly";
  // Without the white option the dictionary holds the font's texture alone.
  one.textures = {W::BitmapFontItxdTexture("other")};
  EXPECT_TRUE(EndsWith(payloads[1], W::WriteItxd(one)));
  EXPECT_TRUE(EndsWith(payloads[2], W::BitmapFontFfn()));

  // The HUD resource is the payload's tail after the asset header: find its
  // identification words and build the tree from there.
  const Bytes& hud = payloads[3];
  std::size_t start = 0;
  // Steps one byte at a time to the first match. Without a match it stops three bytes before the
  // end, for example at 97 of 100, where start + 4 is 101 and the assertion below fails.
  while (start + 4 <= hud.size() &&
         !(hud[start] == 0x01 && hud[start + 1] == 0x20 && hud[start + 2] == 0x00 && hud[start + 3] == 0x32))
    ++start;
  ASSERT_LT(start + 4, hud.size());
  const Bytes image(hud.begin() + static_cast<std::ptrdiff_t>(start), hud.end());
  H::HUDResourceManager resources(nullptr);
  // The tree goes back to FreeTree on the same manager once the checks are done.
  H::HudResourceData* tree = resources.BuildTree(image.data(), image.size(), 0);
  ASSERT_NE(nullptr, tree);
  const H::HUDElement* root = tree->m_pRoot;
  ASSERT_NE(nullptr, root);
  EXPECT_STREQ("testhud", root->m_name);
  EXPECT_EQ(H::KIND_ELEMENT, root->m_uiClassId);

  // Children added c1 c2 c3 are walked c1 c3 c2.
  const H::HUDElement* c1 = root->m_child;
  ASSERT_NE(nullptr, c1);
  // The order of the links is not the order of the lines: the textbox, written third, is met
  // second.
  const H::HUDElement* c3 = c1->m_sibling;
  ASSERT_NE(nullptr, c3);
  const H::HUDElement* c2 = c3->m_sibling;
  ASSERT_NE(nullptr, c2);
  EXPECT_EQ(nullptr, c2->m_sibling);

  EXPECT_STREQ("panel", c1->m_name);
  EXPECT_EQ(H::KIND_RECT, c1->m_uiClassId);
  const auto* panel = static_cast<const H::HUDRectElement*>(c1);
  EXPECT_FLOAT_EQ(0.05f, panel->m_position.x);
  EXPECT_FLOAT_EQ(0.78f, panel->m_position.y);
  EXPECT_FLOAT_EQ(0.4f, panel->m_w);
  EXPECT_FLOAT_EQ(0.16f, panel->m_h);
  // The rect's last four numbers are its colour, 0 0 96 192, so index 2 holds 96 and index 3 holds
  // 192.
  EXPECT_EQ(96, panel->m_color[2]);
  EXPECT_EQ(192, panel->m_color[3]);

  EXPECT_STREQ("progress", c2->m_name);
  // Fatal, because the cast below is valid only for an element of this kind.
  ASSERT_EQ(H::KIND_METER, c2->m_uiClassId);
  const auto* meter = static_cast<const H::HUDMeterElement*>(c2);
  // The three numbers after the size, 3 100 25, are read as axis, maximum and current value.
  EXPECT_EQ(3u, meter->m_axis);
  EXPECT_EQ(100, meter->m_max);
  EXPECT_EQ(25, meter->m_cur);
  EXPECT_EQ(192, meter->m_color[1]);

  EXPECT_STREQ("hello", c3->m_name);
  ASSERT_EQ(H::KIND_TEXTBOX, c3->m_uiClassId);
  const auto* box = static_cast<const H::HUDTextBoxElement*>(c3);
  // The ~RED~ mark stays in the string as written; building the resource does not interpret it.
  EXPECT_STREQ("hello ~RED~there", box->m_string);
  // The font is held as the hash of its name, not as text.
  EXPECT_EQ(TULM::Common::HashString_SDBM("hudfont"), box->m_fontHashId);
  EXPECT_EQ(1, box->m_fontColor[0]);
  EXPECT_EQ(4, box->m_fontColor[3]);
  EXPECT_FLOAT_EQ(2.0f, box->m_scale);
  EXPECT_EQ(nullptr, box->m_texName);  // no background
  resources.FreeTree(tree);
}

// The element of that name in the tree below `e`, or null.
const H::HUDElement* Find(const H::HUDElement* e, const char* name) {
  // Goes through e and its later siblings, and searches the subtree of each before moving on. A
  // null e gives null, which ends the recursion at a leaf.
  for (; e != nullptr; e = e->m_sibling) {
    // A std::string must not be made from a null pointer, so unnamed elements are passed over,
    // though their children are still searched.
    if (e->m_name != nullptr && std::string(e->m_name) == name) return e;
    if (const H::HUDElement* found = Find(e->m_child, name)) return found;
  }
  return nullptr;
}

TEST(StreamDescriptionHudTest, AGameHudLineAddsTheGameHudsElementsInBothLayouts) {
  const std::string text =
      "section stored\n"
      "  hud \"level_hud\"\n"
      "    rect \"panel\" 0.05 0.78 0.4 0.16 0 0 96 192\n"
      "    gamehud font \"hudfont\"\n"
      "  end\n"
      "end\n";
  W::StreamDescription d;
  std::string error;
  ASSERT_TRUE(Parse(text, &d, &error)) << error;
  const std::vector<Bytes> payloads = ChunkPayloads(d.file.sections[0].data);
  ASSERT_EQ(1u, payloads.size());
  const Bytes& hud = payloads[0];
  std::size_t start = 0;
  while (start + 4 <= hud.size() &&
         !(hud[start] == 0x01 && hud[start + 1] == 0x20 && hud[start + 2] == 0x00 && hud[start + 3] == 0x32))
    ++start;
  ASSERT_LT(start + 4, hud.size());
  const Bytes image(hud.begin() + static_cast<std::ptrdiff_t>(start), hud.end());
  H::HUDResourceManager resources(nullptr);
  for (const bool wide : {false, true}) {
    // Set before BuildTree, so that the same image is built once in each layout.
    H::HUDResourceManager::s_useHiDefWideScreen = wide;
    H::HudResourceData* tree = resources.BuildTree(image.data(), image.size(), 0);
    ASSERT_NE(nullptr, tree) << wide;
    const H::HUDElement* root = tree->m_pRoot;
    ASSERT_NE(nullptr, root);
    EXPECT_STREQ("level_hud", root->m_name);
    EXPECT_NE(nullptr, Find(root, "panel")) << wide;
    for (const char* name : {"qmhud_pause_root", "qmhud_root", "normal_HUD", "healthMeter", "crewHealthMeter",
                             "actionButton_Text", "csa_button_Text", "mission_timer_meter", "popup_container"})
      EXPECT_NE(nullptr, Find(root, name)) << name << " " << wide;
    // A null result stays null through the cast, so the assertion can follow it.
    const auto* label = static_cast<const H::HUDTextBoxElement*>(Find(root, "actionButton_Text"));
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(TULM::Common::HashString_SDBM("hudfont"), label->m_fontHashId);
    resources.FreeTree(tree);
  }
  // The flag outlives this test, and a later one in the same process would otherwise build the
  // wide layout.
  H::HUDResourceManager::s_useHiDefWideScreen = false;

  // The line takes a font or nothing.
  for (const char* line : {"gamehud wide", "gamehud font", "gamehud font \"\""}) {
    EXPECT_FALSE(Parse(std::string("section stored\n  hud \"h\"\n    ") + line + "\n  end\nend\n", &d, &error));
    EXPECT_NE(std::string::npos, error.find("usage: gamehud")) << line << ": " << error;
  }
}

// A group in a hud block holds the elements up to its "end" as its own
// children, so hiding the group leaves the block's other elements drawn;
// groups nest, and a group left open, a nameless one or a game HUD line
// inside a group is refused.
TEST(StreamDescriptionHudTest, AGroupHoldsItsElementsBesideTheBlocksOthers) {
  const std::string text =
      "section stored\n"
      "  hud \"talk_hud\"\n"
      "    group \"choices\"\n"
      "      textbox \"left\" 0.08 0.62 0.38 0.06 \"\" font \"hudfont\" 255 230 120 255\n"
      "      group \"inner\"\n"
      "        rect \"mark\" 0.1 0.1 0.1 0.1 1 2 3 4\n"
      "      end\n"
      "    end\n"
      "    textbox \"subtitles\" 0.1 0.84 0.8 0.06 \"\" font \"hudfont\" 255 255 255 255\n"
      "  end\n"
      "end\n";
  W::StreamDescription d;
  std::string error;
  ASSERT_TRUE(Parse(text, &d, &error)) << error;
  const std::vector<Bytes> payloads = ChunkPayloads(d.file.sections[0].data);
  ASSERT_EQ(1u, payloads.size());
  const Bytes& hud = payloads[0];
  std::size_t start = 0;
  while (start + 4 <= hud.size() &&
         !(hud[start] == 0x01 && hud[start + 1] == 0x20 && hud[start + 2] == 0x00 && hud[start + 3] == 0x32))
    ++start;
  ASSERT_LT(start + 4, hud.size());
  const Bytes image(hud.begin() + static_cast<std::ptrdiff_t>(start), hud.end());
  H::HUDResourceManager resources(nullptr);
  H::HudResourceData* tree = resources.BuildTree(image.data(), image.size(), 0);
  ASSERT_NE(nullptr, tree);
  const H::HUDElement* root = tree->m_pRoot;
  ASSERT_NE(nullptr, root);
  EXPECT_STREQ("talk_hud", root->m_name);
  const H::HUDElement* choices = Find(root->m_child, "choices");
  ASSERT_NE(nullptr, choices);
  EXPECT_EQ(H::KIND_ELEMENT, choices->m_uiClassId);
  // The search starts at the group's first child. Started at choices itself it would go on to the
  // group's siblings, and the subtitles check below would find the box there.
  EXPECT_NE(nullptr, Find(choices->m_child, "left"));
  const H::HUDElement* inner = Find(choices->m_child, "inner");
  ASSERT_NE(nullptr, inner);
  EXPECT_NE(nullptr, Find(inner->m_child, "mark"));
  // The subtitles' box is the root's own child, not the group's.
  EXPECT_EQ(nullptr, Find(choices->m_child, "subtitles"));
  int rootChildren = 0;
  bool subtitlesUnderRoot = false;
  for (const H::HUDElement* c = root->m_child; c != nullptr; c = c->m_sibling) {
    ++rootChildren;
    if (std::string(c->m_name) == "subtitles") subtitlesUnderRoot = true;
  }
  // These are choices and subtitles; left, inner and mark sit deeper.
  EXPECT_EQ(2, rootChildren);
  EXPECT_TRUE(subtitlesUnderRoot);
  resources.FreeTree(tree);

  // One end is missing: the first closes the group and the second the hud block, which leaves the
  // section open.
  EXPECT_FALSE(Parse("section stored\n  hud \"h\"\n    group \"g\"\n  end\nend\n", &d, &error));
  EXPECT_FALSE(Parse("section stored\n  hud \"h\"\n    group \"\"\n    end\n  end\nend\n", &d, &error));
  EXPECT_NE(std::string::npos, error.find("usage: group")) << error;
  EXPECT_FALSE(Parse("section stored\n  hud \"h\"\n    group \"g\"\n      gamehud\n    end\n  end\nend\n", &d, &error));
  EXPECT_NE(std::string::npos, error.find("gamehud belongs")) << error;
}

// The button font: one glyph for each of the HUD's 66 button codes, in code
// order, each the printable glyph that stands for the button (its cell, size
// and advance), and the stream line gives the writer's bytes.
TEST(StreamDescriptionHudTest, AButtonFontDrawsTheHudsButtonCodesWithPrintableCells) {
  const W::FfnDesc printable = W::BitmapFontDesc();
  const W::FfnDesc buttons = W::BitmapButtonFontDesc();
  // Fatal, because the glyphs are indexed by code further down.
  ASSERT_EQ(static_cast<std::size_t>(W::kBitmapButtonGlyphs), buttons.glyphs.size());
  for (int code = 0; code < W::kBitmapButtonGlyphs; ++code)
    EXPECT_EQ(code, buttons.glyphs[static_cast<std::size_t>(code)].code) << code;
  // The printable glyphs start at the space, code 32, so 'A', code 65, is glyph 33. The glyph is
  // returned by value; binding it to a reference below keeps the copy alive.
  const auto cellOf = [&](char c) { return printable.glyphs[static_cast<std::size_t>(c - 32)]; };
  const struct {
    int code;  // Abutton, LeftStick, Plus, AnimStickUp, AnimStickDown, AnimRemoteRotateRight
    char drawn;
  } cases[] = {{13, 'A'}, {14, 'o'}, {4, '+'}, {53, '^'}, {55, 'v'}, {65, ')'}};
  for (const auto& c : cases) {
    const W::FfnGlyph& g = buttons.glyphs[static_cast<std::size_t>(c.code)];
    const W::FfnGlyph& want = cellOf(c.drawn);
    EXPECT_EQ(want.u1, g.u1) << c.code;
    EXPECT_EQ(want.v1, g.v1) << c.code;
    EXPECT_EQ(want.u2, g.u2) << c.code;
    EXPECT_EQ(want.v2, g.v2) << c.code;
    EXPECT_EQ(want.advance, g.advance) << c.code;
  }
  EXPECT_EQ(printable.ascent, buttons.ascent);

  W::StreamDescription d;
  std::string error;
  ASSERT_TRUE(Parse("section stored\n  asset \"FFN\" \"buttons\" buttonfont\nend\n", &d, &error)) << error;
  const std::vector<Bytes> payloads = ChunkPayloads(d.file.sections[0].data);
  ASSERT_EQ(1u, payloads.size());
  EXPECT_TRUE(EndsWith(payloads[0], W::BitmapButtonFontFfn()));
}

TEST(StreamDescriptionHudTest, BadHudLinesAreReportedWithTheirLine) {
  struct Case {
    const char* lines;
    int line;
    const char* message;
  };
  // Lines count from the section line as 1, so an asset or hud line is 2 and a line inside the hud
  // block is 3.
  const Case cases[] = {
      {"asset \"FFN\" \"f\" bitmapfont extra", 2, "unknown asset option 'extra'"},
      {"asset \"FFN\" \"f\" buttonfont extra", 2, "unknown asset option 'extra'"},
      {"asset \"TULM_ITXD\" \"t\" bitmapfonttexture", 2, "usage: bitmapfonttexture"},
      {"asset \"TULM_ITXD\" \"t\" bitmapfonttexture \"\"", 2, "usage: bitmapfonttexture"},
      {"asset \"TULM_ITXD\" \"t\" bitmapfonttexture \"a\" white \"a\"", 2, "a name of its own"},
      {"hud", 2, "usage: hud"},
      {"hud \"h\" sideways", 2, "usage: hud"},
      {"hud \"h\"\n  rect \"r\" 0 0 1 1 1 2 3", 3, "usage: rect"},
      {"hud \"h\"\n  rect \"r\" 0 0 x 1 1 2 3 4", 3, "\"x\" is not a number"},
      {"hud \"h\"\n  rect \"r\" 0 0 1 1 1 2 3 256", 3, "four numbers 0 to 255"},
      {"hud \"h\"\n  meter \"m\" 0 0 1 1 4 10 5 1 2 3 4", 3, "axis is 0 to 3"},
      {"hud \"h\"\n  meter \"m\" 0 0 1 1 3 -1 5 1 2 3 4", 3, "maximum and value"},
      {"hud \"h\"\n  textbox \"t\" 0 0 1 1 \"hi\" fonts \"f\" 1 2 3 4", 3, "usage: textbox"},
      {"hud \"h\"\n  textbox \"t\" 0 0 1 1 \"hi\" font \"f\" 1 2 3 4 scale 0", 3, "above 0"},
      {"hud \"h\"\n  textbox \"t\" 0 0 1 1 \"hi\" font \"f\" 1 2 3 4 size 2", 3, "usage: textbox"},
      {"hud \"h\"\n  circle \"c\"", 3, "unknown keyword 'circle' in a hud"},
      {"hud \"h\"\n  group", 3, "usage: group"},
  };
  for (const Case& c : cases) {
    W::StreamDescription d;
    std::string error;
    // The two ends close the hud block and the section, so a hud case fails for its own line and
    // not for an open block.
    EXPECT_FALSE(Parse(std::string("section stored\n") + c.lines + "\nend\nend\n", &d, &error)) << c.lines;
    // rfind with position 0 tests for a prefix, so the message must begin with the line number.
    EXPECT_EQ(0u, error.rfind("line " + std::to_string(c.line) + ": ", 0)) << c.lines << ": " << error;
    EXPECT_NE(std::string::npos, error.find(c.message)) << c.lines << ": " << error;
  }
  // A hud block left open names its first line.
  W::StreamDescription d;
  std::string error;
  EXPECT_FALSE(Parse("section stored\n  hud \"h\"\n", &d, &error));
  EXPECT_NE(std::string::npos, error.find("line 2: the hud block is not closed")) << error;
}

}  // namespace
