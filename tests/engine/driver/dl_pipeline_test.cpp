// The all-in-one pipelines: who owns instanced data, when it is made again,
// refills after a token wait, failures that draw nothing and leak nothing,
// and the default lighting of atomics and sectors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/light.h"
#include "engine/core/mesh.h"
#include "engine/core/pipeline.h"
#include "engine/core/raster.h"
#include "engine/core/resources.h"
#include "engine/driver/dl_frame.h"
#include "engine/driver/dl_instance.h"
#include "engine/driver/dl_light.h"
#include "engine/driver/dl_pipeline.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_skin.h"
#include "engine/core/skin.h"
#include "engine/driver/dl_vertex_format.h"
#include "foundation/endian.h"
#include "mesh_fixture.h"

namespace drivertest {
namespace {

// A lit, pre-lit quad facing the camera at z = 0.
constexpr const char* kQuad =
    "flags prelit normals light\n"
    "material \"m\" 255 255 255 255\n"
    "vertex -1 -1 0 normal 0 0 -1 colour 255 0 0 255\n"
    "vertex 1 -1 0 normal 0 0 -1 colour 255 0 0 255\n"
    "vertex -1 1 0 normal 0 0 -1 colour 255 0 0 255\n"
    "vertex 1 1 0 normal 0 0 -1 colour 255 0 0 255\n"
    "mesh \"m\" 0 2 1 1 2 3\n";

class PipelineTest : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    camera_ = ZwCameraCreate();
    raster_ = ZwRasterCreate(640, 480, 0, zwDlRASTERTYPECAMERA);
    ZwCameraSetRaster(camera_, raster_);
    cameraFrame_ = ZwFrameCreate();
    const ZwV3d back{0, 0, -5};
    ZwFrameTranslate(cameraFrame_, &back, zwCOMBINEREPLACE);
    ZwCameraSetFrame(camera_, cameraFrame_);
    const ZwV2d window{0.5f, 0.375f};
    ZwCameraSetViewWindow(camera_, &window);
    ZwCameraSetNearClipPlane(camera_, 0.1f);
    ZwCameraSetFarClipPlane(camera_, 100.0f);
  }
  void TearDown() override {
    ZpWorldAddCamera(nullptr, camera_);
    // The models' ties into the atomics go first.
    for (writers::ModelObjects& m : models_) m.Destroy();
    models_.clear();
    for (ZpAtomic* a : atomics_) ZpAtomicDestroy(a);
    atomics_.clear();
    for (ZwFrame* f : frames_) ZwFrameDestroy(f);
    ZwCameraSetFrame(camera_, nullptr);
    ZwFrameDestroy(cameraFrame_);
    ZwCameraDestroy(camera_);
    ZwRasterDestroy(raster_);
    MeshTest::TearDown();
  }
  ZpAtomic* Atomic(writers::ModelObjects& m) {
    ZpAtomic* a = ZpAtomicCreate();
    ZwFrame* f = ZwFrameCreate();
    frames_.push_back(f);
    ZpAtomicSetFrame(a, f);
    ZpAtomicSetGeometry(a, m.geometry, 0);
    atomics_.push_back(a);
    if (m.world != nullptr) {
      EXPECT_TRUE(m.TieAtomic(a));
      ZpWorldAddCamera(m.world, camera_);
    }
    return a;
  }
  // Draws the atomics through their pipelines in one camera update; the
  // render callbacks' results.
  std::vector<ZpAtomic*> Draw(const std::vector<ZpAtomic*>& atomics) {
    std::vector<ZpAtomic*> results;
    ZwRGBA black{0, 0, 0, 255};
    ZwCameraClear(camera_, &black, 3);
    ZwCameraBeginUpdate(camera_);
    for (ZpAtomic* a : atomics) results.push_back(AtomicDefaultRenderCallBack(a));
    ZwCameraEndUpdate(camera_);
    GXDrawDone();
    return results;
  }
  static GXColor At(std::uint32_t x, std::uint32_t y) {
    GXDrawDone();
    return console::host::GXPeekEfbColor(x, y);
  }

