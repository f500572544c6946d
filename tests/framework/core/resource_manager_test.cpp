/*
 * Runs asset sections through the resource manager and checks what it loads, finds and unloads. A
 * RecordingHandler registers type names first, because an asset whose type has no handler is
 * skipped. Dispatch then feeds a section to the manager on behalf of a numbered stream, and each
 * loaded resource is entered in a list owned by that stream. Lookups go by id, while the stream's
 * begin-unload and unloading messages take the lists apart again, one delay class at a time. The
 * handler's load and unload records and the allocator's counts show who owned the bytes at each
 * step.
 */
#include "framework/core/resource_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "foundation/hash.h"
#include "framework/core/attribute_packet.h"
#include "resource_test_support.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace restest;
using PXD::CResource;
using PXD::CResourceTypeInfo;
using TULM::Common::HashString_SDBM;
using Mode = RecordingHandler::Mode;

// The first word is not zero in these two ids, so each stream that embeds them gets a resource of
// its own.
const guid128_t kIdA(0x11111111, 2, 3, 4);
const guid128_t kIdB(0x22222222, 5, 6, 7);
const guid128_t kShared(0, 0xABCDEF01, 0x12345678, 0x9ABCDEF0);  // first word 0: shared between streams

// --- Handler registration ---

TEST(ResourceHandler, TypesAreFoundByNameHashAndRemovedIgnoringCase) {
  {
    // Lives in an inner block so that its destructor has run by the time of the lookups at the end
    // of the test.
    RecordingHandler h;
    CResourceTypeInfo* tex = h.AddHandledResourceType("ResTestTex", 1, 2);
    CResourceTypeInfo* mdl = h.AddHandledResourceType("ResTestMdl", 0, 0);
    ASSERT_NE(tex, nullptr);
    ASSERT_NE(mdl, nullptr);
    EXPECT_EQ(h.m_pHandledTypeList, mdl) << "newest type at the front of the handler's list";
    EXPECT_EQ(mdl->m_pNextHandledTypeInfo, tex);

    // The type was registered in mixed case. The hash ignores case, so the lower-case spelling
    // finds the same entry.
    CResourceTypeInfo* found = CResourceHandler::FindHandler(HashString_SDBM("restesttex"));
    ASSERT_EQ(found, tex);
    EXPECT_EQ(found->m_pHandler, &h);
    EXPECT_STREQ(found->m_pTypeName, "ResTestTex");
    EXPECT_EQ(found->m_bRequiresNames, 1);
    EXPECT_EQ(found->m_unloadDelay, 2);

    EXPECT_TRUE(h.RemoveHandledResourceType("RESTESTTEX"));
    EXPECT_EQ(CResourceHandler::FindHandler(HashString_SDBM("ResTestTex")), nullptr);
    EXPECT_FALSE(h.RemoveHandledResourceType("ResTestTex")) << "removed once only";
    // The removed type was the last in the handler's list, so the head has to stay as it was.
    EXPECT_EQ(h.m_pHandledTypeList, mdl);

    // The other handler's type is in the shared lookup, but removal searches only the list of the
    // handler it is called on.
    RecordingHandler other;
    other.AddHandledResourceType("ResTestOther", 0, 0);
    EXPECT_FALSE(h.RemoveHandledResourceType("ResTestOther")) << "only the handler's own types";
    // A type without a name could not be found by hash, so an empty or null name is refused and
    // gives null.
    EXPECT_EQ(h.AddHandledResourceType("", 0, 0), nullptr);
    EXPECT_EQ(h.AddHandledResourceType(nullptr, 0, 0), nullptr);
  }
  // The destructors removed every remaining type.
  EXPECT_EQ(CResourceHandler::FindHandler(HashString_SDBM("ResTestMdl")), nullptr);
  EXPECT_EQ(CResourceHandler::FindHandler(HashString_SDBM("ResTestOther")), nullptr);
}

TEST(ResourceHandler, DelayAboveTheMaskIsClamped) {
  RecordingHandler h;
  // Delay classes are bits in a 32-bit mask, so 31 is the highest that can be marked. A delay of
  // 200 is cut to that.
  EXPECT_EQ(h.AddHandledResourceType("ResTestLate", 0, 200)->m_unloadDelay, 31);
}

// --- Loading embedded assets ---

class ResourceManagerTest : public ResourceFixture {};

