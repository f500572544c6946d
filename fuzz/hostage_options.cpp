// Fuzz target for the hostage options' section: the input is taken as an
// attribute packet; one the packet reader accepts makes an options entity
// that reads its section, resolves its participants, is sent its start and
// release messages twice and sends its own; its hold time is never 0, each
// script message acts once, and a second entity made from the same packet
// leaves the message records as the first left them (a message unlinked
// while it is being handled keeps its record for its name).
#include <cstddef>
#include <cstdint>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_id.h"
#include "modules/npc/hostage_options.h"
#include "packet_fuzz_support.h"
#include "sentient_fuzz_support.h"
#include "message_pool_fuzz_support.h"

namespace {

void Exercise(const PXD::CAttributePacket& packet) {
  using TULM::Modules::HostageOptions;
  HostageOptions options(packet);
  options.HandleAttributes(packet);
  qmfuzz::Check(options.m_uiMaxHostageHoldTime != 0);
  options.InitHostageParticipants();
  for (int i = 0; i < 2; ++i) {
    if (options.m_targetName.IsValid()) PXD::CEventHandler::SendMsgToEventHandler(options.m_targetName, &options);
    if (options.m_releaseHostageName.IsValid())
      PXD::CEventHandler::SendMsgToEventHandler(options.m_releaseHostageName, &options);
  }
  qmfuzz::Check(!options.m_targetName.IsValid() && !options.m_releaseHostageName.IsValid());
  qmfuzz::Check(options.m_releaseEnabled);
  options.SendEventStart();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!sentientfuzz::Open()) return 0;
  qmfuzz::WithBoundPacket(data, size, [](const PXD::CAttributePacket& packet) {
    Exercise(packet);
    const PXD::MsgPoolStats after = PXD::GetRecordPoolStats();
    Exercise(packet);
    qmfuzz::Check(qmfuzz::LiveEntries(PXD::GetRecordPoolStats()) == qmfuzz::LiveEntries(after));
  });
  return 0;
}
