#pragma once
// The general-purpose heap: a boundary-tag allocator with fast bins, an
// unsorted bin, exact small bins, sorted large bins, a bin bitmap and a top
// chunk, over core blocks supplied by the caller or taken from the system,
// with a high fence for high/low placement, a failure callback and per-core
// trimming.
//
// On the 64-bit host the chunk format stays 32-bit: chunks live in the one
// heap region (heap_region.h), their bin links and the bins themselves are
// 32-bit offsets from the region base, and every size rule holds as on the
// console. Core blocks supplied by the caller must lie inside the region.
//
// Reports (heap_report.h) list core blocks, allocated blocks and free space,
// captured at once or walked live; validation checks the chunk structure,
// the bins and their agreement, and reports every fault through the trace
// function. Both walk chunks with bounds checks, so a damaged chunk header is
// reported (as an invalid block) instead of sending the walk astray.
#include <cstddef>
#include <cstdint>

#include "console/os.h"
#include "platform/allocator/heap_report.h"

namespace KZ {
namespace Allocator {

class GeneralAllocator {
 public:
  using BlockInfo = Allocator::BlockInfo;
  using Snapshot = Allocator::Snapshot;

  // One chunk: two 32-bit words, then the payload. The bin links exist only
  // while the chunk is free.
  struct Chunk {
    std::uint32_t mnPriorSize;  // size of the previous chunk while that one is free
    std::uint32_t mnSize;       // size (mask kChunkSizeMask) plus flag bits
    std::uint32_t mpPrevChunk;  // bin links: region offsets
    std::uint32_t mpNextChunk;
  };

  using CoreFreeFunction = void (*)(GeneralAllocator* allocator, void* core, std::size_t size, void* context);
  using MallocFailureFunction = bool (*)(GeneralAllocator* allocator, std::size_t size, std::size_t minSize,
                                         void* context);
  using TraceFunction = void (*)(const char* text, void* context);
  using AssertionFailureFunction = void (*)(const char* text, void* context);
  using InitCallbackFunction = void (*)(GeneralAllocator* allocator, bool initialising, void* context);

  // Header at the start of every memory area the heap manages.
  struct CoreBlock {
    Chunk* mpCore;          // first chunk
    std::uint32_t mnSize;   // size of the whole area
    std::uint32_t mnReservedSize;
    bool mbMMappedMemory;
    bool mbShouldFree;
    bool mbShouldFreeOnShutdown;
    bool mbShouldTrim;
    CoreFreeFunction mpCoreFreeFunction;  // null: the region takes it back
    void* mpCoreFreeFunctionContext;
    CoreBlock* mpPrevCoreBlock;
    CoreBlock* mpNextCoreBlock;
  };

  // Node of the static chain called when a heap initialises and shuts down.
  struct InitCallbackNode {
    InitCallbackFunction mpFunction;
    void* mpContext;
    InitCallbackNode* mpNext;
  };
  static InitCallbackNode* mpInitCallbackNode;

  enum Option {
    kOptionEnableThreadSafety = 1,
    kOptionEnableHighAllocation = 2,
    kOptionEnableSystemAlloc = 3,
    kOptionNewCoreSize = 4,
    kOptionCoreIncrementSize = 5,
    kOptionMaxFastBinRequestSize = 6,
    kOptionTrimThreshold = 7,
    kOptionTopPad = 8,
    kOptionLargeBlockThreshold = 9,
    kOptionLargeBlockCountLimit = 10,
    kOptionLargeBlocksTopDown = 11,
    kOptionTraceInternalMemory = 12,
    kOptionMaxMallocFailureCount = 13,
    // Host: the alignment of every payload, 8 (the default) or 16. Chunk sizes
    // then grow in steps of 16 and chunks start 8 bytes past a multiple of 16.
    // Takes effect only while the heap holds no core block.
    kOptionMinAlignment = 101,
  };

  enum HeapValidationLevel {
    kHeapValidationLevelNone = 0,
    kHeapValidationLevelBasic = 1,
    kHeapValidationLevelDetail = 2,
    kHeapValidationLevelFull = 3,
  };

  // Allocation flags.
  static constexpr int kAllocFlagHigh = 0x1;
  static constexpr int kAllocFlagExactFit = 0x4;  // MallocAligned: try an exact, already aligned chunk first
  static constexpr int kAllocFlagRetry = 0x40000000;  // internal: the placement retry
  static constexpr int kAllocFlagInternal = static_cast<int>(0x80000000u);  // a block for the heap itself

