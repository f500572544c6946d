#pragma once
// Corpses left in the world, up to a maximum count. No corpse is made yet:
// a request is kept with the pose the character lies in, so that the body
// can take that pose once corpses arrive.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

enum CorpseFade : int { CORPSE_FADE_NONE = 0, CORPSE_FADE_NORMAL = 1, CORPSE_FADE_QUICK = 2 };

class CorpseManager : public Singleton<CorpseManager> {
 public:
  CorpseManager(int maxCorpses, KZ::Allocator::IAllocator* allocator)
      : m_maxCorpses(maxCorpses), m_pAllocator(allocator) {}
  ~CorpseManager() override = default;

  // The corpse that took the entity's place: none yet, so null. The pose
  // (a sentient's corpse pose, 0 for anything else) and the fade are kept.
  Framework::Entity* CreateCorpse(Framework::Entity& entity, CorpseFade fade, const Fulgor::VFXGUID* effect);

  int m_maxCorpses;
  KZ::Allocator::IAllocator* m_pAllocator;
  int m_numRequests = 0;
  std::int8_t m_lastPose = 0;
  CorpseFade m_lastFade = CORPSE_FADE_NONE;
};

// Creates the manager (unless one exists); deletes it.
void CorpseManager_Open(int maxCorpses, KZ::Allocator::IAllocator* allocator);
void CorpseManager_Close();

}  // namespace TULM::Modules
