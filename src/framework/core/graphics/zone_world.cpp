#include "framework/core/graphics/zone_world.h"

namespace TULM::Modules {

int ZoneWorld::SkyboxPreRender(unsigned int, void*) { return 1; }
int ZoneWorld::SkyboxPostRender(unsigned int, void*) { return 1; }

}  // namespace TULM::Modules
