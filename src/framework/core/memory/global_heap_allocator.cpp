// The global heap allocator, the engine memory functions and the global
// allocation operators. The operators live in this file on purpose: every
// program that allocates references operator new, which pulls this object out
// of the static library together with everything else the heap needs.
#include "framework/core/memory/global_heap_allocator.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "console/os.h"
#include "foundation/default_allocator.h"
#include "platform/allocator/heap_region.h"

namespace TULM {
namespace Allocator {

namespace {

using KZ::Allocator::GeneralAllocator;
namespace HeapRegion = KZ::Allocator::HeapRegion;

#if defined(QUILLMOOR_SYSTEM_MALLOC) && QUILLMOOR_SYSTEM_MALLOC
constexpr bool kSystemMalloc = true;
#else
constexpr bool kSystemMalloc = false;
#endif

// Static storage for the instance and its general heap; neither is ever
// destroyed.
alignas(GlobalHeapAllocator) unsigned char g_instanceStorage[sizeof(GlobalHeapAllocator)];
alignas(GeneralAllocator) unsigned char allocatorMemory[sizeof(GeneralAllocator)];
std::atomic<GlobalHeapAllocator*> g_instance{nullptr};

std::atomic<std::uint32_t> g_uFixedPoolDisables{0};
std::atomic<std::uint32_t> g_uCurrentPromotionLevel{GlobalHeapAllocator::kNoPromotion};

std::size_t RoundUpPowerOfTwo(std::size_t value) {
  if ((value & (value - 1)) == 0) return value;
  if (value > (std::size_t{1} << 62)) return 0;
  return std::size_t{1} << (64 - __builtin_clzll(value));
}

// System allocator paths (QUILLMOOR_SYSTEM_MALLOC).
void* SystemAlloc(std::size_t size, std::size_t alignment) {
  if (size == 0) size = 1;
  if (alignment <= GlobalHeapAllocator::kDefaultAlignment) return std::malloc(size);
  alignment = RoundUpPowerOfTwo(alignment);
  if (alignment == 0) return nullptr;
  void* p = nullptr;
  return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

bool WantsHigh(std::size_t size) { return size >= g_uCurrentPromotionLevel.load(std::memory_order_relaxed); }

}  // namespace

GlobalHeapAllocator* GlobalHeapAllocator::s_globalHeapAllocator = nullptr;

GlobalHeapAllocator* GlobalHeapAllocator::GetSingleton_Safe() {
  GlobalHeapAllocator* instance = g_instance.load(std::memory_order_acquire);
  return instance != nullptr ? instance : ConstructSingleton();
}

GlobalHeapAllocator* GlobalHeapAllocator::ConstructSingleton() {
  // Nothing in the construction allocates, so the first operator new of the
  // process can run it.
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
  m_allocator = new (allocatorMemory) GeneralAllocator();
  // Blocks are 16-byte aligned without asking, high requests are placed at the
  // top of the heap, and the failure callback grows the heap.
  m_allocator->SetOption(GeneralAllocator::kOptionMinAlignment, 16);
  m_allocator->SetOption(GeneralAllocator::kOptionEnableHighAllocation, 1);
  if (!kSystemMalloc) {
    for (std::size_t size = kInitialCoreSize; size >= kGrowthCoreSize / 4 && m_pInitialCore == nullptr;
         size /= 2) {
      m_pInitialCore = HeapRegion::Commit(size);
      if (m_pInitialCore != nullptr) m_initialCoreSize = size;
    }
    if (m_pInitialCore != nullptr) {
      m_allocator->AddCore(m_pInitialCore, m_initialCoreSize, false, false, nullptr, nullptr);
    }
  }
  m_allocator->SetMallocFailureFunction(GrowHeap, this);
}

GlobalHeapAllocator::~GlobalHeapAllocator() = default;

bool GlobalHeapAllocator::GrowHeap(GeneralAllocator* allocator, std::size_t, std::size_t minSize, void*) {
  // Room for the block, the core header and the fences on top of the request.
  const std::size_t needed = minSize + HeapRegion::kPageSize;
  if (needed > GeneralAllocator::kMaxRequestSize) return false;
  if (needed < kGrowthCoreSize && allocator->AddCore(nullptr, kGrowthCoreSize)) return true;
  return allocator->AddCore(nullptr, needed);
}

void GlobalHeapAllocator::Account(void* p) {
  if (p != nullptr) m_used.fetch_add(m_allocator->GetBlockSize(p), std::memory_order_relaxed);
}

void* GlobalHeapAllocator::HeapAlloc(std::size_t size, std::size_t alignment, std::size_t alignmentOffset,
                                     bool plain, bool high) {
  if (kSystemMalloc && alignmentOffset == 0) {
    void* p = SystemAlloc(size, plain ? kDefaultAlignment : alignment);
    if (p != nullptr) m_used.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    return p;
  }
  // With an alignment offset even the system build uses the heap region.
  const int flags = high ? GeneralAllocator::kAllocFlagHigh : 0;
  void* p = (plain && size <= kPlainMallocLimit)
                ? m_allocator->Malloc(size, flags)
                : m_allocator->MallocAligned(size, alignment, alignmentOffset, flags);
  Account(p);
  return p;
}

void* GlobalHeapAllocator::AllocDefault(std::size_t size) {
  return HeapAlloc(size, kDefaultAlignment, 0, true, WantsHigh(size));
}

void* GlobalHeapAllocator::Alloc(std::size_t size, const KZ::TagValuePair& tags) {
  const KZ::Allocator::TagRequest request = KZ::Allocator::ReadTagList(tags, kDefaultAlignment);
  bool high = request.placementGiven && request.high;
  // Promotion: a tag 4 of 0 exempts the request.
  if (!request.placementGiven && WantsHigh(size)) high = true;
  return HeapAlloc(size, request.alignment, request.alignmentOffset, request.IsPlain(), high);
}

void GlobalHeapAllocator::Free(void* p, std::size_t) {
  if (p == nullptr) return;
  if (HeapRegion::Contains(p)) {
    m_used.fetch_sub(m_allocator->GetBlockSize(p), std::memory_order_relaxed);
    m_allocator->Free(p);
  } else if (kSystemMalloc) {
    m_used.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
  }
  // Anything else was never this heap's block and is left alone.
}

int GlobalHeapAllocator::AddRef() { return ++m_refCount; }

int GlobalHeapAllocator::Release() {
  const int count = --m_refCount;
  if (count == 0) {
    m_refCount = -1;
    return 0;
  }
  return count;
}

void* GlobalHeapAllocator::Alloc(std::size_t size, const char*, unsigned flags) {
  const KZ::TagValuePair alignment(KZ::kTagAlignment, kDefaultAlignment);
  KZ::TagValuePair high(KZ::kTagHighMemory, 1);
  high.mNext = &alignment;
  return Alloc(size, (flags & 1u) != 0 ? high : alignment);
}

void* GlobalHeapAllocator::Alloc(std::size_t size, const char*, unsigned flags, unsigned alignment,
                                 unsigned alignmentOffset) {
  const KZ::TagValuePair offset(KZ::kTagAlignmentOffset, alignmentOffset);
  KZ::TagValuePair align(KZ::kTagAlignment, alignment);
  align.mNext = &offset;
  KZ::TagValuePair high(KZ::kTagHighMemory, 1);
  high.mNext = &align;
  return Alloc(size, (flags & 1u) != 0 ? high : align);
}

void* GlobalHeapAllocator::Malloc(std::size_t size, unsigned) { return AllocDefault(size); }

void* GlobalHeapAllocator::ReAlloc(void* p, std::size_t size, unsigned) {
  if (p == nullptr) return Malloc(size, 0);
  if (kSystemMalloc && !HeapRegion::Contains(p)) {
    const std::size_t before = malloc_usable_size(p);
    void* q = std::realloc(p, size == 0 ? 1 : size);
    if (q == nullptr) return nullptr;
    m_used.fetch_sub(before, std::memory_order_relaxed);
    m_used.fetch_add(malloc_usable_size(q), std::memory_order_relaxed);
    return q;
  }
  const std::size_t before = m_allocator->GetBlockSize(p);
  void* q = m_allocator->Realloc(p, size, WantsHigh(size) ? GeneralAllocator::kAllocFlagHigh : 0);
  if (q == nullptr) return nullptr;
  m_used.fetch_sub(before, std::memory_order_relaxed);
  Account(q);
  return q;
}

void* GlobalHeapAllocator::Calloc(std::size_t count, std::size_t size, unsigned) {
  if (kSystemMalloc) {
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) return nullptr;
    void* p = std::calloc(count, size);
    if (p != nullptr) m_used.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    return p;
  }
  // High placement when the element size (not the product) reaches the level.
  void* p = m_allocator->Calloc(count, size, WantsHigh(size) ? GeneralAllocator::kAllocFlagHigh : 0);
  Account(p);
  return p;
}

void* GlobalHeapAllocator::PhysicalAlloc(std::size_t, unsigned, unsigned, unsigned, unsigned) { return nullptr; }

void GlobalHeapAllocator::PhysicalFree(void*) {}

std::size_t GlobalHeapAllocator::GetAllocSize(const void* p) {
  if (p == nullptr) return 0;
  if (HeapRegion::Contains(p)) return m_allocator->GetUsableSize(p);
  return kSystemMalloc ? malloc_usable_size(const_cast<void*>(p)) : 0;
}

bool GlobalHeapAllocator::IsFromAPool(const void*, std::size_t*) const { return false; }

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
// Engine memory functions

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
  const KZ::TagValuePair tags(KZ::kTagAlignment, alignment);
  return GetSingleton_Safe()->Alloc(size, tags);
}

void GlobalHeapAllocator::GlobalHeapAllocatorFreeAligned(void* p, std::size_t size, std::size_t) {
  GetSingleton_Safe()->Free(p, size);
}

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
