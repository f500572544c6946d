#include "framework/core/graphics/zone_plugin.h"

namespace TULM::Modules {

// The atomic extension comes with the zone render objects.
bool ZonePlugin_Attach() { return true; }

}  // namespace TULM::Modules
