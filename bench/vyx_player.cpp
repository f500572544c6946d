// The movie player's frame against the console's 33.37 ms frame: a movie of
// 500 animated clips (each a two-frame sprite moving one shape, so 1000
// instances in its lists) ticked and rendered into a platform table that
// draws nothing, and a jump back over 100 frames of a clip whose frames
// each place or move a child.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "uimovie/uimovie_writer.h"
#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_file.h"
#include "uiplayer/vyx_instance.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_render_context.h"

namespace {

using namespace TULM::Vyx;
namespace W = quillmoor::writers;

constexpr double kFrameSeconds = 1.0 / 29.97;

W::UiMovieBlobs gBlobs;

void* Alloc(unsigned long size) { return std::malloc(size == 0 ? 1 : size); }
void Free(void* block) { std::free(block); }
void* Unit(void*, int index) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(index + 1)); }
void NoHandle(void*) {}
void NoMatrix(VyxMatrix*) {}
void NoCXForm(VyxCXForm*) {}
void NoDraw(void*, VyxMaskRenderOperation) {}
void Complete(const char*, VyxSharedPtr<VyxFile> file) {
  VyxCompleteAnimationAsyncLoad(file, gBlobs.image.data(), gBlobs.image.size(), gBlobs.table.data(),
                                gBlobs.table.size(), nullptr);
}

// Brings the player up with the movie in level 0 (attached, first frame placed).
bool Up(const std::string& description) {
  std::string error;
  if (!W::AssembleUiMovie(description, &gBlobs, &error)) return false;
  gVyxFuncs = {};
  gVyxFuncs.pfnMemAlloc = Alloc;
  gVyxFuncs.pfnMemFree = Free;
  gVyxFuncs.pfnLoadRenderingUnit = Unit;
  gVyxFuncs.pfnFreeRenderingUnit = NoHandle;
  gVyxFuncs.pfnSetVertexMatrix = NoMatrix;
  gVyxFuncs.pfnSetColourTransform = NoCXForm;
  gVyxFuncs.pfnDrawRenderingUnit = NoDraw;
  gVyxFuncs.pfnLoadAnimation = Complete;
  VyxAllocatorInitialize(1 << 20, 1 << 20, 1 << 20, 1 << 20);
  VyxInitialize(nullptr);
  VyxLoadAnimation("bench", "_level0");
  VyxUpdate(0);
  return VyxFindLevel(0) != nullptr && VyxFindLevel(0)->IsAnimation();
}

void Down() {
  VyxShutdown(0);
  VyxAllocatorShutdown();
  gVyxFuncs = {};
}

std::string ClipsMovie(int clips) {
  std::string d =
      "frame_ms 33\ncharacter 1 shape 0 0 8 8\n"
      "character 2 sprite\n  frame\n    place 1 char 1\n  end\n  frame\n    place 1 move matrix 1 0 0 1 2 0\n  end\nend\n"
      "frame\n";
  for (int i = 1; i <= clips; ++i) {
    d += "  place " + std::to_string(i) + " char 2 matrix 1 0 0 1 " + std::to_string(i % 40 * 10) + " " +
         std::to_string(i / 40 * 10) + "\n";
  }
  return d + "end\n";
}

std::string LongClipMovie(int frames) {
  std::string d = "character 1 shape 0 0 8 8\ncharacter 2 sprite\n";
  for (int f = 0; f < frames; ++f) {
    d += "  frame\n";
    // Every frame moves the first child; every tenth places one more.
    if (f == 0) d += "    place 1 char 1\n";
    if (f > 0) d += "    place 1 move matrix 1 0 0 1 " + std::to_string(f) + " 0\n";
    if (f > 0 && f % 10 == 0) d += "    place " + std::to_string(1 + f / 10) + " char 1\n";
    d += "  end\n";
  }
  return d + "end\nframe\n  place 1 char 2 name \"long\"\n  action\n    stop\n  end\nend\n";
}

void BM_Frame500(benchmark::State& state) {
  if (!Up(ClipsMovie(500))) {
    state.SkipWithError("the movie did not load");
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    VyxUpdate(33);
    VyxRender();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["instances"] = 1000;
  Down();
}

void BM_JumpBack100(benchmark::State& state) {
  if (!Up(LongClipMovie(101))) {
    state.SkipWithError("the movie did not load");
    return;
  }
  VyxCIH* clip = nullptr;
  for (VyxCIH* at = VyxFindLevel(0)->Sprite()->displayList.First(); at != nullptr; at = at->pNext) clip = at;
  for (auto _ : state) {
    clip->jumpToFrame(100);
    const auto start = std::chrono::steady_clock::now();
    clip->jumpToFrame(0);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  Down();
}

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(kFrameSeconds);
}

}  // namespace

BENCHMARK(BM_Frame500)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JumpBack100)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
