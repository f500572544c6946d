// Safehouses and their manager: states from messages, data and purchase,
// the sign, the owned messages, the saved record, entering an owned one,
// the teleport rules and the minimap markers within their range.
#include "modules/safehouses/safe_house.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/endian.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/modules/hud/hud_map_element.h"
#include "modules/broadcast/phone_message_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/item/item.h"
#include "modules/missions/mission_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_keeper.h"
#include "writers/attribute_packet_writer.h"
#include "writers/mission_writer.h"
#include "../../support/checkpoint_mission_double.h"
#include "../../support/message_counter.h"
#include "../player/player_test_support.h"

namespace {

namespace M = TULM::Modules;
namespace W = quillmoor::writers;
using TULM::Common::guid128_t;
using Counter = qmtest::MessageCounter;

// The id is registered for one send and released. Listeners that linked the same name under their
// own id still receive it.
void Send(const char* name) {
  PXD::CEventId id;
  PXD::CEventHandler::RegisterMsg(id, name);
  PXD::SendMsg(id);
  PXD::CEventHandler::UnRegisterMsg(id);
}

// Records the venue of each "iMsgSafehouseSetPlayerOwned".
class OwnedListener : public PXD::CEventHandler {
 public:
  // The listener keeps a reference to the sender's id, so the object holding that id must outlive
  // it. In the purchase test the fixture's manager does: the listener is a local and goes before
  // TearDown.
  explicit OwnedListener(PXD::CEventId& id) : m_id(id) { LinkMsg(m_id); }
  ~OwnedListener() override {
    while (IsLinked(m_id)) UnLinkMsg(m_id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    // A message without data is still recorded, as 0xFFFFFFFF, so the number of entries equals the
    // number of messages and a missing venue cannot pass for a real one.
    if (!msg.IsMsg(m_id)) return;
    const auto* data = static_cast<const M::SafehouseVenueMsgData*>(msg.pData);
    venues.push_back(data != nullptr ? data->m_venueID : 0xFFFFFFFFu);
  }
  std::vector<std::uint32_t> venues;

 private:
  PXD::CEventId& m_id;
};

// Over the player's world: placements need the engine's maths.
class SafeHouses : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // A fatal failure in the base SetUp does not stop this one by itself; without the check the
    // managers would be built over an incomplete world.
    if (HasFatalFailure()) return;
    // Borrowed from the base fixture, which owns the score keeper.
    keeper = scores.get();
    ledger = std::make_unique<M::MoneyLedger>(3u);
    hoods = std::make_unique<M::NeighborhoodManager>(1u);
    houses = std::make_unique<M::SafeHouseManager>(1u);
  }
  void TearDown() override {
    // Signs go first, then the safehouses, then their manager, so that whatever refers to a slot
    // is gone before the slots are. An item that is a sign takes itself out of its safehouse when
    // destroyed. The other managers follow in the reverse of the order they were made.
    signs.clear();
    placed.clear();
    houses.reset();
    hoods.reset();
    ledger.reset();
    PlayerWorld::TearDown();
  }
  // A safehouse has its slot in the manager as soon as its attributes are handled, so tests can
  // look it up right after this call. The fixture owns it; the pointer holds until placed is
  // cleared.
  M::SafeHouse* Place(const W::SafeHouseDesc& d) {
    const PXD::CAttributePacket& packet = Bind(W::SafeHousePacket(d));
    placed.push_back(std::make_unique<M::SafeHouse>(packet));
    placed.back()->HandleAttributes(packet);
    return placed.back().get();
  }
  // The short way to a sign: the slot is written into the item and the item is registered by hand,
  // with no attributes and no post-spawn message. The first test below goes the full way instead.
  M::Item* Sign(std::uint8_t index) {
    signs.push_back(std::make_unique<M::Item>(Bind(W::ChunkedPacketWriter("Item").Finish())));
    signs.back()->m_safeHouseIndex = index;
    houses->RegisterForSaleSign(signs.back().get());
    return signs.back().get();
  }
  // The common description: slot 3, price 2500, venue 41. The tests that need something else
  // change a copy, and their expected numbers come from here.
  static W::SafeHouseDesc Flat() {
    W::SafeHouseDesc d;
    d.id = guid128_t(0x5AFE, 0, 0, 1);
    d.index = 3;
    d.price = 2500;
    d.venue = 41;
    d.forSaleMessage = "iMsgFlat_ForSale";
    d.unlockMessage = "iMsgFlat_Give";
    d.ownedByPlayerEvent = "iMsgFlat_Owned";
    return d;
  }
  int Issued(std::uint32_t event) const { return qmtest::TimesRun(*keeper, event); }

