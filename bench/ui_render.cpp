// The UI movie player's game side against the 33.37 ms frame: a menu frame
// of a tool-made movie (background, title bar, three items, a highlight, a
// masked panel of strips, text fields) drawn through the render callbacks,
// once into a device that only counts what it is handed (the UI pass's own
// work) and once through the driver into the software graphics chip (the
// chip's rasterising included); and 1000 text fields laid out and drawn by
// the font manager's flow renderer and by the player-side line breaker.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "bench_engine.h"
#include "console/gx.h"
#include "console/host.h"
#include "console/vi.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/core/toolkit_2d.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_im2d.h"
#include "engine/driver/dl_raster.h"
#include "foundation/hash.h"
#include "framework/toolkits/font_manager.h"
#include "uimovie/uimovie_play.h"
#include "uimovie/uimovie_shapes.h"
#include "uiplayer/game/game_callbacks.h"
#include "uiplayer/game/render_units.h"
#include "uiplayer/game/ui_service.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_render_context.h"
#include "writers/bitmap_font_writer.h"
#include "writers/display_setup.h"

namespace {

namespace V = TULM::Vyx;
namespace W = quillmoor::writers;
using TULM::Framework::FontManager;

// --- the menu movie's units ---

struct MenuUnits {
  static constexpr int kCount = 8;
  std::vector<std::uint8_t> bytes[kCount];
  V::VyxRuInfo info[kCount];
  std::int32_t map[kCount + 1];
  V::VyxRuTable table{kCount + 1, map, kCount, info};

