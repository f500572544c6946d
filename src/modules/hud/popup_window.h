#pragma once
// The HUD popup window with two choices. Its texts and choices come with the
// HUD; the flags callers read are here.
#include <cstdint>

#include "foundation/singleton.h"

namespace TULM::Modules {

class PopupWindow : public Singleton<PopupWindow> {
 public:
  static constexpr std::uint8_t kStateActive = 0x01;
  static constexpr std::uint32_t kFlagControlDisabled = 0x04;

  PopupWindow() = default;
  ~PopupWindow() override = default;

  // Input to the popup on or off (flag bit 2 set while off).
  void EnableControl(bool enable);

  // Shown or hidden (the popup's screens come with the HUD).
  void SetActive(bool active) {
    m_state = static_cast<std::uint8_t>(active ? (m_state | kStateActive) : (m_state & ~kStateActive));
  }
  bool IsActive() const { return (m_state & kStateActive) != 0; }
  bool IsControlEnabled() const { return (m_flags & kFlagControlDisabled) == 0; }

 private:
  std::uint8_t m_state = 0;
  std::uint32_t m_flags = 0;
};

}  // namespace TULM::Modules
