#pragma once
// The lasting record of one business: owner family, front door, venue,
// neighbourhood and a word of state bits. All state changes go through
// SetBuildingFlags and ClearBuildingFlags, whose side effects (game-time
// timers, interior streams, fire messages, paused income) make the
// business's state machine.
#include <cstdint>

#include "foundation/guid.h"
#include "framework/core/msg.h"
#include "modules/schedulers/game_time_event_scheduler.h"

namespace TULM::Modules {

class Building;
class RacketNode;
struct BnMPacket;

using Common::guid32_t;
using Common::ToGuid32;

// Bits of BuildingStore::m_Flags.
constexpr std::uint32_t BUILDING_FLAG_LOCKED = 0x00000004;
constexpr std::uint32_t BUILDING_FLAG_BOMB_PROOF = 0x00000008;
constexpr std::uint32_t BUILDING_FLAG_PAUSE_MENU_HIDDEN = 0x00000010;
constexpr std::uint32_t BUILDING_FLAG_COMPOUND = 0x00000020;
constexpr std::uint32_t BUILDING_FLAG_RACKET = 0x00000040;
constexpr std::uint32_t BUILDING_FLAG_SIDE_STORE = 0x00000080;
constexpr std::uint32_t BUILDING_FLAG_SAFEHOUSE = 0x00000100;
constexpr std::uint32_t BUILDING_FLAG_MISSION_CLOSABLE = 0x00008000;
constexpr std::uint32_t BUILDING_FLAG_CLOSED_ROBBED = 0x00010000;
constexpr std::uint32_t BUILDING_FLAG_REVEAL_SHOWN = 0x00020000;
constexpr std::uint32_t BUILDING_FLAG_ROBBED = 0x00040000;
constexpr std::uint32_t BUILDING_FLAG_FLAMES = 0x00080000;
constexpr std::uint32_t BUILDING_FLAG_MISSION_CLOSED = 0x00100000;
constexpr std::uint32_t BUILDING_FLAG_REOPEN_SCHEDULED = 0x00200000;
constexpr std::uint32_t BUILDING_FLAG_UNDER_REPAIR = 0x00400000;
constexpr std::uint32_t BUILDING_FLAG_ON_FIRE = 0x00800000;
constexpr std::uint32_t BUILDING_FLAG_DISCOVERED = 0x01000000;
constexpr std::uint32_t BUILDING_FLAG_OWNER_SUBDUED = 0x02000000;
constexpr std::uint32_t BUILDING_FLAG_MISSION_OPEN = 0x04000000;
constexpr std::uint32_t BUILDING_FLAG_LOADED = 0x08000000;
constexpr std::uint32_t BUILDING_FLAG_SAFE_CRACKED = 0x10000000;
constexpr std::uint32_t BUILDING_FLAG_CLOSED = 0x20000000;
constexpr std::uint32_t BUILDING_FLAG_OWNER_KILLED = 0x40000000;
constexpr std::uint32_t BUILDING_FLAG_REOPEN_PENDING = 0x80000000;

// The store type bits: 0 is a plain business.
constexpr std::uint32_t BUILDING_STORE_TYPE_MASK = 0x1C0;
// The one-hot difficulty field (levels 0 to 4).
constexpr std::uint32_t BUILDING_DIFFICULTY_MASK = 0x3E00;
// Closed, on fire, under repair or closed after a robbery.
constexpr std::uint32_t BUILDING_REOPEN_CAUSES = 0x20C10000;

enum BuildingStateEnum : std::int32_t {
  BUILDING_STATE_OPEN = 0,
  BUILDING_STATE_CLOSED = 1,
  BUILDING_STATE_ON_FIRE = 2,
  BUILDING_STATE_UNDER_REPAIR = 3,
  BUILDING_STATE_SMOLDERING_ON_FIRE = 4,
};

// The saved form of a record.
struct BuildingDataToPersist {
  std::uint32_t m_Flags = 0;
  guid32_t m_GUID{0};
  std::uint8_t m_FamilyType = 0;
};

class BuildingStore {
 public:
  void InitializePersistentDataFromStream(const BnMPacket& packet);

