// The area-event grid: cells of 16 units clamped at the world's border,
// grids made where receivers are and freed when they leave, events reaching
// the receivers whose spheres they overlap.
#include "framework/modules/vfx/area_event_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/default_allocator.h"

namespace {

using TULM::Framework::AreaEventManager;
using TULM::Framework::AreaEventRec;
using TULM::Framework::IAreaEventTrigger;

struct Receiver : IAreaEventTrigger {
  explicit Receiver(std::vector<int>* log, int id, bool accept = true) : log(log), id(id), accept(accept) {}
  bool Trigger(const ZwSphere&, float, std::uint32_t) override {
    log->push_back(id);
    return accept;
  }
  std::vector<int>* log;
  int id;
  bool accept;
  AreaEventRec rec;
};

class AreaEvents : public ::testing::Test {
 protected:
  AreaEventManager areas_{TULM::Common::DefaultIAllocator::GetSingletonPtr()};
  std::vector<int> log_;
};

TEST_F(AreaEvents, CellsAreSixteenUnitsAndClampAtTheBorder) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::pair<float, int> cases[] = {
      {-32768.0f, 0}, {-32752.0f, 1}, {0.0f, 2048}, {15.9f, 2048}, {16.0f, 2049}, {-0.1f, 2047},
      {32767.0f, 4095}, {40000.0f, 4095}, {-50000.0f, 0}, {inf, 4095}, {-inf, 0}, {nan, 0}, {1e30f, 4095},
  };
  for (const auto& [x, cell] : cases) EXPECT_EQ(cell, AreaEventManager::CellOf(x, AreaEventManager::kCorner)) << x;
}

TEST_F(AreaEvents, EventsReachOverlappingReceiversThroughTheGrid) {
  Receiver near(&log_, 1), far(&log_, 2), other(&log_, 3), refusing(&log_, 4, false);
  ASSERT_TRUE(areas_.Register(&near, near.rec, ZwV3d{10, 0, 10}, 2.0f));
  ASSERT_TRUE(areas_.Register(&far, far.rec, ZwV3d{1000, 0, 1000}, 2.0f));
  ASSERT_TRUE(areas_.Register(&other, other.rec, ZwV3d{-40, 5, 12}, 30.0f));
  ASSERT_TRUE(areas_.Register(&refusing, refusing.rec, ZwV3d{12, 0, 10}, 1.0f));
  EXPECT_EQ(4, areas_.GetRecordCount());
  // An explosion of radius 5 at (14, 0, 10): near (distance 4 <= 7) and the
  // refusing one are asked; other's sphere reaches (-10, 5, 12) - too far.
  EXPECT_EQ(1, areas_.TriggerArea(ZwSphere{{14, 0, 10}, 5.0f}, 1.0f, 1));
  EXPECT_EQ((std::vector<int>{4, 1}), log_) << "one cell, newest first";
  log_.clear();
  // Only the cells within the event's radius plus 8 are searched: a big
  // receiver sphere filed further away is not found, one in range is.
  EXPECT_EQ(0, areas_.TriggerArea(ZwSphere{{-5, 5, 12}, 6.0f}, 1.0f, 1));
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(1, areas_.TriggerArea(ZwSphere{{-30, 5, 12}, 6.0f}, 1.0f, 1));
  EXPECT_EQ((std::vector<int>{3}), log_);
  log_.clear();
  // Moving: re-filed in its new cell.
  areas_.Update(far.rec, ZwV3d{14, 0, 40}, 2.0f);
  EXPECT_EQ(1, areas_.TriggerArea(ZwSphere{{14, 0, 36}, 3.0f}, 1.0f, 1));
  EXPECT_EQ((std::vector<int>{2}), log_);
  for (Receiver* r : {&near, &far, &other, &refusing}) areas_.Unregister(r->rec);
  EXPECT_EQ(0, areas_.GetRecordCount());
  EXPECT_EQ(0, areas_.GetGridCount()) << "empty subtrees are freed";
}

TEST_F(AreaEvents, BadPositionsAreClampedAndHugeEventsStayCheap) {
  Receiver edge(&log_, 1), nanPlaced(&log_, 2);
  ASSERT_TRUE(areas_.Register(&edge, edge.rec, ZwV3d{40000.0f, 0, -1e9f}, 1.0f));
  EXPECT_EQ(4095, edge.rec.ix);
  EXPECT_EQ(0, edge.rec.iz);
  areas_.Update(edge.rec, ZwV3d{40000.0f, 0, 0}, 1.0f);
  EXPECT_EQ(2048, edge.rec.iz);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(areas_.Register(&nanPlaced, nanPlaced.rec, ZwV3d{nan, 0, nan}, 1.0f));
  EXPECT_EQ(0, nanPlaced.rec.ix);
  // The border cell holds what lies beyond it; its sphere keeps the real place.
  EXPECT_EQ(1, areas_.TriggerArea(ZwSphere{{32760, 0, 0}, 8000.0f}, 1.0f, 1));
  EXPECT_EQ((std::vector<int>{1}), log_) << "the NaN sphere overlaps nothing";
  log_.clear();
  // A world-sized event visits only the grids that exist.
  EXPECT_EQ(1, areas_.TriggerArea(ZwSphere{{0, 0, 0}, 1e6f}, 1.0f, 1));
  EXPECT_EQ((std::vector<int>{1}), log_);
  EXPECT_EQ(0, areas_.TriggerArea(ZwSphere{{nan, 0, nan}, nan}, 1.0f, 1));
  areas_.Unregister(edge.rec);
  areas_.Unregister(nanPlaced.rec);
  areas_.Unregister(nanPlaced.rec);  // twice: nothing
  EXPECT_EQ(0, areas_.GetGridCount());
}

}  // namespace
