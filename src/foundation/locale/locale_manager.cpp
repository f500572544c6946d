/*
 * Holds the loaded string tables and text references and keeps them in step with one
 * current-language index. A resource enters through LoadResource, which wraps its bytes in a table
 * or a reference set to the current language; UnloadResource finds the wrapper again by the same
 * data pointer. SetCurrentLanguage passes a new language to both arrays, drops the cached format
 * texts and tells the host last. Lookups walk the tables from the newest to the oldest, so load
 * order decides which text wins.
 */
#include "foundation/locale/locale_manager.h"

#include "foundation/hash.h"
#include "foundation/locale/language_table.h"
#include "foundation/locale/locale_manager_host.h"
#include "foundation/locale/text_data.h"
#include "foundation/locale/text_reference.h"
#include "foundation/parse/string_compare.h"

namespace TULM::Locale {

namespace {
constexpr std::uint32_t kInitialCapacity = 8;
// Compared with the type id of each resource; a type that does not match is handled as a string
// table.
constexpr std::uint32_t kTextReferenceTypeID = TULM::Common::HashString_SDBM("LHR");
}  // namespace

const char* const LocaleManager::s_pTextDataResType = "LH2";
const char* const LocaleManager::s_pTextReferenceResType = "LHR";
const char* const LocaleManager::s_pLanguageTableFileName = "text\\localetable.txt";

LocaleManager::LocaleManager(KZ::Allocator::IAllocator* allocator)
    : m_pAllocator(allocator), m_textReferences(kInitialCapacity), m_textData(kInitialCapacity) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  m_pLanguageTable = new LanguageTable(s_pLanguageTableFileName, m_pAllocator);
  ILocaleManagerHost& host = GetLocaleManagerHost();
  host.SetLanguageNameCallback(&GetCurrentLanguageName);
  // Entry 0 matches the initial value of m_uCurrentLanguage, so audio and text start in the same
  // language.
  host.SetAudioSubDir(m_pLanguageTable->GetEntry(0).m_pAudioSubDir);
  m_bInitialized = true;
}

LocaleManager::~LocaleManager() {
  m_bInitialized = false;
  // The callback reads names through the language table, so it is withdrawn before that table is
  // deleted.
  GetLocaleManagerHost().SetLanguageNameCallback(nullptr);
  delete m_pLanguageTable;
  m_pLanguageTable = nullptr;
  // The resource system unloads tables and references before the manager
  // goes; whatever it left is deleted here rather than leaked (their
  // resources and streams are not touched).
  for (TextData* data : m_textData) delete data;
  for (TextReference* reference : m_textReferences) delete reference;
  m_textData.Clear();
  m_textReferences.Clear();
  // Released last, because the language table, string tables and references were all constructed
  // with this allocator.
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  m_pAllocator = nullptr;
}

// --- resources and messages ----------------------------------------------------

void* LocaleManager::LoadResource(ResourceLoadInfo& info) {
  FixedPoolsDisabled noPools;
  void* data = info.BindResourceData();
  if (data == nullptr) return nullptr;
  if (info.m_typeID == kTextReferenceTypeID)
    AddReference(data, info.m_dataSize);
  else
    AddText(data, info.m_dataSize, info.m_pName);
  return data;
}

// typeID must be the one given at load, since it selects the array to search. Data that is not
// found there is ignored.
void LocaleManager::UnloadResource(std::uint32_t typeID, void* data) {
  if (typeID == kTextReferenceTypeID)
    RemoveReference(data);
  else
    RemoveText(data);
}

void LocaleManager::AddText(void* data, std::size_t size, const char* name) {
  TextData* text = new TextData(data, size, false, name, m_pAllocator);
  // The language is set before the table is added and announced, so a listener that looks up a
  // text at once gets the current language.
  text->SetLanguage(m_uCurrentLanguage, GetLanguageTextName(m_uCurrentLanguage));
  m_textData.Add(text);
  GetLocaleManagerHost().SendMsg(LocaleMessage::LocalizedTextDataLoaded);
}

void LocaleManager::RemoveText(void* data) {
  for (std::uint32_t i = 0; i < m_textData.size(); ++i) {
    TextData* text = m_textData[i];
    if (text->GetResourceData() != data) continue;
    // The order of m_textData is the lookup priority in FindText, so the remaining tables must
    // stay in load order. The entry goes before the object is deleted and the message follows
    // both, so no listener can reach the dead table.
    m_textData.Delete(i);
    delete text;
    GetLocaleManagerHost().SendMsg(LocaleMessage::LocalizedTextDataUnloaded);
    return;
  }
}

void LocaleManager::AddReference(void* data, std::size_t size) {
  TextReference* reference = new TextReference(data, size, m_pAllocator);
  m_textReferences.Add(reference);
  // Without a language code the reference is still registered; its text is then first asked for by
  // SetCurrentLanguage.
  if (const char* code = GetLanguageTextName(m_uCurrentLanguage)) reference->LoadText(code);
}

