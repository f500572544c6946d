// A frame of NPC thinking: 40 pedestrians walking a pavement graph on the
// innocent root, each with ten stimuli on its list and a decision table
// filled in every row, run as the level runs them (the pre-tick, the tick
// with its throttled decision update, the root machine's update with its
// children and the post-tick), beside the same 40 deciding every frame (a
// forced Decide over the ten stimuli and the whole table).
// Goals: the frame within 2 % of the console's 33.37 ms, and at most a
// quarter of the every-frame decisions' cost. The root updates run the
// pedestrians' walking on the graph (path following, obstacle sweeps,
// turning), which is not thinking: BM_NPCThinkApart times the same frame in
// its two halves, the passes with their throttled decision updates
// ("passes_us") and the root updates with the walking ("roots_us"), each an
// average over the frames run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench_framework.h"
#include "bench_street.h"
#include "bench_grid_graph.h"
#include "foundation/default_allocator.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/attribute_packet_format.h"
#include "framework/core/event_handler.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/animate_state_machine.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc/pedestrian.h"
#include "modules/npc/state_machines/innocent_state_machine.h"
#include "modules/npc/state_machines/npc_child_machines.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace TULM;
using namespace TULM::Modules::NPCDecisionMaking;
namespace W = quillmoor::writers;

constexpr int kNPCs = 40;
constexpr int kStimuli = NPCDecisionMaking::kMaxStimuli;
constexpr float kDt = 1.0f / 30.0f;
constexpr double kConsoleFrameMs = 1001.0 / 29.97;

// The stimuli each NPC holds, each from a source of its own.
constexpr Stimulus kHeld[kStimuli] = {STIMULUS__HEAR_GUNSHOT,     STIMULUS__SEE_WEAPON,   STIMULUS__TARGETED_BY_WEAPON,
                                      STIMULUS__SEE_FIGHTING,     STIMULUS__SEE_FLEEING,  STIMULUS__HEAR_DANGER,
                                      STIMULUS__SEE_ENEMY_PLAYER, STIMULUS__SEE_ENEMY_NPC, STIMULUS__HEAR_FOOTSTEPS,
                                      STIMULUS__SEE_DEATH};

using bench_street::Packet;

Packet StimulusTable() {
  W::ChunkedPacketWriter w("NPCDM_StimulusInfo");
  w.Section("NPCDM_StimulusInfo");
  // Held for the whole run, from any distance.
  for (Stimulus s : kHeld) w.Float(static_cast<std::uint32_t>(8 * s), 1.0e6f);
  return Packet(w.Finish());
}

// Every stimulus's three rows name an action and reward one motive.
Packet FullDecisionTable() {
  W::ChunkedPacketWriter w("NPCDM_DecisionInfo");
  w.Section("NPCDM_DecisionInfo");
  for (int s = 0; s < STIMULUS_COUNT_FOR_DECISION_TABLE; ++s) {
    for (int row = 0; row < kNumDecisionRows; ++row) {
      const auto cmd = [&](int field) { return static_cast<std::uint32_t>(19 + 21 * s + 7 * row + field); };
      w.Word(cmd(0), static_cast<std::uint32_t>((s + row) % ACTION_COUNT + 1));
      w.Float(cmd(1), 5.0f);
      w.Float(cmd(2 + (s + row) % kNumMotives), 10.0f + static_cast<float>(row));
    }
  }
  return Packet(w.Finish());
}

// The pavements: a square of nodes 6 m apart, joined both ways to their
// neighbours, carrying the pedestrian-graph flag, with the camera over the
// middle of it.
constexpr int kGraphSide = 8;
constexpr float kGraphSpacing = 6.0f;
constexpr std::uint16_t kPedestrianGraphFlag = 0x2;
constexpr std::uint32_t kGraphId = 0x9ED6;

