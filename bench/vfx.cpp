// Effects costs against the 33.37 ms frame: 500 live instances of a
// sequence with four events of a test type, simulated and submitted into a
// camera's draw list each frame (goal: under a tenth of the frame); and the
// primitive builder's vertices per second drawing quads on the software chip
// beside the same quads sent straight through the chip's immediate vertex
// calls in the same run; the ribbons and bolts of 100 trails of 64 samples
// and 20 bolts of 24 segments drawn through the builder beside the
// builder's plain quads of the same vertex count, and against the frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "console/gx.h"
#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/game_glue.h"
#include "effects/gx/pbuilder.h"
#include "effects/gx/render_glue.h"
#include "framework/core/graphics/display_list.h"
#include "writers/display_setup.h"
#include "effects/types/lightning.h"
#include "effects/types/trail.h"
#include "writers/vfx_sequence_writer.h"

namespace {

using namespace TULM::Fulgor;
namespace W = quillmoor::writers;

// Times the effects system and the drawing code on a display that Display builds once and all
// drawing benchmarks share. BenchType and BenchEffect form an effect type that does next to
// nothing, so BM_VfxFrame measures mainly the machinery around the effects. That benchmark and
// BM_TrailsAndBolts each open the effects manager, load their sequences, create instances and take
// it all down again, leaving the type registry reset for the next run. The drawing benchmarks end
// each iteration by waiting for the chip, so their rates include the drawing itself.
class BenchEffect : public TEffect {
 public:
  explicit BenchEffect(const TEffectCtx& ctx);
  // Defined further down because it returns the address of g_type, whose class in turn needs
  // BenchEffect complete for its sizeof.
  TEffectType* GetType() const override;
  // Row 3 of the matrix holds the translation, so the effect rises by one unit a second: after 30
  // steps of 1/30 s it is at about y = 1.
  void Simulate(float dt) override {
    age += dt;
    effectToWorld[3][1] = age;
  }
  float age = 0.0f;
};

class BenchType : public TEffectType {
 public:
  BenchType() : TEffectType("Bench", VFXSequenceFormat::TypeCode(".bch"), 0, 1) {}
  std::uint32_t GetParamSize() override { return 0; }
  // The caller provides the storage that MakeEffect builds into, so size and alignment must fit
  // BenchEffect; a member needing more than 8-byte alignment would require a larger value here.
  // The parameter pointer goes unused, as the type declares no parameters.
  int GetEffectSize(void*, int& align) override {
    align = 8;
    return sizeof(BenchEffect);
  }
  TEffect* MakeEffect(TEffectCtx& ctx, void* memory) override { return new (memory) BenchEffect(ctx); }
};

BenchType g_type;
BenchEffect::BenchEffect(const TEffectCtx& ctx) : TEffect(ctx) {}
TEffectType* BenchEffect::GetType() const { return &g_type; }

// Held by a pointer that is never deleted, so the display lives until the process ends and no
// destructor runs at exit. The camera is asked for because BM_TrailsAndBolts uses it.
quillmoor::tools::DisplaySetup& Display() {
  static auto* display = [] {
    quillmoor::tools::DisplaySetup::Options options;
    options.camera = true;
    return new quillmoor::tools::DisplaySetup(options);
  }();
  return *display;
}

void BM_VfxFrame(benchmark::State& state) {
  Display();
  TEffectType::InitAllEffectModules();
  TEffectType::AddType(&g_type);
  VFXManager_Init(nullptr);
  VFXManager_Open();
  TULM::ZpDisplayListOpenElementPool();
  TULM::ZpDisplayList* list = TULM::ZpShaderCreateDisplayList();
  ZwCamera* camera = ZwCameraCreate();
  // Leaves a single context, so SubmitAll has just this camera and list to fill.
  render_contexts.Clear();
  render_contexts.ctx[0] = RenderCtx{{}, camera, list, -1, 0};
  Mat44Identity(render_contexts.ctx[0].v2w);
  render_contexts.nctx = 1;
  W::VFXSequenceDesc desc;
  desc.name = "bench";
  desc.flags = VFXSequenceFormat::kSeqAlwaysActive | VFXSequenceFormat::kSeqLooping;
  // At 1/30 s a step this is 30000 frames, so looping back to the start is rare within a run.
  desc.lifetime = 1000.0f;
  // Four events at time zero in each of 500 instances make 2000 effects, the number to expect in
  // the "effects" counter.
  for (int e = 0; e < 4; ++e) {
    W::VFXEventDesc ev;
    ev.typeCode = g_type.type;
    ev.version = 1;
    ev.time = 0.0f;
    desc.events.push_back(ev);
  }
  std::vector<std::uint8_t> image = W::WriteVFXSequence(desc);
  TULM::Common::guid128_t id{};
  id.m_data[0] = 0xBE;
  TSFXSequencerInit* init = VFXManager::LoadInit(image.data(), static_cast<std::uint32_t>(image.size()), &id);
  std::vector<VFXHandle> handles(500);
  float m[4][4];
  Mat44Identity(m);
  for (VFXHandle& h : handles) h = Create_FromInit(init, m, 0, 0, kSFXOwnerID_None);
  const float dt = 1.0f / 30.0f;
  // The spawning frame: simulated, then drawn (an instance not drawn for 30
  // steps lets its effects go).
  TEffectType::SimulateAll(dt);
  TFXSequencer::SimulateAll(dt, false);
  TFXSequencer::SubmitAll(-1);
  TULM::ZpDisplayListClear(list);
  for (auto _ : state) {
    TEffectType::SimulateAll(dt);
    TFXSequencer::SimulateAll(dt, false);
    TFXSequencer::SubmitAll(-1);
    // Part of the timed frame: without it each frame's entries would pile up on those of the
    // frames before.
    TULM::ZpDisplayListClear(list);
  }
  // Both counts are taken while the handles still hold the instances; after handles.clear() they
  // would say nothing about the timed frames.
  state.counters["instances"] = static_cast<double>(TFXSequencer::CountInstances());
  state.counters["effects"] = static_cast<double>(g_type.instances);
  // The instances go first, since each sequencer points at the init that is unloaded next.
  handles.clear();
  VFXManager::UnloadInit(init);
  VFXManager_Shutdown();
  TEffectType::ResetRegistry();
  ZwCameraDestroy(camera);
  TULM::ZpDisplayListDestroy(list);
}
BENCHMARK(BM_VfxFrame)->Unit(benchmark::kMillisecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  // The loop does no work: with manual time the row reports the value set here, however fast the
  // loop runs.
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

// A grid of 16 by 16. Quad 37 is column 5 of row 2, so it starts at x = -0.3, y = -0.6; quads are
// 0.08 wide on a pitch of 0.1, so they do not overlap.
constexpr int kQuads = 256;

void BM_BuilderQuads(benchmark::State& state) {
  Display();
  float m[4][4];
  Mat44Identity(m);
  for (auto _ : state) {
    // Context and builder are made anew in each iteration, so their setup is part of the time, as
    // the chip's state calls are in BM_ChipImmediateQuads.
    TULM::IM::BContext ctx;
    TULM::IM::PBuilderPCT b(ctx, 0);
    b.SetMatrix(m);
    const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    b.SetColor(colour);
    for (int q = 0; q < kQuads; ++q) {
      const float x = static_cast<float>(q % 16) * 0.1f - 0.8f;
      const float y = static_cast<float>(q / 16) * 0.1f - 0.8f;
      b.Begin(GX_TRIANGLESTRIP);
      b.Vert(x, y, 5.0f, 1.0f, 0, 0);
      b.Vert(x + 0.08f, y, 5.0f, 1.0f, 1, 0);
      b.Vert(x, y + 0.08f, 5.0f, 1.0f, 0, 1);
      b.Vert(x + 0.08f, y + 0.08f, 5.0f, 1.0f, 1, 1);
      b.End();
    }
    // Waits until the chip has finished, so the time covers the drawing and not just the queuing
    // of vertices.
    GXDrawDone();
  }
  state.SetItemsProcessed(state.iterations() * kQuads * 4);
}
BENCHMARK(BM_BuilderQuads)->Unit(benchmark::kMicrosecond);

void BM_ChipImmediateQuads(benchmark::State& state) {
  Display();
  for (auto _ : state) {
    // Attributes left switched on by an earlier draw would be expected in the vertex stream too,
    // and the position and colour pairs sent below would be misread.
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    GXSetZMode(1, GX_LEQUAL, 1);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    for (int q = 0; q < kQuads; ++q) {
      const float x = static_cast<float>(q % 16) * 0.1f - 0.8f;
      const float y = static_cast<float>(q / 16) * 0.1f - 0.8f;
      // The count must match the vertices sent before GXEnd, each one a position followed by a
      // colour as the descriptors say.
      GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT7, 4);
      GXPosition3f32(x, y, 5.0f);
      // The builder's 1, 0.5, 0.25 and 1 as bytes, rounded down: 0.5 * 255 = 127.5 gives 127 and
      // 0.25 * 255 = 63.75 gives 63.
      GXColor4u8(255, 127, 63, 255);
      GXPosition3f32(x + 0.08f, y, 5.0f);
      GXColor4u8(255, 127, 63, 255);
      GXPosition3f32(x, y + 0.08f, 5.0f);
      GXColor4u8(255, 127, 63, 255);
      GXPosition3f32(x + 0.08f, y + 0.08f, 5.0f);
      GXColor4u8(255, 127, 63, 255);
      GXEnd();
    }
    GXDrawDone();
  }
  state.SetItemsProcessed(state.iterations() * kQuads * 4);
}
BENCHMARK(BM_ChipImmediateQuads)->Unit(benchmark::kMicrosecond);

// 100 trails of 64 samples (9 strips of 8 samples each: 144 vertices) and
// 20 bolts of up to 24 segments (96 vertices each; a bolt whose random steps
// reach its end sooner has fewer, so the rate counts the vertices drawn).
constexpr int kTrails = 100, kBolts = 20;
// 100 * 144 + 20 * 96 = 14400 + 1920 = 16320, the upper bound when each bolt has all 24 segments.
constexpr int kRibbonVertices = kTrails * 144 + kBolts * 24 * 4;

// Gives null when the text does not parse. The image goes into the caller's buffer, which must
// live until the init is unloaded, and the two sequences are given different ids.
TSFXSequencerInit* LoadText(const char* text, std::vector<std::uint8_t>& image, std::uint32_t id0) {
  W::VFXSequenceDesc desc;
  std::string error;
  if (!W::ParseVFXSequenceDescription(text, &desc, &error)) return nullptr;
  image = W::WriteVFXSequence(desc);
  TULM::Common::guid128_t id{};
  id.m_data[0] = id0;
  return VFXManager::LoadInit(image.data(), static_cast<std::uint32_t>(image.size()), &id);
}

void BM_TrailsAndBolts(benchmark::State& state) {
  quillmoor::tools::DisplaySetup& display = Display();
  TEffectType::ResetRegistry();
  VFXManager_Init(nullptr);
  TEffectType::InitAllEffectModules();
  VFXManager_Open();
  render_contexts.Clear();
  SFX_SetMainCamera(display.Camera());
  std::vector<std::uint8_t> trailImage, stormImage;
  TSFXSequencerInit* trail = LoadText(
      "sequence trail\nflags 0x4\nlifetime 1000\nevent 0\n  type .trl 6\n  trl trailRes 64\n  trl length 63\n",
      trailImage, 0xBF1);
  // The name "pole" ties the two lightning events together: the first carries it as its source
  // name and the second as its destination, so rename both or neither.
  TSFXSequencerInit* storm = LoadText(
      "sequence storm\nflags 0x4\nlifetime 1000\nevent 0\n  type .ltg 0\n  ltg sourceName pole\n"
      "  ltg offsetY -10\nevent 0\n  type .ltg 0\n  ltg destinationName pole\n  ltg maxBolts 1\n"
      "  ltg maxSegmentsPerBolt 24\n  ltg fadeRate 1000\n  ltg timeBetweenBolts 1000\n",
      stormImage, 0xBF2);
  std::vector<VFXHandle> handles;
  float m[4][4];
  Mat44Identity(m);
  for (int t = 0; t < kTrails; ++t) handles.push_back(Create_FromInit(trail, m, 0, 0, kSFXOwnerID_None));
  for (int b = 0; b < kBolts; ++b) {
    // The bolts stand side by side from x = -10 to x = 9, nearer than the trails, which lie at z =
    // -60 and beyond.
    m[3][0] = static_cast<float>(b) - 10.0f;
    m[3][2] = -30.0f;
    handles.push_back(Create_FromInit(storm, m, 0, 0, kSFXOwnerID_None));
  }
  // 64 steps lay one sample a unit apart in each trail.
  for (int k = 0; k < 64; ++k) {
    int i = 0;
    for (TFXSequencer* s = TFXSequencer::pList; s != nullptr; s = s->pNext, ++i) {
      // Nothing is drawn during these 64 steps, and 30 undrawn steps would let the effects go, so
      // the count is held at zero.
      s->hiddenTicks = 0;
      if (s->pInit == trail) {
        // x runs from -32 to 31, which gives 64 samples and 63 gaps of one unit, the length the
        // trail text asks for. The list index sets the lane: i = 37 gives y = 1 and z = -63.
        s->matrix[3][0] = static_cast<float>(k) - 32.0f;
        s->matrix[3][1] = static_cast<float>(i % 10) * 0.5f - 2.5f;
        s->matrix[3][2] = -60.0f - static_cast<float>(i / 10);
      }
    }
    TEffectType::SimulateAll(1.0f / 30.0f);
    TFXSequencer::SimulateAll(1.0f / 30.0f, false);
  }
  // Collected once after the steps. The timed loop renders without simulating, so no effect is
  // made or freed and the pointers stay good until handles.clear().
  std::vector<TEffect*> effects;
  int vertices = 0;
  for (TFXSequencer* s = TFXSequencer::pList; s != nullptr; s = s->pNext)
    for (int e = 0; e < s->nevents; ++e)
      if (TEffect* effect = s->Events()[e].pEffectInstance) effects.push_back(effect);
  for (auto _ : state) {
    // Started afresh in each iteration, so it ends as the count of one frame, which is then
    // multiplied by the iterations for the rate.
    vertices = 0;
    for (TEffect* e : effects) {
      e->Render();
      // The type is compared before the cast, as the list mixes trails and bolts. A bolt draws
      // four vertices a segment, so 24 segments count as 96.
      if (e->GetType() == &TEffectTrail::s_type) vertices += static_cast<TEffectTrail*>(e)->lastVertexCount;
      if (e->GetType() == &TEffectLightning::s_type) vertices += static_cast<TEffectLightning*>(e)->lastSegmentCount * 4;
    }
    GXDrawDone();
  }
  state.counters["vertices"] = static_cast<double>(vertices);
  state.SetItemsProcessed(state.iterations() * vertices);
  handles.clear();
  VFXManager::UnloadInit(trail);
  VFXManager::UnloadInit(storm);
  VFXManager_Shutdown();
  TEffectType::ResetRegistry();
  SFX_SetMainCamera(nullptr);
}
BENCHMARK(BM_TrailsAndBolts)->Unit(benchmark::kMicrosecond);

// The builder's plain quads of the ribbons' vertex count.
void BM_BuilderQuadsOfRibbonCount(benchmark::State& state) {
  Display();
  float m[4][4];
  Mat44Identity(m);
  for (auto _ : state) {
    TULM::IM::BContext ctx;
    TULM::IM::PBuilderPCT b(ctx, 0);
    b.SetMatrix(m);
    const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    b.SetColor(colour);
    // 16320 / 4 = 4080 quads in rows of 64. The last, 4079, is column 47 of row 63, so the grid
    // never wraps onto itself.
    for (int q = 0; q < kRibbonVertices / 4; ++q) {
      const float x = static_cast<float>(q % 64) * 0.025f - 0.8f;
      const float y = static_cast<float>((q / 64) % 64) * 0.025f - 0.8f;
      b.Begin(GX_TRIANGLESTRIP);
      b.Vert(x, y, 5.0f, 1.0f, 0, 0);
      b.Vert(x + 0.02f, y, 5.0f, 1.0f, 1, 0);
      b.Vert(x, y + 0.02f, 5.0f, 1.0f, 0, 1);
      b.Vert(x + 0.02f, y + 0.02f, 5.0f, 1.0f, 1, 1);
      b.End();
    }
    GXDrawDone();
  }
  state.SetItemsProcessed(state.iterations() * (kRibbonVertices / 4) * 4);
}
BENCHMARK(BM_BuilderQuadsOfRibbonCount)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
