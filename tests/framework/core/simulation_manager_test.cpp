/*
 * Drives a SimManager through loading, creating, finding, post-spawning and unloading groups of
 * attribute packets, with the stream system replaced by static tables. A test builds a big-endian
 * group image in memory, hands it over with a stream handle, then calls ProcessTimeSlice until it
 * returns 0 and reads back the group's list, the lookups and the counters in Log and FakeStreams.
 * Stream events are imitated by sending the named messages with a FakeStreamEvent. That state is
 * static, so the fixture's SetUp resets it before each of its tests, and TearDown destroys the
 * manager first and then checks that blocks, references, objects and dispatch locks balance.
 */
#include "framework/core/simulation_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "console/host.h"
#include "foundation/endian.h"
#include "foundation/hash.h"
#include "framework/core/class_factory.h"
#include "framework/core/resource_manager.h"
#include "framework/core/stream_handler.h"
#include "framework/core/time_slicer.h"
#include "message_test_support.h"
#include "writers/attribute_packet_writer.h"

namespace {

using PXD::CAttributeHandler;
using PXD::CAttributePacket;
using TULM::Common::guid128_t;
using TULM::Common::guid32_t;
using TULM::Common::HashString_SDBM;
using TULM::Framework::Base;
using TULM::Framework::SimManager;
using quillmoor::writers::CompactAttribute;
using quillmoor::writers::CompactPacketWriter;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kStreamA = 5;  // handles
constexpr std::uint32_t kStreamB = 6;
// The stream id is the first word of an instance id made by Id(), which is how an object's id can
// name the stream it belongs to; the handle is what loads, events and queries pass around.
constexpr std::uint32_t kIdA = 0x1111;  // their stream ids
constexpr std::uint32_t kIdB = 0x2222;

// --- the stream manager's answers ---

struct FakeStreams {
  // Read in both directions: by handle for the id, and by searching the values for the handle of
  // an id.
  static inline std::map<std::uint32_t, std::uint32_t> idOfHandle;
  static inline std::set<std::uint32_t> dispatched;
  // Goes up and down with the lock callbacks of kSimQuery. It must be back at 0 by TearDown, so a
  // group that leaves creation by any route has to give its lock back.
  static inline int locks = 0;
  static inline std::uint32_t dispatching = 0;
  static inline bool resident = false;
};

// Travels through SendMsg as an untyped pointer. Only the callbacks in kResQuery cast it back, so
// a field added here needs a matching reader there.
struct FakeStreamEvent {
  std::uint32_t handle = 0;
  std::uint32_t status = 0;
};

// The lambdas capture nothing so that they can serve as plain callbacks, which is why the state
// they use is static in FakeStreams. Entries are matched to the query's fields by position, so
// their order matters.
const TULM::Framework::SimStreamQuery kSimQuery = {
    [](std::uint32_t h) {
      auto it = FakeStreams::idOfHandle.find(h);
      // A handle missing from the map has no stream id. The manager gets the reserved value for
      // that, not 0.
      return it != FakeStreams::idOfHandle.end() ? it->second : SimManager::kNoStreamId;
    },
    [](std::uint32_t id) {
      for (const auto& [h, i] : FakeStreams::idOfHandle) {
        if (i == id) return h;
      }
      // An id that no stream carries, such as 0x9999 in the tests below, answers handle 0, which
      // neither kStreamA nor kStreamB uses.
      return std::uint32_t{0};
    },
    [](std::uint32_t h) { return FakeStreams::dispatched.count(h) != 0; },
    [] { ++FakeStreams::locks; },
    [] { --FakeStreams::locks; },
};

// The first two callbacks describe the stream being dispatched right now and matter to the chunk
// handler test; the next two unpack the event that Send passes.
const PXD::ResourceStreamQuery kResQuery = {
    [] { return FakeStreams::dispatching; },
    [] { return FakeStreams::resident; },
    [](const void* e) { return static_cast<const FakeStreamEvent*>(e)->handle; },
    [](const void* e) { return static_cast<const FakeStreamEvent*>(e)->status; },
    [](const void*) { return std::uint32_t{0}; },
    [](void*) {},
};

// Counts the manager's traffic so that every test can check nothing leaks.
class CountingAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    ++live;
    // malloc(0) may return null, which a caller would take for a failed allocation, so an empty
    // request still gets one byte.
    return std::malloc(size == 0 ? 1 : size);
  }
  void Free(void* p, std::size_t) override {
    // Freeing null is allowed and must not be counted, or live would drop below the number of
    // blocks really held.
    if (p == nullptr) return;
    --live;
    std::free(p);
  }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }
  int live = 0;
  int refs = 0;
};

// --- test classes ---

struct Log {
  // A class without an entry costs nothing: the constructor's lookup with operator[] adds it with
  // 0 ticks.
  static inline std::map<std::uint32_t, std::uint32_t> costOfClass;  // ticks a creation takes
  static inline int created = 0;
  static inline int destroyed = 0;
  // Keeps order and repeats, so a test can see that an object was initialised twice as well as
  // which ones were reached.
  static inline std::vector<guid128_t> postSpawned;
};

// A Base that takes the time set for its class, listens for post-spawn
// initialisation and, with kLate, takes part in the pass at load complete.
template <bool kLate>
class TestObject : public Base {
 public:
  // The clock is advanced inside the constructor, so the time the manager measures around a
  // creation is exactly the cost set for the packet's class. Nothing else moves the virtual clock
  // in these tests.
  explicit TestObject(const CAttributePacket& packet) : Base(packet) {
    RegisterMsg(m_post, "iMsgPostSpawnInitialize");
    LinkMsg(m_post);
    // kLate here is the template's bool; the class id of the same name is declared further down.
    // The flag is what lets the manager pick this object out in the pass at load complete.
    if (kLate) m_flagsAndID |= SimManager::kFlagPostSpawnAtLoadComplete;
    console::host::AdvanceClock(Log::costOfClass[packet.GetIdOfClassToCreate()]);
    ++Log::created;
  }
  // Undoes the constructor in reverse: the object stops listening before the event id it listens
  // with is given up.
  ~TestObject() override {
    UnLinkMsg(m_post);
    UnRegisterMsg(m_post);
    ++Log::destroyed;
  }
  void HandleEvents(PXD::CMsg& msg) override {
    // Records the id the object has when the message arrives, so an id changed after construction
    // would show up here.
    if (msg.IsMsg(m_post)) Log::postSpawned.push_back(m_InstanceId);
  }
  static CAttributeHandler* MakeNew(const CAttributePacket& packet) { return new TestObject(packet); }

 private:
  PXD::CEventId m_post;
};

// An attribute handler that is not a Base (recorded by the manager itself).
class PlainHandler : public CAttributeHandler {
 public:
  // The packet is ignored and no message is linked, so objects of this class never show up in
  // Log::postSpawned.
  explicit PlainHandler(const CAttributePacket&) { ++Log::created; }
  ~PlainHandler() override { ++Log::destroyed; }
  static CAttributeHandler* MakeNew(const CAttributePacket& packet) { return new PlainHandler(packet); }
};

