// The checkpoint stack: push, store, restore and pop work on the top point;
// the manager gives every point, its blob and its allocator reference back.
#include "savedata/save_point_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "framework/core/event_handler.h"
#include "framework/core/persistable_registry.h"
#include "framework/core/save_point.h"

namespace {

using TULM::Modules::SavePointManager;

// Counts references and live blocks; refuses blocks on demand.
class CountingAllocator : public KZ::Allocator::IAllocator {
 public:
  // A refused request returns before the live set is touched, so a failed allocation leaves
  // nothing behind for Free to undo.
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    if (refuse) return nullptr;
    void* p = std::malloc(size);
    live.insert(p);
    return p;
  }
  // The pointer leaves the live set before its memory goes. A block still in the set once its
  // owner is destroyed was never given back, which is what the checks for an empty set rely on.
  void Free(void* p, std::size_t) override {
    live.erase(p);
    std::free(p);
  }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }

  // Starts at 1 for the test's own reference, so reading 1 again after the manager is gone means
  // each AddRef was matched by a Release.
  int refs = 1;
  bool refuse = false;
  std::set<void*> live;
};

class Listener : public PXD::CEventHandler {
 public:
  void HandleEvents(PXD::CMsg&) override { ++heard; }
  int heard = 0;
};

// Stores what it holds; restoring puts the stored value back.
class Value : public TULM::Framework::IPersistable {
 public:
  std::uint32_t PersistableGetSize(std::uint32_t) override { return sizeof value; }
  void PersistableStore(std::uint32_t, void* buffer, std::uint32_t size) override { std::memcpy(buffer, &value, size); }
  bool PersistableRestore(std::uint32_t, const void* data, std::uint32_t size, PXD::CEventId&) override {
    // Null data or a size other than four bytes resets the value to 0 and still reports success. A
    // test can therefore tell a restore without data, which gives 0, from no restore call at all,
    // which leaves the value alone.
    value = data != nullptr && size == sizeof value ? *static_cast<const int*>(data) : 0;
    return true;
  }
  int value = 0;
};

// The allocator lives outside the inner block, so it outlasts the registry and the manager, and
// its counts can be read after both have returned their memory.
TEST(SavePointManager, CheckpointsStoreAndRestoreTheTopPoint) {
  PXD::CEventHandler::Open(0, 0);
  CountingAllocator allocator;
  {
    TULM::Framework::PersistableRegistry registry(&allocator, 32);
    Value mission, other;
    // The last argument is a category bit, which Store and Restore take as a mask: 1 selects only
    // mission, 3 selects both values.
    registry.RegisterPersistable(0x10, &mission, 1);
    registry.RegisterPersistable(0x20, &other, 2);
    SavePointManager manager(&allocator);
    EXPECT_EQ(&manager, SavePointManager::GetSingletonPtr());
    EXPECT_TRUE(manager.IsEmpty());
    EXPECT_FALSE(manager.Store(1)) << "nothing to store into";
    mission.value = 1;
    other.value = 10;
    ASSERT_TRUE(manager.Push());
    ASSERT_TRUE(manager.Store(1));
    TULM::Framework::SavePoint* first = manager.Top();
    mission.value = 2;
    ASSERT_TRUE(manager.Push());
    ASSERT_TRUE(manager.Store(3));
    mission.value = 3;
    other.value = 30;
    // The second point stored 2 and 10, and the values have since become 3 and 30, so getting 2
    // and 10 back shows that the top point was read and not the first one, which stored 1.
    ASSERT_TRUE(manager.Restore(nullptr, 3));
    EXPECT_EQ(mission.value, 2);
    EXPECT_EQ(other.value, 10);
    manager.Pop();
    ASSERT_EQ(first, manager.Top());
    other.value = 40;
    ASSERT_TRUE(manager.Restore(nullptr, 3));
    EXPECT_EQ(mission.value, 1);
    // Staying at 40 also shows that the value was not restored with null data, which would have
    // made it 0.
    EXPECT_EQ(other.value, 40) << "the first point holds no block of category 2";
    manager.Pop();
    EXPECT_TRUE(manager.IsEmpty());
    manager.Pop();  // an empty stack stays empty
    EXPECT_TRUE(manager.IsEmpty());
  }
  EXPECT_EQ(nullptr, SavePointManager::GetSingletonPtr());
  EXPECT_EQ(1, allocator.refs);
  EXPECT_TRUE(allocator.live.empty());
}

TEST(SavePointManager, DestructionDeletesEveryPointAndGrowsWithoutLimit) {
  CountingAllocator allocator;
  {
    SavePointManager manager(&allocator);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(manager.Push()) << i;
    EXPECT_EQ(40u, manager.GetCount());
  }
  EXPECT_TRUE(allocator.live.empty());
  EXPECT_EQ(1, allocator.refs);
}

