#pragma once
// A racket truck: an AI car carrying a racket's goods. Damaged, rammed or
// asked to let its occupants out, it parks, finds a hidden spot beside it
// and lets its guards out one at a time, the thugs first and the driver
// last; once the driver is dead or the racket revealed, the player may take
// it, and driving it runs a truck heist.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/event_id.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"

namespace TULM::Modules {
class NPC;
class NPCList;
class TransportRacketNode;
}  // namespace TULM::Modules

namespace TULM::Vehicles {

// Sent by the trucks without payload; registered by every truck while it lives.
extern PXD::CEventId iMsgStartTruckHeist;
extern PXD::CEventId iMsgTruckHeistTriggersOn;
extern PXD::CEventId iMsgTruckHeistTriggersOff;

class AIRacketTruckBehavior : public AICarBehavior {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("AIRacketTruckBehavior");
  static constexpr std::uint32_t TRUCK_FLAG_STOP_AND_SPAWN = 0x2;
  static constexpr std::uint32_t TRUCK_FLAG_ALL_GUARDS_OUT = 0x4;
  static constexpr std::uint32_t TRUCK_FLAG_THUGS_SPAWNED = 0x8;
  static constexpr std::uint32_t TRUCK_FLAG_SPAWN_CENTER_FOUND = 0x10;
  static constexpr std::uint32_t TRUCK_FLAG_CAN_BE_TAKEN = 0x20;
  static constexpr std::uint32_t TRUCK_FLAG_HEIST_STARTED = 0x40;
  static constexpr std::uint32_t TRUCK_FLAG_HEIST_ENDED = 0x80;
  static constexpr std::uint32_t TRUCK_FLAG_PLAYER_DAMAGED = 0x100;
  static constexpr std::uint32_t TRUCK_FLAG_SEIZED_OVERRIDE = 0x200;
  static constexpr std::uint32_t TRUCK_FLAG_PLAYER_FAR = 0x400;
  // The thugs this truck remembers.
  static constexpr unsigned kMaxThugList = 8;
  // The truck model's animations.
  static constexpr std::uint32_t kIdleAnimHash = 0x46F5C7B4;
  static constexpr std::uint32_t kOpenBackAnim = 0x1F014C22;
  static constexpr std::uint32_t kEmptiedAnim = 0x3A3C5394;

  AIRacketTruckBehavior(const PXD::CAttributePacket& packet, std::uint16_t linkPriority);
  ~AIRacketTruckBehavior() override;
  AIRacketTruckBehavior(const AIRacketTruckBehavior&) = delete;
  AIRacketTruckBehavior& operator=(const AIRacketTruckBehavior&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void LinkTick() override;
  void UnLinkTick() override;
  bool CanEnterVehicle(const Framework::Entity& entity) const override;
  bool EnterVehicle(Framework::Entity& entity, bool asDriver, const VehicleLocator& entry,
                    VehicleLocator& seatOut) override;
  bool ExitVehicle(Framework::Entity& entity, VehicleLocator& exitOut) override;
  void TakeDamage(WeaponUtils::DamageData& damage) override;
  void contactPointAddedCallback(hkContactPointAddedEvent& event) override;
  void SetStealable(bool stealable) override;
  bool HasOccupants() const override;
  bool CanHijackVehicle(const Framework::Entity&) const override { return false; }
  bool AllowSpawnOnPlayerWeaponDamage() const override { return false; }
  void EnterFleeOrResponseTeamMode(Framework::Entity* player) override;
  float GetRuleBreakerMaxSpeedGUPS() const override { return 13.414634f; }
  float GetRuleBreakerMaxTurnSpeedGUPS() const override { return 20.0f; }

  // False once everyone is out; otherwise the truck stops to let its
  // guards out (through the tick), true while any is aboard.
  bool OccupantsExitVehicle() override;
  // A guard the budget manager delivered: the driver is seated and sent
  // out, a thug placed beside the truck, running and armed.
  void HandleSpawnedNPC(Modules::NPC* npc, bool assignFamily) override;

  void ConfigureTruck();
  bool StoppedAndSpawnedThugs() const { return (m_TruckFlags & TRUCK_FLAG_THUGS_SPAWNED) != 0; }
  void SpawnGuards();
  bool AreAllThugsDead() const;
  bool FindSpawnCenter();
  void InitializeSpawnCenterCandidates(ZwV3d (&out)[8]) const;
  bool SelectSpawnCenterFromCandidates(ZwV3d& out, const ZwV3d (&candidates)[8]) const;
  bool IsSpawnCenterVisible(const ZwV3d& point) const;
  bool IsSpawnCenterBlocked(const ZwV3d& point) const;
  bool CanNotReachGroundFromSpawnCenter(const ZwV3d& point) const;
  float CalcSpawnCenterRank(const ZwV3d& point) const;
  bool IsAtBackOfTruck(const ZwV3d& point) const;
  void CalcSpawnPos(ZwV3d& out) const;
  void Tick(float dt);
  static void AIRacketTruckBehaviorTick(Framework::Base& object);

  std::uint8_t m_NumberOfGuards = 0;
  std::uint8_t m_GuardsInTruck = 0;
  std::uint8_t m_PendingGuards = 0;
  std::uint8_t m_ThugSpawnListCurrIdx = 0;
  std::uint32_t m_uiRacketWorth = 0;
  PXD::CEventId m_IncomingEventName;
  PXD::CEventId m_TransmittedMissionHijackRacketTruck;
  std::uint32_t m_TruckFlags = 0;
  SafePtr<Modules::TransportRacketNode> m_TransportRacketNode;
  Common::guid128_t m_SpecificDriverNPC{Common::kClear};
  std::int32_t m_SpecificFamilyOwner = 0;
  Common::guid128_t m_SpecificRacketNode{Common::kClear};
  float m_DamageThreshold = 0.75f;
  Modules::NPC* m_DriverAddr = nullptr;
  ZwV3d m_SpawnCenter{0.0f, 0.0f, 0.0f};
  float m_CurTickTimer = -1.0f;
  PXD::CEventId m_MsgRacketDriverDeadOrRevealed;
  SafePtr<Modules::NPC> m_ThugList[kMaxThugList];
  unsigned m_numThugs = 0;
  SafePtr<Modules::NPCList> m_pThugSpawnList;
  PXD::CEventId m_DriverExitedEvent;

 private:
  // The guard template of this release: the driver's or the next thug's;
  // null when none comes back.
  const Common::guid128_t* DriverTemplate() const;
  const Common::guid128_t* ThugTemplate();
  // Sets the stop-and-release flag, noting the first request and its cause.
  void Stop(const char* why);
  // One guard fewer aboard; the last one out empties the truck.
  void FinishRelease();
  void EndHeistMessages();
  PXD::CEventId m_endTruckHeist;
  PXD::CEventId m_postSpawnTruck;
};

}  // namespace TULM::Vehicles
