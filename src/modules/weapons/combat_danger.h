#pragma once
// The data of a danger message: what kind of danger, its source entity and
// when it was sent: thrown explosives and leaking oil barrels send it.
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"
#include "framework/core/msg.h"

namespace TULM::Modules {

struct CombatDanger_MsgData : PXD::IMsgData {
  enum DangerType : int {
    CRITICAL_COMBAT_DANGER_BEGIN = 0,
    THROWABLE = 1,
    VEHICLE_EXPLOSION = 2,
    LEAKING_OIL_BARREL_EXPLOSION = 3,
    CRITICAL_COMBAT_DANGER_END = 4,
  };
  DangerType m_dangerType = THROWABLE;
  SafePtr<Framework::Entity> m_source;
  float m_fTimeInSec = 0.0f;
  // Where the danger is and how far it reaches (squared metres).
  ZwV3d m_position{0.0f, 0.0f, 0.0f};
  float m_radiusSq = 0.0f;
};

}  // namespace TULM::Modules
