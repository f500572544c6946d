// The global heap allocators of both banks, the fixed-size block pools in
// front of the MEM2 heap, the engine memory functions and the global
// allocation operators. The operators live in this file on purpose: every
// program that allocates references operator new, which pulls this object out
// of the static library together with everything else the heap needs.
#include "framework/core/memory/global_heap_allocator.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "console/os.h"
#include "foundation/default_allocator.h"
#include "physkit/memory.h"
#include "platform/allocator/heap_region.h"

namespace TULM {
namespace Allocator {

const FixedPoolDefinition kFixedPoolDefinitions[kFixedPoolDefinitionCount] = {
    {8, 7500},   {16, 5000},  {24, 5400},  {32, 8600},  {40, 4500},  {48, 4600},  {56, 1800},  {64, 5400},
    {72, 1600},  {80, 550},   {88, 2500},  {96, 1200},  {104, 1200}, {112, 700},  {120, 200},  {128, 3400},
    {136, 1100}, {144, 480},  {152, 80},   {160, 510},  {168, 40},   {176, 1650}, {184, 2250}, {192, 370},
    {200, 30},   {208, 630},  {224, 250},  {232, 20},   {240, 50},   {248, 20},   {256, 150},  {272, 1500},
    {280, 50},   {288, 100},  {296, 400},  {312, 20},   {320, 300},  {328, 4200}, {336, 400},  {352, 220},
    {368, 70},   {432, 10},   {448, 50},   {480, 35},   {512, 2000},
};

namespace {

using KZ::Allocator::GeneralAllocator;
using TULM::Framework::FastPool;
using TULM::Framework::MemFailureHandler;
namespace HeapRegion = KZ::Allocator::HeapRegion;

#if defined(QUILLMOOR_SYSTEM_MALLOC) && QUILLMOOR_SYSTEM_MALLOC
constexpr bool kSystemMalloc = true;
#else
constexpr bool kSystemMalloc = false;
#endif

constexpr std::size_t kDefaultAlignment = GlobalHeapAllocator::kDefaultAlignment;
// Every pool block on the host is 16-byte aligned, as operator new must be.
constexpr std::uint32_t kPoolBlockAlignment = 16;
constexpr std::size_t kMaxPoolBlockSize = 512;
constexpr int kSizeClassCount = 64;
constexpr unsigned kLookupShift = 14;  // one lookup byte per 16 KiB of pool memory
constexpr std::uint32_t kMaxPoolCount = 255;  // lookup bytes hold definition indices

// Static storage for the instances and their general heaps; none is ever
// destroyed (blocks are still freed while other statics are torn down).
alignas(GlobalHeapAllocator) unsigned char g_instanceStorage[sizeof(GlobalHeapAllocator)];
alignas(GeneralAllocator) unsigned char allocatorMemory[sizeof(GeneralAllocator)];
std::atomic<GlobalHeapAllocator*> g_instance{nullptr};
alignas(GlobalHeapAllocator1) unsigned char g_instanceStorage1[sizeof(GlobalHeapAllocator1)];
alignas(GeneralAllocator) unsigned char allocatorMemory1[sizeof(GeneralAllocator)];
std::atomic<GlobalHeapAllocator1*> g_instance1{nullptr};

std::atomic<std::uint32_t> g_uFixedPoolDisables{0};
std::atomic<std::uint32_t> g_uCurrentPromotionLevel{GlobalHeapAllocator::kNoPromotion};

// Banks.
bool isHeapInitialized = false;
void* heapBase = nullptr;
std::size_t heapSize = 0;
void* heapBase1 = nullptr;
std::size_t heapSize1 = 0;

// A short lock for one pool: host threads allocate through operator new.
class PoolLock {
 public:
  void lock() {
    for (unsigned spins = 0; m_locked.exchange(true, std::memory_order_acquire);) {
      while (m_locked.load(std::memory_order_relaxed)) {
        if (++spins > 64) {
          std::this_thread::yield();
        } else {
#if defined(__x86_64__) || defined(__i386__)
          __builtin_ia32_pause();
#endif
        }
      }
    }
  }
  void unlock() { m_locked.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> m_locked{false};
};

// A fast pool of the global heap: a full pool yields null, and frees of
// foreign blocks are ignored.
class FixedAllocationPool : public FastPool {
 public:
  FixedAllocationPool(void* region, std::uint32_t bytes, std::uint32_t blockSize)
      : FastPool(region, bytes, blockSize, kPoolBlockAlignment) {
    SetFailureHandler(&m_failureHandler);
  }
  void* LockedAlloc() {
    m_lock.lock();
    void* p = Alloc();
    m_lock.unlock();
    return p;
  }
  void LockedFree(void* p) {
    m_lock.lock();
    Free(p);
    m_lock.unlock();
  }
  bool Holds(std::uintptr_t a) const {
    const auto start = reinterpret_cast<std::uintptr_t>(GetRegion());
    return GetRegion() != nullptr && a >= start && a - start < GetMemSize();
  }
  bool IsWhole() const { return GetNumFree() == GetNumEntries(); }

