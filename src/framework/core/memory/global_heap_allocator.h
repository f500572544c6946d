#pragma once
// The framework's main heap: a general heap over its own core, reached as the
// process-wide IAllocator, by global operator new and delete, and by the
// rendering engine's memory functions.
//
// On the host the heap lives in the heap region, runs with thread safety on
// (host threads allocate too) and hands out 16-byte aligned blocks by default,
// which is what the compilers assume of operator new. When it runs out it asks
// the region for another core from its failure callback; operator new stops
// the program with a fatal report when even that fails, nothrow new returns
// null. Built with QUILLMOOR_SYSTEM_MALLOC, operator new, this allocator and
// the engine memory functions use the system allocator (malloc and free)
// instead; under ThreadSanitizer, whose runtime defines the global operators
// itself, the toolchain's operators are kept.
//
// Requests of up to 512 bytes are served from fixed-size block pools once
// start-up has created them (CreateFixedPools, normally with
// kFixedPoolDefinitions); the pool region lies in the first bank's heap
// (GlobalHeapAllocator1). On the host every pool block is 16-byte aligned: a
// pool whose block size is an odd multiple of 8 spaces its blocks 16 bytes
// apart. Pools take a short lock each, since host threads allocate; with
// QUILLMOOR_SYSTEM_MALLOC no pools are made.
//
// The two banks are two cores of the heap region (the general heap's chunk
// format needs its cores there), taken once by RVL_InitHeap.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "framework/core/memory/fast_pool.h"
#include "platform/allocator/allocator.h"
#include "platform/allocator/general_heap.h"

#if defined(QUILLMOOR_SYSTEM_MALLOC) && QUILLMOOR_SYSTEM_MALLOC
#if defined(__SANITIZE_THREAD__)
#define QUILLMOOR_TOOLCHAIN_OPERATORS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILLMOOR_TOOLCHAIN_OPERATORS 1
#endif
#endif
#endif

class hkMemory;

namespace TULM {
namespace Allocator {

// One fixed-size pool: block size and number of blocks.
struct FixedPoolDefinition {
  std::uint32_t size;
  std::uint32_t count;
};

// The 45 pools start-up creates, in this order.
inline constexpr std::uint32_t kFixedPoolDefinitionCount = 45;
extern const FixedPoolDefinition kFixedPoolDefinitions[kFixedPoolDefinitionCount];

// Sizes of a pool region for a definition table: the pool memory, the whole
// request (pool memory, the address table, the per-pool table and the 16 KiB
// offset lookup) and the largest pool alignment. blockAlignment is the
// alignment every pool block gets (16 on the host, 4 on the console).
struct FixedPoolLayout {
  std::size_t poolBytes = 0;
  std::size_t requestBytes = 0;
  std::size_t largestAlignment = 0;
};
FixedPoolLayout CalcFixedPoolLayout(const FixedPoolDefinition* definitions, std::uint32_t count,
                                    std::uint32_t blockAlignment);

// Bank set-up, once: the cores of both banks; makes sure the MEM1 heap
// exists; points the physics kit's system hooks at havokMalloc/havokFree.
void RVL_InitHeap();
void* RVL_HeapBase();
std::size_t RVL_HeapSize();
void* RVL_HeapBase1();
std::size_t RVL_HeapSize1();

// The heap of the first bank: the pool region, video memory and the
// thread-safe allocators made for MEM1. No pools and never promotes; its
// failure function declines to retry.
class GlobalHeapAllocator1 : public KZ::Allocator::IAllocator, public KZ::Allocator::ICoreAllocator {
 public:
  static constexpr std::size_t kCoreSize = std::size_t{64} << 20;

  static GlobalHeapAllocator1* GetSingleton_Safe();
  static GlobalHeapAllocator1* ConstructSingleton();
  static GlobalHeapAllocator1* s_globalHeapAllocator;

  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override;
  void Free(void* p, std::size_t size = 0) override;
  int AddRef() override;
  int Release() override;
  ~GlobalHeapAllocator1() override;
  void* Alloc(std::size_t size, const char* name, unsigned flags) override;
  void* Alloc(std::size_t size, const char* name, unsigned flags, unsigned alignment,
              unsigned alignmentOffset) override;

  virtual void* Malloc(std::size_t size, unsigned flags);
  virtual void* ReAlloc(void* p, std::size_t size, unsigned flags);
  virtual void* Calloc(std::size_t count, std::size_t size, unsigned flags);
  virtual void* PhysicalAlloc(std::size_t size, unsigned a, unsigned b, unsigned c, unsigned d);
  virtual void PhysicalFree(void* p);
  virtual std::size_t GetAllocSize(const void* p);