// The full form is chunk 0x716 and spells out its type name, while the compact form is 0x723. The
// third chunk, 0x7FF, belongs to neither and has to be stepped over.
TEST_F(ResourceManagerTest, BothChunkFormsLoadThroughTheTypesHandler) {
  RecordingHandler named;
  RecordingHandler anonymous;
  named.AddHandledResourceType("ResTestNamed", 1, 0);
  anonymous.AddHandledResourceType("ResTestAnon", 0, 0);

  auto full = Asset("texture_a", kIdA, "ResTestNamed", Data({1, 2, 3, 4, 5}));
  // The extra blocks and the paddings surround the fields the loader needs. If their lengths were
  // not skipped correctly, the data below would come out shifted.
  full.block3 = Data({9, 9, 9});
  full.block4 = Data({8});
  full.word = 0xDEADBEEF;
  full.headerPadding = 6;
  full.trailingPadding = 3;
  auto compact = Asset("model_b", kIdB, "ResTestAnon", Data({7, 6, 5}));
  compact.headerPadding = 2;
  Bytes section = Section({Full(full), Compact(compact), {0x7FF, Data({1, 2, 3, 4})}});
  // Taken before the move, since the section is handed over to Dispatch and its size can no longer
  // be relied on.
  const std::uint32_t size = static_cast<std::uint32_t>(section.size());
  EXPECT_EQ(Dispatch(5, std::move(section)), size) << "every chunk read to its end";

  ASSERT_EQ(named.loads.size(), 1u);
  const auto& a = named.loads[0];
  EXPECT_TRUE(a.hasName);
  EXPECT_EQ(a.name, "texture_a");
  EXPECT_EQ(a.id, kIdA);
  EXPECT_EQ(a.typeId, HashString_SDBM("ResTestNamed"));
  EXPECT_EQ(a.typeName, "ResTestNamed");
  EXPECT_EQ(a.dataSize, 5u);
  EXPECT_EQ(a.bytes, Data({1, 2, 3, 4, 5}));

  ASSERT_EQ(anonymous.loads.size(), 1u);
  // The asset does carry the name "model_b", but its type was registered without the names flag,
  // so the handler sees none and the resource stores null.
  EXPECT_FALSE(anonymous.loads[0].hasName) << "the type does not keep names";
  EXPECT_EQ(anonymous.loads[0].id, kIdB);
  EXPECT_EQ(anonymous.loads[0].bytes, Data({7, 6, 5}));

  CResource* ra = CResourceManager::FindResourceById(&kIdA);
  ASSERT_NE(ra, nullptr);
  EXPECT_STREQ(ra->m_pName, "texture_a");
  EXPECT_EQ(ra->m_uiResDataSize, 5u);
  // One stream embeds the asset, so it accounts for one lock reference and one list entry.
  EXPECT_EQ(ra->m_uiLockRefCount, 1);
  EXPECT_EQ(ra->m_uiListRefCount, 1);
  // FindResourceById returns the manager's record, and FindById returns the data pointer the
  // handler made for it.
  EXPECT_EQ(CResourceManager::FindById(&kIdA), a.data);
  CResource* rb = CResourceManager::FindResourceById(&kIdB);
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb->m_pName, nullptr);
  EXPECT_EQ(CResourceManager::FindById(&kIdB), anonymous.loads[0].data);
}

// The first asset has no handler and the second has one that refuses. The refusing handler is
// called once, but its resource is dropped again. The third asset shows that neither stops the
// walk.
TEST_F(ResourceManagerTest, UnknownTypeAndFailingHandlerLeaveNoResource) {
  RecordingHandler failing;
  failing.mode = Mode::kFail;
  failing.AddHandledResourceType("ResTestFails", 0, 0);
  RecordingHandler ok;
  ok.AddHandledResourceType("ResTestOk", 0, 0);
  const guid128_t idC(0x33333333, 1, 1, 1);

  Dispatch(1, Section({Full(Asset("x", kIdA, "ResTestNobody", Data({1}))),
                       Compact(Asset("y", kIdB, "ResTestFails", Data({2, 3}))),
                       Full(Asset("z", idC, "ResTestOk", Data({4})))}));

  EXPECT_EQ(CResourceManager::FindResourceById(&kIdA), nullptr);
  EXPECT_EQ(failing.loads.size(), 1u);
  EXPECT_EQ(CResourceManager::FindResourceById(&kIdB), nullptr);
  ASSERT_EQ(ok.loads.size(), 1u) << "the chunks after skipped assets are still read";
  EXPECT_EQ(ok.loads[0].bytes, Data({4}));
  EXPECT_NE(CResourceManager::FindResourceById(&idC), nullptr);
}

