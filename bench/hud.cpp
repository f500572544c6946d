// HUD costs of one frame against the 16.7 ms field: measuring and wrapping
// 1000 strings with the tools' bitmap font, and the update and render walks of
// a HUD tree of 500 elements (rectangles, meters, text boxes and texts, some
// with transitions) drawn into a recording device that only counts what it is
// handed, so the figures are the HUD's own work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_im2d.h"
#include "foundation/hash.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "framework/toolkits/font_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "writers/bitmap_font_writer.h"
#include "writers/hud_writer.h"

namespace {

namespace H = TULM::Modules::HUD;
namespace W = quillmoor::writers;
using TULM::Framework::FontManager;

// Running totals that the device and font hooks add to. They are globals because the hooks are
// plain function pointers and carry no scene with them.
std::int64_t g_primitives = 0, g_glyphVertices = 0;

// The comma expression counts the call and then returns 1 as the result. The vertices are never
// read, so a primitive costs the same whatever its size.
std::int32_t CountPrimitive(std::int32_t, ZwIm2DVertex*, std::int32_t) { return ++g_primitives, 1; }
std::int32_t IgnoreState(std::int32_t, void*) { return 1; }
// Reports every state as zero. It writes a whole pointer-sized value, so the caller's storage must
// be at least that wide.
std::int32_t ReadState(std::int32_t, void* value) {
  *static_cast<std::intptr_t*>(value) = 0;
  return 1;
}
void CountGlyphs(ZwTexture*, const TULM::Framework::zwGameCube2DVertex*, std::uint16_t n) { g_glyphVertices += n; }

// Strings() picks from this table with a fixed modulus of 20, so a word added or removed here
// needs the same change there.
const char* const kWords[] = {"the", "quick", "~RED~brown", "fox", "jumps", "over", "a", "lazy", "dog", "while",
                              "Quillmoor's", "HUD", "draws", "wrapped", "text", "in", "boxes", "of", "every", "size"};

// Builds the same texts on every call, so the measuring and the drawing benchmark work on equal
// input. String i has 6 + i % 11 words, from 6 to 16. String 1 has 7 and starts at word 7, then
// 10, then 13: "lazy Quillmoor's wrapped". Steps of 3 through 20 words repeat no word within one
// string.
std::vector<std::string> Strings(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    std::string s;
    for (int w = 0; w < 6 + i % 11; ++w) s += std::string(w ? " " : "") + kWords[(i * 7 + w * 3) % 20];
    out.push_back(std::move(s));
  }
  return out;
}

// The recording device, the font and the HUD manager for one benchmark.
class HudScene {
 public:
  HudScene() {
    // The previous engine pointer is kept for the destructor, because the global is about to point
    // at a member that dies with this scene.
    saved_ = ZwEngineInstance;
    engine_.device.drawPrimitive2D = &CountPrimitive;
    engine_.device.setRenderState = &IgnoreState;
    engine_.device.getRenderState = &ReadState;
    ZwEngineInstance = &engine_;
    fontRaster_.width = W::kBitmapFontTextureWidth;
    fontRaster_.height = W::kBitmapFontTextureHeight;
    fontTexture_.raster = &fontRaster_;
    fonts_ = new FontManager(nullptr);
    // ReadFont gets a raw pointer into these bytes, so they are held in a member that outlives the
    // font manager.
    fontImage_ = W::BitmapFontFfn();
    fonts_->ReadFont(fontImage_.data(), fontImage_.size(), &fontTexture_, kFontId);
    // The steps are one pixel of a 640 x 480 screen, the size given to the camera's raster below.
    // Change both together.
    fonts_->SetDeviceMetric(0.0f, 0.0f, 1.0f, 1.0f, {1.0f / 640.0f, 0.0f}, {0.0f, 1.0f / 480.0f});
    FontManager::s_flushFn = &CountGlyphs;
    manager_ = new H::HUDManager;
    resources_ = new H::HUDResourceManager(nullptr);
    screen_.width = 640;
    screen_.height = 480;
    camera_.frameBuffer = &screen_;
    manager_->SetCurrentCamera(&camera_);
    // The clock is global and the update benchmark moves it, so every scene sets it back to the
    // same start.
    TULM::Time::g_elapsedTimeMSec = 1000;
  }
  ~HudScene() {
    // The tree goes back through the resource manager that built it, so this must come before that
    // manager is deleted. It is null when BuildTree was not called or was refused. The engine
    // pointer is restored last, so all the deletions still run with this scene's engine in place.
    if (tree_ != nullptr) resources_->FreeTree(tree_);
    delete resources_;
    delete manager_;
    FontManager::s_flushFn = nullptr;
    delete fonts_;
    ZwEngineInstance = saved_;
  }
  // A copy would delete the same managers twice, and the engine global points into this very
  // object.
  HudScene(const HudScene&) = delete;
  HudScene& operator=(const HudScene&) = delete;

