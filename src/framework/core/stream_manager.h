#pragma once
// The stream manager: brings world stream files (".str") into memory and
// turns their sections into game data.
//
// Requested streams wait in a priority queue; at most one file is open and
// read at a time, through the core file library's asynchronous operations,
// into section memory taken from memory policies. Loaded sections are
// decompressed and their engine chunks handed to the chunk handlers (the
// dispatch, stream_dispatch.cpp) in the time the time slicer grants. Every
// step of a stream's life is announced by a stream message to the handlers
// linked to it and to the stream's own listeners.
//
// Everything runs on the main thread except the file-completion callback,
// which runs on the file device's worker and advances only the loading
// stream's file state, under the load-event mutex.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/array.h"
#include "foundation/guid.h"
#include "foundation/hash_table.h"
#include "foundation/intrusive_list.h"
#include "foundation/mem_pool.h"
#include "foundation/singleton.h"
#include "foundation/static_array.h"
#include "foundation/string.h"
#include "framework/core/event_handler.h"
#include "framework/core/msg.h"
#include "framework/core/resource_handler.h"
#include "framework/core/world_stream_format.h"
#include "platform/allocator/allocator.h"
#include "platform/compression/compressor.h"
#include "platform/filesys/async_op.h"

struct ZwStream;

namespace KZ::Core::Debug {
class Channel;
}
namespace KZ::Thread {
class Mutex;
}

namespace TULM::Framework {

using TULM::Common::guid128_t;
using TULM::Common::guid32_t;

// The priority callers load at unless they have a reason not to.
inline constexpr float STREAM_PRIORITY_DEFAULT = 0.0f;

enum StreamingMemoryModel : std::uint32_t {
  STREAMING_MODEL_INPLACE = 1,  // resources point into the section memory, kept until the stream unloads
  STREAMING_MODEL_COPIED = 2,   // handlers copy what they keep; the memory goes once the section is dispatched
  STREAMING_MODEL_BOGUS = 128,  // no policy found
};

enum StreamStatus : std::int32_t {
  STREAM_STATUS_INVALID = -1,
  STREAM_STATUS_QUEUED = 0,
  STREAM_STATUS_LOADING = 1,
  STREAM_STATUS_LOADED = 2,
  STREAM_STATUS_UNLOAD_QUEUE = 3,
  STREAM_STATUS_DISPATCHED = 4,
  STREAM_STATUS_UNLOADING = 5,
  STREAM_STATUS_FAILED = 6,
};

enum StreamState : std::int32_t {
  STATE_INVALID = -1,
  STATE_CLOSED = 0,
  STATE_OPENING = 1,
  STATE_OPEN = 2,
  STATE_READING_TOC = 3,
  STATE_READ_TOC_COMPLETE = 4,
  STATE_READING = 5,
  STATE_READ_COMPLETE = 6,
  STATE_CLOSING = 7,
  STATE_COMPLETE = 8,
  STATE_ERROR = 9,
};

enum StreamError : std::int32_t {
  ERROR_NONE = 0,
  ERROR_BAD_VERSION = 1,
  ERROR_FILE_OPEN_FAILED = 2,
  ERROR_MAGIC_NUMBER_MISMATCH = 3,
  ERROR_BAD_LOAD_STATE = 4,
  ERROR_FILE_OPERATION_FAILED = 5,
  ERROR_BAD_FILE_OP_STATUS = 6,
  ERROR_MAX = 7,
  // Beyond the table of names: a header whose section table or record tree
  // does not fit, a section that does not fit its memory, or section data that
  // cannot be decompressed.
  ERROR_BAD_STREAM_DATA = 8,
};
// Debug names of the errors up to ERROR_MAX.
const char* GetStreamErrorName(StreamError error);

// Stream events; also the bits of listener subscriptions (bit n selects the
// n-th stream message).
enum StreamEventID : std::uint32_t {
  STREAM_EV_INVALID = 0,
  STREAM_EV_BEGIN_LOAD = 1,
  STREAM_EV_LOAD_COMPLETE = 2,
  STREAM_EV_CANCEL = 4,
  STREAM_EV_BEGIN_UNLOAD = 8,
  STREAM_EV_UNLOADING = 16,
  STREAM_EV_UNLOAD_COMPLETE = 32,
  STREAM_EV_IDLE = 64,
  STREAM_EV_BEGIN_DISPATCH = 128,
  STREAM_EV_ALL_DISPATCHED = 256,
  STREAM_EV_ALL_MASK = 511,
};

// A listener's answer.
enum StreamEvStatus : std::uint32_t {
  STREAM_EV_STATUS_SUCCESS = 0,
  STREAM_EV_STATUS_INCOMPLETE = 1,  // not finished yet; ask again
  STREAM_EV_STATUS_FAIL = 2,
  STREAM_EV_STATUS_BLOCKED = 3,  // do not proceed now
};

class Stream;

// The payload of the stream messages (one inside each stream).
class StreamEvent : public IMsgData {
 public:
  void SetIncomplete() {
    if (m_status == STREAM_EV_STATUS_SUCCESS) m_status = STREAM_EV_STATUS_INCOMPLETE;
  }
  void Clear() {
    m_ID = STREAM_EV_INVALID;
    m_status = STREAM_EV_STATUS_SUCCESS;
    m_pStream = nullptr;
    m_evDispatchCount = 0;
  }
  // The handle of the event's stream, 0 when none.
  std::uint32_t GetStreamHandle() const;

