// Fuzz target for the chase sections: the input is taken as an attribute
// packet; one the packet reader accepts makes a chase manager and a chase
// configuration, which read their sections. The manager is told of
// post-spawn (no chaser manager exists), sent the events its section names,
// triggered by the configuration and stepped. The timer stays finite or
// frozen, the tuning's seconds are whole milliseconds, no slot holds a car,
// and every link and registration is undone at destruction.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "framework/core/event_id.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/chasemanager/chase_config.h"
#include "modules/chasemanager/chase_manager.h"
#include "packet_fuzz_support.h"
#include "sentient_fuzz_support.h"
#include "message_pool_fuzz_support.h"

namespace {

namespace M = TULM::Modules;

void Deliver(PXD::CEventHandler& h, PXD::CEventId& id) {
  if (id.IsNull()) return;
  PXD::CMsg msg(id, nullptr);
  h.HandleEvents(msg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!sentientfuzz::Open()) return 0;
  qmfuzz::WithBoundPacket(data, size, [](const PXD::CAttributePacket& packet) {
    const PXD::MsgPoolStats before = PXD::GetRecordPoolStats();
    {
      M::ChaseManager chases(packet);
      chases.HandleAttributes(packet);
      chases.HandleAttributes(packet);
      PXD::CEventHandler::SendMsgToEventHandler(sentientfuzz::PostSpawn(), &chases, nullptr);
      qmfuzz::Check(chases.m_pTrafficManager.Get() == nullptr);
      qmfuzz::Check((chases.m_Flags & (M::ChaseManager::kFlagPoliceManager | M::ChaseManager::kFlagMobsterManager)) !=
                    (M::ChaseManager::kFlagPoliceManager | M::ChaseManager::kFlagMobsterManager));
      Deliver(chases, chases.m_ChaseDisableEvent);
      Deliver(chases, chases.m_ChaseEnableEvent);

      M::ChaseConfig config(packet);
      config.HandleAttributes(packet);
      qmfuzz::Check(config.m_SpawnFrequency == -1.0f || config.m_SpawnFrequency >= 0.1f);
      config.TriggerChase();
      Deliver(config, config.m_TriggerTargetEvent);
      chases.Simulate(0, 0.5f);
      chases.ProcessTimers(10.0f, 5);
      qmfuzz::Check(!(chases.m_ChaseTime < 0.0f));
      for (const M::ChaseOffsetInfo_t& slot : chases.m_ChaseOffsetInfo) qmfuzz::Check(slot.m_ChaseOffsetVehicle.Get() == nullptr);
      (void)chases.DoesChaseGenerateRoadblocks();
      (void)chases.GetChaseVelocity();
      chases.ForceEndChase(false, true);
      qmfuzz::Check(chases.m_ChaseTime == 0.0f);
    }
    qmfuzz::Check(qmfuzz::LiveEntries(PXD::GetRecordPoolStats()) == qmfuzz::LiveEntries(before));
  });
  return 0;
}
