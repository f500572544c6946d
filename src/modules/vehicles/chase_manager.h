#pragma once
// The chases between the player and the police or gangs. No chase runs yet:
// ending one does nothing but count the request, no chase hands out an
// offset slot, and none is scripted.
#include "foundation/guid.h"
#include "foundation/singleton.h"

namespace TULM::Vehicles {
class WhiteboxCar;
}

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

  // A free slot of the chase's offset table for the car: its offset and
  // flavour (0 plain, 1 cutoff, 2 ram). No slot without a chase.
  bool AcquireChaseOffset(Vehicles::WhiteboxCar*, float&, float&, int&) { return false; }
  void ReleaseChaseOffset(Vehicles::WhiteboxCar*) {}
  bool IsScriptedChase() const { return m_scriptedChase; }
  void SetPlayerInPoliceChaseCar(bool on) { m_playerInPoliceChaseCar = on; }
  // The graph the occupants of chase cars walk on once out.
  Common::guid128_t GetOccupantGraph() const { return m_occupantGraph; }
  bool m_scriptedChase = false;
  bool m_playerInPoliceChaseCar = false;
  Common::guid128_t m_occupantGraph{Common::kClear};
};

}  // namespace TULM::Modules
