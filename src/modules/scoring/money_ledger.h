#pragma once
// The player's cash in whole dollars. Weekly income, expenses and the payday
// countdown come with the economy; the balance is kept now.
#include <cstdint>

#include "foundation/singleton.h"

namespace TULM::Modules {

class MoneyLedger : public Singleton<MoneyLedger> {
 public:
  explicit MoneyLedger(unsigned int) {}
  ~MoneyLedger() override = default;

  int GetMoney() const { return m_money; }
  // Amounts saturate at the ends of the int range instead of wrapping.
  void AddMoney(int amount) { m_money = Clamp(static_cast<std::int64_t>(m_money) + amount); }
  void RemoveMoney(int amount) { m_money = Clamp(static_cast<std::int64_t>(m_money) - amount); }
  void SetMoney(int amount) { m_money = amount; }
  // To a multiple of 5, truncated toward zero (-12 gives -10).
  static int RoundToHighest(int amount) { return amount - amount % 5; }
  // Multipliers of business and racket income.
  float m_businessIncomeTuner = 1.0f;
  float m_racketIncomeTuner = 1.0f;

  // Totals since the start of the game; the economy keeps none yet.
  struct MoneyHistory {
    int totalEarned = 0;
    int totalSpent = 0;
    int totalTributesPaid = 0;
    int totalExtortionIncome = 0;
    int totalRacketIncome = 0;
  };
  const MoneyHistory& GetMoneyHistory() const { return m_history; }
  // The week's take over all categories and the tribute owed.
  int GetWeekly() const { return 0; }
  int GetTribute() const { return 0; }

 private:
  static int Clamp(std::int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
  }

  int m_money = 0;
  MoneyHistory m_history;
};

}  // namespace TULM::Modules
