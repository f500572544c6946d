/*
 * Defines the default constructors and destructors of two HUD managers out of line.
 */
#include "modules/hud/hud_managers.h"

namespace TULM::Modules {

FanfareManager::FanfareManager() = default;
FanfareManager::~FanfareManager() = default;
MobWarManager::MobWarManager() = default;
MobWarManager::~MobWarManager() = default;

}  // namespace TULM::Modules