 private:
  class FailureHandler : public MemFailureHandler {
   public:
    void* OnFail(std::size_t, std::size_t) override { return nullptr; }
    void Free(void*) override {}
  };
  FailureHandler m_failureHandler;
  PoolLock m_lock;
};

// Pool directory.
struct FixedPoolInfo {
  FixedAllocationPool* pool;
};
FixedPoolInfo g_FixedPoolInfoSparse[kSizeClassCount];
std::uintptr_t g_pFixedPoolsBeginAddress = 0;
std::uintptr_t g_pFixedPoolsEndAddress = 0;
std::uintptr_t* g_pFixedPoolAddresses = nullptr;
// The pools in definition order (pointers to the pools themselves, so that a
// later definition of the same size class does not hide an earlier pool).
FixedAllocationPool** g_FixedPoolInfo = nullptr;
std::uint8_t* g_uFixedPoolOffsetToIndexLookup = nullptr;
std::atomic<std::uint32_t> g_uFixedPoolCount{0};
void* g_pFixedPoolRegion = nullptr;

// Regions of pools deleted while blocks were still out: kept allocated, and
// frees into them are dropped.
struct RetiredRegion {
  std::uintptr_t begin, end;
};
constexpr int kMaxRetiredRegions = 8;
RetiredRegion g_retiredRegions[kMaxRetiredRegions];
std::atomic<int> g_retiredRegionCount{0};

bool InRetiredRegion(std::uintptr_t a) {
  const int n = g_retiredRegionCount.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i) {
    if (a >= g_retiredRegions[i].begin && a < g_retiredRegions[i].end) return true;
  }
  return false;
}

constexpr std::size_t RoundUp(std::size_t value, std::size_t step) { return (value + step - 1) / step * step; }
constexpr bool IsPowerOfTwo(std::size_t value) { return value != 0 && (value & (value - 1)) == 0; }
constexpr std::size_t LowestBit(std::size_t value) { return value & (~value + 1); }
int SizeClass(std::size_t rounded) { return static_cast<int>((rounded + 7) / 8) - 1; }

FixedAllocationPool* FindPool(const void* p, std::size_t sizeHint, std::size_t alignmentHint) {
  const std::uint32_t count = g_uFixedPoolCount.load(std::memory_order_acquire);
  if (count == 0) return nullptr;
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  if (a < g_pFixedPoolsBeginAddress || a >= g_pFixedPoolsEndAddress) return nullptr;
  if (sizeHint != 0 && sizeHint <= kMaxPoolBlockSize) {
    const std::size_t step = std::max<std::size_t>(alignmentHint, 8);
    for (int k = SizeClass(RoundUp(sizeHint, step)); k >= 0 && k < kSizeClassCount; ++k) {
      FixedAllocationPool* pool = g_FixedPoolInfoSparse[k].pool;
      if (pool != nullptr && pool->Holds(a)) return pool;
    }
    // A hint that does not match its block: the offset lookup still finds it.
  }
  const std::size_t step = (a - g_pFixedPoolsBeginAddress) >> kLookupShift;
  for (std::uint32_t i = g_uFixedPoolOffsetToIndexLookup[step]; i < count; ++i) {
    if (g_FixedPoolInfo[i]->Holds(a)) return g_FixedPoolInfo[i];
  }
  return nullptr;
}

// System allocator paths (QUILLMOOR_SYSTEM_MALLOC).
std::size_t RoundUpPowerOfTwo(std::size_t value) {
  if ((value & (value - 1)) == 0) return value;
  if (value > (std::size_t{1} << 62)) return 0;
  return std::size_t{1} << (64 - __builtin_clzll(value));
}

void* SystemAlloc(std::size_t size, std::size_t alignment) {
  if (size == 0) size = 1;
  if (alignment <= kDefaultAlignment) return std::malloc(size);
  alignment = RoundUpPowerOfTwo(alignment);
  if (alignment == 0) return nullptr;
  void* p = nullptr;
  return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

bool WantsHigh(std::size_t size) { return size >= g_uCurrentPromotionLevel.load(std::memory_order_relaxed); }

// What a tag list asks of one allocation.
struct TagRead {
  std::size_t alignment = kDefaultAlignment;
  bool defaultAlignment = true;  // no tag 2
  std::size_t offset = 0;
  bool high = false;
  bool promotionAllowed = true;  // cleared by a tag 4 of 0
};

TagRead ReadTags(const KZ::TagValuePair& tags, std::size_t* size) {
  TagRead read;
  for (const KZ::TagValuePair* node = &tags; node != nullptr && node->mTag != KZ::kTagEnd; node = node->mNext) {
    switch (node->mTag) {
      case KZ::kTagAlignment:
        read.alignment = node->mValue.u;
        read.defaultAlignment = false;
        break;
      case KZ::kTagAlignmentOffset:
        read.offset = node->mValue.u;
        break;
      case KZ::kTagHighMemory:
        read.high = node->mValue.u != 0;
        if (node->mValue.u == 0) read.promotionAllowed = false;
        break;
      default:
        break;
    }
  }
  // The heap aligns offsets in steps of 8: raise the offset and grow the block
  // by what the old offset lacked.
  if (read.offset % 8 != 0) {
    *size += read.offset % 8;
    read.offset = RoundUp(read.offset, 8);
  }
  return read;
}

bool NoRetry(GeneralAllocator*, std::size_t, std::size_t, void*) { return false; }

// Frees a general-heap block (or, in the system-allocator build, a malloc
// block) and takes its size off the used-bytes count; anything else was never
// the heap's block and is left alone.
void FreeHeapBlock(GeneralAllocator* heap, std::atomic<std::size_t>& used, void* p) {
  if (HeapRegion::Contains(p)) {
    used.fetch_sub(heap->GetBlockSize(p), std::memory_order_relaxed);
    heap->Free(p);
  } else if (kSystemMalloc) {
    used.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
  }
}

// Counts a general-heap block (null: nothing) into the used bytes.
void AccountHeapBlock(GeneralAllocator* heap, std::atomic<std::size_t>& used, void* p) {
  if (p != nullptr) used.fetch_add(heap->GetBlockSize(p), std::memory_order_relaxed);
}

// Counts a malloc block (null: nothing) into the used bytes.
void AccountSystemBlock(std::atomic<std::size_t>& used, void* p) {
  if (p != nullptr) used.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
}

// The heaps' common allocation: in the system-allocator build a malloc block
// (unless an alignment offset asks for the heap region), else a plain block
// when it is plain and small enough, or an aligned one, placed high if asked.
void* AllocHeapBlock(GeneralAllocator* heap, std::atomic<std::size_t>& used, std::size_t size, std::size_t alignment,
                     std::size_t alignmentOffset, bool plain, bool high) {
  if (kSystemMalloc && alignmentOffset == 0) {
    void* p = SystemAlloc(size, plain ? kDefaultAlignment : alignment);
    AccountSystemBlock(used, p);
    return p;
  }
  const int flags = high ? GeneralAllocator::kAllocFlagHigh : 0;
  void* p = (plain && size <= GlobalHeapAllocator::kPlainMallocLimit)
                ? heap->Malloc(size, flags)
                : heap->MallocAligned(size, std::max(alignment, kDefaultAlignment), alignmentOffset, flags);
  AccountHeapBlock(heap, used, p);
  return p;
}

// Resizes a malloc block (outside the heap region, system-allocator build) or
// a general-heap block with `flags`; on failure the old block stays as it was.
void* ReallocHeapBlock(GeneralAllocator* heap, std::atomic<std::size_t>& used, void* p, std::size_t size, int flags) {
  if (kSystemMalloc && !HeapRegion::Contains(p)) {
    const std::size_t before = malloc_usable_size(p);
    void* q = std::realloc(p, size == 0 ? 1 : size);
    if (q == nullptr) return nullptr;
    used.fetch_sub(before, std::memory_order_relaxed);
    AccountSystemBlock(used, q);
    return q;
  }
  const std::size_t before = heap->GetBlockSize(p);
  void* q = heap->Realloc(p, size, flags);
  if (q == nullptr) return nullptr;
  used.fetch_sub(before, std::memory_order_relaxed);
  AccountHeapBlock(heap, used, q);
  return q;
}

// A zeroed block of count x size: malloc's in the system-allocator build (an
// overflowing product gets none), else the general heap's with `flags`.
void* CallocHeapBlock(GeneralAllocator* heap, std::atomic<std::size_t>& used, std::size_t count, std::size_t size,
                      int flags) {
  if (kSystemMalloc) {
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) return nullptr;
    void* p = std::calloc(count, size);
    AccountSystemBlock(used, p);
    return p;
  }
  void* p = heap->Calloc(count, size, flags);
  AccountHeapBlock(heap, used, p);
  return p;
}

// A heap's general allocator made in `memory`: blocks 16-byte aligned without
// asking, high requests placed at the top, the first core (if the bank gave
// one) added, and `onFailure` called when a request does not fit.
GeneralAllocator* MakeGeneralAllocator(void* memory, void* core, std::size_t coreSize,
                                       GeneralAllocator::MallocFailureFunction onFailure, void* context) {
  auto* allocator = new (memory) GeneralAllocator();
  allocator->SetOption(GeneralAllocator::kOptionMinAlignment, 16);
  allocator->SetOption(GeneralAllocator::kOptionEnableHighAllocation, 1);
  if (core != nullptr) allocator->AddCore(core, coreSize, false, false, nullptr, nullptr);
  allocator->SetMallocFailureFunction(onFailure, context);
  return allocator;
}

// Drops a reference; at zero the count is parked at -1 (the heaps are never
// destroyed by a release).
int ReleaseReference(std::atomic<std::int32_t>& refCount) {
  const int count = --refCount;
  if (count == 0) {
    refCount = -1;
    return 0;
  }
  return count;
}

}  // namespace

// ---------------------------------------------------------------------------
// Banks

void RVL_InitHeap() {
  if (isHeapInitialized) return;
  isHeapInitialized = true;
  // MEM1: one core of its own.
  heapBase1 = HeapRegion::Commit(GlobalHeapAllocator1::kCoreSize);
  heapSize1 = heapBase1 != nullptr ? GlobalHeapAllocator1::kCoreSize : 0;
  // MEM2: as large a first core as the region gives; the heap grows later.
  if (!kSystemMalloc) {
    for (std::size_t size = GlobalHeapAllocator::kInitialCoreSize;
         size >= GlobalHeapAllocator::kGrowthCoreSize / 4 && heapBase == nullptr; size /= 2) {
      heapBase = HeapRegion::Commit(size);
      if (heapBase != nullptr) heapSize = size;
    }
  }
  // No kit object can exist before the first allocation, so this is never refused.
  physkit::SetSystemMemoryHooks(havokMalloc, havokFree);
}

void* RVL_HeapBase() { return heapBase; }
std::size_t RVL_HeapSize() { return heapSize; }
void* RVL_HeapBase1() { return heapBase1; }
std::size_t RVL_HeapSize1() { return heapSize1; }

FixedPoolLayout CalcFixedPoolLayout(const FixedPoolDefinition* definitions, std::uint32_t count,
                                    std::uint32_t blockAlignment) {
  FixedPoolLayout layout;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t stride = FastPool::CalcActualEntrySize(definitions[i].size, blockAlignment);
    const std::size_t alignment = LowestBit(stride);
    layout.poolBytes = RoundUp(layout.poolBytes, alignment) + std::size_t{stride} * definitions[i].count;
    layout.largestAlignment = std::max(layout.largestAlignment, alignment);
  }
  layout.requestBytes = layout.poolBytes + (count + 1) * sizeof(std::uintptr_t) +
                        count * sizeof(FixedAllocationPool*) + (layout.poolBytes >> kLookupShift) + 1;
  return layout;
}

// ---------------------------------------------------------------------------
// MEM1 heap

GlobalHeapAllocator1* GlobalHeapAllocator1::s_globalHeapAllocator = nullptr;

GlobalHeapAllocator1* GlobalHeapAllocator1::GetSingleton_Safe() {
  GlobalHeapAllocator1* instance = g_instance1.load(std::memory_order_acquire);
  return instance != nullptr ? instance : ConstructSingleton();
}

GlobalHeapAllocator1* GlobalHeapAllocator1::ConstructSingleton() {
  static GlobalHeapAllocator1* const instance = [] {
    auto* made = new (g_instanceStorage1) GlobalHeapAllocator1();
    s_globalHeapAllocator = made;
    TULM::Common::SetDefaultIAllocator(made);
    g_instance1.store(made, std::memory_order_release);
    return made;
  }();
  return instance;
}

GlobalHeapAllocator1::GlobalHeapAllocator1() {
  RVL_InitHeap();
  m_pInitialCore = heapBase1;
  m_initialCoreSize = heapSize1;
  // A full MEM1 heap stays full.
  m_allocator = MakeGeneralAllocator(allocatorMemory1, m_pInitialCore, m_initialCoreSize, NoRetry, this);
}

GlobalHeapAllocator1::~GlobalHeapAllocator1() = default;

void* GlobalHeapAllocator1::HeapAlloc(std::size_t size, std::size_t alignment, std::size_t alignmentOffset,
                                      bool plain, bool high) {
  return AllocHeapBlock(m_allocator, m_used, size, alignment, alignmentOffset, plain, high);
}

void* GlobalHeapAllocator1::Alloc(std::size_t size, const KZ::TagValuePair& tags) {
  const TagRead read = ReadTags(tags, &size);
  // This heap's promotion level never moves, so only the tags place a block.
  const bool plain = read.offset == 0 && (read.defaultAlignment || read.alignment <= kDefaultAlignment);
  return HeapAlloc(size, read.alignment, read.offset, plain, read.high);
}

void GlobalHeapAllocator1::Free(void* p, std::size_t) {
  if (p != nullptr) FreeHeapBlock(m_allocator, m_used, p);
}

int GlobalHeapAllocator1::AddRef() { return ++m_refCount; }

int GlobalHeapAllocator1::Release() { return ReleaseReference(m_refCount); }

void* GlobalHeapAllocator1::Alloc(std::size_t size, const char*, unsigned flags) {
  return KZ::Allocator::AllocByTags(*this, size, (flags & 1u) != 0, kDefaultAlignment);
}

void* GlobalHeapAllocator1::Alloc(std::size_t size, const char*, unsigned flags, unsigned alignment,
                                  unsigned alignmentOffset) {
  return KZ::Allocator::AllocByTags(*this, size, (flags & 1u) != 0, alignment, alignmentOffset);
}

void* GlobalHeapAllocator1::Malloc(std::size_t size, unsigned) {
  return HeapAlloc(size, kDefaultAlignment, 0, true, false);
}

void* GlobalHeapAllocator1::ReAlloc(void* p, std::size_t size, unsigned) {
  if (p == nullptr) return Malloc(size, 0);
  return ReallocHeapBlock(m_allocator, m_used, p, size, 0);
}

void* GlobalHeapAllocator1::Calloc(std::size_t count, std::size_t size, unsigned) {
  return CallocHeapBlock(m_allocator, m_used, count, size, 0);
}

void* GlobalHeapAllocator1::PhysicalAlloc(std::size_t, unsigned, unsigned, unsigned, unsigned) { return nullptr; }

void GlobalHeapAllocator1::PhysicalFree(void*) {}

std::size_t GlobalHeapAllocator1::GetAllocSize(const void* p) {
  if (p == nullptr) return 0;
  if (HeapRegion::Contains(p)) return m_allocator->GetUsableSize(p);
  return kSystemMalloc ? malloc_usable_size(const_cast<void*>(p)) : 0;
}

void* GlobalHeapAllocator1::GlobalHeapAllocatorMallocAligned(std::size_t size, std::size_t alignment) {
  const KZ::TagValuePair tags(KZ::kTagAlignment, alignment);
  return GetSingleton_Safe()->Alloc(size, tags);
}

void GlobalHeapAllocator1::GlobalHeapAllocatorFree(void* p) { GetSingleton_Safe()->Free(p, 0); }

// ---------------------------------------------------------------------------
// MEM2 heap

GlobalHeapAllocator* GlobalHeapAllocator::s_globalHeapAllocator = nullptr;

GlobalHeapAllocator* GlobalHeapAllocator::GetSingleton_Safe() {
  GlobalHeapAllocator* instance = g_instance.load(std::memory_order_acquire);
  return instance != nullptr ? instance : ConstructSingleton();
}

GlobalHeapAllocator* GlobalHeapAllocator::ConstructSingleton() {
  // Nothing in the construction allocates, so the first operator new of the
  // process can run it. The MEM1 heap is made inside, so this heap ends up as
  // the default allocator.
  static GlobalHeapAllocator* const instance = [] {
    auto* made = new (g_instanceStorage) GlobalHeapAllocator();
    s_globalHeapAllocator = made;
    TULM::Common::SetDefaultIAllocator(made);
    g_instance.store(made, std::memory_order_release);
    return made;
  }();
  return instance;
}

GlobalHeapAllocator::GlobalHeapAllocator() {
  RVL_InitHeap();
  GlobalHeapAllocator1::GetSingleton_Safe();
  m_pInitialCore = heapBase;
  m_initialCoreSize = heapSize;
  // The failure callback grows the heap.
  m_allocator = MakeGeneralAllocator(allocatorMemory, m_pInitialCore, m_initialCoreSize, GrowHeap, this);
}

GlobalHeapAllocator::~GlobalHeapAllocator() = default;

bool GlobalHeapAllocator::GrowHeap(GeneralAllocator* allocator, std::size_t, std::size_t minSize, void*) {
  // Room for the block, the core header and the fences on top of the request.
  const std::size_t needed = minSize + HeapRegion::kPageSize;
  if (needed > GeneralAllocator::kMaxRequestSize) return false;
  if (needed < kGrowthCoreSize && allocator->AddCore(nullptr, kGrowthCoreSize)) return true;
  return allocator->AddCore(nullptr, needed);
}

void* GlobalHeapAllocator::HeapAlloc(std::size_t size, std::size_t alignment, std::size_t alignmentOffset,
                                     bool plain, bool high) {
  return AllocHeapBlock(m_allocator, m_used, size, alignment, alignmentOffset, plain, high);
}

void* GlobalHeapAllocator::AllocDefault(std::size_t size) {
  if (void* p = FixedPoolAlloc(size, kDefaultAlignment, 0, true)) return p;
  return HeapAlloc(size, kDefaultAlignment, 0, true, WantsHigh(size));
}

void* GlobalHeapAllocator::Alloc(std::size_t size, const KZ::TagValuePair& tags) {
  const TagRead read = ReadTags(tags, &size);
  bool high = read.high;
  if (read.promotionAllowed && !high && WantsHigh(size)) high = true;
  if (void* p = FixedPoolAlloc(size, read.alignment, read.offset, read.defaultAlignment)) return p;
  // The heap's plain blocks are 16-byte aligned already.
  const bool plain = read.offset == 0 && (read.defaultAlignment || read.alignment <= kDefaultAlignment);
  return HeapAlloc(size, read.alignment, read.offset, plain, high);
}

void GlobalHeapAllocator::Free(void* p, std::size_t size) {
  if (p == nullptr) return;
  if (FixedPoolFree(p, size, 0)) return;
  // Blocks of a deleted pool region that is kept for late frees are dropped.
  if (HeapRegion::Contains(p) && InRetiredRegion(reinterpret_cast<std::uintptr_t>(p))) return;
  FreeHeapBlock(m_allocator, m_used, p);
}

int GlobalHeapAllocator::AddRef() { return ++m_refCount; }

int GlobalHeapAllocator::Release() { return ReleaseReference(m_refCount); }

void* GlobalHeapAllocator::Alloc(std::size_t size, const char*, unsigned flags) {
  return KZ::Allocator::AllocByTags(*this, size, (flags & 1u) != 0, kDefaultAlignment);
}

void* GlobalHeapAllocator::Alloc(std::size_t size, const char*, unsigned flags, unsigned alignment,
                                 unsigned alignmentOffset) {
  return KZ::Allocator::AllocByTags(*this, size, (flags & 1u) != 0, alignment, alignmentOffset);
}

void* GlobalHeapAllocator::Malloc(std::size_t size, unsigned) { return AllocDefault(size); }

void* GlobalHeapAllocator::ReAlloc(void* p, std::size_t size, unsigned flags) {
  if (p == nullptr) return Malloc(size, flags);
  if (FixedAllocationPool* pool = FindPool(p, 0, 0)) {
    void* q = Malloc(size, flags);
    if (q == nullptr) return nullptr;
    std::memcpy(q, p, std::min<std::size_t>(size, pool->GetClientEntrySize()));
    pool->LockedFree(p);
    return q;
  }
  return ReallocHeapBlock(m_allocator, m_used, p, size, WantsHigh(size) ? GeneralAllocator::kAllocFlagHigh : 0);
}

void* GlobalHeapAllocator::Calloc(std::size_t count, std::size_t size, unsigned) {
  // Never from a pool. High placement when the element size (not the
  // product) reaches the level.
  return CallocHeapBlock(m_allocator, m_used, count, size, WantsHigh(size) ? GeneralAllocator::kAllocFlagHigh : 0);
}

void* GlobalHeapAllocator::PhysicalAlloc(std::size_t, unsigned, unsigned, unsigned, unsigned) { return nullptr; }

void GlobalHeapAllocator::PhysicalFree(void*) {}

std::size_t GlobalHeapAllocator::GetAllocSize(const void* p) {
  if (p == nullptr) return 0;
  if (const FixedAllocationPool* pool = FindPool(p, 0, 0)) return pool->GetClientEntrySize();
  if (HeapRegion::Contains(p)) return m_allocator->GetUsableSize(p);
  return kSystemMalloc ? malloc_usable_size(const_cast<void*>(p)) : 0;
}

bool GlobalHeapAllocator::IsFromAPool(const void* p, std::size_t* outSize) const {
  const FixedAllocationPool* pool = FindPool(p, 0, 0);
  if (pool == nullptr) return false;
  if (outSize != nullptr) *outSize = pool->GetClientEntrySize();
  return true;
}

// ---------------------------------------------------------------------------
// Fixed-size block pools

void* GlobalHeapAllocator::FixedPoolAlloc(std::size_t size, std::size_t alignment, std::size_t alignmentOffset,
                                          bool defaultAlignment) {
  if (g_uFixedPoolDisables.load(std::memory_order_relaxed) != 0 || size == 0 || alignmentOffset != 0) {
    return nullptr;
  }
  if (g_uFixedPoolCount.load(std::memory_order_acquire) == 0 || size > kMaxPoolBlockSize) return nullptr;
  const std::size_t step = defaultAlignment ? 8 : std::max<std::size_t>(alignment, 8);
  if (!IsPowerOfTwo(step) || step > kMaxPoolBlockSize) return nullptr;
  const int k = SizeClass(RoundUp(size, step));
  if (k >= kSizeClassCount) return nullptr;
  FixedAllocationPool* pool = g_FixedPoolInfoSparse[k].pool;
  return pool != nullptr ? pool->LockedAlloc() : nullptr;
}

bool GlobalHeapAllocator::FixedPoolFree(void* p, std::size_t sizeHint, std::size_t alignmentHint) {
  FixedAllocationPool* pool = FindPool(p, sizeHint, alignmentHint);
  if (pool == nullptr) return false;
  pool->LockedFree(p);
  return true;
}

bool GlobalHeapAllocator::CreateFixedPools(const FixedPoolDefinition* definitions, std::uint32_t count) {
  if (kSystemMalloc || definitions == nullptr || count == 0 || count > kMaxPoolCount) return false;
  if (g_uFixedPoolCount.load(std::memory_order_acquire) != 0) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (definitions[i].size == 0 || definitions[i].size > kMaxPoolBlockSize) return false;
  }
  GetSingleton_Safe();
  FixedPoolDisabler disabler;  // the directory and the pool objects come from the general heap

