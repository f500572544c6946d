#pragma once
// The camera infos the player's machines push: a placed info named on the
// player is spawned by its reference; one that spawns nothing (or is not of
// the kind asked for) is reported, and the caller makes the default info, as
// when no reference is named.
#include "foundation/guid.h"
#include "framework/core/base.h"
#include "framework/core/simulation_manager.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

KZ::Core::Debug::Channel& PlayerReportChannel();

// Indices of Player::m_cameraInfoReferenceGUIDs.
enum PlayerCameraReference : int {
  kCameraRefChase = 0,
  kCameraRefDriving = 1,
  kCameraRefTargeting = 2,
  kCameraRefMelee = 3,
  kCameraRefWallCover = 4,
  kCameraRefRailShooting = 5,
  kCameraRefLockedOnRailShooting = 6,
  kCameraRefFreeAim = 7,
};

// The placed info of `id`, or null: none named, or the reference spawns
// nothing of the kind (reported under `what`).
template <typename Info>
Info* SpawnCameraInfoByReference(const Common::guid128_t& id, const char* what) {
  if (id.IsClear()) return nullptr;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  Framework::Base* spawned = sim != nullptr ? Framework::Base::SafeCastToBasePtr(sim->SpawnEntity(id, false)) : nullptr;
  Info* info = Framework::_QueryInterface<Info>(spawned, Info::kClassId);
  if (info == nullptr)
    PlayerReportChannel().Print("Player: the %s camera reference spawns no camera info; the default is used\n", what);
  else
    PlayerReportChannel().Print("Player: the %s camera info %08X spawned by reference\n", what, id.m_data[0]);
  return info;
}

}  // namespace TULM::Modules