  std::size_t GetUsed() const { return m_used.load(std::memory_order_relaxed); }
  KZ::Allocator::GeneralAllocator* GetGeneralAllocator() const { return m_allocator; }

  // The rendering engine's video memory entries.
  static void* GlobalHeapAllocatorMallocAligned(std::size_t size, std::size_t alignment);
  static void GlobalHeapAllocatorFree(void* p);

 private:
  GlobalHeapAllocator1();
  GlobalHeapAllocator1(const GlobalHeapAllocator1&) = delete;
  GlobalHeapAllocator1& operator=(const GlobalHeapAllocator1&) = delete;
  void* HeapAlloc(std::size_t size, std::size_t alignment, std::size_t alignmentOffset, bool plain, bool high);

  std::atomic<std::int32_t> m_refCount{1};
  std::atomic<std::size_t> m_used{0};
  void* m_pInitialCore = nullptr;
  std::size_t m_initialCoreSize = 0;
  KZ::Allocator::GeneralAllocator* m_allocator = nullptr;
};

class GlobalHeapAllocator : public KZ::Allocator::IAllocator, public KZ::Allocator::ICoreAllocator {
 public:
#if defined(QUILLMOOR_TOOLCHAIN_OPERATORS)
  static constexpr bool kOwnsGlobalOperators = false;
#else
  // Whether the standard global operators of this program are the ones here.
  static constexpr bool kOwnsGlobalOperators = true;
#endif
  // Alignment of a request whose tag list does not ask for more.
  static constexpr std::size_t kDefaultAlignment = 16;
  // Requests up to this size with default alignment take the heap's plain Malloc.
  static constexpr std::size_t kPlainMallocLimit = 0x3FFF;
  // Promotion level that no request reaches.
  static constexpr std::uint32_t kNoPromotion = 0x80000000u;
  // Host core sizes: the first core (address space; pages are backed when
  // touched) and the least the heap grows by.
  static constexpr std::size_t kInitialCoreSize = std::size_t{256} << 20;
  static constexpr std::size_t kGrowthCoreSize = std::size_t{64} << 20;

  // The instance, constructed on first use.
  static GlobalHeapAllocator* GetSingleton_Safe();
  // Constructs the instance once and installs it as the foundation's default
  // allocator. It lives in static storage and is never destroyed: blocks are
  // still freed into it while the program's other statics are torn down.
  static GlobalHeapAllocator* ConstructSingleton();
  static GlobalHeapAllocator* s_globalHeapAllocator;

  // IAllocator. Tags read: 2 alignment (default 16), 3 alignment offset,
  // 4 high (non-zero) or low placement (zero, also exempt from promotion).
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override;
  // Also ICoreAllocator::Free. The size is a hint and may be 0.
  void Free(void* p, std::size_t size = 0) override;
  int AddRef() override;
  int Release() override;
  ~GlobalHeapAllocator() override;

  // ICoreAllocator: flags bit 0 asks for high memory; the name is not used.
  void* Alloc(std::size_t size, const char* name, unsigned flags) override;
  void* Alloc(std::size_t size, const char* name, unsigned flags, unsigned alignment,
              unsigned alignmentOffset) override;

  // Plain heap calls; high placement by promotion only.
  virtual void* Malloc(std::size_t size, unsigned flags);
  virtual void* ReAlloc(void* p, std::size_t size, unsigned flags);
  virtual void* Calloc(std::size_t count, std::size_t size, unsigned flags);
  // No physical memory on this platform: null, and nothing to free.
  virtual void* PhysicalAlloc(std::size_t size, unsigned a, unsigned b, unsigned c, unsigned d);
  virtual void PhysicalFree(void* p);
  // Usable size of a block, 0 for null.
  virtual std::size_t GetAllocSize(const void* p);

  // Bytes of general-heap blocks handed out and not yet freed (by block
  // size); pool blocks are not counted.
  std::size_t GetUsed() const { return m_used.load(std::memory_order_relaxed); }
  KZ::Allocator::GeneralAllocator* GetGeneralAllocator() const { return m_allocator; }
  // Whether a block lies in a pool; then outSize (when given) receives the
  // pool's block size.
  bool IsFromAPool(const void* p, std::size_t* outSize) const;

  // The global operators' entry: a default-aligned block or null.
  void* AllocDefault(std::size_t size);

  // Lays the pools in one region of the MEM1 heap. False (and no pools) when
  // pools exist already, the table is empty or too long, the region cannot be
  // had, or the build uses the system allocator.
  static bool CreateFixedPools(const FixedPoolDefinition* definitions, std::uint32_t count);
  // Deletes the pools and gives the region back. While blocks of a pool are
  // still out the region is kept, and frees of its blocks are dropped.
  static void DeleteFixedPools();
  static std::uint32_t GetFixedPoolCount();
  // The pool serving blocks of this size class (size rounded up to 8), null for none.
  static const TULM::Framework::FastPool* GetFixedPool(std::size_t blockSize);