const char kObjName[] = "SimTestObject";
const char kLateName[] = "SimTestLateObject";
const char kPlainName[] = "SimTestPlain";
const char kCostlyName[] = "SimTestCostly";
const char kTuningName[] = "SimTestTuning";  // handled by a class handler
const std::uint32_t kObj = HashString_SDBM(kObjName);
const std::uint32_t kLate = HashString_SDBM(kLateName);
const std::uint32_t kPlain = HashString_SDBM(kPlainName);
const std::uint32_t kCostly = HashString_SDBM(kCostlyName);
// SetUp registers no factory class under this id. Packets of this class can therefore only be
// served by a class handler that the test registers itself.
const std::uint32_t kTuning = HashString_SDBM(kTuningName);

struct HandlerCall {
  std::uint32_t classId;
  guid128_t id;
  std::uint32_t stream;
  std::uint32_t op;
};
// Filled by TuningHandler alone and emptied in SetUp, so indices in a test count from that test's
// first call.
std::vector<HandlerCall> g_handlerCalls;
// Records the call and creates nothing, so a packet handled here adds no entity to the manager's
// count.
bool TuningHandler(std::uint32_t classId, const guid128_t& id, std::uint32_t stream, const CAttributePacket&,
                   std::uint32_t op) {
  g_handlerCalls.push_back({classId, id, stream, op});
  return true;
}

// --- fixtures built with the packet writer ---

guid128_t Id(std::uint32_t streamId, std::uint32_t n) { return guid128_t(streamId, n, 0x5151, 0x7777); }

// A negative spawnSettings leaves the settings out altogether, which differs from 0: without
// settings the object is created at load, while 0 writes a mask with bit 0 clear and the packet is
// only placed.
Bytes Packet(std::uint32_t classId, const guid128_t& id, int spawnSettings = -1) {
  CompactPacketWriter w(classId);
  w.InstanceId(id);
  if (spawnSettings >= 0) {
    // The flag announces the mask, so the two are written together or not at all.
    w.Flags(SimManager::kPacketFlagHasSpawnSettings);
    w.SpawnMask(static_cast<std::uint8_t>(spawnSettings));
  }
  w.Block(classId, {CompactAttribute::Word(7)});
  return w.Finish();
}

// A 'SimG' group image: 48-byte header, the packet offset table, the packets.
Bytes SimGroup(std::uint32_t guid, std::uint32_t flags, const std::vector<Bytes>& packets,
               std::uint32_t version = 1) {
  // Starting from zeroes leaves the header fields not written below at 0.
  Bytes out(48, 0);
  auto put = [&out](std::size_t at, std::uint32_t v) { KZ::Endian::big_put(out.data() + at, v, 4); };
  put(8, 0x53696D47);
  put(12, version);
  put(16, guid);
  put(20, flags);
  put(24, static_cast<std::uint32_t>(packets.size()));
  // Where the packet offset table begins, counted from the start of the image: right behind the
  // 48-byte header.
  put(40, 48);
  // The table gets its room before any packet is appended, so the offsets written below are final.
  // With three packets it takes bytes 48 to 59 and the first packet starts at 60.
  out.resize(48 + 4 * packets.size(), 0);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    while (out.size() % 4 != 0) out.push_back(0);
    // Offsets count from the start of the image and are taken after the padding, so each packet
    // starts on a multiple of 4; one that ended at 90 would have its successor at 92.
    put(48 + 4 * i, static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), packets[i].begin(), packets[i].end());
  }
  return out;
}

// The ids run from first to first + n - 1 under one stream id. Groups loaded side by side in a
// test use different ranges so that their ids do not clash.
std::vector<Bytes> Packets(std::uint32_t classId, std::uint32_t streamId, std::uint32_t first, std::uint32_t n) {
  std::vector<Bytes> v;
  for (std::uint32_t i = 0; i < n; ++i) v.push_back(Packet(classId, Id(streamId, first + i)));
  return v;
}

class SimManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    // The clock starts at 0 and moves only when told to, which makes learned costs and budget
    // decisions exact numbers instead of timings of the host.
    console::host::SetClockMode(console::host::ClockMode::Virtual, 0);
    FakeStreams::idOfHandle = {{kStreamA, kIdA}, {kStreamB, kIdB}};
    FakeStreams::dispatched.clear();
    FakeStreams::locks = 0;
    FakeStreams::dispatching = 0;
    FakeStreams::resident = false;
    Log::costOfClass.clear();
    Log::created = Log::destroyed = 0;
    Log::postSpawned.clear();
    g_handlerCalls.clear();
    SimManager::SetStreamQuery(&kSimQuery);
    PXD::CResourceManager::SetStreamQuery(&kResQuery);
    // The learned costs are static and outlive a manager. Without this reset a cost learned in one
    // test would change how many objects a slice creates in the next.
    SimManager::ResetSpawnTimeRegistry();
    PXD::CClassFactory::RegisterClass(kObj, kObjName, TestObject<false>::MakeNew, sizeof(TestObject<false>));
    PXD::CClassFactory::RegisterClass(kLate, kLateName, TestObject<true>::MakeNew, sizeof(TestObject<true>));
    PXD::CClassFactory::RegisterClass(kPlain, kPlainName, PlainHandler::MakeNew, sizeof(PlainHandler));
    PXD::CClassFactory::RegisterClass(kCostly, kCostlyName, TestObject<false>::MakeNew, sizeof(TestObject<false>));
    // Built last, once the queries, the classes and the clock are in place. The final two
    // arguments are read back in the time slicer test as the client's priority and weight.
    sim = std::make_unique<SimManager>(7168, 7168, &alloc, 2000, 4000);
  }
  void TearDown() override {
    // The manager has to go while the stream queries and classes are still installed, since its
    // teardown may give back dispatch locks and delete objects. The balances below mean something
    // only after that.
    sim.reset();
    EXPECT_EQ(alloc.live, 0) << "every block of the manager went back";
    EXPECT_EQ(alloc.refs, 0);
    EXPECT_EQ(Log::created, Log::destroyed) << "every object was deleted";
    EXPECT_EQ(FakeStreams::locks, 0) << "every dispatch lock was released";
    for (std::uint32_t c : {kObj, kLate, kPlain, kCostly}) PXD::CClassFactory::UnRegisterClass(c);
    SimManager::SetStreamQuery(nullptr);
    PXD::CResourceManager::SetStreamQuery(nullptr);
    console::host::SetClockMode(console::host::ClockMode::Real);
  }

  // Hands a group to the manager as the stream's dispatch would.
  void Load(const Bytes& group, std::uint32_t stream) {
    // Callers pass temporaries that die when Load returns, while later slices still read the
    // packets, so this relies on the manager keeping its own bytes when the last argument is
    // false. A failed ASSERT here leaves only this helper; the test itself goes on.
    ASSERT_TRUE(sim->LoadSimGroup(group.data(), static_cast<std::uint32_t>(group.size()), stream, false));
  }
  void Send(const char* name, std::uint32_t stream, std::uint32_t status = 0) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    // The event lives on the stack, so the message has to be handled in full before SendMsg
    // returns.
    FakeStreamEvent ev{stream, status};
    PXD::SendMsg(id, &ev);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  std::uint32_t ListOf(std::uint32_t guid) {
    // Stays kNoList if the lookup does not write a list, so an unknown group cannot be mistaken
    // for one in a real list.
    std::uint32_t list = SimManager::kNoList;
    sim->FindSimGroup(guid32_t(guid), &list);
    return list;
  }
  // Slices with a generous budget until the manager is done.
  void CreateAll() {
    // The cap of 100 slices turns a manager that never reports 0 into failed expectations rather
    // than a test that hangs.
    for (int i = 0; i < 100 && sim->ProcessTimeSlice(0xFFFFFFFF) != 0; ++i) {
    }
  }
  int EntityListLength(std::uint32_t stream) {
    const SimManager::StreamScopedListNode* node = sim->FindStreamNode(stream);
    int n = 0;
    // Counts by walking the links, so an object linked twice or left behind shows in the number. A
    // stream without a node counts as 0.
    for (CAttributeHandler* h = node != nullptr ? node->m_entityList : nullptr; h != nullptr; h = h->m_pNext) ++n;
    return n;
  }

  // Declared before sim so that it is destroyed after it: the manager returns its blocks to this
  // allocator.
  CountingAllocator alloc;
  std::unique_ptr<SimManager> sim;
};

