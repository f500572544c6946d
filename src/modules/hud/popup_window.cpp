/*
 * Runs a box that has the player pick from one or two choices. Init looks up the HUD elements,
 * SetPopup fills, measures and places them and links the two tick messages, and HandleEvents then
 * polls the controller on each tick until the select button closes the box and calls back. Init
 * has to come before SetPopup, which otherwise answers at once; UnInit drops the element pointers.
 * Two bits in m_flags decide whether a tick is acted on.
 */
#include "modules/hud/popup_window.h"

#include <algorithm>

#include "framework/core/logic.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/toolkits/controller_manager.h"
#include "modules/hud/hudutils/menu_select_button.h"
#include "modules/hud/hudutils/repeating.h"
#include "modules/hud/qmhud.h"
#include "modules/player/player.h"
#include "system/ui/subtitle_manager.h"
#include "system/ui/ui_interfaces.h"
#include "system/ui/ui_startup_hooks.h"

namespace TULM::Modules {

using HUD::HUDElement;
using HUD::HUDRectElement;
using HUD::HUDTextBoxElement;

namespace {

// With a HUD present, Qmhud::Show does the work and, given time 0, also drops a pending timed
// hide. Both branches accept a null element.
void ShowBox(HUDElement* e) {
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    hud->Show(e, 0, false);
  } else if (e != nullptr) {
    e->SetFlags(HUD::ELEMENT_FLAG_VISIBLE);
  }
}

void HideBox(HUDElement* e) {
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    hud->Hide(e, false);
  } else if (e != nullptr) {
    e->ClearFlags(HUD::ELEMENT_FLAG_VISIBLE);
  }
}

void CopyRectColor(HUDTextBoxElement* box, const HUDRectElement* rect) { Qmhud::SetFontColorFromElement(box, rect); }

}  // namespace

PopupWindow::~PopupWindow() {
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgPausedTick);
}

// SetPopup refuses to open without the three text boxes, container, background and indicator,
// while the failure boxes and the two colour rectangles may stay null.
void PopupWindow::Init() {
  m_textbox_Description = HUDTextBoxElement::FindElement("popup_text_description");
  m_textbox_Selection1 = HUDTextBoxElement::FindElement("popup_text1");
  m_textbox_Selection2 = HUDTextBoxElement::FindElement("popup_text2");
  m_textbox_FailureTitle = HUDTextBoxElement::FindElement("popup_ass_big_failure");
  m_textbox_FailureDescription = HUDTextBoxElement::FindElement("popup_failure_description");
  m_selectedColor = HUDRectElement::FindElement("popup_selected_color");
  m_unselectedColor = HUDRectElement::FindElement("popup_unselected_color");
  m_background = HUDRectElement::FindElement("popup_background");
  m_selectedIndicator = HUDRectElement::FindElement("popup_selected_indicator");
  m_container = HUDElement::FindElement("popup_container");
}

void PopupWindow::UnInit() {
  m_textbox_Description = m_textbox_Selection1 = m_textbox_Selection2 = nullptr;
  m_textbox_FailureTitle = m_textbox_FailureDescription = nullptr;
  m_selectedColor = m_unselectedColor = m_background = m_selectedIndicator = nullptr;
  m_container = nullptr;
  // An open popup has no elements left: it stops listening without answering.
  m_flags = 0;
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgPausedTick);
}

void PopupWindow::EnableControl(bool enable) {
  if (enable) {
    m_flags &= ~kFlagControlDisabled;
  } else {
    m_flags |= kFlagControlDisabled;
  }
}

