/*
 * Checks the life of a Base object from allocation to deletion, together with its casts and
 * interface queries. Two helpers, one for entity records and one for entity memory, put themselves
 * into static slots when constructed and empty the slots when destroyed. A test therefore declares
 * them before the objects they observe and deletes those objects while the helpers are still in
 * scope. Creation takes memory from the allocator and then records the object; deletion clears
 * weak pointers, sends the death notice and returns the memory. Tests that use messages or the
 * class factory open the registry first.
 */
#include "framework/core/base.h"

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/hash.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/class_factory.h"
#include "message_test_support.h"
#include "writers/attribute_packet_writer.h"

namespace {

using PXD::CAttributeHandler;
using PXD::CAttributePacket;
using TULM::Common::guid128_t;
using TULM::Framework::Base;
using TULM::Framework::BaseAllocationPolicy;

// Records what Base asks of the simulation manager.
class Records : public PXD::IEntityRecords {
 public:
  // One recorded call. The streamed flag tells which of the two add functions was used, since both
  // append to the same list.
  struct Entry {
    guid128_t id;
    const CAttributePacket* packet;
    CAttributeHandler* handler;
    std::uint32_t stream;
    bool streamed;
  };
  Records() { CAttributeHandler::SetEntityRecords(this); }
  // Empties the static slot, so that a Base deleted later does not call a destroyed object.
  ~Records() override { CAttributeHandler::SetEntityRecords(nullptr); }
  void AddEntityRecord(const guid128_t& id, CAttributePacket* packet, CAttributeHandler* handler,
                       std::uint32_t stream) override {
    added.push_back({id, packet, handler, stream, false});
  }
  void AddStreamedEntityRecord(const CAttributePacket* packet, CAttributeHandler* handler) override {
    // A streamed object has no separate id argument, so the id comes from its packet; the stream
    // number is entered as 0.
    added.push_back({packet->GetInstanceId(), packet, handler, 0, true});
  }
  // Removals go to a list of their own and the added entries stay, so a test can check both orders
  // afterwards.
  void Remove(CAttributeHandler* handler) override { removed.push_back(handler); }
  std::vector<Entry> added;
  std::vector<CAttributeHandler*> removed;
};

// Counts the entity allocator's traffic; can be told to fail.
class CountingAllocator : public KZ::Allocator::IAllocator {
 public:
  CountingAllocator() { BaseAllocationPolicy::SetEntityAllocator(this); }
  ~CountingAllocator() override { BaseAllocationPolicy::SetEntityAllocator(nullptr); }
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override {
    ++allocs;
    lastSize = size;
    lastTag = tags.mTag;
    // A failing call is still counted and its size and tag are noted; only the memory is withheld.
    return fail ? nullptr : std::malloc(size);
  }
  void Free(void* p, std::size_t size) override {
    ++frees;
    lastFreeSize = size;
    std::free(p);
  }
  // The count is a constant because the helper lives on the stack and its scope, not its
  // references, decides when it ends.
  int AddRef() override { return 1; }
  int Release() override { return 1; }
  int allocs = 0, frees = 0;
  // Starts at 99 so that a later 0 proves Free was really called with size 0.
  std::size_t lastSize = 0, lastFreeSize = 99;
  std::uint32_t lastTag = 99;
  bool fail = false;
};

constexpr std::uint32_t kEntityId = 0x38523FC3;

// Answers for the "Entity" interface, as the entity class does.
class FakeEntity : public Base {
 public:
  FakeEntity() : Base(nullptr, 0) {}
  // Answers for one id with this object and leaves every other id to Base, which refuses those it
  // does not know and clears the output pointer.
  bool QueryInterface(std::uint32_t id, void*& out) override {
    if (id == kEntityId) {
      out = this;
      return true;
    }
    return Base::QueryInterface(id, out);
  }
};

// A handler that is not a Base, used to show that the checked cast gives null instead of a wrong
// pointer.
class Plain : public CAttributeHandler {};

TEST(Base, ConstructorsSetTheFlagsAndRecordTheObject) {
  Records records;
  EXPECT_EQ(TULM::Common::HashString_SDBM("Base"), Base::kClassId);
  const guid128_t id(1, 2, 3, 4);
  Base* withId = new Base(&id, 9);
  Base* without = new Base(nullptr, 3);
  ASSERT_EQ(records.added.size(), 2u);
  EXPECT_EQ(records.added[0].id, id);
  EXPECT_EQ(records.added[0].stream, 9u);
  EXPECT_EQ(records.added[0].packet, nullptr);
  // An object made without an id is still recorded, under an id of four 0xBEEF words.
  EXPECT_EQ(records.added[1].id, guid128_t(0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF));
  EXPECT_FALSE(records.added[1].streamed);
  for (Base* b : {withId, without}) {
    EXPECT_EQ(b->m_flagsAndID & (CAttributeHandler::kFlagIsBase | CAttributeHandler::kFlagRecorded),
              CAttributeHandler::kFlagIsBase | CAttributeHandler::kFlagRecorded);
    EXPECT_EQ(b->m_CEventHandlerFlags, PXD::CEventHandler::kActive | Base::kEventFlagBase);
  }
  without->DeActivate();
  EXPECT_FALSE(without->IsActive());
  delete withId;
  delete without;
  // The objects are gone by now; only their addresses are compared, in the order of deletion.
  EXPECT_EQ(records.removed, (std::vector<CAttributeHandler*>{withId, without}));
}

TEST(Base, ClassFactoryMakesBaseFromAPacket) {
  msgtest::OpenRegistry();
  Records records;
  // The factory picks the creator by class id, so the class must be registered before the packet
  // is used.
  PXD::CClassFactory::RegisterClass(Base::kClassId, "Base", &Base::MakeNew, sizeof(Base));
  const guid128_t id(5, 6, 7, 8);
  const auto bytes = quillmoor::writers::ChunkedPacketWriter("Base").InstanceId(id).Section("Base").Word(0, 1).Finish();
  CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
  CAttributeHandler* h = PXD::CClassFactory::MakeNew(packet.GetIdOfClassToCreate(), packet);
  ASSERT_NE(h, nullptr);
  Base* b = Base::SafeCastToBasePtr(h);
  // The cast must not shift the address, because the object is later deleted through the Base
  // pointer.
  EXPECT_EQ(static_cast<CAttributeHandler*>(b), h);
  ASSERT_EQ(records.added.size(), 1u);
  EXPECT_TRUE(records.added[0].streamed);
  EXPECT_EQ(records.added[0].packet, &packet);
  EXPECT_EQ(records.added[0].id, id);
  delete b;
  // The factory's table is static, so the entry is taken out again before other tests run.
  PXD::CClassFactory::UnRegisterClass(Base::kClassId);
}

TEST(Base, CastsAndInterfaceQueries) {
  Plain plain;
  EXPECT_EQ(Base::SafeCastToBasePtr(&plain), nullptr);
  EXPECT_EQ(Base::SafeCastToBasePtr(nullptr), nullptr);

  FakeEntity entity;
  Base plainBase(nullptr, 0);
  EXPECT_EQ(TULM::Framework::_QueryInterface<FakeEntity>(&entity, kEntityId), &entity);
  EXPECT_EQ(TULM::Framework::_QueryInterface<FakeEntity>(&plainBase, kEntityId), nullptr);
  EXPECT_EQ(TULM::Framework::_QueryInterface<FakeEntity>(&entity, 0x1234), nullptr);
  const Base& constEntity = entity;
  EXPECT_EQ(TULM::Framework::_QueryInterface<FakeEntity>(&constEntity, kEntityId), &entity);
  EXPECT_EQ(TULM::Framework::_GetInterface<FakeEntity>(static_cast<Base*>(&entity), kEntityId), &entity);
  // Starts as a non-null pointer, so the null found afterwards shows that a refused query clears
  // its output.
  void* out = &plain;
  EXPECT_FALSE(plainBase.QueryInterface(kEntityId, out));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Base::SafeCastToBasePtr(static_cast<CAttributeHandler*>(&entity)), &entity);
}

