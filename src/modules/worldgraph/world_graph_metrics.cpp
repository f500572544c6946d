/*
 * Turns the tick's player or camera state into a reference point, scores a zone against it, and
 * keeps a grid that answers which zones are worth scoring at a position. GetMetricParams needs the
 * previous tick's MetricParams to measure speed, and the vRefPosition it produces is what
 * EvalMetric reads. The grid's constructor sizes the cells from the zones' bounding box and runs
 * the same EvalMetric for each cell, so the candidate lists reflect the tunables as they stood at
 * that moment. The lists hold pointers into the caller's ZonePrioItem array, which must outlive
 * the grid and stay in place.
 */
#include "modules/worldgraph/world_graph_metrics.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "engine/core/camera.h"
#include "foundation/array.h"
#include "foundation/math/matrix.h"
#include "engine/core/frame.h"
#include "framework/core/camera_manager.h"
#include "framework/core/render.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/player/player.h"
#include "modules/worldgraph/world_graph.h"
#include "modules/worldgraph/world_index.h"

namespace TULM::Modules {

// The defaults, in one place for the definitions and ResetTunables.
namespace defaults {
// An exponent rather than a multiplier: distScore is raised to it, so values above 1 make the
// score drop faster with distance.
constexpr float fManhattanDistFactor = 2.54f;
// Clamp range of the size term. The minimum must not exceed the maximum, as std::clamp requires,
// and the maximum is also a divisor, so it must not be zero.
constexpr float fRefDistMin = 100.0f;
constexpr float fRefDistMax = 300.0f;
// Both the cutoff beyond which a zone scores 0 and the divisor that scales distScore.
constexpr float fMaxDist = 500.0f;
constexpr float fRadiusFactor = 1.3f;
// Also an exponent, applied to radiusScore; at 1.0 the pow call is skipped.
constexpr float fLoadDistFactor = 1.0f;
constexpr float fViewDirBias = 5.0f;
constexpr float fVerticalDistFactor = 0.75f;
// 1 measures distance from the zone's edge, 0 from its centre; values between blend the two.
constexpr float fUseDistanceAtNearInterp = 1.0f;
constexpr float fVelocitySmoothFactor = 0.25f;
// The speed thresholds are in units per 29.97 Hz frame: 0.5 is about 15 units a second, and the
// 2.0 of fTeleportSpeed about 60.
constexpr float fHighSpeedMinBias = 0.5f;
constexpr float fHighSpeedFullBias = 0.75f;
constexpr float fTeleportSpeed = 2.0f;
// Multiplies a per-frame velocity, so it counts frames: 30 looks about one second ahead.
// BuildPrioLists also uses it, as a plain distance, to widen the cells.
constexpr float fVelocityBias = 30.0f;
constexpr float fMaxZonePriority = 100.0f;
constexpr float fQualityThreshold = 0.0f;
constexpr bool bDrawDistFixed = true;
constexpr float fDrawDist = 300.0f;
constexpr std::uint32_t iMaxMemory = 0x0089999A;
constexpr std::uint32_t iMaxZonesToLoad = 64;
constexpr std::uint32_t iMaxVenuesToLoad = 2;
constexpr float fLoadedZoneBias = 4.0f;
constexpr float fFadeOverride = 50.0f;
constexpr std::uint32_t iZoneFadeTimeMSec = 250;
constexpr bool bSceneManagerEnable = true;
constexpr bool bWorldGraphFrozen = false;
constexpr bool bSnapPos = false;
}  // namespace defaults

float WorldGraphMetrics::fManhattanDistFactor = defaults::fManhattanDistFactor;
float WorldGraphMetrics::fRefDistMin = defaults::fRefDistMin;
float WorldGraphMetrics::fRefDistMax = defaults::fRefDistMax;
float WorldGraphMetrics::fMaxDist = defaults::fMaxDist;
float WorldGraphMetrics::fRadiusFactor = defaults::fRadiusFactor;
float WorldGraphMetrics::fLoadDistFactor = defaults::fLoadDistFactor;
float WorldGraphMetrics::fViewDirBias = defaults::fViewDirBias;
float WorldGraphMetrics::fVerticalDistFactor = defaults::fVerticalDistFactor;
float WorldGraphMetrics::fUseDistanceAtNearInterp = defaults::fUseDistanceAtNearInterp;
float WorldGraphMetrics::fVelocitySmoothFactor = defaults::fVelocitySmoothFactor;
float WorldGraphMetrics::fHighSpeedMinBias = defaults::fHighSpeedMinBias;
float WorldGraphMetrics::fHighSpeedFullBias = defaults::fHighSpeedFullBias;
float WorldGraphMetrics::fTeleportSpeed = defaults::fTeleportSpeed;
float WorldGraphMetrics::fVelocityBias = defaults::fVelocityBias;
float WorldGraphMetrics::fMaxZonePriority = defaults::fMaxZonePriority;
float WorldGraphMetrics::fQualityThreshold = defaults::fQualityThreshold;
bool WorldGraphMetrics::bDrawDistFixed = defaults::bDrawDistFixed;
float WorldGraphMetrics::fDrawDist = defaults::fDrawDist;
std::uint32_t WorldGraphMetrics::iMaxMemory = defaults::iMaxMemory;
std::uint32_t WorldGraphMetrics::iMaxZonesToLoad = defaults::iMaxZonesToLoad;
std::uint32_t WorldGraphMetrics::iMaxVenuesToLoad = defaults::iMaxVenuesToLoad;
float WorldGraphMetrics::fLoadedZoneBias = defaults::fLoadedZoneBias;
float WorldGraphMetrics::fFadeOverride = defaults::fFadeOverride;
std::uint32_t WorldGraphMetrics::iZoneFadeTimeMSec = defaults::iZoneFadeTimeMSec;
bool WorldGraphMetrics::bSceneManagerEnable = defaults::bSceneManagerEnable;
bool WorldGraphMetrics::bWorldGraphFrozen = defaults::bWorldGraphFrozen;
bool WorldGraphMetrics::bSnapPos = defaults::bSnapPos;

namespace {

ZwV3d Add(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x + b.x, a.y + b.y, a.z + b.z}; }
ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
ZwV3d Scale(const ZwV3d& a, float s) { return ZwV3d{a.x * s, a.y * s, a.z * s}; }
float Length(const ZwV3d& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// The "at" axis of the rotation a camera manager's Euler angles describe.
ZwV3d CameraDirection(const ZwV3d& rot) {
  // The angles are passed in the order y, x, z, not in the vector's own order; the third row of
  // the matrix is the direction.
  float rotation[4][4];
  mat44flt_EulerAngles34(rot.y, rot.x, rot.z, rotation);
  return ZwV3d{rotation[2][0], rotation[2][1], rotation[2][2]};
}

// The player's reference: his centroid and facing, or his active camera
// when that lies more than kCameraTakeOverDist from him; his velocity.
void PlayerReference(const Player& player, MetricParams& params) {
  ZwV3d position{0.0f, 0.0f, 0.0f};
  player.GetCentroid(position);
  // Without a frame the direction already in params stays.
  ZwV3d direction = params.vRefDir;
  if (ZwFrame* frame = player.GetZwFrame()) direction = ZwFrameGetMatrix(frame)->at;
  // A provisional value: GetMetricParams replaces it with a smoothed one when it has an earlier
  // tick to compare with.
  player.GetVelocity(params.vRefVelocity);
  const auto* cameras = Framework::CameraManager::GetSingletonPtr();
  const unsigned int id = player.m_PlayerID;
  if (cameras != nullptr && cameras->IsActiveCameraValid(id)) {
    const ZwV3d camera = cameras->GetActiveCamPos(id);
    // At exactly 15 units the player still counts. Position and direction switch together, so the
    // view bias is never applied to one source along the other's direction.
    if (Length(Sub(camera, position)) > WorldGraphMetrics::kCameraTakeOverDist) {
      position = camera;
      direction = CameraDirection(cameras->GetActiveCamRot(id));
    }
  }
  params.vUnbiasedPosition = position;
  params.vRefDir = direction;
}

}  // namespace

// Each tunable is listed by hand, so a new one needs a line here too, or a reset leaves its
// changed value. A grid that is already built keeps its lists; they are not recomputed.
void WorldGraphMetrics::ResetTunables() {
  fManhattanDistFactor = defaults::fManhattanDistFactor;
  fRefDistMin = defaults::fRefDistMin;
  fRefDistMax = defaults::fRefDistMax;
  fMaxDist = defaults::fMaxDist;
  fRadiusFactor = defaults::fRadiusFactor;
  fLoadDistFactor = defaults::fLoadDistFactor;
  fViewDirBias = defaults::fViewDirBias;
  fVerticalDistFactor = defaults::fVerticalDistFactor;
  fUseDistanceAtNearInterp = defaults::fUseDistanceAtNearInterp;
  fVelocitySmoothFactor = defaults::fVelocitySmoothFactor;
  fHighSpeedMinBias = defaults::fHighSpeedMinBias;
  fHighSpeedFullBias = defaults::fHighSpeedFullBias;
  fTeleportSpeed = defaults::fTeleportSpeed;
  fVelocityBias = defaults::fVelocityBias;
  fMaxZonePriority = defaults::fMaxZonePriority;
  fQualityThreshold = defaults::fQualityThreshold;
  bDrawDistFixed = defaults::bDrawDistFixed;
  fDrawDist = defaults::fDrawDist;
  iMaxMemory = defaults::iMaxMemory;
  iMaxZonesToLoad = defaults::iMaxZonesToLoad;
  iMaxVenuesToLoad = defaults::iMaxVenuesToLoad;
  fLoadedZoneBias = defaults::fLoadedZoneBias;
  fFadeOverride = defaults::fFadeOverride;
  iZoneFadeTimeMSec = defaults::iZoneFadeTimeMSec;
  bSceneManagerEnable = defaults::bSceneManagerEnable;
  bWorldGraphFrozen = defaults::bWorldGraphFrozen;
  bSnapPos = defaults::bSnapPos;
}

void WorldGraphMetrics::GetMetricParams(MetricParams& params, const MetricParams* prev) {
  params.timeStampMSec = Time::g_elapsedTimeMSec;
  // The player, or his camera once it is away from him; without a player
  // the render camera; without either the position and direction keep
  // their previous contents.
  if (const Player* player = GetFirstPlayer()) {
    PlayerReference(*player, params);
  } else if (ZwCamera* camera = PXD::MainLoop::Render::GetCamera()) {
    if (ZwFrame* frame = ZwCameraGetFrame(camera)) {
      const ZwMatrix* m = ZwFrameGetMatrix(frame);
      params.vUnbiasedPosition = m->pos;
      params.vRefDir = m->at;
    }
  }
  // Equal time stamps would divide by zero below. When this block is skipped, speed keeps whatever
  // the caller's params held, even if the player's velocity was just read.
  if (prev != nullptr && prev->timeStampMSec != params.timeStampMSec) {
    // Unsigned subtraction stays right when the millisecond counter wraps past zero between two
    // ticks.
    const std::uint32_t dt = params.timeStampMSec - prev->timeStampMSec;
    // Rescales the move to one 29.97 Hz frame, so speed does not depend on the tick length: 2
    // units in 66 ms gives about 1.01 units per frame.
    const ZwV3d sample =
        Scale(Sub(params.vUnbiasedPosition, prev->vUnbiasedPosition), kFrameSeconds / (0.001f * static_cast<float>(dt)));
    // Moves a quarter of the way to the new sample by default. From rest, a single jump of 20
    // units in one frame gives 5, then 3.75, 2.81, 2.11 and 1.58 while standing still, so the
    // result stays above fTeleportSpeed for four ticks.
    params.vRefVelocity = Add(prev->vRefVelocity, Scale(Sub(sample, prev->vRefVelocity), fVelocitySmoothFactor));
    params.speed = Length(params.vRefVelocity);
  }
  params.vRefPosition = params.vUnbiasedPosition;
  // After a jump the velocity says nothing about where the player is heading, so the reference
  // stays on the true position, without view or velocity bias.
  if (bSnapPos || params.speed >= fTeleportSpeed) return;
  if (fViewDirBias > FLT_EPSILON) params.vRefPosition = Add(params.vRefPosition, Scale(params.vRefDir, fViewDirBias));
  if (params.speed > fHighSpeedMinBias) {
    // Ramps the look-ahead in between the two thresholds. At speed 0.6, t is 0.4 and the point
    // moves 30 * 0.4 * 0.6 = 7.2 units; at 0.75, t reaches 1 and it moves 22.5 units.
    const float t =
        std::min(1.0f, (params.speed - fHighSpeedMinBias) / (FLT_EPSILON + fHighSpeedFullBias - fHighSpeedMinBias));
    if (t > FLT_EPSILON && fVelocityBias * t > FLT_EPSILON) {
      params.vRefPosition = Add(params.vRefPosition, Scale(params.vRefVelocity, fVelocityBias * t));
    }
  }
}

void WorldGraphMetrics::EvalMetric_Detailed(DetailedMetrics& m, const ZoneStreamData& zone,
                                            const MetricParams& params) {
  const ZwV3d c = zone.GetCenter();
  const float r = zone.GetRadius();
  const ZwV3d& p = params.vRefPosition;
  // Sum of the axis distances, not the straight line, with height counting for three quarters by
  // default. It runs to the zone's centre; the radius comes in later.
  m.distance = std::max(0.0f, std::fabs(c.x - p.x) + std::fabs(c.z - p.z) + fVerticalDistFactor * std::fabs(c.y - p.y));
  // Leaving here also keeps the base of the pow on distScore above zero, as long as the
  // interpolation factor lies between 0 and 1. The distance stays filled in for the caller.
  if (!(m.distance < fMaxDist)) {
    m.distScore = m.radiusScore = m.totalFitness = 0.0f;
    return;
  }
  float e = r + 100.0f;
  if (fRadiusFactor != 1.0f) e = std::pow(e, fRadiusFactor);
  // With the defaults even a radius of 0 gives 100^1.3, about 398, which is cut to 300, so
  // radiusScore is 1 before the zone's own bias.
  e = std::clamp(e, fRefDistMin, fRefDistMax);
  // The bias is added after the clamp and can therefore push the term outside the range; the floor
  // keeps it positive for the pow below.
  e = std::max(e + zone.GetRadiusBias(), FLT_EPSILON);
  m.radiusScore = e / fRefDistMax;
  if (fLoadDistFactor != 1.0f) m.radiusScore = std::pow(m.radiusScore, fLoadDistFactor);
  // Inside the radius this is 0, so the distance costs nothing there.
  const float nearDist = std::max(m.distance - r, 0.0f);
  const float blend = fUseDistanceAtNearInterp * nearDist + m.distance * (1.0f - fUseDistanceAtNearInterp);
  // For distance 300 and radius 50 the edge is 250 away: distScore is 0.5, raised to 2.54 about
  // 0.172, and the total about 17.2 when radiusScore is 1.
  m.distScore = (fMaxDist - blend) / fMaxDist;
  if (fManhattanDistFactor != 1.0f) m.distScore = std::pow(m.distScore, fManhattanDistFactor);
  float total = fMaxZonePriority * m.distScore * m.radiusScore;
  constexpr std::uint8_t kBonus = WorldIndexFormat::kZoneFlagVenueBonus | WorldIndexFormat::kZoneFlagInVenue;
  // Both flags must be set; one alone earns no bonus. The total of 17.2 would become 18.9.
  if ((zone.flags & kBonus) == kBonus) total *= kVenueBonus;
  // The cap comes after the bonus, so 96 * 1.1 = 105.6 ends as 100.
  m.totalFitness = std::min(total, fMaxZonePriority);
}

float WorldGraphMetrics::EvalMetric(const ZoneStreamData& zone, const MetricParams& params) {
  DetailedMetrics m;
  EvalMetric_Detailed(m, zone, params);
  return m.totalFitness;
}

// ---------------------------------------------------------------------------
// Map grid

WorldMapGrid::WorldMapGrid(ZonePrioItem* zones, unsigned short count, unsigned int unitsPerCell)
    : m_worldMin{FLT_MAX, FLT_MAX, FLT_MAX, 1.0f}, m_worldMax{-FLT_MAX, -FLT_MAX, -FLT_MAX, 1.0f} {
  // Builds the box around the zones' spheres, starting from inverted extremes so that the first
  // zone replaces them.
  for (unsigned i = 0; i < count; ++i) {
    const ZoneStreamData& zone = *zones[i].pZoneData;
    const ZwV3d c = zone.GetCenter();
    const float r = zone.GetRadius();
    const float lo[3] = {c.x - r, c.y - r, c.z - r}, hi[3] = {c.x + r, c.y + r, c.z + r};
    for (int a = 0; a < 3; ++a) {
      m_worldMin[a] = std::min(m_worldMin[a], lo[a]);
      m_worldMax[a] = std::max(m_worldMax[a], hi[a]);
    }
  }
  m_unitsPerCell = static_cast<int>(std::min(unitsPerCell, 1u << 30));
  // Rounds the cell size up to a power of two so that a shift can replace a division: 100 gives 7
  // bits and cells of 128, 64 gives 6 bits and stays 64, and 0 or 1 gives cells of one unit.
  m_shiftBits = GetMinBitsToContain(unitsPerCell > 0 ? unitsPerCell - 1 : 0);
  if (count == 0) return;
  // Refuse an extent whose cells would not fit: the grid stays without cells.
  const double cellSize = std::ldexp(1.0, m_shiftBits);
  const double spanX = 1.0 + double{m_worldMax[0]} - double{m_worldMin[0]};
  const double spanZ = 1.0 + double{m_worldMax[2]} - double{m_worldMin[2]};
  // Written as negated comparisons so that a span that is not a number is refused as well. Height
  // is not cut into cells, but BuildPrioLists takes its midpoint, so it must be finite.
  if (!(spanX < cellSize * kMaxCells) || !(spanZ < cellSize * kMaxCells) ||
      !(std::isfinite(m_worldMin[1]) && std::isfinite(m_worldMax[1]))) {
    return;
  }
  // Counting in double lets a product too large for an int still be compared with the limit.
  const double cellsX = std::floor(spanX / cellSize) + 1.0, cellsZ = std::floor(spanZ / cellSize) + 1.0;
  if (cellsX * cellsZ > kMaxCells) return;
  // A span of 1001 units with cells of 128 gives 7 + 1 = 8 cells.
  m_widthInCells = static_cast<int>((static_cast<std::uint32_t>(spanX)) >> m_shiftBits) + 1;
  m_heightInCells = static_cast<int>((static_cast<std::uint32_t>(spanZ)) >> m_shiftBits) + 1;
  m_numCells = m_widthInCells * m_heightInCells;
  m_cellArr = new MapCell[static_cast<std::size_t>(m_numCells)];
  BuildOverlapLists(zones, count);
  BuildPrioLists(zones, count);
}

WorldMapGrid::~WorldMapGrid() {
  // The cells only point into the two shared arrays, so there is nothing to free per cell. A
  // refused or empty grid has null pointers here, which delete[] accepts.
  delete[] m_cellArr;
  delete[] m_overlapItemLists;
  delete[] m_prioItemLists;
}

int WorldMapGrid::GetMinBitsToContain(unsigned int v) {
  int bits = 0;
  while (v != 0) {
    ++bits;
    v >>= 1;
  }
  return bits;
}

int WorldMapGrid::WorldXCoordToCell(float x) const {
  // The bound is the largest float below 2^31, so the cast to int cannot overflow; a coordinate
  // that is not a number fails the test too. The cast truncates toward zero, so a point less than
  // one unit below the minimum still lands in cell 0.
  const float d = x - m_worldMin[0];
  // Coordinates far outside the grid map to a cell that is not valid.
  if (!(d > -2147483520.0f && d < 2147483520.0f)) return -1;
  return static_cast<int>(d) >> m_shiftBits;
}

int WorldMapGrid::WorldZCoordToCell(float z) const {
  const float d = z - m_worldMin[2];
  if (!(d > -2147483520.0f && d < 2147483520.0f)) return -1;
  return static_cast<int>(d) >> m_shiftBits;
}

// Also protects the queries on a grid without cells: width and height are then 0, no coordinate is
// valid, and the null m_cellArr is not read.
bool WorldMapGrid::IsValidCoordinate(int x, int z) const {
  return x >= 0 && x < m_widthInCells && z >= 0 && z < m_heightInCells;
}

// Gives the inclusive cell range of the square around the sphere, clipped to the grid, and false
// when nothing remains. A corner cell can be in the range without the sphere reaching it, so users
// of the overlap lists still need an exact distance test.
bool WorldMapGrid::CellsOfSphere(const ZoneStreamData& zone, int& x0, int& x1, int& z0, int& z1) const {
  const ZwV3d c = zone.GetCenter();
  const float r = zone.GetRadius();
  x0 = std::max(0, WorldXCoordToCell(c.x - r));
  x1 = std::min(m_widthInCells - 1, WorldXCoordToCell(c.x + r));
  z0 = std::max(0, WorldZCoordToCell(c.z - r));
  z1 = std::min(m_heightInCells - 1, WorldZCoordToCell(c.z + r));
  return x0 <= x1 && z0 <= z1;
}

void WorldMapGrid::BuildOverlapLists(ZonePrioItem* zones, unsigned short count) {
  // First pass: count per cell (at most kMaxZonesPerCell each) and in all.
  std::uint32_t total = 0;
  for (unsigned i = 0; i < count; ++i) {
    int x0, x1, z0, z1;
    if (!CellsOfSphere(*zones[i].pZoneData, x0, x1, z0, z1)) continue;
    for (int x = x0; x <= x1; ++x) {
      for (int z = z0; z <= z1; ++z) {
        MapCell& cell = m_cellArr[x + z * m_widthInCells];
        // Both passes must apply the same cap and the same cell range; otherwise the slices laid
        // out from these counts would not match what is filled in.
        if (cell.m_nOverlap < kMaxZonesPerCell) {
          ++cell.m_nOverlap;
          ++total;
        }
      }
    }
  }
  m_nOverlapItems = total;
  if (total == 0) return;
  m_overlapItemLists = new ZonePrioItem*[total];
  std::uint32_t at = 0;
  for (int i = 0; i < m_numCells; ++i) {
    // Hands each cell its slice and resets the count, which the second pass then uses as its write
    // position. Counts of 2, 0 and 3 give slices starting at 0, none, and 2.
    MapCell& cell = m_cellArr[i];
    if (cell.m_nOverlap == 0) continue;
    cell.m_overlapArr = m_overlapItemLists + at;
    at += cell.m_nOverlap;
    cell.m_nOverlap = 0;
  }
  // Second pass: fill in zone order, so each list is in GUID order.
  for (unsigned i = 0; i < count; ++i) {
    int x0, x1, z0, z1;
    if (!CellsOfSphere(*zones[i].pZoneData, x0, x1, z0, z1)) continue;
    for (int x = x0; x <= x1; ++x) {
      for (int z = z0; z <= z1; ++z) {
        MapCell& cell = m_cellArr[x + z * m_widthInCells];
        if (cell.m_overlapArr != nullptr && cell.m_nOverlap < kMaxZonesPerCell &&
            cell.m_overlapArr + cell.m_nOverlap < m_overlapItemLists + total) {
          cell.m_overlapArr[cell.m_nOverlap++] = &zones[i];
        }
      }
    }
  }
}

void WorldMapGrid::BuildPrioLists(ZonePrioItem* zones, unsigned short count) {
  MetricParams params;
  const float midY = 0.5f * (m_worldMin[1] + m_worldMax[1]);
  const float margin = WorldGraphMetrics::fVelocityBias;
  // The test point of a zone for an axis band [low, high]: its own
  // coordinate where its sphere reaches the band widened by the margin,
  // otherwise the near edge of the widened band.
  auto testCoord = [margin](float c, float r, float mid, float low, float high) {
    // For a band from 0 to 128 and a margin of 30, a zone at -100 with radius 20 ends at -80,
    // short of -30, so the test point is -30. With radius 80 it reaches -20, and its own
    // coordinate is used, which makes the distance on that axis 0.
    if (c < mid && c + r < low - margin) return low - margin;
    if (c >= mid && c - r > high + margin) return high + margin;
    return c;
  };
  auto passes = [&](const ZonePrioItem& item, float lowX, float highX, float lowZ, float highZ) {
    const ZoneStreamData& zone = *item.pZoneData;
    // Zones of these two kinds never enter a candidate list, so GetZonesToConsider cannot add them
    // by position.
    if (zone.loadType == WorldIndexFormat::kKindManualOnly || zone.loadType == WorldIndexFormat::kKindManualInterior) {
      return false;
    }
    const ZwV3d c = zone.GetCenter();
    const float r = zone.GetRadius();
    const ZwV3d p{testCoord(c.x, r, 0.5f * (lowX + highX), lowX, highX),
                  testCoord(c.y, r, midY, m_worldMin[1], m_worldMax[1]),
                  testCoord(c.z, r, 0.5f * (lowZ + highZ), lowZ, highZ)};
    params.vUnbiasedPosition = p;
    params.vRefPosition = p;
    // Strictly greater, so with the default threshold of 0 the zones beyond fMaxDist, which score
    // exactly 0, are left out.
    return WorldGraphMetrics::EvalMetric(zone, params) > WorldGraphMetrics::fQualityThreshold;
  };
  auto cellBand = [this](int i, float& low, float& high, int axis) {
    // Shifts in 64 bits, since the upper edge of a distant cell with large units could exceed an
    // int.
    low = m_worldMin[axis] + static_cast<float>(static_cast<std::int64_t>(i) << m_shiftBits);
    high = m_worldMin[axis] + static_cast<float>(static_cast<std::int64_t>(i + 1) << m_shiftBits);
  };
  // Every cell's list goes to the end of a scratch that grows as needed, so
  // no list can overrun; the used entries are then copied to an array of
  // exactly their number.
  Array<ZonePrioItem*> scratch;
  Array<std::uint32_t> starts;
  starts.Resize(static_cast<unsigned int>(m_numCells));
  for (int x = 0; x < m_widthInCells; ++x) {
    float lowX, highX;
    cellBand(x, lowX, highX, 0);
    for (int z = 0; z < m_heightInCells; ++z) {
      float lowZ, highZ;
      cellBand(z, lowZ, highZ, 2);
      const int index = x + z * m_widthInCells;
      MapCell& cell = m_cellArr[index];
      // Stored as an offset because the array that the cell will point into is allocated only
      // after the total is known.
      starts[static_cast<unsigned int>(index)] = scratch.size();
      // Tests the zones in array order and does not sort by score, so the resulting list is not
      // ranked. The work is cells times zones: 1,000 cells and 2,000 zones mean up to 2 million
      // tests.
      for (unsigned i = 0; i < count && cell.m_nPrio < kMaxZonesPerCell; ++i) {
        if (!passes(zones[i], lowX, highX, lowZ, highZ)) continue;
        scratch.Add(&zones[i]);
        ++cell.m_nPrio;
      }
    }
  }
  m_nPrioItems = scratch.size();
  if (m_nPrioItems == 0) return;
  m_prioItemLists = new ZonePrioItem*[m_nPrioItems];
  std::copy(scratch.begin(), scratch.end(), m_prioItemLists);
  for (int i = 0; i < m_numCells; ++i) {
    MapCell& cell = m_cellArr[i];
    if (cell.m_nPrio > 0) cell.m_prioArr = m_prioItemLists + starts[static_cast<unsigned int>(i)];
  }
}

void WorldMapGrid::GetZonesToConsider(StaticArray<ZonePrioItem*, kMaxConsider>& out, const ZwV3d& pos) const {
  const std::uint32_t already = out.m_size;
  // Marks what the caller already put in the list so that it is not added twice. This writes to
  // the shared items although the method is const, so two queries over the same items must not
  // overlap in time.
  for (std::uint32_t i = 0; i < already; ++i) out.m_arr[i]->flags |= PrioItem::kFlagListed;
  const int cx = WorldXCoordToCell(pos.x), cz = WorldZCoordToCell(pos.z);
  // A block rather than an early return, because the marks set above must be cleared on this path
  // as well.
  if (IsValidCoordinate(cx, cz)) {
    const MapCell& cell = m_cellArr[cx + cz * m_widthInCells];
    std::uint32_t venues = 0;
    float farthest = 0.0f;
    // When out fills up, the zones later in array order are dropped, whatever their score.
    for (MapCell::Iterator it(cell.m_prioArr, cell.m_nPrio); it.Valid() && out.m_size < kMaxConsider; ++it) {
      ZonePrioItem* item = *it;
      if ((item->flags & PrioItem::kFlagListed) != 0) continue;
      const ZoneStreamData& zone = *item->pZoneData;
      if (!PassesInteriorChecks(item)) continue;
      if (zone.IsVenue()) {
        const ZwV3d c = zone.GetCenter();
        const ZwV3d d{pos.x - c.x, pos.y - c.y, pos.z - c.z};
        // Distance to the venue's surface, negative when the position is inside it.
        const float edge = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) - zone.GetRadius();
        // The first nine venues are taken in list order; a later one must be no farther than the
        // farthest taken so far. With that at 80, a tenth at 60 is added and one at 90 is skipped.
        // Nothing is removed again, so more than nine can result.
        if (venues >= 9 && edge > farthest) continue;
        ++venues;
        farthest = std::max(farthest, edge);
      }
      out.Add(item);
    }
  }
  for (std::uint32_t i = 0; i < already; ++i) out.m_arr[i]->flags &= static_cast<std::uint16_t>(~PrioItem::kFlagListed);
}

