// Persistables, save points and the entity data manager: blob layout and
// padding, masks, asynchronous restores, copies, refreshes, malformed blobs,
// and the gone marker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "framework/core/entity_data_manager.h"
#include "framework/core/event_handler.h"
#include "framework/core/persistable_registry.h"
#include "framework/core/save_point.h"
#include "message_test_support.h"

namespace {

using TULM::Common::guid128_t;
using TULM::Framework::EntityDataManager;
using TULM::Framework::IPersistable;
using TULM::Framework::PersistableRegistry;
using TULM::Framework::SavePoint;

// Hands out blocks filled with 0xCD, so bytes nobody wrote stand out.
class DirtyAllocator : public KZ::Allocator::IAllocator {
 public:
  // failNext works once: the next request returns null and clears the flag, so a test can fail
  // exactly one allocation. A failed request does not count in live.
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    if (failNext) {
      failNext = false;
      return nullptr;
    }
    ++live;
    // malloc(0) may return null, which a caller would take for a failure, so an empty request
    // still gets one byte.
    void* p = std::malloc(size == 0 ? 1 : size);
    std::memset(p, 0xCD, size);
    return p;
  }
  void Free(void* p, std::size_t) override {
    // Freeing null is allowed and leaves live alone, so live stays the number of blocks still
    // held.
    if (p != nullptr) --live;
    std::free(p);
  }
  // The counts are only recorded. Release destroys nothing when it reaches zero, because the
  // fixture owns the allocator as a plain member.
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }
  int live = 0;
  int refs = 1;
  bool failNext = false;
};

// Stores `bytes`; records what it is restored with.
class TestPersistable : public IPersistable {
 public:
  explicit TestPersistable(std::string bytes) : bytes(std::move(bytes)) {}
  std::uint32_t PersistableGetSize(std::uint32_t) override { return static_cast<std::uint32_t>(bytes.size()); }
  // Copies as many bytes as the caller asks for, so size has to be what PersistableGetSize
  // returned. A larger one would read past the string.
  void PersistableStore(std::uint32_t, void* buffer, std::uint32_t size) override {
    std::memcpy(buffer, bytes.data(), size);
  }
  // Null data is logged as "<reset>" to tell a reset from a block that is merely empty. The result
  // is true when the restore finished inside the call, and false when the caller has to wait for
  // the done event.
  bool PersistableRestore(std::uint32_t, const void* data, std::uint32_t size, PXD::CEventId& done) override {
    restored.emplace_back(data != nullptr ? std::string(static_cast<const char*>(data), size) : "<reset>");
    // Keeps the address of the event, not a copy, so the save point has to stay alive until the
    // test has sent it.
    pendingDone = &done;
    return !answerLater;
  }
  std::string bytes;
  std::vector<std::string> restored;
  // Set by a test to make the next restore return false and so leave the save point waiting.
  bool answerLater = false;
  PXD::CEventId* pendingDone = nullptr;
};

// Blob words are big-endian whatever the host is, so the tests read them through this instead of
// casting.
std::uint32_t Word(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }

class PersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    // The save points in these tests are never handed the registry. They work on the one that
    // exists at the time, so it has to be up before a test stores or restores.
    registry = std::make_unique<PersistableRegistry>(&heap, 32);
  }
  void TearDown() override { registry.reset(); }

  // Declared before the registry, so it is destroyed after it and outlives everything allocated
  // from it.
  DirtyAllocator heap;
  std::unique_ptr<PersistableRegistry> registry;
};

