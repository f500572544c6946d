#pragma once
// Area events: a spatial grid over the world's x-z plane through which an
// event (an explosion, gunfire) finds the receivers whose spheres it
// touches. The world from -32768 to 32768 is cut into 4096 x 4096 cells of
// 16 units, addressed through three levels of 16 x 16 grids; the lower grids
// exist only where receivers are and go when their last receiver leaves.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Framework {

class IAreaEventTrigger {
 public:
  virtual ~IAreaEventTrigger() = default;
  // An event of `kind` (8 bits) and intensity reached the receiver; true
  // when it accepted it.
  virtual bool Trigger(const ZwSphere& sphere, float intensity, std::uint32_t kind) = 0;
};

struct AreaEventRec {
  ZwSphere sphere{{0.0f, 0.0f, 0.0f}, 0.0f};
  int ix = -1;
  int iz = -1;
  AreaEventRec* pPrev = nullptr;
  AreaEventRec* pNext = nullptr;
  IAreaEventTrigger* pTrigger = nullptr;
};

struct TCelGrid {
  int numberOfElementsInGrid;              // used entries of this grid
  int numberOfElementsInGridAndSubGrids;   // records below it
  void* grid[16][16];                      // sub-grids, or the first record of a leaf cell
};

class AreaEventManager : public Singleton<AreaEventManager> {
 public:
  static constexpr float kCorner = -32768.0f;
  static constexpr float kDimension = 65536.0f;
  static constexpr float kCellScale = 0.0625f;  // 1 / 16 units
  static constexpr int kMaxCell = 4095;
  static constexpr float kSearchMargin = 8.0f;

  explicit AreaEventManager(KZ::Allocator::IAllocator* allocator);
  ~AreaEventManager() override;
  AreaEventManager(const AreaEventManager&) = delete;
  AreaEventManager& operator=(const AreaEventManager&) = delete;

  // False when a grid could not be allocated (the record stays out).
  bool Register(IAreaEventTrigger* trigger, AreaEventRec& rec, const ZwV3d& position, float radius);
  void Update(AreaEventRec& rec, const ZwV3d& position, float radius);
  void Unregister(AreaEventRec& rec);
  // Every receiver whose sphere overlaps the event's; the number that accepted.
  int TriggerArea(const ZwSphere& sphere, float intensity, std::uint32_t kind);

  // The cell of a coordinate: clamped to the border cells; a NaN counts as
  // the lowest border.
  static int CellOf(float coordinate, float corner);
  // The side of the square the grid covers, from the corner.
  float GetDimension() const { return m_dimension; }
  // Grids allocated below the root (for checks).
  int GetGridCount() const { return m_grids; }
  int GetRecordCount() const { return m_pRootGrid != nullptr ? m_pRootGrid->numberOfElementsInGridAndSubGrids : 0; }

 private:
  TCelGrid* NewGrid();
  void FreeGrid(TCelGrid* grid);
  bool Insert(AreaEventRec& rec, int ix, int iz);
  void Remove(AreaEventRec& rec);
  AreaEventRec* CellHead(int ix, int iz) const;

  KZ::Allocator::IAllocator* m_pAllocator;
  TCelGrid* m_pRootGrid = nullptr;
  float m_cornerX = kCorner;
  float m_cornerZ = kCorner;
  float m_dimension = kDimension;
  int m_grids = 0;
};

}  // namespace TULM::Framework