bool WorldMapGrid::PassesInteriorChecks(const ZonePrioItem* item) {
  const ZoneStreamData& zone = *item->pZoneData;
  // These two venue kinds count only while their in-venue flag is set. The lists are built without
  // looking at it, so the check is made at query time and a change of the flag needs no new grid.
  if (zone.loadType == WorldIndexFormat::kKindInteriorVenue || zone.loadType == WorldIndexFormat::kKindLitVenue) {
    return (zone.flags & WorldIndexFormat::kZoneFlagInVenue) != 0;
  }
  return true;
}

void WorldMapGrid::GetZonesOverlapping(StaticArray<ZoneStreamData*, kMaxOverlapping>& out, const ZwV3d& pos) const {
  out.m_size = 0;
  const int cx = WorldXCoordToCell(pos.x), cz = WorldZCoordToCell(pos.z);
  if (!IsValidCoordinate(cx, cz)) return;
  // A cell's overlap list names each zone once, so no zone is tested twice.
  const MapCell& cell = m_cellArr[cx + cz * m_widthInCells];
  for (MapCell::Iterator it(cell.m_overlapArr, cell.m_nOverlap); it.Valid() && out.m_size < kMaxOverlapping; ++it) {
    ZoneStreamData* zone = (*it)->pZoneData;
    const ZwV3d c = zone->GetCenter();
    const ZwV3d d{pos.x - c.x, pos.y - c.y, pos.z - c.z};
    // The exact test that the cell list leaves open. A point right on the surface does not count
    // as inside.
    if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < zone->GetRadius()) out.Add(zone);
  }
}

}  // namespace TULM::Modules
