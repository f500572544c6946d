#pragma once
// The per-player records that the player's state machines share: one of each
// lives in the Player, and every machine of its tree reaches them through the
// machine base.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "modules/player/contextmovement/wall_cover_start_data.h"

namespace TULM::Vehicles {
class WhiteboxCar;
}

namespace TULM::Modules {

struct PlayerLowerBodyInfo {
  std::uint32_t m_enabledBehaviors = 0x1FF;
};

struct PlayerGroundMovementInfo {
  std::uint32_t m_enabledBehaviors = 1;
};

struct PlayerF2FInfo {
  // Bit 0x10: crouching is allowed (together with logical bit 0x04).
  static constexpr std::uint32_t kBehaviorCrouch = 0x10;
  std::uint32_t m_enabledBehaviors = 0xFF;
};

struct PlayerUpperBodyInfo {
  // Behaviour bits.
  static constexpr std::uint32_t kUseItem = 0x01;
  static constexpr std::uint32_t kReload = 0x02;
  static constexpr std::uint32_t kSwitchItem = 0x04;
  static constexpr std::uint32_t kRevealItem = 0x08;
  static constexpr std::uint32_t kConcealItem = 0x10;
  static constexpr std::uint32_t kAll = 0x1F;
  struct Anims {};
  void Enable(std::uint32_t behaviors) { m_EnabledBehaviors |= behaviors; }
  void Disable(std::uint32_t behaviors) { m_EnabledBehaviors &= ~behaviors; }
  bool AreBehaviorsEnabled(std::uint32_t mask) const { return (m_EnabledBehaviors & mask) == mask; }
  void SetAnims(const Anims& anims) {
    m_Anims = anims;
    m_EnabledBehaviors = kAll;
  }
  std::uint32_t m_EnabledBehaviors = kAll;
  Anims m_Anims;
};

struct PlayerLogicalInfo {
  static constexpr int kNumExclusions = 8;
  static constexpr int kNumPressureKinds = 6;
  // Exclusion slots beside the six pressure kinds.
  static constexpr int kExclusionFatigue = 6;
  static constexpr int kExclusionFirearmCompensation = 7;

  // Logical behaviour bits.
  static constexpr std::uint32_t kBehaviorEngagement = 0x02;
  static constexpr std::uint32_t kBehaviorCrouch = 0x04;
  static constexpr std::uint32_t kBehaviorExclusionTimers = 0x10;
  static constexpr std::uint32_t kBehaviorFreeAim = 0x20;
  static constexpr std::uint32_t kBehaviorFacingTarget = 0x80;

  PlayerLogicalInfo() { Reset(); }
  // Everything but the pressure times.
  void Reset() {
    m_EnabledBehaviors = 0xFF;
    m_EngageTime = 0;
    m_LastSimTime = 0;
    m_FreeAimTimeoutEndTime = 0;
    for (int i = 0; i < kNumExclusions; ++i) {
      m_ExcludeTime[i] = 0.0f;
      m_ExcludeTimer[i] = 0.0f;
    }
    m_FatigueSprintTime = 0.0f;
    m_LastDestructiblePressureTime = -1.0f;
    m_CrouchStatusTimer = 0.0f;
  }
  void StartExclusionTimer(int i) {
    if (i >= 0 && i < kNumExclusions) m_ExcludeTimer[i] = m_ExcludeTime[i];
  }

  std::uint32_t m_EnabledBehaviors;
  std::uint32_t m_EngageTime;  // wall-clock ms of the last engagement, 0 = none
  std::uint32_t m_LastSimTime;
  std::uint32_t m_FreeAimTimeoutEndTime;  // simulation ms before which free aim may not start
  float m_ExcludeTime[kNumExclusions];
  float m_ExcludeTimer[kNumExclusions];
  float m_FatigueSprintTime;
  float m_PressureTime[kNumPressureKinds] = {};
  float m_LastDestructiblePressureTime;
  float m_CrouchStatusTimer;  // game seconds of the last crouch toggle
};

struct PlayerCameraInfo {
  std::uint32_t m_EnabledCameraBehaviors = 0xF;
  std::uint32_t m_CurrentCameraBehavior = 1;
  std::uint32_t m_DesiredCameraBehavior = 1;
};

// Actions the player can take on what he faces: the bit index in
// m_EnabledActions and the priority (lower wins).
enum PlayerActions : int {
  ACTION_NONE = 0,
  ACTION_BUYSAFEHOUSE = 1,
  ACTION_DOOR = 2,
  ACTION_BOMB_VEHICLE = 3,
  ACTION_VEHICLE = 4,
  ACTION_NECK_SNAP = 5,
  ACTION_LEDGE_THROW = 6,
  ACTION_SLAM_FORWARD = 7,
  ACTION_SLAM_LEFT = 8,
  ACTION_SLAM_RIGHT = 9,
  ACTION_HOLDTHROW = 10,
  ACTION_NPC = 11,
  ACTION_ELEVATOR = 12,
  ACTION_EXECUTION = 13,
  ACTION_VEHICLE_HIJACK = 14,
  ACTION_NPC_NO_DISPLAY = 15,
  ACTION_VAULT = 16,
  ACTION_CSAPHONE = 17,
  ACTION_WALLCOVER = 18,
  ACTION_SAVEGAME = 19,
  ACTION_GENERIC_CSA = 20,
  ACTION_CSAPLANT_BOMB = 21,
  ACTION_CSAPLANT_DYNAMITE = 22,
  ACTION_DISPOSABLE_ITEM = 23,
  ACTION_DOOR_LOCKED = 24,
  ACTION_ITEM = 25,
  ACTION_RAILSHOOT_RIGHT = 26,
  ACTION_RAILSHOOT_BOTH = 27,
  ACTION_MAX = 28,
};

class Destructible;
class Door;
class SaveGame;

class CSAPhone;
class CSAPlant;
class GenericCSA;
class SafeHouse;

// The start data of the context moves found by the actionable search.
enum VaultType : int { VAULT_NONE = 0, VAULT_OVER = 1 };

struct VaultStartData {
  VaultType m_vaultType = VAULT_NONE;
  ZwV3d m_contactPt{0.0f, 0.0f, 0.0f};
  ZwV3d m_contactNormal{0.0f, 0.0f, 0.0f};
  float m_distFromStartPt = 0.0f;
};

struct HoldThrowStartData {
  ZwV3d m_contactPt{0.0f, 0.0f, 0.0f};
  ZwV3d m_contactNormal{0.0f, 0.0f, 0.0f};
  float m_distFromStartPt = 0.0f;
  bool m_high = false;
  bool m_window = false;
};

struct SlamStartData {
  ZwV3d m_contactPt{0.0f, 0.0f, 0.0f};
  ZwV3d m_contactNormal{0.0f, 0.0f, 0.0f};
  float m_distFromStartPt = 0.0f;
  std::uint32_t m_dir = 0;  // 0 forward, 1 left, 2 right
};

// What the action button would do here and now: one bit per action, the
// objects chosen and the context moves' start data. The actionable-target
// machine writes it; the machines acting on the button and the prompt read
// it.
struct PlayerActionableInfo {
  // The actions the nearby objects offer, and those of the tagged surfaces.
  static constexpr std::uint32_t kKeepOnNearbyEntityReset = 0xF00507C1u;
  static constexpr std::uint32_t kKeepOnTaggedSurfaceReset = 0xFFFAF83Fu;

