/*
 * Turns incoming messages into on and off states of prioritised events and sends output messages
 * when the event on top changes. A PrioritizeEvents object reads its pairs from a packet and lends
 * pointers to them to the manager from Activate to Deactivate, so they must be withdrawn before
 * they change or die. In the manager, HandleEvents updates the states, FindTop picks the best
 * event, and SwapTop makes the change and sends. m_top is an index into m_events, so code that
 * reorders the list has to correct it.
 */
#include "modules/audio/event_priority_manager.h"

#include <algorithm>

#include "framework/core/attribute_packet.h"
#include "framework/modules/logic/logic_messages.h"

namespace TULM::Audio {

namespace {

void RegisterNamed(PXD::CEventId& id, const String& name) {
  if (!name.empty()) PXD::CEventHandler::RegisterMsg(id, name.c_str());
}

void UnRegisterNamed(PXD::CEventId& id) {
  while (id.m_registered_count > 0) PXD::CEventHandler::UnRegisterMsg(id);
}

}  // namespace

// ---- the manager ----

KZ::Core::Debug::Channel& EventPriorityManager::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Priority");
  return channel;
}

// The events belong to whoever added them, so they are unregistered but not deleted. No new top is
// sought, so destruction sends no output message.
EventPriorityManager::~EventPriorityManager() {
  for (PrioritizedEvent* event : m_events) UnRegisterEvent(event);
  m_events.clear();
}

void EventPriorityManager::AddEvents(PrioritizedEvent* events, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i)
    if (events[i].IsValid()) AddEvent(&events[i]);
}

void EventPriorityManager::RemoveEvents(PrioritizedEvent* events, std::uint32_t count) {
  bool topRemoved = false;
  // The new top is sought once, after the whole batch is out. A search after each removal could
  // raise an event that is the next to go and send its "on" message.
  for (std::uint32_t i = 0; i < count; ++i)
    if (events[i].IsValid() && RemoveEvent(&events[i])) topRemoved = true;
  if (topRemoved) FindTop();
}

// Stores the pointer, not a copy, so the event must stay at its address until it is removed. Null
// and an event already in the list are ignored; a new one starts off, whatever state it carried.
void EventPriorityManager::AddEvent(PrioritizedEvent* event) {
  if (event == nullptr || std::find(m_events.begin(), m_events.end(), event) != m_events.end()) return;
  event->m_active = 0;
  m_events.push_back(event);
  RegisterEvent(event);
}

bool EventPriorityManager::RemoveEvent(PrioritizedEvent* event) {
  const auto it = std::find(m_events.begin(), m_events.end(), event);
  if (it == m_events.end()) return false;
  UnRegisterEvent(event);
  const auto index = static_cast<std::uint32_t>(it - m_events.begin());
  const auto last = static_cast<std::uint32_t>(m_events.size() - 1);
  // The last event fills the hole, which changes its index. With four events, removing index 1
  // while m_top is 3 moves the top event to index 1, so m_top has to become 1 below.
  m_events[index] = m_events[last];
  m_events.pop_back();
  if (m_top == index) {
    m_top = kNoTop;
    return true;
  }
  if (m_top == last) m_top = index;
  return false;
}

void EventPriorityManager::RegisterEvent(PrioritizedEvent* event) {
  RegisterNamed(event->m_receiveOn, event->m_receiveOnStr);
  RegisterNamed(event->m_receiveOff, event->m_receiveOffStr);
  RegisterNamed(event->m_sendOn, event->m_sendOnStr);
  RegisterNamed(event->m_sendOff, event->m_sendOffStr);
  for (PXD::CEventId* id : {&event->m_receiveOn, &event->m_receiveOff, &event->m_sendOn, &event->m_sendOff})
    if (id->IsValid()) LinkMsg(*id);
}

void EventPriorityManager::UnRegisterEvent(PrioritizedEvent* event) {
  event->m_active = 0;
  for (PXD::CEventId* id : {&event->m_receiveOn, &event->m_receiveOff, &event->m_sendOn, &event->m_sendOff}) {
    UnLinkMsg(*id);
    UnRegisterNamed(*id);
  }
}

// RanksAbove wants a strictly higher priority, so the lowest index wins among equals: active
// priorities 100, 200, 200 give index 1. If nothing is on, best stays kNoTop and SwapTop leaves
// the top empty.
void EventPriorityManager::FindTop() {
  if (m_events.empty()) return;
  std::uint32_t best = kNoTop;
  for (std::uint32_t i = 0; i < m_events.size(); ++i) {
    if (m_events[i]->m_active == 0) continue;
    if (best == kNoTop || m_events[i]->RanksAbove(*m_events[best])) best = i;
  }
  SwapTop(best);
}

