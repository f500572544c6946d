/*
 * Watches which controllers are connected and asks the player, through popups, to reconnect a pad,
 * plug in a nunchuk or change batteries. Device callbacks update the connection bits and put a
 * start state on a small stack of popup layers. While a pad is locked, Tick counts down, opens the
 * popup when the screen permits it and moves to the matching wait state. Closing a popup pops its
 * layer and resumes the one beneath. The lock state decides whether ticks arrive at all, so
 * SetLockState and SetPopupState must make the changes.
 */
#include "main/port_lock_manager.h"

#include "cinematics/quorl.h"
#include "console/wpad.h"
#include "foundation/hash.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/string.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/logic.h"
#include "framework/modules/movieplayer/movie_player.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/hud_managers.h"
#include "modules/hud/popup_window.h"
#include "modules/hud/qmhud.h"
#include "platform/sarncore/remote_pad.h"
#include "platform/debug/debug_channel.h"
#include "platform/startup_hooks.h"
#include "system/ui/ui_front_end_screen.h"
#include "system/ui/ui_popup.h"
#include "system/ui/ui_screen_manager.h"
#include "uiplayer/game/ui_service.h"

namespace TULM::MainLoop {
namespace {

KZ::Core::Debug::Channel& ReportChannel() {
  static KZ::Core::Debug::Channel channel("PortLockManager");
  return channel;
}

void PadConnectCallback(std::uint32_t port, bool connected, std::uint32_t, std::uint32_t) {
  // The manager is looked up at the time of the call, so an event that arrives while none exists
  // is dropped.
  if (auto* lock = PortLockManager::GetSingletonPtr()) lock->OnPadConnection(port, connected);
}
void NunchukConnectCallback(std::uint32_t port, bool connected) {
  if (auto* lock = PortLockManager::GetSingletonPtr()) lock->OnNunchukConnection(port, connected);
}
void LowBatteryCallback(std::uint32_t port) {
  if (auto* lock = PortLockManager::GetSingletonPtr()) lock->OnLowBattery(port);
}

}  // namespace

PortLockManager::PortLockManager() {
  if (auto* input = Framework::InputDeviceManager::GetSingletonPtr()) {
    input->SetPadConnectCallback(&PadConnectCallback);
    input->SetNunchukConnectCallback(&NunchukConnectCallback);
    input->SetLowBatteryCallback(&LowBatteryCallback);
  }
}

PortLockManager::~PortLockManager() {
  // Only the two locked states are linked to the ticks, as SetLockState arranges, so only they
  // have something to unlink.
  if (mLockState == LOCKED_NO_CONNECT || mLockState == LOCKED_AND_CONNECTED) {
    UnLinkMsg(PXD::iMsgRunningTick);
    UnLinkMsg(PXD::iMsgPausedTick);
  }
  UI::UIPopupScreen* screen = UI::UIPopupScreen::GetSingletonPtr();
  for (std::uint32_t i = 0; i < m_stackTop; ++i) {
    // The popup screen has to drop its pointer before the popup is deleted. The layers own their
    // popups.
    if (screen != nullptr) screen->ForgetPopup(mPopupStack[i].popup);
    delete mPopupStack[i].popup;
  }
  m_stackTop = 0;
  if (auto* input = Framework::InputDeviceManager::GetSingletonPtr()) {
    input->SetPadConnectCallback(nullptr);
    input->SetNunchukConnectCallback(nullptr);
    input->SetLowBatteryCallback(nullptr);
  }
}

void PortLockManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick) || msg.IsMsg(PXD::iMsgPausedTick)) Tick();
}

// Bit n of m_flagsConnected stands for port n. With flags 0b0010, locked pad 1 is fine and locked
// pad 0 is not. Any other value from 4 up counts as fine, so no connection popup is asked for
// while no pad is locked.
bool PortLockManager::ControllerOk() const {
  if (m_lockedPad == kAnyPort) return (m_flagsConnected & 0xF) != 0;
  if (m_lockedPad >= 4) return true;
  return (m_flagsConnected & (1u << m_lockedPad)) != 0;
}

bool PortLockManager::CountdownExpired() {
  // A value of 3 gives false, false, true. It then stays true on every call until the countdown is
  // restarted.
  if (m_uCountdownValue != 0) --m_uCountdownValue;
  return m_uCountdownValue == 0;
}

