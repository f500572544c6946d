// The stream manager's queue, loading state machine, section memory, memory
// policies, compressors, tables of contents and lookups. Dispatch, events and
// unloading are in stream_dispatch.cpp.
#include "framework/core/stream_manager.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "console/os.h"
#include "engine/core/file_system.h"
#include "foundation/endian.h"
#include "framework/core/host_file_system.h"
#include "framework/core/system.h"
#include "framework/core/time_slicer.h"
#include "platform/compression/compressor.h"
#include "platform/debug/debug_channel.h"
#include "platform/thread/mutex.h"

namespace TULM::Framework {

namespace kfs = KZ::Core::FileSys;
using namespace WorldStreamFormat;

namespace {

const KZ::TagValuePair kSectionTags(2, kSectionAlignment);
const KZ::TagValuePair kHeaderTags(2, 32);
const KZ::TagValuePair kTocTags(2, 16);

// The marker in a header slot is written with big_put and read back here with big_get, so the
// comparison gives the same result whatever the byte order of the machine.
std::uint32_t FirstWord(const void* p) { return KZ::Endian::big_get(p, 4); }

}  // namespace

// --- names and small records ---

const char* GetStreamErrorName(StreamError error) {
  // Indexed by the enum value, so the order of the names must follow StreamError.
  // ERROR_BAD_STREAM_DATA has no entry here and is tested by itself below.
  static const char* const kNames[ERROR_MAX] = {
      "ERROR_NONE",          "ERROR_BAD_VERSION",           "ERROR_FILE_OPEN_FAILED",  "ERROR_MAGIC_NUMBER_MISMATCH",
      "ERROR_BAD_LOAD_STATE", "ERROR_FILE_OPERATION_FAILED", "ERROR_BAD_FILE_OP_STATUS"};
  if (error >= ERROR_NONE && error < ERROR_MAX) return kNames[error];
  if (error == ERROR_BAD_STREAM_DATA) return "ERROR_BAD_STREAM_DATA";
  return "ERROR_MAX";
}

std::uint32_t StreamEvent::GetStreamHandle() const { return m_pStream != nullptr ? m_pStream->m_hStream : 0; }

Stream::StreamEventHandler Stream::s_eventHandlers[Stream::kNumEventHandlers];
std::uint16_t Stream::s_freeEventHandler = 0;

// Chains the slots into a free list by index, starting at slot 0. With four slots the links would
// be 1, 2, 3 and kNoEventHandler. The table is static and shared by the streams, so a call drops
// whatever handlers were registered before.
void Stream::InitEventHandlerTable() {
  for (std::uint16_t i = 0; i < kNumEventHandlers; ++i) {
    s_eventHandlers[i].iNextLink = static_cast<std::uint16_t>(i + 1 < kNumEventHandlers ? i + 1 : kNoEventHandler);
    s_eventHandlers[i].bmEvMask = 0;
    s_eventHandlers[i].pEventHandler = nullptr;
  }
  s_freeEventHandler = 0;
}

Stream::Stream() : m_postLoadDispatchLatencyTimer(OSGetTick()) { m_evData.Clear(); }

std::uint32_t Stream::GetNumSections() const {
  if (m_pHeader == nullptr) return 0;
  return reinterpret_cast<const StreamHeader*>(m_pHeader)->nSections;
}

// --- hierarchy iterator ---

StreamHierarchyIterator::StreamHierarchyIterator(const StreamFile* top) { Push(top); }

// Null is ignored, so an iterator made from a failed lookup is simply empty. A file that finds the
// stack full is reported and left out, along with the ancestors reached through it.
void StreamHierarchyIterator::Push(const StreamFile* file) {
  if (file == nullptr) return;
  if (m_height >= kMaxDepth) {
    StreamManager::ReportChannel().Print("StreamManager: hierarchy of stream 0x%08X is deeper than %u; rest skipped\n",
                                         file->GetGUID().m_data, kMaxDepth);
    return;
  }
  m_stack[m_height++] = file;
}

// Walks depth first: the top file is popped and its parents are pushed in its place, so the last
// parent is visited next. For a file with parents P0 and P1 the order is the file, P1 and its
// ancestors, then P0. An ancestor shared by two branches is visited once for each.
StreamHierarchyIterator& StreamHierarchyIterator::operator++() {
  if (m_height == 0) return *this;
  const StreamFile* top = m_stack[--m_height];
  m_stack[m_height] = nullptr;
  for (std::uint32_t i = 0; i < top->GetNumParents(); ++i) Push(top->GetParent(i));
  return *this;
}

// Gives the handle of the loaded stream, not the file. 0 can also mean that this ancestor is not
// held at the moment, for instance because it is still queued, so it does not mark the end of the
// walk.
std::uint32_t StreamHierarchyIterator::operator*() const {
  const StreamFile* file = GetStreamFile();
  const StreamManager* sm = StreamManager::GetSingletonPtr();
  if (file == nullptr || sm == nullptr) return 0;
  return sm->GetByGUID(file->GetGUID());
}

// Compares the whole stack, since two walks can stand on the same file with different files still
// to visit. An exhausted walk has height 0 and equals an empty iterator.
bool StreamHierarchyIterator::operator==(const StreamHierarchyIterator& other) const {
  if (m_height != other.m_height) return false;
  for (std::uint32_t i = 0; i < m_height; ++i) {
    if (m_stack[i] != other.m_stack[i]) return false;
  }
  return true;
}

// --- construction ---

float StreamManager::s_dispatchLatencyMultiplier = 0.0f;

KZ::Core::Debug::Channel& StreamManager::ReportChannel() {
  static KZ::Core::Debug::Channel channel("StreamManager");
  return channel;
}

// Sets up the header slots, event table, messages, time slice client and resource type. Without a
// default allocator, or when the header block cannot be had, the manager still exists but
// AllocHeader returns null, so streams stay queued or closed.
StreamManager::StreamManager(KZ::Allocator::IAllocator* defaultAllocator, StreamingMemoryModel defaultModel)
    : m_streamPool(kStreamsPerBlock, "Streams", 4, 0),
      m_sectionPool(kSectionsPerBlock, "StreamSections", 4, 0),
      m_handleToStreamHash(kHandleBuckets, false),
      m_DefaultAllocator(defaultAllocator),
      m_defaultModel(defaultModel) {
  if (m_DefaultAllocator != nullptr) {
    m_headerArr = static_cast<std::uint8_t*>(m_DefaultAllocator->Alloc(kNumHeaders * kHeaderSize, kHeaderTags));
  }
  m_mutexLEP = KZ::Thread::MutexFactory::CreateMutex();
  if (m_DefaultAllocator != nullptr) m_DefaultAllocator->AddRef();
  if (m_headerArr != nullptr) {
    // A slot counts as free while its first word is kHeaderFreeMarker, so the marker has to be in
    // place before the first AllocHeader.
    for (std::uint32_t i = 0; i < kNumHeaders; ++i) KZ::Endian::big_put(m_headerArr + i * kHeaderSize, kHeaderFreeMarker, 4);
  } else {
    ReportChannel().Print("StreamManager: no memory for the stream headers; no stream can load\n");
  }
  Stream::InitEventHandlerTable();
  RegisterMsg(iMsgStreamBeginLoad, "iMsgStreamBeginLoad");
  RegisterMsg(iMsgStreamLoadComplete, "iMsgStreamLoadComplete");
  RegisterMsg(iMsgStreamCancel, "iMsgStreamCancel");
  RegisterMsg(iMsgStreamBeginUnload, "iMsgStreamBeginUnload");
  RegisterMsg(iMsgStreamUnloading, "iMsgStreamUnloading");
  RegisterMsg(iMsgStreamUnloadComplete, "iMsgStreamUnloadComplete");
  RegisterMsg(iMsgStreamIdle, "iMsgStreamIdle");
  RegisterMsg(iMsgStreamBeginDispatch, "iMsgStreamBeginDispatch");
  RegisterMsg(iMsgStreamAllDispatched, "iMsgStreamAllDispatched");
  RegisterMsg(iMsgVolatileStreamSectionPoll, "iMsgVolatileStreamSectionPoll");
  RegisterMsg(iMsgVolatileResourceUpdate, "iMsgVolatileResourceUpdate");
  if (TimeSlicer* slicer = TimeSlicer::GetSingletonPtr()) {
    m_bRegisteredWithTimeSlicer =
        slicer->RegisterClient(TimeSlicer::Callback(this, &StreamManager::ProcessDispatchTimeSlice), "StreamManager",
                               kTimeSlicerPriority, kTimeSlicerWeight);
  }
  AddHandledResourceType(kTocResourceType, 0, 0);
  InstallQueries();
}

// Tears down in dependency order: first the time slice client, so that no dispatch runs during the
// teardown, then the streams, and last the header block and the allocator they used.
StreamManager::~StreamManager() {
  if (m_bRegisteredWithTimeSlicer) {
    if (TimeSlicer* slicer = TimeSlicer::GetSingletonPtr()) {
      slicer->DeRegisterClient(TimeSlicer::Callback(this, &StreamManager::ProcessDispatchTimeSlice));
    }
    m_bRegisteredWithTimeSlicer = false;
  }
  Purge();
  // Locked streams survive a purge; nothing survives the manager.
  while (Stream* s = m_activeList.mpHead) {
    ListRemove(s);
    // Cleared before Free so that the member does not keep pointing at a freed record.
    if (m_pLoadingStream == s) m_pLoadingStream = nullptr;
    Free(s);
  }
  for (DoubleInternalLinkedList<Stream>* list : {&m_loadQueue, &m_dispatchedList, &m_unloadList}) {
    while (Stream* s = list->mpHead) {
      ListRemove(s);
      Free(s);
    }
  }
  while (m_volatileSections.m_size > 0) {
    VolatileSection* v = m_volatileSections.m_arr[m_volatileSections.m_size - 1];
    // Taken from the end, and out of the array before the delete, so the array holds no pointer to
    // a deleted section.
    m_volatileSections.Delete(m_volatileSections.m_size - 1);
    delete v;
  }
  RemoveQueries();
  if (m_bLinkedToTick) {
    UnLinkMsg(System::iMsgSystemTick);
    m_bLinkedToTick = false;
  }
  UnRegisterMsg(iMsgStreamBeginLoad);
  UnRegisterMsg(iMsgStreamLoadComplete);
  UnRegisterMsg(iMsgStreamCancel);
  UnRegisterMsg(iMsgStreamBeginUnload);
  UnRegisterMsg(iMsgStreamUnloading);
  UnRegisterMsg(iMsgStreamUnloadComplete);
  UnRegisterMsg(iMsgStreamIdle);
  UnRegisterMsg(iMsgStreamBeginDispatch);
  UnRegisterMsg(iMsgStreamAllDispatched);
  UnRegisterMsg(iMsgVolatileStreamSectionPoll);
  UnRegisterMsg(iMsgVolatileResourceUpdate);
  for (std::uint32_t i = 0; i < m_policyArr.m_size; ++i) {
    if (m_policyArr.m_arr[i].pAllocator != nullptr) m_policyArr.m_arr[i].pAllocator->Release();
  }
  m_policyArr.m_size = 0;
  if (m_mutexLEP != nullptr) KZ::Thread::MutexFactory::DestroyMutex(m_mutexLEP);
  m_mutexLEP = nullptr;
  // A header block exists only if the default allocator gave it, so the allocator is not null
  // here. The block must go back before the manager's reference is released.
  if (m_headerArr != nullptr) m_DefaultAllocator->Free(m_headerArr, kNumHeaders * kHeaderSize);
  m_headerArr = nullptr;
  if (m_DefaultAllocator != nullptr) m_DefaultAllocator->Release();
  m_DefaultAllocator = nullptr;
  m_handleToStreamHash.Clear(true);
}

// --- memory policies and compressors ---

void StreamManager::RegisterMemPolicy(std::uint32_t id, KZ::Allocator::IAllocator* alloc, StreamingMemoryModel model) {
  for (std::uint32_t i = 0; i < m_policyArr.m_size; ++i) {
    if (m_policyArr.m_arr[i].id == id) return;
  }
  if (!m_policyArr.Add(MemPolicyIDToAllocator{id, alloc, model})) {
    ReportChannel().Print("StreamManager: memory policy 0x%08X refused; all %u places are taken\n", id, kMaxMemPolicies);
    return;
  }
  if (alloc != nullptr) alloc->AddRef();
}

// An unknown id gives null and STREAMING_MODEL_BOGUS. Callers hand both on to AllocSection, which
// replaces them with the default allocator and model.
KZ::Allocator::IAllocator* StreamManager::GetAllocatorFromMemPolicy(std::uint32_t id,
                                                                   StreamingMemoryModel& model) const {
  for (std::uint32_t i = 0; i < m_policyArr.m_size; ++i) {
    if (m_policyArr.m_arr[i].id == id) {
      model = m_policyArr.m_arr[i].memModel;
      return m_policyArr.m_arr[i].pAllocator;
    }
  }
  model = STREAMING_MODEL_BOGUS;
  return nullptr;
}

// Stores the bare pointer and takes no reference, so the compressor must outlive its use by the
// manager. Null and a compressor already held are ignored.
void StreamManager::RegisterCompressor(TULM::Compression::ICompressor* compressor) {
  if (compressor == nullptr || m_compressorArr.Find(compressor) >= 0) return;
  if (!m_compressorArr.Add(compressor)) {
    ReportChannel().Print("StreamManager: compressor \"%s\" refused; all %u places are taken\n", compressor->GetName(),
                          kMaxCompressors);
  }
}

TULM::Compression::ICompressor* StreamManager::LookupCompressor(std::uint32_t id) const {
  for (std::uint32_t i = 0; i < m_compressorArr.m_size; ++i) {
    if (m_compressorArr.m_arr[i]->GetID() == id) return m_compressorArr.m_arr[i];
  }
  return nullptr;
}

// --- lists ---

DoubleInternalLinkedList<Stream>* StreamManager::ListOf(Stream::ListId list) {
  switch (list) {
    case Stream::LIST_QUEUE: return &m_loadQueue;
    case Stream::LIST_ACTIVE: return &m_activeList;
    case Stream::LIST_DISPATCHED: return &m_dispatchedList;
    case Stream::LIST_UNLOAD: return &m_unloadList;
    case Stream::LIST_NONE: break;
  }
  return nullptr;
}

// The links are inside the stream, so it can be in one list at a time and has to leave its old one
// first. The target must not be LIST_NONE, for which ListOf returns null.
void StreamManager::ListAppend(Stream* stream, Stream::ListId list) {
  ListRemove(stream);
  ListOf(list)->InsertAtBack(stream);
  stream->m_list = list;
}

void StreamManager::ListPushFront(Stream* stream, Stream::ListId list) {
  ListRemove(stream);
  ListOf(list)->InsertAtFront(stream);
  stream->m_list = list;
}

void StreamManager::ListRemove(Stream* stream) {
  if (DoubleInternalLinkedList<Stream>* list = ListOf(stream->m_list)) list->Remove(stream);
  stream->m_list = Stream::LIST_NONE;
}

// Keeps the queue in falling priority, first come first served among equals. Adding a 3 to 5, 3,
// 3, 1 passes both 3s, stops before the 1 and gives 5, 3, 3, 3, 1.
void StreamManager::EnQueue(Stream* stream) {
  LockLoadEventMutex();
  ListRemove(stream);
  Stream* head = m_loadQueue.mpHead;
  // Strictly greater, so a stream equal to the head goes behind it.
  if (head == nullptr || stream->m_priority > head->m_priority) {
    m_loadQueue.InsertAtFront(stream);
  } else {
    Stream* at = head;
    while (Stream* next = DoubleInternalLinkedList<Stream>::Next(at)) {
      if (!(stream->m_priority <= next->m_priority)) break;
      at = next;
    }
    m_loadQueue.InsertAfter(stream, at);
  }
  stream->m_list = Stream::LIST_QUEUE;
  stream->m_status = STREAM_STATUS_QUEUED;
  UnlockLoadEventMutex();
}

// Leaves the stream in no queue and with an invalid status; the caller has to queue it again, as
// SetPriority does, or dispose of it.
void StreamManager::DeQueue(Stream* stream) {
  LockLoadEventMutex();
  if (stream->m_list == Stream::LIST_QUEUE) ListRemove(stream);
  stream->m_status = STREAM_STATUS_INVALID;
  UnlockLoadEventMutex();
}

// TickLoad holds this mutex while it starts file operations, and an operation that fails at once
// calls back on the same thread and locks again. The mutex must therefore allow recursive locking.
void StreamManager::LockLoadEventMutex() {
  if (m_mutexLEP != nullptr) m_mutexLEP->Lock();
}

void StreamManager::UnlockLoadEventMutex() {
  if (m_mutexLEP != nullptr) m_mutexLEP->Unlock();
}

// --- handles and lookups ---

Stream* StreamManager::StreamFromHandle(std::uint32_t handle) const {
  if (handle == 0) return nullptr;
  Stream* s = nullptr;
  return m_handleToStreamHash.Get(handle, s) ? s : nullptr;
}

// Compares without regard to case and searches the active list first. With countUnloading false a
// stream on its way out is passed over, so LoadStream makes a new record instead of returning one
// about to vanish.
Stream* StreamManager::FindStreamByName(const char* name, bool countUnloading) const {
  if (name == nullptr) return nullptr;
  for (const DoubleInternalLinkedList<Stream>* list : {&m_activeList, &m_loadQueue, &m_dispatchedList, &m_unloadList}) {
    for (Stream* s = list->mpHead; s != nullptr; s = DoubleInternalLinkedList<Stream>::Next(s)) {
      if (!countUnloading && (s->m_status == STREAM_STATUS_UNLOAD_QUEUE || s->m_status == STREAM_STATUS_UNLOADING)) {
        continue;
      }
      if (!countUnloading && list == &m_unloadList) continue;
      if (s->m_fileName.case_compare(name) == 0) return s;
    }
  }
  return nullptr;
}

Stream* StreamManager::FindStreamById(guid32_t id, bool countUnloading) const {
  for (const DoubleInternalLinkedList<Stream>* list : {&m_activeList, &m_loadQueue, &m_dispatchedList, &m_unloadList}) {
    for (Stream* s = list->mpHead; s != nullptr; s = DoubleInternalLinkedList<Stream>::Next(s)) {
      if (!countUnloading && (s->m_status == STREAM_STATUS_UNLOAD_QUEUE || s->m_status == STREAM_STATUS_UNLOADING)) {
        continue;
      }
      if (s->m_guid == id) return s;
    }
  }
  return nullptr;
}

// The unload list is not searched, so a stream that waits there has no handle by name, while the
// lookup by id below does count it.
std::uint32_t StreamManager::GetStreamHandle(const char* name) const {
  if (name == nullptr) return 0;
  for (const DoubleInternalLinkedList<Stream>* list : {&m_activeList, &m_loadQueue, &m_dispatchedList}) {
    for (Stream* s = list->mpHead; s != nullptr; s = DoubleInternalLinkedList<Stream>::Next(s)) {
      if (s->m_fileName.case_compare(name) == 0) return s->m_hStream;
    }
  }
  return 0;
}

std::uint32_t StreamManager::GetStreamHandle(guid32_t id) const {
  const Stream* s = FindStreamById(id, true);
  return s != nullptr ? s->m_hStream : 0;
}

// n counts from 0 over the active, queued and dispatched streams in that order. With three streams
// of the same id, n = 1 gives the second one found, and n = 3 gives 0.
std::uint32_t StreamManager::GetStreamHandleWithIndex(guid32_t id, int n) const {
  if (n < 0) return 0;
  int seen = 0;
  for (const DoubleInternalLinkedList<Stream>* list : {&m_activeList, &m_loadQueue, &m_dispatchedList}) {
    for (Stream* s = list->mpHead; s != nullptr; s = DoubleInternalLinkedList<Stream>::Next(s)) {
      // The id is tested first, so the counter moves on matches alone.
      if (s->m_guid == id && seen++ == n) return s->m_hStream;
    }
  }
  return 0;
}

// Prefers the stream now being dispatched, then the one most recently added to the active list,
// then the dispatched list, both searched from the tail. Queued and unloading streams are not
// found.
std::uint32_t StreamManager::GetByGUID(guid32_t id) const {
  if (m_dispatch.pStream != nullptr && m_dispatch.pStream->m_guid == id) return m_dispatch.pStream->m_hStream;
  for (Stream* s = m_activeList.mpTail; s != nullptr; s = DoubleInternalLinkedList<Stream>::Prev(s)) {
    if (s->m_guid == id) return s->m_hStream;
  }
  for (Stream* s = m_dispatchedList.mpTail; s != nullptr; s = DoubleInternalLinkedList<Stream>::Prev(s)) {
    if (s->m_guid == id) return s->m_hStream;
  }
  return 0;
}

std::uint32_t StreamManager::GetByGUID(const guid128_t& id) const {
  return GetByGUID(Common::ToGuid32(id));
}

const char* StreamManager::GetFileName(std::uint32_t handle) const {
  const Stream* s = StreamFromHandle(handle);
  return s != nullptr ? s->m_fileName.c_str() : nullptr;
}

const StreamFile* StreamManager::Lookup(guid32_t id) const {
  for (std::uint32_t i = 0; i < m_tocArr.m_size; ++i) {
    if (const StreamFile* f = m_tocArr.m_arr[i]->Lookup(id)) return f;
  }
  return nullptr;
}

StreamFile* StreamManager::LookupMutable(guid32_t id) {
  for (std::uint32_t i = 0; i < m_tocArr.m_size; ++i) {
    if (StreamFile* f = m_tocArr.m_arr[i]->Lookup(id)) return f;
  }
  return nullptr;
}

StreamFile* StreamManager::LookupByName_PainfulWalk(const char* name) {
  if (name == nullptr) return nullptr;
  for (std::uint32_t i = 0; i < m_tocArr.m_size; ++i) {
    if (StreamFile* f = m_tocArr.m_arr[i]->LookupByName(name)) return f;
  }
  return nullptr;
}

StreamTOC* StreamManager::GetStreamTOC(guid32_t id) const {
  for (std::uint32_t i = 0; i < m_tocArr.m_size; ++i) {
    if (m_tocArr.m_arr[i]->Lookup(id) != nullptr) return m_tocArr.m_arr[i];
  }
  return nullptr;
}

// Finds the table that holds this very record, by address and not by id. A StreamFile embedded in
// a stream's header belongs to no table and gives null.
StreamTOC* StreamManager::GetTOC(const StreamFile* file) const {
  if (file == nullptr) return nullptr;
  for (std::uint32_t i = 0; i < m_tocArr.m_size; ++i) {
    if (m_tocArr.m_arr[i]->Contains(file)) return m_tocArr.m_arr[i];
  }
  return nullptr;
}

const char* StreamManager::GetStreamLeafName(guid32_t id) const {
  const StreamFile* f = Lookup(id);
  return f != nullptr ? f->GetFileName() : nullptr;
}

bool StreamManager::GetStreamGUID_PainfulWalk(guid32_t& out, const char* name) {
  // Set first, so a failed lookup leaves kNoGuid in the output and not the caller's old value.
  out = guid32_t(Stream::kNoGuid);
  const StreamFile* f = LookupByName_PainfulWalk(name);
  if (f == nullptr) return false;
  out = f->GetGUID();
  return true;
}

// A stream that no table lists counts as enabled, so files loaded by path are not held back.
bool StreamManager::IsLoadEnabled(guid32_t id) const {
  const StreamFile* f = Lookup(id);
  return f == nullptr || f->IsLoadEnabled();
}

bool StreamManager::ForceLoadEnable(guid32_t id, bool on) {
  StreamFile* f = LookupMutable(id);
  if (f == nullptr) return false;
  f->ForceLoadEnable(on);
  return true;
}

bool StreamManager::ReleaseForceLoadEnable(guid32_t id, bool on) {
  StreamFile* f = LookupMutable(id);
  if (f == nullptr) return false;
  f->ReleaseForceLoadEnable(on);
  return true;
}

const char* StreamManager::GetDownloadPrefix(std::uint32_t index) const {
  return index < m_DownloadPrefixArr.Size() ? m_DownloadPrefixArr[index].c_str() : "";
}

// Falls back to the StreamFile inside the loaded header when no table knows the id. The iterator
// keeps bare pointers, so it must not be used after that header slot is freed or the table is
// unregistered.
StreamHierarchyIterator StreamManager::HierarchyIter(std::uint32_t handle) const {
  const Stream* s = StreamFromHandle(handle);
  if (s == nullptr) return StreamHierarchyIterator();
  const StreamFile* f = Lookup(s->m_guid);
  if (f == nullptr && s->m_pHeader != nullptr) f = reinterpret_cast<const StreamHeader*>(s->m_pHeader)->pStreamFile.get();
  return StreamHierarchyIterator(f);
}

StreamHierarchyIterator StreamManager::HierarchyIter(guid32_t id) const { return StreamHierarchyIterator(Lookup(id)); }

// --- tables of contents ---

StreamTOC* StreamManager::RegisterTOC(void* data, std::size_t size) {
  char error[160];
  StreamTOC* toc = StreamTOC::InplaceFixup(data, size, error, sizeof error);
  if (toc == nullptr) {
    ReportChannel().Print("StreamManager: table of contents rejected: %s\n", error);
    return nullptr;
  }
  if (!m_tocArr.Add(toc)) {
    ReportChannel().Print("StreamManager: table of contents refused; all %u places are taken\n", kMaxTOCs);
    return nullptr;
  }
  return toc;
}

void StreamManager::UnregisterTOC(const StreamTOC* toc) {
  const int at = m_tocArr.Find(const_cast<StreamTOC*>(toc));
  if (at < 0) return;
  // Removed before the listeners are told, so a lookup made from a listener no longer reaches this
  // table.
  m_tocArr.Delete(static_cast<unsigned int>(at));
  // A listener may remove itself (or another) while it is told.
  IStreamTOCListener* told[kMaxTOCListeners];
  // The listeners are copied first because a removal during the loop would shift the live array.
  // Before each call the live array is searched again, so one removed meanwhile is not called, and
  // one added meanwhile is not told about this table.
  const std::uint32_t n = m_tocListeners.m_size;
  for (std::uint32_t i = 0; i < n; ++i) told[i] = m_tocListeners.m_arr[i];
  for (std::uint32_t i = 0; i < n; ++i) {
    if (m_tocListeners.Find(told[i]) >= 0) told[i]->TOCUnregistered(toc);
  }
}

bool StreamManager::AddTOCListener(IStreamTOCListener* listener) {
  if (listener == nullptr) return false;
  // A listener already held counts as success and is not stored twice, so a single removal is
  // enough.
  if (m_tocListeners.Find(listener) >= 0) return true;
  if (m_tocListeners.Add(listener)) return true;
  ReportChannel().Print("StreamManager: table-of-contents listener refused; all %u places are taken\n",
                        kMaxTOCListeners);
  return false;
}

void StreamManager::RemoveTOCListener(IStreamTOCListener* listener) {
  const int at = m_tocListeners.Find(listener);
  if (at >= 0) m_tocListeners.Delete(static_cast<unsigned int>(at));
}

// Turns a resource in a section into a registered table of contents. Each failure after the data
// is bound releases it again before null is returned; on success the data stays bound, because the
// table lives in it.
void* StreamManager::LoadResource(CResourceLoadInfo& info) {
  void* data = info.BindResourceData(nullptr, kTocTags, 0);
  if (data == nullptr) {
    ReportChannel().Print("StreamManager: no memory for a table of contents of %u bytes\n", info.m_dataSize);
    return nullptr;
  }
  if (reinterpret_cast<std::uintptr_t>(data) % 4 != 0) {
    ReportChannel().Print("StreamManager: table of contents is not 4-byte aligned in its section\n");
    info.ReleaseResourceData();
    return nullptr;
  }
  // Tested ahead of RegisterTOC so that a table with no place left is turned away before the
  // in-place fixup runs on its data.
  if (m_tocArr.m_size >= kMaxTOCs) {
    ReportChannel().Print("StreamManager: table of contents refused; all %u places are taken\n", kMaxTOCs);
    info.ReleaseResourceData();
    return nullptr;
  }
  StreamTOC* toc = RegisterTOC(data, info.m_dataSize);
  if (toc == nullptr) {
    info.ReleaseResourceData();
    return nullptr;
  }
  return toc;
}

void StreamManager::UnloadResource(CResourceUnloadInfo& info) { UnregisterTOC(static_cast<const StreamTOC*>(info.m_pData)); }

// --- loading entry points ---

bool StreamManager::BuildFileName(const StreamFile* file, char* out, std::size_t size) const {
  const StreamTOC* toc = GetTOC(file);
  const char* root = toc != nullptr ? toc->GetStreamRoot() : "";
  int n;
  if (file->IsDownloadedContent()) {
    n = std::snprintf(out, size, "%s%s\\%s%s", GetDownloadPrefix(file->GetDownloadedContentIndex()), root,
                      file->GetFileName(), ".str");
  } else {
    n = std::snprintf(out, size, "%s\\%s%s", root, file->GetFileName(), ".str");
  }
  // snprintf returns the length it needed without the terminator, so a result equal to the size is
  // already cut. "R\ab.str" has 8 characters and is refused by a buffer of 8, since a shortened
  // path would name another file.
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    ReportChannel().Print("StreamManager: file name of stream 0x%08X does not fit %s bytes; not loaded\n",
                          file->GetGUID().m_data, KZ::Core::Debug::DecimalText(size).c_str());
    if (size > 0) out[0] = '\0';
    return false;
  }
  return true;
}

