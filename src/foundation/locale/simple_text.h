#pragma once
// SimpleText: cutting a text buffer into lines in place.
#include <cstddef>

namespace TULM::Locale {

class SimpleText {
 public:
  // Replaces every line feed and carriage return in the length bytes by NUL
  // and returns the number of lines: maximal runs of other bytes (a NUL
  // already in the text separates lines too).
  static unsigned BreakLinesIntoStrings(char* text, std::size_t length);
  // Stores the first character of each line, in order, into starts; at most
  // maxStarts of them. Returns the number stored.
  static unsigned GetLineStarts(char* text, std::size_t length, char** starts, unsigned maxStarts);
};

}  // namespace TULM::Locale
