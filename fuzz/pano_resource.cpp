// Fuzz target for the panorama table reader ("PanoResource"): the input is
// the table. A table the reader accepts is registered with a panorama
// manager over a stream enable manager, raised and lowered, swapped between
// day and night, disabled, enabled and unregistered again; every forced
// stream must be released at the end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "modules/streaming/stream_enable_manager.h"
#include "modules/timeofday/pano_manager.h"

using namespace TULM::Modules;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    PXD::MainLoop::Logic::Open();
    return true;
  }();
  (void)ready;
  // Records are used in place: an aligned copy that ends where the input ends.
  std::vector<std::uint32_t> words((size + 3) / 4);
  if (size > 0) std::memcpy(words.data(), data, size);
  PanoResourceFormat::Table table;
  if (!PanoResourceFormat::Read(words.data(), size, &table, nullptr, 0)) return 0;
  const auto* end = reinterpret_cast<const std::uint8_t*>(words.data()) + size;
  if (reinterpret_cast<const std::uint8_t*>(table.removes + table.nRemoves) > end) std::abort();
  StreamEnableManager streams;
  {
    PanoManager pano(256, 16);
    pano.RegisterTable(table);
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(table.nRecords, 64); ++i) {
      const guid32_t id(table.records[i].guid);
      pano.UpdatePriority(id, 1);
      pano.UpdatePriority(id, (i & 1) != 0 ? -2 : 1);
    }
    pano.Disable();
    pano.Enable();
    pano.UnregisterTable(table);
    pano.FlushUnloadQueue();
  }
  // Only the panoramas' context forced anything; all of it is released.
  if (streams.GetNumStreamRefs() != 0) std::abort();
  return 0;
}
