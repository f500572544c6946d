#pragma once
// Breakable props placed in the world: furniture, bottles, crates, shop
// fittings, oil barrels, safes. A destructible has hit points and a damage
// mask, breaks from damage, from its break message, from being knocked over
// or thrown, tells its building and then goes in one of several ways; the
// player may carry and throw some of them. DamagedDestructible sends up to
// two messages as its health falls; RewardDestructible drops an item when
// broken and can be a building's reward safe. Main thread only.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"
#include "framework/core/event_id.h"
#include "framework/core/msg.h"

struct hkRootCdPoint;

namespace TULM::Havok {
class ProjectileListener;
}

namespace TULM::Modules {

class Building;

class Destructible : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("Destructible");
  static constexpr float DEFAULT_INITIAL_HEALTH = 100.0f;
  static constexpr std::uint32_t kHealthVariable = 0xA500BCBC;  // "Health"
  static constexpr std::uint32_t kThrowScoreEvent = 0x45AE1D81;
  // m_destructibleFlags.
  static constexpr std::uint32_t kFlagDeleteWhenDestroyed = 0x1;
  static constexpr std::uint32_t kFlagFadeWhenKnocked = 0x2;
  static constexpr std::uint32_t kFlagRegisteredTarget = 0x8;
  static constexpr std::uint32_t kFlagDropModel = 0x10;
  static constexpr std::uint32_t kFlagStartRecorded = 0x20;
  static constexpr std::uint32_t kFlagKnockedOver = 0x40;
  static constexpr std::uint32_t kFlagByCar = 0x80;
  static constexpr std::uint32_t kFlagDeletionRequested = 0x100;
  static constexpr std::uint32_t kFlagStartedTipped = 0x200;
  static constexpr std::uint32_t kFlagDisposable = 0x400;  // can be picked up
  static constexpr std::uint32_t kFlagReleased = 0x800;    // flying or dropped
  static constexpr std::uint32_t kFlagSpent = kFlagReleased;
  static constexpr std::uint32_t kFlagPickedUp = 0x1000;
  static constexpr std::uint32_t kFlagImpacted = 0x2000;
  static constexpr std::uint32_t kFlagCarriedFlipped = 0x4000;
  static constexpr std::uint32_t kFlagTargetable = 0x8000;  // no target type in the data
  static constexpr std::uint32_t kFlagTargeted = 0x10000;   // temporary target references
  static constexpr std::uint32_t kFlagDropped = 0x20000;
  static constexpr std::uint32_t kFlagTargetingCaret = 0x40000;
  static constexpr std::uint32_t kFlagDangerous = 0x80000;
  static constexpr std::uint32_t kFlagAttribute13Bit4 = 0x100000;
  static constexpr std::uint32_t kFlagDangerStarted = 0x200000;
  static constexpr std::uint32_t kFlagFadedOut = 0x400000;

  explicit Destructible(const PXD::CAttributePacket& packet);
  ~Destructible() override;
  Destructible(const Destructible&) = delete;
  Destructible& operator=(const Destructible&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new Destructible(packet); }
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void LinkTick() override;
  void UnLinkTick() override;
  bool IsDamageable() const override { return m_health > 0.0f; }
  float GetHealth() const override { return m_health; }
  float GetMaxHealth() const override { return m_initialHealth; }
  bool Touch(Framework::Entity* other, int kind, const hkRootCdPoint& contact) override;
  virtual void UpdateMetaModel(float healthPercent);

  // 0 without full health, else 100 x health / full, never below 0.
  float GetHealthPercentage() const;
  void TakeDamage(float amount, Framework::Entity* inflictor);
  Building* GetBuilding(bool lookUp);

  // One more taker of the object as a target: the first sets kFlagTargeted
  // and registers it with the targeting manager (0); later ones return 1.
  int TargetAddRef();
  // One taker fewer: at 0 kFlagTargeted is cleared (0, the targeting
  // manager drops it at its next batch deregistration); otherwise 1. No
  // count goes below 0.
  int TargetDecRef();
  int GetTargetRefCount() const { return m_targetRefCount; }
  void RegisterDestructibleAsTarget(std::int32_t type, float radius);
  // Out of the targets at once, whatever the count.
  void RemoveDestructibleAsTarget();

  // Where the player takes hold of it: its position moved by the hand
  // offset and raised by the grab height.
  ZwV3d GetGrabPosition() const;
  void SetPickedUp();
  // Let go at `pos` (only when picked up): it falls and breaks on what it
  // touches, but buildings ignore it and nobody hears it.
  void Drop(const ZwV3d& pos);
  bool Launch(const ZwV3d& pos, const ZwV3d& velocity);

  // Broken or whole again without effects, messages or rewards (the
  // buildings' reward safes).
  void SilentDestroy();
  void SilentRestore();
  bool IsSpent() const { return m_health <= 0.0f; }