  ZwCamera* camera_ = nullptr;
  ZwRaster* raster_ = nullptr;
  ZwFrame* cameraFrame_ = nullptr;
  std::vector<ZwFrame*> frames_;
  std::vector<ZpAtomic*> atomics_;
};

TEST_F(PipelineTest, PlatformPipelinesAreOneAllInOneNodeAndDraw) {
  ZxPipeline* atomic = ZpAtomicGetDefaultPipeline();
  ASSERT_NE(nullptr, atomic);
  EXPECT_EQ(2u, atomic->pluginId);
  EXPECT_EQ(1u, atomic->numNodes);
  ZxPipelineNode* node = ZxPipelineFindNodeByName(atomic, zxGCATOMICALLINONENAME, nullptr, nullptr);
  ASSERT_NE(nullptr, node);
  const auto* cb = static_cast<const ZxGameCubeAllInOneCallBacks*>(node->privateData);
  EXPECT_EQ(&_zxGCAtomicDefaultInstanceCallback, cb->instance);
  ZxPipeline* sector = ZpWorldGetDefaultSectorPipeline();
  ASSERT_NE(nullptr, sector);
  ZxPipelineNode* sectorNode = ZxPipelineFindNodeByName(sector, zxGCSECTORALLINONENAME, nullptr, nullptr);
  ASSERT_NE(nullptr, sectorNode);
  EXPECT_EQ(nullptr, static_cast<const ZxGameCubeAllInOneCallBacks*>(sectorNode->privateData)->reinstance);

  ZpAtomic* a = Atomic(Build(kQuad));
  ASSERT_EQ(a, Draw({a})[0]);
  EXPECT_NE(nullptr, a->geometry->repEntry);
  EXPECT_EQ(nullptr, a->repEntry);
  // Pre-lit red, unlit by any light: the vertex colour.
  EXPECT_EQ(255, At(320, 240).r);
  EXPECT_EQ(0, At(320, 240).g);
  EXPECT_EQ(0, At(20, 20).r);
}

TEST_F(PipelineTest, OneMorphTargetSharesInstancedDataAndAChangedSerialReinstances) {
  writers::ModelObjects& m = Build(kQuad);
  ZpAtomic* a = Atomic(m);
  ZpAtomic* b = Atomic(m);
  Draw({a, b});
  ZwResEntry* shared = m.geometry->repEntry;
  ASSERT_NE(nullptr, shared);
  EXPECT_EQ(nullptr, a->repEntry);
  EXPECT_EQ(nullptr, b->repEntry);
  Draw({a});
  EXPECT_EQ(shared, m.geometry->repEntry);
  // A new serial number: made again on the next draw.
  ++m.geometry->mesh->serialNum;
  Draw({a});
  ASSERT_NE(nullptr, m.geometry->repEntry);
  EXPECT_EQ(m.geometry->mesh->serialNum, _zxGCResEntryVertexBuffer(m.geometry->repEntry)->serialNumber);

  // Several morph targets: each atomic has its own.
  ASSERT_GE(ZpGeometryAddMorphTarget(m.geometry), 0);
  ZwResourcesFreeResEntry(m.geometry->repEntry);
  std::memcpy(m.geometry->morphTarget[1].verts, m.geometry->morphTarget[0].verts, 4 * sizeof(ZwV3d));
  std::memcpy(m.geometry->morphTarget[1].normals, m.geometry->morphTarget[0].normals, 4 * sizeof(ZwV3d));
  Draw({a, b});
  EXPECT_EQ(nullptr, m.geometry->repEntry);
  ASSERT_NE(nullptr, a->repEntry);
  ASSERT_NE(nullptr, b->repEntry);
  EXPECT_NE(a->repEntry, b->repEntry);
}

