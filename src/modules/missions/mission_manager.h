#pragma once
// Registry of missions and the active checkpoint mission; none is placed yet.
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

// A mission of checkpoints; failing and quitting are its own business.
class CheckpointMission {
 public:
  virtual ~CheckpointMission() = default;
  bool IsFailPending() const { return m_bFailPending; }
  virtual bool IsQuitting() const { return false; }

 protected:
  bool m_bFailPending = false;
};

class MissionManager : public Singleton<MissionManager> {
 public:
  MissionManager(unsigned int, KZ::Allocator::IAllocator*, unsigned int) {}
  ~MissionManager() override = default;

  // The active checkpoint mission, or null (none runs yet).
  CheckpointMission* GetActiveCheckpointMission() const { return nullptr; }
};

}  // namespace TULM::Modules
