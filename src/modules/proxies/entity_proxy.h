#pragma once
// Entity proxies: invisible objects that hold the place, packet and id of a
// placed character until a budget manager creates it, then hand the
// character their id and stream lifetime and go. Variants spawn a
// business's owner (unless the business is shut, burning or its owner was
// killed) and the gangster of the family that controls a business.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class Building;
class BuildingStore;
class NPC;

enum CreationResult : std::uint32_t {
  ENTITY_PROXY_SCHEDULED_OR_CREATED = 2,
  ENTITY_PROXY_SCHEDULE_FAILED = 4,
  ENTITY_PROXY_INVALID_GUID_FOR_SPAWN = 8,
  ENTITY_PROXY_CREATION_ATTEMPT_BLOCKED = 16,
};

class EntityProxy : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = 0x647DF06B;  // "EntityProxy"
  static constexpr std::uint32_t kSentientSectionId = 0x55859EFA;
  static constexpr std::uint32_t kNPCSectionId = 0x369AC561;
  enum : std::uint32_t { kCmdSpawnSelf = 0, kCmdDeathPerVenue = 1 };
  static constexpr std::uint32_t kCmdDeathMessage = 51;  // of the Sentient section
  static constexpr std::uint32_t kCmdBuildingGUID = 27;  // of the NPC section
  // m_Flags.
  static constexpr std::uint32_t kFlagSpawnSelf = 0x80000000;
  static constexpr std::uint32_t kFlagAccepted = 0x40000000;
  static constexpr std::uint32_t kFlagPersistent = 0x20000000;
  static constexpr std::uint32_t kFlagBlocked = 0x10000000;
  static constexpr std::uint32_t kFlagDead = 0x08000000;
  static constexpr std::uint32_t kFlagDeathPerVenue = 0x04000000;
  // The NPC flag that makes it report its death to the building manager.
  static constexpr std::uint32_t kNPCFlag2ReportDeath = 0x200;
  // The stream message of a finished load.
  static constexpr std::uint32_t kStreamLoadCompleteMask = 2;

  explicit EntityProxy(const PXD::CAttributePacket& packet);
  ~EntityProxy() override;

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  virtual CreationResult Create(PXD::CAttributeHandler** out);
  virtual bool ProxyResultIsValid(const PXD::CAttributeHandler*) const { return false; }
  virtual const Common::guid128_t* GetSpawnGUID() { return nullptr; }
  virtual std::uint32_t GetClassIDToSpawn() const { return kClassId; }

  CreationResult Activate(Framework::Base* owner, PXD::CAttributeHandler** pSpawnedHandler);
  static bool MatchesClassID(const PXD::CAttributeHandler* entity, std::uint32_t classId);
  void FindBuildingGUIDInNPCData(Common::guid128_t& resultGUID) const;
  bool PostCreate(Framework::Base* pEnt);

  PXD::CEventId m_EventNPCDeath;
  SafePtr<Framework::Base> m_pOwner;
  std::uint32_t m_Flags = 0;

 protected:
  void DeleteUnlessPersistent();
  void HideFromFind();

 private:
  bool m_streamLinked = false;
  bool m_postSpawnLinked = false;
};

class BuildingOwnerProxy : public EntityProxy {
 public:
  // The store flags that keep the owner away: closed after a robbery, under
  // repair, on fire, closed, owner killed.
  static constexpr std::uint32_t kOwnerAbsentFlags = 0x60C10000;

  explicit BuildingOwnerProxy(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;

  Common::guid128_t m_BuildingGUID{0, 0, 0, 0};
};

class BuildingOwnerPedProxy : public BuildingOwnerProxy {
 public:
  static constexpr std::uint32_t kClassId = 0x5DA5581E;  // "BuildingOwnerPedProxy"
  static constexpr std::uint32_t kSpawnClassId = 0xBA1F9E7B;  // "Pedestrian"
  explicit BuildingOwnerPedProxy(const PXD::CAttributePacket& packet) : BuildingOwnerProxy(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  bool ProxyResultIsValid(const PXD::CAttributeHandler* entity) const override;
  std::uint32_t GetClassIDToSpawn() const override { return kSpawnClassId; }
};

class BuildingOwnerGangsterProxy : public BuildingOwnerProxy {
 public:
  static constexpr std::uint32_t kClassId = 0xF48F270E;  // "BuildingOwnerGangsterProxy"
  static constexpr std::uint32_t kSpawnClassId = 0xBDA2CAC1;  // "Gangster"
  explicit BuildingOwnerGangsterProxy(const PXD::CAttributePacket& packet) : BuildingOwnerProxy(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  bool ProxyResultIsValid(const PXD::CAttributeHandler* entity) const override;
  std::uint32_t GetClassIDToSpawn() const override { return kSpawnClassId; }
};

class BuildingGangsterProxy : public EntityProxy {
 public:
  static constexpr std::uint32_t kClassId = 0xD1812E99;  // "BuildingGangsterProxy"
  static constexpr std::uint32_t kSpawnClassId = 0xBDA2CAC1;  // "Gangster"
  enum : std::uint32_t { kCmdBuilding = 0, kCmdList = 1 };
  // The NPC flag that sends it for its decision target once spawned.
  static constexpr std::uint32_t kNPCFlagGoForTarget = 0x8000;

  explicit BuildingGangsterProxy(const PXD::CAttributePacket& packet) : EntityProxy(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  const Common::guid128_t* GetSpawnGUID() override;
  std::uint32_t GetClassIDToSpawn() const override { return kSpawnClassId; }
  bool ProxyResultIsValid(const PXD::CAttributeHandler* entity) const override;
  virtual BuildingStore* FindStore();
  virtual bool IsTiedToBuilding() const { return true; }
  static void BindGangsterToBuilding(NPC& gangster, Building& building);

  Common::guid128_t m_ListGuid{0, 0, 0, 0};
  Common::guid32_t m_BuildingGuid{0};
  BuildingStore* m_pStore = nullptr;
};

}  // namespace TULM::Modules
