#include "framework/core/event_handler.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "foundation/hash_table.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/stream_handler.h"
#include "platform/allocator/allocator.h"

namespace PXD {

const CEventId CEventId::ERROR_NOT_A_VALID_MESSAGE_ID;

CEventId iMsgDeleteEventHandler;
CEventId iMsgDeleteEntity;
CEventId iMsgOnDeleteEntity;

std::int32_t CEventHandler::refCountEventHandlersCreated = 0;

namespace {

constexpr std::uint32_t kDefaultLinkPoolSize = 2048;
constexpr std::uint32_t kDefaultRecordPoolSize = 512;
constexpr std::uint32_t kEventTableEntriesPerBlock = 6000;
constexpr std::size_t kMaxPoolBlocks = 8;

KZ::Allocator::IAllocator* PoolAllocator() { return TULM::Common::DefaultIAllocator::GetSingletonPtr(); }

// A pool of fixed-size records. Its room is reserved up front in blocks; when
// it is empty the overflow handler takes records from the heap and counts
// them under the pool's name. Free records are chained through p_next.
template <typename T>
class RecordPool {
 public:
  explicit constexpr RecordPool(const char* name) : m_name(name) {}

  // Adds a block so that the pool holds at least `count` records.
  void Reserve(std::uint32_t count) {
    if (count <= m_capacity || m_numBlocks == kMaxPoolBlocks) return;
    KZ::Allocator::IAllocator* allocator = Allocator();
    const std::uint32_t add = count - m_capacity;
    void* memory = allocator->Alloc(sizeof(T) * add, KZ::TagValuePair(KZ::kTagAlignment, alignof(T)));
    if (memory == nullptr) return;
    T* begin = static_cast<T*>(memory);
    m_blocks[m_numBlocks++] = Block{begin, begin + add};
    // Chained in address order, so records taken one after another lie side by side.
    for (std::uint32_t i = add; i > 0; --i) {
      T* record = ::new (static_cast<void*>(begin + (i - 1))) T{};
      record->p_next = m_pFreeList;
      m_pFreeList = record;
    }
    m_capacity += add;
  }

  T* Alloc() {
    T* record = m_pFreeList;
    if (record != nullptr) {
      m_pFreeList = record->p_next;
      ++m_used;
      return record;
    }
    return AllocOverflow();
  }

  void Free(T* record) {
    if (record == nullptr) return;
    if (Owns(record)) {
      record->p_next = m_pFreeList;
      m_pFreeList = record;
      --m_used;
      return;
    }
    record->~T();
    Allocator()->Free(record, sizeof(T));
    --m_overflowLive;
  }

  MsgPoolStats Stats() const {
    return MsgPoolStats{m_capacity, m_used, m_overflowAllocs, m_overflowLive, m_overflowHighWater};
  }
  const char* Name() const { return m_name; }

 private:
  struct Block {
    T* begin;
    T* end;
  };

  KZ::Allocator::IAllocator* Allocator() {
    if (m_allocator == nullptr) {
      m_allocator = PoolAllocator();
      m_allocator->AddRef();
    }
    return m_allocator;
  }

  bool Owns(const T* record) const {
    for (std::size_t i = 0; i < m_numBlocks; ++i) {
      if (record >= m_blocks[i].begin && record < m_blocks[i].end) return true;
    }
    return false;
  }

  // The overflow handler: a record from the heap, counted; null when even the heap fails.
  T* AllocOverflow() {
    void* memory = Allocator()->Alloc(sizeof(T), KZ::TagValuePair(KZ::kTagAlignment, alignof(T)));
    if (memory == nullptr) return nullptr;
    ++m_overflowAllocs;
    if (++m_overflowLive > m_overflowHighWater) m_overflowHighWater = m_overflowLive;
    return ::new (memory) T{};
  }

