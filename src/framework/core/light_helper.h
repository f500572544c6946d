#pragma once
// Lights with the game's conventions.
#include "engine/core/light.h"

namespace PXD::LightHelper {

// Detaches the children of the light's frame (they keep their world
// positions and become roots) and the frame itself, destroys the frame, takes
// a light that is in the world out of the scene, then destroys the light. A
// null light is ignored.
void Destroy(ZpLight* light);

}  // namespace PXD::LightHelper
