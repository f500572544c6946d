#pragma once
// Registry of challenges, their category tree and the active challenge; none
// is placed yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class ZidAvoChallengeManager : public Singleton<ZidAvoChallengeManager> {
 public:
  ZidAvoChallengeManager() = default;
  ~ZidAvoChallengeManager() override = default;
};

}  // namespace TULM::Modules
