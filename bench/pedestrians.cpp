// Pedestrians on a city's pedestrian graph of 5,041 nodes: placing 60 of
// them with the placement visitor (nearest nodes first within 75 m, stopping
// at a good enough connection) beside a brute-force scan of every node with
// the same scoring; and a frame of 60 walking on the innocent root (the
// level's passes and the machine trees: placement, the reference point, the
// look-ahead and avoidance), read against the console's 33.37 ms frame.
// Goals: placement at most 0.2x the scan; the 60 within 15 % of the frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench_framework.h"
#include "bench_grid_graph.h"
#include "bench_street.h"
#include "foundation/default_allocator.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/attribute_packet_format.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc/pedestrian.h"
#include "modules/npc/state_machines/innocent_state_machine.h"
#include "modules/npc/state_machines/npc_child_machines.h"
#include "modules/npc/state_machines/pedestrian_graph_walking.h"
#include "modules/npc/state_machines/pedestrian_state_machine.h"
#include "navigation/graph.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace TULM;
namespace Nav = Framework::Navigation;

constexpr int kSide = 71;           // 71 x 71 nodes, 8 m apart: 5,041 nodes
constexpr float kSpacing = 8.0f;
constexpr int kPedestrians = 60;

bool Clear(const ZwV3d&, const ZwV3d&) { return true; }

struct Query {
  ZwV3d at;
  ZwV3d heading;
};

struct Pavements {
  Pavements() : world(0xBED, kSide, kSpacing, ZwV3d{0.0f, 30.0f, 0.0f}, ZwV3d{0.0f, 0.0f, 0.0f}) {
    // Pedestrians on the pavements: up to 1 m beside a connection, heading
    // roughly along it one way or the other, as walkers are re-placed when
    // they turn back or start to flee.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < kPedestrians; ++i) {
      const bool alongX = next() < 0.5f;
      const float a = static_cast<float>(static_cast<int>(next() * (kSide - 1))) * kSpacing;
      const float b = static_cast<float>(static_cast<int>(next() * kSide)) * kSpacing;
      const float t = kSpacing * next(), side = 2.0f * next() - 1.0f;
      const ZwV3d at = alongX ? ZwV3d{a + t, 0.0f, b + side} : ZwV3d{b + side, 0.0f, a + t};
      const float sign = next() < 0.5f ? -1.0f : 1.0f, wobble = 0.6f * (next() - 0.5f);
      const ZwV3d along = alongX ? ZwV3d{sign * std::cos(wobble), 0.0f, std::sin(wobble)}
                                 : ZwV3d{std::sin(wobble), 0.0f, sign * std::cos(wobble)};
      queries.push_back({at, along});
    }
  }
  const Nav::Graph& Graph() const { return *world.graph; }

  benchgrid::GridWorld world;
  std::vector<Query> queries;
};

Pavements& Street() {
  static Pavements street;
  return street;
}

