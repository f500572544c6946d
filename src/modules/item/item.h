#pragma once
// The items characters carry: an entity that lies in the world offering
// itself for pickup, rides on its owner's bone, is used, dropped and thrown,
// and fades out far from the camera once dropped.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "foundation/string.h"
#include "framework/core/entity.h"
#include "framework/core/event_id.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "modules/camera/shake_camera.h"
#include "modules/weapons/ammo_store.h"

class hkRigidBody;
class hkSimpleShapePhantom;

namespace TULM::Havok {
class HavokResourceHeader;
}

namespace TULM::Modules {

class InterestPoint;
class Sentient;

// The visual states of an item's metamodel (the for-sale signs of the
// safehouses); the values are the data's.
enum ItemMetaModelStateEnum : std::uint32_t {};

// The metamodel state class of items' models: a plain state of its own
// class, chosen by the predicates on the item's visual-state variable.
class ItemMetaModelState : public Framework::NS_MetaModel::State {
 public:
  static constexpr std::uint32_t CLASS_ID() { return Common::HashString_SDBM("ItemMetaModelState"); }
  static Framework::NS_MetaModel::State* Factory(const Framework::MM_State& state,
                                                 Framework::MetaModelInstance& instance);
  using Framework::NS_MetaModel::State::State;
};

class Item : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("Item");
  // m_itemCategory.
  static constexpr std::uint8_t kCategoryFirearm = 1;
  static constexpr std::uint8_t kCategoryMelee = 2;
  static constexpr std::uint8_t kCategoryThrowable = 5;
  // m_itemFlags.
  static constexpr std::uint16_t kFlagCanDrop = 0x0001;
  static constexpr std::uint16_t kFlagCanPickup = 0x0002;
  static constexpr std::uint16_t kFlagThrowable = 0x0004;
  static constexpr std::uint16_t kFlagBreakable = 0x0008;  // breakable in melee
  static constexpr std::uint16_t kFlagStowed = 0x0010;     // kept in the owner's inventory
  static constexpr std::uint16_t kFlagDesigner = 0x0020;
  static constexpr std::uint16_t kFlagFanfare = 0x0040;       // fanfare when acquired
  static constexpr std::uint16_t kFlagDropped = 0x0080;       // listed in the item queue
  static constexpr std::uint16_t kFlagFalling = 0x0100;       // falling after a drop
  static constexpr std::uint16_t kFlagHoldEffect = 0x0200;    // hold effect running
  static constexpr std::uint16_t kFlagJustDropped = 0x0400;   // by the player: not offered again yet
  static constexpr std::uint16_t kFlagMakePhantom = 0x0800;   // create a pickup phantom
  static constexpr std::uint16_t kFlagWaitVfxOff = 0x1000;    // waiting-for-pickup effect suspended
  static constexpr std::uint16_t kFlagBodyInWorld = 0x2000;   // rigid body in the physics world
  // m_ListItemFlags bit 0: forced into the inventory when acquired.
  static constexpr std::uint16_t kListForceIntoInventory = 0x1;
  // m_safeHouseIndex of an item that is no for-sale sign.
  static constexpr std::uint8_t kNoSafeHouse = 0xFF;
  static constexpr std::uint8_t kNumSafeHouses = 25;
  // Item types (m_itemType) end before this; the inventory slot of a type
  // without one.
  static constexpr std::uint8_t kNumItemTypes = 52;
  static constexpr unsigned int kNoInventorySlot = 11;
  static constexpr int kNoGunLevel = -1;
  // The reserved entity group of items lying loose in the world.
  static constexpr int kLooseItemsGroup = 7;
  // Live-object categories of plain items and of guns.
  static constexpr unsigned int kTickCategory = 11;
  // Objects of the item's physics resource that can be its dropped body, in
  // the order they are looked for.
  static constexpr std::uint32_t kBodyObjectIds[3] = {0xE8C8F931u, 0x6CEFD4E4u, 0x0939D01Eu};
  // The item's interest point.
  static constexpr float kInterestRadius = 3.0f;
  static constexpr float kInterestFactor = 30.0f;
  static constexpr float kInterestMinTime = 0.5f;
  static constexpr float kInterestMaxTime = 1.5f;

