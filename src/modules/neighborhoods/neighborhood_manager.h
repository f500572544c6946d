#pragma once
// The eleven neighbourhoods: the placed box volumes that make them, the
// buildings each family holds in them and the family controlling each, the
// police pressure on the player (crime watch, shown as shields and decaying
// over time), the time a neighbourhood's police stay bribed, the places the
// player has visited and taken over, and the player's crossings, which the
// HUD announces. Saved under 0x502DAC3D (and read under 0x502DAC3C too).
#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "foundation/hash.h"
#include "foundation/singleton.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "framework/core/msg.h"
#include "framework/core/persistable_registry.h"
#include "foundation/static_array.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

class Building;
class NPC;

enum NeighborhoodType : std::int32_t {
  NEIGHBORHOOD_NONE = -1,
  NEIGHBORHOOD_LITTLE_ITALY = 0,
  NEIGHBORHOOD_THE_BRONX = 1,
  NEIGHBORHOOD_MIDTOWN = 2,
  NEIGHBORHOOD_DOWNTOWN = 3,
  NEIGHBORHOOD_EAST_HARLEM = 4,
  NEIGHBORHOOD_UPPER_WEST_SIDE = 5,
  NEIGHBORHOOD_HELLS_KITCHEN = 6,
  NEIGHBORHOOD_BROOKLYN = 7,
  NEIGHBORHOOD_QUEENS = 8,
  NEIGHBORHOOD_NEW_JERSEY = 9,
  NEIGHBORHOOD_PARDELL_COMPOUND = 10,
};

// A placed box: the points whose x and z lie within its half extents, after
// its placement is undone, belong to its neighbourhood (height is ignored).
class NeighborhoodVolume : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("NeighborhoodVolume");
  static constexpr std::uint32_t kSystemCommandsClassId = 0xB390B11A;  // "CSystemCommands"
  static constexpr std::uint32_t kPlacementMatrix = 1;
  static constexpr std::uint32_t kNeighborhoodIndex = 0;

  explicit NeighborhoodVolume(const PXD::CAttributePacket& packet);
  // Leaves its neighbourhood.
  ~NeighborhoodVolume() override;
  NeighborhoodVolume(const NeighborhoodVolume&) = delete;
  NeighborhoodVolume& operator=(const NeighborhoodVolume&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  // Command 0 of its own section: the neighbourhood; command 1 of the system
  // commands: the placement, whose scale halved gives the half extents.
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  // Joins its neighbourhood once the objects of its stream are spawned.
  void HandleEvents(PXD::CMsg& msg) override;

  bool IsInside(const ZwV3d& point) const;
  bool Overlaps(const ZwSphere& sphere) const;

  ZwV3d m_Scale{0.0f, 0.0f, 0.0f};
  ZwMatrix m_InvMatrix{};
  NeighborhoodType m_NeighborhoodIdx = NEIGHBORHOOD_NONE;
  bool m_joined = false;
};

enum NEIGHBORHOOD_FLAGS : std::uint8_t {
  POLICE_CHIEF_ON_PAYROLL = 0x1,
};

class Neighborhood : public PXD::CEventHandler {
 public:
  static constexpr std::uint32_t kMaxVolumes = 4;
  static constexpr float kMaxBribedSeconds = 600.0f;

  Neighborhood();
  ~Neighborhood() override;
  Neighborhood(const Neighborhood&) = delete;
  Neighborhood& operator=(const Neighborhood&) = delete;

  // Runs the bribe's time down while bribed.
  void HandleEvents(PXD::CMsg& msg) override;

  // Ignored (false) when four are held or the volume is held already.
  bool AddVolume(NeighborhoodVolume& volume);
  // The last volume moves into the gap; false when it was not held.
  bool RemoveVolume(NeighborhoodVolume& volume);
  bool LookupVolume(const NeighborhoodVolume& volume) const;
  bool IsInNeighborhood(const ZwV3d& point) const;
  bool OverlapsNeighborhood(const ZwSphere& sphere) const;

