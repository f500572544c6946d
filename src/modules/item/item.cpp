#include "modules/item/item.h"

#include <new>

#include "framework/toolkits/time/time_toolkit.h"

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

void Gun::Reload() {
  if (GetTotalAmmo() <= 0) return;
  const int room = m_ClipSize > m_AmmoInClip ? m_ClipSize - m_AmmoInClip : 0;
  const int rounds = m_AmmoStore < room ? (m_AmmoStore > 0 ? m_AmmoStore : 0) : room;
  m_AmmoInClip += rounds;
  if ((m_gunFlags & kFlagInfiniteAmmo) == 0) m_AmmoStore -= rounds;
}

void Gun::Use(int) {
  ++m_numUses;
  if (m_AmmoInClip <= 0) return;
  --m_AmmoInClip;
  ++m_numShots;
  m_lastShotTime = Time::g_simTimeElapsedMSec;
}

}  // namespace TULM::Modules
