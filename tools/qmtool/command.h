#pragma once
// Subcommands of qmtool register themselves with a static Command object:
//   static qmtool::Command hash{"hash", "NAME...", "print the id of each name", &RunHash};
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace qmtool {

using CommandFn = int (*)(int argc, char** argv);  // argv[0] is the subcommand

struct Command {
  const char* name;
  const char* usage;
  const char* summary;
  CommandFn run;

  Command(const char* name, const char* usage, const char* summary, CommandFn run);
};

// Prints "qmtool NAME: message" to stderr and returns the exit code 1.
int Fail(std::string_view command, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Whole-file reads and writes; on failure they report through Fail for the
// command and return false.
bool ReadFile(std::string_view command, const char* path, std::vector<std::uint8_t>* out);
bool WriteFile(std::string_view command, const char* path, const std::uint8_t* data, std::size_t size);

// Writes each named seed file into `dir`, printing its path and size; returns
// the command's exit code.
using Seed = std::pair<const char*, std::vector<std::uint8_t>>;
int WriteSeeds(std::string_view command, const char* dir, std::span<const Seed> seeds);

}  // namespace qmtool