  StreamEventID m_ID = STREAM_EV_INVALID;
  StreamEvStatus m_status = STREAM_EV_STATUS_SUCCESS;
  Stream* m_pStream = nullptr;
  std::uint32_t m_evDispatchCount = 0;
};

// The stream messages, registered by the manager's constructor in this order.
extern PXD::CEventId iMsgStreamBeginLoad;
extern PXD::CEventId iMsgStreamLoadComplete;
extern PXD::CEventId iMsgStreamCancel;
extern PXD::CEventId iMsgStreamBeginUnload;
extern PXD::CEventId iMsgStreamUnloading;
extern PXD::CEventId iMsgStreamUnloadComplete;
extern PXD::CEventId iMsgStreamIdle;
extern PXD::CEventId iMsgStreamBeginDispatch;
extern PXD::CEventId iMsgStreamAllDispatched;
extern PXD::CEventId iMsgVolatileStreamSectionPoll;
extern PXD::CEventId iMsgVolatileResourceUpdate;

// The file of a stream: the core operation in use, the offset of the next
// read and (host) the opened file.
struct KZFileInfo {
  KZ::Core::FileSys::AsyncOp m_fileOp;
  std::uint32_t m_position = 0;
  KZ::Core::FileSys::Handle* m_hFile = nullptr;
};

// One section's memory.
struct StreamSectionRT {
  StreamSectionRT* pNext = nullptr;
  std::uint8_t* pBuffer = nullptr;
  std::uint8_t* pStreamSectionBuffer = nullptr;  // freed instead of pBuffer when set
  KZ::Allocator::IAllocator* pAllocator = nullptr;  // referenced while held
  std::uint32_t allocSize = 0;
  std::uint32_t dataSize = 0;
  ZwStream* pZwStream = nullptr;
  std::uint8_t nSectionIdx = 0;
  bool bDispatched = false;
  std::atomic<bool> bLoaded{false};  // set by the file worker
  std::uint8_t memModel = STREAMING_MODEL_COPIED;
};

// One requested stream.
class Stream : public DoubleLinkedListNodeMixin<Stream> {
 public:
  // Flag bits of m_streamFlags.
  static constexpr std::uint16_t kFlagDispatchBegun = 0x02;
  static constexpr std::uint16_t kFlagSectionsPreallocated = 0x04;
  static constexpr std::uint16_t kFlagLocked = 0x08;
  static constexpr std::uint16_t kFlagLowSectionPriority = 0x10;
  static constexpr std::uint16_t kFlagDelayedDispatch = 0x20;

