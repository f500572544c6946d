// Fuzz target for the objectives' save block: the input is restored into an
// objective manager with a text-message queue; the lists stay within their
// 25 entries, and what the manager stores again restores to as many entries
// (re-adding puts mission givers in front, so their order may turn round)
// without an announcement. The input's own units may be announced: a unit
// with 0x02 but not 0x10 is, though the store writes 0x10 in every unit.
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/core/event_handler.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/hud/objective_manager.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

std::vector<std::uint8_t> Store(TULM::Modules::ObjectiveManager& objectives) {
  std::vector<std::uint8_t> block(objectives.PersistableGetSize(TULM::Modules::ObjectiveManager::kPersistKey));
  objectives.PersistableStore(TULM::Modules::ObjectiveManager::kPersistKey, block.data(),
                              static_cast<std::uint32_t>(block.size()));
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using TULM::Modules::ObjectiveManager;
  static bool open = false;
  if (!open) {
    PXD::CEventHandler::Open(512, 512);
    open = true;
  }
  if (size > (1u << 16)) return 0;
  // An exact copy, so reading past the input is seen by the sanitizers.
  std::vector<std::uint8_t> bytes(data, data + size);
  TULM::Modules::TextMessageManager messages(nullptr);
  ObjectiveManager objectives;
  PXD::CEventId done;
  Check(objectives.PersistableRestore(ObjectiveManager::kPersistKey, bytes.empty() ? nullptr : bytes.data(),
                                      static_cast<std::uint32_t>(bytes.size()), done));
  Check(objectives.m_numGlobalObjs <= ObjectiveManager::kMaxObjectives);
  Check(objectives.m_numMissionObjs <= ObjectiveManager::kMaxObjectives);
  Check(objectives.m_numActiveMissionObjs <= objectives.m_numMissionObjs);
  for (std::uint16_t i = 0; i < 30; ++i) {
    Check(objectives.GetObjective(i) != nullptr);
    (void)objectives.IsObjectiveComplete(i);
    (void)objectives.GetObjectiveIconId(i);
  }
  const std::vector<std::uint8_t> first = Store(objectives);
  const int queued = messages.GetQueueSize();
  ObjectiveManager again;
  Check(again.PersistableRestore(ObjectiveManager::kPersistKey, first.data(), static_cast<std::uint32_t>(first.size()),
                                 done));
  Check(messages.GetQueueSize() == queued);
  Check(again.m_numGlobalObjs == objectives.m_numGlobalObjs);
  Check(again.m_numMissionObjs == objectives.m_numMissionObjs);
  Check(Store(again).size() == first.size());
  return 0;
}
