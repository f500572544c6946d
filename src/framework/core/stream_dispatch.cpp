// The stream manager's dispatch of loaded sections (decompression and chunk
// walks in the time slicer's budget), stream messages and listeners,
// parent/child links, volatile sections, cancel, unload, purge and the idle
// bookkeeping.
#include <thread>

#include "console/host.h"
#include "console/os.h"
#include "engine/core/texture.h"
#include "framework/core/resource_manager.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/stream_handler.h"
#include "framework/core/stream_manager.h"
#include "framework/core/system.h"
#include "framework/core/time_slicer.h"
#include "platform/compression/compressor.h"
#include "platform/debug/debug_channel.h"
#include "platform/thread/mutex.h"

namespace TULM::Framework {

namespace kfs = KZ::Core::FileSys;
using namespace WorldStreamFormat;

// Takes streams whose sections are in memory through decompression and chunk processing, then
// later out through unload to release. ProcessDispatchTimeSlice puts one stream of the active list
// into m_dispatch, and TickDispatch moves it section by section until it joins the dispatched list
// and its listeners are told. Cancel and Unload put streams on the unload list, which Tick drains
// through TickUnload until Free destroys them. The steps share m_dispatch, m_isInDispatch,
// m_bDispatchCancelled and m_pFailedDispatchStream, which let a cancel or failure raised in
// mid-step wait for the step's end. A message handler may free the very stream it is told about,
// so code that sends a message keeps the handle and looks it up again before it touches the
// stream.
PXD::CEventId iMsgStreamBeginLoad;
PXD::CEventId iMsgStreamLoadComplete;
PXD::CEventId iMsgStreamCancel;
PXD::CEventId iMsgStreamBeginUnload;
PXD::CEventId iMsgStreamUnloading;
PXD::CEventId iMsgStreamUnloadComplete;
PXD::CEventId iMsgStreamIdle;
PXD::CEventId iMsgStreamBeginDispatch;
PXD::CEventId iMsgStreamAllDispatched;
PXD::CEventId iMsgVolatileStreamSectionPoll;
PXD::CEventId iMsgVolatileResourceUpdate;

namespace {

// The messages of the event bits, bit n for message n.
PXD::CEventId* const kEventMessages[] = {
    &iMsgStreamBeginLoad,   &iMsgStreamLoadComplete, &iMsgStreamCancel,
    &iMsgStreamBeginUnload, &iMsgStreamUnloading,    &iMsgStreamUnloadComplete,
    &iMsgStreamIdle,        &iMsgStreamBeginDispatch, &iMsgStreamAllDispatched,
};
// Bounds the mask loops below, so mask bits from 9 up select nothing. The two volatile messages
// are not in the table and cannot be linked through a mask.
constexpr std::uint32_t kNumEventMessages = sizeof kEventMessages / sizeof kEventMessages[0];

// Subtracts the ticks since start from remaining, stopping at 0.
void Consume(std::uint32_t& remaining, std::uint32_t start) {
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives 32
  // ticks.
  const std::uint32_t used = OSGetTick() - start;
  // With 100 ticks left and 130 used the result is 0; a plain subtraction would wrap to a huge
  // budget.
  remaining = used >= remaining ? 0 : remaining - used;
}

// Bytes the compressor can produce in that many ticks (at least one, so that
// every step makes progress).
std::size_t ByteLimit(std::uint32_t ticks, const TULM::Compression::ICompressor* compressor) {
  // Worked in double so that ticks times rate cannot overflow an integer. Half a second of ticks
  // at 10,000,000 bytes per second gives 5,000,000 bytes.
  const double bytes =
      static_cast<double>(ticks) * compressor->GetDecompressionBytesPerSecond() / static_cast<double>(kOSTimerTicksPerSecond);
  // The cap comes before the cast, so the value converted always fits in 32 bits.
  const std::size_t limit = bytes >= 4.0e9 ? 0xFFFFFFFFu : static_cast<std::size_t>(bytes);
  return limit == 0 ? 1 : limit;
}

// Textures are never read by file name while sections dispatch.
ZwTexture* ReadNoTexture(const char*, const char*) { return nullptr; }
// There is one slot for the replaced callback, filled by StartProcessing and emptied by
// CloseSectionStream. This relies on one section's memory stream being open at a time.
ZwTextureCallBackRead g_savedTextureRead = nullptr;
bool g_textureReadReplaced = false;

void CloseSectionStream(StreamSectionRT* section) {
  // Free calls this for sections that never had a stream open. Returning here keeps such a call
  // from restoring the callback while another section still needs it replaced.
  if (section->pZwStream == nullptr) return;
  ZwStreamClose(section->pZwStream, nullptr);
  section->pZwStream = nullptr;
  // The callback is put back only if it was replaced and the texture module is still open. The
  // flag and the saved pointer are cleared either way, so an old callback cannot be restored
  // later.
  if (g_textureReadReplaced && _zwTextureGetGlobals() != nullptr) ZwTextureSetReadCallBack(g_savedTextureRead);
  g_textureReadReplaced = false;
  g_savedTextureRead = nullptr;
}

// Lets the resource manager ask about the dispatch in progress through plain function pointers.
// Without a manager or a stream in dispatch the first two answer 0 and false. The last four cast
// their argument unchecked, so it must point to a StreamEvent.
const PXD::ResourceStreamQuery kResourceQuery = {
    [] {
      const StreamManager* sm = StreamManager::GetSingletonPtr();
      const Stream* s = sm != nullptr ? sm->GetDispatchState().pStream : nullptr;
      return s != nullptr ? s->m_hStream : 0u;
    },
    [] {
      const StreamManager* sm = StreamManager::GetSingletonPtr();
      const StreamSectionRT* rt = sm != nullptr ? sm->GetDispatchState().pSectionRT : nullptr;
      return rt != nullptr && rt->memModel == STREAMING_MODEL_INPLACE;
    },
    [](const void* e) { return static_cast<const StreamEvent*>(e)->GetStreamHandle(); },
    [](const void* e) { return static_cast<std::uint32_t>(static_cast<const StreamEvent*>(e)->m_status); },
    [](const void* e) { return static_cast<const StreamEvent*>(e)->m_evDispatchCount; },
    [](void* e) { static_cast<StreamEvent*>(e)->SetIncomplete(); },
};

// The same arrangement for the simulation manager, by stream handle. A missing manager or unknown
// handle gives kNoGuid, 0 or false, and the two lock calls then do nothing.
const SimStreamQuery kSimQuery = {
    [](std::uint32_t handle) {
      const StreamManager* sm = StreamManager::GetSingletonPtr();
      const Stream* s = sm != nullptr ? sm->StreamFromHandle(handle) : nullptr;
      return s != nullptr ? s->m_guid.m_data : Stream::kNoGuid;
    },
    [](std::uint32_t id) {
      const StreamManager* sm = StreamManager::GetSingletonPtr();
      return sm != nullptr ? sm->GetByGUID(guid32_t(id)) : 0u;
    },
    [](std::uint32_t handle) {
      const StreamManager* sm = StreamManager::GetSingletonPtr();
      const Stream* s = sm != nullptr ? sm->StreamFromHandle(handle) : nullptr;
      // True only while the stream stays dispatched; once it is queued for unload the answer is
      // false again.
      return s != nullptr && s->m_status == STREAM_STATUS_DISPATCHED;
    },
    [] {
      if (StreamManager* sm = StreamManager::GetSingletonPtr()) sm->AddLockDispatchComplete();
    },
    [] {
      if (StreamManager* sm = StreamManager::GetSingletonPtr()) sm->ReleaseLockDispatchComplete();
    },
};

}  // namespace

void StreamManager::InstallQueries() {
  PXD::CResourceManager::SetStreamQuery(&kResourceQuery);
  SimManager::SetStreamQuery(&kSimQuery);
}

void StreamManager::RemoveQueries() {
  // Each table is removed only if it is still the one installed, so a table set by someone else in
  // the meantime stays.
  if (PXD::CResourceManager::GetStreamQuery() == &kResourceQuery) PXD::CResourceManager::SetStreamQuery(nullptr);
  if (SimManager::GetStreamQuery() == &kSimQuery) SimManager::SetStreamQuery(nullptr);
}

// --- ticks and the idle test ---

void StreamManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(System::iMsgSystemTick)) Tick(true);
}

