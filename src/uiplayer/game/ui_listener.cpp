/*
 * Queues UI input events and delivers them to registered listeners. Listeners register themselves
 * through a count of listen calls, and the manager keeps them in one array sorted by falling
 * priority. ExecuteInput empties the queue, and for each valid event walks that array from its end
 * to the first listener whose two masks both match.
 */
#include "uiplayer/game/ui_listener.h"

#include "platform/debug/debug_channel.h"
#include "uiplayer/game/ui_memory.h"

namespace TULM::Vyx {

// --- VyxListener ---

VyxListener::VyxListener(eUIPriority priority) : m_Priority(priority) {}

VyxListener::~VyxListener() {
  // Covers a listener destroyed before its last release; removing one that is not registered
  // changes nothing.
  if (VyxListenerManager* manager = VyxListenerManager::GetSingletonPtr()) manager->RemoveVyxListener(this);
}

void VyxListener::ControllerListen() {
  // AddVyxListener does not look for duplicates, so registering just on the step from 0 keeps
  // nested calls from listing a listener twice.
  if (m_ListenCount == 0) {
    if (VyxListenerManager* manager = VyxListenerManager::GetSingletonPtr()) manager->AddVyxListener(this);
  }
  ++m_ListenCount;
}

void VyxListener::ControllerRelease() {
  if (m_ListenCount == 0) return;
  if (--m_ListenCount == 0) {
    if (VyxListenerManager* manager = VyxListenerManager::GetSingletonPtr()) manager->RemoveVyxListener(this);
  }
}

void VyxListener::SetController(eUIController controller, int on) {
  if (controller == NUM_UI_CONTROLLERS) {
    m_ControllerMask = on != 0 ? 255u : 0u;
    return;
  }
  if (controller < 0 || controller > NUM_UI_CONTROLLERS) return;
  const std::uint32_t bit = 1u << controller;
  m_ControllerMask = on != 0 ? m_ControllerMask | bit : m_ControllerMask & ~bit;
}

void VyxListener::SetEvent(eUIEvent event, int on) {
  if (event < 0 || event >= NUM_UI_EVENTS) return;
  const std::uint32_t bit = 1u << event;
  m_EventMask = on != 0 ? m_EventMask | bit : m_EventMask & ~bit;
}

// --- VyxListenerManager ---

VyxListenerManager::~VyxListenerManager() { m_Count = 0; }

bool VyxListenerManager::AddVyxListener(VyxListener* listener) {
  if (listener == nullptr) return false;
  if (m_Count == kMaxListeners) {
    if (!m_bReportedFull) {
      UiReportChannel().Print("UI listeners: all %d places taken; a listener is not registered\n", kMaxListeners);
      m_bReportedFull = true;
    }
    return false;
  }
  // Equal priorities are passed over, so order of registration holds: with 3, 1, 1, 0 in the
  // array, a new 1 goes to index 3.
  int at = 0;
  while (at < m_Count && m_Listeners[at]->m_Priority >= listener->m_Priority) ++at;
  for (int i = m_Count; i > at; --i) m_Listeners[i] = m_Listeners[i - 1];
  m_Listeners[at] = listener;
  ++m_Count;
  return true;
}

void VyxListenerManager::RemoveVyxListener(VyxListener* listener) {
  for (int i = 0; i < m_Count; ++i) {
    if (m_Listeners[i] != listener) continue;
    for (int j = i + 1; j < m_Count; ++j) m_Listeners[j - 1] = m_Listeners[j];
    m_Listeners[--m_Count] = nullptr;
    return;
  }
}

void VyxListenerManager::QueueInput(eUIController cid, eUIEvent event, eUIBtnState state) {
  if (m_QueueSize >= kQueueSize) return;
  // Wraps around the ring: with the start at 15 and 4 events waiting, the new one goes to (15 + 4)
  // % 17 = 2.
  m_Queue[(m_QueueStart + m_QueueSize) % kQueueSize] = {cid, event, state};
  ++m_QueueSize;
}

void VyxListenerManager::ExecuteInput() {
  while (m_QueueSize > 0) {
    // The event is copied and taken off before delivery, so a handler may queue or clear input;
    // what it queues is handled in this same call.
    const ControllerEvent e = m_Queue[m_QueueStart];
    m_QueueStart = (m_QueueStart + 1) % kQueueSize;
    --m_QueueSize;
    // With input disabled the events are still taken off, so they are lost instead of arriving
    // later.
    if (e.event == UI_EVENT_BOGUS || !m_bInputEnabled) continue;
    if (e.cid < 0 || e.cid >= NUM_UI_CONTROLLERS || e.event < 0 || e.event >= NUM_UI_EVENTS) continue;
    // Lowest priority first; within one priority the newest first.
    for (int i = m_Count - 1; i >= 0; --i) {
      VyxListener* listener = m_Listeners[i];
      if ((listener->m_ControllerMask & (1u << e.cid)) == 0 || (listener->m_EventMask & (1u << e.event)) == 0) continue;
      if (listener->m_DisableCount != 0) break;
      switch (e.state) {
        case UI_BTN_STATE_PRESSED: listener->HandleInput(e.cid, e.event); break;
        case UI_BTN_STATE_HELD: listener->HandleInputHeld(e.cid, e.event); break;
        case UI_BTN_STATE_RELEASED: listener->HandleInputReleased(e.cid, e.event); break;
        default: break;
      }
      // Leaving after one delivery also means this walk does not go on over an array that the
      // handler may have changed.
      break;
    }
  }
}

}  // namespace TULM::Vyx
