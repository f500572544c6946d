/*
 * Fetches a game text by id through the registered callback and expands its numbered parameters
 * into a static buffer. GetString turns its variable arguments into Parameter records and Format
 * does the writing, so a caller with ready records can use Format alone. The callback has to be
 * set first, as without it every id yields null.
 */
#include "savedata/sarnmc_locale.h"

#include <cstdarg>
#include <cstdio>

namespace Sarnmc::Locale {
namespace {

GetStrCallback gCallback = nullptr;
std::uint16_t gTrcMsgBuffer[kBufferCount][kBufferUnits];
int gTrcMsgBufferIndex = 0;

}  // namespace

void SetLocaleGetStrCallback(GetStrCallback callback) { gCallback = callback; }

int GetWstrLength(const std::uint16_t* text) {
  int n = 0;
  while (text != nullptr && text[n] != 0) ++n;
  return n;
}

const std::uint16_t* GetString(int strID, const char* parameterTypes, ...) {
  Parameter params[8];
  int count = 0;
  va_list args;
  va_start(args, parameterTypes);
  for (; parameterTypes != nullptr && parameterTypes[count] != 0 && count < 8; ++count) {
    Parameter& p = params[count];
    p.type = parameterTypes[count];
    if (p.type == 'c' || p.type == 'd') {
      p.number = va_arg(args, int);
    } else if (p.type == 'p') {
      // Fetched only to keep the later arguments aligned; Format prints the error marker for 'p',
      // and for 'c' too.
      va_arg(args, void*);
    } else if (p.type == 's') {
      p.text = va_arg(args, const std::uint16_t*);
    }
  }
  va_end(args);

  const std::uint16_t* text = gCallback != nullptr ? gCallback(strID) : nullptr;
  if (text == nullptr) return nullptr;
  std::uint16_t* out = gTrcMsgBuffer[gTrcMsgBufferIndex];
  Format(text, params, count, out, kBufferUnits);
  // Moves on only after a text was produced, so a result survives four later successful calls and
  // the fifth overwrites it.
  gTrcMsgBufferIndex = (gTrcMsgBufferIndex + 1) % kBufferCount;
  return out;
}

int Format(const std::uint16_t* text, const Parameter* params, int count, std::uint16_t* out, int units) {
  if (out == nullptr || units <= 0) return 0;
  int n = 0;
  const auto put = [&](std::uint16_t unit) {
    // Drops units past the limit and keeps the last place for the terminator.
    if (n < units - 1) out[n++] = unit;
  };
  for (int i = 0; text != nullptr && text[i] != 0 && n < units - 1; ++i) {
    const std::uint16_t c = text[i];
    if (c == '"') continue;
    // A '%' before another '%' is plain text: "%%1" gives "%" followed by parameter 1.
    if (c != '%' || text[i + 1] < '1' || text[i + 1] > '8') {
      put(c);
      continue;
    }
    const std::uint16_t digit = text[++i];
    const int k = digit - '1';
    if (k < count && params[k].type == 's') {
      for (int j = 0; params[k].text != nullptr && params[k].text[j] != 0; ++j) put(params[k].text[j]);
    } else if (k < count && params[k].type == 'd') {
      char number[16];
      std::snprintf(number, sizeof number, "%d", params[k].number);
      for (int j = 0; number[j] != 0; ++j) put(static_cast<std::uint8_t>(number[j]));
    } else {
      for (const char* e = "#ERROR:%"; *e != 0; ++e) put(static_cast<std::uint8_t>(*e));
      put(digit);
      put('#');
    }
  }
  out[n] = 0;
  return n;
}

}  // namespace Sarnmc::Locale
