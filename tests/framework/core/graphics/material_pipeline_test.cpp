// The material pipelines on the chip: atomics queued on their camera's draw
// list by layer and key and drawn by the material dispatch through the
// default and multipass set-ups, against reviewed pictures in golden/
// (UPDATE_GOLDENS=1 rewrites them) and pixels that can be stated; the
// multipass stage lists; the dispatch's edge cases (hidden parts, the
// caller's own alpha test, the sun for global-lit objects without lights).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/gx.h"
#include "console/gx_fixture.h"
#include "console/host.h"
#include "console/vi.h"
#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "engine/core/gx_texture_input.h"
#include "engine/core/light.h"
#include "engine/core/material.h"
#include "engine/core/material_effects.h"
#include "engine/core/matrix.h"
#include "engine/core/pipeline.h"
#include "engine/core/raster.h"
#include "engine/core/skin.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/graphics/framework_plugins.h"
#include "framework/core/graphics/light_scatter.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/lighting_manager.h"
#include "framework/core/graphics/material_pipeline.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/graphics/shader_overrides.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/shader_setups.h"
#include "framework/core/graphics/tulm_material.h"
#include "framework/core/graphics/zone_mesh.h"
#include "framework/core/graphics/zone_world.h"
#include "framework/modules/lights/lightmap_plugin.h"
#include "writers/attribute_packet_writer.h"
#include "writers/display_setup.h"
#include "writers/model/model_builder.h"

namespace {

using namespace TULM;
using namespace TULM::Framework;

constexpr std::uint32_t kW = 160, kH = 120;

void* Malloc(std::size_t size, unsigned) { return std::malloc(size); }
void Free(void* p) { std::free(p); }
void* Realloc(void* p, std::size_t size, unsigned) { return std::realloc(p, size); }
void* Calloc(std::size_t count, std::size_t size, unsigned) { return std::calloc(count, size); }
void* MallocAligned(std::size_t size, std::size_t alignment) {
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void FreeAligned(void* p, std::size_t, std::size_t) { std::free(p); }

void* Value(std::uint32_t v) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v)); }

class TestZoneWorld : public Modules::ZoneWorld {};

int g_cleanups = 0;
void CountCleanup(ZpMaterial*, std::uint32_t, ZpAtomic*) { ++g_cleanups; }

// One drawable thing: a clump of one atomic over a built geometry.
struct Thing {
  writers::ModelObjects model;
  ZpClump* clump = nullptr;
  ZpAtomic* atomic = nullptr;
  ZwFrame* frame = nullptr;
  ZpMaterial* Material(std::size_t i = 0) { return model.materials[i]; }
  ZpTULMMaterialData* Data(std::size_t i = 0) { return ZpTULMMaterialGetData(model.materials[i]); }
  MeshPluginClumpData* ClumpData() { return MeshPlugin_GetClumpData(clump); }
};

class MaterialPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    VIInit();
    ZwGameCubeRegisterDriver();
    ZwMemoryFunctions memory{};
    memory.zwmalloc = &Malloc;
    memory.zwfree = &Free;
    memory.zwrealloc = &Realloc;
    memory.zwcalloc = &Calloc;
    memory.zwmallocaligned = &MallocAligned;
    memory.zwfreealigned = &FreeAligned;
    ASSERT_EQ(1, ZwEngineInit(&memory, 0, 4u << 20));
    ASSERT_TRUE(PXD::StartUp::AttachFrameworkPlugins());
    ASSERT_TRUE(quillmoor::tools::OpenEngineOnDisplay(mode_, record_, zwDlPIXELFMTRGB8Z24));
    ASSERT_EQ(1, ZwEngineStart());
    ASSERT_NE(nullptr, gspShaderPipeline_Material);
    camera_ = ZwCameraCreate();
    raster_ = ZwRasterCreate(kW, kH, 0, zwDlRASTERTYPECAMERA);
    cameraFrame_ = ZwFrameCreate();
    ZwMatrix m;
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = {0, 0, -10};
    ZwFrameTransform(cameraFrame_, &m, zwCOMBINEREPLACE);
    ZwCameraSetRaster(camera_, raster_);
    ZwCameraSetFrame(camera_, cameraFrame_);
    const ZwV2d window{0.5f, 0.375f};
    ZwCameraSetViewWindow(camera_, &window);
    ZwCameraSetNearClipPlane(camera_, 0.1f);
    ZwCameraSetFarClipPlane(camera_, 100.0f);
    list_ = ZpShaderCreateDisplayList();
    ASSERT_NE(nullptr, list_);
    ASSERT_TRUE(ZpDisplayListSetCameraDisplayList(camera_, list_));
    context_ = std::make_unique<LightingContext>(0);
    context_->m_ambient = ZwRGBAReal{0.35f, 0.35f, 0.35f, 1.0f};
    sun_ = ZpLightCreate(zpLIGHTDIRECTIONAL);
    sunFrame_ = ZwFrameCreate();
    ZwMatrix s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.right = {1, 0, 0};
    s.up = {0, 1, 0};
    s.at = {0, 0, 1};
    ZwFrameTransform(sunFrame_, &s, zwCOMBINEREPLACE);
    ZpLightSetFrame(sun_, sunFrame_);
    const ZwRGBAReal white{0.65f, 0.65f, 0.6f, 1.0f};
    ZpLightSetColor(sun_, &white);
    context_->m_LightCount = 1;
    context_->m_lights[0].attenRgb = white;
    context_->m_lights[0].falloff = 1.0f;
    context_->m_lights[0].pLight = sun_;
  }

  void TearDown() override {
    for (Thing* t : things_) {
      ZpClumpDestroy(t->clump);
      t->model.Destroy();
      delete t;
    }
    for (ZwTexture* t : textures_) ZwTextureDestroy(t);
    context_.reset();
    if (sun_ != nullptr) {
      ZpLightSetFrame(sun_, nullptr);
      ZpLightDestroy(sun_);
      ZwFrameDestroy(sunFrame_);
    }
    if (list_ != nullptr) {
      ZpDisplayListSetCameraDisplayList(camera_, nullptr);
      ZpDisplayListDestroy(list_);
    }
    if (camera_ != nullptr) {
      ZwCameraSetFrame(camera_, nullptr);
      ZwFrameDestroy(cameraFrame_);
      ZwCameraDestroy(camera_);
      ZwRasterDestroy(raster_);
    }
    gMaterialPipelineHooks = MaterialPipelineHooks{};
    ShaderOverrides::flags = 0;
    gpMaterialRenderCleanupFunc = nullptr;
    if (ZwEngineInstance->status == zwENGINESTATUSSTARTED) ZwEngineStop();
    if (ZwEngineInstance->status == zwENGINESTATUSOPENED) ZwEngineClose();
    if (ZwEngineInstance->status == zwENGINESTATUSINITED) ZwEngineTerm();
    ZwRegisterDeviceDriver(nullptr);
    console::host::StopVideo();
    console::host::SetClockMode(console::host::ClockMode::Real);
  }

  // An RGBA8 texture of `size` texels from `texel(x, y)`.
  ZwTexture* Texture(std::uint32_t size, const std::function<ZwRGBA(std::uint32_t, std::uint32_t)>& texel) {
    ZwRaster* raster = ZwRasterCreate(static_cast<std::int32_t>(size), static_cast<std::int32_t>(size), 32,
                                      4 | (0x05 << 8));
    std::uint8_t* pixels = ZwRasterLock(raster, 0, 1);
    for (std::uint32_t y = 0; y < size; ++y)
      for (std::uint32_t x = 0; x < size; ++x) {
        // The lock's layout: alpha, red, green, blue.
        const ZwRGBA c = texel(x, y);
        std::uint8_t* p = pixels + (y * size + x) * 4;
        p[0] = c.alpha;
        p[1] = c.red;
        p[2] = c.green;
        p[3] = c.blue;
      }
    ZwRasterUnlock(raster);
    ZwTexture* texture = ZwTextureCreate(raster);
    textures_.push_back(texture);
    return texture;
  }
  // Orange and blue checks whose alpha falls from left to right.
  ZwTexture* FadingChecker() {
    return Texture(16, [](std::uint32_t x, std::uint32_t y) {
      const bool odd = ((x / 4) ^ (y / 4)) & 1;
      return ZwRGBA{static_cast<std::uint8_t>(odd ? 240 : 40), static_cast<std::uint8_t>(odd ? 160 : 90),
                    static_cast<std::uint8_t>(odd ? 40 : 230), static_cast<std::uint8_t>(255 - 17 * x)};
    });
  }
  ZwTexture* Flat(ZwRGBA c) {
    return Texture(4, [c](std::uint32_t, std::uint32_t) { return c; });
  }

  // A quad at (x, y) of half size h facing the camera, depth z; `back`
  // winds it away from the camera; materials get no shader. The camera sees
  // the world's x axis running right to left: scene x is its negative, so
  // that scenes read left to right.
  Thing* Quad(float x, float y, float h, float z = 0.0f, bool back = false, ZwRGBA colour = {255, 255, 255, 255},
              float ambient = 1.0f) {
    writers::ModelDesc d;
    d.flags = zpGEOMETRYNORMALS | 0x20 | 0x40;  // normals, lit, modulated by the material colour
    d.uvSets = 1;
    writers::ModelMaterial m;
    m.name = "m";
    m.colour = {colour.red, colour.green, colour.blue, colour.alpha};
    m.ambient = ambient;
    d.materials.push_back(m);
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (const auto& c : corners) {
      writers::ModelVertex v;
      v.position = {-(x + h * c[0]), y + h * c[1], z};
      v.normal = {0, 0, -1};
      v.uv[0] = {(c[0] + 1) / 2, (1 - c[1]) / 2};
      d.vertices.push_back(v);
    }
    writers::ModelMesh mesh;
    mesh.material = "m";
    mesh.indices = back ? std::vector<std::uint16_t>{0, 1, 2, 2, 1, 3} : std::vector<std::uint16_t>{0, 2, 1, 1, 2, 3};
    d.meshes.push_back(mesh);
    return Build(d);
  }

  Thing* Build(const writers::ModelDesc& d) {
    auto* t = new Thing;
    std::string error;
    EXPECT_TRUE(writers::BuildModel(d, &t->model, &error)) << error;
    t->clump = ZpClumpCreate();
    t->frame = ZwFrameCreate();
    ZpClumpSetFrame(t->clump, t->frame);
    t->atomic = ZpAtomicCreate();
    ZpAtomicSetFrame(t->atomic, t->frame);
    ZpAtomicSetGeometry(t->atomic, t->model.geometry, 0);
    ZpAtomicSetFlags(t->atomic, zpATOMICRENDER);
    _zpClumpAddAtomic(t->clump, t->atomic);
    ZpShaderSetupAtomic(t->atomic);
    TULMAtomicPlugin_GetData(t->atomic)->pLightingContext = context_.get();
    // Opaque atomics draw in the order they were made.
    MeshPlugin_GetGeometryData(t->atomic)->uiPriority = static_cast<std::uint32_t>(things_.size());
    things_.push_back(t);
    return t;
  }

  static ShaderDefault* Default(Thing* t, ZwTexture* texture, std::uint8_t blend = 0, std::size_t material = 0) {
    auto* s = static_cast<ShaderDefault*>(ZpShaderCreate(kShaderKindDefault));
    s->m_uiBlendMode = blend;
    s->m_texture.texture = texture;
    ZpShaderDestroy(t->Data(material)->opShader);
    t->Data(material)->opShader = s;
    return s;
  }
  static ShaderMultipass* Multipass(Thing* t, int passes) {
    auto* s = static_cast<ShaderMultipass*>(ZpShaderCreate(kShaderKindMultipass));
    s->SetNumberOfPasses(static_cast<std::uint32_t>(passes));
    ZpShaderDestroy(t->Data()->opShader);
    t->Data()->opShader = s;
    return s;
  }

  // A backdrop of sixteen dark and light bars behind everything, opaque.
  void Backdrop() {
    Thing* b = Quad(0, 0, 6, 2);
    Default(b, Texture(16, [](std::uint32_t x, std::uint32_t) {
              return (x & 1) != 0 ? ZwRGBA{220, 220, 220, 255} : ZwRGBA{60, 70, 80, 255};
            }), 3);
    b->Data()->uiCullingMode = 0;
  }

  // Queues every thing on the camera's list and executes it.
  void Draw() {
    ZwRGBA background{24, 32, 72, 255};
    ZwCameraClear(camera_, &background, zwCAMERACLEARIMAGE | zwCAMERACLEARZ);
    ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera_));
    for (Thing* t : things_) ZpClumpRender(t->clump);
    ZpDisplayListSortLayers(list_, 0, kZpShaderDisplayListLayers - 1);
    ZpDisplayListExecute(list_);
    ZpDisplayListClear(list_);
    ZwCameraEndUpdate(camera_);
    GXDrawDone();
  }

  static void Golden(const char* name) {
    gxtest::ExpectGolden(name, kW, kH, std::filesystem::path(QUILLMOOR_SOURCE_DIR) / "tests/framework/core/graphics/golden");
  }
  // The pixel at scene position (x, y) in the picture.
  static GXColor At(float x, float y) {
    const auto px = static_cast<std::uint32_t>(kW / 2 + x * kW / 10.0f);
    const auto py = static_cast<std::uint32_t>(kH / 2 - y * kH / 7.5f);
    return console::host::GXPeekEfbColor(px, py);
  }

  GXRenderModeObj mode_{};
  ZwDlDeviceOpenRecord record_{};
  ZwCamera* camera_ = nullptr;
  ZwRaster* raster_ = nullptr;
  ZwFrame* cameraFrame_ = nullptr;
  ZpDisplayList* list_ = nullptr;
  std::unique_ptr<LightingContext> context_;
  ZpLight* sun_ = nullptr;
  ZwFrame* sunFrame_ = nullptr;
  std::vector<Thing*> things_;
  std::vector<ZwTexture*> textures_;
};

