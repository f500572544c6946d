// The world graph over a real stream manager: a writer-built index and table
// of contents, zone and folder streams on a disc folder, the render camera
// moved over the grid (no player). Budgets use the console's sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../engine/core/engine_fixture.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "framework/core/game_database.h"
#include "framework/core/render.h"
#include "framework/core/stream_test_support.h"
#include "framework/core/system.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/graphics/zone_mesh.h"
#include "foundation/hash.h"
#include "modules/worldgraph/world_graph.h"
#include "modules/worldgraph/world_graph_manager.h"
#include "modules/worldgraph/world_graph_manual_load_set.h"
#include "writers/attribute_packet_writer.h"
#include "modules/worldgraph/world_graph_metrics.h"
#include "writers/world_index_writer.h"

namespace {

namespace W = quillmoor::writers;
using namespace TULM::Modules;
using M = WorldGraphMetrics;
using Bytes = std::vector<std::uint8_t>;
using TULM::Framework::StreamManager;

constexpr std::uint32_t kMiB = 1u << 20;

class WorldGraphTest : public streamtest::StreamFixture {
 protected:
  void SetUp() override {
    StreamFixture::SetUp();
    PXD::StartUp::GameDatabaseCreate();
    M::ResetTunables();
    M::bSceneManagerEnable = false;  // zones around the point come from the grid
    M::bSnapPos = true;              // the camera jumps: score from where it is
    // The render camera and its frame, as the graph reads them (no engine
    // objects are drawn here).
    camera_ = std::make_unique<ZwCamera>();
    frame_ = std::make_unique<ZwFrame>();
    camera_->object.object.parent = frame_.get();
    PXD::MainLoop::Render::SetCamera(camera_.get());
    manager_ = std::make_unique<WorldGraphManager>();
    graph_ = manager_->GetWorldGraph();
  }
  void TearDown() override {
    sets_.clear();
    manager_.reset();
    PXD::MainLoop::Render::SetCamera(nullptr);
    if (toc_ != nullptr) sm_->UnregisterTOC(toc_);
    sm_->Purge();
    Pump([&] { return sm_->GetNumUnloadingStreams() == 0; });
    PXD::StartUp::GameDatabaseDestroy();
    M::ResetTunables();
    StreamFixture::TearDown();
  }

  // Writes the streams and the table, fixes the index up, hands it to the
  // graph and announces the loaded database.
  void Install(const quillmoor::writers::WorldIndexDesc& desc, const std::set<std::string>& missing = {}) {
    desc_ = desc;
    for (const auto& f : desc.folders) {
      if (!missing.count(f.name)) WriteStream(desc.root + "/" + f.name + ".str", W::WorldIndexStreamFile(f.contentSize));
    }
    for (const auto& z : desc.zones) {
      if (!missing.count(z.name)) WriteStream(desc.root + "/" + z.name + ".str", W::WorldIndexStreamFile(z.contentSize));
    }
    RegisterToc(missing);
    ASSERT_NE(toc_, nullptr);
    const Bytes index = W::BuildWorldIndex(desc);
    indexImage_.assign((index.size() + 3) / 4, 0);
    std::memcpy(indexImage_.data(), index.data(), index.size());
    index_ = WorldGraphIndexData::InplaceFixup(indexImage_.data(), index.size());
    ASSERT_NE(index_, nullptr);
    graph_->AddWorldGraph(index_);
    PXD::CMsg loaded(PXD::StartUp::iMsgGameDatabaseLoaded);
    graph_->HandleEvents(loaded);
  }

  // The table of contents of the installed index, without the missing streams.
  void RegisterToc(const std::set<std::string>& missing = {}) {
    W::StreamTocDesc toc;
    toc.root = desc_.root;
    for (W::StreamRecordDesc& r : W::WorldIndexTocRecords(desc_)) {
      // Streams the table does not know are left out of the graph.
      if (!missing.count(r.fileName)) toc.records.push_back(std::move(r));
    }
    const Bytes tocBytes = W::BuildStreamTOC(toc);
    tocImage_.assign((tocBytes.size() + 3) / 4, 0);
    std::memcpy(tocImage_.data(), tocBytes.data(), tocBytes.size());
    toc_ = sm_->RegisterTOC(tocImage_.data(), tocBytes.size());
  }

  void MoveCamera(float x, float y, float z) {
    ZwMatrix* m = ZwFrameGetMatrix(frame_.get());
    m->pos = ZwV3d{x, y, z};
    m->at = ZwV3d{0, 0, 1};
  }
  void Tick() {
    TULM::Time::g_elapsedTimeMSec += 33;
    PXD::CMsg tick(TULM::Framework::System::iMsgSystemTick);
    PXD::SendMsg(tick);
  }

  const ZonePrioItem* Zone(const std::string& name) {
    for (const auto& z : desc_.zones) {
      if (z.name == name) return graph_->FindZone(guid32_t(z.guid32));
    }
    return nullptr;
  }
  const PrioItem* Folder(const std::string& name) {
    for (const auto& f : desc_.folders) {
      if (f.name == name) return graph_->FindItem(guid32_t(f.Guid32()));
    }
    return nullptr;
  }
  std::set<std::string> Loaded() {
    std::set<std::string> out;
    for (const auto& z : desc_.zones) {
      const ZonePrioItem* item = graph_->FindZone(guid32_t(z.guid32));
      if (item != nullptr && item->refCount > 0) out.insert(z.name);
    }
    return out;
  }
  // Bytes of the zones and folders the graph holds.
  std::uint64_t Held() {
    std::uint64_t bytes = 0;
    for (std::int32_t i = 0; i < graph_->GetNumZones(); ++i) {
      if (graph_->GetZone(i)->refCount > 0) bytes += graph_->GetZone(i)->pStreamFile->GetContentSize();
    }
    for (std::int32_t i = 0; i < graph_->GetNumShares(); ++i) {
      if (graph_->GetShare(i)->refCount > 0) bytes += graph_->GetShare(i)->pStreamFile->GetContentSize();
    }
    return bytes;
  }

