// Fuzz target for the vehicle scripted sequence's packet: a sequence made
// from a packet that binds reads its sections twice; its move-to kind is
// one bit or none, its arrival threshold is a square, it starts without a
// car to drive, and it leaves every link when destroyed.
#include "modules/vehicles/vehicle_scripted_sequence.h"

#include <cmath>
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
      std::unique_ptr<M::VehicleScriptedSequence> seq(
          static_cast<M::VehicleScriptedSequence*>(M::VehicleScriptedSequence::MakeNew(packet)));
      seq->HandleAttributes(packet);
      seq->HandleAttributes(packet);
      Check((seq->m_nMoveToType & (seq->m_nMoveToType - 1u)) == 0u);
      Check(!(seq->m_PositionReachedThresholdSq < 0.0f));
      seq->StartSequence(true);
      Check(seq->GetTarget() == nullptr);
      seq->ProcessInPosition();
      seq->ProcessInPosition();
      Check((seq->m_actionStateFlags & M::VehicleScriptedSequence::kActionStateInPosition) != 0u);
      seq->Finish(true);
      ZwMatrix m;
      Check(!seq->GetReferenceTagPositionAngles(m) || !seq->m_RefObj.IsClear());
    }
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    Check(qmfuzz::LiveEntries(PXD::GetLinkPoolStats()) == linksBefore);
  });
  return 0;
}