// Resolves a file name in one of two ways. With hierarchy set, the file's own header is read at
// once to find its ancestors; otherwise the tables of contents decide, and a file they do not list
// is loaded by its path. 0 means nothing was queued or found.
std::uint32_t StreamManager::Load(const char* fileName, float priority, std::uint32_t flags, bool hierarchy,
                                  guid32_t* pGuid, const char* prefix) {
  if (fileName == nullptr || fileName[0] == '\0' || String::Stristr(fileName, "GlobalFolder.str") != nullptr) return 0;

  if (hierarchy) {
    char safe[kSafeFileNameSize];
    if (SarnFileSystem::GetBigFileSafeFilename(safe, sizeof safe, fileName) == nullptr) return 0;
    ZtFile* file = ZtFSManagerFOpen(safe, ZTFS_OPEN_READ, nullptr, nullptr);
    if (file == nullptr) return 0;
    // Borrows a header slot as the read buffer, so this load also fails while the slots are all in
    // use by streams.
    std::uint8_t* header = AllocHeader();
    if (header == nullptr) {
      ZwFclose(file);
      return 0;
    }
    std::uint32_t handle = 0;
    const std::uint32_t got = ZwFread(header, 1, kHeaderSize, file);
    if (got == kHeaderSize && FirstWord(header + 12) != 0) {
      char error[160];
      if (FixupStreamHeader(header, error, sizeof error) == StreamHeaderCheck::Ok) {
        // The StreamFile passed here lies inside the borrowed slot. LoadHierarchy has to be
        // finished with it before the marker below gives the slot away.
        handle = LoadHierarchy(reinterpret_cast<StreamHeader*>(header)->pStreamFile.get(), priority,
                               NAMES_PARENT_RELATIVE, flags);
      } else {
        ReportChannel().Print("StreamManager: header of \"%s\" rejected: %s\n", fileName, error);
      }
    }
    KZ::Endian::big_put(header, kHeaderFreeMarker, 4);
    ZwFclose(file);
    return handle;
  }

  String name(fileName);
  name.fix_file_path();
  name.strip_extension();
  // Table names carry no extension, hence the strip above. On a hit, the id and path come from the
  // table and pGuid and prefix are not used.
  if (const StreamFile* file = LookupByName_PainfulWalk(name.c_str())) {
    char full[kFileNameSize];
    if (!BuildFileName(file, full, sizeof full)) return 0;
    return LoadStream(file->GetGUID(), full, priority, flags);
  }

  name.append(".str");
  String full;
  guid32_t id;
  // The caller's id is taken only together with a prefix; if either is missing, the id is derived
  // from the path, so the same path gives the same id next time.
  if (pGuid != nullptr && prefix != nullptr) {
    full.format("%s%s", prefix, name.c_str());
    id = *pGuid;
  } else {
    full = name;
    guid128_t path;
    path.FromPath(full.c_str());
    id = Common::ToGuid32(path);
  }
  // Returns a stream already held under this name without touching its priority, unlike the paths
  // through LoadStream, which apply the new one.
  if (const std::uint32_t existing = GetStreamHandle(full.c_str())) return existing;
  return LoadStream(id, full.c_str(), priority, flags);
}