  // Building counts of families 1 to 7 (never below 0).
  void ZeroFamilyStrength();
  void IncrementFamilyStrength(FamilyType family);
  void DecrementFamilyStrength(FamilyType family);
  std::uint16_t GetFamilyStrength(FamilyType family) const;
  void SetControllingFamily(FamilyType family);

  void SetRawCrimeWatchLevel(float value) { m_CrimeWatchLevel = value; }
  // Above 0 the police stay bribed that long; else the bribe ends.
  void SetBribedState(float seconds);
  void ClearBribedState();
  bool IsInBribedState() const { return m_RemainingBribedStateSeconds > 0.0f; }
  // A bribe of a kind (the officer's rank) adds its time, at most 600 s.
  void HandleNewBribe(std::uint32_t kind, float multiplier);
  void PushBribedTimerToHUD() const;

  std::uint32_t m_hashedLocaleKey = 0;       // string id of the name
  std::uint32_t m_hashedEnterLocaleKey = 0;  // string id of the text shown on entering
  std::uint32_t m_firstVisitScoreEvent = 0;
  std::uint32_t m_firstTakeoverScoreEvent = 0;
  std::uint32_t m_NumVolumes = 0;
  NeighborhoodVolume* m_pVolumes[kMaxVolumes] = {};
  float m_CrimeWatchLevel = 0.0f;
  std::uint8_t m_flags = 0;
  FamilyType m_ControllingFamily = FAMILY_TYPE_NONE;
  std::uint16_t m_iNumBuildings = 0;  // its businesses, counted by the building manager
  std::uint16_t m_arrBuildingPerFamily[11] = {};
  float m_RemainingBribedStateSeconds = 0.0f;

 private:
  PXD::CEventId m_runningTick;
};

// The payloads of the manager's messages.
struct CrimewatchLevelChangeEventData : PXD::IMsgData {
  CrimewatchLevelChangeEventData(NeighborhoodType n, std::int32_t from, std::int32_t to)
      : neighborhoodType(n), oldLevel(from), newLevel(to) {}
  NeighborhoodType neighborhoodType;
  std::int32_t oldLevel;
  std::int32_t newLevel;
};
struct RawCrimewatchChangeEventData : PXD::IMsgData {
  RawCrimewatchChangeEventData(NeighborhoodType n, float offset) : neighborhoodType(n), cwOffset(offset) {}
  NeighborhoodType neighborhoodType;
  float cwOffset;
};
struct HudShieldEventData : PXD::IMsgData {
  explicit HudShieldEventData(std::int32_t shields) : iShieldsToShow(shields) {}
  std::int32_t iShieldsToShow;
};
struct NeighborhoodControlData : PXD::IMsgData {
  NeighborhoodControlData(NeighborhoodType n, FamilyType family) : m_AffectedNeighborhood(n), m_ControllingFamily(family) {}
  NeighborhoodType m_AffectedNeighborhood;
  FamilyType m_ControllingFamily;
};
// Registers and unregisters "iMsgNeighborhoodControl".
void NeighborhoodControlData_Open();
void NeighborhoodControlData_Close();
extern PXD::CEventId iMsgNeighborhoodControl;

