// Fuzz target for the player design control's section: the input is taken
// as an attribute packet; one the packet reader accepts makes a design
// control that reads its sections, is sent the message it names (with no
// player registered it must do nothing) and applies its control to a
// player; its link on the message must be undone when it is destroyed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_id.h"
#include "modules/player/player.h"
#include "modules/player/player_design_control.h"
#include "sentient_fuzz_support.h"
#include "message_pool_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!sentientfuzz::Open()) return 0;
  static std::vector<std::uint8_t> playerBytes = quillmoor::writers::ChunkedPacketWriter("Player").Finish();
  std::vector<std::uint8_t> bytes(data, data + size);
  PXD::CAttributePacket packet;
  if (!packet.Bind(bytes.data(), bytes.size())) return 0;
  const PXD::MsgPoolStats before = PXD::GetRecordPoolStats();
  {
    TULM::Modules::PlayerDesignControl control(packet);
    control.HandleAttributes(packet);
    if (!control.m_targetName.IsNull()) {
      PXD::CMsg msg(control.m_targetName, nullptr);
      control.HandleEvents(msg);
    }
    PXD::CAttributePacket playerPacket;
    if (playerPacket.Bind(playerBytes.data(), playerBytes.size())) {
      TULM::Modules::Player player(playerPacket);
      TULM::Modules::PlayerDesignControl::Apply(control.m_controls, player);
    }
  }
  pluginfuzz::Check(qmfuzz::LiveEntries(PXD::GetRecordPoolStats()) == qmfuzz::LiveEntries(before));
  return 0;
}