std::uint32_t StreamManager::Load(guid32_t id, float priority, std::uint32_t flags) {
  const StreamFile* file = Lookup(id);
  if (file == nullptr) return 0;
  char full[kFileNameSize];
  if (!BuildFileName(file, full, sizeof full)) return 0;
  return LoadStream(id, full, priority, flags);
}

// Collects the file and its ancestors breadth first, then loads them from the back of the array so
// that ancestors are queued ahead of the streams that depend on them. The result is the handle of
// the file itself, which is loaded last.
std::uint32_t StreamManager::LoadHierarchy(const StreamFile* file, float priority, HierarchyNaming naming,
                                           std::uint32_t flags) {
  if (file == nullptr) return 0;
  struct Entry {
    const StreamFile* file;
    String name;
  };
  Entry entries[kMaxHierarchyEntries];
  std::uint32_t count = 1;
  entries[0].file = file;
  entries[0].name = file->GetFileName();
  entries[0].name.append(".str");
  bool full = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const StreamFile* current = entries[i].file;
    // Runs backwards so that parent 0 ends up furthest back and loads first. A file A with parents
    // P0 and P1 gives the entries A, P1, P0.
    for (std::uint32_t p = current->GetNumParents(); p-- > 0;) {
      const StreamFile* parent = current->GetParent(p);
      if (parent == nullptr) continue;
      if (count == kMaxHierarchyEntries) {
        full = true;
        break;
      }
      Entry& e = entries[count++];
      e.file = parent;
      if (naming == NAMES_INSTALL_RELATIVE) {
        e.name = parent->GetFileName();
      } else if (naming == NAMES_PARENT_RELATIVE) {
        // A parent's name is relative to the directory of the entry that named it. At the top
        // level that directory is empty, and the trim removes the leading backslash the format
        // then leaves.
        const String dir = entries[i].name.get_parent_dir();
        e.name.format("%s\\%s", dir.c_str(), parent->GetFileName());
        e.name.fix_file_path();
        e.name.trim('\\');
      } else {
        e.name.clear();
      }
      e.name.append(".str");
    }
  }
  if (full) {
    ReportChannel().Print("StreamManager: hierarchy of stream 0x%08X has more than %u entries; the rest is not loaded\n",
                          file->GetGUID().m_data, kMaxHierarchyEntries);
  }
  std::uint32_t result = 0;
  for (std::uint32_t i = count; i-- > 0;) {
    // The index raises the priority of ancestors. With priority 10 and the entries A, P1, P0, the
    // queue gets P0 at 12, P1 at 11 and A at 10.
    result = LoadStream(entries[i].file->GetGUID(), entries[i].name.c_str(), priority + static_cast<float>(i), flags);
    // An ancestor that cannot be loaded, for example one that is load-disabled, stops the walk, so
    // its dependents are not loaded without it. Ancestors queued before that stay queued.
    if (result == 0) break;
  }
  return result;
}