// An asset with the zero id still reaches its handler. Only the lookups refuse that id, just as
// they refuse null.
TEST_F(ResourceManagerTest, FindByIdRejectsTheZeroIdAndNull) {
  RecordingHandler h;
  h.AddHandledResourceType("ResTestZero", 0, 0);
  const guid128_t zero(0, 0, 0, 0);
  Dispatch(1, Section({Full(Asset("z", zero, "ResTestZero", Data({1})))}));
  EXPECT_EQ(h.loads.size(), 1u);
  EXPECT_EQ(CResourceManager::FindResourceById(&zero), nullptr);
  EXPECT_EQ(CResourceManager::FindById(&zero), nullptr);
  EXPECT_EQ(CResourceManager::FindResourceById(nullptr), nullptr);
  EXPECT_EQ(CResourceManager::FindById(nullptr), nullptr);
}

// --- Binding the asset's bytes ---

TEST_F(ResourceManagerTest, ResidentSectionsAreUsedInPlaceOthersCopied) {
  RecordingHandler h;
  CountingAllocator alloc;
  h.allocator = &alloc;
  // Bytes the handler wants free in front of the data. They matter only when the data is copied.
  h.headerSize = 12;
  h.AddHandledResourceType("ResTestBind", 0, 0);

  // Resident means the section stays in memory, so the handler can point straight into it.
  Dispatch(1, Section({Full(Asset("r", kIdA, "ResTestBind", Data({1, 2, 3, 4})))}), /*resident=*/true);
  ASSERT_EQ(h.loads.size(), 1u);
  EXPECT_EQ(h.loads[0].flags & CResourceHandler::CResourceLoadInfo::kFlagResident, 1u);
  const Bytes& section = m_sections.back();
  // The pointer must lie inside the section's own bytes, which a copy could not.
  EXPECT_GE(static_cast<const std::uint8_t*>(h.loads[0].data), section.data());
  EXPECT_LT(static_cast<const std::uint8_t*>(h.loads[0].data), section.data() + section.size());
  EXPECT_EQ(alloc.allocs, 0) << "no copy for resident data";

  Dispatch(2, Section({Full(Asset("c", kIdB, "ResTestBind", Data({5, 6, 7})))}));
  ASSERT_EQ(h.loads.size(), 2u);
  EXPECT_EQ(h.loads[1].flags, 0u);
  EXPECT_EQ(alloc.allocs, 1);
  // 12 bytes of header room and 3 of data make one block of 15.
  EXPECT_EQ(alloc.lastSize, 12u + 3u) << "header room plus the data";
  EXPECT_EQ(alloc.refs, 2) << "the copy holds a reference on its allocator";
  EXPECT_EQ(h.loads[1].bytes, Data({5, 6, 7}));
  CResource* copy = CResourceManager::FindResourceById(&kIdB);
  ASSERT_NE(copy, nullptr);
  // The record keeps the start of the block, because that is what must be freed, while the
  // handler's pointer is 12 bytes further on.
  EXPECT_EQ(static_cast<std::uint8_t*>(copy->m_pStreamData) + 12, h.loads[1].data)
      << "the resource adopts the block; the handler gets the copy behind the header room";

  UnloadStream(2);
  EXPECT_EQ(alloc.frees, 1) << "the adopted block goes with the resource";
  // The block is given back with its full size, header room included, and the reference taken for
  // it is dropped.
  EXPECT_EQ(alloc.freedSize, 15u);
  EXPECT_EQ(alloc.refs, 1);
}

TEST_F(ResourceManagerTest, CopyOfAFailedLoadIsReleased) {
  RecordingHandler h;
  CountingAllocator alloc;
  h.allocator = &alloc;
  // This mode makes the copy first and then reports failure, so no resource exists to adopt the
  // block. The load info has to free it and drop its reference on the allocator.
  h.mode = Mode::kBindThenFail;
  h.AddHandledResourceType("ResTestBindFail", 0, 0);
  Dispatch(1, Section({Full(Asset("f", kIdA, "ResTestBindFail", Data({1, 2})))}));
  EXPECT_EQ(alloc.allocs, 1);
  EXPECT_EQ(alloc.frees, 1);
  EXPECT_EQ(alloc.refs, 1);
  EXPECT_EQ(CResourceManager::FindResourceById(&kIdA), nullptr);
}

