#pragma once
// What the action button would do here and now. The machine runs beside the
// logical machine's other children and writes the player's actionable
// record. While searching, a box phantom around the player collects the
// objects near him and the next frame examines them (the frames are spread
// four ways by the render frame count; the save spots, doors and disposable
// objects are the kinds examined so far), the last frame of the four keeps
// the targetable destructibles close by registered as targets, and the
// tagged-surface actions come from the environment cache every frame. Entering "disabled" (while the logical
// machine allows no search, as when driving) clears the nearby-entity
// actions. It also keeps
// the character whose pressure meter the HUD shows for a while after a
// face-to-face (the HUD asks for it every frame): until the given seconds of
// simulation time have passed.
#include <cstdint>
#include <vector>

#include "foundation/safe_ptr.h"
#include "modules/player/player_sm.h"
#include "physics/collision_filter.h"

class hkAabbPhantom;

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class Destructible;
class Door;
class NPC;
class SaveGame;

class PlayerActionableTargetSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xC4BC3CE7;
  enum : std::uint32_t {
    kTestSearchOff = 15,
    kTestSearchOn = 16,
  };
  enum : std::uint32_t {
    kMsgSearch = 39,
    kMsgDisable = 40,
    kMsgVehicle = 41,
  };
  // Bit of the logical record's behaviours that allows the search.
  static constexpr std::uint32_t kLogicalSearch = 0x08;
  // Bits of the lower-body and face-to-face records' behaviours.
  static constexpr std::uint32_t kLowerWallCover = 0x02;
  static constexpr std::uint32_t kLowerHoldThrow = 0x04;
  static constexpr std::uint32_t kLowerSlam = 0x40;
  static constexpr std::uint32_t kLowerVault = 0x80;
  static constexpr std::uint32_t kF2FContextMoves = 0x02;
  // Behaviour flags read: holding a character over a ledge; locked on.
  static constexpr int kBehaviorHoldOverLedge = 75;
  static constexpr int kBehaviorLockedOn = 8;

  // Room kept for the collected objects and the destructibles targeted.
  static constexpr std::size_t kCollectedCapacity = 512;
  static constexpr std::size_t kDestructiblesCapacity = 256;
  // A targetable destructible nearer than this (squared metres) is a target.
  static constexpr float kDestructibleTargetDistanceSq = 6.0f;

  PlayerActionableTargetSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerActionableTargetSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  static void BuildStateMachine();

  // The phantom moved to the player, then this frame's share of the
  // nearby-entity search, or none while control is off or shutting down.
  void UpdateActionablePhantom();
  void SetActionables();
  void CollectCollidables();
  void ExamineCollidables();
  // The nearby-entity actions chosen afresh from these entities (the
  // collected ones, for ExamineCollidables).
  void ExamineEntities(const std::vector<SafePtr<Framework::Entity>>& entities);
  // The nearby-entity actions and the objects they found, cleared (the
  // disposable item and generic spot keep their pointers).
  void ClearActionables();
  bool IsActionableDoor(const Door& door) const;
  bool IsActionableSaveGame(const SaveGame& saveGame) const;
  // A disposable object the player could pick up: stick at rest, hands
  // free, in reach and view at his height, nothing between him and where
  // he would grab it.
  bool IsActionableDisposableItem(const Destructible& destructible) const;
  // The targetable destructibles close by keep one target reference each
  // between passes; one that left is deregistered in the pass after.
  void UpdateDestructibleTargeting();
  void HandleDestructible(Destructible& destructible);
  void ClearOldDestructibles();
  void UpdateTaggedSurfaceActionableCache();
  void UpdateVehicleActionables();

  NPC* GetPassivePressureMeterNPC() const;
  void SetTemporaryPassivePressureMeter(NPC* npc, float seconds);
  float GetPassivePressureMeterTime() const { return m_passivePressureMeterTime; }
  // Takes the passive meter off the NPC when it shows that NPC's.
  void RemovePassivePressureMeter(NPC* npc);
  // Forgets the NPC as an actionable target: of what the machine keeps, the
  // passive meter is the NPC's.
  void RemoveFromNPCLists(NPC* npc) { RemovePassivePressureMeter(npc); }

  const hkAabbPhantom* GetActionablePhantom() const { return m_pActionablePhantom; }
  const std::vector<SafePtr<Framework::Entity>>& GetCollectedEntities() const { return m_collectedEntities; }
  const std::vector<SafePtr<Destructible>>& GetNearbyDestructibles() const { return m_NearbyDestructibles; }

 private:
  hkAabbPhantom* m_pActionablePhantom = nullptr;
  SafePtr<NPC> m_passivePressureMeterNPC;
  float m_passivePressureMeterTime = 0.0f;
  std::uint32_t m_passivePressureMeterUntilMs = 0;
  std::vector<SafePtr<Framework::Entity>> m_collectedEntities;
  std::vector<SafePtr<Destructible>> m_NearbyDestructibles;
  bool m_destructiblesDisabled = false;
  Havok::DetailedFilterInfo m_detailedFilterInfo;
};
StateMachineSys::StateMachine* S_PlayerActionableTargetSM_FactoryFn(std::uint32_t tableId,
                                                                    StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
