// The camera clear of a 640 x 480 frame on the display device, single-
// threaded: the driver draws one screen-space quad, which the software chip
// fills at once (fast fill, argument 1) or shades pixel by pixel as any
// other triangle (argument 0). Also the clear followed by the frame's
// display copy, which is what a headless run pays per frame for an empty
// scene.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "console/gx.h"
#include "console/host.h"
#include "console/vi.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_device.h"

namespace {

void* Malloc(std::size_t size, unsigned) { return std::malloc(size); }
void Free(void* p) { std::free(p); }
void* Realloc(void* p, std::size_t size, unsigned) { return std::realloc(p, size); }
void* Calloc(std::size_t count, std::size_t size, unsigned) { return std::calloc(count, size); }
void* MallocAligned(std::size_t size, std::size_t alignment) {
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void FreeAligned(void* p, std::size_t, std::size_t) { std::free(p); }

// The engine started on the display device with the program's render mode,
// and a camera on a 640 x 480 frame-buffer raster.
struct Display {
  GXRenderModeObj mode{};
  ZwDlDeviceOpenRecord record{};
  ZwCamera* camera = nullptr;
  bool ok = false;

  Display() {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    VIInit();
    mode.viTVmode = VITvMode(VI_NTSC, VI_INTERLACE);
    mode.fbWidth = 640;
    mode.efbHeight = 480;
    mode.xfbHeight = 480;
    mode.viWidth = 640;
    mode.viHeight = 480;
    mode.xFBmode = 1;
    record = {&mode, 1, 0x40000};
    ZwGameCubeRegisterDriver();
    ZwMemoryFunctions memory{};
    memory.zwmalloc = &Malloc;
    memory.zwfree = &Free;
    memory.zwrealloc = &Realloc;
    memory.zwcalloc = &Calloc;
    memory.zwmallocaligned = &MallocAligned;
    memory.zwfreealigned = &FreeAligned;
    ZwEngineOpenParams params{&record};
    if (ZwEngineInit(&memory, 0, 0) == 0 || ZwEngineOpen(&params) == 0 || ZwEngineStart() == 0) return;
    camera = ZwCameraCreate();
    ZwRaster* target = ZwRasterCreate(640, 480, 0, 2);  // a camera raster
    if (camera == nullptr || target == nullptr) return;
    ZwCameraSetRaster(camera, target);
    ok = true;
  }
};

Display& TheDisplay() {
  static Display display;
  return display;
}

void BM_CameraClear(benchmark::State& state) {
  Display& d = TheDisplay();
  if (!d.ok) {
    state.SkipWithError("the display device did not start");
    return;
  }
  console::host::GXSetFastFill(state.range(0) != 0);
  ZwRGBA colour{40, 60, 80, 255};
  for (auto _ : state) {
    ZwCameraClear(d.camera, &colour, 3);  // image and Z
    GXDrawDone();
  }
  console::host::GXSetFastFill(true);
  state.counters["clears/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CameraClear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Clear, then the display copy into an external frame buffer.
void BM_ClearAndDisplayCopy(benchmark::State& state) {
  Display& d = TheDisplay();
  if (!d.ok) {
    state.SkipWithError("the display device did not start");
    return;
  }
  console::host::GXSetFastFill(state.range(0) != 0);
  ZwRGBA colour{40, 60, 80, 255};
  for (auto _ : state) {
    ZwCameraClear(d.camera, &colour, 3);
    GXCopyDisp(_ZwGCXFBCopy, FALSE);
    GXDrawDone();
  }
  console::host::GXSetFastFill(true);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClearAndDisplayCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
