#pragma once
// Managers of the HUD that the level and global services create. Their
// behaviour comes with the HUD; for now each exists as its singleton.
#include "foundation/singleton.h"
#include "modules/hud/button_anim.h"
#include "modules/hud/fanfares.h"
#include "modules/hud/mob_war_manager.h"
#include "modules/hud/objective_manager.h"
#include "modules/hud/one_time_text_manager.h"

namespace TULM::Modules {

class DebugHUD : public Singleton<DebugHUD> {
 public:
  DebugHUD();
};

class MajorAccomplishmentScreen : public Singleton<MajorAccomplishmentScreen> {
 public:
  MajorAccomplishmentScreen();
  // Tells an open screen that the player was restored; no screen opens
  // yet, so the calls are counted.
  void InformPlayerRestored() { ++m_playerRestoredCount; }
  int m_playerRestoredCount = 0;
};

}  // namespace TULM::Modules