// Follows one load info through both ways its block can leave it: orphaned to a caller, or
// released by itself.
TEST(ResourceLoadInfo, OrphanAndReleaseHandTheBlockOver) {
  Bytes bytes = Data({1, 2, 3});
  ZwStream s = MemoryStream(bytes);
  CountingAllocator alloc;
  CResourceHandler::CResourceLoadInfo info;
  info.m_pStream = &s;
  info.m_dataSize = 3;
  // Raw stream data is a pointer into the stream's memory, not a copy, so it has nothing to free.
  EXPECT_EQ(info.GetRawStreamData(), bytes.data());
  void* block = nullptr;
  KZ::Allocator::IAllocator* owner = nullptr;
  // The return value tells whether a block was handed over, so the caller must not touch block and
  // owner when it is false.
  EXPECT_FALSE(info.OrphanData(block, owner)) << "nothing bound yet";

  // With no header room the copy starts where the block starts, which is why the two pointers are
  // compared as equal below.
  void* copy = info.BindResourceData(&alloc, KZ::TagValuePair(), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy, bytes.data(), 3), 0);
  EXPECT_TRUE(info.OrphanData(block, owner));
  EXPECT_EQ(block, copy);
  EXPECT_EQ(owner, &alloc);
  // After the handover the info has let go of the block. Otherwise it would free it a second time.
  EXPECT_FALSE(info.HoldsData());
  // The caller now has both duties: to free the block and to return the allocator reference that
  // came with it.
  alloc.Free(block, 3);
  alloc.Release();

  ASSERT_NE(info.BindResourceData(&alloc, KZ::TagValuePair(), 4), nullptr);
  info.ReleaseResourceData();
  // One free is the test's own for the orphaned block, the other came from ReleaseResourceData.
  EXPECT_EQ(alloc.frees, 2);
  EXPECT_EQ(alloc.refs, 1);

  // The stream has three bytes, so a claim of four gives null and not a pointer to too little
  // data.
  info.m_dataSize = 4;  // more than the stream holds
  EXPECT_EQ(info.GetRawStreamData(), nullptr);
}

// --- Streams owning resources ---

TEST_F(ResourceManagerTest, SharedIdIsOneResourceUnloadedWithTheLastStream) {
  RecordingHandler h;
  h.AddHandledResourceType("ResTestShared", 0, 0);
  Dispatch(1, Section({Full(Asset("s", kShared, "ResTestShared", Data({1, 2})))}));
  // The second embedding uses the compact form. The id alone decides that it is the same resource,
  // not the kind of chunk.
  Dispatch(2, Section({Compact(Asset("s", kShared, "ResTestShared", Data({1, 2})))}));

  EXPECT_EQ(h.loads.size(), 1u) << "the second embedding loads nothing";
  CResource* res = CResourceManager::FindResourceById(&kShared);
  ASSERT_NE(res, nullptr);
  // Each stream adds one lock reference and one list entry, so two streams give 2 and 2, although
  // the data was loaded once.
  EXPECT_EQ(res->m_uiLockRefCount, 2);
  EXPECT_EQ(res->m_uiListRefCount, 2);

  // Takes away one of each count. The handler is not told, because stream 2 still holds the
  // resource.
  UnloadStream(1);
  EXPECT_TRUE(h.unloads.empty());
  EXPECT_EQ(CResourceManager::FindResourceById(&kShared), res);
  EXPECT_EQ(res->m_uiLockRefCount, 1);
  EXPECT_EQ(res->m_uiListRefCount, 1);

  UnloadStream(2);
  ASSERT_EQ(h.unloads.size(), 1u);
  EXPECT_EQ(h.unloads[0].id, kShared);
  // The handler gets back the same pointer it returned from the load.
  EXPECT_EQ(h.unloads[0].data, h.loads[0].data);
  EXPECT_EQ(CResourceManager::FindResourceById(&kShared), nullptr);
  EXPECT_EQ(CResourceManager::s_pStreamResHash->Size(), 0u) << "both lists destroyed";
}

