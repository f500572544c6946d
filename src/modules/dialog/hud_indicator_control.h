#pragma once
// A placed switch of one NPC's overhead indicator: when its message arrives
// it shows the indicator of its kind over the character, or removes it, and
// until the character exists it tries again every running frame.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class HudIndicatorControl : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("HudIndicatorControl");

  // Commands of the "HudIndicatorControl" section.
  enum Command : std::uint32_t {
    kTargetName = 0,
    kTargetNPC = 1,
    kEnableIcon = 2,
    kIndicatorType = 3,
  };

  explicit HudIndicatorControl(const PXD::CAttributePacket& packet);
  ~HudIndicatorControl() override;
  HudIndicatorControl(const HudIndicatorControl&) = delete;
  HudIndicatorControl& operator=(const HudIndicatorControl&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // Shows or removes the indicator; false while the character is not there.
  bool SetHudIndicator();

  PXD::CEventId m_targetName;
  Common::guid128_t m_targetNPC{Common::kClear};
  std::uint8_t m_enableIconState = 0;
  std::uint32_t m_hudIndicatorType = 0;

 private:
  bool m_bRetrying = false;
};

}  // namespace TULM::Modules
