#pragma once
// Message ids: the registration record of a message name, the links between a
// message and its handlers, and the id objects through which code names a
// message. The operations live in event_handler.h.
#include <cstdint>

namespace PXD {

class CEventHandler;

// One link between a message and a handler. A message's links form a list in
// descending priority headed by the record's sentinel.
struct CLinkedMsg {
  static constexpr std::uint16_t kDefaultPriority = 0x8000;

  CLinkedMsg* p_next;
  CLinkedMsg* p_prev;
  // Null marks a link unlinked during a dispatch, removed when it ends.
  CEventHandler* pCEventHandler;
  // How often the handler linked this message; the link goes at 0.
  std::int16_t iCountLinked;
  std::uint16_t m_priority;

  // Creates the pool of link records (2048 when 0); a later call only adds
  // room. Further links come from the heap through the pool's overflow handler.
  static void InitMemHandler(std::uint32_t count);
  // Nothing to give back: pool entries stay for reuse.
  static void PurgeMem() {}
};

// Registration record of one message name.
struct CRegisteredMsgs {
  static constexpr std::uint16_t kPendingUnlink = 0x8000;  // a link awaits removal
  static constexpr std::uint16_t kHandlingEvent = 0x4000;  // a dispatch is in progress

  // Heads the link list: its p_next is the first link.
  CLinkedMsg Erm;
  std::uint32_t ui_msgname;
  // Neighbours in the list of all registered messages.
  CRegisteredMsgs* p_next;
  CRegisteredMsgs* p_prev;
  std::int16_t iCountRegistered;
  std::uint16_t m_flags;

  CLinkedMsg* FirstLink() const { return Erm.p_next; }
  bool HasLinks() const { return Erm.p_next != nullptr; }
  bool IsHandlingEvent() const { return (m_flags & kHandlingEvent) != 0; }
  bool IsPendingUnlink() const { return (m_flags & kPendingUnlink) != 0; }

  // Creates the pool of registration records (512 when 0); a later call only
  // adds room. Further records come from the heap through the overflow handler.
  static void InitMemHandler(std::uint32_t count);
  static void PurgeMem() {}
};

// What a record or link pool holds and how far it overflowed into the heap.
struct MsgPoolStats {
  std::uint32_t capacity;           // entries of the pool itself
  std::uint32_t used;               // pool entries in use
  std::uint32_t overflowAllocs;     // entries ever taken from the heap
  std::uint32_t overflowLive;       // heap entries in use now
  std::uint32_t overflowHighWater;  // most heap entries in use at once
};
MsgPoolStats GetLinkPoolStats();
MsgPoolStats GetRecordPoolStats();

// An id object naming a message. Registration and linking go through the
// operations of CEventHandler; the id only counts what was done through it.
// It keeps counts for the record it points at only: when it is pointed
// elsewhere by assignment from another id, its counts start again there.
class CEventId {
 public:
  constexpr CEventId() : pEventId(nullptr), m_linked_count(0), m_registered_count(0) {}

  // Same record, counted as one registration of the copy.
  CEventId(const CEventId& other) : pEventId(other.pEventId), m_linked_count(0), m_registered_count(0) {
    if (pEventId != nullptr) Inc_registered_count();
  }

  // Takes the other id's record and, when it is one, counts one registration
  // on it. Assigning the invalid id makes this id null.
  CEventId& operator=(const CEventId& other) {
    if (other.pEventId != pEventId) {
      pEventId = other.pEventId;
      m_linked_count = 0;
      m_registered_count = 0;
    }
    if (pEventId != nullptr) Inc_registered_count();
    return *this;
  }

  // Only stores the record; nothing is counted.
  CEventId& operator=(CRegisteredMsgs* record) {
    pEventId = record;
    return *this;
  }

  // Neither unregisters nor unlinks.
  ~CEventId() = default;

  void Inc_registered_count() {
    ++pEventId->iCountRegistered;
    ++m_registered_count;
  }

  bool IsNull() const { return pEventId == nullptr; }
  bool IsValid() const { return pEventId != nullptr; }
  // The name hash, 0 while null.
  std::uint32_t GetHash() const { return pEventId != nullptr ? pEventId->ui_msgname : 0; }

  friend bool operator==(const CEventId& id, const CRegisteredMsgs* record) { return id.pEventId == record; }

  // Never registered: resetting an id means assigning this one to it.
  static const CEventId ERROR_NOT_A_VALID_MESSAGE_ID;

  CRegisteredMsgs* pEventId;
  std::int16_t m_linked_count;      // links made through this object still in place
  std::int16_t m_registered_count;  // registrations made through this object
};

}  // namespace PXD
