// The pool managers' size rules with this host's constants: the plain pool
// rounds to 8 bytes with an 8-byte minimum and serves up to 256 bytes, an
// outside allocation spends 16 bytes on its links, a pool block 16 bytes on
// its header; the collected pool puts a 16-byte item header in front of every
// value and rounds to 16.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "uiplayer/vyx_array.h"
#include "uiplayer/vyx_pools.h"
#include "vyx_test_support.h"

namespace {

using TULM::Vyx::PELLIX_PoolManager;
using TULM::Vyx::VyxValueGC_PoolManager;
using vyx_test::Ledger;

class PlainPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vyx_test::InstallCountingTable();
    pool = new PELLIX_PoolManager(1024, 512, 4, 256, 0, false, 0, false, 0, true);
    ASSERT_NE(pool, nullptr);
    ASSERT_TRUE(pool->IsValid());
  }
  void TearDown() override {
    delete pool;
    EXPECT_EQ(Ledger().allocations, Ledger().frees);
    TULM::Vyx::gVyxFuncs = {};
  }
  PELLIX_PoolManager* pool = nullptr;
};

TEST_F(PlainPoolTest, RequestsRoundToTheHostGranule) {
  struct Case {
    unsigned long request;
    unsigned long rounded;
  };
  const Case cases[] = {{0, 8}, {1, 8}, {4, 8}, {8, 8}, {9, 16}, {18, 24}, {20, 24}, {24, 24}, {256, 256}};
  for (const Case& c : cases) EXPECT_EQ(pool->ToNextValidSize(c.request), c.rounded) << c.request;
}

TEST_F(PlainPoolTest, ZeroBytesGiveAMinimumBlockCarvedFromThePool) {
  const long before = Ledger().allocations;
  auto* a = static_cast<unsigned char*>(pool->Allocate(0));
  auto* b = static_cast<unsigned char*>(pool->Allocate(0));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b - a, 8);
  EXPECT_EQ(Ledger().allocations, before);  // no platform call
  pool->Deallocate(a, 0);
  pool->Deallocate(b, 0);
}

TEST_F(PlainPoolTest, AboveTheMaximumIsAnOutsideAllocationAtTheHead) {
  void* first = pool->Allocate(300);
  void* second = pool->Allocate(257);
  ASSERT_NE(second, nullptr);
  // 257 bytes plus the 16-byte links from the platform.
  auto it = Ledger().live.find(static_cast<unsigned char*>(second) - 16);
  ASSERT_NE(it, Ledger().live.end());
  EXPECT_EQ(it->second, 257u + PELLIX_PoolManager::kOutsideHeaderSize);
  EXPECT_EQ(pool->GetFirstOutsideAllocation(), second);
  EXPECT_EQ(pool->GetNextOutsideAllocation(second), first);
  EXPECT_EQ(pool->GetNextOutsideAllocation(first), nullptr);
  EXPECT_FALSE(pool->Deallocate(second, 257));
  EXPECT_EQ(pool->GetFirstOutsideAllocation(), first);
  EXPECT_FALSE(pool->Deallocate(first, 300));
  EXPECT_EQ(pool->GetFirstOutsideAllocation(), nullptr);
}

TEST_F(PlainPoolTest, AFreedBlockServesOnlyItsRoundedSize) {
  void* block = pool->Allocate(20);
  EXPECT_TRUE(pool->Deallocate(block, 20));
  EXPECT_EQ(pool->GetItemsFreed(), 1);
  void* larger = pool->Allocate(25);  // rounds to 32
  EXPECT_NE(larger, block);
  void* same = pool->Allocate(18);  // rounds to 24, as 20 does
  EXPECT_EQ(same, block);
  EXPECT_EQ(pool->GetItemsFreed(), 0);
  pool->Deallocate(same, 18);
  pool->Deallocate(larger, 25);
}

TEST_F(PlainPoolTest, OverflowPoolsJoinAtTheHeadAndAreSearchedNewestFirst) {
  const unsigned long firstUsable = PELLIX_PoolManager::UsableBytes(1024, 8);
  const unsigned long overflowUsable = PELLIX_PoolManager::UsableBytes(512, 8);
  ASSERT_EQ(firstUsable, 1008u);
  ASSERT_EQ(overflowUsable, 496u);
  // Three 256-byte blocks leave 240 bytes of the first pool.
  std::vector<void*> blocks;
  for (unsigned long used = 0; used + 16 + 256 <= firstUsable; used += 256) blocks.push_back(pool->Allocate(256));
  const long platform = Ledger().allocations;
  EXPECT_EQ(pool->GetPoolCount(), 1);
  void* big = pool->Allocate(256);  // no room: a new pool
  EXPECT_EQ(pool->GetPoolCount(), 2);
  EXPECT_EQ(Ledger().allocations, platform + 1);
  // A small block comes from the new pool (searched first), not from the
  // first pool's remaining bytes.
  auto* small = static_cast<unsigned char*>(pool->Allocate(8));
  EXPECT_EQ(small - static_cast<unsigned char*>(big), 256);
  // Once the new pool lacks room, the older pool's remainder is used.
  void* fill = pool->Allocate(overflowUsable - 256 - 8);
  auto* older = static_cast<unsigned char*>(pool->Allocate(16));
  EXPECT_EQ(pool->GetPoolCount(), 2);
  EXPECT_EQ(older - static_cast<unsigned char*>(blocks.back()), 256);
  pool->Deallocate(older, 16);
  pool->Deallocate(fill, overflowUsable - 256 - 8);
  pool->Deallocate(small, 8);
  pool->Deallocate(big, 256);
  for (void* block : blocks) pool->Deallocate(block, 256);
}

