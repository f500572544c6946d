#include "framework/core/graphics/morph_target.h"

namespace TULM::Framework {

// The geometry extension and its stream come with the morph targets.
bool MorphTargetDataPlugin_Attach() { return true; }

}  // namespace TULM::Framework