  // Sizes are taken in steps of 8, so each pool serves its whole size class.
  FixedPoolDefinition* rounded = new (std::nothrow) FixedPoolDefinition[count];
  if (rounded == nullptr) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    rounded[i] = {static_cast<std::uint32_t>(RoundUp(definitions[i].size, 8)), definitions[i].count};
  }
  const FixedPoolLayout layout = CalcFixedPoolLayout(rounded, count, kPoolBlockAlignment);
  if (layout.poolBytes > 0xFFFFFFFFu) {
    delete[] rounded;
    return false;
  }
  const KZ::TagValuePair alignTag(KZ::kTagAlignment, layout.largestAlignment);
  KZ::TagValuePair lowTag(KZ::kTagHighMemory, 0);
  lowTag.mNext = &alignTag;
  GlobalHeapAllocator1* mem1 = GlobalHeapAllocator1::GetSingleton_Safe();
  auto* region = static_cast<unsigned char*>(mem1->Alloc(layout.requestBytes, lowTag));
  if (region == nullptr) {
    delete[] rounded;
    return false;
  }
  const auto begin = reinterpret_cast<std::uintptr_t>(region);
  auto* addresses = reinterpret_cast<std::uintptr_t*>(region + layout.poolBytes);
  auto* pools = reinterpret_cast<FixedAllocationPool**>(addresses + count + 1);
  auto* lookup = reinterpret_cast<std::uint8_t*>(pools + count);

  std::uintptr_t at = begin;
  bool made = true;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t stride = FastPool::CalcActualEntrySize(rounded[i].size, kPoolBlockAlignment);
    at = RoundUp(at, LowestBit(stride));
    const std::size_t bytes = std::size_t{stride} * rounded[i].count;
    pools[i] = new (std::nothrow)
        FixedAllocationPool(reinterpret_cast<void*>(at), static_cast<std::uint32_t>(bytes), rounded[i].size);
    if (pools[i] == nullptr) {
      made = false;
      for (std::uint32_t j = 0; j < i; ++j) delete pools[j];
      break;
    }
    addresses[i] = at;
    at += bytes;
  }
  delete[] rounded;
  if (!made) {
    mem1->Free(region, 0);
    return false;
  }
  addresses[count] = at;
  // Later definitions of one size class replace earlier ones in the sparse table.
  for (std::uint32_t i = 0; i < count; ++i) {
    g_FixedPoolInfoSparse[SizeClass(pools[i]->GetClientEntrySize())].pool = pools[i];
  }
  // Offset lookup: for each 16 KiB step, the first pool that ends at or above it.
  const std::size_t steps = (layout.poolBytes >> kLookupShift) + 1;
  std::uint32_t index = 0;
  for (std::size_t j = 0; j < steps; ++j) {
    const std::uintptr_t stepAddress = begin + (j << kLookupShift);
    while (index + 1 < count && addresses[index + 1] < stepAddress) ++index;
    lookup[j] = static_cast<std::uint8_t>(index);
  }
  g_pFixedPoolRegion = region;
  g_pFixedPoolsBeginAddress = begin;
  g_pFixedPoolsEndAddress = begin + layout.poolBytes;
  g_pFixedPoolAddresses = addresses;
  g_FixedPoolInfo = pools;
  g_uFixedPoolOffsetToIndexLookup = lookup;
  g_uFixedPoolCount.store(count, std::memory_order_release);
  return true;
}

