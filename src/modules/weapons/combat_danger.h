#pragma once
// The data of a danger message: what kind of danger, its source entity and
// when it was sent. The thrown items that send it come with the weapons.
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"
#include "framework/core/msg.h"

namespace TULM::Modules {

struct CombatDanger_MsgData : PXD::IMsgData {
  enum DangerType : int { THROWABLE = 0 };
  DangerType m_dangerType = THROWABLE;
  SafePtr<Framework::Entity> m_source;
  float m_fTimeInSec = 0.0f;
  // Where the danger is and how far it reaches (squared metres).
  ZwV3d m_position{0.0f, 0.0f, 0.0f};
  float m_radiusSq = 0.0f;
};

}  // namespace TULM::Modules