  M::ScoreKeeper* keeper = nullptr;
  std::unique_ptr<M::MoneyLedger> ledger;
  std::unique_ptr<M::NeighborhoodManager> hoods;
  std::unique_ptr<M::SafeHouseManager> houses;
  std::vector<std::unique_ptr<M::SafeHouse>> placed;
  std::vector<std::unique_ptr<M::Item>> signs;
};

// A placed item naming a safehouse slot becomes its sign at post-spawn and
// stops being it when destroyed; slot 25 names no safehouse.
TEST_F(SafeHouses, APlacedItemNamingASlotIsItsSafehousesSignUntilItGoes) {
  M::SafeHouse* flat = Place(Flat());
  auto placeSign = [&](std::uint8_t index) {
    W::ChunkedPacketWriter w("Item");
    // The slot is the top byte of word 27, so slot 3 is stored as 0x03000000.
    w.Section("Item").Word(27, static_cast<std::uint32_t>(index) << 24);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    auto item = std::make_unique<M::Item>(packet);
    item->HandleAttributes(packet);
    // Sent to this one item rather than broadcast. The item offers itself as a sign at this point,
    // so without the message the safehouse would have none.
    PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, item.get(), nullptr);
    return item;
  };
  // The slots run from 0 to 24, which makes 25 the first number past them and a way for an item to
  // say it is no sign.
  std::unique_ptr<M::Item> none = placeSign(25);
  EXPECT_EQ(flat->GetForSaleSign(), nullptr) << "slot 25 is no safehouse's";
  std::unique_ptr<M::Item> sign = placeSign(3);
  EXPECT_EQ(flat->GetForSaleSign(), sign.get());
  none.reset();
  EXPECT_EQ(flat->GetForSaleSign(), sign.get()) << "another item going leaves the sign";
  sign.reset();
  EXPECT_EQ(flat->GetForSaleSign(), nullptr);
}

TEST_F(SafeHouses, ASafehouseGoesForSaleIsBoughtWithEnoughMoneyAndBecomesOwned) {
  // The purchase is the player's deed: its event counts in a document score.
  LoadScores(qmtest::CountingEvents({M::SafeHouse::kPurchaseScoreEvent}));
  keeper->SetOwner(MakePlayer());
  // Linked before the sale, as a listener hears only what is sent after it has linked.
  OwnedListener owned(houses->iMsgSafehouseSetPlayerOwned);
  Counter designer("iMsgFlat_Owned"), award("mus_safehouse_award_msg");
  M::SafeHouse* flat = Place(Flat());
  EXPECT_EQ(houses->GetSafeHouse(3), flat);
  EXPECT_EQ(houses->GetSafeHouseViaVenueID(41), flat);
  EXPECT_EQ(flat->m_state, M::SafeHouse::STATE_HIDDEN);
  // The state and its slot in the manager move together: for sale is 2 in both, and owned is 3
  // further down.
  Send("iMsgFlat_ForSale");
  EXPECT_EQ(flat->m_state, M::SafeHouse::STATE_FOR_SALE);
  EXPECT_EQ(houses->GetSafeHouseState(3), 2u);
  EXPECT_FALSE(flat->IsForSale()) << "no sign, not for sale to the buyer";
  // The buyer needs both the for-sale state and a registered sign. With the state alone IsForSale
  // was false just above; adding the sign turns it true.
  M::Item* sign = Sign(3);
  EXPECT_EQ(flat->GetForSaleSign(), sign);
  EXPECT_TRUE(flat->IsForSale());
  // Five short of the price of 2500, so the spot is for sale but cannot be bought yet.
  ledger->SetMoney(2495);
  EXPECT_FALSE(flat->CanBeBought());
  ledger->SetMoney(2500);
  EXPECT_TRUE(flat->CanBeBought()) << "equal money is enough";
  // Everything a sale brings is done by the time Sold returns: the state, the slot, the score
  // event, the venue message, the designer's own message and the award.
  flat->Sold();
  EXPECT_EQ(flat->m_state, M::SafeHouse::STATE_OWNED);
  EXPECT_EQ(houses->GetSafeHouseState(3), 3u);
  EXPECT_EQ(Issued(M::SafeHouse::kPurchaseScoreEvent), 1);
  ASSERT_EQ(owned.venues.size(), 1u);
  EXPECT_EQ(owned.venues[0], 41u) << "the venue travels in a typed record";
  EXPECT_EQ(designer.count, 1);
  EXPECT_EQ(award.count, 1) << "unlocking the building";
  // Both ways to ownership are tried again on an owned safehouse, a second sale and the unlock
  // message. The score event must stay at one.
  flat->Sold();
  Send("iMsgFlat_Give");
  EXPECT_EQ(Issued(M::SafeHouse::kPurchaseScoreEvent), 1) << "owned is final";
  houses->UnregisterForSaleSign(sign);
  EXPECT_EQ(flat->GetForSaleSign(), nullptr);
}

