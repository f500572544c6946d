#include "effects/gx/screen_fog.h"

namespace TULM::Fulgor {

void ScreenFog::Add(ZwCamera*, const Params&, float) {}

}  // namespace TULM::Fulgor