  static constexpr std::uint32_t kMaxParents = 4;
  static constexpr std::uint32_t kMaxChildren = 29;
  static constexpr std::uint32_t kChildMaskNoticeDisabled = 1u << 30;
  static constexpr std::uint32_t kChildMaskNoticeSent = 1u << 31;
  static constexpr std::uint32_t kChildMaskPending = (1u << kMaxChildren) - 1u;
  static constexpr std::uint32_t kNoGuid = 0xBADBADBA;
  // Bits of m_visiting: operations that follow children and companions mark
  // the streams they are working on, so that links leading back end there.
  static constexpr std::uint8_t kVisitPriority = 0x01;
  static constexpr std::uint8_t kVisitCancel = 0x02;
  static constexpr std::uint8_t kVisitUnload = 0x04;

  // One entry of the listener table.
  struct StreamEventHandler {
    std::uint16_t iNextLink;
    std::uint16_t bmEvMask;
    PXD::CEventHandler* pEventHandler;
  };
  static constexpr std::uint16_t kNumEventHandlers = 512;
  static constexpr std::uint16_t kNoEventHandler = 0xFFFF;
  // Links every entry into the free list.
  static void InitEventHandlerTable();
  static StreamEventHandler s_eventHandlers[kNumEventHandlers];
  static std::uint16_t s_freeEventHandler;

  // Which of the manager's lists holds the stream (host bookkeeping).
  enum ListId : std::uint8_t { LIST_NONE, LIST_QUEUE, LIST_ACTIVE, LIST_DISPATCHED, LIST_UNLOAD };

  // n rounded up to a multiple of 32, the read alignment of the file system.
  static std::uint32_t GetAlignSize(std::uint32_t n) { return (n + 31u) & ~31u; }

  Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  StreamState GetLoadState() const { return m_loadState.load(std::memory_order_acquire); }
  void SetLoadState(StreamState state) { m_loadState.store(state, std::memory_order_release); }
  std::uint32_t GetNumSections() const;

  String m_fileName;
  KZFileInfo m_file;
  std::uint32_t m_hStream = 0;
  StreamStatus m_status = STREAM_STATUS_INVALID;
  std::uint8_t* m_pHeader = nullptr;
  guid32_t m_guid{kNoGuid};
  StreamEvent m_evData;
  float m_priority = 0.0f;
  float m_relativePriority = 1.0f;
  std::atomic<StreamState> m_loadState{STATE_INVALID};
  // Bits 1-5; the file worker reads bits 2 and 4 while the main thread sets others.
  std::atomic<std::uint16_t> m_streamFlags{0};
  std::uint16_t m_iEventHandler = kNoEventHandler;
  StreamSectionRT* m_pSectionList = nullptr;
  StreamSectionRT* m_pCurSectionRT = nullptr;
  std::uint32_t m_postLoadDispatchLatencyTimer = 0;
  std::uint32_t m_childDispatchMask = 0;
  StaticArray<std::uint32_t, kMaxParents> m_parents;
  StaticArray<std::uint32_t, kMaxChildren> m_children;
  std::atomic<StreamError> m_error{ERROR_NONE};  // the file worker sets it
  std::atomic<bool> m_bClosingFile{false};
  std::uint8_t m_SectionIndexAtLoadEnd = 0;
  ListId m_list = LIST_NONE;
  std::uint8_t m_visiting = 0;
};

// Depth-first walk over a stream's record tree (the last parent first).
class StreamHierarchyIterator {
 public:
  static constexpr std::uint32_t kMaxDepth = WorldStreamFormat::kMaxHierarchyDepth;

  StreamHierarchyIterator() = default;
  explicit StreamHierarchyIterator(const StreamFile* top);

  StreamHierarchyIterator& operator++();
  // The handle of the loaded stream of the top record (0 when none).
  std::uint32_t operator*() const;
  const StreamFile* GetStreamFile() const { return m_height > 0 ? m_stack[m_height - 1] : nullptr; }
  std::uint32_t GetHeight() const { return m_height; }
  bool operator==(const StreamHierarchyIterator& other) const;
  bool operator!=(const StreamHierarchyIterator& other) const { return !(*this == other); }

 private:
  void Push(const StreamFile* file);

  const StreamFile* m_stack[kMaxDepth] = {};
  std::uint32_t m_height = 0;
};

// Keeps pointers to records of registered tables of contents: told when a
// table leaves the registry (its bytes are still there), it lets go of them.
class IStreamTOCListener {
 public:
  virtual void TOCUnregistered(const StreamTOC* toc) = 0;

