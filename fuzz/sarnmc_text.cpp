// Fuzz target for the save library's text formatter: byte 0 gives the
// number of parameters (up to 8), the next bytes are their type characters,
// the rest is the text in UTF-16 big-endian units. 'd' and 'c' parameters are
// numbers, 's' parameters a text holding '%' and quotes. Every result ends
// inside its buffer, also when the text is longer than the buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "savedata/sarnmc_locale.h"
#include "fuzz_check.h"

namespace {
using qmfuzz::Check;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 16)) return 0;
  const int count = data[0] % 9;
  if (size < 1u + static_cast<std::size_t>(count)) return 0;
  static const std::uint16_t name[] = {'Q', '%', '1', '"', 0};
  Sarnmc::Locale::Parameter params[8];
  for (int i = 0; i < count; ++i) {
    params[i].type = static_cast<char>(data[1 + i]);
    params[i].number = -2147483647 - 1 + i;
    params[i].text = name;
  }
  std::vector<std::uint16_t> text;
  for (std::size_t at = 1 + static_cast<std::size_t>(count); at + 1 < size; at += 2)
    text.push_back(static_cast<std::uint16_t>((data[at] << 8) | data[at + 1]));
  text.push_back(0);
  for (const int units : {Sarnmc::Locale::kBufferUnits, 7}) {
    std::vector<std::uint16_t> out(static_cast<std::size_t>(units) + 1, 0xBEEF);
    const int n = Sarnmc::Locale::Format(text.data(), params, count, out.data(), units);
    Check(n >= 0 && n < units);
    Check(out[static_cast<std::size_t>(n)] == 0);
    Check(out[static_cast<std::size_t>(units)] == 0xBEEF);
  }
  return 0;
}