// Key 1 is registered twice, and the second call changes neither the pointer nor the mask.
// Removing key 2 closes the gap, so key 3 moves from index 2 to index 1.
TEST_F(PersistenceTest, RegistryKeepsTheFirstOfAKeyAndTheOrderOfTheRest) {
  TestPersistable a("a"), b("b"), c("c");
  registry->RegisterPersistable(1, &a, 1);
  registry->RegisterPersistable(2, &b, 2);
  registry->RegisterPersistable(1, &c, 4);
  registry->RegisterPersistable(3, &c, 4);
  std::uint32_t mask = 0;
  EXPECT_EQ(registry->FindPersistable(1, mask), &a);
  EXPECT_EQ(mask, 1u);
  registry->UnRegisterPersistable(2);
  ASSERT_EQ(registry->GetPersistableCount(), 2u);
  // 99 is no registered key, so a lookup that wrote nothing would show.
  std::uint32_t key = 99;
  IPersistable* p = nullptr;
  registry->GetPersistableByIndex(1, key, p, mask);
  EXPECT_EQ(key, 3u);
  EXPECT_EQ(p, &c);
  registry->GetPersistableByIndex(2, key, p, mask);  // out of range: unchanged
  EXPECT_EQ(key, 3u);
  EXPECT_EQ(registry->FindPersistable(2, mask), nullptr);
}

// The blob is one word with the requested mask, then for each matching persistable a 12-byte
// header and its data, padded to a multiple of four. The header holds the key, a word that reads 0
// here, and the data size without padding.
TEST_F(PersistenceTest, StoreWritesMatchingBlocksWithZeroedPadding) {
  TestPersistable first("12345"), second("abcdefgh");
  registry->RegisterPersistable(0x11, &first, 1);
  registry->RegisterPersistable(0x22, &second, 2);
  // Mask 2 shares no bit with the first persistable's mask 1, so only "abcdefgh" is stored: 4 + 12
  // + 8 = 24 bytes.
  SavePoint onlySecond;
  ASSERT_TRUE(onlySecond.Store(&heap, 2));
  EXPECT_EQ(onlySecond.GetSize(), 4u + 12u + 8u);

  SavePoint both;
  ASSERT_TRUE(both.Store(&heap, 3));
  ASSERT_EQ(both.GetSize(), 4u + (12u + 8u) + (12u + 8u));  // size 5 takes 12 + 8
  const std::uint8_t* blob = both.GetData();
  EXPECT_EQ(Word(blob), 3u);
  EXPECT_EQ(Word(blob + 4), 0x11u);
  EXPECT_EQ(Word(blob + 8), 0u);
  EXPECT_EQ(Word(blob + 12), 5u);
  // The allocator fills its blocks with 0xCD, so zeros here can only come from the store writing
  // them.
  EXPECT_EQ(std::memcmp(blob + 16, "12345\0\0\0", 8), 0);  // padding zeroed
  EXPECT_EQ(Word(blob + 24), 0x22u);                        // next block 4-byte aligned
  // The second block starts at 4 + 20 = 24, and its data follows the 12-byte header at 36.
  EXPECT_EQ(std::memcmp(blob + 36, "abcdefgh", 8), 0);

  SavePoint none;
  // Having nothing to store counts as success, so a caller has to ask HasData to learn whether
  // there is a blob.
  EXPECT_TRUE(none.Store(&heap, 8));  // nothing matches: no blob
  EXPECT_FALSE(none.HasData());
  // Mask 1 does match the first persistable, so this store needs memory and meets the forced
  // failure.
  heap.failNext = true;
  EXPECT_FALSE(none.Store(&heap, 1));
  // A save point whose store failed holds no reference on the allocator. If Free released one
  // anyway, the count would fall below what its owners hold.
  const int refsBefore = heap.refs;
  none.Free();
  EXPECT_EQ(heap.refs, refsBefore);
}