void StreamManager::ForceTick() { Tick(true); }

void StreamManager::Tick(bool unload) {
  // The file worker's completions change the streams' load states; in lockstep
  // its work in hand is done first, so each frame sees the same states.
  console::host::SettleClockHolds();
  // Idle ticks are only counted. One tick with work sets the count back to 0, so SyncTick's notice
  // needs an unbroken run of idle ticks.
  if (IsIdle()) {
    ++m_idleFrameCount;
  } else {
    if (unload) TickUnload();
    TickLoad();
    ServiceVolatileSections();
    m_idleFrameCount = 0;
  }
  SyncTick();
}

void StreamManager::SyncTick() {
  if (IsIdle()) {
    // Once the idle run is longer than kIdleTicksBeforeNotice the notice goes out and the manager
    // leaves the system tick. With the link gone the count stands still, and the notice is not
    // repeated until work has linked the tick again.
    if (m_bLinkedToTick && m_idleFrameCount > kIdleTicksBeforeNotice) {
      PXD::SendMsg(iMsgStreamIdle);
      UnLinkMsg(System::iMsgSystemTick);
      m_bLinkedToTick = false;
    }
  } else if (!m_bLinkedToTick) {
    // Cancel and Unload end with SyncTick for this branch: a manager that had gone idle must get
    // ticks again, or the unload list would never be drained.
    LinkMsg(System::iMsgSystemTick);
    m_bLinkedToTick = true;
  }
}

bool StreamManager::IsIdle() const {
  if (m_loadQueue.mpHead != nullptr || m_unloadList.mpHead != nullptr || m_volatileSections.m_size > 0) return false;
  for (const Stream* s = m_activeList.mpHead; s != nullptr; s = DoubleInternalLinkedList<Stream>::Next(s)) {
    // A fully loaded stream whose dispatch is delayed counts as idle, since it waits for its
    // owner. Any other stream on the active list is work.
    if (s->m_status != STREAM_STATUS_LOADED || (s->m_streamFlags & Stream::kFlagDelayedDispatch) == 0) return false;
  }
  return true;
}

bool StreamManager::IsWaitingOnVolatileResources() const {
  return m_activeList.mpHead == nullptr && m_loadQueue.mpHead == nullptr && m_unloadList.mpHead == nullptr &&
         m_volatileSections.m_size > 0;
}

bool StreamManager::IsLoadBlocked() const {
  // Tells whether loading is waiting for its turn: the loading stream has read its table or its
  // whole file, or nothing is loading while a stream is queued and the active list has room.
  // Dispatch steps end early on true, unless m_bBlockingDispatch is set.
  if (m_pLoadingStream != nullptr) {
    const StreamState state = m_pLoadingStream->GetLoadState();
    return state == STATE_READ_TOC_COMPLETE || state == STATE_COMPLETE;
  }
  return m_loadQueue.mpHead != nullptr && m_activeList.ComputeSize() < kMaxActiveStreams;
}

// --- messages and listeners ---

StreamEvStatus StreamManager::PostToMessage(Stream* stream, PXD::CEventId& id, StreamEventID eventId,
                                            bool resetCount) {
  // Sends to the handlers linked to the message first, then to the stream's own listeners whose
  // mask has the event. If the stream goes on the way the result is SUCCESS, so callers must check
  // the handle themselves before using the stream.
  const std::uint32_t handle = stream->m_hStream;
  StreamEvent& ev = stream->m_evData;
  ev.m_ID = eventId;
  ev.m_status = STREAM_EV_STATUS_SUCCESS;
  ev.m_pStream = stream;
  // Repeated posts of one event pass false to keep the count, so a handler sees 0 the first time,
  // 1 the second and so on.
  if (resetCount) ev.m_evDispatchCount = 0;
  PXD::CMsg msg(id, &ev);
  PXD::SendMsg(msg);
  // A handler may have made the stream go.
  if (StreamFromHandle(handle) != stream) return STREAM_EV_STATUS_SUCCESS;
  for (std::uint16_t i = stream->m_iEventHandler; i != Stream::kNoEventHandler;) {
    const Stream::StreamEventHandler& entry = Stream::s_eventHandlers[i];
    // Read before the send, because a handler may unlink itself. Its entry then goes to the free
    // list, and iNextLink would lead the walk there.
    const std::uint16_t next = entry.iNextLink;
    if ((entry.bmEvMask & eventId) != 0 && entry.pEventHandler != nullptr) {
      PXD::SendMsgToEventHandler(msg, entry.pEventHandler);
      if (StreamFromHandle(handle) != stream) return STREAM_EV_STATUS_SUCCESS;
    }
    i = next;
  }
  // Handlers answer through the event itself, for instance with SetIncomplete, so the status is
  // read only after the last of them has run.
  const StreamEvStatus status = ev.m_status;
  ++ev.m_evDispatchCount;
  return status;
}

void StreamManager::LinkStreamMsg(std::uint32_t mask, PXD::CEventHandler& h, std::uint16_t priority) {
  for (std::uint32_t n = 0; n < kNumEventMessages; ++n) {
    // A mask of 0x41 has bits 0 and 6 set and so links iMsgStreamBeginLoad and iMsgStreamIdle.
    if ((mask & (1u << n)) != 0) PXD::CEventHandler::LinkMsgToEventHandler(&h, *kEventMessages[n], priority);
  }
}

void StreamManager::UnLinkStreamMsg(std::uint32_t mask, PXD::CEventHandler& h) {
  for (std::uint32_t n = 0; n < kNumEventMessages; ++n) {
    if ((mask & (1u << n)) != 0) h.UnLinkMsg(*kEventMessages[n]);
  }
}

void StreamManager::LinkStreamMsg(std::uint32_t handle, std::uint32_t mask, PXD::CEventHandler& h) {
  Stream* s = StreamFromHandle(handle);
  if (s == nullptr) return;
  // A handler has at most one entry per stream, so linking it again only adds bits to its mask.
  // Otherwise an entry is taken from the shared free list and put at the head of the stream's
  // chain, which makes the newest listener the first one called.
  for (std::uint16_t i = s->m_iEventHandler; i != Stream::kNoEventHandler; i = Stream::s_eventHandlers[i].iNextLink) {
    if (Stream::s_eventHandlers[i].pEventHandler == &h) {
      Stream::s_eventHandlers[i].bmEvMask = static_cast<std::uint16_t>(Stream::s_eventHandlers[i].bmEvMask | mask);
      return;
    }
  }
  const std::uint16_t i = Stream::s_freeEventHandler;
  if (i == Stream::kNoEventHandler) return;  // the table is full
  Stream::StreamEventHandler& entry = Stream::s_eventHandlers[i];
  Stream::s_freeEventHandler = entry.iNextLink;
  entry.iNextLink = s->m_iEventHandler;
  entry.bmEvMask = static_cast<std::uint16_t>(mask);
  entry.pEventHandler = &h;
  s->m_iEventHandler = i;
}