  const char* m_name;
  KZ::Allocator::IAllocator* m_allocator = nullptr;
  T* m_pFreeList = nullptr;
  Block m_blocks[kMaxPoolBlocks] = {};
  std::size_t m_numBlocks = 0;
  std::uint32_t m_capacity = 0;
  std::uint32_t m_used = 0;
  std::uint32_t m_overflowAllocs = 0;
  std::uint32_t m_overflowLive = 0;
  std::uint32_t m_overflowHighWater = 0;
};

std::uint32_t RecordKey(const CRegisteredMsgs* record) { return record->ui_msgname; }

using EventTable = TULM::Common::HashTable<CRegisteredMsgs, kEventTableEntriesPerBlock, std::uint32_t>;

// The module's state (CLinkedMsg::pFreeList, CRegisteredMsgs::pFreeList,
// s_pEventTable and the sentinel pRMsgs).
constinit RecordPool<CLinkedMsg> s_linkedMsgPool("CLinkedMsg");
constinit RecordPool<CRegisteredMsgs> s_regMsgsPool("CRegisteredMsgs");
constinit EventTable* s_pEventTable = nullptr;
constinit CRegisteredMsgs pRMsgs{};
constinit bool s_open = false;

void EnsureOpen() {
  if (!s_open) CEventHandler::Open(0, 0);
}

CRegisteredMsgs* NewRecord(std::uint32_t hash) {
  CRegisteredMsgs* record = s_regMsgsPool.Alloc();
  if (record == nullptr) return nullptr;
  record->Erm = CLinkedMsg{nullptr, nullptr, nullptr, 1, 0xFFFF};
  record->ui_msgname = hash;
  record->iCountRegistered = 0;
  record->m_flags = 0;
  s_pEventTable->Add(hash, record);
  record->p_prev = &pRMsgs;
  record->p_next = pRMsgs.p_next;
  if (pRMsgs.p_next != nullptr) pRMsgs.p_next->p_prev = record;
  pRMsgs.p_next = record;
  return record;
}

void FreeRecord(CRegisteredMsgs* record) {
  s_pEventTable->Remove(record->ui_msgname);
  record->p_prev->p_next = record->p_next;
  if (record->p_next != nullptr) record->p_next->p_prev = record->p_prev;
  s_regMsgsPool.Free(record);
}

CLinkedMsg* FindLink(const CRegisteredMsgs* record, const CEventHandler* h) {
  for (CLinkedMsg* link = record->Erm.p_next; link != nullptr; link = link->p_next) {
    if (link->pCEventHandler == h) return link;
  }
  return nullptr;
}

void RemoveLink(CLinkedMsg* link) {
  link->p_prev->p_next = link->p_next;
  if (link->p_next != nullptr) link->p_next->p_prev = link->p_prev;
  s_linkedMsgPool.Free(link);
}

// Removes the link now, or empties it for removal when the message's
// outermost dispatch ends.
void DropLink(CRegisteredMsgs* record, CLinkedMsg* link) {
  if (record->IsHandlingEvent()) {
    link->pCEventHandler = nullptr;
    record->m_flags |= CRegisteredMsgs::kPendingUnlink;
  } else {
    RemoveLink(link);
  }
}

void RemovePendingLinks(CRegisteredMsgs* record) {
  CLinkedMsg* link = record->Erm.p_next;
  while (link != nullptr) {
    CLinkedMsg* next = link->p_next;
    if (link->pCEventHandler == nullptr) RemoveLink(link);
    link = next;
  }
  record->m_flags &= static_cast<std::uint16_t>(~CRegisteredMsgs::kPendingUnlink);
}

// Sets the dispatch mark and returns whether it was set before.
bool MarkHandling(CRegisteredMsgs* record) {
  const bool previous = record->IsHandlingEvent();
  record->m_flags |= CRegisteredMsgs::kHandlingEvent;
  return previous;
}

void RestoreHandling(CRegisteredMsgs* record, bool previous) {
  if (!previous) {
    record->m_flags &= static_cast<std::uint16_t>(~CRegisteredMsgs::kHandlingEvent);
    if (record->IsPendingUnlink()) RemovePendingLinks(record);
  }
}

// Takes a dying handler off a deletion message whatever its link count, so
// the message never reaches it again.
// The queues are linked through their own id (Delete does), so the id's link
// count is taken down with them; the notice's listeners link through ids of
// their own.
void LeaveQueue(CEventId& queue, const CEventHandler* h, bool linkedThroughId) {
  CRegisteredMsgs* record = queue.pEventId;
  if (record == nullptr) return;
  CLinkedMsg* link = FindLink(record, h);
  if (link == nullptr) return;
  if (linkedThroughId && queue.m_linked_count > 0) --queue.m_linked_count;
  DropLink(record, link);
}

}  // namespace

void CLinkedMsg::InitMemHandler(std::uint32_t count) {
  s_linkedMsgPool.Reserve(count != 0 ? count : kDefaultLinkPoolSize);
}

void CRegisteredMsgs::InitMemHandler(std::uint32_t count) {
  s_regMsgsPool.Reserve(count != 0 ? count : kDefaultRecordPoolSize);
}

MsgPoolStats GetLinkPoolStats() { return s_linkedMsgPool.Stats(); }
MsgPoolStats GetRecordPoolStats() { return s_regMsgsPool.Stats(); }

// ---------------------------------------------------------------------------
// Handlers

CEventHandler::CEventHandler() : m_CEventHandlerFlags(kActive) { ++refCountEventHandlersCreated; }

CEventHandler::CEventHandler(const CEventHandler&) : m_CEventHandlerFlags(kActive) {
  ++refCountEventHandlersCreated;
}

CEventHandler::~CEventHandler() {
  // Inactive first: a dying handler still linked to the death notice must not
  // receive it (its derived part is already gone).
  m_CEventHandlerFlags &= ~kActive;
  if (iMsgOnDeleteEntity.pEventId != nullptr) SendMsg(iMsgOnDeleteEntity, this, false);
  --refCountEventHandlersCreated;
  LeaveQueue(iMsgDeleteEventHandler, this, true);
  LeaveQueue(iMsgDeleteEntity, this, true);
  // Nor may it stay linked to the notice after its death.
  LeaveQueue(iMsgOnDeleteEntity, this, false);
}

// ---------------------------------------------------------------------------
// Module set-up

void CEventHandler::Open(std::uint32_t links, std::uint32_t messages) {
  CLinkedMsg::InitMemHandler(links);
  CRegisteredMsgs::InitMemHandler(messages);
  if (s_pEventTable == nullptr) s_pEventTable = new EventTable(kEventTableBuckets, &RecordKey);
  s_open = true;
  if (iMsgDeleteEventHandler.IsNull()) RegisterMsg(iMsgDeleteEventHandler, "iMsgDeleteEventHandler");
  if (iMsgDeleteEntity.IsNull()) RegisterMsg(iMsgDeleteEntity, "iMsgDeleteEntity");
  if (iMsgOnDeleteEntity.IsNull()) RegisterMsg(iMsgOnDeleteEntity, "iMsgOnDeleteEntity");
}

bool CEventHandler::IsOpen() { return s_open; }

namespace {

// Chunk 0x712: the payload (the message name) is read into a temporary buffer.
void ReadTestEventChunk(const ZwChunkHeaderInfo& header, ZwStream* stream) {
  if (header.length == 0) return;
  KZ::Allocator::IAllocator* allocator = TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe();
  void* buffer = allocator->Alloc(header.length, KZ::TagValuePair());
  if (buffer == nullptr) {
    ZwStreamSkip(stream, header.length);
    return;
  }
  const std::uint32_t got = ZwStreamRead(stream, buffer, header.length);
  CEventHandler::HandleTestEventChunk(buffer, got);
  allocator->Free(buffer, header.length);
}

}  // namespace

void CEventHandler::RegisterStreamChunkHandlers() {
  CStreamHandler::RegisterChunkHandler(kTestEventChunkType, ReadTestEventChunk);
}

bool CEventHandler::HandleTestEventChunk(const void* payload, std::uint32_t length) {
  if (payload == nullptr || length == 0) return false;
  const char* name = static_cast<const char*>(payload);
  // The name ends at its terminator or, without one, at the end of the chunk.
  const std::size_t n = strnlen(name, length);
  if (n == 0) return false;
  CEventId id;
  RegisterMsg(id, TULM::Common::HashStringEnd_SDBM(name, name + n));
  const bool sent = SendMsg(id, false);
  UnRegisterMsg(id);
  return sent;
}

// ---------------------------------------------------------------------------
// Registration

void CEventHandler::RegisterMsg(CEventId& id, const char* name, const char* /*dataFormat*/) {
  if (name == nullptr || name[0] == '\0') return;
  // Already registered through this object: counted again without hashing
  // the name (every character made registers the same long names again).
  if (id.m_registered_count >= 1 && id.pEventId != nullptr) {
    id.Inc_registered_count();
    return;
  }
  RegisterMsg(id, TULM::Common::HashString_SDBM(name));
}

void CEventHandler::RegisterMsg(CEventId& id, std::uint32_t hash) {
  if (hash == 0) {
    id = CEventId::ERROR_NOT_A_VALID_MESSAGE_ID;
    return;
  }
  // Already registered through this object: counted again, name not compared.
  if (id.m_registered_count >= 1 && id.pEventId != nullptr) {
    id.Inc_registered_count();
    return;
  }
  EnsureOpen();
  CRegisteredMsgs* record = s_pEventTable->Lookup(hash);
  if (record == nullptr) record = NewRecord(hash);
  if (record == nullptr) {
    id = CEventId::ERROR_NOT_A_VALID_MESSAGE_ID;
    return;
  }
  if (id.pEventId != record) id.m_linked_count = 0;
  id.pEventId = record;
  id.Inc_registered_count();
}

void CEventHandler::UnRegisterMsg(CEventId& id) {
  CRegisteredMsgs* record = id.pEventId;
  if (record == nullptr) return;
  if (id.m_registered_count <= 0) {
    id = CEventId::ERROR_NOT_A_VALID_MESSAGE_ID;
    return;
  }
  --record->iCountRegistered;
  --id.m_registered_count;
  if (id.m_registered_count == 0) id = CEventId::ERROR_NOT_A_VALID_MESSAGE_ID;
  // A record that still has links survives its last registration.
  if (record->iCountRegistered <= 0 && !record->HasLinks()) {
    FreeRecord(record);
    id = CEventId::ERROR_NOT_A_VALID_MESSAGE_ID;
  }
}

void CEventHandler::ReplaceRegisteredMsg(CEventId& id, const char* name) {
  if (id.pEventId != nullptr) UnRegisterMsg(id);
  if (name != nullptr && name[0] != '\0') RegisterMsg(id, name);
}

void CEventHandler::ReplaceLinkedMsg(CEventId& id, const char* name) {
  if (id.pEventId != nullptr) {
    UnLinkMsg(id);
    UnRegisterMsg(id);
  }
  if (name == nullptr || name[0] == '\0') return;
  RegisterMsg(id, name);
  if (id.pEventId != nullptr) LinkMsgToEventHandler(this, id, kDefaultPriority);
}

// ---------------------------------------------------------------------------
// Links

bool CEventHandler::LinkMsg(CEventId& id) {
  if (id.pEventId == nullptr) return false;
  return LinkMsgToEventHandler(this, id, kDefaultPriority);
}

bool CEventHandler::LinkMsg(CEventId& id, std::uint16_t priority) {
  if (id.pEventId == nullptr) return false;
  return LinkMsgToEventHandler(this, id, priority);
}

bool CEventHandler::LinkMsgOnce(CEventId& id) {
  if (id.pEventId == nullptr) return false;
  if (FindLink(id.pEventId, this) != nullptr) return true;
  return LinkMsgToEventHandler(this, id, kDefaultPriority);
}

bool CEventHandler::LinkMsgToEventHandler(CEventHandler* h, CEventId& id) {
  return LinkMsgToEventHandler(h, id, kDefaultPriority);
}

bool CEventHandler::LinkMsgToEventHandler(CEventHandler* h, CEventId& id, std::uint16_t priority) {
  CRegisteredMsgs* record = id.pEventId;
  if (record == nullptr || h == nullptr) return false;
  // One walk finds an existing link of h and the place of a new one: before
  // the first link whose priority is not above the new one (descending order,
  // the newest first among equals), or at the end.
  CLinkedMsg* prev = &record->Erm;
  CLinkedMsg* place = nullptr;
  for (CLinkedMsg* cur = prev->p_next; cur != nullptr; cur = cur->p_next) {
    if (cur->pCEventHandler == h) {
      ++cur->iCountLinked;
      ++id.m_linked_count;
      return true;
    }
    if (place == nullptr) {
      if (cur->m_priority > priority) {
        prev = cur;
      } else {
        place = cur;
      }
    }
  }
  CLinkedMsg* link = s_linkedMsgPool.Alloc();
  if (link == nullptr) return false;
  link->pCEventHandler = h;
  link->iCountLinked = 1;
  link->m_priority = priority;
  CLinkedMsg* cur = place;
  link->p_prev = prev;
  link->p_next = cur;
  prev->p_next = link;
  if (cur != nullptr) cur->p_prev = link;
  ++id.m_linked_count;
  return true;
}

void CEventHandler::UnLinkMsg(CEventId& id) const {
  CRegisteredMsgs* record = id.pEventId;
  if (record == nullptr || id.m_linked_count == 0 || record->ui_msgname == 0) return;
  CLinkedMsg* link = FindLink(record, this);
  if (link == nullptr) return;
  --id.m_linked_count;
  if (--link->iCountLinked > 0) return;
  DropLink(record, link);
}

bool CEventHandler::IsLinked(const CEventId& id) const {
  return id.pEventId != nullptr && FindLink(id.pEventId, this) != nullptr;
}

int CEventHandler::GetLinkedPriority(const CEventId& id) const {
  if (id.pEventId == nullptr) return -1;
  const CLinkedMsg* link = FindLink(id.pEventId, this);
  return link != nullptr ? static_cast<int>(link->m_priority) : -2;
}

// ---------------------------------------------------------------------------
// Sending

bool _SendMsg(CMsg& msg, bool evenIfInactive) {
  CRegisteredMsgs* record = msg.Id;
  CLinkedMsg* link = record->Erm.p_next;
  if (link == nullptr) return false;
  const bool previous = MarkHandling(record);
  do {
    // The successor is read first: the handler may unlink itself or others,
    // which only empties links while the message is being dispatched.
    CLinkedMsg* next = link->p_next;
    CEventHandler* h = link->pCEventHandler;
    if (h != nullptr && (evenIfInactive || h->IsActive())) h->HandleEvents(msg);
    link = next;
  } while (link != nullptr);
  RestoreHandling(record, previous);
  return true;
}

bool SendMsg(CMsg& msg, bool evenIfInactive) {
  if (msg.Id == nullptr || !msg.Id->HasLinks()) return false;
  return _SendMsg(msg, evenIfInactive);
}

bool SendMsg(const CEventId& id, bool evenIfInactive) {
  if (id.pEventId == nullptr || !id.pEventId->HasLinks()) return false;
  CMsg msg(id.pEventId, nullptr);
  return _SendMsg(msg, evenIfInactive);
}

bool SendMsg(const CEventId& id, void* data, bool evenIfInactive) {
  if (id.pEventId == nullptr || !id.pEventId->HasLinks()) return false;
  CMsg msg(id.pEventId, data);
  return _SendMsg(msg, evenIfInactive);
}

bool SendMsgToEventHandler(CMsg& msg, CEventHandler* h, bool evenIfInactive) {
  if (h == nullptr || msg.Id == nullptr || !(evenIfInactive || h->IsActive())) return false;
  const bool previous = MarkHandling(msg.Id);
  h->HandleEvents(msg);
  RestoreHandling(msg.Id, previous);
  return true;
}

bool SendMsgToEventHandler(const CEventId& id, CEventHandler* h, bool evenIfInactive) {
  CMsg msg(id.pEventId, nullptr);
  return SendMsgToEventHandler(msg, h, evenIfInactive);
}

bool SendMsgToEventHandler(const CEventId& id, CEventHandler* h, void* data, bool evenIfInactive) {
  CMsg msg(id.pEventId, data);
  return SendMsgToEventHandler(msg, h, evenIfInactive);
}

bool CEventHandler::SendMsgToEventHandler(CMsg& msg, CEventHandler* h, bool evenIfInactive) {
  return PXD::SendMsgToEventHandler(msg, h, evenIfInactive);
}

bool CEventHandler::SendMsgToEventHandler(const CEventId& id, CEventHandler* h, bool evenIfInactive) {
  return PXD::SendMsgToEventHandler(id, h, evenIfInactive);
}

bool CEventHandler::SendMsgToEventHandler(const CEventId& id, CEventHandler* h, void* data,
                                          bool evenIfInactive) {
  return PXD::SendMsgToEventHandler(id, h, data, evenIfInactive);
}

bool CEventHandler::BeginDispatch(const CEventId& id) {
  if (id.pEventId == nullptr) return false;
  return MarkHandling(id.pEventId);
}

void CEventHandler::EndDispatch(const CEventId& id, bool previous) {
  if (id.pEventId == nullptr) return;
  RestoreHandling(id.pEventId, previous);
}

// ---------------------------------------------------------------------------
// Deletion

void CEventHandler::Delete(CEventHandler* h) {
  if (h == nullptr) return;
  EnsureOpen();
  h->m_CEventHandlerFlags &= ~kActive;
  h->LinkMsgOnce(iMsgDeleteEntity);
}

void CEventHandler::DeleteEventHandlers(const CEventId& id) {
  CRegisteredMsgs* record = id.pEventId;
  // Never while the message is being dispatched: its links must stay walkable.
  if (record == nullptr || record->IsHandlingEvent()) return;
  for (;;) {
    CLinkedMsg* link = record->Erm.p_next;
    while (link != nullptr && link->pCEventHandler == nullptr) link = link->p_next;
    if (link == nullptr) break;
    CEventHandler* h = link->pCEventHandler;
    const std::uintptr_t dead = reinterpret_cast<std::uintptr_t>(h);
    delete h;
    // A handler that did not leave this message in its destructor is taken
    // off here, so it is never destroyed twice. Nothing can have been built at
    // its address since it was freed.
    for (CLinkedMsg* l = record->Erm.p_next; l != nullptr;) {
      CLinkedMsg* next = l->p_next;
      if (reinterpret_cast<std::uintptr_t>(l->pCEventHandler) == dead) RemoveLink(l);
      l = next;
    }
  }
}

void CEventHandler::DeleteEventHandlers(const CMsg* msg) {
  if (msg == nullptr || msg->Id == nullptr) return;
  CEventId id;
  id = msg->Id;
  DeleteEventHandlers(id);
}

}  // namespace PXD
