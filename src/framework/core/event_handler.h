#pragma once
// Named messages: registration of message names, prioritised links between
// messages and handlers, synchronous sends, and the deferred deletion of
// handlers. Main thread only.
//
// A send walks the message's links in descending priority (newest first among
// equal priorities) and calls each active handler. Handlers may link, unlink,
// send (the same message too) and ask for deletion from inside HandleEvents:
// a link unlinked during a dispatch is only emptied, and removed when the
// outermost dispatch of its message ends.
#include <cstdint>

#include "framework/core/event_id.h"
#include "framework/core/msg.h"

namespace PXD {

class CEventHandler {
 public:
  static constexpr std::uint32_t kActive = 0x1;
  static constexpr std::uint16_t kDefaultPriority = CLinkedMsg::kDefaultPriority;
  // Room the framework opens the registry with: link and record pool sizes.
  static constexpr std::uint32_t kFrameworkLinkPoolSize = 16000;
  static constexpr std::uint32_t kFrameworkMsgPoolSize = 6000;
  // Buckets of the message table (bucket = name hash mod 1024).
  static constexpr std::uint32_t kEventTableBuckets = 1024;
  // Chunk type of the stream chunk that broadcasts a named message.
  static constexpr std::uint32_t kTestEventChunkType = 0x712;

  // Active; counted in refCountEventHandlersCreated.
  CEventHandler();
  CEventHandler(const CEventHandler& other);
  // Links are not copied; the flags stay.
  CEventHandler& operator=(const CEventHandler&) { return *this; }
  // Announces the death (iMsgOnDeleteEntity with this handler as payload, to
  // active handlers other than itself) and leaves both deletion queues and
  // the notice. Links to other messages are the derived class's to undo.
  virtual ~CEventHandler();

  // The handler's message switch.
  virtual void HandleEvents(CMsg& msg) = 0;

  bool IsActive() const { return (m_CEventHandlerFlags & kActive) != 0; }

  // Module set-up: link and record pools (2048 and 512 when 0), the message
  // table and the three predefined ids. Registering before Open opens the
  // module with the default sizes; a later Open only adds room to the pools.
  static void Open(std::uint32_t links, std::uint32_t messages);
  static bool IsOpen();
  // Registers the handler of stream chunk 0x712 with the stream chunk
  // dispatcher (HandleTestEventChunk is that handler's body).
  static void RegisterStreamChunkHandlers();
  // The 0x712 chunk's payload: a message name of at most `length` bytes. The
  // message is registered, sent once to active handlers without payload and
  // unregistered. A name without terminator is cut at the chunk's end; an
  // empty name does nothing. Returns whether a message was sent to anyone.
  static bool HandleTestEventChunk(const void* payload, std::uint32_t length);

  // Registration. An empty or null name and hash 0 give the invalid id.
  static void RegisterMsg(CEventId& id, const char* name, const char* dataFormat = nullptr);
  static void RegisterMsg(CEventId& id, std::uint32_t hash);
  static void UnRegisterMsg(CEventId& id);
  static void ReplaceRegisteredMsg(CEventId& id, const char* name);
  // Drops this handler's link and the id's registration, then registers the
  // id under the name (non-empty) and links this handler at the default priority.
  void ReplaceLinkedMsg(CEventId& id, const char* name);

  // Links (nothing when the id is null). Linking a message again counts up
  // the existing link and keeps its priority.
  bool LinkMsg(CEventId& id);
  bool LinkMsg(CEventId& id, std::uint16_t priority);
  // Links only when this handler has no link on the message yet.
  bool LinkMsgOnce(CEventId& id);
  static bool LinkMsgToEventHandler(CEventHandler* h, CEventId& id);
  // True when the link exists afterwards; false when none could be allocated.
  static bool LinkMsgToEventHandler(CEventHandler* h, CEventId& id, std::uint16_t priority);
  void UnLinkMsg(CEventId& id) const;
  bool IsLinked(const CEventId& id) const;
  // The link's priority; -1 for an unregistered id; -2 when not linked.
  int GetLinkedPriority(const CEventId& id) const;

  // Delivery to one handler whether or not it is linked.
  static bool SendMsgToEventHandler(CMsg& msg, CEventHandler* h, bool evenIfInactive = false);
  static bool SendMsgToEventHandler(const CEventId& id, CEventHandler* h, bool evenIfInactive = false);
  static bool SendMsgToEventHandler(const CEventId& id, CEventHandler* h, void* data,
                                    bool evenIfInactive = false);

  // Marks the message as being dispatched; returns whether it already was.
  static bool BeginDispatch(const CEventId& id);
  // Restores the mark; the outermost end removes the links unlinked meanwhile.
  static void EndDispatch(const CEventId& id, bool previous);

  // Deactivates h and queues it under iMsgDeleteEntity (once, however often asked).
  static void Delete(CEventHandler* h);
  // Destroys every handler linked to the message. Never while that message
  // itself is being dispatched.
  static void DeleteEventHandlers(const CEventId& id);
  static void DeleteEventHandlers(const CMsg* msg);

  std::uint32_t m_CEventHandlerFlags;

  static std::int32_t refCountEventHandlersCreated;
};

// Broadcasts: false, doing nothing, when the id is null or has no links; true
// otherwise (also when every handler is inactive).
bool SendMsg(CMsg& msg, bool evenIfInactive = false);
bool SendMsg(const CEventId& id, bool evenIfInactive = false);
bool SendMsg(const CEventId& id, void* data, bool evenIfInactive = false);
// The broadcast itself; the message's record must be non-null.
bool _SendMsg(CMsg& msg, bool evenIfInactive);

bool SendMsgToEventHandler(CMsg& msg, CEventHandler* h, bool evenIfInactive = false);
bool SendMsgToEventHandler(const CEventId& id, CEventHandler* h, bool evenIfInactive = false);
bool SendMsgToEventHandler(const CEventId& id, CEventHandler* h, void* data, bool evenIfInactive = false);

// Registered by CEventHandler::Open.
extern CEventId iMsgDeleteEventHandler;  // second deletion queue (main-loop reset, delete all entities)
extern CEventId iMsgDeleteEntity;        // the queue Delete fills, emptied after the running tick
extern CEventId iMsgOnDeleteEntity;      // payload: the dying handler

}  // namespace PXD