 protected:
  ~IStreamTOCListener() = default;
};

class StreamManager : public PXD::CEventHandler, public PXD::CResourceHandler, public Singleton<StreamManager> {
 public:
  enum HierarchyNaming { NAMES_INSTALL_RELATIVE = 0, NAMES_PARENT_RELATIVE = 1 };

  static constexpr std::uint32_t kNumHeaders = 4;
  static constexpr std::uint32_t kHeaderFreeMarker = 0x0C315DEF;
  static constexpr std::uint32_t kMaxActiveStreams = 4;
  static constexpr std::uint32_t kMaxMemPolicies = 16;
  static constexpr std::uint32_t kMaxCompressors = 8;
  static constexpr std::uint32_t kMaxTOCs = 32;
  static constexpr std::uint32_t kMaxTOCListeners = 4;
  static constexpr std::uint32_t kMaxPendingAllDispatched = 10;
  static constexpr std::uint32_t kMaxVolatileSections = 10;
  static constexpr std::uint32_t kHandleBuckets = 75;
  static constexpr std::uint32_t kStreamsPerBlock = 96;
  static constexpr std::uint32_t kSectionsPerBlock = 256;
  static constexpr std::uint32_t kMaxHierarchyEntries = 32;
  static constexpr std::uint32_t kFileNameSize = 256;
  static constexpr std::uint32_t kSafeFileNameSize = 128;
  // Core file operations: open flags and priorities.
  static constexpr unsigned kOpenFlags = 16;
  static constexpr int kFilePriority = 100;
  static constexpr int kSectionReadPriority = 255;
  static constexpr int kLowSectionReadPriority = 0;
  static constexpr std::uint32_t kIdleTicksBeforeNotice = 2;
  static constexpr int kTimeSlicerPriority = 0;
  static constexpr unsigned int kTimeSlicerWeight = 100;

  struct MemPolicyIDToAllocator {
    std::uint32_t id;
    KZ::Allocator::IAllocator* pAllocator;
    StreamingMemoryModel memModel;
  };

  // The section in dispatch.
  struct DispatchState {
    enum Status : std::int32_t {
      INVALID = -1,
      SECTION_DISPATCHING = 0,
      SECTION_DECOMPRESSING = 1,
      SECTION_DECOMPRESSED = 2,
      SECTION_PROCESSING = 3,
      SECTION_PROCESSED = 4,
      SECTION_DISPATCHED = 5,
    };
    StreamSectionRT* pSectionRT = nullptr;
    const StreamSection* pSection = nullptr;
    TULM::Compression::ICompressor* pCompressor = nullptr;
    const void* pDecompressSrc = nullptr;
    void* pDecompressDest = nullptr;
    TULM::Compression::DecompressBounds decompressBounds;
    Status eStatus = INVALID;
    Stream* pStream = nullptr;
  };

  struct VolatileResourceLoadData {
    void* pResource;
    const char* dataType;
  };
  struct VolatileMessageData : public IMsgData {
    void* pResource = nullptr;
    const char* dataType = nullptr;
    bool bComplete = true;
  };
  struct VolatileSection {
    Stream* pStream;
    StreamSectionRT* pSection;
    Array<VolatileResourceLoadData> resources;
  };

  // Dispatch latency compensation.
  static constexpr float m_sfMaxDispatchLatency = 1.0f;
  static float s_dispatchLatencyMultiplier;

  StreamManager(KZ::Allocator::IAllocator* defaultAllocator, StreamingMemoryModel defaultModel);
  ~StreamManager() override;
  StreamManager(const StreamManager&) = delete;
  StreamManager& operator=(const StreamManager&) = delete;

  // --- memory policies and compressors ---
  void RegisterMemPolicy(std::uint32_t id, KZ::Allocator::IAllocator* alloc, StreamingMemoryModel model);
  KZ::Allocator::IAllocator* GetAllocatorFromMemPolicy(std::uint32_t id, StreamingMemoryModel& model) const;
  void RegisterCompressor(TULM::Compression::ICompressor* compressor);
  TULM::Compression::ICompressor* LookupCompressor(std::uint32_t id) const;