// Blend modes 0 (blend), 1 (additive), 2 (multiplicative), 3 (opaque) and
// 4 (unlit) of one translucent checker over the bars.
TEST_F(MaterialPipelineTest, DefaultBlendModes) {
  Backdrop();
  ZwTexture* checker = FadingChecker();
  for (int mode = 0; mode < 5; ++mode) Default(Quad(-4.0f + 2.0f * mode, 0, 0.8f), checker, static_cast<std::uint8_t>(mode));
  Draw();
  Golden("material_default_blends");
}

// An engine colour as the constant; a tint slot taking the clump's tint; a
// clump alpha override (three stages and source-alpha blending whatever the
// blend mode); tint with the override; the atomic's doubled lighting.
TEST_F(MaterialPipelineTest, TintsAndClumpAlphaOverride) {
  Backdrop();
  ZwTexture* grey = Texture(16, [](std::uint32_t x, std::uint32_t y) {
    const auto v = static_cast<std::uint8_t>(((x / 4) ^ (y / 4)) & 1 ? 230 : 120);
    return ZwRGBA{v, v, v, 255};
  });
  Default(Quad(-4, 1.6f, 0.8f, 0, false, {255, 80, 80, 255}), grey);
  Thing* tinted = Quad(-2, 1.6f, 0.8f);
  Default(tinted, grey);
  tinted->Data()->uiFlags = 1 << 6;
  MeshPlugin_SetClumpTintColor(*tinted->ClumpData(), ZwRGBA{60, 200, 90, 255}, 0);
  Thing* faded = Quad(0, 1.6f, 0.8f);
  Default(faded, grey, 3);
  faded->ClumpData()->uiFlags |= MESHCLUMP_TRANSLUCENT;
  faded->ClumpData()->uiAlpha = 110;
  Thing* both = Quad(2, 1.6f, 0.8f);
  Default(both, grey, 1);
  both->Data()->uiFlags = 2 << 6;
  MeshPlugin_SetClumpTintColor(*both->ClumpData(), ZwRGBA{80, 120, 255, 255}, 1);
  both->ClumpData()->uiFlags |= MESHCLUMP_TRANSLUCENT;
  both->ClumpData()->uiAlpha = 170;
  Thing* doubled = Quad(4, 1.6f, 0.8f);
  Default(doubled, grey);
  *ZpLtMap2AtomicFlags(doubled->atomic) = LTMAP2_ATOMIC_DOUBLE_LIGHTING;
  // The same five untextured.
  Default(Quad(-4, -1.6f, 0.8f, 0, false, {255, 80, 80, 255}), nullptr);
  Thing* plain = Quad(-2, -1.6f, 0.8f);
  Default(plain, nullptr);
  Thing* fadedPlain = Quad(0, -1.6f, 0.8f);
  Default(fadedPlain, nullptr, 3);
  fadedPlain->ClumpData()->uiFlags |= MESHCLUMP_TRANSLUCENT;
  fadedPlain->ClumpData()->uiAlpha = 110;
  Default(Quad(2, -1.6f, 0.8f), nullptr, 4);
  Thing* doubledPlain = Quad(4, -1.6f, 0.8f);
  Default(doubledPlain, nullptr);
  *ZpLtMap2AtomicFlags(doubledPlain->atomic) = LTMAP2_ATOMIC_DOUBLE_LIGHTING;
  Draw();
  Golden("material_tints");
  // The translucent clumps went to the sorted-alpha layer and still drew.
  EXPECT_EQ(faded->ClumpData()->uiRenderFrame, Mesh::s_FrameCounter);
}

// Four passes (opaque base, additive, blended at alpha 128, subtractive);
// an environment map from positions and one from normals over a base; a
// light map by the three-stage combiner and by the single stage, doubled.
TEST_F(MaterialPipelineTest, MultipassPassesEnvironmentMapsAndLightMaps) {
  Backdrop();
  ZwTexture* base = Texture(16, [](std::uint32_t x, std::uint32_t y) {
    const bool odd = ((x / 4) ^ (y / 4)) & 1;
    return ZwRGBA{static_cast<std::uint8_t>(odd ? 200 : 90), static_cast<std::uint8_t>(odd ? 180 : 60), 50, 255};
  });
  ZwTexture* stripes = Texture(16, [](std::uint32_t x, std::uint32_t) {
    return ZwRGBA{static_cast<std::uint8_t>(x * 12), 40, static_cast<std::uint8_t>(200 - x * 10), 255};
  });
  ZwTexture* dots = Texture(16, [](std::uint32_t x, std::uint32_t y) {
    const int dx = static_cast<int>(x % 8) - 4, dy = static_cast<int>(y % 8) - 4;
    const bool in = dx * dx + dy * dy < 8;
    return ZwRGBA{static_cast<std::uint8_t>(in ? 40 : 0), static_cast<std::uint8_t>(in ? 60 : 0),
                  static_cast<std::uint8_t>(in ? 20 : 0), static_cast<std::uint8_t>(in ? 255 : 40)};
  });
  ZwTexture* light = Texture(16, [](std::uint32_t x, std::uint32_t y) {
    const auto v = static_cast<std::uint8_t>(40 + 12 * ((x + y) / 2));
    return ZwRGBA{v, v, static_cast<std::uint8_t>(v / 2 + 60), 255};
  });
  ShaderMultipass* four = Multipass(Quad(-3.5f, 1.5f, 1.1f), 4);
  four->m_passes[0].blendMode = 3;
  four->m_passes[0].texture.texture = base;
  four->m_passes[1].blendMode = 1;
  four->m_passes[1].texture.texture = stripes;
  four->m_passes[1].alpha = 100;
  four->m_passes[2].blendMode = 0;
  four->m_passes[2].alpha = 128;
  four->m_passes[2].texture.texture = dots;
  four->m_passes[2].scaleU = four->m_passes[2].scaleV = 2.0f;
  four->m_passes[3].blendMode = 2;
  four->m_passes[3].texture.texture = dots;
  ShaderMultipass* env = Multipass(Quad(0, 1.5f, 1.1f), 2);
  env->m_passes[0].blendMode = 3;
  env->m_passes[0].texture.texture = base;
  env->m_passes[1].blendMode = 1;
  env->m_passes[1].flags = 0x04;
  env->m_passes[1].texture.texture = stripes;
  ShaderMultipass* envNormals = Multipass(Quad(3.5f, 1.5f, 1.1f), 2);
  envNormals->m_passes[0].blendMode = 3;
  envNormals->m_passes[0].texture.texture = base;
  envNormals->m_passes[1].blendMode = 0;
  envNormals->m_passes[1].flags = 0x04 | 0x80;
  envNormals->m_passes[1].texture.texture = stripes;
  Thing* threeStage = Quad(-2, -1.6f, 1.1f);
  ShaderMultipass* lm = Multipass(threeStage, 2);
  lm->m_passes[0].blendMode = 3;
  lm->m_passes[0].texture.texture = base;
  lm->m_passes[1].flags = 0x02;
  lm->m_passes[1].texture.texture = light;
  *ZpLtMap2MaterialFlags(threeStage->Material()) = LTMAP2_MATERIAL_THREE_STAGE;
  Thing* oneStage = Quad(2, -1.6f, 1.1f);
  ShaderMultipass* lm1 = Multipass(oneStage, 2);
  lm1->m_passes[0].blendMode = 3;
  lm1->m_passes[0].texture.texture = base;
  lm1->m_passes[1].flags = 0x02;
  lm1->m_passes[1].texture.texture = light;
  *ZpLtMap2MaterialFlags(oneStage->Material()) = LTMAP2_MATERIAL_X2_STAGES;
  Draw();
  Golden("material_multipass");
}

