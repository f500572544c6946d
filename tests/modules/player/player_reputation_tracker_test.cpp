// The player's reputation tracker: recency under time-outs, the 44 deed
// messages, the chatter pick by sign, the talk-to-people count, the chatter
// event of each deed, and the saved record through a save point.
#include "modules/player/player_reputation_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/random.h"
#include "foundation/default_allocator.h"
#include "foundation/endian.h"
#include "foundation/hash.h"
#include "framework/core/persistable_registry.h"
#include "framework/core/save_point.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_event.h"
#include "writers/save_point_writer.h"

#include "../../engine/core/engine_fixture.h"
#include "../../framework/core/message_test_support.h"

namespace {

using TULM::Modules::PlayerReputationTracker;
using RT = PlayerReputationTracker::ReputationType;
namespace Record = TULM::Modules::ReputationRecord;

// Each test drives a fresh tracker through a simulated clock. At() sets the time, Happened() or
// Send() stamps deeds with it, and Store() and Restore() move the state through the saved block.
// The order of At() calls matters, because a deed keeps the second that was current when it was
// stamped.
class ReputationTracker : public enginetest::EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    ASSERT_EQ(1, ZpRandomPluginAttach());
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    ZpRandomSeed(zpRANDOMDEFAULTSEED);
    msgtest::OpenRegistry();
    // The registry has to exist before the tracker, which enters itself there while it is
    // constructed; no test makes a separate registering call.
    registry = std::make_unique<TULM::Framework::PersistableRegistry>(TULM::Common::DefaultIAllocator::GetSingletonPtr(), 4);
    // The 1 is the category the tracker registers under. The registry lookup reports it, and the
    // save-point test stores and restores with the same number.
    tracker = std::make_unique<PlayerReputationTracker>(1u);
    At(0);
  }
  void TearDown() override {
    // The tracker goes first because its destructor takes its entry out of the registry, which
    // must still be alive then.
    tracker.reset();
    registry.reset();
    // The clock is a global, so a test that left it at 4000000 s would otherwise pass that time on
    // to the next test.
    TULM::Time::g_simTimeElapsedMSec = 0;
    EngineInitTest::TearDown();
  }
  // The product is a 32-bit count of milliseconds, so 4294967 is the last second that fits. The
  // largest used here, 4000000, gives 4000000000.
  static void At(std::uint32_t seconds) { TULM::Time::g_simTimeElapsedMSec = seconds * 1000u; }
  // Registering the name yields the id to send, so this works even when no tracker is alive to
  // listen. The registration is given back at once, which keeps repeated calls balanced.
  static void Send(const char* name) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::SendMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  // All the events in one call share the current second; call At() between calls to give them
  // different ages.
  void Happened(std::initializer_list<int> events) {
    for (int e : events) tracker->SetLastReputationEventTime(static_cast<RT>(e));
  }
  // The tracker names the size itself, so the block is exactly as long as the store demands. Ages
  // are taken against the clock at this moment: the same deeds stored later give other bytes.
  std::vector<std::uint8_t> Store() {
    std::vector<std::uint8_t> block(tracker->PersistableGetSize(Record::kPersistKey));
    tracker->PersistableStore(Record::kPersistKey, block.data(), static_cast<std::uint32_t>(block.size()));
    return block;
  }
  bool Restore(const std::vector<std::uint8_t>& block) {
    PXD::CEventId done;
    // An empty vector is passed as an explicit null with size 0, since data() of an empty vector
    // need not be null.
    return tracker->PersistableRestore(Record::kPersistKey, block.empty() ? nullptr : block.data(),
                                       static_cast<std::uint32_t>(block.size()), done);
  }
  // The position is a byte offset, not a word index. The age of event e lies at 8 + 4 * e, after
  // the version and the entry count.
  static std::uint32_t Word(const std::vector<std::uint8_t>& b, std::size_t at) {
    return KZ::Endian::big_get(b.data() + at, 4);
  }

  // The engine is given the address of this int, so it is a member that outlives SetUp().
  int display_ = 0;
  std::unique_ptr<TULM::Framework::PersistableRegistry> registry;
  std::unique_ptr<PlayerReputationTracker> tracker;
};