// The common end of the load paths: reuses a stream already held, or makes a record, gives it a
// handle and queues it, then loads the companions its table entry asks for. No file is opened
// here; TickLoad does that later.
std::uint32_t StreamManager::LoadStream(guid32_t id, const char* fileName, float priority, std::uint32_t flags) {
  // An id of 0 cannot tell streams apart, so the name is used then. Unloading streams do not
  // count, which allows a second record with the same id; TickLoad holds it back until the old one
  // is gone.
  Stream* existing = id.m_data == 0 ? FindStreamByName(fileName, false) : FindStreamById(id, false);
  if (existing != nullptr) {
    const std::uint32_t handle = existing->m_hStream;
    ChangeStreamPriority(handle, priority);
    return handle;
  }
  const StreamFile* file = Lookup(id);
  if (file != nullptr && !file->IsLoadEnabled()) return 0;
  Stream* s = m_streamPool.New();
  if (s == nullptr) {
    ReportChannel().Print("StreamManager: no memory for a stream record; \"%s\" not loaded\n",
                          fileName != nullptr ? fileName : "");
    return 0;
  }
  s->m_fileName = fileName != nullptr ? fileName : "";
  s->m_guid = id;
  s->m_priority = priority;
  // Incremented before use, so the count starts handles above 0, the value that means no stream.
  s->m_hStream = ++m_streamHandleCount;
  const std::uint32_t handle = s->m_hStream;
  m_handleToStreamHash.Add(handle, s);
  EnQueue(s);
  if (file != nullptr) {
    // Guards against companions that name each other. If A asks for B and B asks for A, the inner
    // load finds A already queued and calls ChangeStreamPriority, which returns at once because of
    // this flag.
    s->m_visiting |= Stream::kVisitPriority;
    for (std::uint32_t i = 0; i < file->GetNumForceLoad(); ++i) {
      if (const StreamFile* companion = file->GetForceLoad(i)) Load(companion->GetGUID(), priority, flags);
    }
    // Looked up again by handle, because the nested loads may have changed which streams exist.
    if (Stream* again = StreamFromHandle(handle)) again->m_visiting &= static_cast<std::uint8_t>(~Stream::kVisitPriority);
  }
  SyncTick();
  return handle;
}