// A handler whose type goes while its resources are loaded (destroyed with
// them, or no longer handling the type): the resources let go of the type.
// They are not found any more, nothing is handed back when their streams
// unload (to a handler that may be gone), and a shared one goes with the
// last stream that lists it.
TEST_F(ResourceManagerTest, ResourcesOfATypeThatGoesFirstAreNeverHandedBack) {
  enum class Goes { kHandlerDestroyed, kTypeRemoved };
  for (Goes goes : {Goes::kHandlerDestroyed, Goes::kTypeRemoved}) {
    SCOPED_TRACE(goes == Goes::kHandlerDestroyed ? "handler destroyed" : "type removed");
    // Held by pointer so that one of the two cases can destroy it while its resources are still
    // loaded.
    auto h = std::make_unique<RecordingHandler>();
    h->AddHandledResourceType("ResTestGoing", 0, 0);
    // The shared resource belongs to delay class 2, so the case covers the later unloading
    // dispatches as well as the begin-unload message.
    h->AddHandledResourceType("ResTestGoingLater", 0, 2);
    Dispatch(1, Section({Full(Asset("a", kIdA, "ResTestGoing", Data({1}))),
                         Full(Asset("s", kShared, "ResTestGoingLater", Data({2})))}));
    Dispatch(2, Section({Full(Asset("s", kShared, "ResTestGoingLater", Data({2})))}));
    ASSERT_EQ(h->loads.size(), 2u);
    // Taken now, because the lookup by id stops finding the resource once its type is gone.
    CResource* shared = CResourceManager::FindResourceById(&kShared);
    ASSERT_NE(shared, nullptr);
    if (goes == Goes::kHandlerDestroyed) {
      h.reset();
    } else {
      EXPECT_TRUE(h->RemoveHandledResourceType("ResTestGoing"));
      EXPECT_TRUE(h->RemoveHandledResourceType("ResTestGoingLater"));
    }
    EXPECT_EQ(CResourceManager::FindResourceById(&kIdA), nullptr);
    EXPECT_EQ(CResourceManager::FindById(&kShared), nullptr);
    // A type id of 0 shows that the record no longer points at its type, which may have been
    // destroyed with the handler.
    EXPECT_EQ(shared->GetTypeID(), 0u);
    UnloadStream(1);
    EXPECT_EQ(shared->m_uiListRefCount, 1) << "still listed by the second stream";
    // The last list entry goes here and the record with it, so the shared pointer must not be used
    // after this line.
    UnloadStream(2);
    EXPECT_EQ(CResourceManager::s_pStreamResHash->Size(), 0u) << "every list destroyed";
    // In the destroyed case there is no handler left to ask, so only the other case can check that
    // nothing was handed back.
    if (h) {
      EXPECT_TRUE(h->unloads.empty());
    }
  }
}

// Without a zero first word an id is not shared: the second stream loads the asset again, and both
// resources exist side by side. A lookup gives the newer one, and the older becomes visible again
// when the newer is unloaded.
TEST_F(ResourceManagerTest, IdsWithNonZeroFirstWordLoadAgainPerStream) {
  RecordingHandler h;
  h.AddHandledResourceType("ResTestOwn", 0, 0);
  Dispatch(1, Section({Full(Asset("a", kIdA, "ResTestOwn", Data({1})))}));
  Dispatch(2, Section({Full(Asset("a", kIdA, "ResTestOwn", Data({2})))}));
  ASSERT_EQ(h.loads.size(), 2u);
  EXPECT_EQ(CResourceManager::FindById(&kIdA), h.loads[1].data) << "the newest is found";
  UnloadStream(2);
  EXPECT_EQ(CResourceManager::FindById(&kIdA), h.loads[0].data);
  UnloadStream(1);
  EXPECT_EQ(h.unloads.size(), 2u);
}

// A stream's list keeps one bit for each delay class it contains. Begin-unload handles class 0,
// and each later unloading dispatch handles the class equal to its count, until no bit is left.
TEST_F(ResourceManagerTest, DelayClassesUnloadOnTheirDispatch) {
  RecordingHandler h;
  h.AddHandledResourceType("ResTestNow", 0, 0);
  h.AddHandledResourceType("ResTestLater", 0, 2);
  Dispatch(7, Section({Full(Asset("n", kIdA, "ResTestNow", Data({1}))),
                       Full(Asset("l", kIdB, "ResTestLater", Data({2})))}));
  ASSERT_NE(CResourceManager::s_pPrevResList, nullptr);
  // Classes 0 and 2 are present, and (1 << 0) | (1 << 2) is binary 101.
  EXPECT_EQ(CResourceManager::s_pPrevResList->unloadDelayMask, 0b101u);

  // The fields are the stream, the status and the dispatch count. A status of 1 on return means
  // the stream has to ask again.
  FakeStreamEvent ev{7, 0, 0};
  PXD::SendMsg(m_beginUnload, &ev);
  EXPECT_EQ(ev.status, 1u) << "begin-unload asks to be asked again";
  ASSERT_EQ(h.unloads.size(), 1u);
  EXPECT_EQ(h.unloads[0].id, kIdA) << "class 0 at the begin-unload message";

  // Count 1 names class 1, whose bit is not set. Nothing is unloaded, but the bit of class 2 keeps
  // the status at 1.
  ev = {7, 0, 1};
  PXD::SendMsg(m_unloading, &ev);
  EXPECT_EQ(ev.status, 1u);
  EXPECT_EQ(h.unloads.size(), 1u) << "nothing on the first unloading dispatch";

  ev = {7, 0, 2};
  PXD::SendMsg(m_unloading, &ev);
  EXPECT_EQ(ev.status, 0u) << "all classes done";
  ASSERT_EQ(h.unloads.size(), 2u);
  EXPECT_EQ(h.unloads[1].id, kIdB);
  EXPECT_EQ(CResourceManager::s_pStreamResHash->Size(), 0u);
  // The manager remembers the list it last added to. With that list destroyed the pointer has to
  // be cleared, or the next load would add to freed memory.
  EXPECT_EQ(CResourceManager::s_pPrevResList, nullptr);
}

