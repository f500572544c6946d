// Fuzz target for the game car's packet: a packet that binds builds a car
// on the physics layer, which reads its sections twice, hears post-spawn and
// runs its update and tick while its health falls. Whatever the values, the
// alpha stays in [0, 1], at most six window bodies are kept, no zone level
// passes 15, the health stays within its maximum, the collision tuning's
// minimum damage is positive, the driving tuning's steering rates stay
// positive, and destruction leaves no link behind.
#include <cmath>
#include <cstdint>
#include <memory>

#include "framework/toolkits/time/time_toolkit.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/player_wheeled_vehicle_driver.h"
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
  qmfuzz::WithBoundPacket(data, size, [](const PXD::CAttributePacket& packet) {
    const std::uint32_t linksBefore = qmfuzz::LiveEntries(PXD::GetLinkPoolStats());
    V::PlayerVehicleDamageModifier::HandleAttributes(packet);
    Check(V::PlayerVehicleDamageModifier::ClassModifier().minDamage > 0.0f);
    using Driver = V::PlayerWheeledVehicleDriver;
    Check(Driver::HandleAttributes(Driver::kClassId, TULM::Common::guid128_t(0, 0, 0, 0), 0, packet, 0));
    Check(Driver::ClassTuning().m_SteeringInwardRate > 0.0f && Driver::ClassTuning().m_SteeringOutwardRate > 0.0f);
    for (float x : {-1.0f, 0.0f, 1.0f})
      Check(std::fabs(Driver::CalcSteering(0.0f, x, 60.0f, 0.25f, 1.0f)) <= 1.0f);
    {
      auto car = std::make_unique<V::WhiteboxCar>(packet, 0x4000);
      car->HandleAttributes(packet);
      car->HandleAttributes(packet);
      PXD::CEventHandler::SendMsgToEventHandler(sentientfuzz::PostSpawn(), car.get(), nullptr);
      TULM::Time::g_simFrameTimeInSec = 0.25f;
      TULM::Time::g_frameTimeSec = 0.25f;
      for (int f = 0; f < 24; ++f) {
        TULM::WeaponUtils::DamageData hit;
        hit.m_amount = 0.1f * car->GetMaxHealth();
        hit.m_origin = car->GetPosition();
        car->TakeDamage(hit);
        car->WhiteboxCarUpdate();
        car->WhiteboxCarTick();
        Check(car->GetAlpha() >= 0.0f && car->GetAlpha() <= 1.0f);
        Check(!(car->GetHealth() > car->GetMaxHealth()));
        for (std::uint32_t z = 0; z < V::kNumDamageLocations; ++z)
          Check(car->GetZoneLevel(static_cast<V::DamageLocation>(z)) <= 15u);
      }
      Check(car->m_numWindows >= 0 && car->m_numWindows <= V::WhiteboxCar::MAX_NUM_WINDOW_SHAPES);
    }
    V::PlayerVehicleDamageModifier::Reset();
    Driver::ResetTuning();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    Check(qmfuzz::LiveEntries(PXD::GetLinkPoolStats()) == linksBefore);
  });
  return 0;
}
