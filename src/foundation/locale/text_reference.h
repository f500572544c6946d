#pragma once
// TextReference: a text-reference resource ("LHR", text) naming, per
// language, the world stream that carries that language's string tables.
// After a header line, three lines per entry: language code, stream name,
// stream id text. It holds at most one stream, of its current language,
// loaded through the registered ITextStreamService; the framework forwards
// the stream's load events to OnStreamLoadComplete and OnStreamCancel.
#include <cstddef>
#include <cstdint>

#include "foundation/string.h"
#include "platform/allocator/allocator.h"

namespace TULM::Locale {

class TextReference {
 public:
  // Reads the resource in place (its last byte becomes NUL; a resource of
  // size 0 has no entries and is not touched).
  TextReference(void* resource, std::size_t size, KZ::Allocator::IAllocator* allocator);
  virtual ~TextReference();
  TextReference(const TextReference&) = delete;
  TextReference& operator=(const TextReference&) = delete;

  // First entry whose language equals code ignoring case.
  bool FindLanguage(const char* code, std::uint32_t* index) const;
  void LoadText(const char* code);
  void UnLoadText();
  void ChangeLanguage(const char* code);

  // The stream's load events.
  void OnStreamLoadComplete();
  void OnStreamCancel();

  std::uint32_t GetNumEntries() const { return m_uNumEntries; }
  const char* GetLanguageName(std::uint32_t i) const { return i < m_uNumEntries ? m_ppLanguageNames[i] : nullptr; }
  const char* GetStreamName(std::uint32_t i) const { return i < m_uNumEntries ? m_ppStreamNames[i] : nullptr; }
  const char* GetStreamGuid(std::uint32_t i) const { return i < m_uNumEntries ? m_ppStreamGuids[i] : nullptr; }
  const String& GetCurrentLanguageName() const { return m_sCurrentLanguageName; }
  std::uint32_t GetStreamHandle() const { return m_hStream; }
  const void* GetResource() const { return m_pResource; }

 private:
  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  void* m_pResource = nullptr;
  std::uint32_t m_uNumEntries = 0;
  const char** m_ppLanguageNames = nullptr;
  const char** m_ppStreamNames = nullptr;
  const char** m_ppStreamGuids = nullptr;
  String m_sCurrentLanguageName;
  std::uint32_t m_hStream = 0;
};

}  // namespace TULM::Locale
