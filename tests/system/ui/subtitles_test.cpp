// Subtitles: timing marks cut into timed pages, pages split to fit their
// box, the fade of a shown page, the HUD subtitle manager's sessions, box
// choice, suppress and hold, the text-overlay files found by bare name and
// the movie overlay built from them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "foundation/hash.h"
#include "foundation/locale/locale_manager.h"
#include "framework/core/logic.h"
#include "framework/core/persistable_registry.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/toolkits/font_manager.h"
#include "system/ui/movie_subtitle_manager.h"
#include "system/ui/subtitle_manager.h"
#include "system/ui/text_overlay.h"
#include "system/ui/text_overlay_resource_manager.h"
#include "system/ui/text_page.h"
#include "system/ui/ui_game_data.h"
#include "system/ui/ui_tutorial_pip.h"
#include "writers/ffn_writer.h"
#include "writers/string_table_writer.h"

#include "../../framework/modules/malloc_allocator.h"
#include "../../modules/hud/hud_test_support.h"

namespace {

namespace W = quillmoor::writers;
using TULM::Modules::AddNoOverflow;
using TULM::Modules::MovieSubtitleManager;
using TULM::Modules::SubtitleManager;
using TULM::Modules::SubtractNoUnderflow;
using TULM::Modules::TextOverlay;
using TULM::Modules::TextOverlayResourceManager;
using TULM::Modules::TextPage;
using TULM::Modules::TextPageSplitter;
using TULM::Modules::TimingOverrideParser;
using TULM::Modules::HUD::HUDTextBoxElement;

// A flat copy of a page, so that expected pages can be written as brace lists and compared field
// by field.
struct Page {
  std::uint32_t start, duration;
  std::string text;
};

// The texts are copied into std::string, so the result stays usable after the array it came from
// is gone.
std::vector<Page> Pages(const Array<TextPage>& pages) {
  std::vector<Page> out;
  for (const TextPage& p : pages) out.push_back({p.m_uStartTimeMs, p.m_uDurationMs, p.m_sText.c_str()});
  return out;
}

// A fatal failure in this helper leaves only the helper: the calling test goes on with its next
// check.
void ExpectPages(const Array<TextPage>& got, const std::vector<Page>& want, const std::string& what) {
  const std::vector<Page> pages = Pages(got);
  // The whole list of pages goes into the message of a count mismatch, because one wrong cut
  // usually moves every page after it.
  std::string all;
  for (const Page& p : pages) all += " {" + std::to_string(p.start) + ", " + std::to_string(p.duration) + ", \"" + p.text + "\"}";
  // This has to be fatal: the loop below indexes pages by the size of want.
  ASSERT_EQ(pages.size(), want.size()) << what << ":" << all;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(pages[i].start, want[i].start) << what << " page " << i;
    EXPECT_EQ(pages[i].duration, want[i].duration) << what << " page " << i;
    EXPECT_EQ(pages[i].text, want[i].text) << what << " page " << i;
  }
}

// ---- timing marks ----

TEST(TimingOverrides, LinesAreCutAtTheirMarksAndTimed) {
  // The marks field is the expected return value of AddLine: true once a mark was accepted, even
  // one that changes nothing, such as "[s=]". Brackets that do not parse as a mark stay in the
  // text as they are.
  struct Case {
    const char* text;
    std::vector<Page> pages;
    bool marks;
  };
  // The line starts at 1000 and lasts 5000. A start in a mark counts from the line's start, with
  // or without a plus sign. A plain duration replaces the time left, a signed one adjusts it:
  // after s=+2000 there are 3000 left, so d=1500 gives 1500, d=+1500 gives 4500 and d=-500 gives
  // 2500. A mark before any text moves the page without shortening it.
  const std::uint32_t S = 1000, D = 5000;
  // Starts must rise inside a line. In the row with s=-900 the third page would start before the
  // second, at 1100, so the second gets 1 ms and the third starts at 1101 with the remaining 4899.
  // Two marks in a row, or a mark at the end, make a page with empty text.
  const Case cases[] = {
      {"no mark at all", {{S, D, "no mark at all"}}, false},
      {"[s=+500]word", {{S + 500, D, "word"}}, true},
      {"[S=500]word", {{S + 500, D, "word"}}, true},
      {"first [s=+2000 d=1500]second", {{S, 2000, "first "}, {S + 2000, 1500, "second"}}, true},
      {"first [s=+2000 d=+1500]second", {{S, 2000, "first "}, {S + 2000, D - 2000 + 1500, "second"}}, true},
      {"first [s=+2000 d=-500]second", {{S, 2000, "first "}, {S + 2000, D - 2000 - 500, "second"}}, true},
      {"first [ s = + 2000  D= 1500 ]second", {{S, D, "first [ s = + 2000  D= 1500 ]second"}}, false},
      {"first [s= + 2000  D= 1500 ]second", {{S, 2000, "first "}, {S + 2000, 1500, "second"}}, true},
      {"a [x=5]b", {{S, D, "a [x=5]b"}}, false},
      {"a [s=5 b", {{S, D, "a [s=5 b"}}, false},
      {"a [s=5 junk] b", {{S, D, "a [s=5 junk] b"}}, false},
      {"[s=]x", {{S, D, "x"}}, true},
      {"a[s=+100]b[s=-900]c", {{S, 100, "a"}, {S + 100, 1, "b"}, {S + 101, D - 101, "c"}}, true},
      {"a[s=+300][s=+400]b", {{S, 300, "a"}, {S + 300, 100, ""}, {S + 400, D - 400, "b"}}, true},
      {"tail [s=+100]", {{S, 100, "tail "}, {S + 100, D - 100, ""}}, true},
  };
  for (const Case& c : cases) {
    // The parser appends to the array it is given, so each case needs a fresh one.
    Array<TextPage> pages;
    TimingOverrideParser parser(pages);
    EXPECT_EQ(parser.AddLine(S, D, c.text), c.marks) << c.text;
    ExpectPages(pages, c.pages, c.text);
  }
}

