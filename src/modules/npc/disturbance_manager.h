#pragma once
// A level-wide pool of at most 10 shared, reference-counted disturbances
// (noises and events worth investigating): knowledges that hear the same
// event hold the same record.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/singleton.h"
#include "foundation/static_array.h"
#include "framework/core/memory/fast_pool.h"
#include "navigation/graph.h"

namespace TULM::Modules {

struct Disturbance {
  enum Type : std::int32_t {
    NONE = 0,
    LOW_PRIORITY_DISTURBANCE_BEGIN = 1,
    MOVEMENT_SOUND = 2,
    GENERIC_SOUND = 3,
    GUN = 4,
    OBJECT = 5,
    TOUCH = 6,
    LOW_PRIORITY_DISTURBANCE_END = 7,
    HIGH_PRIORITY_DISTURBANCE_BEGIN = 8,
    ALERT = 9,
    CORPSE = 10,
    GUNSHOT_SOUND = 11,
    IMPACT_SOUND = 12,
    HIGH_PRIORITY_DISTURBANCE_END = 13,
  };

  ZwV3d m_position{0.0f, 0.0f, 0.0f};
  Type m_type = NONE;
  float m_time = 0.0f;
  float m_alertValue = 0.0f;
  std::uint32_t m_refCount = 0;
  Framework::Navigation::Graph::NodeHandle m_nearestPathingNode;
  std::uint32_t m_searchNodesHandled = 0;
  std::uint32_t m_disturbanceFlags = 0;
};

class DisturbanceManager : public Singleton<DisturbanceManager> {
 public:
  static constexpr unsigned int kMaxDisturbances = 10;

  DisturbanceManager();
  ~DisturbanceManager() override;
  DisturbanceManager(const DisturbanceManager&) = delete;
  DisturbanceManager& operator=(const DisturbanceManager&) = delete;

  // The live one of this type and time at this position, else a new one;
  // null with 10 alive.
  Disturbance* GetDisturbance(Disturbance::Type type, const ZwV3d& pos, float time, float alertValue);
  void IncrementRefCount(Disturbance* d);
  // The last holder's call frees it.
  void DecrementRefCount(Disturbance* d);
  unsigned int GetNumDisturbances() const { return m_disturbanceArr.m_size; }

 private:
  alignas(Disturbance) unsigned char m_disturbancePoolMem[kMaxDisturbances * sizeof(Disturbance)];
  Framework::FastPool m_disturbanceAllocator;
  StaticArray<Disturbance*, kMaxDisturbances> m_disturbanceArr;
};

}  // namespace TULM::Modules