// One-pass alpha test (reference 128) and two-pass (the cut part drawn again
// blended, without depth), each over the bars; then the same with the
// caller's own alpha test, which keeps the second pass off.
TEST_F(MaterialPipelineTest, AlphaTestInOneAndTwoPasses) {
  Backdrop();
  ZwTexture* checker = FadingChecker();
  Thing* one = Quad(-2.5f, 0, 2);
  Default(one, checker);
  one->Data()->uiFlags = kMaterialAlphaTest;
  one->Data()->uiAlphaTestRef = 128;
  Thing* two = Quad(2.5f, 0, 2);
  Default(two, checker);
  two->Data()->uiFlags = kMaterialAlphaTest | kMaterialTwoPassAlpha;
  two->Data()->uiAlphaTestRef = 128;
  Draw();
  Golden("material_alpha_test");
  // Right of the cut (alpha below 128) the one-pass quad shows the bars, the
  // two-pass one its blended texels.
  const GXColor cutOne = At(-1.0f, 0.3f), cutTwo = At(4.0f, 0.3f);
  const GXColor keptOne = At(-4.0f, 0.3f), keptTwo = At(1.0f, 0.3f);
  EXPECT_NE(keptOne.r, cutOne.r);
  EXPECT_NE(cutTwo.r, cutOne.r) << "the second pass drew the cut texels";
  EXPECT_EQ(keptOne.r, keptTwo.r);

  // The caller's own alpha test: the dispatch leaves the test alone and draws once.
  g_cleanups = 0;
  ZwRGBA background{24, 32, 72, 255};
  ZwCameraClear(camera_, &background, zwCAMERACLEARIMAGE | zwCAMERACLEARZ);
  ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera_));
  _zwDlSetRenderState(zwDlRSALPHATESTFUNCTION, Value(7));
  ZxPipelineExecute(gspShaderPipeline_Material, two->atomic, 1);
  std::uint32_t function = 0;
  _zwDlGetRenderState(zwDlRSALPHATESTFUNCTION, &function);
  EXPECT_EQ(7u, function) << "the caller's alpha test stays";
  ZwCameraEndUpdate(camera_);
  GXDrawDone();
  EXPECT_EQ(background.red, At(4.0f, 0.3f).r) << "no second pass";
}