// The morph-target update of a dirty interpolator runs at the draw of an
// atomic whose geometry has several morph targets and clears the dirty bit
// (the arrays keep their contents: the interpolation is empty here); with
// one morph target the bit is left as it is.
TEST_F(PipelineTest, ADirtyInterpolatorOfSeveralMorphTargetsIsUpdatedAtTheDraw) {
  writers::ModelObjects& m = Build(kQuad);
  ZpAtomic* a = Atomic(m);
  a->interpolator.flags |= zpINTERPOLATORDIRTYINSTANCE;
  ASSERT_EQ(a, Draw({a})[0]);
  EXPECT_NE(0u, a->interpolator.flags & zpINTERPOLATORDIRTYINSTANCE) << "one morph target";

  ASSERT_GE(ZpGeometryAddMorphTarget(m.geometry), 0);
  ZwResourcesFreeResEntry(m.geometry->repEntry);
  std::memcpy(m.geometry->morphTarget[1].verts, m.geometry->morphTarget[0].verts, 4 * sizeof(ZwV3d));
  std::memcpy(m.geometry->morphTarget[1].normals, m.geometry->morphTarget[0].normals, 4 * sizeof(ZwV3d));
  for (int draw = 0; draw < 2; ++draw) {  // at the first instancing, then with the instanced data kept
    a->interpolator.flags |= zpINTERPOLATORDIRTYINSTANCE;
    ASSERT_EQ(a, Draw({a})[0]) << draw;
    EXPECT_EQ(0u, a->interpolator.flags & zpINTERPOLATORDIRTYINSTANCE) << draw;
    EXPECT_EQ(255, At(320, 240).r) << draw;
  }
}

int instanceCalls = 0;
void* CountingInstance(void* atomic, ZxGameCubePipeData* p) {
  ++instanceCalls;
  return _zxGCAtomicDefaultInstanceCallback(atomic, p);
}

TEST_F(PipelineTest, NativeGeometryNeverInstancesAndEmptyGeometryDrawsNothing) {
  ZxPipelineNode* node =
      ZxPipelineFindNodeByName(ZpAtomicGetDefaultPipeline(), zxGCATOMICALLINONENAME, nullptr, nullptr);
  _zxGameCubeAllInOneSetInstanceCallBack(node, &CountingInstance);
  instanceCalls = 0;
  writers::ModelObjects& m = Build(kQuad);
  ZpAtomic* a = Atomic(m);
  Draw({a});
  EXPECT_EQ(1, instanceCalls);
  Draw({a});
  EXPECT_EQ(1, instanceCalls);
  // Native: what it has is drawn as it is.
  m.geometry->flags |= zpGEOMETRYNATIVEDATA;
  ZwResourcesFreeResEntry(m.geometry->repEntry);
  ASSERT_NE(nullptr, _zwDlGeometryInstanceFast(m.geometry, m.geometry, &m.geometry->repEntry));
  Draw({a});
  EXPECT_EQ(1, instanceCalls);
  EXPECT_EQ(255, At(320, 240).r);
  m.geometry->flags &= ~zpGEOMETRYNATIVEDATA;
  // Without meshes: success, nothing made, nothing drawn.
  ZwResourcesFreeResEntry(m.geometry->repEntry);
  const std::uint16_t meshes = m.geometry->mesh->numMeshes;
  m.geometry->mesh->numMeshes = 0;
  EXPECT_EQ(a, Draw({a})[0]);
  EXPECT_EQ(nullptr, m.geometry->repEntry);
  EXPECT_EQ(1, instanceCalls);
  EXPECT_EQ(0, At(320, 240).r);
  m.geometry->mesh->numMeshes = meshes;
  _zxGameCubeAllInOneSetInstanceCallBack(node, &_zxGCAtomicDefaultInstanceCallback);
}

TEST_F(PipelineTest, WaitOnTheUnsentTokenSendsItAndTheCounterWraps) {
  writers::ModelObjects& m = Build(kQuad);
  ZpAtomic* a = Atomic(m);
  Draw({a});
  ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(m.geometry->repEntry);
  _ZwDlTokenCurrent = 0xDFFF;
  vb->token = 0xDFFF;
  _zxGCResEntryWaitDone(m.geometry->repEntry);  // ends: the token was sent
  EXPECT_EQ(0, _ZwDlTokenCurrent.load());
  EXPECT_EQ(1, _zwDlTokenQueryDone(0xDFFF));
}

