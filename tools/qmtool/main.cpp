// qmtool: dumps and builds the system's data files.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qmtool/command.h"

namespace qmtool {
namespace {
// The vector is built on the first call, so Command objects constructed during static
// initialization in other translation units, in whatever order, find it ready.
std::vector<const Command*>& Registry() {
  static std::vector<const Command*> commands;
  return commands;
}

void PrintUsage() {
  std::printf("usage: qmtool COMMAND [arguments]\n\ncommands:\n");
  // This is a copy, so sorting by name for display leaves the order main searches untouched.
  auto commands = Registry();
  std::sort(commands.begin(), commands.end(),
            [](const Command* a, const Command* b) { return std::strcmp(a->name, b->name) < 0; });
  for (const Command* c : commands) std::printf("  %-14s %-38s %s\n", c->name, c->usage, c->summary);
}
}  // namespace

Command::Command(const char* name_, const char* usage_, const char* summary_, CommandFn run_)
    : name(name_), usage(usage_), summary(summary_), run(run_) {
  // The registry keeps the address alone, so a Command must live as long as the registry is read;
  // static objects do.
  Registry().push_back(this);
}

int Fail(std::string_view command, const char* fmt, ...) {
  std::fprintf(stderr, "qmtool %.*s: ", static_cast<int>(command.size()), command.data());
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
  std::fputc('\n', stderr);
  return 1;
}

bool ReadFile(std::string_view command, const char* path, std::vector<std::uint8_t>* out) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    Fail(command, "cannot open %s: %s", path, std::strerror(errno));
    return false;
  }
  // A failed open returns before this, leaving *out as it was; a read error later leaves the part
  // read so far in it.
  out->clear();
  std::uint8_t chunk[1 << 16];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  // fread returns 0 both at the end and on an error. ferror tells them apart, and has to be asked
  // before the file is closed.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) Fail(command, "cannot read %s", path);
  return !failed;
}

bool WriteFile(std::string_view command, const char* path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) {
    Fail(command, "cannot create %s: %s", path, std::strerror(errno));
    return false;
  }
  const bool ok = std::fwrite(data, 1, size, f) == size;
  // fclose flushes the buffer, so a full disk may first show here. It comes first in the condition
  // so that the file is closed after a short write too.
  if (std::fclose(f) != 0 || !ok) {
    Fail(command, "cannot write %s", path);
    return false;
  }
  return true;
}

int WriteSeeds(std::string_view command, const char* dir, std::span<const Seed> seeds) {
  for (const auto& [name, bytes] : seeds) {
    const std::string path = std::string(dir) + "/" + name;
    // The first failure ends the run; seeds already written stay on disk.
    if (!WriteFile(command, path.c_str(), bytes.data(), bytes.size())) return 1;
    std::printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
  }
  return 0;
}

}  // namespace qmtool

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
    qmtool::PrintUsage();
    // Help that was asked for exits with 0, a missing command with 2.
    return argc < 2 ? 2 : 0;
  }
  for (const qmtool::Command* c : qmtool::Registry()) {
    // `qmtool hash a b` calls the command with argc 3 and argv[0] "hash". Of two commands with one
    // name, the first registered runs.
    if (std::strcmp(c->name, argv[1]) == 0) return c->run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "qmtool: unknown command '%s'\n", argv[1]);
  qmtool::PrintUsage();
  return 2;
}