  W::WorldIndexDesc desc_;
  std::vector<std::uint32_t> tocImage_, indexImage_;
  TULM::Framework::StreamTOC* toc_ = nullptr;
  WorldGraphIndexData* index_ = nullptr;
  // A manual load set from a packet: required, desired and excluded zones by
  // name, its flags, slot and memory reduction in MiB.
  WorldGraphManualLoadSet* MakeSet(const std::vector<std::string>& required, const std::vector<std::string>& desired,
                                   const std::vector<std::string>& excluded, std::uint32_t flags, std::uint32_t slot,
                                   std::uint32_t reductionMiB) {
    W::ChunkedPacketWriter w("WorldGraphManualLoadSet");
    w.InstanceId({0x5E7, 1, 1, static_cast<std::uint32_t>(sets_.size())}).Section("WorldGraphManualLoadSet");
    auto add = [&](const std::vector<std::string>& names, std::uint32_t firstCommand) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        const std::uint32_t id = Zone(names[i])->GetGuid32().m_data;
        w.Guid(firstCommand + static_cast<std::uint32_t>(i), TULM::Common::guid128_t(id - 3, 3, 9, 9));
      }
    };
    add(required, 2);
    add(desired, 6);
    add(excluded, 10);
    w.Word(30, flags).Word(31, slot).Word(33, reductionMiB);
    Set& set = sets_.emplace_back();
    set.image = w.Finish();
    set.packet = std::make_unique<PXD::CAttributePacket>();
    EXPECT_TRUE(set.packet->Bind(set.image.data(), set.image.size()));
    set.object.reset(new WorldGraphManualLoadSet(*set.packet));
    set.object->HandleAttributes(*set.packet);
    return set.object.get();
  }

  struct Set {
    std::vector<std::uint8_t> image;
    std::unique_ptr<PXD::CAttributePacket> packet;
    std::unique_ptr<WorldGraphManualLoadSet> object;
  };
  std::list<Set> sets_;
  std::unique_ptr<WorldGraphManager> manager_;
  WorldGraph* graph_ = nullptr;
  std::unique_ptr<ZwCamera> camera_;
  std::unique_ptr<ZwFrame> frame_;
};

W::WorldIndexZoneDesc ZoneAt(const std::string& name, float x, float z, float r, std::uint32_t size,
                             std::uint8_t kind = 0, std::vector<std::uint32_t> deps = {}) {
  W::WorldIndexZoneDesc d;
  d.name = name;
  d.guid32 = W::WorldIndexStreamId("city", name);
  d.sphere[0] = x;
  d.sphere[1] = 0.0f;
  d.sphere[2] = z;
  d.sphere[3] = r;
  d.kind = kind;
  d.contentSize = size;
  d.deps = std::move(deps);
  return d;
}

W::WorldIndexFolderDesc FolderOf(const std::string& name, std::uint32_t size, std::vector<std::uint32_t> deps = {}) {
  W::WorldIndexFolderDesc f;
  f.name = name;
  f.guid[0] = W::WorldIndexStreamId("city", name);
  f.contentSize = size;
  f.deps = std::move(deps);
  return f;
}

// An 8 x 8 city of 1 MiB zones 100 units apart, each depending on one of
// four 256 KiB district folders.
W::WorldIndexDesc City() {
  W::WorldIndexDesc d;
  d.root = "city";
  for (int i = 0; i < 4; ++i) d.folders.push_back(FolderOf("district" + std::to_string(i), 256 * 1024));
  for (int x = 0; x < 8; ++x) {
    for (int z = 0; z < 8; ++z) {
      const auto district = static_cast<std::uint32_t>((x / 4) * 2 + z / 4);
      d.zones.push_back(ZoneAt("z" + std::to_string(x) + "_" + std::to_string(z), 100.0f * x + 50, 100.0f * z + 50,
                               60.0f, kMiB, 0, {district}));
    }
  }
  return d;
}

TEST_F(WorldGraphTest, BuildsTablesAndGridOnDatabaseLoaded) {
  W::WorldIndexDesc city = City();
  Install(city, {"z0_0", "district3"});
  EXPECT_EQ(graph_->GetNumZones(), 63);
  EXPECT_EQ(graph_->GetNumShares(), 3);
  ASSERT_NE(graph_->GetGrid(), nullptr);
  EXPECT_EQ(graph_->GetGrid()->GetShiftBits(), 7);
  EXPECT_EQ(graph_->GetGrid()->GetWidthInCells(), (811 >> 7) + 1);
  for (std::int32_t i = 1; i < graph_->GetNumZones(); ++i) {
    EXPECT_LT(graph_->GetZone(i - 1)->GetGuid32().m_data, graph_->GetZone(i)->GetGuid32().m_data);
  }
  EXPECT_EQ(Zone("z0_0"), nullptr);
  EXPECT_EQ(graph_->GetZoneData(guid32_t(city.zones[5].guid32))->GetGuid32().m_data, city.zones[5].guid32);
  EXPECT_TRUE(Loaded().empty());  // nothing before a tick with a reference point
}

