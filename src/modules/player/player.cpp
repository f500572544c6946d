#include "modules/player/player.h"

#include "framework/core/input_device_manager.h"

namespace TULM::Modules {

Player* GetFirstPlayer() {
  const Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr();
  if (players == nullptr) return nullptr;
  return Framework::_QueryInterface<Player>(players->GetPlayer(0), Player::kInterfaceId);
}

}  // namespace TULM::Modules
