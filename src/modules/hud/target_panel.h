#pragma once
// The target panel's and face-to-face buy panel's records. Their displays
// come with the target-panel work; the controller already holds the records.
#include <cstdint>

namespace TULM::Modules {

struct TargetInfo {
  std::uint32_t m_flags = 0;
  std::int32_t m_health = 0;
  std::int32_t m_maxHealth = 0;
  std::uint32_t m_rank = 0;
  std::uint32_t m_family = 0;
};

struct F2FBuyInterfaceInfo {
  std::uint32_t m_state = 0;
  std::uint32_t m_itemHash = 0;
  std::int32_t m_price = 0;
};

}  // namespace TULM::Modules
