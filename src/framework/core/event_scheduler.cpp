/*
 * Holds messages back until the simulation clock reaches their due time, then sends them to one
 * handler or to every linked one. Scheduling takes a node from a fixed pool and inserts it, sorted
 * by due time, into the list of the current context. The running tick sends from the head of that
 * list only, so records of lower contexts wait until Pop makes their context current again. The
 * message announcing a dying handler drops the records aimed at it.
 */
#include "framework/core/event_scheduler.h"

#include <new>

#include "framework/core/logic.h"
#include "framework/core/memory/global_heap_allocator.h"

namespace TULM::Framework {
namespace {

std::uint32_t NoClock() { return 0; }
// Until a clock is installed the time stands at 0, so a record due at 1 ms or later stays pending.
EventScheduler::SimClockFn gSimClock = &NoClock;

KZ::Allocator::IAllocator* Heap() { return TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe(); }

}  // namespace

void EventScheduler::SetSimClock(SimClockFn clock) { gSimClock = clock != nullptr ? clock : &NoClock; }
std::uint32_t EventScheduler::GetSimTimeMSec() { return gSimClock(); }

KZ::Core::Debug::Channel& EventScheduler::ReportChannel() {
  static KZ::Core::Debug::Channel channel("EventScheduler");
  return channel;
}

EventScheduler::EventScheduler(unsigned int maxEvents, unsigned short contexts)
    : m_maxEvents(maxEvents), m_nContext(static_cast<std::int16_t>(contexts == 0 ? 1 : contexts)) {
  LinkMsg(PXD::iMsgRunningTick, kRunningTickPriority);
  LinkMsg(PXD::iMsgOnDeleteEntity);

  KZ::Allocator::IAllocator* heap = Heap();
  const KZ::TagValuePair pointerAligned(KZ::kTagAlignment, alignof(Node*));
  m_apEventList = static_cast<Node**>(heap->Alloc(sizeof(Node*) * static_cast<unsigned>(m_nContext), pointerAligned));
  if (m_apEventList == nullptr) {
    ReportChannel().Print("EventScheduler: no memory for %d contexts; nothing can be scheduled\n", m_nContext);
    // With zero contexts the range checks below fail and the tick returns early, so the null list
    // array is never indexed.
    m_nContext = 0;
  }
  for (int i = 0; i < m_nContext; ++i) m_apEventList[i] = nullptr;

  // Every record comes from one pool sized for maxEvents nodes: an exhausted
  // pool yields no node.
  const std::uint32_t alignment = alignof(Node);
  m_poolRegionSize = FastPool::GetRequiredMemorySize(sizeof(Node), alignment, m_maxEvents);
  if (m_maxEvents != 0) m_pPoolRegion = heap->Alloc(m_poolRegionSize, KZ::TagValuePair(KZ::kTagAlignment, alignment));
  if (m_pPoolRegion != nullptr) {
    m_pAllocator = new (m_allocatorStorage)
        FastPoolIAllocator(m_pPoolRegion, m_poolRegionSize, sizeof(Node), alignment, nullptr);
  } else if (m_maxEvents != 0) {
    ReportChannel().Print("EventScheduler: no memory for %u records; nothing can be scheduled\n", m_maxEvents);
  }
}

// The order matters: clearing the contexts hands nodes back to the pool, so it comes before the
// allocator is destroyed, and the allocator goes before the region it manages. The allocator was
// built in member storage by placement new, hence the explicit destructor call.
EventScheduler::~EventScheduler() {
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgOnDeleteEntity);
  for (int c = m_nContext - 1; c >= 0; --c) ClearContext(c, true);
  KZ::Allocator::IAllocator* heap = Heap();
  if (m_apEventList != nullptr) heap->Free(m_apEventList, sizeof(Node*) * static_cast<unsigned>(m_nContext));
  if (m_pAllocator != nullptr) m_pAllocator->~FastPoolIAllocator();
  if (m_pPoolRegion != nullptr) heap->Free(m_pPoolRegion, m_poolRegionSize);
}

void EventScheduler::Deliver(const PXD::CEventId& id, PXD::CEventHandler* handler, IMsgData* data,
                             bool evenIfInactive) {
  PXD::CMsg msg(id, data);
  if (handler != nullptr) {
    PXD::SendMsgToEventHandler(msg, handler, evenIfInactive);
  } else if (msg.Id != nullptr) {
    PXD::SendMsg(msg, evenIfInactive);
  }
}

void EventScheduler::Destroy(Node* node) {
  if (node->rec.pEvData != nullptr && (node->rec.flags & kFlagCallerOwnsData) == 0) delete node->rec.pEvData;
  // The id's own destructor does not unregister, so the registration counted when the id was
  // copied into the record is given back here, while the node still exists.
  PXD::CEventHandler::UnRegisterMsg(node->rec.eventId);
  node->~Node();
  m_pAllocator->Free(node, sizeof(Node));
}