// The restore takes one block at a time: a persistable that answers false stops the walk, and its
// done event resumes it. The completion message goes out once, after the last matching block.
TEST_F(PersistenceTest, RestoreWaitsForAPersistableThatAnswersLater) {
  TestPersistable slow("slow"), fast("fast"), other("other");
  registry->RegisterPersistable(1, &slow, 1);
  registry->RegisterPersistable(2, &fast, 1);
  registry->RegisterPersistable(3, &other, 2);
  SavePoint point;
  ASSERT_TRUE(point.Store(&heap, 3));
  // The live state is changed after the store, so the strings recorded below must have come from
  // the blob.
  slow.bytes = fast.bytes = "????";

  msgtest::ScopedMsg complete("complete");
  int completions = 0;
  msgtest::RecordingHandler listener("l", nullptr);
  listener.Link(complete);
  listener.onMsg = [&](msgtest::RecordingHandler&, PXD::CMsg&) { ++completions; };

  slow.answerLater = true;
  // True here means the restore was accepted, not that it has ended. The first block went out, and
  // the walk stopped in front of "fast".
  ASSERT_TRUE(point.Restore(&complete.id(), 1));
  EXPECT_EQ(slow.restored, std::vector<std::string>{"slow"});
  EXPECT_TRUE(fast.restored.empty());
  EXPECT_TRUE(point.IsRestoring());
  // Two frames later the slow one is done.
  ASSERT_NE(slow.pendingDone, nullptr);
  // Sending the event runs the rest of the restore inside this call, which is why the checks below
  // need no polling.
  PXD::SendMsg(*slow.pendingDone);
  EXPECT_EQ(fast.restored, std::vector<std::string>{"fast"});
  EXPECT_TRUE(other.restored.empty());  // category 2 was not asked for
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(point.IsRestoring());
}

// With no blob there is nothing to walk, so the registry decides who is called: each persistable
// that shares a bit with the mask gets null data. The mask 2 one is left alone, and the completion
// message is still sent.
TEST_F(PersistenceTest, RestoreWithoutBlobResetsEveryMatchingPersistable) {
  TestPersistable a("a"), b("b");
  registry->RegisterPersistable(1, &a, 1);
  registry->RegisterPersistable(2, &b, 2);
  msgtest::ScopedMsg complete("complete");
  int completions = 0;
  msgtest::RecordingHandler listener("l", nullptr);
  listener.Link(complete);
  listener.onMsg = [&](msgtest::RecordingHandler&, PXD::CMsg&) { ++completions; };
  SavePoint empty;
  empty.Restore(&complete.id(), 1);
  EXPECT_EQ(a.restored, std::vector<std::string>{"<reset>"});
  EXPECT_TRUE(b.restored.empty());
  EXPECT_EQ(completions, 1);
}

TEST_F(PersistenceTest, CopyBufferPadsWithZerosAndACopyRestoresTheSameData) {
  TestPersistable a("state");
  registry->RegisterPersistable(7, &a, 1);
  SavePoint point;
  ASSERT_TRUE(point.Store(&heap, 1));
  std::uint32_t bufferSize = 0, dataSize = 0;
  // "state" takes 4 + 12 + 8 = 24 bytes, so the copy holds 24 bytes of data and 40 zeros up to 64.
  auto* copy = static_cast<std::uint8_t*>(point.CopyBuffer(bufferSize, dataSize, 64));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(dataSize, point.GetSize());
  EXPECT_EQ(bufferSize, 64u);
  EXPECT_EQ(std::memcmp(copy, point.GetData(), dataSize), 0);
  for (std::uint32_t i = dataSize; i < bufferSize; ++i) EXPECT_EQ(copy[i], 0) << i;

  // Takes dataSize and not bufferSize, since the zero padding would otherwise be read as further
  // block headers.
  SavePoint rebuilt(reinterpret_cast<const char*>(copy), dataSize, &heap);
  // The caller owns the copy and frees it. Doing so before the restore shows that the rebuilt save
  // point does not read from the buffer it was made from.
  heap.Free(copy, bufferSize);
  rebuilt.Restore(nullptr, 1);
  EXPECT_EQ(a.restored, std::vector<std::string>{"state"});
  SavePoint nothing;
  EXPECT_EQ(nothing.CopyBuffer(bufferSize, dataSize, 16), nullptr);
}

