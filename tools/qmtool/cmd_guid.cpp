// qmtool guid: parses the braced text form of a 128-bit id, prints the text
// form of four words, or makes the id of a file path.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/string.h"
#include "qmtool/command.h"

namespace {

using TULM::Common::guid128_t;
using TULM::Common::guidstr_t;

constexpr const char* kCmd = "guid";

// Both callers print the same text but treat the result differently: RunGuid returns it when no
// argument was given, and drops it and returns 0 for --help.
int Usage() {
  return qmtool::Fail(kCmd,
                      "usage: guid TEXT | --words W0 W1 W2 W3 | --path PATH\n"
                      "  TEXT      a braced id, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: prints the words\n"
                      "            it parses to (GUID byte layout) and the words that print back as TEXT\n"
                      "  --words   prints the text form of four 32-bit words (hex, 0x optional)\n"
                      "  --path    prints the id made from a file path (normalised, then name-hashed)");
}

// The label is padded to nine columns plus a space, so the words start in the same column as the
// values after the ten-character labels printed elsewhere.
void PrintWords(const char* label, const guid128_t& id) {
  std::printf("%-9s %08X %08X %08X %08X\n", label, id.m_data[0], id.m_data[1], id.m_data[2], id.m_data[3]);
}

// A whole hexadecimal word, with or without 0x.
bool ParseWord(const char* text, std::uint32_t* value) {
  // strtoull takes a leading sign and negates after a minus, so text that starts with one is
  // refused before it gets there.
  if (text == nullptr || *text == '\0' || *text == '-' || *text == '+') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 16);
  // In order: more than 64 bits, no digits at all, something left over such as the G in "12G", and
  // more than 32 bits. *value is untouched on failure.
  if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFull) return false;
  *value = static_cast<std::uint32_t>(v);
  return true;
}

int RunText(const char* text) {
  // Set runs only on text that passed this check.
  if (!guidstr_t::IsGUID(text)) {
    const std::size_t n = std::strlen(text);
    return qmtool::Fail(kCmd, "'%s' is not an id text (%zu characters; want 38 of the form %s)", text, n,
                        TULM::Common::g_strGuidTemplate);
  }
  guid128_t id;
  id.Set(text);
  std::printf("text      %s\n", text);
  PrintWords("parsed", id);
  // The swap is done on a copy, because id must keep the parsed order for the validity test below.
  // The swapped words are the ones to give to --words to get TEXT back.
  guid128_t printable = id;
  printable.SwapEndianness();
  PrintWords("swapped", printable);
  std::printf("printed   %s\n", printable.guid_str().c_str());
  if (!id.IsValid()) std::printf("note      this is the invalid marker\n");
  return 0;
}

int RunWords(int argc, char** argv) {
  // RunGuid drops the program's own first argument, so argv[0] is "--words" here and five means
  // the option plus four words.
  if (argc != 5) return qmtool::Fail(kCmd, "--words needs exactly four words");
  std::uint32_t w[4];
  for (int i = 0; i < 4; ++i) {
    if (!ParseWord(argv[i + 1], &w[i])) return qmtool::Fail(kCmd, "bad word '%s' (32-bit hexadecimal)", argv[i + 1]);
  }
  // The words go in as given, with no swap. The "parsed" line of RunText would therefore not print
  // back as the same text, while its "swapped" line does.
  const guid128_t id(w[0], w[1], w[2], w[3]);
  PrintWords("words", id);
  std::printf("printed   %s\n", id.guid_str().c_str());
  return 0;
}

int RunPath(const char* path) {
  // This copy serves only the path and hash lines. FromPath below gets the raw argument, not this
  // string.
  String normalised(path);
  normalised.dequote();
  normalised.fix_file_path();
  guid128_t id;
  if (!id.FromPath(path)) return qmtool::Fail(kCmd, "path '%s' is empty once quotes and white space are removed", path);
  std::printf("path      %s\n", normalised.c_str());
  std::printf("hash      0x%08X\n", TULM::Common::HashString_SDBM(normalised.c_str()));
  PrintWords("id", id);
  std::printf("printed   %s\n", id.guid_str().c_str());
  return 0;
}

int RunGuid(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    Usage();
    return 0;
  }
  if (std::strcmp(argv[1], "--path") == 0) {
    if (argc != 3) return qmtool::Fail(kCmd, "--path needs exactly one path");
    return RunPath(argv[2]);
  }
  if (std::strcmp(argv[1], "--words") == 0) return RunWords(argc - 1, argv + 1);
  // Tested after the known options, so that a mistyped one is named as such and not reported as a
  // bad id text.
  if (argv[1][0] == '-' && argv[1][1] == '-') return qmtool::Fail(kCmd, "unknown option '%s'", argv[1]);
  if (argc != 2) return qmtool::Fail(kCmd, "give one id text (quote it for the shell)");
  return RunText(argv[1]);
}

const qmtool::Command kGuidCommand{"guid", "TEXT|--words W0..W3|--path PATH",
                                   "parse or print a 128-bit id, or make one from a path", &RunGuid};

}  // namespace
