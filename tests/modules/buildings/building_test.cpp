// Building entities over their records: finding the record, joining the
// active list, the takeover road, bombing and its refusals, walking in, the
// fire stimulus, the owner's death, compounds, windows, signs, mission
// overrides, the ownership test and the tuning object; a time bomb in a
// venue; the ground under a position telling inside from outside.
#include "modules/buildings/building.h"

#include <gtest/gtest.h>

#include "framework/core/simulation_manager.h"
#include "modules/buildings/building_manager.h"
#include "modules/buildings/family_compound_manager.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "modules/item/throwable_item.h"
#include "modules/weapons/damage_data.h"
#include "modules/weapons/damage_queries.h"
#include "physics/havok_manager.h"
#include "physics/kz_material.h"
#include "physics/world_object_properties.h"
#include "physkit/rigid_body.h"
#include "physkit/shape.h"
#include "physkit/world.h"

#include "../../support/channel_reports.h"
#include "building_test_support.h"

namespace {

using namespace buildingtest;
using quillmoor::writers::ChunkedPacketWriter;

using Buildings = BuildingFixture;

// Placing an entity and post-spawning it are two steps. Placing binds the entity to the record of
// its id, if there is one, and writes its attributes into that record; PostSpawn then joins it to
// the manager's list and announces it. The checks before and after PostSpawn pin down which step
// does what.
TEST_F(Buildings, ABuildingWithoutARecordGoesAndOneWithARecordJoinsAtPostSpawn) {
  // The tests pass Record its values in the order building id, venue id, controlling family,
  // flags, neighbourhood. Here building 1 runs venue 5, which is why names and income are later
  // looked up by 5 while Store and Place take 1.
  ASSERT_TRUE(Load({Record(1, 5)}));
  Building* stray = Place(99);
  EXPECT_FALSE(stray->HasStore());
  Building* b = Place(1, [](ChunkedPacketWriter& w) { w.Word(19, 1000).Word(1, 1); });
  ASSERT_TRUE(b->HasStore());
  // The flag is on the record straight after placing, before any post-spawn, though the record was
  // loaded without it.
  EXPECT_TRUE(Store(1).Has(BUILDING_FLAG_MISSION_CLOSABLE));
  // Having a record is not enough to be found: the lookup returns null until PostSpawn has run.
  EXPECT_EQ(manager->LookupBuilding(guid32_t(1)), nullptr);
  Listener initialised("iMsgBuildingInitialized");
  PostSpawn();
  EXPECT_EQ(manager->LookupBuilding(guid32_t(1)), b);
  EXPECT_EQ(manager->LookupBuilding(guid32_t(99)), nullptr);
  EXPECT_TRUE(Store(1).Has(BUILDING_FLAG_LOADED));
  EXPECT_EQ(initialised.count, 1);
  EXPECT_EQ(initialised.last, b);
  EXPECT_EQ(b->m_LedgerItem.GetLocalizedName(), BuildingStore::GetLocalizedName(5));
  EXPECT_EQ(b->m_LedgerItem.m_category, CATEGORY_INCOME_EXTORTION);
  EXPECT_EQ(b->m_LedgerItem.GetNeighborhood(), NEIGHBORHOOD_DOWNTOWN);
  Unload(b);
  // The record outlives its entity. Unloading takes the loaded flag off and drops the building
  // from the lookup, but Store(1) stays valid.
  EXPECT_FALSE(Store(1).Has(BUILDING_FLAG_LOADED));
  EXPECT_EQ(manager->LookupBuilding(guid32_t(1)), nullptr);
  // The stray one is the deletion queue's.
  for (auto& p : buildings_)
    if (p.get() == stray) (void)p.release();
  // The fixture has to let go of the stray before this message goes out. The message has the
  // deletion queue delete what it holds, and a pointer still in buildings_ would delete the same
  // object a second time.
  PXD::SendMsg(PXD::iMsgDeleteEntity);
}

// Attribute 19 is the base take and HandleTakeOver's argument scales it: 1000 * 1.25 = 1250. Both
// records begin with family 2 in one neighbourhood, so moving one business leaves each side a
// strength of 1.
TEST_F(Buildings, ATakeoverPaysTheScaledTakeMovesTheBusinessAndAnnouncesIt) {
  ASSERT_TRUE(Load({Record(1, 5, 2), Record(2, 6, 2)}));
  Listener front("iMsgBusinessFrontTakenOver"), owned("iMsgClubIsOurs");
  // Attribute 12 names a message of the building's own, sent on its takeover next to the general
  // front message.
  Building* b = Place(1, [](ChunkedPacketWriter& w) { w.Word(19, 1000).Text(12, "iMsgClubIsOurs"); });
  PostSpawn();
  b->HandleTakeOver(1.25f);
  EXPECT_EQ(b->GetControllingFamily(), FAMILY_TYPE_VANTORRE);
  // Asserted rather than expected, because the next line reads through the pointer.
  ASSERT_NE(Income(5), nullptr);
  EXPECT_EQ(Income(5)->m_amount, 1250u);
  EXPECT_EQ(front.count, 1);
  EXPECT_EQ(owned.count, 1);
  const Neighborhood* n = hoods->GetNeighborhood(NEIGHBORHOOD_DOWNTOWN);
  EXPECT_EQ(n->GetFamilyStrength(FAMILY_TYPE_VANTORRE), 1);
  EXPECT_EQ(n->GetFamilyStrength(static_cast<FamilyType>(2)), 1);
  // Already ours: nothing more.
  b->HandleTakeOver(1.25f);
  EXPECT_EQ(front.count, 1);
  EXPECT_EQ(owned.count, 1);
  // Lost and taken again: the take goes on from the scaled amount.
  Store(1).m_ControllingFamily = 3;
  // The earlier result is scaled again, not the base take: 1250 * 1.25 = 1562.5, and the fraction
  // is dropped to give 1562.
  b->HandleTakeOver(1.25f);
  EXPECT_EQ(b->m_LedgerItem.m_amount, 1562u);
  // A take compounding past the largest amount stays there.
  Store(1).m_ControllingFamily = 3;
  b->m_LedgerItem.m_amount = 4000000000u;
  // 4,000,000,000 * 1.25 = 5,000,000,000, more than 32 bits hold (4,294,967,295). The amount must
  // stop at that limit; wrapping round would leave a small take.
  b->HandleTakeOver(1.25f);
  EXPECT_EQ(b->m_LedgerItem.m_amount, 0xFFFFFFFFu);
}

// Three kinds of business take different paths through HandleTakeOver: a plain front pays and
// sends the front message, a compound does neither, and a racket pays into its own ledger category
// and reveals the racket node of its venue.
TEST_F(Buildings, CompoundAndRacketTakeoversSkipTheFrontMessage) {
  // The node is placed for venue 6, the venue of the racket below. That shared number is what
  // links the racket's takeover to the node's message and its reveal.
  TransportRacketNode* node = PlaceRacketNode(6, TRANSPORT_RACKET_NODE_TYPE_HUB);
  Listener takeover("iMsgRacketNodeTakeOver");
  ASSERT_TRUE(Load({Record(1, 5, 2, BUILDING_FLAG_COMPOUND), Record(2, 6, 2, BUILDING_FLAG_RACKET)}));
  Store(1).SetBuildingFlags(BUILDING_FLAG_COMPOUND);
  Listener front("iMsgBusinessFrontTakenOver");
  // The screen is never handed to the code under test, yet the takeovers queue their cards on it,
  // so it has to exist before them.
  MajorAccomplishmentScreen screen;
  Building* compound = Place(1, [](ChunkedPacketWriter& w) { w.Word(19, 500); });
  Building* racket = Place(2, [](ChunkedPacketWriter& w) { w.Word(19, 700); });
  PostSpawn();
  EXPECT_EQ(Store(1).GetDifficultyLevel(), 4u);
  compound->HandleTakeOver(1.0f);
  // The compound was given a take of 500, but its takeover adds no income entry.
  EXPECT_EQ(Income(5), nullptr);
  racket->HandleTakeOver(1.0f);
  EXPECT_EQ(front.count, 0);
  EXPECT_EQ(takeover.count, 1);
  EXPECT_TRUE(node->IsRevealed());
  // The hub's card is scheduled, then the card of family 2, left with no
  // business.
  ASSERT_EQ(screen.GetNumQueued(), 2u);
  EXPECT_EQ(screen.GetQueued(0)->m_Type, MAJOR_ACC_TYPE_HUB_TAKEDOWN);
  EXPECT_EQ(screen.GetQueued(1)->m_Type, MAJOR_ACC_TYPE_MOB_FAMILY_OWNS_NO_VENUES);
  // The category has to be named: a racket's income is filed apart from a front's, and the amount
  // is 700 * 1.0 = 700.
  ASSERT_NE(Income(6, CATEGORY_INCOME_RACKET), nullptr);
  EXPECT_EQ(Income(6, CATEGORY_INCOME_RACKET)->m_amount, 700u);
}

// FireBomb returns whether the bomb took effect. A safehouse, a bomb-proof building, one under
// repair and one already burning all refuse. The message named by attribute 13 takes another way
// in, which passes over bomb-proofing.
TEST_F(Buildings, BombsHonourTheRefusalsAndTheScriptedExplosionIgnoresBombProofing) {
  ASSERT_TRUE(Load({Record(1, 5), Record(2, 6, 2, BUILDING_FLAG_SAFEHOUSE), Record(3, 7, 2, BUILDING_FLAG_BOMB_PROOF),
                    Record(4, 8)}));
  Store(4).m_Flags |= BUILDING_FLAG_UNDER_REPAIR;
  Listener begins("iMsgFireBegins");
  // Attribute 14 names the message sent when the fire begins.
  Building* open = Place(1, [](ChunkedPacketWriter& w) { w.Text(14, "iMsgFireBegins"); });
  Building* safehouse = Place(2);
  Building* proof = Place(3, [](ChunkedPacketWriter& w) { w.Text(13, "iMsgBlowItUp"); });
  Building* repairing = Place(4);
  PostSpawn();
  EXPECT_FALSE(safehouse->FireBomb(nullptr, false));
  EXPECT_FALSE(proof->FireBomb(nullptr, false));
  EXPECT_FALSE(repairing->FireBomb(nullptr, false));
  // Passing true as the second argument does not lift a safehouse's refusal.
  EXPECT_FALSE(safehouse->FireBomb(nullptr, true));
  EXPECT_TRUE(open->FireBomb(nullptr, false));
  EXPECT_EQ(begins.count, 1);
  // The bomb does more than start the fire: it also marks the owner as subduded on the record.
  EXPECT_TRUE(Store(1).Has(BUILDING_FLAG_OWNER_SUBDUED));
  EXPECT_EQ(Store(1).GetVisualState(), BUILDING_STATE_ON_FIRE);  // flames: streamed in
  EXPECT_FALSE(open->FireBomb(nullptr, false));                  // burning already
  PXD::CEventId blow;
  // Registering turns the name into an id the test can send, the same one the building listens to.
  // It is paired with an unregister after the send so that the test leaves no registration behind.
  PXD::CEventHandler::RegisterMsg(blow, "iMsgBlowItUp");
  PXD::SendMsg(blow);
  PXD::CEventHandler::UnRegisterMsg(blow);
  // FireBomb refused this same building a few lines above, so the fire can have come from the
  // message alone.
  EXPECT_TRUE(Store(3).Has(BUILDING_FLAG_ON_FIRE));
}

// A business already closed and waiting to reopen can still be bombed. The fire starts a new lock
// and must take the place of the pending reopening; a second event left in the queue would reopen
// the business while it was still locked.
TEST_F(Buildings, BombingAClosedBusinessWaitingToReopenQueuesTheFireInstead) {
  ASSERT_TRUE(Load({Record(1, 5)}));
  Store(1).SetBuildingFlags(BUILDING_FLAG_OWNER_KILLED);
  // An owner's death turns into a closure with a reopening scheduled at this call; the flag alone
  // does not close the business. The assertion below makes sure the test starts from that state.
  Store(1).ScheduleReopenEventIfNeeded(nullptr);
  ASSERT_TRUE(Store(1).Has(BUILDING_FLAG_CLOSED | BUILDING_FLAG_REOPEN_SCHEDULED));
  At(10, 8, 0);
  After(40 * 60);
  Building* b = Place(1);
  PostSpawn();
  ASSERT_TRUE(b->FireBomb(nullptr, false));
  // One event, not two: the earlier reopening does not stay beside the new one.
  EXPECT_EQ(QueuedFor(manager->iMsgReopenBuilding), 1u);
  // The time is in minutes, 48 * 60 = 2880. It is the full lock counted from the bomb, although
  // the closure was already running when it went off.
  EXPECT_EQ(Store(1).GetLockedTimeRemaining(), 48u * 60u);
  EXPECT_EQ(Store(1).GetVisualState(), BUILDING_STATE_ON_FIRE);
}

// Two marks with different lifetimes: the discovery belongs to the record and survives an unload,
// while the mark of the visit is cleared when the building streams out.
TEST_F(Buildings, WalkingInDiscoversTheBusinessOncePerSaveAndMarksTheVisit) {
  ASSERT_TRUE(Load({Record(1, 5), Record(2, 302)}));
  Building* b = Place(1);
  Building* quiet = Place(2);
  PostSpawn();
  b->PlayerEntered();
  EXPECT_TRUE(Store(1).Has(BUILDING_FLAG_DISCOVERED | BUILDING_FLAG_REVEAL_SHOWN));
  quiet->PlayerEntered();
  EXPECT_TRUE(Store(2).Has(BUILDING_FLAG_DISCOVERED));
  // The visit mark goes with the unload; the discovery stays.
  Unload(b);
  EXPECT_FALSE(Store(1).Has(BUILDING_FLAG_REVEAL_SHOWN));
  EXPECT_TRUE(Store(1).Has(BUILDING_FLAG_DISCOVERED));
  // No HUD: no locked message is shown.
  Store(2).m_Flags |= BUILDING_FLAG_CLOSED;
  EXPECT_FALSE(Store(2).DisplayLockedHUDMsg());
}

// BuildingTick adds up the frame time and sends the hearing stimulus once a full second has
// gathered, so the number of stimuli follows elapsed time and not the number of ticks.
TEST_F(Buildings, ABurningBuildingIsHeardOncePerSecondUntilTheFireEnds) {
  ASSERT_TRUE(Load({Record(1, 5)}));
  Building* b = Place(1);
  PostSpawn();
  Listener heard("iMsgSendStimulusHearDamage");
  ASSERT_TRUE(b->FireBomb(nullptr, false));
  TULM::Time::g_simFrameTimeInSec = 0.25f;
  // 8 ticks of 0.25 s make 2 s, hence two stimuli.
  for (int i = 0; i < 8; ++i) b->BuildingTick();
  EXPECT_EQ(heard.count, 2);
  Store(1).m_Flags &= ~BUILDING_FLAG_ON_FIRE;
  // The building does not learn at once that the flag has gone from the record. It takes this one
  // tick to notice and drop its own stimulus flag, after which another 2 s of ticks send nothing.
  b->BuildingTick();
  EXPECT_EQ(b->m_Flags & Building::kFlagFireStimulus, 0);
  for (int i = 0; i < 8; ++i) b->BuildingTick();
  EXPECT_EQ(heard.count, 2);
  b->PutOnAlertStatus();
  EXPECT_FLOAT_EQ(b->m_NumSecondsToAlertStatusEnd, 60.0f);
}

// The message depends on whose business it was: the player's family gets the shutdown message,
// another family's front the failed takeover, and another family's racket its own failure message.
// The closure itself waits until the player can no longer see the building.
TEST_F(Buildings, AnOwnersDeathClosesTheBusinessAtTheUnloadAndTellsWhoseItWas) {
  ASSERT_TRUE(Load({Record(1, 5, FAMILY_TYPE_VANTORRE), Record(2, 6, 3), Record(3, 7, 3, BUILDING_FLAG_RACKET)}));
  Listener shutdown("iMsgVantorreBuildingShutdown"), failed("iMsgBuildingTakeoverFailed");
  Listener racketFailed("iMsgRacketTakeOverFailed");
  Building* ours = Place(1);
  Building* theirs = Place(2);
  Building* racket = Place(3);
  PostSpawn();
  ours->HandleOwnerDeath(nullptr);
  theirs->HandleOwnerDeath(nullptr);
  theirs->HandleOwnerDeath(nullptr);  // once only
  racket->HandleOwnerDeath(nullptr);
  EXPECT_EQ(shutdown.count, 1);
  // Still 1, although a front and a racket both lost their owners and the front was told twice:
  // the racket reports through its own message and the repeat is ignored.
  EXPECT_EQ(failed.count, 1);
  EXPECT_EQ(racketFailed.count, 1);
  EXPECT_TRUE(Store(2).Has(BUILDING_FLAG_OWNER_KILLED));
  // While the building is streamed in it goes on looking open, with the death noted on the record.
  EXPECT_EQ(Store(2).GetVisualState(), BUILDING_STATE_OPEN);
  Unload(theirs);
  // The unload trades the owner-killed flag for a closure with a scheduled reopening. Clearing the
  // first flag matters, as a later unload would otherwise find the same death again.
  EXPECT_TRUE(Store(2).Has(BUILDING_FLAG_CLOSED | BUILDING_FLAG_REOPEN_SCHEDULED));
  EXPECT_FALSE(Store(2).Has(BUILDING_FLAG_OWNER_KILLED));
}

// Venues 36 and 3600 form the Midtown compound, and the racket at venue 87 stands for Little
// Italy. A compound falls only when both its buildings are streamed in and on fire at the time of
// UpdateCompoundStatus.
TEST_F(Buildings, ACompoundFallsWhenBothItsBuildingsBurnWhileStreamedIn) {
  ASSERT_TRUE(Load({Record(1, 36, 4, 0, 2), Record(2, 3600, 4, 0, 2), Record(3, 87, 3, BUILDING_FLAG_RACKET, 0)}));
  PXD::CEventId loaded;
  // The compounds are set up in answer to this message, so it has to be sent after the records are
  // loaded and before the compounds are asked anything.
  PXD::CEventHandler::RegisterMsg(loaded, "iMsgGameDatabaseLoaded");
  PXD::SendMsg(loaded);
  PXD::CEventHandler::UnRegisterMsg(loaded);
  FamilyCompoundManager& compounds = manager->GetFamilyCompoundManager();
  // The record was loaded with flags 0; the set-up recognised the compound and marked it.
  EXPECT_TRUE(Store(1).Has(BUILDING_FLAG_COMPOUND));
  EXPECT_EQ(compounds.GetControllingFamily(NEIGHBORHOOD_MIDTOWN), 4);
  EXPECT_EQ(compounds.GetControllingFamily(NEIGHBORHOOD_LITTLE_ITALY), 3);
  // No record stands for Queens here, so nobody controls it.
  EXPECT_EQ(compounds.GetControllingFamily(NEIGHBORHOOD_QUEENS), FAMILY_TYPE_NONE);
  // The neighbourhood takes its family from its compound: both Midtown records belong to family 4,
  // which is Pelizzo.
  EXPECT_EQ(hoods->GetNeighborhood(NEIGHBORHOOD_MIDTOWN)->m_ControllingFamily, FAMILY_TYPE_PELIZZO);
  Listener success("iMsgCompoundTakeoverSuccess");
  MajorAccomplishmentScreen screen;
  Building* first = Place(1);
  PostSpawn();
  first->FireBomb(nullptr, false);
  compounds.UpdateCompoundStatus(NEIGHBORHOOD_MIDTOWN);
  EXPECT_EQ(success.count, 0);  // the second is not streamed in
  Building* second = Place(2);
  PostSpawn();
  second->FireBomb(nullptr, false);
  compounds.UpdateCompoundStatus(NEIGHBORHOOD_MIDTOWN);
  // One success for the pair, not one for each building, though both records change hands.
  EXPECT_EQ(success.count, 1);
  EXPECT_EQ(Store(1).m_ControllingFamily, FAMILY_TYPE_VANTORRE);
  EXPECT_EQ(Store(2).m_ControllingFamily, FAMILY_TYPE_VANTORRE);
  EXPECT_EQ(hoods->GetNeighborhood(NEIGHBORHOOD_MIDTOWN)->m_ControllingFamily, FAMILY_TYPE_VANTORRE);
  // The takeovers hand Midtown to the player's family: its takedown card is
  // scheduled once, beside the card of Pelizzo, left without a business.
  std::uint32_t takedowns = 0, ownsNone = 0;
  // Cards are counted by type and not read at fixed positions, so the check does not rest on the
  // order in which the takeovers queue them.
  for (std::uint32_t i = 0; i < screen.GetNumQueued(); ++i) {
    const AccomplishmentInfo* card = screen.GetQueued(i);
    if (card->m_Type == MAJOR_ACC_TYPE_COMPOUND_TAKEDOWN) {
      ++takedowns;
      EXPECT_STREQ(card->m_sBgTextureName.c_str(), "neighborhood_midtown");
    }
    if (card->m_Type == MAJOR_ACC_TYPE_MOB_FAMILY_OWNS_NO_VENUES) ++ownsNone;
  }
  EXPECT_EQ(takedowns, 1u);
  EXPECT_EQ(ownsNone, 1u);
  // The mask holds one bit per neighbourhood, at the position of its number, so other bits are
  // left out of the check.
  EXPECT_NE(hoods->m_takeoverMask & (1u << NEIGHBORHOOD_MIDTOWN), 0u);
}

TEST_F(Buildings, LittleItalyFallsBackToRubeccaWithoutItsRacket) {
  ASSERT_TRUE(Load({Record(1, 5)}));
  // Initialize is called directly in place of the database message. The one record is for venue 5,
  // so there is no racket to name a family and the fallback shows.
  manager->GetFamilyCompoundManager().Initialize();
  EXPECT_EQ(manager->GetFamilyCompoundManager().GetControllingFamily(NEIGHBORHOOD_LITTLE_ITALY), FAMILY_TYPE_RUBECCA);
}

// Windows and signs placed without models follow the states through the
// fixture's switch.
class Fixtures : public BuildingFixture {
 protected:
  void SetUp() override {
    BuildingFixture::SetUp();
    BuildingWindow::s_showWithoutModel = true;
  }
  // Builds an attribute image for one object, creates the object through its class's own factory
  // and feeds it the attributes. T picks the factory and cls the section written, so the two must
  // name the same class. PostSpawn is left to the test, which may want to place several objects
  // first.
  template <typename T>
  T* PlaceFixture(const char* cls, const guid128_t& id, const std::function<void(ChunkedPacketWriter&)>& fill) {
    ChunkedPacketWriter w(cls);
    w.InstanceId(id).Section(cls);
    fill(w);
    // The packet is bound to the bytes by pointer, so the image and the packet are both kept in
    // the fixture's vectors and not in locals that would go at the return.
    images_.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    packets_.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets_.back()->Bind(images_.back()->data(), images_.back()->size()));
    auto* object = static_cast<T*>(T::MakeNew(*packets_.back()));
    object->HandleAttributes(*packets_.back());
    // The fixture owns the object from here on; callers get a plain pointer they must not delete.
    objects_.emplace_back(object);
    return object;
  }
  // A window's sections: its destructible one names building 1.
  static void InBuilding1(ChunkedPacketWriter& w) {
    // The first word of the guid, 1, is the id the building was placed with. The window's own
    // section is opened again at the end so that anything written later lands there.
    w.Section("Destructible").Guid(10, guid128_t(1, 0, 5, 5)).Section("BuildingWindow");
  }
  struct Bursts : TULM::Framework::EventExaminer {
    // Returning false leaves the event in the queue, so RemoveEvents serves here as a way to read
    // the scheduled times. The bursts are still there to be sent later in the test.
    bool ExamineEvent(const PXD::CEventHandler*, const PXD::CEventId&, const TULM::Framework::IMsgData*, std::uint32_t t) override {
      times.push_back(t);
      return false;
    }
    std::vector<std::uint32_t> times;
  };
};

