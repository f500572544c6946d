// The scene manager over writer-made zone trees: objects linked by their
// sphere or held, relinked after moving, re-placed when zones come and go;
// the world tree's split rule; the visibility walk with the view frustum,
// occluder frusta, the render bit and world atomics.
#include "framework/core/scene_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/core/event_handler.h"
#include "message_test_support.h"
#include "scene_test_support.h"

// The engine core's fixtures (the test device is compiled into these tests by
// engine_test_device.cpp).
#include "../../engine/core/world_family_fixture.h"

namespace {

using namespace scenetest;
using quillmoor::writers::WriteZoneTree;
using TULM::Common::guid128_t;
using TULM::SceneObj;

class SceneManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    manager_ = std::make_unique<TULM::SceneManager>();
  }
  void TearDown() override {
    owners_.clear();
    for (TULM::KdTree* tree : zones_) manager_->UnloadZone(tree);
    manager_.reset();
  }

  TULM::KdTree* Load(const ZoneTreeDesc& desc, std::uint32_t id) {
    images_.push_back(std::make_unique<Bytes>(WriteZoneTree(desc)));
    TULM::KdTree* tree = manager_->LoadZone(images_.back()->data(), images_.back()->size(), guid128_t(id, 0, 0, 1));
    if (tree != nullptr) zones_.push_back(tree);
    return tree;
  }
  void Unload(TULM::KdTree* tree) {
    std::erase(zones_, tree);
    manager_->UnloadZone(tree);
  }

  Owner& Add(ZwSphere sphere, TULM::RenderObjType type = TULM::RENDER_OBJ_TYPE_ENTITY) {
    owners_.push_back(std::make_unique<Owner>(*manager_, sphere, type));
    EXPECT_TRUE(manager_->AddObjToScene(*owners_.back()->obj));
    return *owners_.back();
  }

  bool Held(const Owner& o) const { return o.LinkedInto(manager_->GetHoldingArea().m_pKdNode); }

  // Sets up the view of the box and draws one frame.
  void Draw(const ZoneBox& view) {
    ZwCamera camera = ViewOfBox(view);
    manager_->SetupViewAndOcclusionInfoFromCamera(&camera, false);
    manager_->Render();
  }

  std::unique_ptr<TULM::SceneManager> manager_;
  std::vector<std::unique_ptr<Bytes>> images_;
  std::vector<TULM::KdTree*> zones_;
  std::vector<std::unique_ptr<Owner>> owners_;
};

const ZoneBox kZone = Box(0, 0, 0, 100, 10, 10);  // leaves split at x = 50

TEST_F(SceneManagerTest, ObjectsLinkIntoTheLeavesTheirSphereTouchesOrAreHeld) {
  TULM::KdTree* zone = Load(TwoLeafZone(kZone), 7);
  ASSERT_NE(nullptr, zone);
  TULM::KdNode* back = zone->GetRoot()->m_pBack;
  TULM::KdNode* front = zone->GetRoot()->m_pFront;

  Owner& inBack = Add({{20, 5, 5}, 2});
  Owner& straddling = Add({{50, 5, 5}, 2});
  Owner& outside = Add({{500, 5, 5}, 2});
  Owner& pointLike = Add({{20, 5, 5}, 0});  // no extent: held even inside a zone

  EXPECT_TRUE(inBack.LinkedInto(back));
  EXPECT_EQ(1, inBack.NumLinks());
  EXPECT_TRUE(straddling.LinkedInto(back) && straddling.LinkedInto(front));
  EXPECT_EQ(2, back->m_numDynamicObjs);
  EXPECT_TRUE(Held(outside));
  EXPECT_TRUE(Held(pointLike));
  EXPECT_EQ(1, pointLike.NumLinks());
  for (Owner* o : {&inBack, &straddling, &outside, &pointLike}) EXPECT_TRUE(o->obj->IsInScene());

  Owner excluded(*manager_, {{20, 5, 5}, 2});
  excluded.obj->m_flags |= SceneObj::kExcluded;
  ASSERT_TRUE(manager_->AddObjToScene(*excluded.obj));
  EXPECT_TRUE(excluded.LinkedInto(manager_->GetHoldingArea().m_pExcludedObjsNode));

  manager_->RemoveObjFromScene(*straddling.obj);
  EXPECT_EQ(0, straddling.NumLinks());
  EXPECT_FALSE(straddling.obj->IsInScene());
  EXPECT_EQ(1, back->m_numDynamicObjs);
  EXPECT_EQ(0, front->m_numDynamicObjs);
}

