// Bullet tracers: the type's full 2048 live streaks, each simulated and its
// strip built through the primitive builder once per frame, against the
// console's 33.37 ms frame. The shots are long and slow so that every streak
// stays in flight for the whole run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/game_glue.h"
#include "effects/gx/render_glue.h"
#include "effects/types/tracer.h"
#include "framework/core/event_handler.h"
#include "framework/core/itxd_resource_manager.h"
#include "framework/core/logic.h"
#include "framework/core/tex_dictionary_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "writers/display_setup.h"
#include "writers/vfx_sequence_writer.h"
#include "writers/vfx_texture_writer.h"

namespace {

using namespace TULM::Fulgor;
namespace W = quillmoor::writers;

constexpr int kTracers = 2048;
constexpr double kConsoleFrameMs = 1001.0 / 29.97;
constexpr std::uint32_t kScope = 0x7EC3;

// A shot from one point to another, as a weapon's spawner names it.
class Shot : public VFXContext {
 public:
  explicit Shot(int i) {
    // Lays the shots out in 64 columns and 32 rows. Shot 130 has column 2 and row 2, so it starts
    // at x = -30, y = 0.4 and, with x tripled at the far end, finishes at x = -90.
    const float x = static_cast<float>(i % 64) - 32.0f, y = static_cast<float>(i / 64) * 0.2f;
    start[0] = x;
    start[1] = y;
    start[2] = -2.0f;
    end[0] = x * 3.0f;
    end[1] = y;
    end[2] = -5002.0f;
  }
  // Nothing to free here: the shot belongs to the shots vector of Volley.
  void Released() override {}
  void GetStart(float (&out)[4]) override {
    for (int k = 0; k < 3; ++k) out[k] = start[k];
    out[3] = 1.0f;
  }
  void GetEnd(float (&out)[4]) override {
    for (int k = 0; k < 3; ++k) out[k] = end[k];
    out[3] = 1.0f;
  }
  float start[3], end[3];
};

// Brings up the display, textures and effect system, fires the whole volley and takes it all down
// again. A description that does not parse or a sequence that does not load ends the constructor
// early with tracers empty, which the benchmark detects by the count.
struct Volley {
  Volley() {
    quillmoor::tools::DisplaySetup::Options options;
    options.attach = &TULM::Framework::TULMTexturePlugin_Attach;
    display = std::make_unique<quillmoor::tools::DisplaySetup>(options);
    PXD::CEventHandler::Open(256, 256);
    PXD::MainLoop::Logic::Open();
    // Held in a member, so the bytes that LoadITXD is pointed at last until after the destructor
    // has unloaded the dictionary.
    textures = W::WriteEffectTextures("bench_vfx");
    dict = TULM::ITXDResourceManager::LoadITXD(kScope, textures.data(), textures.size(), false);
    TEffectType::ResetRegistry();
    VFXManager_Init(nullptr);
    TEffectType::InitAllEffectModules();
    VFXManager_Open();
    TULM::Tracer::Open();
    SFX_SetMainCamera(nullptr);
    clues.pCamera = nullptr;
    TULM::Time::g_simTimeElapsedInSec = 0.0f;
    W::VFXSequenceDesc d;
    std::string error;
    if (!W::ParseVFXSequenceDescription("sequence volley\nflags 0x4\nlifetime 100000\nevent 0\n  type .tra 0\n"
                                        "  tra textureName spot\n  tra speed 10\n  tra alphaStart 1\n"
                                        "  tra alphaMin 0.2\n  tra alphaMax 1\n  tra radiusStart 0.05\n"
                                        "  tra radiusEnd 0.2\n",
                                        &d, &error))
      return;
    image = W::WriteVFXSequence(d);
    TULM::Common::guid128_t id{};
    id.m_data[0] = kScope;
    init = VFXManager::LoadInit(image.data(), static_cast<std::uint32_t>(image.size()), &id);
    if (init == nullptr) return;
    for (int i = 0; i < kTracers; ++i) {
      shots.push_back(std::make_unique<Shot>(i));
      float m[4][4];
      Mat44Identity(m);
      // Each Shot has its own heap allocation, so the address handed to SetContext stays good
      // while the shots vector grows. The context is set before the first Step, so both end points
      // are available from the first simulation on.
      handles.push_back(std::make_unique<VFXHandle>(Create_FromInit(init, m, 0, 0, kSFXOwnerID_None)));
      handles.back()->SetContext(shots.back().get());
    }
    // Runs both simulation passes once before the effect instances are looked up, with a time step
    // too small to move the streaks noticeably.
    Step(1.0e-6f);
    for (const auto& h : handles) {
      auto* seq = static_cast<TFXSequencer*>(h->Get());
      if (seq == nullptr) continue;
      // The description has a single event, so index 0 is the tracer. A missing sequence or
      // instance is left out, which makes tracers shorter than kTracers.
      if (auto* t = static_cast<TULM::Tracer::TEffectTracer*>(seq->Events()[0].pEffectInstance)) tracers.push_back(t);
    }
  }
  ~Volley() {
    // Order matters: the raw tracer pointers go first, then the handles to the sequences, and only
    // then the init record those sequences were created from. The shots outlive the handles,
    // because members are destroyed after this body.
    tracers.clear();
    handles.clear();
    if (init != nullptr) VFXManager::UnloadInit(init);
    VFXManager_Shutdown();
    TEffectType::ResetRegistry();
    if (dict != nullptr) TULM::ITXDResourceManager::UnLoadITXD(dict);
    PXD::MainLoop::Logic::Close();
    display.reset();
  }
  static void Step(float dt) {
    // Cleared on every step so that the count does not build up over the run, however many
    // iterations the library picks.
    for (TFXSequencer* s = TFXSequencer::pList; s != nullptr; s = s->pNext) s->hiddenTicks = 0;
    // The clock moves before the two passes, so code that reads it during them sees the time at
    // the end of the step.
    TULM::Time::g_simTimeElapsedInSec += dt;
    TEffectType::SimulateAll(dt);
    TFXSequencer::SimulateAll(dt, false);
  }
  // One frame: every streak advanced and drawn; the vertices sent.
  long long Frame() {
    Step(1.0f / 30.0f);
    long long vertices = 0;
    for (TULM::Tracer::TEffectTracer* t : tracers) {
      t->Render();
      vertices += t->lastVertexCount;
    }
    return vertices;
  }