TEST_F(PipelineTest, LockedVerticesAreRefilledAfterTheChipIsDoneEvenWhenItRunsLate) {
  writers::ModelObjects& m = Build(kQuad);
  ZpAtomic* a = Atomic(m);
  Draw({a});
  EXPECT_EQ(255, At(320, 240).r);
  console::host::GXSetLateGp(true);
  // The quad moves right by 10 while the chip still has the first draw to do.
  ZwRGBA black{0, 0, 0, 255};
  ZwCameraClear(camera_, &black, 3);
  ZwCameraBeginUpdate(camera_);
  ASSERT_EQ(a, AtomicDefaultRenderCallBack(a));
  ZpGeometryLock(m.geometry, 0x02);
  for (int i = 0; i < 4; ++i) m.geometry->morphTarget[0].verts[i].x += 10.0f;
  ASSERT_EQ(a, AtomicDefaultRenderCallBack(a));
  ZwCameraEndUpdate(camera_);
  console::host::GXSetLateGp(false);
  GXDrawDone();
  EXPECT_EQ(0, m.geometry->lockedSinceLastInst);
  // Both draws: the first at the centre from the old arrays, the second moved.
  EXPECT_EQ(255, At(320, 240).r);
  const auto* pos = static_cast<const std::uint8_t*>(ZxGameCubeVertexBufferAttrs(
                                                         _zxGCResEntryVertexBuffer(m.geometry->repEntry))[0]
                                                         .array);
  std::uint32_t bits = KZ::Endian::big_get(pos, 4);
  float x;
  std::memcpy(&x, &bits, 4);
  EXPECT_EQ(9.0f, x);
}

// Frees through the counting memory after poisoning the block for the late chip.
void PoisoningFree(void* p) {
  if (p != nullptr && LiveBlocks().count(p) != 0) console::host::GXPoisonFreed(p, LiveBlocks()[p]);
  Untrack(p);
}

TEST_F(PipelineTest, InstancedDataFreedWhileTheLateChipStillDrawsItWaitsFirst) {
  writers::ModelObjects& m = Build(kQuad);
  // Plain engine memory (a native-instance request), so that a freed block
  // is poisoned.
  m.geometry->flags |= zpGEOMETRYNATIVEINSTANCEREQUEST;
  ZxGameCubePreInstanceSetOptimize(0);
  ZpAtomic* a = Atomic(m);
  const auto savedFree = ZwEngineInstance->memoryFunctions.zwfree;
  ZwEngineInstance->memoryFunctions.zwfree = &PoisoningFree;
  console::host::GXSetLateGp(true);
  ZwRGBA black{0, 0, 0, 255};
  ZwCameraClear(camera_, &black, 3);
  ZwCameraBeginUpdate(camera_);
  ASSERT_EQ(a, AtomicDefaultRenderCallBack(a));
  ASSERT_NE(nullptr, m.geometry->repEntry);
  EXPECT_FALSE(ZwLLLinkAttached(&m.geometry->repEntry->link));
  // A new serial number frees the data at the next draw, while the first
  // draw has not run yet; the second draws off the centre.
  ++m.geometry->mesh->serialNum;
  for (int i = 0; i < 4; ++i) m.geometry->morphTarget[0].verts[i].x += 10.0f;
  ASSERT_EQ(a, AtomicDefaultRenderCallBack(a));
  ZwCameraEndUpdate(camera_);
  console::host::GXSetLateGp(false);
  GXDrawDone();
  ZwEngineInstance->memoryFunctions.zwfree = savedFree;
  ZxGameCubePreInstanceSetOptimize(1);
  EXPECT_EQ(255, At(320, 240).r);
  EXPECT_EQ(0, At(320, 240).g);
  m.geometry->flags &= ~zpGEOMETRYNATIVEINSTANCEREQUEST;
}

