// Fuzz target for the traffic sections: the input is taken as an attribute
// packet; one the packet reader accepts makes a traffic manager, the relay
// that retargets one, the three placed spawn lists and a node controller,
// which read their sections. The manager is told of post-spawn, asked for
// its maximum, interval and template, stepped and sent the messages its
// section names; the relay and the controller are sent theirs (no graph is
// loaded, so nothing may be written). Lists keep within their capacity, and
// every link and registration must be undone when they are destroyed.
#include <cstddef>
#include <cstdint>

#include "framework/core/event_id.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/traffic/entity_list.h"
#include "modules/traffic/node_controller.h"
#include "modules/traffic/traffic_manager.h"
#include "packet_fuzz_support.h"
#include "sentient_fuzz_support.h"
#include "message_pool_fuzz_support.h"

namespace {

void Deliver(PXD::CEventHandler& h, PXD::CEventId& id) {
  if (id.IsNull()) return;
  PXD::CMsg msg(id, nullptr);
  h.HandleEvents(msg);
}

template <typename List>
void ReadList(const PXD::CAttributePacket& packet) {
  List list(packet);
  list.HandleAttributes(packet);
  qmfuzz::Check(list.m_Num >= 0 && list.m_Num <= list.m_Size && list.m_Size == List::kCapacity);
  for (int i = 0; i < list.m_Num; ++i) qmfuzz::Check(!list.GetSpawnGUID_ByIndex(i)->IsClear());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!sentientfuzz::Open()) return 0;
  qmfuzz::WithBoundPacket(data, size, [](const PXD::CAttributePacket& packet) {
    // The budgets' answers are registered on first use, once for the run.
    (void)TULM::Modules::NPCManager::iMsgManagedEntityCreated();
    (void)TULM::Modules::NPCManager::iMsgManagedEntityCancelled();
    const PXD::MsgPoolStats before = PXD::GetRecordPoolStats();
    {
      TULM::Modules::TrafficManager tm(packet);
      tm.HandleAttributes(packet);
      qmfuzz::Check(tm.m_MinActive <= tm.m_MaxActive && tm.m_MinSpawnDistance < tm.m_MaxSpawnDistance);
      PXD::CEventHandler::SendMsgToEventHandler(sentientfuzz::PostSpawn(), &tm, nullptr);
      const std::int32_t most = tm.GetCurrentMaxActive();
      qmfuzz::Check(most <= TULM::Modules::TrafficManager::kMaxSpawned);
      (void)tm.GetSpawnFrequency();
      (void)tm.IsItNighttime();
      (void)tm.GetSpawnGuid(nullptr, TULM::Modules::TrafficManager::SPAWN_GUID_MALE);
      tm.Simulate(0.5f);
      tm.Simulate(10.0f);
      Deliver(tm, tm.m_DisableSpawningMsg);
      Deliver(tm, tm.m_EnableSpawningMsg);
      Deliver(tm, tm.m_DeSpawnAllMsg);
      qmfuzz::Check(tm.m_NumActive == 0 && tm.m_NumPending == 0);

      TULM::Modules::TrafficManagerMessager relay(packet);
      relay.HandleAttributes(packet);
      Deliver(relay, relay.m_setEntityListMsg);
      Deliver(relay, relay.m_setGraphMsg);

      ReadList<TULM::Modules::NPCList>(packet);
      ReadList<TULM::Modules::VehicleList>(packet);
      ReadList<TULM::Modules::WhiteboxCarList>(packet);

      TULM::Modules::NodeController controller(packet);
      controller.HandleAttributes(packet);
      PXD::CEventHandler::SendMsgToEventHandler(sentientfuzz::PostSpawn(), &controller, nullptr);
      Deliver(controller, controller.m_DisableNodeMessage);
      Deliver(controller, controller.m_EnableNodeMessage);
      qmfuzz::Check((controller.m_flags & TULM::Modules::NodeController::kFlagFound) == 0);
    }
    qmfuzz::Check(qmfuzz::LiveEntries(PXD::GetRecordPoolStats()) == qmfuzz::LiveEntries(before));
  });
  return 0;
}