struct Street {
  Street()
      : stimulusPacket(StimulusTable()),
        decisionPacket(FullDecisionTable()),
        pavements(kGraphId, kGraphSide, kGraphSpacing,
                  ZwV3d{0.5f * kGraphSpacing * (kGraphSide - 1), 20.0f, 0.5f * kGraphSpacing * (kGraphSide - 1)},
                  ZwV3d{-1.2f, 0.0f, 0.0f}, kPedestrianGraphFlag) {
    KZPhysicsSystem::RegisterTypes();
    physics = Havok::HavokManager_Open(false);
    Ground();
    machines = std::make_unique<StateMachineSys::StateMachineManager>(Common::DefaultIAllocator::GetSingletonPtr());
    Modules::BuildNPCChildStateMachines();
    Modules::InnocentStateMachine::BuildInnocentMainStateTable();
    data = std::make_unique<NPCDM_DataManager>();
    stimuli = std::make_unique<NPCDM_StimulusInfo>(stimulusPacket.view);
    stimuli->HandleAttributes(stimulusPacket.view);
    decisions = std::make_unique<NPCDM_DecisionInfo>(decisionPacket.view);
    decisions->HandleAttributes(decisionPacket.view);
    const Common::guid128_t graph = pavements.graph != nullptr ? pavements.graph->GetGuid() : Common::guid128_t{};
    // The walkers stand at nodes of the square; the sources of what they
    // sense are other people standing about off the graph.
    for (int i = 0; i < kNPCs; ++i) {
      const int node = (i * 3) % (kGraphSide * kGraphSide);
      const ZwV3d at{kGraphSpacing * static_cast<float>(node % kGraphSide), 0.0f,
                     kGraphSpacing * static_cast<float>(node / kGraphSide)};
      auto* walker = static_cast<Modules::NPC*>(Modules::Pedestrian::MakeNew(Bind(Person("Pedestrian", i, at))));
      walker->HandleAttributes(packets.back()->view);
      walker->SetHealth(100.0f);
      walker->m_GraphID = graph;
      walker->SetHeadingToPosition(ZwV3d{at.x + kGraphSpacing, 0.0f, at.z + 0.3f});
      npcs.emplace_back(walker);
    }
    for (int k = 0; k < kStimuli; ++k) {
      const ZwV3d at{3.0f + 5.0f * static_cast<float>(k), 0.0f, -4.0f};
      auto* source = static_cast<Modules::NPC*>(Modules::NPC::MakeNew(Bind(Person("NPC", kNPCs + k, at))));
      source->HandleAttributes(packets.back()->view);
      source->SetHealth(100.0f);
      sources.emplace_back(source);
    }
    for (auto& npc : npcs) {
      npc->m_decisionMaking.m_pDecisionInfo = decisions.get();
      for (int k = 0; k < kStimuli; ++k)
        npc->m_decisionMaking.ReportStimulus(npc.get(), kHeld[k], static_cast<Framework::Entity*>(sources[k].get()));
    }
  }
  ~Street() {
    for (auto& npc : npcs) npc->m_smTree.Clear();
    npcs.clear();
    sources.clear();
    decisions.reset();
    stimuli.reset();
    data.reset();
    machines->DeRegisterAllStateTables();
    machines.reset();
    Havok::HavokManager_Close();
  }
  static StateMachineSys::Context Context(Modules::NPC& npc) { return reinterpret_cast<StateMachineSys::Context>(&npc); }

  // A person of `kind` placed at `at`, its packet kept for its lifetime.
  static std::vector<std::uint8_t> Person(const char* kind, int n, const ZwV3d& at) {
    return bench_street::PersonPacket(kind, 0x7417, n, at);
  }
  const PXD::CAttributePacket& Bind(std::vector<std::uint8_t> bytes) {
    packets.push_back(std::make_unique<Packet>(std::move(bytes)));
    return packets.back()->view;
  }
  // The street's ground under the whole square.
  void Ground() { bench_street::AddGround(*physics, 0.5f * kGraphSpacing * (kGraphSide - 1) + 10.0f); }

