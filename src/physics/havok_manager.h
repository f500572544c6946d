#pragma once
// The singleton that owns the physics world of a level. Opened by the level
// services at level start, closed at level end; other code reaches the world
// through mp_World. The world is created with the game's gravity and the
// game's collision filter; stepping it each frame arrives with the physics
// layer's frame work.
#include <cstdint>

#include "foundation/singleton.h"
#include "physics/collision_filter.h"

namespace TULM::Havok {

class HavokManager : public Singleton<HavokManager> {
 public:
  // Flag bits.
  static constexpr std::int32_t kFlagMessagesLinked = 0x1;
  static constexpr std::int32_t kFlagBlendFrameTime = 0x2;
  static constexpr float kInitialSimFrameTime = 0.03f;
  static constexpr float kSimTimeBlend = 0.85f;

  // `blendFrameTime`: whether the step follows the frame time (flag 0x2).
  explicit HavokManager(bool blendFrameTime);
  ~HavokManager() override;
  HavokManager(const HavokManager&) = delete;
  HavokManager& operator=(const HavokManager&) = delete;

  // Prepares the per-frame step.
  void InitTick();

  hkWorld* mp_World = nullptr;
  CollisionFilter* mp_CollisionFilter = nullptr;
  std::int32_t m_HavokManagerFlags = 0;
  float m_SimFrameTime = kInitialSimFrameTime;
  float m_SimTimeBlend = kSimTimeBlend;
};

// Makes the manager and its world; the instance, or null when it could not
// be allocated. An open manager is returned as it is.
HavokManager* HavokManager_Open(bool blendFrameTime);
// Deletes the manager and its world when one exists.
void HavokManager_Close();

}  // namespace TULM::Havok
