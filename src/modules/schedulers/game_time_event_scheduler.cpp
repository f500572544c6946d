#include "modules/schedulers/game_time_event_scheduler.h"

#include <bit>
#include <cstring>
#include <new>

#include "framework/core/memory/fast_pool.h"

namespace TULM::Modules {

GameTimeEvent::GameTimeEvent(const GameTimeEvent& other)
    : m_MinutesAfterPriorEvent(other.m_MinutesAfterPriorEvent),
      m_MsgData(other.m_MsgData),
      m_EventId(other.m_EventId),
      m_EventHandler(other.m_EventHandler),
      m_Flags(other.m_Flags) {}

GameTimeEvent::~GameTimeEvent() {
  if ((m_Flags & kPayloadNotOwned) == 0) delete m_MsgData;
  if (m_EventId.pEventId != nullptr && m_EventId.m_registered_count > 0) PXD::CEventHandler::UnRegisterMsg(m_EventId);
}

GameTimeEventScheduler::GameTimeEventScheduler(std::uint32_t maxEvents) : m_MaxEvents(maxEvents < 1 ? 1 : maxEvents) {
  // One block: the nodes, then the minute buckets' first nodes and bits.
  static_assert(sizeof(Node) % alignof(Node*) == 0);
  const std::size_t memSize = sizeof(Node) * std::size_t{m_MaxEvents};
  m_pPoolRegion = ::operator new(memSize + sizeof(Node*) * kBucketMinutes + sizeof(std::uint64_t) * kBucketWords,
                                 std::align_val_t{alignof(Node)}, std::nothrow);
  if (m_pPoolRegion != nullptr) {
    m_pBucketFirst = reinterpret_cast<Node**>(static_cast<unsigned char*>(m_pPoolRegion) + memSize);
    m_pBucketBits = reinterpret_cast<std::uint64_t*>(m_pBucketFirst + kBucketMinutes);
    std::memset(m_pBucketBits, 0, sizeof(std::uint64_t) * kBucketWords);
    m_pAllocator = new (std::nothrow) Framework::FastPoolIAllocator(m_pPoolRegion, static_cast<std::uint32_t>(memSize),
                                                                    sizeof(Node), alignof(Node), nullptr);
    m_pEventList = NewNode();
    if (m_pEventList != nullptr) m_pEventList->next = m_pEventList->prev = m_pEventList;
  }
  RegisterMsg(m_msgOnDeleteEntity, "iMsgOnDeleteEntity");
  LinkMsg(m_msgOnDeleteEntity);
  RegisterMsg(iMsgGameTimeEventSchedulerFull, "iMsgGameTimeEventSchedulerFull");
  RegisterMsg(m_msgGameTimeUpdated, "iMsgGameTimeUpdated");
  LinkMsg(m_msgGameTimeUpdated);
  Reset();
}

GameTimeEventScheduler::~GameTimeEventScheduler() {
  UnLinkMsg(m_msgGameTimeUpdated);
  UnRegisterMsg(m_msgGameTimeUpdated);
  UnRegisterMsg(iMsgGameTimeEventSchedulerFull);
  UnLinkMsg(m_msgOnDeleteEntity);
  UnRegisterMsg(m_msgOnDeleteEntity);
  RemoveAllEvents();
  if (m_pEventList != nullptr) FreeNode(m_pEventList);
  m_pEventList = nullptr;
  delete m_pAllocator;
  ::operator delete(m_pPoolRegion, std::align_val_t{alignof(Node)});
}

GameTimeEventScheduler::Node* GameTimeEventScheduler::NewNode() {
  if (m_pAllocator == nullptr) return nullptr;
  // The pool itself, not through the allocator interface's virtual calls.
  void* p = m_pAllocator->GetPool().Alloc();
  // Default-initialised: the members' own initialisers, without first
  // clearing the whole node.
  return p != nullptr ? new (p) Node : nullptr;
}

void GameTimeEventScheduler::FreeNode(Node* node) {
  node->~Node();
  m_pAllocator->GetPool().Free(node);
}

void GameTimeEventScheduler::Reset() {
  m_LastRecordedGameTime = GameTime{};
  m_LastRecordedGameTime.iYear = -1;
  m_ElapsedMinutes = 0.0f;
}

float GameTimeEventScheduler::ConvertTimeToMinutes(const GameTime& t) {
  return static_cast<float>(t.iDay) * 1440.0f + static_cast<float>(t.iHour) * 60.0f + static_cast<float>(t.iMin) +
         static_cast<float>(t.iSec) / 60.0f;
}

void GameTimeEventScheduler::Send(GameTimeEvent& event) {
  if (event.m_EventHandler != nullptr) {
    PXD::CEventHandler::SendMsgToEventHandler(event.m_EventId, event.m_EventHandler, event.m_MsgData);
  } else {
    PXD::SendMsg(event.m_EventId, event.m_MsgData);
  }
}

void GameTimeEventScheduler::HandOver(GameTimeEvent& queued, GameTimeEvent& copy) {
  copy.m_MinutesAfterPriorEvent = queued.m_MinutesAfterPriorEvent;
  copy.m_MsgData = queued.m_MsgData;
  copy.m_EventHandler = queued.m_EventHandler;
  copy.m_Flags = queued.m_Flags;
  // The id's registration moves with it: the copy counts it, and gives it
  // back when it is deleted, the queued one no longer does.
  copy.m_EventId.pEventId = queued.m_EventId.pEventId;
  copy.m_EventId.m_registered_count = queued.m_EventId.m_registered_count;
  queued.m_EventId.m_registered_count = 0;
  queued.m_Flags |= GameTimeEvent::kPayloadNotOwned;
}

bool GameTimeEventScheduler::Matches(const GameTimeEvent& e, const PXD::CEventHandler* handler,
                                     const PXD::CEventId* id) {
  return (handler == nullptr || handler == e.m_EventHandler) && (id == nullptr || id->pEventId == e.m_EventId.pEventId);
}

bool GameTimeEventScheduler::ScheduleEvent(std::int32_t minutes, const PXD::CEventId& id, PXD::CEventHandler* handler,
                                           PXD::IMsgData* data) {
  if ((m_Flags & kForcedSend) != 0) return false;
  if (m_numEvents + 1 >= m_MaxEvents || m_pEventList == nullptr) {
    PXD::SendMsg(iMsgGameTimeEventSchedulerFull);
    return false;
  }
  if (TimeOfDayManager::GetSingletonPtr() == nullptr) return false;
  // Whole elapsed minutes, saturated so that the sum cannot wrap.
  const std::int64_t due = std::int64_t{minutes} + static_cast<std::int64_t>(m_ElapsedMinutes);
  if (minutes < 1) {
    GameTimeEvent now;
    now.m_EventId = id;
    now.m_EventHandler = handler;
    now.m_MsgData = data;
    Send(now);
    return true;
  }
  Node* node = NewNode();
  if (node == nullptr) return false;
  std::int64_t d = due > INT32_MAX ? INT32_MAX : due;
  node->event.m_EventId = id;
  node->event.m_EventHandler = handler;
  node->event.m_MsgData = data;
  // Before the first queued event due at or after it (so after every event
  // due earlier, and before those due the same minute); the deltas on
  // either side follow from the due minutes.
  node->due = m_origin + d;
  const bool near = d < static_cast<std::int64_t>(kBucketMinutes);
  // The first bucketed event due at or after it, or the list's end; right
  // when the event before that is due earlier. Events queued beyond the
  // buckets' reach when they came may lie between: step back over them.
  Node* at = near ? FirstBucketedFrom(node->due) : m_pEventList;
  while (at->prev != m_pEventList && at->prev->due >= node->due) at = at->prev;
  Node* before = at->prev;
  node->event.m_MinutesAfterPriorEvent =
      static_cast<std::int32_t>(node->due - (before != m_pEventList ? before->due : m_origin));
  if (at != m_pEventList) at->event.m_MinutesAfterPriorEvent = static_cast<std::int32_t>(at->due - node->due);
  node->next = at;
  node->prev = before;
  before->next = node;
  at->prev = node;
  if (near) {
    // Now the first of its minute.
    const auto slot = static_cast<std::uint32_t>(node->due) & (kBucketMinutes - 1);
    m_pBucketFirst[slot] = node;
    m_pBucketBits[slot / 64] |= std::uint64_t{1} << (slot % 64);
    m_bucketWords |= std::uint64_t{1} << (slot / 64);
  }
  ++m_numEvents;
  return true;
}

GameTimeEventScheduler::Node* GameTimeEventScheduler::FirstBucketedFrom(std::int64_t due) const {
  // Bucketed events lie within kBucketMinutes from m_origin, so going round
  // the slots from due's own one meets their minutes in order; a slot found
  // after going round past m_origin's minute holds an earlier one.
  constexpr std::uint32_t kMask = kBucketMinutes - 1;
  const auto from = static_cast<std::uint32_t>(due) & kMask;
  const auto origin = static_cast<std::uint32_t>(m_origin) & kMask;
  const std::uint32_t distance = static_cast<std::uint32_t>(due - m_origin);
  std::uint32_t slot = NextBucket(from);
  if (slot == kBucketMinutes) slot = NextBucket(0);
  if (slot == kBucketMinutes || ((slot - origin) & kMask) < distance) return m_pEventList;
  return m_pBucketFirst[slot];
}

std::uint32_t GameTimeEventScheduler::NextBucket(std::uint32_t from) const {
  const std::uint32_t w = from / 64;
  const std::uint64_t word = m_pBucketBits[w] & (~std::uint64_t{0} << (from % 64));
  if (word != 0) return w * 64 + static_cast<std::uint32_t>(std::countr_zero(word));
  const std::uint64_t words = w + 1 < kBucketWords ? m_bucketWords & (~std::uint64_t{0} << (w + 1)) : 0;
  if (words == 0) return kBucketMinutes;
  const auto next = static_cast<std::uint32_t>(std::countr_zero(words));
  return next * 64 + static_cast<std::uint32_t>(std::countr_zero(m_pBucketBits[next]));
}

void GameTimeEventScheduler::Erase(Node* node) {
  if (node->next != m_pEventList) node->next->event.m_MinutesAfterPriorEvent += node->event.m_MinutesAfterPriorEvent;
  node->prev->next = node->next;
  node->next->prev = node->prev;
  const auto slot = static_cast<std::uint32_t>(node->due) & (kBucketMinutes - 1);
  if ((m_pBucketBits[slot / 64] & (std::uint64_t{1} << (slot % 64))) != 0 && m_pBucketFirst[slot] == node) {
    // The next event leads the minute when it is due the same minute.
    if (node->next != m_pEventList && node->next->due == node->due) {
      m_pBucketFirst[slot] = node->next;
    } else {
      m_pBucketBits[slot / 64] &= ~(std::uint64_t{1} << (slot % 64));
      if (m_pBucketBits[slot / 64] == 0) m_bucketWords &= ~(std::uint64_t{1} << (slot / 64));
    }
  }
  --m_numEvents;
  if (m_numEvents == 0) m_origin = 0;
  FreeNode(node);
}

std::uint32_t GameTimeEventScheduler::RemoveEvents(PXD::CEventHandler* handler, const PXD::CEventId* id,
                                                   GameTimeEventRemover* remover) {
  if (m_pEventList == nullptr) return 0;
  std::uint32_t removed = 0;
  std::int64_t sum = 0;
  for (Node* n = m_pEventList->next; n != m_pEventList;) {
    Node* next = n->next;
    sum += n->event.m_MinutesAfterPriorEvent;
    const GameTimeEvent& e = n->event;
    if (Matches(e, handler, id) &&
        (remover == nullptr ||
         remover->Remove(static_cast<std::int32_t>(sum), e.m_EventId, e.m_EventHandler, e.m_MsgData))) {
      Erase(n);
      ++removed;
    }
    n = next;
  }
  return removed;
}

std::uint32_t GameTimeEventScheduler::ExamineEvents(PXD::CEventHandler* handler, const PXD::CEventId* id,
                                                    GameTimeEventExaminer* examiner) {
  if (m_pEventList == nullptr) return 0;
  std::uint32_t visited = 0;
  std::int64_t sum = 0;
  for (Node* n = m_pEventList->next; n != m_pEventList; n = n->next) {
    sum += n->event.m_MinutesAfterPriorEvent;
    if (!Matches(n->event, handler, id)) continue;
    ++visited;
    if (examiner != nullptr) {
      std::int64_t remaining = sum - static_cast<std::int64_t>(m_ElapsedMinutes);
      if (remaining <= 0) remaining = 10;
      if (!examiner->Examine(n->event, static_cast<std::int32_t>(remaining > INT32_MAX ? INT32_MAX : remaining)))
        break;
    }
  }
  return visited;
}

std::uint32_t GameTimeEventScheduler::ForceSendEvents(const PXD::CEventHandler* handler, const PXD::CEventId* id,
                                                      GameTimeEventExaminer* examiner, std::int32_t /*count*/) {
  if ((m_Flags & kForcedSend) != 0 || m_pEventList == nullptr) return 0;
  m_Flags |= kForcedSend;
  std::uint32_t sent = 0;
  // Each pass takes the first event not yet looked at, so that a receiver
  // removing events never leaves the walk on a freed node.
  for (;;) {
    std::int64_t sum = 0;
    Node* n = m_pEventList->next;
    for (; n != m_pEventList; n = n->next) {
      sum += n->event.m_MinutesAfterPriorEvent;
      if (!n->seen) break;
    }
    if (n == m_pEventList) break;
    n->seen = true;
    if (!Matches(n->event, handler, id) ||
        (examiner != nullptr && !examiner->Examine(n->event, static_cast<std::int32_t>(sum))))
      continue;
    GameTimeEvent copy;
    HandOver(n->event, copy);
    Erase(n);
    Send(copy);
    ++sent;
  }
  for (Node* n = m_pEventList->next; n != m_pEventList; n = n->next) n->seen = false;
  m_Flags &= ~kForcedSend;
  return sent;
}

void GameTimeEventScheduler::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_msgOnDeleteEntity)) {
    if (msg.pData != nullptr) RemoveEvents(static_cast<PXD::CEventHandler*>(msg.pData), nullptr, nullptr);
    return;
  }
  if (!msg.IsMsg(m_msgGameTimeUpdated) || m_pEventList == nullptr) return;
  if (m_numEvents == 0) {
    Reset();
    return;
  }
  TimeOfDayManager* clock = TimeOfDayManager::GetSingletonPtr();
  if (clock == nullptr) return;
  GameTime now;
  clock->GetGameTime(&now);
  float e = 0.0f;
  const bool hadReading = m_LastRecordedGameTime.iYear != -1;
  const float minutes = ConvertTimeToMinutes(now);
  if (hadReading) {
    e = minutes - m_lastRecordedMinutes;
    if (e < 0.0f) e += kMinutesPerYear;
  }
  if (e > 0.0f || !hadReading) {
    m_LastRecordedGameTime = now;
    m_lastRecordedMinutes = minutes;
  }
  m_ElapsedMinutes += e;
  while (m_numEvents != 0 &&
         m_ElapsedMinutes >= static_cast<float>(m_pEventList->next->event.m_MinutesAfterPriorEvent)) {
    Node* first = m_pEventList->next;
    m_ElapsedMinutes -= static_cast<float>(first->event.m_MinutesAfterPriorEvent);
    GameTimeEvent copy;
    HandOver(first->event, copy);
    // Out of the queue whole: the next event keeps its own minutes, counted
    // from this one's due minute, the new reference point.
    first->event.m_MinutesAfterPriorEvent = 0;
    m_origin = first->due;
    Erase(first);
    Send(copy);
  }
}

}  // namespace TULM::Modules