  explicit Item(const PXD::CAttributePacket& packet);
  ~Item() override;
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleAttributesFromProxy(const PXD::CAttributePacket& packet) override;
  // The item's own section, read after the entity's.
  void HandleOverrideableAttributes(const PXD::CAttributePacket& packet);
  // Touched by `other` through its pickup volume: the player is asked to
  // pick it up, unless he has just dropped it. False when it cannot be
  // picked up.
  bool Touch(Framework::Entity* other, int, const hkRootCdPoint&) override;
  // Post-spawn initialise, once; everything else goes to the entity.
  void HandleEvents(PXD::CMsg& msg) override;
  void LinkTick() override;
  void UnLinkTick() override;
  // Moves the pickup phantom along.
  void SetPosition(const ZwV3d& pos) override;
  void UnBind() override;
  // The waiting-for-pickup effect of an unowned item stops while disabled.
  void Enable() override;
  void Disable() override;

  // The pickup sphere: half the item's scale, on the pickup layer, its
  // system group the item's id.
  void CreateItemPhantom();
  void ActivatePhantom();
  void DeActivatePhantom();
  void UpdatePhantom();
  void UpdatePrimitive() { UpdatePhantom(); }
  // Copies the first dropped-item body of `resource` (kBodyObjectIds) as the
  // body template, replacing the one held; none for a null resource or one
  // without such a body.
  void TakeBodyTemplate(const Havok::HavokResourceHeader* resource);
  // The dropped body, cloned from the body template, into the world.
  void CreateItemRigidBody();
  void RemoveItemRigidBody();
  // Spawns `id` at the item (parented to it) into `handle`; nothing for a
  // clear id.
  void PlayEffect(const Common::guid128_t& id, Fulgor::VFXHandle& handle);
  void PlayUseEffect() { PlayEffect(m_useItemVFXguid, m_useItemVFXHandle); }
  // Touched within the last two ticks.
  bool IsTouched() const { return m_touchedFrame + 2 >= m_currentFrame; }
  virtual void SetItemType(std::uint8_t type) { m_itemType = type; }
  virtual void SetFadeTime(float seconds) { m_fadeTime = seconds; }
  void SetFanfareWhenAcquiredFlag(bool on) { SetFlag(kFlagFanfare, on); }
  void SetDroppedFlag(bool on) { SetFlag(kFlagDropped, on); }
  void SetForceIntoInventoryFlag(bool on) {
    m_ListItemFlags = static_cast<std::uint16_t>(on ? (m_ListItemFlags | kListForceIntoInventory)
                                                    : (m_ListItemFlags & ~kListForceIntoInventory));
  }
  // The impact-surface name of the item's type, or null.
  const char* GetImpactName() const { return ImpactNameOfType(m_itemType); }
  static const char* ImpactNameOfType(std::uint8_t type);
  // The inventory slot a type goes into (kNoInventorySlot for none), and the
  // gun level a gun type stands for (kNoGunLevel for other types).
  static unsigned int InventorySlotOfType(std::uint8_t type);
  static int GunLevelOfType(std::uint8_t type);
  // One step in front of the owner, a metre up; only with an owner.
  bool GetInitialDropPosition(ZwV3d& out) const;
  // The world's ground below `start` plus 0.1 (seen from a metre above down
  // to five below); the start itself when nothing is hit.
  static void GetGroundPosFromStartPos(const ZwV3d* start, ZwV3d* out);
  void PutOnGround(const ZwV3d* start);
  // Deletion policies of dropped items: the first fades an item more than
  // 200 m from the camera (and shows it again nearer), the second fades it
  // wherever it is; both delete it once it has faded out.
  static void GlobalItemDeletionPolicyCallbackFn(Framework::Entity& entity);
  static void FadeOutDeletionPolicyCallbackFn(Framework::Entity& entity);
  // The per-tick work of a live item, and the live-object registry's call.
  virtual void ItemTick();
  static void ItemTick(Framework::Base& base);

