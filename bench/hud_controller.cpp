// The game HUD's controller on the game HUD resource (both layouts written,
// the standard one loaded): one frame's controller update (health blinking,
// three timers, a blinking message with an animated glyph, timed hides) with
// the render walk of its tree, beside the element system's own render walk
// of the same tree in the same run (goal: within 1.5x of it), against the
// 33.37 ms frame (goal: under a fiftieth). The device only counts primitives.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_im2d.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/hud/button_anim.h"
#include "modules/hud/hud_timer.h"
#include "modules/hud/popup_window.h"
#include "modules/hud/qmhud.h"
#include "writers/qmhud_layout_writer.h"

namespace {

namespace H = TULM::Modules::HUD;
namespace M = TULM::Modules;

std::int64_t g_primitives = 0;
std::int32_t CountPrimitive(std::int32_t, ZwIm2DVertex*, std::int32_t) { return ++g_primitives, 1; }
std::int32_t IgnoreState(std::int32_t, void*) { return 1; }
std::int32_t ReadState(std::int32_t, void* value) {
  *static_cast<std::intptr_t*>(value) = 0;
  return 1;
}

class GameHud {
 public:
  explicit GameHud(bool withController) {
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    PXD::MainLoop::Logic::Open();
    saved_ = ZwEngineInstance;
    engine_.device.drawPrimitive2D = &CountPrimitive;
    engine_.device.setRenderState = &IgnoreState;
    engine_.device.getRenderState = &ReadState;
    ZwEngineInstance = &engine_;
    screen_.width = 640;
    screen_.height = 480;
    camera_.frameBuffer = &screen_;
    manager_ = std::make_unique<H::HUDManager>();
    manager_->SetCurrentCamera(&camera_);
    resources_ = std::make_unique<H::HUDResourceManager>(nullptr);
    TULM::Time::g_simTimeElapsedMSec = TULM::Time::g_elapsedTimeMSec = 100000;
    TULM::Time::g_simFrameTimeMSec = 33;
    image_ = quillmoor::writers::WriteQmhudResource();
    tree_ = resources_->BuildTree(image_.data(), image_.size(), 7);
    if (tree_ != nullptr) manager_->SetRoot(tree_->m_pRoot);
    if (!withController || tree_ == nullptr) return;
    anims_ = std::make_unique<M::ButtonAnimManager>();
    popup_ = std::make_unique<M::PopupWindow>();
    messages_ = std::make_unique<M::TextMessageManager>(nullptr);
    hud_ = std::make_unique<M::Qmhud>();
    hud_->init();
    hud_->SetHealthBarMax(100);
    hud_->SetHealthBar(5);  // low colour and blinking
    StartTimers();
    messages_->DisplayMessage(M::TEXT_MESSAGE, String("Press [LeftStickUDLR] to look around"), 0.0f, 0, nullptr,
                              M::TextMessageEntry::kNoButton, 3, 4, false, false, 0x200, nullptr);
  }
  ~GameHud() {
    if (hud_ != nullptr) hud_->uninit();
    hud_.reset();
    messages_.reset();
    popup_.reset();
    anims_.reset();
    if (tree_ != nullptr) resources_->FreeTree(tree_);
    resources_.reset();
    manager_.reset();
    ZwEngineInstance = saved_;
  }
  GameHud(const GameHud&) = delete;
  GameHud& operator=(const GameHud&) = delete;

  bool Ok() const { return tree_ != nullptr; }
  void Frame() {
    TULM::Time::g_simTimeElapsedMSec += 33;
    TULM::Time::g_elapsedTimeMSec += 33;
    if (hud_ != nullptr) {
      hud_->SetHealthBar(5);
      // The timers run out after a minute of game time: they start again
      // every 30 s, so every frame measured has them counting.
      if (++frames_ % kRestartFrames == 0) StartTimers();
      PXD::CMsg tick(PXD::iMsgRunningTick);
      hud_->HandleEvents(tick);
      for (M::ButtonAnim& a : anims_->m_buttonAnims) a.Update();
    }
    manager_->GetRoot()->RenderWalk({0.0f, 0.0f}, 0);
  }

 private:
  static constexpr std::uint32_t kRestartFrames = 900;

  void StartTimers() {
    for (std::uint32_t& handle : timers_) {
      if (handle != 0) hud_->GetTimerManager()->ClearTimer(handle);
      handle = 0;
    }
    std::size_t i = 0;
    for (std::uint32_t end : {90000u, 60000u, 0u})
      timers_[i++] = hud_->GetTimerManager()->StartTimer(0, end, M::HudTimer::kShowDigits, "Reach the docks", nullptr);
  }

  std::uint32_t frames_ = 0;
  std::uint32_t timers_[3] = {};
  ZwGlobals* saved_ = nullptr;
  ZwGlobals engine_{};
  ZwRaster screen_{};
  ZwCamera camera_{};
  std::unique_ptr<H::HUDManager> manager_;
  std::unique_ptr<H::HUDResourceManager> resources_;
  std::vector<std::uint8_t> image_;
  H::HudResourceData* tree_ = nullptr;
  std::unique_ptr<M::ButtonAnimManager> anims_;
  std::unique_ptr<M::PopupWindow> popup_;
  std::unique_ptr<M::TextMessageManager> messages_;
  std::unique_ptr<M::Qmhud> hud_;
};

void Run(benchmark::State& state, bool withController) {
  GameHud hud(withController);
  if (!hud.Ok()) return state.SkipWithError("the game HUD resource was refused");
  g_primitives = 0;
  for (auto _ : state) hud.Frame();
  state.counters["primitives"] = benchmark::Counter(static_cast<double>(g_primitives), benchmark::Counter::kAvgIterations);
}

// The element system alone: the render walk of the game HUD's tree.
void BM_GameHudRenderWalk(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_GameHudRenderWalk)->Unit(benchmark::kMicrosecond);

// The controller's frame update with every display of this HUD busy, and the same walk.
void BM_GameHudControllerFrame(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_GameHudControllerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
