// The notepad: held open by the notepad button while the normal HUD is up.
// Opening it hides the current text message, dims the score texts, suppresses
// subtitles and HUD timers, pauses the tutorial picture-in-picture and freezes
// the timed hiding; closing it restores all of that.
#include "framework/modules/hud/hud_element.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/toolkits/controller_manager.h"
#include "framework/core/graphics/screen_fx.h"
#include "modules/buildings/bank_heist_manager.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/hud/hud_timer.h"
#include "modules/hud/qmhud.h"
#include "modules/player/player.h"
#include "system/ui/subtitle_manager.h"
#include "system/ui/ui_tutorial_pip.h"
#include "system/ui/ui_weapon_wheel_screen.h"

namespace TULM::Modules {

using HUD::HUDElement;
using HUD::HUDTextBoxElement;

namespace {

constexpr ControllerManager::eButtonType kNotepadButton = ControllerManager::BUTTON_RIGHT_DPAD_UP;
constexpr const char* kDimmedTexts[] = {"respect_Description", "respect_Text", "crimewatch_Text", "cash_Text",
                                        "vendetta_Text"};

std::uint32_t NotepadPort() {
  const Player* player = GetFirstPlayer();
  return player != nullptr ? player->GetControllerID() : 0u;
}

void SuppressSubtitles(bool suppress) {
  if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr()) subtitles->SetSuppress(suppress);
}

bool FullScreenEffectsActive() {
  const ScreenFX* fx = ScreenFX::GetSingletonPtr();
  return fx != nullptr && fx->active;
}

}  // namespace

// A missing notebook element counts as visible here.
bool Qmhud::IsNotepadVisible() const {
  const HUDElement* notebook = GetElement("notebook");
  return notebook == nullptr || isVisible(notebook);
}

// The message container comes back, and the timed hiding is unfrozen, only if the notepad button
// is reported released in this update. The score texts and the picture-in-picture aren't restored
// here; ListenForKeyPresses does that around the call.
void Qmhud::HideNotepad() {
  const ControllerManager* cm = ControllerManager::GetSingletonPtr();
  if (cm != nullptr && cm->IsButtonReleased(NotepadPort(), kNotepadButton)) ForceTextMessageUpdate();
  Hide("notebook", false);
  SuppressSubtitles(false);
  if (m_pTimerManager != nullptr) m_pTimerManager->SetSuppress(false);
  ++m_notepadCloses;
}

// Decides from the button's current state whether the notepad is opened, kept or closed, provided
// the normal HUD is the visible top element and no message is busy. Otherwise an open notepad only
// gets the score texts and subtitles back.
void Qmhud::ListenForKeyPresses() {
  const bool resolved = IsInitialised();
  HUDElement* normal = resolved ? m_pNormalHUD : GetElement("normal_HUD");
  const TextMessageManager* messages = TextMessageManager::GetSingletonPtr();
  const bool busy = messages != nullptr && messages->m_bBusy;
  const bool notebookUp = isVisible(resolved ? m_pNotebook : GetElement("notebook"));
  if (normal != nullptr && normal == m_pTopElement && isVisible(normal) && !busy) {
    const ControllerManager* cm = ControllerManager::GetSingletonPtr();
    const bool held = cm != nullptr && cm->IsButtonHeld(NotepadPort(), kNotepadButton);
    // Any of these conditions failing while the notepad is up leads to the closing branch, just as
    // letting go of the button does.
    if (held && (m_flags & kFlagTutorialTextUp) == 0 && m_suppress_qmroot_flags == 0 &&
        m_suppress_pauseroot_flags == 0 && !FullScreenEffectsActive() && UI::UITutorialPiPScreen::OkayToTurnPiPOff()) {
      ShowNotepadHelper();
    } else if (notebookUp) {
      if (UI::UITutorialPiPScreen::OkayToTurnPiPOn()) {
        SetAlphaForNotepad(1.0f);
        HideNotepad();
        if (!UI::UIWeaponWheelScreen::isActive) UITutorialPiP::UnPauseActivePiP();
      } else {
        // The picture-in-picture cannot come back yet: the notepad stays.
        ShowNotepadHelper();
      }
    }
    return;
  }
  if (notebookUp) {
    SetAlphaForNotepad(1.0f);
    SuppressSubtitles(false);
  }
}

// Runs at every update while the button is held, so its steps must bear repeating. Only the
// message's container is hidden: its texts and display state stay, which lets
// ForceTextMessageUpdate bring it back.
void Qmhud::ShowNotepadHelper() {
  if (TextMessageManager* messages = TextMessageManager::GetSingletonPtr()) {
    if (TextMessageEntry* head = messages->GetHeadOfQueue()) {
      HUDElement* container = nullptr;
      HUDTextBoxElement* text = nullptr;
      HUDTextBoxElement* title = nullptr;
      GetTextMessageElements(head, container, text, title);
      Hide(container, false);
    }
  }
  SuppressSubtitles(true);
  // Must come before the Show below: once the notebook is visible this test fails and the score
  // texts would never be dimmed.
  if (!isVisible("notebook")) SetAlphaForNotepad(0.0f);
  Show("notebook", 0, false);
  m_flags |= kFlagTimedHidingFrozen;
  if (m_pTimerManager != nullptr) m_pTimerManager->SetSuppress(true);
  UITutorialPiP::PauseActivePiP();
}

void Qmhud::SetAlphaForNotepad(float alpha) {
  // Truncated, with out-of-range values held to the byte.
  const float scaled = 255.0f * alpha;
  // An alpha of 0.5 gives 127.5 and so 127. The negated comparison also turns a NaN into 0,
  // keeping it away from the cast.
  const std::uint8_t a = !(scaled > 0.0f) ? 0 : scaled >= 255.0f ? 255 : static_cast<std::uint8_t>(scaled);
  for (const char* name : kDimmedTexts) {
    HUDTextBoxElement* box = HUDTextBoxElement::FindElement(name);
    if (box == nullptr) continue;
    box->m_fontColor[3] = a;
    box->m_shadowFontColor[3] = a;
  }
  // Exactly zero also hides the cash model and the heist container, which the text alpha doesn't
  // reach.
  if (alpha == 0.0f) {
    Hide("cash_Model", false);
    Hide("bank_heist_Container", false);
    return;
  }
  const BankHeistManager* heists = BankHeistManager::GetSingletonPtr();
  // The container returns only if a heist of either kind is still running, as it may have ended
  // while the notepad was open.
  if (heists != nullptr && (heists->m_bankHeistFlags & (BankHeistManager::kBankHeistRunning |
                                                        BankHeistManager::kLivingWorldHeistRunning)) != 0)
    Show("bank_heist_Container", 0, false);
  // The cash model follows its text, so it isn't shown alone.
  if (isVisible("cash_Text")) Show("cash_Model", 0, false);
}

}  // namespace TULM::Modules
