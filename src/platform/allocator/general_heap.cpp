/*
 * Runs a general-purpose heap over core blocks, each cut into chunks that store their own size and
 * a bit telling whether the chunk below is in use. Small freed chunks are parked unmerged in fast
 * bins; others merge with free neighbours and go to the unsorted bin or into the top chunk. An
 * allocation tries the fast bins, the bin of its own size, the unsorted bin (sorting it into the
 * size bins on the way), larger bins and then the top, and may finally add a system core. Init
 * must succeed before memory can be handed out. The internal methods rely on their callers for the
 * lock.
 */
#include "platform/allocator/general_heap.h"

#include <cstdio>
#include <cstring>

#include "platform/allocator/heap_region.h"

namespace KZ {
namespace Allocator {

namespace {

using Chunk = GeneralAllocator::Chunk;
using CoreBlock = GeneralAllocator::CoreBlock;

constexpr std::uint32_t kPrevInUse = GeneralAllocator::kChunkFlagPrevInUse;
// Rounded up to 8 so that the first chunk behind the header stays on an 8-byte boundary.
constexpr std::uint32_t kCoreHeaderSize = (sizeof(CoreBlock) + 7) & ~std::size_t{7};
// Largest core block: its single chunk must fit the 31-bit size field.
constexpr std::size_t kMaxCoreSize = 0x7FFFF000u;
// Free size from which a free tries trimming.
constexpr std::uint32_t kTrimCheckSize = 0x10000;
// Alignments above this cannot be served by any core.
constexpr std::size_t kMaxAlignment = std::size_t{1} << 30;
// With 8-byte alignment a request of 80 makes a chunk of 88 bytes, exactly the last fast bin.
constexpr std::uint32_t kOptionFastBinRequestCap = 80;

std::uintptr_t AddressOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Releases the heap mutex as often as the calling thread holds it and takes
// it back the same number of times when it goes out of scope.
class FullRelease {
 public:
  explicit FullRelease(OSMutex* mutex) : mpMutex(mutex) {
    // The count has to be read before the first unlock, because it tells the destructor how many
    // locks to take back. Without a mutex it is 0 and both loops do nothing.
    mnCount = mpMutex != nullptr ? OSGetMutexLockCount(mpMutex) : 0;
    for (s32 i = 0; i < mnCount; ++i) OSUnlockMutex(mpMutex);
  }
  ~FullRelease() {
    for (s32 i = 0; i < mnCount; ++i) OSLockMutex(mpMutex);
  }
  FullRelease(const FullRelease&) = delete;
  FullRelease& operator=(const FullRelease&) = delete;

