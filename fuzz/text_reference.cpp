// Fuzz target for the text-reference reader (LHR). The reader may change
// only line ends (to NUL) and the last byte; it finds (lines - 1) / 3
// entries, counted here from the input itself; every entry's three texts
// are non-empty lines inside the input; without a stream service nothing is
// loaded; and its arrays go back to the allocator with its reference.
#include <cstdint>
#include <cstring>

#include "foundation/locale/text_reference.h"
#include "locale_fuzz_support.h"

namespace {

using locale_fuzz::Check;
using TULM::Locale::TextReference;

bool LineEnd(unsigned char c) { return c == 0 || c == '\n' || c == '\r'; }

// Maximal runs of bytes other than NUL, CR and LF in the first n bytes.
std::uint32_t CountLines(const std::uint8_t* data, std::size_t n) {
  std::uint32_t lines = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!LineEnd(data[i]) && (i == 0 || LineEnd(data[i - 1]))) ++lines;
  }
  return lines;
}

void CheckLine(const char* line, const unsigned char* begin, std::size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(line);
  Check(p >= begin && p < begin + size - 1 && *p != 0);
  Check(std::memchr(p, 0, static_cast<std::size_t>(begin + size - p)) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  locale_fuzz::Input input(data, size);
  locale_fuzz::MallocAllocator allocator;
  {
    TextReference reference(input.begin(), size, &allocator);
    const std::uint32_t lines = size == 0 ? 0 : CountLines(data, size - 1);
    Check(reference.GetNumEntries() == (lines == 0 ? 0 : (lines - 1) / 3));
    for (std::size_t i = 0; i + 1 < size; ++i) {
      const unsigned char now = input.begin()[i];
      Check(now == data[i] || (now == 0 && (data[i] == '\n' || data[i] == '\r')));
    }
    Check(size == 0 || input.begin()[size - 1] == 0);
    for (std::uint32_t k = 0; k < reference.GetNumEntries(); ++k) {
      CheckLine(reference.GetLanguageName(k), input.begin(), size);
      CheckLine(reference.GetStreamName(k), input.begin(), size);
      CheckLine(reference.GetStreamGuid(k), input.begin(), size);
      std::uint32_t index = 0;
      Check(reference.FindLanguage(reference.GetLanguageName(k), &index) && index <= k);
    }
    Check(reference.GetLanguageName(reference.GetNumEntries()) == nullptr);
    // No stream service is registered: nothing loads and nothing is held.
    if (reference.GetNumEntries() != 0) reference.ChangeLanguage(reference.GetLanguageName(0));
    reference.LoadText("en");
    Check(reference.GetStreamHandle() == 0);
    reference.UnLoadText();
  }
  Check(allocator.refs == 0 && allocator.live == 0);
  return 0;
}