TEST_F(PlainPoolTest, APlatformThatRefusesAPoolGivesNull) {
  std::vector<void*> blocks;
  while (pool->GetPoolCount() == 1) blocks.push_back(pool->Allocate(64));
  Ledger().failAt = Ledger().allocations + Ledger().failedAllocations + 1;
  // Fill the overflow pool, then ask for more with the platform refusing.
  void* block = nullptr;
  do {
    block = pool->Allocate(64);
    if (block != nullptr) blocks.push_back(block);
  } while (block != nullptr);
  EXPECT_EQ(Ledger().failedAllocations, 1);
  EXPECT_EQ(pool->GetPoolCount(), 2);
  for (void* b : blocks) pool->Deallocate(b, 64);
}

TEST(PoolManagerTest, AManagerWhoseMemoryIsRefusedIsNull) {
  for (long n = 1; n <= 3; ++n) {
    vyx_test::InstallCountingTable();
    Ledger().failAt = n;
    auto* pool = new PELLIX_PoolManager(1024, 512, 4, 256, 0, false, 0, false, 0, true);
    if (pool != nullptr) {
      EXPECT_FALSE(pool->IsValid()) << n;
      EXPECT_EQ(pool->Allocate(8), nullptr);
      delete pool;
    }
    EXPECT_EQ(Ledger().allocations, Ledger().frees) << n;
  }
  TULM::Vyx::gVyxFuncs = {};
}

// ---------------------------------------------------------------------------

class CollectedPoolTest : public vyx_test::PlayerTest {};

TEST_F(CollectedPoolTest, EveryValueHasAnItemHeaderWithItsSizeAndTheMirroredBit) {
  using namespace TULM::Vyx;
  VyxArray* array = VyxArray::Create();
  ASSERT_NE(array, nullptr);
  const auto* header = VyxValueGC_PoolManager::HeaderOf(array);
  EXPECT_NE(header->sizeAllocated & VyxValueGC_PoolManager::kAllocatedBit, 0u);
  EXPECT_EQ(header->sizeAllocated & ~VyxValueGC_PoolManager::kAllocatedBit,
            gpGCPoolManager->ToNextValidSize(sizeof(VyxArray) + VyxValueGC_PoolManager::kItemHeaderSize));
  EXPECT_EQ((header->sizeAllocated & ~VyxValueGC_PoolManager::kAllocatedBit) % 16, 0u);
  EXPECT_TRUE(array->getIsAllocated());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array) % 16, 0u);
  EXPECT_EQ(VyxGetSizeOfVyxValue(array), sizeof(VyxArray));
  ReleaseValues();
}

TEST_F(CollectedPoolTest, TheWalkVisitsLiveValuesAndStepsOverFreedOnes) {
  using namespace TULM::Vyx;
  std::set<VyxValue*> before;
  for (VyxValue* v = gpGCPoolManager->GetFirstVyxValue(); v != nullptr; v = gpGCPoolManager->GetNextVyxValue(v)) {
    before.insert(v);
  }
  VyxArray* a = VyxArray::Create();
  VyxObject* b = VyxExtObject::CreateNewVyxObject(4);
  VyxArray* c = VyxArray::Create();
  a->AddRef();
  c->AddRef();
  ReleaseValues();  // b had no reference and is gone; its block stays in the walk as free
  std::vector<VyxValue*> found;
  for (VyxValue* v = gpGCPoolManager->GetFirstVyxValue(); v != nullptr; v = gpGCPoolManager->GetNextVyxValue(v)) {
    if (before.count(v) == 0) found.push_back(v);
  }
  EXPECT_EQ(found, (std::vector<VyxValue*>{a, c}));
  (void)b;
  a->Release();
  c->Release();
  ReleaseValues();
}

TEST_F(CollectedPoolTest, SavedSizeBlocksKeepTheirSizeInFront) {
  using namespace TULM::Vyx;
  const int allocated = gpNonGCPoolManager->GetItemsAllocated();
  auto* block = static_cast<unsigned char*>(VyxNonGCAllocSaveSize(20));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u);
  std::memset(block, 0xAB, 20);
  auto* large = static_cast<unsigned char*>(VyxNonGCAllocSaveSize(1000));  // an outside block
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(gpNonGCPoolManager->GetItemsAllocated(), allocated + 2);
  VyxNonGCFreeSavedSize(large);
  VyxNonGCFreeSavedSize(block);
  EXPECT_EQ(gpNonGCPoolManager->GetItemsAllocated(), allocated);
  // The freed 20-byte block (28 with its size word) serves the next such request.
  EXPECT_EQ(VyxNonGCAllocSaveSize(20), block);
  VyxNonGCFreeSavedSize(block);
}

#if !defined(NDEBUG)
TEST_F(CollectedPoolTest, AFreeWithAnotherSizeIsCaughtAgainstTheHeader) {
  using namespace TULM::Vyx;
  void* block = gpGCPoolManager->AllocateVyxValueGC(64);
  ASSERT_NE(block, nullptr);
  const long asserts = Ledger().asserts;
  gpGCPoolManager->DeallocateVyxValueGC(block, 128);
  EXPECT_EQ(Ledger().asserts, asserts + 1);
  // The block is still allocated, on no free list; the right size frees it.
  EXPECT_NE(VyxValueGC_PoolManager::HeaderOf(block)->sizeAllocated & VyxValueGC_PoolManager::kAllocatedBit, 0u);
  gpGCPoolManager->DeallocateVyxValueGC(block, 64);
  EXPECT_EQ(Ledger().asserts, asserts + 1);
  // A second free of the same block is caught too.
  gpGCPoolManager->DeallocateVyxValueGC(block, 64);
  EXPECT_EQ(Ledger().asserts, asserts + 2);
}
#endif

}  // namespace
