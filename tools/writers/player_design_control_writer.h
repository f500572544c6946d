#pragma once
// Packets of the placed player design control: the message it listens for,
// the control it applies and its flags (bit 0: stay after firing), in the
// PlayerDesignControl section.
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

struct PlayerDesignControlDesc {
  std::string_view targetName;
  std::uint32_t controls = 0;
  std::uint32_t flags = 0;
};

std::vector<std::uint8_t> PlayerDesignControlPacket(const PlayerDesignControlDesc& desc,
                                                    const TULM::Common::guid128_t& id);

}  // namespace quillmoor::writers
