// Meshes reaching the camera's draw list: an atomic queued with its
// geometry's layer and key (the clump stamped with the frame counter), or
// in the sorted-alpha layer by depth for a translucent clump, draws as the
// direct call does once the list executes; a hidden atomic queues nothing;
// without a draw list the atomic draws at once. The layer and key choice of
// the shader set-up by geometry flags and skin. UV animations advanced by
// the mesh; an image mesh's clump outliving the mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "console/gx.h"
#include "console/host.h"
#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/core/skin.h"
#include "engine/core/anim_toolkit.h"
#include "engine/core/resources.h"
#include "engine/core/uv_anim.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/graphics/framework_plugins.h"
#include "engine/core/hanim.h"
#include "framework/core/graphics/material_pipeline.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/graphics/mesh_image_format.h"
#include "framework/core/graphics/mesh_image_loader.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/shader.h"
#include "mesh_fixture.h"
#include "writers/model/mesh_image_model.h"

namespace drivertest {
namespace {

using namespace TULM;
using namespace TULM::Framework;

constexpr std::uint32_t kW = 160, kH = 120;

constexpr char kQuad[] =
    "flags prelit\n"
    "texture \"t\" 8 255 200 0 0 80 255\n"
    "material \"m\" 255 255 255 255 texture \"t\"\n"
    "vertex -1 -1 0 colour 255 255 255 255 uv 0 0\nvertex 1 -1 0 colour 255 255 255 255 uv 1 0\n"
    "vertex -1 1 0 colour 255 255 255 255 uv 0 1\nvertex 1 1 0 colour 200 255 255 255 uv 1 1\n"
    "mesh \"m\" 0 2 1\nmesh \"m\" 1 2 3\n";

constexpr char kSkinnedQuad[] =
    "flags prelit\n"
    "material \"m\" 255 255 255 255\n"
    "bone 0 0 0\n"
    "vertex -1 -1 0 bones 0 1\nvertex 1 -1 0 bones 0 1\nvertex -1 1 0 bones 0 1\nvertex 1 1 0 bones 0 1\n"
    "mesh \"m\" 0 2 1\nmesh \"m\" 1 2 3\n";

class MeshRender : public MeshTest {
 protected:
  std::uint32_t ArenaSize() const override { return 4u << 20; }
  void AttachPlugins() override { ASSERT_TRUE(PXD::StartUp::AttachFrameworkPlugins()); }
  void SetUp() override {
    MeshTest::SetUp();
    CreateCamera(kW, kH, 5.0f);
    list_ = ZpShaderCreateDisplayList();
    ASSERT_NE(nullptr, list_);
    ASSERT_TRUE(ZpDisplayListSetCameraDisplayList(camera_, list_));
  }
  void TearDown() override {
    for (ZpClump* c : clumps_) ZpClumpDestroy(c);
    ZpDisplayListSetCameraDisplayList(camera_, nullptr);
    ZpDisplayListDestroy(list_);
    DestroyCamera();
    MeshTest::TearDown();
  }

  // A clump of one atomic of the model's geometry, at the origin.
  ZpAtomic* Atomic(const char* description) {
    writers::ModelObjects& model = Build(description);
    ZpClump* clump = ZpClumpCreate();
    ZwFrame* frame = ZwFrameCreate();
    ZwFrameSetIdentity(frame);
    ZpClumpSetFrame(clump, frame);
    ZpAtomic* atomic = ZpAtomicCreate();
    ZpAtomicSetFrame(atomic, frame);
    ZpAtomicSetGeometry(atomic, model.geometry, 0);
    _zpClumpAddAtomic(clump, atomic);
    clumps_.push_back(clump);
    return atomic;
  }
  unsigned int Queued(unsigned int layer) const { return list_->m_pLayers[layer].m_SortedElements.Size(); }
  unsigned int QueuedAll() const {
    unsigned int n = 0;
    for (unsigned int l = 0; l < list_->m_NumLayers; ++l) n += Queued(l);
    return n;
  }
  template <typename Draw>
  std::vector<std::uint8_t> Frame(Draw draw) {
    ZwRGBA background{24, 32, 72, 255};
    ZwCameraClear(camera_, &background, zwCAMERACLEARIMAGE | zwCAMERACLEARZ);
    ZwCameraBeginUpdate(camera_);
    _zwDlSetRenderState(zwDlRSCULLMODE, reinterpret_cast<void*>(std::uintptr_t{1}));  // both windings
    draw();
    ZwCameraEndUpdate(camera_);
    GXDrawDone();
    std::vector<std::uint8_t> rgb(kW * kH * 3);
    console::host::GXReadEfbRgb(0, 0, kW, kH, rgb.data());
    return rgb;
  }

