#pragma once
// The city's businesses: one record per business for the whole level,
// loaded from "BricknMortarRes", saved under 0x32B7D463; the building
// entities streamed in; the fire, repair and reopen timers on the game-time
// scheduler; venue lookups; mob-war closures; minimap crests; the pause
// menu's list; and the dead NPCs of venues.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/array.h"
#include "foundation/guid.h"
#include "foundation/reg_arr.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "framework/core/persistable_registry.h"
#include "framework/core/resource_handler.h"
#include "modules/buildings/building.h"
#include "modules/buildings/building_store.h"
#include "modules/buildings/family_compound_manager.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {
class Base;
class Entity;
}

namespace TULM::Modules {

class NPC;
class Pedestrian;
class Player;
class RacketNode;

enum BuildingLocationType : std::int32_t {
  LocationType_INSIDE = 0,
  LocationType_NO_SUPPORT = 1,
  LocationType_OUTSIDE = 2,
};

// Minutes until a queued event of one record is due.
struct ReopenEventDataToPersist {
  guid32_t m_Guid{0};
  std::uint32_t m_TimeToRebuildInMin = 0;
};

class BuildingManager : public Singleton<BuildingManager>,
                        public PXD::CEventHandler,
                        public PXD::CResourceHandler,
                        public Framework::IPersistable {
 public:
  static constexpr std::uint32_t kPersistKey = 0x32B7D463;
  static constexpr unsigned int kMaxVenueBuildings = 3;
  static constexpr unsigned int kNumDeadVenueLists = 4;
  static constexpr unsigned int kDeadNPCsPerVenue = 32;
  static constexpr std::uint32_t kNoPlayerZone = 0xBADBADBA;

  struct DeadVenueNPCList {
    std::uint32_t m_VenueID = 0;
    Array<guid32_t> m_NPCGUIDs;  // oldest first, at most 32
  };
  struct BuildingMarker {
    std::uint8_t m_Family_Neighborhood = 0;  // low 4 bits neighbourhood, high 4 bits family
    std::uint8_t m_MinimapMarkerIndx = 0xFF;
  };
  // Up to three buildings or records of a venue.
  using VenueBuildings = Array<Building*>;
  using VenueStores = Array<BuildingStore*>;

  // The businesses' report lines ("Buildings: ...").
  static KZ::Core::Debug::Channel& ReportChannel();

  explicit BuildingManager(unsigned int persistCategory);
  ~BuildingManager() override;
  BuildingManager(const BuildingManager&) = delete;
  BuildingManager& operator=(const BuildingManager&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;
  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo&) override {}
  // Fills the registry from one image; false (nothing read) when it is not used.
  bool LoadBusinessRecords(const void* data, std::size_t size);

  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) override;

  // Records.
  BuildingStore* GetStoreByGUID(guid32_t id, bool create);
  BuildingStore* GetStoreByVenueID(std::uint32_t venue, const std::uint32_t* typeBits, int* pos);
  const BuildingStore* GetStoreByVenueID(std::uint32_t venue, const std::uint32_t* typeBits, int* pos) const {
    return const_cast<BuildingManager*>(this)->GetStoreByVenueID(venue, typeBits, pos);
  }
  BuildingStore* GetStoreByIndex(unsigned int i);
  unsigned int GetNumStores() const { return m_StorageArr.Size(); }
  std::uint32_t GetRebuildTimeInMinutes() const { return m_NumHoursToRebuild * 60; }
  std::uint32_t GetBurningTimeInMinutes() const { return m_NumHoursToBurn * 60; }

  // Buildings streamed in.
  void AddActiveBuilding(Building& b);
  void RemoveActiveBuilding(Building& b);
  Building* LookupBuilding(guid32_t id) const;
  Building* GetOwnedBuilding(const Common::guid128_t& ownerGuid) const;
  unsigned int GetNumActiveBuildings() const { return m_ActiveBuildingList.Size(); }
  void GetActiveBuildingsForVenueID(std::uint32_t venue, VenueBuildings& out) const;
  void GetBuildingStoresForVenueID(std::uint32_t venue, VenueStores& out);
  int GetControllingFamily(const Common::guid128_t& id, bool preferActive) const;