TEST_F(SafeHouses, TheGameDatabaseMakesAnAlwaysUnlockedSafehouseOwnedAndAStartsForSaleOneForSale) {
  W::SafeHouseDesc always = Flat();
  always.alwaysUnlocked = true;
  W::SafeHouseDesc sale = Flat();
  // The second safehouse needs its own id, slot and venue, or it would share those of the first.
  sale.id = guid128_t(0x5AFE, 0, 0, 2);
  sale.index = 4;
  sale.venue = 42;
  sale.startsForSale = true;
  // Without an owned message of its own, the second safehouse cannot add to the designer's count,
  // so that count speaks for the first one alone.
  sale.ownedByPlayerEvent.clear();
  Counter designer("iMsgFlat_Owned");
  M::SafeHouse* a = Place(always);
  M::SafeHouse* b = Place(sale);
  // The two starting flags are acted on when this message comes. Sending it twice shows that an
  // owned safehouse does not announce itself again.
  Send("iMsgGameDatabaseLoaded");
  EXPECT_EQ(a->m_state, M::SafeHouse::STATE_OWNED);
  EXPECT_EQ(designer.count, 1) << "the owned messages go then";
  EXPECT_EQ(b->m_state, M::SafeHouse::STATE_FOR_SALE);
  Send("iMsgGameDatabaseLoaded");
  EXPECT_EQ(designer.count, 1) << "once";
}

TEST_F(SafeHouses, SlotsAndIndexesOutOfRangeAreIgnored) {
  // Slot 24 is the last good one. Both 25, just past the end, and the largest unsigned value are
  // refused with false, before any state is touched.
  EXPECT_FALSE(houses->UnLockSafeHouse(25));
  EXPECT_FALSE(houses->ForSaleSafeHouse(0xFFFFFFFFu));
  EXPECT_TRUE(houses->ForSaleSafeHouse(24));
  EXPECT_EQ(houses->GetSafeHouseState(24), 2u) << "a slot holds its state with no safehouse streamed in";
  // The highest state is 3. A larger one is dropped and the slot keeps its 2.
  houses->SetSafeHouseState(24, 4);
  EXPECT_EQ(houses->GetSafeHouseState(24), 2u) << "no state 4";
  EXPECT_EQ(houses->GetSafeHouse(25), nullptr);
  W::SafeHouseDesc d = Flat();
  // With index 30 the safehouse gets no slot, so the lookup by venue, which knows registered
  // safehouses only, does not find it. It can still be sold, and then keeps the owned state in
  // itself.
  d.index = 30;
  M::SafeHouse* loose = Place(d);
  EXPECT_EQ(houses->GetSafeHouseViaVenueID(41), nullptr) << "no slot, not registered";
  houses->RegisterForSaleSign(nullptr);
  loose->Sold();
  EXPECT_EQ(loose->m_state, M::SafeHouse::STATE_OWNED);
}

