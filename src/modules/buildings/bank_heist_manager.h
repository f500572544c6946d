#pragma once
// Bank heists; no bank exists yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class BankHeistManager : public Singleton<BankHeistManager> {
 public:
  BankHeistManager() = default;
  ~BankHeistManager() override = default;

  // Bits of m_bankHeistFlags.
  static constexpr std::uint32_t kBankHeistRunning = 0x1;
  static constexpr std::uint32_t kTruckHeistRunning = 0x4;
  // No heist runs yet; the bits are set by whoever starts one.
  std::uint32_t m_bankHeistFlags = 0;
};

}  // namespace TULM::Modules
