// The area-event grid.
#include "framework/modules/vfx/area_event_manager.h"

#include <cstring>

namespace TULM::Framework {

namespace {

// Files receiver records by x-z position in a sparse three-level tree and, for an event sphere,
// calls the receivers found near it. A coordinate becomes a cell number, and four bits of that
// number pick the row or column at each level, highest bits first. Inserting creates the missing
// grids on the way down, and removing prunes the emptied ones on the way up; both rely on the
// per-grid counters staying exact. The records belong to the receivers and are linked in place, so
// the tree owns only its grids.
int Digit(int cell, int level) { return (cell >> (8 - 4 * level)) & 0xF; }

}  // namespace

AreaEventManager::AreaEventManager(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  m_pRootGrid = NewGrid();
  if (m_pRootGrid != nullptr) --m_grids;  // the root is not counted
}

AreaEventManager::~AreaEventManager() {
  // Receivers unregister themselves; whatever grids remain are freed here.
  struct Walk {
    // Entries of level 2 grids are records, not grids, so the descent stops there and leaves them
    // to their owners.
    static void Free(AreaEventManager& m, TCelGrid* g, int level) {
      if (g == nullptr) return;
      if (level < 2) {
        for (auto& row : g->grid)
          for (void* child : row) Free(m, static_cast<TCelGrid*>(child), level + 1);
      }
      m.FreeGrid(g);
    }
  };
  Walk::Free(*this, m_pRootGrid, 0);
  // The allocator reference goes last because FreeGrid still needs it during the walk.
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

TCelGrid* AreaEventManager::NewGrid() {
  if (m_pAllocator == nullptr) return nullptr;
  void* block = m_pAllocator->Alloc(sizeof(TCelGrid), KZ::TagValuePair{});
  if (block == nullptr) return nullptr;
  // Zeroed memory is a valid empty grid: both counters are 0 and all 256 entries are null.
  std::memset(block, 0, sizeof(TCelGrid));
  ++m_grids;
  return static_cast<TCelGrid*>(block);
}

void AreaEventManager::FreeGrid(TCelGrid* grid) {
  if (grid == nullptr) return;
  m_pAllocator->Free(grid, sizeof(TCelGrid));
  --m_grids;
}

// Example: coordinate 100 with corner -32768 gives offset 32868, times 0.0625 is 2054.25, so cell
// 2054 (0x806), whose digits are 8, 0 and 6. Coordinate 32768 would give 4096 and is clamped to
// 4095. Both clamps come before the cast, so the int conversion stays in range.
int AreaEventManager::CellOf(float coordinate, float corner) {
  const float offset = coordinate - corner;
  // Written so that a NaN takes the first branch.
  if (!(offset > 0.0f)) return 0;
  const float cell = offset * kCellScale;
  if (!(cell < static_cast<float>(kMaxCell))) return kMaxCell;
  return static_cast<int>(cell);
}

AreaEventRec* AreaEventManager::CellHead(int ix, int iz) const {
  const TCelGrid* g = m_pRootGrid;
  for (int level = 0; level < 2 && g != nullptr; ++level)
    g = static_cast<const TCelGrid*>(g->grid[Digit(ix, level)][Digit(iz, level)]);
  return g != nullptr ? static_cast<AreaEventRec*>(g->grid[Digit(ix, 2)][Digit(iz, 2)]) : nullptr;
}

// The record must not be filed already, because its links are overwritten without unlinking it
// first. On failure the tree and the record are left as they were.
bool AreaEventManager::Insert(AreaEventRec& rec, int ix, int iz) {
  if (m_pRootGrid == nullptr) return false;
  TCelGrid* path[3] = {m_pRootGrid, nullptr, nullptr};
  for (int level = 0; level < 2; ++level) {
    void*& slot = path[level]->grid[Digit(ix, level)][Digit(iz, level)];
    if (slot == nullptr) {
      TCelGrid* grid = NewGrid();
      if (grid == nullptr) {
        // Undo the grids made for this record only.
        for (int up = level; up > 0; --up) {
          // Empty grids below the root are not kept between calls, so a zero count marks a grid
          // made by this call; the first grid with records ends the undo.
          if (path[up]->numberOfElementsInGridAndSubGrids != 0) break;
          path[up - 1]->grid[Digit(ix, up - 1)][Digit(iz, up - 1)] = nullptr;
          --path[up - 1]->numberOfElementsInGrid;
          FreeGrid(path[up]);
        }
        return false;
      }
      slot = grid;
      ++path[level]->numberOfElementsInGrid;
    }
    path[level + 1] = static_cast<TCelGrid*>(slot);
  }
  void*& head = path[2]->grid[Digit(ix, 2)][Digit(iz, 2)];
  auto* first = static_cast<AreaEventRec*>(head);
  // The used-entry counter counts cells, not records, so it rises only when the list was empty.
  if (first == nullptr) ++path[2]->numberOfElementsInGrid;
  rec.pPrev = nullptr;
  rec.pNext = first;
  if (first != nullptr) first->pPrev = &rec;
  head = &rec;
  // Totals change only after the record is linked, so a failed insert has none to take back.
  for (TCelGrid* g : path) ++g->numberOfElementsInGridAndSubGrids;
  rec.ix = ix;
  rec.iz = iz;
  return true;
}

void AreaEventManager::Remove(AreaEventRec& rec) {
  // An index of -1 marks a record that is not filed, which makes a repeated removal harmless.
  if (rec.ix < 0 || m_pRootGrid == nullptr) return;
  // The indices are copied because the record's own are reset before the pruning loop needs them.
  const int ix = rec.ix, iz = rec.iz;
  TCelGrid* path[3] = {m_pRootGrid, nullptr, nullptr};
  for (int level = 0; level < 2; ++level) {
    path[level + 1] = static_cast<TCelGrid*>(path[level]->grid[Digit(ix, level)][Digit(iz, level)]);
    if (path[level + 1] == nullptr) return;  // not filed
  }
  void*& head = path[2]->grid[Digit(ix, 2)][Digit(iz, 2)];
  if (rec.pPrev != nullptr)
    rec.pPrev->pNext = rec.pNext;
  else
    head = rec.pNext;
  if (rec.pNext != nullptr) rec.pNext->pPrev = rec.pPrev;
  if (head == nullptr) --path[2]->numberOfElementsInGrid;
  rec.pPrev = rec.pNext = nullptr;
  rec.ix = rec.iz = -1;
  for (TCelGrid* g : path) --g->numberOfElementsInGridAndSubGrids;
  // Grids whose subtree is empty go, from the leaf up (never the root).
  for (int level = 2; level > 0; --level) {
    // A grid that still holds records keeps its parents alive too, so the loop can stop at the
    // first one.
    if (path[level]->numberOfElementsInGridAndSubGrids != 0) break;
    path[level - 1]->grid[Digit(ix, level - 1)][Digit(iz, level - 1)] = nullptr;
    --path[level - 1]->numberOfElementsInGrid;
    FreeGrid(path[level]);
  }
}

bool AreaEventManager::Register(IAreaEventTrigger* trigger, AreaEventRec& rec, const ZwV3d& position, float radius) {
  const int ix = CellOf(position.x, m_cornerX);
  const int iz = CellOf(position.z, m_cornerZ);
  if (!Insert(rec, ix, iz)) return false;
  rec.sphere = ZwSphere{position, radius};
  rec.pTrigger = trigger;
  return true;
}

void AreaEventManager::Update(AreaEventRec& rec, const ZwV3d& position, float radius) {
  const int ix = CellOf(position.x, m_cornerX);
  const int iz = CellOf(position.z, m_cornerZ);
  // Movement inside a cell only refreshes the sphere. An unfiled record has -1 here, which no cell
  // equals, so a later call tries to file it again.
  if (ix != rec.ix || iz != rec.iz) {
    Remove(rec);
    if (!Insert(rec, ix, iz)) return;
  }
  rec.sphere = ZwSphere{position, radius};
}

void AreaEventManager::Unregister(AreaEventRec& rec) {
  Remove(rec);
  rec.pTrigger = nullptr;
}

int AreaEventManager::TriggerArea(const ZwSphere& sphere, float intensity, std::uint32_t kind) {
  if (m_pRootGrid == nullptr || m_pRootGrid->numberOfElementsInGridAndSubGrids == 0) return 0;
  const float reach = sphere.radius + kSearchMargin;
  const int x0 = CellOf(sphere.center.x - reach, m_cornerX), x1 = CellOf(sphere.center.x + reach, m_cornerX);
  const int z0 = CellOf(sphere.center.z - reach, m_cornerZ), z1 = CellOf(sphere.center.z + reach, m_cornerZ);
  int accepted = 0;
  for (int iz = z0; iz <= z1; ++iz) {
    for (int ix = x0; ix <= x1;) {
      // Skip the cells of grids that do not exist, keeping the row order.
      const auto* sub = static_cast<const TCelGrid*>(m_pRootGrid->grid[Digit(ix, 0)][Digit(iz, 0)]);
      if (sub == nullptr) {
        // Setting the low eight bits and adding one jumps to the next top-level column: 0x123
        // becomes 0x200. The leaf case below does the same with four bits, 0x123 to 0x130.
        ix = (ix | 0xFF) + 1;
        continue;
      }
      const auto* leaf = static_cast<const TCelGrid*>(sub->grid[Digit(ix, 1)][Digit(iz, 1)]);
      if (leaf == nullptr) {
        ix = (ix | 0xF) + 1;
        continue;
      }
      for (auto* rec = static_cast<AreaEventRec*>(leaf->grid[Digit(ix, 2)][Digit(iz, 2)]); rec != nullptr;) {
        // The successor is read before the callback, since removing this record from inside
        // Trigger clears its pNext.
        AreaEventRec* next = rec->pNext;
        const float dx = rec->sphere.center.x - sphere.center.x;
        const float dy = rec->sphere.center.y - sphere.center.y;
        const float dz = rec->sphere.center.z - sphere.center.z;
        const float r = rec->sphere.radius + sphere.radius;
        // Squared distances avoid a square root, and touching spheres count as overlapping.
        if (dx * dx + dy * dy + dz * dz <= r * r && rec->pTrigger != nullptr &&
            rec->pTrigger->Trigger(sphere, intensity, kind))
          ++accepted;
        rec = next;
      }
      ++ix;
    }
  }
  return accepted;
}

}  // namespace TULM::Framework
