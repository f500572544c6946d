#pragma once
// The launch velocity that carries a thrown object onto its target point.
#include "physkit/math.h"

namespace TULM::Modules {

// `horizTravelDistance` is the whole displacement from the launch point to
// the target (y the height difference); the object flies at
// `horizontalSpeed` along the ground and lands on the target under gravity
// (-9.8). With no time of flight (straight up or down, or no speed) it
// leaves along the displacement's direction at the speed, as nothing better
// reaches the target.
void G_CalculateVerticalVelocity(const hkVector4& horizTravelDistance, hkVector4& finalVelocity,
                                 float horizontalSpeed);

}  // namespace TULM::Modules
