#include "modules/weapons/targeting_manager.h"

#include <algorithm>

#include "engine/core/matrix.h"
#include "modules/destructible/destructible.h"
#include "modules/player/player.h"

namespace TULM::Modules {

void TargetingManager::RegisterDestructible(Destructible* destructible) {
  if (destructible == nullptr || IsDestructibleRegistered(destructible)) return;
  m_destructibleTargets.emplace_back(destructible);
}

void TargetingManager::DeregisterDestructible(const Destructible* destructible) {
  std::erase_if(m_destructibleTargets,
                [destructible](const SafePtr<Destructible>& d) { return d.Get() == destructible; });
}

void TargetingManager::BatchDeregisterDestructibles() {
  std::erase_if(m_destructibleTargets, [](const SafePtr<Destructible>& d) {
    const Destructible* live = d.Get();
    return live == nullptr || (live->m_destructibleFlags & Destructible::kFlagTargeted) == 0;
  });
}

bool TargetingManager::IsDestructibleRegistered(const Destructible* destructible) const {
  return std::any_of(m_destructibleTargets.begin(), m_destructibleTargets.end(),
                     [destructible](const SafePtr<Destructible>& d) { return d.Get() == destructible; });
}

void TargetingManager::FillPositionAndAngles(const Player& player, TargetingInfo& info, bool) {
  info.m_eyePosition = player.GetPosition();
  const ZwMatrix* m = player.GetMatrix();
  info.m_eyeFwd = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
}

void TargetingManager::Update(TargetingInfo& info) {
  if (const Framework::Entity* target = info.m_pTarget.Get()) {
    info.m_targetPosition = target->GetPosition();
    info.m_targetBracketPosition = info.m_targetPosition;
  }
}

}  // namespace TULM::Modules