// Passes the new priority on to children and companions, but changes the stream's own place only
// while it waits in the queue. An unknown handle is ignored.
void StreamManager::ChangeStreamPriority(std::uint32_t handle, float priority) {
  Stream* s = StreamFromHandle(handle);
  if (s == nullptr || (s->m_visiting & Stream::kVisitPriority) != 0) return;
  // Children and companions may lead back here; each stream changes once per call.
  s->m_visiting |= Stream::kVisitPriority;
  for (std::uint32_t i = 0; i < s->m_children.m_size; ++i) {
    Stream* child = StreamFromHandle(s->m_children.m_arr[i]);
    // A relative priority of -1 means the child does not follow its parent. Otherwise it scales:
    // with priority 10 and a relative priority of 0.5 the child gets 5.
    if (child != nullptr && child->m_relativePriority != -1.0f) {
      ChangeStreamPriority(child->m_hStream, priority * child->m_relativePriority);
    }
  }
  if (s->m_status == STREAM_STATUS_QUEUED) SetPriority(s, priority);
  if (const StreamFile* file = Lookup(s->m_guid)) {
    for (std::uint32_t i = 0; i < file->GetNumForceLoad(); ++i) {
      // For a companion already held this ends in another priority change. One that is no longer
      // held is loaded anew, so a priority change can add streams to the queue.
      if (const StreamFile* companion = file->GetForceLoad(i)) Load(companion->GetGUID(), priority, 0);
    }
  }
  if (Stream* again = StreamFromHandle(handle)) again->m_visiting &= static_cast<std::uint8_t>(~Stream::kVisitPriority);
}

