// Fuzz target for the one-time texts' save block: the input is restored into
// the manager; only whole records after the masks are read, and what the
// manager stores again restores to the same block.
#include <cstdint>
#include <vector>

#include "framework/core/event_handler.h"
#include "modules/hud/one_time_text_manager.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

std::vector<std::uint8_t> Store(TULM::Modules::OneTimeTextManager& texts) {
  std::vector<std::uint8_t> block(texts.PersistableGetSize(TULM::Modules::OneTimeTextManager::kPersistKey));
  texts.PersistableStore(TULM::Modules::OneTimeTextManager::kPersistKey, block.data(),
                         static_cast<std::uint32_t>(block.size()));
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using TULM::Modules::OneTimeTextManager;
  static bool open = false;
  if (!open) {
    PXD::CEventHandler::Open(256, 256);
    open = true;
  }
  if (size > (1u << 16)) return 0;
  // An exact copy, so reading past the input is seen by the sanitizers.
  std::vector<std::uint8_t> bytes(data, data + size);
  OneTimeTextManager texts(1);
  PXD::CEventId done;
  Check(texts.PersistableRestore(OneTimeTextManager::kPersistKey, bytes.empty() ? nullptr : bytes.data(),
                                 static_cast<std::uint32_t>(bytes.size()), done));
  const std::uint32_t records = bytes.size() < OneTimeTextManager::kBlockHeaderSize
                                    ? 0
                                    : static_cast<std::uint32_t>((bytes.size() - OneTimeTextManager::kBlockHeaderSize) /
                                                                 OneTimeTextManager::kBlockRecordSize);
  Check(texts.GetNumRecords() <= records);
  const std::vector<std::uint8_t> first = Store(texts);
  OneTimeTextManager again(1);
  Check(again.PersistableRestore(OneTimeTextManager::kPersistKey, first.data(),
                                 static_cast<std::uint32_t>(first.size()), done));
  Check(Store(again) == first);
  return 0;
}
