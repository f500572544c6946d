/*
 * Ties the animation of UI models to the paused tick: the constructor links that message, the
 * destructor unlinks it, and the handler steps the animation before passing the message on.
 */
#include "system/ui/ui_animated.h"

#include "framework/core/logic.h"

namespace TULM::UI {

UIAnimated::UIAnimated(const PXD::CAttributePacket& packet) : Animated(packet, kLinkPriority) {
  LinkMsg(PXD::iMsgPausedTick, kLinkPriority);
}

UIAnimated::~UIAnimated() { UnLinkMsg(PXD::iMsgPausedTick); }

PXD::CAttributeHandler* UIAnimated::MakeNew(const PXD::CAttributePacket& packet) {
  return new UIAnimated(packet);
}

bool UIAnimated::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Animated::QueryInterface(interfaceId, out);
}

void UIAnimated::HandleEvents(PXD::CMsg& msg) {
  if (PXD::iMsgPausedTick == msg.Id) {
    if ((m_animatedFlags & kUpdatesSuspended) == 0) {
      UpdateAnim(GetFrameTime(), false);
      ++m_pausedAdvances;
    }
    // Runs even while updates are suspended, because the suspend check covers just the animation
    // step.
    AnimatedUpdateHavokBinding();
  }
  Animated::HandleEvents(msg);
}

}  // namespace TULM::UI