TEST_F(SceneManagerTest, RelinksOnlyAfterMovingMoreThanTheTolerance) {
  TULM::KdTree* zone = Load(TwoLeafZone(kZone), 7);
  ASSERT_NE(nullptr, zone);
  Owner& o = Add({{20, 5, 5}, 2});
  TULM::KdNode* back = zone->GetRoot()->m_pBack;
  TULM::KdNode* front = zone->GetRoot()->m_pFront;

  o.MoveTo(20.004f, 5, 5);
  manager_->MarkForRelink(o.obj);
  EXPECT_NE(0, o.obj->m_flags & SceneObj::kRelinkPending);
  manager_->MarkForRelink(o.obj);  // marked once only
  EXPECT_EQ(1u, manager_->GetNumDirtySceneObjs());
  manager_->UpdateSceneObjects();
  EXPECT_EQ(1, o.volumeQueries);
  EXPECT_FLOAT_EQ(20.0f, o.obj->m_worldBoundingSphere.center.x);  // not stored: within 0.005
  EXPECT_EQ(0, o.obj->m_flags & SceneObj::kRelinkPending);
  EXPECT_EQ(0u, manager_->GetNumDirtySceneObjs());

  o.MoveTo(80, 5, 5);
  manager_->MarkForRelink(o.obj);
  manager_->UpdateSceneObjects();
  EXPECT_FLOAT_EQ(80.0f, o.obj->m_worldBoundingSphere.center.x);
  EXPECT_TRUE(o.LinkedInto(front));
  EXPECT_FALSE(o.LinkedInto(back));
  EXPECT_EQ(0, back->m_numDynamicObjs);

  // Growth counts as a change too.
  o.SetRadius(2.01f);
  manager_->MarkForRelink(o.obj);
  manager_->UpdateSceneObjects();
  EXPECT_FLOAT_EQ(2.01f, o.obj->m_worldBoundingSphere.radius);

  // An object that is not in the scene is not marked.
  manager_->RemoveObjFromScene(*o.obj);
  manager_->MarkForRelink(o.obj);
  EXPECT_EQ(0u, manager_->GetNumDirtySceneObjs());
}

TEST_F(SceneManagerTest, ReleasingAnObjectWaitingForUpdateTakesItOffTheList) {
  ASSERT_NE(nullptr, Load(TwoLeafZone(kZone), 7));
  Owner& a = Add({{20, 5, 5}, 2});
  Owner& b = Add({{30, 5, 5}, 2});
  manager_->MarkForRelink(a.obj);
  manager_->MarkForRelink(b.obj);
  ASSERT_EQ(2u, manager_->GetNumDirtySceneObjs());
  manager_->ReleaseSceneObject(*a.obj);
  a.obj = nullptr;
  EXPECT_EQ(1u, manager_->GetNumDirtySceneObjs());
  manager_->UpdateSceneObjects();  // must not reach the released object
  EXPECT_EQ(1, b.volumeQueries);
}