void StreamManager::UnLinkStreamMsg(std::uint32_t handle, std::uint32_t mask, PXD::CEventHandler& h) {
  Stream* s = StreamFromHandle(handle);
  if (s == nullptr) return;
  // Walks with a pointer to the index that leads to the current entry, so removing the head and
  // removing a later entry are the same assignment.
  std::uint16_t* link = &s->m_iEventHandler;
  while (*link != Stream::kNoEventHandler) {
    const std::uint16_t i = *link;
    Stream::StreamEventHandler& entry = Stream::s_eventHandlers[i];
    if (entry.pEventHandler == &h) {
      entry.bmEvMask = static_cast<std::uint16_t>(entry.bmEvMask & ~mask);
      // The entry is given back only when no event is left in its mask. Its iNextLink must be
      // copied into the chain before it is overwritten with the free list's head.
      if (entry.bmEvMask == 0) {
        *link = entry.iNextLink;
        entry.pEventHandler = nullptr;
        entry.iNextLink = Stream::s_freeEventHandler;
        Stream::s_freeEventHandler = i;
      }
      return;
    }
    link = &entry.iNextLink;
  }
}

void StreamManager::ReleaseListeners(Stream* stream) {
  // Gives the whole chain back to the shared table, entry by entry. Free needs this, or the
  // entries of a destroyed stream would be lost to the others.
  std::uint16_t i = stream->m_iEventHandler;
  while (i != Stream::kNoEventHandler) {
    Stream::StreamEventHandler& entry = Stream::s_eventHandlers[i];
    const std::uint16_t next = entry.iNextLink;
    entry.bmEvMask = 0;
    entry.pEventHandler = nullptr;
    entry.iNextLink = Stream::s_freeEventHandler;
    Stream::s_freeEventHandler = i;
    i = next;
  }
  stream->m_iEventHandler = Stream::kNoEventHandler;
}

// --- parents and children ---

bool StreamManager::ChildrenPending(const Stream* stream) const {
  // Bit n of the mask stands for the child at index n of m_children, set while that child is not
  // yet dispatched. Two further bits of the same word hold the notice's sent and disabled states.
  return (stream->m_childDispatchMask & Stream::kChildMaskPending) != 0;
}

void StreamManager::PostAllDispatchedIfComplete(Stream* stream) {
  // The notice goes out once per stream, and not at all while it is disabled.
  if ((stream->m_childDispatchMask & (Stream::kChildMaskNoticeSent | Stream::kChildMaskNoticeDisabled)) != 0) return;
  if (stream->m_status != STREAM_STATUS_DISPATCHED || ChildrenPending(stream)) return;
  const std::uint32_t handle = stream->m_hStream;
  PostToMessage(stream, iMsgStreamAllDispatched, STREAM_EV_ALL_DISPATCHED, true);
  // Marked after the send, so IsAllDispatched is still false while the handlers of the notice run.
  if (StreamFromHandle(handle) == stream) stream->m_childDispatchMask |= Stream::kChildMaskNoticeSent;
}

void StreamManager::LinkChildStream(std::uint32_t parent, std::uint32_t child, float relativePriority) {
  Stream* ps = StreamFromHandle(parent);
  Stream* cs = StreamFromHandle(child);
  if (ps == nullptr || cs == nullptr) return;
  if (ps->m_children.Find(child) < 0) {
    if (ps->m_children.Add(child)) {
      // The new child's bit is its index: a third child makes the size 3 and sets bit 2, 0x4. A
      // child that is already dispatched sets none, as nothing would come to clear it.
      if (cs->m_status != STREAM_STATUS_DISPATCHED) ps->m_childDispatchMask |= 1u << (ps->m_children.m_size - 1);
    } else {
      ReportChannel().Print("StreamManager: stream %u already has %u children; %u not linked\n", parent,
                            Stream::kMaxChildren, child);
    }
  }
  if (cs->m_parents.Find(parent) < 0 && !cs->m_parents.Add(parent)) {
    ReportChannel().Print("StreamManager: stream %u already has %u parents; %u not linked\n", child,
                          Stream::kMaxParents, parent);
  }
  cs->m_relativePriority = relativePriority;
  // A relative priority of -1 leaves the child's priority alone. Otherwise it scales the parent's:
  // 0.5 under a parent at 80 gives 40.
  if (relativePriority != -1.0f) ChangeStreamPriority(child, relativePriority * ps->m_priority);
}

// Cuts the stream out of its children's parent lists and its parents' child lists, so nobody goes
// on waiting for it. Cancel and Unload call it before the stream leaves its working state.
void StreamManager::SyncParentAndChildLists(Stream* stream) {
  const std::uint32_t handle = stream->m_hStream;
  for (std::uint32_t i = 0; i < stream->m_children.m_size; ++i) {
    if (Stream* child = StreamFromHandle(stream->m_children.m_arr[i])) {
      const int at = child->m_parents.Find(handle);
      if (at >= 0) child->m_parents.Delete(static_cast<unsigned int>(at));
    }
  }
  stream->m_children.m_size = 0;
  stream->m_childDispatchMask &= ~Stream::kChildMaskPending;
  // The parents are walked from a copy, because the notice sent in the loop runs handlers that may
  // change or free this stream. From here on the loop uses only the copy and the saved handle.
  StaticArray<std::uint32_t, Stream::kMaxParents> parents = stream->m_parents;
  stream->m_parents.m_size = 0;
  for (std::uint32_t i = 0; i < parents.m_size; ++i) {
    Stream* parent = StreamFromHandle(parents.m_arr[i]);
    if (parent == nullptr) continue;
    const int at = parent->m_children.Find(handle);
    if (at < 0) continue;
    parent->m_children.Delete(static_cast<unsigned int>(at));
    const std::uint32_t mask = parent->m_childDispatchMask;
    // Removing a child moves the later ones down an index, so their bits must follow. With pending
    // bits 1011 and index 1 removed, below is 0001 and above is 0100, giving 0101: the child at 3
    // is now at 2. The two notice bits are masked off before the shift so they do not slide into
    // the child bits.
    const std::uint32_t below = mask & ((1u << at) - 1u);
    const std::uint32_t above = ((mask & Stream::kChildMaskPending) >> (at + 1)) << at;
    parent->m_childDispatchMask =
        (mask & (Stream::kChildMaskNoticeSent | Stream::kChildMaskNoticeDisabled)) | below | above;
    // This stream may have been the last one the parent waited for, in which case the parent's
    // notice is due now.
    PostAllDispatchedIfComplete(parent);
  }
}

void StreamManager::AddPendingAllDispatched(std::uint32_t handle) {
  // A handle is queued once however often it is asked for. ProcessDispatchTimeSlice sends the
  // queued notices at the start of a pass.
  if (m_pendingAllDispatchedStreams.Find(handle) >= 0) return;
  if (!m_pendingAllDispatchedStreams.Add(handle)) {
    ReportChannel().Print("StreamManager: all-dispatched notice of stream %u dropped; %u are pending\n", handle,
                          kMaxPendingAllDispatched);
  }
}

void StreamManager::EnableAllDispatchedMessage(std::uint32_t handle) {
  Stream* s = StreamFromHandle(handle);
  if (s == nullptr) return;
  s->m_childDispatchMask &= ~Stream::kChildMaskNoticeDisabled;
  // If everything was dispatched while the notice was disabled, nothing else would trigger it any
  // more. It is queued here and not sent, so the caller's code does not run handlers in the middle
  // of this call.
  if ((s->m_childDispatchMask & Stream::kChildMaskNoticeSent) == 0 && s->m_status == STREAM_STATUS_DISPATCHED &&
      !ChildrenPending(s)) {
    AddPendingAllDispatched(handle);
  }
}

void StreamManager::DisableAllDispatchedMessage(std::uint32_t handle) {
  if (Stream* s = StreamFromHandle(handle)) s->m_childDispatchMask |= Stream::kChildMaskNoticeDisabled;
}

bool StreamManager::IsStreamDispatching(std::uint32_t handle) const {
  return m_isInDispatch && m_dispatch.pStream != nullptr && handle != 0 && m_dispatch.pStream->m_hStream == handle;
}

bool StreamManager::IsAllDispatched(std::uint32_t handle) const {
  const Stream* s = StreamFromHandle(handle);
  // Reports that the notice was sent, not merely that the stream is dispatched. An unknown handle
  // answers true, so code waiting for a stream that has gone does not wait forever.
  return s == nullptr || (s->m_childDispatchMask & Stream::kChildMaskNoticeSent) != 0;
}

