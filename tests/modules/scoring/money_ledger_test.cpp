// The ledger's rounding of amounts to whole fives, toward zero on both
// sides, and a balance that may go below zero.
#include "modules/scoring/money_ledger.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/hash.h"
#include "framework/core/event_handler.h"
#include "framework/core/input_device_manager.h"
#include "modules/scoring/score_keeper.h"
#include "support/score_document_image.h"
#include "support/score_owner.h"

namespace {

using TULM::Modules::MoneyLedger;

// Rounding drops the remainder of a division by five and keeps the sign, so an amount nearer to
// zero than five becomes 0 on either side.
TEST(MoneyLedgerRounding, AmountsTruncateTowardZeroToAMultipleOfFive) {
  struct Case {
    int amount, rounded;
  };
  // The limits show the direction: INT32_MAX ends in 7 and loses 2, while INT32_MIN ends in 8 and
  // loses 3. Rounding the latter down instead would give -2147483650, which does not fit in 32
  // bits.
  for (const Case c : {Case{0, 0}, Case{4, 0}, Case{5, 5}, Case{12, 10}, Case{-12, -10}, Case{-5, -5}, Case{-4, 0},
                       Case{INT32_MAX, 2147483645}, Case{INT32_MIN, -2147483645}})
    EXPECT_EQ(MoneyLedger::RoundToHighest(c.amount), c.rounded) << c.amount;
}

// Both amounts are multiples of five, so rounding leaves them alone and 20 - 35 gives exactly -15,
// with no stop at zero.
TEST(MoneyLedgerRounding, RemovingMoreThanIsHeldGoesNegativeAndTunersStartAtOne) {
  MoneyLedger ledger(0);
  ledger.AddMoney(20);
  ledger.RemoveMoney(35);
  EXPECT_EQ(ledger.GetMoney(), -15);
  EXPECT_EQ(ledger.m_businessIncomeTuner, 1.0f);
  EXPECT_EQ(ledger.m_racketIncomeTuner, 1.0f);
}

}  // namespace