bool EventScheduler::SendDelayedMsgToEventHandler(const PXD::CEventId& id, PXD::CEventHandler* handler,
                                                  float delaySeconds, IMsgData* data, unsigned int flags) {
  const bool ownsData = (flags & kFlagCallerOwnsData) == 0;
  // The negated test also sends a NaN delay down the immediate path. The result is true here even
  // if no handler took the message.
  if (!(delaySeconds > 0.0f)) {
    Deliver(id, handler, data, (flags & kFlagSendEvenIfInactive) != 0);
    if (data != nullptr && ownsData) delete data;
    return true;
  }
  void* block = m_pAllocator != nullptr && m_nContext > 0 ? m_pAllocator->Alloc(sizeof(Node), KZ::TagValuePair{})
                                                          : nullptr;
  if (block == nullptr) {
    ReportChannel().Print("EventScheduler: all %u records are in use; message 0x%08X refused\n", m_maxEvents,
                          id.pEventId != nullptr ? id.pEventId->ui_msgname : 0u);
    if (data != nullptr && ownsData) delete data;
    return false;
  }
  // Fractions of a millisecond are cut: 1.5 s at clock 2000 gives a due time of 3500, while 0.0004
  // s becomes 0 ms and is still queued for a tick rather than sent now.
  const auto delayMs = static_cast<std::uint32_t>(delaySeconds * 1000.0f);
  Node* node = new (block) Node{MsgRecord{handler, id, GetSimTimeMSec() + delayMs, data, flags}, nullptr};
  // Before the first later record: equal due times keep their order.
  Node** link = &m_apEventList[m_iContext];
  while (*link != nullptr && (*link)->rec.dispatchTime <= node->rec.dispatchTime) link = &(*link)->pNext;
  node->pNext = *link;
  *link = node;
  return true;
}

void EventScheduler::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    if (m_nContext <= 0) return;
    const std::uint32_t now = GetSimTimeMSec();
    // The head is read afresh each time: a handler may schedule or remove
    // records while its message is sent.
    while (m_apEventList[m_iContext] != nullptr && m_apEventList[m_iContext]->rec.dispatchTime <= now) {
      Node* node = m_apEventList[m_iContext];
      // Unlinked before the send, so a handler that removes events or clears the context cannot
      // destroy the node whose id and payload are in use.
      m_apEventList[m_iContext] = node->pNext;
      Deliver(node->rec.eventId, node->rec.pEvHandler, node->rec.pEvData, false);
      Destroy(node);
    }
  } else if (msg.IsMsg(PXD::iMsgOnDeleteEntity)) {
    RemoveEvents(static_cast<const PXD::CEventHandler*>(msg.pData), nullptr, nullptr);
  }
}

// A null id or examiner accepts everything, ids are compared by registration record, and the
// examiner is asked last, only about records that passed the other tests. Broadcast records carry
// a null handler, so they never match a real one.
bool EventScheduler::Matches(const MsgRecord& rec, const PXD::CEventHandler* handler, const PXD::CEventId* id,
                             EventExaminer* examiner) const {
  if (rec.pEvHandler != handler) return false;
  if (id != nullptr && rec.eventId.pEventId != id->pEventId) return false;
  return examiner == nullptr || examiner->ExamineEvent(rec.pEvHandler, rec.eventId, rec.pEvData, rec.dispatchTime);
}

int EventScheduler::RemoveEvents(const PXD::CEventHandler* handler, const PXD::CEventId* id,
                                 EventExaminer* examiner) {
  if (handler == nullptr) return 0;
  int removed = 0;
  // Contexts above the current one are empty, because Pop clears a context before leaving it, so
  // walking down from the current one covers every pending record.
  for (int c = m_iContext; c >= 0 && c < m_nContext; --c) {
    Node** link = &m_apEventList[c];
    while (*link != nullptr) {
      Node* node = *link;
      if (Matches(node->rec, handler, id, examiner)) {
        *link = node->pNext;
        Destroy(node);
        ++removed;
      } else {
        link = &node->pNext;
      }
    }
  }
  return removed;
}

// A record is sent whatever its due time. With a count of 2 and three matches, the two due
// earliest go and the third stays; a count of 0 sends nothing.
int EventScheduler::ForceSendEvents(const PXD::CEventHandler& handler, const PXD::CEventId* id,
                                    EventExaminer* examiner, int count) {
  if (m_nContext <= 0) return 0;
  int sent = 0;
  while (count < 0 || sent < count) {
    // Searched from the head each time: the sends may change the list.
    Node** link = &m_apEventList[m_iContext];
    while (*link != nullptr && !Matches((*link)->rec, &handler, id, examiner)) link = &(*link)->pNext;
    if (*link == nullptr) break;
    Node* node = *link;
    *link = node->pNext;
    Deliver(node->rec.eventId, node->rec.pEvHandler, node->rec.pEvData, false);
    Destroy(node);
    ++sent;
  }
  return sent;
}

void EventScheduler::ClearContext(int context, bool force) {
  if (context < 0 || context >= m_nContext) return;
  Node** link = &m_apEventList[context];
  while (*link != nullptr) {
    Node* node = *link;
    if (!force && (node->rec.flags & kFlagSurviveClear) != 0) {
      link = &node->pNext;
      continue;
    }
    *link = node->pNext;
    Destroy(node);
  }
}

void EventScheduler::RemoveAllEvents(bool force) { ClearContext(m_iContext, force); }

// With 3 contexts the indexes run from 0 to 2, so a push from 2 is refused and the current context
// stays.
bool EventScheduler::Push() {
  if (m_iContext + 1 >= m_nContext) {
    ReportChannel().Print("EventScheduler: push beyond the last of %d contexts refused\n", m_nContext);
    return false;
  }
  ++m_iContext;
  return true;
}

// The forced clear also drops records flagged to survive a clear.
bool EventScheduler::Pop() {
  ClearContext(m_iContext, true);
  if (m_iContext == 0) {
    ReportChannel().Print("EventScheduler: pop below the first context refused\n");
    return false;
  }
  --m_iContext;
  return true;
}

std::uint32_t EventScheduler::GetEventCount(int context) const {
  if (context < 0 || context >= m_nContext) return 0;
  std::uint32_t n = 0;
  for (const Node* node = m_apEventList[context]; node != nullptr; node = node->pNext) ++n;
  return n;
}

std::uint32_t EventScheduler::GetEventCount() const {
  std::uint32_t n = 0;
  for (int c = 0; c < m_nContext; ++c) n += GetEventCount(c);
  return n;
}

}  // namespace TULM::Framework
