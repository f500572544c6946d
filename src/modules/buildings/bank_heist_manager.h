#pragma once
// Bank heists; no bank exists yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class BankHeistManager : public Singleton<BankHeistManager> {
 public:
  BankHeistManager() = default;
  ~BankHeistManager() override = default;
};

}  // namespace TULM::Modules