TEST(TimingOverrides, TimesSaturateInsteadOfWrapping) {
  // The exact sum is one past the 32-bit range and would wrap to 0. The next line reaches the same
  // value without overflowing, which tests both sides of the limit.
  EXPECT_EQ(AddNoOverflow(0xFFFFFFF0u, 0x10u), 0xFFFFFFFFu);
  EXPECT_EQ(AddNoOverflow(0xFFFFFFF0u, 0x0Fu), 0xFFFFFFFFu);
  EXPECT_EQ(AddNoOverflow(1u, 2u), 3u);
  EXPECT_EQ(SubtractNoUnderflow(5u, 7u), 0u);
  EXPECT_EQ(SubtractNoUnderflow(7u, 7u), 0u);
  EXPECT_EQ(SubtractNoUnderflow(7u, 5u), 2u);

  Array<TextPage> pages;
  TimingOverrideParser parser(pages);
  // A start value past 32 bits and a start that overflows both give the last millisecond.
  parser.AddLine(0xFFFFFF00u, 100, "[s=+99999999999999999999]a");
  // The line starts 256 ms before the 32-bit range ends, so adding 4096 would wrap to 3840 and put
  // the page near the beginning.
  parser.AddLine(0xFFFFFF00u, 100, "[s=+4096]b");
  // A start before 0 gives 0; a duration below 0 gives 0.
  parser.AddLine(100, 100, "[s=-5000 d=-5000]c");
  // DoneAddingLines was not called, so these are the raw pages, in the order added and not trimmed
  // against each other.
  ExpectPages(pages, {{0xFFFFFFFFu, 100, "a"}, {0xFFFFFFFFu, 100, "b"}, {0, 0, "c"}}, "saturation");
}

// DoneAddingLines cuts a page that runs past the start of the next one. "early" ran to 5000 and
// now ends at 1000, and "middle" drops to 0 because its neighbour starts at the same time. "late"
// has no page after it and keeps its 4000.
TEST(TimingOverrides, FinishingSortsWhenAskedAndTrimsOverlaps) {
  Array<TextPage> pages;
  TimingOverrideParser parser(pages);
  parser.AddLine(3000, 4000, "late");
  parser.AddLine(0, 5000, "early");
  parser.AddLine(1000, 500, "middle");
  parser.AddLine(1000, 100, "same start");
  parser.DoneAddingLines(true);
  ExpectPages(pages, {{0, 1000, "early"}, {1000, 0, "middle"}, {1000, 100, "same start"}, {3000, 4000, "late"}},
              "sorted, equal starts in their order");

  // Without sorting, the page after "late" starts at 0, which is 3000 ms before it. The difference
  // saturates, so "late" gets duration 0 and not a huge wrapped value.
  Array<TextPage> unsorted;
  TimingOverrideParser keep(unsorted);
  keep.AddLine(3000, 4000, "late");
  keep.AddLine(0, 5000, "early");
  keep.DoneAddingLines(false);
  ExpectPages(unsorted, {{3000, 0, "late"}, {0, 5000, "early"}}, "unsorted: a later page never runs backwards");
}

// ---- page splitting ----

// A 10-character, 2-line box over a fixed-width font: every character is
// 8.5 font units wide, a line 8 high, on a 640 x 480 device.
class PageSplit : public ::testing::Test {
 protected:
  // The device metric makes one font unit 1/640 of the screen wide and 1/480 high. Size relies on
  // these numbers, so a change here needs the same change there.
  void SetUp() override {
    fonts = std::make_unique<TULM::Framework::FontManager>(nullptr);
    font = W::WriteFfn(W::FfnGridFont(32, 126, 8, 16, 8));
    ASSERT_TRUE(fonts->ReadFont(font.data(), font.size(), &texture, kFont));
    fonts->SetDeviceMetric(0.0f, 0.0f, 1.0f, 1.0f, {1.0f / 640, 0.0f}, {0.0f, 1.0f / 480});
    Size(10, 2);
  }
  // Turns characters and lines into the box's screen fractions: 10 characters are 85.2 / 640 and 2
  // lines are 16.1 / 480. The extra 0.2 and 0.1 keep float rounding from losing the last character
  // or line, and are far too small to let another one in.
  void Size(int chars, float lines) {
    box.m_fontHashId = kFont;
    box.m_scale = 1.0f;
    box.m_w = (static_cast<float>(chars) * 8.5f + 0.2f) / 640.0f;
    box.m_h = (lines * 8.0f + 0.1f) / 480.0f;
  }
  // Runs the line breaking alone, without making pages. The text must be set before GetLineStarts
  // is called, and scratch only serves to construct the splitter.
  std::vector<std::string> Lines(const std::string& text) {
    TextPageSplitter splitter(scratch);
    splitter.LineText() = text.c_str();
    splitter.GetLineStarts(box.m_w, box.m_scale);
    std::vector<std::string> lines;
    const char* all = splitter.LineText().c_str();
    const auto& starts = splitter.GetLines();
    for (unsigned int i = 0; i < starts.size(); ++i) {
      // The starts are pointers into the splitter's own text. A line ends where the next one
      // starts, and the last one at the terminator, so the lines must be copied out while the
      // splitter still lives.
      const char* end = i + 1 < starts.size() ? starts[i + 1] : all + std::strlen(all);
      lines.emplace_back(starts[i], end);
    }
    return lines;
  }
  // Puts the text into a single page and splits it. DoSplit rewrites the array in place, and its
  // result, whether anything was split, goes to changed if the caller asks for it.
  Array<TextPage> Split(std::uint32_t start, std::uint32_t duration, const std::string& text, bool* changed = nullptr) {
    Array<TextPage> pages;
    TextPage& p = pages.Add();
    p.m_uStartTimeMs = start;
    p.m_uDurationMs = duration;
    p.m_sText = text.c_str();
    TextPageSplitter splitter(pages);
    const bool split = splitter.DoSplit(&box, nullptr);
    if (changed != nullptr) *changed = split;
    return pages;
  }