void EventPriorityManager::SwapTop(std::uint32_t index) {
  // The sends below can lead back here through HandleEvents, so m_swapCount holds the nesting
  // depth. Depths 1 to 9 may change the top, depth 10 may not.
  ++m_swapCount;
  if (index != m_top && m_swapCount < kMaxNestedSwaps) {
    const PrioritizedEvent* old = Top();
    m_top = index;
    if (old != nullptr) {
      ReportChannel().Print("Priority: \"%s\" (%u) loses the top%s%s%s\n", old->m_receiveOnStr.c_str(),
                            old->m_priority, old->m_sendOff.IsValid() ? ", passes \"" : "",
                            old->m_sendOff.IsValid() ? old->m_sendOffStr.c_str() : "",
                            old->m_sendOff.IsValid() ? "\"" : "");
      if (old->m_sendOff.IsValid()) PXD::SendMsg(old->m_sendOff);
    }
    // The "off" message may have led to a nested call that chose another top. In that case the
    // "on" message of this index must not go out.
    if (m_top == index) {
      if (const PrioritizedEvent* top = Top(); top != nullptr) {
        ReportChannel().Print("Priority: \"%s\" (%u) takes the top%s%s%s\n", top->m_receiveOnStr.c_str(),
                              top->m_priority, top->m_sendOn.IsValid() ? ", passes \"" : "",
                              top->m_sendOn.IsValid() ? top->m_sendOnStr.c_str() : "",
                              top->m_sendOn.IsValid() ? "\"" : "");
        if (top->m_sendOn.IsValid()) PXD::SendMsg(top->m_sendOn);
      }
    }
  }
  --m_swapCount;
}

// Applies the message to the whole list first and calls FindTop at most once at the end, because
// its sends can come back here and change states in mid-loop. If one message turns on events of
// priority 100 and 200, just the 200 one takes the top. The else limits an event whose two inputs
// share a name to one switch per message.
void EventPriorityManager::HandleEvents(PXD::CMsg& msg) {
  bool due = false;
  for (std::uint32_t i = 0; i < m_events.size(); ++i) {
    PrioritizedEvent& event = *m_events[i];
    if (event.m_active == 0 && event.m_receiveOn.IsValid() && msg.IsMsg(event.m_receiveOn)) {
      event.m_active = 1;
      const PrioritizedEvent* top = Top();
      if (top == nullptr || event.RanksAbove(*top)) due = true;
    } else if (event.m_active != 0 && event.m_receiveOff.IsValid() && msg.IsMsg(event.m_receiveOff)) {
      event.m_active = 0;
      if (m_top == i) due = true;
    }
  }
  if (due) FindTop();
}

// ---- the placed pairs ----

PrioritizeEvents::PrioritizeEvents(const PXD::CAttributePacket& packet) : Base(packet) {}

PrioritizeEvents::~PrioritizeEvents() {
  Deactivate();
  Framework::Modules::ReleaseLinkedId(*this, m_activate);
  Framework::Modules::ReleaseLinkedId(*this, m_deactivate);
  Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
}

PXD::CAttributeHandler* PrioritizeEvents::MakeNew(const PXD::CAttributePacket& packet) {
  return new PrioritizeEvents(packet);
}

void PrioritizeEvents::HandleAttributes(const PXD::CAttributePacket& packet) {
  const bool wasActive = m_active != 0;
  // Must come before the new names and priorities are read: RemoveEvents skips events that are not
  // valid, so a pair whose priority became 0 would stay in the manager's list. Pairs added again
  // at the end start off.
  if (wasActive) Deactivate();
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id == kFlags) {
      m_flags = it->GetAs_u32();
    } else if (id == kActivateMessage) {
      Framework::Modules::RelinkMsg(*this, m_activate, it->GetAs_char_ptr());
    } else if (id == kDeactivateMessage) {
      Framework::Modules::RelinkMsg(*this, m_deactivate, it->GetAs_char_ptr());
    } else if (id >= kFirstEvent && id < kFirstEvent + 5 * kNumEvents) {
      // Commands 3 to 42 address the pairs. Id 14 gives (14 - 3) / 5 = 2 and (14 - 3) % 5 = 1, the
      // receive-off name of the third pair.
      PrioritizedEvent& event = m_events[(id - kFirstEvent) / 5];
      switch ((id - kFirstEvent) % 5) {
        case 0:
          event.m_receiveOnStr = it->GetAs_char_ptr();
          break;
        case 1:
          event.m_receiveOffStr = it->GetAs_char_ptr();
          break;
        case 2:
          event.m_sendOnStr = it->GetAs_char_ptr();
          break;
        case 3:
          event.m_sendOffStr = it->GetAs_char_ptr();
          break;
        default:
          event.m_priority = it->GetAs_u32();
          break;
      }
    }
  }
  if ((m_flags & kFlagActivateAfterSpawn) != 0 && m_postSpawn.IsNull())
    Framework::Modules::RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
  if (wasActive) Activate();
}

void PrioritizeEvents::HandleEvents(PXD::CMsg& msg) {
  if (m_postSpawn.IsValid() && msg.IsMsg(m_postSpawn)) {
    if (m_spawned == 0) Activate();  // once
    m_spawned = 1;
  } else if (m_activate.IsValid() && msg.IsMsg(m_activate)) {
    Activate();
  } else if (m_deactivate.IsValid() && msg.IsMsg(m_deactivate)) {
    Deactivate();
  } else {
    Base::HandleEvents(msg);
  }
}

void PrioritizeEvents::Activate() {
  if (m_active != 0) return;
  EventPriorityManager* manager = EventPriorityManager::GetSingletonPtr();
  if (manager == nullptr) return;
  manager->AddEvents(m_events, kNumEvents);
  m_active = 1;
}

void PrioritizeEvents::Deactivate() {
  if (m_active == 0) return;
  if (EventPriorityManager* manager = EventPriorityManager::GetSingletonPtr())
    manager->RemoveEvents(m_events, kNumEvents);
  m_active = 0;
}

}  // namespace TULM::Audio