TEST_F(ResourceManagerTest, DispatchCountsWrapAtTheByteAndNeverShiftPastTheMask) {
  RecordingHandler h;
  h.AddHandledResourceType("ResTestWrap", 0, 3);
  Dispatch(4, Section({Full(Asset("w", kIdA, "ResTestWrap", Data({1})))}));
  // A count of 40 is above 31, the highest class. Shifting a 32-bit one by 40 is undefined in C++,
  // so the count has to be checked before the shift.
  FakeStreamEvent ev{4, 0, 40};  // 40 mod 256 names no class
  PXD::SendMsg(m_unloading, &ev);
  EXPECT_EQ(ev.status, 1u);
  // 259 mod 256 is 3, so the wrapped count names class 3 and finishes the unload.
  ev = {4, 0, 256 + 3};
  PXD::SendMsg(m_unloading, &ev);
  EXPECT_EQ(ev.status, 0u);
  EXPECT_EQ(h.unloads.size(), 1u);
}

TEST_F(ResourceManagerTest, BlockedBeginUnloadStillUnloadsClassZero) {
  RecordingHandler h;
  h.AddHandledResourceType("ResTestBlock", 0, 0);
  h.AddHandledResourceType("ResTestBlock1", 0, 1);
  Dispatch(3, Section({Full(Asset("b", kIdA, "ResTestBlock", Data({1}))),
                       Full(Asset("c", kIdB, "ResTestBlock1", Data({1})))}));
  // The status starts at 3 to stand for an event that something else has already blocked. The
  // manager does its class 0 work all the same and leaves the status as it found it.
  FakeStreamEvent ev{3, 3, 0};
  PXD::SendMsg(m_beginUnload, &ev);
  EXPECT_EQ(ev.status, 3u) << "a blocked event is not marked incomplete";
  ASSERT_EQ(h.unloads.size(), 1u);
  EXPECT_EQ(h.unloads[0].id, kIdA);
  // The unload starts again from begin-unload, where class 0 is already empty. The total of two
  // shows that its resource is not handed back twice.
  EXPECT_EQ(UnloadStream(3), 1) << "the retried unload finishes with class 1";
  EXPECT_EQ(h.unloads.size(), 2u);
}

TEST_F(ResourceManagerTest, StreamsWithoutResourcesAreLeftAlone) {
  RecordingHandler h;
  h.AddHandledResourceType("ResTestAlone", 0, 0);
  Dispatch(1, Section({Full(Asset("a", kIdA, "ResTestAlone", Data({1})))}));
  // Stream 9 owns no list, so the event must come back untouched. A status of 1 would make the
  // stream wait for work that does not exist, and stream 1's resource has to stay loaded.
  FakeStreamEvent ev{9, 0, 0};
  PXD::SendMsg(m_beginUnload, &ev);
  EXPECT_EQ(ev.status, 0u);
  EXPECT_TRUE(h.unloads.empty());
}