  // Whether bit `action` (0 to 31) of m_EnabledActions is set.
  bool IsHUDEnabled(int action) const {
    return action >= 0 && action < 32 && (m_EnabledActions & (1u << action)) != 0;
  }
  // Enabled and started by the generic action choice: 3, 5 to 10 and 13
  // are shown but started by their own machines.
  bool IsActionEnabled(int action) const {
    constexpr std::uint32_t kGenericChoice = 0xFFFFD817u;
    return IsHUDEnabled(action) && (kGenericChoice & (1u << action)) != 0;
  }
  // The action the HUD prompt shows: the lowest enabled one of 1 to 27, or
  // ACTION_NONE.
  PlayerActions GetPrioritizedHUD() const {
    for (int a = ACTION_BUYSAFEHOUSE; a < ACTION_MAX; ++a)
      if (IsHUDEnabled(a)) return static_cast<PlayerActions>(a);
    return ACTION_NONE;
  }
  // The one action the button may start: the lowest of 1 to 27 that the
  // generic choice starts, or ACTION_NONE.
  PlayerActions GetPrioritizedAction() const {
    for (int a = ACTION_BUYSAFEHOUSE; a < ACTION_MAX; ++a)
      if (IsActionEnabled(a)) return static_cast<PlayerActions>(a);
    return ACTION_NONE;
  }
  void EnableAction(PlayerActions action) { m_EnabledActions |= 1u << action; }
  void ResetNearbyEntityActionableCache() { m_EnabledActions &= kKeepOnNearbyEntityReset; }
  void ResetTaggedSurfaceActionableCache() { m_EnabledActions &= kKeepOnTaggedSurfaceReset; }

  // The objects chosen (null once gone); a setter with null clears.
  Vehicles::WhiteboxCar* GetActionableVehicle() const;
  void SetActionableVehicle(Vehicles::WhiteboxCar* car);
  Door* GetActionableDoor() const;
  void SetActionableDoor(Door* door);
  SaveGame* GetActionableSaveGame() const;
  void SetActionableSaveGame(SaveGame* saveGame);
  Destructible* GetActionableDisposableItem() const;
  void SetActionableDisposableItem(Destructible* item);
  CSAPhone* GetActionableCSAPhone() const;
  void SetActionableCSAPhone(CSAPhone* phone);
  CSAPlant* GetActionableCSAPlant() const;
  void SetActionableCSAPlant(CSAPlant* plant);
  SafeHouse* GetActionableSafeHouse() const;
  void SetActionableSafeHouse(SafeHouse* safeHouse);
  GenericCSA* GetActionableGenericCSA() const;
  void SetActionableGenericCSA(GenericCSA* csa);

  std::uint32_t m_EnabledActions = 0;
  VaultStartData m_cachedVaultStartData;
  WallCoverStartData m_cachedWallCoverStartData;
  HoldThrowStartData m_cachedHoldThrowStartData;
  SlamStartData m_cachedSlamForwardStartData;
  SlamStartData m_cachedSlamLeftStartData;
  SlamStartData m_cachedSlamRightStartData;
  SafePtr<Vehicles::WhiteboxCar> m_ActionableVehicle;
  SafePtr<Door> m_ActionableDoor;
  SafePtr<SaveGame> m_ActionableSaveGame;
  SafePtr<CSAPhone> m_ActionableCSAPhone;
  SafePtr<CSAPlant> m_ActionableCSAPlant;
  SafePtr<SafeHouse> m_ActionableSafeHouse;
  SafePtr<Destructible> m_ActionableDisposableItem;
  SafePtr<GenericCSA> m_ActionableGenericCSA;
};

}  // namespace TULM::Modules