void GlobalHeapAllocator::DeleteFixedPools() {
  const std::uint32_t count = g_uFixedPoolCount.load(std::memory_order_acquire);
  if (count == 0) return;
  FixedPoolDisabler disabler;
  bool whole = true;
  for (std::uint32_t i = 0; i < count; ++i) whole = whole && g_FixedPoolInfo[i]->IsWhole();
  const int retired = g_retiredRegionCount.load(std::memory_order_relaxed);
  if (!whole && retired == kMaxRetiredRegions) return;  // no room to remember the region: keep the pools
  g_uFixedPoolCount.store(0, std::memory_order_release);
  for (std::uint32_t i = 0; i < count; ++i) delete g_FixedPoolInfo[i];
  for (FixedPoolInfo& info : g_FixedPoolInfoSparse) info.pool = nullptr;
  if (whole) {
    GlobalHeapAllocator1::GetSingleton_Safe()->Free(g_pFixedPoolRegion, 0);
  } else {
    g_retiredRegions[retired] = {g_pFixedPoolsBeginAddress, g_pFixedPoolsEndAddress};
    g_retiredRegionCount.store(retired + 1, std::memory_order_release);
  }
  g_pFixedPoolRegion = nullptr;
  g_pFixedPoolsBeginAddress = g_pFixedPoolsEndAddress = 0;
  g_pFixedPoolAddresses = nullptr;
  g_FixedPoolInfo = nullptr;
  g_uFixedPoolOffsetToIndexLookup = nullptr;
}

