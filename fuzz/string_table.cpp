// Fuzz target for the localised text readers: the input is used as a string
// table (LH2), as a text-overlay file, and as the text of a language table
// and a text reference. Every string served must end inside the input,
// lookups by id must find the entry they came from, a rejected table must be
// left unchanged, and entries must lie inside the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/locale/language_table.h"
#include "foundation/locale/tamsel_hasho2_file.h"
#include "foundation/locale/text_data.h"
#include "foundation/locale/text_overlay_file.h"
#include "foundation/locale/text_reference.h"
#include "platform/allocator/allocator.h"

namespace {

using namespace TULM::Locale;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

class MallocAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override { return std::malloc(size == 0 ? 1 : size); }
  void Free(void* p, std::size_t) override { std::free(p); }
  int AddRef() override { return 1; }
  int Release() override { return 1; }
};

// The input in 4-byte aligned storage of exactly size bytes (plus slack the
// readers must not touch).
struct Buffer {
  Buffer(const std::uint8_t* data, std::size_t size) : words(size / 4 + 2, 0xA5A5A5A5u), size(size) {
    if (size != 0) std::memcpy(words.data(), data, size);
  }
  unsigned char* bytes() { return reinterpret_cast<unsigned char*>(words.data()); }
  std::vector<std::uint32_t> words;
  std::size_t size;
};

void FuzzStringTable(const std::uint8_t* data, std::size_t size) {
  Buffer buffer(data, size);
  unsigned char* begin = buffer.bytes();
  unsigned char* end = begin + size;
  const bool valid = TamselHasho2_File::Validate(begin, size);
  bool wide = false;
  TamselHasho2_File* file = TamselHasho2_File::Init(begin, size, &wide);
  Check(valid == (file != nullptr));
  if (file == nullptr) {
    Check(size == 0 || std::memcmp(begin, data, size) == 0);
    return;
  }
  const std::uint32_t numStrings = file->GetNumStrings();
  const std::uint32_t numLanguages = file->GetNumLanguages();
  // With strings, Validate bounds L by the input (4 x S x L bytes of
  // offsets); without them L is any number, so only the first columns.
  const std::uint32_t columns = numStrings == 0 && numLanguages > 256 ? 256 : numLanguages;
  for (std::uint32_t column = 0; column < columns; ++column) {
    Check(file->SetLanguage(column));
    Check(numStrings == 0 || file->GetCurrentColumn() == column);
    char code[Format::LANGUAGE_CODE_ENTRY_SIZE + 1];
    std::uint32_t found = 0;
    if (file->GetLanguageCode(column, code)) Check(file->FindLanguageCode(code, &found) && found <= column);
    for (std::uint32_t k = 0; k < numStrings; ++k) {
      const auto* text = static_cast<const unsigned char*>(file->GetTextByIndex(k));
      Check(text != nullptr && text >= begin + Format::kLh2HeaderSize && text < end);
      const std::size_t length = wide ? WideTextLength(text) * 2 + 2 : std::strlen(reinterpret_cast<const char*>(text)) + 1;
      Check(text + length <= end);
      // Ids of arbitrary input need not be sorted: what is found must match.
      std::uint32_t index = 0;
      if (file->FindHashID(file->GetHashID(k), &index)) Check(index < numStrings && file->GetHashID(index) == file->GetHashID(k));
    }
  }
  Check(!file->SetLanguage(numLanguages));
  Check(file->GetTextByIndex(numStrings) == nullptr);
  const void* text = nullptr;
  file->GetTextByHashID(0, &text);
  file->GetTextByHashID(0xFFFFFFFFu, &text);
}

void FuzzTextOverlay(const std::uint8_t* data, std::size_t size) {
  Buffer buffer(data, size);
  const unsigned char* begin = buffer.bytes();
  TextOverlayFile file(begin, size, 1);
  Check(file.IsValid() == TextOverlayFile::Validate(begin, size));
  const std::uint64_t entries = std::uint64_t{file.GetNumTitles()} + file.GetNumSubtitles();
  Check(!file.IsValid() || Format::kOverlayHeaderSize + entries * Format::kOverlayEntrySize <= size);
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < file.GetNumTitles(); ++i) sum += file.GetTitle(i)->m_uDurationMS.get();
  for (std::uint32_t i = 0; i < file.GetNumSubtitles(); ++i) {
    const auto* e = reinterpret_cast<const unsigned char*>(file.GetSubtitle(i));
    Check(e + Format::kOverlayEntrySize <= begin + size);
    sum += file.GetSubtitle(i)->m_uHashID.get();
  }
  Check(file.GetTitle(file.GetNumTitles()) == nullptr && file.GetSubtitle(file.GetNumSubtitles()) == nullptr);
  (void)sum;
}

void FuzzTexts(const std::uint8_t* data, std::size_t size) {
  MallocAllocator allocator;
  {
    LanguageTable table(reinterpret_cast<const char*>(data), size, &allocator);
    for (std::uint32_t i = 0; i <= table.GetNumLanguages(); ++i) {
      const LanguageEntry& e = table.GetEntry(i);
      if (e.m_pTextLanguage != nullptr) Check(std::strlen(e.m_pTextLanguage) < size);
    }
    const char* code = nullptr;
    std::uint32_t index = 0;
    table.GetUserSelectableLanguageCode(0, &code, &index);
  }
  Buffer buffer(data, size);
  TextReference reference(buffer.bytes(), size, &allocator);
  for (std::uint32_t k = 0; k < reference.GetNumEntries(); ++k) {
    Check(std::strlen(reference.GetStreamName(k)) < size);
    std::uint32_t index = 0;
    Check(reference.FindLanguage(reference.GetLanguageName(k), &index) && index <= k);
  }
  reference.LoadText("en");  // no stream service: nothing happens
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzStringTable(data, size);
  FuzzTextOverlay(data, size);
  FuzzTexts(data, size);
  return 0;
}