// A building that catches fire in view does not change its windows together: each gets a delayed
// burst event. The window shows the fire when its event arrives, and looks at the building's state
// again at that moment.
TEST_F(Fixtures, FiveWindowsBurstWithinTheSpreadAndALateBurstIsDropped) {
  ASSERT_TRUE(Load({Record(1, 5)}));
  Building* b = Place(1);
  std::vector<BuildingWindow*> windows;
  for (std::uint32_t i = 0; i < 5; ++i)
    windows.push_back(PlaceFixture<BuildingWindow>("BuildingWindow", guid128_t(50 + i, 0, 0, 0), InBuilding1));
  PostSpawn();
  ASSERT_EQ(b->GetNumWindows(), 5u);
  for (BuildingWindow* w : windows) EXPECT_EQ(w->m_shownState, BUILDING_STATE_OPEN);
  ASSERT_TRUE(b->FireBomb(nullptr, false));
  Bursts bursts;
  for (BuildingWindow* w : windows) events->RemoveEvents(w, &manager->iMsgBuildingWindowExplode, &bursts);
  ASSERT_EQ(bursts.times.size(), 5u);
  // The whole spread is at most 1200, and the times may come in any order within it.
  for (std::uint32_t t : bursts.times) EXPECT_LE(t, 1200u);
  for (BuildingWindow* w : windows) EXPECT_NE(w->m_WindowFlags & BuildingWindow::kFlagBurstScheduled, 0u);
  // The first bursts; then the fire is put out before the others arrive.
  events->ForceSendEvents(*windows[0], &manager->iMsgBuildingWindowExplode, nullptr, -1);
  EXPECT_EQ(windows[0]->m_shownState, BUILDING_STATE_ON_FIRE);
  // Opening the building for a mission ends the fire, which makes the four events still queued out
  // of date.
  Store(1).SetBuildingFlags(BUILDING_FLAG_MISSION_OPEN);
  for (std::size_t i = 1; i < 5; ++i) {
    events->ForceSendEvents(*windows[i], &manager->iMsgBuildingWindowExplode, nullptr, -1);
    // The late burst must not put flames on a building that no longer burns.
    EXPECT_EQ(windows[i]->m_shownState, BUILDING_STATE_OPEN) << i;
  }
  // The window that had already burst goes back to open along with the building.
  EXPECT_EQ(windows[0]->m_shownState, BUILDING_STATE_OPEN);
}