TEST_F(SafeHouses, TheRecordIsTwentyFiveStatesAndTheEndMarkerAndRestoresUpToABadState) {
  M::SafeHouse* flat = Place(Flat());
  // One slot without a safehouse and one with: slot 0 is put up for sale (2) and slot 3 is
  // unlocked (3), so the record must hold both kinds.
  houses->ForSaleSafeHouse(0);
  houses->UnLockSafeHouse(3);
  std::vector<std::uint8_t> record(houses->PersistableGetSize(M::SafeHouseManager::kPersistKey), 0);
  // 25 states of 4 bytes make 100, and the end marker's 4 bytes bring it to 104.
  ASSERT_EQ(record.size(), 104u);
  houses->PersistableStore(M::SafeHouseManager::kPersistKey, record.data(), 104);
  // Each state is a big-endian word at 4 times its slot: slot 3 lies at byte 12, and the marker
  // follows the last state at byte 100.
  EXPECT_EQ(KZ::Endian::big_get(record.data(), 4), 2u);
  EXPECT_EQ(KZ::Endian::big_get(record.data() + 12, 4), 3u);
  EXPECT_EQ(KZ::Endian::big_get(record.data() + 100, 4), 0xABBAu);

  PXD::CEventId done;
  // A fresh level: everything hidden again, then restored.
  for (std::uint32_t i = 0; i < 25; ++i) houses->SetSafeHouseState(i, 1);
  EXPECT_TRUE(houses->PersistableRestore(M::SafeHouseManager::kPersistKey, record.data(), 104, done));
  EXPECT_EQ(houses->GetSafeHouseState(0), 2u);
  EXPECT_EQ(flat->m_state, M::SafeHouse::STATE_OWNED) << "the streamed-in safehouse takes its slot's state";
  // Slot 5 was never set before the record was stored, so it was written as 0. Finding 0 here and
  // not the 1 set above shows that the restore overwrites untouched slots too.
  EXPECT_EQ(houses->GetSafeHouseState(5), 0u);

  struct Case {
    const char* what;
    std::uint32_t size;
    std::uint32_t badSlot;  // 25: none
    std::uint32_t restoredUpTo;
  };
  // The restore goes slot by slot and stops at the first state it cannot take or at the end of the
  // data. Ten bytes hold two whole words, so slots 0 and 1 are restored and the odd two bytes are
  // ignored.
  const Case cases[] = {
      {"state 4 in slot 2 keeps slots 2 on", 104, 2, 2},
      {"a record of 10 bytes restores two slots", 10, 25, 2},
      {"4 bytes restore slot 0", 4, 25, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> r(104, 0);
    // Every slot is filled with 2 and the live slots are reset to 1, so each slot tells by its
    // value whether the restore reached it. SetSafeHouseState can take slot 3 back from owned;
    // being final binds the sale and the unlock, not this call.
    for (std::uint32_t i = 0; i < 25; ++i) KZ::Endian::big_put(r.data() + 4 * i, 2, 4);
    if (c.badSlot < 25) KZ::Endian::big_put(r.data() + 4 * c.badSlot, 4, 4);
    for (std::uint32_t i = 0; i < 25; ++i) houses->SetSafeHouseState(i, 1);
    // A record that is cut short or holds a bad state still returns true, and the slots restored
    // before the stop are kept.
    EXPECT_TRUE(houses->PersistableRestore(M::SafeHouseManager::kPersistKey, r.data(), c.size, done)) << c.what;
    for (std::uint32_t i = 0; i < 25; ++i)
      EXPECT_EQ(houses->GetSafeHouseState(i), i < c.restoredUpTo ? 2u : 1u) << c.what << " slot " << i;
  }
  // The last case left slot 0 at 2, so an unchanged 2 shows that null data is passed over without
  // clearing anything.
  EXPECT_TRUE(houses->PersistableRestore(M::SafeHouseManager::kPersistKey, nullptr, 0, done));
  EXPECT_EQ(houses->GetSafeHouseState(0), 2u) << "null data: nothing";
}

TEST_F(SafeHouses, EnteringLowersCrimeWatchAboveOneToOneAndBanksTheHeistMoney) {
  Counter banked("iMsgTransferStolenMoney"), entered("iMsgPlayerHasEnteredSafehouse");
  // Levels above 1 drop to 1, while 1 and 0 stay as they are: entering never raises a level.
  const struct {
    M::NeighborhoodType hood;
    int level, after;
  } levels[] = {{static_cast<M::NeighborhoodType>(0), 3, 1},
                {static_cast<M::NeighborhoodType>(1), 1, 1},
                {static_cast<M::NeighborhoodType>(2), 0, 0},
                {static_cast<M::NeighborhoodType>(10), 4, 1}};
  for (const auto& l : levels) hoods->SetCrimeWatchOppositionLevel(l.hood, l.level, true, false);
  M::SafeHouseManager::SafeHouseDoorClosedEvent();
  EXPECT_EQ(entered.count, 0) << "not inside: the door tells nobody";
  // One call lowers the levels, sends the message that banks the money and marks the player as
  // inside. The door event reads that mark: the same call that was silent above sends its message
  // afterwards.
  houses->PlayerEnteredSafeHouse();
  for (const auto& l : levels) EXPECT_EQ(hoods->GetCrimeWatchOppositionLevel(l.hood), l.after) << l.hood;
  EXPECT_EQ(banked.count, 1);
  EXPECT_NE(houses->m_flags & M::SafeHouseManager::kFlagPlayerInSafehouse, 0);
  M::SafeHouseManager::SafeHouseDoorClosedEvent();
  EXPECT_EQ(entered.count, 1);
  // Switching safehouses off also clears the mark of being inside, so the player does not stay
  // recorded in a place that is no longer open.
  M::SafeHouseManager::EnableSafehouses(false);
  EXPECT_FALSE(M::SafeHouseManager::AreSafehousesEnabled());
  EXPECT_EQ(houses->m_flags & M::SafeHouseManager::kFlagPlayerInSafehouse, 0) << "disabling walks the player out";
  M::SafeHouseManager::EnableSafehouses(true);
  EXPECT_TRUE(M::SafeHouseManager::AreSafehousesEnabled());
}

TEST_F(SafeHouses, TheTeleportNeedsAnOwnedSafehouseNoReturningMissionAndNoCall) {
  M::MissionManager missions(0u, nullptr, 0u);
  M::PhoneMessageManager phones;
  M::SafeHouse* flat = Place(Flat());
  EXPECT_FALSE(M::SafeHouseManager::IsSafehouseTeleportAllowed()) << "nothing owned";
  // Ownership is the one condition missing so far, so the sale alone turns the answer to true.
  flat->Sold();
  EXPECT_TRUE(M::SafeHouseManager::IsSafehouseTeleportAllowed());
  Array<const M::SafeHouse*> open;
  EXPECT_EQ(houses->QueryOwnedAndOpenSafehouses(open), 1u);
  Send("iMsgDisableSafehouseTeleport");
  EXPECT_FALSE(M::SafeHouseManager::IsSafehouseTeleportAllowed());
  // Switched back on before the mission is set, so that the next refusal can come from the mission
  // only.
  Send("iMsgEnableSafehouseTeleport");
  qmtest::CheckpointMissionDouble mission;
  mission.m_bReturnOnFailure = true;
  missions.SetActiveCheckpointMission(&mission);
  EXPECT_FALSE(M::SafeHouseManager::IsSafehouseTeleportAllowed()) << "a mission that returns on failure";
  // The manager keeps only a pointer to this local mission, so it is cleared before the mission
  // goes out of scope. The teleport being allowed again shows that the mission was the only
  // obstacle.
  missions.SetActiveCheckpointMission(nullptr);
  EXPECT_TRUE(M::SafeHouseManager::IsSafehouseTeleportAllowed());
}

// The owned and for-sale markers of a bound safehouse show within the
// range of the player (a squared distance below 200000) and only the one its
// state names; an unbound safehouse shows none.
TEST_F(SafeHouses, MarkersShowWithinTheirRangeByStateAndOnlyForABoundSafehouse) {
  TULM::Modules::HUD::HUDMapElement map;
  // Markers are looked up by the names of their types, so the map needs both names before any
  // safehouse asks for one.
  TULM::Modules::HUD::MarkerInfo* types = map.AllocateMarkerTypes(2);
  ASSERT_NE(types, nullptr);
  types[0].name = "safehouse";
  types[1].name = "safehouse_for_sale";
  auto hud = std::make_unique<M::Qmhud>();
  hud->m_pMiniMap = &map;
  M::SafeHouse* flat = Place(Flat());
  flat->m_worldPosition = ZwV3d{100.0f, 0.0f, 100.0f};
  // The two points lie close on either side of the limit: 447 squared is 199809, just under
  // 200000, and 447.5 squared is 200256.25, just over. One is off along x and the other along z,
  // so both axes count.
  const ZwV3d within{100.0f + 447.0f, 0.0f, 100.0f}, beyond{100.0f, 0.0f, 100.0f - 447.5f};
  flat->SetState(M::SafeHouse::STATE_FOR_SALE);
  flat->UpdateMinimapMarkers(within);
  EXPECT_EQ(flat->m_ForSaleMapMarkerIndex, -1) << "unbound: no marker";
  // Any building id other than the empty one binds the safehouse; up to here the state and range
  // were right and still no marker came.
  flat->m_buildingGUID = 0x1234;
  struct Case {
    std::uint32_t state;
    ZwV3d player;
    const char* shown;  // the marker's type, or none
  };
  // The order matters, as each row starts from the markers the previous one left: markers appear,
  // go out of range, change type and vanish when hidden. The last row brings one back for the
  // check after the loop.
  const Case cases[] = {{M::SafeHouse::STATE_FOR_SALE, within, "safehouse_for_sale"},
                        {M::SafeHouse::STATE_FOR_SALE, beyond, nullptr},
                        {M::SafeHouse::STATE_OWNED, within, "safehouse"},
                        {M::SafeHouse::STATE_OWNED, beyond, nullptr},
                        {M::SafeHouse::STATE_HIDDEN, within, nullptr},
                        {M::SafeHouse::STATE_OWNED, within, "safehouse"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " at x " << c.player.x);
    // The state is written straight into the field, so that UpdateMinimapMarkers alone has to add
    // and remove the markers.
    flat->m_state = c.state;
    flat->UpdateMinimapMarkers(c.player);
    const std::int32_t owned = flat->m_PlayerOwnedMapMarkerIndex, sale = flat->m_ForSaleMapMarkerIndex;
    EXPECT_EQ(owned >= 0, c.shown != nullptr && c.state == M::SafeHouse::STATE_OWNED);
    EXPECT_EQ(sale >= 0, c.shown != nullptr && c.state == M::SafeHouse::STATE_FOR_SALE);
    // At most one of the two indexes is set, -1 meaning no marker. The position must be the
    // safehouse's x of 100, not the 547 of the player standing within range.
    const std::int32_t index = owned >= 0 ? owned : sale;
    if (c.shown != nullptr && index >= 0) {
      EXPECT_STREQ(hud->GetMarkerTypeNameOfMarker(static_cast<std::uint32_t>(index)), c.shown);
      EXPECT_FLOAT_EQ(hud->GetMarkerPosition(static_cast<std::uint32_t>(index))->x, 100.0f) << "at the safehouse";
    }
  }
  // Copied out first, because clearing placed destroys the safehouse that holds the index. The map
  // and the HUD are still alive then, so the freed marker can be looked at.
  const std::int32_t last = flat->m_PlayerOwnedMapMarkerIndex;
  ASSERT_GE(last, 0);
  placed.clear();
  EXPECT_EQ(map.m_marker[last].marker_flags & TULM::Modules::HUD::HUDMapElement::kInUse, 0)
      << "the safehouse took its marker with it";
  hud.reset();
}

}  // namespace
