// Fuzz target for the language-table reader ("text\localetable.txt"). A
// table either has no languages or one per five lines after the header;
// every entry's texts are non-empty lines of the copied text; the
// selectable languages are a subset found in order; an index past the end
// gives the empty entry; and every block goes back to the allocator.
#include <cstdint>
#include <cstring>

#include "foundation/locale/language_table.h"
#include "locale_fuzz_support.h"

namespace {

using locale_fuzz::Check;
using TULM::Locale::LanguageEntry;
using TULM::Locale::LanguageTable;

void CheckText(const char* text) { Check(text != nullptr && text[0] != '\0' && text[0] != '\r' && text[0] != '\n'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  locale_fuzz::Input input(data, size);
  locale_fuzz::MallocAllocator allocator;
  {
    LanguageTable table(reinterpret_cast<const char*>(input.begin()), size, &allocator);
    Check(std::memcmp(input.begin(), data, size) == 0);  // the table works on its own copy
    const std::uint32_t n = table.GetNumLanguages();
    Check(n <= size / 10);  // five non-empty lines of at least two bytes each
    Check(n == 0 || table.GetProductCode() != nullptr);
    std::uint32_t selectable = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      const LanguageEntry& e = table.GetEntry(i);
      CheckText(e.m_pTextLanguage);
      CheckText(e.m_pAudioLanguage);
      CheckText(e.m_pDebugName);
      if (e.m_pAudioSubDir != nullptr) CheckText(e.m_pAudioSubDir);
      if (e.m_bUserSelectable) ++selectable;
    }
    Check(selectable == table.GetNumUserSelectableLanguages());
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < selectable; ++i) {
      const char* code = nullptr;
      std::uint32_t index = n;
      table.GetUserSelectableLanguageCode(i, &code, &index);
      Check(index < n && (i == 0 || index > previous));
      Check(table.GetEntry(index).m_bUserSelectable && code == table.GetEntry(index).m_pTextLanguage);
      previous = index;
    }
    const char* untouched = "x";
    std::uint32_t index = 7;
    table.GetUserSelectableLanguageCode(selectable, &untouched, &index);
    Check(std::strcmp(untouched, "x") == 0 && index == 7);
    const LanguageEntry& none = table.GetEntry(n);
    Check(none.m_pTextLanguage == nullptr && !none.m_bUserSelectable);
  }
  Check(allocator.refs == 0 && allocator.live == 0);
  return 0;
}
