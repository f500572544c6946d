// One frame of the city as the props run shows it: the seven props of
// city/props.stream (two lamp posts, the alpha-tested fence, the neon sign,
// two cars, the canal piece), each a mesh image made from its model
// description in data/sample/streams/city/props/ and loaded as the disc
// loads it, at its placed matrix, lit by an ambient and a directional light,
// seen by a 640 x 480 camera at the origin looking down +z: the clear, the
// draw-list queuing, the material dispatch and the chip. The processor's
// share (wall time less the chip's execution time), the chip's time on one
// raster thread, and the whole frame on one core, beside the console's
// 33.37 ms frame. (The public llvmpipe figure for a comparable scene is about
// 35 frames a second at 800 x 600, 28.6 ms a frame.)
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "console/gx.h"
#include "console/host.h"
#include "console/vi.h"
#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/light.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_raster.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/graphics/framework_plugins.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/material_pipeline.h"
#include "framework/core/graphics/mesh_image_loader.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "writers/model/mesh_image_model.h"
#include "writers/model/model_builder.h"

namespace {

// The placements of city/props.stream: the model and the matrix's rows.
struct Placement {
  const char* model;
  std::array<float, 12> m;  // right, up, at, position
};
constexpr Placement kProps[] = {
    {"lamppost", {1, 0, 0, 0, 1, 0, 0, 0, 1, -5, 0, 15}},
    {"lamppost", {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 15}},
    {"fence", {1, 0, 0, 0, 1, 0, 0, 0, 1, -5, 0, 11}},
    {"neon", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 3.5f, 16}},
    {"car", {1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 0, 13}},
    {"car", {0, 0, -1, 0, 1, 0, 1, 0, 0, -2, 0, 18}},
    {"canal", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -1.5f, 19}},
};

ZpAtomic* SetUp(ZpAtomic* atomic, void* context) {
  TULM::ZpShaderSetupAtomic(atomic);
  if (TULM::Framework::TULMAtomicPluginData* d = TULM::Framework::TULMAtomicPlugin_GetData(atomic))
    d->pLightingContext = static_cast<TULM::LightingContext*>(context);
  return atomic;
}

struct City {
  GXRenderModeObj mode{};
  ZwDlDeviceOpenRecord record{};
  ZwCamera* camera = nullptr;
  TULM::ZpDisplayList* list = nullptr;
  TULM::LightingContext context{0};
  ZpLight* sun = nullptr;
  std::vector<std::vector<std::uint8_t>> images;  // the loaded objects use them in place
  std::vector<TULM::MeshImageObjects> props;
  std::string error;

  City() {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    VIInit();
    ZwGameCubeRegisterDriver();
    ZwMemoryFunctions memory = bench_engine::CLibraryMemory();
    if (ZwEngineInit(&memory, 0, 16u << 20) == 0 || !PXD::StartUp::AttachFrameworkPlugins()) {
      error = "the engine does not start";
      return;
    }
    mode.viTVmode = VITvMode(VI_NTSC, VI_INTERLACE);
    mode.fbWidth = 640;
    mode.efbHeight = mode.xfbHeight = mode.viHeight = 480;
    mode.viWidth = 640;
    mode.xFBmode = 1;
    record = {&mode, zwDlPIXELFMTRGB8Z24, 0x40000};
    ZwEngineOpenParams params{&record};
    if (ZwEngineOpen(&params) == 0 || ZwEngineStart() == 0) {
      error = "the engine does not open";
      return;
    }
    camera = ZwCameraCreate();
    ZwCameraSetRaster(camera, ZwRasterCreate(640, 480, 0, zwDlRASTERTYPECAMERA));
    ZwFrame* frame = ZwFrameCreate();
    ZwMatrix m;
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    ZwFrameTransform(frame, &m, zwCOMBINEREPLACE);
    ZwCameraSetFrame(camera, frame);
    const ZwV2d window{0.57735f, 0.43301f};
    ZwCameraSetViewWindow(camera, &window);
    ZwCameraSetNearClipPlane(camera, 0.1f);
    ZwCameraSetFarClipPlane(camera, 300.0f);
    list = TULM::ZpShaderCreateDisplayList();
    TULM::ZpDisplayListSetCameraDisplayList(camera, list);
    Light();
    for (const Placement& p : kProps) {
      if (!Add(p)) return;
    }
  }