// Culling modes 0 (none), 1 (back faces) and 2 (front faces) on a quad
// facing the camera (top row) and one facing away (bottom row); mode 3
// leaves the caller's.
TEST_F(MaterialPipelineTest, CullModes) {
  ZwTexture* checker = FadingChecker();
  for (int mode = 0; mode < 4; ++mode) {
    for (int back = 0; back < 2; ++back) {
      Thing* q = Quad(-3.6f + 2.4f * mode, back != 0 ? -1.5f : 1.5f, 1, 0, back != 0);
      Default(q, checker, 3);
      q->Data()->uiCullingMode = static_cast<std::uint8_t>(mode);
    }
  }
  Draw();
  Golden("material_cull_modes");
  const GXColor clear{24, 32, 72, 255};
  struct Row {
    int mode;
    bool frontDrawn, backDrawn;
  } rows[] = {{0, true, true}, {1, true, false}, {2, false, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    const float x = -3.6f + 2.4f * static_cast<float>(r.mode);
    EXPECT_EQ(r.frontDrawn, At(x, 1.5f).b != clear.b);
    EXPECT_EQ(r.backDrawn, At(x, -1.5f).b != clear.b);
  }
}

// The UV transform of an animated material at four ticks of its animation:
// a scroll and a turn about the texture's centre, one matrix per tick.
TEST_F(MaterialPipelineTest, UvAnimationOverTicks) {
  ZwTexture* checker = FadingChecker();
  std::vector<ZwMatrix> matrices(8);
  for (int tick = 0; tick < 4; ++tick) {
    for (int row = 0; row < 2; ++row) {
      Thing* q = Quad(-3.6f + 2.4f * tick, row == 0 ? 1.5f : -1.5f, 1);
      ShaderDefault* s = Default(q, checker, 3);
      s->m_uiFlags = 0x01;
      ZwMatrix& m = matrices[static_cast<std::size_t>(2 * tick + row)];
      std::memset(static_cast<void*>(&m), 0, sizeof m);
      const float t = static_cast<float>(tick);
      if (row == 0) {
        // Scrolling a quarter of the texture a tick.
        m.right = {1, 0, 0};
        m.up = {0, 1, 0};
        m.pos = {0.25f * t, 0.125f * t, 0};
      } else {
        // Turning by a sixth of a right angle a tick about (0.5, 0.5).
        const float a = t * 3.14159265f / 12.0f, c = std::cos(a), sn = std::sin(a);
        m.right = {c, sn, 0};
        m.up = {-sn, c, 0};
        m.pos = {0.5f - 0.5f * c + 0.5f * sn, 0.5f - 0.5f * sn - 0.5f * c, 0};
      }
      ASSERT_NE(nullptr, ZpMatFXMaterialSetEffects(q->Material(), zpMATFXEFFECTUVTRANSFORM));
      ASSERT_NE(nullptr, ZpMatFXMaterialSetUVTransformMatrices(q->Material(), &m, nullptr));
    }
  }
  Draw();
  Golden("material_uv_animation");
}

// Pixels that follow from the set-ups: an unlit default material shows its
// texel; with an engine colour the texel times that colour; an intensity
// texture flagged as alpha-only reads as ONE wherever TEXC is read, so a
// dark one draws as a white texture does.
TEST_F(MaterialPipelineTest, PixelsTheSetUpsGive) {
  ZwTexture* flat = Flat({200, 100, 50, 255});
  Default(Quad(-3.5f, 1.5f, 1), flat, 4);
  Default(Quad(0, 1.5f, 1, 0, false, {128, 255, 255, 255}), flat, 4);
  ZwTexture* white = Flat({255, 255, 255, 255});
  ZwTexture* alphaOnly = Flat({30, 30, 30, 255});
  ZwDlRasterExt* ext = _zwDlRasterGetExtension(alphaOnly->raster);
  ASSERT_NE(nullptr, ext);
  const std::uint32_t format = ext->gxFormat, hasAlpha = ext->hasAlpha;
  ext->gxFormat = GX_TF_I8;
  ext->hasAlpha = 1;
  EXPECT_EQ(GX_CC_ONE, static_cast<GXTevColorArg>(_zwDlRasterGetColorTEX(alphaOnly->raster)));
  Default(Quad(-2, -1.5f, 1), white, 3);
  Default(Quad(2, -1.5f, 1), alphaOnly, 3);
  ShaderMultipass* whitePasses = Multipass(Quad(3.5f, 1.5f, 0.6f), 1);
  whitePasses->m_passes[0].blendMode = 3;
  whitePasses->m_passes[0].texture.texture = white;
  Draw();
  ext->gxFormat = format;
  ext->hasAlpha = hasAlpha;
  const GXColor unlit = At(-3.5f, 1.5f);
  EXPECT_EQ(200, unlit.r);
  EXPECT_EQ(100, unlit.g);
  EXPECT_EQ(50, unlit.b);
  const GXColor coloured = At(0, 1.5f);
  EXPECT_NEAR(100, coloured.r, 1);
  EXPECT_EQ(100, coloured.g);
  const GXColor litWhite = At(-2, -1.5f), litFlagged = At(2, -1.5f);
  EXPECT_EQ(litWhite.r, litFlagged.r);
  EXPECT_EQ(litWhite.g, litFlagged.g);
  EXPECT_GT(litWhite.r, 30);
  const GXColor passes = At(3.5f, 1.5f);
  EXPECT_EQ(litWhite.r, passes.r) << "the multipass lighting stages light as the default set-up";
}

// The stage lists of the multipass set-up.
TEST_F(MaterialPipelineTest, MultipassStageLists) {
  ZwTexture* opaque = Flat({200, 200, 200, 255});
  ZwTexture* withAlpha = Texture(4, [](std::uint32_t x, std::uint32_t) {
    return ZwRGBA{200, 200, 200, static_cast<std::uint8_t>(60 * x)};
  });
  ASSERT_TRUE(TextureHasAlpha(withAlpha));
  auto programs = [](const MultipassPlan& p) {
    std::vector<int> v;
    for (int i = 0; i < p.count; ++i) v.push_back(p.stages[i].program);
    return v;
  };
  Thing* t = Quad(0, 0, 1);
  ShaderMultipass* s = Multipass(t, 1);
  s->m_passes[0].texture.texture = opaque;
  EXPECT_EQ((std::vector<int>{0, 30, 27, 32}), programs(BuildMultipassPlan(*s, t->Material(), t->atomic)))
      << "one plain pass and the lighting stages";
  *ZpLtMap2AtomicFlags(t->atomic) = LTMAP2_ATOMIC_DOUBLE_LIGHTING;
  EXPECT_EQ((std::vector<int>{0, 30, 27, 33}), programs(BuildMultipassPlan(*s, t->Material(), t->atomic)));
  *ZpLtMap2AtomicFlags(t->atomic) = 0;

  // A blend pass at alpha 128 over a texture with alpha: programs 17 and 13,
  // the constant (128, 128, 128, 128).
  s->SetNumberOfPasses(2);
  s->m_passes[0].texture.texture = opaque;
  s->m_passes[0].blendMode = 3;
  s->m_passes[1].texture.texture = withAlpha;
  s->m_passes[1].alpha = 128;
  MultipassPlan plan = BuildMultipassPlan(*s, t->Material(), t->atomic);
  EXPECT_EQ((std::vector<int>{21, 17, 13, 30, 27, 32}), programs(plan));
  EXPECT_EQ(1, plan.stages[1].pass);
  EXPECT_EQ(1, plan.stages[2].pass);
  EXPECT_EQ(128, plan.constants[1].r);
  EXPECT_EQ(128, plan.constants[1].a);
  EXPECT_EQ(255, plan.constants[0].a) << "program 21 makes the constant white";
  EXPECT_FALSE(plan.lightMapStages);

  // Four passes with a three-stage light map stop at five entries and get no lighting stages.
  s->SetNumberOfPasses(4);
  s->m_passes[0].flags = 0x02;
  s->m_passes[0].texture.texture = opaque;
  for (int p = 1; p < 4; ++p) {
    s->m_passes[p].blendMode = 2;
    s->m_passes[p].alpha = 100;
    s->m_passes[p].texture.texture = opaque;
  }
  *ZpLtMap2MaterialFlags(t->Material()) = LTMAP2_MATERIAL_THREE_STAGE | LTMAP2_MATERIAL_X2_STAGES;
  plan = BuildMultipassPlan(*s, t->Material(), t->atomic);
  EXPECT_EQ((std::vector<int>{8, 39, 10, 20, 5}), programs(plan));
  EXPECT_TRUE(plan.lightMapStages);
  EXPECT_EQ(nullptr, plan.stages[2].texture) << "the light map's third stage reads no texture";
  // The subtractive pass's constant takes its alpha in every channel.
  EXPECT_EQ(100, plan.constants[1].g);

  // Without a table: the engine colour, then the tint, as the constant of program 1.
  s->SetNumberOfPasses(1);
  s->m_passes[0].blendMode = 1;
  t->Material()->color = ZwRGBA{10, 20, 30, 255};
  plan = BuildMultipassPlan(*s, t->Material(), t->atomic);
  EXPECT_EQ(1, plan.stages[0].program);
  EXPECT_EQ(20, plan.constants[0].g);
  EXPECT_EQ(0, plan.constants[0].a) << "the constant's alpha starts at 0";
}

// A hidden part draws nothing, yet the cleanup of the last set-up runs for
// it; a movie's override bit keeps the shaders off.
TEST_F(MaterialPipelineTest, HiddenPartDrawsNothingButItsCleanupRuns) {
  Thing* q = Quad(0, 0, 2);
  q->Data()->uiFlags = kMaterialPartHidden;
  gpMaterialRenderCleanupFunc = &CountCleanup;
  g_cleanups = 0;
  Draw();
  EXPECT_EQ(1, g_cleanups);
  EXPECT_EQ(24, At(0, 0).r) << "nothing drawn";
  // Shown again with a default shader: drawn, and its cleanup replaces ours.
  q->Data()->uiFlags = 0;
  Default(q, Flat({200, 100, 50, 255}), 4);
  Draw();
  EXPECT_EQ(200, At(0, 0).r);
  EXPECT_EQ(1, g_cleanups);
  EXPECT_EQ(&CleanupDefaultShader, gpMaterialRenderCleanupFunc);
  // Override bit 2 holds the set-ups off: no cleanup is chosen.
  gpMaterialRenderCleanupFunc = &CountCleanup;
  ShaderOverrides::flags = ShaderOverrides::kNoMaterialShaders;
  Draw();
  EXPECT_EQ(2, g_cleanups);
}

// A material without a shader draws its own colour and alpha, whatever the
// draw before it left bound: an opaque one after a checker, and a glass one
// (alpha 110) in the sorted-alpha layer, through which the bars behind show
// in the glass's share of the blend.
TEST_F(MaterialPipelineTest, MaterialsWithoutAShaderDrawTheirOwnColourAndAlpha) {
  Backdrop();
  Default(Quad(-3.5f, 1.5f, 1), Texture(16, [](std::uint32_t x, std::uint32_t y) {
            return ((x / 4) ^ (y / 4)) & 1 ? ZwRGBA{240, 160, 40, 255} : ZwRGBA{40, 90, 230, 255};
          }), 3);
  Quad(0, 1.5f, 1, 0, false, {200, 60, 40, 255});  // plain, opaque, after the checker
  // The same colour through the default set-up over a white texture, opaque.
  Default(Quad(3.5f, 1.5f, 1, 0, false, {200, 60, 40, 255}), Flat({255, 255, 255, 255}), 3);
  Thing* glass = Quad(2, -1.5f, 1, 0, false, {150, 200, 220, 110});
  MeshPluginGeometryData* g = MeshPlugin_GetGeometryData(glass->atomic);
  g->uiFlags |= MESHGEOM_SORTED_ALPHA;
  ZpShaderSetDisplayListLayer(glass->atomic, 0);
  ASSERT_EQ(ZpShaderLayer_SortedAlpha, g->uiLayer);
  const float xs[] = {1.2f, 1.6f, 2.0f, 2.4f, 2.8f};
  g->uiFlags |= MESHGEOM_HIDDEN;
  Draw();
  GXColor behind[5];
  for (int i = 0; i < 5; ++i) behind[i] = At(xs[i], -1.5f);
  g->uiFlags &= static_cast<std::uint16_t>(~MESHGEOM_HIDDEN);
  Draw();
  // The plain quad: one colour over the places where the checker's checks
  // would change, red over green over blue as its material.
  const GXColor a = At(-0.6f, 1.5f + 0.6f), b = At(-0.1f, 1.5f + 0.6f), c = At(-0.6f, 1.5f + 0.1f);
  for (const GXColor& p : {b, c}) {
    EXPECT_EQ(a.r, p.r);
    EXPECT_EQ(a.g, p.g);
    EXPECT_EQ(a.b, p.b);
  }
  // Lit as the default set-up lights the same colour (material times ambient
  // and sun).
  const GXColor shaded = At(3.5f, 1.5f);
  EXPECT_NEAR(shaded.r, a.r, 3);
  EXPECT_NEAR(shaded.g, a.g, 3);
  EXPECT_NEAR(shaded.b, a.b, 3);
  EXPECT_GT(a.r, 2 * a.g);
  // The glass: where the bars behind differ, the glass differs by their
  // difference times the share left to what is behind ((255 - 110) / 255).
  int lit = -1, dark = -1;
  for (int i = 0; i < 5; ++i) {
    if (lit < 0 || behind[i].g > behind[lit].g) lit = i;
    if (dark < 0 || behind[i].g < behind[dark].g) dark = i;
  }
  ASSERT_GT(behind[lit].g - behind[dark].g, 60) << "the glass stands over a light and a dark bar";
  const GXColor overLit = At(xs[lit], -1.5f), overDark = At(xs[dark], -1.5f);
  EXPECT_NEAR((behind[lit].g - behind[dark].g) * 145.0 / 255.0, overLit.g - overDark.g, 3.0);
  EXPECT_NEAR((behind[lit].r - behind[dark].r) * 145.0 / 255.0, overLit.r - overDark.r, 3.0);
  EXPECT_GT(overDark.b, behind[dark].b) << "the glass's blue over the dark bar";
}

// The skinned dispatch: the sample cylinder (four bones, chip-skinned) with
// texture coordinates draws through the skinned material pipeline; a hidden
// part draws nothing; without texture coordinates nothing is drawn.
TEST_F(MaterialPipelineTest, SkinnedDispatchDrawsTexturedMeshesOnly) {
  std::vector<std::uint8_t> bytes;
  const auto path = std::filesystem::path(QUILLMOOR_SOURCE_DIR) / "data/sample/models/cylinder.model";
  FILE* f = std::fopen(path.string().c_str(), "rb");
  ASSERT_NE(nullptr, f) << path;
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
  std::fclose(f);
  writers::ModelDesc d;
  std::string error;
  ASSERT_TRUE(writers::ParseModelDescription(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                             &d, &error))
      << error;
  d.lights.clear();
  auto draw = [&](bool textured, bool hidden) {
    writers::ModelDesc copy = d;
    if (textured) {
      copy.uvSets = 1;
      for (std::size_t i = 0; i < copy.vertices.size(); ++i)
        copy.vertices[i].uv[0] = {static_cast<float>(i % 12) / 12.0f, static_cast<float>(i / 12) / 8.0f};
    }
    Thing* t = Build(copy);
    ZpSkinAtomicSetHAnimHierarchy(t->atomic, t->model.hierarchy);
    EXPECT_EQ(gspShaderPipeline_SkinGeneric, ZpAtomicGetPipeline(t->atomic));
    Default(t, FadingChecker(), 3);
    if (hidden) t->Data()->uiFlags = kMaterialPartHidden;
    Draw();
    const GXColor centre = At(0, 0);
    ZpClumpDestroy(t->clump);
    t->model.Destroy();
    things_.pop_back();
    delete t;
    return centre.b != 72 || centre.r != 24;
  };
  EXPECT_TRUE(draw(true, false));
  EXPECT_FALSE(draw(true, true)) << "a hidden part";
  EXPECT_FALSE(draw(false, false)) << "no texture coordinates";
}

// Lighting: a context's lights and ambient; a global-lit atomic without a
// context gets the sun as its one light and the sky's ambient; an atomic
// neither lit globally nor by a context is black.
TEST_F(MaterialPipelineTest, LightingCallbackChoosesTheLights) {
  Thing* q = Quad(0, 0, 1);
  TULMAtomicPluginData* data = TULMAtomicPlugin_GetData(q->atomic);
  ZxGameCubePipeData p{};
  ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera_));
  LIGHTING_GC_AtomicLightingCallBack(q->atomic, &p);
  EXPECT_EQ(1, p.numLights);
  EXPECT_EQ(1u, p.lightMask);
  EXPECT_FLOAT_EQ(89.0f, p.ambientLightColor[0]) << "0.35 of 255";
  EXPECT_FLOAT_EQ(255.0f, p.ambientLightColor[3]);

  data->pLightingContext = nullptr;
  LIGHTING_GC_AtomicLightingCallBack(q->atomic, &p);
  EXPECT_EQ(0, p.numLights);
  EXPECT_FLOAT_EQ(0.0f, p.ambientLightColor[0]);

  auto manager = std::make_unique<LightingManager>();
  manager->m_shadowCastingLight = sun_;
  data->uiAtomicFlags = 1;
  ASSERT_NE(nullptr, LightScatter::GetSingletonPtr());
  LIGHTING_GC_AtomicLightingCallBack(q->atomic, &p);
  EXPECT_EQ(1, p.numLights) << "the sun";
  EXPECT_FLOAT_EQ(51.0f, p.ambientLightColor[0]) << "the light scatter's ambient scale, 0.2";
  manager->m_shadowCastingLight = nullptr;
  ZwCameraEndUpdate(camera_);
}

