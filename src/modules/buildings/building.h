#pragma once
// The placed entity of one business building while its stream section is
// loaded. The business itself lives in its BuildingStore record, which the
// building finds through its own instance id; the entity keeps the doors,
// windows, sign and safe in step with it, carries the income item, does the
// takeover by the player's family and burns when bombed.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "foundation/static_array.h"
#include "framework/core/entity.h"
#include "framework/core/event_id.h"
#include "modules/buildings/building_fixtures.h"
#include "modules/buildings/building_store.h"
#include "modules/destructible/destructible.h"
#include "modules/door/door.h"
#include "modules/npc/npc.h"
#include "modules/scoring/money_ledger.h"

namespace TULM::Modules {

class Building : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("Building");
  static constexpr std::uint32_t kMaxDoors = 12;
  static constexpr std::uint32_t kMaxWindows = 12;
  // m_Flags.
  static constexpr std::uint8_t kFlagSphereSet = 0x01;
  static constexpr std::uint8_t kFlagFireStimulus = 0x02;
  // The building-state variable of its metamodels.
  static constexpr std::uint32_t kStateVariable = 0xF86F4484;

  explicit Building(const PXD::CAttributePacket& packet);
  ~Building() override;
  Building(const Building&) = delete;
  Building& operator=(const Building&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void LinkTick() override;
  void UnLinkTick() override;
  void GetCentroid(ZwV3d& out) const override { out = m_BoundingSphere.center; }
  static void BuildingTickFn(Framework::Base& base);
  void BuildingTick();

  // Whether the instance found its record (it deletes itself otherwise).
  bool HasStore() const { return m_pStore != nullptr; }
  const BuildingStore& GetStore() const { return *m_pStore; }
  BuildingStore& GetStore() { return *m_pStore; }
  guid32_t GetGuid32() const;

  FamilyType GetControllingFamily() const { return static_cast<FamilyType>(m_pStore->m_ControllingFamily); }
  void SetControllingFamily(FamilyType family) { m_pStore->SetControllingFamily(family, true); }
  NeighborhoodType GetNeighborhoodType() const { return static_cast<NeighborhoodType>(m_pStore->m_Neighborhood); }

  bool IsLocked() const;
  void SynchLockedState(bool locked);
  void SynchStatusOfDoors();
  void RegisterDoor(Door* door);
  void UnregisterDoor(Door* door);
  unsigned int GetNumDoors() const { return m_Doors.m_size; }
  void RegisterWindow(BuildingWindow* window);
  void UnregisterWindow(BuildingWindow* window);
  unsigned int GetNumWindows() const { return m_Windows.m_size; }
  void RegisterInteractiveSign(InteractiveBuildingSign* sign);
  void RegisterRewardSafe(Destructible* safe);
  void ForceRewardSafeState();
  void BindOwner(NPC* npc);
  NPC* GetOwner() const { return m_pOwner.Get(); }
  const Common::guid128_t* GetOwnerGUID() const;

  void HandleTakeOver(float multiplier);
  bool FireBomb(Framework::Entity* bomber, bool force);
  void PlayerEntered();
  void ItemDestroyed(Destructible& destructible);
  void HandleOwnerDeath(NPC* npc);
  void PutOnAlertStatus() { m_NumSecondsToAlertStatusEnd = 60.0f; }
  void SendOnFireEvent(bool begins);
  void UpdateLoadedState();
  void UpdateMetaModels();
  void SetBoundingSphere(const ZwSphere& sphere);
  float GetAugmentedHomeRadius() const { return m_BoundingSphere.radius + 8.0f; }
  bool IsNearOpenDoor(const ZwV3d& pos, float scale) const;
  // A broken window (below half its health) that opens on the outside.
  bool IsNearOpenWindow(const ZwV3d& pos, float scale) const;

  // Reported once per building when a door or window beyond the twelfth is
  // offered.
  bool ReportedOverflow() const { return m_overflowReported; }

  BuildingStore* m_pStore = nullptr;
  SafePtr<NPC> m_pOwner;
  LedgerItem m_LedgerItem;
  float m_NumSecondsToAlertStatusEnd = 0.0f;
  float m_NumSecondsToNextFireDamageBroadcast = 0.0f;
  SafePtr<InteractiveBuildingSign> m_pSign;
  StaticArray<SafePtr<Door>, kMaxDoors> m_Doors;
  StaticArray<SafePtr<BuildingWindow>, kMaxWindows> m_Windows;
  SafePtr<Destructible> m_pRewardSafe;
  BuildingStreamHandler m_BuildingStreamHandler;
  PXD::CEventId m_EventSetPlayerOwned;
  PXD::CEventId m_EventUnlock;
  PXD::CEventId m_EventSendOnPlayerOwned;
  std::uint32_t m_ScoreEventPlayerTakeover = 0x850D90A8;
  std::uint32_t m_ScoreEventPlayerIntimidate = 0x6213B2D1;
  PXD::CEventId m_EventSendWhenOnFireBegins;
  PXD::CEventId m_EventSendWhenOnFireEnds;
  PXD::CEventId m_RacketNodeEventSetRevealed;
  PXD::CEventId m_EventSetExploded;
  ZwSphere m_BoundingSphere{{0.0f, 0.0f, 0.0f}, 0.0f};
  std::uint8_t m_Flags = 0;

 private:
  void PostSpawnInitialize();
  void ReportOverflow(const char* what);
  void PressureOwnerForBrokenProperty(const Destructible& destructible);

  guid32_t m_guid32{0};
  bool m_postSpawnDone = false;
  bool m_ticking = false;
  bool m_overflowReported = false;
};

}  // namespace TULM::Modules
