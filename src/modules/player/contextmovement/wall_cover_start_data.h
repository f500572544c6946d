#pragma once
// The wall contact from which cover starts: found by the actionable search,
// kept in the player's actionable record and handed to the cover machine.
#include "engine/core/vector.h"

namespace TULM::Modules {

struct WallCoverStartData {
  ZwV3d m_contactPt{0.0f, 0.0f, 0.0f};
  // Pointing out of the wall.
  ZwV3d m_contactNormal{0.0f, 0.0f, 0.0f};
  // From the cache's ray-cast start point to m_contactPt.
  float m_distFromStartPt = 0.0f;
  // 1 when the player approached moving towards the wall's left side.
  int m_left = 0;
};

}  // namespace TULM::Modules