std::uint32_t GlobalHeapAllocator::GetFixedPoolCount() { return g_uFixedPoolCount.load(std::memory_order_acquire); }

const TULM::Framework::FastPool* GlobalHeapAllocator::GetFixedPool(std::size_t blockSize) {
  if (blockSize == 0 || blockSize > kMaxPoolBlockSize || GetFixedPoolCount() == 0) return nullptr;
  return g_FixedPoolInfoSparse[SizeClass(RoundUp(blockSize, 8))].pool;
}

// ---------------------------------------------------------------------------
// Pool disabler and promotion

void GlobalHeapAllocator::FixedPoolDisabler::PushDisableFixedPools() {
  g_uFixedPoolDisables.fetch_add(1, std::memory_order_relaxed);
}

void GlobalHeapAllocator::FixedPoolDisabler::PopDisableFixedPools() {
  std::uint32_t count = g_uFixedPoolDisables.load(std::memory_order_relaxed);
  while (count > 0 && !g_uFixedPoolDisables.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) {
  }
}

std::uint32_t GlobalHeapAllocator::FixedPoolDisabler::GetDisableCount() {
  return g_uFixedPoolDisables.load(std::memory_order_relaxed);
}

GlobalHeapAllocator::HighAllocPromoter::HighAllocPromoter(std::uint32_t level)
    : original(g_uCurrentPromotionLevel.exchange(level, std::memory_order_relaxed)) {}

