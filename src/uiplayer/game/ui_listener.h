#pragma once
// Input listeners: the game's UI input handler queues UI events (pause,
// select, directions, accept, ...) and once per UI tick the listener manager
// hands each to exactly one listener, chosen by controller mask, event mask,
// priority and order of registration. Every screen owns one.
#include <cstdint>

#include "foundation/singleton.h"

namespace TULM::Vyx {

enum eUIController : std::int32_t {
  UI_CONTROLLER_ONE = 0,
  UI_CONTROLLER_TWO,
  UI_CONTROLLER_THREE,
  UI_CONTROLLER_FOUR,
  UI_CONTROLLER_FIVE,
  UI_CONTROLLER_SIX,
  UI_CONTROLLER_SEVEN,
  UI_CONTROLLER_EIGHT,
  NUM_UI_CONTROLLERS,
};

enum eUIEvent : std::int32_t {
  UI_EVENT_BOGUS = -1,
  UI_EVENT_PAUSE = 0,
  UI_EVENT_SELECT = 1,
  UI_EVENT_PAD_LEFT = 2,
  UI_EVENT_PAD_RIGHT = 3,
  UI_EVENT_PAD_UP = 4,
  UI_EVENT_PAD_DOWN = 5,
  UI_EVENT_ACCEPT = 6,
  UI_EVENT_CANCEL = 7,
  UI_EVENT_L1 = 8,
  UI_EVENT_R1 = 9,
  UI_EVENT_L2 = 10,
  UI_EVENT_R2 = 11,
  UI_EVENT_OPTION = 12,
  UI_EVENT_HELP = 13,
  UI_EVENT_Z = 14,
  UI_EVENT_LTRIGGER = 15,
  NUM_UI_EVENTS = 16,
};

enum eUIBtnState : std::int32_t {
  UI_BTN_STATE_PRESSED = 0,
  UI_BTN_STATE_HELD = 1,
  UI_BTN_STATE_RELEASED = 2,
};

enum eUIPriority : std::int32_t {
  PRIORITY_GAME = 0,
  PRIORITY_SCREEN = 1,
  PRIORITY_POPUP = 2,
  PRIORITY_ERROR = 3,
  NUM_PRIORITIES = 4,
};

class VyxListener {
 public:
  explicit VyxListener(eUIPriority priority);
  // Leaves the manager.
  virtual ~VyxListener();
  VyxListener(const VyxListener&) = delete;
  VyxListener& operator=(const VyxListener&) = delete;

  virtual void HandleInput(eUIController controller, eUIEvent event) = 0;
  virtual void HandleInputHeld(eUIController, eUIEvent) {}
  virtual void HandleInputReleased(eUIController, eUIEvent) {}
  virtual void HandleDPD(float, float) {}

  // The first call registers the listener; each call must be matched by a release.
  void ControllerListen();
  // The last matching release unregisters it.
  void ControllerRelease();
  // NUM_UI_CONTROLLERS sets or clears the whole mask (255 or 0).
  void SetController(eUIController controller, int on);
  void SetEvent(eUIEvent event, int on);

  eUIPriority m_Priority;
  std::uint32_t m_EventMask = 0;
  std::uint32_t m_ControllerMask = 0;
  unsigned m_ListenCount = 0;
  // While non-zero the listener swallows the events it matches.
  unsigned m_DisableCount = 0;
};

class VyxListenerManager : public Singleton<VyxListenerManager> {
 public:
  static constexpr int kMaxListeners = 17;
  static constexpr int kQueueSize = 17;

  struct ControllerEvent {
    eUIController cid;
    eUIEvent event;
    eUIBtnState state;
  };

  VyxListenerManager() = default;
  // Listeners still registered are forgotten, not deleted.
  ~VyxListenerManager();
  VyxListenerManager(const VyxListenerManager&) = delete;
  VyxListenerManager& operator=(const VyxListenerManager&) = delete;

  // After all listeners of higher or equal priority; a full set refuses the
  // new one (false, reported once).
  bool AddVyxListener(VyxListener* listener);
  void RemoveVyxListener(VyxListener* listener);
  // Dropped when 17 events wait.
  void QueueInput(eUIController cid, eUIEvent event, eUIBtnState state);
  void ClearInput() { m_QueueStart = m_QueueSize = 0; }
  // Delivers the queued events, each to one listener at most.
  void ExecuteInput();

  void SetInputEnabled(bool enabled) { m_bInputEnabled = enabled; }
  bool IsInputEnabled() const { return m_bInputEnabled; }
  int GetNumListeners() const { return m_Count; }
  VyxListener* GetListener(int i) const { return i >= 0 && i < m_Count ? m_Listeners[i] : nullptr; }
  int GetNumQueued() const { return m_QueueSize; }

 private:
  VyxListener* m_Listeners[kMaxListeners] = {};
  int m_Count = 0;
  ControllerEvent m_Queue[kQueueSize] = {};
  int m_QueueStart = 0;
  int m_QueueSize = 0;
  bool m_bInputEnabled = true;
  bool m_bReportedFull = false;
};

}  // namespace TULM::Vyx
