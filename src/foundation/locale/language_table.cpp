/*
 * Turns the language table text into entries that are looked up by position. Both constructors
 * first place a terminated copy of the text in m_pSourceData, then let Build cut it into lines and
 * point the entries and header strings into it. Those strings therefore live only as long as the
 * table. A step that fails early leaves the table with zero languages, which the lookups accept.
 */
#include "foundation/locale/language_table.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/locale/locale_format.h"
#include "foundation/locale/locale_report.h"
#include "foundation/locale/locale_services.h"
#include "foundation/locale/simple_text.h"
#include "foundation/parse/string_compare.h"

namespace TULM::Locale {

namespace {
const KZ::TagValuePair kNoTags{};
// The stream read alignment the file text is rounded up to.
constexpr std::size_t kAlignSize = 32;
}  // namespace

const int LanguageTable::s_iVersion = Format::kLanguageTableVersion;
const unsigned LanguageTable::s_uNumHeaderLines = Format::kLanguageTableHeaderLines;
const unsigned LanguageTable::s_uNumLinesPerEntry = Format::kLanguageTableLinesPerEntry;
const char* const LanguageTable::s_pNoAudioSubdir = Format::kNoAudioSubdir;
const LanguageEntry LanguageTable::s_NullLanguageEntry{};

LanguageTable::LanguageTable(const char* fileName, KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  std::size_t size = 0;
  if (!ReadTextFile(fileName, &size)) return;
  Build(size);
}

LanguageTable::LanguageTable(const char* text, std::size_t size, KZ::Allocator::IAllocator* allocator)
    : m_pAllocator(allocator) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  // Keeps the rounding below from wrapping; null text is accepted only with size 0.
  if (m_pAllocator == nullptr || (text == nullptr && size != 0) || size > SIZE_MAX - kAlignSize) return;
  // One extra byte for the terminator, then rounded up: 31 bytes take 32, but 32 bytes take 64.
  m_pSourceData = static_cast<char*>(m_pAllocator->Alloc((size + 1 + kAlignSize - 1) / kAlignSize * kAlignSize, kNoTags));
  if (m_pSourceData == nullptr) return;
  if (size != 0) std::memcpy(m_pSourceData, text, size);
  m_pSourceData[size] = '\0';
  Build(size);
}

LanguageTable::~LanguageTable() {
  // Entries hold only pointers and a flag, so they are freed without destructor calls. The
  // reference is released last because both Free calls need the allocator.
  if (m_pAllocator != nullptr) {
    if (m_pEntries != nullptr) m_pAllocator->Free(m_pEntries, 0);
    if (m_pSourceData != nullptr) m_pAllocator->Free(m_pSourceData, 0);
    m_pAllocator->Release();
  }
}

bool LanguageTable::ReadTextFile(const char* fileName, std::size_t* size) {
  ILocaleFileReader* reader = GetLocaleFileReader();
  // The entries point into the text already read: it is never replaced.
  if (reader == nullptr || m_pAllocator == nullptr || fileName == nullptr || m_pSourceData != nullptr) return false;
  m_pSourceData = static_cast<char*>(reader->ReadTextFile(fileName, *m_pAllocator, size));
  if (m_pSourceData == nullptr) {
    LocaleReport("language table \"%s\" does not open\n", fileName);
    return false;
  }
  // The reader's block must have room for one byte beyond the size it reports.
  m_pSourceData[*size] = '\0';
  return true;
}

void LanguageTable::Build(std::size_t size) {
  const unsigned lines = SimpleText::BreakLinesIntoStrings(m_pSourceData, size);
  if (lines == 0) return;
  char** starts = static_cast<char**>(m_pAllocator->Alloc(sizeof(char*) * lines, kNoTags));
  if (starts == nullptr) return;
  // The first pass gave the line count that sizes this array; the second fills it.
  SimpleText::GetLineStarts(m_pSourceData, size, starts, lines);
  if (std::strtol(starts[0], nullptr, 10) != s_iVersion) {
    LocaleReport("language table rejected: version \"%s\" is not %d\n", starts[0], s_iVersion);
    m_pAllocator->Free(starts, 0);
    return;
  }
  // Testing for a short file first keeps the unsigned subtraction from wrapping. With 5 header
  // lines and 5 per language, 17 lines give (17 - 5) / 5 = 2 languages and the last 2 lines are
  // ignored.
  const std::uint32_t count = lines < s_uNumHeaderLines ? 0 : (lines - s_uNumHeaderLines) / s_uNumLinesPerEntry;
  if (lines >= s_uNumHeaderLines) {
    m_pProductCode = starts[1];
    m_pSkuName = starts[2];
    m_pNpCommunicationID = starts[3];
    m_pNpCommerceID = starts[4];
  }
  if (count > 0) {
    m_pEntries = static_cast<LanguageEntry*>(m_pAllocator->Alloc(sizeof(LanguageEntry) * count, kNoTags));
    if (m_pEntries != nullptr) {
      for (std::uint32_t n = 0; n < count; ++n) {
        char** line = starts + s_uNumHeaderLines + s_uNumLinesPerEntry * n;
        LanguageEntry* e = new (&m_pEntries[n]) LanguageEntry();
        e->m_pTextLanguage = line[0];
        e->m_pAudioLanguage = line[1];
        e->m_pDebugName = line[2];
        e->m_bUserSelectable = SafeStricmp(line[3], "0") != 0;
        e->m_pAudioSubDir = std::strcmp(line[4], s_pNoAudioSubdir) == 0 ? nullptr : line[4];
      }
      // Set only once the entries exist, so a failed allocation leaves 0 and the loops over
      // m_pEntries never run.
      m_uNumLanguages = count;
    }
  }
  // Only the array of line pointers goes; the strings stay in m_pSourceData.
  m_pAllocator->Free(starts, 0);
}

std::uint32_t LanguageTable::GetNumUserSelectableLanguages() const {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < m_uNumLanguages; ++i) n += m_pEntries[i].m_bUserSelectable ? 1 : 0;
  return n;
}

void LanguageTable::GetUserSelectableLanguageCode(std::uint32_t i, const char** code, std::uint32_t* index) const {
  std::uint32_t seen = 0;
  for (std::uint32_t n = 0; n < m_uNumLanguages; ++n) {
    if (!m_pEntries[n].m_bUserSelectable) continue;
    // Counts selectable entries only: with flags yes, no, yes, i = 1 yields table position 2.
    if (seen++ == i) {
      if (code != nullptr) *code = m_pEntries[n].m_pTextLanguage;
      if (index != nullptr) *index = n;
      return;
    }
  }
}

const LanguageEntry& LanguageTable::GetEntry(std::uint32_t i) const {
  // Out of range gives the shared empty entry, whose strings are all null.
  if (m_pEntries == nullptr || i >= m_uNumLanguages) return s_NullLanguageEntry;
  return m_pEntries[i];
}

}  // namespace TULM::Locale