// A fire that began before the building streamed in was not seen to start, so the windows take on
// the state at once with no burst events. The test also fills the window list past its limit of
// 12.
TEST_F(Fixtures, ASmoulderingStateShowsAtOnceAndAThirteenthWindowIsNotKept) {
  ASSERT_TRUE(Load({Record(1, 5)}));
  Store(1).SetBuildingFlags(BUILDING_FLAG_ON_FIRE);  // while not streamed in
  Building* b = Place(1);
  for (std::uint32_t i = 0; i < 13; ++i)
    PlaceFixture<BuildingWindow>("BuildingWindow", guid128_t(50 + i, 0, 0, 0), InBuilding1);
  PostSpawn();
  EXPECT_EQ(b->GetNumWindows(), 12u);
  // The thirteenth window is dropped, and the building remembers that it ran out of room.
  EXPECT_TRUE(b->ReportedOverflow());
  // An empty queue shows that no burst was scheduled for any window.
  EXPECT_EQ(events->GetEventCount(), 0u);
}

// Time bombs beside the windows of venue 5 (on ground that names no venue,
// so the venue the fuse found is the one used).
class VenueBombs : public Fixtures {
 protected:
  void SetUp() override {
    Fixtures::SetUp();
    // The damage and throwable messages registered here are not covered by the base fixture, so
    // TearDown unregisters the same ids one by one.
    TULM::WeaponUtils::Damage_Open();
    ThrowableItem::RegisterThrowableItemMessages();
  }
  void TearDown() override {
    // The bombs go first, while their message ids are still registered and the base fixture still
    // stands.
    bombs_.clear();
    // The frame time is a global, so a value left behind would reach the tests that run next.
    TULM::Time::g_simFrameTimeInSec = 0.0f;
    for (PXD::CEventId* id :
         {&ThrowableItem::iMsgThrowableItemLifeOver, &ThrowableItem::iMsgReportCSAStatus,
          &ThrowableItem::iMsgThrowableSettled, &ThrowableItem::iMsgInternalThrowableAIPeriodicBroadcast,
          &ThrowableItem::iMsgCombatDanger, &ThrowableItem::iMsgPlayerReset, &ThrowableItem::iMsgMissionQuit,
          &TULM::WeaponUtils::iMsgExplosionKnowledge, &TULM::WeaponUtils::iMsgDamage})
      PXD::CEventHandler::UnRegisterMsg(*id);
    Fixtures::TearDown();
  }
  // A live time bomb whose fuse found it inside venue 5.
  ThrowableItem* Bomb() {
    ChunkedPacketWriter w("ThrowableItem");
    w.Section("ThrowableItem").Float(2, 10.0f).Word(16, 0);
    images_.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    packets_.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets_.back()->Bind(images_.back()->data(), images_.back()->size()));
    bombs_.push_back(std::make_unique<ThrowableItem>(*packets_.back()));
    ThrowableItem* bomb = bombs_.back().get();
    bomb->HandleAttributes(*packets_.back());
    // Type, live flag and venue are set by hand in place of a throw and a burning fuse. Each call
    // gives a fresh bomb with no time gathered towards its next venue check.
    bomb->m_itemType = ThrowableItem::kItemTypeTimeBomb;
    bomb->m_flags |= ThrowableItem::kFlagLive;
    bomb->m_enclosingVenueID = 5;
    return bomb;
  }
  std::vector<std::unique_ptr<ThrowableItem>> bombs_;
};

