/*
 * Splits a text resource into entries, one per language, and uses them to load and unload the
 * world stream of a chosen language. The constructor cuts the text in place and its arrays point
 * into it, so the resource must outlive the object; the destructor frees the arrays but not the
 * resource. LoadText subscribes to the stream's events, and the two stream callbacks end that
 * subscription.
 */
#include "foundation/locale/text_reference.h"

#include "foundation/locale/locale_format.h"
#include "foundation/locale/locale_services.h"
#include "foundation/locale/simple_text.h"
#include "foundation/parse/string_compare.h"

namespace TULM::Locale {

namespace {
const KZ::TagValuePair kNoTags{};
}  // namespace

TextReference::TextReference(void* resource, std::size_t size, KZ::Allocator::IAllocator* allocator)
    : m_pAllocator(allocator), m_pResource(resource) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  m_sCurrentLanguageName.reserve(8);
  if (resource == nullptr || size == 0 || m_pAllocator == nullptr) return;
  char* text = static_cast<char*>(resource);
  // The last byte becomes the terminator, so the final line also ends inside the buffer.
  text[size - 1] = '\0';
  const unsigned lines = SimpleText::BreakLinesIntoStrings(text, size - 1);
  if (lines == 0) return;
  const std::uint32_t count = (lines - Format::kTextReferenceHeaderLines) / Format::kTextReferenceLinesPerEntry;
  if (count == 0) return;
  char** starts = static_cast<char**>(m_pAllocator->Alloc(sizeof(char*) * lines, kNoTags));
  m_ppLanguageNames = static_cast<const char**>(m_pAllocator->Alloc(sizeof(char*) * count, kNoTags));
  m_ppStreamNames = static_cast<const char**>(m_pAllocator->Alloc(sizeof(char*) * count, kNoTags));
  m_ppStreamGuids = static_cast<const char**>(m_pAllocator->Alloc(sizeof(char*) * count, kNoTags));
  // The count is set only after all arrays are filled. If an allocation fails, the arrays that
  // were obtained stay for the destructor to free.
  if (starts != nullptr && m_ppLanguageNames != nullptr && m_ppStreamNames != nullptr && m_ppStreamGuids != nullptr) {
    SimpleText::GetLineStarts(text, size - 1, starts, lines);
    for (std::uint32_t k = 0; k < count; ++k) {
      char** line = starts + Format::kTextReferenceHeaderLines + Format::kTextReferenceLinesPerEntry * k;
      m_ppLanguageNames[k] = line[0];
      m_ppStreamNames[k] = line[1];
      m_ppStreamGuids[k] = line[2];
    }
    m_uNumEntries = count;
  }
  // The entries point into the text itself, so this list of line starts is no longer needed.
  if (starts != nullptr) m_pAllocator->Free(starts, 0);
}

TextReference::~TextReference() {
  if (m_pAllocator == nullptr) return;
  if (m_ppLanguageNames != nullptr) m_pAllocator->Free(m_ppLanguageNames, 0);
  if (m_ppStreamNames != nullptr) m_pAllocator->Free(m_ppStreamNames, 0);
  if (m_ppStreamGuids != nullptr) m_pAllocator->Free(m_ppStreamGuids, 0);
  // Released last, because the frees above still go through the allocator.
  m_pAllocator->Release();
}

bool TextReference::FindLanguage(const char* code, std::uint32_t* index) const {
  for (std::uint32_t k = 0; k < m_uNumEntries; ++k) {
    if (SafeStricmp(m_ppLanguageNames[k], code) == 0) {
      if (index != nullptr) *index = k;
      return true;
    }
  }
  return false;
}

void TextReference::LoadText(const char* code) {
  std::uint32_t k = 0;
  ITextStreamService* service = GetTextStreamService();
  if (service == nullptr || !FindLanguage(code, &k)) return;
  const std::uint32_t handle = service->Load(m_ppStreamNames[k]);
  // A refused load leaves handle and name untouched. After ChangeLanguage has unloaded, the name
  // is empty, so the same code can be tried again.
  if (handle == 0) return;
  // Stored before the subscription, because the callbacks unsubscribe with m_hStream.
  m_hStream = handle;
  m_sCurrentLanguageName.assign(m_ppLanguageNames[k]);
  service->SendMsg(LocaleMessage::LocalizedTextLoadRequested);
  service->LinkStreamMsg(handle, this);
}

void TextReference::UnLoadText() {
  if (m_hStream == 0) return;
  if (ITextStreamService* service = GetTextStreamService()) service->Unload(m_hStream);
  m_hStream = 0;
  m_sCurrentLanguageName.assign("");
}

void TextReference::ChangeLanguage(const char* code) {
  // The name is set when the load is requested, so repeating a request does not restart a stream
  // that is still loading.
  if (SafeStricmp(code, m_sCurrentLanguageName.c_str()) == 0) return;
  // The old stream goes first, so an unknown code ends with no language loaded.
  UnLoadText();
  LoadText(code);
}

void TextReference::OnStreamLoadComplete() {
  ITextStreamService* service = GetTextStreamService();
  if (service == nullptr) return;
  // The handle is kept here, since UnLoadText needs it to unload the stream.
  service->UnLinkStreamMsg(m_hStream, this);
  service->SendMsg(LocaleMessage::LocalizedTextLoadCompleted);
}

void TextReference::OnStreamCancel() {
  if (ITextStreamService* service = GetTextStreamService()) service->UnLinkStreamMsg(m_hStream, this);
}

}  // namespace TULM::Locale