bool PortLockManager::IsDialogShowing() const { return IsWaitState(mPopupState); }

void PortLockManager::SetIsDialogAllowed(bool allowed) {
  // Only the change from forbidden to allowed restarts the wait; repeated calls with true do not
  // delay a popup that is already due.
  if (allowed && !m_bDialogAllowed) RestartCountdown();
  m_bDialogAllowed = allowed;
}

float PortLockManager::GetLastTimePopupWasUp() const {
  // While anything is pending or showing, the answer is the current time; afterwards it is the
  // moment noted in PopupClosed.
  return mPopupState != STATE_IDLE ? Time::g_elapsedTimeInSec : mLastTimePopupWasUp;
}

bool PortLockManager::PopupMayOpen() const {
  if (KZ::StartupIsHBMActive()) return false;
  auto* fx = Modules::ScreenFX::GetSingletonPtr();
  if (fx != nullptr && fx->blocking) {
    // A blocking screen effect lets a popup through only over a screen that
    // waits for input anyway.
    if (!IsPopUpWindowActive() && !IsTutorialTextWaitingForInput() && !IsMajorAccomplishmentScreenWaitingForInput())
      return false;
  } else {
    if (Quorl::Quorl::smbIsIGCRunning) return false;
    const UI::UIFrontEndScreen* frontEnd = UI::UIFrontEndScreen::GetSingletonPtr();
    // In its first state the front end lets a popup open over a playing movie, except during the
    // two waits tested next.
    const bool frontEndFirst = frontEnd != nullptr && frontEnd->GetState() == UI::UIFrontEndScreen::kFirstState;
    if (frontEndFirst && (frontEnd->InLBNWait() || frontEnd->InLegalWait())) return false;
    auto* movie = Framework::Modules::MoviePlayer::GetSingletonPtr();
    if (movie != nullptr && movie->GetState() != Framework::Modules::MPS_IDLE && !frontEndFirst) return false;
  }
  if (auto* vyx = Vyx::VyxManager::GetSingletonPtr(); vyx != nullptr && !vyx->IsSafeToActivate()) return false;
  return m_bDialogAllowed;
}

// Ticks are linked or unlinked only when crossing between locked and not locked. Moving between
// the two locked states must not link them a second time.
void PortLockManager::SetLockState(PortLockManagerLockState state) {
  const bool had = mLockState == LOCKED_NO_CONNECT || mLockState == LOCKED_AND_CONNECTED;
  const bool has = state == LOCKED_NO_CONNECT || state == LOCKED_AND_CONNECTED;
  mLockState = state;
  if (has && !had) {
    LinkMsg(PXD::iMsgRunningTick);
    LinkMsg(PXD::iMsgPausedTick);
  } else if (had && !has) {
    UnLinkMsg(PXD::iMsgRunningTick);
    UnLinkMsg(PXD::iMsgPausedTick);
  }
}

void PortLockManager::SetPopupState(PortLockManagerPopupState state, bool fromPop) {
  if (IsStartState(state) && state != mPopupState && !fromPop) {
    if (m_stackTop == kStackSize) {
      // Only three kinds of popup exist; a full stack means the states ran away.
      ReportChannel().Print("PortLockManager: popup state %u refused; the stack holds %u layers\n",
                            static_cast<unsigned>(state), kStackSize);
      return;
    }
    // The covered layer remembers where it was. If a low battery warning arrives over
    // STATE_WAIT_DIALOG, layer 0 stores that state and layer 1 becomes the warning; popping layer
    // 1 brings STATE_WAIT_DIALOG back.
    if (m_stackTop != 0) mPopupStack[m_stackTop - 1].state = mPopupState;
    mPopupStack[m_stackTop] = PopupLayer{nullptr, state};
    mPopupStillValid[m_stackTop] = true;
    ++m_stackTop;
  }
  // mPopupState still holds the state being left, so the layer records its start state here. The
  // wait state is written only when another layer covers this one.
  if (IsWaitState(state) && !fromPop && m_stackTop != 0) mPopupStack[m_stackTop - 1].state = mPopupState;
  if (state != STATE_IDLE) {
    mPopupState = state;
  } else if (IsWaitState(mPopupState) || (mPopupState == STATE_START_DIALOG && !fromPop && TopIsConnectionRequest())) {
    // A connection request that ends before its popup opened leaves with its
    // layer; kept, it would keep every later disconnection from opening one.
    mPopupState = STATE_IDLE;
    // mPopupState is already idle, so the SetPopupState call inside PopLayer cannot take this
    // branch again and remove a second layer.
    PopLayer();
  } else {
    mPopupState = STATE_IDLE;
  }
  // Every state change clears the countdown, so callers restart it after this call; restarting it
  // before would have no effect.
  m_uCountdownValue = 0;
}