void LocaleManager::RemoveReference(void* data) {
  for (std::uint32_t i = 0; i < m_textReferences.size(); ++i) {
    TextReference* reference = m_textReferences[i];
    if (reference->GetResource() != data) continue;
    reference->UnLoadText();
    // Nothing searches the references by age, so their order is free to change here, unlike that
    // of the tables.
    m_textReferences.DeleteFast(i);
    delete reference;
    return;
  }
}

// Requests and completions have to come in pairs for the count to return to zero; other messages
// leave it alone.
void LocaleManager::HandleEvents(LocaleMessage message) {
  if (message == LocaleMessage::LocalizedTextLoadRequested)
    ++m_iTextLoadsPending;
  else if (message == LocaleMessage::LocalizedTextLoadCompleted)
    --m_iTextLoadsPending;
}

void LocaleManager::Flush() {
  if (m_textData.empty()) m_textData.Clear();
}

// --- lookup ---------------------------------------------------------------------

bool LocaleManager::FindText(std::uint32_t id, const void** text, bool* isWide) const {
  // The test comes before the decrement, so three tables are visited as 2, 1, 0 and an empty array
  // gives no pass, without the unsigned index wrapping inside the loop.
  for (std::uint32_t i = m_textData.size(); i-- > 0;) {
    const void* found = nullptr;
    if (!m_textData[i]->FindText(id, &found)) continue;
    if (text != nullptr) *text = found;
    if (isWide != nullptr) *isWide = m_textData[i]->IsWideChars();
    return true;
  }
  // A miss leaves both outputs untouched, so callers set their own defaults first.
  return false;
}

void LocaleManager::GetLocalizedText(std::uint32_t id, String& out) const {
  const void* text = nullptr;
  bool wide = false;
  if (!FindText(id, &text, &wide))
    out.clear();
  else if (wide)
    NarrowWideText(text, out);
  else
    out.assign(static_cast<const char*>(text));
}

// --- languages ------------------------------------------------------------------

void LocaleManager::SetCurrentLanguage(std::uint32_t index) {
  // Without a language table the count is 0 and every index is refused, which also protects the
  // table access below. Choosing the current language again reloads nothing and sends no message.
  if (index >= GetNumLanguages() || index == m_uCurrentLanguage) return;
  FixedPoolsDisabled noPools;
  // Stored before the walks, because AddText and AddReference read it if resources arrive while
  // streams are being changed.
  m_uCurrentLanguage = index;
  const LanguageEntry& entry = m_pLanguageTable->GetEntry(index);
  const char* code = entry.m_pTextLanguage;
  for (TextData* text : m_textData) text->SetLanguage(index, code);
  // A reference's stream change may unload resources and with them change
  // the arrays, so the walk goes by index against the current size.
  for (std::uint32_t i = 0; i < m_textReferences.size(); ++i) m_textReferences[i]->ChangeLanguage(code);
  // The separators and suffixes are localised texts too. Clearing the bits before LanguageChanged
  // goes out lets a listener format numbers with the new ones.
  m_flags.mFlags &= ~(kNumericResolved | kMoneyResolved | kTimeResolved);
  ILocaleManagerHost& host = GetLocaleManagerHost();
  host.SetAudioSubDir(entry.m_pAudioSubDir);
  host.SendMsg(LocaleMessage::LanguageChanged);
}

std::uint32_t LocaleManager::GetNumLanguages() const {
  return m_pLanguageTable != nullptr ? m_pLanguageTable->GetNumLanguages() : 0;
}

std::uint32_t LocaleManager::GetNumUserSelectableLanguages() const {
  return m_pLanguageTable != nullptr ? m_pLanguageTable->GetNumUserSelectableLanguages() : 0;
}

// Without a language table neither output is written.
void LocaleManager::GetUserSelectableLanguageCode(std::uint32_t i, const char** code, std::uint32_t* index) const {
  if (m_pLanguageTable != nullptr) m_pLanguageTable->GetUserSelectableLanguageCode(i, code, index);
}

const char* LocaleManager::GetLanguageTextName(std::uint32_t index) const {
  return m_pLanguageTable != nullptr ? m_pLanguageTable->GetEntry(index).m_pTextLanguage : nullptr;
}

const char* LocaleManager::GetProductCode() const {
  return m_pLanguageTable != nullptr ? m_pLanguageTable->GetProductCode() : nullptr;
}

const char* LocaleManager::GetSkuName() const {
  return m_pLanguageTable != nullptr ? m_pLanguageTable->GetSkuName() : nullptr;
}

bool LocaleManager::TextLanguageMatchesAudioLanguage() const {
  // No languages counts as a match, and the early return keeps a null table from being read.
  if (GetNumLanguages() == 0) return true;
  const LanguageEntry& entry = m_pLanguageTable->GetEntry(m_uCurrentLanguage);
  return SafeStricmp(entry.m_pTextLanguage, entry.m_pAudioLanguage) == 0;
}

// A free function, so it can serve as a plain callback; it finds the manager through the singleton
// on each call.
const char* GetCurrentLanguageName() {
  const LocaleManager* manager = LocaleManager::GetSingletonPtr();
  return manager != nullptr ? manager->GetLanguageTextName(manager->GetCurrentLanguage()) : nullptr;
}

}  // namespace TULM::Locale
