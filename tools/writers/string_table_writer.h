#pragma once
// Writers of the localised text formats: hashed string tables "LH2" (8-bit
// or 16-bit strings, with or without a language-code table), text
// references "LHR", the language table text and text-overlay (subtitle)
// files. The layouts come from foundation/locale/locale_format.h.
//
// The layout functions are inline so that tests of any subsystem can build
// these files in memory; writing sample files to a folder is in
// string_table_writer.cpp.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/endian.h"
#include "foundation/locale/locale_format.h"

namespace quillmoor::writers {

// One text id with its string in every language, in column order. Narrow
// tables use `texts`, wide tables `wideTexts` (native units, written
// big-endian).
struct StringTableEntry {
  std::uint32_t id = 0;
  std::vector<std::string> texts;
  std::vector<std::u16string> wideTexts;
};

struct StringTableContents {
  bool wide = false;
  std::uint32_t versionNumber = TULM::Locale::Format::VERSION_NUMBER_CURRENT;
  std::uint32_t numLanguages = 1;
  // One code per column (at most 8 characters each), or none for a table
  // without a code table.
  std::vector<std::string> languageCodes;
  std::vector<StringTableEntry> entries;  // sorted by the writer
};

namespace string_table_detail {

inline bool Fail(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
  return false;
}

inline void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  KZ::Endian::big_put(out.data() + at, value, 4);
}

}  // namespace string_table_detail

// Lays the table out: header, ids (ascending), the offset tables one
// language after another, the code table, then the strings (16-bit ones on
// even offsets). Fails, with a message, on duplicate ids, an entry without
// a string for every language, a string holding a 0, a code longer than 8
// characters or a code count other than the language count.
inline bool BuildStringTable(const StringTableContents& contents, std::vector<std::uint8_t>* out, std::string* error) {
  namespace F = TULM::Locale::Format;
  using string_table_detail::Fail;
  using string_table_detail::Put32;
  const std::size_t numLanguages = contents.numLanguages;
  if (!contents.languageCodes.empty() && contents.languageCodes.size() != numLanguages)
    return Fail(error, "the table has " + std::to_string(numLanguages) + " languages but " +
                           std::to_string(contents.languageCodes.size()) + " codes");
  for (const std::string& code : contents.languageCodes) {
    if (code.size() > F::LANGUAGE_CODE_ENTRY_SIZE || code.find('\0') != std::string::npos)
      return Fail(error, "language code \"" + code + "\" does not fit 8 bytes");
  }
  std::vector<const StringTableEntry*> sorted;
  for (const StringTableEntry& e : contents.entries) {
    const std::size_t have = contents.wide ? e.wideTexts.size() : e.texts.size();
    if (have != numLanguages)
      return Fail(error, "text " + std::to_string(e.id) + " has " + std::to_string(have) + " strings for " +
                             std::to_string(numLanguages) + " languages");
    for (std::size_t l = 0; l < numLanguages; ++l) {
      const bool zero = contents.wide ? e.wideTexts[l].find(u'\0') != std::u16string::npos
                                  : e.texts[l].find('\0') != std::string::npos;
      if (zero) return Fail(error, "a string of text " + std::to_string(e.id) + " holds a 0");
    }
    sorted.push_back(&e);
  }
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->id < b->id; });
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i]->id == sorted[i - 1]->id) return Fail(error, "text id " + std::to_string(sorted[i]->id) + " twice");
  }

  const std::size_t numStrings = sorted.size();
  const std::size_t tablesAt = F::kLh2HeaderSize + F::kLh2HashIdSize * numStrings;
  const std::size_t codesAt = tablesAt + F::kLh2OffsetSize * numStrings * numLanguages;
  std::size_t at = codesAt + (contents.languageCodes.empty() ? 0 : F::LANGUAGE_CODE_ENTRY_SIZE * numLanguages);
  std::vector<std::uint8_t> bytes(at, 0);
  for (std::size_t l = 0; l < numLanguages; ++l) {
    for (std::size_t k = 0; k < numStrings; ++k) {
      if (contents.wide) {
        if (bytes.size() % 2 != 0) bytes.push_back(0);
        Put32(bytes, tablesAt + F::kLh2OffsetSize * (l * numStrings + k), static_cast<std::uint32_t>(bytes.size()));
        for (char16_t unit : sorted[k]->wideTexts[l]) {
          bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
          bytes.push_back(static_cast<std::uint8_t>(unit));
        }
        bytes.push_back(0);
        bytes.push_back(0);
      } else {
        Put32(bytes, tablesAt + F::kLh2OffsetSize * (l * numStrings + k), static_cast<std::uint32_t>(bytes.size()));
        bytes.insert(bytes.end(), sorted[k]->texts[l].begin(), sorted[k]->texts[l].end());
        bytes.push_back(0);
      }
    }
  }
  while (bytes.size() % 4 != 0) bytes.push_back(0);
  if (bytes.size() > 0xFFFFFFFFu) return Fail(error, "the table does not fit 32-bit offsets");

  Put32(bytes, F::kLh2ChunkIdOffset, F::TAMSELHASHO2_CHUNKID);
  Put32(bytes, F::kLh2FileSizeOffset, static_cast<std::uint32_t>(bytes.size()));
  Put32(bytes, F::kLh2VersionOffset,
        (contents.versionNumber & ~F::VERSION_WIDE_CHAR_BIT) | (contents.wide ? F::VERSION_WIDE_CHAR_BIT : 0));
  Put32(bytes, F::kLh2LanguageCodesOffset,
        contents.languageCodes.empty() ? 0 : static_cast<std::uint32_t>(codesAt));
  Put32(bytes, F::kLh2NumStringsOffset, static_cast<std::uint32_t>(numStrings));
  Put32(bytes, F::kLh2NumLanguagesOffset, static_cast<std::uint32_t>(numLanguages));
  // Bytes 24 to 31 (the id and offset pointers) are set by the reader.
  for (std::size_t k = 0; k < numStrings; ++k) Put32(bytes, F::kLh2HeaderSize + F::kLh2HashIdSize * k, sorted[k]->id);
  for (std::size_t l = 0; l < contents.languageCodes.size(); ++l) {
    const std::string& code = contents.languageCodes[l];
    std::copy(code.begin(), code.end(), bytes.begin() + static_cast<std::ptrdiff_t>(codesAt + F::LANGUAGE_CODE_ENTRY_SIZE * l));
  }
  *out = std::move(bytes);
  return true;
}