void PortLockManager::PopLayer() {
  // Also ends the recursion: popping the last layer from a wait state calls SetPopupState with
  // idle, which comes back here with an empty stack.
  if (m_stackTop == 0) return;
  --m_stackTop;
  UI::UIPopupInfo* popup = mPopupStack[m_stackTop].popup;
  mPopupStack[m_stackTop] = PopupLayer{nullptr, STATE_IDLE};
  if (auto* screen = UI::UIPopupScreen::GetSingletonPtr(); screen != nullptr && popup != nullptr) screen->ForgetPopup(popup);
  delete popup;
  // fromPop keeps the restored state from being pushed as a new layer.
  SetPopupState(m_stackTop != 0 ? mPopupStack[m_stackTop - 1].state : STATE_IDLE, true);
}

bool PortLockManager::TopIsConnectionRequest() const {
  // A null popup separates a request still waiting to open from a popup already showing, since
  // both may have the start state recorded.
  return m_stackTop != 0 && mPopupStack[m_stackTop - 1].popup == nullptr &&
         mPopupStack[m_stackTop - 1].state == STATE_START_DIALOG;
}

bool PortLockManager::StackHolds(PortLockManagerPopupState a, PortLockManagerPopupState b) const {
  for (std::uint32_t i = 0; i < m_stackTop; ++i)
    if (mPopupStack[i].state == a || mPopupStack[i].state == b) return true;
  return false;
}

void PortLockManager::OpenPopup(const char* key) {
  // The popup belongs to the top layer, so a start state must have been set before this call.
  if (m_stackTop == 0) return;
  String text;
  if (auto* locale = Locale::LocaleManager::GetSingletonPtr())
    locale->GetLocalizedText(Common::HashString_SDBM(key), text);
  auto* popup = new UI::UIPopupInfo;
  popup->SetFullScreen(false);
  UI::UIScreenManager::StartService();
  popup->SetDescription(text.c_str());
  popup->SetUsePauseEvent(true);
  // The popup opens deaf to input; Tick lets input through once the controller has been back for a
  // whole countdown.
  popup->SetIgnoreInput(true);
  popup->SetCallback(&PopupClosed);
  delete mPopupStack[m_stackTop - 1].popup;
  mPopupStack[m_stackTop - 1].popup = popup;
  mPopupStillValid[m_stackTop - 1] = true;
  // Last: a popup that cannot be shown now is answered at once, which pops its layer.
  popup->Show();
}

void PortLockManager::PopupClosed(int, UI::UIPopupInfo*, bool) {
  PortLockManager* self = GetSingletonPtr();
  if (self == nullptr) return;
  if (auto* vyx = Vyx::VyxManager::GetSingletonPtr()) vyx->RequestStopService();
  self->PopLayer();
  // The popup may have ended while the pad is still missing; a new request is then stacked and
  // waits its turn.
  if (!self->ControllerOk()) {
    self->SetPopupState(STATE_START_DIALOG);
    self->RestartCountdown();
  }
  self->mLastTimePopupWasUp = Time::g_elapsedTimeInSec;
}

void PortLockManager::Lock(std::uint8_t pad) {
  m_lockedPad = pad;
  // Judged against the new pad, so locking another port can itself turn the state into a missing
  // controller.
  const bool ok = ControllerOk();
  switch (mLockState) {
    case NOT_LOCKED:
      if (ok) {
        SetLockState(LOCKED_AND_CONNECTED);
      } else {
        SetLockState(LOCKED_NO_CONNECT);
        RestartCountdown();
      }
      break;
    case LOCKED_NO_CONNECT:
      if (ok) {
        SetPopupState(STATE_IDLE);
        SetLockState(LOCKED_AND_CONNECTED);
      }
      // Leaves before the checks below; while the pad is still missing, the countdown already
      // running in Tick goes on undisturbed.
      return;
    default:
      break;
  }
  // A request that has not opened yet is dropped when the newly locked pad is present.
  if (mPopupState == STATE_START_DIALOG && ok) {
    SetPopupState(STATE_IDLE);
  } else if (mPopupState == STATE_IDLE && !ok) {
    SetLockState(LOCKED_NO_CONNECT);
    RestartCountdown();
  }
}