TEST_F(SceneManagerTest, ZonesComingAndGoingRePlaceTheirObjects) {
  Owner& early = Add({{20, 5, 5}, 2});
  EXPECT_TRUE(Held(early));

  TULM::KdTree* a = Load(TwoLeafZone(kZone), 1);
  TULM::KdTree* b = Load(TwoLeafZone(Box(40, 0, 0, 140, 10, 10)), 2);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_NE(0, early.obj->m_flags & SceneObj::kRePlacePending);
  manager_->UpdateSceneObjects();
  EXPECT_TRUE(early.LinkedInto(a->GetRoot()->m_pBack));
  EXPECT_FALSE(Held(early));

  Owner& onlyInA = Add({{10, 5, 5}, 2});
  Owner& inBoth = Add({{45, 5, 5}, 2});
  Owner& staysAway = Add({{10, 5, 5}, 2});
  staysAway.orphanAnswer = false;
  ASSERT_EQ(2, inBoth.NumLinks());  // a's back leaf and b's back leaf

  Unload(a);
  EXPECT_TRUE(Held(onlyInA));
  EXPECT_TRUE(Held(early));
  EXPECT_EQ(1, inBoth.NumLinks());
  EXPECT_TRUE(inBoth.LinkedInto(b->GetRoot()->m_pBack));
  EXPECT_FALSE(Held(inBoth));
  EXPECT_EQ(1, inBoth.orphanings);
  EXPECT_EQ(0, staysAway.NumLinks());
  // The held objects wait to be re-placed into the remaining zones.
  EXPECT_NE(0, onlyInA.obj->m_flags & SceneObj::kRePlacePending);
}

TEST_F(SceneManagerTest, AttachingAZoneAnnouncesItsId) {
  struct Listener : PXD::CEventHandler {
    void HandleEvents(PXD::CMsg& msg) override {
      zone = *static_cast<TULM::Common::guid32_t*>(msg.pData);
      ++count;
    }
    TULM::Common::guid32_t zone;
    int count = 0;
  } listener;
  ASSERT_TRUE(PXD::CEventHandler::LinkMsgToEventHandler(&listener, TULM::SceneManager::iMsgSceneManagerZoneAttached()));
  ASSERT_NE(nullptr, Load(TwoLeafZone(kZone), 0x1234));
  EXPECT_EQ(1, listener.count);
  EXPECT_EQ(0x1234u, listener.zone.m_data);
  listener.UnLinkMsg(TULM::SceneManager::iMsgSceneManagerZoneAttached());
}

TEST_F(SceneManagerTest, ASixtyFifthZoneIsRefused) {
  for (std::uint32_t i = 0; i < 64; ++i) ASSERT_NE(nullptr, Load(TwoLeafZone(Box(i * 10.0f, 0, 0, i * 10.0f + 10, 1, 1)), i + 1));
  EXPECT_EQ(nullptr, Load(TwoLeafZone(kZone), 99));
  EXPECT_EQ(64u, manager_->GetWorldTree().GetNumZones());
}

TEST_F(SceneManagerTest, ZonesCloserThanEightStayInOneLeaf) {
  // Both centres lie below the middle of the union box (x = 50); the zones
  // split only when the centres are more than 8.0 apart.
  struct Case {
    float x0;
    bool split;
  };
  for (const Case c : {Case{34.0f, false}, Case{33.0f, true}}) {
    TULM::KdTree* big = Load(TwoLeafZone(Box(0, 0, 0, 100, 1, 1)), 1);
    TULM::KdTree* small = Load(TwoLeafZone(Box(c.x0, 0, 0, 50, 1, 1)), 2);
    const TULM::WorldTreeNode* root = manager_->GetWorldTree().GetRoot();
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(c.split, !root->IsLeaf()) << c.x0;
    if (c.split) {
      EXPECT_EQ(0u, root->m_axis);
      EXPECT_EQ(1u, root->m_pBack->m_numZoneTrees);
      EXPECT_EQ(1u, root->m_pFront->m_numZoneTrees);
    } else {
      EXPECT_EQ(2u, root->m_numZoneTrees);
    }
    Unload(small);
    Unload(big);
  }
}

TEST_F(SceneManagerTest, PositionQueries) {
  ASSERT_NE(nullptr, Load(TwoLeafZone(kZone), 5));
  ASSERT_NE(nullptr, Load(TwoLeafZone(Box(90, 0, 0, 190, 10, 10)), 6));
  TULM::Common::guid32_t ids[4];
  ASSERT_EQ(2u, manager_->GetZoneGUIDsFromPosition(ZwV3d{95, 5, 5}, ids, 4));
  EXPECT_EQ(5u, ids[0].m_data);
  EXPECT_EQ(6u, ids[1].m_data);
  EXPECT_EQ(1u, manager_->GetZoneGUIDsFromPosition(ZwV3d{95, 5, 5}, ids, 1));
  EXPECT_EQ(0u, manager_->GetZoneGUIDsFromPosition(ZwV3d{-5, 5, 5}, ids, 4));

  EXPECT_TRUE(manager_->IsWithinShadowRange(ZwV3d{0, -1000.0f, 0}));
  EXPECT_TRUE(manager_->IsWithinShadowRange(ZwV3d{0, 1000.0f, 0}));
  EXPECT_FALSE(manager_->IsWithinShadowRange(ZwV3d{0, 1000.01f, 0}));
}