// The save record: the count (11), the visited and taken-over masks, then a
// unit per neighbourhood: crime watch, remaining bribed seconds and (version
// 3 only) the bribe's initial time, big-endian floats. The manager and
// qmtool's save-point dump share it.
namespace NeighborhoodRecord {
inline constexpr std::uint32_t kPersistKeyV2 = 0x502DAC3C;
inline constexpr std::uint32_t kPersistKeyV3 = 0x502DAC3D;
inline constexpr std::uint32_t kCount = 11;
inline constexpr std::uint32_t kHeaderSize = 12;
inline constexpr float kInitialBribedSeconds = 600.0f;
// The unit size under a key: 8 for version 2, 12 for version 3, else 0.
constexpr std::uint32_t UnitSize(std::uint32_t key) {
  return key == kPersistKeyV2 ? 8u : (key == kPersistKeyV3 ? 12u : 0u);
}
struct Unit {
  float crimeWatch = 0.0f;
  float remainingBribedSeconds = 0.0f;
  float initialBribedSeconds = kInitialBribedSeconds;
};
struct Contents {
  std::uint32_t visitedMask = 0;
  std::uint32_t takeoverMask = 0;
  // Whether the record holds its units (its size is exactly the header
  // and eleven units of its key's version).
  bool hasUnits = false;
  Unit units[kCount];
};
// Writes a version 3 record (kHeaderSize + 11 x 12 bytes).
void Write(const Contents& contents, std::uint8_t* out);
// False for a record the manager ignores: missing, of 11 bytes or less, or
// whose first word is not 11.
bool Read(std::uint32_t key, const void* data, std::uint32_t size, Contents& out);
}  // namespace NeighborhoodRecord