// One that rolled out of the venue (its 0.3 s check finds it elsewhere)
// bombs nothing and its blast hurts the windows; one still inside sets the
// venue on fire and spares its destructibles.
TEST_F(VenueBombs, ABombStillInItsVenueSetsItOnFireAndSparesItsDestructibles) {
  ASSERT_TRUE(Load({Record(1, 5)}));
  Place(1);
  BuildingWindow* window = PlaceFixture<BuildingWindow>("BuildingWindow", guid128_t(50, 0, 0, 0), InBuilding1);
  PostSpawn();
  // How many times a bomb's blow reaches the window.
  const auto hits = [window](ThrowableItem* bomb) {
    // The collector is made inside the lambda, so one call counts the reports of its own blow and
    // none from before.
    qmtest::ChannelReports reports(TULM::Framework::SimManager::ReportChannel());
    bomb->ProcessImpactDamage(window, true);
    char line[64];
    // The text has to match the report exactly, with the window's id as eight upper-case hex
    // digits; a change to the wording would make the count 0.
    std::snprintf(line, sizeof line, "impact damage to %08X", window->GetUID());
    return reports.Count(line);
  };

  ThrowableItem* rolled = Bomb();
  // 0.2 s is short of the 0.3 s between checks, so the bomb still believes it is in venue 5. The
  // next 0.1 s completes the interval and the check clears the venue.
  TULM::Time::g_simFrameTimeInSec = 0.2f;
  rolled->UpdateEnclosingVenueStatus();
  EXPECT_EQ(rolled->m_enclosingVenueID, 5u) << "checked every 0.3 s";
  TULM::Time::g_simFrameTimeInSec = 0.1f;
  rolled->UpdateEnclosingVenueStatus();
  EXPECT_EQ(rolled->m_enclosingVenueID, 0u);
  rolled->Explode(nullptr, nullptr);
  EXPECT_EQ(rolled->m_flags & ThrowableItem::kFlagBombedVenue, 0);
  EXPECT_FALSE(Store(1).Has(BUILDING_FLAG_ON_FIRE));
  // A bomb that set no venue on fire deals its normal damage, so the window is hit once.
  EXPECT_EQ(hits(rolled), 1);

  ThrowableItem* inside = Bomb();
  // This bomb skips the venue check and still carries venue 5 when it explodes.
  inside->Explode(nullptr, nullptr);
  EXPECT_NE(inside->m_flags & ThrowableItem::kFlagBombedVenue, 0);
  EXPECT_TRUE(Store(1).Has(BUILDING_FLAG_ON_FIRE));
  // Once the bomb has the venue flag, its blow no longer reaches the windows there: they are left
  // to the fire's own bursts.
  EXPECT_EQ(hits(inside), 0);
}

