// Fuzz target for the vehicle brain's packet: a brain made from a packet
// that binds reads its section twice, hears post-spawn, runs its three
// passes without a car and with its chase offsets moving, and leaves every
// link when destroyed. Whatever the values, a type outside the three starts
// no machine and the brain never holds a proxy without a car.
#include "modules/vehicles/vehicle_brain.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include "framework/toolkits/time/time_toolkit.h"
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
      std::unique_ptr<M::VehicleBrain> brain(static_cast<M::VehicleBrain*>(M::VehicleBrain::MakeNew(packet)));
      brain->HandleAttributes(packet);
      brain->HandleAttributes(packet);
      PXD::CEventHandler::SendMsgToEventHandler(sentientfuzz::PostSpawn(), brain.get(), nullptr);
      TULM::Time::g_simFrameTimeInSec = 0.25f;
      brain->SetChaseOffsets(1.0f, 2.0f, brain->m_chaseOffsetTransitionTime);
      for (int f = 0; f < 4; ++f) {
        TULM::Time::g_simTimeElapsedMSec += 250;
        brain->Update();
        Check(brain->GetProxy() == nullptr);
        Check(brain->GetTree().GetRoot() == nullptr);
        float x = 0.0f, z = 0.0f;
        brain->GetChaseOffsets(x, z);
        // The change moves from (0, 0) toward (1, 2), never past it.
        Check(x >= 0.0f && x <= 1.0f + 1e-5f && z >= 0.0f && z <= 2.0f + 1e-5f);
      }
      void* out = nullptr;
      Check(!brain->QueryInterface(0x12345678u, out) && out == nullptr);
      Check(brain->QueryInterface(M::VehicleBrain::kClassId, out) && out == brain.get());
      Check(!brain->AttachToCar(nullptr));
    }
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    Check(qmfuzz::LiveEntries(PXD::GetLinkPoolStats()) == linksBefore);
  });
  return 0;
}
