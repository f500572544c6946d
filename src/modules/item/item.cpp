#include "modules/item/item.h"

#include <new>

#include "framework/toolkits/time/time_toolkit.h"
#include "modules/item/inventory_manager.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

Item::Item(const PXD::CAttributePacket& packet) : Entity(packet, 0) {}

PXD::CAttributeHandler* Item::MakeNew(const PXD::CAttributePacket& packet) { return new Item(packet); }

bool Item::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Entity::QueryInterface(interfaceId, out);
}

void Item::Drop(const ZwV3d* position, bool, float, float) {
  if (position != nullptr) SetPosition(*position);
  UnBind();
  ++m_numDrops;
}

PXD::CAttributeHandler* Gun::MakeNew(const PXD::CAttributePacket& packet) { return new Gun(packet); }

bool Gun::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Item::QueryInterface(interfaceId, out);
}

bool Gun::Reload() {
  if (GetTotalAmmo() <= 0) return false;
  const int room = m_AmmoClipSize > m_AmmoInClip ? m_AmmoClipSize - m_AmmoInClip : 0;
  const int rounds = m_AmmoStore < room ? (m_AmmoStore > 0 ? m_AmmoStore : 0) : room;
  m_AmmoInClip += rounds;
  if ((m_gunFlags & kFlagInfiniteAmmo) == 0) m_AmmoStore -= rounds;
  return true;
}

void Gun::SetTotalAmmoForDroppedGun(std::uint32_t rounds) {
  const long long total = rounds;
  const long long clip = total < m_AmmoClipSize ? total : m_AmmoClipSize;
  long long store = total - clip;
  if (m_AmmoLimit > 0 && store > m_AmmoLimit) store = m_AmmoLimit;
  m_AmmoInClip = static_cast<int>(clip);
  m_AmmoStore = static_cast<int>(store > INT32_MAX ? INT32_MAX : store);
}

void Gun::GetMuzzlePosition(ZwV3d* pos, ZwV3d* at, ZwV3d* right, ZwV3d* up) const {
  const ZwMatrix* m = GetMatrix();
  if (pos != nullptr) *pos = m != nullptr ? m->pos : GetPosition();
  if (at != nullptr) *at = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
  if (right != nullptr) *right = m != nullptr ? m->right : ZwV3d{1.0f, 0.0f, 0.0f};
  if (up != nullptr) *up = m != nullptr ? m->up : ZwV3d{0.0f, 1.0f, 0.0f};
}

float Gun::GetBurstFiringRate() const {
  static constexpr float kBurstRates[3] = {0.4f, 0.5f, 0.75f};
  unsigned int slot = InventoryManager::kNumSlots;
  if (const Sentient* owner = GetOwner()) {
    if (const auto* player = Framework::_QueryInterface<const Player>(owner, Player::kInterfaceId)) {
      slot = player->m_inventoryManager.GetSlotIndex(this);
    } else {
      for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(owner->m_inventory.GetCapacity()); ++i)
        if (owner->m_inventory.GetItemByIndex(i) == this) slot = i;
    }
  }
  return slot < 3 ? kBurstRates[slot] : GetFiringRate();
}

void Gun::Use(int) {
  ++m_numUses;
  if (m_AmmoInClip <= 0) return;
  --m_AmmoInClip;
  ++m_numShots;
  m_lastShotTime = Time::g_simTimeElapsedMSec;
}

}  // namespace TULM::Modules