GlobalHeapAllocator::HighAllocPromoter::~HighAllocPromoter() {
  g_uCurrentPromotionLevel.store(original, std::memory_order_relaxed);
}

std::uint32_t GlobalHeapAllocator::GetPromotionLevel() {
  return g_uCurrentPromotionLevel.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Engine memory functions and the physics kit's hooks

void* GlobalHeapAllocator::GlobalHeapAllocatorMalloc(std::size_t size, unsigned hint) {
  return GetSingleton_Safe()->Malloc(size, hint);
}

void GlobalHeapAllocator::GlobalHeapAllocatorFree(void* p) { GetSingleton_Safe()->Free(p, 0); }

void* GlobalHeapAllocator::GlobalHeapAllocatorReAlloc(void* p, std::size_t size, unsigned hint) {
  return GetSingleton_Safe()->ReAlloc(p, size, hint);
}

void* GlobalHeapAllocator::GlobalHeapAllocatorCalloc(std::size_t count, std::size_t size, unsigned hint) {
  return GetSingleton_Safe()->Calloc(count, size, hint);
}

void* GlobalHeapAllocator::GlobalHeapAllocatorPhysicalAlloc(std::size_t size, unsigned a, unsigned b, unsigned c,
                                                            unsigned d) {
  return GetSingleton_Safe()->PhysicalAlloc(size, a, b, c, d);
}

void GlobalHeapAllocator::GlobalHeapAllocatorPhysicalFree(void* p) { GetSingleton_Safe()->PhysicalFree(p); }

void* GlobalHeapAllocator::GlobalHeapAllocatorMallocAligned(std::size_t size, std::size_t alignment) {
  // Alloc tries the pools with this alignment first.
  const KZ::TagValuePair tags(KZ::kTagAlignment, alignment);
  return GetSingleton_Safe()->Alloc(size, tags);
}

void GlobalHeapAllocator::GlobalHeapAllocatorFreeAligned(void* p, std::size_t size, std::size_t alignment) {
  if (p == nullptr || FixedPoolFree(p, size, alignment)) return;
  GetSingleton_Safe()->Free(p, 0);
}

void* havokMalloc(std::size_t size, std::size_t alignment) {
  const KZ::TagValuePair tags(KZ::kTagAlignment, alignment);
  return GlobalHeapAllocator::GetSingleton_Safe()->Alloc(size, tags);
}

void havokFree(void* p) { GlobalHeapAllocator::GetSingleton_Safe()->Free(p, 0); }

namespace {

constexpr int kChunkAlignment = 16;

// The kit's memory manager: chunks from the pools or the MEM2 heap, 16-byte
// aligned. The batch and run-time block operations of the base class go
// through these two. The object itself lives in the kit's system memory,
// which its base class's operator delete returns it to.
class HavokMemory : public hkMemory {
 public:
  void* allocateChunk(int nbytes, int cl) override {
    if (nbytes < 0) return nullptr;
    std::size_t size = static_cast<std::size_t>(nbytes);
    if (cl == HK_MEMORY_CLASS_ARRAY) size = RoundUp(size, kChunkAlignment);
    // An aligned request: the pools are tried first (with this alignment), then the heap.
    return havokMalloc(size, kChunkAlignment);
  }
  void deallocateChunk(void* p, int nbytes, int) override {
    if (p == nullptr) return;
    // The hint is taken in steps of the alignment, as an array chunk's size was.
    const std::size_t hint = nbytes > 0 ? static_cast<std::size_t>(nbytes) : 0;
    if (GlobalHeapAllocator::FixedPoolFree(p, hint, kChunkAlignment)) return;
    GlobalHeapAllocator::GetSingleton_Safe()->Free(p, 0);
  }
};

HavokMemory* g_pHavokMemory = nullptr;

}  // namespace

void GlobalHeapAllocator::CreateHavokMemory(int, int) {
  GetSingleton_Safe();  // bank set-up has pointed the kit's hooks at this heap
  DeleteHavokMemory();
  void* storage = hkSystemMalloc(sizeof(HavokMemory), kChunkAlignment);
  g_pHavokMemory = storage != nullptr ? new (storage) HavokMemory() : nullptr;
}

void GlobalHeapAllocator::DeleteHavokMemory() {
  if (g_pHavokMemory == nullptr) return;
  HavokMemory* memory = g_pHavokMemory;
  g_pHavokMemory = nullptr;
  memory->removeReference();
}

hkMemory* GlobalHeapAllocator::GetHavokInterface() { return g_pHavokMemory; }

}  // namespace Allocator
}  // namespace TULM

