#pragma once
// The items characters carry: an entity that can be bound to a hand, shown,
// used, dropped and thrown. Until the weapons subsystem gives items their
// behaviour, an item keeps what was asked of it (hold effect, uses, drops,
// pick-ups and shadow) so that its holders can be followed.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/hash.h"
#include "framework/core/entity.h"
#include "modules/camera/shake_camera.h"

namespace TULM::Modules {

class Sentient;

class Item : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("Item");
  // m_itemCategory.
  static constexpr std::uint8_t kCategoryFirearm = 1;
  // m_itemFlags.
  static constexpr std::uint16_t kFlagThrowable = 0x4;

  explicit Item(const PXD::CAttributePacket& packet);
  ~Item() override = default;
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  virtual void PlayHoldItemEffect() { m_holdEffectOn = true; }
  virtual void EndHoldItemEffect() { m_holdEffectOn = false; }
  virtual bool CanDrop() const { return m_canDrop; }
  // Falls from `position`, or from where it is when null.
  virtual void Drop(const ZwV3d* position, bool, float, float);
  virtual void Use(int) { ++m_numUses; }
  // A kill made with this melee item; what it costs the item comes with the
  // weapons, until then the kills are counted.
  virtual void MeleeKill() { ++m_numMeleeKills; }
  int m_numMeleeKills = 0;
  virtual void Pickup(Sentient* by) { m_pickedUpBy = by; }
  void SetOwner(Sentient* owner) { m_pOwner = owner; }
  Sentient* GetOwner() const { return m_pOwner; }
  void EnableCharShadowRender(bool on) { m_charShadow = on; }
  // Its look-at interest point in or out of the manager; until items carry
  // one, whether it is registered is all that is kept.
  virtual void RegisterInterestPoint() { m_interestPointRegistered = true; }
  virtual void UnregisterInterestPoint() { m_interestPointRegistered = false; }
  bool m_interestPointRegistered = false;
  // Hides the model unless it is flagged to stay visible; shown again when
  // drawn.
  void HideItemModel() { m_modelHidden = true; }
  // m_itemFlags 0x2: it may be picked up; free to pick up when nobody owns it.
  static constexpr std::uint16_t kFlagCanPickup = 0x2;
  bool CanPickup() const { return m_pOwner == nullptr && (m_itemFlags & kFlagCanPickup) != 0; }
  // Picked up for good: the picked-up message and the pickup sound come with
  // the weapons; until then each is counted.
  void SendPickedUpMessage() { ++m_numPickedUpMessages; }
  void PlayPickupItemSound() { ++m_numPickupSounds; }
  int m_numPickedUpMessages = 0;
  int m_numPickupSounds = 0;
  // Whether the item may be used now; its use timing comes with the weapons.
  bool IsReadyToUse() const { return m_readyToUse; }
  bool m_readyToUse = true;

  std::uint8_t m_itemCategory = 0;
  std::uint8_t m_combatAnimType = 0;
  std::uint8_t m_itemType = 0;
  std::uint16_t m_itemFlags = 0;
  // 0x1 shown on the HUD when equipped, 0x2 counted by two score values on
  // pickup; the health or money the item gives.
  std::uint16_t m_ListItemFlags = 0;
  std::int32_t m_value = 0;
  // Melee: the blow's damage on top of the base (times the base), the
  // impact effect's name, 1 for a long item, and the hit points it loses.
  float m_fDamageModifier = 0.0f;
  const char* m_impactName = "";
  std::uint8_t m_meleeItemLength = 0;
  std::uint8_t m_itemHandUse = 0;  // 2: held in both hands
  float m_hitPoints = 0.0f;
  void ReduceHitPoints(float amount) { m_hitPoints -= amount; }

  // What was asked of the item.
  bool m_holdEffectOn = false;
  bool m_canDrop = true;
  bool m_charShadow = true;
  int m_numUses = 0;
  int m_numDrops = 0;
  bool m_modelHidden = false;
  Sentient* m_pickedUpBy = nullptr;

 private:
  Sentient* m_pOwner = nullptr;
};

class Gun : public Item {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("Gun");

