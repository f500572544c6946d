#include "modules/item/throwable_item.h"

#include "modules/item/item.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

void ThrowableItem::Plant(Item* item, const ZwV3d& position, float timer) {
  if (item == nullptr) return;
  if (Sentient* owner = item->GetOwner()) {
    owner->RemoveItem(item);
    item->SetOwner(nullptr);
    item->UnBind();
  }
  item->SetPosition(position);
  if (s_lastPlant.item != item) s_lastPlant.spot = nullptr;
  s_lastPlant.item = item;
  s_lastPlant.position = position;
  s_lastPlant.timer = timer;
  ++s_lastPlant.count;
}

void ThrowableItem::SetCSAPtr(Item* item, CSAPlant* spot) {
  s_lastPlant.item = item;
  s_lastPlant.spot = spot;
}

}  // namespace TULM::Modules