// ---------------------------------------------------------------------------
// Visibility

const ZoneBox kCity = Box(-100, -100, -100, 100, 100, 100);
const ZoneBox kView = Box(-10, -10, 0, 10, 10, 100);

TEST_F(SceneManagerTest, TheWalkDrawsOnlyObjectsInView) {
  ZoneTreeDesc desc;
  quillmoor::writers::AddSplitNodes(desc, kCity, 4);
  ASSERT_NE(nullptr, Load(desc, 3));
  Owner& seen = Add({{0, 0, 50}, 1});
  Owner& behind = Add({{0, 0, -50}, 1});
  Owner& aside = Add({{50, 0, 50}, 1});
  Owner& onTheEdge = Add({{11, 0, 50}, 2});
  Owner& distant = Add({{80, 80, -80}, 1}, TULM::RENDER_OBJ_TYPE_DISTANT_OBJECTS);
  Owner& pointLike = Add({{0, 0, -500}, 0});  // held; always drawn
  Owner& everywhere = Add({{0, 0, 0}, 60});  // in many leaves, drawn once

  Draw(kView);
  EXPECT_EQ(1, seen.renders);
  EXPECT_EQ(0, behind.renders);
  EXPECT_EQ(0, aside.renders);
  EXPECT_EQ(1, onTheEdge.renders);
  EXPECT_EQ(1, pointLike.renders);
  EXPECT_EQ(1, everywhere.renders);
  // A distant-objects object is drawn when its leaf is reached; this one's
  // leaf lies outside the view, so the walk never reaches it.
  EXPECT_EQ(0, distant.renders);

  Draw(Box(-100, -100, -100, 100, 100, 100));
  EXPECT_EQ(1, distant.renders);
  EXPECT_EQ(2, seen.renders);
  EXPECT_EQ(1, behind.renders);
}

TEST_F(SceneManagerTest, TheRenderBitStopsAZoneFromBeingDrawn) {
  TULM::KdTree* zone = Load(TwoLeafZone(kCity), 0x42);
  ASSERT_NE(nullptr, zone);
  Owner& o = Add({{0, 0, 50}, 1});
  manager_->EnableZoneRender(guid128_t(0x42, 9, 9, 9), false);  // matched by the first word
  EXPECT_FALSE(zone->IsRenderEnabled());
  Draw(kView);
  EXPECT_EQ(0, o.renders);
  manager_->EnableZoneRender(guid128_t(0x42, 0, 0, 0), true);
  Draw(kView);
  EXPECT_EQ(1, o.renders);
}

// Zone atomics drawn through the engine: real atomics in a real clump.
class SceneWorldAtomicsTest : public enginetest::WorldFamilyTest {
 protected:
  void SetUp() override {
    WorldFamilyTest::SetUp();
    if (HasFatalFailure()) return;
    msgtest::OpenRegistry();
    manager_ = std::make_unique<TULM::SceneManager>();
    Drawn().clear();
  }
  void TearDown() override {
    if (manager_ != nullptr) {
      for (TULM::KdTree* tree : zones_) manager_->UnloadZone(tree);
    }
    manager_.reset();
    WorldFamilyTest::TearDown();
  }

  TULM::KdTree* Load(const ZoneTreeDesc& desc, std::uint32_t id) {
    images_.push_back(std::make_unique<Bytes>(WriteZoneTree(desc)));
    TULM::KdTree* tree = manager_->LoadZone(images_.back()->data(), images_.back()->size(), guid128_t(id, 0, 0, 1));
    if (tree != nullptr) zones_.push_back(tree);
    return tree;
  }
  void Draw(const ZoneBox& view) {
    ZwCamera camera = ViewOfBox(view);
    manager_->SetupViewAndOcclusionInfoFromCamera(&camera, false);
    manager_->Render();
  }

