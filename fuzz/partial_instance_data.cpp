// Fuzz target for the binding of partial-instance blind data: the input is
// one block, registered as its own region. A block that binds gives buffers
// whose bytes all lie inside it; binding again gives the same side record,
// and withdrawing the region drops it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/graphics/partial_instance.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace TULM::PartialInstance;
  // An exactly sized copy, so any read past the input is seen.
  std::vector<std::uint8_t> block(data, data + size);
  if (block.empty()) return 0;
  RegisterBlindDataRegion(block.data(), block.size());
  const AttachPartialInstanceData_Context* bound = BindPartialInstanceData(block.data());
  if (bound != nullptr) {
    Check(bound->maxAtomics >= 0);
    unsigned sum = 0;
    for (std::int32_t i = 0; i < bound->maxAtomics; ++i) {
      const NgcVertexBuffer* b = bound->pInstanceDataArray[i];
      if (b == nullptr) continue;
      Check(b->data.size == 0 || (b->data.pData >= block.data() && b->data.pData + b->data.size <= block.data() + size));
      for (std::uint32_t k = 0; k < b->data.size; ++k) sum += b->data.pData[k];
    }
    Check(BindPartialInstanceData(block.data()) == bound);
    (void)sum;
  }
  UnregisterBlindDataRegion(block.data());
  Check(BindPartialInstanceData(block.data()) == nullptr);
  return 0;
}