// --- creation within the budget ---

TEST_F(SimManagerTest, ATinyBudgetCreatesOneObjectPerSliceAndHoldsTheDispatchLockUntilDone) {
  // The second argument is the group's flags word. Its bit 0 is the group's own enable bit; with 0
  // the group would be held after loading instead of queued for creation.
  Load(SimGroup(0xA0, 1, Packets(kObj, kIdA, 1, 3)), kStreamA);
  EXPECT_EQ(ListOf(0xA0), SimManager::kListWaitingToCreate);
  // One lock for the group, not one for each of its three packets.
  EXPECT_EQ(FakeStreams::locks, 1);
  for (int slice = 1; slice <= 3; ++slice) {
    const unsigned int result = sim->ProcessTimeSlice(1);
    EXPECT_EQ(Log::created, slice);
    // The result is 1 while packets remain and 0 from the very slice that creates the last one, so
    // slices 1, 2 and 3 give 1, 1 and 0.
    EXPECT_EQ(result, slice < 3 ? 1u : 0u) << "slice " << slice;
  }
  EXPECT_EQ(ListOf(0xA0), SimManager::kListCreated);
  EXPECT_EQ(FakeStreams::locks, 0) << "the stream may finish its dispatch";
  EXPECT_EQ(sim->GetNumEntities(), 3u);
  for (std::uint32_t n = 1; n <= 3; ++n) {
    Base* obj = sim->FindBase(Id(kIdA, n));
    ASSERT_NE(obj, nullptr) << n;
    EXPECT_EQ(obj->GetStreamHandle(), kStreamA);
    EXPECT_NE(obj->m_flagsAndID & CAttributeHandler::kFlagRecorded, 0u);
  }
  EXPECT_EQ(EntityListLength(kStreamA), 3) << "each object is in its stream's list once";
}

TEST_F(SimManagerTest, CreationCostsAreLearnedCappedAndSmoothedButTheLastPacketIsNotMeasured) {
  const std::uint32_t field = TULM::Framework::TIMESLICE_TICKS_PER_FIELD;
  // Twelve times the cap on a sample, so the capped value cannot be confused with the real cost.
  Log::costOfClass[kCostly] = 3 * field;
  Log::costOfClass[kObj] = 1000;
  std::vector<Bytes> packets = {Packet(kCostly, Id(kIdA, 1)), Packet(kObj, Id(kIdA, 2)), Packet(kObj, Id(kIdA, 3)),
                                Packet(kCostly, Id(kIdA, 4))};
  Load(SimGroup(0xA1, 1, packets), kStreamA);
  CreateAll();
  EXPECT_EQ(Log::created, 4);
  EXPECT_EQ(SimManager::GetRegEntry(kCostly)->expectedCycles, field / 4)
      << "a sample is capped at a quarter field, and the group's last packet is not measured";
  // Two packets of this class are measured. The first sample is taken whole, since blending it
  // with an empty entry would give 250; the second gives (1000 + 3 * 1000) / 4 = 1000 again.
  EXPECT_EQ(SimManager::GetRegEntry(kObj)->expectedCycles, 1000u);

  // A second group: the new sample weighs a quarter.
  Log::costOfClass[kObj] = 2000;
  Load(SimGroup(0xA2, 1, {Packet(kObj, Id(kIdA, 5)), Packet(kObj, Id(kIdA, 6))}), kStreamA);
  CreateAll();
  // This comes to 1250 and also shows that the last packet is left out: a second sample of 2000
  // would have moved the value on to (2000 + 3 * 1250) / 4 = 1437.
  EXPECT_EQ(SimManager::GetRegEntry(kObj)->expectedCycles, (2000u + 3u * 1000u) >> 2);
}

TEST_F(SimManagerTest, AKnownCostStopsTheSliceBeforeTheBudgetIsExceeded) {
  Log::costOfClass[kObj] = 1000;
  Load(SimGroup(0xA3, 1, Packets(kObj, kIdA, 1, 10)), kStreamA);
  sim->ProcessTimeSlice(0xFFFFFFFF);  // learns 1000 ticks per object
  // The ids start at 20 because the first group's objects, 1 to 10, still exist.
  Load(SimGroup(0xA4, 1, Packets(kObj, kIdA, 20, 10)), kStreamA);
  const int before = Log::created;
  EXPECT_EQ(sim->ProcessTimeSlice(3500), 1u);
  EXPECT_EQ(Log::created - before, 3) << "0+1000, 1000+1000, 2000+1000 fit in 3500; 3000+1000 does not";
  CreateAll();
  EXPECT_EQ(Log::created, 20);
}

