#pragma once
// The items characters carry. For now only the type that keys the
// execution weapon table; the item entity arrives with its subsystem.
#include <cstdint>

namespace TULM::Modules {

class Item {
 public:
  std::uint8_t m_itemType = 0;
};

}  // namespace TULM::Modules