namespace {
bool ChangeFlag(Stream* s, std::uint16_t bit, bool set) {
  if (s == nullptr) return false;
  s->m_streamFlags = static_cast<std::uint16_t>(set ? (s->m_streamFlags | bit) : (s->m_streamFlags & ~bit));
  return true;
}
}  // namespace

bool StreamManager::SetDelayedDispatch(std::uint32_t handle) {
  // A delayed stream is passed over when the slice picks a stream to dispatch, and does not keep
  // the manager from being idle once it is loaded.
  return ChangeFlag(StreamFromHandle(handle), Stream::kFlagDelayedDispatch, true);
}
bool StreamManager::ClearDelayedDispatch(std::uint32_t handle) {
  return ChangeFlag(StreamFromHandle(handle), Stream::kFlagDelayedDispatch, false);
}
bool StreamManager::SetSectionPriorityLow(std::uint32_t handle) {
  return ChangeFlag(StreamFromHandle(handle), Stream::kFlagLowSectionPriority, true);
}
bool StreamManager::LockStream(std::uint32_t handle) {
  // The lock makes Purge pass the stream over. Cancel and Unload do not look at it.
  return ChangeFlag(StreamFromHandle(handle), Stream::kFlagLocked, true);
}
bool StreamManager::UnlockStream(std::uint32_t handle) {
  return ChangeFlag(StreamFromHandle(handle), Stream::kFlagLocked, false);
}

// --- the dispatch slice ---

unsigned int StreamManager::ProcessDispatchTimeSlice(unsigned int budgetTicks) {
  console::host::SettleClockHolds();  // as in Tick: the sections loaded meanwhile
  m_bBlockingDispatch = false;
  std::uint32_t remaining = budgetTicks;
  const Stream* previous = nullptr;
  bool compensated = false;
  unsigned int result = 0;
  // The first pass runs even with a budget of 0, because the latency compensation inside it may
  // add ticks.
  while (!compensated || remaining > 0) {
    if (m_pendingAllDispatchedStreams.m_size > 0) {
      const std::uint32_t start = OSGetTick();
      while (m_pendingAllDispatchedStreams.m_size > 0) {
        const std::uint32_t handle = m_pendingAllDispatchedStreams.m_arr[0];
        // Taken off the queue before the send, so a handler can queue the same stream again
        // without being refused as a duplicate. The queue is emptied in one go, and the time is
        // charged afterwards.
        m_pendingAllDispatchedStreams.Delete(0);
        if (Stream* s = StreamFromHandle(handle)) {
          PostToMessage(s, iMsgStreamAllDispatched, STREAM_EV_ALL_DISPATCHED, true);
          if (StreamFromHandle(handle) == s) s->m_childDispatchMask |= Stream::kChildMaskNoticeSent;
        }
      }
      const std::uint32_t used = OSGetTick() - start;
      if (used >= remaining) return TimeSlicer::kWantsMoreTime;
      remaining -= used;
    }

    if (m_dispatch.pStream == nullptr) {
      // When the first stream needed a blocking dispatch, no further stream is started in the same
      // slice.
      if (previous != nullptr && m_bBlockingDispatch) break;
      Stream* first = m_activeList.mpHead;
      // Only the first stream that is not delayed is considered. If it is not ready, those behind
      // it wait too, which keeps dispatch in the order of the active list.
      while (first != nullptr && (first->m_streamFlags & Stream::kFlagDelayedDispatch) != 0) {
        first = DoubleInternalLinkedList<Stream>::Next(first);
      }
      const StreamState state = first != nullptr ? first->GetLoadState() : STATE_INVALID;
      // Dispatch can begin once the state is past the table of contents, before the whole file is
      // in; TickDispatch then stops at the first section that has not arrived.
      if (first != nullptr && state > STATE_READ_TOC_COMPLETE && state != STATE_ERROR) {
        const std::uint32_t handle = first->m_hStream;
        // Set before the message, so that a cancel from a listener finds the stream in dispatch
        // and clears m_dispatch through CloseDispatchStream.
        m_dispatch.pStream = first;
        PostToMessage(first, iMsgStreamBeginDispatch, STREAM_EV_BEGIN_DISPATCH, true);
        // A listener may have cancelled it (and, nothing of it dispatched yet, freed it).
        if (StreamFromHandle(handle) == first) {
          first->m_streamFlags = static_cast<std::uint16_t>(first->m_streamFlags & ~Stream::kFlagDispatchBegun);
        }
      }
    }

    Stream* s = m_dispatch.pStream;
    // A stream gets one pass per slice. Meeting the same one again means it could not finish, so
    // the slice ends.
    if (s == nullptr || s == previous) break;

    if ((s->m_streamFlags & Stream::kFlagLowSectionPriority) == 0 && !compensated) {
      CompensateForDispatchLatency(remaining);
      compensated = true;
    }

    if (remaining > 0) {
      // When decompression ends with ticks to spare, the second test lets TickDispatch go on with
      // the same section in this pass.
      if (m_dispatch.eStatus == DispatchState::SECTION_DECOMPRESSING) TickDecompress(remaining);
      if (remaining > 0 && m_dispatch.eStatus != DispatchState::SECTION_DECOMPRESSING && m_pFailedDispatchStream == nullptr) {
        TickDispatch(remaining);
      }
    }
    // Failures are recorded inside the step and cancelled here, where m_isInDispatch is false and
    // the dispatch can be closed at once. The pointer is cleared first because Cancel may free the
    // stream.
    if (Stream* failed = m_pFailedDispatchStream) {
      m_pFailedDispatchStream = nullptr;
      Cancel(failed);
    }
    previous = s;
    result = TimeSlicer::kWantsMoreTime;
  }
  return result;
}

void StreamManager::CompensateForDispatchLatency(std::uint32_t& remaining) {
  const Stream* s = m_dispatch.pStream;
  // Only a completely loaded stream counts as late; before that the file sets the pace.
  if (s == nullptr || s->GetLoadState() != STATE_COMPLETE) return;
  const float t = static_cast<float>(OSGetTick() - s->m_postLoadDispatchLatencyTimer) /
                  static_cast<float>(kOSTimerTicksPerSecond);
  // Past the latency limit the slice gets one more field of time, and blocking mode keeps the
  // dispatch from yielding to the loader.
  if (t >= m_sfMaxDispatchLatency) {
    remaining += TIMESLICE_TICKS_PER_FIELD;
    m_bBlockingDispatch = true;
    return;
  }
  const std::uint32_t c = m_dispatch.pSectionRT != nullptr ? m_dispatch.pSectionRT->nSectionIdx : 0;
  const std::uint32_t atEnd = s->m_SectionIndexAtLoadEnd;
  const std::uint32_t count = s->GetNumSections();
  // No progress measured yet (or none to measure): the fixed estimate.
  const float p = (c <= atEnd || count <= atEnd) ? 0.2f
                                                  : static_cast<float>(c - atEnd) / static_cast<float>(count - atEnd);
  // A running average of time used against progress made, the old value weighing nine tenths. From
  // 1.0, with half the allowed time gone and p at 0.2, the sample is 2.5 and the result 1.15.
  // Repeated samples of 2.5 pass the 1.5 limit on the fourth slice, at about 1.516.
  s_dispatchLatencyMultiplier = (9.0f * s_dispatchLatencyMultiplier + (t / m_sfMaxDispatchLatency) / p) / 10.0f;
  if (s_dispatchLatencyMultiplier > 1.5f) {
    remaining += TIMESLICE_TICKS_PER_FIELD;
    m_bBlockingDispatch = true;
  }
}