// Both blocks hold four bytes, so the good blob is 4 + 16 + 16 = 36 bytes, with the second block
// at 20. Blocks are checked as the walk reaches them, so those before the fault have already been
// restored when it fails.
TEST_F(PersistenceTest, ABlobWhoseSizesDoNotAddUpRestoresTheBlocksBeforeTheFault) {
  TestPersistable a("aaaa"), b("bbbb");
  registry->RegisterPersistable(1, &a, 1);
  registry->RegisterPersistable(2, &b, 1);
  SavePoint good;
  ASSERT_TRUE(good.Store(&heap, 1));
  std::vector<std::uint8_t> blob(good.GetData(), good.GetData() + good.GetSize());
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> a, b;  // what each is restored with
  };
  std::vector<Case> cases;
  auto grown = blob;
  // The second block's size word is at 20 + 8 = 28 and its data at 32, where only 4 of the claimed
  // 40 bytes remain.
  KZ::Endian::big_put(&grown[4 + 12 + 4 + 8], 40, 4);  // second block claims 40 bytes
  cases.push_back({"size past the end", grown, {"aaaa"}, {}});
  auto truncated = blob;
  // Leaves 34 bytes: the second header is whole, but only two of its four data bytes are there.
  truncated.resize(blob.size() - 2);
  cases.push_back({"truncated", truncated, {"aaaa"}, {}});
  auto trailing = blob;
  // Eight spare bytes are too few for a 12-byte header. Both blocks are restored, yet the restore
  // still reports failure.
  trailing.resize(blob.size() + 8, 0);
  cases.push_back({"short trailing header", trailing, {"aaaa"}, {"bbbb"}});
  auto first = blob;
  // The first block's data starts at 16, and 16 + 0xFFFFFFF0 is 0 in 32 bits. A bounds check that
  // adds the two would let this size through, so the size has to be compared with the bytes left.
  KZ::Endian::big_put(&first[4 + 8], 0xFFFFFFF0u, 4);  // the first block already
  cases.push_back({"first block past the end", first, {}, {}});
  msgtest::ScopedMsg complete("complete");
  msgtest::RecordingHandler listener("l", nullptr);
  listener.Link(complete);
  int completions = 0;
  listener.onMsg = [&](msgtest::RecordingHandler&, PXD::CMsg&) { ++completions; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The persistables and the listener are shared by all cases, so the records start empty for
    // each one.
    a.restored.clear();
    b.restored.clear();
    completions = 0;
    SavePoint bad(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::uint32_t>(c.bytes.size()), &heap);
    EXPECT_FALSE(bad.Restore(&complete.id(), 1));
    EXPECT_EQ(a.restored, c.a);
    EXPECT_EQ(b.restored, c.b);
    EXPECT_FALSE(bad.IsRestoring());
    EXPECT_EQ(completions, 1) << "an error finishes the restore as success does";
  }
}

// Splice takes a key and writes that persistable's present state over its block in the stored
// blob. It cannot move later blocks, so a changed size is refused and the old bytes stay: "grows"
// went from 4 to 6 bytes and still restores "2222".
TEST_F(PersistenceTest, SpliceRefreshesOnlyBlocksOfUnchangedSize) {
  TestPersistable same("1111"), grows("2222");
  registry->RegisterPersistable(1, &same, 1);
  registry->RegisterPersistable(2, &grows, 1);
  SavePoint point;
  ASSERT_TRUE(point.Store(&heap, 1));
  same.bytes = "3333";
  grows.bytes = "444444";
  EXPECT_TRUE(point.Splice(1));
  EXPECT_FALSE(point.Splice(2));
  point.Restore(nullptr, 1);
  EXPECT_EQ(same.restored, std::vector<std::string>{"3333"});
  EXPECT_EQ(grows.restored, std::vector<std::string>{"2222"});
}

class EntityDataTest : public PersistenceTest {
 protected:
  void SetUp() override {
    PersistenceTest::SetUp();
    // The manager enters itself in the registry when constructed, so the base SetUp has to come
    // first. It registers with mask 1, which is why the save points below use mask 1.
    manager = std::make_unique<EntityDataManager>(256, &heap, 0, 1);
  }
  void TearDown() override {
    // The manager takes itself out of the registry when destroyed, so it has to go while the
    // registry still exists.
    manager.reset();
    PersistenceTest::TearDown();
  }
  std::unique_ptr<EntityDataManager> manager;
};

