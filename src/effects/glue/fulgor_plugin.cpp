#include "effects/glue/fulgor_plugin.h"

namespace TULM {

// The engine part comes with the effects library's render glue.
bool ZpFulgorPluginAttach() { return true; }

}  // namespace TULM
