#pragma once
// Where effects floating over a character sit, from the entity's origin.
// The effect data gives no height of its own yet: the indicators start at
// the origin.
#include "engine/core/vector.h"

namespace TULM::Fulgor {

inline ZwV3d m_vOverheadOffset{0.0f, 0.0f, 0.0f};

}  // namespace TULM::Fulgor
