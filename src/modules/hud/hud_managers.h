#pragma once
// Managers of the HUD that the level and global services create. Their
// behaviour comes with the HUD; for now each exists as its singleton.
#include "foundation/singleton.h"
#include "modules/hud/button_anim.h"
#include "modules/hud/objective_manager.h"
#include "modules/hud/one_time_text_manager.h"
#include "modules/hud/debug_hud.h"
#include "modules/hud/major_accomplishment_screen.h"

namespace TULM::Modules {

class FanfareManager : public Singleton<FanfareManager> {
 public:
  FanfareManager();
  ~FanfareManager() override;
  // Raised while the HUD is suppressed (the queue waits meanwhile).
  bool m_bSuppressed = false;
};

class MobWarManager : public Singleton<MobWarManager> {
 public:
  MobWarManager();
  ~MobWarManager() override;
};


}  // namespace TULM::Modules
