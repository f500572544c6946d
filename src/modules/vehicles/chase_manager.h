#pragma once
// The chases between the player and the police or gangs. The offset slots
// around the player are handed out here; starting and timing a chase come
// with the placed manager, so no chase is scripted and ending one only
// counts the request.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"

namespace TULM::Vehicles {
class WhiteboxCar;
}

namespace TULM::Modules {

// One place around the chase's target: sideways and forward offsets and the
// car that holds it.
struct ChaseOffsetInfo_t {
  float m_ChaseOffsetX = 0.0f;
  float m_ChaseOffsetZ = 0.0f;
  SafePtr<Vehicles::WhiteboxCar> m_ChaseOffsetVehicle;
};

// The flavour of each slot: 0 plain follow, 1 cutoff, 2 ram.
inline constexpr int flavorsPerOffsetIndexTable[9] = {0, 2, 0, 1, 0, 2, 0, 1, 0};
inline constexpr int kNumChaseOffsets = 9;

// The slot a car moves to, given which slots are taken: `held` is the car's
// slot (-1 none), `carOnRight` whether it lies on the right of the target,
// `takeCutoff` whether a car leaving slot 0 or 4 skips the ram slot. -1 when
// no slot is found; a car that held one then keeps it.
int NextChaseOffsetSlot(int held, const bool (&taken)[kNumChaseOffsets], bool carOnRight, bool takeCutoff);

class ChaseManager : public Singleton<ChaseManager> {
 public:
  // Bits of `m_chaseConfigFlags`.
  static constexpr std::uint32_t kSuppressCutoffChasers = 0x2;

  ChaseManager() = default;
  ~ChaseManager() override = default;
  ChaseManager(const ChaseManager&) = delete;
  ChaseManager& operator=(const ChaseManager&) = delete;

  // Ends the running chase.
  void ForceEndChase(bool, bool) { ++m_numForcedEnds; }
  int m_numForcedEnds = 0;

  // Moves the car to its next slot around the player: its offsets and
  // flavour (0 plain, 1 cutoff, 2 ram). False when the car held no slot and
  // none is free.
  bool AcquireChaseOffset(Vehicles::WhiteboxCar* car, float& x, float& z, int& flavor);
  void ReleaseChaseOffset(Vehicles::WhiteboxCar* car);
  // The slot the car holds, -1 none.
  int FindChaseOffset(const Vehicles::WhiteboxCar* car) const;
  bool IsScriptedChase() const { return m_scriptedChase; }
  void SetPlayerInPoliceChaseCar(bool on) { m_playerInPoliceChaseCar = on; }
  // The graph the occupants of chase cars walk on once out.
  Common::guid128_t GetOccupantGraph() const { return m_occupantGraph; }
  bool m_scriptedChase = false;
  bool m_playerInPoliceChaseCar = false;
  Common::guid128_t m_occupantGraph{Common::kClear};

  ChaseOffsetInfo_t m_ChaseOffsetInfo[kNumChaseOffsets];
  float m_chanceToAttemptCutoff = 0.0f;
  std::uint32_t m_chaseConfigFlags = 0;
};

}  // namespace TULM::Modules
