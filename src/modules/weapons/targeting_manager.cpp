#include "modules/weapons/targeting_manager.h"

#include <algorithm>

#include "modules/destructible/destructible.h"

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

}  // namespace TULM::Modules
