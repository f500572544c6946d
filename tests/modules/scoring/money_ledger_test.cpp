// The ledger's rounding of amounts to whole fives, toward zero on both
// sides, and a balance that may go below zero.
#include "modules/scoring/money_ledger.h"

#include <gtest/gtest.h>

namespace {

using TULM::Modules::MoneyLedger;

TEST(MoneyLedgerRounding, AmountsTruncateTowardZeroToAMultipleOfFive) {
  struct Case {
    int amount, rounded;
  };
  for (const Case c : {Case{0, 0}, Case{4, 0}, Case{5, 5}, Case{12, 10}, Case{-12, -10}, Case{-5, -5}, Case{-4, 0},
                       Case{INT32_MAX, 2147483645}, Case{INT32_MIN, -2147483645}})
    EXPECT_EQ(MoneyLedger::RoundToHighest(c.amount), c.rounded) << c.amount;
}

TEST(MoneyLedgerRounding, RemovingMoreThanIsHeldGoesNegativeAndTunersStartAtOne) {
  MoneyLedger ledger(0);
  ledger.AddMoney(20);
  ledger.RemoveMoney(35);
  EXPECT_EQ(ledger.GetMoney(), -15);
  EXPECT_EQ(ledger.m_businessIncomeTuner, 1.0f);
  EXPECT_EQ(ledger.m_racketIncomeTuner, 1.0f);
}

}  // namespace
