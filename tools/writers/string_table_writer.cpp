/*
 * Reads text descriptions of text references, text overlays and language tables into structs, and
 * writes a set of sample files. Each parser collects into local variables and hands them over only
 * once the whole text has passed, so a failed parse leaves the caller's result as it was. The
 * sample writer does not go through the parsers: it fills the structs in code, has the builders
 * turn them into bytes and saves one file after another.
 */
#include "string_table_writer.h"

#include <cstdio>

#include "description_words.h"
#include "foundation/hash.h"

namespace quillmoor::writers {

namespace {

bool WriteBytes(const std::string& path, const void* data, std::size_t size, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return string_table_detail::Fail(error, "cannot create " + path);
  const bool ok = std::fwrite(data, 1, size, f) == size;
  // Runs even after a short write so that the handle is released. Its result counts as well,
  // because buffered bytes may fail to reach the disk only at this point.
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) return string_table_detail::Fail(error, "cannot write " + path);
  return true;
}

}  // namespace

bool ParseTextReferenceDescription(std::string_view text, std::vector<TextReferenceEntry>* out, std::string* error) {
  std::vector<TextReferenceEntry> entries;
  int line = 0;
  const bool read = ForEachDescriptionLine(
      text, &line,
      [&](const std::vector<DescriptionToken>& w, std::string* e) {
        // Quoting is part of the format: the language must be bare and the stream and id quoted,
        // so a bare id is refused. Repeated languages are kept in the order given.
        if (w.size() != 3 || w[0].quoted || !w[1].quoted || !w[2].quoted) {
          *e = "an entry is LANGUAGE \"STREAM\" \"ID\"";
          return false;
        }
        entries.push_back({w[0].text, w[1].text, w[2].text});
        return true;
      },
      error);
  if (!read) return false;
  *out = std::move(entries);
  return true;
}

std::uint32_t TextKeyId(const std::string& key) {
  // Only 0x with exactly eight hex digits is a literal id: "0x0000000C" gives 12, while "0x12" is
  // hashed like any other key. The digit check also keeps stoul from throwing, since eight hex
  // digits fit an unsigned long.
  if (key.size() == 10 && key.compare(0, 2, "0x") == 0 &&
      key.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos)
    return static_cast<std::uint32_t>(std::stoul(key.substr(2), nullptr, 16));
  return TULM::Common::HashString_SDBM(key.c_str());
}

bool ParseTextOverlayDescription(std::string_view text, std::vector<TextOverlayEntry>* titles,
                                 std::vector<TextOverlayEntry>* subtitles, std::string* error) {
  std::vector<TextOverlayEntry> t, s;
  int line = 0;
  const bool read = ForEachDescriptionLine(
      text, &line,
      [&](const std::vector<DescriptionToken>& w, std::string* e) {
        TextOverlayEntry entry;
        // "subtitle GREETING 500 1500" goes to the second list with start 500 and duration 1500.
        // Entries keep their line order; times are neither sorted nor checked for overlap.
        if (w.size() != 4 || (w[0].text != "title" && w[0].text != "subtitle") || w[1].text.empty() ||
            !ParseDescriptionU32(w[2].text, &entry.startTimeMs) || !ParseDescriptionU32(w[3].text, &entry.durationMs)) {
          *e = "a line is title|subtitle KEY START DURATION";
          return false;
        }
        entry.hashId = TextKeyId(w[1].text);
        (w[0].text == "title" ? t : s).push_back(entry);
        return true;
      },
      error);
  if (!read) return false;
  *titles = std::move(t);
  *subtitles = std::move(s);
  return true;
}

bool ParseLanguageTableDescription(std::string_view text, LanguageTableContents* out, std::string* error) {
  LanguageTableContents table;
  // Tracks lines rather than values, so product "" counts as given, while a second product line is
  // refused.
  bool seen[4] = {};
  int line = 0;
  const bool read = ForEachDescriptionLine(
      text, &line,
      [&](const std::vector<DescriptionToken>& w, std::string* e) {
        // The order must match `fields`, because h indexes both, and the list used after the read,
        // because `seen` is indexed the same way.
        static const char* const kHeader[4] = {"product", "sku", "communication", "commerce"};
        std::string* const fields[4] = {&table.productCode, &table.skuName, &table.npCommunicationId,
                                        &table.npCommerceId};
        for (int h = 0; h < 4; ++h) {
          if (w[0].quoted || w[0].text != kHeader[h]) continue;
          if (w.size() != 2 || !w[1].quoted) {
            *e = std::string(kHeader[h]);
            e->append(" takes one \"text\"");
            return false;
          }
          if (seen[h]) {
            *e = std::string(kHeader[h]);
            e->append(" given twice");
            return false;
          }
          seen[h] = true;
          *fields[h] = w[1].text;
          return true;
        }
        const bool shape = w.size() == 6 && !w[0].quoted && w[0].text == "language" && w[1].quoted && w[2].quoted &&
                           w[3].quoted && !w[4].quoted && (w[4].text == "selectable" || w[4].text == "hidden") &&
                           (w[5].quoted || w[5].text == "none");
        if (!shape) {
          *e = "a language is language \"TEXT\" \"AUDIO\" \"NAME\" selectable|hidden \"SUBDIR\"|none";
          return false;
        }
        LanguageTableEntry entry;
        entry.textLanguage = w[1].text;
        entry.audioLanguage = w[2].text;
        entry.debugName = w[3].text;
        entry.userSelectable = w[4].text == "selectable";
        // Quotes decide here: "none" in quotes is a folder of that name, while a bare none leaves
        // audioSubDir at its default.
        if (w[5].quoted) entry.audioSubDir = w[5].text;
        table.languages.push_back(std::move(entry));
        return true;
      },
      error);
  if (!read) return false;
  // A missing header line shows only at the end of the text, so the message names the word instead
  // of a line. A table without languages passes.
  for (int h = 0; h < 4; ++h) {
    if (!seen[h]) {
      static const char* const kHeader[4] = {"product", "sku", "communication", "commerce"};
      std::string message = "the language table has no ";
      message.append(kHeader[h]).append(" line");
      return string_table_detail::Fail(error, std::move(message));
    }
  }
  *out = std::move(table);
  return true;
}