  // The idle hold effect while none runs (bit 9); the running one is
  // killed.
  virtual void PlayHoldItemEffect();
  virtual void EndHoldItemEffect();
  // An owner exists and the item may be dropped.
  virtual bool CanDrop() const;
  // Falls from `position`, or from where it is when null.
  // With a body it falls (a random direction at horizontalSpeed, or straight
  // up at upwardSpeed) until it settles; without one it is put onto the
  // ground.
  virtual void Drop(const ZwV3d* position, bool randomDirection, float horizontalSpeed, float upwardSpeed);
  // Nothing at this level: guns and throwables use themselves.
  virtual void Use(int) {}
  virtual void AddInventoryBonus(Item*) {}
  virtual void FadeDown() {}
  virtual void FadeUp() {}
  // Breaks the player's active breakable melee weapon once its hit points
  // are used up.
  virtual void MeleeKill();
  virtual void Pickup(Sentient* by);
  virtual void SetOwner(Sentient* owner);
  // The owner as a sentient, or null (also once the owner is gone).
  Sentient* GetOwner() const;
  // Its look-at interest point (radius 3, interest 30, looked at for 0.5 to
  // 1.5 s) in or out of the interest-point manager.
  virtual void RegisterInterestPoint();
  virtual void UnregisterInterestPoint();
  // Hides the model unless it is hidden already.
  void HideItemModel() {
    if (GetHideCount() == 0) HideModel();
  }
  // The metamodel's state variable (kVisualStateVariable); nothing without
  // a metamodel instance.
  static constexpr std::uint32_t kVisualStateVariable = ItemMetaModelState::CLASS_ID();
  void SetVisualState(ItemMetaModelStateEnum state);
  // Free to pick up when nobody owns it.
  virtual bool CanPickup() const { return GetOwner() == nullptr && (m_itemFlags & kFlagCanPickup) != 0; }
  // Sends the designer's picked-up message once (naming the item), then
  // forgets it.
  void SendPickedUpMessage();
  // The item's pickup and ammunition sounds at the item.
  void PlayPickupItemSound() { PlayActionSound(m_pickupEMXGUID); }
  void PlayPickupAmmoSound() { PlayActionSound(m_ammoEMXGUID); }
  // Plays a sound at the item's position and emitter location; nothing for
  // a clear id.
  void PlayActionSound(const Common::guid128_t& id);
  virtual bool IsReadyToUse() const { return true; }

  std::uint8_t m_itemCategory = 0;
  std::uint8_t m_combatAnimType = 0;
  std::uint8_t m_itemType = 0;
  std::uint16_t m_itemFlags = 0;
  // 0x1 shown on the HUD when equipped, 0x2 counted by two score values on
  // pickup; the health or money the item gives.
  std::uint16_t m_ListItemFlags = 0;
  std::int32_t m_value = 0;
  // Melee: the blow's damage on top of the base (times the base), 1 for a
  // long item, and the hit points it loses.
  float m_fDamageModifier = 0.0f;
  std::uint8_t m_meleeItemLength = 0;
  std::uint8_t m_itemHandUse = 0;  // 2: held in both hands
  float m_meleeHitPoints = 0.0f;  // never negative
  void ReduceHitPoints(float amount) {
    if (m_meleeHitPoints <= 0.0f) return;
    m_meleeHitPoints -= amount;
    if (m_meleeHitPoints < 0.0f) m_meleeHitPoints = 0.0f;
  }

  String m_name;
  std::uint32_t m_nameHash = 0;
  float m_fadeTime = 0.0f;
  float m_itemScariness = 0.0f;
  std::uint8_t m_safeHouseIndex = kNoSafeHouse;
  Common::guid128_t m_pickupEMXGUID = Common::guid128_t(0, 0, 0, 0);
  Common::guid128_t m_ammoEMXGUID = Common::guid128_t(0, 0, 0, 0);
  Common::guid128_t m_useItemVFXguid = Common::guid128_t(0, 0, 0, 0);
  Common::guid128_t m_idleHoldItemVFXguid = Common::guid128_t(0, 0, 0, 0);
  Common::guid128_t m_runningHoldItemVFXguid = Common::guid128_t(0, 0, 0, 0);
  Common::guid128_t m_meleeVFXguid = Common::guid128_t(0, 0, 0, 0);
  Common::guid128_t m_waitingForPickupItemVFXguid = Common::guid128_t(0, 0, 0, 0);
  float m_ownerVelocityThreshold = 2.0f;
  float m_ownerVelocityLastFrame = 0.0f;
  float m_dropClampHeight = -100.0f;
  std::uint32_t m_currentFrame = 0;
  std::uint32_t m_touchedFrame = 0;
  PXD::CEventId m_pickedUpMessage;
  Common::guid128_t m_originalGuid = Common::guid128_t(0, 0, 0, 0);
  hkSimpleShapePhantom* m_pPhantom = nullptr;
  hkRigidBody* m_pRigidBody = nullptr;
  // The item's own copy of the first dropped-item body (kBodyObjectIds) of
  // its physics resource, or null: the item has no body to fall as. Its
  // bodies are cloned from this copy, never from the resource, whose stream
  // may unload long before the item is first dropped or thrown.
  hkRigidBody* m_pBodyTemplate = nullptr;
  ZwV3d m_lastPosition{0.0f, 0.0f, 0.0f};
  ZwV3d m_lastAngularVel{0.0f, 0.0f, 0.0f};
  Framework::BoneInfo m_boundBoneInfo{0x80000000u};
  Fulgor::VFXHandle m_useItemVFXHandle;
  Fulgor::VFXHandle m_holdItemVFXHandle;
  Fulgor::VFXHandle m_meleeVFXHandle;
  Fulgor::VFXHandle m_waitingForPickupItemVFXHandle;