void PortLockManager::Unlock() {
  m_lockedPad = kNoPort;
  SetLockState(NOT_LOCKED);
  // Only the connection popup depends on the lock; nunchuk and battery layers stay on the stack.
  if (mPopupState == STATE_START_DIALOG || mPopupState == STATE_WAIT_DIALOG) SetPopupState(STATE_IDLE);
}

void PortLockManager::OnPadConnection(std::uint32_t port, bool connected) {
  // Shifting a 32-bit value by 32 or more is undefined, so larger port numbers change no bits.
  if (port < 32) {
    if (connected) {
      m_flagsConnected |= 1u << port;
    } else {
      m_flagsConnected &= ~(1u << port);
    }
  }
  // The first event from port 0 locks it when none of the pads 0 to 3 is locked. A remote that
  // answers without a nunchuk then gets the nunchuk request as well.
  if (m_lockedPad >= 4 && port == 0) {
    Lock(0);
    const unsigned device = SarnInput::wpad_device[0];
    if (SarnInput::wpad_error[0] == WPAD_ERR_NONE && (device == WPAD_DEV_CORE || device == WPAD_DEV_CLASSIC)) {
      SetPopupState(STATE_START_NUNCHUK_DIALOG);
      RestartCountdown(kNunchukCountdown);
    }
  }
  // One connection layer is enough, even when another popup covers it; a further disconnection
  // adds nothing.
  if (!connected && StackHolds(STATE_START_DIALOG, STATE_WAIT_DIALOG)) return;
  const bool ok = ControllerOk();
  switch (mLockState) {
    case NOT_LOCKED:
      if (!ok) {
        SetPopupState(STATE_START_DIALOG);
        RestartCountdown();
      }
      break;
    case LOCKED_NO_CONNECT:
      if (ok) {
        SetLockState(LOCKED_AND_CONNECTED);
        SetPopupState(STATE_IDLE);
      }
      break;
    default:
      // An open connection popup is left alone here. Tick sees the pad return and gives the popup
      // its input back.
      if (mPopupState == STATE_WAIT_DIALOG) break;
      if (mPopupState == STATE_START_DIALOG) {
        if (ok) {
          SetLockState(LOCKED_AND_CONNECTED);
          SetPopupState(STATE_IDLE);
        }
      } else if (!ok) {
        SetPopupState(STATE_START_DIALOG);
        RestartCountdown();
      }
      break;
  }
}

void PortLockManager::NunchukConnected() {
  if (m_stackTop == 0) return;
  if (mPopupState == STATE_START_NUNCHUK_DIALOG || mPopupState == STATE_WAIT_NUNCHUK_DIALOG) {
    UI::UIPopupInfo* popup = GetTopPopup();
    if (popup != nullptr && UI::UIPopupScreen::GetSingletonPtr() != nullptr) {
      popup->SetIgnoreInput(false);
      popup->HideTopLayer();  // the movie answers it: ends through the callback
    } else {
      // No popup screen holds it, so no movie will answer.
      PopLayer();
    }
    return;
  }
  // Searches the layers beneath the top one: with two layers i starts at 0. A covered nunchuk
  // popup cannot be closed now, so it is marked and Tick ends it when it surfaces.
  for (std::uint32_t i = m_stackTop - 1; i-- > 0;) {
    if (mPopupStack[i].state != STATE_WAIT_NUNCHUK_DIALOG) continue;
    mPopupStillValid[i] = false;
    return;
  }
}

void PortLockManager::OnNunchukConnection(std::uint32_t, bool connected) {
  if (connected) {
    NunchukConnected();
  } else if (mPopupState != STATE_START_NUNCHUK_DIALOG && mPopupState != STATE_WAIT_NUNCHUK_DIALOG) {
    SetPopupState(STATE_START_NUNCHUK_DIALOG);
    RestartCountdown(kNunchukCountdown);
  }
}