TEST_F(ReputationTracker, RegisteredForSavingUnderItsKeyUntilItGoes) {
  // Starts at 0 so that the 1 expected below can only have come from the lookup.
  std::uint32_t category = 0;
  EXPECT_EQ(registry->FindPersistable(0xDED51537, category), tracker.get());
  EXPECT_EQ(category, 1u);
  // A second tracker never got the key and leaves the first one's alone.
  { PlayerReputationTracker second(1u); }
  // Asked after the second tracker's destructor has run, which must not remove an entry that
  // belongs to the first.
  EXPECT_EQ(registry->FindPersistable(0xDED51537, category), tracker.get());
  tracker.reset();
  EXPECT_EQ(registry->FindPersistable(0xDED51537, category), nullptr);
  // Its messages went with it.
  Send("iMsgAllDrugFrontsBombed");
}

TEST_F(ReputationTracker, RecencyFollowsTheTimeOut) {
  for (int e = 0; e < PlayerReputationTracker::kNumEvents; ++e) EXPECT_FALSE(tracker->EventOccuredDuringTimeout(e)) << e;
  EXPECT_FALSE(tracker->DoesPlayerHaveReputationAtAll());
  // Only the cop gets a short time-out; the woman keeps the default one, which still counts her
  // deed 999900 seconds later in the table below.
  tracker->m_eventTimeout[RT::KILL_COP] = 30;
  At(100);
  Happened({RT::KILL_WOMAN, RT::KILL_COP});
  const struct {
    int event;
    std::int64_t now;
    bool active;
  } cases[] = {
      {RT::KILL_WOMAN, 100, true}, {RT::KILL_WOMAN, 1000000, true}, {RT::KILL_COP, 100, true},
      {RT::KILL_COP, 129, true},   {RT::KILL_COP, 130, false},      {RT::KILL_COP, 5000, false},
      {2, 100, false},             {-1, 100, false},                {77, 100, false},
  };
  // The time is passed in, so the clock stays at 100. The limit is exclusive: stamped at 100 with
  // a time-out of 30, the cop counts at 129 (age 29) and no longer at 130 (age 30). Event 2 was
  // not stamped, and -1 and 77 lie outside the table, so they answer false.
  for (const auto& c : cases)
    EXPECT_EQ(c.active, tracker->EventOccuredDuringTimeout(c.event, c.now)) << c.event << " at " << c.now;
  EXPECT_TRUE(tracker->DoesPlayerHaveReputationAtAll());
  tracker->ClearLastReputationEventTime(RT::KILL_WOMAN);
  // At 200 the cop's age is 100, well past 30. Either deed still active would make the next check
  // fail.
  At(200);
  EXPECT_FALSE(tracker->DoesPlayerHaveReputationAtAll()) << "the cop's time-out ran out and the woman was cleared";
  // Out-of-range events change nothing.
  tracker->SetLastReputationEventTime(RT::MAX_EVENTS);
  tracker->SetLastReputationEventTime(static_cast<RT>(-1));
  EXPECT_FALSE(tracker->DoesPlayerHaveReputationAtAll());
}

