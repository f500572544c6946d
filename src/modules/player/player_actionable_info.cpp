#include "modules/destructible/destructible.h"
#include "modules/door/door.h"
#include "modules/player/player_records.h"
#include "savedata/save_game.h"

namespace TULM::Modules {

Door* PlayerActionableInfo::GetActionableDoor() const { return m_ActionableDoor.Get(); }
void PlayerActionableInfo::SetActionableDoor(Door* door) { m_ActionableDoor = door; }

SaveGame* PlayerActionableInfo::GetActionableSaveGame() const {
  return m_ActionableSaveGame.Get();
}
void PlayerActionableInfo::SetActionableSaveGame(SaveGame* saveGame) { m_ActionableSaveGame = saveGame; }

Destructible* PlayerActionableInfo::GetActionableDisposableItem() const { return m_ActionableDisposableItem.Get(); }
void PlayerActionableInfo::SetActionableDisposableItem(Destructible* item) { m_ActionableDisposableItem = item; }

}  // namespace TULM::Modules
