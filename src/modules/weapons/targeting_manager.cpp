#include "modules/weapons/targeting_manager.h"

#include "engine/core/matrix.h"
#include "modules/player/player.h"

namespace TULM::Modules {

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