  SafePtr<InterestPoint> m_interestPoint;

 private:
  void SetFlag(std::uint16_t mask, bool on) {
    m_itemFlags = static_cast<std::uint16_t>(on ? (m_itemFlags | mask) : (m_itemFlags & ~mask));
  }
  void PostSpawnInitialize();
  void PlayWaitingForPickupEffect();
  void LeaveLooseItemsGroup();
  void JoinLooseItemsGroup();
  SafePtr<Framework::Entity> m_pOwner;
  bool m_postSpawnDone = false;

 protected:
  // The live-object category the item ticks in (0: none), joined and left
  // by LinkTick and UnLinkTick.
  void LinkTickCategory(unsigned int category);
  void UnLinkTickCategory();

 private:
  unsigned int m_linkedTickCategory = 0;
};

class Gun : public Item {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("Gun");
  static constexpr unsigned int kTickCategory = 13;

  // m_gunFlags.
  static constexpr std::uint32_t kFlagAutomatic = 0x01;
  static constexpr std::uint32_t kFlagDesigner = 0x02;
  static constexpr std::uint32_t kFlagPlayersGun = 0x04;
  static constexpr std::uint32_t kFlagFiredSinceEquipped = 0x10;
  static constexpr std::uint32_t kFlagInfiniteAmmo = 0x20;
  static constexpr std::uint32_t kFlagPlayerInfiniteAmmo = 0x40;
  // More pellets than a shot's window mask has bits are never handed on.
  static constexpr std::uint32_t kMaxProjectilesPerShot = 32;
  // Least milliseconds between two gunshots heard by the characters.
  static constexpr std::uint32_t kGunshotSoundInterval = 250;

  struct WeaponStats {
    std::uint32_t ammoStart;
    float reloadSpeedScale;
    float damagePerShot;
    float firingRate;
    float maxSpread;
    float minSpread;
    float reciprocalSpreadShrinkTime;
  };
  struct LeveledStats {
    float damagePerShot;
    float firingRate;
    std::uint32_t ammoClipSize;
    std::uint32_t ammoLimit;
  };
  static constexpr int kNumWeaponStats = 6;  // 0: player and base, 1-5: by NPC level
  static constexpr int kNumLevels = 4;
  static const WeaponStats kDefaultWeaponStats;
  static const LeveledStats kDefaultLevelStats[kNumLevels];

  explicit Gun(const PXD::CAttributePacket& packet);
  ~Gun() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleAttributesFromProxy(const PXD::CAttributePacket& packet) override;
  // The gun's own section, after the item's.
  void HandleGunAttributes(const PXD::CAttributePacket& packet);
  void LinkTick() override;
  void UnLinkTick() override;
  void Pickup(Sentient* by) override;
  void SetItemType(std::uint8_t type) override;
  // Fires when the clip holds a round; an NPC's empty gun reloads.
  void Use(int) override;
  void Fire();
  void Reload();
  void AddInventoryBonus(Item* other) override;

  // Ammunition.
  bool HasAmmo() const { return GetTotalAmmo() != 0; }
  bool HasAmmoInClip() const { return m_AmmoInClip != 0; }
  bool IsClipFull() const { return m_AmmoInClip == m_AmmoClipSize; }
  bool WouldReloadingDoAnything() const { return m_AmmoInClip == 0 && GetTotalAmmo() != 0; }
  std::uint32_t GetTotalAmmo() const;
  std::uint32_t GetAmmoStoreAmount() const;
  void SetAmmoInClip(std::uint32_t n) { m_AmmoInClip = n < m_AmmoClipSize ? n : m_AmmoClipSize; }
  void SetPlayerAmmoStart(std::uint32_t n) { m_weaponStatArr[0].ammoStart = n; }
  // Adds to the holder's store up to the limit; how many were added.
  std::uint32_t AddAmmo(std::uint32_t n);
  void SetTotalAmmoForDroppedGun(std::uint32_t total);
  static std::uint32_t MultiplyAmmo(std::uint32_t n);

