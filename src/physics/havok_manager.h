#pragma once
// The singleton that owns the physics world of a level. Opened by the level
// services at level start, closed at level end; other code reaches the world
// through mp_World and the filter through mp_CollisionFilter. While its
// messages are linked it blends the step on the running tick (0xB000) and
// steps the world once on the running post-tick (0xF000), ahead of the
// ordinary post-tick handlers.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "physics/collision_filter.h"

class hkThreadMemory;

namespace TULM::Havok {

class HavokResource;

// Wakes the bodies around a movable body that leaves the world, so what
// rested on or against it falls.
class ActivateBodiesListener : public hkEntityListener {
 public:
  explicit ActivateBodiesListener(hkWorld* world) : m_world(world) {}
  void entityRemovedCallback(hkEntity* entity) override;

  hkWorld* m_world;
};

class HavokManager : public PXD::CEventHandler, public Singleton<HavokManager> {
 public:
  // Flag bits.
  static constexpr std::int32_t kFlagMessagesLinked = 0x1;
  static constexpr std::int32_t kFlagBlendFrameTime = 0x2;
  static constexpr float kInitialSimFrameTime = 0.03f;
  static constexpr float kSimTimeBlend = 0.85f;
  static constexpr std::uint16_t kRunningTickPriority = 0xB000;
  static constexpr std::uint16_t kRunningPostTickPriority = 0xF000;
  static constexpr float kBroadPhaseWorldSize = 20000.0f;
  // The solver's scratch area, reserved once from the kit's thread memory.
  static constexpr int kStackBufferSize = 65536;

  // `blendFrameTime`: whether the step follows the frame time (flag 0x2).
  // Starts the kit over the heap's kit memory, makes the world with the
  // game's filter and layer table and links the messages.
  explicit HavokManager(bool blendFrameTime);
  ~HavokManager() override;
  HavokManager(const HavokManager&) = delete;
  HavokManager& operator=(const HavokManager&) = delete;

  // Same as EnableAllPhysics.
  void InitTick();
  // Links the messages unless they are linked.
  void EnableAllPhysics();
  // Unlinks them: the world keeps its bodies but is neither stepped nor is
  // the frame time blended until enabled again.
  void DisableAllPhysics();

  void HandleEvents(PXD::CMsg& msg) override;

  // The force that cancels gravity on `body` over the step: zero outside a
  // world; -mass x gravity for a body without contact constraints; for a
  // constrained one, the force that replays the solver's sub-stepped
  // velocity integration so that the body keeps its height.
  void CalculateAntiGravityForce(hkVector4& force, const hkRigidBody* body, const hkStepInfo& step) const;

  // Debug drawing hooks without content.
  void Render() {}
  void RenderWorld() {}

  hkThreadMemory* mp_ThreadMemory = nullptr;
  char* mp_StackBuffer = nullptr;
  hkWorld* mp_World = nullptr;
  CollisionFilter* mp_CollisionFilter = nullptr;
  // The physics resource handler, owned.
  HavokResource* mp_ResourceHandler = nullptr;
  ActivateBodiesListener* m_activateBodiesListener = nullptr;
  std::int32_t m_HavokManagerFlags = 0;
  float m_SimFrameTime = kInitialSimFrameTime;
  float m_SimTimeBlend = kSimTimeBlend;
  // World steps taken since the manager opened, for the run's report.
  std::uint32_t m_numSteps = 0;

 private:
  void RegisterEventListeners();
  void DeregisterEventListeners();
  void OpenHavok();
  void InitHavokBaseSystem();
  void CreateWorld();
  void CloseHavok();
  // Whether this manager started the kit (and so ends it).
  bool m_kitStarted = false;
};

// Makes the manager and its world; the instance, or null when it could not
// be allocated. An open manager is returned as it is.
HavokManager* HavokManager_Open(bool blendFrameTime);
// Deletes the manager and its world when one exists.
void HavokManager_Close();

// The game's layer table of a new world: every pair of layers 1 to 31
// disabled (layer 0 meets all), then the game's pairs enabled both ways.
void FillLayerMatrix(CollisionFilter& filter);

}  // namespace TULM::Havok