// A sign finds its record by venue at post-spawn, and its building separately whenever that
// streams in. It can therefore show a state with no building present, and it keeps its own burnt
// state whatever the record says later.
TEST_F(Fixtures, SignsShowTheRecordBindToTheirBuildingAndBurnForGood) {
  ASSERT_TRUE(Load({Record(1, 87), Record(2, 87, 2, BUILDING_FLAG_SIDE_STORE), Record(3, 9)}));
  Store(1).m_Flags |= BUILDING_FLAG_UNDER_REPAIR;
  // Venue 87 has two records. The value 0x02 in attribute 2 makes this sign take the side store's,
  // while the sign without it takes the main one.
  auto* side = PlaceFixture<InteractiveBuildingSign>("InteractiveBuildingSign", guid128_t(70, 0, 0, 0),
                                                     [](ChunkedPacketWriter& w) { w.Word(1, 87).Word(2, 0x02); });
  auto* plain = PlaceFixture<InteractiveBuildingSign>(
      "InteractiveBuildingSign", guid128_t(71, 0, 0, 0),
      [](ChunkedPacketWriter& w) { w.Word(1, 87).Text(3, "iMsgSignBurns"); });
  auto* lost = PlaceFixture<InteractiveBuildingSign>("InteractiveBuildingSign", guid128_t(72, 0, 0, 0),
                                                     [](ChunkedPacketWriter& w) { w.Word(1, 404); });
  PostSpawn();
  EXPECT_EQ(side->m_pStore, &Store(2));
  EXPECT_EQ(plain->m_pStore, &Store(1));
  EXPECT_EQ(plain->m_shownState, BUILDING_STATE_CLOSED);  // under repair shows closed
  // No record has venue 404; such a sign simply shows open.
  EXPECT_EQ(lost->m_shownState, BUILDING_STATE_OPEN);
  // The building streams in: the sign binds to it.
  Building* b = Place(1);
  PostSpawn();
  EXPECT_EQ(plain->m_pBuilding.Get(), b);
  PXD::CEventId burn;
  PXD::CEventHandler::RegisterMsg(burn, "iMsgSignBurns");
  PXD::SendMsg(burn);
  PXD::CEventHandler::UnRegisterMsg(burn);
  EXPECT_EQ(plain->m_shownState, BUILDING_STATE_ON_FIRE);
  Store(1).m_Flags &= ~BUILDING_FLAG_UNDER_REPAIR;
  b->UpdateMetaModels();
  // The repair flag is gone and the models are refreshed, yet the burnt look stays.
  EXPECT_EQ(plain->m_shownState, BUILDING_STATE_ON_FIRE);
  // The building goes; the sign waits for it to come back.
  Unload(b);
  // The sign outlives the building, so its reference must read as null after the unload and not
  // point to a dead object.
  EXPECT_EQ(plain->m_pBuilding.Get(), nullptr);
  Place(1);
  PostSpawn();
  EXPECT_NE(plain->m_pBuilding.Get(), nullptr);
}

