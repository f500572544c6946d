// The kit's system hook setter: kit objects and Bullet's allocations go
// through what it installs, and it refuses while kit memory is alive.
#include <gtest/gtest.h>

#include <LinearMath/btAlignedAllocator.h>

#include "physkit/memory.h"
#include "physkit/shape.h"
#include "physkit/world.h"

namespace {

int g_mallocs = 0, g_frees = 0;
void* CountingMalloc(std::size_t size, std::size_t alignment) {
  ++g_mallocs;
  return physkit::DefaultSystemMalloc(size, alignment);
}
void CountingFree(void* p) {
  ++g_frees;
  physkit::DefaultSystemFree(p);
}

TEST(PhyskitMemoryHooks, SetterRoutesKitObjectsAndBulletThroughTheHooks) {
  ASSERT_TRUE(physkit::SetSystemMemoryHooks(CountingMalloc, CountingFree));
  EXPECT_EQ(hkSystemMalloc, &CountingMalloc);
  EXPECT_EQ(hkSystemFree, &CountingFree);
  g_mallocs = g_frees = 0;

  // Bullet's own allocator, without any kit object made first.
  void* bullet = btAlignedAlloc(100, 64);
  EXPECT_EQ(g_mallocs, 1);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bullet) % 64, 0u);
  btAlignedFree(bullet);
  EXPECT_EQ(g_frees, 1);

  hkWorld* world = new hkWorld(hkWorldCinfo());
  hkBoxShape* shape = new hkBoxShape(hkVector4(1, 1, 1));
  EXPECT_GT(g_mallocs, 10);  // the kit objects and Bullet's world underneath
  // Blocks made through these hooks are out: the hooks stay.
  EXPECT_FALSE(physkit::SetSystemMemoryHooks(nullptr, nullptr));
  EXPECT_EQ(hkSystemMalloc, &CountingMalloc);
  shape->removeReference();
  world->removeReference();
  EXPECT_EQ(g_frees, g_mallocs);

  // Null restores the C library's hooks.
  EXPECT_TRUE(physkit::SetSystemMemoryHooks(nullptr, nullptr));
  EXPECT_EQ(hkSystemMalloc, &physkit::DefaultSystemMalloc);
  EXPECT_EQ(hkSystemFree, &physkit::DefaultSystemFree);
  const int mallocs = g_mallocs;
  btAlignedFree(btAlignedAlloc(32, 16));
  EXPECT_EQ(g_mallocs, mallocs);
}

TEST(PhyskitMemoryHooks, RefusedWhileTheKitRunsOnAMemoryManager) {
  hkMemory* memory = new hkMemory;
  ASSERT_EQ(hkBaseSystem::init(memory), HK_SUCCESS);
  EXPECT_FALSE(physkit::SetSystemMemoryHooks(CountingMalloc, CountingFree));
  EXPECT_EQ(hkSystemMalloc, &physkit::DefaultSystemMalloc);
  ASSERT_EQ(hkBaseSystem::quit(), HK_SUCCESS);
  memory->removeReference();
  EXPECT_TRUE(physkit::SetSystemMemoryHooks(nullptr, nullptr));
}

}  // namespace
