// Occluder tables and the occlusion frusta of a view, over writer-made
// tables: copies shared by reference between tables, damaged tables refused,
// the frusta of boxes, show-contained boxes, inverted shells and meshes from
// chosen eyes, the near-to-far order and the limits of a view.
#include "framework/core/graphics/occluder_mgr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "framework/core/graphics/occluder_table_format.h"
#include "framework/core/graphics/occlusion_frusta.h"
#include "framework/core/kd_tree.h"
#include "support/channel_reports.h"
#include "writers/occluder_table_writer.h"

namespace {

namespace F = TULM::OccluderTableFormat;
namespace W = quillmoor::writers;
using TULM::Framework::Modules::MeshOccluder;
using TULM::Framework::Modules::Occluder;
using TULM::Framework::Modules::OccluderAABB;
using TULM::Framework::Modules::OccluderListSet;
using TULM::Framework::Modules::OccluderMgr;
using TULM::Framework::Modules::OccluderTocListNode;
using TULM::Framework::Modules::OcclusionFrustum;

// Counts live blocks, so a test sees copies come and go.
class CountingAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    void* p = std::aligned_alloc(16, (size + 15) / 16 * 16);
    live[p] = size;
    return p;
  }
  void Free(void* p, std::size_t size) override {
    EXPECT_EQ(live[p], size) << "a block returned with another size";
    live.erase(p);
    std::free(p);
  }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }
  std::map<void*, std::size_t> live;
  int refs = 1;
};

W::OccluderDesc Box(std::uint32_t guid, std::array<float, 3> min, std::array<float, 3> max) {
  W::OccluderDesc d;
  d.guid = guid;
  d.type = F::kTypeAABox;
  d.min = min;
  d.max = max;
  return d;
}

W::OccluderDesc Block(std::uint32_t guid, std::array<float, 3> min, std::array<float, 3> max) {
  W::OccluderDesc d;
  d.guid = guid;
  d.type = F::kTypeMesh;
  W::AddBlockToMesh(d, min, max);
  return d;
}

// An open mesh of m x n quads split in two triangles each, facing up at
// height y, from x0 on.
W::OccluderDesc TriangleGrid(std::uint32_t guid, int m, int n, float y, float x0 = 0.0f) {
  W::OccluderDesc d;
  d.guid = guid;
  d.type = F::kTypeMesh;
  for (int z = 0; z <= n; ++z)
    for (int x = 0; x <= m; ++x) d.vertices.push_back({x0 + static_cast<float>(x), y, static_cast<float>(z)});
  auto at = [&](int x, int z) { return static_cast<std::uint16_t>(z * (m + 1) + x); };
  for (int z = 0; z < n; ++z) {
    for (int x = 0; x < m; ++x) {
      d.faces.push_back({at(x, z), at(x, z + 1), at(x + 1, z)});
      d.faces.push_back({at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)});
    }
  }
  return d;
}

// `count` grids of 4 x 8 quads at height 0, 5 units apart along x, under
// ids 10 on, each building a frustum of 25 planes; `ids` gets their ids.
W::OccluderTableDesc GridRow(std::uint32_t count, std::vector<std::uint32_t>& ids) {
  W::OccluderTableDesc t;
  for (std::uint32_t k = 0; k < count; ++k) {
    t.occluders.push_back(TriangleGrid(10 + k, 4, 8, 0.0f, 5.0f * static_cast<float>(k)));
    ids.push_back(10 + k);
  }
  return t;
}

// A 90-degree camera at `eye` looking at `target`, its planes as the engine keeps them.
struct View {
  ZwFrame frame{};
  ZwCamera camera{};

