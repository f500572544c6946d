#include "system/ui/ui_popup.h"

#include <cstdio>

#include "platform/debug/debug_channel.h"

namespace TULM::UI {
namespace {
KZ::Core::Debug::Channel& ReportChannel() {
  static KZ::Core::Debug::Channel channel("UIPopup");
  return channel;
}
}  // namespace

UIPopupInfo::UIPopupInfo() = default;

UIPopupInfo::~UIPopupInfo() = default;

void UIPopupInfo::SetDescription(const char* text) {
  std::snprintf(m_description, sizeof m_description, "%s", text != nullptr ? text : "");
}

void UIPopupInfo::Show() {
  m_shown = true;
  ReportChannel().Print("UIPopup: %s\n", m_description);
}

void UIPopupInfo::HideTopLayer() {
  if (!m_shown) return;
  m_shown = false;
  if (m_closeCallback != nullptr) m_closeCallback(this);
}

}  // namespace TULM::UI
