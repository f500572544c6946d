// Fuzz target for the four sentient script entities' sections: the input is
// taken as an attribute packet; one the packet reader accepts makes each of
// the four entities, which reads its own section, is told of post-spawn and
// is sent its linked message (with and without a payload) twice; when they
// are destroyed every link and registration they made must be undone.
#include <cstddef>
#include <cstdint>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_id.h"
#include "framework/core/event_scheduler.h"
#include "modules/sentient/sentient_script_entities.h"
#include "packet_fuzz_support.h"
#include "sentient_fuzz_support.h"
#include "message_pool_fuzz_support.h"

namespace {

template <typename Entity>
void Run(const PXD::CAttributePacket& packet, PXD::CEventId Entity::*message) {
  Entity entity(packet);
  entity.HandleAttributes(packet);
  PXD::CEventHandler::SendMsgToEventHandler(sentientfuzz::PostSpawn(), &entity, nullptr);
  PXD::CEventId& id = entity.*message;
  if (id.IsNull()) return;
  TULM::Framework::BasePtrMsgData about(&entity);
  for (int i = 0; i < 2; ++i) {
    PXD::CEventHandler::SendMsgToEventHandler(id, &entity, nullptr, true);
    PXD::CEventHandler::SendMsgToEventHandler(id, &entity, &about, true);
  }
  PXD::SendMsg(id, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace TULM::Modules;
  if (!sentientfuzz::Open()) return 0;
  qmfuzz::WithBoundPacket(data, size, [](const PXD::CAttributePacket& packet) {
    const PXD::MsgPoolStats before = PXD::GetRecordPoolStats();
    Run<SentientEnterVehicle>(packet, &SentientEnterVehicle::m_targetName);
    Run<SentientExitVehicle>(packet, &SentientExitVehicle::m_targetName);
    Run<SentientSetTargetable>(packet, &SentientSetTargetable::m_targetName);
    Run<TestSentientAttributes>(packet, &TestSentientAttributes::m_inputEvent);
    qmfuzz::Check(qmfuzz::LiveEntries(PXD::GetRecordPoolStats()) == qmfuzz::LiveEntries(before));
  });
  return 0;
}