  View(const ZwV3d& eye, const ZwV3d& target) {
    ZwV3d at{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    Normalise(at);
    ZwV3d up0 = std::fabs(at.y) > 0.9f ? ZwV3d{0, 0, 1} : ZwV3d{0, 1, 0};
    ZwV3d right = Cross(up0, at);
    Normalise(right);
    const ZwV3d up = Cross(at, right);
    frame.modelling.right = right;
    frame.modelling.up = up;
    frame.modelling.at = at;
    frame.modelling.pos = eye;
    camera.object.object.parent = &frame;
    camera.viewWindow = {1.0f, 1.0f};
    Plane(0, at, Add(eye, Scale(at, 1000.0f)));
    Plane(1, Scale(at, -1.0f), Add(eye, Scale(at, 0.1f)));
    Plane(2, Sub(right, at), eye);
    Plane(3, Sub(up, at), eye);
    Plane(4, Sub(Scale(right, -1.0f), at), eye);
    Plane(5, Sub(Scale(up, -1.0f), at), eye);
  }

  static ZwV3d Add(ZwV3d a, ZwV3d b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  static ZwV3d Sub(ZwV3d a, ZwV3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  static ZwV3d Scale(ZwV3d a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  static ZwV3d Cross(ZwV3d a, ZwV3d b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
  static void Normalise(ZwV3d& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    v = Scale(v, 1.0f / l);
  }
  void Plane(int i, ZwV3d n, ZwV3d anchor) {
    Normalise(n);
    camera.frustumPlanes[i].plane.normal = n;
    camera.frustumPlanes[i].plane.distance = n.x * anchor.x + n.y * anchor.y + n.z * anchor.z;
  }
};

// A candidate list naming guids 1.. in order as indices 1..
struct Candidates {
  explicit Candidates(const std::vector<std::uint32_t>& ids) {
    guids.resize(4 * (ids.size() + 1));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      for (int b = 0; b < 4; ++b) guids[4 * (i + 1) + b] = static_cast<unsigned char>(ids[i] >> (24 - 8 * b));
      run.push_back(static_cast<std::uint8_t>(i + 1));
    }
    run.push_back(0);
    set.combinedOccluderListSize = static_cast<std::uint16_t>(run.size());
    set.numOccluderGuids = static_cast<std::uint16_t>(ids.size() + 1);
    set.combinedOccluderList = run.data();
    set.occluderGuids = guids.data();
  }
  std::vector<std::uint8_t> run;
  std::vector<unsigned char> guids;
  OccluderListSet set{};
};

class OccluderTest : public ::testing::Test {
 protected:
  OccluderTocListNode* Load(const W::OccluderTableDesc& desc) {
    bytes.push_back(W::WriteOccluderTable(desc));
    return mgr.AddToc(bytes.back().data(), bytes.back().size());
  }

  // The frusta for a view naming every occluder of the tables loaded, in guid order.
  std::vector<OcclusionFrustum> Frusta(const View& view, const std::vector<std::uint32_t>& ids) {
    Candidates c(ids);
    unsigned int count = 99;
    OcclusionFrustum* f = mgr.GetOcclusionFrustaForView(count, &view.camera, &c.set, 0);
    EXPECT_EQ(f == nullptr, count == 0);
    return f != nullptr ? std::vector<OcclusionFrustum>(f, f + count) : std::vector<OcclusionFrustum>{};
  }

  static bool Hidden(const std::vector<OcclusionFrustum>& frusta, std::array<float, 3> min, std::array<float, 3> max) {
    OccluderAABB box{{min[0], min[1], min[2], 0.0f}, {max[0], max[1], max[2], 0.0f}};
    return OccluderMgr::TestAABBoxForOcclusion(frusta.data(), static_cast<unsigned>(frusta.size()), &box, nullptr);
  }

  CountingAllocator alloc;
  OccluderMgr mgr{&alloc};
  std::vector<std::vector<std::uint8_t>> bytes;
};

TEST_F(OccluderTest, TablesNamingOneGuidShareOneCopyUntilTheLastIsUnloaded) {
  const std::size_t scratchOnly = alloc.live.size();
  EXPECT_EQ(scratchOnly, 1u) << "the scratch block";
  W::OccluderTableDesc a;
  a.occluders = {Box(7, {0, 0, 0}, {1, 1, 1}), Block(8, {0, 0, 0}, {2, 2, 2})};
  W::OccluderTableDesc b;
  b.occluders = {Box(7, {5, 5, 5}, {6, 6, 6})};  // the same guid: the first copy serves
  OccluderTocListNode* first = Load(a);
  OccluderTocListNode* second = Load(b);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(mgr.GetTotalOccluderTocs(), 2u);
  EXPECT_EQ(mgr.GetGrandTotalOccluders(), 3u);
  Occluder* shared = mgr.m_OccluderHashTable.Lookup(7);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->refCount, 2u);
  EXPECT_EQ(shared->aabb.m_min[0], 0.0f) << "the second table's own record is not used";
  // The tables' bytes are not read again.
  for (auto& table : bytes) std::memset(table.data(), 0xEE, table.size());
  mgr.RemoveToc(first);
  EXPECT_EQ(mgr.m_OccluderHashTable.Lookup(7), shared);
  EXPECT_EQ(shared->refCount, 1u);
  EXPECT_EQ(mgr.m_OccluderHashTable.Lookup(8), nullptr);
  EXPECT_FALSE(mgr.GarbageCollect());
  mgr.RemoveToc(first);  // no longer loaded: nothing happens
  EXPECT_EQ(mgr.GetTotalOccluderTocs(), 1u);
  mgr.RemoveToc(second);
  EXPECT_EQ(mgr.m_OccluderHashTable.Lookup(7), nullptr);
  EXPECT_EQ(mgr.GetTotalOccluderTocs(), 0u);
  EXPECT_EQ(mgr.GetGrandTotalOccluders(), 0u);
  EXPECT_EQ(alloc.live.size(), scratchOnly) << "every copy went back";
  EXPECT_TRUE(mgr.GarbageCollect());
}

TEST_F(OccluderTest, ReleaseStopsAtZeroAndAMeshCopyIsDeep) {
  Occluder o;
  EXPECT_FALSE(o.Release());
  EXPECT_EQ(o.refCount, 0u);
  W::OccluderDesc mesh = Block(3, {0, 0, 0}, {1, 2, 3});
  mesh.faces.push_back({});  // a face naming no edge records
  W::OccluderTableDesc t;
  t.occluders = {mesh};
  ASSERT_NE(Load(t), nullptr);
  const auto* copy = static_cast<const MeshOccluder*>(mgr.m_OccluderHashTable.Lookup(3));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->numFaces, 7);
  EXPECT_EQ(copy->numEdges, 12);
  EXPECT_EQ(copy->numVerts, 8);
  EXPECT_EQ(copy->aFaces[6].aEdgeRecords, nullptr);
  EXPECT_EQ(copy->aFaces[6].numEdges, 0);
  EXPECT_EQ(copy->aabb.m_max[1], 2.0f);
  EXPECT_EQ(copy->aabb.m_max[2], 3.0f);
  // The +y face: its plane points out, its four records name edges of the mesh.
  EXPECT_EQ(copy->aFacePlanes[3][1], 1.0f);
  EXPECT_EQ(copy->aFacePlanes[3][3], -2.0f);
  std::memset(bytes.back().data(), 0, bytes.back().size());
  EXPECT_EQ(copy->aVerts[7][2], 3.0f) << "vertices are the copy's own";
  for (int k = 0; k < 4; ++k) EXPECT_LT(copy->aFaces[3].aEdgeRecords[k] & 0x7FFF, 12);
}

TEST_F(OccluderTest, DamagedTablesAreRefusedWithAMessage) {
  W::OccluderTableDesc good;
  good.occluders = {Block(1, {0, 0, 0}, {1, 1, 1}), Box(2, {0, 0, 0}, {1, 1, 1})};
  W::OccluderTableLayout layout;
  const std::vector<std::uint8_t> clean = W::WriteOccluderTable(good, &layout);
  auto mesh = [&](std::vector<std::uint8_t>& b) -> F::MeshRecord& {
    return *reinterpret_cast<F::MeshRecord*>(b.data() + layout.records[0]);
  };
  auto face0 = [&](std::vector<std::uint8_t>& b) -> F::Face& {
    return *reinterpret_cast<F::Face*>(b.data() + layout.records[0] + mesh(b).aFaces);
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* message;
  };
  const Case cases[] = {
      {"entries past the end", [](auto& b) { reinterpret_cast<F::Header*>(b.data())->aEntries = 0x10000; }, "outside"},
      {"too many entries", [](auto& b) { reinterpret_cast<F::Header*>(b.data())->numOccluders = 1000; }, "outside"},
      {"a record past the end",
       [](auto& b) { reinterpret_cast<F::Entry*>(b.data() + 16)[1].pOccluder = static_cast<std::uint32_t>(b.size() - 8); },
       "outside"},
      {"129 vertices", [&](auto& b) { mesh(b).numVerts = 129; }, "limits"},
      {"257 edges", [&](auto& b) { mesh(b).numEdges = 257; }, "limits"},
      {"vertices past the table", [&](auto& b) { mesh(b).numVerts = 100; }, "outside"},
      {"faces without an array", [&](auto& b) { mesh(b).aFaces = 0; }, "outside"},
      {"an edge record naming edge 12", [&](auto& b) {
         reinterpret_cast<BE<std::uint16_t>*>(b.data() + layout.records[0] + face0(b).aEdgeRecords)[2] = 12;
       }, "names edge 12"},
      {"edge records past the table", [&](auto& b) { face0(b).aEdgeRecords = 0xFFFF0; }, "outside"},
      {"an edge naming vertex 8", [&](auto& b) {
         reinterpret_cast<F::Edge*>(b.data() + layout.records[0] + mesh(b).aEdges)[3].aVertexIndices[1] = 8;
       }, "names vertex"},
      {"a vertex with a fourth component", [&](auto& b) {
         reinterpret_cast<F::Vec4*>(b.data() + layout.records[0] + mesh(b).aVerts)[5].v[3] = 1.0f;
       }, "fourth component"},
      {"box corners with different fourth floats",
       [&](auto& b) { reinterpret_cast<F::OccluderHeader*>(b.data() + layout.records[1])->vmax.v[3] = 2.0f; },
       "fourth floats"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> b = clean;
    c.damage(b);
    qmtest::ChannelReports reports(PXD::CResourceHandler::ReportChannel());
    EXPECT_EQ(mgr.AddToc(b.data(), b.size()), nullptr) << c.name;
    EXPECT_NE(reports.text.find(c.message), std::string::npos) << c.name << ": " << reports.text;
    EXPECT_TRUE(mgr.m_OccluderHashTable.IsEmpty()) << c.name;
  }
  EXPECT_EQ(mgr.GetTotalOccluderTocs(), 0u);
  // A table shorter than its header, and an unknown kind (contributes nothing).
  EXPECT_EQ(mgr.AddToc(clean.data(), 12), nullptr);
  std::vector<std::uint8_t> unknown = clean;
  reinterpret_cast<F::OccluderHeader*>(unknown.data() + layout.records[1])->type = 9;
  ASSERT_NE(mgr.AddToc(unknown.data(), unknown.size()), nullptr);
  EXPECT_NE(mgr.m_OccluderHashTable.Lookup(1), nullptr);
  EXPECT_EQ(mgr.m_OccluderHashTable.Lookup(2), nullptr);
}

TEST_F(OccluderTest, ABoxBuildsFourPlusOneSixPlusTwoOrSixPlusThreePlanesByTheEyesRegion) {
  W::OccluderTableDesc t;
  t.occluders = {Box(1, {-2, 0, 10}, {2, 4, 12})};
  W::OccluderDesc contained = t.occluders[0];
  contained.guid = 2;
  contained.showContained = 1;
  t.occluders.push_back(contained);
  ASSERT_NE(Load(t), nullptr);
  struct Case {
    ZwV3d eye;
    unsigned planes, frontal, back;
  };
  const Case cases[] = {
      {{0, 2, 0}, 5, 1, 0},    // face-on: within the x and y slabs
      {{8, 2, 0}, 8, 2, 0},    // edge-on: beyond x, before z
      {{8, 9, 0}, 9, 3, 0},    // from a corner
      {{2.0005f, 2, 0}, 5, 1, 0},  // within 0.001 of the +x face: still in its slab
  };
  for (const Case& c : cases) {
    const View view(c.eye, {0, 2, 11});
    const auto frusta = Frusta(view, {1});
    ASSERT_EQ(frusta.size(), 1u) << c.eye.x;
    EXPECT_EQ(frusta[0].m_numPlanes, c.planes) << c.eye.x;
    EXPECT_EQ(frusta[0].m_numFrontalPlanes, c.frontal) << c.eye.x;
    EXPECT_EQ(frusta[0].m_numBackPlanes, c.back) << c.eye.x;
    // On the line from the eye through the box's centre: hidden behind it,
    // not in front of it; nor beside it.
    auto along = [&](float t, float dx) {
      return std::array<float, 3>{c.eye.x + t * (0 - c.eye.x) + dx, c.eye.y + t * (2 - c.eye.y), c.eye.z + t * 11};
    };
    auto small = [&](std::array<float, 3> p) {
      return Hidden(frusta, {p[0] - 0.1f, p[1] - 0.1f, p[2] - 0.1f}, {p[0] + 0.1f, p[1] + 0.1f, p[2] + 0.1f});
    };
    EXPECT_TRUE(small(along(2.5f, 0))) << c.eye.x;
    EXPECT_FALSE(small(along(0.5f, 0))) << c.eye.x;
    EXPECT_FALSE(small(along(2.5f, 40))) << c.eye.x;
    // Show-contained: silhouette planes only, and 5, 4 or 3 back planes.
    const auto shown = Frusta(view, {2});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].m_numFrontalPlanes, 0u);
    EXPECT_EQ(shown[0].m_numPlanes, c.planes - c.frontal);
    EXPECT_EQ(shown[0].m_numBackPlanes, 6u - c.frontal);
    EXPECT_FALSE(Hidden(shown, {-1, 1, 10.5f}, {1, 2, 11.5f})) << "inside the box stays visible";
  }
  // An eye inside the box builds nothing.
  EXPECT_TRUE(Frusta(View({0, 2, 11}, {0, 2, 30}), {1}).empty());
  EXPECT_TRUE(Frusta(View({0, 2, 9.9995f}, {0, 2, 30}), {1}).empty()) << "0.001 before the -z face counts inside";
}

TEST_F(OccluderTest, OrderAndLimitsOfAView) {
  W::OccluderTableDesc t;
  // 1: straddles the eye plane; 2: wholly behind the eye; 3 and 4 in a row
  // behind each other (4 hidden by 3); 5: an inverted shell in front of the eye.
  t.occluders = {Box(1, {-1, 0, -1}, {1, 1, 5}), Box(2, {-2, 0, -12}, {2, 4, -10}), Box(3, {-2, 0, 10}, {2, 4, 12}),
                 Box(4, {-1, 1, 20}, {1, 3, 22})};
  W::OccluderDesc shell = Box(5, {-5, 0, 30}, {5, 4, 40});
  shell.inverted = 1;
  shell.activeFaces = 0x3E;
  t.occluders.push_back(shell);
  ASSERT_NE(Load(t), nullptr);
  const View view({0, 2, 0}, {0, 2, 11});
  auto frusta = Frusta(view, {4, 3, 2, 5, 1});
  ASSERT_EQ(frusta.size(), 2u);
  EXPECT_EQ(frusta[0].mp_genOccluder, mgr.m_OccluderHashTable.Lookup(1)) << "the straddling box sorts first";
  EXPECT_EQ(frusta[1].mp_genOccluder, mgr.m_OccluderHashTable.Lookup(3));
  // The hidden box builds none, but its own frustum would never test it.
  const OccluderAABB box4 = mgr.m_OccluderHashTable.Lookup(4)->aabb;
  EXPECT_TRUE(OccluderMgr::TestAABBoxForOcclusion(frusta.data(), 2, &box4, nullptr));
  EXPECT_FALSE(OccluderMgr::TestAABBoxForOcclusion(frusta.data() + 1, 1, &mgr.m_OccluderHashTable.Lookup(3)->aabb,
                                                   mgr.m_OccluderHashTable.Lookup(3)));

  // Seventeen boxes side by side: the 17th builds none.
  W::OccluderTableDesc row;
  std::vector<std::uint32_t> ids;
  for (std::uint32_t i = 0; i < 17; ++i) {
    const float x = -16.0f + 2.0f * static_cast<float>(i);
    row.occluders.push_back(Box(100 + i, {x, 0, 20.0f + 0.01f * static_cast<float>(i)}, {x + 1, 1, 21}));
    ids.push_back(100 + i);
  }
  ASSERT_NE(Load(row), nullptr);
  frusta = Frusta(view, ids);
  ASSERT_EQ(frusta.size(), 16u);
  for (const OcclusionFrustum& f : frusta) EXPECT_NE(f.mp_genOccluder, mgr.m_OccluderHashTable.Lookup(116));
}

// The frusta as the view built them (in the scratch block) and a copy of
// them hide the same boxes, whoever asks: plain boxes, an oriented box, a
// mesh, a show-contained box and an inverted shell, over views built one
// after another in the same block, boxes of every size including none.
TEST_F(OccluderTest, TheBuiltFrustaAndACopyOfThemHideTheSameBoxes) {
  W::OccluderTableDesc t;
  W::OccluderDesc shell = Box(1, {-60, 0, -60}, {60, 30, 60});
  shell.inverted = 1;
  shell.activeFaces = 0x3F & ~0x02;  // the +z face is open
  W::OccluderDesc turned;
  turned.guid = 3;
  turned.type = F::kTypeOOBox;
  turned.centre = {9, 3, 25};
  turned.half = {3, 3, 2};
  turned.yawDegrees = 25.0f;
  W::OccluderDesc shown = Box(5, {-3, 0, 40}, {3, 5, 44});
  shown.showContained = 1;
  t.occluders = {shell, Box(2, {-12, 0, 15}, {-4, 8, 20}), turned, Block(4, {2, 0, 50}, {12, 9, 56}), shown,
                 Box(6, {-20, 0, 70}, {0, 14, 75})};
  for (std::uint32_t i = 0; i < 12; ++i) {
    const float x = -30.0f + 5.0f * static_cast<float>(i);
    t.occluders.push_back(Box(10 + i, {x, 0, 90.0f + static_cast<float>(i % 3)}, {x + 3, 2.0f + static_cast<float>(i % 4), 93}));
  }
  ASSERT_NE(Load(t), nullptr);
  std::vector<std::uint32_t> all;
  for (const W::OccluderDesc& d : t.occluders) all.push_back(d.guid);
  const std::vector<std::uint32_t> outside(all.begin() + 1, all.end());
  struct Case {
    View view;
    std::vector<std::uint32_t> ids;
  };
  const Case cases[] = {
      {View({0, 2, 0}, {0, 2, 30}), all},        // inside the shell, looking out of its opening
      {View({0, 2, 0}, {0, 2, 30}), outside},    // the same street without it
      {View({25, 6, 5}, {-5, 2, 60}), outside},  // from the side, higher
      {View({10, 4, -20}, {-5, 2, 60}), all},    // inside, further back and aside
  };
  int hidden = 0, shownBoxes = 0;
  for (const Case& c : cases) {
    Candidates cand(c.ids);
    unsigned int count = 0;
    const OcclusionFrustum* built = mgr.GetOcclusionFrustaForView(count, &c.view.camera, &cand.set, 0);
    ASSERT_NE(built, nullptr);
    const std::vector<OcclusionFrustum> copy(built, built + count);
    std::vector<const Occluder*> askers = {nullptr};
    for (const OcclusionFrustum& f : copy) askers.push_back(f.mp_genOccluder);
    for (int i = 0; i < 2000; ++i) {
      const float x = -70.0f + static_cast<float>((i * 37) % 140);
      const float z = -70.0f + static_cast<float>((i * 53) % 200) * 0.9f;
      const float y = static_cast<float>(i % 7);
      const float size = static_cast<float>(i % 5) * 0.75f;  // 0: a box of no extent
      const OccluderAABB box{{x, y, z, 0.0f}, {x + size, y + size * 0.5f, z + size, 0.0f}};
      const Occluder* self = askers[static_cast<std::size_t>(i) % askers.size()];
      const bool fromBuilt = OccluderMgr::TestAABBoxForOcclusion(built, count, &box, self);
      ASSERT_EQ(fromBuilt, OccluderMgr::TestAABBoxForOcclusion(copy.data(), count, &box, self))
          << "box at " << x << " " << y << " " << z << " size " << size << " asked by " << self;
      (fromBuilt ? hidden : shownBoxes) += 1;
    }
    // Boxes the fast test must not misread, behind the -z face of occluder 6
    // unless their extents say otherwise: a w extent, extents turned inside
    // out, infinite and not-a-number corners, the plain box; then one far
    // beyond every occluder and one holding the eye.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const OccluderAABB odd[] = {
        {{-11, 0, 100, -100}, {-9, 1, 101, 100}}, {{-11, 0, 100, 0}, {-9, 1, 101, inf}},
        {{-9, 1, 101, 0}, {-11, 0, 100, 0}},    {{-11, 0, 100, 0}, {-9, 1, inf, 0}},
        {{-inf, 0, 100, 0}, {-9, 1, 101, 0}},   {{nan, 0, 100, 0}, {-9, 1, 101, 0}},
        {{-11, 0, 100, 0}, {-9, nan, 101, 0}},  {{-11, 0, 100, nan}, {-9, 1, 101, 0}},
        {{-11, 0, 100, 0}, {-9, 1, 101, 0}},    {{-1, 0, 900, 0}, {1, 1, 901, 0}},
        {{-1, 1, -1, 0}, {1, 3, 1, 0}},
    };
    for (const OccluderAABB& box : odd) {
      for (const Occluder* self : askers) {
        ASSERT_EQ(OccluderMgr::TestAABBoxForOcclusion(built, count, &box, self),
                  OccluderMgr::TestAABBoxForOcclusion(copy.data(), count, &box, self))
            << "odd box from " << box.m_min[0] << " " << box.m_min[1] << " " << box.m_min[2] << " " << box.m_min[3]
            << " to " << box.m_max[0] << " " << box.m_max[1] << " " << box.m_max[2] << " " << box.m_max[3];
      }
    }
  }
  EXPECT_GT(hidden, 1000);
  EXPECT_GT(shownBoxes, 1000);
}