TEST_F(ReputationTracker, EachDeedMessageSetsItsEventAndNoOther) {
  // In the order of their events, 33 to 76.
  const char* const names[] = {
      "iMsgAllDrugFrontsBombed", "iMsgReputationPromotionEnforcer", "iMsgReputationPromotionAssociate",
      "iMsgReputationPromotionSoldier", "iMsgReputationPromotionCapo", "iMsgReputationPromotionUnderboss",
      "iMsgReputationPromotionDon", "iMsgReputationPromotionDonNY", "iMsgReputationMissionEndT3",
      "iMsgReputationMissionEndS2", "iMsgReputationMissionEndS3", "iMsgReputationMissionEndS4",
      "iMsgReputationMissionEndR4", "iMsgReputationMissionEndS7", "iMsgReputationMissionEndS9",
      "iMsgReputationMissionEndV17", "iMsgReputationMissionEndS12", "iMsgReputationMissionEndW1",
      "iMsgReputationHitEnd01", "iMsgReputationHitEnd07", "iMsgReputationHitEnd08", "iMsgReputationHitEnd10",
      "iMsgReputationHitEnd11", "iMsgReputationHitEnd16", "iMsgReputationHitEnd20", "iMsgReputationHitEnd21",
      "iMsgGarbutoHitComplete", "iMsgMorvaneHitComplete", "iMsgHalvickHitComplete", "iMsgAmbrogiHitComplete",
      "iMsgDosteneHitComplete", "iMsgQuenzoHitComplete", "iMsgFavorUnlocked", "iMsgAssociateGateReady",
      "iMsgSoldierGateReady", "iMsgCapoGateReady", "iMsgUnderbossGateReady", "iMsgRubeccaHitComplete",
      "iMsgPelizzoHitComplete", "iMsgOstarroHitComplete", "iMsgMaldessiHitComplete", "iMsgDunmaroHitComplete",
      "iMsgAVTcomplete", "iMsgBankCarUnlocked",
  };
  // Ties the list to the tracker's own message count, so a message added there without a name here
  // stops the build.
  static_assert(sizeof(names) / sizeof(names[0]) == PlayerReputationTracker::kNumMessages);
  // Event and second advance together: the first name sets event 33 at second 10, the last sets
  // event 76 at second 53. Inserting a name in the middle of the list shifts every later pair.
  int event = 33;
  std::uint32_t second = 10;
  for (const char* name : names) {
    At(second);
    Send(name);
    // The whole table is checked after each message, so a message that also sets a second event,
    // or clears an earlier one, is caught at the message that did it.
    for (int e = 0; e < PlayerReputationTracker::kNumEvents; ++e) {
      const bool expected = e >= 33 && e <= event;
      EXPECT_EQ(expected, tracker->m_lastEventTime[e] != PlayerReputationTracker::kNever) << name << ", event " << e;
    }
    EXPECT_EQ(static_cast<int>(second), tracker->m_lastEventTime[event]) << name;
    ++event;
    ++second;
  }
  // Nothing sets these three.
  for (int e : {9, 28, 32}) EXPECT_FALSE(tracker->EventOccuredDuringTimeout(e)) << e;
  // The time is the simulation's in whole seconds.
  TULM::Time::g_simTimeElapsedMSec = 61999;
  Send("iMsgBankCarUnlocked");
  // 61999 ms is cut down to 61, not rounded to 62. The new time also replaces the 53 this event
  // got in the loop, so a repeated deed renews its age.
  EXPECT_EQ(61, tracker->m_lastEventTime[76]);
}

TEST_F(ReputationTracker, EveryDeedHasTheChatterEventOfItsOwnName) {
  for (int e = 0; e < PlayerReputationTracker::kNumEvents; ++e) {
    std::uint32_t chatter = 0;
    ASSERT_TRUE(PlayerReputationTracker::GetChatterEventFromReputationEvent(static_cast<RT>(e), chatter)) << e;
    const std::string name = std::string("REPUTATION_") + Record::kEventNames[e];
    // Comparing hashes of the built name catches a lookup table whose rows have slipped: the
    // lookup would still succeed but give a neighbour's chatter.
    EXPECT_EQ(TULM::Common::HashString_SDBM(name.c_str()), TULM::Modules::ChatterEvent_GetChatterHash(chatter))
        << e << " " << name << " gave chatter " << chatter;
  }
  std::uint32_t chatter = 1234;
  EXPECT_FALSE(PlayerReputationTracker::GetChatterEventFromReputationEvent(RT::MAX_EVENTS, chatter));
  EXPECT_FALSE(PlayerReputationTracker::GetChatterEventFromReputationEvent(static_cast<RT>(-1), chatter));
  // A failed lookup must leave the output as it was; 1234 is there to show any write.
  EXPECT_EQ(1234u, chatter);
  EXPECT_FALSE(tracker->PlayReputationChatterEvent(RT::MAX_EVENTS, nullptr));
}