  // A root of 25 groups of 20 elements each (500 below the root).
  bool BuildTree() {
    std::vector<W::HudElementDesc> groups;
    for (int g = 0; g < 25; ++g) {
      std::vector<W::HudElementDesc> children;
      for (int i = 0; i < 20; ++i) {
        // Columns and rows are 0.04 apart, so the last element of the last group starts at 0.76,
        // 0.96.
        const float x = 0.04f * static_cast<float>(i % 20), y = 0.04f * static_cast<float>(g);
        const std::string name = "e" + std::to_string(g * 20 + i);
        W::HudElementDesc e;
        switch (i % 4) {
          case 0: e = W::HudRect(name, x, y, 0.03f, 0.03f, {0, 0, 128, 192}); break;
          // The remainder keeps the value within 0 to 100: element 101 (g 5, i 1) shows 0 and
          // element 105 shows 4.
          case 1: e = W::HudMeter(name, x, y, 0.03f, 0.01f, 3, 100, (g * 20 + i) % 101, {255, 192, 0, 255}); break;
          case 2:
            e = W::HudRect(name, x, y, 0.1f, 0.05f, {255, 255, 255, 255});
            // A text box is described as a rectangle first and then turned into its own kind, with
            // text and font filled in by hand.
            e.kind = H::KIND_TEXTBOX;
            e.text = "wrapped ~RED~text in a small box";
            e.font = kFontId;
            break;
          default: e = W::HudText(name, x, y, "score 1234", kFontId); break;
        }
        // Elements 0, 5, 10 and 15 of each group get a transition. Their remainders by 4 are 0, 1,
        // 2 and 3, so each of the four kinds has one per group, 100 in the whole tree.
        if (i % 5 == 0) e.transition = W::HudTransitionDesc{};
        children.push_back(std::move(e));
      }
      groups.push_back(W::HudGroup("g" + std::to_string(g), std::move(children)));
    }
    image_ = W::WriteHud({{}, W::HudGroup("root", std::move(groups))});
    tree_ = resources_->BuildTree(image_.data(), image_.size(), 7);
    // After a refusal the manager has no root, so callers must check the result before they update
    // or render.
    if (tree_ == nullptr) return false;
    manager_->SetRoot(tree_->m_pRoot);
    return true;
  }

  FontManager* Fonts() const { return fonts_; }
  H::HUDManager* Manager() const { return manager_; }
  // The font is read in under this id and the text elements name it, so both sides must use the
  // same constant.
  static constexpr std::uint32_t kFontId = TULM::Common::HashString_SDBM("hudfont");

 private:
  ZwGlobals* saved_ = nullptr;
  ZwGlobals engine_{};
  ZwRaster fontRaster_{}, screen_{};
  ZwTexture fontTexture_{};
  ZwCamera camera_{};
  std::vector<std::uint8_t> fontImage_, image_;
  FontManager* fonts_ = nullptr;
  H::HUDManager* manager_ = nullptr;
  H::HUDResourceManager* resources_ = nullptr;
  H::HudResourceData* tree_ = nullptr;
};

// Measuring every string line by line into a box a quarter of the screen wide.
void BM_FontMeasureAndWrap1000(benchmark::State& state) {
  HudScene scene;
  const std::vector<std::string> strings = Strings(1000);
  FontManager* fonts = scene.Fonts();
  for (auto _ : state) {
    int lines = 0;
    for (const std::string& s : strings) {
      const char* text = s.c_str();
      while (text != nullptr && *text != '\0') {
        int count = 0;
        const char* next = nullptr;
        float h = 0.0f;
        bool button = false;
        benchmark::DoNotOptimize(fonts->GetStringWidth(text, 1.0f, count, 0.25f, next, h, button));
        ++lines;
        // Stops at the end of the text, and also when the call consumed nothing, which would
        // otherwise repeat the same line forever.
        if (next == nullptr || next == text) break;
        text = next;
      }
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FontMeasureAndWrap1000)->Unit(benchmark::kMicrosecond);

// Flowing every string into a box: wrapping and glyph batching.
void BM_FontRenderFlow1000(benchmark::State& state) {
  HudScene scene;
  const std::vector<std::string> strings = Strings(1000);
  FontManager* fonts = scene.Fonts();
  for (auto _ : state) {
    for (const std::string& s : strings) {
      // The box is passed as a writable array, so each string gets a fresh one.
      float box[4] = {0.1f, 0.1f, 0.25f, 0.5f};
      fonts->RenderFlow(box, 1.0f, s.c_str(), 0, 0, nullptr, nullptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.counters["glyph_vertices"] = benchmark::Counter(static_cast<double>(g_glyphVertices), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FontRenderFlow1000)->Unit(benchmark::kMicrosecond);

void BM_HudUpdateWalk500(benchmark::State& state) {
  HudScene scene;
  if (!scene.BuildTree()) return state.SkipWithError("the HUD tree was refused");
  for (auto _ : state) {
    // Time moves on by 33 ms before each update, so that the walk sees a new frame and not the
    // same instant again.
    TULM::Time::g_elapsedTimeMSec += 33;
    scene.Manager()->Update();
  }
  // The rate counts the 500 leaf elements. The 25 groups and the root are walked too, but are not
  // in it.
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_HudUpdateWalk500)->Unit(benchmark::kMicrosecond);

void BM_HudRenderWalk500(benchmark::State& state) {
  HudScene scene;
  if (!scene.BuildTree()) return state.SkipWithError("the HUD tree was refused");
  // Cleared because the count is global and the benchmark function can run more than once. The
  // counter below divides it by the iterations, which gives primitives per frame.
  g_primitives = 0;
  for (auto _ : state) scene.Manager()->GetRoot()->RenderWalk({0.0f, 0.0f}, 0);
  state.SetItemsProcessed(state.iterations() * 500);
  state.counters["primitives"] = benchmark::Counter(static_cast<double>(g_primitives), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HudRenderWalk500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