// Layers and keys: opaque atomics keyed by their clump's id, skinned ones on
// layers 5 and 7, water on 6 with the shader hash; the sorted-alpha key's ends.
TEST_F(MaterialPipelineTest, LayersAndKeys) {
  EXPECT_EQ(0x2Au, GetSortedAlphaKey(-1024.0f, 0x12A));
  EXPECT_EQ(0x2Au, GetSortedAlphaKey(-5000.0f, 0x2A));
  EXPECT_EQ(8388607u << 8, GetSortedAlphaKey(31744.0f, 0));
  EXPECT_EQ(8388607u << 8 | 7, GetSortedAlphaKey(1.0e9f, 7));
  EXPECT_EQ(256u << 8, GetSortedAlphaKey(-1023.0f, 0));
  EXPECT_EQ(0u, GetSortedAlphaKey(std::nanf(""), 0));
  struct Case {
    const char* what;
    std::uint16_t flags;
    std::uint8_t layer;
    bool skinned;
    std::uint8_t layerAfter;
  } cases[] = {
      {"opaque", 0, 1, false, 1},
      {"opaque skinned", 0, 1, true, 5},
      {"overlay flag", MESHGEOM_OVERLAY, 1, false, 2},
      {"overlay skinned", MESHGEOM_OVERLAY, 1, true, 7},
      {"sorted alpha", MESHGEOM_SORTED_ALPHA, 1, true, 9},
      {"water over everything", MESHGEOM_WATER | MESHGEOM_SORTED_ALPHA | MESHGEOM_OVERLAY, 1, true, 6},
      {"another layer kept", 0, 3, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Thing* q = Quad(0, 0, 1);
    Default(q, nullptr);
    if (c.skinned) {
      // Four vertices on one bone.
      const ZwMatrixWeights weights[4] = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
      const std::uint32_t bones[4] = {0, 0, 0, 0};
      ZwMatrix identity;
      _zwMatrixSetIdentity(&identity);
      ZpSkinGeometrySetSkin(q->model.geometry, ZpSkinCreate(4, 1, weights, bones, &identity));
    }
    MeshPluginGeometryData* g = MeshPlugin_GetGeometryData(q->atomic);
    g->uiFlags = c.flags;
    g->uiLayer = c.layer;
    g->uiPriority = 0xAB;
    ZpShaderSetDisplayListLayer(q->atomic, 0x12345678);
    EXPECT_EQ(c.layerAfter, g->uiLayer);
    if (c.layerAfter == 1) {
      EXPECT_EQ(0x345678u, g->uiPriority);
    } else if (c.layerAfter == 5) {
      EXPECT_EQ(0x10345678u, g->uiPriority);
    } else if (c.layerAfter == 6) {
      EXPECT_EQ(0xAB000000u | (kShaderKindDefault >> 8), g->uiPriority);
    }
  }
}

// Queued atomics: a hidden geometry is not queued and its clump's render
// frame stays; a translucent clump's atomic goes to the sorted-alpha layer
// with its depth as key; without a list the atomic draws at once.
TEST_F(MaterialPipelineTest, QueueingOnTheCameraList) {
  Thing* hidden = Quad(0, 0, 1, 5);
  MeshPlugin_GetGeometryData(hidden->atomic)->uiFlags |= MESHGEOM_HIDDEN;
  hidden->ClumpData()->uiRenderFrame = 77;
  Thing* glass = Quad(0, 0, 1, 5);
  glass->ClumpData()->uiFlags |= MESHCLUMP_TRANSLUCENT;
  ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera_));
  const unsigned int before = ZpDisplayListGetNumFreeElements();
  Mesh::AtomicCallbackRender(hidden->atomic);
  EXPECT_EQ(before, ZpDisplayListGetNumFreeElements());
  EXPECT_EQ(77, hidden->ClumpData()->uiRenderFrame);
  Mesh::AtomicCallbackRender(glass->atomic);
  ASSERT_EQ(1u, list_->m_pLayers[ZpShaderLayer_SortedAlpha].m_SortedElements.m_Size);
  const ZpDisplayListElement* e = list_->m_pLayers[ZpShaderLayer_SortedAlpha].m_SortedElements[0];
  EXPECT_EQ(GetSortedAlphaKey(15.0f, 0), e->m_Priority) << "ten in front of the camera plus five";
  EXPECT_EQ(&AtomicCallbackExecute, e->m_pCallBackExecute);
  ZpDisplayListClear(list_);
  ZwCameraEndUpdate(camera_);
}