  // The key that ties the font read in SetUp to the box, which refers to its font only by this
  // hash.
  static constexpr std::uint32_t kFont = 0x1234;
  std::unique_ptr<TULM::Framework::FontManager> fonts;
  std::vector<std::uint8_t> font;
  ZwTexture texture{};
  HUDTextBoxElement box;
  Array<TextPage> scratch;
};

TEST_F(PageSplit, LinesBreakBeforeTheWordThatDoesNotFit) {
  // "aaaa bbbb" is 9 characters and the next word with its space would make 14. The space moves to
  // the next line with its word, so " cccc dddd" fills the 10 characters exactly.
  EXPECT_EQ(Lines("aaaa bbbb cccc dddd e"), (std::vector<std::string>{"aaaa bbbb", " cccc dddd", " e"}));
  EXPECT_EQ(Lines("short"), (std::vector<std::string>{"short"}));
  // A word wider than the box is a line of its own; blank lines count.
  EXPECT_EQ(Lines("abcdefghijklmn x"), (std::vector<std::string>{"abcdefghijklmn x"}));
  // A newline stays at the end of the line it closes, so the lines put together still give the
  // whole text.
  EXPECT_EQ(Lines("aaaa\n\nbbbb"), (std::vector<std::string>{"aaaa\n", "\n", "bbbb"}));
  // Empty text has no lines at all, not one empty line.
  EXPECT_TRUE(Lines("").empty());
}

TEST_F(PageSplit, FiveLinesInABoxOfTwoMakeTwoTwoAndOneAndTheWidowTakesWords) {
  // 41 characters over 4100 ms: 100 ms a character.
  const std::string text = "aaaa bbbb cccc dddd eeee ffff gggg hhhh i";
  // Checked first, so that a change in line breaking is not mistaken for a fault in the page
  // split.
  ASSERT_EQ(Lines(text).size(), 5u);
  bool changed = false;
  // The time is shared out by characters: 19 of them on the first page make 1900 ms. The second
  // page first holds " eeee ffff gggg hhhh". Three of its words weigh 2 each, 6 together, and move
  // to the last page, which leaves 5 characters or 500 ms, and 17 characters or 1700 ms.
  const Array<TextPage> pages = Split(1000, 4100, text, &changed);
  EXPECT_TRUE(changed);
  // " i" alone weighs 1: words of weight up to 6 come from the page before,
  // never its first word.
  ExpectPages(pages, {{1000, 1900, "aaaa bbbb cccc dddd"}, {2900, 500, " eeee"}, {3400, 1700, " ffff gggg hhhh i"}},
              "widow");
  // The split must neither lose nor repeat a character, and the spaces at the page borders count
  // too.
  std::string joined;
  for (const Page& p : Pages(pages)) joined += p.text;
  EXPECT_EQ(joined, text);
}

// In these tests the weight of a light last page and the weight it may take over add up to 7:
// weight 1 takes up to 6, weight 3 up to 4 and weight 7 nothing. At weight 8 the page no longer
// counts as a widow.
TEST_F(PageSplit, ALastLineHeavyEnoughStaysAndAPageThatFitsIsLeftAlone) {
  // The last line " iiiiiiiii" weighs 3: words of weight up to 4 move.
  ExpectPages(Split(0, 4900, "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiiiiiiii"),
              {{0, 1900, "aaaa bbbb cccc dddd"}, {1900, 1000, " eeee ffff"}, {2900, 2000, " gggg hhhh iiiiiiiii"}},
              "weight 3");
  // In a 20-character box: a last line of weight 8 is no widow, one of
  // weight 7 is light but heavy enough to keep its words.
  Size(20, 2);
  // These 79 characters fill two pages of two 20-character lines. The eight single letters add 16
  // characters, so 9500 ms are again 100 ms each, and seven letters add 14, which gives 9300.
  const std::string lines = "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll uuuu vvvv wwww xxxx";
  ExpectPages(Split(0, 9500, lines + " m n o p q r s t"),
              {{0, 3900, "aaaa bbbb cccc dddd eeee ffff gggg hhhh"},
               {3900, 4000, " iiii jjjj kkkk llll uuuu vvvv wwww xxxx"},
               {7900, 1600, " m n o p q r s t"}},
              "weight 8");
  ExpectPages(Split(0, 9300, lines + " m n o p q r s"),
              {{0, 3900, "aaaa bbbb cccc dddd eeee ffff gggg hhhh"},
               {3900, 4000, " iiii jjjj kkkk llll uuuu vvvv wwww xxxx"},
               {7900, 1400, " m n o p q r s"}},
              "weight 7");
  Size(10, 2);
  // Starts as true, so that the false expected below can only come from DoSplit.
  bool changed = true;
  ExpectPages(Split(5, 50, "aaaa bbbb cccc dddd", &changed), {{5, 50, "aaaa bbbb cccc dddd"}}, "fits");
  EXPECT_FALSE(changed);
}

TEST_F(PageSplit, ALastPageOfSpacesGivesItsTimeToThePageBefore) {
  Size(10, 3);
  // The 29 characters up to "ffff" fill the three lines, and the trailing spaces become a fourth
  // line that would open a page with nothing to read. That page is dropped along with its spaces,
  // but the total time stays 320.
  const std::string text = "aaaa bbbb cccc dddd eeee ffff   ";
  ASSERT_EQ(Lines(text).size(), 4u);
  // 32 characters, 10 ms each; the 3 spaces' 30 ms go to the page before.
  ExpectPages(Split(0, 320, text), {{0, 320, "aaaa bbbb cccc dddd eeee ffff"}}, "spaces");
}