// Needs no fixture because the registry is static and works without a manager. It is reset at both
// ends so that neither earlier costs nor these made-up ones reach another test.
TEST(SimManagerRegistry, KeepsClassesSortedAndDropsTheHighestWhenFull) {
  SimManager::ResetSpawnTimeRegistry();
  for (std::uint32_t i = 0; i < SimManager::kMaxSpawnTimeEntries; ++i) {
    // Fills the table with ids 10, 20, 30 and so on, each with its rank as the cost. The gaps
    // leave room to insert an id later, and the ranks show whether entries kept their values when
    // shifted.
    SimManager::GetRegEntry(10 * (i + 1))->expectedCycles = i + 1;
  }
  EXPECT_EQ(SimManager::GetNumRegEntries(), SimManager::kMaxSpawnTimeEntries);
  EXPECT_EQ(SimManager::GetRegEntry(10)->expectedCycles, 1u);
  // With the table full, an id above the highest stored one gets no entry, so callers must be
  // ready for null.
  EXPECT_EQ(SimManager::GetRegEntry(4001), nullptr) << "above every stored id: not stored";
  // 15 belongs between 10 and 20, so the entries from 20 up move one place and the last one, 4000,
  // falls off the end. The new entry starts with no learned cost.
  SimManager::ClasSpawnTime* added = SimManager::GetRegEntry(15);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->expectedCycles, 0u);
  EXPECT_EQ(SimManager::GetRegEntry(20)->expectedCycles, 2u) << "later entries moved up intact";
  EXPECT_EQ(SimManager::GetNumRegEntries(), SimManager::kMaxSpawnTimeEntries);
  EXPECT_EQ(SimManager::GetRegEntry(3990)->expectedCycles, 399u);
  // Asking for 4000 again does not bring it back: it is now above every stored id in a full table,
  // just as 4001 was before.
  EXPECT_EQ(SimManager::GetRegEntry(4000), nullptr) << "the highest class made room";
  SimManager::ResetSpawnTimeRegistry();
}

// --- spawn decisions, handlers and records ---

TEST_F(SimManagerTest, SpawnSettingsFilterAndClassHandlersDecideWhatIsCreated) {
  struct Veto : SimManager::ISpawnFilter {
    bool ShouldSpawn(bool streamed, const guid128_t& id) const override {
      EXPECT_TRUE(streamed);
      return id != Id(kIdA, 4);
    }
  } veto;
  // The manager is given the filter itself, a local of this test, and outlives the test body. It
  // is therefore removed again in the last line, before veto goes out of scope.
  sim->AddSpawnFilter(veto);
  ASSERT_TRUE(sim->RegisterClassHandler(kTuning, TuningHandler));
  EXPECT_EQ(sim->GetEntityHandlerFN(kTuning), &TuningHandler);
  std::vector<Bytes> packets = {
      Packet(kObj, Id(kIdA, 1), 0),    // settings without bit 0: placed but not created at load
      Packet(kObj, Id(kIdA, 2), 1),    // settings with bit 0
      Packet(kPlain, Id(kIdA, 3)),     // not a Base: recorded by the manager
      Packet(kObj, Id(kIdA, 4)),       // vetoed by the filter
      Packet(kTuning, Id(kIdA, 5)),    // no class: handed to the class handler
  };
  Load(SimGroup(0xB0, 1, packets), kStreamA);
  CreateAll();
  EXPECT_EQ(sim->Find(Id(kIdA, 1)), nullptr);
  EXPECT_NE(sim->GetAttributePacket(Id(kIdA, 1)), nullptr) << "the packet is recorded all the same";
  EXPECT_NE(sim->FindBase(Id(kIdA, 2)), nullptr);
  CAttributeHandler* plain = sim->Find(Id(kIdA, 3));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(sim->FindBase(Id(kIdA, 3)), nullptr) << "FindBase answers Bases only";
  EXPECT_EQ(SimManager::StreamHandleForEntity(plain), kStreamA);
  EXPECT_EQ(sim->Find(Id(kIdA, 4)), nullptr);
  ASSERT_EQ(g_handlerCalls.size(), 1u);
  EXPECT_EQ(g_handlerCalls[0].classId, kTuning);
  EXPECT_EQ(g_handlerCalls[0].id, Id(kIdA, 5));
  EXPECT_EQ(g_handlerCalls[0].stream, kStreamA);
  EXPECT_EQ(g_handlerCalls[0].op, SimManager::kHandlerOpCreate);
  // Only ids 2 and 3 count: 1 was just placed, 4 was vetoed and the handler for 5 made nothing.
  EXPECT_EQ(sim->GetNumEntities(), 2u);
  EXPECT_EQ(EntityListLength(kStreamA), 2);

  // Created on request later: a placed object not created at load.
  bool found = true;
  CAttributeHandler* late = sim->FindOrCreateAttributeHandler(Id(kIdA, 1), found);
  EXPECT_FALSE(found);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(sim->Find(Id(kIdA, 1)), late);

  // Removing the group hands the class handler operation 2.
  sim->ScheduleSimGroupUnload(guid32_t(0xB0));
  sim->ProcessTimeSlice(0xFFFFFFFF);
  ASSERT_EQ(g_handlerCalls.size(), 2u);
  EXPECT_EQ(g_handlerCalls[1].op, SimManager::kHandlerOpDelete);
  EXPECT_EQ(sim->Find(Id(kIdA, 2)), nullptr);
  // The object made later on request went as well, since it hangs on a packet of the group.
  EXPECT_EQ(sim->GetNumEntities(), 0u);
  sim->RemoveSpawnFilter(veto);
}

TEST_F(SimManagerTest, ClassHandlersKeepTheFirstAndStopAtTwentyFour) {
  for (std::uint32_t i = 0; i < SimManager::kMaxClassHandlers; ++i) EXPECT_TRUE(sim->RegisterClassHandler(100 + i, TuningHandler));
  EXPECT_FALSE(sim->RegisterClassHandler(999, TuningHandler));
  EXPECT_EQ(sim->GetEntityHandlerFN(999), nullptr);
  // The table is full at this point, so this also shows that a known id is looked up before room
  // for a new one is needed. The null passed here does not replace the stored handler.
  EXPECT_TRUE(sim->RegisterClassHandler(100, nullptr)) << "an id already registered keeps its handler";
  EXPECT_EQ(sim->GetEntityHandlerFN(100), &TuningHandler);
}

TEST_F(SimManagerTest, FindFollowsPacketListsHiddenObjectsAndOrphans) {
  // The second packet is only placed. It serves as an id with a packet but no object, which the id
  // override below can move an object to.
  Load(SimGroup(0xC0, 1, {Packet(kObj, Id(kIdA, 1)), Packet(kObj, Id(kIdA, 2), 0)}), kStreamA);
  CreateAll();
  EXPECT_EQ(sim->Find(guid128_t(TULM::Common::kClear)), nullptr);
  EXPECT_EQ(sim->Find(guid128_t()), nullptr) << "the invalid id";

  // A second object from the same packet goes to the front; `after` walks on.
  CAttributeHandler* first = sim->Find(Id(kIdA, 1));
  CAttributeHandler* second = sim->SpawnEntity(sim->GetAttributePacket(Id(kIdA, 1)), kStreamA);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(sim->Find(Id(kIdA, 1)), second);
  // The second argument is the object to continue after, so repeated calls visit the objects made
  // from one packet until null.
  EXPECT_EQ(sim->Find(Id(kIdA, 1), second), first);
  EXPECT_EQ(sim->Find(Id(kIdA, 1), first), nullptr);

  sim->HideEntityFromFind(second);
  EXPECT_EQ(sim->Find(Id(kIdA, 1)), first);
  // Hiding takes the object out of Find only; it still exists and has its own lookup.
  EXPECT_EQ(sim->FindInHiddenEntityList(Id(kIdA, 1)), second);

  // A new id moves the object to the list of that id's packet.
  sim->OverrideEntityGuid(first, Id(kIdA, 2));
  EXPECT_EQ(sim->Find(Id(kIdA, 2)), first);
  EXPECT_EQ(first->GetInstanceId(), Id(kIdA, 2));
  // The hidden object still belongs to this packet, but Find does not report it.
  EXPECT_EQ(sim->Find(Id(kIdA, 1)), nullptr) << "its packet has no visible object left";
}