// Stops at the first failure; files saved earlier stay on disk and, if `written` is given, are
// appended to it. The folder must already exist, since fopen does not create one. An empty `dir`
// means the current directory.
bool WriteStringSamples(const std::string& dir, std::vector<std::string>* written, std::string* error) {
  const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  auto save = [&](const std::string& name, const void* data, std::size_t size) {
    if (!WriteBytes(base + name, data, size, error)) return false;
    if (written != nullptr) written->push_back(base + name);
    return true;
  };

  // Narrow entries fill the first text list and wide ones the second, with one text per language
  // in either case. The escape \xF6 ends before the "l" because that is not a hex digit, so it
  // yields a single byte.
  StringTableContents narrow;
  narrow.numLanguages = 3;
  narrow.languageCodes = {"en", "fr", "de"};
  narrow.entries = {
      {TULM::Common::HashString_SDBM("GREETING"), {"Hello", "Bonjour", "Hallo"}, {}},
      {TULM::Common::HashString_SDBM("FAREWELL"), {"Goodbye", "Au revoir", "Auf Wiedersehen"}, {}},
      {12, {"twelve", "douze", "zw\xF6lf"}, {}},
      {0xFFFFFFFFu, {"last", "dernier", "letzter"}, {}},
  };
  StringTableContents wide;
  wide.wide = true;
  wide.numLanguages = 2;
  wide.languageCodes = {"en", "ja"};
  wide.entries = {
      {TULM::Common::HashString_SDBM("GREETING"), {}, {u"Hello", u"\u3053\u3093\u306B\u3061\u306F"}},
      {7, {}, {u"seven", u"\u4E03"}},
  };
  // This table has two languages but no codes; the next has a code but no entries.
  StringTableContents noCodes;
  noCodes.numLanguages = 2;
  noCodes.entries = {{1, {"one", "eins"}, {}}, {2, {"two", "zwei"}, {}}};
  StringTableContents empty;
  empty.numLanguages = 1;
  empty.languageCodes = {"en"};

  const std::pair<const char*, const StringTableContents*> tables[] = {
      {"narrow.lh2", &narrow}, {"wide.lh2", &wide}, {"no_codes.lh2", &noCodes}, {"empty.lh2", &empty}};
  for (const auto& [name, contents] : tables) {
    std::vector<std::uint8_t> bytes;
    if (!BuildStringTable(*contents, &bytes, error) || !save(name, bytes.data(), bytes.size())) return false;
  }

  std::string reference;
  if (!BuildTextReference("text reference",
                          {{"en", "text\\english.str", "0x1234ABCD"}, {"fr", "text\\french.str", "0x5678EF01"}},
                          &reference, error) ||
      !save("sample.lhr", reference.data(), reference.size()))
    return false;

  LanguageTableContents table;
  table.productCode = "QMR01";
  table.skuName = "Europe";
  table.npCommunicationId = "NPWR00000";
  table.npCommerceId = "NPCM00000";
  table.languages = {{"en", "en", "English", true, "english"},
                     {"fr", "en", "French", true, ""},
                     {"dbg", "en", "Debug", false, ""}};
  std::string tableText;
  if (!BuildLanguageTable(table, &tableText, error) || !save("localetable.txt", tableText.data(), tableText.size()))
    return false;

  // The title spans 0 to 3000 ms and the subtitles 500 to 2000 and 2500 to 3700, so the last one
  // outlasts the title. The builder returns its bytes directly, which leaves only the save to
  // report an error.
  const std::vector<std::uint8_t> overlay =
      BuildTextOverlay({{TULM::Common::HashString_SDBM("TITLE_MAIN"), 0, 3000, 1}},
                       {{TULM::Common::HashString_SDBM("GREETING"), 500, 1500, 0}, {TULM::Common::HashString_SDBM("FAREWELL"), 2500, 1200, -1}});
  return save("sample.tov", overlay.data(), overlay.size());
}

}  // namespace quillmoor::writers
