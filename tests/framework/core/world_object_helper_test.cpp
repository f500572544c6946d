// The clump, light and animation-hierarchy helpers over a running engine with
// the world family, hierarchy animation and skinning attached: destruction
// that leaves parents and children in place and frees everything, drawing of
// the flagged atomics with current world matrices, the depth-first search
// for a clump's hierarchy, hierarchies given to skinned atomics only, and
// full clones that copy the node table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/hanim.h"
#include "engine/core/skin.h"
#include "framework/core/clump_helper.h"
#include "framework/core/light_helper.h"

// The engine core's fixtures (the test device is compiled into these tests by
// engine_test_device.cpp).
#include "../../engine/core/world_family_fixture.h"

namespace {

std::int32_t SkinPipelinesCreate(std::uint32_t) { return 1; }
std::int32_t SkinPipelinesDestroy() { return 1; }
ZpAtomic* SkinPipelinesAttach(ZpAtomic* atomic, std::int32_t) { return atomic; }
ZpGeometry* SkinGeometryReady(ZpGeometry* geometry) { return geometry; }

// Atomics drawn, in order, with the world x of their frame at draw time.
struct DrawLog {
  std::vector<ZpAtomic*> atomics;
  std::vector<float> worldX;
  ZpAtomic* failing = nullptr;
};
DrawLog& Drawn() {
  static DrawLog log;
  return log;
}
ZpAtomic* RecordDraw(ZpAtomic* atomic) {
  Drawn().atomics.push_back(atomic);
  // Read the stored world matrix: the helper must have brought it up to date.
  ZwFrame* frame = ZpAtomicGetFrame(atomic);
  Drawn().worldX.push_back(frame != nullptr ? frame->ltm.pos.x : 0.0f);
  return atomic == Drawn().failing ? nullptr : atomic;
}

ZwV3d WorldPosition(ZwFrame* frame) { return ZwFrameGetLTM(frame)->pos; }

ZwFrame* FrameAt(float x, float y, float z) {
  ZwFrame* frame = ZwFrameCreate();
  const ZwV3d at{x, y, z};
  ZwFrameTranslate(frame, &at, zwCOMBINEREPLACE);
  return frame;
}

class WorldObjectHelperTest : public enginetest::WorldFamilyTest {
 protected:
  void RegisterPlugins() override {
    if (HasFatalFailure()) return;
    ZwDeviceDriver driver = *ZwGetDeviceDriver();
    driver.skinPipelinesCreate = &SkinPipelinesCreate;
    driver.skinPipelinesDestroy = &SkinPipelinesDestroy;
    driver.skinPipelinesAttach = &SkinPipelinesAttach;
    driver.skinInitialize = &SkinGeometryReady;
    driver.skinDeinitialize = &SkinGeometryReady;
    ZwRegisterDeviceDriver(&driver);
    ASSERT_TRUE(ZpHAnimPluginAttach());
    ASSERT_EQ(1, ZpSkinPluginAttach());
  }

  void SetUp() override {
    WorldFamilyTest::SetUp();
    if (HasFatalFailure()) return;
    Drawn() = DrawLog();
  }

  // A clump whose root frame holds `count` atomics, each on its own child
  // frame at x = 1, 2, ...
  ZpClump* ClumpOfAtomics(int count) {
    ZpClump* clump = ZpClumpCreate();
    ZwFrame* root = ZwFrameCreate();
    ZpClumpSetFrame(clump, root);
    for (int i = 0; i < count; ++i) {
      ZwFrame* frame = FrameAt(static_cast<float>(i + 1), 0.0f, 0.0f);
      ZwFrameAddChild(root, frame);
      ZpAtomic* atomic = ZpAtomicCreate();
      ZpAtomicSetFrame(atomic, frame);
      ZpAtomicSetRenderCallBack(atomic, &RecordDraw);
      _zpClumpAddAtomic(clump, atomic);
    }
    return clump;
  }

