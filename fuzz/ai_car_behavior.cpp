// Fuzz target for the AI car's packet: a packet that binds builds an AI car
// on the physics layer, which reads its sections twice, hears post-spawn and
// runs its passes and its driving step. Whatever the values, the pedal rates
// stay positive and finite, the lane lies within the road's lanes, the
// inputs stay in range, and destruction leaves no link behind.
#include <cmath>
#include <cstdint>
#include <memory>

#include "framework/toolkits/time/time_toolkit.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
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
      auto car = std::make_unique<V::AICarBehavior>(packet, 0x4000);
      car->HandleAttributes(packet);
      car->HandleAttributes(packet);
      PXD::CEventHandler::SendMsgToEventHandler(sentientfuzz::PostSpawn(), car.get(), nullptr);
      TULM::Time::g_simFrameTimeInSec = 0.25f;
      TULM::Time::g_frameTimeSec = 0.25f;
      for (int f = 0; f < 8; ++f) {
        car->AICarBehaviorUpdate();
        car->UpdateDriving(0.25f);
        car->AICarBehaviorUpdatePhantom();
        car->AICarBehaviorTick();
        Check(std::isfinite(car->m_FullBrakePressureDelta) && car->m_FullBrakePressureDelta > 0.0f);
        Check(std::isfinite(car->m_FullAcceleratorPressureDelta) && car->m_FullAcceleratorPressureDelta > 0.0f);
        Check(car->GetCurrentLane() >= 0 && car->GetCurrentLane() < car->GetDrivingLaneCount());
        Check(!(car->m_Accelerator < 0.0f) && !(car->m_Accelerator > 1.0f));
        Check(!(car->m_Brake < 0.0f) && !(car->m_Brake > 2.0f));
      }
    }
    V::AICarBehavior::ClearEntityConnectionList();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    Check(qmfuzz::LiveEntries(PXD::GetLinkPoolStats()) == linksBefore);
  });
  return 0;
}