// Attributes 0 and 1 list venues 3 and 5, which the first message closes. Venue 8 is not listed
// and is held open. Venue 9 is not listed either, but its record is mission-closable and gets
// neither flag.
TEST_F(Fixtures, AMissionOverrideClosesTheListedVenuesAndHoldsTheOthersOpen) {
  ASSERT_TRUE(Load({Record(1, 3), Record(2, 5), Record(3, 8), Record(4, 9, 2, BUILDING_FLAG_MISSION_CLOSABLE)}));
  PlaceFixture<BuildingMissionOverride>("BuildingMissionOverride", guid128_t(80, 0, 0, 0), [](ChunkedPacketWriter& w) {
    w.Word(0, 3).Word(1, 5).Word(2, 0).Word(8, 0x18).Text(9, "iMsgCloseThem").Text(10, "iMsgOpenThem");
  });
  PXD::CEventId close, open;
  PXD::CEventHandler::RegisterMsg(close, "iMsgCloseThem");
  PXD::CEventHandler::RegisterMsg(open, "iMsgOpenThem");
  PXD::SendMsg(close);
  EXPECT_TRUE(Store(1).Has(BUILDING_FLAG_MISSION_CLOSED));
  EXPECT_TRUE(Store(2).Has(BUILDING_FLAG_MISSION_CLOSED));
  EXPECT_TRUE(Store(3).Has(BUILDING_FLAG_MISSION_OPEN));
  EXPECT_FALSE(Store(4).Has(BUILDING_FLAG_MISSION_OPEN | BUILDING_FLAG_MISSION_CLOSED));
  PXD::SendMsg(open);
  // The second message takes away both kinds of override, the closed and the held open.
  for (std::uint32_t id : {1u, 2u, 3u}) EXPECT_FALSE(Store(id).Has(BUILDING_FLAG_MISSION_OPEN | BUILDING_FLAG_MISSION_CLOSED));
  PXD::CEventHandler::UnRegisterMsg(close);
  PXD::CEventHandler::UnRegisterMsg(open);
}

// Venue 5 has two records with different owners, family 2 for the front and family 4 for the
// racket, so the answer shows which record the ownership test looked at.
TEST_F(Fixtures, TheOwnershipTestPrefersTheBuildingIdAndTuningSetsTheRebuildHours) {
  ASSERT_TRUE(Load({Record(1, 5, 2), Record(2, 5, 4, BUILDING_FLAG_RACKET)}));
  Listener yes("iMsgOwnedByPelizzo"), no("iMsgNotOwnedByPelizzo");
  // Returns a writer for the object's attributes. An id of 0 leaves the building guid out, which
  // makes the object fall back on venue 5; the family asked about is 4 both times.
  auto fill = [](std::uint32_t id) {
    return [id](ChunkedPacketWriter& w) {
      if (id != 0) w.Guid(0, guid128_t(id, 0, 0, 0));
      w.Word(1, 5).Word(2, 1).Word(3, 4).Text(4, "iMsgAskOwner").Text(5, "iMsgOwnedByPelizzo").Text(6, "iMsgNotOwnedByPelizzo");
    };
  };
  auto* byId = PlaceFixture<TestBuildingOwnership>("TestBuildingOwnership", guid128_t(90, 0, 0, 0), fill(1));
  PXD::CEventId ask;
  PXD::CEventHandler::RegisterMsg(ask, "iMsgAskOwner");
  PXD::SendMsg(ask);
  EXPECT_EQ(no.count, 1);  // the building id's record: family 2
  // The first object has to go before the question is asked again, or it would answer too.
  Destroy(byId);
  PlaceFixture<TestBuildingOwnership>("TestBuildingOwnership", guid128_t(91, 0, 0, 0), fill(0));
  PXD::SendMsg(ask);
  EXPECT_EQ(yes.count, 1);  // the venue's racket record: family 4
  PXD::CEventHandler::UnRegisterMsg(ask);

  PlaceFixture<BuildingManagerTunableData>("BuildingManagerTunableData", guid128_t(92, 0, 0, 0),
                                           [](ChunkedPacketWriter& w) { w.Word(0, 24); });
  // The tuning value is in hours and the manager answers in minutes: 24 * 60 = 1440.
  EXPECT_EQ(manager->GetRebuildTimeInMinutes(), 24u * 60u);
  EXPECT_EQ(manager->GetBurningTimeInMinutes(), 12u * 60u);
  Store(1).SetBuildingFlags(BUILDING_FLAG_ON_FIRE);
  At(10, 8, 0);
  // The lock of a burning business follows the tuned 24 hours, where the bombing test without a
  // tuning object gets 48.
  EXPECT_EQ(Store(1).GetLockedTimeRemaining(), 24u * 60u);
}

}  // namespace

