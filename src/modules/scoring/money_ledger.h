#pragma once
// The player's cash, weekly income and expenses and the payday countdown;
// nothing is booked yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class MoneyLedger : public Singleton<MoneyLedger> {
 public:
  explicit MoneyLedger(unsigned int) {}
  ~MoneyLedger() override = default;
};

}  // namespace TULM::Modules