  static std::vector<ZpAtomic*>& Drawn() {
    static std::vector<ZpAtomic*> drawn;
    return drawn;
  }
  static ZpAtomic* Record(ZpAtomic* atomic) {
    Drawn().push_back(atomic);
    return atomic;
  }

  std::unique_ptr<TULM::SceneManager> manager_;
  std::vector<std::unique_ptr<Bytes>> images_;
  std::vector<TULM::KdTree*> zones_;
};

TEST_F(SceneWorldAtomicsTest, WorldAtomicsDrawnWhenVisibleAndRenderable) {
  ZoneTreeDesc desc = TwoLeafZone(kCity);  // split along x at 0
  desc.worldAtomics = {{Box(-5, -5, 40, -1, 5, 60)},    // in view, in both lists
                       {Box(1, -5, 40, 5, 5, 60)},      // in view, no render flag
                       {Box(50, -5, 40, 60, 5, 60)},    // out of view
                       {Box(2, -5, 70, 8, 5, 80)}};     // in view, listed only by a leaf without a list index
  desc.worldAtomicLists = {{0, 1, 2}, {0, 3}};
  desc.nodes[2].worldAtomicList = 0;  // front leaf (x > 0)
  desc.nodes[1].worldAtomicList = -1;
  TULM::KdTree* zone = Load(desc, 8);
  ASSERT_NE(nullptr, zone);

  // The zone mesh's clump; a fifth atomic has no world atomic left and is refused.
  ZpClump* clump = ZpClumpCreate();
  ZpAtomic* atomics[5];
  const std::uint8_t flags[5] = {zpATOMICRENDER, zpATOMICCOLLISIONTEST, zpATOMICRENDER, zpATOMICRENDER,
                                 zpATOMICRENDER};
  for (int i = 0; i < 5; ++i) {
    atomics[i] = ZpAtomicCreate();
    ZpAtomicSetFlags(atomics[i], flags[i]);
    ZpAtomicSetRenderCallBack(atomics[i], &Record);
    _zpClumpAddAtomic(clump, atomics[i]);
  }
  ZpClump* clumps[2] = {nullptr, clump};
  manager_->ResolveBSPWorldAtomicPtrs(guid128_t(8, 0, 0, 0), clumps, 2, nullptr);
  EXPECT_NE(0u, zone->GetFlags() & TULM::KdTree::kWorldAtomicsResolved);
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(atomics[i], zone->GetWorldAtomic(i).pAtomic) << i;

  Draw(kView);
  EXPECT_EQ((std::vector<ZpAtomic*>{atomics[0]}), Drawn());
  EXPECT_TRUE(zone->IsWorldAtomicTested(1));  // never drawn without the render flag
  EXPECT_TRUE(zone->IsWorldAtomicTested(2));
  EXPECT_FALSE(zone->IsWorldAtomicVisible(2));
  EXPECT_FALSE(zone->IsWorldAtomicTested(3));  // its leaf marks no atomics

  // The render flag is read every frame.
  ZpAtomicSetFlags(atomics[1], zpATOMICRENDER);
  Drawn().clear();
  Draw(kView);
  EXPECT_EQ((std::vector<ZpAtomic*>{atomics[0], atomics[1]}), Drawn());
  ZpClumpDestroy(clump);
}

// A box-shaped shadow volume: inside all front planes means inside the box
// (the planes' negative sides), the back planes follow the front planes.
std::vector<float> BoxPlanes(const ZoneBox& b) {
  return {1, 0, 0, -b.max[0], -1, 0, 0, b.min[0], 0, 1, 0, -b.max[1],
          0, -1, 0, b.min[1], 0, 0, 1, -b.max[2], 0, 0, -1, b.min[2]};
}