  void BindRacketNode(RacketNode& node);
  static void HandleBuildingOwnerDeath(NPC* npc);
  // Binds an indoor pedestrian to the building of the venue it stands in.
  static void SetBuildingReference(Pedestrian& pedestrian);
  bool HandleExplodedBomb(const ZwV3d& pos, std::uint32_t venueHint, Framework::Entity* bomber);
  bool CloseBuildingDuringMobWar(std::uint32_t& outNameId, std::uint32_t family);
  void PutBuildingsOnAlert();
  bool ShouldVenueIDAppearOnFire(std::uint32_t venue);
  bool ShouldVenueIDAppearClosed(std::uint32_t venue);
  bool AllBuildingStoresValidForMobWarClosure(std::uint32_t venue, const Building* exclude);

  // Venues.
  bool GetVenueIDFromStreamHandle(std::uint32_t handle, std::uint32_t& outVenue, VenueBuildings* out) const;
  std::uint32_t GetVenueIDFromZoneGUID(guid32_t zone, VenueBuildings* out) const;
  // Casts from 0.5 above to 20 below the position: INSIDE on an interior
  // surface (its zone gives the venue and, with `out`, the buildings),
  // OUTSIDE on any other, NO_SUPPORT without a hit or a material, and also
  // when not `strict` on a surface that does not support venue detection.
  static int FindEnclosingVenueID(std::uint32_t& venue, const ZwV3d& pos, VenueBuildings* out, bool strict);
  // The building of a venue's active buildings that the surface flags name.
  static Building* GetEnclosingBuilding(std::uint32_t surfaceFlags, const VenueBuildings& arr);
  // The building under a position (a ray on demand), or null.
  static Building* GetEnclosingBuilding(const ZwV3d& pos);
  Building* GetLastBuildingPlayerEntered() const;
  // Whether a zone id names a venue zone of the world index.
  static bool IsVenueZone(guid32_t zone);
  static bool IsOutside(const ZwV3d& pos);
  // A door or window opening: exactly one of its two sides is outdoors.
  static bool IsInteriorPortal(const Framework::Entity& entity);
  static bool OverlapsInteriorZoneStreamData(const guid32_t* ids, std::uint32_t n);
  // Gives the streamed-in buildings of a newly attached venue zone the
  // sphere around all the zones of the venue.
  void InitBuildingSpheres(guid32_t zone);
  static bool ShouldSuppressDiscoveryScoreEvent(std::uint32_t venue) {
    return venue == 33 || venue == 121 || venue == 302 || venue == 414;
  }

  // Player tracking, once per player tick: the zone the player stands in,
  // the interior bits of the surface under the player and the frame time.
  void RunInteriorDetectionTests(Player* player);
  void UpdateEnclosingVenueID(guid32_t zone, std::uint32_t surfaceFlags, bool inside);
  void UpdateInteriorMsgBroadcasts(bool cinematicRunning, float frameTime);
  void KillPlayerIfInBombedVenue(const ZwV3d* explosionPos);
  std::uint32_t GetLastEnteredVenueID() const { return m_LastEnteredVenueID; }
  // The floor the player stands on: 1 outside a venue or without an active
  // building of it, else by the height above the venue's first building.
  int GetPlayerCurrentFloor(const Player* player) const;

  // Dead NPCs of venues.
  DeadVenueNPCList* GetNPCGUIDList(std::uint32_t venue, bool create);
  void TryRemoveNPCGUIDList(std::uint32_t venue);
  static void NoteDyingNPCGUID(NPC* npc);
  void NoteDyingNPCGUID(guid32_t building, guid32_t npc);
  bool WasNPCDeathRecorded(std::uint32_t venue, guid32_t npc);
  // Whether the character a proxy stands for died in the venue of the
  // proxy's stream.
  bool WasNPCDeathRecorded(const Framework::Base& proxy);

