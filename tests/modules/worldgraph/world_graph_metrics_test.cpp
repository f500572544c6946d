// The metric (reference point, look-ahead, scores) and the map grid (cells,
// candidate and overlap lists, venue rules, limits).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "framework/core/camera_manager.h"
#include "framework/core/render.h"
#include "framework/toolkits/custom_camera.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/player/player.h"
#include "modules/worldgraph/world_graph.h"
#include "modules/worldgraph/world_graph_metrics.h"
#include "modules/worldgraph/world_index.h"
#include "writers/world_index_writer.h"

#include "../../framework/core/message_test_support.h"
#include "../player/player_test_support.h"

namespace {

using namespace TULM::Modules;
using M = WorldGraphMetrics;

namespace W = quillmoor::writers;

W::WorldIndexZoneDesc Zone(float x, float y, float z, float r, std::uint8_t kind = 0, float bias = 0.0f,
                           std::uint8_t flags = 0) {
  W::WorldIndexZoneDesc zone;
  zone.sphere[0] = x;
  zone.sphere[1] = y;
  zone.sphere[2] = z;
  zone.sphere[3] = r;
  zone.kind = kind;
  zone.flags = flags;
  zone.radiusBias = bias;
  return zone;
}

// Zone records of a writer-built index, with their items (in record order;
// ids ascending), as the world graph hands them to the grid.
struct Zones {
  explicit Zones(std::vector<W::WorldIndexZoneDesc> z) {
    W::WorldIndexDesc desc;
    for (std::size_t i = 0; i < z.size(); ++i) z[i].guid32 = static_cast<std::uint32_t>(i + 1);
    desc.zones = std::move(z);
    const std::vector<std::uint8_t> bytes = W::BuildWorldIndex(desc);
    words.assign((bytes.size() + 3) / 4, 0);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    index = WorldGraphIndexData::InplaceFixup(words.data(), bytes.size());
    items.resize(index->NumZones());
    for (std::uint32_t i = 0; i < index->NumZones(); ++i) items[i].pZoneData = index->GetZone(i);
  }
  ZoneStreamData& Record(std::size_t i) { return *index->GetZone(static_cast<std::uint32_t>(i)); }
  WorldMapGrid Grid() { return WorldMapGrid(items.data(), static_cast<unsigned short>(items.size()), 128); }
  long Index(const ZonePrioItem* item) const { return item - items.data(); }