namespace {

using TULM::Modules::CATEGORY_EXPENSE_POLICE;
using TULM::Modules::CATEGORY_INCOME_EXTORTION;
using TULM::Modules::CATEGORY_INCOME_RACKET;
using TULM::Modules::LEDGER_ITEM_EXPENSE;
using TULM::Modules::LEDGER_ITEM_INCOME;
using TULM::Modules::LedgerItem;
using TULM::Modules::MoneyMsgData;
using TULM::Modules::NEIGHBORHOOD_NONE;
using TULM::Modules::NeighborhoodType;

// Records the amounts of one message.
class Amounts : public PXD::CEventHandler {
 public:
  // Registering fills in the id and linking then subscribes this object to it, so the order
  // matters. The destructor goes the other way round and unlinks while the id is still registered.
  explicit Amounts(const char* name) {
    RegisterMsg(id, name);
    LinkMsg(id);
  }
  ~Amounts() override {
    UnLinkMsg(id);
    UnRegisterMsg(id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    // The cast relies on the message under this id carrying a MoneyMsgData, so the id is compared
    // before pData is touched.
    if (msg.IsMsg(id)) got.push_back(static_cast<MoneyMsgData*>(msg.pData)->amount);
  }
  PXD::CEventId id;
  std::vector<int> got;
};

TEST(MoneyLedger, AmountsRoundToFivesAndAnnounceWhatWasAdded) {
  MoneyLedger ledger(3);
  // The recorders must be linked before the first AddMoney, or they would miss its message.
  Amounts earned("iMsgMoneyEarned"), spent("iMsgMoneySpent");
  ledger.AddMoney(12);
  // The 4 rounds to 0 and leaves the balance at 10, yet it is still announced, which is why the
  // list ends in a 0.
  ledger.AddMoney(4);
  EXPECT_EQ(ledger.GetMoney(), 10);
  EXPECT_EQ(earned.got, (std::vector<int>{10, 0}));
  // 7 is rounded to 5 before it is taken, and the balance, the message and the history total agree
  // on that rounded figure.
  ledger.RemoveMoney(7);
  EXPECT_EQ(ledger.GetMoney(), 5);
  EXPECT_EQ(spent.got, std::vector<int>{5});
  EXPECT_EQ(ledger.GetMoneyHistory().totalEarned, 10);
  EXPECT_EQ(ledger.GetMoneyHistory().totalSpent, 5);
  // The balance starts at the largest int, so a plain addition of 100 would overflow; the sum has
  // to stop at the limit.
  ledger.SetMoney(2147483647);
  ledger.AddMoney(100);
  EXPECT_EQ(ledger.GetMoney(), 2147483647) << "sums saturate";
}

TEST(MoneyLedger, LinesSumWithTheirTunersAndPausedLinesLeaveTheIncome) {
  MoneyLedger ledger(3);
  EXPECT_EQ(ledger.GetNumberUsedLedgers(), 0u);
  // Free slots are there from the start, so the array's size says nothing about how many lines are
  // in use.
  EXPECT_EQ(ledger.m_Ledger.Size(), MoneyLedger::kInitialSlots);
  ASSERT_TRUE(ledger.AddItem(1, 1000, static_cast<NeighborhoodType>(2), LEDGER_ITEM_INCOME, CATEGORY_INCOME_EXTORTION));
  ASSERT_TRUE(ledger.AddItem(2, 503, NEIGHBORHOOD_NONE, LEDGER_ITEM_INCOME, CATEGORY_INCOME_EXTORTION));
  ASSERT_TRUE(ledger.AddItem(3, 400, static_cast<NeighborhoodType>(2), LEDGER_ITEM_INCOME, CATEGORY_INCOME_RACKET));
  ASSERT_TRUE(ledger.AddItem(4, 120, NEIGHBORHOOD_NONE, LEDGER_ITEM_EXPENSE, CATEGORY_EXPENSE_POLICE));
  // Name 1 is already in the extortion category. The different amount and neighborhood do not make
  // it a new line, whereas the same name under rackets is accepted next.
  EXPECT_FALSE(ledger.AddItem(1, 5, NEIGHBORHOOD_NONE, LEDGER_ITEM_INCOME, CATEGORY_INCOME_EXTORTION))
      << "one line per name and category";
  ASSERT_TRUE(ledger.AddItem(1, 7, NEIGHBORHOOD_NONE, LEDGER_ITEM_INCOME, CATEGORY_INCOME_RACKET));
  // An item type of 0 marks the slot as free, which brings the used count back from 5 to 4.
  ledger.FindItem(1, CATEGORY_INCOME_RACKET)->m_itemType = 0;  // freed again
  EXPECT_EQ(ledger.GetNumberUsedLedgers(), 4u);
  // 1000 + 500 (503 rounded) + 400; tribute 0.8 of it without the score.
  EXPECT_EQ(ledger.GetIncome(), 1900);
  EXPECT_EQ(ledger.GetTribute(), 1520);
  // The tribute counts as an expense on top of the 120 for the police, 1640 together, which leaves
  // 260 for the week.
  EXPECT_EQ(ledger.GetExpenses(), 120 + 1520);
  EXPECT_EQ(ledger.GetWeekly(), 1900 - 1640);
  ledger.m_businessIncomeTuner = 1.25f;
  // The business tuner scales the extortion lines, 1000 to 1250 and 500 to 625, and leaves the
  // racket's 400 as it is.
  EXPECT_EQ(ledger.GetIncome(), 1250 + 625 + 400);
  std::uint32_t amounts = 0, bonuses = 0;
  // The two results split the tuned sum: 1500 before the tuner and 0.25 x 1500 = 375 gained by it,
  // together the 1875 checked further down.
  ledger.GetLedgerAmountsAndBonuses(CATEGORY_INCOME_EXTORTION, amounts, bonuses);
  EXPECT_EQ(amounts, 1500u);
  EXPECT_EQ(bonuses, 375u);
  // A paused business still counts in the week's extortion but not in the income.
  ledger.FindItem(1, CATEGORY_INCOME_EXTORTION)->m_flags |= LedgerItem::kFlagPaused;
  EXPECT_EQ(ledger.GetIncome(), 625 + 400);
  EXPECT_EQ(ledger.GetWeekly(CATEGORY_INCOME_EXTORTION), 1875);
  Array<const LedgerItem*> found;
  EXPECT_EQ(ledger.Query(found, LEDGER_ITEM_INCOME, static_cast<NeighborhoodType>(2)), 2u);
  // NEIGHBORHOOD_NONE does not filter here: the line in neighborhood 2 is found beside the one
  // without any, and being paused does not hide it. Finding name 2 at index 1 also shows that the
  // array is refilled, not appended to, since the query before left two entries in it.
  EXPECT_EQ(ledger.CategoryQuery(found, CATEGORY_INCOME_EXTORTION, NEIGHBORHOOD_NONE), 2u);
  EXPECT_EQ(found[1]->m_hashedItemName, 2u);
}

TEST(MoneyLedger, MidnightCountsDownThePaydayAndATakeWithNothingToShowIsApplied) {
  MoneyLedger ledger(3);
  ledger.SetMoney(1000);
  ASSERT_TRUE(ledger.AddItem(9, 100, NEIGHBORHOOD_NONE, LEDGER_ITEM_EXPENSE, CATEGORY_EXPENSE_POLICE));
  // With three days to go, one midnight just lowers the counter and leaves the cash alone.
  ledger.m_daysUntilPayDay = 3;
  PXD::SendMsg(ledger.iMsgGameTimeMidnight);
  EXPECT_EQ(ledger.m_daysUntilPayDay, 2u);
  EXPECT_EQ(ledger.GetMoney(), 1000);
  // No extortion or racket lines: nothing to show, the expenses are paid.
  EXPECT_TRUE(ledger.PayWeeklyTake());
  EXPECT_EQ(ledger.GetMoney(), 900);
  EXPECT_EQ(ledger.GetMoneyHistory().totalSpent, 100);
  // With income but no HUD to show the summary the cash stays.
  ASSERT_TRUE(ledger.AddItem(1, 1000, NEIGHBORHOOD_NONE, LEDGER_ITEM_INCOME, CATEGORY_INCOME_EXTORTION));
  EXPECT_FALSE(ledger.PayWeeklyTake());
  EXPECT_EQ(ledger.GetMoney(), 900);
}

// A payday that comes while the player is busy waits for the first running
// tick he is not, pays once and stops listening.
TEST(MoneyLedger, APaydayWaitsWhileThePlayerIsBusy) {
  TULM::Framework::PlayerManager players(2);
  TULM::Modules::ScoreKeeper scores(nullptr, 3, 0);
  qmtest::ScoreOwner owner(scores);
  // The busy flag is set on the owner's player below, so this first makes sure that the global
  // lookup returns that same player.
  ASSERT_EQ(TULM::Modules::GetFirstPlayer(), &owner.player());
  MoneyLedger ledger(3);
  ledger.SetMoney(1000);
  ASSERT_TRUE(ledger.AddItem(9, 100, NEIGHBORHOOD_NONE, LEDGER_ITEM_EXPENSE, CATEGORY_EXPENSE_POLICE));
  // Bit 0x20 of the second flag word is what makes the ledger treat the player as busy; clearing
  // it later lets the payment through.
  owner.player().m_behaviorFlags[1] |= 0x20;
  // The payday counter is not set in this test, and this single midnight is enough to make the
  // payday due.
  PXD::SendMsg(ledger.iMsgGameTimeMidnight);
  EXPECT_EQ(ledger.GetMoney(), 1000) << "busy at midnight";
  PXD::SendMsg(ledger.m_runningTick);
  EXPECT_EQ(ledger.GetMoney(), 1000) << "still busy";
  owner.player().m_behaviorFlags[1] &= ~0x20u;
  PXD::SendMsg(ledger.m_runningTick);
  EXPECT_EQ(ledger.GetMoney(), 900) << "paid once he is free";
  // A ledger still waiting for a tick would pay another 100 here and end at 800.
  PXD::SendMsg(ledger.m_runningTick);
  EXPECT_EQ(ledger.GetMoney(), 900) << "and only once";
}

TEST(MoneyLedger, MilestonesFireOnceAndNeverForCashBelowZero) {
  constexpr std::uint32_t k10000 = TULM::Common::HashString_SDBM("money_10000");
  constexpr std::uint32_t k25000 = TULM::Common::HashString_SDBM("money_25000");
  TULM::Modules::ScoreKeeper scores(nullptr, 3, 0);
  qmtest::ScoreDocumentImage document;
  // The document has to define both events, so that reaching a milestone has something to run and
  // the runs can be counted.
  ASSERT_TRUE(document.Load(scores, qmtest::CountingEvents({k10000, k25000})));
  qmtest::ScoreOwner owner(scores);  // the milestones' events are the owner's
  qmtest::EventsRun run;
  MoneyLedger ledger(3);
  // Taken as an unsigned number, -100 would lie above both thresholds, so the comparison has to
  // respect the sign.
  ledger.SetMoney(-100);
  EXPECT_EQ(run.Events(), std::vector<std::uint32_t>{});
  EXPECT_EQ(ledger.m_uiAchievementFlags, 0u);
  ledger.SetMoney(30000);
  // One jump to 30000 passes two milestones, and each sets its own bit: 0x1 and 0x2 make 0x3.
  EXPECT_EQ(ledger.m_uiAchievementFlags, 0x3u);
  // The cash is still above both thresholds after this, so it is the flags that keep the events
  // from running again.
  ledger.AddMoney(5);
  EXPECT_EQ(run.Events(), (std::vector<std::uint32_t>{k10000, k25000}));
  EXPECT_EQ(qmtest::TimesRun(scores, k10000), 1);
  EXPECT_EQ(qmtest::TimesRun(scores, k25000), 1);
}

TEST(MoneyLedger, TheRecordRoundTripsAndRestoresMoreLinesThanTheFreeSlots) {
  MoneyLedger ledger(3);
  ledger.SetMoney(4560);
  for (std::uint32_t i = 0; i < 60; ++i)
    ASSERT_TRUE(ledger.AddItem(100 + i, 10 * i, NEIGHBORHOOD_NONE, LEDGER_ITEM_INCOME, CATEGORY_INCOME_RACKET));
  ledger.m_daysUntilPayDay = 2;
  ledger.m_uiAchievementFlags = 0x5;
  const std::uint32_t size = ledger.PersistableGetSize(MoneyLedger::kPersistKey);
  // The header takes 36 bytes and each line in use 12, so 60 lines make 756 bytes.
  ASSERT_EQ(size, 36u + 12u * 60u);
  std::vector<std::uint8_t> record(size);
  ledger.PersistableStore(MoneyLedger::kPersistKey, record.data(), size);

  MoneyLedger restored(3);
  PXD::CEventId done;
  // A record of the wrong size keeps the lines but takes the header.
  ASSERT_TRUE(restored.AddItem(1, 5, NEIGHBORHOOD_NONE, LEDGER_ITEM_EXPENSE, CATEGORY_EXPENSE_POLICE));
  // The header still announces 60 lines, but the 744 bytes left hold 59, so the cash is taken and
  // the line added above survives.
  EXPECT_TRUE(restored.PersistableRestore(MoneyLedger::kPersistKey, record.data(), size - 12, done));
  EXPECT_EQ(restored.GetMoney(), 4560);
  EXPECT_EQ(restored.GetNumberUsedLedgers(), 1u);
  EXPECT_TRUE(restored.PersistableRestore(MoneyLedger::kPersistKey, record.data(), size, done));
  // The restored lines replace the old one and fill the array exactly, so the next AddItem has to
  // grow it to 61.
  EXPECT_EQ(restored.m_Ledger.Size(), 60u) << "no free slot";
  EXPECT_EQ(restored.GetNumberUsedLedgers(), 60u);
  EXPECT_EQ(restored.m_daysUntilPayDay, 2u);
  EXPECT_EQ(restored.m_uiAchievementFlags, 0x5u);
  // Name 159 is the last line stored, i = 59, with an amount of 10 x 59 = 590.
  EXPECT_EQ(restored.FindItem(159, CATEGORY_INCOME_RACKET)->m_amount, 590u);
  ASSERT_TRUE(restored.AddItem(7, 5, NEIGHBORHOOD_NONE, LEDGER_ITEM_EXPENSE, CATEGORY_EXPENSE_POLICE));
  EXPECT_EQ(restored.m_Ledger.Size(), 61u);
  // A line count whose size wraps 32 bits (36 + 12 x 0x15555556 is 44 in
  // 32 bits) does not fit 44 bytes: the header is taken, the lines stay.
  std::vector<std::uint8_t> wraps(record.begin(), record.begin() + 44);
  // Bytes 4 to 7 hold the line count, high byte first. A size check done in 32 bits would accept
  // this record and then read some 358 million lines from 44 bytes.
  wraps[4] = 0x15, wraps[5] = 0x55, wraps[6] = 0x55, wraps[7] = 0x56;
  EXPECT_TRUE(restored.PersistableRestore(MoneyLedger::kPersistKey, wraps.data(), 44, done));
  EXPECT_EQ(restored.GetNumberUsedLedgers(), 61u);
  // A short record takes only the cash; no record resets.
  EXPECT_TRUE(restored.PersistableRestore(MoneyLedger::kPersistKey, record.data(), 8, done));
  EXPECT_EQ(restored.GetNumberUsedLedgers(), 61u);
  EXPECT_TRUE(restored.PersistableRestore(MoneyLedger::kPersistKey, nullptr, 0, done));
  EXPECT_EQ(restored.GetMoney(), 0);
  EXPECT_EQ(restored.GetNumberUsedLedgers(), 0u);
  EXPECT_EQ(restored.m_daysUntilPayDay, 2u) << "the payday counter stays";
}

}  // namespace
