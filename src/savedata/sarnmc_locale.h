#pragma once
// The save library's texts: every text comes from the game by id through a
// callback and is filled with parameters here, into one of five rotating
// buffers of 1024 UTF-16 units (one message and its four options at once).
#include <cstdint>

namespace Sarnmc::Locale {

using GetStrCallback = const std::uint16_t* (*)(int id);
inline constexpr int kBufferUnits = 1024;
inline constexpr int kBufferCount = 5;

void SetLocaleGetStrCallback(GetStrCallback callback);
// The text of `strID` with its parameters: each character of
// `parameterTypes` (at most 8) takes one argument: 'c' a character, 'd' an
// int, 'p' a pointer, 's' a UTF-16 text. In the text "%n" (n from 1 to 8)
// stands for parameter n: 's' copies its text, 'd' writes the number; any
// other type writes "#ERROR:%n#". Double quotes are dropped; a '%' at the
// end or before anything but 1 to 8 is copied as it is. The result stops at
// 1023 units. Null, with no buffer used, when the id has no text.
const std::uint16_t* GetString(int strID, const char* parameterTypes = nullptr, ...);
// One parameter: its type character and, by type, its number or text.
struct Parameter {
  char type = 0;
  int number = 0;
  const std::uint16_t* text = nullptr;
};
// The formatting of GetString into `out` (`units` long, terminated); the
// units written before the terminator.
int Format(const std::uint16_t* text, const Parameter* params, int count, std::uint16_t* out, int units);
// Units before the terminator; 0 for null.
int GetWstrLength(const std::uint16_t* text);

}  // namespace Sarnmc::Locale
