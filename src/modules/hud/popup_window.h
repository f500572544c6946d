#pragma once
// The HUD's modal choice box: a text with one or two localised choices, a
// selection indicator and an optional background, drawn with HUD elements.
// The caller's callback receives the chosen index; it works on running and
// paused ticks, so a popup opened during a pause is answered there.
#include <cstdint>

#include "foundation/singleton.h"
#include "foundation/string.h"
#include "framework/core/event_handler.h"

namespace TULM::Modules {

namespace HUD {
class HUDElement;
class HUDRectElement;
class HUDTextBoxElement;
}  // namespace HUD

enum PopupContext : std::int32_t {
  MISSION_FAILURE = 0,
  F2F_BUY_INTERFACE = 1,
  TWO_CHOICE_NO_BG = 2,
};

class PopupWindow : public PXD::CEventHandler, public Singleton<PopupWindow> {
 public:
  using Callback = void (*)(std::uint32_t choice, void* userData);
  static constexpr std::uint32_t kFlagShowing = 0x1;
  static constexpr std::uint32_t kFlagControlDisabled = 0x2;
  static constexpr float kTextWidthMargin = 1.15f;

  PopupWindow() = default;
  ~PopupWindow() override;
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;

  void Init();
  void UnInit();
  void SetPopup(Callback callback, std::uint32_t titleId, std::uint32_t descriptionId, std::uint32_t choice1Id,
                std::uint32_t choice2Id, PopupContext context, void* userData, std::int32_t initialSelection);
  void EnableControl(bool enable);
  void SetIndicatorPosition(HUD::HUDRectElement* choice);
  void ShowMissionFailure(std::uint32_t titleId, std::uint32_t descriptionId);
  void HideMissionFailure();
  void HandleEvents(PXD::CMsg& msg) override;

  bool IsActive() const { return (m_flags & kFlagShowing) != 0; }
  bool IsControlEnabled() const { return (m_flags & kFlagControlDisabled) == 0; }

  std::int32_t m_numSelections = 1;
  std::int32_t m_selectedItem = 0;
  String m_popupString_Description, m_popupString_Selection1, m_popupString_Selection2, m_FailureTitle,
      m_FailureDescription;
  std::uint32_t m_flags = 0;
  Callback m_callback = nullptr;
  void* m_pCallbackUserData = nullptr;
  HUD::HUDTextBoxElement* m_textbox_Description = nullptr;
  HUD::HUDTextBoxElement* m_textbox_Selection1 = nullptr;
  HUD::HUDTextBoxElement* m_textbox_Selection2 = nullptr;
  HUD::HUDTextBoxElement* m_textbox_FailureTitle = nullptr;
  HUD::HUDTextBoxElement* m_textbox_FailureDescription = nullptr;
  HUD::HUDRectElement* m_selectedColor = nullptr;
  HUD::HUDRectElement* m_unselectedColor = nullptr;
  HUD::HUDRectElement* m_background = nullptr;
  HUD::HUDRectElement* m_selectedIndicator = nullptr;
  HUD::HUDElement* m_container = nullptr;

 private:
  void DrawSelection();
  void Close();
};

}  // namespace TULM::Modules