// Listens for the death notice and looks at a weak pointer when it comes.
class DeathWatcher : public PXD::CEventHandler {
 public:
  explicit DeathWatcher(SafePtr<Base>* watched) : m_watched(watched) { LinkMsg(PXD::iMsgOnDeleteEntity); }
  ~DeathWatcher() override { UnLinkMsg(PXD::iMsgOnDeleteEntity); }
  void HandleEvents(PXD::CMsg& msg) override {
    if (!msg.IsMsg(PXD::iMsgOnDeleteEntity)) return;
    ++notices;
    // Read during the notice itself; a check after the deletion could not tell which of the two
    // came first.
    pointerWasNull = m_watched->Get() == nullptr;
  }
  int notices = 0;
  bool pointerWasNull = false;

 private:
  SafePtr<Base>* m_watched;
};

TEST(Base, WeakPointersAreClearedBeforeTheDeathNotice) {
  msgtest::OpenRegistry();
  Base* b = new Base(nullptr, 0);
  SafePtr<Base> weak(b);
  // A second pointer to the same object shows that all of them are cleared and not just one.
  SafePtr<Base> weak2(b);
  DeathWatcher watcher(&weak);
  EXPECT_EQ(weak.Get(), b);
  delete b;
  EXPECT_EQ(watcher.notices, 1);
  EXPECT_TRUE(watcher.pointerWasNull);
  EXPECT_EQ(weak2.Get(), nullptr);
}

TEST(Base, MemoryComesFromTheEntityAllocator) {
  CountingAllocator allocator;
  Records records;
  Base* b = new Base(nullptr, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(allocator.allocs, 1);
  EXPECT_EQ(allocator.lastSize, sizeof(Base));
  EXPECT_EQ(allocator.lastTag, KZ::kTagEnd);  // an empty tag list
  delete b;
  EXPECT_EQ(allocator.frees, 1);
  EXPECT_EQ(allocator.lastFreeSize, 0u);
  // Deleting null must not reach the allocator, so the count of frees stays at 1.
  BaseAllocationPolicy::operator delete(nullptr);
  EXPECT_EQ(allocator.frees, 1);

  const KZ::TagValuePair align(KZ::kTagAlignment, 64);
  // The tag given to placement new reaches the allocator, and the object is still deleted in the
  // ordinary way.
  Base* tagged = new (align) Base(nullptr, 0);
  EXPECT_EQ(allocator.lastTag, KZ::kTagAlignment);
  delete tagged;

  // A failed allocation is a null pointer and constructs nothing.
  allocator.fail = true;
  const std::size_t recorded = records.added.size();
  // The constructor would have added a record, so the unchanged count shows that it did not run on
  // the null result.
  EXPECT_EQ(new Base(nullptr, 0), nullptr);
  EXPECT_EQ(records.added.size(), recorded);
}

}  // namespace
