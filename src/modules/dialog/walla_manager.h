#pragma once
// The crowd-murmur pools; none plays yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class WallaManager : public Singleton<WallaManager> {
 public:
  WallaManager() = default;
  ~WallaManager() override = default;
  WallaManager(const WallaManager&) = delete;
  WallaManager& operator=(const WallaManager&) = delete;
};

}  // namespace TULM::Modules
