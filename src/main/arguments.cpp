#include "main/arguments.h"

namespace TULM::Arguments {
namespace {
// The array and its strings belong to the caller of Open; Close frees nothing.
std::uint32_t count = 0;
char** args = nullptr;
}  // namespace

void Open(int argc, char** argv) {
  Close();
  count = argc > 0 ? static_cast<std::uint32_t>(argc) : 0;
  args = argv;
}

void Close() {
  count = 0;
  args = nullptr;
}

std::uint32_t Number() { return count; }

const char* Get(std::uint32_t index) { return args[index]; }

}  // namespace TULM::Arguments
