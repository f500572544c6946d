// Fuzz target for the Sentient section handler: the input is taken as an
// attribute packet; one the packet reader accepts creates a character that
// reads its sections, is post-spawned, runs its passes once and is destroyed.
// Its registrations must all be undone.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_id.h"
#include "sentient_fuzz_support.h"
#include "message_pool_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!sentientfuzz::Open()) return 0;
  std::vector<std::uint8_t> bytes(data, data + size);
  PXD::CAttributePacket packet;
  if (!packet.Bind(bytes.data(), bytes.size())) return 0;
  const PXD::MsgPoolStats before = PXD::GetRecordPoolStats();
  {
    sentientfuzz::FuzzSentient s(packet);
    s.HandleAttributes(packet);
    PXD::CEventHandler::SendMsgToEventHandler(sentientfuzz::PostSpawn(), &s, nullptr);
    TULM::Modules::Sentient::SentientUpdateStateMachine(s);
    TULM::Modules::Sentient::SentientUpdateCharacterProxy(s);
    TULM::Modules::Sentient::SentientUpdate(s);
    TULM::Modules::Sentient::SentientPostTick(s);
  }
  pluginfuzz::Check(qmfuzz::LiveEntries(PXD::GetRecordPoolStats()) == qmfuzz::LiveEntries(before));
  return 0;
}