void PopupWindow::SetPopup(Callback callback, std::uint32_t titleId, std::uint32_t descriptionId,
                           std::uint32_t choice1Id, std::uint32_t choice2Id, PopupContext context, void* userData,
                           std::int32_t initialSelection) {
  if (m_textbox_Selection1 == nullptr || m_textbox_Selection2 == nullptr || m_textbox_Description == nullptr ||
      m_container == nullptr || m_background == nullptr || m_selectedIndicator == nullptr) {
    // A caller waiting for an answer still gets one: choice 0, before any state of the popup has
    // changed.
    if (callback != nullptr) callback(0, userData);
    return;
  }
  const float h = m_textbox_Description->GetFontHeight();
  m_popupString_Description.clear();
  m_popupString_Selection1.clear();
  m_popupString_Selection2.clear();
  m_callback = callback;
  m_pCallbackUserData = userData;
  m_numSelections = choice2Id != 0 ? 2 : 1;
  // The selection stays on a choice that exists.
  m_selectedItem = initialSelection >= 0 && initialSelection < m_numSelections ? initialSelection : 0;
  float height = h * static_cast<float>(m_numSelections);
  float widest = 0.0f;
  float w1 = 0.0f, w2 = 0.0f;
  // Id 0 hides the box and leaves its width at 0. Otherwise the width is the measured text plus 15
  // percent, so a string 0.2 wide gets a box of 0.23, and widest keeps the largest so far.
  const auto choice = [&](std::uint32_t id, String& text, HUDTextBoxElement* box, float& w) {
    if (id == 0) {
      HideBox(box);
      return;
    }
    Qmhud::Localize(text, id);
    box->SetString(text.c_str());
    ShowBox(box);
    w = kTextWidthMargin * box->GetStringWidth(text.c_str());
    widest = std::max(widest, w);
  };
  choice(choice1Id, m_popupString_Selection1, m_textbox_Selection1, w1);
  choice(choice2Id, m_popupString_Selection2, m_textbox_Selection2, w2);
  // Only the buy interface passes true, as its background is the one sized by height: two choices
  // of 0.05 give 0.10, and the description makes it 0.15.
  const auto description = [&](bool grow) {
    if (descriptionId == 0) {
      HideBox(m_textbox_Description);
      return;
    }
    Qmhud::Localize(m_popupString_Description, descriptionId);
    m_textbox_Description->SetString(m_popupString_Description.c_str());
    ShowBox(m_textbox_Description);
    widest = std::max(widest, kTextWidthMargin * m_textbox_Description->GetStringWidth(m_popupString_Description.c_str()));
    if (grow) height += h;
  };
  // The colour rectangles double as layout anchors. Only anchor.y is used, since each text is
  // centred on x = 0.5; a missing rectangle leaves the rows starting at 0.
  ZwV2d anchor{0.0f, 0.0f};
  switch (context) {
    case MISSION_FAILURE:
      ShowMissionFailure(titleId, descriptionId);
      HideBox(m_textbox_Description);
      if (m_unselectedColor != nullptr) anchor = m_unselectedColor->m_position;
      // Subtitles stay held while the failure box is up; Close releases them.
      if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr()) {
        subtitles->Abort();
        subtitles->SetHeld(true);
      }
      m_background->SetDimensions(1.0f, 1.0f);
      m_background->SetPosition(0.0f, 0.0f);
      ShowBox(m_background);
      break;
    case F2F_BUY_INTERFACE:
      description(true);
      ShowBox(m_background);
      HideMissionFailure();
      if (m_selectedColor != nullptr) anchor = m_selectedColor->m_position;
      m_background->SetDimensions(widest, height);
      m_background->SetPosition(0.5f - widest / 2.0f, anchor.y);
      break;
    case TWO_CHOICE_NO_BG:
    default:
      if (m_unselectedColor != nullptr) anchor = m_unselectedColor->m_position;
      HideBox(m_background);
      description(false);
      break;
  }
  m_textbox_Description->SetDimensions(widest, h);
  m_textbox_Selection1->SetDimensions(w1, h);
  m_textbox_Selection2->SetDimensions(w2, h);
  float y = anchor.y;
  // Rows go down from the anchor: with y 0.60 and h 0.05 the description is at 0.60 and the
  // choices at 0.65 and 0.70. On a mission failure the description's row is kept free though its
  // box is hidden.
  if (descriptionId != 0) {
    m_textbox_Description->SetPosition(0.5f - widest / 2.0f, y);
    y += h;
  }
  m_textbox_Selection1->SetPosition(0.5f - w1 / 2.0f, y);
  m_textbox_Selection2->SetPosition(0.5f - w2 / 2.0f, y + h);
  // Needs the final positions and sizes, as the indicator is placed from the selected box.
  DrawSelection();
  m_container->SetFlags(HUD::ELEMENT_FLAG_VISIBLE);
  m_flags |= kFlagShowing;
  // Reopening an open popup must not link the ticks twice. The new callback has by then replaced
  // the earlier one, which is not called.
  LinkMsgOnce(PXD::iMsgRunningTick);
  LinkMsgOnce(PXD::iMsgPausedTick);
}