void StreamManager::SetPriority(Stream* stream, float priority) {
  // An unchanged priority returns early, because queuing the stream again would put it behind
  // others of equal priority.
  if (stream == nullptr || stream->m_list != Stream::LIST_QUEUE || stream->m_priority == priority) return;
  DeQueue(stream);
  stream->m_priority = priority;
  EnQueue(stream);
}

// --- section memory and headers ---

std::uint8_t* StreamManager::AllocHeader() {
  if (m_headerArr == nullptr) return nullptr;
  for (std::uint32_t i = 0; i < kNumHeaders; ++i) {
    std::uint8_t* h = m_headerArr + i * kHeaderSize;
    if (FirstWord(h) == kHeaderFreeMarker) {
      // Taken: anything but the marker in the first word.
      KZ::Endian::big_put(h, 0, 4);
      return h;
    }
  }
  return nullptr;
}

std::uint32_t StreamManager::GetNumFreeHeaders() const {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; m_headerArr != nullptr && i < kNumHeaders; ++i) {
    if (FirstWord(m_headerArr + i * kHeaderSize) == kHeaderFreeMarker) ++n;
  }
  return n;
}

// Puts the marker back and forgets the slot. Pointers into the header, such as the embedded
// StreamFile, are invalid from here on because another stream may take the slot.
void StreamManager::FreeHeader(Stream* stream) {
  if (stream->m_pHeader == nullptr) return;
  KZ::Endian::big_put(stream->m_pHeader, kHeaderFreeMarker, 4);
  stream->m_pHeader = nullptr;
}

// Gets the block and its record, then appends the record to the stream's section list. On failure
// nothing is attached and the memory total is unchanged, but sections added by earlier calls
// remain for the caller to clean up.
bool StreamManager::AllocSection(Stream* stream, KZ::Allocator::IAllocator* allocator, std::uint32_t allocSize,
                                 std::uint32_t dataSize, std::uint32_t index, StreamingMemoryModel model) {
  // A policy without an allocator loses its own memory model as well: allocator and model are
  // replaced as a pair.
  if (allocator == nullptr) {
    allocator = m_DefaultAllocator;
    model = m_defaultModel;
  }
  if (allocator == nullptr) return false;
  // An empty section still gets a block, so that its record always owns one.
  const std::uint32_t size = allocSize != 0 ? allocSize : kSectionAlignment;
  void* memory = allocator->Alloc(size, kSectionTags);
  if (memory == nullptr) {
    ReportChannel().Print("StreamManager: no memory for section %u (%u bytes) of \"%s\"\n", index, size,
                          stream->m_fileName.c_str());
    return false;
  }
  StreamSectionRT* rt = m_sectionPool.New();
  if (rt == nullptr) {
    // Without a record nobody would own the block, so it goes back at once. The counters below are
    // touched only after both allocations succeed.
    allocator->Free(memory, size);
    ReportChannel().Print("StreamManager: no memory for a section record of \"%s\"\n", stream->m_fileName.c_str());
    return false;
  }
  m_AllocatedMemory += size;
  if (m_AllocatedMemory > m_AllocatedMemoryPeak) m_AllocatedMemoryPeak = m_AllocatedMemory;
  allocator->AddRef();
  rt->pBuffer = static_cast<std::uint8_t*>(memory);
  rt->pAllocator = allocator;
  rt->allocSize = size;
  rt->dataSize = dataSize;
  rt->nSectionIdx = static_cast<std::uint8_t>(index);
  rt->memModel = static_cast<std::uint8_t>(model);
  // Walks to the last link so that records keep the order of the calls. ReadSection and ProcessToc
  // rely on the list being in section order.
  StreamSectionRT** link = &stream->m_pSectionList;
  while (*link != nullptr) link = &(*link)->pNext;
  *link = rt;
  return true;
}

// Returns the block but keeps the record in its list. Both pointers are cleared, so a second call
// returns early and does not subtract the size from the total twice.
void StreamManager::FreeSectionMemory(StreamSectionRT* section) {
  if (section->pBuffer == nullptr && section->pStreamSectionBuffer == nullptr) return;
  m_AllocatedMemory -= section->allocSize;
  // When pStreamSectionBuffer is set it is the block to free, and pBuffer is not freed separately.
  void* block = section->pStreamSectionBuffer != nullptr ? section->pStreamSectionBuffer : section->pBuffer;
  if (section->pAllocator != nullptr) section->pAllocator->Free(block, section->allocSize);
  section->pBuffer = nullptr;
  section->pStreamSectionBuffer = nullptr;
  section->dataSize = 0;
}

// Reserves section memory before the file is opened, using the sizes in the table. A stream that
// no table lists returns true with nothing reserved, and ProcessToc allocates from the file's
// header instead.
bool StreamManager::AllocSectionsFromTOC(Stream* stream) {
  const StreamFile* file = Lookup(stream->m_guid);
  const StreamTOC* toc = GetTOC(file);
  if (file == nullptr || toc == nullptr) return true;
  for (std::uint32_t i = 0; i < file->GetNumSections(); ++i) {
    StreamingMemoryModel model = STREAMING_MODEL_BOGUS;
    KZ::Allocator::IAllocator* alloc =
        GetAllocatorFromMemPolicy(toc->GetMemPolicy(file->GetSectionMemPolicyIndex(i)), model);
    // The data size is passed as 0 because the table does not supply it here; ProcessToc fills it
    // in from the header. On failure the flag below stays unset and the caller cancels the stream.
    if (!AllocSection(stream, alloc, file->GetSectionAllocSize(i), 0, i, model)) return false;
  }
  stream->m_streamFlags |= Stream::kFlagSectionsPreallocated;
  return true;
}

