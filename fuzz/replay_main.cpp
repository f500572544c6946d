// Runs every file of a seed-corpus folder through the named fuzz target's
// entry point: fuzz_replay TARGET CORPUS_DIR.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "replay_targets.h"

namespace {

// Finds a target by exact, case-sensitive name, then feeds it each corpus file within this one
// process, so statics a target sets up carry over to later inputs. The exit code is 2 for a bad
// command line, 1 for a missing or empty folder.
const ReplayTarget* FindTarget(const char* name) {
  for (std::size_t i = 0; i < kReplayTargetCount; ++i) {
    if (std::strcmp(kReplayTargets[i].name, name) == 0) return &kReplayTargets[i];
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TARGET CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const ReplayTarget* target = FindTarget(argv[1]);
  if (target == nullptr) {
    std::fprintf(stderr, "%s: no fuzz target named \"%s\"; the targets are:\n", argv[0], argv[1]);
    for (std::size_t i = 0; i < kReplayTargetCount; ++i) std::fprintf(stderr, "  %s\n", kReplayTargets[i].name);
    return 2;
  }
  std::error_code ec;
  // With the error code passed in, a path that cannot be queried gives false here instead of
  // throwing.
  if (!std::filesystem::is_directory(argv[2], ec)) {
    std::fprintf(stderr, "%s: no corpus folder %s\n", argv[0], argv[2]);
    return 1;
  }
  int count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[2])) {
    // Subfolders are skipped as inputs but still descended into.
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses keep this from parsing as a function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The result is ignored; an empty file still runs, with size 0.
    target->entry(bytes.data(), bytes.size());
    ++count;
  }
  // Zero inputs counts as failure, so a run that tested nothing cannot pass.
  if (count == 0) {
    std::fprintf(stderr, "%s: corpus %s is empty\n", argv[0], argv[2]);
    return 1;
  }
  std::printf("%s: replayed %d inputs\n", target->name, count);
  return 0;
}
