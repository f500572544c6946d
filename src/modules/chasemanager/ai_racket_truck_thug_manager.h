#pragma once
// Keeps the last five guards racket trucks let out and removes them once
// they are far away (or long out) and out of view; dead ones are only
// forgotten. While it tracks any, no other truck lets its guards out.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"

namespace TULM::Modules {
class NPC;
}

namespace TULM::Vehicles {

struct ThugSpawnTime {
  SafePtr<Modules::NPC> pThug;
  std::uint32_t SpawnTime = 0;
};

class AIRacketTruckThugManager : public Singleton<AIRacketTruckThugManager> {
 public:
  static constexpr std::uint32_t kMaxThugs = 5;
  // Checks are this far apart (milliseconds of simulation time).
  static constexpr std::uint32_t kCheckIntervalMs = 990;
  // An out-of-view guard farther than this from the camera, or tracked
  // longer than this, is removed.
  static constexpr float kRemoveDistance = 175.0f;
  static constexpr std::uint32_t kMaxTrackedMs = 600000;

  AIRacketTruckThugManager() = default;
  ~AIRacketTruckThugManager() override = default;
  AIRacketTruckThugManager(const AIRacketTruckThugManager&) = delete;
  AIRacketTruckThugManager& operator=(const AIRacketTruckThugManager&) = delete;

  // Tracks the guard from now; with all five taken the fifth is replaced.
  void Add(Modules::NPC* npc);
  void AIRacketTruckThugManagerTick();
  // The base services' slot: ticks the level's manager when there is one.
  static void Tick();
  std::uint32_t GetCount() const { return m_count; }
  const ThugSpawnTime& GetEntry(std::uint32_t i) const { return m_thugList[i]; }

 private:
  void Drop(std::uint32_t i);

  ThugSpawnTime m_thugList[kMaxThugs];
  std::uint32_t m_count = 0;
  std::uint32_t m_lastThugListChecTime = 0;
};

}  // namespace TULM::Vehicles