TEST_F(PipelineTest, ProcessorSkinningNeverWritesArraysTheChipStillReads) {
  writers::ModelObjects& m = Build(
      "flags prelit normals\n"
      "material \"m\" 255 255 255 255\n"
      "bone 0 0 0\nbone 0 1 0\n"
      "vertex -1 -1 0 normal 0 0 -1 colour 255 0 0 255 bones 0 0.5 1 0.5\n"
      "vertex 1 -1 0 normal 0 0 -1 colour 255 0 0 255 bones 0 0.5 1 0.5\n"
      "vertex -1 1 0 normal 0 0 -1 colour 255 0 0 255 bones 0 0.5 1 0.5\n"
      "vertex 1 1 0 normal 0 0 -1 colour 255 0 0 255 bones 0 0.5 1 0.5\n"
      "mesh \"m\" 0 2 1 1 2 3\n");
  ZpAtomic* a = Atomic(m);
  ZpSkinAtomicSetHAnimHierarchy(a, m.hierarchy);
  ASSERT_EQ(a, ZpSkinGetGameCubePipeline(0) != nullptr ? _zpSkinPipelinesAttach(a, 1) : nullptr);
  auto positions = [&] {
    return ZxGameCubeVertexBufferAttrs(_zxGCResEntryVertexBuffer(m.geometry->repEntry))[0].array;
  };
  // The chip keeps up (each frame ends with its token): the same
  // destination arrays each frame.
  ASSERT_EQ(a, Draw({a})[0]);
  _zwDlTokenWait(_ZwDlTokenCurrent);
  void* first = positions();
  ASSERT_EQ(a, Draw({a})[0]);
  _zwDlTokenWait(_ZwDlTokenCurrent);
  EXPECT_EQ(first, positions());
  EXPECT_EQ(255, At(320, 240).r);
  // The chip runs late: the arrays it has yet to read are left to it.
  console::host::GXSetLateGp(true);
  ZwRGBA black{0, 0, 0, 255};
  ZwCameraClear(camera_, &black, 3);
  ZwCameraBeginUpdate(camera_);
  ASSERT_EQ(a, AtomicDefaultRenderCallBack(a));
  void* late = positions();
  ASSERT_EQ(a, AtomicDefaultRenderCallBack(a));
  EXPECT_NE(late, positions());
  ZwCameraEndUpdate(camera_);
  console::host::GXSetLateGp(false);
  GXDrawDone();
  EXPECT_EQ(255, At(320, 240).r);
}

// Positions on the grid of 6 fraction bits, so that quantising loses nothing:
// the stored 16-bit values plus the origin the renderer adds back land
// every pixel where the float sector's do.
TEST_F(PipelineTest, SectorOfSixteenBitPositionsDrawsWhereItsFloatTwinDoes) {
  const std::string sector =
      "flags prelit\n"
      "material \"m\" 255 255 255 255\n"
      "sector\n"
      "vertex 2.21875 -0.734375 0.296875 colour 0 255 0 255\n"
      "vertex -1.375 -0.734375 0.296875 colour 0 255 0 255\n"
      "vertex 2.21875 1.109375 0.296875 colour 0 255 0 255\n"
      "mesh \"m\" 0 1 2\n";
  std::vector<std::uint8_t> pictures[2];
  for (int twin = 0; twin < 2; ++twin) {
    SCOPED_TRACE(twin);
    writers::ModelObjects& m = Build((twin == 0 ? "" : "format position 3 6\n") + sector);
    ZpWorldAddCamera(m.world, camera_);
    ZwRGBA black{0, 0, 0, 255};
    ZwCameraClear(camera_, &black, 3);
    ZwCameraBeginUpdate(camera_);
    ASSERT_NE(nullptr, ZxPipelineExecute(ZpWorldGetDefaultSectorPipeline(), m.sectors[0], 1));
    ZwCameraEndUpdate(camera_);
    GXDrawDone();
    pictures[twin].resize(640 * 480 * 3);
    console::host::GXReadEfbRgb(0, 0, 640, 480, pictures[twin].data());
    // The stored positions are 16-bit, relative to the snapped minimum.
    const ZxGameCubeVertexAttr& pos = ZxGameCubeVertexBufferAttrs(_zxGCResEntryVertexBuffer(m.sectors[0]->repEntry))[0];
    EXPECT_EQ(twin == 0 ? 12 : 6, pos.stride);
    ZpWorldAddCamera(nullptr, camera_);
  }
  std::size_t green = 0, differ = 0;
  for (std::size_t i = 0; i < pictures[0].size(); i += 3) {
    green += pictures[0][i + 1] == 255 ? 1 : 0;
    differ += pictures[0][i + 1] != pictures[1][i + 1] ? 1 : 0;
  }
  EXPECT_GT(green, 1000u);
  EXPECT_EQ(0u, differ);
}

