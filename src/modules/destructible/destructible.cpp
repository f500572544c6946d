#include "modules/destructible/destructible.h"

#include <algorithm>

#include "modules/weapons/targeting_manager.h"

namespace TULM::Modules {

Destructible::~Destructible() {
  if (TargetingManager* targeting = TargetingManager::GetSingletonPtr()) targeting->DeregisterDestructible(this);
}

int Destructible::TargetAddRef() {
  if (m_targetRefCount++ > 0) return 1;
  m_destructibleFlags |= kFlagTargeted;
  if (TargetingManager* targeting = TargetingManager::GetSingletonPtr()) targeting->RegisterDestructible(this);
  return 0;
}

int Destructible::TargetDecRef() {
  m_targetRefCount = std::max(m_targetRefCount - 1, 0);
  if (m_targetRefCount > 0) return 1;
  m_destructibleFlags &= ~kFlagTargeted;
  return 0;
}

void Destructible::RemoveDestructibleAsTarget() {
  m_targetRefCount = 0;
  m_destructibleFlags &= ~kFlagTargeted;
  if (TargetingManager* targeting = TargetingManager::GetSingletonPtr()) targeting->DeregisterDestructible(this);
}

ZwV3d Destructible::GetGrabPosition() const {
  ZwV3d at = GetPosition();
  at.y += m_grabHeight;
  return at;
}

void Destructible::Drop(const ZwV3d& pos) {
  m_destructibleFlags &= ~kFlagPickedUp;
  SetPosition(pos);
}

}  // namespace TULM::Modules