// A default shader with additive blending is never fogged; the world fog
// set's red fog reaches a blended one.
TEST_F(MaterialPipelineTest, AdditiveDefaultIsNeverFogged) {
  ZwTexture* grey = Flat({100, 100, 100, 255});
  Default(Quad(-2, 0, 1), grey, 1);
  Default(Quad(2, 0, 1), grey, 0);
  Draw();
  const GXColor added = At(-2, 0), blended = At(2, 0);
  {
    TestZoneWorld world;
    world.mFogSettings[Modules::eFogSet_World].m_eFogType = 1;
    world.mFogSettings[Modules::eFogSet_World].SetFinalFogValues(ZwRGBA{250, 0, 0, 255}, 1.0f, 20.0f, 0.0f);
    Draw();
  }
  EXPECT_EQ(added.r, At(-2, 0).r);
  EXPECT_EQ(added.g, At(-2, 0).g);
  EXPECT_GT(At(2, 0).r, blended.r + 40) << "fogged red";
  EXPECT_LT(At(2, 0).g, blended.g);
}

// On the sky layer a mesh textured "bowl" is skipped and a skyline draws;
// on another layer "bowl" draws.
TEST_F(MaterialPipelineTest, SkyLayerSkipsBowlTexturesOnly) {
  TestZoneWorld world;
  ZwTexture* bowl = Flat({200, 40, 40, 255});
  ZwTextureSetName(bowl, "bowl");
  ZwTexture* skyline = Flat({40, 200, 40, 255});
  ZwTextureSetName(skyline, "skyline_01");
  Thing* skipped = Quad(-2, 0, 1);
  Default(skipped, bowl, 3);
  Thing* drawn = Quad(2, 0, 1);
  Default(drawn, skyline, 3);
  for (Thing* t : {skipped, drawn}) MeshPlugin_GetGeometryData(t->atomic)->uiLayer = 0;
  Draw();
  EXPECT_EQ(24, At(-2, 0).r) << "the background";
  EXPECT_GT(At(2, 0).g, 150);
  MeshPlugin_GetGeometryData(skipped->atomic)->uiLayer = 1;
  Draw();
  EXPECT_GT(At(-2, 0).r, 150);
}

