#include "framework/core/graphics/lighting_manager.h"

namespace TULM {

bool LightingManager::CalcObjectLighting(LightingContext*, LightingContext*) { return false; }

}  // namespace TULM
