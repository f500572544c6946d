#pragma once
// Timed pages of subtitle and title text, the inline timing marks that cut
// a line into pages, and the splitter that breaks pages taller than their
// HUD text box into sub-pages. All times are in milliseconds.
#include <cstdint>

#include "foundation/array.h"
#include "foundation/string.h"

struct ZwCamera;

namespace TULM::Modules::HUD {
class HUDTextBoxElement;
}

namespace TULM::Modules {

struct TextPage {
  std::uint32_t m_uStartTimeMs = 0;
  std::uint32_t m_uDurationMs = 0;
  String m_sText;

  // -1, 0 or 1 by start time (a qsort-style comparison of two pages).
  static int CompareStartTimes(const void* a, const void* b);
};

// One timing mark: qualifiers '+', '-' or 0 (none) and their values. The
// default leaves a page's timing as the line gives it.
struct OverrideData {
  char m_startQualifier = '+';
  char m_durationQualifier = '+';
  std::uint32_t m_uStartValue = 0;
  std::uint32_t m_uDurationValue = 0;
};

// a + b, or 0xFFFFFFFF when the sum does not fit.
std::uint32_t AddNoOverflow(std::uint32_t a, std::uint32_t b);
// a - b, or 0 when b is not below a.
std::uint32_t SubtractNoUnderflow(std::uint32_t a, std::uint32_t b);

// Cuts lines into timed pages at their timing marks:
//   "[s=" [qualifier] digits [ws "d=" [qualifier] digits] "]"
// ("s=" and "d=" in either case, white space allowed before a qualifier
// and before the digits and before "d=" and "]"). Anything else after a
// "[" leaves it ordinary text.
class TimingOverrideParser {
 public:
  explicit TimingOverrideParser(Array<TextPage>& pages) : m_aPages(pages) {}

  // Appends the pages of one line; true when the line held a timing mark.
  bool AddLine(unsigned int startMs, unsigned int durationMs, const char* text);
  // Sorts the pages by start time when asked, then trims every page so it
  // ends no later than the next one starts.
  void DoneAddingLines(bool sort);

  // Appends the pages of text to the page array and records one override
  // per appended page; returns the number of marks found.
  unsigned int GetOverrides(const char* text, Array<OverrideData>& overrides);
  // Parses a mark at text (which must be '['); on success fills out and
  // points end just past the closing ']'.
  static bool GetOverrideData(const char* text, OverrideData& out, const char*& end);
  static void ApplyOverrides(Array<TextPage>& pages, unsigned int first, const Array<OverrideData>& overrides,
                             std::uint32_t lineStart, std::uint32_t lineDuration);
  static std::uint32_t CalcStart(const OverrideData& o, const std::uint32_t* previousStart, std::uint32_t lineStart);
  static std::uint32_t CalcDuration(const OverrideData& o, std::uint32_t a, std::uint32_t limit);

 private:
  // One "s=" or "d=" part: the key letter, an optional qualifier and digits
  // that saturate at 0xFFFFFFFF.
  static bool ParseOverride(const char*& p, char key, char& qualifier, std::uint32_t& value);
  static char GetQualifier(const char*& p);
  static std::uint32_t GetValue(const char*& p);

  Array<TextPage>& m_aPages;
};

// The 2D device and the font manager set up for a box's text on a camera
// (identity transform, device metric 0, 0, 1, 1; the box's fonts; layer
// depth the engine's near depth; the box's button scale), all restored when
// the scope ends. Without a camera the device is left as it is, so tools
// and tests that set the font manager's metric measure with it.
class TextDrawScope {
 public:
  TextDrawScope(const HUD::HUDTextBoxElement* box, ZwCamera* camera);
  ~TextDrawScope();
  TextDrawScope(const TextDrawScope&) = delete;
  TextDrawScope& operator=(const TextDrawScope&) = delete;

 private:
  ZwCamera* m_pCamera;
  ZwCamera* m_pSavedCamera = nullptr;
  ZwCamera* m_pSavedFontCamera = nullptr;
  float m_savedMetric[4] = {};
  float m_savedLayerDepth = 1.0f;
  float m_savedButtonScale = 1.0f;
};

// Breaks pages with more lines than their box holds into sub-pages that
// share the page's time by their number of characters, and keeps a single
// light word from standing alone on a last sub-page.
class TextPageSplitter {
 public:
  // Word weights: a last line lighter than kWidowWeight is a widow; words
  // are moved onto it until it weighs kMovedWeight.
  static constexpr std::uint32_t kWidowWeight = 8;
  static constexpr std::uint32_t kMovedWeight = 7;

  explicit TextPageSplitter(Array<TextPage>& pages) : m_aPages(pages) {}

  // Measures every page in the box with the font manager (through the
  // camera when one is given) and splits those that do not fit; true when
  // the array changed. A box that holds less than one line holds one.
  bool DoSplit(const HUD::HUDTextBoxElement* box, ZwCamera* camera);

  // The lines of m_sLineText in the width at the scale, into m_aLineStarts.
  void GetLineStarts(float width, float scale);
  void AddSubPages(std::uint32_t start, std::uint32_t duration, std::uint32_t linesPerPage);
  // Appends a sub-page of text at start lasting msPerChar per character;
  // returns its index.
  unsigned int AddPage(const char* text, std::size_t length, std::uint32_t start, std::uint32_t msPerChar);
  // Counts the words of text and their weight; true when it is light.
  static bool IsWidow(const char* text, std::uint32_t& words, std::uint32_t& weight);
  static std::uint32_t GetWordWeight(std::size_t length);
  void DiscardLastPage(unsigned int previous, unsigned int last);
  void MoveText(std::uint32_t weightNeeded, unsigned int previous, unsigned int last, std::uint32_t msPerChar);
  // The position (a space) in text from which words of at most weightNeeded
  // move, or -1; the text's first word never moves.
  static int ChooseTextToMove(std::uint32_t weightNeeded, const char* text);

  const Array<const char*>& GetLines() const { return m_aLineStarts; }
  String& LineText() { return m_sLineText; }

 private:
  Array<TextPage>& m_aPages;
  Array<const char*> m_aLineStarts;
  String m_sLineText;
};

}  // namespace TULM::Modules
