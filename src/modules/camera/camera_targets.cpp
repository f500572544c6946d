/*
 * Turns GUIDs into camera targets by asking the simulation manager for the object and then the
 * object for the wanted interface.
 */
#include "modules/camera/camera_targets.h"

#include "framework/core/entity.h"
#include "framework/core/simulation_manager.h"
#include "modules/player/player.h"

namespace TULM::Modules {

Framework::Entity* FindCameraTargetEntity(const Common::guid128_t& id) {
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr || id.IsClear()) return nullptr;
  PXD::CAttributeHandler* found = sim->Find(id);
  if (found == nullptr) return nullptr;
  void* out = nullptr;
  // The query fills an untyped pointer, so the cast below is valid only because this same class id
  // was asked for and answered.
  if (!Framework::SimManager::QueryEntityInterface(found, Framework::Entity::kClassId, out)) return nullptr;
  return static_cast<Framework::Entity*>(out);
}

Player* FindCameraTargetPlayer(const Common::guid128_t& id) {
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr || id.IsClear()) return nullptr;
  return Framework::_QueryInterface<Player>(sim->FindBase(id), Player::kInterfaceId);
}

Player* FirstCameraPlayer() { return GetFirstPlayer(); }

}  // namespace TULM::Modules
