// The racket manager's quarter-second announcements and saved record, the
// racket globals' delayed truck chase and their class handler, and the
// gangsters of a racket business.
#include <cstring>

#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/rackets/racket_node_gangster.h"
#include "racket_test_support.h"

namespace rackettest {
namespace {

using TULM::Common::guid32_t;

// Puts four bytes together with the highest first, so 00 00 00 A0 reads as 160. The caller must
// make sure that at + 3 is inside the vector; the layout test asserts 80 bytes before it reads the
// last word at 76.
std::uint32_t BE(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

class RacketManagerTest : public RacketFixture {
 protected:
  // Asks the manager for the size first and hands over a buffer of exactly that length, filled
  // with zeros.
  std::vector<std::uint8_t> Save() {
    std::vector<std::uint8_t> out(rackets->PersistableGetSize(RacketManager::kPersistKey));
    rackets->PersistableStore(RacketManager::kPersistKey, out.data(), static_cast<std::uint32_t>(out.size()));
    return out;
  }
  // The size is passed apart from the bytes so that a test can offer just the front of a record.
  // The expected answer is true even for a cut or lying record: how much was applied shows in the
  // flags, not in the return value.
  void Restore(const std::vector<std::uint8_t>& bytes, std::size_t size) {
    PXD::CEventId done;
    EXPECT_TRUE(rackets->PersistableRestore(RacketManager::kPersistKey, bytes.data(), static_cast<std::uint32_t>(size),
                                            done));
  }
  // Two rackets of three and four nodes; `skip` leaves one node out.
  std::vector<RacketNode*> Level(int skip = -1) {
    NetworkRacket* a = MakeNetworkRacket(1);
    NetworkRacket* b = MakeNetworkRacket(2);
    std::vector<RacketNode*> nodes;
    for (int i = 0; i < 7; ++i) {
      // Leaving a node out makes a gap in the ids and does not renumber the rest: Level(3) makes
      // ids 1, 2, 3, 5, 6 and 7.
      if (i == skip) continue;
      nodes.push_back(MakeNetworkNode(static_cast<std::uint32_t>(i + 1), i < 3 ? *a : *b, {}));
    }
    PostSpawn();
    return nodes;
  }
};

// A message goes out at once and opens a window; what comes inside that window is dropped, not
// queued. Which kinds hold each other back is checked by sending them in pairs with no time
// between.
TEST_F(RacketManagerTest, RevealsInOneWindowAnnounceOnceAndAFourthKindStandsAlone) {
  Listener revealed("iMsgRacketNodeRevealed"), takeover("iMsgRacketNodeTakeOver"), failed("iMsgRacketTakeOverFailed"),
      shutdown("iMsgVantorreRacketShutdown");
  rackets->SendRacketRevealed();
  rackets->SendRacketRevealed();
  EXPECT_EQ(revealed.count, 1);
  // This is 18 frames, which move the clock by 18 * 16 + 6 = 294 ms, just past a window of 250 ms.
  Run(0.3f);
  rackets->SendRacketRevealed();
  EXPECT_EQ(revealed.count, 2) << "0.3 s later the window has closed";
  // The reveal's window is still open here, yet the failure is announced: the failed takeover has
  // a window of its own.
  rackets->SendRacketTakeOverFailed();
  rackets->SendRacketTakeOverFailed();
  EXPECT_EQ(failed.count, 1);
  // Closes the windows of the reveal and of the failure, so that the takeover below starts with
  // none open.
  Run(0.3f);
  rackets->SendRacketTakeOver();
  rackets->SendRacketRevealed();
  rackets->SendVantorreRacketShutdown();
  EXPECT_EQ(takeover.count, 1);
  EXPECT_EQ(revealed.count, 2) << "held back by the takeover";
  EXPECT_EQ(shutdown.count, 0) << "held back by the takeover";
  Run(0.3f);
  rackets->SendVantorreRacketShutdown();
  // One and not two: the shutdown sent during the takeover's window was dropped, and did not go
  // out late when the window closed.
  EXPECT_EQ(shutdown.count, 1);
}

// The window is closed by something that runs later. If that outlived the manager, it would reach
// an object that is gone.
TEST_F(RacketManagerTest, AManagerThatGoesWithAWindowOpenTakesItsCloserWithIt) {
  Listener revealed("iMsgRacketNodeRevealed");
  rackets->SendRacketRevealed();
  ASSERT_EQ(revealed.count, 1);
  rackets.reset();
  Run(0.5f);  // the closer is no longer delivered to the manager that went
  // The new manager goes into the fixture's own pointer, so the calls below and the teardown work
  // on it.
  rackets = std::make_unique<RacketManager>(1);
  rackets->SendRacketRevealed();
  EXPECT_EQ(revealed.count, 2) << "a new manager starts with its windows closed";
}

// The record is a row of big-endian words: the racket count, an id and flags per racket, the node
// count, then an id and flags per node. Two rackets and seven nodes give 4 + 2 * 8 + 4 + 7 * 8 =
// 80 bytes.
TEST_F(RacketManagerTest, TheRecordHoldsEveryRacketAndNodeByIdAndRestoresByIdWhateverTheLevel) {
  std::vector<RacketNode*> nodes = Level();
  rackets->GetRacket(1)->m_Flags = 0xA0;
  // The flags run 0, 1, 2, 3, 0, 1, 2, so neighbouring nodes differ and an entry that lands one
  // place off is noticed.
  for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i]->m_Flags = static_cast<std::uint32_t>(i % 4);
  const std::vector<std::uint8_t> saved = Save();
  ASSERT_EQ(saved.size(), 80u);
  EXPECT_EQ(BE(saved, 0), 2u);
  EXPECT_EQ(BE(saved, 4), rackets->GetRacket(0)->GetGuid32().m_data);
  // The second racket's entry starts at 4 + 8 = 12, with its id there and its flags four bytes on.
  EXPECT_EQ(BE(saved, 16), 0xA0u);
  EXPECT_EQ(BE(saved, 20), 7u);
  EXPECT_EQ(BE(saved, 12), rackets->GetRacket(1)->GetGuid32().m_data);
  EXPECT_EQ(BE(saved, 24), rackets->GetRacket(0)->GetNode(0)->GetGuid32().m_data);
  // The nodes follow racket by racket. Entry 6 is the last one: three nodes of the first racket
  // come before it, then three of the second, which makes it that racket's node 3.
  EXPECT_EQ(BE(saved, 24 + 8 * 6), rackets->GetRacket(1)->GetNode(3)->GetGuid32().m_data);
  EXPECT_EQ(BE(saved, 24 + 8 * 6 + 4), rackets->GetRacket(1)->GetNode(3)->m_Flags);
  // The same flags back onto a level where node 4 is missing.
  for (SafePtr<TULM::Framework::Base>& o : made)
    if (TULM::Framework::Base* b = o.Get()) delete b;
  made.clear();
  // The new level uses the same instance ids again, so the old objects were deleted first. With i
  // == 3 skipped, the second racket has three nodes and the total is six.
  std::vector<RacketNode*> fewer = Level(3);
  ASSERT_EQ(rackets->GetTotalNumRacketNodes(), 6u);
  Restore(saved, saved.size());
  EXPECT_EQ(rackets->GetRacket(1)->m_Flags, 0xA0u);
  for (RacketNode* n : fewer) {
    // Gets the node's first index back from its id, which comes out as 0x5B0 plus the number given
    // to it. Node 5 has 0x5B5, so i is 4 and its flags must be 0. A restore by position would have
    // given it the fourth saved entry, whose flags are 3.
    const std::uint32_t i = n->GetGuid32().m_data - (0x5B0 + 1);
    EXPECT_EQ(n->m_Flags, i % 4) << i;
  }
}

// Each part of the record is measured against the bytes that are there before it is applied. A
// part that fits is kept even when the next one does not.
TEST_F(RacketManagerTest, ARecordThatDisagreesWithItsCountsStopsWhereItDisagrees) {
  std::vector<RacketNode*> nodes = Level();
  std::vector<std::uint8_t> saved;
  {
    rackets->GetRacket(0)->m_Flags = 7;
    for (RacketNode* n : nodes) n->m_Flags = 3;
    saved = Save();
    // The live flags go back to zero after saving, so a value other than zero later on can come
    // only from a restore.
    rackets->GetRacket(0)->m_Flags = 0;
    for (RacketNode* n : nodes) n->m_Flags = 0;
  }
  // 76 of the 80 bytes are given, so just the last node's flags are missing. The racket entries
  // are whole and are applied, but none of the nodes is touched, not even the six whose entries
  // are complete.
  Restore(saved, saved.size() - 4);  // cut inside the node entries
  EXPECT_EQ(rackets->GetRacket(0)->m_Flags, 7u);
  for (RacketNode* n : nodes) EXPECT_EQ(n->m_Flags, 0u);
  // The restore above set this to 7; it has to be zero again for the next check to mean anything.
  rackets->GetRacket(0)->m_Flags = 0;
  std::vector<std::uint8_t> lying = saved;
  // Byte 3 is the low byte of the racket count, so 2 becomes 200. That many entries would need
  // 1600 bytes, and nothing is applied from a record of 80.
  lying[3] = 200;  // 200 rackets claimed
  Restore(lying, lying.size());
  EXPECT_EQ(rackets->GetRacket(0)->m_Flags, 0u);
  // Three bytes do not even hold the first count.
  Restore(saved, 3);
  PXD::CEventId done;
  // A null pointer with length zero is accepted as an empty record.
  EXPECT_TRUE(rackets->PersistableRestore(RacketManager::kPersistKey, nullptr, 0, done));
  std::vector<std::uint8_t> small(8, 0);
  rackets->PersistableStore(RacketManager::kPersistKey, small.data(), 8);
  // A count written before the size check would show as a 2 in byte 3.
  EXPECT_EQ(small, std::vector<std::uint8_t>(8, 0)) << "a buffer too small is left alone";
}

// Fixture for the delayed chase. The chase configurations exist as packets in the simulation
// manager, and the globals' packet names them by id. The trigger and the class handler are static
// and act on the one RacketGlobals made here, so it has to exist before either is called.
class RacketGlobalsTest : public RacketFixture {
 protected:
  void SetUp() override {
    RacketFixture::SetUp();
    PXD::CClassFactory::RegisterClass(ChaseConfig::kClassId, "ChaseConfig", &ChaseConfig::MakeNew, sizeof(ChaseConfig));
    globals = std::make_unique<RacketGlobals>();
    for (std::uint32_t i = 0; i < 3; ++i) {
      ChunkedPacketWriter w("ChaseConfig");
      w.InstanceId(guid128_t(0x5D0, i, 0, 0));
      // The bytes and the packet bound to them are separate heap objects, so their addresses stay
      // the same while the lists grow.
      chaseImages.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
      chasePackets.push_back(std::make_unique<PXD::CAttributePacket>());
      ASSERT_TRUE(chasePackets.back()->Bind(chaseImages.back()->data(), chaseImages.back()->size()));
      sim->AddPacketToSpawnAttrs(*chasePackets.back(), 5);
    }
    ChunkedPacketWriter w("RacketGlobals");
    w.InstanceId(guid128_t(0x5E0, 0, 0, 0)).Section("RacketGlobals");
    // Names a loot bag and three chases; the last is the one that EndTruckChase starts. No chase
    // is given for m_rChaseConfig, which has to stay null.
    w.Guid(0, guid128_t(0x5F0, 0, 0, 1)).Guid(4, guid128_t(0x5D0, 0, 0, 0)).Guid(5, guid128_t(0x5D0, 1, 0, 0));
    w.Guid(7, guid128_t(0x5D0, 2, 0, 0));
    globalsImage = w.Finish();
    ASSERT_TRUE(globalsPacket.Bind(globalsImage.data(), globalsImage.size()));
  }
  void TearDown() override {
    // The globals go while the simulation manager and the chase objects still exist; the base
    // teardown removes those afterwards.
    globals.reset();
    PXD::CClassFactory::UnRegisterClass(ChaseConfig::kClassId);
    RacketFixture::TearDown();
  }
  void Handle(std::uint32_t operation) {
    RacketGlobals::ClassHandler(RacketGlobals::kClassId, guid128_t(0x5E0, 0, 0, 0), 5, globalsPacket, operation);
  }
  // A missing configuration gives -1, which keeps it apart from one that is there but has not been
  // triggered, which gives 0.
  int Chases(const SafePtr<ChaseConfig>& c) const { return c.Get() != nullptr ? c.Get()->m_numTriggers : -1; }
  // Seconds until the pending chase starts, in 60 Hz frames; -1 when none.
  float WaitForChase(const SafePtr<ChaseConfig>& c, float limit = 30.0f) {
    // Waits for a change and not for a fixed count, so it also works for the second and later
    // chases of one configuration. Frames count from 1: a change seen in the 600th tick is
    // reported as 10 seconds.
    const int before = Chases(c);
    for (int frame = 1; frame <= static_cast<int>(limit * 60.0f); ++frame) {
      Tick();
      if (Chases(c) != before) return static_cast<float>(frame) / 60.0f;
    }
    return -1.0f;
  }
  std::unique_ptr<RacketGlobals> globals;
  // The images are declared before the packets, so at destruction the packets go before the bytes
  // they are bound to.
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> chaseImages;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> chasePackets;
  std::vector<std::uint8_t> globalsImage;
  PXD::CAttributePacket globalsPacket;
};

// Operation 2 must leave the settings alone; operation 0 is the one that reads the packet.
TEST_F(RacketGlobalsTest, TheClassHandlerFillsTheSettingsOnlyWhenTheEntryIsCreated) {
  Handle(2);
  EXPECT_TRUE(globals->m_racketLootBagGUID.IsClear());
  Handle(0);
  EXPECT_EQ(globals->m_racketLootBagGUID, guid128_t(0x5F0, 0, 0, 1));
  ASSERT_NE(globals->m_mChaseConfig.Get(), nullptr);
  EXPECT_EQ(globals->m_mChaseConfig.Get()->GetInstanceId(), guid128_t(0x5D0, 0, 0, 0));
  EXPECT_NE(globals->m_chChaseConfig.Get(), nullptr);
  EXPECT_EQ(globals->m_rChaseConfig.Get(), nullptr);
  // The packet holds nothing but ids, so these are the delays that apply when none is given.
  EXPECT_FLOAT_EQ(globals->m_fMinDelay, 10.0f);
  EXPECT_FLOAT_EQ(globals->m_fMaxDelay, 20.0f);
  // The end chase has no delay: its count is checked without a single tick in between.
  globals->EndTruckChase();
  EXPECT_EQ(Chases(globals->m_chaseConfigEnd), 1);
}

// A trigger sets the family's pending bit and draws a delay. When the wait ends, a chase starts if
// exactly one bit is set, and the bits are cleared in either case.
TEST_F(RacketGlobalsTest, AMaldessiChaseStartsTenToTwentyWholeSecondsLaterForExactlyOneFamily) {
  Handle(0);
  for (int round = 0; round < 4; ++round) {
    RacketGlobals::TriggerTruckChase(FAMILY_TYPE_MALDESSI);
    const float delay = globals->m_fRandomChaseDelay;
    EXPECT_GE(delay, 10.0f);
    EXPECT_LE(delay, 20.0f);
    EXPECT_EQ(delay, static_cast<float>(static_cast<int>(delay))) << "whole seconds";
    const float waited = WaitForChase(globals->m_mChaseConfig);
    // The tolerance is three frames of 1/60 s.
    EXPECT_NEAR(waited, delay, 0.05f);
    EXPECT_FALSE(globals->IsWaiting());
    EXPECT_EQ(globals->m_uiFlags, 0u);
  }
  EXPECT_EQ(Chases(globals->m_mChaseConfig), 4);
  // The law stops the wait; the Rubecca trigger after it waits with two
  // families pending and starts nothing.
  RacketGlobals::TriggerTruckChase(FAMILY_TYPE_MALDESSI);
  // The law ends the wait but leaves the Maldessi bit set, and the next trigger adds its own bit
  // to that.
  RacketGlobals::TriggerTruckChase(FAMILY_TYPE_LAW);
  EXPECT_FALSE(globals->IsWaiting());
  EXPECT_EQ(globals->m_uiFlags, RacketGlobals::kPendingMaldessi);
  // 25 seconds is more than the longest delay of 20, so a chase still pending would have started
  // by now.
  EXPECT_EQ(WaitForChase(globals->m_mChaseConfig, 25.0f), -1.0f);
  RacketGlobals::TriggerTruckChase(FAMILY_TYPE_RUBECCA);
  EXPECT_EQ(globals->m_uiFlags, RacketGlobals::kPendingMaldessi | RacketGlobals::kPendingRubecca);
  EXPECT_EQ(WaitForChase(globals->m_mChaseConfig, 25.0f), -1.0f);
  // The second wait did run out and cleared both bits although no chase started, so a later
  // trigger begins with one family again.
  EXPECT_FALSE(globals->IsWaiting());
  EXPECT_EQ(globals->m_uiFlags, 0u);
}

TEST_F(RacketGlobalsTest, DelayBoundsTheWrongWayRoundOrUnderASecondApartStillGiveADelay) {
  struct Case {
    float min, max, lo, hi;
  };
  // The pairs cover swapped bounds, equal bounds, and swapped bounds half a second apart. In the
  // last there is no whole second between 4.5 and 5, and the delay must be exactly the lower
  // bound.
  for (const Case c : {Case{20.0f, 10.0f, 10.0f, 20.0f}, Case{5.0f, 5.0f, 5.0f, 5.0f}, Case{5.0f, 4.5f, 4.5f, 4.5f}}) {
    globals->m_fMinDelay = c.min;
    globals->m_fMaxDelay = c.max;
    // The delay is random, so the bounds are tested over twenty triggers. No tick runs in between:
    // new bounds have to replace the delay left by the triggers before.
    for (int i = 0; i < 20; ++i) {
      RacketGlobals::TriggerTruckChase(FAMILY_TYPE_OSTARRO);
      EXPECT_GE(globals->m_fRandomChaseDelay, c.lo) << c.min << " " << c.max;
      EXPECT_LE(globals->m_fRandomChaseDelay, c.hi) << c.min << " " << c.max;
    }
  }
}

// The globals refer to the configuration weakly. Its deletion empties the pointer, and the wait
// must still run to its end without it.
TEST_F(RacketGlobalsTest, AChaseConfigurationThatGoesBeforeItsChaseStartsNothing) {
  Handle(0);
  RacketGlobals::TriggerTruckChase(FAMILY_TYPE_MALDESSI);
  delete globals->m_mChaseConfig.Get();
  EXPECT_EQ(globals->m_mChaseConfig.Get(), nullptr);
  // 1500 ticks are 25 seconds, more than the longest delay.
  for (int i = 0; i < 25 * 60; ++i) Tick();
  EXPECT_FALSE(globals->IsWaiting());
}

// ---- gangsters ----------------------------------------------------------

const guid128_t kList(0x610, 0, 0, 1);
const guid128_t kGangsterA(0x611, 0, 0, 1), kGangsterB(0x611, 0, 0, 2), kGangsterC(0x611, 0, 0, 3);

// The simulation manager is given the list's packet and no list object, so a proxy that is asked
// for a gangster has to have the list spawned first.
class RacketGangsters : public RacketFixture {
 protected:
  void SetUp() override {
    RacketFixture::SetUp();
    PXD::CClassFactory::RegisterClass(RacketNodeGangsterList::kClassId, "RacketNodeGangsterList",
                                      &RacketNodeGangsterList::MakeNew, sizeof(RacketNodeGangsterList));
    ChunkedPacketWriter w("RacketNodeGangsterList");
    w.InstanceId(kList).Section("RacketNodeGangsterList");
    // Family and gangster come in pairs at attributes 2i and 2i + 1. Maldessi has two pairs, with
    // different gangsters, to show which one wins, and the pair at 8 and 9 is left out so that the
    // list has a gap.
    w.Word(0, FAMILY_TYPE_MALDESSI).Guid(1, kGangsterA).Word(2, FAMILY_TYPE_VANTORRE).Guid(3, kGangsterB);
    w.Word(4, FAMILY_TYPE_OSTARRO).Guid(5, kGangsterC).Word(6, FAMILY_TYPE_MALDESSI).Guid(7, kGangsterC);
    w.Word(10, FAMILY_TYPE_PELIZZO).Guid(11, kGangsterC);
    listImage = w.Finish();
    ASSERT_TRUE(listPacket.Bind(listImage.data(), listImage.size()));
    sim->AddPacketToSpawnAttrs(listPacket, 5);
  }
  void TearDown() override {
    // The proxies and the simulation manager go while the list class is still registered.
    RacketFixture::TearDown();
    PXD::CClassFactory::UnRegisterClass(RacketNodeGangsterList::kClassId);
  }
  // The parameters name the building first, but in the packet the node is attribute 0 and the
  // building attribute 1.
  RacketNodeGangsterProxy* Proxy(std::uint32_t id, const guid128_t& building, const guid128_t& node) {
    return MakeObject<RacketNodeGangsterProxy>("RacketNodeGangsterProxy", guid128_t(0x620, id, 0, 0),
                                               [&](ChunkedPacketWriter& w) {
                                                 w.Section("RacketNodeGangsterProxy").Guid(0, node).Guid(1, building).Guid(2, kList);
                                               });
  }
  std::vector<std::uint8_t> listImage;
  PXD::CAttributePacket listPacket;
};

TEST_F(RacketGangsters, TheControllingFamilyChoosesAndTheListSpawnedToAnswerGoesAgain) {
  ASSERT_TRUE(Load({Record(131, 31, FAMILY_TYPE_MALDESSI, BUILDING_FLAG_RACKET)}));
  // The building id names store 131 and the node id is clear, so the store alone decides the
  // family.
  RacketNodeGangsterProxy* proxy = Proxy(1, guid128_t(131, 0, 0, 0), guid128_t(0, 0, 0, 0));
  const guid128_t* a = proxy->GetSpawnGUID();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(*a, kGangsterA) << "the first of two Maldessi entries";
  // Works off the pending entity deletions, so that the lookup below sees the state after them.
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  EXPECT_EQ(sim->Find(kList), nullptr) << "the list spawned for the answer went again";
  // The family is read from the store at the time of the call, so the same proxy now gives another
  // answer. The list is gone by then and has to be spawned again.
  Store(131).m_ControllingFamily = FAMILY_TYPE_VANTORRE;
  const guid128_t* b = proxy->GetSpawnGUID();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(*b, kGangsterB);
  Store(131).m_ControllingFamily = FAMILY_TYPE_RUBECCA;
  EXPECT_EQ(proxy->GetSpawnGUID(), nullptr) << "no entry for the family";
  EXPECT_EQ(proxy->GetClassIDToSpawn(), 0xBDA2CAC1u);
}

TEST_F(RacketGangsters, WithoutAStoreTheNodesDesignerFamilyChooses) {
  NetworkRacket* net = MakeNetworkRacket(1);
  RacketNode* node = MakeNetworkNode(1, *net, {TRANSPORT_RACKET_NODE_TYPE_NONE, 0, {}, FAMILY_TYPE_OSTARRO});
  // No store is loaded here, so building 999 finds nothing and the family set in the node's packet
  // is used: Ostarro, whose entry names kGangsterC.
  RacketNodeGangsterProxy* proxy = Proxy(2, guid128_t(999, 0, 0, 0), node->GetInstanceId());
  const guid128_t* c = proxy->GetSpawnGUID();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(*c, kGangsterC);
  RacketNodeGangsterProxy* lost = Proxy(3, guid128_t(999, 0, 0, 0), guid128_t(0x777, 0, 0, 0));
  EXPECT_EQ(lost->GetSpawnGUID(), nullptr) << "neither store nor node";
}

}  // namespace
}  // namespace rackettest