// The camera crosses the city: every tick the graph holds the best zones
// that fit the budget, as a plain scoring of every zone says.
TEST_F(WorldGraphTest, KeepsTheBestZonesWithinTheBudgetAsTheCameraMoves) {
  Install(City());
  ASSERT_EQ(M::iMaxMemory, 9017754u);
  std::set<std::string> before;
  int changes = 0;
  for (int step = 0; step <= 40; ++step) {
    const float x = 20.0f + 19.0f * static_cast<float>(step), z = 780.0f - 18.0f * static_cast<float>(step);
    MoveCamera(x, 0, z);
    Tick();
    // Every zone that scores from the point is a candidate of its cell.
    MetricParams at;
    at.vUnbiasedPosition = at.vRefPosition = ZwV3d{x, 0, z};
    const auto& considered = graph_->GetZonesToConsider();
    std::set<std::uint32_t> candidates;
    for (std::uint32_t i = 0; i < considered.m_size; ++i) candidates.insert(considered.m_arr[i]->GetGuid32().m_data);
    for (const auto& zd : desc_.zones) {
      if (M::EvalMetric(*graph_->GetZoneData(guid32_t(zd.guid32)), at) > 0.0f) {
        EXPECT_TRUE(candidates.count(zd.guid32)) << zd.name << " at step " << step;
      }
    }
    // The expected set: the candidates scored, requested ones 4 more (at
    // most 100), highest first (ties by id), at most 64 taken while they fit.
    struct Scored {
      float prio;
      std::uint32_t guid;
      const W::WorldIndexZoneDesc* zone;
    };
    std::vector<Scored> scored;
    for (const auto& zd : desc_.zones) {
      if (!candidates.count(zd.guid32)) continue;
      float p = M::EvalMetric(*graph_->GetZoneData(guid32_t(zd.guid32)), at);
      if (before.count(zd.name)) p = std::min(p + 4.0f, 100.0f);
      scored.push_back({p, zd.guid32, &zd});
    }
    std::sort(scored.begin(), scored.end(),
              [](const Scored& a, const Scored& b) { return a.prio != b.prio ? a.prio > b.prio : a.guid < b.guid; });
    std::set<std::string> expected;
    std::set<std::uint32_t> folders;
    std::uint64_t used = 0;
    for (std::size_t i = 0; i < scored.size() && i < 64; ++i) {
      std::uint64_t need = scored[i].zone->contentSize;
      for (std::uint32_t dep : scored[i].zone->deps) {
        if (!folders.count(dep)) need += desc_.folders[dep].contentSize;
      }
      if (used + need > M::iMaxMemory) break;
      used += need;
      for (std::uint32_t dep : scored[i].zone->deps) folders.insert(dep);
      expected.insert(scored[i].zone->name);
    }
    const std::set<std::string> now = Loaded();
    EXPECT_EQ(now, expected) << "step " << step;
    EXPECT_LE(Held(), M::iMaxMemory) << "step " << step;
    EXPECT_EQ(graph_->GetLastSyncMemory(), used) << "step " << step;
    EXPECT_LE(graph_->GetZonesToConsider().m_size, 1024u);
    // Zones that fell out are released: no handle, no priority.
    for (const std::string& name : before) {
      if (now.count(name)) continue;
      EXPECT_EQ(Zone(name)->hStream, 0u) << name;
      EXPECT_EQ(Zone(name)->prio, 0.0f) << name;
    }
    for (const std::string& name : now) EXPECT_NE(Zone(name)->hStream, 0u) << name;
    changes += now != before;
    before = now;
  }
  EXPECT_GT(changes, 5);  // the walk really changes the set
}