 private:
  OSMutex* mpMutex;
  s32 mnCount;
};

}  // namespace

// Shared by all heaps. The constant initialiser takes effect before constructors of global heaps
// run, so their Init sees a valid list.
GeneralAllocator::InitCallbackNode* GeneralAllocator::mpInitCallbackNode = nullptr;

GeneralAllocator::GeneralAllocator(void* memory, std::size_t size, bool shouldFree, bool shouldTrim,
                                   CoreFreeFunction coreFreeFunction, void* coreFreeFunctionContext) {
  Init(memory, size, shouldFree, shouldTrim, coreFreeFunction, coreFreeFunctionContext);
}

// Shutdown keeps the bin store so that a later Init can use it again; it goes back to the region
// only here.
GeneralAllocator::~GeneralAllocator() {
  Shutdown();
  if (mpBinArray != nullptr) HeapRegion::Release(mpBinArray);
  mpBinArray = mpFastBinArray = nullptr;
}

// ---------------------------------------------------------------------------
// Life cycle

bool GeneralAllocator::Init(void* memory, std::size_t size, bool shouldFree, bool shouldTrim,
                            CoreFreeFunction coreFreeFunction, void* coreFreeFunctionContext) {
  // A second call on a running heap succeeds without looking at its arguments.
  if (mbInitialized) return true;
  mpRegionBase = HeapRegion::Base();
  if (mpRegionBase == nullptr) return false;
  if (mpBinArray == nullptr) {
    // The bin heads come from the region too, so they can be linked with chunks by the same 32-bit
    // offsets.
    mpBinArray = static_cast<BinStore*>(HeapRegion::Commit(sizeof(BinStore)));
    if (mpBinArray == nullptr) return false;
  }
  mpFastBinArray = mpBinArray;
  // Has to be set before AddCore is called below, which refuses to work on an uninitialized heap.
  mbInitialized = true;
  SetOptionInternal(kOptionEnableThreadSafety, 1);

  // Zero means empty for a fast bin, while the other bins are circular lists whose empty state is
  // a head linked to itself.
  std::memset(mpBinArray, 0, sizeof(BinStore));
  for (int i = 1; i < kBinCount; ++i) {
    Chunk* bin = BinAt(i);
    bin->mpPrevChunk = bin->mpNextChunk = OffsetOf(bin);
  }
  std::memset(mBinBitmap, 0, sizeof(mBinBitmap));
  mpTopChunk = BinAt(kUnsortedBin);  // no top at all
  mpLastRemainderChunk = nullptr;
  mpHighFence = nullptr;
  mbHighFenceInternallyDisabled = false;
  mHeadCoreBlock = CoreBlock{};
  // The head is a sentinel in a circular list; the heap has no core exactly when the head's next
  // pointer is the head itself.
  mHeadCoreBlock.mpPrevCoreBlock = mHeadCoreBlock.mpNextCoreBlock = &mHeadCoreBlock;
  mnCoreBytes = 0;

  mnMaxFastBinRequestSize = 64;
  // A request limit of 64 gives a chunk limit of 72 with 8-byte alignment and 80 with 16-byte
  // alignment.
  mnMaxFastBinChunkSize = FastBinLimitFor(mnMaxFastBinRequestSize);
  mnTrimThreshold = 0x40000;
  mnTopPad = 0x10000;
  mnPageSize = HeapRegion::kPageSize;

  // A null address with a non-zero size asks AddCore for a system core. Init still returns true
  // when no core could be added.
  if (memory != nullptr || size != 0) {
    AddCore(memory, size, shouldFree, shouldTrim, coreFreeFunction, coreFreeFunctionContext);
  }
  // Shutdown does not reset this state, so the start callbacks run once per heap object even if it
  // is initialized again.
  if (mNotifyInitState == 0) {
    mNotifyInitState = 1;
    for (InitCallbackNode* node = mpInitCallbackNode; node != nullptr; node = node->mpNext) {
      node->mpFunction(this, true, node->mpContext);
    }
  }
  return true;
}

void GeneralAllocator::Shutdown() {
  if (!mbInitialized) return;
  // The callbacks run before the lock is taken and while the heap is still whole, so they may
  // still use it.
  for (InitCallbackNode* node = mpInitCallbackNode; node != nullptr; node = node->mpNext) {
    node->mpFunction(this, false, node->mpContext);
  }
  {
    KQMAutoMutex lock(mpMutex);
    // Parked chunks are merged while their core blocks still exist, since this reads and writes
    // inside those blocks.
    ClearFastBins();
    CoreBlock* core = mHeadCoreBlock.mpNextCoreBlock;
    while (core != &mHeadCoreBlock) {
      // The core header lies in the memory that ReleaseCore may give back, so the next pointer is
      // fetched first.
      CoreBlock* next = core->mpNextCoreBlock;
      core->mpPrevCoreBlock->mpNextCoreBlock = next;
      next->mpPrevCoreBlock = core->mpPrevCoreBlock;
      // System cores are released here even when they are exempt from trimming; a caller's block
      // added without shouldFree is only unlinked.
      if (core->mbShouldFreeOnShutdown) ReleaseCore(core);
      core = next;
    }
    mnCoreBytes = 0;
    mpTopChunk = BinAt(kUnsortedBin);
    mpHighFence = nullptr;
    mbInitialized = false;
  }
  // Cleared after the guard's scope has ended. The mutex object itself stays initialized, and a
  // later Init merely points to it again.
  mpMutex = nullptr;
}

// ---------------------------------------------------------------------------
// Public operations: each holds the heap mutex for its whole duration.

void* GeneralAllocator::Malloc(std::size_t size, int flags) {
  KQMAutoMutex lock(mpMutex);
  return MallocInternal(size, flags);
}

void* GeneralAllocator::MallocAligned(std::size_t size, std::size_t alignment, std::size_t alignmentOffset,
                                      int flags) {
  KQMAutoMutex lock(mpMutex);
  return MallocAlignedInternal(size, alignment, alignmentOffset, flags);
}

void* GeneralAllocator::Realloc(void* p, std::size_t size, int flags) {
  KQMAutoMutex lock(mpMutex);
  return ReallocInternal(p, size, flags);
}

void* GeneralAllocator::Calloc(std::size_t count, std::size_t size, int flags) {
  std::size_t total = 0;
  // A product that overflows would give a block smaller than the caller expects, so it fails
  // before the heap is touched.
  if (__builtin_mul_overflow(count, size, &total)) return nullptr;
  KQMAutoMutex lock(mpMutex);
  void* p = MallocInternal(total, flags);
  if (p != nullptr) std::memset(p, 0, total);
  return p;
}

void GeneralAllocator::Free(void* p) {
  if (p == nullptr) return;
  KQMAutoMutex lock(mpMutex);
  FreeInternal(p);
}

std::size_t GeneralAllocator::GetUsableSize(const void* p) {
  if (p == nullptr) return 0;
  KQMAutoMutex lock(mpMutex);
  Chunk* c = ChunkFromPayload(p);
  // A parked chunk still looks in use to its neighbours, so its own flag has to be tested as well.
  // Freed blocks report 0.
  if ((c->mnSize & kChunkFlagFastBin) != 0 || !IsInUse(c)) return 0;
  // A payload reaches into the next chunk's prior-size word, which is read only while this chunk
  // is free. So a chunk costs 4 bytes: a request of 20 gets a chunk of 24 and reports 20.
  return SizeOf(c) - 4;
}

// Returns the whole chunk size, overhead included, from the chunk's own size word. It takes no
// lock and ignores the second argument.
std::size_t GeneralAllocator::GetBlockSize(const void* p, bool) {
  if (p == nullptr) return 0;
  return SizeOf(ChunkFromPayload(p));
}

bool GeneralAllocator::AddCore(void* memory, std::size_t size, bool shouldFree, bool shouldTrim,
                               CoreFreeFunction coreFreeFunction, void* coreFreeFunctionContext) {
  KQMAutoMutex lock(mpMutex);
  if (!mbInitialized) return false;
  if (memory == nullptr) {
    if (size == 0 || size > kMaxCoreSize) return false;
    const std::size_t bytes = (size + mnPageSize - 1) / mnPageSize * mnPageSize;
    void* core = HeapRegion::Commit(bytes);
    if (core == nullptr) return false;
    // A system core takes its flags from its position, not from the arguments: the first one
    // survives trimming, later ones can be given back once empty.
    const bool first = mHeadCoreBlock.mpNextCoreBlock == &mHeadCoreBlock;
    if (!AddCoreInternal(core, bytes, !first, !first, nullptr, nullptr, true)) {
      HeapRegion::Release(core);
      return false;
    }
    return true;
  }
  return AddCoreInternal(memory, size, shouldFree, shouldTrim, coreFreeFunction, coreFreeFunctionContext, false);
}

std::size_t GeneralAllocator::TrimCore(std::size_t pad) {
  KQMAutoMutex lock(mpMutex);
  return TrimCoreInternal(pad);
}

void GeneralAllocator::SetOption(int option, int value) {
  // This option creates, installs or withdraws the mutex itself, so it is applied without the
  // guard that the other options get.
  if (option == kOptionEnableThreadSafety) {
    SetOptionInternal(option, value);
    return;
  }
  KQMAutoMutex lock(mpMutex);
  SetOptionInternal(option, value);
}

void GeneralAllocator::SetMallocFailureFunction(MallocFailureFunction function, void* context) {
  KQMAutoMutex lock(mpMutex);
  mpMallocFailureFunction = function;
  mpMallocFailureFunctionContext = context;
}

void GeneralAllocator::SetTraceFunction(TraceFunction function, void* context) {
  KQMAutoMutex lock(mpMutex);
  mpTraceFunction = function != nullptr ? function : DefaultTraceFunction;
  mpTraceFunctionContext = context;
}

void GeneralAllocator::SetAssertionFailureFunction(AssertionFailureFunction function, void* context) {
  KQMAutoMutex lock(mpMutex);
  mpAssertionFailureFunction = function != nullptr ? function : DefaultAssertionFailureFunction;
  mpAssertionFailureFunctionContext = context;
}

void GeneralAllocator::SetAutoHeapValidation(HeapValidationLevel level, std::size_t frequency) {
  KQMAutoMutex lock(mpMutex);
  mAutoHeapValidationLevel = level;
  mnAutoHeapValidationFrequency = frequency;
}

// Lets a caller keep the heap across several operations. Each lock needs its own unlock, and
// without a mutex both do nothing.
void GeneralAllocator::Lock(bool lock) {
  OSMutex* mutex = mpMutex;
  if (mutex == nullptr) return;
  if (lock) {
    OSLockMutex(mutex);
  } else {
    OSUnlockMutex(mutex);
  }
}

std::size_t GeneralAllocator::GetCoreBytes() {
  KQMAutoMutex lock(mpMutex);
  return mnCoreBytes;
}

void GeneralAllocator::DefaultTraceFunction(const char* text, void*) { std::printf("%s\n", text); }

void GeneralAllocator::DefaultAssertionFailureFunction(const char* text, void* context) {
  DefaultTraceFunction(text, context);
}

// ---------------------------------------------------------------------------
// Options

void GeneralAllocator::SetOptionInternal(int option, int value) {
  const auto v = static_cast<std::uint32_t>(value);
  // Rounds up to whole pages, with one page as the least and kMaxCoreSize as the most. With
  // 4096-byte pages 5000 becomes 8192.
  const auto pageRound = [this](std::uint32_t bytes) {
    std::size_t rounded = (std::size_t{bytes} + mnPageSize - 1) / mnPageSize * mnPageSize;
    if (rounded < mnPageSize) rounded = mnPageSize;
    if (rounded > kMaxCoreSize) rounded = kMaxCoreSize;
    return static_cast<std::uint32_t>(rounded);
  };
  switch (option) {
    case kOptionEnableThreadSafety:
      if (value != 0) {
        if (!mbMutexInitialized) {
          OSInitMutex(&mMutex);
          mbMutexInitialized = true;
        }
        mpMutex = &mMutex;
        mbThreadSafe = true;
      } else {
        if (mpMutex != nullptr) {
          // Taking the mutex first waits for a thread that is still inside an operation before the
          // pointer is withdrawn.
          OSLockMutex(&mMutex);
          mpMutex = nullptr;
          OSUnlockMutex(&mMutex);
        }
        mbThreadSafe = false;
      }
      break;
    case kOptionEnableHighAllocation:
      mbHighAllocation = value != 0;
      if (mbHighAllocation) {
        // Without a top this does nothing yet; SetTop places the fence as soon as a top exists.
        PlaceFence();
      } else {
        mpHighFence = nullptr;
      }
      break;
    case kOptionEnableSystemAlloc:
      mbSystemAllocEnabled = value != 0;
      break;
    case kOptionNewCoreSize:
      // Zero selects the default of 4 MiB; the increment below defaults to 1 MiB and is held to
      // the new core size.
      mnNewCoreSize = v == 0 ? 0x400000u : pageRound(v);
      break;
    case kOptionCoreIncrementSize:
      mnCoreIncrementSize = v == 0 ? 0x100000u : pageRound(v);
      if (mnCoreIncrementSize > mnNewCoreSize) mnCoreIncrementSize = mnNewCoreSize;
      break;
    case kOptionMaxFastBinRequestSize: {
      // The bins are emptied first because chunks above a lowered limit would no longer be found.
      // The assignment below also overwrites the low bit that records parked chunks.
      ClearFastBins();
      mnMaxFastBinRequestSize = v < kOptionFastBinRequestCap ? v : kOptionFastBinRequestCap;
      mnMaxFastBinChunkSize = FastBinLimitFor(mnMaxFastBinRequestSize);
      break;
    }
    case kOptionTrimThreshold:
      mnTrimThreshold = v;
      break;
    case kOptionTopPad:
      mnTopPad = v;
      break;
    case kOptionLargeBlockThreshold:
      mnLargeBlockThreshold = v;
      break;
    case kOptionLargeBlockCountLimit:
      mnLargeBlockCountLimit = v;
      break;
    case kOptionLargeBlocksTopDown:
      mbLargeBlocksTopDown = value != 0;
      break;
    case kOptionTraceInternalMemory:
      mbTraceInternalMemory = value != 0;
      break;
    case kOptionMaxMallocFailureCount:
      mnMaxMallocFailureCount = v;
      break;
    case kOptionMinAlignment:
      // Chunk sizes and the place of a core's first chunk depend on the alignment, so a change is
      // ignored once an initialized heap has a core. Values other than 16 select 8.
      if (mHeadCoreBlock.mpNextCoreBlock == &mHeadCoreBlock || !mbInitialized) {
        ClearFastBins();
        mnMinAlignment = v == 16 ? 16 : 8;
        mnMaxFastBinChunkSize = FastBinLimitFor(mnMaxFastBinRequestSize);
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Chunk and bin helpers

bool GeneralAllocator::RequestToChunk(std::size_t request, std::uint32_t* chunkSize) const {
  if (request > kMaxRequestSize) return false;
  const std::size_t mask = mnMinAlignment - 1;
  std::size_t size = (request + 4 + mask) & ~mask;
  if (size < kMinChunkSize) size = kMinChunkSize;
  *chunkSize = static_cast<std::uint32_t>(size);
  return true;
}

// The largest chunk size the fast bins serve for a request limit: 8 (below
// every chunk) turns them off; never above the last fast bin's 88 bytes.
std::uint32_t GeneralAllocator::FastBinLimitFor(std::uint32_t request) const {
  if (request == 0) return 8;
  std::uint32_t limit = 8;
  RequestToChunk(request, &limit);
  const std::uint32_t largest = kMinChunkSize + 8 * (kFastBinCount - 1);
  // The cut matters in 16-byte mode, where a request limit of 80 gives a chunk of 96, beyond the
  // last bin.
  return limit < largest ? limit : largest;
}

// Below 512 each bin holds a single size, above that the ranges widen: 504 maps to 63, 512 to 64,
// 2048 to 88 and 2112 to 95. Some indexes are skipped, but the result never falls as the size
// grows. MallocFromBins depends on that when it takes a chunk from a higher bin without comparing
// sizes.
int GeneralAllocator::BinIndex(std::uint32_t s) {
  if (s < 512) return static_cast<int>(s >> 3);
  if (s < 2112) return static_cast<int>(s / 64 + 56);
  if (s < 10752) return static_cast<int>(s / 512 + 91);
  if (s < 45056) return static_cast<int>(s / 4096 + 110);
  if (s < 163840) return static_cast<int>(s / 32768 + 119);
  if (s < 786432) return static_cast<int>(s / 262144 + 124);
  return 126;
}

// Changes only the neighbours' links. The caller must still update the in-use bit in the following
// chunk; the bin's bitmap bit may stay set, as the search clears it when it finds the bin empty.
void GeneralAllocator::Unlink(Chunk* c) {
  Chunk* prev = Prev(c);
  Chunk* next = Next(c);
  prev->mpNextChunk = c->mpNextChunk;
  next->mpPrevChunk = c->mpPrevChunk;
}

void GeneralAllocator::InsertHead(Chunk* bin, Chunk* c) {
  const std::uint32_t at = OffsetOf(c);
  c->mpNextChunk = bin->mpNextChunk;
  c->mpPrevChunk = OffsetOf(bin);
  // The old head is reached through the bin's next link, so this comes before that link is
  // overwritten. In an empty bin the old head is the bin itself, and both of its links end up at
  // c.
  Next(bin)->mpPrevChunk = at;
  bin->mpNextChunk = at;
}

// Files a chunk from the unsorted bin: small bins at the head, large bins kept
// sorted with the largest at the head.
void GeneralAllocator::FileChunk(Chunk* c, std::uint32_t size) {
  const int index = BinIndex(size);
  Chunk* bin = BinAt(index);
  MarkBin(index);
  if (size < kMinLargeChunkSize || Next(bin) == bin) {
    InsertHead(bin, c);
    return;
  }
  Chunk* smallest = Prev(bin);
  Chunk* before;  // the chunk c goes in front of
  if (size < SizeOf(smallest)) {
    before = bin;  // after the smallest: the tail
  } else {
    // The smallest chunk is not larger than c, so the walk stops before it reaches the bin head.
    // Among equal sizes c goes in front, and searches from the tail meet the older ones first.
    before = Next(bin);
    while (SizeOf(before) > size) before = Next(before);
  }
  Chunk* after = Prev(before);
  const std::uint32_t at = OffsetOf(c);
  c->mpNextChunk = OffsetOf(before);
  c->mpPrevChunk = OffsetOf(after);
  after->mpNextChunk = at;
  before->mpPrevChunk = at;
}

// Makes c the top chunk with the given size: a free chunk whose successor
// carries its size in the prior-size word.
void GeneralAllocator::SetTop(Chunk* c, std::uint32_t size) {
  // Keeps the in-use bit already in the chunk, so a caller that makes a new header must write that
  // bit beforehand.
  c->mnSize = size | (c->mnSize & kPrevInUse);
  mpTopChunk = c;
  Chunk* next = Offset(c, size);
  next->mnPriorSize = size;
  next->mnSize &= ~kPrevInUse;
  PlaceFence();
}

// The fence sits in the middle of the top chunk.
void GeneralAllocator::PlaceFence() {
  if (!mbHighAllocation || mbHighFenceInternallyDisabled || !HasTop()) return;
  // A top of 0x8000 bytes at 0x10000 puts the fence at 0x14000. It moves whenever the top changes
  // size or place.
  mpHighFence = reinterpret_cast<char*>(mpTopChunk) + ((SizeOf(mpTopChunk) / 2) & ~3u);
}

// High requests take chunks that end at or above the fence, low requests
// chunks that start below it.
bool GeneralAllocator::Matches(Chunk* c, std::uint32_t size, bool high) const {
  if (mpHighFence == nullptr) return true;
  const char* start = reinterpret_cast<const char*>(c);
  // A chunk lying across the fence suits both kinds: with the fence at 0x8000, one at 0x7F00 of
  // 0x200 bytes ends at 0x8100 and starts below it.
  return high ? start + size >= mpHighFence : start < mpHighFence;
}

void GeneralAllocator::FinishChunk(void* payload, int flags) {
  if ((flags & kAllocFlagInternal) != 0) ChunkFromPayload(payload)->mnSize |= kChunkFlagInternal;
}

// ---------------------------------------------------------------------------
// Malloc

void* GeneralAllocator::MallocInternal(std::size_t size, int flags, bool raw) {
  std::uint32_t chunkSize = 0;
  if (!mbInitialized || !RequestToChunk(size, &chunkSize)) return nullptr;
  // The most frequent case first: a chunk parked in its fast bin.
  if (chunkSize <= FastLimit()) {
    std::uint32_t& head = mpFastBinArray->mFastBins[FastBinIndex(chunkSize)];
    if (head != 0) {
      Chunk* c = ChunkAt(head);
      void* p = PayloadOf(c);
      // A misaligned head stays parked here; MallocFromBins takes it below and the result then
      // goes through Realign16.
      if (__builtin_expect(raw || (AddressOf(p) & (mnMinAlignment - 1)) == 0, 1)) {
        head = c->mpNextChunk;
        c->mnSize &= ~(kChunkFlagFastBin | kChunkFlagInternal);
        FinishChunk(p, flags);
        return p;
      }
    }
  }
  std::uint32_t failures = 0;
  for (;;) {
    void* p = MallocCore(chunkSize, flags);
    if (p != nullptr && !raw && (AddressOf(p) & (mnMinAlignment - 1)) != 0) p = Realign16(p, chunkSize, flags);
    if (p != nullptr) {
      FinishChunk(p, flags);
      return p;
    }
    // The limit counts failed attempts, not callback calls: with a limit of 3 the callback runs
    // after the first two failures, and the third returns null.
    if (mpMallocFailureFunction == nullptr || ++failures >= mnMaxMallocFailureCount) return nullptr;
    bool retry;
    {
      // The callback may free into this heap from any thread.
      FullRelease released(mpMutex);
      retry = mpMallocFailureFunction(this, size, size + 64, mpMallocFailureFunctionContext);
    }
    // The heap was unlocked during the callback and may have been shut down meanwhile, so its
    // state is checked again.
    if (!retry || !mbInitialized) return nullptr;
  }
}

// Sixteen-byte mode: chunks normally start 8 bytes past a multiple of 16, so
// their payloads are aligned. A chunk left at another start by an aligned
// request with an odd alignment offset is moved on by 24 bytes (the gap is
// freed), or swapped for a larger chunk when it has no room for that.
void* GeneralAllocator::Realign16(void* p, std::uint32_t nb, int flags) {
  Chunk* c = ChunkFromPayload(p);
  // Payloads lie on multiples of 8, so a wrong one is off by 8. Moving on by 24 corrects that and
  // leaves a gap large enough to be a chunk, which a gap of 8 would not be.
  if (SizeOf(c) < nb + 24) {
    FreeInternal(p);
    p = MallocCore(nb + 32, flags);
    if (p == nullptr) return nullptr;
    c = ChunkFromPayload(p);
  }
  const std::uintptr_t start = AddressOf(p);
  return Carve(c, (start & 15) != 0 ? start + 24 : start, nb);
}

// Hands out the chunk whose payload is at `aligned` inside the block c: the
// leading gap is freed as a chunk of its own and a trailing rest of more
// than 16 bytes goes back merged with what follows (a free chunk or the
// top), never parked in a fast bin.
void* GeneralAllocator::Carve(Chunk* c, std::uintptr_t aligned, std::uint32_t nb) {
  const std::uintptr_t start = AddressOf(PayloadOf(c));
  std::uint32_t csize = SizeOf(c);
  if (aligned != start) {
    const auto lead = static_cast<std::uint32_t>(aligned - start);
    Chunk* block = ChunkFromPayload(reinterpret_cast<void*>(aligned));
    // The new header has to be complete before the gap is freed, because FreeChunk reads the
    // following chunk's size and may clear its in-use bit.
    block->mnSize = (csize - lead) | kPrevInUse;
    c->mnSize = lead | (c->mnSize & kPrevInUse);
    FreeInternal(PayloadOf(c));
    c = block;
    csize -= lead;
  }
  if (csize > nb + 16) {
    Chunk* rest = Offset(c, nb);
    // The bit is read again here, since freeing the gap may just have changed it.
    c->mnSize = nb | (c->mnSize & kPrevInUse);
    rest->mnSize = (csize - nb) | kPrevInUse;
    FreeChunk(rest, csize - nb, true);
  }
  return PayloadOf(c);
}

void* GeneralAllocator::MallocCore(std::uint32_t chunkSize, int flags) {
  bool high = (flags & kAllocFlagHigh) != 0;
  void* p = MallocFromBins(chunkSize, high);
  if (p == nullptr && mpHighFence != nullptr && (flags & kAllocFlagRetry) == 0) {
    p = MallocFromBins(chunkSize, !high);  // the placement retry, once
  }
  // A failure callback takes the place of automatic growth: while one is installed, no system core
  // is added here and the callback has to find memory.
  if (p == nullptr && mbSystemAllocEnabled && mpMallocFailureFunction == nullptr && AddSystemCore(chunkSize)) {
    // The new core's chunk has just become the top, and AddSystemCore sized it for this chunk, so
    // the block is cut from its front.
    p = SplitTop(chunkSize, false);
  }
  return p;
}

// Searches the existing memory only. The placement flag filters chunks by the fence, so a null
// result can mean that the free memory lies on the other side.
void* GeneralAllocator::MallocFromBins(std::uint32_t nb, bool high) {
  // Fast bins serve high and low requests alike.
  if (nb <= FastLimit()) {
    std::uint32_t& head = mpFastBinArray->mFastBins[FastBinIndex(nb)];
    if (head != 0) {
      Chunk* c = ChunkAt(head);
      head = c->mpNextChunk;
      c->mnSize &= ~(kChunkFlagFastBin | kChunkFlagInternal);
      return PayloadOf(c);
    }
  }
  const bool small = nb < kMinLargeChunkSize;
  int index;
  if (small) {
    index = static_cast<int>(nb >> 3);
    Chunk* bin = BinAt(index);
    Chunk* victim = Prev(bin);
    if (victim != bin && Matches(victim, nb, high)) {
      Unlink(victim);
      // A chunk's state is held in its successor, so this is what marks the block as in use.
      NextOf(victim)->mnSize |= kPrevInUse;
      return PayloadOf(victim);
    }
  } else {
    index = BinIndex(nb);
    // Merging parked chunks first can build one that is large enough for this request.
    if (HaveFastChunks()) ClearFastBins();
  }

  Chunk* unsorted = BinAt(kUnsortedBin);
  for (;;) {
    // Drain the unsorted bin, oldest first.
    Chunk* victim;
    while ((victim = Prev(unsorted)) != unsorted) {
      const std::uint32_t size = SizeOf(victim);
      // When the only unsorted chunk is the rest of the last small split, small requests keep
      // cutting from it, which places successive blocks side by side.
      if (small && victim == mpLastRemainderChunk && Next(unsorted) == victim && size > nb + 16 &&
          Matches(victim, size, high)) {
        Chunk* rest = Offset(victim, nb);
        const std::uint32_t restSize = size - nb;
        // The rest takes over the victim's links, and both ends of the bin are turned to it, so no
        // separate unlink is needed.
        rest->mpPrevChunk = victim->mpPrevChunk;
        rest->mpNextChunk = victim->mpNextChunk;
        unsorted->mpPrevChunk = unsorted->mpNextChunk = OffsetOf(rest);
        mpLastRemainderChunk = rest;
        victim->mnSize = nb | (victim->mnSize & kPrevInUse);
        rest->mnSize = restSize | kPrevInUse;
        NextOf(rest)->mnPriorSize = restSize;
        return PayloadOf(victim);
      }
      // Each chunk looked at leaves the unsorted bin, either as an exact fit or into its size bin.
      // The searches below therefore see the free chunks in their size bins.
      Unlink(victim);
      if (size == nb && Matches(victim, size, high)) {
        NextOf(victim)->mnSize |= kPrevInUse;
        return PayloadOf(victim);
      }
      FileChunk(victim, size);
    }

    // A large request walks its own bin from the smallest chunk upward.
    if (!small) {
      Chunk* bin = BinAt(index);
      // The bin is sorted, so the first chunk that fits from this end is the smallest suitable
      // one.
      for (victim = Prev(bin); victim != bin; victim = Prev(victim)) {
        const std::uint32_t size = SizeOf(victim);
        if (size >= nb && Matches(victim, size, high)) {
          Unlink(victim);
          return SplitAndReturn(victim, nb, false);
        }
      }
    }

    // The next non-empty bin above the request's bin.
    for (int i = index + 1; i < kBinCount;) {
      // Bits below i are masked off. For i = 70 this is word 2 from bit 6 up; if nothing is set
      // there, the search goes on at 96.
      const std::uint32_t word = mBinBitmap[i >> 5] & (~0u << (i & 31));
      if (word == 0) {
        i = ((i >> 5) + 1) << 5;
        continue;
      }
      i = (i & ~31) + __builtin_ctz(word);
      Chunk* bin = BinAt(i);
      if (Next(bin) == bin) {
        // Taking the last chunk does not clear the bit, so stale bits are removed when the search
        // meets them.
        UnmarkBin(i);
        ++i;
        continue;
      }
      for (victim = Prev(bin); victim != bin; victim = Prev(victim)) {
        // Chunks in a higher bin are large enough by their index, so only the placement has to be
        // checked.
        if (Matches(victim, SizeOf(victim), high)) {
          Unlink(victim);
          return SplitAndReturn(victim, nb, small);
        }
      }
      ++i;
    }

    if (HasTop() && SizeOf(mpTopChunk) >= nb + 16) {
      void* p = SplitTop(nb, high);
      if (p != nullptr) return p;
    }
    // Parked chunks are the last reserve: they are merged and the search starts over. The second
    // round finds none left and ends.
    if (!HaveFastChunks()) return nullptr;
    ClearFastBins();
  }
}

// Hands out the front of a free chunk taken from a bin; a rest of 16 bytes or
// more becomes the only member of the unsorted bin.
void* GeneralAllocator::SplitAndReturn(Chunk* c, std::uint32_t nb, bool lastRemainder) {
  const std::uint32_t size = SizeOf(c);
  // The chunk must be at least nb bytes, or the difference would wrap. Taking 80 from 96 splits
  // off 16; from 88 the spare 8 bytes stay in the block.
  if (size - nb > 15) {
    Chunk* rest = Offset(c, nb);
    const std::uint32_t restSize = size - nb;
    c->mnSize = nb | (c->mnSize & kPrevInUse);
    rest->mnSize = restSize | kPrevInUse;
    NextOf(rest)->mnPriorSize = restSize;
    InsertHead(BinAt(kUnsortedBin), rest);
    if (lastRemainder) mpLastRemainderChunk = rest;
  } else {
    NextOf(c)->mnSize |= kPrevInUse;
  }
  return PayloadOf(c);
}

// Cuts a block from the top: from its front for low requests (the top moves
// up), from its upper end for high requests while the fence is active.
void* GeneralAllocator::SplitTop(std::uint32_t nb, bool high) {
  Chunk* top = mpTopChunk;
  const std::uint32_t size = SizeOf(top);
  if (high && mpHighFence != nullptr) {
    const std::uintptr_t end = AddressOf(top) + size;
    std::uintptr_t start = (end - nb) & ~std::uintptr_t{7};
    // Moves the start down to 8 past a multiple of 16, which aligns the payload. With the end at
    // 0x10FF0 and nb 0x40, 0x10FB0 becomes 0x10FA8 and the block grows to 0x48.
    if (mnMinAlignment == 16) start = ((start - 8) & ~std::uintptr_t{15}) + 8;
    const auto blockSize = static_cast<std::uint32_t>(end - start);
    if (size >= blockSize + kMinChunkSize) {
      Chunk* block = reinterpret_cast<Chunk*>(start);
      const std::uint32_t topSize = size - blockSize;
      block->mnPriorSize = topSize;
      // The in-use bit stays clear because the chunk below is the top, which is free; freeing this
      // block later merges it back through the prior size.
      block->mnSize = blockSize;
      NextOf(block)->mnSize |= kPrevInUse;
      top->mnSize = topSize | (top->mnSize & kPrevInUse);
      PlaceFence();
      return PayloadOf(block);
    }
  }
  // At least a minimum chunk has to remain as the top. High requests also come here when there is
  // no fence or their cut did not fit.
  if (size < nb + kMinChunkSize) return nullptr;
  Chunk* rest = Offset(top, nb);
  top->mnSize = nb | (top->mnSize & kPrevInUse);
  // SetTop keeps this bit from the old word, which is still payload data here, so it is written
  // first.
  rest->mnSize = kPrevInUse;
  SetTop(rest, size - nb);
  return PayloadOf(top);
}

// ---------------------------------------------------------------------------
// Free

void GeneralAllocator::FreeInternal(void* p) {
  if (p == nullptr) return;
  Chunk* c = ChunkFromPayload(p);
  const std::uint32_t size = SizeOf(c);
  // Chunks at or above the fence are merged at once, since a parked one could be handed to a low
  // request.
  if (size <= FastLimit() && (mpHighFence == nullptr || reinterpret_cast<char*>(c) < mpHighFence)) {
    std::uint32_t& head = mpFastBinArray->mFastBins[FastBinIndex(size)];
    // The successor's in-use bit stays set, so neighbours do not merge with a parked chunk.
    c->mnSize |= kChunkFlagFastBin | kChunkFlagInternal;
    c->mpNextChunk = head;
    head = OffsetOf(c);
    // Chunk sizes are multiples of 8, which leaves the low bit of the limit free to record that
    // chunks have been parked.
    mnMaxFastBinChunkSize |= 1u;
    return;
  }
  c->mnSize &= ~kChunkFlagInternal;
  FreeChunk(c, size, true);
}

// Coalesces a chunk with its free neighbours; the result joins the top or goes
// to the head of the unsorted bin.
void GeneralAllocator::FreeChunk(Chunk* c, std::uint32_t size, bool mayTrim) {
  // Found before c moves down to a free lower neighbour, because the size then no longer belongs
  // to c's old address.
  Chunk* next = Offset(c, size);
  bool isTop = false;
  if ((c->mnSize & kPrevInUse) == 0) {
    const std::uint32_t priorSize = c->mnPriorSize;
    Chunk* prev = Below(c, priorSize);
    size += priorSize;
    // A high block can lie directly above the top. The top is in no bin, so it is extended rather
    // than unlinked.
    if (prev == mpTopChunk) {
      isTop = true;
    } else {
      Unlink(prev);
    }
    c = prev;
  }
  if (next == mpTopChunk) {
    size += SizeOf(next);
    SetTop(c, size);
    isTop = true;
  } else {
    // Whether next is in use stands in the chunk after it. For a core's first fence the last fence
    // has that bit set, so merging stops at the end of the core.
    const bool nextInUse = (NextOf(next)->mnSize & kPrevInUse) != 0;
    if (!nextInUse) {
      Unlink(next);
      size += SizeOf(next);
    }
    if (isTop) {
      SetTop(c, size);
    } else {
      c->mnSize = size | (c->mnSize & kPrevInUse);
      Chunk* after = Offset(c, size);
      after->mnPriorSize = size;
      after->mnSize &= ~kPrevInUse;
      InsertHead(BinAt(kUnsortedBin), c);
    }
  }
  // Trimming is tried when the merged chunk is large and runs up to a core's fence. It may release
  // the memory holding c, so nothing may touch c afterwards.
  if (mayTrim && size >= kTrimCheckSize && size >= mnTrimThreshold &&
      SizeOf(Offset(c, size)) == kFenceChunkSize) {
    TrimCoreInternal(mnTopPad);
  }
}

void GeneralAllocator::ClearFastBins() {
  if (mpFastBinArray == nullptr || !HaveFastChunks()) {
    mnMaxFastBinChunkSize &= ~1u;
    return;
  }
  for (int i = 0; i < kFastBinCount; ++i) {
    std::uint32_t at = mpFastBinArray->mFastBins[i];
    mpFastBinArray->mFastBins[i] = 0;
    while (at != 0) {
      Chunk* c = ChunkAt(at);
      // FreeChunk overwrites the links when it files the chunk, so the next one is read first.
      at = c->mpNextChunk;
      c->mnSize &= ~(kChunkFlagFastBin | kChunkFlagInternal);
      // FreeInternal would park the chunk again, so it is bypassed. Trimming is off, so emptying
      // the bins in the middle of an allocation releases no core.
      FreeChunk(c, SizeOf(c), false);
    }
  }
  mnMaxFastBinChunkSize &= ~1u;
}

// ---------------------------------------------------------------------------
// MallocAligned, Realloc

void* GeneralAllocator::MallocAlignedInternal(std::size_t size, std::size_t alignment, std::size_t offset,
                                              int flags) {
  if (alignment <= mnMinAlignment && offset == 0) return MallocInternal(size, flags);
  if (alignment > kMaxAlignment || offset > kMaxRequestSize) return nullptr;
  if (alignment < 16) alignment = 16;
  // An alignment that is no power of two is raised to the next one: 48 has 58 leading zero bits
  // and becomes 64.
  if ((alignment & (alignment - 1)) != 0) alignment = std::size_t{1} << (64 - __builtin_clzll(alignment));
  // Payloads start on multiples of 8, so the offset has to be one as well.
  offset = (offset + 7) & ~std::size_t{7};
  std::uint32_t nb = 0;
  if (!mbInitialized || !RequestToChunk(size, &nb)) return nullptr;
  const std::size_t mask = alignment - 1;

  if ((flags & kAllocFlagExactFit) != 0) {
    // A free chunk of exactly the size whose payload is already aligned.
    const int bins[2] = {kUnsortedBin, BinIndex(nb)};
    for (int index : bins) {
      Chunk* bin = BinAt(index);
      for (Chunk* c = Prev(bin); c != bin; c = Prev(c)) {
        // Placement is not checked here, so an exact fit may come from either side of the fence.
        if (SizeOf(c) == nb && ((AddressOf(PayloadOf(c)) + offset) & mask) == 0) {
          Unlink(c);
          NextOf(c)->mnSize |= kPrevInUse;
          FinishChunk(PayloadOf(c), flags);
          return PayloadOf(c);
        }
      }
    }
  }

  const std::size_t request = offset + nb + alignment + 16;
  if (request > kMaxRequestSize) return nullptr;
  // The internal flag is held back because the front of this block may be freed as a gap; it is
  // set on the final block instead.
  void* p = MallocInternal(request, flags & ~kAllocFlagInternal, true);
  if (p == nullptr) return nullptr;
  const std::uintptr_t start = AddressOf(p);
  std::uintptr_t aligned = ((start + offset + mask) & ~mask) - offset;
  // A gap of 8 cannot be a chunk, so the block moves on by a whole alignment. For alignment 64 a
  // start of 0x1038 gives 0x1040, 8 bytes away, and then 0x1080. The gap is at most alignment + 8,
  // which the request above covers.
  if (aligned != start && aligned - start < 16) aligned += alignment;
  void* block = Carve(ChunkFromPayload(p), aligned, nb);
  FinishChunk(block, flags);
  return block;
}

// Tries to grow in place into the top or a free next chunk, and moves the block only when that
// fails. A size of 0 does not free: it shrinks the block to the smallest chunk.
void* GeneralAllocator::ReallocInternal(void* p, std::size_t size, int flags) {
  if (p == nullptr) return MallocInternal(size, flags);
  std::uint32_t nb = 0;
  if (!mbInitialized || !RequestToChunk(size, &nb)) return nullptr;
  Chunk* c = ChunkFromPayload(p);
  const std::uint32_t keep = c->mnSize & (kPrevInUse | kChunkFlagInternal);
  std::uint32_t csize = SizeOf(c);

  if (csize < nb) {
    Chunk* next = Offset(c, csize);
    bool grown = false;
    if (next == mpTopChunk) {
      // Grow into the top: the top moves up.
      const std::uint32_t total = csize + SizeOf(next);
      // The 16 bytes on top leave a chunk to serve as the new top.
      if (total >= nb + 16) {
        c->mnSize = nb | keep;
        Chunk* top = Offset(c, nb);
        top->mnSize = kPrevInUse;
        SetTop(top, total - nb);
        return p;
      }
    } else if ((NextOf(next)->mnSize & kPrevInUse) == 0 && csize + SizeOf(next) >= nb) {
      // Grow into a free next chunk.
      Unlink(next);
      csize += SizeOf(next);
      c->mnSize = csize | keep;
      NextOf(c)->mnSize |= kPrevInUse;
      grown = true;
    }
    if (!grown) {
      void* q = MallocInternal(size, flags);
      // On failure the old block is untouched and still belongs to the caller.
      if (q == nullptr) return nullptr;
      // Copies the whole old payload. It fits because this path is reached only when the new chunk
      // is larger than the old one.
      std::memcpy(q, p, csize - 4);
      FreeInternal(p);
      return q;
    }
  }
  // Large enough: give back a rest of 16 bytes or more.
  if (csize - nb > 15) {
    Chunk* rest = Offset(c, nb);
    c->mnSize = nb | keep;
    rest->mnSize = (csize - nb) | kPrevInUse;
    FreeInternal(PayloadOf(rest));
  }
  return p;
}

// ---------------------------------------------------------------------------
// Core blocks

bool GeneralAllocator::AddCoreInternal(void* memory, std::size_t size, bool shouldFree, bool shouldTrim,
                                       CoreFreeFunction coreFreeFunction, void* context, bool fromSystem) {
  if (size < 64) return false;
  // Chunks are linked by region offsets, so memory from outside the region cannot be used.
  if (!HeapRegion::Contains(memory, size)) return false;
  std::uintptr_t start = AddressOf(memory);
  const std::uintptr_t aligned = (start + 7) & ~std::uintptr_t{7};
  if (aligned - start >= size) return false;
  size -= aligned - start;
  start = aligned;
  // Whole pages, then 16 bytes: less than a page leaves nothing.
  size = size / mnPageSize * mnPageSize;
  size &= ~std::size_t{15};
  if (size > kMaxCoreSize) size = kMaxCoreSize;

  std::uintptr_t first = start + kCoreHeaderSize;
  // Puts the first chunk 8 past a multiple of 16, so 0x1040 becomes 0x1048. Chunk sizes are
  // multiples of 16 in this mode, which keeps later chunks in step.
  if (mnMinAlignment == 16) first = ((first - 8 + 15) & ~std::uintptr_t{15}) + 8;
  const std::uintptr_t end = start + size;
  if (end < first + kMinChunkSize + 2 * kFenceChunkSize) return false;
  const std::uintptr_t fenceAt = end - 2 * kFenceChunkSize;

  auto* core = reinterpret_cast<CoreBlock*>(start);
  core->mpCore = reinterpret_cast<Chunk*>(first);
  core->mnSize = static_cast<std::uint32_t>(size);
  core->mnReservedSize = core->mnSize;
  core->mbMMappedMemory = false;
  core->mbShouldFree = shouldFree;
  core->mbShouldFreeOnShutdown = fromSystem ? true : shouldFree;
  core->mbShouldTrim = shouldTrim;
  core->mpCoreFreeFunction = coreFreeFunction;
  core->mpCoreFreeFunctionContext = context;
  // Has to be read before the new core is linked in, after which the list is no longer empty.
  const bool hadCore = mHeadCoreBlock.mpNextCoreBlock != &mHeadCoreBlock;
  core->mpNextCoreBlock = mHeadCoreBlock.mpNextCoreBlock;
  core->mpPrevCoreBlock = &mHeadCoreBlock;
  mHeadCoreBlock.mpNextCoreBlock->mpPrevCoreBlock = core;
  mHeadCoreBlock.mpNextCoreBlock = core;
  mnCoreBytes += size;

  // Two fence chunks keep the successor of every real chunk inside the area.
  auto* fence = reinterpret_cast<Chunk*>(fenceAt);
  auto* lastFence = reinterpret_cast<Chunk*>(fenceAt + kFenceChunkSize);
  fence->mnSize = kFenceChunkSize;
  lastFence->mnPriorSize = kFenceChunkSize;
  // The set bit makes the first fence look in use, so a free chunk in front of it does not merge
  // with it.
  lastFence->mnSize = kFenceChunkSize | kPrevInUse;

  if (fromSystem && hadCore && mpHighFence != nullptr) {
    // High placement needs a single core block.
    mpHighFence = nullptr;
    // Keeps PlaceFence from bringing the fence back when the new top is set; Init clears it again.
    mbHighFenceInternallyDisabled = true;
  }
  // The old top already has its size recorded in its successor, so it can join the unsorted bin as
  // an ordinary free chunk.
  if (HasTop()) InsertHead(BinAt(kUnsortedBin), mpTopChunk);
  auto* chunk = reinterpret_cast<Chunk*>(first);
  chunk->mnPriorSize = 0;
  // Nothing lies below the first chunk; the set bit keeps FreeChunk from looking there.
  chunk->mnSize = kPrevInUse;
  SetTop(chunk, static_cast<std::uint32_t>(fenceAt - first));
  return true;
}

// A system core big enough for a chunk of the given size: the needed size
// rounded up to a page but at least the new core size; on failure three
// quarters of the last amount, again and again, as long as it still fits
// the chunk.
bool GeneralAllocator::AddSystemCore(std::size_t chunkSize) {
  // Allows for the header, up to 8 bytes of shift in 16-byte mode, the chunk, a smallest top that
  // must remain, and the two fences.
  const std::size_t needed = kCoreHeaderSize + 8 + chunkSize + kMinChunkSize + 2 * kFenceChunkSize;
  if (needed > kMaxCoreSize) return false;
  const std::size_t neededPages = (needed + mnPageSize - 1) / mnPageSize * mnPageSize;
  std::size_t amount = neededPages > mnNewCoreSize ? neededPages : mnNewCoreSize;
  void* memory = HeapRegion::Commit(amount);
  while (memory == nullptr) {
    // From 0x400000 the next tries are 0x300000 and 0x240000. The amount shrinks each time, so the
    // loop ends once it falls below the needed pages.
    amount = amount / 4 * 3 / mnPageSize * mnPageSize;
    if (amount < neededPages) return false;
    memory = HeapRegion::Commit(amount);
  }
  // The first core block of an empty heap stays for the heap's life.
  const bool first = mHeadCoreBlock.mpNextCoreBlock == &mHeadCoreBlock;
  if (!AddCoreInternal(memory, amount, !first, !first, nullptr, nullptr, true)) {
    HeapRegion::Release(memory);
    return false;
  }
  return true;
}

// The caller must have unlinked the core already. A free callback gets the aligned start and
// rounded size from AddCoreInternal, which can differ from what was passed to AddCore.
void GeneralAllocator::ReleaseCore(CoreBlock* core) {
  const std::size_t size = core->mnSize;
  CoreFreeFunction function = core->mpCoreFreeFunction;
  void* context = core->mpCoreFreeFunctionContext;
  mnCoreBytes -= size;
  if (function != nullptr) {
    function(this, core, size, context);
  } else {
    HeapRegion::Release(core);
  }
}

// Gives back every core block that may be freed and holds nothing but one free
// chunk. The pad is not used.
std::size_t GeneralAllocator::TrimCoreInternal(std::size_t) {
  std::size_t released = 0;
  bool lostTop = false;
  CoreBlock* core = mHeadCoreBlock.mpNextCoreBlock;
  while (core != &mHeadCoreBlock) {
    CoreBlock* nextCore = core->mpNextCoreBlock;
    if (core->mbShouldFree) {
      auto* fence = reinterpret_cast<Chunk*>(reinterpret_cast<char*>(core) + core->mnSize - 2 * kFenceChunkSize);
      // The prior size is valid only while the bit is clear. If the free chunk below the fence is
      // also the core's first chunk, the core holds nothing else.
      if ((fence->mnSize & kPrevInUse) == 0 && Below(fence, fence->mnPriorSize) == core->mpCore) {
        Chunk* last = core->mpCore;
        if (last == mpTopChunk) {
          mpTopChunk = BinAt(kUnsortedBin);
          lostTop = true;
        } else {
          Unlink(last);
        }
        // A remembered remainder in released memory must not be compared with later chunks.
        if (last == mpLastRemainderChunk) mpLastRemainderChunk = nullptr;
        core->mpPrevCoreBlock->mpNextCoreBlock = nextCore;
        nextCore->mpPrevCoreBlock = core->mpPrevCoreBlock;
        released += core->mnSize;
        ReleaseCore(core);
      }
    }
    core = nextCore;
  }
  // The choice waits until the walk is over, so that the new top cannot lie in a core that is
  // about to be released.
  if (lostTop) ChooseNewTop();
  return released;
}

// After the top's core block was given back: the first free chunk larger than
// 8192 bytes, else the first that ends a core block, else the largest.
void GeneralAllocator::ChooseNewTop() {
  Chunk* big = nullptr;
  Chunk* ending = nullptr;
  Chunk* largest = nullptr;
  std::uint32_t largestSize = 0;
  for (CoreBlock* core = mHeadCoreBlock.mpNextCoreBlock; core != &mHeadCoreBlock && big == nullptr;
       core = core->mpNextCoreBlock) {
    auto* fence = reinterpret_cast<Chunk*>(reinterpret_cast<char*>(core) + core->mnSize - 2 * kFenceChunkSize);
    for (Chunk* c = core->mpCore; c != fence; c = NextOf(c)) {
      // Parked fast-bin chunks count as in use here and are passed over.
      if (IsInUse(c)) continue;
      const std::uint32_t size = SizeOf(c);
      if (size > 8192) {
        big = c;
        break;
      }
      if (ending == nullptr && NextOf(c) == fence) ending = c;
      if (size > largestSize) {
        largest = c;
        largestSize = size;
      }
    }
  }
  // A free chunk of 2048 that ends its core is preferred to one of 4096 in the middle, as it can
  // grow no further than the fence but has no used block above it.
  Chunk* top = big != nullptr ? big : ending != nullptr ? ending : largest;
  if (top == nullptr) return;
  // The chosen chunk still sits in a bin and must leave it, since the top belongs to none. With no
  // free chunk at all the heap stays without a top.
  Unlink(top);
  SetTop(top, SizeOf(top));
}

}  // namespace Allocator
}  // namespace KZ
