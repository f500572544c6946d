/*
 * Turns one text of movie options into play parameters and hands them to the movie module by
 * message. VideoPlay has ParseParameters split the text at spaces; a token sets a flag, fills a
 * file name or goes on to ParseRect. The helpers take a start with a length or an end, because
 * tokens are compared in place and carry no terminator of their own. Only a bad rectangle holds
 * back the start message.
 */
#include "system/ui/ui_video_interface.h"

#include <climits>
#include <cstring>

#include "framework/core/event_handler.h"
#include "system/ui/movie_subtitle_manager.h"

namespace TULM::Vyx {
namespace {

// The decimal value at the start of a rectangle part: leading white space,
// an optional sign, the leading digits (none give 0); clamped to 32 bits.
std::int32_t LeadingInteger(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  long long value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    // Digits stop counting once the value exceeds INT_MAX, so it stays below 2.2e10 and cannot
    // overflow a long long; 99999999999 ends up clamped to 2147483647.
    if (value <= INT_MAX) value = value * 10 + (*p - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(value);
}

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The token's first n bytes equal the lower-case word's, without regard to case.
bool SameStart(const char* token, const char* word, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (Fold(token[i]) != word[i]) return false;
  }
  return true;
}

bool StartsWith(const char* token, std::size_t length, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return length >= n && SameStart(token, prefix, n);
}

// The lengths must match too, so "looping" does not count as "loop".
bool Is(const char* token, std::size_t length, const char* word) {
  return length == std::strlen(word) && SameStart(token, word, length);
}

}  // namespace

bool UIVideoInterface::ParseRect(const char* text, Parameters& parameters) {
  if (text == nullptr) return false;
  std::int32_t* fields[3] = {&parameters.m_drawRect.x, &parameters.m_drawRect.y, &parameters.m_drawRect.width};
  const char* p = text;
  for (std::int32_t* field : fields) {
    const char* comma = std::strchr(p, ',');
    // An empty part fails here: in "10,,640,360" x is already 10 when the second comma is found at
    // p.
    if (comma == nullptr || comma == p) return false;
    *field = LeadingInteger(p, comma);
    p = comma + 1;
  }
  if (*p == '\0') return false;
  parameters.m_drawRect.height = LeadingInteger(p, p + std::strlen(p));
  parameters.m_flags |= kFlagDrawRect;
  return true;
}

bool UIVideoInterface::ParseParameters(const char* text, Parameters& parameters) {
  bool result = true;
  if (text == nullptr) return result;
  const char* p = text;
  // Tokens between single spaces; the text after the last space counts too.
  while (*p != '\0') {
    const char* space = std::strchr(p, ' ');
    const std::size_t length = space != nullptr ? static_cast<std::size_t>(space - p) : std::strlen(p);
    if (length > 0) {
      if (Is(p, length, "loop")) {
        parameters.m_flags |= kFlagLoop;
      } else if (Is(p, length, "mute")) {
        parameters.m_flags |= kFlagMute;
      } else if (Is(p, length, "preload")) {
        parameters.m_flags |= kFlagPreload;
      } else if (Is(p, length, "4x3pixels")) {
        parameters.m_flags |= kFlag4x3Pixels;
      } else if (StartsWith(p, length, "vfile=")) {
        // Skips the 6 characters of the prefix: "vfile=Intro" has length 11 and leaves "Intro",
        // its case kept.
        parameters.m_sVideoFilename.assign(p, 6, length - 6);
      } else if (StartsWith(p, length, "afile=")) {
        parameters.m_sAudioFilename.assign(p, 6, length - 6);
      } else if (StartsWith(p, length, "rect=")) {
        String rect;
        rect.assign(p, 5, length - 5);
        // Parsing goes on after a bad rectangle, but the failure sticks even if a later rect=
        // token is good.
        if (!ParseRect(rect.c_str(), parameters)) result = false;
      }
    }
    if (space == nullptr) break;
    p = space + 1;
  }
  return result;
}

void UIVideoInterface::VideoPlay(const char* text) {
  // The movie subtitle manager draws the video's titles and subtitles.
  Parameters parameters(nullptr, Modules::MovieSubtitleManager::GetSingletonPtr());
  if (!ParseParameters(text, parameters)) return;
  // The parameters live on this stack frame, so the pointer is good only until the function
  // returns.
  PXD::SendMsg(Framework::Modules::iMsgStartMovie, &parameters);
}

void UIVideoInterface::VideoEnd() { PXD::SendMsg(Framework::Modules::iMsgAbortMovie); }

}  // namespace TULM::Vyx