// One entry of a text reference.
struct TextReferenceEntry {
  std::string language;
  std::string streamName;
  std::string streamId;
};

// Lines ended by CR LF: the header line, then three lines per entry. The
// text ends with a line end, whose last byte the reader overwrites.
inline bool BuildTextReference(const std::string& headerLine, const std::vector<TextReferenceEntry>& entries,
                               std::string* out, std::string* error) {
  using string_table_detail::Fail;
  auto bad = [](const std::string& s) { return s.empty() || s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; };
  if (bad(headerLine)) return Fail(error, "the header line must be a non-empty single line");
  std::string text = headerLine + "\r\n";
  for (const TextReferenceEntry& e : entries) {
    if (bad(e.language) || bad(e.streamName) || bad(e.streamId))
      return Fail(error, "text reference entry \"" + e.language + "\" has an empty or multi-line field");
    text += e.language + "\r\n" + e.streamName + "\r\n" + e.streamId + "\r\n";
  }
  *out = std::move(text);
  return true;
}

// One language of the language table.
struct LanguageTableEntry {
  std::string textLanguage;
  std::string audioLanguage;
  std::string debugName;
  bool userSelectable = true;
  std::string audioSubDir;  // empty: "(none)"
};

struct LanguageTableContents {
  int version = TULM::Locale::Format::kLanguageTableVersion;
  std::string productCode;
  std::string skuName;
  std::string npCommunicationId;
  std::string npCommerceId;
  std::vector<LanguageTableEntry> languages;
};

