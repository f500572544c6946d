#pragma once
// TextData: one loaded string table ("LH2" resource) and helpers to read its
// strings. The resource belongs to the resource system; TextData keeps a
// pointer to find it again at unload.
#include <cstddef>
#include <cstdint>

#include "foundation/locale/tamsel_hasho2_file.h"
#include "foundation/string.h"
#include "platform/allocator/allocator.h"

namespace TULM::Locale {

class TextData {
 public:
  // Takes a reference on the allocator and initialises the table in place;
  // wide and name are not used (the width comes from the table). A rejected
  // table leaves the TextData without one: it finds nothing.
  TextData(void* resource, std::size_t size, bool wide, const char* name, KZ::Allocator::IAllocator* allocator);
  ~TextData();
  TextData(const TextData&) = delete;
  TextData& operator=(const TextData&) = delete;

  bool Init(void* resource, std::size_t size);

  // The text of id in the current column: a char* or, for a wide table, a
  // BE<u16>* text.
  bool FindText(std::uint32_t id, const void** text) const;
  // Passes the language on to the table when index is one of its columns.
  void SetLanguage(std::uint32_t index, const char* code);

  bool IsValid() const { return m_pLh2File != nullptr; }
  bool IsWideChars() const { return m_bIsWideChars; }
  const TamselHasho2_File* GetFile() const { return m_pLh2File; }
  const void* GetResourceData() const { return m_pResourceData; }

 private:
  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  TamselHasho2_File* m_pLh2File = nullptr;
  bool m_bIsWideChars = false;
  void* m_pResourceData = nullptr;
};

// Units before the 0 unit of a wide (big-endian) text.
std::size_t WideTextLength(const void* text);
// The unit i of a wide text, in native order.
std::uint16_t WideTextUnit(const void* text, std::size_t i);
// Copies a wide text into out as native units with a 0 unit; at most
// capacity units including the 0. False (out holding what fitted, ended by 0)
// when the text is longer.
bool WideTextToNative(const void* text, std::uint16_t* out, std::size_t capacity);
// out = the text narrowed unit by unit to its low byte (String::copy's rule).
void NarrowWideText(const void* text, String& out);

}  // namespace TULM::Locale