void StreamManager::FailDispatch(StreamError error, const char* what) {
  Stream* s = m_dispatch.pStream;
  if (s == nullptr) return;
  const std::uint32_t index = m_dispatch.pSectionRT != nullptr ? m_dispatch.pSectionRT->nSectionIdx : 0;
  ReportChannel().Print("StreamManager: section %u of \"%s\" cannot be dispatched: %s; the stream is cancelled\n", index,
                        s->m_fileName.c_str(), what);
  // Nothing is torn down here, since callers are still working on the section. They test
  // m_pFailedDispatchStream and back out, and the time slice then cancels the stream.
  s->m_error = error;
  m_pFailedDispatchStream = s;
}

void StreamManager::TickDispatch(std::uint32_t& remaining) {
  Stream* s = m_dispatch.pStream;
  if (s == nullptr) return;
  // While this is set, a cancel from a chunk or message handler only raises m_bDispatchCancelled,
  // and LeaveDispatchStep carries it out. Every return below this line must therefore go through
  // LeaveDispatchStep.
  m_isInDispatch = true;
  if (m_dispatch.eStatus == DispatchState::SECTION_DECOMPRESSED) {
    m_dispatch.eStatus = DispatchState::SECTION_PROCESSING;
    StartProcessing();
  }
  if (m_dispatch.eStatus == DispatchState::SECTION_PROCESSING && m_pFailedDispatchStream == nullptr) {
    // Finishes a section left over from an earlier step before new ones are started. The sequence
    // of status and calls here matches the one in the loop below.
    if (ProcessSectionContinue(remaining)) {
      StreamSectionRT* rt = m_dispatch.pSectionRT;
      CloseSectionStream(rt);
      rt->bDispatched = true;
      m_dispatch.eStatus = DispatchState::SECTION_PROCESSED;
      DispatchSectionEnd(rt);
      OnSectionDispatched();
      m_dispatch.eStatus = DispatchState::INVALID;
    }
  }
  if (m_pFailedDispatchStream != nullptr || m_bDispatchCancelled) {
    LeaveDispatchStep();
    return;
  }
  bool passedAll = false;
  if (m_dispatch.eStatus == DispatchState::INVALID || m_dispatch.eStatus == DispatchState::SECTION_DISPATCHED) {
    m_dispatch.eStatus = DispatchState::INVALID;
    passedAll = true;
    const StreamHeader* header = reinterpret_cast<const StreamHeader*>(s->m_pHeader);
    for (StreamSectionRT* rt = s->m_pSectionList; rt != nullptr; rt = rt->pNext) {
      // Sections are dispatched in list order, so the first one not loaded stops the walk even if
      // later ones are ready. The acquire load pairs with a release store of the flag to make the
      // section's bytes visible to this thread.
      if (!rt->bLoaded.load(std::memory_order_acquire)) {
        passedAll = false;
        break;
      }
      if (rt->bDispatched) continue;
      if (remaining == 0 || (!m_bBlockingDispatch && IsLoadBlocked()) || header == nullptr) {
        passedAll = false;
        break;
      }
      m_dispatch.pSectionRT = rt;
      m_dispatch.pSection = header->GetSection(rt->nSectionIdx);
      m_dispatch.eStatus = DispatchState::SECTION_DISPATCHING;
      if (!DispatchSection(remaining)) {
        passedAll = false;
        break;
      }
      // Must come before OnSectionDispatched, which polls the volatile sections and forgets the
      // current section.
      DispatchSectionEnd(rt);
      OnSectionDispatched();
      m_dispatch.eStatus = DispatchState::INVALID;
      if (m_bDispatchCancelled) {
        passedAll = false;
        break;
      }
      // If the budget runs out on the last section, passedAll stays true and the stream can still
      // be finished in this step.
      if (remaining == 0 && rt->pNext != nullptr) {
        passedAll = false;
        break;
      }
    }
  }
  // The file must be fully loaded and no dispatch lock held. While a lock is held the stream stays
  // in m_dispatch, and later slices find its sections done and try this test again.
  if (passedAll && m_pFailedDispatchStream == nullptr && !m_bDispatchCancelled &&
      s->m_status == STREAM_STATUS_LOADED && m_dispatchLockCount == 0) {
    // Set before the listeners are told, because the all-dispatched notice is sent only for a
    // stream with this status.
    s->m_status = STREAM_STATUS_DISPATCHED;
    FreeHeader(s);
    ListPushFront(s, Stream::LIST_DISPATCHED);
    const std::uint32_t start = OSGetTick();
    OnDispatchStreamFinished(s);
    Consume(remaining, start);
    // Cleared only after the listeners have run. If one of them unloads the stream and ticks the
    // manager, TickUnload sees it is still in its step and leaves it alone.
    m_dispatch.pStream = nullptr;
    m_dispatch.eStatus = DispatchState::INVALID;
  }
  LeaveDispatchStep();
}

void StreamManager::LeaveDispatchStep() {
  // The flag is dropped first, then a cancel held back during the step is carried out.
  m_isInDispatch = false;
  if (m_bDispatchCancelled) CloseDispatchStream();
}

// Returns true only when the section is completely processed. False covers running out of time,
// failure and cancel alike; the status left in m_dispatch tells the next step where to resume.
bool StreamManager::DispatchSection(std::uint32_t& remaining) {
  StreamSectionRT* rt = m_dispatch.pSectionRT;
  const StreamSection* sec = m_dispatch.pSection;
  if (sec == nullptr) {
    FailDispatch(ERROR_BAD_STREAM_DATA, "the header has no entry for it");
    return false;
  }
  if (sec->compressorID != kCompressorStored) {
    StartDecompression(remaining);
    if (m_pFailedDispatchStream != nullptr || m_dispatch.eStatus == DispatchState::SECTION_DECOMPRESSING) return false;
    if (remaining == 0) return false;  // decompressed; processing starts with the next step
  } else if (remaining == 0) {
    // A stored section needs no decompression, so marking it as decompressed sends the next step
    // straight to processing.
    m_dispatch.eStatus = DispatchState::SECTION_DECOMPRESSED;
    return false;
  }
  m_dispatch.eStatus = DispatchState::SECTION_PROCESSING;
  StartProcessing();
  if (m_pFailedDispatchStream != nullptr || !ProcessSectionContinue(remaining)) return false;
  CloseSectionStream(rt);
  rt->bDispatched = true;
  m_dispatch.eStatus = DispatchState::SECTION_PROCESSED;
  return true;
}

void StreamManager::StartDecompression(std::uint32_t& remaining) {
  StreamSectionRT* rt = m_dispatch.pSectionRT;
  const StreamSection* sec = m_dispatch.pSection;
  TULM::Compression::ICompressor* compressor = LookupCompressor(sec->compressorID);
  if (compressor == nullptr) {
    // The bytes at offset 0 were never written: reading them as chunks would
    // hand stale memory to the chunk handlers.
    FailDispatch(ERROR_BAD_STREAM_DATA, "no compressor is registered under its id");
    return;
  }
  const std::uint32_t start = OSGetTick();
  // Decompression works within one buffer: the packed bytes sit at readOffset and the output is
  // written from the start.
  const void* src = rt->pBuffer + sec->readOffset;
  void* dst = rt->pBuffer;
  std::size_t rawSize = 0;
  TULM::Compression::DecompressBounds& bounds = m_dispatch.decompressBounds;
  int r = compressor->DecompressDataStart(src, sec->readSize, dst, rt->dataSize, &rawSize, &bounds);
  // The compressor answers 0 for more to do, 1 for finished and below 0 for an error. The size it
  // reports must equal the section's before any output is produced: 4096 against a dataSize of
  // 8192 fails.
  if (r == 0 && rawSize != rt->dataSize) r = -1;
  // Finishing in the start call is accepted only for an empty section, as nothing has been written
  // yet.
  if (r == 1 && rt->dataSize != 0) r = -1;
  if (r == 0) {
    m_dispatch.pCompressor = compressor;
    r = compressor->DecompressDataNext(src, dst, nullptr, ByteLimit(remaining, compressor), bounds);
  }
  if (r < 0) {
    m_dispatch.pCompressor = nullptr;
    m_dispatch.pDecompressSrc = nullptr;
    m_dispatch.pDecompressDest = nullptr;
    FailDispatch(ERROR_BAD_STREAM_DATA, "its data does not decompress to its size");
    return;
  }
  if (r == 1) {
    m_dispatch.eStatus = DispatchState::SECTION_DECOMPRESSED;
    m_dispatch.pCompressor = nullptr;
    m_dispatch.pDecompressSrc = nullptr;
    m_dispatch.pDecompressDest = nullptr;
  } else {
    m_dispatch.eStatus = DispatchState::SECTION_DECOMPRESSING;
    m_dispatch.pDecompressSrc = src;
    m_dispatch.pDecompressDest = dst;
  }
  Consume(remaining, start);
}