  // --- loading ---
  std::uint32_t Load(const char* fileName, float priority, std::uint32_t flags, bool hierarchy = false,
                     guid32_t* pGuid = nullptr, const char* prefix = nullptr);
  std::uint32_t Load(guid32_t id, float priority, std::uint32_t flags);
  std::uint32_t LoadHierarchy(const StreamFile* file, float priority, HierarchyNaming naming, std::uint32_t flags);
  std::uint32_t LoadStream(guid32_t id, const char* fileName, float priority, std::uint32_t flags);
  void ChangeStreamPriority(std::uint32_t handle, float priority);
  void SetPriority(Stream* stream, float priority);

  // --- handles and lookups ---
  Stream* StreamFromHandle(std::uint32_t handle) const;
  std::uint32_t GetStreamHandle(const char* name) const;
  std::uint32_t GetStreamHandle(guid32_t id) const;
  std::uint32_t GetStreamHandleWithIndex(guid32_t id, int n) const;
  std::uint32_t GetByGUID(guid32_t id) const;
  std::uint32_t GetByGUID(const guid128_t& id) const;
  const char* GetFileName(std::uint32_t handle) const;
  const StreamFile* Lookup(guid32_t id) const;
  StreamFile* LookupMutable(guid32_t id);
  StreamFile* LookupByName_PainfulWalk(const char* name);
  StreamTOC* GetStreamTOC(guid32_t id) const;
  StreamTOC* GetTOC(const StreamFile* file) const;
  const char* GetStreamLeafName(guid32_t id) const;
  bool GetStreamGUID_PainfulWalk(guid32_t& out, const char* name);
  bool IsLoadEnabled(guid32_t id) const;
  bool ForceLoadEnable(guid32_t id, bool on);
  bool ReleaseForceLoadEnable(guid32_t id, bool on);
  bool IsDownloadedContent(const StreamFile* file) const { return file != nullptr && file->IsDownloadedContent(); }
  std::uint32_t GetDownloadedContentIndex(const StreamFile* file) const {
    return file != nullptr ? file->GetDownloadedContentIndex() : 0;
  }
  // Path prefix of downloaded content with that index ("" when none).
  const char* GetDownloadPrefix(std::uint32_t index) const;
  StreamHierarchyIterator HierarchyIter(std::uint32_t handle) const;
  StreamHierarchyIterator HierarchyIter(guid32_t id) const;
  StreamHierarchyIterator HierarchyIterEnd() const { return StreamHierarchyIterator(); }
  std::uint32_t GetNumTOCs() const { return m_tocArr.m_size; }

  // --- tables of contents (resource type "StreamTOC") ---
  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;
  // Registers a table that is already in memory (its bytes stay the caller's
  // until UnregisterTOC); null when it is rejected.
  StreamTOC* RegisterTOC(void* data, std::size_t size);
  // Removes the table, then tells every listener.
  void UnregisterTOC(const StreamTOC* toc);
  // A listener is told once per table that goes, until it is removed.
  bool AddTOCListener(IStreamTOCListener* listener);
  void RemoveTOCListener(IStreamTOCListener* listener);

  void LockLoadEventMutex();
  void UnlockLoadEventMutex();