  std::unique_ptr<quillmoor::tools::DisplaySetup> display;
  std::vector<std::uint8_t> textures;
  TULM::Framework::TextureDictionaryRecord* dict = nullptr;
  std::vector<std::uint8_t> image;
  TSFXSequencerInit* init = nullptr;
  std::vector<std::unique_ptr<Shot>> shots;
  std::vector<std::unique_ptr<VFXHandle>> handles;
  std::vector<TULM::Tracer::TEffectTracer*> tracers;
};

void BM_Tracers2048(benchmark::State& state) {
  Volley volley;
  // A short volley would give a flattering time, so anything but the full count is reported as an
  // error instead of a row.
  if (volley.tracers.size() != static_cast<std::size_t>(kTracers)) {
    state.SkipWithError(("only " + std::to_string(volley.tracers.size()) + " tracers were made").c_str());
    return;
  }
  long long vertices = 0;
  for (auto _ : state) {
    vertices += volley.Frame();
    benchmark::ClobberMemory();
  }
  state.counters["live"] = static_cast<double>(volley.tracers.size());
  state.counters["vertices/frame"] = static_cast<double>(vertices) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Tracers2048)->Unit(benchmark::kMicrosecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  // No work is timed. Each iteration reports the constant, scaled by 1e-3 because SetIterationTime
  // takes seconds.
  for (auto _ : state) state.SetIterationTime(kConsoleFrameMs * 1e-3);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