// --- the load tick ---

void StreamManager::TickLoad() {
  for (;;) {
    bool finished = false;
    if (m_pLoadingStream == nullptr && m_activeList.ComputeSize() < kMaxActiveStreams && m_loadQueue.mpHead != nullptr) {
      Stream* head = m_loadQueue.mpHead;
      bool unloading = false;
      // A head whose id is still in the unload list waits until the old stream has gone. The
      // streams behind it wait too, since only the head can start.
      for (Stream* u = m_unloadList.mpHead; u != nullptr; u = DoubleInternalLinkedList<Stream>::Next(u)) {
        if (u->m_guid == head->m_guid) unloading = true;
      }
      if (!unloading && !StartLoadingStream()) continue;
    }

    Stream* s = m_pLoadingStream;
    // While the file is being closed for a cancelled load the stream is left alone until a later
    // tick.
    if (s == nullptr || s->m_bClosingFile.load()) return;
    LockLoadEventMutex();
    if (s->m_status == STREAM_STATUS_LOADING) {
      switch (s->GetLoadState()) {
        case STATE_CLOSED:
          // With no free slot the state stays closed and the next tick tries again, so a shortage
          // delays the load instead of failing it.
          if (std::uint8_t* header = AllocHeader()) {
            s->m_pHeader = header;
            // Set before the open is issued, because the callback reads the state and may run
            // before OpenFile returns.
            s->SetLoadState(STATE_OPENING);
            OpenFile(s);
          }
          break;
        case STATE_READ_TOC_COMPLETE:
          if (!ProcessToc(s)) s->m_status = STREAM_STATUS_FAILED;
          break;
        case STATE_COMPLETE:
          s->m_status = STREAM_STATUS_LOADED;
          break;
        case STATE_ERROR:
          s->m_status = STREAM_STATUS_FAILED;
          break;
        // In the remaining states a file operation is in flight, and its callback makes the next
        // move.
        default:
          break;
      }
    }
    UnlockLoadEventMutex();
    if (s->m_status == STREAM_STATUS_LOADED) {
      s->m_postLoadDispatchLatencyTimer = OSGetTick();
      // Dispatch can already be running while later sections load. This records which section it
      // had reached when the load ended, or 0 if none was current.
      if (m_dispatch.pStream == s) {
        s->m_SectionIndexAtLoadEnd = m_dispatch.pSectionRT != nullptr ? m_dispatch.pSectionRT->nSectionIdx : 0;
      }
      // The stream stays in the active list for dispatch; only the loading place becomes free.
      m_pLoadingStream = nullptr;
      finished = true;
    } else if (s->m_status != STREAM_STATUS_LOADING) {
      ReportChannel().Print("StreamManager: \"%s\" failed to load (%s)\n", s->m_fileName.c_str(),
                            GetStreamErrorName(s->m_error));
      Cancel(s);
      // The loop goes on only if Cancel has given up the loading place; otherwise a later tick
      // continues with the same stream.
      finished = m_pLoadingStream == nullptr;
    }
    if (!finished) return;
  }
}

// Makes the queue's head the loading stream. False when it could not start
// (it was cancelled); the caller then tries the next one.
bool StreamManager::StartLoadingStream() {
  LockLoadEventMutex();
  Stream* s = m_loadQueue.RemoveFront();
  s->m_list = Stream::LIST_NONE;
  s->m_status = STREAM_STATUS_INVALID;
  UnlockLoadEventMutex();
  m_pLoadingStream = s;
  const StreamFile* file = Lookup(s->m_guid);
  if (file != nullptr && file->GetNumSections() > 0 && file->HasSectionInfo() && !AllocSectionsFromTOC(s)) {
    m_pLoadingStream = nullptr;
    Cancel(s);
    return false;
  }
  s->m_status = STREAM_STATUS_LOADING;
  s->SetLoadState(STATE_CLOSED);
  ListAppend(s, Stream::LIST_ACTIVE);
  PostToMessage(s, iMsgStreamBeginLoad, STREAM_EV_BEGIN_LOAD, true);
  return true;
}

// --- the file ---

void StreamManager::OpenFile(Stream* stream) {
  char path[SarnFileSystem::kCorePathSize];
  if (!SarnFileSystem::MakeCorePath(path, sizeof path, stream->m_fileName.c_str())) {
    stream->m_error = ERROR_FILE_OPEN_FAILED;
    stream->SetLoadState(STATE_ERROR);
    return;
  }
  stream->m_file.m_fileOp.Open(path, kOpenFlags, &StreamManager::FileCallback, stream, kFilePriority);
}

void StreamManager::CloseFile(Stream* stream) {
  // The state changes before the request is issued, because the completion is told apart by it:
  // the same callback serves open, read and close.
  stream->SetLoadState(STATE_CLOSING);
  stream->m_file.m_fileOp.Close(stream->m_file.m_hFile, &StreamManager::FileCallback, stream, kFilePriority);
}

// Only records the error. The status changes later, when TickLoad sees the error state, so this
// can be called from the file worker.
void StreamManager::FailLoad(Stream* stream, StreamError error) {
  stream->m_error = error;
  stream->SetLoadState(STATE_ERROR);
}

// Checks the header, makes sure every section has memory and starts the first read. It runs on the
// main thread from TickLoad, or on the file worker when the sections were preallocated, under the
// load-event mutex in both cases. On the worker the result is ignored, because the error state
// already carries a failure.
bool StreamManager::ProcessToc(Stream* stream) {
  char error[160];
  const StreamHeaderCheck check = FixupStreamHeader(stream->m_pHeader, error, sizeof error);
  if (check != StreamHeaderCheck::Ok) {
    ReportChannel().Print("StreamManager: header of \"%s\" rejected: %s\n", stream->m_fileName.c_str(), error);
    FailLoad(stream, check == StreamHeaderCheck::BadMagic     ? ERROR_MAGIC_NUMBER_MISMATCH
                     : check == StreamHeaderCheck::BadVersion ? ERROR_BAD_VERSION
                                                              : ERROR_BAD_STREAM_DATA);
    return false;
  }
  const StreamHeader* header = reinterpret_cast<const StreamHeader*>(stream->m_pHeader);
  // Nothing to read, so the file is closed straight away and the stream counts as loaded once the
  // close completes.
  if (header->nSections == 0) {
    CloseFile(stream);
    return true;
  }
  // (Written only when it differs: the worker may run this while the main thread reads the id.)
  if (const StreamFile* embedded = header->pStreamFile.get()) {
    // The id inside the file replaces the one the stream was queued under, such as an id derived
    // from its path. Later lookups by id must use the embedded one.
    if (embedded->GetGUID() != stream->m_guid) stream->m_guid = embedded->GetGUID();
  }
  if ((stream->m_streamFlags & Stream::kFlagSectionsPreallocated) != 0) {
    std::uint32_t i = 0;
    for (StreamSectionRT* rt = stream->m_pSectionList; rt != nullptr && i < header->nSections; rt = rt->pNext, ++i) {
      // The end of the read is summed in 64 bits below, because 32 bits could wrap. Offset
      // 0xFFFFFFF0 plus size 0x20 would come out as 0x10 and seem to fit a small block.
      const StreamSection* sec = header->GetSection(i);
      // The memory came from the table of contents: the file's section must fit it.
      if (std::uint64_t{sec->readOffset} + sec->readSize > rt->allocSize || sec->dataSize > rt->allocSize) {
        ReportChannel().Print("StreamManager: section %u of \"%s\" does not fit the %u bytes its table gives it\n", i,
                              stream->m_fileName.c_str(), rt->allocSize);
        FailLoad(stream, ERROR_BAD_STREAM_DATA);
        return false;
      }
      rt->dataSize = sec->dataSize;
    }
    if (i < header->nSections) {
      // The file has sections the table of contents gave no memory for.
      ReportChannel().Print("StreamManager: \"%s\" has %u sections, its table of contents %u\n",
                            stream->m_fileName.c_str(), header->nSections, i);
      FailLoad(stream, ERROR_BAD_STREAM_DATA);
      return false;
    }
    // Memory the table gave for sections the file does not have is never read
    // and never dispatched.
    for (StreamSectionRT* rt = stream->m_pSectionList; rt != nullptr; rt = rt->pNext) {
      if (rt->nSectionIdx < header->nSections) continue;
      rt->bDispatched = true;
      rt->bLoaded.store(true, std::memory_order_release);
    }
  } else {
    // Without a preallocation the header supplies the policy and sizes. Sections allocated before
    // a failure stay in the stream's list until it is cancelled.
    for (std::uint32_t i = 0; i < header->nSections; ++i) {
      const StreamSection* sec = header->GetSection(i);
      StreamingMemoryModel model = STREAMING_MODEL_BOGUS;
      KZ::Allocator::IAllocator* alloc = GetAllocatorFromMemPolicy(sec->memPolicyID, model);
      if (!AllocSection(stream, alloc, sec->allocSize, sec->dataSize, i, model)) {
        FailLoad(stream, ERROR_NONE);
        return false;
      }
    }
  }
  stream->m_pCurSectionRT = stream->m_pSectionList;
  ReadSection(stream);
  return true;
}

