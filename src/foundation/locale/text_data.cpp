/*
 * Wraps the string table of one resource and decodes its wide texts. The constructor takes a
 * reference on the allocator, which the destructor gives back, and leaves the table to Init.
 * Lookups and language changes go to the table and do nothing if it was rejected. The wide helpers
 * read through WideTextUnit and rely on a closing 0 unit.
 */
#include "foundation/locale/text_data.h"

#include "foundation/endian.h"

namespace TULM::Locale {

TextData::TextData(void* resource, std::size_t size, bool /*wide*/, const char* /*name*/,
                   KZ::Allocator::IAllocator* allocator)
    : m_pAllocator(allocator) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  Init(resource, size);
}

TextData::~TextData() {
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

bool TextData::Init(void* resource, std::size_t size) {
  // Set before the check, so even a rejected table can be matched to its resource.
  m_pResourceData = resource;
  bool wide = false;
  m_pLh2File = TamselHasho2_File::Init(resource, size, &wide);
  m_bIsWideChars = m_pLh2File != nullptr && wide;
  return m_pLh2File != nullptr;
}

bool TextData::FindText(std::uint32_t id, const void** text) const {
  return m_pLh2File != nullptr && m_pLh2File->GetTextByHashID(id, text);
}

void TextData::SetLanguage(std::uint32_t index, const char* code) {
  // The range test comes first: an index outside the table blocks the change even if code names
  // one of its columns.
  if (m_pLh2File != nullptr && index < m_pLh2File->GetNumLanguages()) m_pLh2File->SetLanguage(index, code);
}

std::size_t WideTextLength(const void* text) {
  std::size_t n = 0;
  while (WideTextUnit(text, n) != 0) ++n;
  return n;
}

std::uint16_t WideTextUnit(const void* text, std::size_t i) {
  return static_cast<std::uint16_t>(KZ::Endian::big_get(static_cast<const unsigned char*>(text) + 2 * i, 2));
}

bool WideTextToNative(const void* text, std::uint16_t* out, std::size_t capacity) {
  if (capacity == 0) return false;
  for (std::size_t i = 0; i < capacity; ++i) {
    out[i] = WideTextUnit(text, i);
    if (out[i] == 0) return true;
  }
  // The last copied unit gives way to the terminator: with capacity 3, "abcd" leaves a, b, 0.
  out[capacity - 1] = 0;
  return false;
}

void NarrowWideText(const void* text, String& out) {
  const std::size_t n = WideTextLength(text);
  out.clear();
  out.reserve(n + 1);
  for (std::size_t i = 0; i < n && i < String::kMaxLength; ++i)
    out.push_back(static_cast<char>(WideTextUnit(text, i) & 0xFF));
}

}  // namespace TULM::Locale
