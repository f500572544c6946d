#pragma once
// The collision filter of explosions: what a blast may reach.
#include "physics/collision_filter.h"

namespace TULM::Modules {

// One record, built on first use: layer mask 0x00060334 (player, NPC,
// vehicle body, object, window, small and large objects), material-flag
// mask 0x80000000, no exclusions.
const TULM::Havok::DetailedFilterInfo& GetExplosionFilterInfo();

}  // namespace TULM::Modules
