#pragma once
// The item panel's record of the item on show. The panel's display (icons,
// reticules, ammunition) comes with the item-panel work; the controller
// already holds the record.
#include <cstdint>

namespace TULM::Modules {

struct ItemInfo {
  std::uint32_t m_itemHash = 0;
  std::int32_t m_ammo = 0;
  std::int32_t m_clips = 0;
  std::uint32_t m_flags = 0;
};

}  // namespace TULM::Modules