  // Size-word bits.
  static constexpr std::uint32_t kChunkSizeMask = 0x7FFFFFF8u;
  static constexpr std::uint32_t kChunkFlagPrevInUse = 0x1u;
  static constexpr std::uint32_t kChunkFlagInternal = 0x4u;
  static constexpr std::uint32_t kChunkFlagFastBin = 0x80000000u;
  static constexpr std::uint32_t kMinChunkSize = 16;
  static constexpr std::uint32_t kFenceChunkSize = 8;

  static constexpr int kFastBinCount = 10;  // chunk sizes 16 to 88
  static constexpr int kBinCount = 128;
  static constexpr int kUnsortedBin = 1;
  static constexpr std::uint32_t kMinLargeChunkSize = 512;

  // Largest request the 31-bit size field can describe with room to spare;
  // anything larger is refused with null.
  static constexpr std::size_t kMaxRequestSize = 0x7FFF0000u;

  GeneralAllocator(void* memory = nullptr, std::size_t size = 0, bool shouldFree = false, bool shouldTrim = false,
                   CoreFreeFunction coreFreeFunction = nullptr, void* coreFreeFunctionContext = nullptr);
  ~GeneralAllocator();

  GeneralAllocator(const GeneralAllocator&) = delete;
  GeneralAllocator& operator=(const GeneralAllocator&) = delete;

  bool Init(void* memory = nullptr, std::size_t size = 0, bool shouldFree = false, bool shouldTrim = false,
            CoreFreeFunction coreFreeFunction = nullptr, void* coreFreeFunctionContext = nullptr);
  void Shutdown();

  void* Malloc(std::size_t size, int flags = 0);
  void* MallocAligned(std::size_t size, std::size_t alignment, std::size_t alignmentOffset = 0, int flags = 0);
  void* Realloc(void* p, std::size_t size, int flags = 0);
  void* Calloc(std::size_t count, std::size_t size, int flags = 0);
  void Free(void* p);

  std::size_t GetUsableSize(const void* p);
  std::size_t GetBlockSize(const void* p, bool = false);

  bool AddCore(void* memory, std::size_t size, bool shouldFree = false, bool shouldTrim = false,
               CoreFreeFunction coreFreeFunction = nullptr, void* coreFreeFunctionContext = nullptr);
  std::size_t TrimCore(std::size_t pad);

  void SetOption(int option, int value);
  void SetMallocFailureFunction(MallocFailureFunction function, void* context);
  void SetTraceFunction(TraceFunction function, void* context);
  void SetAssertionFailureFunction(AssertionFailureFunction function, void* context);
  // The automatic validation settings are stored only; ValidateHeap runs a
  // validation when asked.
  void SetAutoHeapValidation(HeapValidationLevel level, std::size_t frequency);

  // Reports. A captured snapshot lists the matching blocks at once (the fast
  // bins consolidated first); a live one walks the heap on each ReportNext and
  // must only be used while no other thread changes the heap. The snapshot
  // lives in `buffer` when that is large enough, else in a block of the heap
  // itself that is marked internal (never reported without
  // kBlockTypeInternal). Null when it cannot be allocated.
  Snapshot* TakeSnapshot(int flags, bool captured, void* buffer = nullptr, std::size_t bufferSize = 0);
  // With a snapshot: that snapshot when its magic is right, else null.
  // Without: a new snapshot, freed again by ReportEnd.
  Snapshot* ReportBegin(Snapshot* snapshot, int flags, bool captured, void* buffer = nullptr,
                        std::size_t bufferSize = 0);
  // The next block matching the flags, null at the end or for a bad snapshot.
  const BlockInfo* ReportNext(Snapshot* snapshot, int flags = kBlockTypeAll);
  // Frees a snapshot made by ReportBegin; rewinds any other.
  void ReportEnd(Snapshot* snapshot);
  // Frees a snapshot unless its magic is wrong or it lives in caller memory;
  // true when it was freed.
  bool FreeSnapshot(Snapshot* snapshot);

  // Checks the heap at a level and traces every fault found; true when none.
  // Basic: core blocks, fences, every chunk's size and boundary tags, the top.
  // Detail: also the bins and fast bins (links, sizes, order, bitmap).
  // Full: also that the bins hold exactly the free chunks and that no two
  // free chunks touch. Changes nothing.
  bool ValidateHeap(HeapValidationLevel level = kHeapValidationLevelBasic);

  // Takes (true) or drops (false) the heap mutex, so a caller can hold the
  // heap across several operations. Nothing happens while thread safety is off.
  void Lock(bool lock);
  // The heap mutex, null while thread safety is off.
  OSMutex* GetMutex() const { return mpMutex; }

