// Particle costs: 3848 particles (the pool's 481 packets) aged by the
// system's simulation and sent through the fast path's vertex generation,
// per particle, beside a plain structure-of-arrays Euler loop over the same
// particles that sends the same quads through the same chip calls (goal:
// within twice its time); and the culling worker's latency for one command
// over 128 boxes and 2000 particles against the 33.37 ms frame (goal: under
// a twentieth of it).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "console/gx.h"
#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/game_glue.h"
#include "effects/glue/vfx_cull_state_manager.h"
#include "effects/gx/render_glue.h"
#include "effects/types/particle_format.h"
#include "effects/types/particle_system.h"
#include "writers/display_setup.h"
#include "writers/particle_block_writer.h"
#include "writers/vfx_sequence_writer.h"

namespace {

using namespace TULM::Fulgor;
namespace W = quillmoor::writers;
namespace PF = TULM::Fulgor::ParticleFormat;

// Times particle work three ways and sets the results beside one console frame. Each measured run
// builds a Scene, which starts the effect manager, writes a one-event sequence in memory, loads it
// and ticks it until a particle system exists. The two drawing benchmarks then step the particles
// and send quads in the vertex layout set by SetFastPathState, while the culling one hands the
// system to the worker and waits. The effect manager and its registry are global, so one Scene
// must be gone before the next is built.
constexpr int kParticles = 3848;

quillmoor::tools::DisplaySetup& Display() {
  // Created once by the first Scene and never deleted, so later scenes share it and no destructor
  // runs at exit.
  static auto* display = new quillmoor::tools::DisplaySetup(quillmoor::tools::DisplaySetup::Options{});
  return *display;
}

// One permanent system of `count` particles, all born at once, spread in
// front of an identity view.
struct Scene {
  // The particle count goes into 16-bit fields, so it must not exceed 32767. The system pointer is
  // read only after the two ticks and can end up null, which callers must check before use.
  explicit Scene(int count) {
    Display();
    VFXManager_Init(nullptr);
    TEffectType::InitAllEffectModules();
    VFXManager_Open();
    W::ParticleBlock b = W::DefaultParticleBlock();
    b.a.particleType = PF::kAnalytic;
    b.a.maxParticles = static_cast<std::int16_t>(count);
    b.a.burstParticleCount = static_cast<std::int16_t>(count);
    b.a.burstPeriod = -1.0f;
    b.a.particleLifetime = 0.0f;  // permanent
    b.a.systemSize = PF::BEVec3{20.0f, 10.0f, 20.0f};
    b.a.offsetPosition = PF::BEVec3{0.0f, 0.0f, 40.0f};
    b.a.flags = PF::kVolume | PF::kRandomSpeed | PF::kRandomAngle | PF::kRandomSpin;
    b.a.minVelocity = 1.0f;
    b.a.diffVelocity = 2.0f;
    b.a.rotSpeed_stretchingSpeed = 1.0f;
    b.b.Drag = 0.5f;
    // The reciprocal of Drag, stored separately: 1 / 0.5 = 2. Change the two together.
    b.b.oneOverDrag = 2.0f;
    b.b.K0 = PF::BEVec3{0.0f, -2.0f, 0.0f};
    b.b.rotDragTime_stretchingTime = 1e6f;
    W::VFXSequenceDesc d;
    d.name = "bench_particles";
    d.flags = VFXSequenceFormat::kSeqAlwaysActive | VFXSequenceFormat::kSeqLooping;
    d.lifetime = 1e6f;
    W::VFXEventDesc e;
    e.typeCode = W::VFXTypeCode(".prt");
    e.version = PF::kVersion;
    e.params = W::ParticleBlockBytes(b);
    d.events = {e};
    image = W::WriteVFXSequence(d);
    TULM::Common::guid128_t id{};
    id.m_data[0] = 0xB0;
    init = VFXManager::LoadInit(image.data(), static_cast<std::uint32_t>(image.size()), &id);
    float m[4][4];
    Mat44Identity(m);
    handle = Create_FromInit(init, m, 0, 0, kSFXOwnerID_None);
    TEffectType::SimulateAll(0.01f);
    TFXSequencer::SimulateAll(0.01f, false);
    auto* seq = static_cast<TFXSequencer*>(handle.Get());
    // The cast is unchecked. It relies on event 0 being the single particle event written above.
    system = seq != nullptr ? static_cast<TEffectParticleSystem*>(seq->Events()[0].pEffectInstance) : nullptr;
    Mat44Identity(clues.matView);
    for (auto& plane : clues.planes)
      for (float& v : plane) v = 0.0f;
    clues.zNear = 0.1f;
    clues.zFar = 1000.0f;
  }
  // The benchmark library may call a benchmark function several times while it settles on an
  // iteration count, so everything the constructor started is undone here. The handle is released
  // before the init it was created from is unloaded, and the image bytes, being a member, outlive
  // both.
  ~Scene() {
    handle.Release();
    VFXManager::UnloadInit(init);
    VFXManager_Shutdown();
    TEffectType::ResetRegistry();
  }
  std::vector<std::uint8_t> image;
  TSFXSequencerInit* init = nullptr;
  VFXHandle handle;
  TEffectParticleSystem* system = nullptr;
};

// Old descriptors are cleared first because they persist between draws. Each vertex is then 12
// bytes of position, 4 of colour and 8 of texture coordinates, 24 in all, and must be sent in that
// order with GX_VTXFMT7.
void SetFastPathState() {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
}

void BM_ParticleSystemFastPath(benchmark::State& state) {
  Scene scene(kParticles);
  // The per-particle figures divide by kParticles, so a partly filled pool would make them wrong.
  if (scene.system == nullptr || scene.system->LiveCount() != kParticles) {
    state.SkipWithError("the system did not fill");
    return;
  }
  TEffectParticleSystem& sys = *scene.system;
  SetFastPathState();
  const float dt = 1.0f / 30.0f;
  for (auto _ : state) {
    sys.Simulate(dt);
    const int capacity = sys.Capacity();
    int index = sys.FirstUsed();
    // Walks the live particles as a ring: with a capacity of 3848, index 3847 is followed by 0.
    // The low three bits pick the particle within its packet of eight, so index 13 is entry 5.
    for (int k = 0; k < sys.LiveCount(); ++k, index = index + 1 >= capacity ? 0 : index + 1)
      PushParticle(sys, *sys.Packet(index), index & 7, false);
    GXFlush();
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
  // An inverted rate is time per particle, held in seconds and printed with an SI suffix. An
  // iteration of 384.8 us gives 1e-7, shown as 100n.
  state.counters["ns_per_particle"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kParticles), benchmark::Counter::kIsRate |
                                                                                 benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParticleSystemFastPath)->Unit(benchmark::kMicrosecond);

// The same particles as plain arrays stepped by Euler integration towards
// the same terminal velocity, each sent as the same quad.
void BM_SoAEulerQuads(benchmark::State& state) {
  Scene scene(kParticles);
  if (scene.system == nullptr) {
    state.SkipWithError("no system");
    return;
  }
  TEffectParticleSystem& sys = *scene.system;
  std::vector<float> px(kParticles), py(kParticles), pz(kParticles), vx(kParticles), vy(kParticles), vz(kParticles),
      size(kParticles), angle(kParticles), spin(kParticles);
  int index = sys.FirstUsed();
  for (int i = 0; i < kParticles; ++i, ++index) {
    // Starting values come from the system's own packets, copied before timing starts, so the loop
    // below touches only the flat arrays.
    const TFastParticleState& s = sys.Packet(index)->state[index & 7];
    px[i] = s.Pos0[0];
    py[i] = s.Pos0[1];
    pz[i] = s.Pos0[2];
    vx[i] = s.Velocity0[0];
    vy[i] = s.Velocity0[1];
    vz[i] = s.Velocity0[2];
    size[i] = s.size0;
    angle[i] = s.Angle0_Stretching0;
    spin[i] = s.AngleDelta_StretchingDelta;
  }
  SetFastPathState();
  // These repeat Drag and K0.y from Scene and must change with them, or the two benchmarks no
  // longer move particles alike.
  const float dt = 1.0f / 30.0f, drag = 0.5f, k0y = -2.0f;
  for (auto _ : state) {
    for (int i = 0; i < kParticles; ++i) {
      // Each step closes drag * dt = 1/60 of the gap to the terminal velocity, so vy goes from 0
      // to about -0.033 on the first step. Positions below use the velocity already updated.
      vx[i] += (0.0f - vx[i]) * drag * dt;
      vy[i] += (k0y - vy[i]) * drag * dt;
      vz[i] += (0.0f - vz[i]) * drag * dt;
      px[i] += vx[i] * dt;
      py[i] += vy[i] * dt;
      pz[i] += vz[i] * dt;
      angle[i] += spin[i] * dt;
    }
    for (int i = 0; i < kParticles; ++i) {
      // Scaling by size here turns the corners (+-1, +-1) into a rotated square of half-width
      // size. At angle 0 and size 2 the offsets are (2, 2), (-2, 2), (2, -2) and (-2, -2), the
      // zigzag order in which a four-vertex strip forms two triangles.
      const float c = std::cos(angle[i]) * size[i], s = std::sin(angle[i]) * size[i];
      GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT7, 4);
      GXPosition3f32(px[i] + c - s, py[i] + s + c, pz[i]);
      GXColor1u32(0xFFFFFFFFu);
      GXTexCoord2f32(0.0f, 0.0f);
      GXPosition3f32(px[i] - c - s, py[i] - s + c, pz[i]);
      GXColor1u32(0xFFFFFFFFu);
      GXTexCoord2f32(1.0f, 0.0f);
      GXPosition3f32(px[i] + c + s, py[i] + s - c, pz[i]);
      GXColor1u32(0xFFFFFFFFu);
      GXTexCoord2f32(0.0f, 1.0f);
      GXPosition3f32(px[i] - c + s, py[i] - s - c, pz[i]);
      GXColor1u32(0xFFFFFFFFu);
      GXTexCoord2f32(1.0f, 1.0f);
      GXEnd();
    }
    GXFlush();
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
  state.counters["ns_per_particle"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kParticles), benchmark::Counter::kIsRate |
                                                                                 benchmark::Counter::kInvert);
}
BENCHMARK(BM_SoAEulerQuads)->Unit(benchmark::kMicrosecond);

// One culling command over 128 boxes (none holding a particle, so every
// particle meets every box) and 2000 particles, from its push to the end of
// the wait.
void BM_CullingLatency(benchmark::State& state) {
  Scene scene(2000);
  VfxCullStateManager* cull = VfxCullStateManager::GetSingletonPtr();
  if (scene.system == nullptr || cull == nullptr) {
    state.SkipWithError("no system or worker");
    return;
  }
  for (int b = 0; b < 128; ++b) {
    VfxCullStateManager::VFXCullBox box{};
    Mat44Identity(box.transform);
    // Offsets run from -1000 to -1127, far outside the particles' 20-unit spread.
    box.transform[3][0] = -1000.0f - static_cast<float>(b);
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 6; ++i) {
      for (int k = 0; k < 3; ++k) box.facePlanes[i][k] = n[i][k];
      // With d = 1 the planes meet the axes at -1 and +1: {1, 0, 0, 1} is zero at x = -1 and {-1,
      // 0, 0, 1} at x = 1.
      box.facePlanes[i][3] = 1.0f;
    }
    cull->PushCommand_AddCullBox(box);
  }
  cull->Flush();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The push returns the value to wait on, so each iteration finishes its command before the
    // next is pushed.
    cull->WaitOnCompletion(cull->PushCommand_CullParticleSystem(scene.system));
    // The work belongs to a worker, so elapsed wall time is reported by hand, which needs
    // UseManualTime at registration.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["boxes"] = static_cast<double>(cull->GetNumCullBoxes());
  state.counters["particles"] = static_cast<double>(scene.system->LiveCount());
}
BENCHMARK(BM_CullingLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  // No work is done: 1001 / 30000 s is simply reported as the iteration's time.
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