// Boxes under four grids seen from above, each hidden by its grid's frustum
// of 25 planes, asked in runs under one grid and then another, by nobody
// and by the grid that hides them; then the same boxes against a view of
// one grid only. The built view and a copy of its frusta must agree on
// every box, whichever frusta hid the boxes asked before.
TEST_F(OccluderTest, TheFrustaThatHidTheLastBoxesDecideNoOtherAnswer) {
  std::vector<std::uint32_t> ids;
  W::OccluderTableDesc t = GridRow(4, ids);
  ASSERT_NE(Load(t), nullptr);
  const View view({10, 30, 4}, {10, 0, 4.01f});
  int hidden = 0, shownBoxes = 0;
  for (const std::vector<std::uint32_t>& candidates : {ids, std::vector<std::uint32_t>{12}, ids}) {
    Candidates cand(candidates);
    unsigned int count = 0;
    const OcclusionFrustum* built = mgr.GetOcclusionFrustaForView(count, &view.camera, &cand.set, 0);
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(count, candidates.size());
    EXPECT_EQ(built[0].m_numPlanes, 25u);
    const std::vector<OcclusionFrustum> copy(built, built + count);
    for (int i = 0; i < 4000; ++i) {
      const int grid = (i / 7) % 4;  // runs of seven boxes under one grid
      const float x = 5.0f * static_cast<float>(grid) - 0.5f + static_cast<float>((i * 37) % 50) * 0.1f;
      const float z = -0.5f + static_cast<float>((i * 53) % 90) * 0.1f;
      const float y = -3.0f + static_cast<float>(i % 11) * 0.3f;
      const float size = static_cast<float>(i % 4) * 0.3f;
      const OccluderAABB box{{x, y, z, 0.0f}, {x + size, y + size, z + size, 0.0f}};
      const Occluder* self = i % 3 == 2 ? built[static_cast<unsigned int>(grid) % count].mp_genOccluder : nullptr;
      const bool fromBuilt = OccluderMgr::TestAABBoxForOcclusion(built, count, &box, self);
      ASSERT_EQ(fromBuilt, OccluderMgr::TestAABBoxForOcclusion(copy.data(), count, &box, self))
          << "box " << i << " at " << x << " " << y << " " << z << " size " << size << " of " << count << " frusta";
      (fromBuilt ? hidden : shownBoxes) += 1;
    }
  }
  EXPECT_GT(hidden, 2000);
  EXPECT_GT(shownBoxes, 2000);
}

