// Fuzz target for the string-table reader (LH2). A table is either refused,
// left byte for byte as it was, or accepted; then every string of every
// column starts after the header and ends inside the input, lookups by id
// find an entry with that id, and the TextData over a second copy answers
// exactly as the table does.
#include <cstdint>
#include <cstring>

#include "foundation/locale/locale_format.h"
#include "foundation/locale/tamsel_hasho2_file.h"
#include "foundation/locale/text_data.h"
#include "locale_fuzz_support.h"

namespace {

using namespace TULM::Locale;
using locale_fuzz::Check;

// Bytes of the string at text, terminator included.
std::size_t StringBytes(const unsigned char* text, bool wide) {
  return wide ? WideTextLength(text) * 2 + 2 : std::strlen(reinterpret_cast<const char*>(text)) + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  locale_fuzz::Input input(data, size);
  const bool valid = TamselHasho2_File::Validate(input.begin(), size);
  bool wide = false;
  TamselHasho2_File* file = TamselHasho2_File::Init(input.begin(), size, &wide);
  Check(valid == (file != nullptr));
  if (file == nullptr) {
    Check(size == 0 || std::memcmp(input.begin(), data, size) == 0);
    return 0;
  }
  Check(wide == file->IsWide());
  const std::uint32_t numStrings = file->GetNumStrings();
  const std::uint32_t numLanguages = file->GetNumLanguages();
  // With strings the offset tables bound L by the input; without them L can
  // be any number, so only the first columns are walked.
  const std::uint32_t columns = numStrings == 0 && numLanguages > 256 ? 256 : numLanguages;
  for (std::uint32_t column = 0; column < columns; ++column) {
    Check(file->SetLanguage(column));
    Check(numStrings == 0 || file->GetCurrentColumn() == column);
    char code[Format::LANGUAGE_CODE_ENTRY_SIZE + 1];
    std::uint32_t found = 0;
    if (file->GetLanguageCode(column, code)) Check(file->FindLanguageCode(code, &found) && found <= column);
    for (std::uint32_t k = 0; k < numStrings; ++k) {
      const auto* text = static_cast<const unsigned char*>(file->GetTextByIndex(k));
      Check(text != nullptr && text >= input.begin() + Format::kLh2HeaderSize && text < input.end());
      Check(text + StringBytes(text, wide) <= input.end());
      // Ids of arbitrary input need not be sorted: what is found must match.
      std::uint32_t index = 0;
      if (file->FindHashID(file->GetHashID(k), &index))
        Check(index < numStrings && file->GetHashID(index) == file->GetHashID(k));
    }
  }
  Check(!file->SetLanguage(numLanguages));
  Check(file->GetTextByIndex(numStrings) == nullptr);

  // The same table through TextData, over a fresh copy, in its last column.
  locale_fuzz::MallocAllocator allocator;
  {
    locale_fuzz::Input copy(data, size);
    TextData text(copy.begin(), size, false, "fuzz", &allocator);
    Check(text.IsValid() && text.IsWideChars() == wide);
    const std::uint32_t last = columns == 0 ? 0 : columns - 1;
    if (columns != 0) file->SetLanguage(last);
    text.SetLanguage(last, nullptr);
    for (std::uint32_t k = 0; k < numStrings && k < 64; ++k) {
      const std::uint32_t id = file->GetHashID(k);
      const void* a = nullptr;
      const void* b = nullptr;
      const bool inFile = file->GetTextByHashID(id, &a);
      Check(text.FindText(id, &b) == inFile);
      if (inFile)
        Check(static_cast<const unsigned char*>(a) - input.begin() == static_cast<const unsigned char*>(b) - copy.begin());
    }
    const void* none = nullptr;
    text.FindText(0, &none);
    text.FindText(0xFFFFFFFFu, &none);
  }
  Check(allocator.refs == 0 && allocator.live == 0);
  return 0;
}
