#include "framework/core/graphics/screen_fx.h"

namespace TULM::Modules {

void ScreenFX::Effect::UpdateBlackScreenTimer(ZwCamera*) {}

}  // namespace TULM::Modules