// Planes are counted as on the console: 3328 bytes less 12 for each of the
// view's 32 records leave room for 184 planes, so seven grids of 25 planes
// fit and the eighth builds no frustum.
TEST_F(OccluderTest, TheScratchBlockKeepsTheConsolesPlaneRoom) {
  std::vector<std::uint32_t> ids;
  W::OccluderTableDesc t = GridRow(8, ids);
  // Records that build nothing: boxes in front of the eye but outside the view.
  for (std::uint32_t k = 0; k < 24; ++k) {
    const float z = static_cast<float>(k);
    t.occluders.push_back(Box(100 + k, {500, 0, z}, {501, 1, z + 1}));
    ids.push_back(100 + k);
  }
  ASSERT_NE(Load(t), nullptr);
  const auto frusta = Frusta(View({20, 30, 4}, {20, 0, 4.01f}), ids);
  ASSERT_EQ(frusta.size(), 7u);
  for (const OcclusionFrustum& f : frusta) EXPECT_EQ(f.m_numPlanes, 25u);
  // With fewer records there is room for the eighth.
  ids.resize(8);
  EXPECT_EQ(Frusta(View({20, 30, 4}, {20, 0, 4.01f}), ids).size(), 8u);
}

TEST_F(OccluderTest, PackedCandidateIndices) {
  W::OccluderTableDesc t;
  t.occluders = {Box(1, {-2, 0, 10}, {2, 4, 12}), Box(2, {6, 0, 10}, {8, 4, 12})};
  ASSERT_NE(Load(t), nullptr);
  const View view({0, 2, 0}, {0, 2, 11});
  Candidates c({1, 2});
  unsigned int count = 0;
  EXPECT_NE(mgr.GetOcclusionFrustaForView(count, &view.camera, &c.set, static_cast<int>(0x80000000u | 0x01020000u)),
            nullptr);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(mgr.GetOcclusionFrustaForView(count, &view.camera, &c.set, static_cast<int>(0x80000102u)), nullptr)
      << "a first byte of 0 ends the list";
  EXPECT_EQ(count, 0u);
  // A run offset past the list or indices past the guids name nothing.
  EXPECT_EQ(mgr.GetOcclusionFrustaForView(count, &view.camera, &c.set, 500), nullptr);
  EXPECT_EQ(mgr.GetOcclusionFrustaForView(count, &view.camera, &c.set, static_cast<int>(0x80000000u | 0x09000000u)),
            nullptr);
}

