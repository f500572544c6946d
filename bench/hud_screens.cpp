// The family picture's cost on the software chip: its extra pass (the
// 512 x 512 texture camera cleared, a clone of the player's model drawn into
// it, the picture copied into the texture) beside the same clone drawn into
// the main camera in the same run, and beside the console's 33.37 ms frame.
// Both rows are wall time, the chip's execution included.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_dl_engine.h"
#include "bench_engine.h"
#include "console/gx.h"
#include "console/host.h"
#include "console/vi.h"
#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_raster.h"
#include "framework/core/clump_helper.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/graphics/framework_plugins.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/material_pipeline.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/tulm_material.h"
#include "framework/core/render.h"
#include "modules/igc/render_to_texture.h"
#include "writers/model/model_builder.h"

namespace {

// The stand-in for the player's model: a textured, lit grid of 2 x 24 x 48
// triangles, 0.5 m wide and 1 m high, where the picture's camera looks.
constexpr int kColumns = 24, kRows = 48;

struct Scene {
  GXRenderModeObj mode{};
  ZwDlDeviceOpenRecord record{};
  ZwCamera* camera = nullptr;
  TULM::ZpDisplayList* list = nullptr;
  TULM::LightingContext context{0};
  writers::ModelObjects model;
  ZpClump* clump = nullptr;
  TULM::Modules::RenderToTexture* picture = nullptr;
  bool ok = false;

  Scene() {
    if (!bench_dl_engine::Start(mode, record)) return;
    // The main camera: the same view as the picture's, over the whole frame.
    camera = ZwCameraCreate();
    ZwCameraSetRaster(camera, ZwRasterCreate(640, 480, 0, zwDlRASTERTYPECAMERA));
    ZwCameraSetZRaster(camera, ZwRasterCreate(640, 480, 0, zwDlRASTERTYPEZBUFFER));
    ZwFrame* frame = ZwFrameCreate();
    ZwMatrix m;
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    m.right = {-1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, -1};
    m.pos = {0, 0.9f, 1.2f};
    ZwFrameTransform(frame, &m, zwCOMBINEREPLACE);
    ZwCameraSetFrame(camera, frame);
    const ZwV2d window{0.36f, 0.27f};
    ZwCameraSetViewWindow(camera, &window);
    ZwCameraSetNearClipPlane(camera, 0.01f);
    ZwCameraSetFarClipPlane(camera, 1000.0f);
    list = TULM::ZpShaderCreateDisplayList();
    TULM::ZpDisplayListSetCameraDisplayList(camera, list);
    context.m_ambient = ZwRGBAReal{0.5f, 0.5f, 0.5f, 1.0f};
    if (!BuildModel()) return;
    PXD::MainLoop::Render::SetCamera(camera);
    picture = new TULM::Modules::RenderToTexture;
    picture->m_clonedPlayerClump = PXD::FullClumpClone(clump);
    picture->createTextureCamera(nullptr);
    picture->m_render = 1;
    ok = picture->CanRender() && picture->m_pTexture != nullptr;
  }

