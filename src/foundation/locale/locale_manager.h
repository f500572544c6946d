#pragma once
// LocaleManager: the one service through which the game gets localised text.
// It keeps the loaded string tables ("LH2") and text references ("LHR"),
// knows the current language from the language table, switches all of them
// when the language changes, expands format tags in texts and formats
// numbers, money and times with separators that are themselves localised
// texts.
//
// The manager's logic lives here; the framework's thin handler object
// registers the five messages and the two resource types, binds each
// asset's data and forwards its resource callbacks and the two load
// messages to LoadResource, UnloadResource and HandleEvents. What the
// manager asks of the framework goes through ILocaleManagerHost
// (locale_manager_host.h). Main thread only.
#include <cstddef>
#include <cstdint>

#include "foundation/array.h"
#include "foundation/flags32.h"
#include "foundation/locale/format_variables.h"
#include "foundation/locale/locale_services.h"
#include "foundation/singleton.h"
#include "foundation/string.h"
#include "platform/allocator/allocator.h"

namespace TULM::Locale {

class LanguageTable;
class TextData;
class TextReference;

class LocaleManager : public Singleton<LocaleManager> {
 public:
  static const char* const s_pTextDataResType;       // "LH2"
  static const char* const s_pTextReferenceResType;  // "LHR"
  static const char* const s_pLanguageTableFileName;  // "text\localetable.txt"

  // Bits of m_flags.
  static constexpr std::uint32_t kNumericResolved = 0x2;
  static constexpr std::uint32_t kMoneyResolved = 0x4;
  static constexpr std::uint32_t kTimeResolved = 0x8;

  // Nested texts and groups deeper than this expand to nothing, reported
  // once per call (a text that includes itself would otherwise recurse
  // without end). Once a call has hit the limit, texts met inside nested
  // texts are no longer expanded, so a text that includes itself several
  // times cannot multiply the work at every level.
  static constexpr int kMaxFormatDepth = 16;

  // A format text: its text id and the resolved text (empty until resolved).
  struct FormatTag {
    static constexpr std::size_t kTextSize = 12;
    std::uint32_t m_uHashID = 0;
    char m_szText[kTextSize] = {};
  };

  // What the framework's handler hands over for one asset.
  class ResourceLoadInfo {
   public:
    virtual ~ResourceLoadInfo() = default;
    // The asset's bytes: the load info's BindResourceData with no allocator,
    // the empty tag list and alignment 0. Null when they cannot be had.
    virtual void* BindResourceData() = 0;

    const char* m_pName = nullptr;
    std::uint32_t m_typeID = 0;  // name hash of the type name
    std::uint32_t m_dataSize = 0;
  };

  explicit LocaleManager(KZ::Allocator::IAllocator* allocator);
  ~LocaleManager() override;
  LocaleManager(const LocaleManager&) = delete;
  LocaleManager& operator=(const LocaleManager&) = delete;

  // --- resources and messages ---
  // With the fixed-size pools disabled: binds the data, then "LHR" goes to
  // AddReference and every other type to AddText. Returns the data (what
  // UnloadResource is given back), or null when none could be bound.
  void* LoadResource(ResourceLoadInfo& info);
  void UnloadResource(std::uint32_t typeID, void* data);
  void AddText(void* data, std::size_t size, const char* name);
  void RemoveText(void* data);
  void AddReference(void* data, std::size_t size);
  void RemoveReference(void* data);
  // iMsgLocalizedTextLoadRequested and iMsgLocalizedTextLoadCompleted count
  // the text streams in flight.
  void HandleEvents(LocaleMessage message);

  bool IsAnyTextLoaded() const { return !m_textData.empty(); }
  // Releases the table array's storage when no table is loaded.
  void Flush();

  // --- lookup and formatting ---
  // Newest table first: the first that holds id gives the text (a char* or
  // a big-endian 16-bit text) and its width.
  bool FindText(std::uint32_t id, const void** text, bool* isWide) const;
  // out = the text of id (16-bit texts narrowed), or empty when missing.
  void GetLocalizedText(std::uint32_t id, String& out) const;
  // Expands the format tags of text (up to its NUL, or up to end when end is
  // not null) into out, with fresh variables or the given ones.
  void GetFormattedText(String& out, const char* text) const;
  void GetFormattedText(FormatVariables& variables, String& out, const char* text, const char* end) const;