TEST_F(OccluderTest, AnInvertedShellSeenFromInsideHidesWhatItsOpenFaceDoesNotShow) {
  W::OccluderDesc shell = Box(1, {-10, 0, -10}, {10, 10, 10});
  shell.inverted = 1;
  shell.activeFaces = 0x3F & ~0x02;  // the +z face is open
  W::OccluderTableDesc t;
  t.occluders = {shell};
  ASSERT_NE(Load(t), nullptr);
  const View view({0, 5, 0}, {0, 5, 30});
  const auto frusta = Frusta(view, {1});
  ASSERT_EQ(frusta.size(), 1u);
  EXPECT_EQ(frusta[0].m_numPlanes, 5u);
  EXPECT_EQ(frusta[0].m_numFrontalPlanes, 1u);
  EXPECT_FALSE(Hidden(frusta, {-1, 4, 30}, {1, 6, 32})) << "through the open face";
  EXPECT_TRUE(Hidden(frusta, {40, 4, 30}, {42, 6, 32})) << "outside the opening's cone";
  EXPECT_TRUE(Hidden(frusta, {-1, 4, -30}, {1, 6, -28})) << "behind a closed face";
  EXPECT_FALSE(Hidden(frusta, {-1, 4, 5}, {1, 6, 6})) << "inside the shell";
  // Seen from outside, nearest corner in front of the eye: dropped.
  EXPECT_TRUE(Frusta(View({0, 5, -30}, {0, 5, 0}), {1}).empty());
}