// A skyline on the sky layer takes the panorama set's fog colour over the
// distances of the sky set: a panorama set that fogs it fully where it
// stands leaves it clear while the sky set's fog starts beyond it, and the
// sky set's own nearer fog fogs it.
TEST_F(MaterialPipelineTest, SkylinesFogOverTheSkySetsDistances) {
  TestZoneWorld world;
  Modules::FogSetData& pano = world.mFogSettings[Modules::eFogSet_Pano];
  Modules::FogSetData& sky = world.mFogSettings[Modules::eFogSet_Sky];
  pano.m_eFogType = 1;
  pano.SetFinalFogValues(ZwRGBA{250, 0, 0, 255}, 1.0f, 2.0f, 0.0f);
  ZwTexture* skyline = Flat({40, 200, 40, 255});
  ZwTextureSetName(skyline, "skyline_01");
  Thing* t = Quad(0, 0, 1);
  Default(t, skyline, 3);
  MeshPlugin_GetGeometryData(t->atomic)->uiLayer = 0;
  const struct {
    const char* what;
    float start, stop;
    bool fogged;
  } cases[] = {{"the sky's fog starts beyond it", 100.0f, 200.0f, false},
               {"the sky's fog is near", 1.0f, 2.0f, true}};
  for (const auto& c : cases) {
    sky.SetFinalFogValues(ZwRGBA{0, 0, 250, 255}, c.start, c.stop, 0.0f);
    Draw();
    const GXColor drawn = At(0, 0);
    if (c.fogged) {
      EXPECT_GT(drawn.r, 200) << c.what << ": the panorama's red";
      EXPECT_LT(drawn.b, 60) << c.what;
    } else {
      EXPECT_GT(drawn.g, 150) << c.what;
      EXPECT_LT(drawn.r, 100) << c.what;
    }
  }
}

// A zone render object's states around its atomics: opaque, the alpha test
// passes everything and blending is left alone; faded, it blends by source
// alpha and cuts at 128 until its atomic is done. Fog follows the world set
// and comes back as it was. An unfoggable skybox draws without fog under the
// sky's fog and leaves it on; an invisible one draws nothing.
TEST_F(MaterialPipelineTest, ZoneMeshRenderStates) {
  TestZoneWorld world;
  world.mFogSettings[Modules::eFogSet_World].m_eFogType = 0;
  const std::vector<std::uint8_t> image = quillmoor::writers::ChunkedPacketWriter("ZoneRender").Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(image.data(), image.size()));
  Modules::ZoneRender zone(packet);
  const auto state = [](std::int32_t s) {
    std::uint32_t v = 0;
    _zwDlGetRenderState(s, &v);
    return v;
  };
  _zwDlSetRenderState(zwDlRSSRCBLEND, Value(zwBLENDONE));
  _zwDlSetRenderState(zwDlRSFOGENABLE, Value(1));
  zone.SetMaterialRenderState(nullptr);
  EXPECT_EQ(8u, state(zwDlRSALPHATESTFUNCTION));
  EXPECT_EQ(static_cast<std::uint32_t>(zwBLENDONE), state(zwDlRSSRCBLEND)) << "opaque: no blend change";
  EXPECT_EQ(0u, state(zwDlRSFOGENABLE)) << "the world set has no fog";
  zone.ResetMaterialRenderState(nullptr);
  EXPECT_EQ(1u, state(zwDlRSFOGENABLE));

  zone.m_AlphaVal = 63;
  zone.SetMaterialRenderState(nullptr);
  EXPECT_EQ(7u, state(zwDlRSALPHATESTFUNCTION));
  EXPECT_EQ(128u, state(zwDlRSALPHATESTFUNCTIONREF));
  EXPECT_EQ(static_cast<std::uint32_t>(zwBLENDSRCALPHA), state(zwDlRSSRCBLEND));
  EXPECT_EQ(static_cast<std::uint32_t>(zwBLENDINVSRCALPHA), state(zwDlRSDESTBLEND));
  zone.ResetMaterialRenderState(nullptr);
  EXPECT_EQ(8u, state(zwDlRSALPHATESTFUNCTION));
  EXPECT_FALSE(zone.m_bFaded);

  const std::vector<std::uint8_t> skyImage =
      quillmoor::writers::ChunkedPacketWriter("SkyboxRender").Section("SkyboxRender").Word(7, 0).Finish();
  PXD::CAttributePacket skyPacket;
  ASSERT_TRUE(skyPacket.Bind(skyImage.data(), skyImage.size()));
  Modules::SkyboxRender sky(skyPacket);
  sky.HandleAttributes(skyPacket);
  ASSERT_EQ(0, sky.m_uiFoggable);
  Thing* t = Quad(0, 0, 1);
  Default(t, Flat({200, 200, 200, 255}));
  ZwRGBA background{24, 32, 72, 255};
  ZwCameraClear(camera_, &background, zwCAMERACLEARIMAGE | zwCAMERACLEARZ);
  ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera_));
  sky.m_uiVisible = 0;
  sky.RenderAtomic(t->atomic);
  GXDrawDone();
  EXPECT_EQ(24, At(0, 0).r) << "not visible: nothing drawn";
  sky.m_uiVisible = 1;
  _zwDlSetRenderState(zwDlRSFOGENABLE, Value(1));
  sky.RenderAtomic(t->atomic);
  ZwCameraEndUpdate(camera_);
  GXDrawDone();
  EXPECT_GT(At(0, 0).r, 150);
  EXPECT_EQ(1u, state(zwDlRSFOGENABLE)) << "fog on again for the next element";
}

}  // namespace
