#pragma once
// Packets of the placed hostage options: the hostage, the taker's enemy,
// the stand location (the entity's position), the standoff's settings and
// its script messages, in the HostageOptions section. Only the values given
// are written, in command order.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

struct HostageOptionsDesc {
  float position[3] = {0.0f, 0.0f, 0.0f};
  std::string_view targetName;          // starts the standoff; empty: none
  std::string_view releaseHostageName;  // permits the release; empty: none
  std::string_view startMsg;
  std::string_view shotBreakMsg;
  std::string_view killMsg;
  TULM::Common::guid128_t shield{0, 0, 0, 0};  // clear: not written
  TULM::Common::guid128_t target{0, 0, 0, 0};
  std::optional<float> holdSeconds;
  std::optional<float> loseShieldProb;
  std::optional<float> farDist;
  std::optional<float> nearDist;
  std::optional<float> farSeconds;
  std::optional<float> shotSeconds;
  std::optional<float> backawayDist;
};

std::vector<std::uint8_t> HostageOptionsPacket(const HostageOptionsDesc& desc, const TULM::Common::guid128_t& id);

}  // namespace quillmoor::writers