  // Host: bytes of the core blocks the heap holds now.
  std::size_t GetCoreBytes();

  // The default trace function: the text and a newline on standard output.
  static void DefaultTraceFunction(const char* text, void* context);
  static void DefaultAssertionFailureFunction(const char* text, void* context);

 private:
  class KQMAutoMutex {
   public:
    explicit KQMAutoMutex(OSMutex* mutex) : mpMutex(mutex) {
      if (mpMutex != nullptr) OSLockMutex(mpMutex);
    }
    ~KQMAutoMutex() {
      if (mpMutex != nullptr) OSUnlockMutex(mpMutex);
    }
    KQMAutoMutex(const KQMAutoMutex&) = delete;
    KQMAutoMutex& operator=(const KQMAutoMutex&) = delete;

   private:
    OSMutex* mpMutex;
  };

  // Bin heads and fast-bin heads; placed inside the region so that bins can
  // act as pseudo-chunks whose links are region offsets.
  struct BinStore {
    std::uint32_t mFastBins[kFastBinCount];
    std::uint32_t mPad[2];                   // bin 0's pseudo-chunk header overlays these
    std::uint32_t mBins[kBinCount * 2];      // prev, next link of each bin's pseudo-chunk
  };

  // Offsets and chunks.
  Chunk* ChunkAt(std::uint32_t offset) const { return reinterpret_cast<Chunk*>(mpRegionBase + offset); }
  std::uint32_t OffsetOf(const void* p) const {
    return static_cast<std::uint32_t>(static_cast<const char*>(p) - mpRegionBase);
  }
  static Chunk* ChunkFromPayload(const void* p) {
    return reinterpret_cast<Chunk*>(const_cast<char*>(static_cast<const char*>(p)) - 8);
  }
  static void* PayloadOf(Chunk* c) { return reinterpret_cast<char*>(c) + 8; }
  static std::uint32_t SizeOf(const Chunk* c) { return c->mnSize & kChunkSizeMask; }
  static Chunk* Offset(Chunk* c, std::uint32_t bytes) {
    return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(c) + bytes);
  }
  static Chunk* Below(Chunk* c, std::uint32_t bytes) {
    return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(c) - bytes);
  }
  static Chunk* NextOf(Chunk* c) { return Offset(c, SizeOf(c)); }
  static bool IsInUse(Chunk* c) { return (NextOf(c)->mnSize & kChunkFlagPrevInUse) != 0; }