TEST_F(PageSplit, ABoxTooSmallForOneLineShowsOneLinePerPage) {
  // A fraction, zero and a negative height all come down to one line per page, so the split always
  // moves forward. The light last page " e" takes no words here, although the page before it has
  // some to give.
  for (float lines : {0.5f, 0.0f, -3.0f}) {
    Size(10, lines);
    ExpectPages(Split(0, 2100, "aaaa bbbb cccc dddd e"),
                {{0, 900, "aaaa bbbb"}, {900, 1000, " cccc dddd"}, {1900, 200, " e"}},
                "box of " + std::to_string(lines) + " lines");
  }
  // A font without height: one line per page too.
  fonts->SetDeviceMetric(0.0f, 0.0f, 1.0f, 1.0f, {1.0f / 640, 0.0f}, {0.0f, 0.0f});
  // The box is two lines high again, but with a vertical unit of 0 the line height is 0 too, and
  // no line count can be derived from it. The horizontal unit is unchanged, so the text still
  // breaks into three lines, one for each page.
  Size(10, 2);
  EXPECT_EQ(Split(0, 3000, "aaaa bbbb cccc dddd e").size(), 3u);
}

TEST_F(PageSplit, PagesOfSeveralLinesSplitInPlaceAndStaySorted) {
  Array<TextPage> pages;
  // Each long text has 24 characters over 2400 ms, so the second half starts 900 ms after the 9
  // characters of "aaaa bbbb". The short page between them must keep its place and its time while
  // pages are inserted around it.
  for (const auto& [start, text] : {std::pair<std::uint32_t, const char*>{0, "aaaa bbbb cccc dddd eeee"},
                                    {10000, "fits"}, {20000, "aaaa bbbb cccc dddd eeee"}}) {
    TextPage& p = pages.Add();
    p.m_uStartTimeMs = start;
    p.m_uDurationMs = 2400;
    p.m_sText = text;
  }
  TextPageSplitter splitter(pages);
  EXPECT_TRUE(splitter.DoSplit(&box, nullptr));
  std::vector<std::uint32_t> starts;
  for (const Page& p : Pages(pages)) starts.push_back(p.start);
  // Each long page became "aaaa bbbb" and " cccc dddd eeee": the widow
  // " eeee" took the words up to weight 5.
  EXPECT_EQ(starts, (std::vector<std::uint32_t>{0, 900, 10000, 20000, 20900}));
  EXPECT_EQ(Pages(pages)[1].text, " cccc dddd eeee");
  EXPECT_FALSE(splitter.DoSplit(nullptr, nullptr)) << "no box, no split";
}

TEST(PageWeights, WordWeightsAndWidows) {
  // The lengths sit on the edges of the steps: up to 3 characters weigh 1, up to 7 weigh 2, up to
  // 12 weigh 3, and 13 weigh 5.
  const std::pair<std::size_t, std::uint32_t> weights[] = {{1, 1}, {3, 1}, {4, 2}, {7, 2}, {8, 3}, {12, 3}, {13, 5}};
  for (const auto& [length, weight] : weights) EXPECT_EQ(TextPageSplitter::GetWordWeight(length), weight) << length;
  std::uint32_t words = 0, weight = 0;
  // Text made of spaces counts as a widow with no words, which the split needs in order to notice
  // a last page without content.
  EXPECT_TRUE(TextPageSplitter::IsWidow("  ", words, weight));
  EXPECT_EQ(words, 0u);
  // The weights are 1 + 1 + 1 + 2 = 5, which is light enough for a widow. Both counts are results
  // of the call, and the weight is filled in even when the answer is no, as the next check shows.
  EXPECT_TRUE(TextPageSplitter::IsWidow(" a bb ccc dddd", words, weight));
  EXPECT_EQ(words, 4u);
  EXPECT_EQ(weight, 5u);
  EXPECT_FALSE(TextPageSplitter::IsWidow("abcdefghijklm abcdefghijklm", words, weight));
  EXPECT_EQ(weight, 10u);
  // The position of the space before the words that move.
  EXPECT_EQ(TextPageSplitter::ChooseTextToMove(6, " eeee ffff gggg hhhh"), 5);
  // The last word weighs 2, more than the 1 allowed, so nothing moves and the result is -1.
  EXPECT_EQ(TextPageSplitter::ChooseTextToMove(1, " eeee ffff gggg hhhh"), -1);
  EXPECT_EQ(TextPageSplitter::ChooseTextToMove(6, "one"), -1) << "the first word stays";
  // The trailing spaces are not a word. "two" weighs 1 and moves, "one" stays as the first word,
  // and 3 is the index of the space between them.
  EXPECT_EQ(TextPageSplitter::ChooseTextToMove(6, "one two  "), 3);
}

// ---- fades ----

TEST(TextOverlayFade, APageShowsFromItsStartThroughItsEndWithItsFade) {
  // The fade depends on time alone, so the overlay needs no text box here.
  TextOverlay fading(nullptr, 500);
  fading.AddLine(1000, 2000, "shown");
  fading.AddLine(5000, 100, "short");
  fading.DoneAddingLines();
  struct Step {
    unsigned int time;
    bool shown;
    unsigned int alpha;
    const char* text;
  };
  // The alpha follows the nearer end of the page: 250 ms into a 500 ms fade gives 255 * 250 / 500,
  // cut down to 127. The fade is not squeezed into a short page, so the 100 ms page gets no
  // further than 25 at its middle. The end itself still counts as shown, at 3000 but not at 3001.
  // The times must rise, because passed pages do not come back.
  const Step steps[] = {{999, false, 0, ""},  {1000, true, 0, "shown"},   {1250, true, 127, "shown"},
                        {1500, true, 255, "shown"}, {2750, true, 127, "shown"}, {3000, true, 0, "shown"},
                        {3001, false, 0, ""}, {5050, true, 25, "short"},  {5101, false, 0, ""}};
  for (const Step& s : steps) {
    const char* text = nullptr;
    unsigned int alpha = 999;
    EXPECT_EQ(fading.GetTextToShow(s.time, text, alpha), s.shown) << s.time;
    if (s.shown) {
      EXPECT_EQ(alpha, s.alpha) << s.time;
      EXPECT_STREQ(text, s.text) << s.time;
    }
  }
  // Pages once passed stay passed.
  const char* text = nullptr;
  unsigned int alpha = 0;
  EXPECT_FALSE(fading.GetTextToShow(1500, text, alpha));

  TextOverlay sharp(nullptr, 0);
  sharp.AddLine(0, 10, "x");
  sharp.DoneAddingLines();
  // A fade of 0 gives full alpha up to the very last millisecond, with no ramp to compute.
  EXPECT_TRUE(sharp.GetTextToShow(10, text, alpha));
  EXPECT_EQ(alpha, 255u);
}