  std::vector<std::uint32_t> words;
  WorldGraphIndexData* index = nullptr;
  std::vector<ZonePrioItem> items;
};

// The score of a zone: written as the file holds it, with the run-time
// flags given (the fix-up clears them).
DetailedMetrics Score(const W::WorldIndexZoneDesc& desc, const MetricParams& at) {
  Zones one({desc});
  one.Record(0).flags = desc.flags;
  DetailedMetrics m;
  WorldGraphMetrics::EvalMetric_Detailed(m, one.Record(0), at);
  EXPECT_EQ(WorldGraphMetrics::EvalMetric(one.Record(0), at), m.totalFitness);
  return m;
}

MetricParams At(float x, float y, float z) {
  MetricParams p;
  p.vUnbiasedPosition = p.vRefPosition = ZwV3d{x, y, z};
  return p;
}

class MetricsTest : public ::testing::Test {
 protected:
  void SetUp() override { M::ResetTunables(); }
  void TearDown() override { M::ResetTunables(); }
};

TEST_F(MetricsTest, Scores) {
  struct Case {
    const char* what;
    W::WorldIndexZoneDesc zone;
    MetricParams at;
    float distance, distScore, radiusScore, total;
  };
  const float d250 = std::pow(0.5f, 2.54f);  // 250 of 500 units left
  const Case cases[] = {
      {"inside the sphere", Zone(0, 0, 0, 50), At(10, 0, 10), 20, 1, 1, 100},
      {"radius score from the bias", Zone(0, 0, 0, 50, 0, 60), At(10, 0, 10), 20, 1, 1.2f, 100},
      {"negative bias", Zone(0, 0, 0, 50, 0, -150), At(0, 0, 0), 0, 1, 0.5f, 50},
      {"at 500 units", Zone(0, 0, 0, 50), At(250, 0, 250), 500, 0, 0, 0},
      {"beyond 500 units", Zone(0, 0, 0, 400), At(0, 1000, 0), 750, 0, 0, 0},
      {"manhattan and vertical", Zone(0, 0, 0, 0), At(100, 200, 0), 250, d250, 1, 100 * d250},
      {"near distance from the surface", Zone(0, 0, 0, 100), At(350, 0, 0), 350, d250, 1, 100 * d250},
      {"venue bonus inside the group", Zone(0, 0, 0, 0, 3, 0, 0x6), At(100, 200, 0), 250, d250, 1,
       110 * d250},
      {"bonus bit alone", Zone(0, 0, 0, 0, 3, 0, 0x2), At(100, 200, 0), 250, d250, 1, 100 * d250},
      {"bonus capped", Zone(0, 0, 0, 10, 3, 0, 0x6), At(0, 0, 0), 0, 1, 1, 100},
  };
  for (const Case& c : cases) {
    const DetailedMetrics m = Score(c.zone, c.at);
    EXPECT_FLOAT_EQ(m.distance, c.distance) << c.what;
    EXPECT_FLOAT_EQ(m.distScore, c.distScore) << c.what;
    EXPECT_FLOAT_EQ(m.radiusScore, c.radiusScore) << c.what;
    EXPECT_FLOAT_EQ(m.totalFitness, c.total) << c.what;
  }
}

// The look-ahead: view direction and velocity, teleports and snapping.
TEST_F(MetricsTest, ReferencePointLooksAhead) {
  struct Case {
    const char* what;
    float speed;  // units per frame along x, already smoothed
    bool snap;
    float expectX;  // of the reference point, from x = 1000 looking along +z
    float expectZ;
  };
  const float half = (0.625f - 0.5f) / (FLT_EPSILON + 0.75f - 0.5f);
  const Case cases[] = {
      {"standing", 0.0f, false, 1000.0f, 5.0f},
      {"at the start of the velocity bias", 0.5f, false, 1000.0f, 5.0f},
      {"half way", 0.625f, false, 1000.0f + 0.625f * 30.0f * half, 5.0f},
      {"full bias", 0.75f, false, 1000.0f + 0.75f * 30.0f * std::min(1.0f, 0.25f / (FLT_EPSILON + 0.25f)), 5.0f},
      {"fast", 1.5f, false, 1000.0f + 1.5f * 30.0f, 5.0f},
      {"teleport", 2.0f, false, 1000.0f, 0.0f},
      {"snapped", 1.0f, true, 1000.0f, 0.0f},
  };
  for (const Case& c : cases) {
    M::bSnapPos = c.snap;
    // A previous tick with the same time stamp keeps the speed and velocity.
    MetricParams p;
    p.vUnbiasedPosition = ZwV3d{1000.0f, 0.0f, 0.0f};
    p.vRefDir = ZwV3d{0.0f, 0.0f, 1.0f};
    p.vRefVelocity = ZwV3d{c.speed, 0.0f, 0.0f};
    p.speed = c.speed;
    p.timeStampMSec = TULM::Time::g_elapsedTimeMSec;
    const MetricParams prev = p;
    M::GetMetricParams(p, &prev);
    EXPECT_FLOAT_EQ(p.speed, c.speed) << c.what;
    EXPECT_FLOAT_EQ(p.vRefPosition.x, c.expectX) << c.what;
    EXPECT_FLOAT_EQ(p.vRefPosition.z, c.expectZ) << c.what;
    EXPECT_FLOAT_EQ(p.vUnbiasedPosition.x, 1000.0f) << c.what;
  }
}

TEST_F(MetricsTest, VelocityIsSmoothedPerFrame) {
  MetricParams prev;
  prev.vUnbiasedPosition = ZwV3d{0, 0, 0};
  prev.timeStampMSec = 1000;
  MetricParams now = prev;
  now.vUnbiasedPosition = ZwV3d{3.0f, 0, 0};  // no camera: the position stays as it is
  const std::uint32_t saved = TULM::Time::g_elapsedTimeMSec;
  TULM::Time::g_elapsedTimeMSec = 1100;  // 3 units in 100 ms
  M::GetMetricParams(now, &prev);
  TULM::Time::g_elapsedTimeMSec = saved;
  const float sample = 3.0f * 0.0333667f / 0.1f;
  EXPECT_FLOAT_EQ(now.vRefVelocity.x, 0.25f * sample);
  EXPECT_FLOAT_EQ(now.speed, 0.25f * sample);
  EXPECT_EQ(now.timeStampMSec, 1100u);
}

// Without a player the reference is the render camera's frame, wherever a
// scripted camera puts viewport 0's camera; with no render camera the
// previous position and direction stay.
TEST_F(MetricsTest, WithoutAPlayerTheRenderCameraIsTheReference) {
  msgtest::OpenRegistry();
  ZwFrame frame{};
  ZwCamera render{};
  render.object.object.parent = &frame;
  ZwMatrix* m = ZwFrameGetMatrix(&frame);
  m->pos = ZwV3d{-60.0f, 12.0f, 25.0f};
  m->at = ZwV3d{1.0f, 0.0f, 0.0f};
  PXD::MainLoop::Render::SetCamera(&render);
  // A camera flight on viewport 0, far from the render camera.
  auto cameras = std::make_unique<TULM::Framework::CameraManager>();
  ZwV3d pos{480.0f, 40.0f, 300.0f};
  ZwV3d rot{0.0f, 0.0f, 0.0f};
  float fov = 1.0f;
  TULM::Modules::CustomCameraInfo info;
  info.m_pvPos = &pos;
  info.m_pvRot = &rot;
  info.m_pfFOV = &fov;
  cameras->PushCameraInfo(0, &info, 0.0f, TULM::Framework::CAMERA_INTERP_NONE, false);
  cameras->Update();
  ASSERT_TRUE(cameras->IsActiveCameraValid(0));
  MetricParams p;
  M::GetMetricParams(p, nullptr);
  EXPECT_FLOAT_EQ(p.vUnbiasedPosition.x, -60.0f);
  EXPECT_FLOAT_EQ(p.vUnbiasedPosition.y, 12.0f);
  EXPECT_FLOAT_EQ(p.vUnbiasedPosition.z, 25.0f);
  EXPECT_FLOAT_EQ(p.vRefDir.x, 1.0f);
  EXPECT_FLOAT_EQ(p.vRefPosition.x, -55.0f) << "pushed ahead along the view";

  PXD::MainLoop::Render::SetCamera(nullptr);
  p.vUnbiasedPosition = ZwV3d{1.0f, 2.0f, 3.0f};
  p.vRefDir = ZwV3d{0.0f, 0.0f, 1.0f};
  M::GetMetricParams(p, nullptr);
  EXPECT_FLOAT_EQ(p.vUnbiasedPosition.x, 1.0f) << "no render camera: the position stays";
  EXPECT_FLOAT_EQ(p.vRefDir.z, 1.0f) << "and the direction";
}

// With a player the reference is his centroid, facing and velocity, or his
// active camera once it lies more than 15 units from him.
class PlayerReferenceTest : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    M::ResetTunables();
  }
  void TearDown() override {
    M::ResetTunables();
    PlayerWorld::TearDown();
  }
};

