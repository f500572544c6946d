#pragma once
// The chases between the player and the police or gangs. No chase runs yet:
// ending one does nothing but count the request.
#include "foundation/singleton.h"

namespace TULM::Modules {

class ChaseManager : public Singleton<ChaseManager> {
 public:
  ChaseManager() = default;
  ~ChaseManager() override = default;
  ChaseManager(const ChaseManager&) = delete;
  ChaseManager& operator=(const ChaseManager&) = delete;

  // Ends the running chase.
  void ForceEndChase(bool, bool) { ++m_numForcedEnds; }
  int m_numForcedEnds = 0;
};

}  // namespace TULM::Modules