TEST_F(SimManagerTest, AStreamUnloadOrphansObjectsBoundToAnotherStream) {
  Load(SimGroup(0xD0, 1, Packets(kObj, kIdA, 1, 2)), kStreamA);
  CreateAll();
  CAttributeHandler* kept = sim->Find(Id(kIdA, 1));
  Load(SimGroup(0xD1, 1, Packets(kObj, kIdB, 1, 1)), kStreamB);
  CreateAll();
  // The object's id still names stream A, yet its lifetime now follows B. Group 0xD1 was loaded
  // first so that B already has objects, and with them an entity list, of its own.
  sim->AssociateEntityLifetimeWithStream(kept, kStreamB);
  EXPECT_EQ(SimManager::StreamHandleForEntity(kept), kStreamB);

  Send("iMsgStreamBeginUnload", kStreamA);
  EXPECT_EQ(sim->Find(Id(kIdA, 2)), nullptr);
  EXPECT_EQ(sim->GetAttributePacket(Id(kIdA, 1)), nullptr);
  EXPECT_EQ(sim->FindSimGroup(guid32_t(0xD0)), nullptr) << "the group went with its stream";
  EXPECT_EQ(sim->Find(Id(kIdA, 1)), kept) << "found as an orphan";
  // Only object 2 was deleted with stream A.
  EXPECT_EQ(Log::destroyed, 1);

  // The stream comes back with that packet placed but not created: the packet
  // hides the orphan.
  Load(SimGroup(0xD3, 1, {Packet(kObj, Id(kIdA, 1), 0)}), kStreamA);
  CreateAll();
  // The lookup goes by the packet first. A recorded packet without objects ends the search with
  // null instead of falling through to the orphans.
  EXPECT_EQ(sim->Find(Id(kIdA, 1)), nullptr);
  Send("iMsgStreamBeginUnload", kStreamA);
  // With the packet gone again nothing stands before the orphan, so the same object is found.
  EXPECT_EQ(sim->Find(Id(kIdA, 1)), kept);

  Send("iMsgStreamBeginUnload", kStreamB);
  // Object 2 from the first unload, then the kept object and stream B's own one.
  EXPECT_EQ(Log::destroyed, 3) << "deleted with the stream it was bound to";
  EXPECT_EQ(sim->GetNumEntities(), 0u);
}

