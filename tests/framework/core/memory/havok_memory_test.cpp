// The physics kit's memory on the global heap: the kit's system hooks that
// bank set-up installs, and the kit's memory manager over the pools and the
// MEM2 heap.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/memory/global_heap_allocator.h"
#include "physkit/memory.h"
#include "physkit/shape.h"
#include "physkit/world.h"

namespace {

using TULM::Allocator::GlobalHeapAllocator;
using TULM::Allocator::havokFree;
using TULM::Allocator::havokMalloc;

#if defined(QUILLMOOR_SYSTEM_MALLOC) && QUILLMOOR_SYSTEM_MALLOC
constexpr bool kSystemMalloc = true;
#else
constexpr bool kSystemMalloc = false;
#endif

GlobalHeapAllocator* Heap() { return GlobalHeapAllocator::GetSingleton_Safe(); }

// Bytes the MEM2 heap has handed out: general-heap blocks and pool blocks.
std::size_t HeapInUse() {
  std::size_t bytes = Heap()->GetUsed();
  for (std::size_t size = 8; size <= 512; size += 8) {
    if (const TULM::Framework::FastPool* pool = GlobalHeapAllocator::GetFixedPool(size)) {
      bytes += std::size_t{pool->GetNumEntries() - pool->GetNumFree()} * pool->GetClientEntrySize();
    }
  }
  return bytes;
}

// A block of the MEM2 heap or one of its pools (the heap knows its size).
bool FromTheHeap(const void* p) { return p != nullptr && Heap()->GetAllocSize(p) > 0; }

std::size_t PoolOf(const void* p) {
  std::size_t size = 0;
  return Heap()->IsFromAPool(p, &size) ? size : 0;
}

// Forwards to the heap's hooks, counting, and checks that every block the kit
// asks for is the heap's.
int g_mallocs = 0, g_frees = 0, g_foreign = 0;
void* CountingMalloc(std::size_t size, std::size_t alignment) {
  ++g_mallocs;
  void* p = havokMalloc(size, alignment);
  if (!FromTheHeap(p) || reinterpret_cast<std::uintptr_t>(p) % alignment != 0) ++g_foreign;
  return p;
}
void CountingFree(void* p) {
  ++g_frees;
  havokFree(p);
}

class HavokMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bank set-up installs the kit's hooks: it must come before a test sets its own.
    Heap();
    if (!kSystemMalloc && GlobalHeapAllocator::GetFixedPoolCount() == 0) {
      ASSERT_TRUE(GlobalHeapAllocator::CreateFixedPools(TULM::Allocator::kFixedPoolDefinitions,
                                                        TULM::Allocator::kFixedPoolDefinitionCount));
    }
  }
};

TEST_F(HavokMemoryTest, BankSetUpPointsTheKitsHooksAtTheHeap) {
  Heap();
  EXPECT_EQ(hkSystemMalloc, &havokMalloc);
  EXPECT_EQ(hkSystemFree, &havokFree);
}

TEST_F(HavokMemoryTest, AWorldAllocatesThroughTheHeapAndGivesEverythingBack) {
  ASSERT_TRUE(physkit::SetSystemMemoryHooks(CountingMalloc, CountingFree));
  g_mallocs = g_frees = g_foreign = 0;
  const std::size_t before = HeapInUse();
  hkWorld* world = new hkWorld(hkWorldCinfo());
  hkSphereShape* shape = new hkSphereShape(0.5f);
  const std::size_t during = HeapInUse();
  const int mallocs = g_mallocs;
  const bool worldInHeap = FromTheHeap(world), shapeInHeap = FromTheHeap(shape);
  shape->removeReference();
  world->removeReference();
  const std::size_t after = HeapInUse();
  ASSERT_TRUE(physkit::SetSystemMemoryHooks(havokMalloc, havokFree));

  // The kit objects and Bullet's world underneath: many blocks, all the heap's.
  EXPECT_GT(mallocs, 10);
  EXPECT_EQ(g_foreign, 0);
  EXPECT_TRUE(worldInHeap);
  EXPECT_TRUE(shapeInHeap);
  EXPECT_GT(during, before + 1000);
  EXPECT_EQ(g_frees, g_mallocs);
  EXPECT_EQ(after, before);
}