TEST_F(WorldGraphTest, SharedFolderIsCountedOnceAndOutranksItsDependants) {
  W::WorldIndexDesc d;
  d.root = "city";
  d.folders = {FolderOf("shared", 3 * kMiB), FolderOf("base", kMiB)};
  d.folders[0].deps = {1};
  d.zones = {ZoneAt("a", 0, 0, 40, 2 * kMiB, 0, {0}), ZoneAt("b", 700, 0, 40, 2 * kMiB, 0, {0})};
  M::iMaxMemory = 8 * kMiB;  // a + b + shared + base: not if shared counted twice
  Install(d);
  MoveCamera(350, 0, 0);
  Tick();
  EXPECT_EQ(Loaded(), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(graph_->GetLastSyncMemory(), 8 * kMiB);
  EXPECT_EQ(Folder("shared")->refCount, 2);
  EXPECT_EQ(Folder("base")->refCount, 2);
  const float top = std::max(Zone("a")->prio, Zone("b")->prio);
  EXPECT_FLOAT_EQ(Folder("shared")->prio, top + 1.0f);
  EXPECT_FLOAT_EQ(Folder("base")->prio, top + 2.0f);
  // The stream manager was asked at those priorities.
  const auto* stream = sm_->StreamFromHandle(Folder("shared")->hStream);
  ASSERT_NE(stream, nullptr);
  EXPECT_FLOAT_EQ(stream->m_priority, top + 1.0f);
  // Near "a" the cell does not list "b" any more: it goes, the folder stays.
  MoveCamera(-30, 0, 0);
  Tick();
  EXPECT_EQ(Loaded(), (std::set<std::string>{"a"}));
  EXPECT_EQ(Folder("shared")->refCount, 1);
  EXPECT_NE(Folder("shared")->hStream, 0u);
}

TEST_F(WorldGraphTest, VenueGroupsPerPass) {
  // Open venues (kind 3) in three rings near the point: ring A of two, B and
  // C of one each, then an exterior zone farther away.
  W::WorldIndexDesc d;
  d.root = "city";
  d.zones = {ZoneAt("a1", 0, 0, 30, kMiB, 3),   ZoneAt("a2", 20, 0, 30, kMiB, 3), ZoneAt("b", 40, 0, 30, kMiB, 3),
             ZoneAt("c", 60, 0, 30, kMiB, 3),   ZoneAt("out", 200, 0, 30, kMiB, 0)};
  d.zones[0].nextSibling = 1;
  d.zones[1].nextSibling = 0;
  Install(d);
  MoveCamera(0, 0, 0.5f);
  Tick();
  // a1 and a2 are one group, b the second; c would open a third and is
  // skipped, the exterior zone after it still loads.
  EXPECT_EQ(Loaded(), (std::set<std::string>{"a1", "a2", "b", "out"}));
  M::iMaxVenuesToLoad = 3;
  Tick();
  EXPECT_EQ(Loaded(), (std::set<std::string>{"a1", "a2", "b", "c", "out"}));
}

TEST_F(WorldGraphTest, CandidateOverTheBudgetEndsThePass) {
  W::WorldIndexDesc d;
  d.root = "city";
  d.zones = {ZoneAt("near", 0, 0, 30, 4 * kMiB), ZoneAt("big", 100, 0, 30, 6 * kMiB),
             ZoneAt("small", 200, 0, 30, 256 * 1024)};
  Install(d);
  MoveCamera(0, 0, 1);
  Tick();
  EXPECT_EQ(Loaded(), (std::set<std::string>{"near"}));  // "small" would fit, but the pass ended
}

TEST_F(WorldGraphTest, RequestedZoneGetsTheLoadedBiasUpToTheCeiling) {
  W::WorldIndexDesc d;
  d.root = "city";
  d.zones = {ZoneAt("inside", 0, 0, 50, kMiB), ZoneAt("away", 300, 0, 10, kMiB)};
  Install(d);
  MoveCamera(0, 0, 1);
  Tick();
  MetricParams at;
  at.vUnbiasedPosition = at.vRefPosition = ZwV3d{0, 0, 1};
  const float away = M::EvalMetric(*Zone("away")->pZoneData, at);
  ASSERT_LT(away, 96.0f);
  EXPECT_FLOAT_EQ(Zone("away")->prio, away);  // a newcomer: the bare score
  EXPECT_FLOAT_EQ(Zone("inside")->prio, 100.0f);
  Tick();
  EXPECT_FLOAT_EQ(Zone("away")->prio, away + 4.0f);
  EXPECT_FLOAT_EQ(Zone("inside")->prio, 100.0f);  // capped
  EXPECT_EQ(Zone("away")->flags & PrioItem::kFlagChanged, PrioItem::kFlagChanged);
  // The raised priority reached the stream manager.
  EXPECT_FLOAT_EQ(sm_->StreamFromHandle(Zone("away")->hStream)->m_priority, away + 4.0f);
  Tick();
  EXPECT_EQ(Zone("away")->flags & PrioItem::kFlagChanged, 0);
}

TEST_F(WorldGraphTest, OriginSkipsTheTickAndSwitchesStopUpdates) {
  W::WorldIndexDesc d;
  d.root = "city";
  d.zones = {ZoneAt("a", 0, 0, 50, kMiB), ZoneAt("b", 400, 0, 50, kMiB), ZoneAt("c", 900, 0, 50, kMiB)};
  Install(d);
  MoveCamera(0, 0, 0);
  Tick();
  EXPECT_TRUE(Loaded().empty());
  MoveCamera(1, 0, 0);
  Tick();
  EXPECT_EQ(Loaded(), (std::set<std::string>{"a", "b"}));
  MoveCamera(890, 0, 0);
  M::bWorldGraphFrozen = true;
  Tick();
  EXPECT_EQ(Loaded(), (std::set<std::string>{"a", "b"}));
  M::bWorldGraphFrozen = false;
  graph_->Suspend();
  EXPECT_TRUE(graph_->IsSuspended());
  Tick();
  EXPECT_EQ(Loaded(), (std::set<std::string>{"a", "b"}));
  graph_->Resume();
  graph_->Resume();  // linked once
  Tick();
  EXPECT_EQ(Loaded(), (std::set<std::string>{"b", "c"}));
  graph_->Suspend();
  Tick();
  EXPECT_TRUE(graph_->IsSuspended());
}

// Every tick hands the zone renderer the fade band and the fade-in time; the
// fade-in is 0 while rendering is off or the screen is (nearly) faded out,
// and a frozen graph hands nothing.
TEST_F(WorldGraphTest, TicksSetTheZoneFades) {
  W::WorldIndexDesc d;
  d.root = "city";
  d.zones = {ZoneAt("a", 0, 0, 50, kMiB)};
  Install(d);
  MoveCamera(1, 0, 0);
  auto screen = std::make_unique<TULM::Modules::ScreenFX>();
  struct Case {
    const char* what;
    bool rendering;
    bool fading;
    float completion;  // of the screen fade, when fading
    bool frozen;
    std::uint32_t fadeTime;
    float fadeDelta;
  } cases[] = {
      {"rendering, no screen fade", true, false, 0.0f, false, 250, 50.0f},
      {"rendering off", false, false, 0.0f, false, 0, 50.0f},
      {"the screen fading out", true, true, 0.5f, false, 250, 50.0f},
      {"the screen nearly black", true, true, 0.9f, false, 0, 50.0f},
      {"frozen", false, true, 1.0f, true, 7, 3.0f},
  };
  for (const Case& c : cases) {
    ZoneRender::SetFadeTimeMSec(7);
    ZoneRender::SetFadeDeltaOverride(3.0f);
    PXD::MainLoop::Render::SetEnabled(c.rendering ? 1 : 0);
    screen->fade.active = c.fading;
    screen->fade.direction = TULM::Modules::ScreenFX::DIRECTION_IN;
    screen->fade.duration = 1.0f;
    screen->fade.time = c.completion;
    M::bWorldGraphFrozen = c.frozen;
    Tick();
    EXPECT_EQ(c.fadeTime, ZoneRender::GetFadeTimeMSec()) << c.what;
    EXPECT_EQ(c.fadeDelta, ZoneRender::GetFadeDeltaOverride()) << c.what;
  }
  M::bWorldGraphFrozen = false;
  PXD::MainLoop::Render::SetEnabled(1);
  screen->fade.active = false;
  screen.reset();
  ZoneRender::SetFadeTimeMSec(0);
  ZoneRender::SetFadeDeltaOverride(0.0f);
}

TEST_F(WorldGraphTest, EqualPrioritiesTieByIndex) {
  // Four zones at the same distance; the budget takes two of them: the two
  // first in the zone array, which is in id order.
  W::WorldIndexDesc d;
  d.root = "city";
  d.zones = {ZoneAt("n", 0, 100, 10, 3 * kMiB), ZoneAt("e", 100, 0, 10, 3 * kMiB), ZoneAt("s", 0, -100, 10, 3 * kMiB),
             ZoneAt("w", -100, 0, 10, 3 * kMiB)};
  Install(d);
  MoveCamera(0, 5, 0);
  Tick();
  const auto& considered = graph_->GetZonesToConsider();
  ASSERT_EQ(considered.m_size, 4u);
  for (std::uint32_t i = 1; i < considered.m_size; ++i) {
    EXPECT_EQ(considered.m_arr[i - 1]->prio, considered.m_arr[i]->prio);
    EXPECT_LT(considered.m_arr[i - 1]->GetGuid32().m_data, considered.m_arr[i]->GetGuid32().m_data);
  }
  std::set<std::string> expected;
  for (std::int32_t i = 0; i < 2; ++i) {
    for (const auto& z : d.zones) {
      if (z.guid32 == graph_->GetZone(i)->GetGuid32().m_data) expected.insert(z.name);
    }
  }
  EXPECT_EQ(Loaded(), expected);
  EXPECT_EQ(WorldGraph::CompareZonePrioItemPtrsByPrio(graph_->GetZone(0), graph_->GetZone(1)), -1);
  EXPECT_EQ(WorldGraph::CompareZonePrioItemPtrsByPrio(graph_->GetZone(1), graph_->GetZone(0)), 1);
  EXPECT_EQ(WorldGraph::CompareZonePrioItemPtrsByPrio(graph_->GetZone(0), graph_->GetZone(0)), 1);
}

TEST_F(WorldGraphTest, PurgeWaitsForTheReleasedStreams) {
  Install(City());
  MoveCamera(350, 0, 350);
  Tick();
  std::vector<std::uint32_t> handles;
  for (std::int32_t i = 0; i < graph_->GetNumZones(); ++i) {
    if (graph_->GetZone(i)->hStream != 0) handles.push_back(graph_->GetZone(i)->hStream);
  }
  ASSERT_FALSE(handles.empty());
  ASSERT_TRUE(Pump([&] {
    return std::all_of(handles.begin(), handles.end(), [&](std::uint32_t h) { return sm_->IsAllDispatched(h); });
  }));
  graph_->FlushAll(true);
  for (std::uint32_t h : handles) EXPECT_EQ(sm_->StreamFromHandle(h), nullptr);
  EXPECT_TRUE(Loaded().empty());
  EXPECT_TRUE(graph_->GetZonesLoaded().IsEmpty());
  for (std::int32_t i = 0; i < graph_->GetNumShares(); ++i) EXPECT_EQ(graph_->GetShare(i)->refCount, 0);
}

TEST_F(WorldGraphTest, CancelledStreamDropsTheReferenceAndComesBack) {
  W::WorldIndexDesc d;
  d.root = "city";
  d.folders = {FolderOf("shared", kMiB)};
  d.zones = {ZoneAt("a", 0, 0, 50, kMiB, 0, {0})};
  Install(d);
  MoveCamera(1, 0, 0);
  Tick();
  const std::uint32_t first = Zone("a")->hStream;
  ASSERT_NE(first, 0u);
  sm_->Cancel(sm_->StreamFromHandle(first));
  EXPECT_EQ(Zone("a")->refCount, 0);
  EXPECT_EQ(Zone("a")->hStream, 0u);
  EXPECT_TRUE(graph_->GetZonesLoaded().IsEmpty());
  EXPECT_EQ(Folder("shared")->refCount, 0);
  Pump([&] { return sm_->StreamFromHandle(first) == nullptr; });
  Tick();
  EXPECT_EQ(Zone("a")->refCount, 1);
  EXPECT_NE(Zone("a")->hStream, 0u);
}

// A zone whose file is not on the disc fails at once each time it is asked
// for: it is asked for once, and the level learns which stream it lacks.
TEST_F(WorldGraphTest, ZoneStreamThatCannotBeReadIsNotAskedForAgain) {
  W::WorldIndexDesc d;
  d.root = "city";
  d.folders = {FolderOf("shared", kMiB)};
  d.zones = {ZoneAt("a", 0, 0, 50, kMiB, 0, {0}), ZoneAt("b", 60, 0, 50, kMiB, 0, {0})};
  Install(d);
  // In the table of contents, no longer on the disc.
  std::filesystem::remove(root_ / "city" / "a.str");
  console::host::SetDiscRoot(root_.string());
  MoveCamera(30, 0, 0);
  Tick();
  ASSERT_NE(Zone("a")->hStream, 0u);
  const std::uint32_t b = Zone("b")->hStream;
  ASSERT_NE(b, 0u);
  ASSERT_TRUE(Pump([&] { return Zone("a")->hStream == 0 && sm_->IsAllDispatched(b); }));
  ASSERT_NE(PXD::StartUp::GameDatabaseFailedStream(), nullptr);
  EXPECT_NE(std::string(PXD::StartUp::GameDatabaseFailedStream()).find("a.str"), std::string::npos);
  for (int i = 0; i < 5; ++i) {
    Tick();
    EXPECT_EQ(Zone("a")->hStream, 0u);
    sm_->ForceTick();
  }
  EXPECT_EQ(sm_->GetStreamHandle(Zone("a")->GetGuid32()), 0u);
  // The zone that could be read stays, with the folder they share.
  EXPECT_EQ(Zone("b")->hStream, b);
  EXPECT_TRUE(sm_->IsAllDispatched(b));
  EXPECT_TRUE(sm_->IsAllDispatched(Folder("shared")->hStream));
}

TEST_F(WorldGraphTest, DestroyedWhileStreamsLoadReleasesThem) {
  Install(City());
  MoveCamera(100, 0, 100);
  Tick();
  std::vector<std::uint32_t> handles;
  for (std::int32_t i = 0; i < graph_->GetNumZones(); ++i) {
    if (graph_->GetZone(i)->hStream != 0) handles.push_back(graph_->GetZone(i)->hStream);
  }
  ASSERT_FALSE(handles.empty());
  manager_.reset();  // while the streams are queued or loading
  ASSERT_TRUE(Pump([&] {
    return std::all_of(handles.begin(), handles.end(), [&](std::uint32_t h) { return sm_->StreamFromHandle(h) == nullptr; });
  }));
}

// The items point into the table of contents they were built from. Another
// table going leaves them be; their own table going before the index (its
// bytes freed with it, as when the table's stream unloads first) takes them
// with it and releases their streams, so later ticks read no record of it;
// the next database load builds them again.
TEST_F(WorldGraphTest, TableGoingBeforeTheIndexTakesTheItemsWithIt) {
  Install(City());
  MoveCamera(350, 0, 350);
  Tick();
  const std::set<std::string> held = Loaded();
  std::vector<std::uint32_t> handles;
  for (std::int32_t i = 0; i < graph_->GetNumZones(); ++i) {
    if (graph_->GetZone(i)->hStream != 0) handles.push_back(graph_->GetZone(i)->hStream);
  }
  ASSERT_FALSE(handles.empty());

  W::StreamTocDesc otherDesc;
  otherDesc.root = "elsewhere";
  otherDesc.records.push_back({0xE15E0001, "apart", 0, {}, {}, {}});
  const Bytes otherBytes = W::BuildStreamTOC(otherDesc);
  std::vector<std::uint32_t> otherImage((otherBytes.size() + 3) / 4, 0);
  std::memcpy(otherImage.data(), otherBytes.data(), otherBytes.size());
  const TULM::Framework::StreamTOC* other = sm_->RegisterTOC(otherImage.data(), otherBytes.size());
  ASSERT_NE(other, nullptr);
  sm_->UnregisterTOC(other);
  EXPECT_EQ(graph_->GetNumZones(), 64);
  EXPECT_EQ(Loaded(), held);

  sm_->UnregisterTOC(toc_);
  toc_ = nullptr;
  std::vector<std::uint32_t>().swap(tocImage_);
  EXPECT_EQ(graph_->GetNumZones(), 0);
  EXPECT_EQ(graph_->GetNumShares(), 0);
  EXPECT_EQ(graph_->GetGrid(), nullptr);
  EXPECT_TRUE(graph_->GetZonesLoaded().IsEmpty());
  MoveCamera(360, 0, 360);
  Tick();
  EXPECT_EQ(graph_->GetZone(0), nullptr);
  ASSERT_TRUE(Pump([&] {
    return std::all_of(handles.begin(), handles.end(), [&](std::uint32_t h) { return sm_->StreamFromHandle(h) == nullptr; });
  }));

  RegisterToc();
  ASSERT_NE(toc_, nullptr);
  PXD::CMsg loaded(PXD::StartUp::iMsgGameDatabaseLoaded);
  graph_->HandleEvents(loaded);
  EXPECT_EQ(graph_->GetNumZones(), 64);
  Tick();
  EXPECT_FALSE(Loaded().empty());
}

TEST_F(WorldGraphTest, NoIndexLoadsNothing) {
  PXD::CMsg loaded(PXD::StartUp::iMsgGameDatabaseLoaded);
  graph_->HandleEvents(loaded);
  MoveCamera(10, 0, 10);
  Tick();
  EXPECT_EQ(graph_->GetNumZones(), 0);
  EXPECT_EQ(graph_->GetGrid(), nullptr);
  EXPECT_EQ(sm_->GetNumQueuedStreams() + sm_->GetNumActiveStreams(), 0u);
}

TEST_F(WorldGraphTest, InteriorVenuesNeedThePointInsideTheirGroup) {
  // An interior venue ring (kind 1) of two: the point inside one of them
  // makes both candidates; outside, neither.
  W::WorldIndexDesc d;
  d.root = "city";
  d.zones = {ZoneAt("hall", 0, 0, 30, kMiB, 1), ZoneAt("cellar", 200, 0, 30, kMiB, 1),
             ZoneAt("street", 100, 0, 30, kMiB, 0), ZoneAt("store", 10, 0, 5, kMiB, 2)};
  d.zones[0].nextSibling = 1;
  d.zones[1].nextSibling = 0;
  Install(d);
  MoveCamera(100, 0, 0);
  Tick();
  EXPECT_EQ(Loaded(), (std::set<std::string>{"street"}));
  MoveCamera(1, 0, 0);
  Tick();
  EXPECT_EQ(Loaded(), (std::set<std::string>{"hall", "cellar", "street"}));  // never "store" (kind 2)
  // The run-time bits are cleared after each tick.
  EXPECT_EQ(Zone("hall")->pZoneData->flags & WorldIndexFormat::kZoneRunTimeFlags, 0);
  EXPECT_EQ(Zone("cellar")->pZoneData->flags & WorldIndexFormat::kZoneRunTimeFlags, 0);
}

// Three zones near the point, one far beyond its reach with a folder.
W::WorldIndexDesc Quarter() {
  W::WorldIndexDesc d;
  d.root = "city";
  d.folders = {FolderOf("far_props", 256 * 1024)};
  d.zones = {ZoneAt("near", 0, 0, 40, kMiB), ZoneAt("next", 100, 0, 40, kMiB), ZoneAt("side", 0, 100, 40, kMiB),
             ZoneAt("far", 450, 0, 40, kMiB, 0, {0}), ZoneAt("store", 50, 50, 10, kMiB, 2)};
  return d;
}

TEST_F(WorldGraphTest, ManualLoadSetRequiresDesiresAndExcludes) {
  Install(Quarter());
  MoveCamera(1, 0, 1);
  WorldGraphManualLoadSet* set = MakeSet({"far"}, {"store"}, {"next"}, 0, 1, 0);
  ASSERT_EQ(set->NumStreams(), 3u);
  graph_->SetLoadSet(set, 1);
  Tick();
  // The listed zones take the fixed priorities, ahead of and behind every score.
  EXPECT_EQ(Loaded(), (std::set<std::string>{"far", "store", "near", "side"}));
  EXPECT_FLOAT_EQ(Zone("far")->prio, 102.0f);
  EXPECT_FLOAT_EQ(Zone("store")->prio, 101.0f);
  EXPECT_FLOAT_EQ(Zone("next")->prio, -102.0f);
  EXPECT_FLOAT_EQ(Folder("far_props")->prio, 103.0f);
  EXPECT_EQ(graph_->GetCurrentLoadSet(), 1);
  // Slot 0 comes first; clearing slot 1 lets the metric decide again.
  manager_->SetLoadSet(nullptr, 1);
  EXPECT_EQ(Zone("far")->flags & PrioItem::kFlagManual, 0);
  Tick();
  EXPECT_EQ(Loaded(), (std::set<std::string>{"near", "next", "side", "far"}));
}

TEST_F(WorldGraphTest, ExclusiveSetWithoutReductionKeepsOnlyItsZonesAndFreezes) {
  Install(Quarter());
  MoveCamera(1, 0, 1);
  Tick();
  ASSERT_EQ(Loaded(), (std::set<std::string>{"near", "next", "side", "far"}));
  WorldGraphManualLoadSet* set = MakeSet({"far"}, {}, {"next"}, WorldGraphManualLoadSet::kFlagExclusive, 0, 0);
  graph_->SetLoadSet(set, 0);
  EXPECT_TRUE(graph_->IsLoadSetExclusive(0));
  // Excluded zones of the set load too; every other zone goes at once.
  EXPECT_EQ(Loaded(), (std::set<std::string>{"far", "next"}));
  MoveCamera(400, 0, 0);
  Tick();
  EXPECT_EQ(Loaded(), (std::set<std::string>{"far", "next"}));
  // The slot changes: updates run again (the slot stays exclusive, without a
  // set) and the metric brings back what the set had sent away.
  graph_->SetLoadSet(nullptr, 0);
  Tick();
  EXPECT_TRUE(Loaded().count("near"));
  EXPECT_LT(Zone("far")->prio, 100.0f + 4.0f);
}

TEST_F(WorldGraphTest, ExclusiveSetWithReductionShrinksTheBudget) {
  Install(Quarter());
  MoveCamera(1, 0, 1);
  WorldGraphManualLoadSet* set = MakeSet({"near"}, {}, {}, WorldGraphManualLoadSet::kFlagExclusive, 2, 6);
  graph_->SetLoadSet(set, 2);
  Tick();
  // 8.6 MB less 6 MiB leaves room for two zones of 1 MiB.
  EXPECT_EQ(Loaded(), (std::set<std::string>{"near", "side"}));
  EXPECT_EQ(graph_->GetLastSyncMemory(), 2 * kMiB);
}

TEST_F(WorldGraphTest, DestroyedSetLeavesItsSlot) {
  Install(Quarter());
  MoveCamera(1, 0, 1);
  WorldGraphManualLoadSet* set = MakeSet({"far"}, {}, {}, 0, 0, 0);
  manager_->SetLoadSet(set, 0);
  ASSERT_EQ(graph_->GetLoadSet(0), set);
  sets_.clear();  // the entity goes while its slot holds it
  EXPECT_EQ(graph_->GetLoadSet(0), nullptr);
  Tick();
  EXPECT_LE(Zone("far")->prio, 100.0f);  // scored, no longer required
}

// What a zone mesh asks while its stream is dispatched (the mesh itself is
// not read).
alignas(TULM::ZoneMesh) unsigned char g_meshStandIn[sizeof(TULM::ZoneMesh)];
const TULM::ZoneMesh& AnyMesh() { return *reinterpret_cast<const TULM::ZoneMesh*>(g_meshStandIn); }

struct MeshQuery {
  static inline std::vector<std::vector<float>> answers;
  static void Handler(const ZwChunkHeaderInfo& header, ZwStream* stream) {
    streamtest::Delivered::Handler(header, stream);
    ZwV3d center{0, 0, 0};
    float radius = 0.0f, drawDist = 0.0f;
    const bool found = ZoneData::GetZoneMeshData(AnyMesh(), center, radius, drawDist);
    answers.push_back({found ? 1.0f : 0.0f, center.x, center.z, radius, drawDist});
  }
};

TEST_F(WorldGraphTest, ZoneMeshDataComesFromTheDispatchingZoneStream) {
  W::WorldIndexDesc d = Quarter();
  Install(d);
  // "near" and the unknown stream "loose" carry a chunk that asks.
  W::StreamFileDesc withChunk = W::WorldIndexStreamFile(kMiB);
  withChunk.sections[0].data = streamtest::PayloadChunk(streamtest::Pattern(16, 1));
  WriteStream("city/near.str", withChunk);
  WriteStream("loose.str", withChunk);
  PXD::CStreamHandler::UnRegisterChunkHandler(streamtest::kPayloadChunk);
  PXD::CStreamHandler::RegisterChunkHandler(streamtest::kPayloadChunk, &MeshQuery::Handler);
  MeshQuery::answers.clear();
  ZwV3d center{0, 0, 0};
  float radius = 0.0f, drawDist = 0.0f;
  EXPECT_FALSE(ZoneData::GetZoneMeshData(AnyMesh(), center, radius, drawDist));
  EXPECT_EQ(drawDist, FLT_MAX);  // nothing dispatching
  MoveCamera(1, 0, 1);
  Tick();
  const std::uint32_t near = Zone("near")->hStream;
  ASSERT_TRUE(PumpUntilDispatched(near));
  const std::uint32_t loose = sm_->Load("loose.str", 0.0f, 0);
  ASSERT_TRUE(PumpUntilDispatched(loose));
  PXD::CStreamHandler::UnRegisterChunkHandler(streamtest::kPayloadChunk);
  PXD::CStreamHandler::RegisterChunkHandler(streamtest::kPayloadChunk, &streamtest::Delivered::Handler);
  ASSERT_EQ(MeshQuery::answers.size(), 2u);
  EXPECT_EQ(MeshQuery::answers[0], (std::vector<float>{1.0f, 0.0f, 0.0f, 40.0f, 300.0f}));
  EXPECT_EQ(MeshQuery::answers[1][0], 0.0f);  // not a zone of the index
  EXPECT_EQ(MeshQuery::answers[1][4], FLT_MAX);
}

TEST_F(WorldGraphTest, ZoneOfTwoIndicesIsOneItem) {
  Install(Quarter());
  W::WorldIndexDesc again;
  again.root = "city";
  again.zones = {ZoneAt("near", 0, 0, 40, kMiB)};
  const Bytes bytes = W::BuildWorldIndex(again);
  std::vector<std::uint32_t> image((bytes.size() + 3) / 4);
  std::memcpy(image.data(), bytes.data(), bytes.size());
  WorldGraphIndexData* second = WorldGraphIndexData::InplaceFixup(image.data(), bytes.size());
  ASSERT_NE(second, nullptr);
  graph_->AddWorldGraph(second);
  PXD::CMsg loaded(PXD::StartUp::iMsgGameDatabaseLoaded);
  graph_->HandleEvents(loaded);
  EXPECT_EQ(graph_->GetNumIndices(), 2u);
  EXPECT_EQ(graph_->GetNumZones(), 5);
  EXPECT_EQ(Zone("near")->pZoneData, index_->GetZone(0));  // the first index's record
  MoveCamera(1, 0, 1);
  Tick();
  EXPECT_EQ(Zone("near")->refCount, 1);
  graph_->RemoveWorldGraph(second);
}

// A zone-mesh entity as its zone mesh spawns it: under the mesh's instance
// id, whose first word is the zone stream's 32-bit GUID.
std::unique_ptr<PXD::CAttributeHandler> MakeZoneMeshEntity(std::uint32_t zoneGuid) {
  const Bytes image = W::ChunkedPacketWriter("ZoneMeshEntity").InstanceId({zoneGuid, 7, 0x20E, 1}).Finish();
  PXD::CAttributePacket packet;
  EXPECT_TRUE(packet.Bind(image.data(), image.size()));
  return std::unique_ptr<PXD::CAttributeHandler>(ZoneMeshEntity_CustomMakeNew(packet));
}

ZoneMeshEntity* AsZoneMeshEntity(PXD::CAttributeHandler* object) {
  return TULM::Framework::_QueryInterface<ZoneMeshEntity>(TULM::Framework::Base::SafeCastToBasePtr(object),
                                                          TULM::Common::HashString_SDBM("ZoneMeshEntity"));
}

// Zone-mesh entities make engine frames: the engine runs over the test device.
class ZoneMeshEntityTest : public WorldGraphTest {
 protected:
  void SetUp() override {
    enginetest::ShutDownEngine();
    enginetest::ResetMemory();
    enginetest::InstallTestDevice();
    memory_ = enginetest::CountingMemoryFunctions();
    ASSERT_EQ(1, ZwEngineInit(&memory_, 0, 0));
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    WorldGraphTest::SetUp();
  }
  void TearDown() override {
    WorldGraphTest::TearDown();
    enginetest::ShutDownEngine();
    enginetest::RemoveTestDevice();
  }
  ZwMemoryFunctions memory_{};
  int display_ = 0;
};

TEST_F(ZoneMeshEntityTest, LitAsTheirZoneIsLit) {
  using namespace WorldIndexFormat;
  W::WorldIndexDesc d;
  d.root = "city";
  d.zones = {ZoneAt("street", 0, 0, 40, kMiB, kKindExterior), ZoneAt("bar", 100, 0, 40, kMiB, kKindInterior),
             ZoneAt("club", 0, 100, 40, kMiB, kKindInteriorVenue), ZoneAt("plaza", 100, 100, 40, kMiB, kKindLitVenue),
             ZoneAt("attic", 200, 0, 40, kMiB, kKindManualInterior), ZoneAt("yard", 0, 200, 40, kMiB, kKindOpenVenue),
             ZoneAt("depot", 200, 200, 40, kMiB, kKindManualOnly)};
  Install(d);
  struct Case {
    const char* zone;
    bool exterior;
  };
  const Case cases[] = {{"street", true}, {"bar", false}, {"club", false}, {"plaza", true},
                        {"attic", false}, {"yard", false}, {"depot", true}};
  for (const Case& c : cases) {
    std::unique_ptr<PXD::CAttributeHandler> object = MakeZoneMeshEntity(W::WorldIndexStreamId("city", c.zone));
    ZoneMeshEntity* entity = AsZoneMeshEntity(object.get());
    ASSERT_NE(entity, nullptr) << c.zone;
    EXPECT_EQ(entity->m_zoneGuid, Zone(c.zone)->GetGuid32()) << c.zone;
    EXPECT_EQ(entity->IsExterior(), c.exterior) << c.zone;
    EXPECT_EQ(entity->GetLinkPriority(), TULM::Framework::Entity::kDefaultLinkPriority) << c.zone;
  }
  // A zone the index does not know, and the invalid GUID, stand outdoors.
  for (std::uint32_t guid : {W::WorldIndexStreamId("city", "nowhere"), WorldGraph::kNoGuid}) {
    std::unique_ptr<PXD::CAttributeHandler> object = MakeZoneMeshEntity(guid);
    ZoneMeshEntity* entity = AsZoneMeshEntity(object.get());
    ASSERT_NE(entity, nullptr);
    EXPECT_TRUE(entity->IsExterior()) << std::hex << guid;
  }
  // Two entities of one interior zone are both interiors.
  std::unique_ptr<PXD::CAttributeHandler> first = MakeZoneMeshEntity(W::WorldIndexStreamId("city", "bar"));
  std::unique_ptr<PXD::CAttributeHandler> second = MakeZoneMeshEntity(W::WorldIndexStreamId("city", "bar"));
  EXPECT_FALSE(AsZoneMeshEntity(first.get())->IsExterior());
  EXPECT_FALSE(AsZoneMeshEntity(second.get())->IsExterior());
}

TEST_F(ZoneMeshEntityTest, WithoutAWorldGraphManagerStayAsConstructed) {
  W::WorldIndexDesc d;
  d.root = "city";
  d.zones = {ZoneAt("bar", 0, 0, 40, kMiB, WorldIndexFormat::kKindInterior)};
  Install(d);
  const std::uint32_t bar = W::WorldIndexStreamId("city", "bar");
  ASSERT_FALSE(AsZoneMeshEntity(MakeZoneMeshEntity(bar).get())->IsExterior());
  manager_.reset();
  graph_ = nullptr;
  std::unique_ptr<PXD::CAttributeHandler> object = MakeZoneMeshEntity(bar);
  ZoneMeshEntity* entity = AsZoneMeshEntity(object.get());
  ASSERT_NE(entity, nullptr);
  EXPECT_TRUE(entity->IsExterior());
  EXPECT_EQ(entity->m_zoneGuid, guid32_t(bar));
}

}  // namespace