  // Missions and the clock.
  void UpdateMissionStatus(bool active);
  static void ForceSendAllReopenEvents();

  // Neighbourhoods, crests and the pause menu.
  void CalcAndSetStrongestFamily(std::int32_t neighborhood);
  bool InitNeighborhoodControllingFamilies();
  void InitializePauseMenuVisibility(bool matchDifficulty);
  void UpdatePauseMenuVisibility(std::uint32_t venue);
  void UpdateMinimapVenueCrests(bool force);
  void UpdateMinimapCrests(std::uint32_t mask, bool force);
  void AddToMinimap(const BuildingStore& record);
  void RemoveFromMinimap(std::uint32_t venue);
  void UpdateSingleMinimapCrest(std::uint32_t venue);
  const BuildingMarker* FindMarker(std::uint32_t venue) const;
  // The marker name a record would show; null for none.
  const char* GetMarkerName(const BuildingStore& record);

  // A home building's radius enlarged for its guards: the building's own
  // for a building, else the value the level or a test sets.
  static float GetAugmentedHomeRadius(const Framework::Entity& home);
  static inline float s_augmentedHomeRadius = 0.0f;
  static inline int s_numOwnerDeaths = 0;
  static inline int s_numDyingNPCNotes = 0;

  FamilyCompoundManager& GetFamilyCompoundManager() { return m_FamilyCompoundManager; }

  PXD::CEventId iMsgReopenBuilding;
  PXD::CEventId iMsgStartRepairingBuilding;
  PXD::CEventId iMsgBuildingInitialized;
  PXD::CEventId iMsgBuildingWindowExplode;
  PXD::CEventId iMsgUpdateVenueCrests;
  PXD::CEventId iMsgGameTimeEventSchedulerFull;
  PXD::CEventId iMsgPlayerExitedBuilding;
  PXD::CEventId iMsgPlayerEnteredBuilding;
  PXD::CEventId iMsgVantorreBuildingShutdown;
  PXD::CEventId iMsgBusinessFrontTakenOver;
  PXD::CEventId iMsgBuildingTakeoverFailed;

  std::uint32_t m_NumHoursToRebuild = 48;
  std::uint32_t m_NumHoursToBurn = 12;
  RegArr<Building*, guid32_t> m_ActiveBuildingList;
  std::uint32_t m_LastEnteredVenueID = 0;
  float m_MicrophoneUpdateTimer = 0.0f;  // the listener's place is not followed yet
  std::uint32_t m_LastRecordedSurfaceFlags = 0;
  std::uint32_t m_LastCommittedSurfaceFlags = 0;
  float m_IndoorOutdoorTransitionTimer = 0.1f;
  guid32_t m_LastObservedPlayerZoneGUID{kNoPlayerZone};
  FamilyCompoundManager m_FamilyCompoundManager;
  DeadVenueNPCList m_DeadVenueNPCGUIDs[kNumDeadVenueLists];
  RegArr<BuildingMarker, unsigned short> m_BuildingMarkers;
  std::uint32_t m_closeNeighborhoodsMaskCache = 0;
  RegArr<BuildingStore, guid32_t> m_StorageArr;

 private:
  void ForceSendEvents(const PXD::CEventId& id);
  BuildingStore* BombBuilding(BuildingStore& record, std::uint32_t& nameId);
  void ScheduleCrestRefresh();
  void RemoveQueuedBuildingEvents();

  PXD::CEventId m_msgGameDatabaseLoaded;
  PXD::CEventId m_msgSceneManagerZoneAttached;
  bool m_crestsLinked = false;
  unsigned int m_persistCategory;
};

}  // namespace TULM::Modules
