// Tokenizer and number readers over arbitrary text: every reader must stay
// inside the text, end, and keep its stated limits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/parse/parse.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void ReadNumbers(const char* text) {
  unsigned int u = 0;
  float f = 0.0f;
  GetUint(text, &u);
  GetHex(text, &u);
  GetFloat(text, &f);
}

void Tokenize(const char* text, std::size_t length, const char* set, bool skip, int maxLen) {
  std::vector<char> token(length + 2);
  const char* cursor = text;
  // Every call that finds a token consumes at least one character.
  for (std::size_t calls = 0; calls <= length + 1; ++calls) {
    const char* before = cursor;
    const bool found = Get_DelimToken(token.data(), &cursor, set, maxLen, skip);
    Check(cursor >= before && cursor <= text + length);
    const std::size_t n = std::strlen(token.data());
    Check(found == (n != 0));
    Check(maxLen == 0 || n < static_cast<std::size_t>(maxLen));
    if (found) {
      ReadNumbers(token.data());
      SafeStricmp(token.data(), text);
      Check(stristr(text, token.data()) != nullptr);  // tokens are copied from the text
    }
    if (cursor == before) return;
  }
  Check(false);  // the tokenizer did not reach the end
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* s = text.c_str();
  const std::size_t length = std::strlen(s);  // up to the first NUL

  const char* sets[] = {gStdDelimeters, ",", " ,;", "", nullptr};
  for (const char* set : sets) {
    for (bool skip : {false, true}) {
      for (int maxLen : {0, 1, 8, 256}) Tokenize(s, length, set, skip, maxLen);
    }
  }
  ReadNumbers(s);
  float values[8];
  GetFloatArr(s, values, 8, ",");
  GetFloatArr(s, values, 3, " ");
  GetFloatArr(s, values, 2, nullptr);
  SafeStricmp(s, "Vornic");
  stristr(s, "e");
  return 0;
}
