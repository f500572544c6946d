// The camera clear of a 640 x 480 frame on the display device, single-
// threaded: the driver draws one screen-space quad, which the software chip
// fills at once (fast fill, argument 1) or shades pixel by pixel as any
// other triangle (argument 0). Also the clear followed by the frame's
// display copy, which is what a headless run pays per frame for an empty
// scene.
#include <benchmark/benchmark.h>

#include "console/gx.h"
#include "console/host.h"
#include "engine/core/camera.h"
#include "engine/core/image.h"
#include "writers/display_setup.h"

namespace {

using quillmoor::tools::DisplaySetup;

// The engine started on the display device with the program's render mode,
// and a camera on a 640 x 480 frame-buffer raster; kept for the whole run.
DisplaySetup& TheDisplay() {
  static DisplaySetup* display = [] {
    DisplaySetup::Options options;
    options.camera = true;
    return new DisplaySetup(options);
  }();
  return *display;
}

void BM_CameraClear(benchmark::State& state) {
  DisplaySetup& d = TheDisplay();
  if (!d.Ok()) {
    state.SkipWithError("the display device did not start");
    return;
  }
  console::host::GXSetFastFill(state.range(0) != 0);
  ZwRGBA colour{40, 60, 80, 255};
  for (auto _ : state) {
    ZwCameraClear(d.Camera(), &colour, 3);  // image and Z
    GXDrawDone();
  }
  console::host::GXSetFastFill(true);
  state.counters["clears/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CameraClear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Clear, then the display copy into an external frame buffer.
void BM_ClearAndDisplayCopy(benchmark::State& state) {
  DisplaySetup& d = TheDisplay();
  if (!d.Ok()) {
    state.SkipWithError("the display device did not start");
    return;
  }
  console::host::GXSetFastFill(state.range(0) != 0);
  ZwRGBA colour{40, 60, 80, 255};
  for (auto _ : state) {
    ZwCameraClear(d.Camera(), &colour, 3);
    GXCopyDisp(_ZwGCXFBCopy, FALSE);
    GXDrawDone();
  }
  console::host::GXSetFastFill(true);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClearAndDisplayCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