  MenuUnits() {
    auto rect = [](float l, float t, float r, float b, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                   std::uint8_t alpha) {
      W::UiShapeFill f;
      f.points = {l, t, r, b};
      f.rgba[0] = red, f.rgba[1] = green, f.rgba[2] = blue, f.rgba[3] = alpha;
      return f;
    };
    W::UiShapeFill panel;
    panel.kind = W::UiShapeFill::Polygon;
    for (int i = 0; i < 64; ++i)
      panel.points.insert(panel.points.end(), {300.0f + 120.0f * std::cos(i * 0.0982f), 240.0f + 120.0f * std::sin(i * 0.0982f)});
    panel.rgba[0] = 40, panel.rgba[1] = 160, panel.rgba[2] = 200, panel.rgba[3] = 200;
    const std::vector<W::UiShapeFill> shapes[kCount] = {
        {rect(0, 0, 640, 480, 20, 24, 60, 255)},                                  // background
        {rect(0, 20, 640, 80, 200, 180, 40, 255)},                                // title bar
        {rect(60, 140, 260, 180, 90, 90, 140, 255)},                              // items
        {rect(60, 200, 260, 240, 90, 90, 140, 255)},
        {rect(60, 260, 260, 300, 90, 90, 140, 255)},
        {rect(56, 136, 264, 184, 255, 255, 255, 96)},                             // highlight
        {rect(200, 120, 420, 360, 0, 0, 0, 255)},                                 // mask
        {panel, rect(180, 150, 440, 170, 250, 250, 250, 255), rect(180, 250, 440, 270, 250, 250, 250, 255)},
    };
    map[0] = -1;
    for (int i = 0; i < kCount; ++i) {
      std::vector<W::UiFillRecordDesc> records;
      std::string error;
      W::TessellateUiShape(shapes[i], &records, &error);
      bytes[i] = W::WriteUiFillRecords(records);
      info[i].m_ruFile.m_FillStyle.Initialize(bytes[i].data(), static_cast<std::uint32_t>(bytes[i].size()));
      map[i + 1] = i;
    }
  }
};
MenuUnits* gUnits = nullptr;

std::string MenuDescription() {
  std::string d = "stage 640 480\n";
  for (int i = 1; i <= MenuUnits::kCount; ++i) d += "character " + std::to_string(i) + " shape 0 0 640 480\n";
  d += "character 9 font Sans\n";
  d += "character 10 text 70 145 250 175 font 9 colour 0xFFFFFFFF height 16 initial \"Start game\"\n";
  d += "frame\n";
  for (int i = 1; i <= 6; ++i) d += "  place " + std::to_string(i) + " char " + std::to_string(i) + "\n";
  d += "  place 7 char 7 clip 8\n  place 8 char 8\n  place 9 char 10\nend\n";
  return d;
}

// --- engines ---

// The driver over the software chip, started once for the run.
struct ChipEngine {
  GXRenderModeObj mode{};
  ZwDlDeviceOpenRecord record{};
  ZwCamera* camera = nullptr;
  bool ok = false;
  ChipEngine() {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    VIInit();
    ZwGameCubeRegisterDriver();
    ZwMemoryFunctions memory = bench_engine::CLibraryMemory();
    if (ZwEngineInit(&memory, 0, 0) == 0) return;
    if (!quillmoor::tools::OpenEngineOnDisplay(mode, record, zwDlPIXELFMTRGBA6Z24) || ZwEngineStart() == 0) return;
    camera = ZwCameraCreate();
    ZwCameraSetRaster(camera, ZwRasterCreate(640, 480, 0, zwDlRASTERTYPECAMERA));
    Zt2dOpen(camera);
    ok = camera != nullptr;
  }
  static ChipEngine& Get() {
    static ChipEngine engine;
    return engine;
  }
};

std::int64_t gPrimitives = 0, gGlyphVertices = 0;
std::int32_t CountPrimitive(std::int32_t, ZwIm2DVertex*, std::int32_t) { return ++gPrimitives, 1; }
std::int32_t CountTriangle(ZwIm2DVertex*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  return ++gPrimitives, 1;
}
std::int32_t IgnoreState(std::int32_t, void*) { return 1; }
std::int32_t ReadState(std::int32_t, void* value) {
  *static_cast<std::intptr_t*>(value) = 0;
  return 1;
}
void CountGlyphs(ZwTexture*, const TULM::Framework::zwGameCube2DVertex*, std::uint16_t n) { gGlyphVertices += n; }

// The player with the menu movie, the game's callbacks and a font.
class MenuScene {
 public:
  // The font's texture: a driver texture when drawing into the chip, else a stand-in.
  explicit MenuScene(bool textFlow, ZwTexture* fontTexture = nullptr) {
    service_ = new V::VyxManager(TULM::Common::DefaultIAllocator::GetSingletonPtr(), V::VyxManagerOptions_s{});
    fonts_ = new FontManager(nullptr);
    fontRaster_.width = W::kBitmapFontTextureWidth;
    fontRaster_.height = W::kBitmapFontTextureHeight;
    fontTexture_.raster = &fontRaster_;
    fontImage_ = W::BitmapFontFfn();
    fonts_->ReadFont(fontImage_.data(), fontImage_.size(), fontTexture != nullptr ? fontTexture : &fontTexture_,
                     TULM::Common::HashString_SDBM("din_small"));
    player_ = new W::UiMoviePlayer;
    gUnits = &units_;
    V::VyxAuxRender::SetStageDimensions(640.0f, 480.0f);
    render_ = V::InstallGameCallbacks(textFlow, [](void*) -> const V::VyxRuTable* { return &gUnits->table; });
    std::string error;
    ok_ = player_->AddDescription("base", MenuDescription(), &error);
    player_->Load("base", "_level0");
    player_->Update(0);
  }
  ~MenuScene() {
    delete player_;
    V::UninstallGameCallbacks(render_);
    gUnits = nullptr;
    delete fonts_;
    delete service_;
  }
  MenuScene(const MenuScene&) = delete;
  MenuScene& operator=(const MenuScene&) = delete;
  bool Ok() const { return ok_; }
  V::VyxAuxRender* Render() const { return render_; }
  FontManager* Fonts() const { return fonts_; }