TEST_F(ResourceManagerTest, EveryListOfAStreamIsUnloaded) {
  // Stream 1's resources arrive around one of stream 2's: stream 1 then owns two lists.
  RecordingHandler h;
  h.AddHandledResourceType("ResTestLists", 0, 0);
  const guid128_t idC(0x44444444, 0, 0, 1);
  Dispatch(1, Section({Full(Asset("a", kIdA, "ResTestLists", Data({1})))}));
  Dispatch(2, Section({Full(Asset("b", kIdB, "ResTestLists", Data({2})))}));
  Dispatch(1, Section({Full(Asset("c", idC, "ResTestLists", Data({3})))}));
  // A load goes into the last used list only if that list belongs to the same stream. The order 1,
  // 2, 1 therefore makes three lists, two of them under stream 1.
  EXPECT_EQ(CResourceManager::s_pStreamResHash->Size(), 3u);

  // Both lists of stream 1 have to be found, though they share one key in the hash. Stopping at
  // the first would leave one resource behind.
  UnloadStream(1);
  EXPECT_EQ(h.unloads.size(), 2u);
  EXPECT_EQ(CResourceManager::FindResourceById(&kIdA), nullptr);
  EXPECT_EQ(CResourceManager::FindResourceById(&idC), nullptr);
  EXPECT_NE(CResourceManager::FindResourceById(&kIdB), nullptr);
  EXPECT_EQ(CResourceManager::s_pStreamResHash->Size(), 1u);
}

// No section is being dispatched here, so there is no current stream to own the resource, and it
// is listed under stream 0.
TEST_F(ResourceManagerTest, ResourcesOutsideDispatchGoToStreamZero) {
  RecordingHandler h;
  h.AddHandledResourceType("ResTestDirect", 0, 0);
  Bytes bytes = Data({4, 5});
  ZwStream s = MemoryStream(bytes);
  CResource* res = CResourceManager::LoadResource("direct", &kIdA, HashString_SDBM("ResTestDirect"), &s, 2);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(h.loads[0].bytes, bytes);
  ASSERT_NE(CResourceManager::s_pPrevResList, nullptr);
  EXPECT_EQ(CResourceManager::s_pPrevResList->hStream, 0u);
  // A null id is refused even though the type is known and a stream is given.
  EXPECT_EQ(CResourceManager::LoadResource("x", nullptr, HashString_SDBM("ResTestDirect"), &s, 2), nullptr);
}

// --- Damaged chunks ---

