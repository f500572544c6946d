// The camera clear of a 640 x 480 frame on the display device: the driver
// draws one screen-space quad, which the software chip fills as a uniform
// triangle in row fills (argument 2), through the span routines as any other
// triangle (1), or on the per-fragment reference path (0), with the raster
// threads of the second argument. Also the clear
// followed by the frame's display copy, which is what a headless run pays
// per frame for an empty scene; and memset of the bytes each writes (colour
// and depth, then the external frame buffer and its RGB picture) as the
// physical limit.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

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

// Arguments: the path, then the raster threads.
void SelectPath(const benchmark::State& state) {
  const std::int64_t path = state.range(0);
  console::host::GXSetReferenceRaster(path == 0);
  console::host::GXSetFastFill(path == 2);
  console::host::GXSetRasterThreads(static_cast<std::uint32_t>(state.range(1)));
}

void DefaultPath() {
  console::host::GXSetReferenceRaster(false);
  console::host::GXSetFastFill(true);
  console::host::GXSetRasterThreads(0);
}

void BM_CameraClear(benchmark::State& state) {
  DisplaySetup& d = TheDisplay();
  if (!d.Ok()) {
    state.SkipWithError("the display device did not start");
    return;
  }
  SelectPath(state);
  ZwRGBA colour{40, 60, 80, 255};
  for (auto _ : state) {
    ZwCameraClear(d.Camera(), &colour, 3);  // image and Z
    GXDrawDone();
  }
  DefaultPath();
  state.counters["clears/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CameraClear)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({2, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Clear, then the display copy into an external frame buffer.
void BM_ClearAndDisplayCopy(benchmark::State& state) {
  DisplaySetup& d = TheDisplay();
  if (!d.Ok()) {
    state.SkipWithError("the display device did not start");
    return;
  }
  SelectPath(state);
  ZwRGBA colour{40, 60, 80, 255};
  for (auto _ : state) {
    ZwCameraClear(d.Camera(), &colour, 3);
    GXCopyDisp(_ZwGCXFBCopy, FALSE);
    GXDrawDone();
  }
  DefaultPath();
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClearAndDisplayCopy)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({2, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// memset of the bytes a clear writes per pixel (4 colour, 4 depth), and
// with the display copy (2 of YUV and 4 of the RGB picture more).
void BM_MemsetSameBytes(benchmark::State& state) {
  const std::size_t pixels = 640 * 480, bytes = pixels * static_cast<std::size_t>(state.range(0));
  std::vector<unsigned char> target(bytes);
  unsigned char value = 0;
  for (auto _ : state) {
    std::memset(target.data(), ++value, bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemsetSameBytes)->Arg(8)->Arg(14)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
