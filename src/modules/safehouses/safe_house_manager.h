#pragma once
// The per-level registry of safehouses: 25 slots of states (also for
// safehouses not streamed in), their saved record, the player's walking
// into an owned one and the rules of the safehouse teleport.
#include <cstdint>

#include "engine/core/matrix.h"
#include "foundation/array.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/core/msg.h"
#include "framework/core/persistable_registry.h"

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Modules {

// The safehouses' and their spots' report lines ("Safehouses: ...").
KZ::Core::Debug::Channel& SafeHouseReportChannel();

class Building;
class BuildingStore;
class Item;
class SafeHouse;

// The saved record (key 0x9AB67F60), big-endian: the 25 slot states, then
// the end marker 0x0000ABBA.
namespace SafeHouseRecord {
inline constexpr std::uint32_t kPersistKey = 0x9AB67F60;
inline constexpr std::uint32_t kNumSlots = 25;
inline constexpr std::uint32_t kSize = 104;
inline constexpr std::uint32_t kEndMarker = 0x0000ABBA;
}  // namespace SafeHouseRecord

// The payload of "iMsgSafehouseSetPlayerOwned": the venue of the safehouse.
class SafehouseVenueMsgData : public PXD::IMsgData {
 public:
  explicit SafehouseVenueMsgData(std::uint32_t venue) : m_venueID(venue) {}
  std::uint32_t m_venueID;
};

class SafeHouseManager : public Singleton<SafeHouseManager>, public PXD::CEventHandler, public Framework::IPersistable {
 public:
  static constexpr std::uint32_t kPersistKey = SafeHouseRecord::kPersistKey;
  static constexpr std::uint32_t kNumSlots = SafeHouseRecord::kNumSlots;
  static constexpr std::uint32_t kNumStates = 4;
  // Bits of m_flags.
  static constexpr std::uint8_t kFlagPlayerInSafehouse = 0x2;
  static constexpr std::uint8_t kFlagSafehousesDisabled = 0x4;
  static constexpr std::uint8_t kFlagTeleportAllowed = 0x8;
  // The floor material of a safehouse's inside.
  static constexpr std::uint32_t kMaterialSafehouseFloor = 0x2000;

  struct SafeHouseInfo {
    std::uint32_t state = 0;
    SafePtr<SafeHouse> pSafeHouse;
  };

  explicit SafeHouseManager(unsigned int category);
  ~SafeHouseManager() override;
  SafeHouseManager(const SafeHouseManager&) = delete;
  SafeHouseManager& operator=(const SafeHouseManager&) = delete;

  void RegisterSafeHouse(SafeHouse* house);
  void SetSafeHouseState(std::uint32_t index, std::uint32_t state);
  std::uint32_t GetSafeHouseState(std::uint32_t index) const {
    return index < kNumSlots ? m_safeHouseArray[index].state : 0u;
  }
  bool UnLockSafeHouse(std::uint32_t index);
  bool ForSaleSafeHouse(std::uint32_t index);
  SafeHouse* GetSafeHouse(std::uint32_t index) const;
  SafeHouse* GetSafeHouseViaVenueID(std::uint32_t venue) const;
  void RegisterForSaleSign(Item* item);
  void UnregisterForSaleSign(Item* item);
  void BindToBuilding(Building& building);
  void UnbindFromBuilding(Building& building);
  void BindToBuildingStore(const BuildingStore& store);

  // These act on the level's manager; without one safehouses stay usable
  // and the teleport is not allowed.
  static void EnableSafehouses(bool enable);
  static bool AreSafehousesEnabled();
  static bool IsSafehouseTeleportAllowed();
  // Called by a safehouse door that has closed.
  static void SafeHouseDoorClosedEvent();

  // The owned and open safehouses in slot order; how many.
  std::uint32_t QueryOwnedAndOpenSafehouses(Array<const SafeHouse*>& out) const;
  void PlayerEnteredSafeHouse();
  void UpdateSafeHouseMarkers();
  void PlayerInsideSafeHouse();

  void HandleEvents(PXD::CMsg& msg) override;
  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) override;

  std::uint32_t m_safeHouseCheckFrame = 3;
  ZwV3d m_previousPlayerPosition{99999.0f, 99999.0f, 99999.0f};
  SafeHouseInfo m_safeHouseArray[kNumSlots];
  PXD::CEventId m_endBankHeistEvent;
  std::uint8_t m_flags = kFlagTeleportAllowed;

  PXD::CEventId iMsgPlayerEnteredSafehouse;
  PXD::CEventId iMsgPlayerHasEnteredSafehouse;
  PXD::CEventId iMsgSafehouseSetPlayerOwned;
  PXD::CEventId iMsgEnableSafehouseTeleport;
  PXD::CEventId iMsgDisableSafehouseTeleport;

 private:
  bool TeleportAllowed() const;
  PXD::CEventId m_runningTick;
};

}  // namespace TULM::Modules