namespace {

using namespace buildingtest;
using Venues = BuildingFixture;

// UpdateEnclosingVenueID records where the player stands, and UpdateInteriorMsgBroadcasts
// announces a change once it has held for 0.1 s. The delay keeps a step across a threshold from
// sending a message at once.
TEST_F(Venues, EnteringAndLeavingAreBroadcastAfterATenthOfASecondUnlessACinematicRuns) {
  Listener entered("iMsgPlayerEnteredBuilding"), exited("iMsgPlayerExitedBuilding");
  manager->UpdateEnclosingVenueID(guid32_t(7), 0x800 | 0x8000, true);
  // The 0x8000 bit is stripped before the flags are stored, leaving the interior bit 0x800.
  EXPECT_EQ(manager->m_LastRecordedSurfaceFlags, 0x800u);
  manager->UpdateInteriorMsgBroadcasts(false, 0.05f);
  EXPECT_EQ(entered.count, 0);
  // 0.05 + 0.05 reaches the tenth of a second, so the message goes out on the second call.
  manager->UpdateInteriorMsgBroadcasts(false, 0.05f);
  EXPECT_EQ(entered.count, 1);
  // Steady: nothing more.
  manager->UpdateInteriorMsgBroadcasts(false, 0.5f);
  EXPECT_EQ(entered.count, 1);
  // A racket room's floor inside is still "entered"; 0x4800 is not.
  manager->UpdateEnclosingVenueID(guid32_t(7), 0x4800, true);
  manager->UpdateInteriorMsgBroadcasts(false, 0.2f);
  EXPECT_EQ(exited.count, 1);
  manager->UpdateEnclosingVenueID(guid32_t(7), 0, false);
  // With false as the last argument the venue is recorded as 0, whatever id was passed.
  EXPECT_EQ(manager->GetLastEnteredVenueID(), 0u);
  manager->UpdateInteriorMsgBroadcasts(true, 0.2f);  // committed, not sent
  EXPECT_EQ(exited.count, 1);
  manager->UpdateInteriorMsgBroadcasts(false, 0.2f);
  EXPECT_EQ(exited.count, 1);
}

// The marker name is chosen by state before family: a fire or a closure hides the crest. Record 4
// shows that a family without a crest gives null, so callers must be ready for no name.
TEST_F(Venues, CrestsFollowFireClosureAndFamily) {
  ASSERT_TRUE(Load({Record(1, 5, 3), Record(2, 6, 1), Record(3, 6, 4, BUILDING_FLAG_RACKET), Record(4, 7, 8),
                    Record(5, 8, 2)}));
  EXPECT_STREQ(manager->GetMarkerName(Store(1)), "ostarro_crest");
  EXPECT_EQ(manager->GetMarkerName(Store(4)), nullptr);
  Store(5).SetBuildingFlags(BUILDING_FLAG_ON_FIRE);
  EXPECT_STREQ(manager->GetMarkerName(Store(5)), "building_on_fire");
  Store(1).m_Flags |= BUILDING_FLAG_CLOSED;
  EXPECT_STREQ(manager->GetMarkerName(Store(1)), "building_closed");
  // A venue shows the business that is not the player's.
  manager->UpdateSingleMinimapCrest(6);
  const BuildingManager::BuildingMarker* m = manager->FindMarker(6);
  ASSERT_NE(m, nullptr);
  // Family and neighbourhood share one field, family in the high four bits: family 4 in
  // neighbourhood 3 is 0x43. The 4 comes from the racket, since the front in venue 6 belongs to
  // the player's family 1.
  EXPECT_EQ(m->m_Family_Neighborhood >> 4, 4);
  EXPECT_EQ(m->m_Family_Neighborhood & 0xF, 3);
  EXPECT_EQ(m->m_MinimapMarkerIndx, 0xFF);  // no HUD
  manager->RemoveFromMinimap(6);
  EXPECT_EQ(manager->FindMarker(6), nullptr);
}

// The marker a takeover leaves: the record takes the player's family before
// its venue's crest is redrawn, so a lone business shows his crest at once;
// a front whose racket room is still a family's shows that family's crest
// (family 4 here, not the front's old family 2) until the room falls too.
TEST_F(Venues, ATakeoverRedrawsTheCrestFromTheRecordsNewFamily) {
  ASSERT_TRUE(Load({Record(1, 5, 2), Record(2, 6, 2), Record(3, 6, 4, BUILDING_FLAG_RACKET)}));
  Building* lone = Place(1, [](ChunkedPacketWriter& w) { w.Word(19, 100); });
  Building* front = Place(2, [](ChunkedPacketWriter& w) { w.Word(19, 100); });
  Building* room = Place(3, [](ChunkedPacketWriter& w) { w.Word(19, 100); });
  PostSpawn();
  // Finds the marker afresh on every call, since a takeover may redraw it, and gives -1 when the
  // venue has none.
  const auto crestFamily = [&](std::uint32_t venue) {
    const BuildingManager::BuildingMarker* m = manager->FindMarker(venue);
    return m != nullptr ? m->m_Family_Neighborhood >> 4 : -1;
  };
  lone->HandleTakeOver(1.0f);
  EXPECT_EQ(crestFamily(5), FAMILY_TYPE_VANTORRE);
  front->HandleTakeOver(1.0f);
  EXPECT_EQ(crestFamily(6), 4) << "the racket room's family, not the front's old one";
  room->HandleTakeOver(1.0f);
  EXPECT_EQ(crestFamily(6), FAMILY_TYPE_VANTORRE);
}

// A club's racket room set player-owned by its front's takeover message
// falls in the same takeover: the room decides Little Italy, so the
// neighbourhood passes to the player's family (its card scheduled once) and
// the venue's crest becomes his.
TEST_F(Venues, ARacketRoomOwnedThroughItsFrontsMessageHandsLittleItalyOver) {
  ASSERT_TRUE(Load({Record(1, 87, 2, 0, NEIGHBORHOOD_LITTLE_ITALY),
                    Record(2, 87, 2, BUILDING_FLAG_RACKET, NEIGHBORHOOD_LITTLE_ITALY),
                    Record(3, 41, 2, 0, NEIGHBORHOOD_LITTLE_ITALY)}));
  // Control of the neighbourhood is worked out from the records on this message. The check that it
  // starts with family 2 gives the later change something to be measured against.
  PXD::CEventId loaded;
  PXD::CEventHandler::RegisterMsg(loaded, "iMsgGameDatabaseLoaded");
  PXD::SendMsg(loaded);
  PXD::CEventHandler::UnRegisterMsg(loaded);
  ASSERT_EQ(hoods->GetNeighborhood(NEIGHBORHOOD_LITTLE_ITALY)->m_ControllingFamily, static_cast<FamilyType>(2));
  MajorAccomplishmentScreen screen;
  // Attribute 12 is the message a building sends when taken over and attribute 11 the one that
  // makes it player-owned. Giving both the same name chains the room to the front.
  Building* front = Place(1, [](ChunkedPacketWriter& w) { w.Word(19, 1000).Text(12, "iMsgTestFrontOwned"); });
  Building* room = Place(2, [](ChunkedPacketWriter& w) { w.Word(19, 500).Text(11, "iMsgTestFrontOwned"); });
  PostSpawn();
  front->HandleTakeOver(1.5f);
  EXPECT_EQ(room->GetControllingFamily(), FAMILY_TYPE_VANTORRE);
  EXPECT_EQ(hoods->GetNeighborhood(NEIGHBORHOOD_LITTLE_ITALY)->m_ControllingFamily, FAMILY_TYPE_VANTORRE);
  ASSERT_NE(Income(87, CATEGORY_INCOME_RACKET), nullptr);
  // The front's scale of 1.5 does not carry over to the room, whose take stays 500 and does not
  // become 750.
  EXPECT_EQ(Income(87, CATEGORY_INCOME_RACKET)->m_amount, 500u);
  const BuildingManager::BuildingMarker* marker = manager->FindMarker(87);
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->m_Family_Neighborhood >> 4, FAMILY_TYPE_VANTORRE);
  ASSERT_EQ(screen.GetNumQueued(), 1u) << "family 2 keeps a business: no card of a family left without one";
  EXPECT_EQ(screen.GetQueued(0)->m_Type, MAJOR_ACC_TYPE_COMPOUND_TAKEDOWN);
  EXPECT_STREQ(screen.GetQueued(0)->m_sBgTextureName.c_str(), "neighborhood_little_italy");
}

// Two ways a business burns without a direct FireBomb call: a bomb that goes off with a venue
// hint, and a mob war picking a business of the given family.
TEST_F(Venues, ABombWithAVenueHintBurnsTheVenueAndAMobWarClosesABusinessOfTheFamily) {
  ASSERT_TRUE(Load({Record(1, 5, 3), Record(2, 6, 3), Record(3, 7, 4), Record(4, 8, 3, BUILDING_FLAG_BOMB_PROOF)}));
  Building* b = Place(1);
  PostSpawn();
  // With hint 0 and no ground to name a venue there is nothing to burn.
  EXPECT_FALSE(manager->HandleExplodedBomb(ZwV3d{0.0f, 0.0f, 0.0f}, 0, nullptr));
  // The return value does not tell whether the venue was bombed: it is false here and yet the
  // building burns.
  EXPECT_FALSE(manager->HandleExplodedBomb(ZwV3d{0.0f, 0.0f, 0.0f}, 5, nullptr));  // no windows
  EXPECT_TRUE(Store(1).Has(BUILDING_FLAG_ON_FIRE));
  EXPECT_NE(b->m_Flags & Building::kFlagFireStimulus, 0);
  std::uint32_t name = 0;
  ASSERT_TRUE(manager->CloseBuildingDuringMobWar(name, 3));
  // Of family 3's venues 5, 6 and 8, venue 5 already burns and 8 is bomb-proof, so the choice can
  // only be 6, whose name comes back through the first argument.
  EXPECT_EQ(name, BuildingStore::GetLocalizedName(6));
  EXPECT_TRUE(Store(2).Has(BUILDING_FLAG_ON_FIRE));
  // Venue 8 is bomb-proof and venues 5 and 6 burn: nothing is left.
  EXPECT_FALSE(manager->CloseBuildingDuringMobWar(name, 3));
  EXPECT_FALSE(Store(4).Has(BUILDING_FLAG_ON_FIRE));
  EXPECT_TRUE(manager->ShouldVenueIDAppearOnFire(6));
  EXPECT_FALSE(manager->ShouldVenueIDAppearOnFire(7));
}