TEST_F(OccluderTest, AMeshBuildsFacePlanesOrACapAndBoundsItsLists) {
  W::OccluderTableDesc t;
  t.occluders = {Block(1, {-2, 0, 10}, {2, 4, 12}), TriangleGrid(2, 4, 8, 0.0f), TriangleGrid(3, 3, 11, 0.0f)};
  ASSERT_NE(Load(t), nullptr);
  // Face-on: one front face, four silhouette edges; from a corner three and six.
  auto face = Frusta(View({0, 2, 0}, {0, 2, 11}), {1});
  ASSERT_EQ(face.size(), 1u);
  EXPECT_EQ(face[0].m_numFrontalPlanes, 1u);
  EXPECT_EQ(face[0].m_numPlanes, 5u);
  EXPECT_TRUE(Hidden(face, {-0.5f, 1, 20}, {0.5f, 2, 21}));
  EXPECT_FALSE(Hidden(face, {-0.5f, 1, 5}, {0.5f, 2, 6}));
  EXPECT_FALSE(Hidden(face, {10, 1, 20}, {11, 2, 21}));
  auto corner = Frusta(View({8, 9, 0}, {0, 2, 11}), {1});
  ASSERT_EQ(corner.size(), 1u);
  EXPECT_EQ(corner[0].m_numFrontalPlanes, 3u);
  EXPECT_EQ(corner[0].m_numPlanes, 9u);
  // 64 front faces: one cap plane through the deepest silhouette vertex.
  const View above({2, 6, 4}, {2, 0, 4.01f});
  auto cap = Frusta(above, {2});
  ASSERT_EQ(cap.size(), 1u);
  EXPECT_EQ(cap[0].m_numFrontalPlanes, 1u);
  EXPECT_EQ(cap[0].m_numPlanes, 1u + 24u);
  EXPECT_TRUE(Hidden(cap, {1.5f, -3, 3.5f}, {2.5f, -2, 4.5f}));
  EXPECT_FALSE(Hidden(cap, {1.5f, 2, 3.5f}, {2.5f, 3, 4.5f}));
  // 66 front faces: none.
  EXPECT_TRUE(Frusta(View({1.5f, 6, 5.5f}, {1.5f, 0, 5.51f}), {3}).empty());
  // Seen from below, no face of the grid is in front: none.
  EXPECT_TRUE(Frusta(View({2, -6, 4}, {2, 0, 4.01f}), {2}).empty());
}

