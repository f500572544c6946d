/*
 * Turns gesture tags in a HUD text into looping glyph flip-books, or into one still glyph. A text
 * is split once into plain pieces and the gestures between them. Each repeat then ages the current
 * frames by the time gone by, joins pieces and frames into the caller's string again and hands it
 * to the text box. The delay until the next repeat is the shortest frame time left over all
 * buttons. The manager picks an animation by its in-use bit, which parsing sets only when a
 * gesture tag was found.
 */
#include "modules/hud/button_anim.h"

#include <cstring>

#include "framework/modules/hud/hud_meter_element.h"
#include "framework/toolkits/time/time_toolkit.h"

namespace TULM::Modules {

namespace {

// Durations are milliseconds, since they are counted down by differences of
// Time::g_elapsedTimeMSec. This script holds the first glyph for 400 and the second for 600, then
// wraps: a cycle of 1000.
constexpr ButtonAnimScript kStickUp[] = {{"[LeftStick]", 400}, {"[AnimStickUp]", 600}};
constexpr ButtonAnimScript kStrong[] = {
    {"[LeftStick]", 400}, {"[AnimStickDown]", 400}, {"[LeftStick]", 200}, {"[AnimStickUp]", 600}};
constexpr ButtonAnimScript kStickDown[] = {{"[LeftStick]", 400}, {"[AnimStickDown]", 600}};
constexpr ButtonAnimScript kStickLeft[] = {{"[LeftStick]", 400}, {"[AnimStickLeft]", 600}};
constexpr ButtonAnimScript kStickRight[] = {{"[LeftStick]", 400}, {"[AnimStickRight]", 600}};
constexpr ButtonAnimScript kStickLeftRight[] = {
    {"[LeftStick]", 400}, {"[AnimStickLeft]", 600}, {"[LeftStick]", 400}, {"[AnimStickRight]", 600}};
constexpr ButtonAnimScript kStickUDLR[] = {{"[LeftStick]", 400}, {"[AnimStickUp]", 600},   {"[LeftStick]", 400},
                                           {"[AnimStickDown]", 600}, {"[LeftStick]", 400}, {"[AnimStickLeft]", 600},
                                           {"[LeftStick]", 400}, {"[AnimStickRight]", 600}};
constexpr ButtonAnimScript kClockwise[] = {
    {"[AnimStickUp]", 400}, {"[AnimStickRight]", 400}, {"[AnimStickDown]", 400}, {"[AnimStickLeft]", 400}};
constexpr ButtonAnimScript kDepress[] = {{"[LeftStick]", 400}, {"[AnimStickPressed]", 400}};
constexpr ButtonAnimScript kControllerRight[] = {{"[AnimControllersRightArrow]", 400}, {"[AnimControllersRight]", 600}};
constexpr ButtonAnimScript kControllerLeft[] = {{"[AnimControllersLeftArrow]", 400}, {"[AnimControllersLeft]", 600}};
constexpr ButtonAnimScript kPullPush[] = {{"[AnimControllersPull]", 400}, {"[AnimControllersPush]", 600}};
constexpr ButtonAnimScript kRotateRight[] = {{"[AnimRemoteRotateRightArrow]", 400}, {"[AnimRemoteRotateRight]", 600}};

// N is deduced from the array, so the stored size cannot drift from the script when frames are
// added.
template <std::size_t N>
constexpr ButtonAnimTag Tag(const char* name, const ButtonAnimScript (&frames)[N]) {
  return {name, frames, static_cast<std::uint16_t>(N)};
}

}  // namespace

// Names stand here without brackets, must match exactly in case and length, and may share a
// script. kNumScriptTags has to equal the number of rows: a missing row would leave a null name
// for ScanTags to measure.
const ButtonAnimTag ButtonAnim::m_scriptTags[kNumScriptTags] = {
    Tag("QuickAttack", kStickUp),          Tag("StrongAttack", kStrong),
    Tag("LeftStickUp", kStickUp),          Tag("LeftStickDown", kStickDown),
    Tag("LeftStickLeft", kStickLeft),      Tag("LeftStickRight", kStickRight),
    Tag("LeftStickLeftRight", kStickLeftRight), Tag("LeftStickUDLR", kStickUDLR),
    Tag("RightStickLeft", kStickLeft),     Tag("RightStickRight", kStickRight),
    Tag("RightStickLeftRight", kStickLeftRight), Tag("RightStickClockwise", kClockwise),
    Tag("LeftStickDepress", kDepress),     Tag("RightStickDepress", kDepress),
    Tag("ControllerRight", kControllerRight), Tag("ControllerLeft", kControllerLeft),
    Tag("ControllerPullPush", kPullPush),  Tag("RemoteRotateRight", kRotateRight),
};

ButtonAnim::ButtonAnim() { m_Flags = (kFlagForever | kFlagRealTime) & ~kFlagWaitFirst; }

bool ButtonAnim::SetButtonAnim(String& text, HUD::HUDTextBoxElement* box) {
  m_destString = &text;
  m_textBox = box;
  m_numButtons = 0;
  for (String& piece : m_stringPieces) piece.clear();
  for (ButtonAnimInfo& info : m_animInfo) info = ButtonAnimInfo{};
  // The text is rewritten below, so parse a copy.
  const String copy(text);
  ParseForAnims(copy);
  // Starting the clock here makes the first rewrite below see almost no elapsed time, so the first
  // frame gets its full duration.
  m_lastRepeatTime = Time::g_elapsedTimeMSec;
  if (box != nullptr) PerformStringManipulation();
  return m_numButtons > 0;
}

// Looks at the text up to each "]" in turn. For "Push [LeftStickUp] now" the bracket closes at
// offset 17 and opens at 5, leaving an 11-letter candidate that matches. Piece 0 becomes "Push ",
// the scan resumes at " now", finds nothing more, and piece 1 becomes " now" with a count of 1.
int ButtonAnim::ScanTags(const String& text, String (&pieces)[kMaxButtons + 1],
                         const ButtonAnimTag* (&tags)[kMaxButtons]) {
  for (String& piece : pieces) piece.clear();
  int count = 0;
  const char* rest = text.c_str();
  const char* scanStart = rest;
  while (count < kMaxButtons) {
    scanStart = rest;
    bool found = false;
    while (!found && *rest != '\0') {
      const char* close = std::strchr(rest, ']');
      const std::size_t beforeClose =
          close != nullptr ? static_cast<std::size_t>(close - rest) : std::strlen(rest);
      // The candidate: after the first "[" within the part before the first "]".
      const void* openAt = std::memchr(rest, '[', beforeClose);
      const char* open = static_cast<const char*>(openAt);
      const char* candidate = open != nullptr ? open + 1 : rest + beforeClose;
      const std::size_t candidateLen = static_cast<std::size_t>(rest + beforeClose - candidate);
      const ButtonAnimTag* tag = nullptr;
      for (const ButtonAnimTag& t : m_scriptTags) {
        if (std::strlen(t.m_tag) == candidateLen && std::strncmp(t.m_tag, candidate, candidateLen) == 0) {
          tag = &t;
          break;
        }
      }
      // A matching name that the text ends before closing is not a tag and stays plain text.
      if (tag != nullptr && close != nullptr) {
        tags[count] = tag;
        const char* firstOpen = std::strchr(rest, '[');
        pieces[count].append(rest, 0, static_cast<std::size_t>(firstOpen - rest));
        rest = close + 1;
        found = true;
      } else {
        // Another bracketed word, such as a plain glyph tag, is kept in the current piece and the
        // search for an animated tag goes on behind it.
        pieces[count].append(rest, 0, beforeClose);
        if (close == nullptr) {
          rest += beforeClose;
        } else {
          if (candidateLen != 0) pieces[count].append("]");
          rest = close + 1;
        }
      }
    }
    if (!found) break;
    ++count;
    scanStart = rest;
  }
  // What follows the last animated tag, unscanned (the whole text when there was none).
  pieces[count].assign(scanStart);
  return count;
}

void ButtonAnim::ParseForAnims(const String& text) {
  const ButtonAnimTag* tags[kMaxButtons] = {};
  m_numButtons = static_cast<std::uint16_t>(ScanTags(text, m_stringPieces, tags));
  // Every button starts on frame 0 with that frame's whole duration. A text without tags skips the
  // loop, so it neither enables the repeats nor marks the animation as in use.
  for (int i = 0; i < m_numButtons; ++i) {
    ButtonAnimInfo& info = m_animInfo[i];
    info.m_script = tags[i]->m_script;
    info.m_scriptSize = tags[i]->m_size;
    info.m_scriptIndex = 0;
    info.m_timeTillNextFrame = static_cast<std::int32_t>(tags[i]->m_script[0].m_frameDuration);
    Enable();
    m_animFlags |= kAnimInUse;
  }
}

void ButtonAnim::StillGlyphs(const String& text, String& out) {
  String pieces[kMaxButtons + 1];
  const ButtonAnimTag* tags[kMaxButtons] = {};
  const int count = ScanTags(text, pieces, tags);
  // Cleared only after the scan has copied the pieces, so the output may be the same string as the
  // input.
  out.clear();
  for (int i = 0; i < count; ++i) {
    out.append(pieces[i]);
    // The flip-book's last frame is the gesture itself (the stick pushed,
    // the remote turned).
    out.append(tags[i]->m_script[tags[i]->m_size - 1].m_buttonFrame);
  }
  out.append(pieces[count]);
}

void ButtonAnim::PerformStringManipulation() {
  const std::uint32_t now = Time::g_elapsedTimeMSec;
  // The unsigned subtraction gives the right difference even when the millisecond counter wraps
  // past its top.
  const std::int32_t dt = static_cast<std::int32_t>(now - m_lastRepeatTime);
  if (m_destString == nullptr) return;
  m_destString->clear();
  std::uint32_t smallest = 0xFFFFFFFFu;
  for (int i = 0; i < m_numButtons; ++i) {
    ButtonAnimInfo& info = m_animInfo[i];
    info.m_timeTillNextFrame -= dt;
    // Whole cycles of a long hitch change nothing; skip them at once.
    std::int32_t cycle = 0;
    // The sum of all frames is one full cycle. With frames of 400 and 600 and -2500 left, two
    // cycles are added back, giving -500; the loop below then steps from frame 0 to frame 1 and
    // ends with 100 left.
    for (std::uint16_t k = 0; k < info.m_scriptSize; ++k) cycle += static_cast<std::int32_t>(info.m_script[k].m_frameDuration);
    if (cycle > 0 && info.m_timeTillNextFrame < -cycle)
      info.m_timeTillNextFrame += (-info.m_timeTillNextFrame / cycle) * cycle;
    // Carries the overshoot into the next frame to keep the rhythm: 400 left minus 450 elapsed is
    // -50, and the 600 frame then has 550 to go. On exit at least 1 is left, which makes the
    // unsigned comparison below valid.
    while (info.m_timeTillNextFrame < 1) {
      info.m_scriptIndex = static_cast<std::uint16_t>((info.m_scriptIndex + 1) % info.m_scriptSize);
      info.m_timeTillNextFrame += static_cast<std::int32_t>(info.m_script[info.m_scriptIndex].m_frameDuration);
    }
    m_destString->append(m_stringPieces[i]);
    m_destString->append(info.m_script[info.m_scriptIndex].m_buttonFrame);
    if (static_cast<std::uint32_t>(info.m_timeTillNextFrame) < smallest)
      smallest = static_cast<std::uint32_t>(info.m_timeTillNextFrame);
  }
  m_destString->append(m_stringPieces[m_numButtons]);
  if (m_textBox != nullptr) m_textBox->SetString(m_destString->c_str());
  m_lastRepeatTime = now;
  // Wakes at the earliest frame change. Without buttons the interval stays at the largest 32-bit
  // value.
  SetTimeInterval(smallest);
}

// While the box is hidden the last repeat time stands still, so the first rewrite after it shows
// again catches up on the whole gap at once.
void ButtonAnim::RepeatFunction() {
  if (m_textBox != nullptr && m_textBox->IsVisible()) PerformStringManipulation();
}

ButtonAnimManager::ButtonAnimManager() = default;
ButtonAnimManager::~ButtonAnimManager() = default;

// A false result can also mean that the text held no gesture tag; the animation then stays free
// for the next caller, though the box has been given its text.
bool ButtonAnimManager::SetButtonAnim(String& text, HUD::HUDTextBoxElement* box) {
  for (ButtonAnim& anim : m_buttonAnims)
    if (!anim.IsInUse()) return anim.SetButtonAnim(text, box);
  return false;
}

// Clearing the in-use bit is what lets SetButtonAnim hand this animation out again.
void ButtonAnimManager::UnSetButtonAnim(const HUD::HUDTextBoxElement* box) {
  for (ButtonAnim& anim : m_buttonAnims) {
    if (anim.m_textBox == box) {
      anim.m_animFlags &= static_cast<std::uint16_t>(~ButtonAnim::kAnimInUse);
      anim.Disable();
      return;
    }
  }
}

void ButtonAnimManager::DisableAllAnimations() {
  for (ButtonAnim& anim : m_buttonAnims) {
    anim.m_animFlags &= static_cast<std::uint16_t>(~ButtonAnim::kAnimInUse);
    anim.Disable();
    // Dropping the box as well makes RepeatFunction do nothing until a new text is set, so a box
    // that has gone away is not touched.
    anim.m_textBox = nullptr;
  }
}

}  // namespace TULM::Modules