// A venue with a front and a racket gets one entry in the menu. In venue 5 both belong to family 3
// and the front is hidden behind its racket; in venue 6 the racket belongs to family 1, so it is
// hidden and the front still shows.
TEST_F(Venues, ThePauseMenuHidesTheRacketOrItsFrontAndTheFrontTakesTheRacketsDifficulty) {
  ASSERT_TRUE(Load({Record(1, 5, 3), Record(2, 5, 3, BUILDING_FLAG_RACKET), Record(3, 6, 3), Record(4, 6, 1, BUILDING_FLAG_RACKET)}));
  Store(2).SetDifficultyFlag(0x1000);
  manager->InitializePauseMenuVisibility(true);
  EXPECT_TRUE(Store(1).Has(BUILDING_FLAG_PAUSE_MENU_HIDDEN));
  EXPECT_FALSE(Store(2).Has(BUILDING_FLAG_PAUSE_MENU_HIDDEN));
  // The flag was set on the racket's record; its front in the same venue reads level 3 because of
  // it.
  EXPECT_EQ(Store(1).GetDifficultyLevel(), 3u);
  EXPECT_TRUE(Store(4).Has(BUILDING_FLAG_PAUSE_MENU_HIDDEN));
  EXPECT_FALSE(Store(3).Has(BUILDING_FLAG_PAUSE_MENU_HIDDEN));
}

}  // namespace

namespace {

using namespace buildingtest;

// The business services over a physics world of floor slabs whose surface
// materials the test chooses.
class VenueGround : public BuildingFixture {
 protected:
  void SetUp() override {
    BuildingFixture::SetUp();
    physics = TULM::Havok::HavokManager_Open(true);
    ASSERT_NE(physics, nullptr);
  }
  void TearDown() override {
    // The world goes before the materials, because bodies carry pointers to them in their filter
    // info. The null check covers a set-up that failed to open the world.
    if (physics != nullptr) TULM::Havok::HavokManager_Close();
    materials_.clear();
    BuildingFixture::TearDown();
  }
  // A slab 0.2 m thick whose top is at `top`, of a material with `flags`,
  // loaded by stream `stream`.
  void Slab(float top, int flags, std::uint32_t stream = 0) {
    materials_.push_back(std::make_unique<KZMaterial>(3, flags));
    materials_.back()->m_collisionFilterInfo = 1;
    // The box takes half extents: 0.1 gives the 0.2 m thickness, and 5.0 a slab reaching 5 m from
    // the origin each way. Its centre then lies 0.1 m below the wanted top.
    hkBoxShape* shape = new hkBoxShape(hkVector4(5.0f, 0.1f, 5.0f));
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position = hkVector4(0.0f, top - 0.1f, 0.0f);
    info.m_motionType = hkMotion::MOTION_FIXED;
    // The material travels as the body's collision filter info, which is how a surface query gets
    // back to its flags. The material must therefore outlive the body, hence its place in
    // materials_.
    info.m_collisionFilterInfo = TULM::Havok::AsFilterInfo(materials_.back().get());
    hkRigidBody* body = new hkRigidBody(info);
    // The body holds its own reference to the shape, so the one from new is given up here; the
    // same goes for the body once the world has it.
    shape->removeReference();
    if (stream != 0) body->addProperty(TULM::Havok::kPropertyStreamId, hkPropertyValue(hkUint64{stream}));
    physics->mp_World->addEntity(body);
    body->removeReference();
  }
  TULM::Havok::HavokManager* physics = nullptr;
  std::vector<std::unique_ptr<KZMaterial>> materials_;
};

// What the ground under a position says: no ground within 20 m below or no
// material is unclassified; without `strict` a surface must support venue
// detection (0x10000) to count; an interior surface (0x800) is inside, any
// other outside.
TEST_F(VenueGround, TheGroundUnderAPositionTellsInsideFromOutside) {
  // 0x10800 in the table is 0x10000 and 0x800 together, an interior surface that also supports
  // venue detection. The floors at -19.5 and -21 lie either side of the 20 m limit, and the one at
  // 0.4 shows that the search starts above the position and not at it.
  struct Case {
    const char* what;
    float floorTop;  // below the position; 0 for no floor
    int flags;
    bool strict;
    int expected;
  };
  const Case cases[] = {
      {"no ground", 0.0f, 0, false, LocationType_NO_SUPPORT},
      {"ground too far below", -21.0f, 0x10800, false, LocationType_NO_SUPPORT},
      {"street, strict", -0.5f, 0, true, LocationType_OUTSIDE},
      {"street without venue support", -0.5f, 0, false, LocationType_NO_SUPPORT},
      {"street with venue support", -0.5f, 0x10000, false, LocationType_OUTSIDE},
      {"interior without venue support", -0.5f, 0x800, false, LocationType_NO_SUPPORT},
      {"interior, strict", -0.5f, 0x800, true, LocationType_INSIDE},
      {"interior with venue support", -19.5f, 0x10800, false, LocationType_INSIDE},
      {"floor 0.4 m above the feet", 0.4f, 0x10800, false, LocationType_INSIDE},
  };
  for (const Case& c : cases) {
    // A new world for each case, so that no slab of an earlier case lies under the position.
    if (physics != nullptr) TULM::Havok::HavokManager_Close();
    physics = TULM::Havok::HavokManager_Open(true);
    ASSERT_NE(physics, nullptr);
    if (c.floorTop != 0.0f) Slab(c.floorTop, c.flags);
    // Starts at a value no case expects, so that the 0 checked below must have been written by the
    // call, also when it finds no support.
    std::uint32_t venue = 99;
    BuildingManager::VenueBuildings buildings;
    EXPECT_EQ(BuildingManager::FindEnclosingVenueID(venue, ZwV3d{0.0f, 0.0f, 0.0f}, &buildings, c.strict), c.expected)
        << c.what;
    // No zone of the world index under it: no venue, no buildings.
    EXPECT_EQ(venue, 0u) << c.what;
    EXPECT_EQ(buildings.Size(), 0u) << c.what;
  }
}

// A bomb that finds the ground classified but no venue uses no hint; one on
// unclassified ground falls back on the venue it was planted in.
TEST_F(VenueGround, ABombOnTheStreetIgnoresItsHintAndOneOnUnclassifiedGroundUsesIt) {
  ASSERT_TRUE(Load({Record(1, 5, 3)}));
  Place(1);
  PostSpawn();
  // This ground is classified as outside, so the position has an answer of its own and the hint of
  // venue 5 is not used.
  Slab(-0.5f, 0x10000);
  EXPECT_FALSE(manager->HandleExplodedBomb(ZwV3d{0.0f, 0.0f, 0.0f}, 5, nullptr));
  EXPECT_FALSE(Store(1).Has(BUILDING_FLAG_ON_FIRE));
  EXPECT_EQ(BuildingManager::GetEnclosingBuilding(ZwV3d{0.0f, 0.0f, 0.0f}), nullptr);
  // At x = 30 the position is well off the slab, which ends at 5 m, so there is no ground below
  // and the hint decides.
  EXPECT_FALSE(manager->HandleExplodedBomb(ZwV3d{30.0f, 0.0f, 0.0f}, 5, nullptr));
  EXPECT_TRUE(Store(1).Has(BUILDING_FLAG_ON_FIRE));
}

}  // namespace