TEST(SavePointManager, PushWithoutMemoryFailsAndLeavesTheStackAsItWas) {
  CountingAllocator allocator;
  SavePointManager manager(&allocator);
  ASSERT_TRUE(manager.Push());
  // Refusal starts only after one push has worked, so the eight failures run against a stack with
  // something to lose. The count must still be 1 after them.
  allocator.refuse = true;
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(manager.Push());
  EXPECT_EQ(1u, manager.GetCount());
}

TEST(SavePointManager, RestoreSendsTheDoneMessageOnlyWithAPoint) {
  PXD::CEventHandler::Open(0, 0);
  CountingAllocator allocator;
  SavePointManager manager(&allocator);
  PXD::CEventId done;
  PXD::CEventHandler::RegisterMsg(done, "iMsgTestSavePointRestored");
  Listener listener;
  listener.LinkMsg(done);

  // With no point on the stack Restore returns false and sends nothing, so a listener can take the
  // message as proof that a point was there.
  EXPECT_FALSE(manager.Restore(&done, 1));
  EXPECT_EQ(0, listener.heard);
  ASSERT_TRUE(manager.Push());
  EXPECT_TRUE(manager.Restore(&done, 1));
  EXPECT_EQ(1, listener.heard);
  EXPECT_TRUE(manager.Restore(nullptr, 1));
  EXPECT_EQ(1u, manager.GetCount()) << "restoring keeps the point";

  // The listener lets go of the message before its id is unregistered, and both happen while the
  // local id and listener still exist.
  listener.UnLinkMsg(done);
  PXD::CEventHandler::UnRegisterMsg(done);
}

// Pops the manager's top point when it hears the restore's done message, as
// a mission quitting to its start does.
class PoppingListener : public PXD::CEventHandler {
 public:
  explicit PoppingListener(SavePointManager& m) : manager(m) {}
  // The message is delivered inside Restore, so this pop runs while the manager is still working
  // with the very point being removed.
  void HandleEvents(PXD::CMsg&) override { manager.Pop(); }
  SavePointManager& manager;
};

TEST(SavePointManager, APointPoppedByItsOwnDoneMessageLivesUntilItsRestoreReturns) {
  PXD::CEventHandler::Open(0, 0);
  CountingAllocator allocator;
  {
    SavePointManager manager(&allocator);
    PXD::CEventId done;
    PXD::CEventHandler::RegisterMsg(done, "iMsgTestSavePointPopped");
    PoppingListener listener(manager);
    listener.LinkMsg(done);
    ASSERT_TRUE(manager.Push());
    ASSERT_TRUE(manager.Store(1));
    ASSERT_TRUE(manager.Restore(&done, 1)) << "the point answers after its own pop";
    // The point has already left the stack here, although it had to stay alive until Restore had
    // its answer. The push and pop that follow show that the manager still works after such a
    // nested pop.
    EXPECT_EQ(0u, manager.GetCount());
    listener.UnLinkMsg(done);
    PXD::CEventHandler::UnRegisterMsg(done);
    ASSERT_TRUE(manager.Push());
    manager.Pop();
  }
  EXPECT_TRUE(allocator.live.empty()) << "the popped point is deleted in the end";
}

}  // namespace

// A point's blocks are walked in order only when they fit the blob exactly:
// a block claiming more bytes than are kept stops the walk before any visit.
TEST(SavePointBlocks, EachBlockOfAWellFormedBlobIsVisitedAndABadOneNone) {
  using TULM::Framework::SavePoint;
  // The blob's 4-byte head, then key 0x11 with 5 bytes (padded to 8) and key 0x22 with 1 (padded to 4).
  std::uint8_t blob[4 + 12 + 8 + 12 + 4] = {};
  // Writes a number with its high byte first: 0x11 becomes 0, 0, 0, 0x11.
  const auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) blob[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  // Each block opens with 12 bytes, its key at offset 0 and its size at offset 8. The first starts
  // at 4, and its 5 bytes take 8 with padding, so the second starts at 4 + 12 + 8 = 24 and ends at
  // 40, the blob's exact length.
  put(4, 0x11);
  put(4 + 8, 5);
  put(4 + 12 + 8, 0x22);
  put(4 + 12 + 8 + 8, 1);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
  const auto visit = [&](std::uint32_t key, const std::uint8_t*, std::uint32_t size) {
    seen.emplace_back(key, size);
  };
  EXPECT_TRUE(SavePoint::ForEachBlock(blob, sizeof blob, visit));
  EXPECT_EQ((std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x11, 5}, {0x22, 1}}), seen);

  seen.clear();
  // The first block now claims 100 bytes in a blob of 40. The list was emptied just before, so it
  // stays empty only if the sizes are checked ahead of the first visit.
  put(4 + 8, 100);
  EXPECT_FALSE(SavePoint::ForEachBlock(blob, sizeof blob, visit));
  EXPECT_FALSE(SavePoint::ForEachBlock(blob, sizeof blob - 1, visit));
  EXPECT_TRUE(seen.empty());
}
