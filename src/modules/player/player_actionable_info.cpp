/*
 * Keeps the objects the player can act on at the moment: car, door, save point, disposable item,
 * phone, plant spot, safehouse and generic spot. Each kind has its own slot with a setter and a
 * getter, so setting one leaves the others alone. PlayerActionableTargetSM fills the slots while
 * it examines nearby entities and enables the matching action in a separate call, because a setter
 * here enables nothing by itself.
 */
#include "modules/destructible/destructible.h"
#include "modules/door/door.h"
#include "modules/player/player_records.h"
#include "modules/safehouses/csa_spots.h"
#include "modules/safehouses/safe_house.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "savedata/save_game.h"

namespace TULM::Modules {

// A null result means that no car is cached, so callers test it before use; ExamineEntities takes
// null as "the first suitable car wins".
Vehicles::WhiteboxCar* PlayerActionableInfo::GetActionableVehicle() const { return m_ActionableVehicle.Get(); }
// Passing null empties the slot, which is how ClearActionables drops a target.
void PlayerActionableInfo::SetActionableVehicle(Vehicles::WhiteboxCar* car) { m_ActionableVehicle = car; }

Door* PlayerActionableInfo::GetActionableDoor() const { return m_ActionableDoor.Get(); }
void PlayerActionableInfo::SetActionableDoor(Door* door) { m_ActionableDoor = door; }

SaveGame* PlayerActionableInfo::GetActionableSaveGame() const {
  return m_ActionableSaveGame.Get();
}
void PlayerActionableInfo::SetActionableSaveGame(SaveGame* saveGame) { m_ActionableSaveGame = saveGame; }

Destructible* PlayerActionableInfo::GetActionableDisposableItem() const { return m_ActionableDisposableItem.Get(); }
void PlayerActionableInfo::SetActionableDisposableItem(Destructible* item) { m_ActionableDisposableItem = item; }

CSAPhone* PlayerActionableInfo::GetActionableCSAPhone() const { return m_ActionableCSAPhone.Get(); }
void PlayerActionableInfo::SetActionableCSAPhone(CSAPhone* phone) { m_ActionableCSAPhone = phone; }

CSAPlant* PlayerActionableInfo::GetActionableCSAPlant() const { return m_ActionableCSAPlant.Get(); }
void PlayerActionableInfo::SetActionableCSAPlant(CSAPlant* plant) { m_ActionableCSAPlant = plant; }

SafeHouse* PlayerActionableInfo::GetActionableSafeHouse() const { return m_ActionableSafeHouse.Get(); }
void PlayerActionableInfo::SetActionableSafeHouse(SafeHouse* safeHouse) { m_ActionableSafeHouse = safeHouse; }

GenericCSA* PlayerActionableInfo::GetActionableGenericCSA() const { return m_ActionableGenericCSA.Get(); }
void PlayerActionableInfo::SetActionableGenericCSA(GenericCSA* csa) { m_ActionableGenericCSA = csa; }

}  // namespace TULM::Modules