TEST(TextOverlayFade, MarksInAnyLineSortTheWholeOverlay) {
  TextOverlay overlay(nullptr, 0);
  overlay.AddLine(5000, 1000, "later");
  // Only this line has a mark, and that is enough to sort the unmarked line too. The mark stands
  // before any text, so the page moves to 100 and keeps its full 1000 ms.
  overlay.AddLine(0, 1000, "[s=+100]first");
  overlay.DoneAddingLines();
  EXPECT_TRUE(overlay.FoundAnyOverrides());
  ExpectPages(overlay.GetPages(), {{100, 1000, "first"}, {5000, 1000, "later"}}, "sorted");
}

// ---- the subtitle manager ----

W::HudElementDesc SubtitleBox(const std::string& name) {
  W::HudElementDesc e = hudtest::Box(name);
  e.flags = 0;  // hidden until a subtitle shows
  return e;
}

// The subtitle boxes sit beside qmhud_root and not under normal_HUD, so a test can hide the
// minimap or the whole normal HUD without hiding the boxes along with it.
W::HudElementDesc SubtitleTree() {
  return W::HudGroup("qmhud_pause_root",
                     {W::HudGroup("qmhud_root", {W::HudGroup("normal_HUD", {W::HudGroup("hudcontrol_minimap")})}),
                      SubtitleBox("subtitlesBox"), SubtitleBox("igc_subtitlesBox"), SubtitleBox("movie_titleBox"),
                      SubtitleBox("movie_subtitleBox")});
}

// Tells when an overlay is deleted.
class WatchedOverlay : public TextOverlay {
 public:
  // The pages are finished here, so the overlay can be shown as soon as it is constructed.
  WatchedOverlay(bool* deleted, const char* text, unsigned int duration = 1000) : TextOverlay(nullptr, 0), m_deleted(deleted) {
    AddLine(0, duration, text);
    DoneAddingLines();
  }
  ~WatchedOverlay() override { *m_deleted = true; }

 private:
  // Points to a flag in the test and is not owned. The flag must outlive the overlay, because the
  // destructor writes to it.
  bool* m_deleted;
};

// Opens the session counter to the tests, so that the wrap can be reached without four billion
// subtitles.
class TestSubtitleManager : public SubtitleManager {
 public:
  using SubtitleManager::m_uSessionNumber;
};

class Subtitles : public hudtest::HudWorld {
 protected:
  // Subtitles are turned on here because the manager refuses them otherwise. The tutorial flag is
  // static, so it is reset both here and in TearDown to keep one test from steering the next.
  void SetUp() override {
    HudWorld::SetUp();
    registry = std::make_unique<TULM::Framework::PersistableRegistry>(&allocator, 8);
    data = std::make_unique<TULM::UI::UIPersistableGameData>();
    data->SetSubtitleVisibility(true);
    Load(SubtitleTree());
    subtitles = std::make_unique<TestSubtitleManager>();
    TULM::Modules::UITutorialPiP::s_active = false;
  }
  void TearDown() override {
    subtitles.reset();
    data.reset();
    registry.reset();
    TULM::Modules::UITutorialPiP::s_active = false;
    HudWorld::TearDown();
  }
  // The message carries no time: the manager reads the global frame time, which must be set first.
  // The argument is the length of one frame and adds up from tick to tick.
  void Tick(std::uint32_t ms) {
    TULM::Time::g_simFrameTimeMSec = ms;
    PXD::CMsg tick(PXD::iMsgRunningTick);
    subtitles->HandleEvents(tick);
  }
  static HUDTextBoxElement* BoxNamed(const char* name) { return HUDTextBoxElement::FindElement(name); }
  // A missing box and a box without a string both give "", so a test that must tell them apart has
  // to look up the box itself.
  static std::string Shown(const char* name) {
    const HUDTextBoxElement* box = BoxNamed(name);
    return box != nullptr && box->m_string != nullptr ? box->m_string : "";
  }

  qmtest::MallocAllocator allocator;
  std::unique_ptr<TULM::Framework::PersistableRegistry> registry;
  std::unique_ptr<TULM::UI::UIPersistableGameData> data;
  std::unique_ptr<TestSubtitleManager> subtitles;
};

TEST_F(Subtitles, ASubtitleShowsForItsTimeInTheChosenBox) {
  std::string text = "Over the bridge";
  const unsigned int session = subtitles->SetSubtitle(text.c_str(), 1000);
  text = "gone";  // the box keeps its own copy
  EXPECT_EQ(session, 2u) << "the first session is 2";
  EXPECT_TRUE(subtitles->HasSubtitle());
  EXPECT_TRUE(subtitles->IsLinked(PXD::iMsgRunningTick));
  EXPECT_EQ(subtitles->GetTextBox(), BoxNamed("subtitlesBox")) << "the normal HUD shows: the narrow box";
  Tick(16);
  EXPECT_TRUE(Visible("subtitlesBox"));
  EXPECT_EQ(Shown("subtitlesBox"), "Over the bridge");
  // 16 + 984 is exactly the 1000 ms of the subtitle, and its last millisecond still counts. The
  // next tick reaches 1001 and clears the box.
  Tick(984);
  EXPECT_TRUE(Visible("subtitlesBox")) << "shown through its end";
  Tick(1);
  EXPECT_FALSE(Visible("subtitlesBox"));
  EXPECT_EQ(Shown("subtitlesBox"), "");
  EXPECT_TRUE(subtitles->HasSubtitle()) << "the overlay stays until stopped or replaced";
  subtitles->Stop(session);
  EXPECT_FALSE(subtitles->HasSubtitle());
  EXPECT_FALSE(subtitles->IsLinked(PXD::iMsgRunningTick));
}

