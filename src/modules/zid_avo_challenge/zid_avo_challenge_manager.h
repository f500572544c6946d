#pragma once
// Registry of challenges, their category tree and the active challenge; none
// is placed yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

// A challenge; until challenges run it records that its timer started.
class ZidAvoChallenge {
 public:
  void StartTimer() { ++m_timerStarts; }
  // Challenges come with their module; ending one is recorded.
  void EndChallenge() { ++m_ends; }
  int m_timerStarts = 0;
  int m_ends = 0;
};

class ZidAvoChallengeManager : public Singleton<ZidAvoChallengeManager> {
 public:
  ZidAvoChallengeManager() = default;
  ~ZidAvoChallengeManager() override = default;

  // The active challenge, or null; none is placed yet, so it is whatever
  // was set.
  ZidAvoChallenge* GetActiveChallenge() const { return m_pActiveChallenge; }
  void SetActiveChallenge(ZidAvoChallenge* challenge) { m_pActiveChallenge = challenge; }

 private:
  ZidAvoChallenge* m_pActiveChallenge = nullptr;
};

}  // namespace TULM::Modules
