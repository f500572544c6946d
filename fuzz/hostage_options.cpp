// Fuzz target for the hostage options' section: the input is taken as an
// attribute packet; one the packet reader accepts makes an options entity
// that reads its section, resolves its participants, is sent its start and
// release messages twice and sends its own; its hold time is never 0, and
// once it is destroyed its messages must be gone from the record pool.
#include <cstddef>
#include <cstdint>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_id.h"
#include "modules/npc/hostage_options.h"
#include "packet_fuzz_support.h"
#include "sentient_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using TULM::Modules::HostageOptions;
  if (!sentientfuzz::Open()) return 0;
  qmfuzz::WithBoundPacket(data, size, [](const PXD::CAttributePacket& packet) {
    const PXD::MsgPoolStats before = PXD::GetRecordPoolStats();
    {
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
    qmfuzz::Check(PXD::GetRecordPoolStats().used == before.used);
  });
  return 0;
}