// A placed object under an id naming no stream belongs to the stream its
// group is made from (its post-spawn and its unload reach it, so it never
// outlives the stream's resources); one whose id names another stream goes
// with that stream.
TEST_F(SimManagerTest, AnObjectWhoseIdNamesNoStreamGoesWithTheStreamOfItsGroup) {
  constexpr std::uint32_t kNoStreamId = 0x9999;
  // Both packets come from stream A's group. 0x9999 belongs to no stream, while kIdB resolves to
  // stream B, so the two objects end up with different owners.
  Load(SimGroup(0xD4, 1, {Packet(kObj, Id(kNoStreamId, 1)), Packet(kObj, Id(kIdB, 1))}), kStreamA);
  Load(SimGroup(0xD5, 1, Packets(kObj, kIdB, 2, 1)), kStreamB);
  CreateAll();
  CAttributeHandler* foreign = sim->Find(Id(kNoStreamId, 1));
  CAttributeHandler* other = sim->Find(Id(kIdB, 1));
  ASSERT_NE(foreign, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(SimManager::StreamHandleForEntity(foreign), kStreamA);
  EXPECT_EQ(SimManager::StreamHandleForEntity(other), kStreamB);

  Send("iMsgStreamBeginUnload", kStreamA);
  EXPECT_EQ(sim->Find(Id(kNoStreamId, 1)), nullptr);
  EXPECT_EQ(Log::destroyed, 1) << "deleted with its group's stream";
  EXPECT_EQ(sim->Find(Id(kIdB, 1)), other) << "kept by the stream its id names";
  Send("iMsgStreamBeginUnload", kStreamB);
  EXPECT_EQ(sim->GetNumEntities(), 0u);
}

// A class handler that makes its object at once and deletes what of the
// packet's objects belongs to the stream unloading, as the NPC manager does
// with pedestrians.
bool MakingHandler(std::uint32_t, const guid128_t&, std::uint32_t stream, const CAttributePacket& packet,
                   std::uint32_t op) {
  // The result is not kept because a Base gets itself recorded when constructed; the test later
  // finds it by its id.
  if (op == SimManager::kHandlerOpCreate) TestObject<false>::MakeNew(packet);
  if (op != SimManager::kHandlerOpDelete) return true;
  for (CAttributeHandler* h = packet.m_entityList; h != nullptr;) {
    // Taken before the delete, because deleting h unlinks it and its links can no longer be read.
    CAttributeHandler* next = PXD::AttributePacketEntityList::GetNext(h);
    // Objects of the same packet that are bound to another stream must survive, so the packet
    // alone does not decide what is deleted.
    if (h->m_hStream == stream) delete h;
    h = next;
  }
  return true;
}

TEST_F(SimManagerTest, WhatAClassHandlerMakesUnderAnIdNamingNoStreamGoesWithItsGroupsStream) {
  constexpr std::uint32_t kNoStreamId = 0x9999;
  ASSERT_TRUE(sim->RegisterClassHandler(kTuning, MakingHandler));
  Load(SimGroup(0xD6, 1, {Packet(kTuning, Id(kNoStreamId, 1)), Packet(kTuning, Id(kIdB, 1))}), kStreamA);
  Load(SimGroup(0xD7, 1, {Packet(kObj, Id(kIdB, 2))}), kStreamB);
  CreateAll();
  CAttributeHandler* foreign = sim->Find(Id(kNoStreamId, 1));
  CAttributeHandler* other = sim->Find(Id(kIdB, 1));
  ASSERT_NE(foreign, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(SimManager::StreamHandleForEntity(foreign), kStreamA);
  EXPECT_EQ(SimManager::StreamHandleForEntity(other), kStreamB) << "an id naming a stream keeps it";

  Send("iMsgStreamAllDispatched", kStreamA);
  // The other object came from the same group but belongs to stream B, so this pass leaves it out.
  EXPECT_EQ(Log::postSpawned, std::vector<guid128_t>{Id(kNoStreamId, 1)}) << "its group's stream's post-spawn reaches it";
  Send("iMsgStreamBeginUnload", kStreamA);
  EXPECT_EQ(sim->Find(Id(kNoStreamId, 1)), nullptr) << "deleted with its group's stream";
  EXPECT_EQ(sim->Find(Id(kIdB, 1)), other);
  Send("iMsgStreamBeginUnload", kStreamB);
  EXPECT_EQ(sim->GetNumEntities(), 0u);
}

TEST_F(SimManagerTest, AnObjectInNoEntityListLeavesEveryRecordWhenDeleted) {
  // Made from a packet kept out of the packet table: found through the object table.
  CompactPacketWriter w(kObj);
  w.InstanceId(Id(kIdA, 7));
  w.Flags(SimManager::kPacketFlagNotInTable);
  w.Block(kObj, {CompactAttribute::Word(7)});
  // The packet reads from these bytes, so they must stay alive as long as the packet and the
  // object made from it.
  const Bytes bytes = w.Finish();
  CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
  CAttributeHandler* obj = sim->SpawnEntity(&packet, kStreamA);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(sim->Find(Id(kIdA, 7)), obj);
  EXPECT_EQ(sim->GetNumEntities(), 1u);
  // Bound to a stream without a node, it is in no stream's entity list.
  sim->AssociateEntityLifetimeWithStream(obj, 0x4444);
  EXPECT_EQ(EntityListLength(kStreamA), 0);
  EXPECT_EQ(SimManager::StreamHandleForEntity(obj), 0x4444u);
  // Deleted directly rather than through the manager, so the destructor has to take the object out
  // of the manager's records. It must also happen before packet and bytes go out of scope.
  delete obj;
  EXPECT_EQ(sim->GetNumEntities(), 0u);
  EXPECT_EQ(sim->Find(Id(kIdA, 7)), nullptr);
}

TEST_F(SimManagerTest, ABlockedUnloadKeepsTheObjectsAndACancelRemovesThem) {
  Load(SimGroup(0xD2, 1, Packets(kObj, kIdA, 1, 2)), kStreamA);
  EXPECT_EQ(FakeStreams::locks, 1);
  // The blocked status says the stream is not going away after all, so the same message that
  // normally deletes must leave the group alone.
  Send("iMsgStreamBeginUnload", kStreamA, SimManager::kStreamEventStatusBlocked);
  EXPECT_NE(sim->FindSimGroup(guid32_t(0xD2)), nullptr);
  // A budget of 1 creates one of the two objects, which leaves the group halfway through creation
  // with its lock still held when the cancel arrives.
  sim->ProcessTimeSlice(1);  // one created
  Send("iMsgStreamCancel", kStreamA);
  EXPECT_EQ(sim->FindSimGroup(guid32_t(0xD2)), nullptr);
  EXPECT_EQ(FakeStreams::locks, 0) << "a cancelled group still creating gives its lock back";
  // Just the one object that had been made.
  EXPECT_EQ(Log::destroyed, 1);
}

// --- post-spawn initialisation ---

TEST_F(SimManagerTest, LoadCompleteReachesLateObjectsOnlyAndAllDispatchedReachesTheWholeStream) {
  Load(SimGroup(0xE0, 1, {Packet(kObj, Id(kIdA, 1)), Packet(kLate, Id(kIdA, 2))}), kStreamA);
  Load(SimGroup(0xE1, 1, {Packet(kObj, Id(kIdB, 1))}), kStreamB);
  CreateAll();
  Send("iMsgStreamLoadComplete", kStreamA);
  // The plain object listens to the same message, so its absence shows that the manager chose the
  // receivers by flag.
  EXPECT_EQ(Log::postSpawned, std::vector<guid128_t>{Id(kIdA, 2)});
  Log::postSpawned.clear();
  Send("iMsgStreamAllDispatched", kStreamA);
  // The late object is initialised a second time here; the earlier pass does not exempt it.
  EXPECT_EQ(Log::postSpawned.size(), 2u);
  for (const guid128_t& id : Log::postSpawned) EXPECT_EQ(id.m_data[0], kIdA) << "only the stream's own objects";
}

TEST_F(SimManagerTest, AnObjectCreatedOnRequestAfterDispatchIsInitialisedAtOnce) {
  Load(SimGroup(0xE2, 1, {Packet(kObj, Id(kIdA, 1), 0), Packet(kObj, Id(kIdA, 2), 0)}), kStreamA);
  CreateAll();
  EXPECT_EQ(Log::created, 0);
  CAttributeHandler* early = sim->SpawnEntity(Id(kIdA, 1), false);
  ASSERT_NE(early, nullptr);
  EXPECT_TRUE(Log::postSpawned.empty()) << "its stream is not dispatched yet";
  // The manager asks for this state when it spawns: before dispatch an object waits for its
  // stream's pass, afterwards no pass is coming and it has to be initialised at once.
  FakeStreams::dispatched.insert(kStreamA);
  CAttributeHandler* late = sim->SpawnEntity(Id(kIdA, 2), false);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(Log::postSpawned, std::vector<guid128_t>{Id(kIdA, 2)});
}

// Spawns an object from inside the post-spawn pass and asks for nested passes.
class Spawner : public Base {
 public:
  // Made without a packet, so the stream is given directly and the id is set by hand below. It
  // leaves the counters in Log alone, so they cover only the objects made from packets.
  Spawner(SimManager& sim, int nested) : Base(nullptr, kStreamA), m_sim(sim), m_nested(nested) {
    RegisterMsg(m_post, "iMsgPostSpawnInitialize");
    LinkMsg(m_post);
    m_InstanceId = Id(kIdA, 99);
  }
  ~Spawner() override {
    UnLinkMsg(m_post);
    UnRegisterMsg(m_post);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (!msg.IsMsg(m_post)) return;
    ++calls;
    // Only the first call spawns and asks for passes. Without this guard each queued pass would
    // queue more and the work would never end.
    if (calls == 1) {
      spawned = m_sim.SpawnEntity(Id(kIdA, 1), false);
      // A pass is running at this point, so these requests are put off and not run from inside one
      // another; calls stays at 1 until this handler returns.
      for (int i = 0; i < m_nested; ++i) m_sim.PostSpawnInitEntsInStream(kStreamA, false);
    }
  }
  SimManager& m_sim;
  int m_nested;
  int calls = 0;
  CAttributeHandler* spawned = nullptr;

 private:
  PXD::CEventId m_post;
};

TEST_F(SimManagerTest, PassesAskedForInsideAPassRunAfterItEvenBeyondSixteen) {
  Load(SimGroup(0xE3, 1, {Packet(kObj, Id(kIdA, 1), 0)}), kStreamA);
  CreateAll();
  // Twenty requests, to go past the sixteen in the test's name.
  auto* spawner = new Spawner(*sim, 20);
  sim->PostSpawnInitEntsInStream(kStreamA, false);
  EXPECT_EQ(spawner->calls, 21) << "the first pass and the 20 queued ones";
  // Stream A is not in the dispatched set here. The object is initialised at once because its
  // stream's pass is running.
  ASSERT_NE(spawner->spawned, nullptr);
  EXPECT_EQ(std::count(Log::postSpawned.begin(), Log::postSpawned.end(), Id(kIdA, 1)), 21)
      << "spawned during its stream's pass: initialised at once, then by each queued pass";
  EXPECT_FALSE(sim->IsProcessingPostSpawn());
}

// --- group scheduling ---

TEST_F(SimManagerTest, UnloadingAGroupWhileItIsCreatedDeletesWhatWasMadeAndReleasesTheLock) {
  Load(SimGroup(0xF0, 1, Packets(kObj, kIdA, 1, 4)), kStreamA);
  sim->ProcessTimeSlice(1);
  sim->ProcessTimeSlice(1);
  EXPECT_EQ(Log::created, 2);
  sim->ScheduleSimGroupUnload(guid32_t(0xF0));
  // The lock goes back with the request itself, before any slice has deleted something.
  EXPECT_EQ(FakeStreams::locks, 0);
  EXPECT_EQ(ListOf(0xF0), SimManager::kListWaitingToDelete);
  // Both objects go in this one slice despite the budget of 1, and 0 says that no work is left.
  EXPECT_EQ(sim->ProcessTimeSlice(1), 0u);
  EXPECT_EQ(Log::destroyed, 2);
  // The group stays known after its objects and packets are gone, so it can be scheduled to load
  // again.
  EXPECT_EQ(ListOf(0xF0), SimManager::kListHeld);
  EXPECT_EQ(sim->GetAttributePacket(Id(kIdA, 1)), nullptr);
}

TEST_F(SimManagerTest, ALoadWhileDeletionIsPendingRecreatesOnceAndALaterUnloadHoldsTheGroup) {
  Load(SimGroup(0xF1, 1, Packets(kObj, kIdA, 1, 2)), kStreamA);
  CreateAll();
  sim->ScheduleSimGroupUnload(guid32_t(0xF1));
  // No slice runs between the two requests. The load does not cancel the pending deletion: the old
  // objects are deleted first and new ones made, hence 4 created and 2 destroyed.
  sim->ScheduleSimGroupLoad(guid32_t(0xF1));
  CreateAll();
  EXPECT_EQ(Log::created, 4);
  EXPECT_EQ(Log::destroyed, 2);
  EXPECT_EQ(ListOf(0xF1), SimManager::kListCreated);
  // No stream message was sent in this test, so these two calls come from the re-creation alone.
  EXPECT_EQ(Log::postSpawned.size(), 2u) << "a re-created group initialises its stream's objects";
  sim->ScheduleSimGroupUnload(guid32_t(0xF1));
  CreateAll();
  EXPECT_EQ(Log::destroyed, 4);
  EXPECT_EQ(ListOf(0xF1), SimManager::kListHeld);
}

TEST_F(SimManagerTest, WithDispatchOnLoadOffOnlyForcedGroupsAreCreatedUntilItIsOn) {
  sim->DisableSimGroupDispatchOnLoad();
  // Set before the group exists; the override is kept by group id and applied when 0xF3 is loaded.
  sim->ForceSimGroupDispatch(guid32_t(0xF3));
  Load(SimGroup(0xF2, 1, Packets(kObj, kIdA, 1, 1)), kStreamA);
  Load(SimGroup(0xF3, 1, Packets(kObj, kIdA, 2, 1)), kStreamA);
  Load(SimGroup(0xF4, 0, Packets(kObj, kIdA, 3, 1)), kStreamA);  // disabled by default
  EXPECT_EQ(ListOf(0xF2), SimManager::kListHeld);
  EXPECT_EQ(ListOf(0xF3), SimManager::kListWaitingToCreate);
  // The mark separates 0xF2, held only because dispatch is off, from 0xF4, held by its own clear
  // bit. Only the marked group is queued when dispatch is turned on.
  EXPECT_EQ(sim->FindSimGroup(guid32_t(0xF2))->m_flags & SimManager::kGroupHeldByDispatchOff,
            SimManager::kGroupHeldByDispatchOff);
  CreateAll();
  EXPECT_EQ(Log::created, 1);
  sim->EnableSimGroupDispatchOnLoad();
  // The answers are -1 for no override, 0 for forced off and a positive value for forced on.
  EXPECT_EQ(sim->FindSimGroupOverride(guid32_t(0xF3)), -1) << "the bare force override is dropped";
  CreateAll();
  EXPECT_EQ(Log::created, 2);
  EXPECT_EQ(ListOf(0xF4), SimManager::kListHeld);
}

TEST_F(SimManagerTest, OverridesEnableAndDisableGroupsAndTheirReleaseFallsBackToTheGroupsOwnBit) {
  Load(SimGroup(0xF5, 0, Packets(kObj, kIdA, 1, 1)), kStreamA);
  EXPECT_FALSE(sim->SimGroupDispatchEnabled(sim->FindSimGroup(guid32_t(0xF5))));
  // The last argument asks for the change to be applied to a loaded group right away, so the next
  // slices create it. With false, as in the test below, a loaded group stays as it is.
  sim->OverrideSimGroupLoadEnable(guid32_t(0xF5), true, true);
  EXPECT_TRUE(sim->SimGroupDispatchEnabled(sim->FindSimGroup(guid32_t(0xF5))));
  CreateAll();
  EXPECT_EQ(Log::created, 1);
  sim->OverrideSimGroupLoadEnable(guid32_t(0xF5), false, true);
  EXPECT_EQ(sim->FindSimGroupOverride(guid32_t(0xF5)), 0) << "the earlier override was replaced";
  CreateAll();
  EXPECT_EQ(Log::destroyed, 1);
  sim->ReleaseSimGroupLoadEnableOverride(guid32_t(0xF5), true);
  EXPECT_EQ(sim->FindSimGroupOverride(guid32_t(0xF5)), -1);
  CreateAll();
  EXPECT_EQ(ListOf(0xF5), SimManager::kListHeld) << "its own bit 0 is clear";
}

TEST_F(SimManagerTest, ReleasingAnOverrideSchedulesTheGroupItFound) {
  // Two streams carry group 0xF6: the first, forced on, is created; the
  // second, forced off, is held.
  sim->OverrideSimGroupLoadEnable(guid32_t(0xF6), true, false);
  Load(SimGroup(0xF6, 0, Packets(kObj, kIdA, 1, 1)), kStreamA);
  CreateAll();
  ASSERT_EQ(Log::created, 1);
  // Does not touch the group already created; it only decides what happens to the second one,
  // loaded next.
  sim->OverrideSimGroupLoadEnable(guid32_t(0xF6), false, false);
  Load(SimGroup(0xF6, 0, Packets(kObj, kIdB, 1, 1)), kStreamB);
  EXPECT_EQ(sim->GetNumSimGroups(SimManager::kListCreated), 1u);
  EXPECT_EQ(sim->GetNumSimGroups(SimManager::kListHeld), 1u);
  // The created one is found first; its own bit 0 is clear, so it is unloaded.
  sim->ReleaseSimGroupLoadEnableOverride(guid32_t(0xF6), true);
  CreateAll();
  EXPECT_EQ(Log::destroyed, 1);
  EXPECT_EQ(sim->GetNumSimGroups(SimManager::kListCreated), 0u);
  // The unloaded group joins the one that was held from the start.
  EXPECT_EQ(sim->GetNumSimGroups(SimManager::kListHeld), 2u);
}

// --- loading groups ---

TEST_F(SimManagerTest, GroupsWithAnotherVersionOrDamagedTablesAreIgnored) {
  const Bytes v2 = SimGroup(0x10, 1, Packets(kObj, kIdA, 1, 1), 2);
  EXPECT_FALSE(sim->LoadSimGroup(v2.data(), static_cast<std::uint32_t>(v2.size()), kStreamA, false));
  Bytes table = SimGroup(0x11, 1, Packets(kObj, kIdA, 1, 1));
  // The count sits at byte 24. A table for 1000 packets would need 4000 bytes behind the header,
  // far more than this image has.
  KZ::Endian::big_put(table.data() + 24, 1000, 4);  // more packets than the group holds
  EXPECT_FALSE(sim->LoadSimGroup(table.data(), static_cast<std::uint32_t>(table.size()), kStreamA, true));
  Bytes offset = SimGroup(0x12, 1, Packets(kObj, kIdA, 1, 1));
  // The first table entry now points exactly at the end of the image, the smallest offset that
  // leaves no byte for a packet.
  KZ::Endian::big_put(offset.data() + 48, static_cast<std::uint32_t>(offset.size()), 4);
  EXPECT_FALSE(sim->LoadSimGroup(offset.data(), static_cast<std::uint32_t>(offset.size()), kStreamA, false));
  EXPECT_EQ(sim->GetNumSimGroups(SimManager::kListWaitingToCreate), 0u);
  // A refused group must not have taken a lock, because nothing would ever give it back.
  EXPECT_EQ(FakeStreams::locks, 0);
}

TEST_F(SimManagerTest, TheChunkHandlerUsesResidentSectionsInPlaceAndCopiesOthers) {
  EXPECT_NE(PXD::CStreamHandler::FindChunkHandler(SimManager::kSimGroupChunkType), nullptr);
  for (bool resident : {true, false}) {
    const std::uint32_t guid = resident ? 0x20 : 0x21;
    Bytes section = SimGroup(guid, 1, Packets(kObj, kIdA, resident ? 1 : 2, 1));
    const std::uint32_t length = static_cast<std::uint32_t>(section.size());
    // The handler has to go by the length in the chunk header. Taking the rest of the stream
    // instead would swallow these 8 bytes and leave the position wrong.
    section.resize(section.size() + 8, 0xEE);  // the next chunk
    ZwStream s{};
    s.type = zwSTREAMMEMORY;
    s.accessType = zwSTREAMREAD;
    s.Type.memory.nSize = static_cast<std::uint32_t>(section.size());
    s.Type.memory.memBlock = section.data();
    ZwStream* stream = &s;
    FakeStreams::dispatching = kStreamA;
    FakeStreams::resident = resident;
    ZwChunkHeaderInfo header{SimManager::kSimGroupChunkType, length, 0, 0, 0};
    SimManager::LoadSimGroupResource(header, stream);
    EXPECT_EQ(stream->Type.memory.position, length) << "the stream moved past the group";
    const SimManager::SimGroupRecord* group = sim->FindSimGroup(guid32_t(guid));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->m_hStream, kStreamA);
    // In the resident round the group points straight into section. That is why the unload at the
    // end of the loop body must come before section is destroyed.
    EXPECT_EQ(group->m_pImage == section.data(), resident);
    EXPECT_EQ((group->m_flags & SimManager::kGroupImageCopied) != 0, !resident);
    CreateAll();
    Send("iMsgStreamBeginUnload", kStreamA);  // frees the group while the section still lives
  }
  EXPECT_EQ(Log::created, 2);
}

TEST_F(SimManagerTest, ACompactPacketWithoutSettingsRecordsItsBaseOnce) {
  Load(SimGroup(0x30, 1, {Packet(kObj, Id(kIdA, 1))}), kStreamA);
  CreateAll();
  EXPECT_EQ(sim->GetNumEntities(), 1u);
  // The Base gets itself recorded when constructed. A second record by the manager would make this
  // 2.
  EXPECT_EQ(EntityListLength(kStreamA), 1);
  CAttributeHandler* obj = sim->Find(Id(kIdA, 1));
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->m_pNextHandlerFromPacket, nullptr) << "in its packet's list once";
}