void StreamManager::TickDecompress(std::uint32_t& remaining) {
  TULM::Compression::ICompressor* compressor = m_dispatch.pCompressor;
  if (compressor == nullptr) {
    FailDispatch(ERROR_BAD_STREAM_DATA, "its decompression was lost");
    return;
  }
  const std::uint32_t start = OSGetTick();
  // Carries on from the bounds kept in m_dispatch, so a large section can spread over many slices
  // with one limited portion in each.
  const int r = compressor->DecompressDataNext(m_dispatch.pDecompressSrc, m_dispatch.pDecompressDest, nullptr,
                                               ByteLimit(remaining, compressor), m_dispatch.decompressBounds);
  if (r != 0) {
    m_dispatch.pCompressor = nullptr;
    m_dispatch.pDecompressSrc = nullptr;
    m_dispatch.pDecompressDest = nullptr;
  }
  if (r < 0) {
    FailDispatch(ERROR_BAD_STREAM_DATA, "its data does not decompress");
  } else if (r == 1) {
    m_dispatch.eStatus = DispatchState::SECTION_DECOMPRESSED;
  }
  Consume(remaining, start);
}

void StreamManager::StartProcessing() {
  StreamSectionRT* rt = m_dispatch.pSectionRT;
  // A section that already has its stream keeps it. Going on would save ReadNoTexture as the
  // callback to restore.
  if (rt->pZwStream != nullptr) return;
  ZwMemory memory{rt->pBuffer, rt->dataSize};
  rt->pZwStream = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  if (rt->pZwStream == nullptr) {
    FailDispatch(ERROR_BAD_STREAM_DATA, "no memory stream could be opened over it");
    return;
  }
  // (Only while the engine's texture module is open: there is nothing to read through otherwise.)
  if (_zwTextureGetGlobals() != nullptr) {
    g_savedTextureRead = ZwTextureGetReadCallBack();
    ZwTextureSetReadCallBack(&ReadNoTexture);
    g_textureReadReplaced = true;
  }
}

bool StreamManager::ProcessSectionContinue(std::uint32_t& remaining) {
  Stream* s = m_dispatch.pStream;
  StreamSectionRT* rt = m_dispatch.pSectionRT;
  // From here chunk handlers may have created things from this stream, so a cancel has to take it
  // through the unload messages and cannot free it directly.
  s->m_streamFlags |= Stream::kFlagDispatchBegun;
  ZwStream* zs = rt->pZwStream;
  if (zs == nullptr) return false;
  // Covers an empty section, which has no chunk to read and is finished at once.
  if (PXD::CStreamHandler::ZwStreamEOF(zs)) return true;
  const std::uint32_t start = OSGetTick();
  PXD::CStreamHandler& handler = PXD::CStreamHandler::Instance();
  bool finished = false;
  for (;;) {
    if (!handler.ReadChunkHeaderInfo(zs)) {
      ReportChannel().Print("StreamManager: section %u of \"%s\" ends inside a chunk header; the rest is skipped\n",
                            rt->nSectionIdx, s->m_fileName.c_str());
      // Moving to the end makes the truncated section count as finished, so the stream goes on
      // with its next section.
      zs->Type.memory.position = zs->Type.memory.nSize;
      finished = true;
      break;
    }
    // Each call handles at least one chunk, and a chunk is not split. A slow one can overrun the
    // budget, which is why time is checked after it.
    handler.ProcessChunk(zs);
    if (m_bDispatchCancelled) break;  // the chunk's handler cancelled this stream
    if (PXD::CStreamHandler::ZwStreamEOF(zs)) {
      finished = true;
      break;
    }
    if ((!m_bBlockingDispatch && IsLoadBlocked()) || OSGetTick() - start >= remaining) break;
  }
  Consume(remaining, start);
  return finished;
}

void StreamManager::DispatchSectionEnd(StreamSectionRT* section) {
  // Memory used in place is kept after dispatch; Free releases it together with the stream.
  if (section->pBuffer == nullptr || section->memModel == STREAMING_MODEL_INPLACE) return;
  // Resources that still read the memory keep it until they are done with it.
  for (std::uint32_t i = 0; i < m_volatileSections.m_size; ++i) {
    if (m_volatileSections.m_arr[i]->pSection == section) return;
  }
  FreeSectionMemory(section);
}

void StreamManager::OnSectionDispatched() {
  m_dispatch.pSectionRT = nullptr;
  m_dispatch.pSection = nullptr;
  // Callers have set bDispatched by now, so the poll below can release a volatile section whose
  // resources are already done.
  m_dispatch.eStatus = DispatchState::SECTION_DISPATCHED;
  ServiceVolatileSections();
}

void StreamManager::OnDispatchStreamFinished(Stream* stream) {
  const std::uint32_t handle = stream->m_hStream;
  PostToMessage(stream, iMsgStreamLoadComplete, STREAM_EV_LOAD_COMPLETE, true);
  if (StreamFromHandle(handle) != stream) return;
  for (std::uint32_t i = 0; i < stream->m_parents.m_size; ++i) {
    Stream* parent = StreamFromHandle(stream->m_parents.m_arr[i]);
    if (parent == nullptr) continue;
    const int at = parent->m_children.Find(handle);
    // Clears this stream's bit at each parent. When it was the last one and the parent is itself
    // dispatched, the parent's notice follows.
    if (at >= 0) parent->m_childDispatchMask &= ~(1u << at);
    if (parent->m_status == STREAM_STATUS_DISPATCHED && !ChildrenPending(parent) &&
        (parent->m_childDispatchMask & Stream::kChildMaskNoticeDisabled) == 0) {
      const std::uint32_t parentHandle = parent->m_hStream;
      PostToMessage(parent, iMsgStreamAllDispatched, STREAM_EV_ALL_DISPATCHED, true);
      if (StreamFromHandle(parentHandle) == parent) parent->m_childDispatchMask |= Stream::kChildMaskNoticeSent;
    }
    // The parent's handlers may have freed this stream, and the loop still reads its parent list.
    if (StreamFromHandle(handle) != stream) return;
  }
  PostAllDispatchedIfComplete(stream);
}

void StreamManager::CloseDispatchStream() {
  StreamSectionRT* rt = m_dispatch.pSectionRT;
  if (rt != nullptr) {
    const DispatchState::Status status = m_dispatch.eStatus;
    if (status == DispatchState::SECTION_PROCESSING) {
      CloseSectionStream(rt);
      // Counts a half-processed section as dispatched, so that ServiceVolatileSections can release
      // its memory once the resources are done.
      rt->bDispatched = true;
    }
    if (status == DispatchState::SECTION_DECOMPRESSING || status == DispatchState::SECTION_DECOMPRESSED ||
        status == DispatchState::SECTION_PROCESSING) {
      DispatchSectionEnd(rt);
    }
  }
  m_dispatch.pCompressor = nullptr;
  m_dispatch.pDecompressSrc = nullptr;
  m_dispatch.pDecompressDest = nullptr;
  m_dispatch.pSectionRT = nullptr;
  m_dispatch.pSection = nullptr;
  m_dispatch.eStatus = DispatchState::INVALID;
  m_dispatch.pStream = nullptr;
  // The cancel request has been carried out; left set, it would end the next stream's dispatch.
  m_bDispatchCancelled = false;
}

