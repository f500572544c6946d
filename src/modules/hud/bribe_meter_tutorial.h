#pragma once
// The placed bribe meter tutorial: on its activate message it turns off the
// player's targeting; one tick later it hides the targeting reticule and four
// HUD parts, makes sure the minimap shows and shows the bribe meter at a
// starting value; its fill message animates the meter to the ending value
// over a set time (real time, so also while the game is paused for the
// tutorial); deactivation puts everything back as it was found.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class Qmhud;

enum BribeTutorialState : std::int32_t {
  BTS_INACTIVE = 0,
  BTS_WAIT_FOR_TARGETING_DISABLE = 1,
  BTS_VISIBLE = 2,
  BTS_FILLING = 3,
};

class BribeMeterTutorial : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("BribeMeterTutorial");
  static constexpr const char* HUD_CONTROL_MINIMAP = "hudcontrol_minimap";
  static constexpr const char* HUD_CONTROL_BRIBE_METER = "pursuit_meter";
  static constexpr const char* HUD_CONTROL_PLAYER_HEALTH = "hudcontrol_playerhealth";
  static constexpr const char* HUD_CONTROL_WEAPONS = "hudcontrol_weapons";
  static constexpr const char* HUD_CONTROL_CSA = "hudcontrol_csa";
  static constexpr const char* HUD_CONTROL_TIME = "hudcontrol_time";
  static constexpr float kFullMeter = 100.0f;
  // Bits of m_flags: what this entity changed and must restore.
  static constexpr std::uint32_t kPlayerTargeting1 = 0x01;
  static constexpr std::uint32_t kPlayerTargeting2 = 0x02;
  static constexpr std::uint32_t kHudTargetingHidden = 0x04;
  static constexpr std::uint32_t kMinimapShown = 0x08;
  static constexpr std::uint32_t kPlayerHealthHidden = 0x10;
  static constexpr std::uint32_t kWeaponsHidden = 0x20;
  static constexpr std::uint32_t kCsaHidden = 0x40;
  static constexpr std::uint32_t kTimeHidden = 0x80;
  enum Command : std::uint32_t {
    kActivateMessage = 0,
    kFillMessage = 1,
    kDeactivateMessage = 2,
    kStartingValue = 3,
    kEndingValue = 4,
    kFillDuration = 5,
  };

  explicit BribeMeterTutorial(const PXD::CAttributePacket& packet);
  // Gives the player's and the HUD's targeting back and lets go of its messages.
  ~BribeMeterTutorial() override;
  BribeMeterTutorial(const BribeMeterTutorial&) = delete;
  BribeMeterTutorial& operator=(const BribeMeterTutorial&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void DeActivate() override;

  void Activate();
  void StartFilling();
  void Update();

  PXD::CEventId m_activateEvent;
  PXD::CEventId m_fillMeterEvent;
  PXD::CEventId m_deactivateEvent;
  float m_startingValue = 0.0f;
  float m_endingValue = 0.0f;
  float m_fillDurationSec = 0.0f;
  BribeTutorialState m_state = BTS_INACTIVE;
  std::uint32_t m_flags = 0;
  float m_fillElapsedSec = 0.0f;
  float m_oldValue = 0.0f;
  float m_oldMax = 0.0f;

 private:
  void LinkTicks();
  void UnLinkTicks();
  void ShowMeter(Qmhud& hud);
  void HideMeter(Qmhud& hud);
  void RestoreTargeting();
};

}  // namespace TULM::Modules