TEST_F(ReputationTracker, ThePickGoesByTheCountOfEachSign) {
  const struct {
    const char* what;
    std::vector<int> events;
    float neutralChance;
    std::vector<int> allowed;
  } cases[] = {
      {"nothing happened", {}, 0.5f, {77}},
      {"one negative, one neutral: the neutral", {0, 14}, 0.0f, {14}},
      {"two negatives, one neutral: a negative", {0, 1, 14}, 0.0f, {0, 1}},
      {"a negative alone", {5}, 0.0f, {5}},
      {"positives only, whatever the chance", {29, 40}, 0.0f, {29, 40}},
      {"positives only, chance 1", {29, 40}, 1.0f, {29, 40}},
      {"a positive wins over a neutral at chance 1", {14, 33}, 1.0f, {33}},
      {"no positive to switch to", {0, 1, 14}, 1.0f, {0, 1}},
  };
  for (const auto& c : cases) {
    // The tracker is shared by all the cases, so deeds left from the previous one would join the
    // candidates and change the counts by sign.
    for (int e = 0; e < PlayerReputationTracker::kNumEvents; ++e) tracker->ClearLastReputationEventTime(static_cast<RT>(e));
    for (int e : c.events) tracker->SetLastReputationEventTime(static_cast<RT>(e));
    tracker->m_neutralChatterProbability = c.neutralChance;
    // There are 78 places for 77 events because 77 is itself an answer, the one given when nothing
    // has happened.
    std::vector<bool> seen(78, false);
    // With two equally likely candidates, 40 draws miss a given one about once in 2^40. The seed
    // set in SetUp() also makes the sequence the same on each run.
    for (int draw = 0; draw < 40; ++draw) {
      const int got = tracker->GetRandomReputationChatterEvent(nullptr);
      EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), got), c.allowed.end()) << c.what << ": " << got;
      // The expectation above does not stop the test, so the range is checked again before the
      // answer is used as an index.
      if (got >= 0 && got <= 77) seen[static_cast<std::size_t>(got)] = true;
    }
    // Each candidate of the winning range turns up.
    for (int e : c.allowed) EXPECT_TRUE(seen[static_cast<std::size_t>(e)]) << c.what << ": " << e << " never picked";
  }
}

TEST_F(ReputationTracker, ChatterChanceAndEverySixthTalk) {
  tracker->m_probabilityOfAnyReputationChatter = 1.0f;
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(tracker->CheckProbabilityOfReputationChatter());
  // A chance below zero has to act as no chance at all, just as 1 has to succeed on every draw.
  tracker->m_probabilityOfAnyReputationChatter = -0.5f;
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(tracker->CheckProbabilityOfReputationChatter());

  std::vector<bool> counted;
  for (int talk = 1; talk <= 13; ++talk) counted.push_back(tracker->TestAndChangeTalkToPedsNumber());
  for (int talk = 1; talk <= 13; ++talk) EXPECT_EQ(talk == 6 || talk == 12, counted[static_cast<std::size_t>(talk - 1)]) << talk;
  // The count starts over at each sixth talk: after the twelfth it is 0, and the thirteenth makes
  // it 1.
  EXPECT_EQ(1u, tracker->m_numberOfTimesTalkedToPeds);
}