// --- volatile sections ---

void StreamManager::OnVolatileResourceBeginPostLoad(VolatileResourceLoadData& data) {
  // Volatile resources are tied to the section being processed, so a call outside a section's
  // dispatch does nothing.
  StreamSectionRT* rt = m_dispatch.pSectionRT;
  if (rt == nullptr || m_dispatch.pStream == nullptr) return;
  VolatileSection* section = nullptr;
  for (std::uint32_t i = 0; i < m_volatileSections.m_size; ++i) {
    if (m_volatileSections.m_arr[i]->pSection == rt) section = m_volatileSections.m_arr[i];
  }
  if (section == nullptr) {
    if (m_volatileSections.m_size >= kMaxVolatileSections) {
      ReportChannel().Print("StreamManager: volatile resource of \"%s\" dropped; %u volatile sections are held\n",
                            m_dispatch.pStream->m_fileName.c_str(), kMaxVolatileSections);
      return;
    }
    // The manager owns the record and deletes it in ServiceVolatileSections or in Free. Further
    // resources of the same section join this one record.
    section = new VolatileSection{m_dispatch.pStream, rt, {}};
    m_volatileSections.Add(section);
  }
  section->resources.Add(data);
}

bool StreamManager::HasVolatileSection(const Stream* stream) const {
  for (std::uint32_t i = 0; i < m_volatileSections.m_size; ++i) {
    if (m_volatileSections.m_arr[i]->pStream == stream) return true;
  }
  return false;
}

void StreamManager::ServiceVolatileSections() {
  // Both loops run backwards, so deleting an entry does not disturb the indices still to be
  // visited.
  for (std::uint32_t v = m_volatileSections.m_size; v-- > 0;) {
    VolatileSection* section = m_volatileSections.m_arr[v];
    for (std::uint32_t r = section->resources.Size(); r-- > 0;) {
      VolatileMessageData poll;
      poll.pResource = section->resources[r].pResource;
      poll.dataType = section->resources[r].dataType;
      // Starts as true, so a handler still using the resource has to clear it. With no handler
      // linked, the resource counts as done.
      poll.bComplete = true;
      PXD::SendMsg(iMsgVolatileStreamSectionPoll, &poll);
      if (poll.bComplete) section->resources.Delete(r);
    }
    const StreamStatus status = section->pStream->m_status;
    const bool unloading = status == STREAM_STATUS_UNLOADING || status == STREAM_STATUS_UNLOAD_QUEUE;
    // The section must also be dispatched, or its stream unloading, because chunks still to come
    // could add more resources that read this memory.
    if (section->resources.empty() && (unloading || section->pSection->bDispatched)) {
      if (section->pSection->pBuffer != nullptr) FreeSectionMemory(section->pSection);
      m_volatileSections.Delete(v);
      delete section;
    }
  }
}

// --- cancel, unload, free ---

void StreamManager::AddToUnloadList(Stream* stream) {
  // A stream unloaded by a listener of another's begin-unload message goes to the head, ahead of
  // those already waiting. Otherwise streams leave in the order they came.
  if (m_bProcessingBeginUnloadMessage) {
    ListPushFront(stream, Stream::LIST_UNLOAD);
  } else {
    ListAppend(stream, Stream::LIST_UNLOAD);
  }
}

void StreamManager::CloseActiveStream(Stream* stream) {
  // The caller must have taken the stream off the active list first, as Cancel and Purge do.
  if (m_dispatch.pStream == stream) {
    // Inside the dispatch step the chunk being processed still reads the
    // memory stream and the section: they are closed when the step ends.
    if (m_isInDispatch) {
      m_bDispatchCancelled = true;
    } else {
      CloseDispatchStream();
    }
  }
  const bool loading = m_pLoadingStream == stream;
  // A stream that has touched chunk handlers or is still being read needs the unload list, for its
  // messages or for its file. One with neither can be freed at once.
  if ((stream->m_streamFlags & Stream::kFlagDispatchBegun) != 0 || loading) {
    stream->m_status = STREAM_STATUS_UNLOAD_QUEUE;
    AddToUnloadList(stream);
    if (loading) stream->m_bClosingFile.store(true);
  } else {
    Free(stream);
  }
}

void StreamManager::Cancel(Stream* stream) {
  // The visiting bit stops the recursion when streams name each other as companions.
  if (stream == nullptr || (stream->m_visiting & Stream::kVisitCancel) != 0) return;
  const std::uint32_t handle = stream->m_hStream;
  stream->m_visiting |= Stream::kVisitCancel;
  if (const StreamFile* file = Lookup(stream->m_guid)) {
    for (std::uint32_t i = file->GetNumForceLoad(); i-- > 0;) {
      const StreamFile* companion = file->GetForceLoad(i);
      Stream* other = companion != nullptr ? FindStreamById(companion->GetGUID(), false) : nullptr;
      if (other != nullptr && other != stream) Cancel(other);
    }
  }
  // Cancelling companions runs handlers, which may already have freed this stream.
  if (StreamFromHandle(handle) != stream) return;
  PostToMessage(stream, iMsgStreamCancel, STREAM_EV_CANCEL, true);
  if (StreamFromHandle(handle) != stream) return;
  SyncParentAndChildLists(stream);
  stream->m_visiting = static_cast<std::uint8_t>(stream->m_visiting & ~Stream::kVisitCancel);
  // The list is looked at only now, since the handlers above may have moved the stream. One
  // already on the unload list needs nothing more.
  switch (stream->m_list) {
    case Stream::LIST_ACTIVE:
      ListRemove(stream);
      CloseActiveStream(stream);
      break;
    case Stream::LIST_QUEUE:
      DeQueue(stream);
      Free(stream);
      break;
    case Stream::LIST_DISPATCHED:
      Unload(stream);
      break;
    case Stream::LIST_UNLOAD:
      break;
    case Stream::LIST_NONE:
      Free(stream);
      break;
  }
  SyncTick();
}

void StreamManager::Unload(Stream* stream) {
  if (stream == nullptr || (stream->m_visiting & Stream::kVisitUnload) != 0) return;
  const std::uint32_t handle = stream->m_hStream;
  stream->m_visiting |= Stream::kVisitUnload;
  if (const StreamFile* file = Lookup(stream->m_guid)) {
    for (std::uint32_t i = file->GetNumForceLoad(); i-- > 0;) {
      const StreamFile* companion = file->GetForceLoad(i);
      Stream* other = companion != nullptr ? FindStreamById(companion->GetGUID(), false) : nullptr;
      if (other != nullptr && other != stream) Unload(other);
    }
  }
  if (StreamFromHandle(handle) != stream) return;
  stream->m_visiting = static_cast<std::uint8_t>(stream->m_visiting & ~Stream::kVisitUnload);
  switch (stream->m_status) {
    case STREAM_STATUS_QUEUED:
    case STREAM_STATUS_LOADING:
    case STREAM_STATUS_LOADED:
    case STREAM_STATUS_FAILED:
      // A stream that never finished dispatching is cancelled, so its listeners get the cancel
      // message. One already queued for unload or unloading falls to the default, which makes
      // repeated calls harmless.
      Cancel(stream);
      break;
    case STREAM_STATUS_DISPATCHED:
      SyncParentAndChildLists(stream);
      stream->m_status = STREAM_STATUS_UNLOAD_QUEUE;
      AddToUnloadList(stream);
      break;
    default:
      break;
  }
  SyncTick();
}

bool StreamManager::Unload(std::uint32_t handle) {
  Stream* s = StreamFromHandle(handle);
  if (s == nullptr) return false;
  Unload(s);
  // True means the handle was known and the request was made; the unload itself may take several
  // ticks.
  return true;
}

