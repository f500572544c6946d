// Fuzz target for the combat notification's section: the input is taken as
// an attribute packet; one the packet reader accepts makes a notification
// that reads its section, is told of post-spawn, started, sent each combat
// move (about the player's opponent, about nobody and with no payload) and
// stopped; when it is destroyed its links must be undone and the live count
// be back where it was.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_id.h"
#include "framework/core/event_scheduler.h"
#include "modules/player/combat/grey_glove_notify.h"
#include "packet_fuzz_support.h"
#include "sentient_fuzz_support.h"
#include "message_pool_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using TULM::Modules::GreyGloveNotify;
  if (!sentientfuzz::Open()) return 0;
  static std::vector<std::uint8_t> subjectBytes = quillmoor::writers::ChunkedPacketWriter("FuzzSentient").Finish();
  qmfuzz::WithBoundPacket(data, size, [](const PXD::CAttributePacket& packet) {
    const PXD::MsgPoolStats before = PXD::GetRecordPoolStats();
    const int live = GreyGloveNotify::GetNumActiveNotifies();
    {
      PXD::CAttributePacket subjectPacket;
      if (!subjectPacket.Bind(subjectBytes.data(), subjectBytes.size())) return;
      sentientfuzz::FuzzSentient subject(subjectPacket);
      GreyGloveNotify notify(packet);
      notify.HandleAttributes(packet);
      PXD::CEventHandler::SendMsgToEventHandler(sentientfuzz::PostSpawn(), &notify, nullptr);
      if (notify.m_activateEvent.IsValid()) PXD::CEventHandler::SendMsgToEventHandler(notify.m_activateEvent, &notify);
      TULM::Framework::BasePtrMsgData about(&subject);
      TULM::Framework::BasePtrMsgData nobody(nullptr);
      for (PXD::CEventId& move : notify.m_moveEvents) {
        PXD::CEventHandler::SendMsgToEventHandler(move, &notify, &about);
        PXD::CEventHandler::SendMsgToEventHandler(move, &notify, &nobody);
        PXD::CEventHandler::SendMsgToEventHandler(move, &notify, nullptr);
      }
      if (notify.m_deactivateEvent.IsValid())
        PXD::CEventHandler::SendMsgToEventHandler(notify.m_deactivateEvent, &notify);
    }
    qmfuzz::Check(GreyGloveNotify::GetNumActiveNotifies() == live);
    qmfuzz::Check(qmfuzz::LiveEntries(PXD::GetRecordPoolStats()) == qmfuzz::LiveEntries(before));
  });
  return 0;
}