TEST_F(Subtitles, TheBoxFollowsTheHudAndTheTutorialPicture) {
  hud->Hide("hudcontrol_minimap", true);
  EXPECT_EQ(SubtitleManager::ChooseTextBox(), BoxNamed("igc_subtitlesBox"));
  // An active tutorial picture wins over the hidden minimap and brings the narrow box back.
  TULM::Modules::UITutorialPiP::s_active = true;
  EXPECT_EQ(SubtitleManager::ChooseTextBox(), BoxNamed("subtitlesBox"));
  TULM::Modules::UITutorialPiP::s_active = false;
  // The minimap is shown again, so that the next choice rests only on its hidden parent.
  hud->Show("hudcontrol_minimap", 0, true);
  hud->Hide("normal_HUD", true);
  EXPECT_EQ(SubtitleManager::ChooseTextBox(), BoxNamed("igc_subtitlesBox"));
  subtitles->SetSubtitle("wide", 500);
  Tick(16);
  EXPECT_EQ(Shown("igc_subtitlesBox"), "wide");
  EXPECT_FALSE(Visible("subtitlesBox"));
}

TEST_F(Subtitles, SessionsStopOnlyTheirOwnAndWrapToOne) {
  const unsigned int first = subtitles->SetSubtitle("first", 5000);
  const unsigned int second = subtitles->SetSubtitle("second", 5000);
  EXPECT_EQ(second, first + 1);
  Tick(16);
  subtitles->Stop(first);
  EXPECT_TRUE(subtitles->HasSubtitle()) << "an old session leaves the current subtitle";
  EXPECT_EQ(Shown("subtitlesBox"), "second");
  // The next number would wrap to 0, which is what a refused subtitle returns, so the counter
  // skips to 1.
  subtitles->m_uSessionNumber = 0xFFFFFFFFu;
  EXPECT_EQ(subtitles->SetSubtitle("third", 5000), 1u);
  EXPECT_EQ(subtitles->SetSubtitle("fourth", 5000), 2u);
  // Unlike Stop, Abort takes no session number and ends whatever is being shown.
  subtitles->Abort();
  EXPECT_FALSE(subtitles->HasSubtitle());
  EXPECT_FALSE(Visible("subtitlesBox"));
}

TEST_F(Subtitles, SubtitlesTurnedOffShowNothingAndFreeWhatTheyAreGiven) {
  data->SetSubtitleVisibility(false);
  EXPECT_EQ(subtitles->SetSubtitle("off", 1000), 0u);
  EXPECT_EQ(subtitles->SetSubtitle(TULM::Common::HashString_SDBM("line"), 1000), 0u);
  bool deleted = false;
  // The overlay belongs to the manager from the moment of the call, even when it is refused. The
  // caller must not delete it or use it afterwards.
  EXPECT_EQ(subtitles->SetSubtitleData(new WatchedOverlay(&deleted, "cinematic")), 0u);
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(subtitles->HasSubtitle());

  data->SetSubtitleVisibility(true);
  deleted = false;
  auto* overlay = new WatchedOverlay(&deleted, "cinematic");
  EXPECT_EQ(subtitles->SetSubtitleData(overlay), 2u);
  // Installing the overlay that is already shown keeps it.
  EXPECT_EQ(subtitles->Init(overlay), 3u);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(subtitles->GetTextOverlay(), overlay);
  data->SetSubtitleVisibility(false);
  // The exception to freeing a refused overlay: this one is already installed, and deleting it
  // would leave the manager with a dangling pointer.
  EXPECT_EQ(subtitles->SetSubtitleData(overlay), 0u);
  EXPECT_FALSE(deleted) << "the shown overlay is not freed under the manager";
  EXPECT_EQ(subtitles->Init(nullptr), 0u);
  subtitles->DeInit();
  EXPECT_TRUE(deleted);
}

TEST_F(Subtitles, SuppressHidesAtOnceAndReleaseShowsOnTheNextTick) {
  subtitles->SetSubtitle("secret", 5000);
  Tick(16);
  ASSERT_TRUE(Visible("subtitlesBox"));
  subtitles->SetSuppress(true);
  EXPECT_FALSE(Visible("subtitlesBox"));
  Tick(16);
  EXPECT_FALSE(Visible("subtitlesBox"));
  // Suppress is a flag and not a counter: set twice, it is undone by a single release. The box
  // still waits for the next tick.
  subtitles->SetSuppress(true);
  subtitles->SetSuppress(false);
  EXPECT_FALSE(Visible("subtitlesBox"));
  Tick(16);
  EXPECT_TRUE(Visible("subtitlesBox"));
  EXPECT_EQ(Shown("subtitlesBox"), "secret");
  // Three ticks of 16 ms, with the suppressed one included: suppressing hides the text but does
  // not stop its clock.
  EXPECT_EQ(subtitles->GetElapsedMs(), 48u);
}

TEST_F(Subtitles, HeldTimeStandsStillAndDeInitReleasesTheHold) {
  subtitles->SetSubtitle("held", 100);
  Tick(50);
  subtitles->SetHeld(true);
  // Far longer than the subtitle's 100 ms, but a held subtitle does not count it. After the
  // release, 50 + 51 = 101 passes the end.
  Tick(500);
  EXPECT_EQ(subtitles->GetElapsedMs(), 50u);
  EXPECT_TRUE(Visible("subtitlesBox"));
  subtitles->SetHeld(false);
  Tick(51);
  EXPECT_FALSE(Visible("subtitlesBox"));
  subtitles->SetHeld(true);
  // A hold that outlived DeInit would freeze the next subtitle at its first moment.
  subtitles->DeInit();
  EXPECT_FALSE(subtitles->IsHeld());
}