  bool BuildModel() {
    writers::ModelDesc d;
    d.flags = zpGEOMETRYNORMALS | 0x20 | 0x40;  // normals, lit, modulated by the material colour
    d.uvSets = 1;
    d.textures.push_back({"t", 32, {200, 120, 40}, {30, 60, 200}});
    d.materials.push_back({"m", {255, 255, 255, 255}, 1.0f, "t"});
    for (int r = 0; r <= kRows; ++r)
      for (int c = 0; c <= kColumns; ++c) {
        writers::ModelVertex v;
        const float u = static_cast<float>(c) / kColumns, t = static_cast<float>(r) / kRows;
        v.position = {-0.25f + 0.5f * u, 0.4f + 1.0f * t, 0.02f * static_cast<float>((r + c) % 3)};
        v.normal = {0, 0, 1};
        v.uv[0] = {u, 1 - t};
        d.vertices.push_back(v);
      }
    std::vector<std::uint16_t> indices;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) {
        const auto i = static_cast<std::uint16_t>(r * (kColumns + 1) + c);
        const auto j = static_cast<std::uint16_t>(i + kColumns + 1);
        for (std::uint16_t k : {i, j, static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + 1), j,
                                static_cast<std::uint16_t>(j + 1)})
          indices.push_back(k);
      }
    d.meshes.push_back({"m", indices, {}});
    std::string error;
    if (!writers::BuildModel(d, &model, &error)) return false;
    auto* shader = static_cast<TULM::ShaderDefault*>(TULM::ZpShaderCreate(TULM::kShaderKindDefault));
    shader->m_texture.texture = model.textures[0];
    TULM::ZpTULMMaterialGetData(model.materials[0])->opShader = shader;
    clump = ZpClumpCreate();
    ZwFrame* frame = ZwFrameCreate();
    ZpClumpSetFrame(clump, frame);
    ZpAtomic* atomic = ZpAtomicCreate();
    ZpAtomicSetFrame(atomic, frame);
    ZpAtomicSetGeometry(atomic, model.geometry, 0);
    ZpAtomicSetFlags(atomic, zpATOMICRENDER);
    _zpClumpAddAtomic(clump, atomic);
    TULM::ZpShaderSetupAtomic(atomic);
    TULM::Framework::TULMAtomicPlugin_GetData(atomic)->pLightingContext = &context;
    return true;
  }

  // The clone drawn into the main camera through its draw list.
  void MainCameraPass() {
    ZwRGBA background{24, 32, 72, 255};
    ZwCameraClear(camera, &background, 3);
    ZwCameraBeginUpdate(camera);
    PXD::ClumpHelper::RenderAllAtomics(picture->m_clonedPlayerClump);
    TULM::ZpDisplayListExecute(list);
    TULM::ZpDisplayListClear(list);
    ZwCameraEndUpdate(camera);
  }

  // The family picture's own pass, run where the main camera's draw list runs it.
  void PicturePass() {
    ZwCameraBeginUpdate(camera);
    picture->RenderPlayer(camera);
    ZwCameraEndUpdate(camera);
  }
};

Scene& TheScene() {
  static Scene* scene = new Scene;  // lives for the run: the engine stays open
  return *scene;
}

void BM_FamilyPicturePass(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ok) {
    state.SkipWithError("the scene did not build");
    return;
  }
  scene.PicturePass();
  GXDrawDone();
  // Texels of the picture that are not the camera's white: the clone was drawn.
  std::int64_t drawn = 0;
  {
    ZwDlRasterExt* ext = _zwDlRasterGetExtension(scene.picture->m_pTexture->raster);
    GXTexObj obj;
    GXInitTexObj(&obj, ext->texels, 512, 512, static_cast<GXTexFmt>(ext->gxFormat), GX_CLAMP, GX_CLAMP, FALSE);
    for (std::uint32_t y = 0; y < 512; y += 4)
      for (std::uint32_t x = 0; x < 512; x += 4) {
        const GXColor c = console::host::GXDecodeTexel(&obj, x, y);
        drawn += c.r != 255 || c.g != 255 || c.b != 255;
      }
  }
  state.counters["drawn_texels_of_16k"] = static_cast<double>(drawn);
  for (auto _ : state) {
    scene.PicturePass();
    GXDrawDone();
  }
  state.counters["triangles"] = 2 * kColumns * kRows;
}
BENCHMARK(BM_FamilyPicturePass)->Unit(benchmark::kMillisecond);

void BM_CloneInMainCamera(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ok) {
    state.SkipWithError("the scene did not build");
    return;
  }
  scene.MainCameraPass();
  GXDrawDone();
  for (auto _ : state) {
    scene.MainCameraPass();
    GXDrawDone();
  }
  state.counters["triangles"] = 2 * kColumns * kRows;
}
BENCHMARK(BM_CloneInMainCamera)->Unit(benchmark::kMillisecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