// A 0x716 payload with one word replaced (offsets from the payload's start).
Bytes Patched(Bytes payload, std::size_t at, std::uint32_t value) {
  // Writes the value big-endian, highest byte first, with shifts of 24, 16, 8 and 0. The payload
  // was passed by value, so the caller's good copy stays intact for the next case.
  for (int i = 0; i < 4; ++i) payload[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  return payload;
}

// Each case spoils one field of a good payload and puts a sound asset behind it. The chunk length
// around the payload stays right, so the walk can find the next chunk whatever the damaged header
// claims.
TEST_F(ResourceManagerTest, DamagedHeadersAreRejectedAndTheWalkGoesOn) {
  RecordingHandler h;
  h.AddHandledResourceType("ResTestBad", 0, 0);
  const Bytes good = writers::BuildEmbeddedAssetPayload(Asset("abc", kIdA, "ResTestBad", Data({1, 2, 3})));
  // Layout of `good`: H at 0, L1 at 4 (name "abc" padded to 4), id at 12,
  // L2 at 28, type name (11 bytes) at 32, L3 at 43, L4 at 47, word at 51, size at 55.
  const std::uint32_t h0 = static_cast<std::uint32_t>(good.size() - 3 - 4);
  Bytes unterminatedName = good;
  // The name "abc" takes bytes 8 to 10, so byte 11 is its terminator. The stated length still
  // fits, and only the missing zero is wrong.
  unterminatedName[11] = 'x';
  Bytes unterminatedType = good;
  // The type name starts at 32 and has ten letters, so its terminator is at 42.
  unterminatedType[42] = 'x';
  const Bytes compactGood = writers::BuildCompactEmbeddedAssetPayload(Asset("n", kIdA, "ResTestBad", Data({1})));
  Bytes compactNoName = compactGood;
  // The compact form has its length word, 24 bytes of fixed fields and then the name at 28. The
  // one-letter name ends with the terminator at 29, which is removed here.
  compactNoName.erase(compactNoName.begin() + 4 + 24 + 1);  // the name's terminator
  // The header length is set to 24 + 1 to match the shorter header, so the lack of a terminator is
  // the only fault left.
  compactNoName = Patched(compactNoName, 0, 25);  // H: the name without its terminator

  struct Case {
    const char* what;
    std::uint32_t type;
    Bytes payload;
  };
  // The good payload is 62 bytes with a header length of 55. A length of 54 therefore cuts one
  // byte off the data size, and a data size of 4 asks for one byte more than the chunk has. The
  // name starts at 8, and 8 + 0xFFFFFFFF is 7 in 32 bits, so a check that adds the two would
  // accept it.
  const Case cases[] = {
      {"shorter than the header length", 0x716, Data({0, 0})},
      {"header length past the chunk", 0x716, Patched(good, 0, 0x7FFFFFF0)},
      {"name length past the header", 0x716, Patched(good, 4, h0)},
      {"name length wraps", 0x716, Patched(good, 4, 0xFFFFFFFF)},
      {"name without terminator", 0x716, unterminatedName},
      {"type name length past the header", 0x716, Patched(good, 28, 0x10000)},
      {"type name without terminator", 0x716, unterminatedType},
      {"free block length past the header", 0x716, Patched(good, 43, 0xFFFFFFF0)},
      {"data size past the chunk", 0x716, Patched(good, 55, 4)},
      {"header too short for the data size", 0x716, Patched(good, 0, 54)},
      {"compact header too short", 0x723, Patched(compactGood, 0, 20)},
      {"compact name without terminator", 0x723, compactNoName},
      {"compact data size past the chunk", 0x723, Patched(compactGood, 4 + 20, 2)},
  };
  const guid128_t idAfter(0x55555555, 0, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.loads.clear();
    Bytes section = Section({{c.type, c.payload}, Full(Asset("after", idAfter, "ResTestBad", Data({9})))});
    const std::uint32_t size = static_cast<std::uint32_t>(section.size());
    // The full size means that the walk reached the end of the section despite the damaged chunk.
    EXPECT_EQ(Dispatch(1, std::move(section)), size);
    ASSERT_EQ(h.loads.size(), 1u) << "only the asset after the damaged one";
    EXPECT_EQ(h.loads[0].id, idAfter);
    EXPECT_EQ(CResourceManager::FindResourceById(&kIdA), nullptr);
    // Empties the stream, so the asset loaded in one case cannot be mistaken for that of the next.
    UnloadStream(1);
  }
  // The untouched payloads load.
  h.loads.clear();
  // Loading both payloads unpatched shows that the rejections above came from the patches and not
  // from the way the payloads were built.
  Dispatch(1, Section({{0x716, good}, {0x723, compactGood}}));
  EXPECT_EQ(h.loads.size(), 2u);
}

// --- Packets naming resources ---

TEST_F(ResourceManagerTest, PacketsFindTheirAttachedResources) {
  RecordingHandler h;
  h.AddHandledResourceType("ResTestClump", 0, 0);
  h.AddHandledResourceType("ResTestAnim", 0, 0);
  const guid128_t missing(0x66666666, 1, 2, 3);
  Dispatch(1, Section({Full(Asset("clump", kIdA, "ResTestClump", Data({1}))),
                       Full(Asset("anim", kIdB, "ResTestAnim", Data({2})))}));

  using quillmoor::writers::ChunkedPacketWriter;
  using quillmoor::writers::CompactPacketWriter;
  // The id that is not loaded sits between the other two, so reaching the clump means stepping
  // over it as well as over the animation.
  const Bytes chunked = ChunkedPacketWriter("E").Resource(kIdB).Resource(missing).Resource(kIdA).Finish();
  const Bytes compact = CompactPacketWriter(1).Resource(missing).Resource(kIdA).Finish();
  const Bytes none = ChunkedPacketWriter("E").Finish();

  PXD::CAttributePacket p1, p2, p3;
  ASSERT_TRUE(p1.Bind(chunked.data(), chunked.size()));
  ASSERT_TRUE(p2.Bind(compact.data(), compact.size()));
  ASSERT_TRUE(p3.Bind(none.data(), none.size()));
  using PXD::CSystemCommands;
  EXPECT_EQ(CSystemCommands::FindFirstResource(p1), CResourceManager::FindResourceById(&kIdB));
  // The loaded kIdA comes second in this packet and is not used as a substitute.
  EXPECT_EQ(CSystemCommands::FindFirstResource(p2), nullptr) << "the first id is not loaded";
  EXPECT_EQ(CSystemCommands::FindFirstResource(p3), nullptr);
  EXPECT_EQ(CSystemCommands::FindFirstResourceOfType(p1, HashString_SDBM("ResTestClump")),
            CResourceManager::FindResourceById(&kIdA));
  EXPECT_EQ(CSystemCommands::FindFirstResourceOfType(p2, HashString_SDBM("ResTestClump")),
            CResourceManager::FindResourceById(&kIdA));
  // The packet names no loaded resource of this type, so the search runs to its end and gives
  // null.
  EXPECT_EQ(CSystemCommands::FindFirstResourceOfType(p2, HashString_SDBM("ResTestAnim")), nullptr);
}

}  // namespace