void* FailingMalloc(std::size_t, unsigned) { return nullptr; }

TEST_F(PipelineTest, AllocationFailureDrawsNothingLeaksNothingAndIsRetried) {
  writers::ModelObjects& m = Build(kQuad);
  ZpAtomic* a = Atomic(m);
  const std::size_t before = LiveBlocks().size();
  // The arena is full of nothing evictable: fill it with one entry the
  // instancer cannot evict (a request for native instancing takes plain
  // engine memory, which fails).
  m.geometry->flags |= zpGEOMETRYNATIVEINSTANCEREQUEST;
  const auto saved = ZwEngineInstance->memoryFunctions.zwmalloc;
  ZwEngineInstance->memoryFunctions.zwmalloc = &FailingMalloc;
  EXPECT_EQ(nullptr, Draw({a})[0]);
  ZwEngineInstance->memoryFunctions.zwmalloc = saved;
  EXPECT_EQ(nullptr, m.geometry->repEntry);
  EXPECT_EQ(before, LiveBlocks().size());
  EXPECT_EQ(0, At(320, 240).r);
  ClearError();
  EXPECT_EQ(a, Draw({a})[0]);
  EXPECT_NE(nullptr, m.geometry->repEntry);
  EXPECT_EQ(255, At(320, 240).r);
  m.geometry->flags &= ~zpGEOMETRYNATIVEINSTANCEREQUEST;
}

TEST_F(PipelineTest, ConstructorFailsCleanlyWhenTheEngineRefuses) {
  for (int failAt = 0; failAt < 8; ++failAt) {
    SCOPED_TRACE(failAt);
    const std::size_t before = LiveBlocks().size();
    static int countdown;
    countdown = failAt;
    const auto saved = ZwEngineInstance->memoryFunctions.zwmalloc;
    ZwEngineInstance->memoryFunctions.zwmalloc = [](std::size_t size, unsigned hint) -> void* {
      return countdown-- == 0 ? nullptr : Malloc(size, hint);
    };
    ZxPipeline* p = _zpDlAtomicPipelineCreate(7, 3, nullptr, nullptr, nullptr, nullptr);
    ZwEngineInstance->memoryFunctions.zwmalloc = saved;
    if (p == nullptr) {
      EXPECT_EQ(before, LiveBlocks().size());
    } else {
      EXPECT_EQ(7u, p->pluginId);
      EXPECT_EQ(3u, p->pluginData);
      _zxPipelineDestroy(p);
    }
  }
  ClearError();
}

class LightTest : public PipelineTest {
 protected:
  ZxGameCubePipeData Light(ZpAtomic* a) {
    ZxGameCubePipeData p{};
    p.flags = static_cast<std::int32_t>(a->geometry->flags);
    ZwCameraBeginUpdate(camera_);
    EXPECT_EQ(a, _zxGCAtomicDefaultLightingCallback(a, &p));
    ZwCameraEndUpdate(camera_);
    return p;
  }
};

