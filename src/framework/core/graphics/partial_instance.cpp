#include "framework/core/graphics/partial_instance.h"

namespace TULM::PartialInstance {

// The atomic extension and its stream come with the partial instances.
bool ZpPartialInstancePluginAttach() { return true; }

}  // namespace TULM::PartialInstance
