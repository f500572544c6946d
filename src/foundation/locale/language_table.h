#pragma once
// LanguageTable: the languages the product offers, read from the language
// table file ("text\localetable.txt"): a version line (5), product code,
// edition name, network communication and commerce ids, then five lines per
// language. The file text is kept, cut into lines in place; the entries
// point into it.
#include <cstddef>
#include <cstdint>

#include "platform/allocator/allocator.h"

namespace TULM::Locale {

struct LanguageEntry {
  const char* m_pTextLanguage = nullptr;
  const char* m_pAudioLanguage = nullptr;
  const char* m_pDebugName = nullptr;
  const char* m_pAudioSubDir = nullptr;  // null for "(none)"
  bool m_bUserSelectable = false;
};

class LanguageTable {
 public:
  static const int s_iVersion;
  static const unsigned s_uNumHeaderLines;
  static const unsigned s_uNumLinesPerEntry;
  static const char* const s_pNoAudioSubdir;
  static const LanguageEntry s_NullLanguageEntry;

  // Reads the file through the registered file reader; no languages when it
  // does not open or is not version 5.
  LanguageTable(const char* fileName, KZ::Allocator::IAllocator* allocator);
  // The same over a copy of size bytes of text in memory.
  LanguageTable(const char* text, std::size_t size, KZ::Allocator::IAllocator* allocator);
  ~LanguageTable();
  LanguageTable(const LanguageTable&) = delete;
  LanguageTable& operator=(const LanguageTable&) = delete;

  std::uint32_t GetNumLanguages() const { return m_uNumLanguages; }
  std::uint32_t GetNumUserSelectableLanguages() const;
  // The i-th selectable entry's text language code and table position;
  // outputs untouched when there is none.
  void GetUserSelectableLanguageCode(std::uint32_t i, const char** code, std::uint32_t* index) const;
  const LanguageEntry& GetEntry(std::uint32_t i) const;

  const char* GetProductCode() const { return m_pProductCode; }
  const char* GetSkuName() const { return m_pSkuName; }
  const char* GetNpCommunicationID() const { return m_pNpCommunicationID; }
  const char* GetNpCommerceID() const { return m_pNpCommerceID; }

  // Reads the file into the table's text through the registered file
  // reader; false when there is none, the file does not open or the table
  // already holds a text.
  bool ReadTextFile(const char* fileName, std::size_t* size);

 private:
  void Build(std::size_t size);

  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  std::uint32_t m_uNumLanguages = 0;
  LanguageEntry* m_pEntries = nullptr;
  char* m_pSourceData = nullptr;
  const char* m_pProductCode = nullptr;
  const char* m_pSkuName = nullptr;
  const char* m_pNpCommunicationID = nullptr;
  const char* m_pNpCommerceID = nullptr;
};

}  // namespace TULM::Locale
