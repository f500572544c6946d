// The material dispatch's processor cost: 500 textured, lit atomics (a
// default material each, a quarter of them alpha-tested in two passes, a
// quarter through four multipass passes) queued on the camera's draw list
// and drawn by the material pipeline, with the chip's own execution time
// taken out so that what remains is the processor recording the commands;
// beside the console's 33.37 ms frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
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
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_raster.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/graphics/framework_plugins.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/material_pipeline.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/tulm_material.h"
#include "writers/model/model_builder.h"

namespace {

constexpr int kAtomics = 500;

struct Scene {
  GXRenderModeObj mode{};
  ZwDlDeviceOpenRecord record{};
  ZwCamera* camera = nullptr;
  TULM::ZpDisplayList* list = nullptr;
  TULM::LightingContext context{0};
  std::vector<writers::ModelObjects> models;
  std::vector<ZpClump*> clumps;
  bool ok = false;

  Scene() {
    if (!bench_dl_engine::Start(mode, record)) return;
    camera = ZwCameraCreate();
    ZwCameraSetRaster(camera, ZwRasterCreate(64, 48, 0, zwDlRASTERTYPECAMERA));
    ZwFrame* frame = ZwFrameCreate();
    ZwMatrix m;
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = {0, 0, -60};
    ZwFrameTransform(frame, &m, zwCOMBINEREPLACE);
    ZwCameraSetFrame(camera, frame);
    const ZwV2d window{0.5f, 0.375f};
    ZwCameraSetViewWindow(camera, &window);
    ZwCameraSetNearClipPlane(camera, 0.1f);
    ZwCameraSetFarClipPlane(camera, 200.0f);
    list = TULM::ZpShaderCreateDisplayList();
    TULM::ZpDisplayListSetCameraDisplayList(camera, list);
    context.m_ambient = ZwRGBAReal{0.4f, 0.4f, 0.4f, 1.0f};
    for (int i = 0; i < kAtomics && Add(i); ++i) {
    }
    ok = static_cast<int>(clumps.size()) == kAtomics;
  }

  // A small textured box (two faces of two triangles) with its own material.
  bool Add(int i) {
    writers::ModelDesc d;
    d.flags = zpGEOMETRYNORMALS | 0x20 | 0x40;  // normals, lit, modulated by the material colour
    d.uvSets = 1;
    d.textures.push_back({"t", 8, {200, 120, 40}, {30, 60, 200}});
    d.materials.push_back({"m", {255, 255, 255, 255}, 1.0f, "t"});
    const float x = static_cast<float>(i % 25) * 3.0f - 36.0f, y = static_cast<float>(i / 25) * 2.4f - 24.0f;
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (float z : {0.0f, 0.5f})
      for (const auto& c : corners) {
        writers::ModelVertex v;
        v.position = {x + c[0], y + c[1], z};
        v.normal = {0, 0, -1};
        v.uv[0] = {(c[0] + 1) / 2, (1 - c[1]) / 2};
        d.vertices.push_back(v);
      }
    d.meshes.push_back({"m", {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}, {}});
    writers::ModelObjects& model = models.emplace_back();
    std::string error;
    if (!writers::BuildModel(d, &model, &error)) return false;
    TULM::ZpTULMMaterialData* data = TULM::ZpTULMMaterialGetData(model.materials[0]);
    if (i % 4 == 3) {
      auto* s = static_cast<TULM::ShaderMultipass*>(TULM::ZpShaderCreate(TULM::kShaderKindMultipass));
      s->SetNumberOfPasses(4);
      for (int p = 0; p < 4; ++p) {
        s->m_passes[p].blendMode = static_cast<std::uint8_t>(p == 0 ? 3 : p - 1);
        s->m_passes[p].texture.texture = model.textures[0];
      }
      data->opShader = s;
    } else {
      auto* s = static_cast<TULM::ShaderDefault*>(TULM::ZpShaderCreate(TULM::kShaderKindDefault));
      s->m_texture.texture = model.textures[0];
      data->opShader = s;
      if (i % 4 == 1) {
        data->uiFlags = TULM::kMaterialAlphaTest | TULM::kMaterialTwoPassAlpha;
        data->uiAlphaTestRef = 100;
      }
    }
    ZpClump* clump = ZpClumpCreate();
    ZwFrame* frame = ZwFrameCreate();
    ZpClumpSetFrame(clump, frame);
    ZpAtomic* atomic = ZpAtomicCreate();
    ZpAtomicSetFrame(atomic, frame);
    ZpAtomicSetGeometry(atomic, model.geometry, 0);
    ZpAtomicSetFlags(atomic, zpATOMICRENDER);
    _zpClumpAddAtomic(clump, atomic);
    TULM::ZpShaderSetupAtomic(atomic);
    TULM::Framework::TULMAtomicPlugin_GetData(atomic)->pLightingContext = &context;
    clumps.push_back(clump);
    return true;
  }

  void Frame() {
    ZwRGBA background{24, 32, 72, 255};
    ZwCameraClear(camera, &background, 3);
    ZwCameraBeginUpdate(camera);
    for (ZpClump* c : clumps) ZpClumpRender(c);
    TULM::ZpDisplayListSortLayers(list, 0, TULM::kZpShaderDisplayListLayers - 1);
    TULM::ZpDisplayListExecute(list);
    TULM::ZpDisplayListClear(list);
    ZwCameraEndUpdate(camera);
  }
};

Scene& TheScene() {
  static Scene* scene = new Scene;  // lives for the run: the engine stays open
  return *scene;
}

// One frame of the 500 atomics: wall time less the chip's execution time.
void BM_MaterialDispatch500(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ok) {
    state.SkipWithError("the scene did not build");
    return;
  }
  scene.Frame();  // instances every geometry once
  GXDrawDone();
  for (auto _ : state) {
    const std::uint64_t gp0 = console::host::GXBusyNanoseconds();
    const auto t0 = std::chrono::steady_clock::now();
    scene.Frame();
    GXDrawDone();
    const auto t1 = std::chrono::steady_clock::now();
    const std::uint64_t gp = console::host::GXBusyNanoseconds() - gp0;
    const double wall = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(wall - static_cast<double>(gp) * 1e-9);
  }
  state.counters["atomics"] = kAtomics;
}
BENCHMARK(BM_MaterialDispatch500)->UseManualTime()->Unit(benchmark::kMillisecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
