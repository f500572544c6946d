// Fuzz target for save-point restores: the input is a save-point blob,
// restored into a registry holding the entity data manager, two plain
// persistables (one of which finishes later), and the score keeper (with a
// small writer-built document), the money ledger, the family manager and the
// neighbourhood manager under their own keys. A malformed blob restores the
// blocks before its damage; every chunk stays inside what was read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/entity_data_manager.h"
#include "framework/core/event_handler.h"
#include "framework/core/persistable_registry.h"
#include "framework/core/save_point.h"
#include "fuzz_check.h"
#include "heap_fuzz_support.h"
#include "modules/families/family_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_keeper.h"
#include "writers/score_document_writer.h"

namespace {

using qmfuzz::Check;
using qmfuzz::MallocAllocator;

class Value : public TULM::Framework::IPersistable {
 public:
  explicit Value(bool later) : later(later) {}
  std::uint32_t PersistableGetSize(std::uint32_t) override { return 8; }
  void PersistableStore(std::uint32_t, void* buffer, std::uint32_t size) override { std::memset(buffer, 7, size); }
  bool PersistableRestore(std::uint32_t, const void* data, std::uint32_t size, PXD::CEventId& done) override {
    if (data != nullptr && size != 0) sum += static_cast<const std::uint8_t*>(data)[size - 1];
    last = size;
    pending = later ? &done : nullptr;
    return !later;
  }
  bool later;
  std::uint32_t last = 0;
  std::uint32_t sum = 0;
  PXD::CEventId* pending = nullptr;
};

// Two scores and an event, kept for the whole run (the keeper reads it where
// it lies).
const std::vector<std::uint8_t>& ScoreDocument() {
  static const std::vector<std::uint8_t> image = [] {
    std::string error;
    return quillmoor::writers::BuildScoreDocument(
        "score respect 0 displayed hud\nend\nscore cash_given 0\n  watch 1 2 paid\nend\n"
        "event paid\n  add_constant money 500\nend\n",
        &error);
  }();
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using TULM::Framework::EntityDataManager;
  using TULM::Framework::SavePoint;
  static bool open = false;
  if (!open) {
    PXD::CEventHandler::Open(256, 256);
    open = true;
  }
  if (size > (1u << 20)) return 0;
  MallocAllocator heap;
  {
    TULM::Framework::PersistableRegistry registry(&heap, 32);
    EntityDataManager entities(256, &heap, 0, 1);
    Value now(false), later(true);
    registry.RegisterPersistable(0x11, &now, 1);
    registry.RegisterPersistable(0x22, &later, 1);
    TULM::Modules::ScoreKeeper keeper(nullptr, 1, 1);
    Check(keeper.LoadDocument(ScoreDocument().data(), ScoreDocument().size()));
    TULM::Modules::MoneyLedger ledger(1);
    TULM::Modules::FamilyManager families(1);
    TULM::Modules::NeighborhoodManager hoods(1);
    SavePoint point(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size), &heap);
    const bool wellFormed = SavePoint::IsWellFormed(point.GetData(), point.GetSize());
    const bool started = point.Restore(nullptr, 0xFFFFFFFF);
    // A well-formed blob restores whole; a damaged one restores the blocks
    // before the damage and ends with an error, so it may have started.
    if (wellFormed || !point.HasData()) Check(started);
    // The later one answers on a following frame, once per block of its key.
    for (int frame = 0; frame < 1 << 16 && point.IsRestoring(); ++frame) {
      Check(later.pending != nullptr);
      PXD::CEventId* done = later.pending;
      later.pending = nullptr;
      PXD::SendMsg(*done);
    }
    Check(!point.IsRestoring());
    // Every chunk came from a record of at least 28 bytes of the input.
    Check(static_cast<std::size_t>(entities.GetChunkCount()) * EntityDataManager::kRecordHeaderSize <= size);
    Check(now.last <= size && later.last <= size);
    // What was restored stores back into a blob that is well formed.
    SavePoint again;
    Check(again.Store(&heap, 0xFFFFFFFF));
    Check(SavePoint::IsWellFormed(again.GetData(), again.GetSize()));
  }
  Check(heap.refs == 1);
  return 0;
}