  // --- dispatch, events and unloading (stream_dispatch.cpp) ---
  void HandleEvents(PXD::CMsg& msg) override;
  void ForceTick();
  void Tick(bool unload);
  void SyncTick();
  bool IsIdle() const;
  bool IsWaitingOnVolatileResources() const;
  bool IsLoadBlocked() const;
  unsigned int ProcessDispatchTimeSlice(unsigned int budgetTicks);
  bool IsStreamDispatching(std::uint32_t handle) const;
  bool IsAllDispatched(std::uint32_t handle) const;
  void LinkStreamMsg(std::uint32_t mask, PXD::CEventHandler& h, std::uint16_t priority);
  void UnLinkStreamMsg(std::uint32_t mask, PXD::CEventHandler& h);
  void LinkStreamMsg(std::uint32_t handle, std::uint32_t mask, PXD::CEventHandler& h);
  void UnLinkStreamMsg(std::uint32_t handle, std::uint32_t mask, PXD::CEventHandler& h);
  void LinkChildStream(std::uint32_t parent, std::uint32_t child, float relativePriority);
  void EnableAllDispatchedMessage(std::uint32_t handle);
  void DisableAllDispatchedMessage(std::uint32_t handle);
  bool SetDelayedDispatch(std::uint32_t handle);
  bool ClearDelayedDispatch(std::uint32_t handle);
  bool SetSectionPriorityLow(std::uint32_t handle);
  bool LockStream(std::uint32_t handle);
  bool UnlockStream(std::uint32_t handle);
  void AddLockDispatchComplete() { ++m_dispatchLockCount; }
  void ReleaseLockDispatchComplete() {
    if (m_dispatchLockCount > 0) --m_dispatchLockCount;
  }
  void OnVolatileResourceBeginPostLoad(VolatileResourceLoadData& data);
  void Cancel(Stream* stream);
  void Unload(Stream* stream);
  // By handle; false when the handle names no stream.
  bool Unload(std::uint32_t handle);
  void Purge();
  void GarbageCollect();

  // --- state for callers and tests ---
  std::uint32_t GetAllocatedMemory() const { return m_AllocatedMemory; }
  std::uint32_t GetAllocatedMemoryPeak() const { return m_AllocatedMemoryPeak; }
  // Bytes read from stream files (headers and sections) since the manager was made.
  std::uint64_t GetBytesRead() const { return m_bytesRead.load(std::memory_order_relaxed); }
  std::uint32_t GetIdleFrameCount() const { return m_idleFrameCount; }
  std::uint32_t GetDispatchLockCount() const { return m_dispatchLockCount; }
  bool IsLinkedToTick() const { return m_bLinkedToTick; }
  // Inside a dispatch step (chunk handlers and dispatch listeners run there).
  bool IsInDispatch() const { return m_isInDispatch; }
  const Stream* GetLoadingStream() const { return m_pLoadingStream; }
  const DispatchState& GetDispatchState() const { return m_dispatch; }
  std::uint32_t GetNumActiveStreams() const { return m_activeList.ComputeSize(); }
  std::uint32_t GetNumQueuedStreams() const { return m_loadQueue.ComputeSize(); }
  std::uint32_t GetNumDispatchedStreams() const { return m_dispatchedList.ComputeSize(); }
  std::uint32_t GetNumUnloadingStreams() const { return m_unloadList.ComputeSize(); }
  std::uint32_t GetNumVolatileSections() const { return m_volatileSections.m_size; }
  std::uint32_t GetNumFreeHeaders() const;
  bool IsRegisteredWithTimeSlicer() const { return m_bRegisteredWithTimeSlicer; }

  // Where stream problems are reported (a channel named "StreamManager").
  static KZ::Core::Debug::Channel& ReportChannel();

 private:
  friend class StreamHierarchyIterator;

  // --- loading (stream_manager.cpp) ---
  void EnQueue(Stream* stream);
  void DeQueue(Stream* stream);
  Stream* FindStreamByName(const char* name, bool countUnloading) const;
  Stream* FindStreamById(guid32_t id, bool countUnloading) const;
  bool BuildFileName(const StreamFile* file, char* out, std::size_t size) const;
  void TickLoad();
  bool StartLoadingStream();
  bool AllocSectionsFromTOC(Stream* stream);
  bool AllocSection(Stream* stream, KZ::Allocator::IAllocator* allocator, std::uint32_t allocSize,
                    std::uint32_t dataSize, std::uint32_t index, StreamingMemoryModel model);
  void FreeSectionMemory(StreamSectionRT* section);
  std::uint8_t* AllocHeader();
  void FreeHeader(Stream* stream);
  void OpenFile(Stream* stream);
  void CloseFile(Stream* stream);
  bool ProcessToc(Stream* stream);
  void ReadSection(Stream* stream);
  void FailLoad(Stream* stream, StreamError error);
  static void FileCallback(KZ::Core::FileSys::AsyncOp* op);
  void OnFileOpComplete(Stream* stream);
  void ListAppend(Stream* stream, Stream::ListId list);
  void ListPushFront(Stream* stream, Stream::ListId list);
  void ListRemove(Stream* stream);
  DoubleInternalLinkedList<Stream>* ListOf(Stream::ListId list);