  // A pool block for (size, alignment), or null when no pool serves it.
  static void* FixedPoolAlloc(std::size_t size, std::size_t alignment, std::size_t alignmentOffset,
                              bool defaultAlignment);
  // Gives p back to its pool; false when p is no pool block. sizeHint and
  // alignmentHint speed the search and may be 0.
  static bool FixedPoolFree(void* p, std::size_t sizeHint, std::size_t alignmentHint);

  // While the nesting count is above zero no request is served from a pool.
  class FixedPoolDisabler {
   public:
    FixedPoolDisabler() { PushDisableFixedPools(); }
    ~FixedPoolDisabler() { PopDisableFixedPools(); }
    FixedPoolDisabler(const FixedPoolDisabler&) = delete;
    FixedPoolDisabler& operator=(const FixedPoolDisabler&) = delete;

    static void PushDisableFixedPools();
    static void PopDisableFixedPools();
    static std::uint32_t GetDisableCount();
  };

  // Requests of at least the promotion level go to the high end of the heap
  // while the object lives; the previous level comes back at its end.
  class HighAllocPromoter {
   public:
    explicit HighAllocPromoter(std::uint32_t level);
    ~HighAllocPromoter();
    HighAllocPromoter(const HighAllocPromoter&) = delete;
    HighAllocPromoter& operator=(const HighAllocPromoter&) = delete;

   private:
    std::uint32_t original;
  };
  static std::uint32_t GetPromotionLevel();

  // The rendering engine's memory functions (the hint is ignored).
  static void* GlobalHeapAllocatorMalloc(std::size_t size, unsigned hint);
  static void GlobalHeapAllocatorFree(void* p);
  static void* GlobalHeapAllocatorReAlloc(void* p, std::size_t size, unsigned hint);
  static void* GlobalHeapAllocatorCalloc(std::size_t count, std::size_t size, unsigned hint);
  static void* GlobalHeapAllocatorPhysicalAlloc(std::size_t size, unsigned a, unsigned b, unsigned c, unsigned d);
  static void GlobalHeapAllocatorPhysicalFree(void* p);
  static void* GlobalHeapAllocatorMallocAligned(std::size_t size, std::size_t alignment);
  static void GlobalHeapAllocatorFreeAligned(void* p, std::size_t size, std::size_t alignment);

  // The physics kit's memory manager over this heap and its pools: made in
  // the kit's system memory (null when that fails; the arguments have no
  // effect), one reference of it dropped by DeleteHavokMemory. Making a new
  // one drops the reference to an earlier one first.
  static void CreateHavokMemory(int a, int b);
  static void DeleteHavokMemory();
  static hkMemory* GetHavokInterface();

 private:
  GlobalHeapAllocator();
  GlobalHeapAllocator(const GlobalHeapAllocator&) = delete;
  GlobalHeapAllocator& operator=(const GlobalHeapAllocator&) = delete;

  // Failure callback: adds a core from the heap region and asks for a retry.
  static bool GrowHeap(KZ::Allocator::GeneralAllocator* allocator, std::size_t size, std::size_t minSize,
                       void* context);
  void* HeapAlloc(std::size_t size, std::size_t alignment, std::size_t alignmentOffset, bool plain, bool high);

  std::atomic<std::int32_t> m_refCount{1};
  std::atomic<std::size_t> m_used{0};
  void* m_pInitialCore = nullptr;
  std::size_t m_initialCoreSize = 0;
  KZ::Allocator::GeneralAllocator* m_allocator = nullptr;
};

// The physics kit's system hooks: MEM2 blocks of the asked alignment.
void* havokMalloc(std::size_t size, std::size_t alignment);
void havokFree(void* p);

// A base whose derived objects come from the global heap aligned to 16 bytes
// (not from the allocator their other bases would use).
class GlobalHeapAligned16 {
 public:
  static void* operator new(std::size_t size) noexcept {
    return GlobalHeapAllocator::GetSingleton_Safe()->Alloc(size, KZ::TagValuePair(KZ::kTagAlignment, 16));
  }
  static void operator delete(void* p) noexcept {
    if (p != nullptr) GlobalHeapAllocator::GetSingleton_Safe()->Free(p, 0);
  }
};

}  // namespace Allocator
}  // namespace TULM

// Allocation with a tag list from the global heap; null when it cannot serve.
void* operator new(std::size_t size, const KZ::TagValuePair& tags) noexcept;
void* operator new[](std::size_t size, const KZ::TagValuePair& tags) noexcept;
void operator delete(void* p, const KZ::TagValuePair& tags) noexcept;
void operator delete[](void* p, const KZ::TagValuePair& tags) noexcept;
