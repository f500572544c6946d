#include "modules/hud/hud_managers.h"

namespace TULM::Modules {

DebugHUD::DebugHUD() = default;
MajorAccomplishmentScreen::MajorAccomplishmentScreen() = default;

}  // namespace TULM::Modules
