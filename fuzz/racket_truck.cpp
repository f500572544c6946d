// Fuzz target for the racket truck's packet: a packet that binds builds a
// racket truck on the physics layer, which reads its own section and the AI
// car's, hears post-spawn (no racket network: no node, so no guards), is
// asked to let its occupants out and ticked. Nobody is released without a
// node, the guard counts never grow, and destruction leaves no link behind.
#include <cstdint>
#include <memory>

#include "framework/toolkits/time/time_toolkit.h"
#include "modules/rackets/racket.h"
#include "modules/chasemanager/ai_racket_truck_behavior.h"
#include "packet_fuzz_support.h"
#include "sentient_fuzz_support.h"
#include "message_pool_fuzz_support.h"

namespace {

using qmfuzz::Check;
namespace V = TULM::Vehicles;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!sentientfuzz::Open() || !sentientfuzz::OpenPhysics()) return 0;
  V::WhiteboxCar::RegisterWhiteboxCarBehaviorMessages();
  V::AICarBehavior::RegisterAICarBehaviorMessages();
  qmfuzz::WithBoundPacket(data, size, [](const PXD::CAttributePacket& packet) {
    const std::uint32_t linksBefore = qmfuzz::LiveEntries(PXD::GetLinkPoolStats());
    {
      auto truck = std::make_unique<V::AIRacketTruckBehavior>(packet, 0x4000);
      truck->HandleAttributes(packet);
      truck->HandleAttributes(packet);
      PXD::CEventHandler::SendMsgToEventHandler(sentientfuzz::PostSpawn(), truck.get(), nullptr);
      Check(truck->m_TransportRacketNode.Get() == nullptr && truck->m_NumberOfGuards == 0);
      (void)truck->OccupantsExitVehicle();
      TULM::Time::g_simFrameTimeInSec = 0.25f;
      for (int f = 0; f < 4; ++f) {
        truck->AICarBehaviorUpdate();
        truck->Tick(0.25f);
        Check(truck->m_PendingGuards == 0 && truck->m_GuardsInTruck == 0);
      }
    }
    V::AICarBehavior::ClearEntityConnectionList();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    Check(qmfuzz::LiveEntries(PXD::GetLinkPoolStats()) == linksBefore);
  });
  return 0;
}
