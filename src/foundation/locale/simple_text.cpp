/*
 * Cuts text into lines with a single forward scan that tracks whether it is inside a run of
 * non-separator bytes.
 */
#include "foundation/locale/simple_text.h"

namespace TULM::Locale {

unsigned SimpleText::BreakLinesIntoStrings(char* text, std::size_t length) {
  unsigned lines = 0;
  bool inLine = false;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\n' || text[i] == '\r') text[i] = '\0';
    if (text[i] == '\0') {
      inLine = false;
    } else if (!inLine) {
      inLine = true;
      // Counted at the first byte of a run, so blank lines vanish: "a\r\n\r\nb" gives 2.
      ++lines;
    }
  }
  return lines;
}

unsigned SimpleText::GetLineStarts(char* text, std::size_t length, char** starts, unsigned maxStarts) {
  unsigned stored = 0;
  bool inLine = false;
  for (std::size_t i = 0; i < length && stored < maxStarts; ++i) {
    // Line ends count as well as NUL, so the result is the same before and after
    // BreakLinesIntoStrings.
    if (text[i] == '\0' || text[i] == '\n' || text[i] == '\r') {
      inLine = false;
    } else if (!inLine) {
      inLine = true;
      starts[stored++] = text + i;
    }
  }
  return stored;
}

}  // namespace TULM::Locale