  explicit Gun(const PXD::CAttributePacket& packet) : Item(packet) { m_itemCategory = kCategoryFirearm; }
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  int GetGunAnimType() const { return m_gunAnimType; }
  // Ammunition: the clip, its size and the store behind it.
  bool IsAutomatic() const { return m_bAutomatic; }
  bool HasAmmoInClip() const { return m_AmmoInClip > 0; }
  int GetTotalAmmo() const { return m_AmmoInClip + m_AmmoStore; }
  bool IsClipFull() const { return m_AmmoInClip >= m_AmmoClipSize; }
  int GetAmmoStoreAmount() const { return m_AmmoStore; }
  // What a full store holds (0 until the guns' attributes give it).
  int GetAmmoStoreCapacity() const { return m_AmmoLimit; }
  // Adds to the store, which neither wraps nor goes below 0.
  void AddAmmo(int amount) {
    const long long total = static_cast<long long>(m_AmmoStore) + amount;
    m_AmmoStore = total > INT32_MAX ? INT32_MAX : total < 0 ? 0 : static_cast<int>(total);
  }
  // The clip holds min(amount, clip size), never below 0.
  void SetAmmoInClip(int amount) { m_AmmoInClip = amount < 0 ? 0 : amount > m_AmmoClipSize ? m_AmmoClipSize : amount; }
  // Rounds in the clip or the store.
  bool HasAmmo() const { return GetTotalAmmo() != 0; }
  bool WouldReloadingDoAnything() const { return m_AmmoInClip == 0 && HasAmmo(); }
  // The rounds a dropped gun carries to whoever picks it up: a clip's worth
  // in the clip, the rest in the store up to its limit.
  void SetTotalAmmoForDroppedGun(std::uint32_t rounds);
  void SetFiredSinceEquipped(bool fired) { m_bFiredSinceEquipped = fired; }
  // Fills the clip from the store at once (the store is kept with infinite
  // ammunition); false, and nothing done, without ammunition in total.
  bool Reload();
  bool GetFiredSinceEquipped() const { return m_bFiredSinceEquipped; }
  // Widens the spread at maximum range by the delta (not below 0).
  void BumpSpreadAtMaxRange(float delta) {
    m_spreadAtMaxRange = m_spreadAtMaxRange + delta > 0.0f ? m_spreadAtMaxRange + delta : 0.0f;
    ++m_spreadBumps;
  }
  float m_spreadAtMaxRange = 0.0f;
  int m_spreadBumps = 0;
  // Seconds per shot.
  float GetFiringRate() const { return m_firingRate; }
  // Seconds between the shots of a burst, by the gun's slot in its owner's
  // inventory (0.4, 0.5 and 0.75 s for slots 0 to 2), else GetFiringRate.
  float GetBurstFiringRate() const;
  // The muzzle and the gun frame's axes (each output may be null); the
  // muzzle is the frame's origin until the guns' models give its offset.
  void GetMuzzlePosition(ZwV3d* pos, ZwV3d* at, ZwV3d* right, ZwV3d* up) const;
  void SetLevel(std::uint32_t level) { m_level = level; }
  // The stats an NPC of this rank fires the gun with; the guns' NPC tables
  // come with the weapons, until then the rank is kept.
  void SetStatsToNPCVersion(std::uint32_t rank) { m_npcStatsRank = rank; }
  std::uint32_t m_npcStatsRank = 0xFFFFFFFF;
  std::uint32_t m_level = 0;
  // Metres within which its shots count.
  float m_maxEffectiveRange = 0.0f;
  // A shot: one round from the clip (none left, a dry fire), counted with
  // its time.
  void Use(int) override;

  // Scales on ammunition picked up and on gun damage by the player and by
  // the others; the player's attributes set them.
  static inline float s_ammoPickupMultiplier = 1.0f;
  static inline float s_damageFromPlayerMultiplier = 1.0f;
  static inline float s_damageFromNPCMultiplier = 1.0f;

  // m_gunFlags: the store is never used up.
  static constexpr std::uint32_t kFlagInfiniteAmmo = 0x20;

  int m_gunAnimType = 0;
  // 0 pistol, 1 revolver, 2 tommy gun, 3 shotgun: the reload clip and its tuner.
  std::uint32_t m_reloadAnimType = 0;
  std::uint32_t m_gunFlags = 0;
  // The shake of each shot, the gun's flags (0x20 infinite ammunition) and
  // its ammunition type.
  ShakeCameraSettings m_shakeCameraSettings;
  std::int32_t m_ammoType = 0;
  bool m_bAutomatic = false;
  float m_firingRate = 0.5f;
  // Milliseconds a crouched player waits before the first shot.
  std::uint32_t m_crouchFireDelay = 0;
  int m_numShots = 0;
  std::uint32_t m_lastShotTime = 0;
  bool m_bFiredSinceEquipped = false;
  int m_AmmoInClip = 0;
  int m_AmmoClipSize = 0;
  int m_AmmoStore = 0;
  int m_AmmoLimit = 0;
};

}  // namespace TULM::Modules
