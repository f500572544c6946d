// Effects costs against the 33.37 ms frame: 500 live instances of a
// sequence with four events of a test type, simulated and submitted into a
// camera's draw list each frame (goal: under a tenth of the frame); and the
// primitive builder's vertices per second drawing quads on the software chip
// beside the same quads sent straight through the chip's immediate vertex
// calls in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <new>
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
#include "writers/vfx_sequence_writer.h"

namespace {

using namespace TULM::Fulgor;
namespace W = quillmoor::writers;

class BenchEffect : public TEffect {
 public:
  explicit BenchEffect(const TEffectCtx& ctx);
  TEffectType* GetType() const override;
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
  int GetEffectSize(void*, int& align) override {
    align = 8;
    return sizeof(BenchEffect);
  }
  TEffect* MakeEffect(TEffectCtx& ctx, void* memory) override { return new (memory) BenchEffect(ctx); }
};

BenchType g_type;
BenchEffect::BenchEffect(const TEffectCtx& ctx) : TEffect(ctx) {}
TEffectType* BenchEffect::GetType() const { return &g_type; }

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
  render_contexts.Clear();
  render_contexts.ctx[0] = RenderCtx{{}, camera, list, -1, 0};
  Mat44Identity(render_contexts.ctx[0].v2w);
  render_contexts.nctx = 1;
  W::VFXSequenceDesc desc;
  desc.name = "bench";
  desc.flags = VFXSequenceFormat::kSeqAlwaysActive | VFXSequenceFormat::kSeqLooping;
  desc.lifetime = 1000.0f;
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
    TULM::ZpDisplayListClear(list);
  }
  state.counters["instances"] = static_cast<double>(TFXSequencer::CountInstances());
  state.counters["effects"] = static_cast<double>(g_type.instances);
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
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int kQuads = 256;

void BM_BuilderQuads(benchmark::State& state) {
  Display();
  float m[4][4];
  Mat44Identity(m);
  for (auto _ : state) {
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
    GXDrawDone();
  }
  state.SetItemsProcessed(state.iterations() * kQuads * 4);
}
BENCHMARK(BM_BuilderQuads)->Unit(benchmark::kMicrosecond);

void BM_ChipImmediateQuads(benchmark::State& state) {
  Display();
  for (auto _ : state) {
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
      GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT7, 4);
      GXPosition3f32(x, y, 5.0f);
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

}  // namespace

BENCHMARK_MAIN();