  static std::vector<ZpAtomic*> AtomicsOf(ZpClump* clump) {
    std::vector<ZpAtomic*> out;
    ZpClumpForAllAtomics(
        clump,
        [](ZpAtomic* a, void* data) {
          static_cast<std::vector<ZpAtomic*>*>(data)->push_back(a);
          return a;
        },
        &out);
    return out;
  }
};

TEST_F(WorldObjectHelperTest, ClumpDestroyLeavesTheParentAndFreesEverything) {
  ZwFrame* parent = FrameAt(5.0f, 0.0f, 0.0f);
  ZpClump* clump = ClumpOfAtomics(2);
  ZpLight* light = ZpLightCreate(zpLIGHTPOINT);
  ZpLightSetFrame(light, ZpClumpGetFrame(clump));
  ASSERT_NE(nullptr, _zpClumpAddLight(clump, light));
  ZwFrameAddChild(parent, ZpClumpGetFrame(clump));
  ZwFrame* sibling = ZwFrameCreate();
  ZwFrameAddChild(parent, sibling);

  PXD::ClumpHelper::Destroy(clump);
  // Only the clump's hierarchy went; the parent keeps its other child.
  EXPECT_EQ(sibling, parent->child);
  EXPECT_EQ(nullptr, sibling->next);
  PXD::ClumpHelper::Destroy(nullptr);
  ZwFrameDestroy(sibling);
  ZwFrameDestroy(parent);
  // The fixture checks that every engine block came back.
}

TEST_F(WorldObjectHelperTest, RenderAllAtomicsDrawsFlaggedAtomicsWithCurrentWorldMatrices) {
  ZpClump* clump = ClumpOfAtomics(4);
  const std::vector<ZpAtomic*> atomics = AtomicsOf(clump);
  ZpAtomicSetFlags(atomics[0], zpATOMICRENDER);
  ZpAtomicSetFlags(atomics[1], zpATOMICCOLLISIONTEST);  // not drawn
  ZpAtomicSetFlags(atomics[2], zpATOMICRENDER | zpATOMICCOLLISIONTEST);
  ZpAtomicSetFlags(atomics[3], zpATOMICRENDER);
  // Move the whole model after its matrices were last computed.
  _zwFrameSyncDirty();
  const ZwV3d move{100.0f, 0.0f, 0.0f};
  ZwFrameTranslate(ZpClumpGetFrame(clump), &move, zwCOMBINEREPLACE);

  EXPECT_EQ(clump, PXD::ClumpHelper::RenderAllAtomics(clump));
  EXPECT_EQ((std::vector<ZpAtomic*>{atomics[0], atomics[2], atomics[3]}), Drawn().atomics);
  EXPECT_EQ((std::vector<float>{101.0f, 103.0f, 104.0f}), Drawn().worldX);

  // A failing callback makes the result null; the atomics after it are still drawn.
  Drawn() = DrawLog();
  Drawn().failing = atomics[2];
  EXPECT_EQ(nullptr, PXD::ClumpHelper::RenderAllAtomics(clump));
  EXPECT_EQ(3u, Drawn().atomics.size());
  EXPECT_EQ(nullptr, PXD::ClumpHelper::RenderAllAtomics(nullptr));
  PXD::ClumpHelper::Destroy(clump);
}

TEST_F(WorldObjectHelperTest, FindHAnimHierarchyTakesTheFirstFrameDepthFirst) {
  // root -> a -> (b -> c), d; searched root, a, b, c, d.
  struct Case {
    const char* name;
    std::vector<int> carriers;  // frames given a hierarchy: 0 root, 1 a, 2 b, 3 c, 4 d
    int expected;               // -1: none
  };
  const Case cases[] = {
      {"none", {}, -1},
      {"root", {0, 3}, 0},
      {"deep before the later sibling", {4, 3}, 3},
      {"only the last sibling", {4}, 4},
      {"first child", {1, 2}, 1},
  };
  for (const Case& c : cases) {
    ZpClump* clump = ZpClumpCreate();
    ZwFrame* frames[5];
    for (ZwFrame*& f : frames) f = ZwFrameCreate();
    ZpClumpSetFrame(clump, frames[0]);
    // Children are prepended: adding d first leaves a before it.
    ZwFrameAddChild(frames[0], frames[4]);
    ZwFrameAddChild(frames[0], frames[1]);
    ZwFrameAddChild(frames[1], frames[2]);
    ZwFrameAddChild(frames[2], frames[3]);
    ZpHAnimHierarchy* hierarchies[5] = {};
    for (int i : c.carriers) {
      hierarchies[i] = ZpHAnimHierarchyCreate(2, nullptr, nullptr, 0, 0);
      ZpHAnimFrameSetHierarchy(frames[i], hierarchies[i]);
    }
    EXPECT_EQ(c.expected < 0 ? nullptr : hierarchies[c.expected], PXD::FindHAnimHierarchy(clump)) << c.name;
    PXD::ClumpHelper::Destroy(clump);
  }

  EXPECT_EQ(nullptr, PXD::FindHAnimHierarchy(nullptr));
  ZpClump* frameless = ZpClumpCreate();
  EXPECT_EQ(nullptr, PXD::FindHAnimHierarchy(frameless));
  ZpClumpDestroy(frameless);
}

TEST_F(WorldObjectHelperTest, AttachHAnimHierarchyReachesSkinnedAtomicsOnly) {
  ZpClump* clump = ClumpOfAtomics(3);
  const std::vector<ZpAtomic*> atomics = AtomicsOf(clump);
  ZpGeometry* skinned = ZpGeometryCreate(3, 1, 0);
  ZpGeometry* plain = ZpGeometryCreate(3, 1, 0);
  // The engine hands out the skin record uncleared; an empty skin owns no data.
  ZpSkin* skin = ZpSkinCreateEmpty();
  ASSERT_NE(nullptr, skin);
  std::memset(skin, 0, sizeof(ZpSkin));
  ASSERT_NE(nullptr, ZpSkinGeometrySetSkin(skinned, skin));
  ZpAtomicSetGeometry(atomics[0], skinned, 0);
  ZpAtomicSetGeometry(atomics[1], plain, 0);  // atomics[2] has no geometry
  ZpHAnimHierarchy* hierarchy = ZpHAnimHierarchyCreate(3, nullptr, nullptr, 0, 0);

  PXD::AttachHAnimHierarchy(clump, hierarchy);
  EXPECT_EQ(hierarchy, ZpSkinAtomicGetHAnimHierarchy(atomics[0]));
  EXPECT_EQ(nullptr, ZpSkinAtomicGetHAnimHierarchy(atomics[1]));
  EXPECT_EQ(nullptr, ZpSkinAtomicGetHAnimHierarchy(atomics[2]));
  PXD::AttachHAnimHierarchy(nullptr, hierarchy);

  PXD::ClumpHelper::Destroy(clump);
  ZpGeometryDestroy(skinned);
  ZpGeometryDestroy(plain);
  ZpHAnimHierarchyDestroy(hierarchy);
}

TEST_F(WorldObjectHelperTest, FullClumpCloneCopiesASharedNodeTable) {
  const std::int32_t ids[2] = {7, 9};
  ZpHAnimHierarchy* owner = ZpHAnimHierarchyCreate(2, nullptr, ids, 0, 0);
  ZpHAnimHierarchy* shared = ZpHAnimHierarchyCreate(2, nullptr, nullptr, zpHANIMHIERARCHYSHAREDNODETABLE, 0);
  shared->pNodeInfo = owner->pNodeInfo;
  ZpClump* clump = ClumpOfAtomics(1);
  ZpHAnimFrameSetHierarchy(ZpClumpGetFrame(clump), shared);

  ZpClump* plainClone = ZpClumpClone(clump);
  ZpClump* fullClone = PXD::FullClumpClone(clump);
  ASSERT_NE(nullptr, plainClone);
  ASSERT_NE(nullptr, fullClone);
  EXPECT_EQ(zpHANIMHIERARCHYSHAREDNODETABLE, shared->flags & zpHANIMHIERARCHYSHAREDNODETABLE);  // restored

  ZpHAnimHierarchy* plainCopy = PXD::FindHAnimHierarchy(plainClone);
  ZpHAnimHierarchy* fullCopy = PXD::FindHAnimHierarchy(fullClone);
  ASSERT_NE(nullptr, plainCopy);
  ASSERT_NE(nullptr, fullCopy);
  EXPECT_EQ(owner->pNodeInfo, plainCopy->pNodeInfo);  // an ordinary clone shares it
  ASSERT_NE(nullptr, fullCopy->pNodeInfo);
  EXPECT_NE(owner->pNodeInfo, fullCopy->pNodeInfo);
  EXPECT_EQ(7, fullCopy->pNodeInfo[0].nodeID);
  EXPECT_EQ(9, fullCopy->pNodeInfo[1].nodeID);
  EXPECT_EQ(1, ZpClumpGetNumAtomics(fullClone));
  EXPECT_EQ(nullptr, PXD::FullClumpClone(nullptr));

  PXD::ClumpHelper::Destroy(plainClone);
  PXD::ClumpHelper::Destroy(fullClone);
  PXD::ClumpHelper::Destroy(clump);
  ZpHAnimHierarchyDestroy(owner);
}

TEST_F(WorldObjectHelperTest, LightDestroyKeepsChildrenWhereTheyWereAndLeavesTheParent) {
  ZwFrame* parent = FrameAt(0.0f, 0.0f, -10.0f);
  ZwFrame* lightFrame = FrameAt(3.0f, 1.0f, 0.0f);
  ZwFrameAddChild(parent, lightFrame);
  ZwFrame* children[2] = {FrameAt(0.0f, 2.0f, 0.0f), FrameAt(1.0f, 0.0f, 0.0f)};
  for (ZwFrame* c : children) ZwFrameAddChild(lightFrame, c);
  ZpLight* light = ZpLightCreate(zpLIGHTSPOT);
  ZpLightSetFrame(light, lightFrame);
  _zwFrameSyncDirty();
  const ZwV3d before[2] = {WorldPosition(children[0]), WorldPosition(children[1])};

  PXD::LightHelper::Destroy(light);
  EXPECT_EQ(nullptr, parent->child);
  _zwFrameSyncDirty();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(nullptr, ZwFrameGetParent(children[i]));
    EXPECT_NEAR(before[i].x, WorldPosition(children[i]).x, 1e-5f);
    EXPECT_NEAR(before[i].y, WorldPosition(children[i]).y, 1e-5f);
    EXPECT_NEAR(before[i].z, WorldPosition(children[i]).z, 1e-5f);
    ZwFrameDestroy(children[i]);
  }
  ZwFrameDestroy(parent);

  // A light without a frame, and no light at all.
  PXD::LightHelper::Destroy(ZpLightCreate(zpLIGHTAMBIENT));
  PXD::LightHelper::Destroy(nullptr);
}

}  // namespace