TEST_F(Subtitles, AHudThatGoesAwayUnderAShownSubtitleIsNotTouched) {
  subtitles->SetSubtitle("until the HUD goes", 5000);
  Tick(16);
  // The box of the shown subtitle is freed here while the overlay stays. The tick, the suppress
  // and the DeInit that follow would each normally touch the box, and none may follow the old
  // pointer.
  hud->uninit();
  resources->FreeTree(tree);
  tree = nullptr;
  Tick(16);
  subtitles->SetSuppress(true);
  subtitles->DeInit();
  EXPECT_FALSE(subtitles->HasSubtitle());
  // The HUD comes back: a new subtitle finds the new box.
  Load(SubtitleTree());
  // Suppress was turned on above while the HUD was gone, and must be off for the new subtitle to
  // appear.
  subtitles->SetSuppress(false);
  subtitles->SetSubtitle("back", 5000);
  Tick(16);
  EXPECT_EQ(Shown("subtitlesBox"), "back");
}

TEST_F(Subtitles, TheTickWithoutAnOverlayUnlinksItself) {
  // Linked by hand, since a tick without an overlay does not come about through SetSubtitle.
  subtitles->LinkMsgOnce(PXD::iMsgRunningTick);
  Tick(16);
  EXPECT_FALSE(subtitles->IsLinked(PXD::iMsgRunningTick));
}

// ---- text-overlay files ----

TEST(TextOverlayFiles, FilesAreFoundByTheirBareName) {
  // The directory goes, with either kind of slash, and so does the last extension only: "a.b.tov"
  // keeps "a.b". Upper and lower case give the same id. A name that ends in a slash has no bare
  // part and is hashed whole.
  const std::pair<const char*, const char*> names[] = {
      {"movies\\legal.tov", "legal"}, {"movies/sub/Legal.TOV", "legal"}, {"legal", "legal"},
      {"a.b.tov", "a.b"},             {"folder/", "folder/"},            {"", ""}};
  for (const auto& [name, bare] : names)
    EXPECT_EQ(TextOverlayResourceManager::GetHashID(name), TULM::Common::HashString_SDBM(bare)) << name;

  TextOverlayResourceManager files;
  // Constructing the manager is enough to register it as the handler for "TOB".
  const PXD::CResourceTypeInfo* type = PXD::CResourceHandler::FindHandler(TULM::Common::HashString_SDBM("TOB"));
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->m_pHandler, &files);
  EXPECT_NE(type->m_bRequiresNames, 0) << "files are found by their names";

  // Held as 32-bit words to give the file data the alignment of its fields. The manager refers to
  // a file by this address, so the buffers must stay put until RemoveFile.
  std::vector<std::uint32_t> a(16), b(16);
  // One file has only a title and the other only a subtitle, so the counts tell which of the two
  // was found.
  const std::vector<std::uint8_t> fileA = W::BuildTextOverlay({{1, 0, 100, 0}}, {});
  const std::vector<std::uint8_t> fileB = W::BuildTextOverlay({}, {{2, 0, 100, 0}});
  std::memcpy(a.data(), fileA.data(), fileA.size());
  std::memcpy(b.data(), fileB.data(), fileB.size());
  ASSERT_TRUE(files.AddFile(a.data(), static_cast<std::uint32_t>(fileA.size()), "movies\\legal.tov"));
  ASSERT_TRUE(files.AddFile(b.data(), static_cast<std::uint32_t>(fileB.size()), "other/legal.tov"));
  const TULM::Locale::TextOverlayFile* found = nullptr;
  ASSERT_TRUE(files.Find("legal", &found));
  EXPECT_EQ(found->GetNumTitles(), 1u) << "the first file of an id";
  // Files are removed by address and not by name, which uncovers the second file with the same id.
  files.RemoveFile(a.data());
  ASSERT_TRUE(files.Find("LEGAL", &found));
  EXPECT_EQ(found->GetNumSubtitles(), 1u);
  files.RemoveFile(b.data());
  EXPECT_FALSE(files.Find("legal", &found));
  files.RemoveFile(nullptr);
}

TEST(TextOverlayFiles, AFileWhoseCountsDoNotFitIsRefused) {
  TextOverlayResourceManager files;
  std::vector<std::uint8_t> bytes = W::BuildTextOverlay({{1, 0, 100, 0}}, {{2, 0, 100, 0}});
  std::vector<std::uint32_t> words(bytes.size() / 4);
  bytes[15] = 2;  // two subtitles in room for one
  std::memcpy(words.data(), bytes.data(), bytes.size());
  EXPECT_FALSE(files.AddFile(words.data(), static_cast<std::uint32_t>(bytes.size()), "bad"));
  EXPECT_FALSE(files.AddFile(words.data(), 8, "short"));
  EXPECT_FALSE(files.AddFile(nullptr, 0, "none"));
  // A refused file must leave no entry behind.
  EXPECT_EQ(files.GetNumFiles(), 0u);
}

TEST(TextOverlayFiles, TheResourceHandlerKeepsGoodFilesInPlaceUntilUnloaded) {
  TextOverlayResourceManager files;
  // Wraps the words in a memory stream and loads them as a resident resource. The returned pointer
  // is the buffer itself, so the vector must not be resized or freed before the file is unloaded.
  auto load = [&files](std::vector<std::uint32_t>& words, std::size_t size, const char* name) {
    ZwStream s{};
    s.type = zwSTREAMMEMORY;
    s.accessType = zwSTREAMREAD;
    s.Type.memory.nSize = static_cast<std::uint32_t>(size);
    s.Type.memory.memBlock = reinterpret_cast<std::uint8_t*>(words.data());
    PXD::CResourceHandler::CResourceLoadInfo info;
    info.m_pStream = &s;
    info.m_pName = name;
    info.m_dataSize = static_cast<std::uint32_t>(size);
    info.m_flags = PXD::CResourceHandler::CResourceLoadInfo::kFlagResident;
    return files.LoadResource(info);
  };
  const std::vector<std::uint8_t> good = W::BuildTextOverlay({{1, 0, 100, 0}}, {{2, 0, 100, 0}});
  std::vector<std::uint32_t> words(good.size() / 4);
  std::memcpy(words.data(), good.data(), good.size());
  void* data = load(words, good.size(), "movies\\title.tov");
  ASSERT_EQ(data, words.data()) << "used in place";
  const TULM::Locale::TextOverlayFile* found = nullptr;
  ASSERT_TRUE(files.Find("title", &found));
  EXPECT_EQ(found->GetSubtitle(0)->m_uHashID.get(), 2u);
  EXPECT_EQ(found->GetSubtitle(1), nullptr) << "entry indices are checked";
  // One word short: the counts now ask for more than the size holds, so the load gives null and
  // registers nothing.
  std::vector<std::uint32_t> cut(words.begin(), words.end() - 1);
  EXPECT_EQ(load(cut, good.size() - 4, "cut.tov"), nullptr);
  EXPECT_FALSE(files.Find("cut", &found));
  PXD::CResourceHandler::CResourceUnloadInfo unload;
  unload.m_pData = data;
  files.UnloadResource(unload);
  EXPECT_FALSE(files.Find("title", &found));
  unload.m_pData = nullptr;
  files.UnloadResource(unload);
}