void PopupWindow::DrawSelection() {
  HUDTextBoxElement* selected = m_selectedItem == 1 ? m_textbox_Selection2 : m_textbox_Selection1;
  HUDTextBoxElement* other = m_selectedItem == 1 ? m_textbox_Selection1 : m_textbox_Selection2;
  CopyRectColor(selected, m_selectedColor);
  CopyRectColor(other, m_unselectedColor);
  SetIndicatorPosition(selected);
}

// Puts the indicator's right edge at the box's left edge and centres it vertically: a box at
// (0.40, 0.65) of height 0.05 and an indicator of 0.02 by 0.02 give (0.38, 0.665).
void PopupWindow::SetIndicatorPosition(HUDRectElement* box) {
  if (box == nullptr || m_selectedIndicator == nullptr) return;
  m_selectedIndicator->SetPosition(box->m_position.x - m_selectedIndicator->m_w,
                                   box->m_position.y + box->m_h / 2.0f - m_selectedIndicator->m_h / 2.0f);
}

void PopupWindow::ShowMissionFailure(std::uint32_t titleId, std::uint32_t descriptionId) {
  if (m_textbox_FailureTitle != nullptr) {
    Qmhud::Localize(m_FailureTitle, titleId);
    m_textbox_FailureTitle->SetString(m_FailureTitle.c_str());
    ShowBox(m_textbox_FailureTitle);
  }
  if (m_textbox_FailureDescription != nullptr) {
    if (descriptionId != 0) {
      Qmhud::Localize(m_FailureDescription, descriptionId);
      m_textbox_FailureDescription->SetString(m_FailureDescription.c_str());
      ShowBox(m_textbox_FailureDescription);
    } else {
      // Without this an earlier failure's description would stay on screen.
      HideBox(m_textbox_FailureDescription);
    }
  }
}

void PopupWindow::HideMissionFailure() {
  HideBox(m_textbox_FailureTitle);
  HideBox(m_textbox_FailureDescription);
}

// Leaves the callback and the selected index alone, because HandleEvents still needs both
// afterwards. The subtitle hold is released for every context, not only for a mission failure.
void PopupWindow::Close() {
  m_flags &= ~kFlagShowing;
  HideBox(m_container);
  HideMissionFailure();
  if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr()) subtitles->SetHeld(false);
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgPausedTick);
}

void PopupWindow::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(PXD::iMsgRunningTick) && !msg.IsMsg(PXD::iMsgPausedTick)) return;
  if ((m_flags & kFlagShowing) == 0 || (m_flags & kFlagControlDisabled) != 0) return;
  // While the port lock shows its controller dialog the buttons answer it, not the popup.
  if (UI::UIIsDialogShowing()) return;
  const ControllerManager* controllers = ControllerManager::GetSingletonPtr();
  if (controllers == nullptr) return;
  const Player* player = GetFirstPlayer();
  const std::uint32_t port = player != nullptr ? player->GetControllerID() : UI::UILockedControllerId();
  if (controllers->IsButtonPressed(port, MenuSelectButton())) {
    // Closing comes before the callback so that the callback can open the next popup; in the other
    // order Close would clear that popup's showing bit and unlink its ticks.
    Close();
    if (m_callback != nullptr) m_callback(static_cast<std::uint32_t>(m_selectedItem), m_pCallbackUserData);
    return;
  }
  const bool down = controllers->IsButtonPressed(port, ControllerManager::BUTTON_LEFT_DPAD_DOWN);
  const bool up = !down && controllers->IsButtonPressed(port, ControllerManager::BUTTON_LEFT_DPAD_UP);
  if (!down && !up) return;
  // With two choices up and down do the same: 1 - 0 gives 1 and 1 - 1 gives 0, so the selection
  // wraps. With a single choice only the sound plays.
  if (m_numSelections == 2) {
    m_selectedItem = 1 - m_selectedItem;
    DrawSelection();
  }
  PlayHudSound(HUD::HUDSoundElement::FindElement("popup_navigation"));
}

}  // namespace TULM::Modules
