#pragma once
// The placed pressure meter tutorial: on its activate message it strips the
// HUD down to the target panel (in three ticks), shows a pressure meter with
// the given thresholds and, on each fill message, fills it by a fixed rate a
// tick up to the requested amount; deactivation (or destruction) gives back
// what it took away.
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/string.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules::HUD {
class HUDMeterElement;
}

namespace TULM::Modules {

class Qmhud;

class PressureMeterTutorial : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("PressureMeterTutorial");
  // Bits of m_pressureTutorialFlags.
  static constexpr std::uint16_t kActive = 0x001;
  static constexpr std::uint16_t kLogicalBehaviourOff = 0x002;  // the player's logical bit 0x1 switched off here
  static constexpr std::uint16_t kF2FBehaviourOff = 0x004;      // the player's face-to-face bit 0x8 switched off here
  static constexpr std::uint16_t kTargetingTaken = 0x008;       // the HUD's targeting display taken over
  static constexpr std::uint16_t kFilling = 0x200;
  static constexpr std::uint32_t kHighMarkShowMs = 500;
  enum Command : std::uint32_t {
    kActivateMessage = 0,
    kDeactivateMessage = 1,
    kFillMessage = 2,
    kLowPressure = 3,
    kHighPressure = 4,
    kCurrentPressure = 5,
    kFillAmount = 6,
    kFillRate = 7,
    kDisplayNameId = 8,
  };
  // The HUD parts hidden while the tutorial runs.
  static constexpr const char* kHiddenParts[5] = {"hudcontrol_playerhealth", "hudcontrol_minimap", "hudcontrol_weapons",
                                                  "hudcontrol_csa", "hudcontrol_time"};

  explicit PressureMeterTutorial(const PXD::CAttributePacket& packet);
  // Unlinks its messages and gives back what it switched off.
  ~PressureMeterTutorial() override;
  PressureMeterTutorial(const PressureMeterTutorial&) = delete;
  PressureMeterTutorial& operator=(const PressureMeterTutorial&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  bool IsActive() const { return (m_pressureTutorialFlags & kActive) != 0; }
  bool IsFilling() const { return (m_pressureTutorialFlags & kFilling) != 0; }

  std::uint16_t m_pressureTutorialFlags = 0;
  std::int32_t m_activationStepTracker = 0;
  PXD::CEventId m_activateEvent;
  PXD::CEventId m_deactivateEvent;
  PXD::CEventId m_fillMeterEvent;
  float m_currentPressure = 0.0f;
  float m_lowPressure = 30.0f;
  float m_highPressure = 80.0f;
  float m_meterFillRate = 3.0f;
  float m_meterFillAmount = 100.0f;
  float m_desiredMeterAmount = 0.0f;
  std::uint32_t m_displayNameID = 0;
  String m_displayName;

 private:
  void ContinueActivation();
  void Deactivate();
  // Gives back the player's behaviour bits, the targeting display and the HUD parts.
  void Restore();
  void StartFilling();
  void Fill();
  void LinkTicks();
  void UnLinkTicks();
  // The meter for the current value: the high one above the high threshold
  // (the medium one hidden), else the medium one (the high one hidden).
  HUD::HUDMeterElement* ChooseMeter(Qmhud& hud);
  void DrawPressure(Qmhud& hud, HUD::HUDMeterElement* meter, float pressure);
};

}  // namespace TULM::Modules
