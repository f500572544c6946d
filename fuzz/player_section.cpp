// Fuzz target for the Player section handler: the input is taken as an
// attribute packet; one the packet reader accepts creates a player that
// reads its sections (the Sentient section, then its own tuning values and
// the Entity and Animated model ids), is post-spawned, runs a frame and is
// destroyed. Values that would divide by zero keep their defaults, and the
// player's registrations must all be undone.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_id.h"
#include "modules/player/player.h"
#include "sentient_fuzz_support.h"
#include "message_pool_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!sentientfuzz::Open()) return 0;
  std::vector<std::uint8_t> bytes(data, data + size);
  PXD::CAttributePacket packet;
  if (!packet.Bind(bytes.data(), bytes.size())) return 0;
  const PXD::MsgPoolStats before = PXD::GetRecordPoolStats();
  {
    TULM::Modules::Player player(packet);
    player.HandleAttributes(packet);
    pluginfuzz::Check(player.m_SlowdownPercentage > 0.0f && player.m_TransitionTime > 0.0f);
    PXD::CEventHandler::SendMsgToEventHandler(sentientfuzz::PostSpawn(), &player, nullptr);
    TULM::Modules::Player::PlayerPreTick(player);
    TULM::Modules::Sentient::SentientUpdateStateMachine(player);
    TULM::Modules::Player::PlayerTick(player);
  }
  pluginfuzz::Check(qmfuzz::LiveEntries(PXD::GetRecordPoolStats()) == qmfuzz::LiveEntries(before));
  return 0;
}
