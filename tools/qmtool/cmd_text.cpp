// qmtool text: `text dump FILE` prints a localised string table (LH2: its
// ids and strings, column by column), a text reference (LHR), a language
// table or a text-overlay file through the system's own readers;
// `text sample DIR` writes one sample file of each format;
// `text subtitle-seeds DIR` writes inputs of the subtitle page fuzzer
// (lines with timing marks, widows, spaces, tiny boxes).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "foundation/locale/language_table.h"
#include "foundation/locale/locale_format.h"
#include "foundation/locale/locale_report.h"
#include "foundation/locale/tamsel_hasho2_file.h"
#include "foundation/locale/text_data.h"
#include "foundation/locale/text_overlay_file.h"
#include "foundation/locale/text_reference.h"
#include "qmtool/command.h"
#include "writers/string_table_writer.h"
#include "writers/subtitle_seed_writer.h"

namespace {

namespace F = TULM::Locale::Format;
using namespace TULM::Locale;

constexpr const char* kCmd = "text";
constexpr const char* kUsage =
    "usage: qmtool text dump FILE | qmtool text sample DIR | qmtool text subtitle-seeds DIR\n"
    "  FILE: a string table (.lh2), a text reference (.lhr), a language table (.txt) or a\n"
    "        text-overlay file (.tov); other names are recognised by their chunk id";

// Blocks from malloc, for the readers' small arrays.
class MallocAllocator : public KZ::Allocator::IAllocator {
 public:
  // malloc(0) may return null even when memory is left. Asking for one byte instead keeps null as
  // a sign of failure.
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override { return std::malloc(size == 0 ? 1 : size); }
  void Free(void* p, std::size_t) override { std::free(p); }
  // The count is a constant because the allocator isn't owned through references: the dump
  // functions keep it on their stack, and it goes away with their scope.
  int AddRef() override { return 1; }
  int Release() override { return 1; }
};

// Reports go to stderr so that they don't mix with the dump on stdout. No newline is added, so a
// message has to bring its own.
void ReportToStderr(const char* message) { std::fprintf(stderr, "qmtool text: %s", message); }

// Ignores ASCII case in s but not in suffix, so suffix must be given in lower case: "A.LH2" ends
// with ".lh2", but nothing would match ".LH2".
bool EndsWith(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[s.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// The file in 4-byte aligned storage (the readers use images in place, as
// loaded resources are); the byte count in size.
bool ReadAligned(const char* path, std::vector<std::uint32_t>* words, std::size_t* size) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return false;
  // One word more than the whole words in the file, which covers a partial last word and leaves at
  // least one zero byte after the data. 10 bytes give 3 words with 2 zero bytes behind, 8 bytes
  // give 3 words with 4. An empty file still gets one word, so data() is not null.
  words->assign(bytes.size() / 4 + 1, 0);
  // An empty vector may return a null data(), which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(words->data(), bytes.data(), bytes.size());
  *size = bytes.size();
  return true;
}

// Prints bytes, not characters: whatever lies outside 0x20 to 0x7E becomes a hex escape, so a
// UTF-8 é shows as \xC3\xA9. Reading through unsigned char keeps bytes from 0x80 up from turning
// negative, which would upset the comparisons and the %02X output. text must not be null.
void PrintNarrow(const char* text) {
  std::putchar('"');
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p == '"' || *p == '\\') {
      std::printf("\\%c", *p);
    } else if (*p < 0x20 || *p >= 0x7F) {
      std::printf("\\x%02X", *p);
    } else {
      std::putchar(*p);
    }
  }
  std::putchar('"');
}

// 16-bit units as UTF-8 (surrogates and controls escaped).
void PrintWide(const void* text) {
  std::putchar('"');
  // There is no length to go by; the loop ends at the first zero unit, so the text must be
  // terminated.
  for (std::size_t i = 0;; ++i) {
    const std::uint16_t u = WideTextUnit(text, i);
    if (u == 0) break;
    if (u == '"' || u == '\\') {
      std::printf("\\%c", static_cast<char>(u));
    } else if (u < 0x20 || u == 0x7F || (u >= 0xD800 && u <= 0xDFFF)) {
      std::printf("\\u%04X", u);
    } else if (u < 0x80) {
      // From here the unit is split into 6-bit groups, lowest last. U+00E9 takes the two-byte form
      // C3 A9, and U+20AC the three-byte form E2 82 AC.
      std::putchar(static_cast<char>(u));
    } else if (u < 0x800) {
      std::printf("%c%c", 0xC0 | (u >> 6), 0x80 | (u & 0x3F));
    } else {
      std::printf("%c%c%c", 0xE0 | (u >> 12), 0x80 | ((u >> 6) & 0x3F), 0x80 | (u & 0x3F));
    }
  }
  std::putchar('"');
}