// A chunk of size 0 is enough for the veto: its presence under this sub-id counts, not its
// contents. The veto holds for the exact guid, as the other id differs in its last word only. A
// false first argument refuses the spawn without any marker.
TEST_F(EntityDataTest, TheGoneMarkerVetoesASpawnUntilFreed) {
  const guid128_t id(1, 2, 3, 4), other(1, 2, 3, 5);
  EXPECT_TRUE(manager->ShouldSpawn(true, id));
  ASSERT_NE(manager->Allocate(0, id, 0x137726B7), nullptr);
  EXPECT_FALSE(manager->ShouldSpawn(true, id));
  EXPECT_TRUE(manager->ShouldSpawn(true, other));
  EXPECT_FALSE(manager->ShouldSpawn(false, other));
  manager->Free(id, 0x137726B7);
  EXPECT_TRUE(manager->ShouldSpawn(true, id));
}

TEST_F(EntityDataTest, ChunksAreMadeAgainOnlyWhenTheirSizeChanges) {
  const guid128_t id(9, 9, 9, 9);
  auto* first = manager->Allocate(8, id, 1);
  ASSERT_NE(first, nullptr);
  // Asking again with the same size returns the same chunk, so a caller may allocate each time it
  // stores its state.
  EXPECT_EQ(manager->Allocate(8, id, 1), first);
  auto* resized = manager->Allocate(12, id, 1);
  ASSERT_NE(resized, nullptr);
  EXPECT_EQ(resized->GetSize(), 12u);
  // A resize that gets no memory does not fall back on the 12-byte chunk. The old data is lost as
  // well.
  heap.failNext = true;
  EXPECT_EQ(manager->Allocate(4, id, 1), nullptr);
  EXPECT_EQ(manager->Get(id, 1), nullptr);  // the key went with the memory
  EXPECT_EQ(manager->GetChunkCount(), 0u);
}

TEST_F(EntityDataTest, StoresPersistableChunksThroughASavePointAndRestoresThem) {
  const guid128_t a(1, 0, 0, 0), b(2, 0, 0, 0);
  // Guid b is allocated before guid a, so the order checked below cannot be mere insertion order.
  auto* kept = manager->Allocate(5, b, 3);
  std::memcpy(kept->GetBuffer(), "hello", 5);
  kept->SetPersistable(true);
  manager->Allocate(0, a, EntityDataManager::kGoneMarkerSubID)->SetPersistable(true);
  manager->Allocate(4, a, 1);  // not persistable: left out
  // Live objects are asked to write their state first.
  msgtest::RecordingHandler live("live", nullptr);
  // The size query sends this message before it counts, so chunks that live objects write in
  // answer to it are included.
  live.Link(EntityDataManager::iMsgStoreEntity);
  int storeCalls = 0;
  live.onMsg = [&](msgtest::RecordingHandler&, PXD::CMsg&) { ++storeCalls; };
  // A record is a 28-byte header plus its data padded to four. The count word takes 4, the empty
  // marker 28 and "hello" 28 + 8, which makes 68 bytes.
  EXPECT_EQ(manager->PersistableGetSize(EntityDataManager::kPersistableKey), 4u + 28u + (28u + 8u));
  EXPECT_EQ(storeCalls, 1);

  SavePoint point;
  ASSERT_TRUE(point.Store(&heap, 1));
  // Skips the save point's mask word and the block header to reach the manager's own data, which
  // begins with its record count.
  const std::uint8_t* data = point.GetData() + 4 + 12;
  EXPECT_EQ(Word(data), 2u);
  // Key order: guid a (with the marker's sub-id) before guid b.
  EXPECT_EQ(Word(data + 4), 1u);
  // A record header starts with the four guid words, so the sub-id of the first record is at 4 +
  // 16 = 20.
  EXPECT_EQ(Word(data + 20), static_cast<std::uint32_t>(EntityDataManager::kGoneMarkerSubID));
  // The marker has no data, so the second header follows the first directly and "hello" starts at
  // 4 + 28 + 28 = 60.
  EXPECT_EQ(std::memcmp(data + 4 + 28 + 28, "hello\0\0\0", 8), 0);

  // Clears the marker too, so the spawn refused after the restore must come from the blob.
  manager->FreeAll();
  EXPECT_TRUE(manager->ShouldSpawn(true, a));
  point.Restore(nullptr, 1);
  EXPECT_FALSE(manager->ShouldSpawn(true, a));
  ASSERT_NE(manager->Get(b, 3), nullptr);
  EXPECT_TRUE(manager->Get(b, 3)->IsPersistable());
  EXPECT_EQ(std::memcmp(manager->Get(b, 3)->GetBuffer(), "hello", 5), 0);
  EXPECT_EQ(manager->Get(a, 1), nullptr);
}