// Starts the read of the current section and returns. Its completion moves m_pCurSectionRT on and
// calls this again, so the sections load as a chain that ends by closing the file when the list or
// the header's section count runs out.
void StreamManager::ReadSection(Stream* stream) {
  StreamSectionRT* rt = stream->m_pCurSectionRT;
  const StreamHeader* header = reinterpret_cast<const StreamHeader*>(stream->m_pHeader);
  if (rt == nullptr || rt->nSectionIdx >= header->nSections) {
    CloseFile(stream);
    return;
  }
  const StreamSection* sec = header->GetSection(rt->nSectionIdx);
  stream->SetLoadState(STATE_READING);
  // Sections follow each other in the file with no gaps, in header order. If the position is p and
  // the read sizes are 100 and 50, the reads start at p and p + 100. readOffset shifts the
  // destination in memory, not the place in the file.
  const std::uint32_t position = stream->m_file.m_position;
  stream->m_file.m_position += sec->readSize;
  const int priority =
      (stream->m_streamFlags & Stream::kFlagLowSectionPriority) != 0 ? kLowSectionReadPriority : kSectionReadPriority;
  stream->m_file.m_fileOp.Read(stream->m_file.m_hFile, rt->pBuffer + sec->readOffset, position, sec->readSize,
                               &StreamManager::FileCallback, stream, priority);
}

// The one callback for open, read and close. The stream comes back through the operation's
// context, so its record must stay allocated while an operation is pending.
void StreamManager::FileCallback(kfs::AsyncOp* op) {
  StreamManager* self = GetSingletonPtr();
  if (self == nullptr || op == nullptr) return;
  self->LockLoadEventMutex();
  self->OnFileOpComplete(static_cast<Stream*>(op->mContext));
  // Nothing of the stream is touched after this: the main thread may free it.
  self->UnlockLoadEventMutex();
}

// Runs on the file worker (or on the issuing thread when an operation fails
// at once), under the load-event mutex.
void StreamManager::OnFileOpComplete(Stream* stream) {
  kfs::AsyncOp& op = stream->m_file.m_fileOp;
  const int status = op.mStatus.load(std::memory_order_acquire);
  const StreamState state = stream->GetLoadState();
  if (status == kfs::OPSTATUS_COMPLETE) {
    if (op.mIsRead) m_bytesRead.fetch_add(op.mTotalBytes, std::memory_order_relaxed);
    const bool closing = stream->m_bClosingFile.load();
    switch (state) {
      case STATE_OPENING:
        stream->m_file.m_hFile = op.mFileHandle;
        stream->SetLoadState(STATE_OPEN);
        // A cancel that came during the open could not close a file without a handle, so it is
        // closed now that the handle is known.
        if (closing) {
          CloseFile(stream);
        } else {
          stream->SetLoadState(STATE_READING_TOC);
          const std::uint32_t position = stream->m_file.m_position;
          stream->m_file.m_position += kHeaderSize;
          op.Read(stream->m_file.m_hFile, stream->m_pHeader, position, kHeaderSize, &StreamManager::FileCallback,
                  stream, kFilePriority);
        }
        break;
      case STATE_READING_TOC:
        if (op.mTotalBytes != kHeaderSize) {
          // A file shorter than its header.
          FailLoad(stream, ERROR_FILE_OPERATION_FAILED);
        } else if (closing) {
          CloseFile(stream);
        } else if ((stream->m_streamFlags & Stream::kFlagSectionsPreallocated) != 0) {
          // The memory is already there, so the section reads can start from the worker without
          // waiting for a tick. In the other branch sections must still be allocated, which is
          // left to TickLoad.
          ProcessToc(stream);
        } else {
          stream->SetLoadState(STATE_READ_TOC_COMPLETE);
        }
        break;
      case STATE_READING: {
        const StreamHeader* header = reinterpret_cast<const StreamHeader*>(stream->m_pHeader);
        const StreamSection* sec = header->GetSection(stream->m_pCurSectionRT->nSectionIdx);
        if (op.mTotalBytes != sec->readSize) {
          // The file ended inside the section: its memory would hold bytes never read.
          FailLoad(stream, ERROR_FILE_OPERATION_FAILED);
        } else if (closing) {
          CloseFile(stream);
        } else {
          stream->SetLoadState(STATE_READ_COMPLETE);
          // Release order makes the bytes just read visible to a thread that sees the flag with an
          // acquire load. The flag is therefore set only after the size check, and a section cut
          // short is not offered for dispatch.
          stream->m_pCurSectionRT->bLoaded.store(true, std::memory_order_release);
          stream->m_pCurSectionRT = stream->m_pCurSectionRT->pNext;
          ReadSection(stream);
        }
        break;
      }
      case STATE_CLOSING:
        // Back to the start, so that a later open of this stream would read its header from the
        // beginning of the file.
        stream->m_file.m_position = 0;
        stream->m_file.m_hFile = nullptr;
        stream->SetLoadState(STATE_COMPLETE);
        break;
      default:
        FailLoad(stream, ERROR_BAD_LOAD_STATE);
        break;
    }
    return;
  }
  if (state == STATE_CLOSING) stream->m_file.m_hFile = nullptr;  // a failed close is not tried again
  if (status == kfs::OPSTATUS_CANCELLED || status == kfs::OPSTATUS_FAILED) {
    // Failure and cancellation are treated alike: a failure while opening is reported as an open
    // error, and one in a later state as a file operation error.
    FailLoad(stream, state == STATE_OPENING ? ERROR_FILE_OPEN_FAILED : ERROR_FILE_OPERATION_FAILED);
  } else {
    FailLoad(stream, ERROR_BAD_FILE_OP_STATUS);
  }
}

}  // namespace TULM::Framework