// ---- over movies ----

class MovieSubtitles : public Subtitles {
 protected:
  // The overlay file holds only text hashes and times, and the words come from the string table.
  // That is why both are set up, and why 0xDEAD, which is not in the table, makes a line without
  // text.
  void SetUp() override {
    Subtitles::SetUp();
    files = std::make_unique<TextOverlayResourceManager>();
    locale = std::make_unique<TULM::Locale::LocaleManager>(&allocator);
    W::StringTableContents contents;
    contents.numLanguages = 1;
    contents.languageCodes = {"en"};
    contents.entries = {{TULM::Common::HashString_SDBM("LEGAL_TITLE"), {"Quillmoor"}, {}},
                        {TULM::Common::HashString_SDBM("LEGAL_SUB"), {"first [s=+1000]second"}, {}}};
    std::string error;
    ASSERT_TRUE(W::BuildStringTable(contents, &table, &error)) << error;
    locale->AddText(table.data(), static_cast<std::uint32_t>(table.size()), "table");
    const std::vector<std::uint8_t> bytes =
        W::BuildTextOverlay({{TULM::Common::HashString_SDBM("LEGAL_TITLE"), 0, 3000, 0}},
                            {{TULM::Common::HashString_SDBM("LEGAL_SUB"), 500, 4000, 0}, {0xDEAD, 9000, 100, 0}});
    // Rounded up to whole words, so that the copy fits whatever the length of the file.
    tob.resize((bytes.size() + 3) / 4);
    std::memcpy(tob.data(), bytes.data(), bytes.size());
    ASSERT_TRUE(files->AddFile(tob.data(), static_cast<std::uint32_t>(bytes.size()), "movies\\legal.tov"));
  }
  void TearDown() override {
    // The movie member is destroyed only after TearDown, so its overlays must be released here,
    // while the texts, the files and the HUD still exist.
    movie.OverlayDeInit();
    locale.reset();
    files.reset();
    Subtitles::TearDown();
  }

  std::unique_ptr<TextOverlayResourceManager> files;
  std::unique_ptr<TULM::Locale::LocaleManager> locale;
  std::vector<std::uint8_t> table;
  std::vector<std::uint32_t> tob;
  MovieSubtitleManager movie;
};

TEST_F(MovieSubtitles, TitlesFadeAndSubtitlesFollowTheOption) {
  movie.OverlayInit("legal");
  ASSERT_NE(movie.GetTitles(), nullptr);
  ASSERT_NE(movie.GetSubtitles(), nullptr);
  EXPECT_EQ(movie.GetTitles()->GetFadeDurationMs(), 500u);
  EXPECT_EQ(movie.GetSubtitles()->GetFadeDurationMs(), 0u);
  ExpectPages(movie.GetTitles()->GetPages(), {{0, 3000, "Quillmoor"}}, "titles");
  // A missing text is an empty line.
  ExpectPages(movie.GetSubtitles()->GetPages(), {{500, 1000, "first "}, {1500, 3000, "second"}, {9000, 100, ""}},
              "subtitles");
  // Without a camera nothing can be drawn, and the call only has to return.
  movie.OverlayRender(1000, nullptr);
  movie.OverlayDeInit();
  EXPECT_EQ(movie.GetTitles(), nullptr);

  data->SetSubtitleVisibility(false);
  // The visibility option is read when the overlay is built, so a change takes effect with the
  // next OverlayInit.
  movie.OverlayInit("legal");
  EXPECT_NE(movie.GetTitles(), nullptr) << "titles always show";
  EXPECT_EQ(movie.GetSubtitles(), nullptr);
}

TEST_F(MovieSubtitles, AHudUnloadedDuringTheMovieTakesItsBoxesAlong) {
  movie.OverlayInit("legal");
  ASSERT_NE(movie.GetTitles(), nullptr);
  hud->uninit();
  resources->FreeTree(tree);
  tree = nullptr;
  movie.OverlayRenderInit(nullptr);
  // Rendering notices that the HUD is gone and drops the box pointer, but keeps the pages. Once a
  // HUD is loaded again, the next render looks up the box by name.
  movie.OverlayRender(1000, nullptr);
  EXPECT_EQ(movie.GetTitles()->GetTextBox(), nullptr);
  Load(SubtitleTree());
  movie.OverlayRender(1000, nullptr);
  EXPECT_EQ(movie.GetTitles()->GetTextBox(), BoxNamed("movie_titleBox"));
}

TEST_F(MovieSubtitles, AMissingFileOrBoxShowsNothing) {
  movie.OverlayInit("credits");
  EXPECT_EQ(movie.GetTitles(), nullptr);
  EXPECT_EQ(movie.GetSubtitles(), nullptr);
  hud->uninit();
  resources->FreeTree(tree);
  tree = nullptr;
  // Only the title box exists now. The missing subtitle box is enough to keep the titles out as
  // well.
  Load(W::HudGroup("qmhud_pause_root", {SubtitleBox("movie_titleBox")}));
  movie.OverlayInit("legal");
  EXPECT_EQ(movie.GetTitles(), nullptr);
  // With no overlay built, both render calls must still be accepted.
  movie.OverlayRenderInit(nullptr);
  movie.OverlayRender(0, nullptr);
}

}  // namespace