 private:
  MenuUnits units_;
  V::VyxManager* service_ = nullptr;
  FontManager* fonts_ = nullptr;
  ZwRaster fontRaster_{};
  ZwTexture fontTexture_{};
  std::vector<std::uint8_t> fontImage_;
  W::UiMoviePlayer* player_ = nullptr;
  V::VyxAuxRender* render_ = nullptr;
  bool ok_ = false;
};

// A counting device standing in for the engine's, with a 640 x 480 screen
// camera; the engine before it comes back when it goes (after the scene,
// declared after it).
struct CountingScreen {
  ZwGlobals* saved = ZwEngineInstance;
  ZwGlobals engine{};
  ZwRaster screen{};
  ZwCamera camera{};
  CountingScreen() {
    engine.device.depthFar = 1.0f;
    engine.device.drawPrimitive2D = &CountPrimitive;
    engine.device.drawTriangle2D = &CountTriangle;
    engine.device.setRenderState = &IgnoreState;
    engine.device.getRenderState = &ReadState;
    ZwEngineInstance = &engine;
    screen.width = 640;
    screen.height = 480;
    camera.frameBuffer = &screen;
  }
  ~CountingScreen() {
    FontManager::s_flushFn = nullptr;
    ZwEngineInstance = saved;
  }
  // The scene's renderer and fonts onto the screen, glyphs counted.
  void Show(MenuScene& scene) {
    scene.Render()->SetScreenViewport(&camera);
    scene.Fonts()->SetDeviceMetric(0.0f, 0.0f, 640.0f, 480.0f, {1.0f, 0.0f}, {0.0f, 1.0f});
    FontManager::s_flushFn = &CountGlyphs;
  }
};

// The UI pass into a counting device: the callbacks', the player's and the font manager's own work.
void BM_UiMenuFrameWithoutChip(benchmark::State& state) {
  CountingScreen counting;
  {
    MenuScene scene(false);
    counting.Show(scene);
    if (!scene.Ok()) state.SkipWithError("movie");
    gPrimitives = 0;
    for (auto _ : state) {
      // The pass without the camera's update bracket (no chip): the player's render between the states.
      V::VyxAuxRender::ResetRenderLayer();
      V::VyxRender();
    }
    state.counters["primitives"] = benchmark::Counter(static_cast<double>(gPrimitives), benchmark::Counter::kAvgIterations);
  }
}
BENCHMARK(BM_UiMenuFrameWithoutChip)->Unit(benchmark::kMicrosecond);

// The whole UI pass through the driver into the software chip, the chip's rasterising included.
void BM_UiMenuFrameIntoChip(benchmark::State& state) {
  ChipEngine& chip = ChipEngine::Get();
  if (!chip.ok) {
    state.SkipWithError("engine");
    return;
  }
  static ZwTexture* font = ZwTextureCreate(
      ZwRasterCreate(W::kBitmapFontTextureWidth, W::kBitmapFontTextureHeight, 32, zwDlRASTERTYPETEXTURE | (0x05 << 8)));
  MenuScene scene(false, font);
  scene.Render()->SetScreenViewport(chip.camera);
  ZwRGBA background{0, 0, 0, 255};
  for (auto _ : state) {
    ZwCameraClear(chip.camera, &background, zwCAMERACLEARIMAGE | zwCAMERACLEARZ);
    ZwCameraBeginUpdate(chip.camera);
    scene.Render()->Render(chip.camera);
    ZwCameraEndUpdate(chip.camera);
    GXDrawDone();
  }
}
BENCHMARK(BM_UiMenuFrameIntoChip)->Unit(benchmark::kMicrosecond);

// 1000 text fields allocated once and drawn every iteration.
void TextFields(benchmark::State& state, bool flow) {
  CountingScreen counting;
  {
    MenuScene scene(flow);
    counting.Show(scene);
    static const char* const kWords[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog", "menu"};
    std::vector<std::string> texts;
    for (int i = 0; i < 1000; ++i) {
      std::string s;
      for (int w = 0; w < 6 + i % 11; ++w) s += std::string(w ? " " : "") + kWords[(i * 7 + w * 3) % 10];
      texts.push_back(std::move(s));
    }
    std::vector<void*> handles;
    for (int i = 0; i < 1000; ++i) {
      V::VyxAllocateStringParameters p;
      p.x0 = static_cast<float>(i % 10) * 50.0f;
      p.y0 = static_cast<float>(i / 10 % 10) * 45.0f;
      p.x1 = p.x0 + 100.0f;
      p.y1 = p.y0 + 80.0f;
      p.bWordWrap = 1;
      p.bMultiline = 1;
      p.nColour = 0xFFFFFFFFu;
      p.fFontHeight = 12.0f;
      p.szString = texts[static_cast<std::size_t>(i)].c_str();
      handles.push_back(V::gVyxFuncs.pfnAllocateString(&p));
    }
    gGlyphVertices = 0;
    for (auto _ : state) {
      V::VyxAuxRender::ResetRenderLayer();
      for (void* h : handles) V::gVyxFuncs.pfnDrawString(h, V::VyxMaskRenderOperation_None);
    }
    state.counters["glyph_vertices"] = benchmark::Counter(static_cast<double>(gGlyphVertices), benchmark::Counter::kAvgIterations);
    for (void* h : handles) V::gVyxFuncs.pfnDeallocateString(h, 0);
  }
}
void BM_TextFields1000FlowRenderer(benchmark::State& state) { TextFields(state, true); }
void BM_TextFields1000PlayerBreaker(benchmark::State& state) { TextFields(state, false); }
BENCHMARK(BM_TextFields1000FlowRenderer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextFields1000PlayerBreaker)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
