#include "modules/hud/hud_managers.h"

namespace TULM::Modules {

DebugHUD::DebugHUD() = default;
FanfareManager::FanfareManager() = default;
FanfareManager::~FanfareManager() = default;
MajorAccomplishmentScreen::MajorAccomplishmentScreen() = default;
MobWarManager::MobWarManager() = default;
MobWarManager::~MobWarManager() = default;
ObjectiveManager::ObjectiveManager() = default;
ObjectiveManager::~ObjectiveManager() = default;
OneTimeTextManager::OneTimeTextManager(unsigned int persistableMask) : m_persistableMask(persistableMask) {}
OneTimeTextManager::~OneTimeTextManager() = default;

}  // namespace TULM::Modules