// ---------------------------------------------------------------------------
// Global allocation operators (the toolchain's under ThreadSanitizer with the
// system allocator, see the header).

using TULM::Allocator::GlobalHeapAllocator;

#if !defined(QUILLMOOR_TOOLCHAIN_OPERATORS)
namespace {

void DeleteBlock(void* p) {
  if (p != nullptr) GlobalHeapAllocator::GetSingleton_Safe()->Free(p, 0);
}

constexpr std::size_t kArrayAlignment = 32;

[[noreturn]] void OutOfMemory(std::size_t size, std::size_t alignment) {
  OSPanic(__FILE__, __LINE__, "operator new: the global heap cannot serve %zu bytes (alignment %zu)", size,
          alignment);
}

void* NewBlock(std::size_t size, std::size_t alignment) {
  GlobalHeapAllocator* heap = GlobalHeapAllocator::GetSingleton_Safe();
  if (alignment <= GlobalHeapAllocator::kDefaultAlignment) return heap->AllocDefault(size);
  const KZ::TagValuePair tags(KZ::kTagAlignment, alignment);
  return heap->Alloc(size, tags);
}

void* NewBlockOrStop(std::size_t size, std::size_t alignment) {
  void* p = NewBlock(size, alignment);
  if (p == nullptr) OutOfMemory(size, alignment);
  return p;
}

std::size_t ArrayAlignment(std::align_val_t alignment) {
  const auto value = static_cast<std::size_t>(alignment);
  return value > kArrayAlignment ? value : kArrayAlignment;
}

}  // namespace