// The header lines and five lines per language, ended by CR LF.
inline bool BuildLanguageTable(const LanguageTableContents& contents, std::string* out, std::string* error) {
  using string_table_detail::Fail;
  auto bad = [](const std::string& s) { return s.empty() || s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; };
  std::string text = std::to_string(contents.version) + "\r\n";
  for (const std::string* line : {&contents.productCode, &contents.skuName, &contents.npCommunicationId, &contents.npCommerceId}) {
    if (bad(*line)) return Fail(error, "language table header lines must be non-empty single lines");
    text += *line + "\r\n";
  }
  for (const LanguageTableEntry& e : contents.languages) {
    const std::string subDir = e.audioSubDir.empty() ? TULM::Locale::Format::kNoAudioSubdir : e.audioSubDir;
    if (bad(e.textLanguage) || bad(e.audioLanguage) || bad(e.debugName) || bad(subDir))
      return Fail(error, "language \"" + e.textLanguage + "\" has an empty or multi-line field");
    text += e.textLanguage + "\r\n" + e.audioLanguage + "\r\n" + e.debugName + "\r\n" + (e.userSelectable ? "1" : "0") +
            "\r\n" + subDir + "\r\n";
  }
  *out = std::move(text);
  return true;
}

// The sources of the sample disc's text reference and language table, in
// the tools' description words (description_words.h, '#' comments):
//   text reference:  one line per entry, LANGUAGE "STREAM" "ID"
//   language table:  product "TEXT", sku "TEXT", communication "TEXT",
//                    commerce "TEXT" (each once), then one line per language
//                    language "TEXT" "AUDIO" "NAME" selectable|hidden "SUBDIR"|none
// Each fails with "line N: message" on a line of another shape; the language
// table also when a header line is missing or given twice.
bool ParseTextReferenceDescription(std::string_view text, std::vector<TextReferenceEntry>* out, std::string* error);
bool ParseLanguageTableDescription(std::string_view text, LanguageTableContents* out, std::string* error);

// One title or subtitle.
struct TextOverlayEntry {
  std::uint32_t hashId = 0;
  std::uint32_t startTimeMs = 0;
  std::uint32_t durationMs = 0;
  std::int32_t userData = 0;
};

// Header, titles, subtitles; 16 bytes each, big-endian.
// chunkId: kSubtitleBlockChunkID for a block in a sound stream's user data.
inline std::vector<std::uint8_t> BuildTextOverlay(
    const std::vector<TextOverlayEntry>& titles, const std::vector<TextOverlayEntry>& subtitles,
    std::uint32_t chunkId = TULM::Locale::Format::kTextOverlayChunkID) {
  namespace F = TULM::Locale::Format;
  using string_table_detail::Put32;
  std::vector<std::uint8_t> bytes(F::kOverlayHeaderSize + F::kOverlayEntrySize * (titles.size() + subtitles.size()), 0);
  Put32(bytes, F::kOverlayChunkIdOffset, chunkId);
  Put32(bytes, F::kOverlayFileSizeOffset, static_cast<std::uint32_t>(bytes.size()));
  Put32(bytes, F::kOverlayNumTitlesOffset, static_cast<std::uint32_t>(titles.size()));
  Put32(bytes, F::kOverlayNumSubtitlesOffset, static_cast<std::uint32_t>(subtitles.size()));
  std::size_t at = F::kOverlayHeaderSize;
  for (const auto* list : {&titles, &subtitles}) {
    for (const TextOverlayEntry& e : *list) {
      Put32(bytes, at + F::kOverlayEntryHashIdOffset, e.hashId);
      Put32(bytes, at + F::kOverlayEntryStartOffset, e.startTimeMs);
      Put32(bytes, at + F::kOverlayEntryDurationOffset, e.durationMs);
      Put32(bytes, at + F::kOverlayEntryUserDataOffset, static_cast<std::uint32_t>(e.userData));
      at += F::kOverlayEntrySize;
    }
  }
  return bytes;
}

// A text's id: the name hash of KEY, or "0x" and eight hex digits for the id
// itself, for texts the game asks for by id rather than by name.
std::uint32_t TextKeyId(const std::string& key);

// A text-overlay description: lines "title KEY START DURATION" and
// "subtitle KEY START DURATION" (milliseconds), each list in file order; KEY
// is a text's name, or "0x" and eight hex digits for its id. Fails with
// "line N: message" on a line of another shape.
bool ParseTextOverlayDescription(std::string_view text, std::vector<TextOverlayEntry>* titles,
                                 std::vector<TextOverlayEntry>* subtitles, std::string* error);

// Writes one sample file of each format (narrow and wide tables, a table
// without codes, an empty table, a text reference, a language table and a
// text-overlay file) into dir, which must exist. False, with a message,
// when a file cannot be written.
bool WriteStringSamples(const std::string& dir, std::vector<std::string>* written, std::string* error);

}  // namespace quillmoor::writers
