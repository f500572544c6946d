#pragma once
// Packets of the placed combat notification: the move it watches, the NPC
// the move must concern, the messages that start and stop its listening and
// the message it sends, in the GreyGloveNotify section.
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

struct GreyGloveNotifyDesc {
  std::string_view activateEvent;    // empty: none
  std::string_view deactivateEvent;  // empty: none
  TULM::Common::guid128_t targetNPC{0, 0, 0, 0};  // clear: none given
  std::string_view outputEvent;
  std::uint32_t flags = 0;  // bit 0: listen from the start
  std::uint32_t moveType = 0;
};

std::vector<std::uint8_t> GreyGloveNotifyPacket(const GreyGloveNotifyDesc& desc, const TULM::Common::guid128_t& id);

}  // namespace quillmoor::writers