// The sample city's occluder table and props along its street, seen from
// the street's south end at eye height.
TEST_F(OccluderTest, TheTallBuildingHidesThePropsBehindItFromTheStreet) {
  W::OccluderTableDesc city;
  std::string error;
  ASSERT_TRUE(W::ReadOccluderTableDescriptionFile(QUILLMOOR_SAMPLE_DIR "/streams/city/occluders.occ", &city, &error))
      << error;
  ASSERT_NE(Load(city), nullptr);
  const std::uint32_t tall = 0x0C170001;
  struct Prop {
    float x, z;
    bool hidden;
  };
  const Prop props[] = {
      {-6, 50, true},  {0, 50, true},  {6, 52, true},     // behind the tall building
      {45, 45, true},                                     // behind the warehouse
      {-38, 45, true},                                    // behind the shop
      {25, 50, false}, {0, 10, false}, {-20, 0, false},   // beside or in front
      {-10, 0, false}, {10, 0, false}, {20, 0, false},    // the lamp posts
  };
  const View view({0, 2, -30}, {0, 2, 30});
  const auto frusta = Frusta(view, {0x0C170001, 0x0C170002, 0x0C170003, 0x0C170004});
  ASSERT_GE(frusta.size(), 3u);
  std::vector<OcclusionFrustum> building;
  for (const OcclusionFrustum& f : frusta)
    if (f.mp_genOccluder == mgr.m_OccluderHashTable.Lookup(tall)) building.push_back(f);
  ASSERT_EQ(building.size(), 1u);
  int hiddenByBuilding = 0;
  for (const Prop& p : props) {
    const std::array<float, 3> min{p.x - 0.25f, 0.0f, p.z - 0.25f}, max{p.x + 0.25f, 3.0f, p.z + 0.25f};
    EXPECT_EQ(Hidden(frusta, min, max), p.hidden) << p.x << " " << p.z;
    if (Hidden(building, min, max)) ++hiddenByBuilding;
  }
  EXPECT_EQ(hiddenByBuilding, 3);
}