TEST_F(SceneManagerTest, OccludersHideWhatLiesInsideTheirFrusta) {
  ZoneTreeDesc desc;
  quillmoor::writers::AddSplitNodes(desc, kCity, 4);
  ASSERT_NE(nullptr, Load(desc, 3));
  Owner& hidden = Add({{0, 0, 70}, 1});
  Owner& before = Add({{0, 0, 30}, 1});
  Owner& half = Add({{0, 0, 50}, 2});  // crosses the shadow's near face

  std::vector<float> planes = BoxPlanes(Box(-20, -20, 50, 20, 20, 100));
  TULM::OcclusionFrustum frustum{6, 6, 0, nullptr, planes.data()};
  ZwCamera camera = ViewOfBox(kView);
  manager_->SetupViewAndOcclusionInfoFromCamera(&camera, false);
  ASSERT_EQ(1u, TULM::Occlusion::SetOcclusionFrusta(&frustum, 1));
  manager_->Render();
  EXPECT_EQ(0, hidden.renders);
  EXPECT_EQ(1, before.renders);
  EXPECT_EQ(1, half.renders);

  // With a back plane the shape must also lie inside one of them.
  std::vector<float> withBack = planes;
  const float back[4] = {0, 0, -1, 80};  // z >= 80
  withBack.insert(withBack.end(), back, back + 4);
  TULM::OcclusionFrustum backed{6, 6, 1, nullptr, withBack.data()};
  manager_->SetupViewAndOcclusionInfoFromCamera(&camera, false);
  TULM::Occlusion::SetOcclusionFrusta(&backed, 1);
  manager_->Render();
  EXPECT_EQ(1, hidden.renders);  // z = 70 is not behind the back plane
}

TEST(Occlusion, FrustaAreCutWhenTheirPlanesPassOneHundredNinetyTwo) {
  std::vector<float> planes(4 * 13, 0.0f);
  struct Case {
    std::uint16_t planesEach;
    std::uint32_t kept;
  };
  for (const Case c : {Case{13, 14}, Case{12, 16}}) {
    std::vector<TULM::OcclusionFrustum> frusta(16, TULM::OcclusionFrustum{c.planesEach, 0, 0, nullptr, planes.data()});
    EXPECT_EQ(c.kept, TULM::Occlusion::SetOcclusionFrusta(frusta.data(), 16)) << c.planesEach;
    EXPECT_EQ(c.kept, TULM::Occlusion::NumOccluders());
  }
  // Front and back planes count alike.
  std::vector<TULM::OcclusionFrustum> mixed(16, TULM::OcclusionFrustum{10, 10, 3, nullptr, planes.data()});
  EXPECT_EQ(14u, TULM::Occlusion::SetOcclusionFrusta(mixed.data(), 16));
  TULM::Occlusion::SetOcclusionFrusta(nullptr, 0);
}

TEST(Occlusion, ABoxOutsideAFrontPlaneIsNotCulledAtOnce) {
  // Occluder 0 does not cover the box (it lies outside one of its front
  // planes); occluder 1 would hide it. The node test answers "not culled" at
  // once and drops occluder 0 for the nodes below.
  std::vector<float> far = BoxPlanes(Box(100, 100, 100, 200, 200, 200));
  std::vector<float> near = BoxPlanes(Box(-50, -50, -50, 50, 50, 50));
  TULM::OcclusionFrustum frusta[2] = {{6, 6, 0, nullptr, far.data()}, {6, 6, 0, nullptr, near.data()}};
  ASSERT_EQ(2u, TULM::Occlusion::SetOcclusionFrusta(frusta, 2));
  AABB box;
  box.Clear();
  box.m_min[0] = box.m_min[1] = box.m_min[2] = -1.0f;
  box.m_max[0] = box.m_max[1] = box.m_max[2] = 1.0f;
  std::uint32_t mask = 3;
  std::uint32_t planeMasks[16] = {};
  EXPECT_FALSE(TULM::Occlusion::IsWorldTreeNodeOccluded(mask, planeMasks, box));
  EXPECT_EQ(2u, mask);
  EXPECT_TRUE(TULM::Occlusion::IsWorldTreeNodeOccluded(mask, planeMasks, box));
  EXPECT_EQ(0x3Fu, planeMasks[1]);  // inside every front plane of occluder 1
  TULM::Occlusion::SetOcclusionFrusta(nullptr, 0);
}

}  // namespace
