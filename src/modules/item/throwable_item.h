#pragma once
// Explosive items: molotov cocktails, dynamite sticks and time bombs. One
// is thrown (a physical projectile) or planted (laid at a point), explodes
// on impact or when its fuse runs out, warns NPCs while live, shows its
// fuse on the HUD and deals splash damage around it, a few victims a tick.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "engine/core/vector.h"
#include "foundation/array.h"
#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "framework/core/event_id.h"
#include "modules/item/item.h"

class hkRigidBody;
class hkVector4;
struct hkRootCdPoint;

namespace TULM::Havok {
class HavokResourceHeader;
class ProjectileListener;
}  // namespace TULM::Havok

namespace TULM::Modules {

class CSAPlant;
class Sentient;

// The last explosive planted through the plant behaviour, where, with which
// timer and at which spot.
struct ThrowablePlantRecord {
  const Item* item = nullptr;
  const CSAPlant* spot = nullptr;
  ZwV3d position{0.0f, 0.0f, 0.0f};
  float timer = -1.0f;
  int count = 0;
};

class ThrowableItem : public Item {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("ThrowableItem");
  static constexpr int kTickCategory = 12;
  static constexpr int kLiveExplosivesGroup = 8;
  static constexpr std::uint8_t kItemTypeMolotov = 43;
  static constexpr std::uint8_t kItemTypeTimeBomb = 44;
  static constexpr std::uint8_t kItemTypeDynamite = 45;
  static constexpr std::uint32_t LAST_SUPPORT_GEO_CHECK_FAILURE_UNKNOWN = 0xFFFFFFFFu;
  static constexpr std::uint32_t kNoTimer = 0xFFFFFFFFu;
  // m_flags.
  static constexpr std::uint8_t kFlagExploded = 0x01;
  static constexpr std::uint8_t kFlagLive = 0x02;
  static constexpr std::uint8_t kFlagTouched = 0x04;
  static constexpr std::uint8_t kFlagPlanted = 0x08;
  static constexpr std::uint8_t kFlagInCSARange = 0x10;
  static constexpr std::uint8_t kFlagSettled = 0x20;
  static constexpr std::uint8_t kFlagBombedVenue = 0x40;
  // Score events of a throw or plant.
  static constexpr std::uint32_t kScoreMolotov = 0x14336BA6;
  static constexpr std::uint32_t kScoreDynamite = 0x9F448EE7;
  static constexpr std::uint32_t kScoreTimeBomb = 0xE3264E1A;
  static constexpr int kHitsPerTick = 5;