TEST_F(SimManagerTest, DeleteAllEntitiesEmptiesEveryStreamAndTheManagerCanGoOn) {
  Load(SimGroup(0x40, 1, Packets(kObj, kIdA, 1, 3)), kStreamA);
  Load(SimGroup(0x41, 1, Packets(kPlain, kIdB, 1, 2)), kStreamB);
  CreateAll();
  EXPECT_EQ(sim->GetNumEntities(), 5u);
  sim->DeleteAllEntities();
  EXPECT_EQ(sim->GetNumEntities(), 0u);
  EXPECT_EQ(Log::destroyed, 5);
  // The stream's node goes with its objects instead of staying behind empty.
  EXPECT_EQ(sim->FindStreamNode(kStreamA), nullptr);
  // Drops the packet records while both groups are still loaded, which sets up the unload below.
  sim->PurgeDB();
  EXPECT_EQ(sim->GetAttributePacket(Id(kIdA, 1)), nullptr);
  Send("iMsgStreamBeginUnload", kStreamA);  // groups go without touching the purged records
  EXPECT_EQ(sim->FindSimGroup(guid32_t(0x40)), nullptr);
}

TEST_F(SimManagerTest, TheManagerIsATimeSlicerClientWhenASlicerExists) {
  // The fixture's manager was built when no slicer existed, so it is replaced by one constructed
  // while the slicer is alive.
  sim.reset();
  {
    TULM::Framework::TimeSlicer slicer(2);
    sim = std::make_unique<SimManager>(7168, 7168, &alloc, 2000, 4000);
    ASSERT_EQ(slicer.GetNumClients(), 1u);
    EXPECT_EQ(slicer.GetClient(0).priority, 2000);
    EXPECT_EQ(slicer.GetTotalWeight(), 4000u);
    Load(SimGroup(0x50, 1, Packets(kObj, kIdA, 1, 1)), kStreamA);
    slicer.OnVBlankStart();
    slicer.ServicePreVBlankClients();
    EXPECT_EQ(Log::created, 1);
    // The manager must leave before the slicer goes out of scope, since its destructor removes it
    // from the slicer's clients. TearDown then finds sim already empty, which reset allows.
    sim.reset();
    EXPECT_EQ(slicer.GetNumClients(), 0u);
  }
}

}  // namespace