TEST_F(ReputationTracker, TheRecordKeepsAgesBigEndian) {
  At(440);
  Happened({RT::KILL_COP});
  At(500);
  Happened({RT::BANK_CAR_UNLOCKED});
  const std::vector<std::uint8_t> block = Store();
  // Two header words and 77 ages of four bytes: 8 + 4 * 77 = 316.
  ASSERT_EQ(316u, block.size());
  EXPECT_EQ(1u, Word(block, 0));
  EXPECT_EQ(77u, Word(block, 4));
  // This value in place of an age marks an event that has not happened. An age of 0 is a real one,
  // as the last word shows for the deed stamped in the second of the store.
  EXPECT_EQ(0x0FFFFFFFu, Word(block, 8));
  EXPECT_EQ(60u, Word(block, 12));
  EXPECT_EQ(0u, Word(block, 8 + 4 * 76));

  // Loaded at second 20: the cop is still 60 seconds old.
  tracker->ClearLastReputationEventTime(RT::KILL_COP);
  At(20);
  EXPECT_TRUE(Restore(block));
  // The restore subtracts the age from the present clock: 20 - 60 = -40. Times before zero are
  // therefore valid, and a negative time must not be read as "never".
  EXPECT_EQ(-40, tracker->m_lastEventTime[RT::KILL_COP]);
  EXPECT_EQ(20, tracker->m_lastEventTime[RT::BANK_CAR_UNLOCKED]);
  EXPECT_EQ(PlayerReputationTracker::kNever, tracker->m_lastEventTime[RT::KILL_WOMAN]);
  tracker->m_eventTimeout[RT::KILL_COP] = 61;
  // The age is still 20 - (-40) = 60, so a time-out of 61 keeps the deed active and one of 60 ends
  // it.
  EXPECT_TRUE(tracker->EventOccuredDuringTimeout(RT::KILL_COP));
  tracker->m_eventTimeout[RT::KILL_COP] = 60;
  EXPECT_FALSE(tracker->EventOccuredDuringTimeout(RT::KILL_COP));
}

TEST_F(ReputationTracker, ARecordOfAnotherShapeChangesNothing) {
  At(300);
  Happened({RT::KILL_WOMAN});
  std::vector<std::uint8_t> good = Store();
  // The deed was stored with age 0, so a record wrongly accepted at this clock would move it to
  // 400. Without the step from 300 to 400 a restore would go unnoticed.
  At(400);
  // Copies the good block and replaces one word, so each bad record differs from a valid one in a
  // single field.
  auto with = [&](std::size_t at, std::uint32_t word) {
    std::vector<std::uint8_t> b = good;
    KZ::Endian::big_put(b.data() + at, word, 4);
    return b;
  };
  std::vector<std::uint8_t> shorter(good.begin(), good.end() - 1), longer = good;
  longer.push_back(0);
  const struct {
    const char* what;
    std::vector<std::uint8_t> block;
  } cases[] = {
      {"no data", {}},       {"one byte short", shorter}, {"one byte long", longer},
      {"version 2", with(0, 2)}, {"version 0", with(0, 0)},   {"76 entries", with(4, 76)},
      {"78 entries", with(4, 78)},
  };
  for (const auto& c : cases) {
    // A refused record still answers true; the refusal shows only in the unchanged times.
    EXPECT_TRUE(Restore(c.block)) << c.what;
    EXPECT_EQ(300, tracker->m_lastEventTime[RT::KILL_WOMAN]) << c.what;
    EXPECT_EQ(PlayerReputationTracker::kNever, tracker->m_lastEventTime[RT::KILL_COP]) << c.what;
  }
  // The store refuses a buffer of another size.
  std::vector<std::uint8_t> small(315, 0xAB);
  tracker->PersistableStore(Record::kPersistKey, small.data(), 315);
  // The fill of 0xAB shows that not one byte was written, not even the header.
  EXPECT_EQ(std::vector<std::uint8_t>(315, 0xAB), small);
}

