#pragma once
// What the action button would do here and now. The machine runs beside the
// logical machine's other children and writes the player's actionable
// record. While searching, a box phantom around the player collects the
// objects near him and the next frame examines them (characters, cars,
// items, doors, save spots, phones, plant spots, safehouses, generic spots
// and disposable objects; the frames are spread four ways by the render
// frame count), the third frame drops the characters and items no longer
// seen from its near lists and refreshes the interest points, the last
// keeps the targetable destructibles close by registered as targets, and
// the tagged-surface actions come from the environment cache every frame.
// Entering "disabled" (while the logical machine allows no search, as when
// driving) clears the nearby-entity actions; there only the rail-shooting
// seats of the crew's car are offered. It also keeps the character whose
// passive pressure meter the HUD shows: the nearest that wants one, or one
// the HUD gives for some seconds of simulation time after a face-to-face.
#include <cstdint>
#include <vector>

#include "foundation/safe_ptr.h"
#include "modules/player/player_sm.h"
#include "physics/collision_filter.h"

class hkAabbPhantom;

namespace TULM::Framework {
class Entity;
}
namespace TULM::Vehicles {
class WhiteboxCar;
}

namespace TULM::Modules {

class CSAPhone;
class CSAPlant;
class Destructible;
class Door;
class GenericCSA;
class Item;
class NPC;
class SafeHouse;
class SaveGame;
struct VehicleLocator;

// A character or item of the near lists, and whether this pass saw it.
struct NPCValidityPair {
  SafePtr<NPC> m_pNpc;
  bool m_bIsValid = false;
};
struct ItemValidityPair {
  SafePtr<Item> m_pItem;
  bool m_bIsValid = false;
};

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
  void CollectSpotPhantoms();
  void ExamineCollidables();
  // The nearby-entity actions chosen afresh from these entities (the
  // collected ones, for ExamineCollidables).
  void ExamineEntities(const std::vector<SafePtr<Framework::Entity>>& entities);
  // The nearby-entity actions and the objects they found, cleared (the
  // disposable item and generic spot keep their pointers).
  void ClearActionables();
  bool IsActionableDoor(const Door& door) const;
  bool IsActionableSaveGame(const SaveGame& saveGame) const;
  bool IsActionableCSAPhone(const CSAPhone& phone) const;
  bool IsActionableCSAPlant(const CSAPlant* plant) const;
  bool IsActionableSafeHouse(const SafeHouse* safeHouse) const;
  bool IsActionableGenericCSA(const GenericCSA* csa) const;
  // ACTION_VEHICLE, ACTION_VEHICLE_HIJACK or ACTION_NONE.
  PlayerActions IsActionableVehicle(Vehicles::WhiteboxCar* car) const;
  bool IsVehicleAccessible(Vehicles::WhiteboxCar& car, const VehicleLocator& door, float dist, float angle) const;
  bool IsBombableVehicle(Vehicles::WhiteboxCar* car) const;
  // The near lists: a character seen in the pass (in the large radius, and
  // within its own broadcast radius), an item seen.
  void HandleNPC(NPC& npc);
  void HandleCloserNPC(NPC& npc, float distSq);
  void HandleItem(Item& item);
  // Drops what this pass did not see, then refreshes the interest points.
  void UpdateNearbyInterestPoints();
  void ClearOldNPCs();
  void ClearOldItems();
  // The face-to-face target: the passive meter's character, else the one
  // within 1.75 m most nearly ahead.
  NPC* FindBestF2FNPC(const Framework::Entity* exclude1, const Framework::Entity* exclude2) const;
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
  // Forgets the character at once (its dialog changed): out of both near
  // lists with their exit notices, and off the passive meter.
  void RemoveFromNPCLists(NPC* npc);
  const std::vector<NPCValidityPair>& GetNPCs() const { return m_NPCs; }
  const std::vector<NPCValidityPair>& GetCloserNPCs() const { return m_CloserNPCs; }
  const std::vector<ItemValidityPair>& GetNearbyItems() const { return m_NearbyItems; }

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
  std::vector<NPCValidityPair> m_NPCs;
  std::vector<NPCValidityPair> m_CloserNPCs;
  std::vector<ItemValidityPair> m_NearbyItems;
  bool m_interestPointUpdateNeeded = false;
  bool m_destructiblesDisabled = false;
  Havok::DetailedFilterInfo m_detailedFilterInfo;
  // The record's actions and prompt as last reported on the player's channel.
  void ReportActions();
  std::uint32_t m_reportedActions = 0;
  int m_reportedPrompt = 0;
  bool m_reportedWindow = false;
};
StateMachineSys::StateMachine* S_PlayerActionableTargetSM_FactoryFn(std::uint32_t tableId,
                                                                    StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
