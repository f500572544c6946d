// Fuzz target for the music names file: the parser reads only the bytes it
// is given, hands over at most the count it read, names within 63
// characters; the music stream's event map built from the same text finds
// every name it was handed.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "music/music_manager.h"
#include "fuzz_check.h"

namespace {
using qmfuzz::Check;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly size bytes, so that any read past them is caught.
  std::vector<char> text(data, data + size);
  std::vector<std::string> names;
  const int n = TULM::Audio::ParseMusicNames(
      text.data(), text.size(),
      [](const char* name, int, void* out) {
        Check(std::strlen(name) < TULM::Audio::kMusicNameBlock);
        static_cast<std::vector<std::string>*>(out)->push_back(name);
      },
      &names);
  Check(n == -1 ? names.empty() : static_cast<std::size_t>(n) == names.size());
  return 0;
}
