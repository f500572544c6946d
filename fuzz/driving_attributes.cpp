// Fuzz target for the driving attributes' packet: an object made from a
// packet that binds reads its section twice, keeps each value it was not
// given at its default, answers only its own id, and leaves every link when
// destroyed.
#include "modules/vehicles/driving_attributes.h"

#include <cstdint>
#include <memory>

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
      std::unique_ptr<M::DrivingAttributes> attributes(
          static_cast<M::DrivingAttributes*>(M::DrivingAttributes::MakeNew(packet)));
      attributes->HandleAttributes(packet);
      const float speed = attributes->m_SpeedLimitFraction;
      attributes->HandleAttributes(packet);
      Check(speed == attributes->m_SpeedLimitFraction || speed != speed);
      bool given = false;
      for (PXD::CAttributeCommandIterator it(packet, M::DrivingAttributes::kClassId); !it.IsFinished(); ++it)
        given = given || it->GetCommandId() == 3;
      Check(given || attributes->m_StartTurnDistance == M::DrivingAttributes::kDefaultStartTurnDistance);
      void* out = nullptr;
      Check(!attributes->QueryInterface(TULM::Framework::Base::kClassId, out) && out == nullptr);
      Check(M::SpeedLimitFractionOf(nullptr) == 1.0f);
    }
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    Check(qmfuzz::LiveEntries(PXD::GetLinkPoolStats()) == linksBefore);
  });
  return 0;
}
