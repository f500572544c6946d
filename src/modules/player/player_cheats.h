#pragma once
// The cool-downs of the player's pause-menu cheats: each cheat rests 300 s
// after it worked, counted in unscaled frame time so that the time spent in
// the pause menu counts too.
#include <cstdint>

#include "framework/core/event_handler.h"

namespace TULM::Modules {

class PlayerCheats : public PXD::CEventHandler {
 public:
  enum CheatType : int { CHEAT_Health = 0, CHEAT_Ammo = 1, CHEAT_Money = 2, CHEAT_Count = 3 };
  static constexpr float kCoolDown = 300.0f;
  // Money at which the money cheat refuses, and what it adds.
  static constexpr int kMoneyCeiling = 1000000;
  static constexpr int kMoneyAmount = 5000;
  static constexpr const char* kSoundDone = "sx_glb_door_unlocked_01.emx";
  static constexpr const char* kSoundRefusedLeft = "sx_fehudui_skillpoint_no_01_l.emx";
  static constexpr const char* kSoundRefusedRight = "sx_fehudui_skillpoint_no_01_r.emx";

  // Links to the system tick.
  PlayerCheats();
  ~PlayerCheats() override;
  PlayerCheats(const PlayerCheats&) = delete;
  PlayerCheats& operator=(const PlayerCheats&) = delete;

  // Each system tick runs the cool-downs down by the unscaled frame time.
  void HandleEvents(PXD::CMsg& msg) override;
  // Types 0 to 2 whose cool-down has run out.
  bool Available(CheatType type) const;
  // Starts the cool-down of types 0 to 2.
  void Reset(CheatType type);
  float GetTimer(CheatType type) const { return type >= 0 && type < CHEAT_Count ? m_timer[type] : 0.0f; }

 private:
  float m_timer[CHEAT_Count] = {0.0f, 0.0f, 0.0f};
};

}  // namespace TULM::Modules
