#pragma once
// What the HUD's meter tutorials share: the player's two targeting
// behaviours (the logical behaviour bit 0x1 and the face-to-face behaviour
// bit 0x8), switched off while a tutorial runs and given back after, and the
// running and paused ticks a tutorial runs on.
#include <cstdint>

#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "modules/player/player.h"

namespace TULM::Modules::TutorialTargeting {

constexpr std::uint32_t kPlayerLogicalBit = 0x1;
constexpr std::uint32_t kPlayerF2FBit = 0x8;

// Which of the two bits a tutorial switched off (only those that were on).
struct Taken {
  bool logical = false;
  bool f2f = false;
};

inline Taken TakeFrom(Player& player) {
  Taken taken;
  if ((player.m_LogicalInfo.m_EnabledBehaviors & kPlayerLogicalBit) != 0) {
    player.m_LogicalInfo.m_EnabledBehaviors &= ~kPlayerLogicalBit;
    taken.logical = true;
  }
  if ((player.m_F2FInfo.m_enabledBehaviors & kPlayerF2FBit) != 0) {
    player.m_F2FInfo.m_enabledBehaviors &= ~kPlayerF2FBit;
    taken.f2f = true;
  }
  return taken;
}

inline void GiveBack(Player& player, Taken taken) {
  if (taken.logical) player.m_LogicalInfo.m_EnabledBehaviors |= kPlayerLogicalBit;
  if (taken.f2f) player.m_F2FInfo.m_enabledBehaviors |= kPlayerF2FBit;
}

// A tutorial runs on both ticks, so it also works while the game is paused.
inline void LinkTicks(PXD::CEventHandler& tutorial) {
  tutorial.LinkMsgOnce(PXD::iMsgRunningTick);
  tutorial.LinkMsgOnce(PXD::iMsgPausedTick);
}

inline void UnLinkTicks(PXD::CEventHandler& tutorial) {
  tutorial.UnLinkMsg(PXD::iMsgRunningTick);
  tutorial.UnLinkMsg(PXD::iMsgPausedTick);
}

}  // namespace TULM::Modules::TutorialTargeting