TEST(OcclusionGeometry, BoxAgainstPlaneAndPlaneAxes) {
  using TULM::Framework::Modules::CalcPlaneAxis;
  using TULM::Framework::Modules::TestAABBoxRelationToPlane;
  const float min[4] = {0, 0, 0, 1}, max[4] = {1, 1, 1, 1};
  const float below[4] = {0, 1, 0, -2}, above[4] = {0, 1, 0, 1}, through[4] = {0, 1, 0, -0.5f};
  EXPECT_EQ(TestAABBoxRelationToPlane(below, min, max), 0);
  EXPECT_EQ(TestAABBoxRelationToPlane(above, min, max), 1);
  EXPECT_EQ(TestAABBoxRelationToPlane(through, min, max), 2);
  const float flat[4] = {0, 0, 0, 1};
  const float in[4] = {0, 1, 0, 0};
  EXPECT_EQ(TestAABBoxRelationToPlane(in, flat, flat), -1) << "no extent, lying in the plane";
  EXPECT_EQ(CalcPlaneAxis(4, 0, 1, 2), 2);
  EXPECT_EQ(CalcPlaneAxis(0, 0, 1, 2), 1);
  EXPECT_EQ(CalcPlaneAxis(0, 2, 3, 4), 0);
  EXPECT_EQ(CalcPlaneAxis(0, 4, 5, 0), 2);
}

// The grouped test agrees with RelationTo plane by plane: for every plane
// count around the groups of four, with the one plane that does not have
// the box behind it at each position (or none), and for boxes that touch
// a plane or have no extent, where only exact arithmetic gives the same side.
TEST(OcclusionGeometry, WhollyBehindAllAgreesWithEachPlanesRelation) {
  using TULM::Framework::Modules::BoxExtent;
  const float behind[4] = {0, 1, 0, -2};
  const float rejecting[][4] = {{0, 1, 0, 1}, {0, 1, 0, -0.5f}, {0, 1, 0, -1}, {0.6f, 0.8f, 0, -1.4f}};
  const float boxes[][2][4] = {{{0, 0, 0, 1}, {1, 1, 1, 1}},
                               {{0.3f, 0.1f, 0.7f, 0}, {0.3f, 0.1f, 0.7f, 0}},
                               {{-1e-7f, 0, 0, 0}, {1e-7f, 1, 1e-7f, 0}}};
  for (const auto& box : boxes) {
    const BoxExtent extent(box[0], box[1]);
    for (const auto& odd : rejecting)
      for (std::uint32_t count = 0; count <= 9; ++count)
        for (std::uint32_t at = 0; at <= count; ++at) {
          std::vector<float> planes;
          for (std::uint32_t p = 0; p < count; ++p) {
            const float* plane = p == at ? odd : behind;
            planes.insert(planes.end(), plane, plane + 4);
          }
          bool expected = true;
          for (std::uint32_t p = 0; p < count; ++p) expected = expected && extent.RelationTo(planes.data() + 4 * p) == 0;
          EXPECT_EQ(extent.WhollyBehindAll(planes.data(), count), expected)
              << count << " planes, the other at " << at << ", box from " << box[0][0] << " to " << box[1][0];
        }
  }
}

TEST(OcclusionGeometry, OutsideAnInvertedOccluderByItsOneOpenFace) {
  using TULM::Framework::Modules::TestAABBoxOutsideInvertedOccluder;
  Occluder shell;
  shell.aabb = {{0, 0, 0, 0}, {10, 10, 10, 0}};
  shell.bInverted = 1;
  const OccluderAABB overlapping{{9, 9, 9, 0}, {11, 11, 11, 0}};
  const OccluderAABB beyondMaxX{{12, 2, 2, 0}, {13, 3, 3, 0}};
  shell.invertedActiveFaces = 0x3F & ~0x10;  // +x open
  EXPECT_EQ(TestAABBoxOutsideInvertedOccluder(&overlapping, &shell), 0);
  EXPECT_EQ(TestAABBoxOutsideInvertedOccluder(&beyondMaxX, &shell), 1);
  shell.invertedActiveFaces = 0x3F & ~0x20;  // -x open
  EXPECT_EQ(TestAABBoxOutsideInvertedOccluder(&beyondMaxX, &shell), 2);
  shell.invertedActiveFaces = 0x3F & ~0x30;  // two open faces
  EXPECT_EQ(TestAABBoxOutsideInvertedOccluder(&beyondMaxX, &shell), 2);
}

}  // namespace