  // Statistics in force.
  void SetStatsToPlayerVersion(bool multiply);
  void SetStatsToNPCVersion(std::uint32_t npcLevel);
  void SetLevel(std::uint32_t level);

  bool IsAutomatic() const { return (m_gunFlags & kFlagAutomatic) != 0; }
  bool IsPlayersGun() const { return (m_gunFlags & kFlagPlayersGun) != 0; }
  void SetFiredSinceEquipped(bool fired) {
    m_gunFlags = fired ? (m_gunFlags | kFlagFiredSinceEquipped) : (m_gunFlags & ~kFlagFiredSinceEquipped);
  }
  bool IsFiredSinceEquipped() const { return (m_gunFlags & kFlagFiredSinceEquipped) != 0; }
  float GetFiringRate() const { return m_stats.firingRate; }
  std::uint32_t GetGunAnimType() const { return m_gunAnimType; }
  // Seconds between the shots of a burst, by the gun's inventory slot.
  float GetBurstFiringRate() const;
  float GetDamagePerShot() const;

  // Spread: minimum, maximum and shrink rate in force; the spread at the
  // gun's range now; widening it by a shot; the spread at the aim point
  // (-1 when that is out of range).
  void GetMinMaxSpread(float& minSpread, float& maxSpread, float& rate) const;
  float CalculateSpreadAtMaxRange() const;
  float CalculateSpreadAtAimPos() const;
  void BumpSpreadAtMaxRange(float delta);

  // The muzzle and the gun frame's at, right and up axes; any output may be null.
  void GetMuzzlePosition(ZwV3d* pos, ZwV3d* fwd, ZwV3d* right, ZwV3d* up) const;
  // The gunshot as the characters hear it.
  void PlayFireSound();

  // Scales on ammunition picked up and on gun damage by the player and by
  // the others; the player's attributes set them.
  static inline float s_damageFromPlayerMultiplier = 1.0f;
  static inline float s_damageFromNPCMultiplier = 1.0f;
  static inline float s_ammoPickupMultiplier = 1.0f;

  AmmoStore* m_pAmmoStore = nullptr;
  std::uint32_t m_gunFlags = 0;
  std::uint32_t m_gunAnimType = 1;
  float m_closeDamageDistanceSq = 16.0f;
  float m_closeDamageMultiplier = 2.0f;
  std::uint32_t m_AmmoInClip = 0;
  std::uint32_t m_AmmoClipSize = 8;
  std::uint32_t m_AmmoLimit = 100;
  AmmoType m_ammoType = AMMO_TYPE_DEFAULT;
  std::uint32_t m_reloadAnimType = 0;
  PXD::CEventId m_target;
  float m_maxEffectiveRange = 100.0f;
  float m_deltaSpreadWhenFired = 0.0f;
  float m_deltaSpreadWhenDamaged = 0.0f;
  std::uint32_t m_gunshotVolume = 0;
  std::uint32_t m_numProjectilesPerShot = 1;
  std::int32_t m_crouchFireDelay = -1;
  Common::guid128_t m_tracerEffectGUID = Common::guid128_t(0, 0, 0, 0);
  float m_tracerFrequency = 0.3f;
  std::uint8_t m_bNPCStatsReadyToUse = 0;
  WeaponStats m_weaponStatArr[kNumWeaponStats];
  LeveledStats m_levelStats[kNumLevels];
  WeaponStats m_stats;
  float m_wizbyChance = 1.0f;
  std::uint32_t m_whizbyFrontScript = 0;
  float m_whizbyFrontOffset = 1.0f;
  std::uint32_t m_whizbyBackScript = 0;
  float m_whizbyBackOffset = 1.0f;
  ShakeCameraSettings m_shakeCameraSettings;
  float m_muzzleOffsetUp = 0.065f;
  float m_muzzleOffsetFwd = 0.05f;
  std::uint32_t m_level = 0;
  std::uint32_t m_lastTimeSoundSent = 0;
};

}  // namespace TULM::Modules
