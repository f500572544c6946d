/*
 * Turns gamepad state into UI events and gives the UI access to the locale manager. Each update
 * walks a static button table until one row acts, then handles the sticks in two ways: as discrete
 * direction steps for the listener manager, and as raw analog values for the movie player's input
 * queues. The tables hold the enable flags and repeat timers, so all instances of the input
 * interface share them, while the stick sums belong to the instance. The locale methods forward to
 * the locale manager and fall back to plain defaults when there is none.
 */
#include "system/ui/ui_interfaces.h"

#include "audio/audio_options.h"
#include "audio/audio_system.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/string.h"
#include "framework/core/event_handler.h"
#include "framework/core/input_device_manager.h"
#include "framework/toolkits/controller_manager.h"
#include "framework/toolkits/time/wall_clock.h"
#include "modules/hud/qmhud.h"
#include "modules/player/player.h"
#include "platform/startup_hooks.h"
#include "system/ui/ui_pause_screen.h"
#include "system/ui/ui_screen_manager.h"
#include "system/ui/ui_startup_hooks.h"
#include "system/ui/ui_weapon_wheel_screen.h"
#include "uiplayer/vyx_player.h"

namespace TULM::Vyx {

namespace {
using Controller = Modules::ControllerManager;
using UI::UIScreenManager;
}  // namespace

// Row order is priority: Update stops at the first enabled row that acts, so moving a row changes
// which button wins when several are down. Lookups by id or event also start from the top, so the
// real pause row is found before the filler rows at the end, which repeat its event.
UIInputInterface::SystemButtonType2VyxInputMap UIInputInterface::s_ButtonMap[kNumButtons] = {
    {BUTTON_RIGHT_DPAD_RIGHT, VyxInputType_PadStart, UI_EVENT_PAUSE, false, false, 0, 0, false},
    {BUTTON_RIGHT_SHOULDER_BOTTOM, 300, UI_EVENT_SELECT, false, false, 0, 0, false},
    {BUTTON_RIGHT_DPAD_DOWN, VyxInputType_PadA, UI_EVENT_ACCEPT, false, false, 0, 0, false},
    {BUTTON_RIGHT_SHOULDER_TOP, VyxInputType_PadB, UI_EVENT_CANCEL, false, false, 0, 0, false},
    {BUTTON_RIGHT_DPAD_UP, 304, UI_EVENT_HELP, false, false, 0, 0, false},
    {BUTTON_RIGHT_DPAD_LEFT, 305, UI_EVENT_OPTION, false, false, 0, 0, false},
    {BUTTON_LEFT_DPAD_LEFT, VyxInputType_Left, UI_EVENT_L1, false, true, 0, 0, false},
    {BUTTON_LEFT_DPAD_RIGHT, VyxInputType_Right, UI_EVENT_R1, false, true, 0, 0, false},
    {BUTTON_LEFT_DPAD_UP, VyxInputType_Up, UI_EVENT_L2, false, true, 0, 0, false},
    {BUTTON_LEFT_DPAD_DOWN, VyxInputType_Down, UI_EVENT_R2, false, true, 0, 0, false},
    {BUTTON_LEFT_SHOULDER_TOP, 309, UI_EVENT_LTRIGGER, false, false, 0, 0, false},
    {BUTTON_LEFT_SHOULDER_BOTTOM, 307, UI_EVENT_Z, false, false, 0, 0, false},
    {0, 0, UI_EVENT_PAUSE, false, false, 0, 0, false},
    {0, 0, UI_EVENT_PAUSE, false, false, 0, 0, false},
};

UIInputInterface::SystemStickIndex2VyxInputMap UIInputInterface::s_StickMap[kNumSticks] = {
    {Controller::STICK_LEFT, VyxInputType_LeftAnalogStick, false},
    {Controller::STICK_RIGHT, VyxInputType_RightAnalogStick, false},
    {0, 0, false},
};

UIInputInterface::UIInputInterface() {
  for (int i = 0; i < kNumSticks; ++i) {
    m_AnalogStickInfo[i].nController = VyxInputController_Gamepad0;
    // nSide carries the player's stick id from the table, not the system stick index; the filler
    // row gets 0.
    m_AnalogStickInfo[i].nSide = s_StickMap[i].vyxButtonId;
  }
}

void UIInputInterface::EnableAllButtons(bool on) {
  for (SystemButtonType2VyxInputMap& entry : s_ButtonMap) entry.enabled = on;
}

// The code is the movie player's input id, not the system button id. The search ends at the first
// match, and an unknown code changes nothing.
void UIInputInterface::EnableSingleButton(int code, bool on) {
  for (SystemButtonType2VyxInputMap& entry : s_ButtonMap) {
    if (entry.vyxButtonId == code) {
      entry.enabled = on;
      return;
    }
  }
}

void UIInputInterface::EnableAllAnalogSticks(bool on) {
  for (SystemStickIndex2VyxInputMap& entry : s_StickMap) entry.enabled = on;
}

void UIInputInterface::EnableSingleAnalogStick(int code, bool on) {
  for (SystemStickIndex2VyxInputMap& entry : s_StickMap) {
    if (entry.vyxButtonId == code) entry.enabled = on;
  }
}

// Translates the event back to its button through the table and has the device manager ignore that
// button until it is let go, so a press still held does not act again.
void UIInputInterface::DisableEventButtonUntilReleased(eUIEvent event) {
  Framework::InputDeviceManager* devices = Framework::InputDeviceManager::GetSingletonPtr();
  if (devices == nullptr) return;
  for (const SystemButtonType2VyxInputMap& entry : s_ButtonMap) {
    if (entry.uiEvent != event) continue;
    devices->IgnoreUntilButtonReleased(0, Controller::GetButtonMask(static_cast<std::uint32_t>(entry.systemButtonId)));
    return;
  }
}

void UIInputInterface::Update() {
  if (KZ::StartupIsHBMActive() || !m_bInputEnabled) return;
  // The passes below dereference the controller manager without a check of their own, so this test
  // must stay ahead of them.
  if (Controller::GetSingletonPtr() == nullptr) return;
  const std::uint32_t now = PXD::Time::GetCurTimeInMSec();
  for (SystemButtonType2VyxInputMap& entry : s_ButtonMap) {
    // At most one button row acts per update; the sticks still run afterwards.
    if (entry.enabled && ButtonPass(entry, now)) break;
  }
  StickSteps();
  AnalogPass();
}

// Returns true when the row has used up this update, which includes a press whose event was
// withheld. Time differences are unsigned, so they stay correct when the millisecond clock wraps.
bool UIInputInterface::ButtonPass(SystemButtonType2VyxInputMap& entry, std::uint32_t now) {
  const Controller& pads = *Controller::GetSingletonPtr();
  const auto button = static_cast<Controller::eButtonType>(entry.systemButtonId);
  VyxListenerManager* listeners = VyxListenerManager::GetSingletonPtr();
  auto queue = [&](eUIEvent event) {
    if (listeners != nullptr) listeners->QueueInput(UI_CONTROLLER_ONE, event, UI_BTN_STATE_PRESSED);
  };
  const bool wheelAllowed = entry.uiEvent == UI_EVENT_Z && UIScreenManager::IsAbleToShowWeaponWheelMenu();
  if (pads.IsButtonPressed(0, button)) {
    bool withheld = false;
    if (entry.uiEvent == UI_EVENT_PAUSE && UIScreenManager::IsAbleToShowPauseMenu()) {
      // The jump targets are cleared before the service starts, so no earlier submenu request
      // carries over into this opening.
      UI::jumpToSubMenu = -1;
      UI::jumpToSubMenuIndex1 = -1;
      UI::jumpToSubMenuIndex2 = -1;
      UIScreenManager::StartService();
    }
    // While the wheel may open, a Z press is only timed; whether it was a hold or a tap is decided
    // in later updates.
    if (wheelAllowed) withheld = true;
    entry.buttonPressedTime = now;
    if (!withheld) queue(entry.uiEvent);
    entry.autoRepeatStart = false;
    return true;
  }
  if (entry.trackHeld && pads.IsButtonHeld(0, button)) {
    if (!entry.autoRepeatStart) {
      // The first repeat waits longer on its own delay and also sets buttonPressedStartTime. The
      // switch to the fast rate therefore counts from the first repeat, not from the press:
      // pressed at 1000 and first repeated at 1500, the fast rate begins once now exceeds 1500
      // plus kFastRepeatAfter.
      if (now - entry.buttonPressedTime > kFirstRepeatDelay) {
        queue(entry.uiEvent);
        entry.buttonPressedTime = now;
        entry.buttonPressedStartTime = now;
        entry.autoRepeatStart = true;
        return true;
      }
    } else {
      const std::uint32_t interval = now - entry.buttonPressedStartTime > kFastRepeatAfter ? kFastRepeatDelay : kRepeatDelay;
      if (now - entry.buttonPressedTime > interval) {
        queue(entry.uiEvent);
        entry.buttonPressedTime = now;
        return true;
      }
    }
    // Held but not yet due: returning false lets the rows further down have their turn.
    return false;
  }
  if (wheelAllowed) {
    // Measured from the withheld press: with a delay of 300, a press at 1000 opens the wheel at
    // the first update from 1300 on. The service is started before the Z event is queued.
    if (pads.IsButtonHeld(0, button) && now - entry.buttonPressedTime >= g_weaponWheelDelay) {
      UIScreenManager::StartService();
      entry.autoRepeatStart = false;
      queue(UI_EVENT_Z);
      return true;
    }
    // A quick tap: released while no wheel is up.
    if (pads.IsButtonReleased(0, button) && UI::UIWeaponWheelScreen::WWVisibleTimeStart == 0.0f) QuickTapZ();
  }
  return false;
}

// A tap toggles the active item: flag 0x200 leads to the holster request, otherwise the item is
// equipped and drawn, unless the weapon icon is showing. Without a player or an active item
// nothing happens.
void UIInputInterface::QuickTapZ() {
  Modules::Player* player = Modules::GetFirstPlayer();
  if (player == nullptr) return;
  Modules::Item* item = player->m_pActiveItem;
  if (item == nullptr) return;
  if ((player->m_behaviorFlags[0] & 0x200) != 0) {
    player->SetPlayerFlag(60);  // holster
    return;
  }
  if (!Modules::Qmhud::isVisible("weaponDisplayIcon")) UI::UIWeaponWheelScreen::EquipAndDraw(*player, item);
}

// Makes menu steps from the left stick by summing its deflection on every update, so a harder push
// steps sooner. With a step of 3, a steady 0.5 fires on the sixth update and 1.0 on the third. The
// rate follows the number of updates, not elapsed time.
void UIInputInterface::StickSteps() {
  if (!s_StickMap[0].enabled) return;
  VyxAnalogStickInfo& info = m_AnalogStickInfo[0];
  Controller::GetSingletonPtr()->GetStickDir(0, static_cast<Controller::eStickIndex>(s_StickMap[0].systemStickIndex),
                                             info.fXAxisValue, info.fYAxisValue, true, false);
  VyxListenerManager* listeners = VyxListenerManager::GetSingletonPtr();
  auto step = [&](float value, float& sum, eUIEvent positive, eUIEvent negative) {
    // Entering the dead zone drops the partial sum, so small nudges do not add up across pauses.
    // The negated form also sends a NaN reading here.
    if (!(value > kStickDeadZone || value < -kStickDeadZone)) {
      sum = 0.0f;
      return;
    }
    sum += value;
    if (sum >= kStickStep || sum <= -kStickStep) {
      if (listeners != nullptr) listeners->QueueInput(UI_CONTROLLER_ONE, sum > 0.0f ? positive : negative, UI_BTN_STATE_PRESSED);
      sum = 0.0f;
    }
  };
  // Each axis has its own sum, so a diagonal push can queue two events in one update. Positive Y
  // means down.
  step(info.fXAxisValue, m_LeftStickXValue, UI_EVENT_PAD_RIGHT, UI_EVENT_PAD_LEFT);
  step(info.fYAxisValue, m_LeftStickYValue, UI_EVENT_PAD_DOWN, UI_EVENT_PAD_UP);
}

void UIInputInterface::AnalogPass() {
  for (int i = 0; i < kNumSticks; ++i) {
    // Raw stick values go out only while the UI service runs and no dialog is showing; the
    // direction steps above do not have this condition.
    if (!s_StickMap[i].enabled || !UIScreenManager::IsServiceStarted() || UI::UIIsDialogShowing()) continue;
    VyxAnalogStickInfo& info = m_AnalogStickInfo[i];
    Controller::GetSingletonPtr()->GetStickDir(0, static_cast<Controller::eStickIndex>(s_StickMap[i].systemStickIndex),
                                               info.fXAxisValue, info.fYAxisValue, true, false);
    // A centred stick queues nothing, so the return to zero is not reported as an event.
    if (info.fXAxisValue != 0.0f || info.fYAxisValue != 0.0f) {
      VyxAddToInputAnalogQueue(info);
      VyxAddToInputQueue(s_StickMap[i].vyxButtonId, VyxInputState_Pressed, VyxInputController_Gamepad0);
    }
  }
}

unsigned int UILocaleInterface::GetNumLanguages() const {
  const Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr();
  return locale != nullptr ? locale->GetNumLanguages() : 0u;
}

// Without a locale manager the result is 0, which a caller cannot tell from language index 0.
unsigned int UILocaleInterface::GetCurrentLanguage() const {
  const Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr();
  return locale != nullptr ? locale->GetCurrentLanguage() : 0u;
}

// False means there was no locale manager; out is still filled, with the unformatted input text.
// Null input counts as an empty string in both cases.
bool UILocaleInterface::GetLocalizedText(const char* text, String& out) const {
  if (const Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr()) {
    locale->GetFormattedText(out, text != nullptr ? text : "");
    return true;
  }
  out.assign(text != nullptr ? text : "");
  return false;
}

void UILocaleInterface::SetCurrentLanguage(int language) {
  Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr();
  // Negative values are dropped before the cast, which would turn -1 into a huge unsigned index.
  if (locale != nullptr && language >= 0) locale->SetCurrentLanguage(static_cast<unsigned int>(language));
}

}  // namespace TULM::Vyx