TEST_F(LightTest, NineLocalLightsKeepEightAndAmbientClampsAndNeverTakesAChipLight) {
  std::string text = kQuad;
  for (int i = 0; i < 9; ++i) text += "light point 0.1 0.1 0.1 at 0 0 -1 radius 5\n";
  text += "light ambient 0.7 0.7 0.7\nlight ambient 0.7 0.2 0.7\n";
  ZpAtomic* a = Atomic(Build(text));
  const ZxGameCubePipeData p = Light(a);
  EXPECT_EQ(0xFFu, p.lightMask);
  EXPECT_EQ(8, p.numLights);
  EXPECT_EQ(1, p.ambientLight);
  EXPECT_EQ(1.0f, p.ambientLightColor[0]);
  EXPECT_FLOAT_EQ(0.9f, p.ambientLightColor[1]);
  EXPECT_EQ(1.0f, p.ambientLightColor[3]);
}

TEST_F(LightTest, ALightInTwoSectorsCountsOnceAndUnlitGeometryGetsNone) {
  std::string text = kQuad;
  text += "light point 0.5 0.5 0.5 at 0 0 -1 radius 5\n"
          "light point 0.5 0.5 0.5 at 100 0 -1 radius 1\n"  // out of reach
          "sector\nsector\n";
  writers::ModelObjects& m = Build(text);
  ASSERT_EQ(2u, m.sectors.size());
  ZpAtomic* a = Atomic(m);
  ZxGameCubePipeData p = Light(a);
  EXPECT_EQ(1, p.numLights);
  EXPECT_EQ(0x1u, p.lightMask);
  // The next object sees the light again (a new frame counter value).
  p = Light(a);
  EXPECT_EQ(1, p.numLights);

  a->geometry->flags &= ~0x20u;
  p = Light(a);
  EXPECT_EQ(0, p.numLights);
  EXPECT_EQ(0u, p.lightMask);
  EXPECT_EQ(0, p.ambientLight);
  EXPECT_EQ(0.0f, p.ambientLightColor[0]);
  EXPECT_EQ(1.0f, p.ambientLightColor[3]);
}

TEST_F(LightTest, SectorsTakeTheirLightsWithoutADistanceTest) {
  std::string text =
      "flags normals light\n"
      "material \"m\" 255 255 255 255\n"
      "light point 0.5 0.5 0.5 at 100 0 -1 radius 1\n"
      "light directional 0.5 0.5 0.5 towards 0 0 1\n"
      "sector\n"
      "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nmesh \"m\" 0 1 2\n";
  writers::ModelObjects& m = Build(text);
  ZpWorldAddCamera(m.world, camera_);
  ZxGameCubePipeData p{};
  ZwCameraBeginUpdate(camera_);
  EXPECT_EQ(m.sectors[0], _zxGCSectorDefaultLightingCallback(m.sectors[0], &p));
  ZwCameraEndUpdate(camera_);
  EXPECT_EQ(2, p.numLights);
  EXPECT_EQ(0x3u, p.lightMask);
}

TEST(ObjectRenderSetupTest, MaterialFunctionByTexturePrelightLightsAndAmbient) {
  struct Case {
    std::uint32_t flags;
    std::uint32_t lights;
    std::int32_t ambient;
    ZxGameCubeMatFunc function;
  };
  const Case cases[] = {
      {0x00, 0, 0, &MatFunc2}, {0x40, 0, 0, &MatFunc1}, {0x08, 1, 0, &MatFunc2},
      {0x04, 1, 0, &MatFunc3}, {0x0C, 1, 0, nullptr},   {0x44, 1, 0, &MatFunc4},
      {0x4C, 1, 0, &MatFunc5}, {0x04, 0, 0, &MatFunc6}, {0x0C, 0, 0, nullptr},
      {0x44, 0, 0, &MatFunc4}, {0x4C, 0, 0, &MatFunc5}, {0x0C, 1, 1, &MatFunc2},
      {0x4C, 0, 1, &MatFunc1}, {0x84, 1, 0, &MatFunc3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags << " lights " << c.lights << " ambient " << c.ambient);
    EXPECT_EQ(c.function, _zwDlObjectRenderSetup(c.flags, c.lights, c.ambient, 0));
  }
}

}  // namespace
}  // namespace drivertest
