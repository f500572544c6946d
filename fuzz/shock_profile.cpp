// Fuzz target for the shock profile reader: the input is a "SHK" image. A
// bound profile must hold its whole command count inside the input.
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/toolkits/shock_resource.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using TULM::Modules::ShockResource;
  std::vector<std::uint64_t> aligned(size / 8 + 2);
  if (size != 0) std::memcpy(aligned.data(), data, size);
  const char* error = nullptr;
  ShockResource* profile = ShockResource::Bind(aligned.data(), size, &error);
  if (profile == nullptr) {
    Check(error != nullptr);
    return 0;
  }
  const int count = profile->GetCommandCount();
  Check(count >= 0 && ShockResource::kHeaderSize + 4 * static_cast<std::size_t>(count) <= size);
  unsigned last = 0;
  for (int i = 0; i < count; ++i) last ^= profile->GetCommand(i).m_uTimeOffset.get();
  (void)last;
  return 0;
}
