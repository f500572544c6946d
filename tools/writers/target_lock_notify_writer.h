#pragma once
// Packets of the placed target-lock notification: the character to watch,
// the range, the messages that start and stop its listening and the two it
// sends, in the TargetLockNotify section.
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

struct TargetLockNotifyDesc {
  std::string_view activateEvent;    // empty: none
  std::string_view deactivateEvent;  // empty: none
  TULM::Common::guid128_t targetNPC{0, 0, 0, 0};  // clear: none given
  float rangeSq = -1.0f;                          // negative: not written
  std::string_view lockedEvent;                   // empty: none
  std::string_view unlockedEvent;                 // empty: none
  std::uint32_t flags = 0;                        // bit 0: listen from the start
};

std::vector<std::uint8_t> TargetLockNotifyPacket(const TargetLockNotifyDesc& desc,
                                                 const TULM::Common::guid128_t& id);

}  // namespace quillmoor::writers
