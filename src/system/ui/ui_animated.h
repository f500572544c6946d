#pragma once
// The stage entity of UI scenes: an animated entity that keeps animating
// while the game is paused, so the models of menus move under a paused world.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/animated_entity.h"

namespace TULM::UI {

class UIAnimated : public Framework::Animated {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("UIAnimated");
  static constexpr std::uint16_t kLinkPriority = 0x4000;

  explicit UIAnimated(const PXD::CAttributePacket& packet);
  ~UIAnimated() override;
  UIAnimated(const UIAnimated&) = delete;
  UIAnimated& operator=(const UIAnimated&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  // The paused tick advances the animation (unless updates are suspended)
  // and the physics binding; every message then goes to the animated entity.
  void HandleEvents(PXD::CMsg& msg) override;

  // Paused ticks that advanced the animation (tests count them).
  std::uint32_t m_pausedAdvances = 0;
};

}  // namespace TULM::UI
