#pragma once
// The eleven neighbourhoods: their names, the placed box volumes that make
// them, and the player's crossings from one into another, which the HUD
// announces. Controlling families, crime watch and bribes hold only what
// their readers need so far.
#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "foundation/hash.h"
#include "foundation/singleton.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"

namespace TULM::Modules {

class Building;
class Player;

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

  ZwV3d m_Scale{0.0f, 0.0f, 0.0f};
  ZwMatrix m_InvMatrix{};
  NeighborhoodType m_NeighborhoodIdx = NEIGHBORHOOD_NONE;
  bool m_joined = false;
};

struct Neighborhood {
  static constexpr std::uint32_t kMaxVolumes = 4;
  static constexpr std::uint32_t kNumCountedFamilies = 11;
  std::uint32_t m_hashedLocaleKey = 0;       // string id of the name
  std::uint32_t m_hashedEnterLocaleKey = 0;  // string id of the text shown on entering
  std::uint32_t m_NumVolumes = 0;
  NeighborhoodVolume* m_pVolumes[kMaxVolumes] = {};
  // The family holding the neighbourhood (set by the building manager) and
  // the business counts, by family (only families 1 to 7 are counted).
  std::int32_t m_ControllingFamily = 0;
  std::uint16_t m_iNumBuildings = 0;
  std::uint16_t m_arrBuildingPerFamily[kNumCountedFamilies] = {};

  void ZeroFamilyStrength() {
    for (std::uint16_t& n : m_arrBuildingPerFamily) n = 0;
  }
  void IncrementFamilyStrength(std::int32_t family) {
    if (family >= 1 && family <= 7) ++m_arrBuildingPerFamily[family];
  }
  void DecrementFamilyStrength(std::int32_t family) {
    if (family >= 1 && family <= 7 && m_arrBuildingPerFamily[family] != 0) --m_arrBuildingPerFamily[family];
  }
  std::int32_t GetFamilyStrength(std::int32_t family) const {
    return family >= 1 && family <= 7 ? m_arrBuildingPerFamily[family] : 0;
  }
  void SetControllingFamily(std::int32_t family) {
    if (family >= 1 && family <= 7) m_ControllingFamily = family;
  }

  // Ignored (false) when four are held or the volume is held already.
  bool AddVolume(NeighborhoodVolume& volume);
  // The last volume moves into the gap; false when it was not held.
  bool RemoveVolume(NeighborhoodVolume& volume);
  bool IsInNeighborhood(const ZwV3d& point) const;
};

class NeighborhoodManager : public Singleton<NeighborhoodManager>, public PXD::CEventHandler {
 public:
  static constexpr unsigned int kNumNeighborhoods = 11;
  // Only the compound counts as visited in a new game.
  static constexpr std::uint32_t kNewGameVisitedMask = 0x400;

  // Builds the neighbourhoods with their default name ids.
  explicit NeighborhoodManager(unsigned int persistCategory);
  ~NeighborhoodManager() override;
  NeighborhoodManager(const NeighborhoodManager&) = delete;
  NeighborhoodManager& operator=(const NeighborhoodManager&) = delete;

  // The running tick follows the player while some volume is placed.
  void HandleEvents(PXD::CMsg& msg) override;

  // Forgets the bribes the player paid; no neighbourhood holds one yet, so
  // the calls are only counted.
  static void InvalidateBribedState(Player*) { ++s_numBribeInvalidations; }
  static inline int s_numBribeInvalidations = 0;

  Neighborhood* GetNeighborhood(NeighborhoodType n);
  // The name's string id; 0 outside 0 to 10.
  unsigned int GetLocalizedName(unsigned int n) const {
    return n < kNumNeighborhoods ? m_Neighborhoods[n].m_hashedLocaleKey : 0u;
  }
  // The first neighbourhood, in enumeration order, with a volume containing
  // the point, else NEIGHBORHOOD_NONE.
  NeighborhoodType FindNeighborhood(const ZwV3d& point) const;
  unsigned int FindNeighborhood(float x, float z) const {
    return static_cast<unsigned int>(FindNeighborhood(ZwV3d{x, 0.0f, z}));
  }
  // Pass a volume to its neighbourhood when its index is 0 to 10.
  void AddVolume(NeighborhoodVolume& volume);
  void RemoveVolume(NeighborhoodVolume& volume);

  // The neighbourhoods the rap sheets list and what the menus read of one;
  // with no family or building state the answers are those of neighbourhood 0.
  unsigned int GetNumRapSheetNeighborhoods() const { return 0; }
  unsigned int ConvertRapSheetIndexToNeighborhoodType(unsigned int) const { return 0; }
  int GetCrimeWatchOppositionLevel(unsigned int n) const { return n < kNumNeighborhoods ? m_crimeWatchOpposition[n] : 0; }
  float GetRawCrimeWatchLevel(unsigned int n) const { return n < kNumNeighborhoods ? m_rawCrimeWatch[n] : 0.0f; }
  // Until crime watch is kept by its owner, it is kept here (set by the tests).
  int m_crimeWatchOpposition[kNumNeighborhoods] = {};
  float m_rawCrimeWatch[kNumNeighborhoods] = {};
  unsigned int FindNeighborhoodPrimaryFamily(unsigned int) const { return 0; }

  // A business changes hands: the counts follow, the building takes the new
  // family (1 to 7), the neighbourhood's holder is recomputed, and an old
  // owner left with no business anywhere is announced.
  void HandleBuildingTakeover(Building& building, std::int32_t newFamily);
  // Bit per neighbourhood with a volume reaching into the circle (x, z).
  std::uint32_t GetOverlappingNeighborhoodMask(const ZwV3d& centre, float radius) const;

  // One step of the player tracking at the player's position: a crossing
  // into another neighbourhood is told to the HUD.
  void TrackPlayer(const ZwV3d& position);

  Neighborhood m_Neighborhoods[kNumNeighborhoods];
  NeighborhoodType m_LastObservedNbhType = NEIGHBORHOOD_NONE;
  std::uint32_t m_visitedMask = kNewGameVisitedMask;
  std::uint32_t m_takeoverMask = 0;

 private:
  std::uint32_t m_numVolumes = 0;
};

}  // namespace TULM::Modules