TEST_F(ReputationTracker, AgesOutsideTheClockAreClampedNotWrapped) {
  std::vector<std::uint8_t> block = Store();
  // An age of INT_MIN would put the event past INT_MAX; INT_MAX before INT_MIN at a negative clock.
  KZ::Endian::big_put(block.data() + 8, 0x80000000u, 4);
  KZ::Endian::big_put(block.data() + 12, 0x7FFFFFFFu, 4);
  // One less than the "never" mark, so it must be read as a real, very large age.
  KZ::Endian::big_put(block.data() + 16, 0x0FFFFFFEu, 4);
  At(4000000);
  EXPECT_TRUE(Restore(block));
  // 4000000 + 2147483648 is past INT_MAX, so the time stops there; wrapped, it would come out far
  // in the past. The next two differences fit and are kept exactly.
  EXPECT_EQ(INT_MAX, tracker->m_lastEventTime[0]);
  EXPECT_EQ(4000000 - INT_MAX, tracker->m_lastEventTime[1]);
  EXPECT_EQ(4000000 - 0x0FFFFFFE, tracker->m_lastEventTime[2]);
  // An event from far in the future stays active without overflow in the test.
  tracker->m_eventTimeout[0] = INT_MAX;
  // The event's time lies ahead of the clock, so its age is negative and below any positive
  // time-out.
  EXPECT_TRUE(tracker->EventOccuredDuringTimeout(0));
  // Stored again, no age reads back as "never".
  At(0);
  // At clock 0 the age of INT_MIN is 2147483648, one more than an int holds. INT_MIN is an
  // ordinary time here, distinct from kNever.
  tracker->m_lastEventTime[3] = INT_MIN;
  const std::vector<std::uint8_t> again = Store();
  for (int e = 0; e < 4; ++e) EXPECT_NE(0x0FFFFFFFu, Word(again, 8 + 4 * static_cast<std::size_t>(e))) << e;
  // Event 4 was not touched, which shows the mark is still written where it belongs.
  EXPECT_EQ(0x0FFFFFFFu, Word(again, 8 + 4 * 4));
}

TEST_F(ReputationTracker, ASavePointCarriesTheRecordAcrossALoad) {
  At(440);
  Happened({RT::KILL_COP, RT::PROMOTION_DON});
  At(500);
  TULM::Framework::SavePoint save;
  ASSERT_TRUE(save.Store(TULM::Common::DefaultIAllocator::GetSingletonPtr(), 1u));
  // The blob holds the block as the save-point writer lays it out.
  const std::vector<std::uint8_t> expected = quillmoor::writers::WriteSavePoint(1u, {{Record::kPersistKey, Store()}});
  // Fatal on a mismatch, because the comparison below reads expected.size() bytes from the save's
  // own buffer.
  ASSERT_EQ(expected.size(), save.GetSize());
  EXPECT_EQ(0, std::memcmp(expected.data(), save.GetData(), expected.size()));

  tracker->ClearLastReputationEventTime(RT::KILL_COP);
  tracker->ClearLastReputationEventTime(RT::PROMOTION_DON);
  At(20);
  // Loads the writer's bytes instead of the blob just saved, so reading is tested against the
  // layout on its own.
  TULM::Framework::SavePoint load(reinterpret_cast<const char*>(expected.data()),
                                  static_cast<std::uint32_t>(expected.size()),
                                  TULM::Common::DefaultIAllocator::GetSingletonPtr());
  EXPECT_TRUE(load.Restore(nullptr, 1u));
  EXPECT_EQ(-40, tracker->m_lastEventTime[RT::KILL_COP]);
  // Event 39 is PROMOTION_DON, the seventh of the messages that start at 33. It was stamped at 440
  // with the cop, so it gets the same 20 - 60.
  EXPECT_EQ(-40, tracker->m_lastEventTime[39]);
}

}  // namespace