  void SpawnVFX(const Common::guid128_t& id, Fulgor::VFXHandle* keep, Framework::Entity* attachTo);
  void Explode();
  void ProcessImpactDamage(Framework::Entity* other, const hkRootCdPoint& contact);
  void SendHearDamageStimulus();
  void WarnCombatNPCsOfDanger();
  // Its up axis more than 30 degrees from world up.
  bool IsToppledOver() const;
  void DestructibleTick();
  static void DestructibleTick(Framework::Base& base);

  static inline PXD::CEventId iMsgFadeOutDestructible;
  static inline PXD::CEventId iMsgBroadcastDestructibleDanger;
  static inline PXD::CEventId iMsgCombatDanger;
  static inline PXD::CEventId iMsgPostSpawnInitialize;

  std::uint32_t m_destructibleFlags = kFlagDeleteWhenDestroyed;
  PXD::CEventId m_breakDestructible;
  PXD::CEventId m_deathMessage;
  PXD::CEventId m_damagedMessage;
  float m_health = DEFAULT_INITIAL_HEALTH;
  float m_initialHealth = DEFAULT_INITIAL_HEALTH;
  float m_pressureMultiplier = 1.0f;
  float m_breakDamageAmount = 0.0f;
  std::uint32_t m_damageMask = 0xFFFFFFFFu;
  // The building it belongs to (command 10: the 32-bit sum of the id's
  // first two words); 0 = none.
  TULM::Common::guid32_t m_buildingGuid{0};
  SafePtr<Building> m_pDestructibleBuilding;
  float m_originalPosX = 0.0f;
  float m_originalPosZ = 0.0f;
  ZwV3d m_boundingSphereOffset{0.0f, 0.0f, 0.0f};
  float m_boundingSphereRadius = 0.0f;
  Havok::ProjectileListener* m_pCollisionListener = nullptr;
  Common::guid128_t m_explodeVFXGUID{0, 0, 0, 0};
  Common::guid128_t m_flyVFXGUID{0, 0, 0, 0};
  Fulgor::VFXHandle m_flyVFXHandle;
  float m_defaultThrowDistance = 10.0f;
  float m_initialSpeed = 20.0f;
  float m_impactDamage = 800.0f;
  float m_angVelMult = 6.0f;
  ZwV3d m_translationWhenHeld{0.0f, 0.0f, 0.0f};
  float m_targetingCaretOffsetY = 0.0f;
  std::int32_t m_targetType = 0;
  float m_targetRadius = -1.0f;
  // Extra height of the grab point above the hand offset.
  float m_grabHeight = 0.0f;

 protected:
  // The death actions of a step from intact to destroyed.
  void OnDestroyed(Framework::Entity* inflictor);

 private:
  void ReadDestructibleSection(const PXD::CAttributePacket& packet);
  // Gives the collision part its listener and the released prop's filter.
  void MakeFreeBody();
  int m_targetRefCount = 0;
  bool m_ticking = false;
};

class DamagedDestructible : public Destructible {
 public:
  static constexpr std::uint32_t kSectionId = 0x2FFC1FFD;
  explicit DamagedDestructible(const PXD::CAttributePacket& packet) : Destructible(packet) {}
  ~DamagedDestructible() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new DamagedDestructible(packet); }
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void UpdateMetaModel(float healthPercent) override;

  PXD::CEventId m_damageMsg01_message;
  std::int32_t m_damageMsg01_level = 0;
  PXD::CEventId m_damageMsg02_message;
  std::int32_t m_damageMsg02_level = 0;
};

class RewardDestructible : public Destructible {
 public:
  static constexpr std::uint32_t kClassId = 0x3FB43B57;  // "RewardDestructible"
  static constexpr std::uint32_t kSafeScoreEvent = 0xDAB8F267;
  static constexpr std::uint16_t kExtraRewardSafe = 0x1;
  static constexpr std::uint16_t kExtraThrowReward = 0x2;
  explicit RewardDestructible(const PXD::CAttributePacket& packet) : Destructible(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new RewardDestructible(packet); }
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void RandomDrop();
  // Drops a reward held back from a contact report (called by the tick).
  void DropPendingReward();
  void GetDropDir(ZwV3d& out) const;
  // The amount of a drop for a draw r in [0, 1): min + truncate((max - min)
  // x r); a maximum below the minimum drops the minimum.
  static std::int32_t DropAmount(std::int32_t min, std::int32_t max, double r);

  Common::guid128_t m_dropItemGUID{0, 0, 0, 0};
  float m_itemDropProbability = 0.0f;
  std::int32_t m_itemMinDropAmount = 0;
  std::int32_t m_itemMaxDropAmount = 0;
  float m_distDropReward = 0.5f;
  std::uint8_t m_dirDropReward = 0;
  std::uint8_t m_rewardFlags = 0;
  std::uint16_t m_extraRewardDestructibleFlags = 0;
  bool m_dropPending = false;
};

}  // namespace TULM::Modules