  void SetBuildingFlags(std::uint32_t bits);
  void ClearBuildingFlags(std::uint32_t bits);
  BuildingStateEnum GetVisualState() const;

  std::uint32_t GetDifficultyLevel() const;
  void SetDifficultyFlag(std::uint32_t bit);
  void MatchDifficultyLevel(const BuildingStore& other);
  static std::uint32_t GetDifficultyLevelFromRacketNode(const RacketNode& node);

  // Text id of a business name: hash of "pause_maps_businesses_<venue>".
  static std::uint32_t GetLocalizedName(std::uint32_t venue);
  void SetControllingFamily(std::uint32_t family, bool updateCrest);
  Building* FindActiveBuilding(bool force) const;
  bool MatchesVenueInfo(std::uint32_t venue, const std::uint32_t* typeBits) const;
  bool InValidStateForMobWarClosure(const Building* exclude) const;

  bool ScheduleReopenEventIfNeeded(const std::uint32_t* causeBits);
  void ScheduleRebuildEvent(const std::uint32_t* minutes);
  void ScheduleStartRepairingEvent(const std::uint32_t* minutes);
  void ClearReopenEventCauses() { m_Flags &= ~BUILDING_REOPEN_CAUSES; }
  void HandlePendingReopen();
  void PausePayout(bool pause) const;
  std::uint32_t GetLockedTimeRemaining() const;
  void TryAdjustSafehouseBindStatus(bool bind, Building* building) const;

  void Serialize(BuildingDataToPersist& out) const;
  void Deserialize(const BuildingDataToPersist& saved, std::uint32_t savedVenue);
  void DoPostDeserializeValidate();

  bool DisplayRevealedMsg(int type) const { return type == 0 && DisplayLockedHUDMsg(); }
  bool DisplayLockedHUDMsg() const;

  std::uint32_t GetStoreType() const { return m_Flags & BUILDING_STORE_TYPE_MASK; }
  bool Has(std::uint32_t bits) const { return (m_Flags & bits) != 0; }

  guid32_t m_GUID{0};
  float m_doorXCoord = 0.0f;
  float m_doorZCoord = 0.0f;
  std::uint32_t m_Flags = 0;
  std::uint16_t m_VenueID = 0;
  std::uint8_t m_Neighborhood = 0;
  std::uint8_t m_ControllingFamily = 0;

 private:
  // Removes this record's queued reopen events (and start-repairing ones).
  void RemoveQueuedEvents(bool startRepairingToo) const;
  bool ScheduleEvent(const PXD::CEventId& id, std::uint32_t minutes);
};

// Payload of iMsgReopenBuilding and iMsgStartRepairingBuilding; owned by the
// scheduler once it accepted the event.
class BuildingStoreEventData : public PXD::IMsgData {
 public:
  explicit BuildingStoreEventData(BuildingStore* store) : m_pStore(store) {}
  ~BuildingStoreEventData() override { m_pStore = nullptr; }
  BuildingStore* m_pStore;
};

// Removes the events whose payload names the record of one id.
class RebuildEventRemover : public GameTimeEventRemover {
 public:
  explicit RebuildEventRemover(guid32_t id) : m_Guid(id) {}
  bool Remove(std::int32_t minutes, const PXD::CEventId& id, PXD::CEventHandler* handler,
              PXD::IMsgData* data) override;
  guid32_t m_Guid;
};

// Stops at the first event of its record and keeps its minutes.
class BuildingReopenEventFinder : public GameTimeEventExaminer {
 public:
  explicit BuildingReopenEventFinder(const BuildingStore* store) : m_pStoreToFind(store) {}
  bool Examine(const GameTimeEvent& event, std::int32_t minutes) override;
  const BuildingStore* m_pStoreToFind;
  std::uint8_t m_bFound = 0;
  std::uint32_t m_uMinutesRemaining = 0;
};

}  // namespace TULM::Modules