  Chunk* BinAt(int index) const {
    return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(&mpBinArray->mBins[index * 2]) - 8);
  }
  Chunk* Next(Chunk* c) const { return ChunkAt(c->mpNextChunk); }
  Chunk* Prev(Chunk* c) const { return ChunkAt(c->mpPrevChunk); }
  bool HasTop() const { return mpTopChunk != BinAt(kUnsortedBin); }
  static int BinIndex(std::uint32_t size);
  static int FastBinIndex(std::uint32_t size) { return static_cast<int>(size >> 3) - 2; }
  std::uint32_t FastLimit() const { return mnMaxFastBinChunkSize & ~std::uint32_t{7}; }
  bool HaveFastChunks() const { return (mnMaxFastBinChunkSize & 1u) != 0; }
  bool RequestToChunk(std::size_t request, std::uint32_t* chunkSize) const;
  std::uint32_t FastBinLimitFor(std::uint32_t request) const;

  void MarkBin(int index) { mBinBitmap[index >> 5] |= 1u << (index & 31); }
  void UnmarkBin(int index) { mBinBitmap[index >> 5] &= ~(1u << (index & 31)); }
  void Unlink(Chunk* c);
  void InsertHead(Chunk* bin, Chunk* c);
  void FileChunk(Chunk* c, std::uint32_t size);
  void SetTop(Chunk* c, std::uint32_t size);
  void PlaceFence();
  bool Matches(Chunk* c, std::uint32_t size, bool high) const;

  void* MallocInternal(std::size_t size, int flags, bool raw = false);
  void* Realign16(void* p, std::uint32_t chunkSize, int flags);
  void* Carve(Chunk* c, std::uintptr_t alignedPayload, std::uint32_t chunkSize);
  void* MallocCore(std::uint32_t chunkSize, int flags);
  void* MallocFromBins(std::uint32_t chunkSize, bool high);
  void* SplitAndReturn(Chunk* c, std::uint32_t chunkSize, bool lastRemainder);
  void* SplitTop(std::uint32_t chunkSize, bool high);
  void* MallocAlignedInternal(std::size_t size, std::size_t alignment, std::size_t alignmentOffset, int flags);
  void* ReallocInternal(void* p, std::size_t size, int flags);
  void FreeInternal(void* p);
  void FreeChunk(Chunk* c, std::uint32_t size, bool mayTrim);
  void ClearFastBins();
  bool AddCoreInternal(void* memory, std::size_t size, bool shouldFree, bool shouldTrim,
                       CoreFreeFunction coreFreeFunction, void* context, bool fromSystem);
  bool AddSystemCore(std::size_t neededSize);
  std::size_t TrimCoreInternal(std::size_t pad);
  void ChooseNewTop();
  void ReleaseCore(CoreBlock* core);
  void FinishChunk(void* payload, int flags);
  void SetOptionInternal(int option, int value);

  // Reports and validation (heap_report.cpp, heap_validation.cpp).
  static Chunk* FenceOf(const CoreBlock* core);
  bool CoreLooksSound(const CoreBlock* core) const;
  bool CoreLinkSound(const CoreBlock* core) const;
  static bool ChunkFits(const Chunk* c, const Chunk* fence);
  std::uint32_t CaptureBlocks(int flags, BlockInfo* out, std::uint32_t capacity);
  Snapshot* TakeSnapshotInternal(int flags, bool captured, void* buffer, std::size_t bufferSize);
  const BlockInfo* LiveNext(Snapshot* snapshot, int flags);
  bool FreeSnapshotInternal(Snapshot* snapshot);
  void TraceFault(const void* where, const char* what, std::uint32_t value);
  const CoreBlock* CoreHolding(const void* p) const;
  bool ValidateCores(bool full, std::uint32_t* freeChunks, std::uint32_t* fastChunks, bool* topFound);
  bool ValidateBins(std::uint32_t* binChunks, std::uint32_t* fastChunks);

  // Allocator state.
  bool mbInitialized = false;
  std::uint32_t mnMaxFastBinChunkSize = 0;
  BinStore* mpFastBinArray = nullptr;   // the fast bins and the bins share one region block
  BinStore* mpBinArray = nullptr;
  std::uint32_t mBinBitmap[4] = {};
  Chunk* mpTopChunk = nullptr;
  Chunk* mpLastRemainderChunk = nullptr;
  CoreBlock mHeadCoreBlock{};
  char* mpHighFence = nullptr;
  bool mbHighFenceInternallyDisabled = false;
  bool mbSystemAllocEnabled = true;
  HeapValidationLevel mAutoHeapValidationLevel = kHeapValidationLevelNone;
  std::size_t mnAutoHeapValidationFrequency = 0;

  // Options.
  bool mbThreadSafe = false;
  bool mbHighAllocation = false;
  std::uint32_t mnNewCoreSize = 0x400000;
  std::uint32_t mnCoreIncrementSize = 0x100000;
  std::uint32_t mnMaxFastBinRequestSize = 64;
  std::uint32_t mnTrimThreshold = 0x40000;
  std::uint32_t mnTopPad = 0x10000;
  std::uint32_t mnLargeBlockThreshold = 0x20000;
  std::uint32_t mnLargeBlockCountLimit = 0x10000;
  bool mbLargeBlocksTopDown = false;
  bool mbTraceInternalMemory = false;
  std::uint32_t mnMinAlignment = 8;

  MallocFailureFunction mpMallocFailureFunction = nullptr;
  void* mpMallocFailureFunctionContext = nullptr;
  std::uint32_t mnMaxMallocFailureCount = 256;
  AssertionFailureFunction mpAssertionFailureFunction = DefaultAssertionFailureFunction;
  void* mpAssertionFailureFunctionContext = nullptr;
  TraceFunction mpTraceFunction = DefaultTraceFunction;
  void* mpTraceFunctionContext = nullptr;
  OSMutex* mpMutex = nullptr;
  OSMutex mMutex;
  bool mbMutexInitialized = false;

  int mNotifyInitState = 0;

  char* mpRegionBase = nullptr;
  std::size_t mnPageSize = 4096;
  std::size_t mnCoreBytes = 0;

 protected:
  // Kept for heap reports and debugging; the heap itself fills nothing.
  std::uint8_t mnFillFree = 0xDD;
  std::uint8_t mnFillDelayedFree = 0xDE;
  std::uint8_t mnFillNew = 0xCD;
  std::uint8_t mnFillGuard = 0xAB;
  std::uint8_t mnFillUnusedCore = 0xFE;
  const char* mpName = "GeneralAllocator";
  char mTraceFieldDelimiter = '\t';
  char mTraceRecordDelimiter = '\n';
};

}  // namespace Allocator
}  // namespace KZ