  explicit ThrowableItem(const PXD::CAttributePacket& packet);
  ~ThrowableItem() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  // Registers the four messages of thrown items under their names.
  static void RegisterThrowableItemMessages();

  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleAttributesFromProxy(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void LinkTick() override;
  void UnLinkTick() override;
  void GetVelocity(ZwV3d& out) const override;
  bool Touch(Framework::Entity* other, int, const hkRootCdPoint& contact) override;
  bool ShouldCheckForMissingSupportGeometry(bool flag) override;
  void ReactToStateOfSupportGeometry(bool& supported) override;
  void Use(int) override;
  bool CanPickup() const override;

  virtual hkRigidBody* GetRigidBody() const { return m_pRigidBody; }
  // Leaves the holder's hands and flies from `position` with `velocity`
  // (times the initial speed unless final); false without a holder or body.
  virtual bool Launch(const hkVector4& position, const hkVector4& velocity, bool velocityIsFinal);
  // Leaves the holder and lies at `position`; a life other than -1 replaces
  // the fuse time. False without a holder.
  virtual bool Plant(const ZwV3d& position, float life);
  virtual float GetDefaultThrowDistance() const { return m_defaultThrowDistance; }
  virtual float GetInitialSpeed() const { return m_speedInitial; }
  virtual float GetSplashDamageRadius() const { return m_splashDamageRadius; }
  virtual bool ReadyToThrow() const { return IsReadyToUse() && GetHideCount() == 0; }
  virtual bool ReadyToReload() const { return IsReadyToUse() && GetHideCount() != 0; }
  virtual void Reload();

  // The plant behaviour's entry for any item: an explosive plants itself;
  // the plant is recorded either way.
  static void Plant(Item* item, const ZwV3d& position, float timer);
  // The spot the item is planted at.
  static void SetCSAPtr(Item* item, CSAPlant* spot);
  static inline ThrowablePlantRecord s_lastPlant;

  void SpawnVFX(const Common::guid128_t& id, Fulgor::VFXHandle* handle, Framework::Entity* parent);
  void ClearHudTimer();
  // Links a bomb spot (only a given one: spots are not searched by id yet).
  bool SetCSAPtr(CSAPlant* plant);
  bool CheckWithinCSARange();
  // One of the bomb spot's events, when it names one.
  static void SendCSAEvent(const PXD::CEventId& event);
  // The spot goes (after this frame's messages) and is forgotten.
  void DeleteCSAPlant();
  // Seconds before a molotov landing near the player bursts (0: at once).
  // Where a contact report touched the item's surroundings.
  ZwV3d ContactPosition(const hkRootCdPoint& contact) const;
  float CalculatePlayerGracePeriod(const ZwV3d& contact) const;
  void ProcessImpactDamage(Framework::Entity* other, bool direct);
  float ScaleImpactDamage(Framework::Entity* other) const;
  void WarnCombatNPCsOfDanger();
  void UpdateDetectThrowableHasSettled();
  void UpdateEnclosingVenueStatus();
  void ActivateBombTimer(float seconds);
  void Explode(const ZwV3d* contact, Framework::Entity* hit);
  void ThrowableItemTick();
  static void ThrowableItemTick(Framework::Base& base);
  bool IsLive() const { return (m_flags & kFlagLive) != 0; }
  bool HasExploded() const { return (m_flags & kFlagExploded) != 0; }
  bool IsTimed() const { return m_explodeOnTouch == 0.0f; }

  static inline PXD::CEventId iMsgThrowableItemLifeOver;
  static inline PXD::CEventId iMsgReportCSAStatus;
  static inline PXD::CEventId iMsgThrowableSettled;
  static inline PXD::CEventId iMsgInternalThrowableAIPeriodicBroadcast;
  static inline PXD::CEventId iMsgCombatDanger;
  static inline PXD::CEventId iMsgPlayerReset;
  static inline PXD::CEventId iMsgMissionQuit;

  Havok::ProjectileListener* m_pCollisionListener = nullptr;
  SafePtr<Sentient> m_pThrower;
  float m_impactDamage = 0.0f;
  float m_splashDamageRadiusFull = 0.0f;
  float m_splashDamageRadius = 0.0f;
  float m_splashDamageValue = 0.0f;
  float m_speedInitial = 0.0f;
  float m_gravityMultiplier = 1.0f;
  float m_defaultThrowDistance = 10.0f;
  float m_maxEffectiveRange = 0.0f;
  std::uint32_t m_damageType = 5;
  float m_blockerRadius = 0.0f;
  float m_blockerLifetime = 0.0f;
  float m_life = 0.0f;
  float m_explodeOnTouch = 1.0f;
  Common::guid128_t m_explodeVFXGUID;
  Common::guid128_t m_flyVFXGUID;
  Fulgor::VFXHandle m_flyVFXHandle;
  ZwV3d m_explosionOrigin{0.0f, 0.0f, 0.0f};
  Array<SafePtr<Framework::Entity>> m_pHitList;
  std::uint32_t m_currentHitIdx = 0;
  float m_restitution = 0.5f;
  float m_friction = 0.5f;
  float m_linearDamping = 0.5f;
  float m_angularDamping = 0.5f;
  Common::guid128_t m_CSAPlantGUID{0, 0, 0, 0};
  SafePtr<CSAPlant> m_pCSAPlant;  // the bomb spot, once found
  std::uint32_t m_timeAtWhichSupportGeoCheckFailed = LAST_SUPPORT_GEO_CHECK_FAILURE_UNKNOWN;
  std::uint32_t m_enclosingVenueID = 0;
  float m_enclosingVenueUpdateTimer = 0.0f;
  float m_SettledTimer = 0.0f;
  PXD::CEventId m_iMsgTriggerActivation;
  std::uint32_t m_uTimerHandle = kNoTimer;
  std::uint8_t m_flags = 0;

 private:
  void ReadThrowableSection(const PXD::CAttributePacket& packet);
  bool CreateRigidBody();
  void DestroyRigidBody();
  bool InLiveGroup() const;
  void IssueScore(std::uint32_t hash) const;
  void BroadcastHearDanger();
  void StartPeriodicWarning();
  bool m_ticking = false;
  bool m_warningLinked = false;
  float m_explodedAtSec = 0.0f;  // simulation time of the blast, for the splash lines' delays
};

}  // namespace TULM::Modules