int DumpStringTable(const char* path, std::vector<std::uint32_t>& words, std::size_t size) {
  char error[200];
  // Run ahead of Init because it supplies a reason for the message; a null from Init carries none.
  if (!TamselHasho2_File::Validate(words.data(), size, error, sizeof error))
    return qmtool::Fail(kCmd, "%s: not a usable string table: %s", path, error);
  bool wide = false;
  // Init also reports the width of the strings in wide, which later decides how the untyped
  // pointer from GetTextByIndex is read.
  TamselHasho2_File* file = TamselHasho2_File::Init(words.data(), size, &wide);
  if (file == nullptr) return qmtool::Fail(kCmd, "%s: not a usable string table", path);
  const std::uint32_t version = KZ::Endian::big_get(reinterpret_cast<const unsigned char*>(words.data()) + 8, 4);
  std::printf("string table %s: %zu bytes, version 0x%08X, %s strings, %u ids, %u languages\n", path, size, version,
              wide ? "16-bit" : "8-bit", file->GetNumStrings(), file->GetNumLanguages());
  // Without strings and without a code table nothing bounds the language
  // count by the file size, and every column is empty.
  char probe[F::LANGUAGE_CODE_ENTRY_SIZE + 1];
  // Asking for the code of language 0 serves as the test for a code table. Stopping here counts as
  // success, as the summary line has already been printed.
  if (file->GetNumStrings() == 0 && !file->GetLanguageCode(0, probe)) return 0;
  for (std::uint32_t column = 0; column < file->GetNumLanguages(); ++column) {
    char code[F::LANGUAGE_CODE_ENTRY_SIZE + 1];
    if (file->GetLanguageCode(column, code)) {
      std::printf("language %u: ", column);
      PrintNarrow(code);
      std::printf("\n");
    } else {
      std::printf("language %u (no code table)\n", column);
    }
    // Selects the column for the GetTextByIndex calls below, which take no language themselves. It
    // must come before the inner loop, or the strings of another column would be printed under
    // this heading.
    file->SetLanguage(column);
    for (std::uint32_t k = 0; k < file->GetNumStrings(); ++k) {
      std::printf("  %08X ", file->GetHashID(k));
      const void* text = file->GetTextByIndex(k);
      if (wide) {
        PrintWide(text);
      } else {
        PrintNarrow(static_cast<const char*>(text));
      }
      std::printf("\n");
    }
  }
  return 0;
}

int DumpTextReference(const char* path, std::vector<std::uint32_t>& words, std::size_t size) {
  // Declared before the reader so that it is destroyed after it, and the reader can still free its
  // arrays through it. DumpLanguageTable depends on the same order.
  MallocAllocator allocator;
  TextReference reference(words.data(), size, &allocator);
  std::printf("text reference %s: %zu bytes, %u entries\n", path, size, reference.GetNumEntries());
  for (std::uint32_t k = 0; k < reference.GetNumEntries(); ++k) {
    std::printf("  %u: language ", k);
    PrintNarrow(reference.GetLanguageName(k));
    std::printf(", stream ");
    PrintNarrow(reference.GetStreamName(k));
    std::printf(", id ");
    PrintNarrow(reference.GetStreamGuid(k));
    std::printf("\n");
  }
  return 0;
}

int DumpLanguageTable(const char* path, std::vector<std::uint32_t>& words, std::size_t size) {
  MallocAllocator allocator;
  LanguageTable table(reinterpret_cast<const char*>(words.data()), size, &allocator);
  // The constructor can't return a failure, so a null product code is taken as the sign that the
  // table was not accepted. The check must precede the printing of entries.
  if (table.GetProductCode() == nullptr)
    return qmtool::Fail(kCmd, "%s: not a language table of version %d with its %u header lines", path,
                        LanguageTable::s_iVersion, LanguageTable::s_uNumHeaderLines);
  // PrintNarrow can't take null, so missing fields are caught here. They print as none without
  // quotes, which keeps them apart from a field whose text really is "none".
  auto show = [](const char* label, const char* text) {
    std::printf("%s", label);
    if (text == nullptr) {
      std::printf("none");
    } else {
      PrintNarrow(text);
    }
  };
  std::printf("language table %s: %u languages, %u selectable\n", path, table.GetNumLanguages(),
              table.GetNumUserSelectableLanguages());
  show("  product ", table.GetProductCode());
  show(", edition ", table.GetSkuName());
  show(", communication id ", table.GetNpCommunicationID());
  show(", commerce id ", table.GetNpCommerceID());
  std::printf("\n");
  for (std::uint32_t i = 0; i < table.GetNumLanguages(); ++i) {
    const LanguageEntry& e = table.GetEntry(i);
    std::printf("  %u:", i);
    show(" text ", e.m_pTextLanguage);
    show(", audio ", e.m_pAudioLanguage);
    show(", name ", e.m_pDebugName);
    show(", audio folder ", e.m_pAudioSubDir);
    std::printf("%s\n", e.m_bUserSelectable ? ", selectable" : "");
  }
  return 0;
}