void PortLockManager::OnLowBattery(std::uint32_t) {
  if (mPopupState == STATE_START_LOW_BATTERY_DIALOG || mPopupState == STATE_WAIT_LOW_BATTERY_DIALOG) return;
  if (StackHolds(STATE_START_LOW_BATTERY_DIALOG, STATE_WAIT_LOW_BATTERY_DIALOG)) return;
  SetPopupState(STATE_START_LOW_BATTERY_DIALOG);
  RestartCountdown();
}

void PortLockManager::Tick() {
  const bool ok = ControllerOk();
  if (mLockState == LOCKED_NO_CONNECT) {
    // The pad came back before any popup was asked for, so the player sees nothing.
    if (ok && mPopupState == STATE_IDLE) {
      SetLockState(LOCKED_AND_CONNECTED);
      return;
    }
    if (CountdownExpired() && mPopupState != STATE_START_DIALOG) {
      SetPopupState(STATE_START_DIALOG);
      RestartCountdown();
      return;
    }
  } else if (mLockState != LOCKED_AND_CONNECTED) {
    return;
  }
  switch (mPopupState) {
    case STATE_START_DIALOG:
      if (ok) {
        SetPopupState(STATE_IDLE);
        break;
      }
      if (CountdownExpired()) {
        if (PopupMayOpen()) {
          OpenPopup("LC_CONTROLLER_CONNECTION");
          SetPopupState(STATE_WAIT_DIALOG);
        }
        // Restarted even when the popup was not allowed, so the next attempt comes a full
        // countdown later. The nunchuk and battery requests keep their expired countdown and try
        // again on every tick.
        RestartCountdown();
      }
      break;
    case STATE_WAIT_DIALOG:
    case STATE_WAIT_LOW_BATTERY_DIALOG:
      // Each tick without the pad blocks input and restarts the countdown, so a brief reconnection
      // does not let the popup be dismissed.
      if (!ok) {
        if (UI::UIPopupInfo* popup = GetTopPopup()) popup->SetIgnoreInput(true);
        RestartCountdown();
      } else if (CountdownExpired()) {
        if (UI::UIPopupInfo* popup = GetTopPopup()) popup->SetIgnoreInput(false);
      }
      break;
    case STATE_START_NUNCHUK_DIALOG:
    case STATE_START_LOW_BATTERY_DIALOG:
      if (CountdownExpired() && PopupMayOpen()) {
        // Read before OpenPopup, which can change mPopupState when the popup is answered at once.
        const bool nunchuk = mPopupState == STATE_START_NUNCHUK_DIALOG;
        // The remote's device read when it connected may be its sample from
        // before the pads probed it again: a nunchuk there by now, which no
        // plug-in event will announce, needs no dialog.
        if (nunchuk && SarnInput::wpad_error[0] == WPAD_ERR_NONE && SarnInput::wpad_device[0] == WPAD_DEV_NUNCHUK) {
          PopLayer();
          break;
        }
        OpenPopup(nunchuk ? "LC_NUNCHUK_DISCONNECT" : "LC_BATTERY_LOW");
        SetPopupState(nunchuk ? STATE_WAIT_NUNCHUK_DIALOG : STATE_WAIT_LOW_BATTERY_DIALOG);
        RestartCountdown();
      }
      break;
    case STATE_WAIT_NUNCHUK_DIALOG:
      // The nunchuk returned while this popup was covered; now that it is on top it can be closed.
      if (m_stackTop != 0 && !mPopupStillValid[m_stackTop - 1]) NunchukConnected();
      break;
    default:
      break;
  }
}

// This and the next two checks let PopupMayOpen pass a blocking screen effect. A missing window or
// screen counts as not waiting, which keeps the popup back.
bool IsPopUpWindowActive() {
  auto* popup = Modules::PopupWindow::GetSingletonPtr();
  return popup != nullptr && popup->IsActive();
}

bool IsTutorialTextWaitingForInput() {
  auto* hud = Modules::Qmhud::GetSingletonPtr();
  return hud != nullptr && hud->GetTutorialTextState() == Modules::Qmhud::kTutorialTextWaitingForInput;
}

// The screen waits for input while its continue prompt is up (its choices
// are the popup's).
bool IsMajorAccomplishmentScreenWaitingForInput() {
  auto* screen = Modules::MajorAccomplishmentScreen::GetSingletonPtr();
  return screen != nullptr && screen->GetState() == Modules::MAJOR_ACC_STATE_WAIT_FOR_EXIT;
}

}  // namespace TULM::MainLoop
