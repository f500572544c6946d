#pragma once
// The world graph's scoring and its spatial grid. WorldGraphMetrics holds the
// streaming tunables, derives the tick's reference point (the player or the
// camera, pushed ahead along the view direction and the velocity) and scores
// a zone against it. WorldMapGrid cuts the ground plane into square cells and
// prebuilds, per cell, the zones whose sphere touches it and the zones that
// may score above the quality threshold from in or near it.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/static_array.h"

namespace TULM::Modules {

struct ZoneStreamData;
struct ZonePrioItem;

// The reference data of one tick.
struct MetricParams {
  ZwV3d vUnbiasedPosition{0.0f, 0.0f, 0.0f};
  ZwV3d vRefDir{0.0f, 0.0f, 0.0f};
  ZwV3d vRefVelocity{0.0f, 0.0f, 0.0f};  // world units per frame of 1/29.97 s
  ZwV3d vRefPosition{0.0f, 0.0f, 0.0f};  // the point zones are scored against
  std::uint32_t timeStampMSec = 0;
  float speed = 0.0f;
};

// One zone's score.
struct DetailedMetrics {
  float distance = 0.0f;
  float distScore = 0.0f;
  float radiusScore = 0.0f;
  float totalFitness = 0.0f;
};

class WorldGraphMetrics {
 public:
  WorldGraphMetrics() = delete;

  static float fManhattanDistFactor;
  static float fRefDistMin;
  static float fRefDistMax;
  static float fMaxDist;
  static float fRadiusFactor;
  static float fLoadDistFactor;
  static float fViewDirBias;
  static float fVerticalDistFactor;
  static float fUseDistanceAtNearInterp;
  static float fVelocitySmoothFactor;
  static float fHighSpeedMinBias;
  static float fHighSpeedFullBias;
  static float fTeleportSpeed;
  static float fVelocityBias;
  static float fMaxZonePriority;
  static float fQualityThreshold;
  static bool bDrawDistFixed;
  static float fDrawDist;
  // World-graph limits and switches.
  static std::uint32_t iMaxMemory;
  static std::uint32_t iMaxZonesToLoad;
  static std::uint32_t iMaxVenuesToLoad;
  static float fLoadedZoneBias;
  static float fFadeOverride;
  static std::uint32_t iZoneFadeTimeMSec;
  static bool bSceneManagerEnable;
  static bool bWorldGraphFrozen;
  static bool bSnapPos;

  // The player within this distance of a valid camera stays the reference.
  static constexpr float kCameraTakeOverDist = 15.0f;
  // Seconds of one frame at 29.97 Hz, the unit of the velocity.
  static constexpr float kFrameSeconds = 0.0333667f;
  // Score factor of a zone while the reference point is inside its venue group.
  static constexpr float kVenueBonus = 1.1f;

  // This tick's reference data; `prev` (may be null) is the last tick's.
  static void GetMetricParams(MetricParams& params, const MetricParams* prev);
  static void EvalMetric_Detailed(DetailedMetrics& m, const ZoneStreamData& zone, const MetricParams& params);
  static float EvalMetric(const ZoneStreamData& zone, const MetricParams& params);
  // Puts every tunable back to its default.
  static void ResetTunables();
};

// One grid cell: slices of the grid's two shared list arrays.
struct MapCell {
  class Iterator {
   public:
    Iterator(ZonePrioItem** list, std::uint32_t count) : m_pIter(list), m_pEnd(list + count) {}
    bool Valid() const { return m_pIter != m_pEnd; }
    ZonePrioItem* operator*() const { return *m_pIter; }
    Iterator& operator++() {
      ++m_pIter;
      return *this;
    }

    ZonePrioItem** m_pIter;
    ZonePrioItem** m_pEnd;
  };

  ZonePrioItem** m_overlapArr = nullptr;
  ZonePrioItem** m_prioArr = nullptr;
  std::uint16_t m_nOverlap = 0;
  std::uint16_t m_nPrio = 0;
};

class WorldMapGrid {
 public:
  // Grids larger than this many cells are refused (the world is absurdly
  // wide for its cell size); the grid then has no cells.
  static constexpr std::uint32_t kMaxCells = 1u << 20;
  // A cell's lists hold at most this many zones.
  static constexpr std::uint32_t kMaxZonesPerCell = 0xFFFF;
  static constexpr std::uint32_t kMaxConsider = 1024;
  static constexpr std::uint32_t kMaxOverlapping = 32;

  WorldMapGrid(ZonePrioItem* zones, unsigned short count, unsigned int unitsPerCell);
  ~WorldMapGrid();
  WorldMapGrid(const WorldMapGrid&) = delete;
  WorldMapGrid& operator=(const WorldMapGrid&) = delete;

  // Appends the candidates for a (biased) reference point.
  void GetZonesToConsider(StaticArray<ZonePrioItem*, kMaxConsider>& out, const ZwV3d& pos) const;
  // Replaces out with the zones whose sphere contains pos.
  void GetZonesOverlapping(StaticArray<ZoneStreamData*, kMaxOverlapping>& out, const ZwV3d& pos) const;

  int WorldXCoordToCell(float x) const;
  int WorldZCoordToCell(float z) const;
  bool IsValidCoordinate(int x, int z) const;
  static bool PassesInteriorChecks(const ZonePrioItem* item);
  static int GetMinBitsToContain(unsigned int v);

  // False when the extent was refused and the grid has no cells.
  bool IsUsable() const { return m_cellArr != nullptr; }
  int GetWidthInCells() const { return m_widthInCells; }
  int GetHeightInCells() const { return m_heightInCells; }
  int GetNumCells() const { return m_numCells; }
  int GetShiftBits() const { return m_shiftBits; }
  const MapCell* GetCell(int x, int z) const {
    return IsValidCoordinate(x, z) ? &m_cellArr[x + z * m_widthInCells] : nullptr;
  }
  std::uint32_t GetNumOverlapItems() const { return m_nOverlapItems; }
  std::uint32_t GetNumPrioItems() const { return m_nPrioItems; }
  const float* GetWorldMin() const { return m_worldMin; }
  const float* GetWorldMax() const { return m_worldMax; }

 private:
  void BuildOverlapLists(ZonePrioItem* zones, unsigned short count);
  void BuildPrioLists(ZonePrioItem* zones, unsigned short count);
  bool CellsOfSphere(const ZoneStreamData& zone, int& x0, int& x1, int& z0, int& z1) const;

  float m_worldMin[4];
  float m_worldMax[4];
  int m_unitsPerCell = 0;
  int m_shiftBits = 0;
  int m_widthInCells = 0;
  int m_heightInCells = 0;
  int m_numCells = 0;
  MapCell* m_cellArr = nullptr;
  ZonePrioItem** m_overlapItemLists = nullptr;
  ZonePrioItem** m_prioItemLists = nullptr;
  std::uint32_t m_nOverlapItems = 0;
  std::uint32_t m_nPrioItems = 0;
};

}  // namespace TULM::Modules
