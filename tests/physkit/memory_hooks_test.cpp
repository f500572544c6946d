// The kit's system hook setter: kit objects and Bullet's allocations go
// through what it installs, and it refuses while kit memory is alive.
#include <gtest/gtest.h>

#include <LinearMath/btAlignedAllocator.h>

#include "physkit/collector.h"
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

// The all-points collector keeps its first 8 points in place: typical
// contact counts take no kit memory; a ninth point moves them all out.
TEST(PhyskitMemoryHooks, AllPointsCollectorKeepsEightPointsInPlace) {
  ASSERT_TRUE(physkit::SetSystemMemoryHooks(CountingMalloc, CountingFree));
  g_mallocs = g_frees = 0;
  {
    const hkCdBody a(nullptr, nullptr, 0), b(nullptr, nullptr, 0);
    hkAllCdPointCollector all;
    for (int i = 0; i < 20; ++i) {
      hkContactPoint contact;
      contact.m_distance = static_cast<hkReal>(20 - i);
      all.addCdPoint(hkCdPoint(contact, a, b));
      EXPECT_EQ(i < 8 ? 0 : (i < 16 ? 1 : 2), g_mallocs) << "after point " << i;  // 16, then 32 places
    }
    ASSERT_EQ(20, all.getNumHits());
    all.sortHits();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(static_cast<hkReal>(i + 1), all.getHits()[i].m_contact.m_distance);
    all.reset();
    EXPECT_EQ(0, all.getNumHits());
  }
  EXPECT_EQ(g_frees, g_mallocs);
  EXPECT_TRUE(physkit::SetSystemMemoryHooks(nullptr, nullptr));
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