TEST_F(PlayerReferenceTest, ThePlayerOrHisCameraAwayFromHim) {
  playertest::Player* player = MakePlayer({100.0f, 0.0f, 200.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(nullptr, player);
  ASSERT_EQ(GetFirstPlayer(), player);
  ZwV3d centroid{0, 0, 0}, velocity{0, 0, 0};
  player->GetCentroid(centroid);
  player->GetVelocity(velocity);
  const ZwV3d facing = ZwFrameGetMatrix(player->GetZwFrame())->at;
  auto cameras = std::make_unique<TULM::Framework::CameraManager>();
  ZwV3d pos{0, 0, 0};
  ZwV3d rot{0.0f, 1.5707964f, 0.0f};  // a quarter turn about the vertical
  float fov = 1.0f;
  TULM::Modules::CustomCameraInfo info;
  info.m_pvPos = &pos;
  info.m_pvRot = &rot;
  info.m_pfFOV = &fov;
  cameras->PushCameraInfo(player->m_PlayerID, &info, 0.0f, TULM::Framework::CAMERA_INTERP_NONE, false);
  struct Case {
    const char* what;
    float cameraDx;  // the camera's offset from the player along x
    bool camera;     // the camera is the reference
  } cases[] = {{"camera near the player", 10.0f, false},
               {"camera at exactly 15 units", 15.0f, false},
               {"camera away from the player", 20.0f, true}};
  for (const Case& c : cases) {
    pos = ZwV3d{centroid.x + c.cameraDx, centroid.y, centroid.z};
    cameras->Update();
    ASSERT_TRUE(cameras->IsActiveCameraValid(player->m_PlayerID));
    MetricParams p;
    p.vRefVelocity = ZwV3d{9.0f, 9.0f, 9.0f};
    M::GetMetricParams(p, nullptr);
    EXPECT_FLOAT_EQ(p.vRefVelocity.x, velocity.x) << c.what << ": the player's velocity";
    EXPECT_FLOAT_EQ(p.vRefVelocity.z, velocity.z) << c.what;
    if (c.camera) {
      EXPECT_FLOAT_EQ(p.vUnbiasedPosition.x, pos.x) << c.what;
      EXPECT_NEAR(std::fabs(p.vRefDir.x), 1.0f, 1e-6f) << c.what << ": the camera's view";
    } else {
      EXPECT_FLOAT_EQ(p.vUnbiasedPosition.x, centroid.x) << c.what;
      EXPECT_FLOAT_EQ(p.vUnbiasedPosition.y, centroid.y) << c.what;
      EXPECT_FLOAT_EQ(p.vUnbiasedPosition.z, centroid.z) << c.what;
      EXPECT_FLOAT_EQ(p.vRefDir.z, facing.z) << c.what << ": the player's facing";
    }
  }
  // Without a valid camera the player is the reference wherever it is.
  cameras.reset();
  MetricParams p;
  M::GetMetricParams(p, nullptr);
  EXPECT_FLOAT_EQ(p.vUnbiasedPosition.x, centroid.x);
}

// --- the grid ---

std::vector<long> Candidates(Zones& zones, const WorldMapGrid& grid, const ZwV3d& at) {
  StaticArray<ZonePrioItem*, WorldMapGrid::kMaxConsider> out;
  grid.GetZonesToConsider(out, at);
  std::vector<long> found;
  for (std::uint32_t i = 0; i < out.m_size; ++i) found.push_back(zones.Index(out.m_arr[i]));
  return found;
}

TEST(MapGrid, MinBitsToContain) {
  const unsigned values[][2] = {{0, 0}, {1, 1}, {2, 2}, {127, 7}, {128, 8}, {0xFFFFFFFFu, 32}};
  for (const auto& v : values) EXPECT_EQ(WorldMapGrid::GetMinBitsToContain(v[0]), static_cast<int>(v[1])) << v[0];
}

TEST(MapGrid, CellsCoverTheWorldAtOneHundredTwentyEightUnits) {
  Zones zones({Zone(0, 0, 0, 10), Zone(1000, 50, 300, 20)});
  WorldMapGrid grid = zones.Grid();
  EXPECT_EQ(grid.GetShiftBits(), 7);
  EXPECT_EQ(grid.GetWorldMin()[0], -10.0f);
  EXPECT_EQ(grid.GetWorldMax()[2], 320.0f);
  EXPECT_EQ(grid.GetWidthInCells(), (1031 >> 7) + 1);
  EXPECT_EQ(grid.GetHeightInCells(), (331 >> 7) + 1);
  EXPECT_EQ(grid.WorldXCoordToCell(-10.0f), 0);
  EXPECT_EQ(grid.WorldXCoordToCell(117.9f), 0);
  EXPECT_EQ(grid.WorldXCoordToCell(118.0f), 1);
  EXPECT_FALSE(grid.IsValidCoordinate(grid.WorldXCoordToCell(-200.0f), 0));
  EXPECT_FALSE(grid.IsValidCoordinate(grid.WorldXCoordToCell(5000.0f), 0));
  EXPECT_TRUE(Candidates(zones, grid, ZwV3d{-5000, 0, 0}).empty());
  StaticArray<ZoneStreamData*, WorldMapGrid::kMaxOverlapping> inside;
  grid.GetZonesOverlapping(inside, ZwV3d{1000, 50, 305});
  ASSERT_EQ(inside.m_size, 1u);
  EXPECT_EQ(inside.m_arr[0], &zones.Record(1));
  grid.GetZonesOverlapping(inside, ZwV3d{1000, 50, 320});  // on the surface: not inside
  EXPECT_EQ(inside.m_size, 0u);
}

TEST(MapGrid, KindsDecideCandidacy) {
  // Kinds 2 and 5 never; 1 and 6 only while the point is inside their group.
  Zones zones({Zone(0, 0, 0, 50, 0), Zone(10, 0, 0, 50, 1), Zone(20, 0, 0, 50, 2), Zone(30, 0, 0, 50, 3),
               Zone(40, 0, 0, 50, 4), Zone(50, 0, 0, 50, 5), Zone(60, 0, 0, 50, 6)});
  WorldMapGrid grid = zones.Grid();
  EXPECT_EQ(grid.GetCell(0, 0)->m_nPrio, 5u);
  EXPECT_EQ(Candidates(zones, grid, ZwV3d{0, 0, 0}), (std::vector<long>{0, 3, 4}));
  zones.Record(1).flags |= WorldIndexFormat::kZoneFlagInVenue;
  zones.Record(6).flags |= WorldIndexFormat::kZoneFlagInVenue;
  EXPECT_EQ(Candidates(zones, grid, ZwV3d{0, 0, 0}), (std::vector<long>{0, 1, 3, 4, 6}));
}

TEST(MapGrid, TenthVenueOnlyWhenNoFartherThanTheFarthestAdded) {
  // Nine venues, then a tenth farther away than all of them and an eleventh
  // closer than the farthest; items already listed are skipped.
  std::vector<W::WorldIndexZoneDesc> z;
  for (int i = 0; i < 9; ++i) z.push_back(Zone(static_cast<float>(10 * i), 0, 0, 5, 3));
  z.push_back(Zone(120, 0, 0, 5, 3));
  z.push_back(Zone(30, 0, 0, 5, 3));
  z.push_back(Zone(200, 0, 0, 5, 0));
  Zones zones(z);
  WorldMapGrid grid = zones.Grid();
  EXPECT_EQ(Candidates(zones, grid, ZwV3d{0, 0, 0}), (std::vector<long>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11}));
  StaticArray<ZonePrioItem*, WorldMapGrid::kMaxConsider> out;
  out.Add(&zones.items[11]);
  grid.GetZonesToConsider(out, ZwV3d{0, 0, 0});
  EXPECT_EQ(out.m_size, 11u);
  EXPECT_EQ(zones.items[11].flags, 0u);  // the listing mark is cleared again
}

TEST(MapGrid, CrowdedCellKeepsEveryZone) {
  // Far more zones in one cell than a fixed per-cell scratch would hold.
  std::vector<W::WorldIndexZoneDesc> z(700, Zone(5, 0, 5, 3));
  Zones zones(z);
  WorldMapGrid grid = zones.Grid();
  ASSERT_EQ(grid.GetNumCells(), 1);
  EXPECT_EQ(grid.GetCell(0, 0)->m_nPrio, 700u);
  EXPECT_EQ(grid.GetCell(0, 0)->m_nOverlap, 700u);
  EXPECT_EQ(Candidates(zones, grid, ZwV3d{5, 0, 5}).size(), 700u);
  StaticArray<ZoneStreamData*, WorldMapGrid::kMaxOverlapping> inside;
  grid.GetZonesOverlapping(inside, ZwV3d{5, 0, 5});
  EXPECT_EQ(inside.m_size, WorldMapGrid::kMaxOverlapping);
}

TEST(MapGrid, AbsurdExtentIsRefused) {
  Zones zones({Zone(-3e9f, 0, 0, 10), Zone(3e9f, 0, 0, 10)});
  WorldMapGrid grid = zones.Grid();
  EXPECT_FALSE(grid.IsUsable());
  EXPECT_EQ(grid.GetNumCells(), 0);
  EXPECT_TRUE(Candidates(zones, grid, ZwV3d{0, 0, 0}).empty());
  Zones wide({Zone(0, 0, 0, 10), Zone(200000, 0, 200000, 10)});  // 1563 x 1563 cells
  EXPECT_FALSE(wide.Grid().IsUsable());
}

TEST(MapGrid, CandidateListsReachTheZonesThatScoreFromTheCell) {
  // A zone 450 units beyond a cell scores above 0 from the cell's far edge
  // band, one 700 units away does not.
  Zones zones({Zone(0, 0, 0, 10), Zone(450, 0, 0, 10), Zone(700, 0, 0, 10)});
  WorldMapGrid grid = zones.Grid();
  EXPECT_EQ(Candidates(zones, grid, ZwV3d{0, 0, 0}), (std::vector<long>{0, 1}));
  EXPECT_EQ(Candidates(zones, grid, ZwV3d{700, 0, 0}), (std::vector<long>{1, 2}));
}

}  // namespace
