// Fuzz target for the traffic light's packet: a light made from a packet
// that binds joins the level's lights after post-spawn when its key is new,
// answers the red test for headings all round, follows the common cycle, and
// leaves the table and every link when destroyed.
#include <cmath>
#include <cstdint>
#include <memory>

#include "modules/trafficcontrol/traffic_light.h"
#include "modules/trafficcontrol/traffic_light_manager.h"
#include "packet_fuzz_support.h"
#include "sentient_fuzz_support.h"
#include "message_pool_fuzz_support.h"

namespace {

using qmfuzz::Check;
namespace M = TULM::Modules;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!sentientfuzz::Open()) return 0;
  qmfuzz::WithBoundPacket(data, size, [](const PXD::CAttributePacket& packet) {
    const std::uint32_t linksBefore = qmfuzz::LiveEntries(PXD::GetLinkPoolStats());
    {
      M::TrafficLightManager manager;
      std::unique_ptr<M::TrafficLight> light(static_cast<M::TrafficLight*>(M::TrafficLight::MakeNew(packet)));
      light->HandleAttributes(packet);
      light->m_InstanceId = packet.GetInstanceId();
      PXD::CEventHandler::SendMsgToEventHandler(sentientfuzz::PostSpawn(), light.get(), nullptr);
      const TULM::Common::guid32_t key = light->GetKey();
      Check(manager.GetRegisteredCount() <= 1);
      const ZwV3d h = light->GetHeading();
      Check(!(std::fabs(h.y) > 0.0f));
      for (int step = 0; step < 8; ++step) {
        const float a = 0.7853982f * static_cast<float>(step);
        const ZwV3d heading{std::sin(a), 0.0f, std::cos(a)};
        bool known = false;
        const bool red = manager.IsRed(key, heading, &known);
        Check(known == (manager.GetTrafficLight(key) != nullptr));
        Check(known || !red);
        manager.UpdateCycle(15.0f);
        Check(!known || manager.IsRed(key, heading, nullptr) != red);
      }
      light.reset();
      Check(manager.GetRegisteredCount() == 0);
    }
    Check(qmfuzz::LiveEntries(PXD::GetLinkPoolStats()) == linksBefore);
  });
  return 0;
}
