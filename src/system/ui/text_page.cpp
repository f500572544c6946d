/*
 * Turns lines of text into timed pages and cuts pages that are too tall for a text box. The parser
 * and the splitter both work on a page array owned by the caller: the parser appends pages line by
 * line, then trims their durations, and the splitter replaces tall pages with shorter ones that
 * share out the time. Splitting comes after trimming because it divides a page's final duration.
 * Time sums and differences stop at the ends of the 32-bit range instead of wrapping, and
 * TextDrawScope lends the 2D device and the font manager the box's settings while text is measured
 * or drawn.
 */
#include "system/ui/text_page.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/toolkit_2d.h"
#include "foundation/hash.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/toolkits/font_manager.h"

namespace TULM::Modules {

using Framework::FontManager;

// Compares instead of subtracting, because the difference of two unsigned times may not fit the
// int result.
int TextPage::CompareStartTimes(const void* a, const void* b) {
  const std::uint32_t x = static_cast<const TextPage*>(a)->m_uStartTimeMs;
  const std::uint32_t y = static_cast<const TextPage*>(b)->m_uStartTimeMs;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// ~b is the largest value minus b, so a below it means the sum cannot wrap. When a equals ~b, both
// branches would give the same maximum.
std::uint32_t AddNoOverflow(std::uint32_t a, std::uint32_t b) { return a < ~b ? a + b : 0xFFFFFFFFu; }

std::uint32_t SubtractNoUnderflow(std::uint32_t a, std::uint32_t b) { return b < a ? a - b : 0; }

namespace {

// Stable, so pages that start together keep the order they were added in.
void SortByStart(Array<TextPage>& pages) {
  std::stable_sort(pages.begin(), pages.end(), [](const TextPage& a, const TextPage& b) {
    return TextPage::CompareStartTimes(&a, &b) < 0;
  });
}

void SkipSpaces(const char*& p) {
  while (*p != '\0' && ISSPACE(static_cast<unsigned char>(*p))) ++p;
}

}  // namespace

// ---- timing marks ----

char TimingOverrideParser::GetQualifier(const char*& p) {
  SkipSpaces(p);
  // A sign is consumed and returned; 0 means a plain number follows and p stays on it.
  if (*p == '+' || *p == '-') return *p++;
  return 0;
}

// Without digits the value is 0 and p has only moved past the spaces.
std::uint32_t TimingOverrideParser::GetValue(const char*& p) {
  SkipSpaces(p);
  std::uint32_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const std::uint32_t digit = static_cast<std::uint32_t>(*p - '0');
    // The test comes before the multiplication, so nothing wraps: for 4294967296, v is 429496729
    // at the last digit, above (4294967295 - 6) / 10 = 429496728, and the value sticks at the
    // maximum. Further digits leave it there.
    v = v > (0xFFFFFFFFu - digit) / 10u ? 0xFFFFFFFFu : v * 10u + digit;
  }
  return v;
}

bool TimingOverrideParser::ParseOverride(const char*& p, char key, char& qualifier, std::uint32_t& value) {
  // On a mismatch p has not moved. At the end of the text the first test already fails, so p[1] is
  // not read past the terminator.
  if (TOLOWER(static_cast<unsigned char>(p[0])) != key || p[1] != '=') return false;
  p += 2;
  qualifier = GetQualifier(p);
  value = GetValue(p);
  return true;
}

// Reads one mark such as "[s=+500 d=2000]": start '+' 500, duration 2000 without a sign. The start
// is required and must follow the bracket directly; the duration may be left out. The out
// parameters are written only when the whole mark is well formed, so a failed try changes nothing
// for the caller.
bool TimingOverrideParser::GetOverrideData(const char* text, OverrideData& out, const char*& end) {
  if (text == nullptr || *text != '[') return false;
  const char* p = text + 1;
  OverrideData o;
  if (!ParseOverride(p, 's', o.m_startQualifier, o.m_uStartValue)) return false;
  SkipSpaces(p);
  if (TOLOWER(static_cast<unsigned char>(*p)) == 'd' && p[1] == '=') {
    ParseOverride(p, 'd', o.m_durationQualifier, o.m_uDurationValue);
    SkipSpaces(p);
  }
  if (*p != ']') return false;
  out = o;
  end = p + 1;
  return true;
}

// Appends one page per piece of text and one override per page, in the same order, which
// ApplyOverrides relies on to pair them by index. "Hi[s=+500]there" gives the pages "Hi" and
// "there", a default override for the first, the mark for the second, and returns 1.
unsigned int TimingOverrideParser::GetOverrides(const char* text, Array<OverrideData>& overrides) {
  if (text == nullptr) text = "";
  unsigned int marks = 0;
  const char* pieceStart = text;
  const char* p = text;
  while ((p = std::strchr(p, '[')) != nullptr) {
    OverrideData mark;
    const char* end = nullptr;
    if (!GetOverrideData(p, mark, end)) {
      // A bracket that opens no valid mark stays in the text as an ordinary character.
      ++p;
      continue;
    }
    // A mark at the very start of the line has no text before it, so it makes no page here.
    if (p != text) {
      // The text before this mark is a page of its own, timed by the
      // previous mark or, before the first, by the line.
      if (overrides.empty()) overrides.Add(OverrideData{});
      TextPage& page = m_aPages.Add();
      page.m_sText.assign(pieceStart, static_cast<std::size_t>(p - pieceStart));
    }
    overrides.Add(mark);
    ++marks;
    p = pieceStart = end;
  }
  // Whatever follows the last mark becomes a page even when it is empty, so each line yields at
  // least one page.
  TextPage& last = m_aPages.Add();
  last.m_sText.assign(pieceStart);
  if (overrides.empty()) overrides.Add(OverrideData{});
  return marks;
}

// Both a plain number and '+' count from the line's start: with a line at 1000, s=500 and s=+500
// give 1500. With '-', s=-300 gives 700, but if that lies before the previous page's start, the
// page starts 1 ms after that one instead.
std::uint32_t TimingOverrideParser::CalcStart(const OverrideData& o, const std::uint32_t* previousStart,
                                              std::uint32_t lineStart) {
  switch (o.m_startQualifier) {
    case 0:
    case '+':
      return AddNoOverflow(lineStart, o.m_uStartValue);
    case '-': {
      const std::uint32_t start = SubtractNoUnderflow(lineStart, o.m_uStartValue);
      if (previousStart != nullptr && start < *previousStart) return AddNoOverflow(*previousStart, 1);
      return start;
    }
    default:
      return 0;
  }
}

// The signed forms are relative to a, and the result never exceeds limit. With both at 2000,
// d=-500 gives 1500, while d=+500 gives 2500 and is cut to 2000.
std::uint32_t TimingOverrideParser::CalcDuration(const OverrideData& o, std::uint32_t a, std::uint32_t limit) {
  std::uint32_t d = 0;
  switch (o.m_durationQualifier) {
    case 0:
      d = o.m_uDurationValue;
      break;
    case '+':
      d = AddNoOverflow(a, o.m_uDurationValue);
      break;
    case '-':
      d = SubtractNoUnderflow(a, o.m_uDurationValue);
      break;
    default:
      d = 0;
      break;
  }
  return std::min(d, limit);
}

// Times the line's new pages, which begin at index first. For a line at 0 lasting 5000 with "[s=0
// d=+0]A[s=2000 d=+0]B", A gets the gap of 2000 and B the remaining 3000.
void TimingOverrideParser::ApplyOverrides(Array<TextPage>& pages, unsigned int first,
                                          const Array<OverrideData>& overrides, std::uint32_t lineStart,
                                          std::uint32_t lineDuration) {
  const unsigned int count = std::min(pages.size() - first, overrides.size());
  std::uint32_t remaining = lineDuration;
  for (unsigned int i = 0; i < count; ++i) {
    TextPage& page = pages[first + i];
    const std::uint32_t* previousStart = i > 0 ? &pages[first + i - 1].m_uStartTimeMs : nullptr;
    page.m_uStartTimeMs = CalcStart(overrides[i], previousStart, lineStart);
    if (i > 0) {
      TextPage& previous = pages[first + i - 1];
      const std::uint32_t gap = SubtractNoUnderflow(page.m_uStartTimeMs, previous.m_uStartTimeMs);
      // A page's duration depends on where the next one starts, so it is set one step late, once
      // that start is known.
      previous.m_uDurationMs = CalcDuration(overrides[i - 1], gap, gap);
      remaining = SubtractNoUnderflow(remaining, previous.m_uDurationMs);
    }
  }
  // The last page has no follower within the line, hence no limit; DoneAddingLines trims it
  // against the next line's page.
  if (count > 0) pages[first + count - 1].m_uDurationMs = CalcDuration(overrides[count - 1], remaining, 0xFFFFFFFFu);
}

bool TimingOverrideParser::AddLine(unsigned int startMs, unsigned int durationMs, const char* text) {
  // Taken before GetOverrides appends, so pages of earlier lines are not timed again.
  const unsigned int first = m_aPages.size();
  Array<OverrideData> overrides;
  const unsigned int marks = GetOverrides(text, overrides);
  ApplyOverrides(m_aPages, first, overrides, startMs, durationMs);
  return marks > 0;
}

void TimingOverrideParser::DoneAddingLines(bool sort) {
  // Sorting must come first, as the trimming below compares neighbours only; a neighbour that
  // starts earlier would make the gap 0.
  if (sort) SortByStart(m_aPages);
  for (unsigned int i = 0; i + 1 < m_aPages.size(); ++i) {
    TextPage& page = m_aPages[i];
    const std::uint32_t gap = SubtractNoUnderflow(m_aPages[i + 1].m_uStartTimeMs, page.m_uStartTimeMs);
    // A page at 1000 lasting 3000, followed by one at 2500, is cut to 1500. The last page keeps
    // its duration.
    page.m_uDurationMs = std::min(page.m_uDurationMs, gap);
  }
}

// ---- drawing set-up ----

TextDrawScope::TextDrawScope(const HUD::HUDTextBoxElement* box, ZwCamera* camera) : m_pCamera(camera) {
  FontManager* fonts = FontManager::GetSingletonPtr();
  // Without a camera the 2D device is left alone and only the font manager is set up.
  if (m_pCamera != nullptr) {
    Zt2dCTMPush();
    Zt2dCTMSetIdentity();
    // Camera and metric are read before they are replaced, since the destructor needs the old
    // values.
    m_pSavedCamera = Zt2dDeviceGetCamera();
    Zt2dDeviceGetMetric(&m_savedMetric[0], &m_savedMetric[1], &m_savedMetric[2], &m_savedMetric[3]);
    Zt2dDeviceSetCamera(m_pCamera);
    // In this metric the box's position and size are fractions of the screen.
    Zt2dDeviceSetMetric(0.0f, 0.0f, 1.0f, 1.0f);
  }
  if (fonts == nullptr) return;
  m_pSavedFontCamera = fonts->m_pCamera;
  m_savedLayerDepth = fonts->m_layerDepth;
  m_savedButtonScale = fonts->m_buttonScale;
  if (box != nullptr) {
    fonts->SetFont(box->m_fontHashId);
    fonts->SetButtonFont(box->m_buttonFontHashId);
    fonts->m_buttonScale = box->m_buttonScale;
  }
  if (m_pCamera != nullptr) fonts->SetCamera(m_pCamera);
  fonts->m_layerDepth = ZwEngineInstance != nullptr ? ZwEngineInstance->device.depthNear : 0.0f;
}

TextDrawScope::~TextDrawScope() {
  // Tests the same pointer as the constructor, so each push of the matrix stack gets exactly one
  // pop.
  if (m_pCamera != nullptr) {
    Zt2dDeviceSetCamera(m_pSavedCamera);
    Zt2dDeviceSetMetric(m_savedMetric[0], m_savedMetric[1], m_savedMetric[2], m_savedMetric[3]);
    Zt2dCTMPop();
  }
  if (FontManager* fonts = FontManager::GetSingletonPtr()) {
    fonts->m_layerDepth = m_savedLayerDepth;
    fonts->m_buttonScale = m_savedButtonScale;
    // The font manager measures through its previous camera again, in the
    // device as it was.
    if (m_pCamera != nullptr && m_pSavedFontCamera != nullptr && m_pSavedFontCamera != m_pCamera)
      fonts->SetCamera(m_pSavedFontCamera);
  }
}

// ---- page splitting ----

bool TextPageSplitter::DoSplit(const HUD::HUDTextBoxElement* box, ZwCamera* camera) {
  FontManager* fonts = FontManager::GetSingletonPtr();
  if (box == nullptr || fonts == nullptr || m_aPages.empty()) return false;
  // Measuring needs the box's font and the camera, so the scope has to exist before GetFontHeight
  // and GetLineStarts are called.
  TextDrawScope scope(box, camera);
  // A box too small for one line (or a font without height) still shows
  // one line per page.
  const float lines = box->m_h / (box->m_scale * fonts->GetFontHeight());
  std::uint32_t linesPerPage = 1;
  // Only whole lines count: room for 3.5 gives 3. A zero font height makes the quotient infinite
  // or not a number and keeps the 1, and the cap keeps the conversion in range.
  if (std::isfinite(lines) && lines >= 1.0f) linesPerPage = lines >= 65535.0f ? 65535u : static_cast<std::uint32_t>(lines);
  bool split = false;
  // Runs backwards because AddSubPages appends at the end: the new pages lie above i and are not
  // visited again.
  for (unsigned int i = m_aPages.size(); i-- > 0;) {
    // A copy is needed because the line starts point into this text, while adding pages can move
    // the page array.
    m_sLineText = m_aPages[i].m_sText;
    GetLineStarts(box->m_w, box->m_scale);
    if (m_aLineStarts.size() <= linesPerPage) continue;
    const std::uint32_t start = m_aPages[i].m_uStartTimeMs;
    const std::uint32_t duration = m_aPages[i].m_uDurationMs;
    AddSubPages(start, duration, linesPerPage);
    // The tall page goes only after its parts were added. The sort after the loop then brings the
    // appended parts to their place in time.
    m_aPages.DeleteFast(i);
    split = true;
  }
  if (split) SortByStart(m_aPages);
  m_aLineStarts.Clear();
  return split;
}

// Collects a pointer to the beginning of each line as the font manager wraps the text to width.
// They point into m_sLineText and go stale when it changes.
void TextPageSplitter::GetLineStarts(float width, float scale) {
  m_aLineStarts.Clear();
  FontManager* fonts = FontManager::GetSingletonPtr();
  if (fonts == nullptr) return;
  const char* p = m_sLineText.c_str();
  while (*p != '\0') {
    int count = 0;
    const char* next = p;
    float height = 0.0f;
    bool button = false;
    // Reports through count and next how much fitted on the line. If neither moves on, the loop
    // stops, as it would otherwise never end.
    fonts->GetStringWidth(p, scale, count, width, next, height, button);
    // A line break on its own is an empty line of the page.
    if (count <= 0 && next <= p) break;
    m_aLineStarts.Add(p);
    p = next;
  }
}

unsigned int TextPageSplitter::AddPage(const char* text, std::size_t length, std::uint32_t start,
                                       std::uint32_t msPerChar) {
  TextPage& page = m_aPages.Add();
  page.m_sText.assign(text, length);
  page.m_uStartTimeMs = start;
  // The 64-bit product cannot wrap, so an overlong time is seen and cut to the 32-bit maximum.
  const std::uint64_t d = std::uint64_t{msPerChar} * page.m_sText.length();
  page.m_uDurationMs = d > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(d);
  // An index is returned instead of a reference, because a later Add may move the pages.
  return m_aPages.size() - 1;
}

// Deals the lines out to pages and gives each page time by its length. Five lines at two per page
// make pages of 2, 2 and 1 lines; a last page of a single line is then checked for being too short
// to stand alone.
void TextPageSplitter::AddSubPages(std::uint32_t start, std::uint32_t duration, std::uint32_t linesPerPage) {
  const unsigned int lines = m_aLineStarts.size();
  if (lines == 0 || linesPerPage == 0) return;
  const char* text = m_sLineText.c_str();
  const char* end = text + m_sLineText.length();
  const std::uint32_t length = m_sLineText.length();
  // Whole milliseconds only: 3000 ms over 70 characters gives 42 each, so a page of 40 lasts 1680.
  // A duration below the length gives 0.
  const std::uint32_t msPerChar = length > 0 ? duration / length : 0;
  std::uint32_t at = start;
  int previous = -1, last = -1;
  const char* pageBegin = text;
  unsigned int gathered = 0;
  for (unsigned int l = 0; l < lines; ++l) {
    ++gathered;
    // A full page is closed only when another line follows, so the page added after the loop
    // always has a line.
    if (gathered == linesPerPage && l + 1 < lines) {
      const char* pageEnd = m_aLineStarts[l + 1];
      previous = static_cast<int>(AddPage(pageBegin, static_cast<std::size_t>(pageEnd - pageBegin), at, msPerChar));
      at = AddNoOverflow(at, m_aPages[static_cast<unsigned int>(previous)].m_uDurationMs);
      pageBegin = pageEnd;
      gathered = 0;
    }
  }
  last = static_cast<int>(AddPage(pageBegin, static_cast<std::size_t>(end - pageBegin), at, msPerChar));
  if (gathered != 1 || previous < 0) return;
  std::uint32_t words = 0, weight = 0;
  // A short last page is either merged away or filled up with words from the page before it.
  if (!IsWidow(m_aPages[static_cast<unsigned int>(last)].m_sText.c_str(), words, weight)) return;
  // Only white space is left, so the page goes and its time passes to the one before.
  if (words == 0) {
    DiscardLastPage(static_cast<unsigned int>(previous), static_cast<unsigned int>(last));
  } else if (weight < kMovedWeight && linesPerPage > 1) {
    // With one line per page, words moved onto the last line would not fit.
    MoveText(kMovedWeight - weight, static_cast<unsigned int>(previous), static_cast<unsigned int>(last), msPerChar);
  }
}

// Longer words count for more, in steps: "the" weighs 1, "captain" 2.
std::uint32_t TextPageSplitter::GetWordWeight(std::size_t length) {
  if (length <= 3) return 1;
  if (length <= 7) return 2;
  if (length <= 12) return 3;
  return 5;
}

bool TextPageSplitter::IsWidow(const char* text, std::uint32_t& words, std::uint32_t& weight) {
  words = 0;
  weight = 0;
  const char* p = text != nullptr ? text : "";
  while (*p != '\0') {
    SkipSpaces(p);
    const char* w = p;
    while (*p != '\0' && !ISSPACE(static_cast<unsigned char>(*p))) ++p;
    // Reached when only spaces were left, which must not count as a word.
    if (p == w) break;
    ++words;
    weight += GetWordWeight(static_cast<std::size_t>(p - w));
  }
  return weight < kWidowWeight;
}

void TextPageSplitter::DiscardLastPage(unsigned int previous, unsigned int last) {
  if (previous >= m_aPages.size() || last >= m_aPages.size() || previous == last) return;
  m_aPages[previous].m_uDurationMs = AddNoOverflow(m_aPages[previous].m_uDurationMs, m_aPages[last].m_uDurationMs);
  m_aPages.Delete(last);
}

// Walks back from the end and returns the index of the space before the earliest word that still
// fits the weight, or -1 when none does. For "we must go home" and 3, "home" adds 2 and "go" 1;
// "must" would make 5, so the result is 7 and " go home" moves.
int TextPageSplitter::ChooseTextToMove(std::uint32_t weightNeeded, const char* text) {
  if (text == nullptr) return -1;
  const int length = static_cast<int>(std::strlen(text));
  int firstWord = 0;
  while (firstWord < length && ISSPACE(static_cast<unsigned char>(text[firstWord]))) ++firstWord;
  std::uint32_t sum = 0;
  int wordLength = 0;
  int found = -1;
  // Stopping above firstWord means the first word is never chosen, so the page cannot lose all its
  // words.
  for (int i = length - 1; i > firstWord; --i) {
    if (!ISSPACE(static_cast<unsigned char>(text[i]))) {
      ++wordLength;
      continue;
    }
    // In a run of spaces only the one next to a word ends it; the others add no weight.
    if (wordLength == 0) continue;
    sum += GetWordWeight(static_cast<std::size_t>(wordLength));
    wordLength = 0;
    if (sum > weightNeeded) break;
    found = i;
  }
  return found;
}

void TextPageSplitter::MoveText(std::uint32_t weightNeeded, unsigned int previous, unsigned int last,
                                std::uint32_t msPerChar) {
  if (previous >= m_aPages.size() || last >= m_aPages.size() || previous == last) return;
  TextPage& from = m_aPages[previous];
  TextPage& to = m_aPages[last];
  const int at = ChooseTextToMove(weightNeeded, from.m_sText.c_str());
  if (at < 0 || from.m_sText.c_str()[at] == '\0') return;
  // The tail starts with its space and is copied before the erase below removes it from the
  // earlier page.
  String moved(from.m_sText.c_str() + at);
  moved.append(to.m_sText);
  to.m_sText = moved;
  from.m_sText.erase(static_cast<std::size_t>(at), from.m_sText.length() - static_cast<std::size_t>(at));
  auto timed = [msPerChar](const TextPage& p) {
    const std::uint64_t d = std::uint64_t{msPerChar} * p.m_sText.length();
    return d > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(d);
  };
  // Both pages are timed anew by length. At 40 ms per character, moving 8 characters makes the
  // earlier page 320 ms shorter and the last one start 320 ms sooner and stay that much longer, so
  // the two still join without a gap.
  from.m_uDurationMs = timed(from);
  to.m_uDurationMs = timed(to);
  to.m_uStartTimeMs = AddNoOverflow(from.m_uStartTimeMs, from.m_uDurationMs);
}

}  // namespace TULM::Modules
