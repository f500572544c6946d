// The locale manager's text formatter (format tags, variables, nested
// texts) and its number, money and time formatting.
#include <cstring>

#include "foundation/hash.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/locale/locale_report.h"
#include "foundation/locale/text_data.h"

namespace TULM::Locale {

namespace {

// Tag forms: "#12" expands the text with id 12, "$name" the text whose id is the hash of the name,
// "{x:value}" defines variable x, "{x}" inserts it, and a longer group is formatted in place.
constexpr char g_StringOpenToken = '{';
constexpr char g_StringCloseToken = '}';
constexpr char g_StringHashToken = '#';
constexpr char g_StringNameToken = '$';

// The end of a segment: its NUL, or end when given.
bool AtEnd(const char* p, const char* end) { return (end != nullptr && p >= end) || *p == '\0'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The platform's unsigned decimal conversion (32-bit unsigned long), kept
// inside the segment: leading white space and a sign are accepted, a value
// out of range gives 0xFFFFFFFF. Without digits the result is 0 and *after
// is text.
std::uint32_t ParseUnsigned(const char* text, const char* end, const char** after) {
  const char* s = text;
  while (!AtEnd(s, end) && IsSpace(*s)) ++s;
  bool negative = false;
  if (!AtEnd(s, end) && (*s == '+' || *s == '-')) {
    negative = *s == '-';
    ++s;
  }
  // Handing back the start, not s, returns skipped spaces and a lone sign to the text: for "# x"
  // the id is 0 and " x" is still copied.
  if (AtEnd(s, end) || !IsDigit(*s)) {
    *after = text;
    return 0;
  }
  // 64 bits leave room for one more digit after any value that still fits 32 bits, so the range
  // check can follow the multiplication.
  std::uint64_t value = 0;
  bool overflow = false;
  for (; !AtEnd(s, end) && IsDigit(*s); ++s) {
    // The remaining digits are still consumed, so that *after lands behind the whole number.
    if (overflow) continue;
    value = value * 10 + static_cast<std::uint64_t>(*s - '0');
    overflow = value > 0xFFFFFFFFu;
  }
  *after = s;
  if (overflow) return 0xFFFFFFFFu;
  const auto result = static_cast<std::uint32_t>(value);
  // A minus wraps modulo 2^32, so "-1" gives 0xFFFFFFFF. Overflow was handled before and ignores
  // the sign.
  return negative ? 0u - result : result;
}

// The '}' that closes the group whose inside starts at from, or null when
// the segment ends first.
const char* FindGroupClose(const char* from, const char* end) {
  // Starts at 1 for the brace the caller has already passed. In "a{b}c}d" the count goes to 2,
  // back to 1 at the first '}' and to 0 at the second, which is returned.
  int open = 1;
  for (const char* q = from; !AtEnd(q, end); ++q) {
    if (*q == g_StringOpenToken) {
      ++open;
    } else if (*q == g_StringCloseToken && --open == 0) {
      return q;
    }
  }
  return nullptr;
}

}  // namespace

// --- the formatter ----------------------------------------------------------------

struct LocaleManager::FormatState {
  // A reference, so a definition made inside a nested text stays visible to the rest of the call
  // and to a caller who passed the variables in.
  FormatVariables& variables;
  // Set once a tag of the call went past the nesting limit (reported then).
  bool limitHit = false;
  // Nested texts around the current position.
  int textDepth = 0;

