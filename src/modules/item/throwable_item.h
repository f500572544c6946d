#pragma once
// Thrown items. None is thrown yet, so no body carries the thrown mark
// (property 0x2004) that impulses look for; their message registration has
// nothing to register. Planting an explosive takes it from its holder and
// lays it down; its fuse and blast come with the thrown items, so the last
// plant is recorded.
#include <cstdint>

#include "engine/core/vector.h"

namespace TULM::Modules {

class CSAPlant;
class Item;

// The last explosive planted, where, with which timer and at which spot.
struct ThrowablePlantRecord {
  const Item* item = nullptr;
  const CSAPlant* spot = nullptr;
  ZwV3d position{0.0f, 0.0f, 0.0f};
  float timer = -1.0f;
  int count = 0;
};

class ThrowableItem {
 public:
  static void RegisterThrowableItemMessages() {}
  // The item leaves its holder and lies at `position`; `timer` seconds to
  // its blast (negative: none set).
  static void Plant(Item* item, const ZwV3d& position, float timer);
  // The plant spot the item was planted at.
  static void SetCSAPtr(Item* item, CSAPlant* spot);

  static inline ThrowablePlantRecord s_lastPlant;
};

}  // namespace TULM::Modules