TEST_F(EntityDataTest, ARestoreFreesEveryChunkThenReadsTheRecordsThatFit) {
  const guid128_t old(5, 5, 5, 5), kept(7, 7, 7, 7);
  manager->Allocate(4, old, 0)->SetPersistable(true);
  // One whole record of 28 + 4 bytes, then 20 bytes, which is less than the 28 a second header
  // needs.
  std::vector<std::uint8_t> blob(4 + 28 + 4 + 20, 0);
  KZ::Endian::big_put(&blob[0], 3, 4);  // three records: one fits, the second's header is cut
  for (int w = 0; w < 4; ++w) KZ::Endian::big_put(&blob[4 + 4 * w], 7, 4);
  // The header goes on after the guid with the sub-id at 16, the data size at 20 and one more word
  // at 24.
  KZ::Endian::big_put(&blob[4 + 16], 2, 4);
  KZ::Endian::big_put(&blob[4 + 20], 4, 4);
  KZ::Endian::big_put(&blob[4 + 24], 1, 4);
  std::memcpy(&blob[4 + 28], "data", 4);
  PXD::CEventId done;
  // True means the restore finished inside the call, so nobody has to wait for the done event.
  EXPECT_TRUE(manager->PersistableRestore(EntityDataManager::kPersistableKey, blob.data(),
                                          static_cast<std::uint32_t>(blob.size()), done));
  EXPECT_EQ(manager->Get(old, 0), nullptr) << "freed first";
  ASSERT_NE(manager->Get(kept, 2), nullptr);
  EXPECT_TRUE(manager->Get(kept, 2)->IsPersistable());
  EXPECT_EQ(std::memcmp(manager->Get(kept, 2)->GetBuffer(), "data", 4), 0);
  EXPECT_EQ(manager->GetChunkCount(), 1u);

  // A record whose data would run past the end is not read, nor anything after it.
  KZ::Endian::big_put(&blob[4 + 20], 40, 4);
  manager->PersistableRestore(EntityDataManager::kPersistableKey, blob.data(),
                              static_cast<std::uint32_t>(blob.size()), done);
  EXPECT_EQ(manager->GetChunkCount(), 0u);
  manager->Allocate(4, old, 0);
  manager->PersistableRestore(EntityDataManager::kPersistableKey, nullptr, 0, done);  // a reset
  EXPECT_EQ(manager->GetChunkCount(), 0u);
}

TEST_F(EntityDataTest, RegistersUnderItsKeyAndLeavesOnDestruction) {
  std::uint32_t mask = 0;
  EXPECT_EQ(registry->FindPersistable(EntityDataManager::kPersistableKey, mask), manager.get());
  EXPECT_EQ(mask, 1u);
  manager.reset();
  EXPECT_EQ(registry->FindPersistable(EntityDataManager::kPersistableKey, mask), nullptr);
  // The registry is still up at this point, so no block from the shared heap may be outstanding
  // for either of them.
  EXPECT_EQ(heap.live, 0);
}

}  // namespace
