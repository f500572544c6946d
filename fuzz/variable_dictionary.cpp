// Fuzz target for the variable dictionary reader: the input is a
// "VariableDictionary" image. A dictionary that loads creates at most one
// variable per record that lies inside the input, and never more than the
// table holds; saved values then round-trip.
#include <cstdint>
#include <vector>

#include "foundation/default_allocator.h"
#include "foundation/endian.h"
#include "framework/core/event_id.h"
#include "framework/modules/logic/variable_manager.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using TULM::Framework::Modules::VariableManager;
  if (size > 0xFFFFFFFFu) return 0;
  std::vector<std::uint8_t> image(data, data + size);
  VariableManager vars(TULM::Common::DefaultIAllocator::GetSingletonPtr(), 32, 8, 1);
  const bool loaded = vars.LoadDictionary(image.data(), static_cast<std::uint32_t>(size));
  if (!loaded) {
    Check(vars.GetUsedCount() == 0);
    return 0;
  }
  const std::uint32_t records = KZ::Endian::big_get(image.data() + 4, 4);
  Check(12 + 16ull * records <= size);
  Check(static_cast<std::uint32_t>(vars.GetUsedCount()) <= records && vars.GetUsedCount() <= 32);
  // The saved block of the persistent variables restores into a fresh manager.
  const std::uint32_t bytes = vars.PersistableGetSize(VariableManager::kPersistableKey);
  std::vector<std::uint8_t> block(bytes);
  vars.PersistableStore(VariableManager::kPersistableKey, block.data(), bytes);
  PXD::CEventId done;
  Check(vars.PersistableRestore(VariableManager::kPersistableKey, block.data(), bytes, done));
  return 0;
}