  // The level's passes over every NPC for one frame.
  void Frame() { bench_street::NpcFrame(npcs, kDt); }
  // The same frame, adding the time of its passes (the pre-tick, the tick
  // with its throttled decision update, the post-tick) to `passes` and of
  // its root updates to `roots`.
  void TimedFrame(std::chrono::nanoseconds& passes, std::chrono::nanoseconds& roots) {
    using Clock = std::chrono::steady_clock;
    Time::g_simTimeElapsedMSec += 33;
    Time::g_simTimeElapsedInSec += kDt;
    Time::g_simFrameTimeInSec = kDt;
    const Clock::time_point start = Clock::now();
    for (auto& npc : npcs) npc->NPCPreTick();
    for (auto& npc : npcs) npc->NPCTick(kDt);
    const Clock::time_point ticked = Clock::now();
    for (auto& npc : npcs) npc->m_smTree.Update(Context(*npc), kDt, 0);
    const Clock::time_point updated = Clock::now();
    for (auto& npc : npcs) npc->NPCPostTick();
    const Clock::time_point end = Clock::now();
    passes += (ticked - start) + (end - updated);
    roots += updated - ticked;
  }
  // Every NPC decides now, whatever its throttle says.
  int DecideAll() {
    int chosen = 0;
    for (auto& npc : npcs) {
      EntityOrInterestingObject target;
      float limit = 0.0f;
      Stimulus stimulus = STIMULUS__UNDEFINED;
      chosen += npc->m_decisionMaking.Decide(npc.get(), target, limit, stimulus, true) != ACTION__UNDEFINED ? 1 : 0;
    }
    return chosen;
  }
  int Roots() const {
    int roots = 0;
    for (const auto& npc : npcs) roots += npc->m_smTree.GetRoot() != nullptr ? 1 : 0;
    return roots;
  }
  // Walkers whose root runs a child machine (on the pavements, idling
  // machines have none).
  int Walking() const {
    int walking = 0;
    for (const auto& npc : npcs) {
      const StateMachineSys::StateMachine* root = npc->m_smTree.GetRoot();
      walking += root != nullptr && root->GetFirstChild() != nullptr ? 1 : 0;
    }
    return walking;
  }
  int HeldStimuli() const {
    int held = 0;
    for (const auto& npc : npcs) held += npc->m_decisionMaking.m_stimulusListSize;
    return held;
  }

  Havok::HavokManager* physics = nullptr;
  Packet stimulusPacket, decisionPacket;
  benchgrid::GridWorld pavements;
  std::vector<std::unique_ptr<Packet>> packets;
  std::unique_ptr<StateMachineSys::StateMachineManager> machines;
  std::unique_ptr<NPCDM_DataManager> data;
  std::unique_ptr<NPCDM_StimulusInfo> stimuli;
  std::unique_ptr<NPCDM_DecisionInfo> decisions;
  std::vector<std::unique_ptr<Modules::NPC>> npcs, sources;
};

void BM_NPCThink(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  Street street;
  for (auto _ : state) street.Frame();
  state.counters["roots"] = street.Roots();
  state.counters["walking"] = street.Walking();
  state.counters["stimuli"] = street.HeldStimuli();
}
BENCHMARK(BM_NPCThink)->Unit(benchmark::kMicrosecond);

void BM_NPCThinkApart(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  Street street;
  std::chrono::nanoseconds passes{0}, roots{0};
  std::int64_t frames = 0;
  for (auto _ : state) {
    street.TimedFrame(passes, roots);
    ++frames;
  }
  const double perFrame = frames > 0 ? 1.0e-3 / static_cast<double>(frames) : 0.0;
  state.counters["passes_us"] = static_cast<double>(passes.count()) * perFrame;
  state.counters["roots_us"] = static_cast<double>(roots.count()) * perFrame;
  state.counters["walking"] = street.Walking();
}
BENCHMARK(BM_NPCThinkApart)->Unit(benchmark::kMicrosecond);

void BM_NPCDecideEveryFrame(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  Street street;
  int chosen = 0;
  for (auto _ : state) benchmark::DoNotOptimize(chosen += street.DecideAll());
  state.counters["stimuli"] = street.HeldStimuli();
}
BENCHMARK(BM_NPCDecideEveryFrame)->Unit(benchmark::kMicrosecond);

void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(kConsoleFrameMs / 1000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