  void SetNumericFormatCharacters(std::uint32_t thousandsId, std::uint32_t decimalId, std::uint32_t percentId);
  void SetMoneyFormatCharacters(std::uint32_t prefixId, std::uint32_t suffixId);
  void SetTimeFormatCharacters(std::uint32_t hourMinuteId, std::uint32_t minuteSecondId, std::uint32_t secondsId,
                               std::uint32_t morningId, std::uint32_t eveningId);

  void FormatNumber(int value, String& out);
  void FormatNumber(float value, int decimals, String& out);
  // Groups the digits of the integer text in out.
  void FormatNumber(String& out);
  void FormatPercentage(int value, String& out);
  void FormatPercentage(float value, int decimals, String& out);
  void FormatMoney(int value, String& out);
  void FormatMoney(float value, int decimals, String& out);
  // Groups the integer text in out and adds the money prefix and suffix.
  void FormatMoney(String& out);
  void FormatTimeOfDayHM(unsigned hour, unsigned minute, String& out);
  // 12-hour conversion when both day-half suffixes are set: returns the
  // suffix (or null on the 24-hour clock) and sets pad for one-digit hours of
  // the 24-hour clock.
  const char* AdjustHourOfDay(unsigned& hour, bool& pad);
  void FormatTimeDurationHM(unsigned hours, unsigned minutes, String& out);
  void FormatTimeDurationMS(unsigned minutes, unsigned seconds, String& out);
  void FormatTimeDurationHMS(unsigned hours, unsigned minutes, unsigned seconds, String& out);

  // --- languages ---
  void SetCurrentLanguage(std::uint32_t index);
  std::uint32_t GetCurrentLanguage() const { return m_uCurrentLanguage; }
  std::uint32_t GetNumLanguages() const;
  std::uint32_t GetNumUserSelectableLanguages() const;
  void GetUserSelectableLanguageCode(std::uint32_t i, const char** code, std::uint32_t* index) const;
  // The text language code of entry index, null out of range.
  const char* GetLanguageTextName(std::uint32_t index) const;
  const char* GetProductCode() const;
  const char* GetSkuName() const;
  bool TextLanguageMatchesAudioLanguage() const;

  bool IsInitialized() const { return m_bInitialized; }
  std::int32_t GetNumTextLoadsPending() const { return m_iTextLoadsPending; }
  std::uint32_t GetNumTextData() const { return m_textData.size(); }
  std::uint32_t GetNumTextReferences() const { return m_textReferences.size(); }
  const LanguageTable* GetLanguageTable() const { return m_pLanguageTable; }
  // Flag bits; bit 0 is set when a level starts.
  std::uint32_t GetFlags() const { return m_flags.mFlags; }
  void SetFlags(std::uint32_t flags) { m_flags.mFlags = flags; }

 private:
  void ResolveFormatTag(FormatTag& tag);
  void ResolveNumericFormatCharacters();
  void ResolveMoneyFormatCharacters();
  void ResolveTimeFormatCharacters();

  struct FormatState;
  void FormatSegment(FormatState& state, String& out, const char* text, const char* end, int depth) const;
  void AppendFormattedText(FormatState& state, String& out, std::uint32_t id, int depth) const;

  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  bool m_bInitialized = false;
  LanguageTable* m_pLanguageTable = nullptr;
  Array<TextReference*> m_textReferences;
  Array<TextData*> m_textData;
  std::uint32_t m_uCurrentLanguage = 0;
  void* m_pLocaleDebugMenu = nullptr;
  std::int32_t m_iTextLoadsPending = 0;
  Flags32 m_flags;
  FormatTag m_thousandsSeparator, m_decimalSeparator, m_percentageSuffix;
  FormatTag m_moneyPrefix, m_moneySuffix;
  FormatTag m_hourMinuteSeparator, m_minuteSecondSeparator, m_secondsSuffix, m_morningSuffix, m_eveningSuffix;
};

// The live manager's current language code (null without a manager); the
// font manager's language-name callback.
const char* GetCurrentLanguageName();

}  // namespace TULM::Locale