void* operator new(std::size_t size) { return NewBlockOrStop(size, GlobalHeapAllocator::kDefaultAlignment); }
void* operator new[](std::size_t size) { return NewBlockOrStop(size, kArrayAlignment); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return NewBlock(size, GlobalHeapAllocator::kDefaultAlignment);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return NewBlock(size, kArrayAlignment); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return NewBlockOrStop(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return NewBlockOrStop(size, ArrayAlignment(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NewBlock(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NewBlock(size, ArrayAlignment(alignment));
}

void operator delete(void* p) noexcept { DeleteBlock(p); }
void operator delete[](void* p) noexcept { DeleteBlock(p); }
void operator delete(void* p, std::size_t) noexcept { DeleteBlock(p); }
void operator delete[](void* p, std::size_t) noexcept { DeleteBlock(p); }
void operator delete(void* p, std::align_val_t) noexcept { DeleteBlock(p); }
void operator delete[](void* p, std::align_val_t) noexcept { DeleteBlock(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { DeleteBlock(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { DeleteBlock(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { DeleteBlock(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { DeleteBlock(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { DeleteBlock(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { DeleteBlock(p); }

#endif

#if defined(QUILLMOOR_TOOLCHAIN_OPERATORS)
namespace {

// These pair with the toolchain's delete: the block comes
// from the toolchain's nothrow new. An alignment offset cannot be honoured
// that way, so such a request gets null.
void* TaggedNew(std::size_t size, const KZ::TagValuePair& tags, bool array) {
  const auto request = KZ::Allocator::ReadTagList(tags, GlobalHeapAllocator::kDefaultAlignment);
  if (request.alignmentOffset != 0) return nullptr;
  if (!request.alignmentGiven) {
    return array ? ::operator new[](size, std::nothrow) : ::operator new(size, std::nothrow);
  }
  std::size_t alignment = request.alignment;
  if ((alignment & (alignment - 1)) != 0) {
    if (alignment > (std::size_t{1} << 62)) return nullptr;
    alignment = std::size_t{1} << (64 - __builtin_clzll(alignment));
  }
  const std::align_val_t align{alignment};
  return array ? ::operator new[](size, align, std::nothrow) : ::operator new(size, align, std::nothrow);
}

}  // namespace

void* operator new(std::size_t size, const KZ::TagValuePair& tags) noexcept { return TaggedNew(size, tags, false); }
void* operator new[](std::size_t size, const KZ::TagValuePair& tags) noexcept { return TaggedNew(size, tags, true); }
void operator delete(void* p, const KZ::TagValuePair&) noexcept { ::operator delete(p); }
void operator delete[](void* p, const KZ::TagValuePair&) noexcept { ::operator delete[](p); }
#else
void* operator new(std::size_t size, const KZ::TagValuePair& tags) noexcept {
  return GlobalHeapAllocator::GetSingleton_Safe()->Alloc(size, tags);
}
void* operator new[](std::size_t size, const KZ::TagValuePair& tags) noexcept {
  return GlobalHeapAllocator::GetSingleton_Safe()->Alloc(size, tags);
}
void operator delete(void* p, const KZ::TagValuePair&) noexcept { DeleteBlock(p); }
void operator delete[](void* p, const KZ::TagValuePair&) noexcept { DeleteBlock(p); }
#endif
