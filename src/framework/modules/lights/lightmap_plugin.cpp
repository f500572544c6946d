#include "framework/modules/lights/lightmap_plugin.h"

namespace TULM {

// The flags' extensions and streams come with the game lights.
bool ZpLtMap2PluginAttach() { return true; }

}  // namespace TULM