void StreamManager::TickUnload() {
  // Works on the head of the list only, so a stream whose file is busy or whose listeners are not
  // ready holds back those behind it.
  while (Stream* s = m_unloadList.mpHead) {
    if (m_isInDispatch && s == m_dispatch.pStream) return;  // its dispatch step still runs
    const StreamState state = s->GetLoadState();
    if (state == STATE_INVALID || state == STATE_CLOSED || state == STATE_COMPLETE || state == STATE_ERROR) {
      if (m_pLoadingStream == s) {
        m_pLoadingStream = nullptr;
        // Nothing of this stream reached the chunk handlers, so it is freed without any unload
        // messages.
        if ((s->m_streamFlags & Stream::kFlagDispatchBegun) == 0) {
          ListRemove(s);
          Free(s);
          continue;
        }
      }
    } else if (state == STATE_READ_TOC_COMPLETE) {
      // Its file is open with only the table read. The close is started here, and a later tick
      // goes on once the state has changed.
      LockLoadEventMutex();
      CloseFile(s);
      UnlockLoadEventMutex();
      return;
    } else {
      return;  // the file is busy
    }
    // Resources still read this stream's memory; ServiceVolatileSections clears them as they
    // finish.
    if (HasVolatileSection(s)) return;

    const std::uint32_t handle = s->m_hStream;
    bool done = false;
    if (s->m_status == STREAM_STATUS_UNLOADING) {
      // Posted on each tick with a running count until the listeners stop answering that they are
      // incomplete.
      done = PostToMessage(s, iMsgStreamUnloading, STREAM_EV_UNLOADING, false) == STREAM_EV_STATUS_SUCCESS;
    } else {
      m_bProcessingBeginUnloadMessage = true;
      const StreamEvStatus answer = PostToMessage(s, iMsgStreamBeginUnload, STREAM_EV_BEGIN_UNLOAD, true);
      m_bProcessingBeginUnloadMessage = false;
      if (StreamFromHandle(handle) != s) continue;
      if (answer == STREAM_EV_STATUS_SUCCESS) {
        done = true;
      } else if (answer != STREAM_EV_STATUS_BLOCKED) {
        s->m_status = STREAM_STATUS_UNLOADING;
      }
    }
    if (StreamFromHandle(handle) != s) continue;
    if (!done) return;
    PostToMessage(s, iMsgStreamUnloadComplete, STREAM_EV_UNLOAD_COMPLETE, true);
    if (StreamFromHandle(handle) != s) continue;
    ListRemove(s);
    Free(s);
  }
}

void StreamManager::Free(Stream* stream) {
  const std::uint32_t handle = stream->m_hStream;
  // References to the stream are dropped first, as its memory goes back to the pool at the end.
  if (m_dispatch.pStream == stream) CloseDispatchStream();
  if (m_pLoadingStream == stream) m_pLoadingStream = nullptr;
  if (m_pFailedDispatchStream == stream) m_pFailedDispatchStream = nullptr;
  LockLoadEventMutex();
  ListRemove(stream);
  UnlockLoadEventMutex();

  // The file worker must be done with the stream's operation record: a stream
  // whose file is still busy is asked to close it, and waited for.
  kfs::AsyncOp& op = stream->m_file.m_fileOp;
  if (op.mStatus.load(std::memory_order_acquire) != kfs::OPSTATUS_NEW) {
    stream->m_bClosingFile.store(true);
    for (;;) {
      const StreamState state = stream->GetLoadState();
      if (state != STATE_OPENING && state != STATE_OPEN && state != STATE_READING_TOC && state != STATE_READING &&
          state != STATE_READ_COMPLETE && state != STATE_CLOSING) {
        break;
      }
      std::this_thread::yield();
    }
    op.GetStatus(KZ::Thread::kTimeoutNone);
  }
  if (stream->m_file.m_hFile != nullptr) {
    // A file still open at this point is closed here, since nobody will hold the handle
    // afterwards.
    op.Close(stream->m_file.m_hFile, nullptr, nullptr, kFilePriority);
    op.GetStatus(KZ::Thread::kTimeoutNone);
    stream->m_file.m_hFile = nullptr;
  }

  for (std::uint32_t v = m_volatileSections.m_size; v-- > 0;) {
    if (m_volatileSections.m_arr[v]->pStream == stream) {
      delete m_volatileSections.m_arr[v];
      m_volatileSections.Delete(v);
    }
  }
  StreamSectionRT* rt = stream->m_pSectionList;
  while (rt != nullptr) {
    StreamSectionRT* next = rt->pNext;
    // The memory stream reads the section's buffer, so it is closed before the buffer is released.
    CloseSectionStream(rt);
    FreeSectionMemory(rt);
    if (rt->pAllocator != nullptr) rt->pAllocator->Release();
    // The records live in pool memory, so the destructor is called by hand before the block is
    // returned; the stream itself is treated the same way below.
    rt->~StreamSectionRT();
    m_sectionPool.Free(rt);
    rt = next;
  }
  stream->m_pSectionList = nullptr;
  stream->m_pCurSectionRT = nullptr;
  FreeHeader(stream);
  ReleaseListeners(stream);
  // From here the handle no longer finds the stream, which is what the checks after each message
  // rely on.
  m_handleToStreamHash.Remove(handle);
  stream->~Stream();
  m_streamPool.Free(stream);
}

// --- purge ---

void StreamManager::Purge() {
  for (Stream* s = m_activeList.mpHead; s != nullptr;) {
    // Taken before the stream is removed, since removal or Free would spoil its link.
    Stream* next = DoubleInternalLinkedList<Stream>::Next(s);
    if ((s->m_streamFlags & Stream::kFlagLocked) == 0) {
      ListRemove(s);
      CloseActiveStream(s);
    }
    s = next;
  }
  for (Stream* s = m_loadQueue.mpHead; s != nullptr;) {
    Stream* next = DoubleInternalLinkedList<Stream>::Next(s);
    if ((s->m_streamFlags & Stream::kFlagLocked) == 0) {
      DeQueue(s);
      Free(s);
    }
    s = next;
  }
  for (Stream* s = m_dispatchedList.mpHead; s != nullptr;) {
    Stream* next = DoubleInternalLinkedList<Stream>::Next(s);
    if ((s->m_streamFlags & Stream::kFlagLocked) == 0) Unload(s);
    s = next;
  }
  // Tick until everything purged has gone: the unload list (listeners may
  // answer incomplete for a while, files must finish their operations) and
  // the volatile sections. Locked streams may stay busy; they are not waited for.
  constexpr std::uint32_t kMaxPurgeTicks = 1000000;
  std::uint32_t ticks = 0;
  while (m_unloadList.mpHead != nullptr || m_volatileSections.m_size > 0) {
    // Purged from inside a dispatch step: that stream goes after the step.
    if (m_isInDispatch && m_unloadList.mpHead == m_dispatch.pStream) break;
    // Bounds the wait, so listeners that never finish cannot hang the caller; what remains is
    // reported and left on the list.
    if (++ticks > kMaxPurgeTicks) {
      ReportChannel().Print("StreamManager: purge gave up; %u streams are still unloading\n",
                            m_unloadList.ComputeSize());
      break;
    }
    Tick(true);
    std::this_thread::yield();
  }
  GarbageCollect();
  if (m_bLinkedToTick) {
    // After a purge the idle notice is sent at once, without waiting for the usual run of idle
    // ticks.
    PXD::SendMsg(iMsgStreamIdle);
    UnLinkMsg(System::iMsgSystemTick);
    m_bLinkedToTick = false;
  }
}

void StreamManager::GarbageCollect() {
  m_streamPool.Purge();
  m_sectionPool.Purge();
  // The handle table is cleared only when no stream is left in it, because live handles must stay
  // resolvable.
  if (m_handleToStreamHash.IsEmpty()) m_handleToStreamHash.Clear(true);
}

}  // namespace TULM::Framework