  // True when a nested level at depth may be formatted; reports the first
  // refusal of the call.
  bool Enter(int depth) {
    // The outermost text is depth 0, so level 16 is still formatted and level 17 is refused.
    if (depth <= kMaxFormatDepth) return true;
    if (!limitHit) {
      LocaleReport("formatted text nests deeper than %d levels: the deeper tags expand to nothing\n",
                   kMaxFormatDepth);
      limitHit = true;
    }
    return false;
  }
  // A nested text may be expanded. After the limit was hit, texts inside
  // nested texts are no longer expanded: a text that includes itself more
  // than once would otherwise multiply the work at every level.
  bool EnterText(int depth) {
    // textDepth counts nested texts only, while depth counts groups as well. Tags written in the
    // outermost text, even inside its groups, therefore still expand after the limit was hit.
    if (limitHit && textDepth > 0) return false;
    return Enter(depth);
  }
};

void LocaleManager::GetFormattedText(String& out, const char* text) const {
  FormatVariables variables;
  GetFormattedText(variables, out, text, nullptr);
}

void LocaleManager::GetFormattedText(FormatVariables& variables, String& out, const char* text,
                                     const char* end) const {
  // Emptying out would free a text that lives in its buffer: format a copy.
  if (text != nullptr && out.has_buffer() && text >= out.c_str() && text <= out.c_str() + out.length()) {
    // The copy has its own buffer and its own NUL, so the second call passes the overlap test and
    // needs no end.
    const String copy(text, end != nullptr ? static_cast<std::size_t>(end - text) : std::strlen(text));
    GetFormattedText(variables, out, copy.c_str(), nullptr);
    return;
  }
  out.clear();
  if (text == nullptr) return;
  // One state serves all levels of the call, which is what makes the limit report appear once.
  FormatState state{variables};
  FormatSegment(state, out, text, end, 0);
}

// Looks the text up into a local string and formats it one level deeper, straight into out. The
// local must outlive FormatSegment, which copies runs from it. A missing id yields an empty text
// and adds nothing.
void LocaleManager::AppendFormattedText(FormatState& state, String& out, std::uint32_t id, int depth) const {
  if (!state.EnterText(depth + 1)) return;
  String text;
  GetLocalizedText(id, text);
  ++state.textDepth;
  FormatSegment(state, out, text.c_str(), nullptr, depth + 1);
  --state.textDepth;
}

// Scans once, with run marking the start of plain text not yet copied. Each tag first flushes that
// run, then sets p and run behind itself. For "Hi {n:7}{n}!" it copies "Hi ", defines n as "7",
// inserts it and copies "!" at the end: "Hi 7!".
void LocaleManager::FormatSegment(FormatState& state, String& out, const char* text, const char* end,
                                  int depth) const {
  const char* run = text;
  const char* p = text;
  auto flush = [&] {
    if (p > run) out.append(run, 0, static_cast<std::size_t>(p - run));
  };
  while (!AtEnd(p, end)) {
    const char c = *p;
    // A '$' without a letter behind it, as in "$5", is ordinary text.
    if (c == g_StringNameToken && !AtEnd(p + 1, end) && IsLetter(p[1])) {
      // The name runs to the end of the segment.
      flush();
      // Braces are the way to end a name early: in "{$title} x" the group is formatted as its own
      // segment, so the name is "title" and " x" follows as plain text.
      const char* name = p + 1;
      const char* nameEnd = name;
      while (!AtEnd(nameEnd, end)) ++nameEnd;
      AppendFormattedText(state, out, TULM::Common::HashStringEnd_SDBM(name, nameEnd), depth);
      return;
    }
    if (c == g_StringHashToken) {
      flush();
      const char* after = nullptr;
      const std::uint32_t id = ParseUnsigned(p + 1, end, &after);
      AppendFormattedText(state, out, id, depth);
      // ParseUnsigned never returns a position before p + 1, so the scan moves on even when no
      // digits follow the '#'.
      p = run = after;
      continue;
    }
    if (c == g_StringOpenToken) {
      const char* close = FindGroupClose(p + 1, end);
      if (close == nullptr) {
        // An unclosed '{' is an ordinary character.
        ++p;
        continue;
      }
      flush();
      const char* inside = p + 1;
      const std::size_t length = static_cast<std::size_t>(close - inside);
      // The value is formatted at the moment of definition, so variables inside it are fixed then.
      // The definition itself prints nothing, and "{n:}" gives n an empty value. Past the nesting
      // limit the variable is left as it was.
      if (length >= 2 && inside[1] == ':') {
        if (state.Enter(depth + 1)) {
          String value;
          FormatSegment(state, value, inside + 2, close, depth + 1);
          state.variables.DefineVariable(inside[0], value.c_str());
        }
      } else if (length == 1) {
        // One character between the braces is a variable's name, never text to format.
        state.variables.AppendVariable(inside[0], out);
      } else if (length != 0 && state.Enter(depth + 1)) {
        FormatSegment(state, out, inside, close, depth + 1);
      }
      p = run = close + 1;
      continue;
    }
    ++p;
  }
  flush();
}

// --- format texts -----------------------------------------------------------------

void LocaleManager::ResolveFormatTag(FormatTag& tag) {
  const void* text = nullptr;
  bool wide = false;
  // Emptied first, so a missing or overlong text leaves an empty string, which the formatting
  // methods take as "not set".
  tag.m_szText[0] = '\0';
  if (!FindText(tag.m_uHashID, &text, &wide)) return;
  const std::size_t length = wide ? WideTextLength(text) : std::strlen(static_cast<const char*>(text));
  auto at = [&](std::size_t i) {
    // Only the low byte of a 16-bit unit is kept, as m_szText holds plain chars.
    return wide ? static_cast<char>(WideTextUnit(text, i) & 0xFF) : static_cast<const char*>(text)[i];
  };
  std::size_t first = 0;
  std::size_t count = length;
  // Enclosing brackets are not part of the value: "[ ]" gives a single space and "[]" an empty
  // text.
  if (length >= 2 && at(0) == '[' && at(length - 1) == ']') {
    first = 1;
    count = length - 2;
  }
  // An overlong text is rejected, not cut. At most 11 characters fit in the 12-byte buffer beside
  // the NUL.
  if (count >= FormatTag::kTextSize) return;
  for (std::size_t i = 0; i < count; ++i) tag.m_szText[i] = at(first + i);
  tag.m_szText[count] = '\0';
}

// Looks the texts up on first use and then keeps them until the bit is cleared, by a language
// change or new ids. The bit is set even when a text was missing, so later calls do not search
// again.
void LocaleManager::ResolveNumericFormatCharacters() {
  if ((m_flags.mFlags & kNumericResolved) != 0) return;
  ResolveFormatTag(m_thousandsSeparator);
  ResolveFormatTag(m_decimalSeparator);
  ResolveFormatTag(m_percentageSuffix);
  m_flags.mFlags |= kNumericResolved;
}

void LocaleManager::ResolveMoneyFormatCharacters() {
  if ((m_flags.mFlags & kMoneyResolved) != 0) return;
  ResolveFormatTag(m_moneyPrefix);
  ResolveFormatTag(m_moneySuffix);
  m_flags.mFlags |= kMoneyResolved;
}

void LocaleManager::ResolveTimeFormatCharacters() {
  if ((m_flags.mFlags & kTimeResolved) != 0) return;
  ResolveFormatTag(m_hourMinuteSeparator);
  ResolveFormatTag(m_minuteSecondSeparator);
  ResolveFormatTag(m_secondsSuffix);
  ResolveFormatTag(m_morningSuffix);
  ResolveFormatTag(m_eveningSuffix);
  m_flags.mFlags |= kTimeResolved;
}

void LocaleManager::SetNumericFormatCharacters(std::uint32_t thousandsId, std::uint32_t decimalId,
                                               std::uint32_t percentId) {
  m_thousandsSeparator.m_uHashID = thousandsId;
  m_decimalSeparator.m_uHashID = decimalId;
  m_percentageSuffix.m_uHashID = percentId;
  // Only the ids are stored here; the lookup waits for the next formatting call, so the tables
  // need not be loaded yet.
  m_flags.mFlags &= ~kNumericResolved;
}

void LocaleManager::SetMoneyFormatCharacters(std::uint32_t prefixId, std::uint32_t suffixId) {
  m_moneyPrefix.m_uHashID = prefixId;
  m_moneySuffix.m_uHashID = suffixId;
  m_flags.mFlags &= ~kMoneyResolved;
}

void LocaleManager::SetTimeFormatCharacters(std::uint32_t hourMinuteId, std::uint32_t minuteSecondId,
                                            std::uint32_t secondsId, std::uint32_t morningId,
                                            std::uint32_t eveningId) {
  m_hourMinuteSeparator.m_uHashID = hourMinuteId;
  m_minuteSecondSeparator.m_uHashID = minuteSecondId;
  m_secondsSuffix.m_uHashID = secondsId;
  m_morningSuffix.m_uHashID = morningId;
  m_eveningSuffix.m_uHashID = eveningId;
  m_flags.mFlags &= ~kTimeResolved;
}

// --- numbers ----------------------------------------------------------------------

void LocaleManager::FormatNumber(String& out) {
  // Expects plain digits with an optional leading '-', since every other character counts as a
  // digit. For "-1234567" length is 8 and digits is 7, so a "," goes in at 5 and then at 2, giving
  // "-1,234,567". Working from the right keeps the smaller positions valid, and (digits - 1) / 3
  // avoids a separator in front of "123".
  ResolveNumericFormatCharacters();
  const char* separator = m_thousandsSeparator.m_szText;
  const std::size_t separatorLength = std::strlen(separator);
  if (separatorLength == 0 || out.empty()) return;
  const int length = out.length();
  const int digits = length - (out[0] == '-' ? 1 : 0);
  if (digits < 1) return;
  // Positions are counted on the text before any insertion, right to left.
  for (int k = 1; k <= (digits - 1) / 3; ++k)
    out.insert(static_cast<std::size_t>(length - 3 * k), separator, 0, separatorLength);
}

void LocaleManager::FormatNumber(int value, String& out) {
  ResolveNumericFormatCharacters();
  out.format("%d", value);
  FormatNumber(out);
}

void LocaleManager::FormatNumber(float value, int decimals, String& out) {
  ResolveNumericFormatCharacters();
  String text;
  // "%f" gives six decimals. With decimals = 2, "," and ".", 1234.5 becomes "1234.500000", is
  // split into "1234" and "50" and ends as "1,234.50"; more than six decimals are filled with
  // zeros.
  text.format("%f", static_cast<double>(value));
  const char* point = std::strchr(text.c_str(), '.');
  // Infinities and NaN print without a point.
  if (point == nullptr) {
    out.assign(text);
    FormatNumber(out);
    return;
  }
  const std::size_t integerLength = static_cast<std::size_t>(point - text.c_str());
  String fraction(point + 1);
  // Truncated or padded with '0', never rounded.
  fraction.resize(decimals > 0 ? static_cast<std::size_t>(decimals) : 0, '0');
  // The sign travels with the integer part, so -0.5 keeps its minus as "-0". The fraction is
  // appended only after grouping, which would otherwise count its characters as digits.
  out.assign(text.c_str(), integerLength);
  FormatNumber(out);
  // With decimals at 0 or below, the separator is dropped together with the fraction.
  if (!fraction.empty()) {
    out.append(m_decimalSeparator.m_szText);
    out.append(fraction);
  }
}

void LocaleManager::FormatPercentage(int value, String& out) {
  FormatNumber(value, out);
  // FormatNumber has already resolved the suffix, which shares the numeric bit. The value is not
  // scaled: 50 with suffix "%" gives "50%".
  out.append(m_percentageSuffix.m_szText);
}

void LocaleManager::FormatPercentage(float value, int decimals, String& out) {
  FormatNumber(value, decimals, out);
  out.append(m_percentageSuffix.m_szText);
}

namespace {
// Must run after grouping, because FormatNumber would count the prefix and suffix as digits. The
// prefix goes in front of any minus sign.
void AddMoneyTexts(String& out, const char* prefix, const char* suffix) {
  out.insert(0, prefix, 0, std::strlen(prefix));
  out.append(suffix);
}
}  // namespace

void LocaleManager::FormatMoney(int value, String& out) {
  ResolveMoneyFormatCharacters();
  FormatNumber(value, out);
  AddMoneyTexts(out, m_moneyPrefix.m_szText, m_moneySuffix.m_szText);
}

void LocaleManager::FormatMoney(float value, int decimals, String& out) {
  ResolveMoneyFormatCharacters();
  FormatNumber(value, decimals, out);
  AddMoneyTexts(out, m_moneyPrefix.m_szText, m_moneySuffix.m_szText);
}

// out must hold an ungrouped integer without money texts, as both are added here.
void LocaleManager::FormatMoney(String& out) {
  ResolveMoneyFormatCharacters();
  FormatNumber(out);
  AddMoneyTexts(out, m_moneyPrefix.m_szText, m_moneySuffix.m_szText);
}

// --- times ------------------------------------------------------------------------

const char* LocaleManager::AdjustHourOfDay(unsigned& hour, bool& pad) {
  ResolveTimeFormatCharacters();
  // Either suffix being empty selects the 24-hour clock: the hour stays as it is and only the
  // padding is decided.
  if (m_morningSuffix.m_szText[0] == '\0' || m_eveningSuffix.m_szText[0] == '\0') {
    pad = hour < 10;
    return nullptr;
  }
  pad = false;
  // Chosen before the hour is changed, since 1 and 13 look alike afterwards. Hour 0 becomes 12
  // with the morning suffix, 12 stays 12 with the evening one, 13 becomes 1 in the evening, and 24
  // becomes 12 in the morning.
  const char* suffix = (hour < 12 || hour == 24) ? m_morningSuffix.m_szText : m_eveningSuffix.m_szText;
  if (hour > 12)
    hour -= 12;
  else if (hour == 0)
    hour = 12;
  // Points into the manager's own tag, whose contents change when the time texts are resolved
  // again.
  return suffix;
}

void LocaleManager::FormatTimeOfDayHM(unsigned hour, unsigned minute, String& out) {
  bool pad = false;
  const char* suffix = AdjustHourOfDay(hour, pad);
  FormatTimeDurationHM(hour, minute, out);
  if (suffix != nullptr) out.append(suffix);
  // The duration format prints hours without padding, so the zero is added here: 9 and 5 with ":"
  // give "09:05".
  if (pad) out.insert(0, "0", 0, 1);
}

void LocaleManager::FormatTimeDurationHM(unsigned hours, unsigned minutes, String& out) {
  ResolveTimeFormatCharacters();
  // Only the minutes are padded, and nothing carries over: 75 minutes print as 75, so callers
  // split their time first.
  out.format("%u%s%02u", hours, m_hourMinuteSeparator.m_szText, minutes);
}

void LocaleManager::FormatTimeDurationMS(unsigned minutes, unsigned seconds, String& out) {
  ResolveTimeFormatCharacters();
  out.format("%u%s%02u%s", minutes, m_minuteSecondSeparator.m_szText, seconds, m_secondsSuffix.m_szText);
}

void LocaleManager::FormatTimeDurationHMS(unsigned hours, unsigned minutes, unsigned seconds, String& out) {
  // Must come first: it overwrites out and resolves the time texts that the append then uses. With
  // ":" for both separators and no suffix, 1, 2, 3 gives "1:02:03".
  FormatTimeDurationHM(hours, minutes, out);
  out.format_append("%s%02u%s", m_minuteSecondSeparator.m_szText, seconds, m_secondsSuffix.m_szText);
}

}  // namespace TULM::Locale