  ZpDisplayList* list_ = nullptr;
  std::vector<ZpClump*> clumps_;
};

TEST_F(MeshRender, AQueuedAtomicDrawsAsTheDirectCallOnceTheListExecutes) {
  ZpAtomic* atomic = Atomic(kQuad);
  MeshPluginGeometryData* geometry = MeshPlugin_GetGeometryData(atomic);
  MeshPluginClumpData* clump = MeshPlugin_GetClumpData(ZpAtomicGetClump(atomic));
  ASSERT_NE(nullptr, geometry);
  ASSERT_NE(nullptr, clump);
  geometry->uiPriority = 0x345;
  Mesh::s_FrameCounter = 41;
  const std::vector<std::uint8_t> queued = Frame([&] {
    Mesh::AtomicCallbackRender(atomic);
    ASSERT_EQ(1u, Queued(1));
    EXPECT_EQ(1u, QueuedAll());
    const ZpDisplayListElement* e = list_->m_pLayers[1].m_SortedElements[0];
    EXPECT_EQ(0x345u, e->m_Priority);
    EXPECT_EQ(atomic, e->m_pUserData);
    EXPECT_EQ(&AtomicCallbackExecute, e->m_pCallBackExecute);
    EXPECT_EQ(41, clump->uiRenderFrame);
    ZpDisplayListExecute(list_);
    ZpDisplayListClear(list_);
  });
  const std::vector<std::uint8_t> direct = Frame([&] { EXPECT_TRUE(Mesh::AtomicCallbackExecuteDirect(atomic)); });
  const std::vector<std::uint8_t> empty = Frame([] {});
  EXPECT_NE(empty, direct) << "the quad is in view";
  EXPECT_EQ(direct, queued);

  // Hidden: nothing queued, the clump not stamped.
  geometry->uiFlags |= MESHGEOM_HIDDEN;
  Mesh::s_FrameCounter = 42;
  EXPECT_EQ(empty, Frame([&] {
              Mesh::AtomicCallbackRender(atomic);
              EXPECT_EQ(0u, QueuedAll());
            }));
  EXPECT_EQ(41, clump->uiRenderFrame);
  geometry->uiFlags &= static_cast<std::uint16_t>(~MESHGEOM_HIDDEN);

  // A translucent clump goes to the sorted-alpha layer, keyed by depth.
  clump->uiFlags |= MESHCLUMP_TRANSLUCENT;
  Frame([&] {
    EXPECT_FLOAT_EQ(5.0f, GetCameraZ(atomic, camera_));
    Mesh::AtomicCallbackRender(atomic);
    ASSERT_EQ(1u, Queued(9));
    EXPECT_EQ(GetSortedAlphaKey(GetCameraZ(atomic, camera_), 0), list_->m_pLayers[9].m_SortedElements[0]->m_Priority);
    ZpDisplayListClear(list_);
  });
  clump->uiFlags &= static_cast<std::uint8_t>(~MESHCLUMP_TRANSLUCENT);

  // Without a draw list the atomic draws at once.
  ZpDisplayListSetCameraDisplayList(camera_, nullptr);
  EXPECT_EQ(direct, Frame([&] { Mesh::AtomicCallbackRender(atomic); }));
  ZpDisplayListSetCameraDisplayList(camera_, list_);
  EXPECT_EQ(0u, QueuedAll());
}

TEST_F(MeshRender, LayerAndKeyFollowTheFlagsAndTheSkin) {
  ZpAtomic* plain = Atomic(kQuad);
  ZpAtomic* skinned = Atomic(kSkinnedQuad);
  ASSERT_NE(nullptr, ZpSkinGeometryGetSkin(skinned->geometry));
  const std::uint32_t id = 0xAB123456;
  const struct {
    bool skin;
    std::uint16_t flags;
    std::uint8_t layer;
    bool waterKey;
    std::uint32_t key;
  } rows[] = {
      {false, 0, 1, false, 0x123456},
      {true, 0, 5, false, 0x10123456},
      {false, MESHGEOM_OVERLAY, 2, false, 0x77},
      {true, MESHGEOM_OVERLAY, 7, false, 0x77},
      {false, MESHGEOM_SORTED_ALPHA | MESHGEOM_OVERLAY, 9, false, 0x77},
      {true, MESHGEOM_WATER | MESHGEOM_SORTED_ALPHA, 6, true, 0},
      {false, MESHGEOM_WATER | MESHGEOM_OVERLAY, 6, true, 0},
  };
  for (const auto& r : rows) {
    ZpAtomic* atomic = r.skin ? skinned : plain;
    MeshPluginGeometryData* g = MeshPlugin_GetGeometryData(atomic);
    g->uiFlags = r.flags;
    g->uiLayer = 1;
    g->uiPriority = 0x77;
    ZpShaderSetDisplayListLayer(atomic, id);
    EXPECT_EQ(r.layer, g->uiLayer) << r.flags << " skinned " << r.skin;
    const std::uint32_t key = r.waterKey ? (0x77u << 24) | (ZpShaderGetShaderHash(atomic) >> 8) : r.key;
    EXPECT_EQ(key, g->uiPriority) << r.flags << " skinned " << r.skin;
  }
}


// Image meshes bound to no clump: the list keeps at most eight, in order.
TEST_F(MeshRender, TheUpdateListHoldsEightAndKeepsTheOrderOfTheRest) {
  ASSERT_EQ(0u, g_MeshUpdateList.m_size);
  auto* dict = reinterpret_cast<ZtDict*>(std::uintptr_t{16});  // only its presence counts
  std::vector<std::unique_ptr<Mesh>> meshes;
  for (int k = 0; k < 9; ++k) {
    meshes.push_back(std::make_unique<Mesh>());
    meshes.back()->BindImage(nullptr, dict, nullptr);
    EXPECT_NE(0u, meshes.back()->m_Flags & Mesh::kFlagUVAnimated);
    EXPECT_NE(0u, meshes.back()->m_Flags & Mesh::kFlagFromImage);
  }
  EXPECT_EQ(8u, g_MeshUpdateList.m_size);
  EXPECT_EQ(-1, g_MeshUpdateList.Find(meshes[8].get())) << "a ninth UV-animated mesh is not advanced";
  meshes[2]->EnableManualUpdate();
  EXPECT_NE(0u, meshes[2]->m_Flags & Mesh::kFlagManualUpdate);
  meshes[5].reset();
  ASSERT_EQ(6u, g_MeshUpdateList.m_size);
  const int order[] = {0, 1, 3, 4, 6, 7};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(meshes[order[k]].get(), g_MeshUpdateList.m_arr[k]);
  Mesh::UpdateAllMeshes(0.5f);  // no clumps: nothing to advance
  Mesh plain;
  plain.BindImage(nullptr, nullptr, nullptr);
  EXPECT_EQ(Mesh::kFlagFromImage, plain.m_Flags) << "no dictionary, no UV animation";
  EXPECT_EQ(-1, g_MeshUpdateList.Find(&plain));
  meshes.clear();
  EXPECT_EQ(0u, g_MeshUpdateList.m_size);
}

// Counts the destroy notifications of the test's instanced data.
int g_notified = 0;
void CountNotify(ZwResEntry*) { ++g_notified; }

TEST_F(MeshRender, AnImageMeshNotifiesItsAtomicsAndLeavesTheClump) {
  ZpAtomic* atomic = Atomic(kSkinnedQuad);
  ZpClump* clump = ZpAtomicGetClump(atomic);
  ZwResEntry entry{};
  entry.destroyNotify = &CountNotify;
  ZwResEntry* kept = atomic->geometry->repEntry;
  atomic->geometry->repEntry = &entry;
  g_notified = 0;
  {
    Mesh mesh;
    mesh.BindImage(clump, nullptr, nullptr);
    EXPECT_NE(0, MeshPlugin_GetClumpData(clump)->uiFlags & MESHCLUMP_IN_IMAGE);
    EXPECT_TRUE(Mesh::ClumpDestroy(clump)) << "an image clump is only notified";
    EXPECT_EQ(1, g_notified);
    EXPECT_EQ(nullptr, entry.destroyNotify) << "the notification runs once";
    entry.destroyNotify = &CountNotify;
  }
  EXPECT_EQ(2, g_notified) << "the mesh's end notifies the atomics";
  EXPECT_EQ(1, ZpClumpGetNumAtomics(clump)) << "the clump stays";
  atomic->geometry->repEntry = kept;
}

// One parametrised animation of one node: a quarter turn at t = 0 growing to
// a half turn at t = 1, driving UV matrix 0.
TEST_F(MeshRender, UVAnimationsTurnTheTextureAboutItsCentreBothWays) {
  ZpAtomic* atomic = Atomic(kQuad);
  ZpMaterial* material = atomic->geometry->matList.materials[0];
  ZpUVAnimMaterialExtension* ext = _zpUVAnimMaterialExtension(material);
  ASSERT_NE(nullptr, ext);
  const std::uint32_t channels[1] = {0};
  ZtAnimAnimation* animation = ZpUVAnimCreate("turn", 1, 2, channels, zpUVANIMPARAM, 1.0f);
  ASSERT_NE(nullptr, animation);
  auto* frames = static_cast<ZpUVAnimKeyFrame*>(animation->pFrames);
  frames[0] = {nullptr, 0.0f, {}};
  frames[0].data.param = {3.14159265f / 2, 1, 1, 0, 0, 0};
  frames[1] = {&frames[0], 1.0f, {}};
  frames[1].data.param = {3.14159265f, 1, 1, 0, 0, 0};
  ZtAnimInterpolator* interp = ZtAnimInterpolatorCreate(1, animation->interpInfo->interpKeyFrameSize);
  ASSERT_NE(nullptr, interp);
  ASSERT_NE(0, ZtAnimInterpolatorSetCurrentAnim(interp, animation));
  ext->interp[0] = interp;
  ASSERT_TRUE(_zpMaterialUVAnimMakeUVMatricesConsistent(material));

  Mesh mesh;  // not from an image: the test owns the clump
  mesh.m_Clump = ZpAtomicGetClump(atomic);
  mesh.m_Flags = Mesh::kFlagUVAnimated;
  auto map = [&](float u, float v) {
    const ZwMatrix* m = ext->uv[0];
    return ZwV2d{u * m->right.x + v * m->up.x + m->pos.x, u * m->right.y + v * m->up.y + m->pos.y};
  };
  mesh.Update(0.0f);
  ASSERT_NE(nullptr, ext->uv[0]);
  ZwV2d p = map(0.5f, 0.5f);
  EXPECT_NEAR(0.5f, p.x, 1e-5f) << "the centre stays";
  EXPECT_NEAR(0.5f, p.y, 1e-5f);
  p = map(1.0f, 0.5f);
  EXPECT_NEAR(0.5f, p.x, 1e-5f) << "a quarter turn about (0.5, 0.5)";
  EXPECT_NEAR(1.0f, std::fabs(p.y - 0.5f) + 0.5f, 1e-5f);
  const float quarter = p.y;
  mesh.Update(1.0f);
  p = map(1.0f, 0.5f);
  EXPECT_NEAR(0.0f, p.x, 1e-5f) << "a half turn at t = 1";
  EXPECT_NEAR(0.5f, p.y, 1e-5f);
  mesh.Update(-1.0f);
  p = map(1.0f, 0.5f);
  EXPECT_NEAR(0.5f, p.x, 1e-5f) << "a negative step runs back";
  EXPECT_NEAR(quarter, p.y, 1e-5f);
  mesh.m_Clump = nullptr;
}

// A skinned character from its image: a bar on two bone frames, its lower
// half on the root bone and its upper half on the top bone, the middle row
// on the root (the chip skins it) or shared half and half (the processor
// does), textured as the skinned dispatch draws textured meshes only (the
// chip's body with normals, the processor's without). Posed
// by its hierarchy's matrices, the top bone moved 1.5 along x, it draws
// exactly as the rigid bar of the moved vertices.
TEST_F(MeshRender, ASkinnedCharacterFromItsImageFollowsItsPose) {
  const std::string look = "texture \"bar\" 8 255 200 0 0 80 255\nmaterial \"m\" 255 255 255 255 texture \"bar\"\n";
  const std::string skeleton =
      "frame \"root\" 0 0 0\nframe \"top\" 0 1 0 parent \"root\"\nbone 0 0 0\nbone 0 1 0\n"
      "mesh \"m\" 0 2 1 1 2 3 2 4 3 3 4 5\n";
  const auto vertex = [](float x, float y, float shift, const char* bones) {
    return "vertex " + std::to_string(x + shift) + " " + std::to_string(y) + " 0 normal 0 0 -1 colour 255 255 255 255 uv " +
           std::to_string(x + 0.25f) + " " + std::to_string((y + 1) / 2) +
           (bones != nullptr ? std::string(" bones ") + bones : std::string()) + "\n";
  };
  const struct {
    const char* what;
    const char* flags;
    const char* middle;   // the middle row's bones
    float middleShift;    // where the pose takes the middle row
  } cases[] = {{"chip", "flags prelit normals\n", "0 1", 0.0f}, {"processor", "flags prelit\n", "0 0.5 1 0.5", 0.75f}};
  ASSERT_NE(nullptr, gspShaderPipeline_SkinGeneric) << "the framework's plug-ins open the skinned dispatch";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string skinned = c.flags + look + skeleton, rigid = c.flags + look + "mesh \"m\" 0 2 1 1 2 3 2 4 3 3 4 5\n";
    const float xs[] = {-0.25f, 0.25f};
    for (float x : xs) skinned += vertex(x, -1, 0, "0 1"), rigid += vertex(x, -1, 0, nullptr);
    for (float x : xs) skinned += vertex(x, 0, 0, c.middle), rigid += vertex(x, 0, c.middleShift, nullptr);
    for (float x : xs) skinned += vertex(x, 1, 0, "1 1"), rigid += vertex(x, 1, 1.5f, nullptr);
    std::vector<std::uint8_t> image;
    std::string error;
    ASSERT_TRUE(writers::WriteModelMeshImage(Build(skinned), &image, &error)) << error;
    // The chip reads the display lists where they lie, from 32-byte
    // addresses: wherever the image's body lands, the loader draws it there.
    for (const std::uintptr_t bodyAt : {0u, 4u, 16u, 28u}) {
      SCOPED_TRACE("body at " + std::to_string(bodyAt) + " past 32 bytes");
      std::vector<std::uint8_t> room(image.size() + 64);
      const std::uintptr_t body =
          reinterpret_cast<std::uintptr_t>(room.data()) + TULM::MeshImage::kHeaderBytes;
      std::uint8_t* placed = room.data() + (32 + bodyAt - body % 32) % 32;
      std::memcpy(placed, image.data(), image.size());
      MeshImageObjects loaded;
      ASSERT_TRUE(LoadMeshImage(placed, image.size(), nullptr, nullptr, &loaded, &error)) << error;
      EXPECT_EQ(bodyAt == 0, loaded.image == placed) << "an image on 32 bytes is used in place";
      EXPECT_EQ(bodyAt == 0, loaded.placement == nullptr);
      EXPECT_EQ(0u, (reinterpret_cast<std::uintptr_t>(loaded.image) + TULM::MeshImage::kHeaderBytes) % 32);
      ZpAtomic* atomic = nullptr;
      ZpClumpForAllAtomics(
          loaded.clump, [](ZpAtomic* x, void* out) { return *static_cast<ZpAtomic**>(out) = x; }, &atomic);
      ASSERT_NE(nullptr, atomic);
      ZpHAnimHierarchy* h = ZpHAnimFrameGetHierarchy(ZpClumpGetFrame(loaded.clump)->child);
      ASSERT_NE(nullptr, h);
      ASSERT_EQ(2, h->numNodes);
      ASSERT_NE(nullptr, h->pMatrixArray);
      ZpSkinAtomicSetHAnimHierarchy(atomic, h);
      ZpShaderSetupAtomic(atomic);
      EXPECT_EQ(gspShaderPipeline_SkinGeneric, ZpAtomicGetPipeline(atomic));
      // As an animated object drives it: its own matrices, in the atomic's space.
      constexpr std::int32_t kLocalSpaceMatrices = 0x4000;
      h->flags = (h->flags | kLocalSpaceMatrices) & ~zpHANIMHIERARCHYNOMATRICES;
      for (ZwMatrix& m : std::span(h->pMatrixArray, 2)) _zwMatrixSetIdentity(&m);
      h->pMatrixArray[1].pos = {0, 1, 0};
      ZpAtomic* bar = ZpShaderSetupAtomic(Atomic(rigid.c_str()));
      const std::vector<std::uint8_t> expected =
          Frame([&] { EXPECT_TRUE(Mesh::AtomicCallbackExecuteDirect(bar)); });
      const std::vector<std::uint8_t> bind =
          Frame([&] { EXPECT_TRUE(Mesh::AtomicCallbackExecuteDirect(atomic)); });
      h->pMatrixArray[1].pos = {1.5f, 1, 0};
      const std::vector<std::uint8_t> posed =
          Frame([&] { EXPECT_TRUE(Mesh::AtomicCallbackExecuteDirect(atomic)); });
      EXPECT_TRUE(bind != Frame([] {})) << "the bar is drawn";
      EXPECT_TRUE(bind != posed) << "the pose moves the bar";
      EXPECT_TRUE(expected == posed) << "the posed bar is where the rigid one is";
      UnloadMeshImage(&loaded);
    }
  }
}

}  // namespace
}  // namespace drivertest
