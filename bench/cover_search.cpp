// The cover grid's best-node search (GetNearestValidCoverNode) over 500 and
// 2000 nodes spread over a 256 m square, with the blocking capsule query
// (a physics world open) and without it (none open), beside what a user
// would write instead over the same nodes: a linear scan scoring every node,
// and Bullet's btDbvt AABB query of the search's reach scoring the leaves it
// returns. Every search runs from the same 64 user positions.
#include <benchmark/benchmark.h>

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "bench_framework.h"
#include "modules/cover/cover_hint_node_manager.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace TULM;
namespace W = quillmoor::writers;
using M = Modules::CoverHintNodeManager;

constexpr float kSide = 256.0f;
// Kept squared so that distances can be compared without a square root; BM_DbvtQuery takes the
// root for its box.
constexpr float kMaxDistSq = 400.0f;  // 20 m
constexpr int kUsers = 64;

// Repeatable scatter in the range 0 up to but not including kSide. For i = 3 and prime = 431, 1293
// % 997 = 296, and 296 / 997 * 256 is about 76.0. The sequence repeats after 997 values of i.
float Spread(int i, int prime) { return static_cast<float>((i * prime) % 997) / 997.0f * kSide; }

struct Field {
  explicit Field(int count) {
    nodes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      nodes.push_back(std::make_unique<Modules::CoverHintNode>());
      // The position is set before RegisterNode and the tree insert, so both receive the node at
      // its final place.
      nodes.back()->m_pos = ZwV3d{Spread(i, 431), 0.0f, Spread(i, 613)};
      manager.RegisterNode(nodes.back().get());
      const ZwV3d& p = nodes.back()->m_pos;
      // A box whose corners coincide, so the leaf is a point. The leaf stores the bare node
      // pointer that Best::Process casts back.
      tree.insert(btDbvtVolume::FromMM(btVector3(p.x, p.y, p.z), btVector3(p.x, p.y, p.z)), nodes.back().get());
    }
    W::ChunkedPacketWriter w("Gangster");
    bytes = w.Finish();
    // The packet is handed a pointer into bytes. Member order matters: user is destroyed before
    // packet, and packet before bytes.
    packet.Bind(bytes.data(), bytes.size());
    user = std::make_unique<Modules::Gangster>(packet);
    for (int u = 0; u < kUsers; ++u) users.push_back(ZwV3d{Spread(u, 151), 0.0f, Spread(u, 347)});
  }
  ~Field() {
    // Nodes are declared after the manager and so are destroyed before it; unregistering them here
    // keeps the manager from holding pointers to dead nodes.
    for (auto& n : nodes) manager.UnRegisterNode(n.get());
    tree.clear();
  }
  // The search's own score with the same tests a plain loop would make.
  static float Score(const Modules::CoverHintNode& n, const ZwV3d& at) {
    const float dx = n.m_pos.x - at.x, dy = n.m_pos.y - at.y, dz = n.m_pos.z - at.z;
    const float dSq = dx * dx + dy * dy + dz * dz;
    // The limit is strict: offsets of 12 and 16 give exactly 400 and are rejected, while 3 and 4
    // score 25. FLT_MAX marks a rejected node.
    return dSq < kMaxDistSq && n.IsActive() ? dSq : FLT_MAX;
  }

  M manager;
  std::vector<std::unique_ptr<Modules::CoverHintNode>> nodes;
  btDbvt tree;
  std::vector<std::uint8_t> bytes;
  PXD::CAttributePacket packet;
  std::unique_ptr<Modules::Gangster> user;
  std::vector<ZwV3d> users;
};

void GridSearch(benchmark::State& state, bool blocking) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("no engine");
    return;
  }
  KZPhysicsSystem::RegisterTypes();
  Havok::HavokManager* physics = blocking ? Havok::HavokManager_Open(false) : nullptr;
  {
    // The inner scope destroys the field, with its user and nodes, before the physics manager is
    // closed below.
    Field field(static_cast<int>(state.range(0)));
    Modules::CombatKnowledge& knowledge = field.user->GetCombatKnowledge();
    int u = 0;
    for (auto _ : state) {
      // Moving the user is inside the timing. The counter steps through the 64 positions and
      // starts again.
      field.user->SetPosition(field.users[static_cast<std::size_t>(u++ % kUsers)]);
      benchmark::DoNotOptimize(field.manager.GetNearestValidCoverNode(field.user.get(), &knowledge, kMaxDistSq, 0.0f,
                                                                      nullptr, Modules::CoverHintNode::COVER_TYPE_ALLCROUCHING));
    }
  }
  if (physics != nullptr) Havok::HavokManager_Close();
}

void BM_GridSearch(benchmark::State& state) { GridSearch(state, false); }
void BM_GridSearchBlocking(benchmark::State& state) { GridSearch(state, true); }

void BM_LinearScan(benchmark::State& state) {
  if (!bench_framework::Ready()) return;
  Field field(static_cast<int>(state.range(0)));
  int u = 0;
  for (auto _ : state) {
    const ZwV3d at = field.users[static_cast<std::size_t>(u++ % kUsers)];
    const Modules::CoverHintNode* best = nullptr;
    float bestScore = FLT_MAX;
    for (const auto& n : field.nodes) {
      const float s = Field::Score(*n, at);
      // Strictly less, so a rejected node's FLT_MAX never wins, best stays null if nothing
      // qualifies, and the first of equal scores is kept.
      if (s < bestScore) {
        bestScore = s;
        best = n.get();
      }
    }
    benchmark::DoNotOptimize(best);
  }
}

// Collects the best leaf during one tree query; Bullet calls Process for each leaf that overlaps
// the query box. Scoring is still needed, as the box's corners reach about 34.6 m from its centre,
// past the 20 m limit.
struct Best : btDbvt::ICollide {
  explicit Best(const ZwV3d& at) : at(at) {}
  void Process(const btDbvtNode* leaf) override {
    const auto* n = static_cast<const Modules::CoverHintNode*>(leaf->data);
    const float s = Field::Score(*n, at);
    if (s < score) {
      score = s;
      best = n;
    }
  }
  ZwV3d at;
  float score = FLT_MAX;
  const Modules::CoverHintNode* best = nullptr;
};

void BM_DbvtQuery(benchmark::State& state) {
  if (!bench_framework::Ready()) return;
  Field field(static_cast<int>(state.range(0)));
  const float reach = std::sqrt(kMaxDistSq);
  int u = 0;
  for (auto _ : state) {
    const ZwV3d at = field.users[static_cast<std::size_t>(u++ % kUsers)];
    // Made anew for each query, so no score carries over from the previous position.
    Best best(at);
    field.tree.collideTV(field.tree.m_root,
                         btDbvtVolume::FromMM(btVector3(at.x - reach, at.y - reach, at.z - reach),
                                              btVector3(at.x + reach, at.y + reach, at.z + reach)),
                         best);
    benchmark::DoNotOptimize(best.best);
  }
}

}  // namespace

BENCHMARK(BM_GridSearch)->Arg(500)->Arg(2000);
BENCHMARK(BM_GridSearchBlocking)->Arg(500)->Arg(2000);
BENCHMARK(BM_LinearScan)->Arg(500)->Arg(2000);
BENCHMARK(BM_DbvtQuery)->Arg(500)->Arg(2000);
BENCHMARK_MAIN();