int DumpTextOverlay(const char* path, std::vector<std::uint32_t>& words, std::size_t size) {
  char error[160];
  // Checks the image before the reader below is built on it, and fills error with the reason that
  // goes into the message.
  if (!TextOverlayFile::Validate(words.data(), size, error, sizeof error))
    return qmtool::Fail(kCmd, "%s: not a usable text-overlay file: %s", path, error);
  TextOverlayFile file(words.data(), size, 0);
  std::printf("text-overlay file %s: %zu bytes, %u titles, %u subtitles\n", path, size, file.GetNumTitles(),
              file.GetNumSubtitles());
  auto show = [](const char* kind, std::uint32_t i, const TextOverlayFileEntry* e) {
    std::printf("  %s %u: id %08X, start %u ms, duration %u ms, user data %d\n", kind, i, e->m_uHashID.get(),
                e->m_uStartTimeMS.get(), e->m_uDurationMS.get(), e->m_iUserData.get());
  };
  // Titles and subtitles are separate lists, and the printed index starts again at 0 for the
  // second.
  for (std::uint32_t i = 0; i < file.GetNumTitles(); ++i) show("title", i, file.GetTitle(i));
  for (std::uint32_t i = 0; i < file.GetNumSubtitles(); ++i) show("subtitle", i, file.GetSubtitle(i));
  return 0;
}

// Picks the reader by file name first and falls back on the chunk id when the extension is not one
// of the four. A file named .lh2 thus goes to the string table reader whatever it contains, and is
// refused there if it doesn't fit. Text references and language tables are recognised by extension
// alone, so a renamed one ends in the error at the bottom.
int Dump(const char* path) {
  std::vector<std::uint32_t> words;
  std::size_t size = 0;
  if (!ReadAligned(path, &words, &size)) return 1;
  // Installed before a reader runs, so that what the readers report while loading reaches stderr.
  SetLocaleReportHook(&ReportToStderr);
  const std::string name(path);
  // The id is the first four bytes in big-endian order. A shorter file gets 0, so that the zero
  // padding from ReadAligned is not taken for part of an id.
  const std::uint32_t chunkId =
      size >= 4 ? KZ::Endian::big_get(reinterpret_cast<const unsigned char*>(words.data()), 4) : 0;
  if (EndsWith(name, ".lh2")) return DumpStringTable(path, words, size);
  if (EndsWith(name, ".lhr")) return DumpTextReference(path, words, size);
  if (EndsWith(name, ".tov")) return DumpTextOverlay(path, words, size);
  if (EndsWith(name, ".txt")) return DumpLanguageTable(path, words, size);
  if (chunkId == F::TAMSELHASHO2_CHUNKID) return DumpStringTable(path, words, size);
  if (chunkId == F::kTextOverlayChunkID) return DumpTextOverlay(path, words, size);
  return qmtool::Fail(kCmd,
                      "%s: unknown kind of file (expected .lh2, .lhr, .txt or .tov, or the chunk id of a string "
                      "table or a text-overlay file)",
                      path);
}

int WriteSamples(const char* dir) {
  std::vector<std::string> written;
  std::string error;
  // The paths are listed after the writer has succeeded as a whole; on failure just its error is
  // shown.
  if (!quillmoor::writers::WriteStringSamples(dir, &written, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  for (const std::string& path : written) std::printf("wrote %s\n", path.c_str());
  return 0;
}

int WriteSubtitleSeeds(const char* dir) {
  const auto samples = quillmoor::writers::SubtitlePagesSamples();
  std::vector<qmtool::Seed> seeds;
  // name.c_str() points into samples, so samples must stay alive and unchanged for as long as a
  // seed may use that pointer. Here it lives until WriteSeeds has returned.
  for (const auto& [name, bytes] : samples) seeds.emplace_back(name.c_str(), bytes);
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

// The three subcommands take exactly one argument, so a missing or an extra one leads to the usage
// text, just like an unknown word.
int RunText(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return WriteSamples(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "subtitle-seeds") == 0) return WriteSubtitleSeeds(argv[2]);
  return qmtool::Fail(kCmd, "%s", kUsage);
}

qmtool::Command text{"text", "dump FILE | sample DIR | subtitle-seeds DIR",
                     "dump a string table, text reference, language table or text-overlay file", &RunText};

}  // namespace