  // --- dispatch (stream_dispatch.cpp) ---
  // Installs (removes) the answers the resource and simulation managers ask of streams.
  void InstallQueries();
  void RemoveQueries();
  StreamEvStatus PostToMessage(Stream* stream, PXD::CEventId& id, StreamEventID eventId, bool resetCount);
  void CompensateForDispatchLatency(std::uint32_t& remaining);
  void TickDispatch(std::uint32_t& remaining);
  bool DispatchSection(std::uint32_t& remaining);
  void TickDecompress(std::uint32_t& remaining);
  void StartDecompression(std::uint32_t& remaining);
  void StartProcessing();
  bool ProcessSectionContinue(std::uint32_t& remaining);
  void DispatchSectionEnd(StreamSectionRT* section);
  void OnSectionDispatched();
  void OnDispatchStreamFinished(Stream* stream);
  void CloseDispatchStream();
  // Ends a dispatch step; a dispatch that a handler cancelled inside the step
  // is closed now, when nothing reads its memory stream or section any more.
  void LeaveDispatchStep();
  void FailDispatch(StreamError error, const char* what);
  void ServiceVolatileSections();
  void TickUnload();
  void CloseActiveStream(Stream* stream);
  void AddToUnloadList(Stream* stream);
  void SyncParentAndChildLists(Stream* stream);
  void PostAllDispatchedIfComplete(Stream* stream);
  bool ChildrenPending(const Stream* stream) const;
  void Free(Stream* stream);
  void ReleaseListeners(Stream* stream);
  bool HasVolatileSection(const Stream* stream) const;
  void AddPendingAllDispatched(std::uint32_t handle);

  std::uint8_t* m_headerArr = nullptr;
  MemPool<Stream> m_streamPool;
  MemPool<StreamSectionRT> m_sectionPool;
  std::uint32_t m_streamHandleCount = 0;
  StaticArray<MemPolicyIDToAllocator, kMaxMemPolicies> m_policyArr;
  StaticArray<TULM::Compression::ICompressor*, kMaxCompressors> m_compressorArr;
  TULM::Common::HashTableByValue<std::uint32_t, Stream*, 64> m_handleToStreamHash;
  DoubleInternalLinkedList<Stream> m_dispatchedList;
  DoubleInternalLinkedList<Stream> m_loadQueue;
  DoubleInternalLinkedList<Stream> m_unloadList;
  DoubleInternalLinkedList<Stream> m_activeList;
  Stream* m_pLoadingStream = nullptr;
  DispatchState m_dispatch;
  bool m_isInDispatch = false;
  // The stream in dispatch was cancelled from inside the dispatch step (by a
  // chunk handler or a listener): the step stops at the next chunk boundary.
  bool m_bDispatchCancelled = false;
  bool m_bProcessingBeginUnloadMessage = false;
  bool m_bLinkedToTick = false;
  bool m_bBlockingDispatch = false;
  std::uint32_t m_dispatchLockCount = 0;
  std::uint32_t m_idleFrameCount = 0;
  std::uint32_t m_AllocatedMemory = 0;
  std::uint32_t m_AllocatedMemoryPeak = 0;
  StaticArray<StreamTOC*, kMaxTOCs> m_tocArr;
  KZ::Allocator::IAllocator* m_DefaultAllocator = nullptr;
  StreamingMemoryModel m_defaultModel;
  StaticArray<std::uint32_t, kMaxPendingAllDispatched> m_pendingAllDispatchedStreams;
  KZ::Thread::Mutex* m_mutexLEP = nullptr;
  StaticArray<VolatileSection*, kMaxVolatileSections> m_volatileSections;
  Array<String> m_DownloadPrefixArr;

  // Host bookkeeping.
  bool m_bRegisteredWithTimeSlicer = false;
  // A stream whose dispatch failed, cancelled once the dispatch step is over.
  Stream* m_pFailedDispatchStream = nullptr;
  std::atomic<std::uint64_t> m_bytesRead{0};
  StaticArray<IStreamTOCListener*, kMaxTOCListeners> m_tocListeners;
};

}  // namespace TULM::Framework
