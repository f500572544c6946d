// Fuzz target for the player's save records: the input is a save-point blob,
// restored into a registry holding the player's persistence (no player in
// the world, so only its checks and flags run) and the recently-met lists.
// What the lists take stays within the input, holds no zero id, and stores
// back into a record that restores to itself.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/core/event_handler.h"
#include "framework/core/persistable_registry.h"
#include "framework/core/save_point.h"
#include "modules/player/player_persistence.h"
#include "modules/sentient/mru_manager.h"
#include "fuzz_check.h"
#include "heap_fuzz_support.h"

namespace {

using qmfuzz::Check;
using qmfuzz::MallocAllocator;

std::vector<std::uint8_t> Store(TULM::Modules::MRUManager& mru) {
  std::vector<std::uint8_t> out(mru.PersistableGetSize(0));
  mru.PersistableStore(0, out.data(), static_cast<std::uint32_t>(out.size()));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using TULM::Modules::MRUManager;
  static bool open = false;
  if (!open) {
    PXD::CEventHandler::Open(256, 256);
    open = true;
  }
  if (size > (1u << 20)) return 0;
  MallocAllocator heap;
  std::vector<std::uint8_t> first;
  {
    TULM::Framework::PersistableRegistry registry(&heap, 8);
    TULM::Modules::PlayerPersistence persistence(1u);
    MRUManager mru(1u);
    TULM::Framework::SavePoint point(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size),
                                     &heap);
    point.Restore(nullptr, 0xFFFFFFFF);
    Check(!point.IsRestoring());
    std::uint32_t ids = 0;
    for (int h = 0; h < MRUManager::F2F_Count; ++h) {
      for (const TULM::Modules::NpcId& id : mru.GetF2FHistory(static_cast<MRUManager::F2FHistory>(h))) {
        Check(id.m_ID != 0);
        ++ids;
      }
    }
    Check(static_cast<std::size_t>(ids) * 4 <= size);
    first = Store(mru);
    Check(first.size() <= size + 20);
  }
  {
    MRUManager again(1u);
    PXD::CEventId done;
    Check(again.PersistableRestore(0, first.data(), static_cast<std::uint32_t>(first.size()), done));
    Check(Store(again) == first);
  }
  Check(heap.refs == 1);
  return 0;
}