TEST_F(HavokMemoryTest, ManagerServesKitObjectsFromTheHeap) {
  const std::size_t before = HeapInUse();
  GlobalHeapAllocator::CreateHavokMemory(0, 0);
  hkMemory* memory = GlobalHeapAllocator::GetHavokInterface();
  ASSERT_NE(memory, nullptr);
  EXPECT_TRUE(FromTheHeap(memory));  // made through the kit's system hook
  ASSERT_EQ(hkBaseSystem::init(memory), HK_SUCCESS);
  EXPECT_EQ(hkMemory::getInstance(), memory);
  // While the kit runs on a manager the hooks stay as they are.
  EXPECT_FALSE(physkit::SetSystemMemoryHooks(nullptr, nullptr));
  EXPECT_EQ(hkSystemMalloc, &havokMalloc);

  hkWorld* world = new hkWorld(hkWorldCinfo());
  EXPECT_TRUE(FromTheHeap(world));
  EXPECT_GT(HeapInUse(), before + 1000);
  world->removeReference();
  EXPECT_EQ(hkBaseSystem::quit(), HK_SUCCESS);
  // The kit dropped its reference; ours is the last.
  EXPECT_EQ(memory->getReferenceCount(), 1);
  GlobalHeapAllocator::DeleteHavokMemory();
  EXPECT_EQ(GlobalHeapAllocator::GetHavokInterface(), nullptr);
  GlobalHeapAllocator::DeleteHavokMemory();  // nothing left to drop
  EXPECT_EQ(HeapInUse(), before);

  // Making a second one drops the first.
  GlobalHeapAllocator::CreateHavokMemory(1, 2);
  GlobalHeapAllocator::CreateHavokMemory(3, 4);
  EXPECT_NE(GlobalHeapAllocator::GetHavokInterface(), nullptr);
  GlobalHeapAllocator::DeleteHavokMemory();
  EXPECT_EQ(HeapInUse(), before);
}

TEST_F(HavokMemoryTest, ChunksComeFromThePoolsAtSixteenBytesOrFromTheHeap) {
  GlobalHeapAllocator::CreateHavokMemory(0, 0);
  hkMemory* memory = GlobalHeapAllocator::GetHavokInterface();
  ASSERT_NE(memory, nullptr);
  struct Case {
    int bytes, cl;
    std::size_t pool;  // 0: the general heap
  };
  // 16-byte alignment rounds to the 16-byte classes; the array class rounds
  // the size itself; 216 and 600 have no pool.
  const Case cases[] = {{1, HK_MEMORY_CLASS_BASE, 16},    {20, HK_MEMORY_CLASS_BASE, 32},
                        {20, HK_MEMORY_CLASS_ARRAY, 32},  {40, HK_MEMORY_CLASS_ENTITY, 48},
                        {209, HK_MEMORY_CLASS_ARRAY, 224}, {216, HK_MEMORY_CLASS_BASE, 224},
                        {512, HK_MEMORY_CLASS_WORLD, 512}, {600, HK_MEMORY_CLASS_BASE, 0}};
  for (const Case& c : cases) {
    const std::size_t inUse = HeapInUse();
    void* p = memory->allocateChunk(c.bytes, c.cl);
    const std::size_t pool = PoolOf(p);
    const bool fromHeap = FromTheHeap(p);
    const bool grew = HeapInUse() > inUse;
    memory->deallocateChunk(p, c.bytes, c.cl);
    EXPECT_TRUE(fromHeap) << c.bytes;
    EXPECT_TRUE(grew) << c.bytes;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << c.bytes;
    if (!kSystemMalloc) {
      EXPECT_EQ(pool, c.pool) << c.bytes << " class " << c.cl;
    }
    EXPECT_EQ(HeapInUse(), inUse) << c.bytes << " went back";
  }
  EXPECT_EQ(memory->allocateChunk(-4, HK_MEMORY_CLASS_BASE), nullptr);
  memory->deallocateChunk(nullptr, 16, HK_MEMORY_CLASS_BASE);

  // Batches and run-time blocks take the same paths.
  const std::size_t inUse = HeapInUse();
  void* blocks[5] = {};
  memory->allocateChunkBatch(blocks, 5, 64);
  for (void* b : blocks) EXPECT_TRUE(FromTheHeap(b));
  void* runtime = memory->allocateRuntimeBlock(4000, HK_MEMORY_CLASS_BASE);
  EXPECT_TRUE(FromTheHeap(runtime));
  memory->deallocateRuntimeBlock(runtime, 4000, HK_MEMORY_CLASS_BASE);
  memory->deallocateChunkBatch(blocks, 5, 64);
  EXPECT_EQ(HeapInUse(), inUse);
  GlobalHeapAllocator::DeleteHavokMemory();
}

}  // namespace
