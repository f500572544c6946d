// Fuzz target for the saved UI game-data block: the input is the block,
// restored under both keys. A restore keeps at most 128 clothing records and
// a name of at most 63 characters, and the block it stores again restores
// to the same state.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "system/ui/ui_game_data.h"
#include "fuzz_check.h"

namespace {

using TULM::UI::UIPersistableGameData;

using qmfuzz::Check;

std::vector<std::uint8_t> Store(UIPersistableGameData& data) {
  std::vector<std::uint8_t> block(TULM::UI::UIGameDataBlock::kSize, 0);
  data.PersistableStore(UIPersistableGameData::kSaveKey, block.data(), static_cast<std::uint32_t>(block.size()));
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static UIPersistableGameData* state = new UIPersistableGameData;
  const std::vector<std::uint8_t> input(data, data + size);
  for (const std::uint32_t key : {UIPersistableGameData::kCheckpointKey, UIPersistableGameData::kSaveKey}) {
    PXD::CEventId done;
    Check(state->PersistableRestore(key, input.data(), static_cast<std::uint32_t>(input.size()), done));
    Check(state->GetNumClothingItems() <= TULM::UI::UIGameDataBlock::kMaxClothing);
    Check(state->GetPlayerName().length() < TULM::UI::UIGameDataBlock::kNameSize);
    const std::vector<std::uint8_t> first = Store(*state);
    Check(state->PersistableRestore(key, first.data(), static_cast<std::uint32_t>(first.size()), done));
    Check(Store(*state) == first);
  }
  return 0;
}
