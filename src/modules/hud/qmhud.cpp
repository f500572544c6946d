#include "modules/hud/qmhud.h"

namespace TULM::Modules {

void Qmhud::InitButtonFont() {}

// No tutorial text is ever shown yet, so it never waits for input.
void Qmhud::RestoreHudStates() {}

}  // namespace TULM::Modules