  void Light() {
    context.m_ambient = ZwRGBAReal{0.25f, 0.27f, 0.31f, 1.0f};
    sun = ZpLightCreate(zpLIGHTDIRECTIONAL);
    ZwFrame* frame = ZwFrameCreate();
    if (sun == nullptr || frame == nullptr) return;
    ZwMatrix m;
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    m.right = {1, 0, 0};
    m.up = {0, 0.447f, 0.894f};
    m.at = {0, -0.894f, 0.447f};
    ZwFrameTransform(frame, &m, zwCOMBINEREPLACE);
    ZpLightSetFrame(sun, frame);
    const ZwRGBAReal colour{1.0f, 0.84f, 0.63f, 1.0f};
    ZpLightSetColor(sun, &colour);
    context.m_LightCount = 1;
    context.m_lights[0].attenRgb = colour;
    context.m_lights[0].falloff = 1.0f;
    context.m_lights[0].pLight = sun;
  }

  bool Add(const Placement& p) {
    const std::string path = std::string(QUILLMOOR_CITY_PROPS) + "/" + p.model + ".model";
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
      error = "cannot read " + path;
      return false;
    }
    writers::ModelDesc desc;
    writers::ModelObjects model;
    std::vector<std::uint8_t> image;
    if (!writers::ParseModelDescription(text.str(), &desc, &error) || !writers::BuildModel(desc, &model, &error) ||
        !writers::WriteModelMeshImage(model, &image, &error)) {
      model.Destroy();
      error = path + ": " + error;
      return false;
    }
    model.Destroy();
    images.push_back(std::move(image));
    TULM::MeshImageObjects objects;
    if (!TULM::LoadMeshImage(images.back().data(), images.back().size(), nullptr, nullptr, &objects, &error)) {
      error = path + ": " + error;
      return false;
    }
    ZwFrame* frame = ZpClumpGetFrame(objects.clump);
    if (frame != nullptr) {
      ZwMatrix* at = ZwFrameGetMatrix(frame);
      at->right = {p.m[0], p.m[1], p.m[2]};
      at->up = {p.m[3], p.m[4], p.m[5]};
      at->at = {p.m[6], p.m[7], p.m[8]};
      at->pos = {p.m[9], p.m[10], p.m[11]};
      ZwFrameUpdateObjects(frame);
    }
    ZpClumpForAllAtomics(objects.clump, &SetUp, &context);
    props.push_back(objects);
    return true;
  }

  bool Ready() const { return error.empty() && props.size() == std::size(kProps); }

  void Frame() {
    ZwRGBA dusk{35, 43, 56, 255};
    ZwCameraClear(camera, &dusk, 3);
    ZwCameraBeginUpdate(camera);
    for (const TULM::MeshImageObjects& p : props) ZpClumpRender(p.clump);
    TULM::ZpDisplayListSortLayers(list, 0, TULM::kZpShaderDisplayListLayers - 1);
    TULM::ZpDisplayListExecute(list);
    TULM::ZpDisplayListClear(list);
    ZwCameraEndUpdate(camera);
  }
};

City& TheCity() {
  static City* city = new City;  // lives for the run: the engine stays open
  return *city;
}

enum class Measure { kProcessor, kChip, kWhole };

void Run(benchmark::State& state, Measure what) {
  City& city = TheCity();
  if (!city.Ready()) {
    state.SkipWithError(city.error.empty() ? "the city did not build" : city.error.c_str());
    return;
  }
  console::host::GXSetRasterThreads(1);
  city.Frame();  // instances every geometry once
  GXDrawDone();
  for (auto _ : state) {
    const std::uint64_t gp0 = console::host::GXBusyNanoseconds();
    const auto t0 = std::chrono::steady_clock::now();
    city.Frame();
    GXDrawDone();
    const auto t1 = std::chrono::steady_clock::now();
    const double chip = static_cast<double>(console::host::GXBusyNanoseconds() - gp0) * 1e-9;
    const double wall = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(what == Measure::kProcessor ? wall - chip : what == Measure::kChip ? chip : wall);
  }
  console::host::GXSetRasterThreads(0);
  state.counters["props"] = static_cast<double>(city.props.size());
}

void BM_CityFrameProcessor(benchmark::State& state) { Run(state, Measure::kProcessor); }
void BM_CityFrameChip(benchmark::State& state) { Run(state, Measure::kChip); }
void BM_CityFrameWhole(benchmark::State& state) { Run(state, Measure::kWhole); }
// A fixed count: the processor's share is a small part of each frame's wall
// time, so a time-based count would run for minutes.
BENCHMARK(BM_CityFrameProcessor)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CityFrameChip)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CityFrameWhole)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
