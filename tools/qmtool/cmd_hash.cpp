// qmtool hash: prints the name hash (the 32-bit id) of each name, or the
// configurable variant with --flags.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/hash.h"
#include "qmtool/command.h"

namespace {

constexpr const char* kCmd = "hash";
// The OR of the six flags listed in the usage text, 0x01 to 0x20. A new flag has to be added here
// too, or RunHash refuses it.
constexpr std::uint32_t kKnownFlags = 0x3F;

int Usage() {
  return qmtool::Fail(kCmd,
                      "usage: hash [--flags N] [--] NAME...\n"
                      "  --flags N  configurable hash; N (decimal or 0x hex) ORs together:\n"
                      "             0x01 no case folding, 0x02 only the part after the last / or \\,\n"
                      "             0x04 stop at the first '.', 0x08 fold to upper case,\n"
                      "             0x10 start from 0xFFFFFFFF, 0x20 hash \\ as /");
}

// A whole decimal or 0x-hexadecimal number of at most 32 bits.
bool ParseNumber(const char* text, std::uint32_t* value) {
  if (text == nullptr || *text == '\0' || *text == '-' || *text == '+') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  // Needs no separate test for missing digits: strtoull then leaves end at the start of the text,
  // which is known not to be empty, so *end is not the terminator.
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
  *value = static_cast<std::uint32_t>(v);
  return true;
}

int RunHash(int argc, char** argv) {
  bool haveFlags = false;
  std::uint32_t flags = 0;
  int first = 1;
  // Options are taken only before the first name. An empty argument does not start with '-', so it
  // ends the loop and is hashed as a name.
  while (first < argc && argv[first][0] == '-') {
    const char* arg = argv[first];
    // Skipped itself, so that what follows is a name even when it starts with '-'.
    if (std::strcmp(arg, "--") == 0) {
      ++first;
      break;
    }
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      Usage();
      return 0;
    }
    if (std::strcmp(arg, "--flags") == 0) {
      if (first + 1 >= argc) return qmtool::Fail(kCmd, "--flags needs a value");
      if (!ParseNumber(argv[first + 1], &flags)) {
        return qmtool::Fail(kCmd, "bad --flags value '%s' (a decimal or 0x number)", argv[first + 1]);
      }
      // Reports only the bits that are not known: 0x41 is refused with 0x40.
      if (flags & ~kKnownFlags) {
        return qmtool::Fail(kCmd, "unknown flag bits 0x%X in --flags %s (known: 0x%02X)", flags & ~kKnownFlags,
                            argv[first + 1], kKnownFlags);
      }
      // Kept apart from the value, because --flags 0 must still choose the configurable hash and
      // not the plain one. If the option is repeated, the last value counts.
      haveFlags = true;
      first += 2;
      continue;
    }
    return qmtool::Fail(kCmd, "unknown option '%s' (use -- before a name that starts with '-')", arg);
  }
  // Reached with options but no name as well as with no arguments at all.
  if (first >= argc) return Usage();

  for (int i = first; i < argc; ++i) {
    const std::uint32_t id = haveFlags ? TULM::Common::HashString_SDBM(argv[i], flags)
                                       : TULM::Common::HashString_SDBM(argv[i]);
    std::printf("0x%08X  %s\n", id, argv[i]);
  }
  return 0;
}

const qmtool::Command kHashCommand{"hash", "[--flags N] NAME...", "print the 32-bit id of each name", &RunHash};

}  // namespace
