#pragma once
// Which controller port is locked to the player, the connections of all four
// ports, and the localised popups the console's rules ask for: the
// controller-connection popup while the locked remote is missing, the
// nunchuk popup and the low-battery popup, stacked, each waiting a few
// frames before it accepts input.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/event_handler.h"

namespace TULM::UI {
class UIPopupInfo;
}

namespace TULM::MainLoop {

enum PortLockManagerLockState : std::uint32_t {
  NOT_LOCKED = 0,
  LOCKED_NO_CONNECT = 1,
  LOCKED_AND_CONNECTED = 2,
  LOCK_ON_ANY_INPUT = 3,
};

enum PortLockManagerPopupState : std::uint32_t {
  STATE_IDLE = 0,
  STATE_START_DIALOG = 1,
  STATE_WAIT_DIALOG = 2,
  STATE_START_NUNCHUK_DIALOG = 3,
  STATE_WAIT_NUNCHUK_DIALOG = 4,
  STATE_START_LOW_BATTERY_DIALOG = 5,
  STATE_WAIT_LOW_BATTERY_DIALOG = 6,
};

class PortLockManager : public PXD::CEventHandler, public Singleton<PortLockManager> {
 public:
  static constexpr std::uint8_t kNoPort = 6;
  static constexpr std::uint8_t kAnyPort = 7;
  static constexpr std::uint32_t kStackSize = 20;
  static constexpr std::uint32_t kDefaultCountdown = 4;
  static constexpr std::uint32_t kNunchukCountdown = 40;

  // Installs the three callbacks into the input device manager.
  PortLockManager();
  ~PortLockManager() override;
  PortLockManager(const PortLockManager&) = delete;
  PortLockManager& operator=(const PortLockManager&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  void Lock(std::uint8_t pad);
  void Unlock();
  // The locked port, or 0 when none or any.
  std::uint32_t GetControllerID() const { return m_lockedPad < 4 ? m_lockedPad : 0; }
  std::uint8_t GetLockedPad() const { return m_lockedPad; }
  bool IsDialogShowing() const;
  // A change to allowed restarts the countdown.
  void SetIsDialogAllowed(bool allowed);
  bool IsDialogAllowed() const { return m_bDialogAllowed; }
  float GetLastTimePopupWasUp() const;

  // The input device manager's callbacks.
  void OnPadConnection(std::uint32_t port, bool connected);
  void OnNunchukConnection(std::uint32_t port, bool connected);
  void OnLowBattery(std::uint32_t port);
  // One tick (running or paused) while the lock state is 1 or 2.
  void Tick();

  PortLockManagerLockState GetLockState() const { return mLockState; }
  PortLockManagerPopupState GetPopupState() const { return mPopupState; }
  std::uint32_t GetStackDepth() const { return m_stackTop; }
  // The popup of the top layer, or null.
  UI::UIPopupInfo* GetTopPopup() const { return m_stackTop != 0 ? mPopupStack[m_stackTop - 1].popup : nullptr; }
  std::uint32_t GetConnectedFlags() const { return m_flagsConnected; }

 private:
  struct PopupLayer {
    UI::UIPopupInfo* popup;
    PortLockManagerPopupState state;  // the state to return to when this layer is the top again
  };

  static bool IsStartState(PortLockManagerPopupState s) { return s == 1 || s == 3 || s == 5; }
  static bool IsWaitState(PortLockManagerPopupState s) { return s == 2 || s == 4 || s == 6; }
  bool ControllerOk() const;
  // Nothing makes a popup unsafe now: the HOME menu, a blocking screen
  // effect over a screen that does not wait for input, an in-game cinematic,
  // the front end's sensor-bar or legal-notice wait, a movie outside the
  // front end, the UI movie system, or dialogs not allowed.
  bool PopupMayOpen() const;
  void SetLockState(PortLockManagerLockState state);
  void SetPopupState(PortLockManagerPopupState state, bool fromPop = false);
  void PopLayer();
  void OpenPopup(const char* key);
  // The top layer is a connection request whose popup has not opened.
  bool TopIsConnectionRequest() const;
  bool StackHolds(PortLockManagerPopupState a, PortLockManagerPopupState b) const;
  void RestartCountdown() { RestartCountdown(m_uCountdownDuration); }
  void RestartCountdown(std::uint32_t value) {
    m_uCountdownValue = value;
    m_uCountdownDuration = kDefaultCountdown;
  }
  bool CountdownExpired();
  void NunchukConnected();
  static void PopupClosed(int choice, UI::UIPopupInfo* popup, bool aborted);

  float mLastTimePopupWasUp = 0.0f;
  PortLockManagerPopupState mPopupState = STATE_IDLE;
  PortLockManagerLockState mLockState = NOT_LOCKED;
  bool m_bDialogAllowed = true;
  std::uint32_t m_uCountdownValue = 0;
  std::uint32_t m_uCountdownDuration = kDefaultCountdown;
  std::uint32_t m_flagsConnected = 0;
  std::uint8_t m_lockedPad = kNoPort;
  PopupLayer mPopupStack[kStackSize] = {};
  std::uint32_t m_stackTop = 0;
  bool mPopupStillValid[kStackSize] = {};
};

// Questions the rest of the game asks about screens that wait for input.
bool IsPopUpWindowActive();
bool IsTutorialTextWaitingForInput();
bool IsMajorAccomplishmentScreenWaitingForInput();

}  // namespace TULM::MainLoop