void BM_ResetNodeVisitorPlacement(benchmark::State& state) {
  const Pavements& street = Street();
  const Nav::Graph& graph = street.Graph();
  for (auto _ : state) {
    for (const Query& q : street.queries) {
      Modules::ResetNodeVisitor visitor(q.heading, &graph, &graph, false);
      visitor.m_pLineOfSight = &Clear;
      graph.VisitNearestNodes(q.at, visitor, 5625.0f);
      benchmark::DoNotOptimize(visitor.m_pNextNode);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPedestrians);
}
BENCHMARK(BM_ResetNodeVisitorPlacement);

// Every node and connection scored the same way, the best kept.
void BM_BruteForcePlacementScan(benchmark::State& state) {
  const Pavements& street = Street();
  const Nav::Graph& graph = street.Graph();
  const unsigned nodes = graph.GetNodeCount();
  for (auto _ : state) {
    for (const Query& q : street.queries) {
      Modules::ResetNodeVisitor visitor(q.heading, &graph, &graph, false);
      visitor.m_pLineOfSight = &Clear;
      // Scored node by node without the visit's order or its early stop.
      for (unsigned i = 0; i < nodes; ++i) visitor.VisitNode(graph, graph.GetNode(i), q.at);
      benchmark::DoNotOptimize(visitor.m_pNextNode);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPedestrians);
}
BENCHMARK(BM_BruteForcePlacementScan);

// The walking frame: 60 pedestrians on the same graph, with the physics
// world under them.
namespace W = quillmoor::writers;
constexpr float kDt = 1.0f / 30.0f;
constexpr double kConsoleFrameMs = 1001.0 / 29.97;
constexpr std::uint16_t kPedestrianGraphFlag = 0x2;

using bench_street::Packet;

struct Walkers {
  Walkers()
      : pavements(0xBEE, kSide, kSpacing,
                  ZwV3d{0.5f * kSpacing * (kSide - 1), 20.0f, 0.5f * kSpacing * (kSide - 1)}, ZwV3d{-1.2f, 0.0f, 0.0f},
                  kPedestrianGraphFlag) {
    KZPhysicsSystem::RegisterTypes();
    physics = Havok::HavokManager_Open(false);
    Ground();
    machines = std::make_unique<StateMachineSys::StateMachineManager>(Common::DefaultIAllocator::GetSingletonPtr());
    Modules::BuildNPCChildStateMachines();
    Modules::InnocentStateMachine::BuildInnocentMainStateTable();
    data = std::make_unique<Modules::NPCDecisionMaking::NPCDM_DataManager>();
    const Common::guid128_t graph = pavements.graph != nullptr ? pavements.graph->GetGuid() : Common::guid128_t{};
    // Walkers in pairs along the streets of the middle of the grid, so that
    // they meet, follow and pass one another.
    for (int i = 0; i < kPedestrians; ++i) {
      const int row = 30 + (i % 10), column = 30 + (i / 10);
      const ZwV3d at{kSpacing * static_cast<float>(column) + 0.3f * static_cast<float>(i % 3), 0.0f,
                     kSpacing * static_cast<float>(row)};
      auto* walker = static_cast<Modules::NPC*>(Modules::Pedestrian::MakeNew(Bind(Person(i, at))));
      walker->HandleAttributes(packets.back()->view);
      walker->SetHealth(100.0f);
      walker->m_GraphID = graph;
      const float sign = (i % 2) == 0 ? 1.0f : -1.0f;
      walker->SetHeadingToPosition(ZwV3d{at.x + sign * kSpacing, 0.0f, at.z + 0.3f});
      npcs.emplace_back(walker);
    }
  }
  ~Walkers() {
    for (auto& npc : npcs) npc->m_smTree.Clear();
    npcs.clear();
    data.reset();
    machines->DeRegisterAllStateTables();
    machines.reset();
    Havok::HavokManager_Close();
  }
  static std::vector<std::uint8_t> Person(int n, const ZwV3d& at) {
    return bench_street::PersonPacket("Pedestrian", 0x7E1, n, at);
  }
  const PXD::CAttributePacket& Bind(std::vector<std::uint8_t> bytes) {
    packets.push_back(std::make_unique<Packet>(std::move(bytes)));
    return packets.back()->view;
  }
  void Ground() { bench_street::AddGround(*physics, 0.5f * kSpacing * (kSide - 1) + 10.0f); }
  void Frame() { bench_street::NpcFrame(npcs, kDt); }
  // Walkers whose tree runs the pedestrian machine.
  int Walking() const {
    int walking = 0;
    for (const auto& npc : npcs)
      walking += npc->m_smTree.FindStateMachine(Modules::PedestrianStateMachine::kStateMachineID) != nullptr ? 1 : 0;
    return walking;
  }

  Havok::HavokManager* physics = nullptr;
  benchgrid::GridWorld pavements;
  std::vector<std::unique_ptr<Packet>> packets;
  std::unique_ptr<StateMachineSys::StateMachineManager> machines;
  std::unique_ptr<Modules::NPCDecisionMaking::NPCDM_DataManager> data;
  std::vector<std::unique_ptr<Modules::NPC>> npcs;
};

void BM_SixtyPedestriansFrame(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  Walkers walkers;
  for (auto _ : state) walkers.Frame();
  state.counters["walking"] = walkers.Walking();
}
BENCHMARK(BM_SixtyPedestriansFrame)->Unit(benchmark::kMicrosecond);

void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(kConsoleFrameMs / 1000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
