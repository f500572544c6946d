// The business records: loading the level's records, the state bits and
// their game-time timers (fire, repair, reopen, pending reopen, a full
// scheduler), saving and restoring, and the venue bookkeeping.
#include "modules/buildings/building_manager.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "foundation/hash.h"
#include "modules/buildings/bnm_format.h"
#include "modules/safehouses/safe_house.h"

#include "building_test_support.h"

namespace {

using namespace buildingtest;

// Loads business records from images built in memory, changes their state bits and moves the game
// clock to see which timers fire. State lives in three places that must agree: the flags of each
// record, the events queued in the scheduler, and the income of the venue in the ledger.
// SetBuildingFlags and ClearBuildingFlags keep them in step, while a direct write to m_Flags
// changes the bit alone, which the tests use to set up a state without its timers. Saves are
// checked and edited at byte offsets, with U32 and Put reading and writing big-endian words.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
// Writes the highest byte first, so that U32 reads the same value back: 0x7777 becomes 00 00 77
// 77. The vector must already reach to at + 3, as nothing is appended.
void Put(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

using BusinessRecords = BuildingFixture;

TEST_F(BusinessRecords, LoadingKeepsTheDataBitsAndCountsEachBusinessInItsNeighbourhood) {
  // The safehouse of venue 7, in slot 0.
  auto* house = Make<SafeHouse>("SafeHouse", "SafeHouse", [](quillmoor::writers::ChunkedPacketWriter& w) {
    w.Word(SafeHouse::kCmdIndex, 0).Word(SafeHouse::kCmdVenue, 7);
  });
  // Loaded after the safehouse was placed, so the load can give it the id of its record. Records
  // 30 and 10 share venue 7, and the flag 0x100 on record 10 decides which of them is the
  // safehouse.
  ASSERT_TRUE(Load({Record(30, 7, 2, 0x3E30 | 0xC00F, 3), Record(10, 7, 3, 0x100, 3), Record(20, 9, 4, 0, 3)}));
  ASSERT_EQ(manager->GetNumStores(), 3u);
  // Key order, whatever the image's order.
  EXPECT_EQ(manager->GetStoreByIndex(0)->m_GUID.m_data, 10u);
  EXPECT_EQ(manager->GetStoreByIndex(2)->m_GUID.m_data, 30u);
  const BuildingStore& a = Store(30);
  // The bit 0x200 is itself among the dropped bits 0x3E30, so its presence here was worked out by
  // the load and not taken from the record.
  EXPECT_EQ(a.m_Flags, 0xC00Fu | 0x200u);  // bits 0x3E30 dropped, difficulty level 0
  EXPECT_EQ(a.GetDifficultyLevel(), 0u);
  EXPECT_EQ(a.m_VenueID, 7);
  EXPECT_FLOAT_EQ(a.m_doorXCoord, 7.0f);
  EXPECT_FLOAT_EQ(a.m_doorZCoord, -7.0f);
  // The safehouse is not counted.
  const Neighborhood* n = hoods->GetNeighborhood(NEIGHBORHOOD_DOWNTOWN);
  // Three records lie in this neighbourhood, but record 10 is left out, which also leaves its
  // family, 3, at strength 0.
  EXPECT_EQ(n->m_iNumBuildings, 2);
  EXPECT_EQ(n->GetFamilyStrength(static_cast<FamilyType>(2)), 1);
  EXPECT_EQ(n->GetFamilyStrength(static_cast<FamilyType>(3)), 0);
  EXPECT_EQ(n->GetFamilyStrength(static_cast<FamilyType>(4)), 1);
  EXPECT_EQ(house->m_buildingGUID, 10u) << "the safehouse record of its venue, not the business";
}

TEST_F(BusinessRecords, ImagesThatCannotBeUsedLeaveTheRegistryAlone) {
  const std::vector<BnmRecord> one{Record(1, 5)};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> image;
  };
  // Claims two records but holds one.
  std::vector<std::uint8_t> oversized = quillmoor::writers::WriteBnm(one, 5, 2);
  // 0x10000000 x 40 is 10737418240, which does not fit in 32 bits, so a size check done in 32 bits
  // would compare a wrapped product.
  std::vector<std::uint8_t> huge = quillmoor::writers::WriteBnm(one, 5, 0x10000000u);
  const Case cases[] = {
      {"version 4", quillmoor::writers::WriteBnm(one, 4)},
      {"version 6", quillmoor::writers::WriteBnm(one, 6)},
      {"count 0", quillmoor::writers::WriteBnm(one, 5, 0)},
      {"count past the image", oversized},
      {"count x 40 overflowing", huge},
      {"header only", std::vector<std::uint8_t>(oversized.begin(), oversized.begin() + 4)},
  };
  // All cases share one manager. A refused image adds nothing, so the count of 0 holds for each
  // case in turn.
  for (const Case& c : cases) {
    EXPECT_FALSE(manager->LoadBusinessRecords(c.image.data(), c.image.size())) << c.what;
    EXPECT_EQ(manager->GetNumStores(), 0u) << c.what;
  }
}

TEST_F(BusinessRecords, FamiliesPastTheLastAreSkippedAndNeighbourhoodsOutOfRangeCountNowhere) {
  // Record 1 has a family past the last and is dropped. Records 2 and 3 have neighbourhoods 11 and
  // -1: they are kept but counted nowhere. Record 4 takes the default neighbourhood and is the
  // single one counted, at index 3.
  ASSERT_TRUE(Load({Record(1, 5, 11), Record(2, 6, 2, 0, 11), Record(3, 7, 2, 0, -1), Record(4, 8, 9)}));
  EXPECT_EQ(manager->GetStoreByGUID(guid32_t(1), false), nullptr);
  ASSERT_NE(manager->GetStoreByGUID(guid32_t(2), false), nullptr);
  ASSERT_NE(manager->GetStoreByGUID(guid32_t(3), false), nullptr);
  for (unsigned int i = 0; i < NeighborhoodManager::kNumNeighborhoods; ++i)
    EXPECT_EQ(hoods->m_Neighborhoods[i].m_iNumBuildings, i == 3 ? 1 : 0) << i;
}

TEST_F(BusinessRecords, ARacketRecordTakesTheDifficultyOfItsNodesKind) {
  struct Case {
    TransportRacketNodeType kind;
    std::uint32_t level;
  };
  for (const Case c : {Case{TRANSPORT_RACKET_NODE_TYPE_WAREHOUSE, 2}, Case{TRANSPORT_RACKET_NODE_TYPE_HUB, 3},
                       Case{TRANSPORT_RACKET_NODE_TYPE_FRONT, 1}, Case{TRANSPORT_RACKET_NODE_TYPE_NONE, 1}}) {
    // The node and the record meet through the number 40 + kind, and the node is placed before the
    // load that looks for it.
    TransportRacketNode* node = PlaceRacketNode(40 + c.kind, c.kind);
    ASSERT_TRUE(Load({Record(100 + c.kind, 40 + c.kind, 2, BUILDING_FLAG_RACKET)}));
    EXPECT_EQ(Store(100 + c.kind).GetDifficultyLevel(), c.level) << c.kind;
    // The link goes both ways: the record takes its level from the node, and the node gets the id
    // of the record.
    EXPECT_EQ(node->m_GuidBuilding.m_data, 100 + c.kind);
  }
}

TEST_F(BusinessRecords, NamesVisualStatesAndVenueLookups) {
  EXPECT_EQ(BuildingStore::GetLocalizedName(0), TULM::Common::HashString_SDBM("pause_maps_businesses_0"));
  EXPECT_EQ(BuildingStore::GetLocalizedName(87), TULM::Common::HashString_SDBM("pause_maps_businesses_87"));
  struct Case {
    std::uint32_t flags;
    BuildingStateEnum state;
  };
  // A record of its own, outside the manager: the state is worked out from the flags on each call,
  // so writing m_Flags is enough. The cases also fix the precedence: flames win over closed, and
  // closed wins over under repair.
  BuildingStore s;
  for (const Case c : {Case{0, BUILDING_STATE_OPEN}, Case{BUILDING_FLAG_ON_FIRE, BUILDING_STATE_SMOLDERING_ON_FIRE},
                       Case{BUILDING_FLAG_ON_FIRE | BUILDING_FLAG_FLAMES | BUILDING_FLAG_CLOSED, BUILDING_STATE_ON_FIRE},
                       Case{BUILDING_FLAG_UNDER_REPAIR | BUILDING_FLAG_CLOSED_ROBBED, BUILDING_STATE_CLOSED},
                       Case{BUILDING_FLAG_MISSION_CLOSED, BUILDING_STATE_CLOSED},
                       Case{BUILDING_FLAG_UNDER_REPAIR, BUILDING_STATE_UNDER_REPAIR}}) {
    s.m_Flags = c.flags;
    EXPECT_EQ(s.GetVisualState(), c.state) << std::hex << c.flags;
  }
  ASSERT_TRUE(Load({Record(1, 87), Record(2, 87, 2, BUILDING_FLAG_SIDE_STORE), Record(3, 87, 2, BUILDING_FLAG_RACKET)}));
  const std::uint32_t side = BUILDING_FLAG_SIDE_STORE;
  // The flag filter passes over record 1, which has the same venue, and finds the side store.
  EXPECT_EQ(manager->GetStoreByVenueID(87, &side, nullptr), &Store(2));
  EXPECT_EQ(manager->GetStoreByVenueID(0, nullptr, nullptr), nullptr);
  // The position carries the search from one call to the next. It starts at -1, before the first
  // record, and the calls return records 1, 2 and 3 and then null.
  int pos = -1;
  EXPECT_EQ(manager->GetStoreByVenueID(87, nullptr, &pos), &Store(1));
  EXPECT_EQ(manager->GetStoreByVenueID(87, nullptr, &pos), &Store(2));
  EXPECT_EQ(manager->GetStoreByVenueID(87, nullptr, &pos), &Store(3));
  EXPECT_EQ(manager->GetStoreByVenueID(87, nullptr, &pos), nullptr);
  EXPECT_TRUE(BuildingManager::ShouldSuppressDiscoveryScoreEvent(302));
  EXPECT_FALSE(BuildingManager::ShouldSuppressDiscoveryScoreEvent(27));
}

TEST_F(BusinessRecords, AFireBurnsTwelveHoursIsRepairedAndReopensFortyEightHoursAfterItBegan) {
  ASSERT_TRUE(Load({Record(1, 5)}));
  LedgerItem item;
  // The income is tied to the business by the hash of its localized name, so it must be the name
  // of venue 5 for the fire to pause it.
  item.m_hashedItemName = BuildingStore::GetLocalizedName(5);
  item.m_amount = 100;
  item.m_itemType = LEDGER_ITEM_INCOME;
  item.m_category = CATEGORY_INCOME_EXTORTION;
  ASSERT_TRUE(item.AddToLedger());
  BuildingStore& s = Store(1);
  // Set through the method and not by writing m_Flags, as the method is what queues the repair and
  // the reopening and pauses the income.
  s.SetBuildingFlags(BUILDING_FLAG_ON_FIRE);
  // Not streamed in: smouldering.
  EXPECT_EQ(s.GetVisualState(), BUILDING_STATE_SMOLDERING_ON_FIRE);
  EXPECT_TRUE(s.Has(BUILDING_FLAG_REOPEN_SCHEDULED));
  EXPECT_EQ(QueuedFor(manager->iMsgStartRepairingBuilding), 1u);
  EXPECT_EQ(QueuedFor(manager->iMsgReopenBuilding), 1u);
  EXPECT_TRUE(Income(5)->IsPaused());
  // Sets the start that After counts from. After takes minutes since this time and not since the
  // last After: 719 and then 720 leave 36 hours, where adding them up would leave about 24.
  At(10, 8, 0);
  EXPECT_EQ(s.GetLockedTimeRemaining(), 48u * 60u);
  // One minute before the repair is due, to show that the change comes at 12 hours and not
  // earlier.
  After(12 * 60 - 1);
  EXPECT_EQ(s.GetVisualState(), BUILDING_STATE_SMOLDERING_ON_FIRE);
  After(12 * 60);
  EXPECT_EQ(s.GetVisualState(), BUILDING_STATE_UNDER_REPAIR);
  EXPECT_FALSE(s.Has(BUILDING_FLAG_ON_FIRE));
  // Both timers started with the fire, so 48 - 12 = 36 hours remain; the repair does not restart
  // the reopening.
  EXPECT_EQ(s.GetLockedTimeRemaining(), 36u * 60u);
  After(48 * 60);
  EXPECT_EQ(s.GetVisualState(), BUILDING_STATE_OPEN);
  EXPECT_FALSE(s.Has(BUILDING_FLAG_REOPEN_SCHEDULED | BUILDING_REOPEN_CAUSES));
  EXPECT_FALSE(Income(5)->IsPaused());
  EXPECT_EQ(s.GetLockedTimeRemaining(), 0u);
}

TEST_F(BusinessRecords, AReopenWhileStreamedInWaitsForTheUnload) {
  ASSERT_TRUE(Load({Record(1, 5)}));
  BuildingStore& s = Store(1);
  // Marks the record as streamed in by hand, as no building object is placed for it.
  s.m_Flags |= BUILDING_FLAG_LOADED;
  s.SetBuildingFlags(BUILDING_FLAG_OWNER_KILLED);
  s.ClearBuildingFlags(BUILDING_FLAG_LOADED);  // the owner's death becomes a closure
  EXPECT_TRUE(s.Has(BUILDING_FLAG_CLOSED));
  EXPECT_FALSE(s.Has(BUILDING_FLAG_OWNER_KILLED));
  // Streamed in again, so that the reopening falls due while the building is in the world.
  s.m_Flags |= BUILDING_FLAG_LOADED;
  At(10, 8, 0);
  After(48 * 60);
  // The event has fired but only leaves this mark; the business still looks closed until the
  // loaded bit is cleared.
  EXPECT_TRUE(s.Has(BUILDING_FLAG_REOPEN_PENDING));
  EXPECT_EQ(s.GetVisualState(), BUILDING_STATE_CLOSED);
  s.ClearBuildingFlags(BUILDING_FLAG_LOADED);
  EXPECT_EQ(s.GetVisualState(), BUILDING_STATE_OPEN);
  EXPECT_FALSE(s.Has(BUILDING_FLAG_REOPEN_PENDING | BUILDING_FLAG_REOPEN_SCHEDULED));
}

TEST_F(BusinessRecords, MissionOverridesOfAClosableBusinessKeepItsTimersAndOfOthersCancelThem) {
  ASSERT_TRUE(Load({Record(1, 5), Record(2, 6, 2, BUILDING_FLAG_MISSION_CLOSABLE)}));
  // Each fire queues one repair and one reopening, so two of each wait before the mission bits are
  // set.
  for (std::uint32_t id : {1u, 2u}) Store(id).SetBuildingFlags(BUILDING_FLAG_ON_FIRE);
  EXPECT_EQ(QueuedFor(manager->iMsgReopenBuilding), 2u);
  Store(1).SetBuildingFlags(BUILDING_FLAG_MISSION_OPEN);
  Store(2).SetBuildingFlags(BUILDING_FLAG_MISSION_CLOSED);
  EXPECT_FALSE(Store(1).Has(BUILDING_FLAG_ON_FIRE | BUILDING_FLAG_REOPEN_SCHEDULED));
  EXPECT_TRUE(Store(2).Has(BUILDING_FLAG_ON_FIRE | BUILDING_FLAG_REOPEN_SCHEDULED));
  // The events left are those of record 2. Record 1 is not closable by missions, so its override
  // removed the fire and both of its timers.
  EXPECT_EQ(QueuedFor(manager->iMsgReopenBuilding), 1u);
  EXPECT_EQ(QueuedFor(manager->iMsgStartRepairingBuilding), 1u);
  // The opposite bit goes.
  Store(1).SetBuildingFlags(BUILDING_FLAG_MISSION_CLOSED);
  EXPECT_FALSE(Store(1).Has(BUILDING_FLAG_MISSION_OPEN));
  manager->UpdateMissionStatus(false);
  // Ending the mission status clears the override of the closable business only; the one on record
  // 1 stays.
  EXPECT_FALSE(Store(2).Has(BUILDING_FLAG_MISSION_CLOSED));
  EXPECT_TRUE(Store(1).Has(BUILDING_FLAG_MISSION_CLOSED));
}

class FullScheduler : public BuildingFixture {
 protected:
  // Set in the constructor, which googletest runs before SetUp, so the small capacity applies when
  // the scheduler is built.
  FullScheduler() { schedulerCapacity = 3; }  // two events fit
};

// A refused event is not counted as scheduled: its payload goes back, the
// income keeps paying, and the post-restore validation tries again. (The
// refusal itself announces the full scheduler, which releases the
// manager's own queued events first.)
TEST_F(FullScheduler, ARefusedReopenLeavesTheRecordToTryAgain) {
  ASSERT_TRUE(Load({Record(1, 5), Record(2, 6)}));
  Store(1).SetBuildingFlags(BUILDING_FLAG_ON_FIRE);
  // The repair and the reopening of record 1 fill the scheduler.
  EXPECT_EQ(scheduler->NumEvents(), 2u);
  // The bit is written directly so that nothing is queued yet; the call below is then the one that
  // meets the full scheduler.
  Store(2).m_Flags |= BUILDING_FLAG_CLOSED;
  Store(2).ScheduleRebuildEvent(nullptr);
  EXPECT_FALSE(Store(2).Has(BUILDING_FLAG_REOPEN_SCHEDULED));
  EXPECT_EQ(Store(2).GetLockedTimeRemaining(), 0u);
  // Record 1 opens at once because the announcement fired both of its events early, which also
  // leaves the scheduler empty.
  EXPECT_EQ(Store(1).GetVisualState(), BUILDING_STATE_OPEN);
  EXPECT_EQ(scheduler->NumEvents(), 0u);
  // There is room now, and the validation finds a closed record with no reopening queued and
  // queues one.
  Store(2).DoPostDeserializeValidate();
  EXPECT_TRUE(Store(2).Has(BUILDING_FLAG_REOPEN_SCHEDULED));
  EXPECT_EQ(QueuedFor(manager->iMsgReopenBuilding), 1u);
}

TEST_F(BusinessRecords, ASchedulerFullMessageFiresTheEventsOfTheFirstSixteenVenues) {
  std::vector<BnmRecord> records;
  for (std::uint32_t v = 1; v <= 20; ++v) records.push_back(Record(v, 100 + v));
  ASSERT_TRUE(Load(records));
  for (std::uint32_t v = 1; v <= 20; ++v) Store(v).SetBuildingFlags(BUILDING_FLAG_ON_FIRE);
  // Twenty repairs are queued besides these twenty reopenings, 40 events in all.
  ASSERT_EQ(QueuedFor(manager->iMsgReopenBuilding), 20u);
  PXD::SendMsg(manager->iMsgGameTimeEventSchedulerFull);
  // Sixteen venues have both their events fired and 20 - 16 = 4 keep theirs. The limit counts
  // venues, so a venue does not lose one event and keep the other.
  EXPECT_EQ(QueuedFor(manager->iMsgStartRepairingBuilding), 4u);
  EXPECT_EQ(QueuedFor(manager->iMsgReopenBuilding), 4u);
  int open = 0;
  for (std::uint32_t v = 1; v <= 20; ++v) open += Store(v).GetVisualState() == BUILDING_STATE_OPEN;
  EXPECT_EQ(open, 16);
}

TEST_F(BusinessRecords, TheSavedRecordRestoresFlagsFamiliesAndQueuedEvents) {
  ASSERT_TRUE(Load({Record(1, 5), Record(2, 6), Record(3, 7)}));
  Store(1).SetBuildingFlags(BUILDING_FLAG_ON_FIRE);
  // These bits have no timers, so just the burning business adds events to the save.
  Store(2).m_Flags |= BUILDING_FLAG_DISCOVERED | BUILDING_FLAG_SAFE_CRACKED;
  Store(3).m_ControllingFamily = FAMILY_TYPE_VANTORRE;
  manager->m_LastEnteredVenueID = 6;
  At(10, 8, 0);
  After(60);
  const std::uint32_t size = manager->PersistableGetSize(BuildingManager::kPersistKey);
  // 20 fixed bytes, 12 for each business, and 8 for each queued repair and each queued reopening:
  // 20 + 36 + 8 + 8 = 72.
  ASSERT_EQ(size, 20u + 12u * 3u + 8u + 8u);
  std::vector<std::uint8_t> saved(size);
  manager->PersistableStore(BuildingManager::kPersistKey, saved.data(), size);
  EXPECT_EQ(U32(saved, 0), 6u);
  EXPECT_EQ(U32(saved, 8 + 4), 1u);  // ids in key order
  EXPECT_EQ(U32(saved, 8 + 36), 1u);  // the time flag
  // Events are saved as minutes still to run, not as a time of day. After one hour the repair has
  // 12 - 1 = 11 hours left and the reopening 48 - 1 = 47.
  EXPECT_EQ(U32(saved, 8 + 36 + 12), 11u * 60u);
  EXPECT_EQ(U32(saved, 8 + 36 + 24), 47u * 60u);

  // A fresh level: the records from the world data, then the save.
  manager.reset();
  // The manager goes before the scheduler and is made again after it, so it has a scheduler to
  // work with for its whole life.
  scheduler.reset();
  scheduler = std::make_unique<GameTimeEventScheduler>(128);
  manager = std::make_unique<BuildingManager>(1);
  // The restore applies the save to records that already exist, so the level's records have to be
  // loaded first.
  ASSERT_TRUE(Load({Record(1, 5), Record(2, 6), Record(3, 7)}));
  PXD::CEventId done;
  ASSERT_TRUE(manager->PersistableRestore(BuildingManager::kPersistKey, saved.data(), size, done));
  EXPECT_EQ(manager->m_LastEnteredVenueID, 6u);
  EXPECT_TRUE(Store(1).Has(BUILDING_FLAG_ON_FIRE | BUILDING_FLAG_REOPEN_SCHEDULED));
  EXPECT_TRUE(Store(2).Has(BUILDING_FLAG_DISCOVERED));
  EXPECT_TRUE(Store(2).Has(BUILDING_FLAG_SAFE_CRACKED));
  EXPECT_EQ(Store(3).m_ControllingFamily, FAMILY_TYPE_VANTORRE);
  At(10, 8, 0);
  // The clock is back at 8:00, yet 47 hours remain and not 48: the restored time runs on from
  // where the save left it.
  EXPECT_EQ(Store(1).GetLockedTimeRemaining(), 47u * 60u);
  After(11 * 60);
  EXPECT_EQ(Store(1).GetVisualState(), BUILDING_STATE_UNDER_REPAIR);
}

TEST_F(BusinessRecords, ASaveWithoutAClockRestoresTheFullTimesAndUnknownOrShortPartsAreSkipped) {
  ASSERT_TRUE(Load({Record(1, 5), Record(2, 6)}));
  Store(1).SetBuildingFlags(BUILDING_FLAG_ON_FIRE);
  At(10, 8, 0);
  After(60);
  std::vector<std::uint8_t> saved(manager->PersistableGetSize(0));
  manager->PersistableStore(0, saved.data(), static_cast<std::uint32_t>(saved.size()));
  const std::size_t timeFlag = 8 + 24;
  // A time flag of 0 says the save had no clock, so its minutes are not used and the full 48 hours
  // apply instead of 47.
  Put(saved, timeFlag, 0);
  Put(saved, 8 + 12 + 4, 0x7777);  // the second record's id no longer exists
  PXD::CEventId done;
  ASSERT_TRUE(manager->PersistableRestore(0, saved.data(), static_cast<std::uint32_t>(saved.size()), done));
  At(10, 9, 0);
  EXPECT_EQ(Store(1).GetLockedTimeRemaining(), 48u * 60u);
  // An id without a record is passed over and does not create one.
  EXPECT_EQ(manager->GetStoreByGUID(guid32_t(0x7777), false), nullptr);

  // Minutes past the signed range are clamped.
  Put(saved, timeFlag, 1);
  Put(saved, timeFlag + 8 + 4, 0xFFFFFFF0u);
  ASSERT_TRUE(manager->PersistableRestore(0, saved.data(), static_cast<std::uint32_t>(saved.size()), done));
  At(10, 9, 0);
  // Still one repair and one reopening: the restore replaces the events of the one before instead
  // of adding to them.
  EXPECT_EQ(scheduler->NumEvents(), 2u);

  // Cut inside the events: the records stay applied, the events stop.
  std::vector<std::uint8_t> cut(saved.begin(), saved.begin() + static_cast<long>(timeFlag + 8));
  Put(cut, 8 + 12, 0);  // flags of the second record in the save
  ASSERT_TRUE(manager->PersistableRestore(0, cut.data(), static_cast<std::uint32_t>(cut.size()), done));
  EXPECT_TRUE(Store(1).Has(BUILDING_FLAG_ON_FIRE));
  // The fire has no queued events left, so the validation queues a reopen.
  EXPECT_EQ(QueuedFor(manager->iMsgStartRepairingBuilding), 0u);
  EXPECT_EQ(QueuedFor(manager->iMsgReopenBuilding), 1u);
  // Shorter than the record count's room: nothing past the venue is read.
  std::vector<std::uint8_t> tiny(saved.begin(), saved.begin() + 10);
  // Ten bytes hold the venue and part of the next word. The restore still reports success, as a
  // short save is read as far as it goes.
  ASSERT_TRUE(manager->PersistableRestore(0, tiny.data(), 10, done));
}

// Saved minutes past the scheduler's signed range queue the reopening at
// the range's end instead of wrapping to a time already past.
TEST_F(BusinessRecords, EventMinutesPastTheSignedRangeAreClampedOnRestore) {
  ASSERT_TRUE(Load({Record(1, 5)}));
  quillmoor::writers::BuildingSaveRecord r;
  // A closed business with no time flag edited by hand here: the writer builds the whole save from
  // the lists of businesses and reopenings.
  r.businesses = {{BUILDING_FLAG_CLOSED, 1, 2}};
  r.reopens = {{1, 0xFFFFFFF0u}};
  const std::vector<std::uint8_t> saved = quillmoor::writers::WriteBuildingSaveRecord(r);
  PXD::CEventId done;
  ASSERT_TRUE(manager->PersistableRestore(BuildingManager::kPersistKey, saved.data(),
                                          static_cast<std::uint32_t>(saved.size()), done));
  EXPECT_TRUE(Store(1).Has(BUILDING_FLAG_CLOSED | BUILDING_FLAG_REOPEN_SCHEDULED));
  EXPECT_EQ(QueuedFor(manager->iMsgReopenBuilding), 1u);
  // As a signed 32-bit number 0xFFFFFFF0 is -16, which would be due at once. Clamped, it lies far
  // past the usual 48 hours.
  EXPECT_GT(Store(1).GetLockedTimeRemaining(), 48u * 60u);
  After(48 * 60);
  EXPECT_TRUE(Store(1).Has(BUILDING_FLAG_CLOSED));
}

TEST_F(BusinessRecords, ARobberyInAnotherVenueRestoresAsAClosureWithAFreshTimer) {
  ASSERT_TRUE(Load({Record(1, 5)}));
  std::vector<std::uint8_t> saved(manager->PersistableGetSize(0));
  manager->PersistableStore(0, saved.data(), static_cast<std::uint32_t>(saved.size()));
  // The save then says the player was in venue 9 while the business of venue 5 was being robbed,
  // so that robbery cannot go on and turns into a closure.
  Put(saved, 0, 9);                         // saved in venue 9
  Put(saved, 8, BUILDING_FLAG_ROBBED);      // robbed in venue 5
  PXD::CEventId done;
  ASSERT_TRUE(manager->PersistableRestore(0, saved.data(), static_cast<std::uint32_t>(saved.size()), done));
  EXPECT_TRUE(Store(1).Has(BUILDING_FLAG_CLOSED_ROBBED | BUILDING_FLAG_REOPEN_SCHEDULED));
  At(10, 8, 0);
  // The save holds no event for this business, so the reopening is queued by the restore with its
  // full time.
  EXPECT_EQ(Store(1).GetLockedTimeRemaining(), 48u * 60u);
}

TEST_F(BusinessRecords, DeadNPCListsServeFourVenuesAndKeepTheLatestThirtyTwo) {
  ASSERT_TRUE(Load({Record(1, 5), Record(2, 6), Record(3, 7), Record(4, 8), Record(5, 9)}));
  for (std::uint32_t v : {5u, 6u, 7u, 8u}) EXPECT_NE(manager->GetNPCGUIDList(v, true), nullptr);
  // The four lists are taken, so a fifth venue gets none, and the death noted for it below is
  // dropped.
  EXPECT_EQ(manager->GetNPCGUIDList(9, true), nullptr);
  // Takes the id of the business, while the lookup takes the venue: record 5 belongs to venue 9.
  manager->NoteDyingNPCGUID(guid32_t(5), guid32_t(77));
  EXPECT_FALSE(manager->WasNPCDeathRecorded(9, guid32_t(77)));
  // Deaths 1000 to 1032 are 33 for a list of 32, so the oldest, 1000, falls out.
  for (std::uint32_t n = 0; n < 33; ++n) manager->NoteDyingNPCGUID(guid32_t(1), guid32_t(1000 + n));
  manager->NoteDyingNPCGUID(guid32_t(1), guid32_t(1032));  // already queued
  EXPECT_FALSE(manager->WasNPCDeathRecorded(5, guid32_t(1000)));
  // Also proves that the repeated 1032 was not added again, as that would have pushed out 1001.
  EXPECT_TRUE(manager->WasNPCDeathRecorded(5, guid32_t(1001)));
  EXPECT_TRUE(manager->WasNPCDeathRecorded(5, guid32_t(1032)));
  EXPECT_EQ(manager->GetNPCGUIDList(5, false)->m_NPCGUIDs.Size(), 32u);
  manager->TryRemoveNPCGUIDList(5);
  // Giving up the list of venue 5 frees the slot that venue 9 was refused before.
  EXPECT_NE(manager->GetNPCGUIDList(9, true), nullptr);
}

TEST_F(BusinessRecords, TheBnMReaderReadsFieldByField) {
  BnmRecord r = Record(0x11111111, 0x12345, 7, 0xFFFF1234, 10);
  // Four different words, to show how the id is shortened: the result 0x33333333 combines the
  // first two, and 3 and 4 leave no trace in it.
  r.id = guid128_t(0x11111111, 0x22222222, 3, 4);
  r.doorX = 1.5f;
  const std::vector<std::uint8_t> image = quillmoor::writers::WriteBnm({r});
  std::uint32_t count = 0;
  ASSERT_EQ(BnM::Open(image.data(), image.size(), count), BnM::Result::kOk);
  ASSERT_EQ(count, 1u);
  const BnMPacket p = BnM::ReadPacket(image.data(), 0);
  EXPECT_EQ(ToGuid32(p.buildingGUID).m_data, 0x33333333u);
  EXPECT_EQ(p.controllingFamily, 7u);
  // The reader passes the flags on as they stand; dropping bits is left to the load.
  EXPECT_EQ(p.buildingFlags, 0xFFFF1234u);
  EXPECT_EQ(p.neighborhood, 10);
  EXPECT_EQ(p.venueID, 0x12345u);
  EXPECT_FLOAT_EQ(p.doorXCoord, 1.5f);
  ASSERT_TRUE(manager->LoadBusinessRecords(image.data(), image.size()));
  EXPECT_EQ(Store(0x33333333).m_VenueID, 0x2345);  // the low 16 bits
}

TEST(BnmDescription, ParsesRecordsAndNamesTheBadLine) {
  std::vector<BnmRecord> out;
  std::string error;
  ASSERT_TRUE(quillmoor::writers::ParseBnmDescription(
      "# the club\nbusiness 0x10,0x20,0,0 family 2 flags 0x40 neighborhood 3 venue 27 door 1.5 -2\n\n", out, error))
      << error;
  ASSERT_EQ(out.size(), 1u);
  // The four numbers of the id are read in order, so 0x20 is word 1.
  EXPECT_EQ(out[0].id.m_data[1], 0x20u);
  EXPECT_EQ(out[0].flags, 0x40u);
  EXPECT_EQ(out[0].venue, 27u);
  EXPECT_FLOAT_EQ(out[0].doorZ, -2.0f);
  out.clear();
  EXPECT_FALSE(quillmoor::writers::ParseBnmDescription("business 1,2,3,4 family 2\nbusiness 1,2 venue 3\n", out, error));
  EXPECT_NE(error.find("line 2"), std::string::npos);
  EXPECT_FALSE(quillmoor::writers::ParseBnmDescription("business 1,2,3,4 colour 5\n", out, error));
  // The braced id reads as a stream description's object id does.
  out.clear();
  ASSERT_TRUE(quillmoor::writers::ParseBnmDescription("business {01027EC1-0000-0000-0000-000000000000}\n", out, error));
  EXPECT_EQ(out[0].id, guid128_t(TULM::Common::guidstr_t("{01027EC1-0000-0000-0000-000000000000}")));
  // The first group is taken byte by byte: 01 02 7E C1 read from the other end gives 0xC17E0201.
  EXPECT_EQ(ToGuid32(out[0].id).m_data, 0xC17E0201u);
  EXPECT_FALSE(quillmoor::writers::ParseBnmDescription("business {01027EC1-0000}\n", out, error));
}

}  // namespace