class NeighborhoodManager : public Singleton<NeighborhoodManager>,
                            public PXD::CEventHandler,
                            public Framework::IPersistable {
 public:
  static constexpr unsigned int kNumNeighborhoods = 11;
  static constexpr int kNumThresholds = 5;
  // Only the compound counts as visited in a new game.
  static constexpr std::uint32_t kNewGameVisitedMask = 0x400;
  // The rap sheets list Little Italy, Midtown, Hell's Kitchen, Brooklyn and
  // New Jersey.
  static constexpr std::uint32_t kRapSheetMask = 0x2C5;
  static constexpr std::uint32_t kTerritoryMessageGapMs = 30000;

  // Builds the neighbourhoods with their default ids.
  explicit NeighborhoodManager(unsigned int persistCategory);
  ~NeighborhoodManager() override;
  NeighborhoodManager(const NeighborhoodManager&) = delete;
  NeighborhoodManager& operator=(const NeighborhoodManager&) = delete;

  // The running tick follows the player; the score document's thresholds.
  void HandleEvents(PXD::CMsg& msg) override;

  Neighborhood* GetNeighborhood(NeighborhoodType n);
  const Neighborhood* GetNeighborhood(NeighborhoodType n) const;
  NeighborhoodType GetNeighborhoodType(const Neighborhood* hood) const;
  // The name's string id; 0 outside 0 to 10.
  std::uint32_t GetLocalizedName(NeighborhoodType n) const;
  // The first neighbourhood, in enumeration order, with a volume containing
  // the point, else NEIGHBORHOOD_NONE.
  NeighborhoodType FindNeighborhood(const ZwV3d& point) const;
  NeighborhoodType FindNeighborhood(float x, float z) const { return FindNeighborhood(ZwV3d{x, 0.0f, z}); }
  // One bit per neighbourhood the sphere touches.
  std::uint32_t GetOverlappingNeighborhoodMask(const ZwSphere& sphere) const;
  FamilyType FindNeighborhoodPrimaryFamily(NeighborhoodType n) const;
  // The family's buildings over all neighbourhoods.
  std::uint32_t GetFamilyStrength(FamilyType family) const;
  // Pass a volume to its neighbourhood when its index is 0 to 10.
  void AddVolume(NeighborhoodVolume& volume);
  void RemoveVolume(NeighborhoodVolume& volume);

  // Crime watch, 0 to the fifth threshold, read as levels 0 to 4. Quiet: no
  // HUD numeric event for a decrease; rounding to five cuts the change to a
  // multiple of 5; the name shows with the HUD's event when asked.
  float GetRawCrimeWatchLevel(NeighborhoodType n) const;
  void SetRawCrimeWatchLevel(NeighborhoodType n, float value, bool quiet, bool roundToFive, bool showName);
  void OffsetRawCrimeWatchLevel(NeighborhoodType n, float delta, bool quiet, bool roundToFive);
  int GetCrimeWatchOppositionLevel(NeighborhoodType n) const;
  int GetLevelFromCrimewatchValue(float value) const;
  void SetCrimeWatchOppositionLevel(NeighborhoodType n, int level, bool quiet, bool showName);
  void ResetCrimeWatchDecayTime();
  // The police chief's bribe price.
  std::uint32_t CalculateCrackdownCosts() const;

  // Bribes: the officer's neighbourhood stays bribed for a time by his rank;
  // attacking the police ends the bribe where the character stands.
  void InvokeBribedState(const NPC& officer);
  void InvalidateBribedState(const Sentient& character);
  bool IsInBribedState(NeighborhoodType n) const;
  void SetFlag(NeighborhoodType n, NEIGHBORHOOD_FLAGS flag);

  // A building changes hands (newFamily 1 to 7): the counts follow, the
  // building manager recomputes the neighbourhood's family, and an old owner
  // left with no building anywhere is announced.
  void HandleBuildingTakeover(Building& building, FamilyType newFamily);
  void ControllingFamilyChanged(NeighborhoodType n, FamilyType family);
  // Sends the controlling family's territory message, at most once in 30 s.
  void SendFamilyTerritoryMessage(NeighborhoodType n);

  // The rap sheets' neighbourhoods; NEIGHBORHOOD_NONE out of range.
  std::uint32_t GetNumRapSheetNeighborhoods() const;
  NeighborhoodType ConvertRapSheetIndexToNeighborhoodType(std::uint32_t index) const;

  // One step of the player tracking at the player's position: a crossing
  // into another neighbourhood is told to the HUD and scores its first visit.
  void TrackPlayer(const ZwV3d& position);
  // One step of the crime watch's decay at the simulation time given.
  void DecayCrimeWatch(std::uint32_t nowMs);

  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) override;

  float m_fBribeTimeTuner = 1.0f;
  StaticArray<float, kNumThresholds> m_arrOppositionThreshold;
  Neighborhood m_Neighborhoods[kNumNeighborhoods];
  float m_CrimeWatchDecayRate = -1.0f;
  float m_CrimeWatchDecayInterval = -1.0f;  // milliseconds; -1: not read yet
  std::uint32_t m_CrimeWatchDecayTime = 0;  // simulation ms of the next step; 0: none pending
  NeighborhoodType m_LastObservedNbhType = NEIGHBORHOOD_NONE;
  std::uint32_t m_visitedMask = kNewGameVisitedMask;
  std::uint32_t m_takeoverMask = 0;
  float m_OneShieldCrimewatch = 50.0f;
  std::uint32_t m_LastCrossingTime = 0;

  PXD::CEventId iMsgCrimewatchLevelChangeEvent;
  PXD::CEventId iMsgRawCrimewatchChangeEvent;
  PXD::CEventId iMsgHudShieldUpdate;
  PXD::CEventId iMsgCrimeWitnessedEventSentByPolice;
  PXD::CEventId iMsgWitnessedEventSentByMob;
  // Entering the territory of families 1 to 5.
  PXD::CEventId iMsgEnteringTerritory[5];
  PXD::CEventId iMsgRunningTick;
  PXD::CEventId iMsgScoreDocumentLoaded;

 private:
  bool m_crossingMessageSent = false;
};

// The class handler of the "NeighborhoodTunableData" tuning class: the
// neighbourhood (command 0), its name and entering text ids (1, 2) and its
// first-visit and first-takeover score events (3, 4).
class NeighborhoodTunableData {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("NeighborhoodTunableData");
  static bool HandleAttributes(std::uint32_t classId, const Common::guid128_t& instanceId, std::uint32_t streamHandle,
                               const PXD::CAttributePacket& packet, std::uint32_t section);
};

}  // namespace TULM::Modules
