// NPC sight in a street: 40 NPCs each sensing 60 characters per frame with
// the NPCs' fight sighting test (height and squared distance first, then
// the cone, the eye ray through the physics layer last), beside the brute
// force a user would write: one Bullet rayTest from each NPC's eye to each
// character, with no early rejection, over the same walls. The characters
// walk on a slow circle so that the pairs change from frame to frame. Goals:
// at most a fifth of the brute force's time, and within 2 % of the
// console's 33.37 ms frame.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench_framework.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "modules/npc/npc.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"
#include "physkit/shape.h"
#include "physkit/world.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace TULM;
namespace W = quillmoor::writers;

constexpr int kNPCs = 40;
constexpr int kCharacters = 60;
constexpr int kWalls = 24;
constexpr double kConsoleFrameMs = 1001.0 / 29.97;
constexpr float kStreet = 50.0f;  // the square's side, metres

// Deterministic spread over the street.
float Spread(int i, int prime, float side) {
  return static_cast<float>((i * prime) % 997) / 997.0f * side - 0.5f * side;
}

ZwV3d CharacterAt(int i, int frame) {
  const float a = 0.01f * static_cast<float>(frame) + 0.7f * static_cast<float>(i);
  return ZwV3d{Spread(i, 431, kStreet) + 2.0f * std::cos(a), 0.0f, Spread(i, 613, kStreet) + 2.0f * std::sin(a)};
}

struct Wall {
  ZwV3d centre;
  ZwV3d half;
};

Wall WallAt(int i) {
  const bool alongX = i % 2 == 0;
  return Wall{ZwV3d{Spread(i, 271, kStreet), 1.5f, Spread(i, 883, kStreet)},
              alongX ? ZwV3d{3.0f, 1.5f, 0.2f} : ZwV3d{0.2f, 1.5f, 3.0f}};
}

class Character : public Modules::Sentient {
 public:
  explicit Character(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
};

struct Street {
  Street() {
    KZPhysicsSystem::RegisterTypes();
    manager = Havok::HavokManager_Open(false);
    for (int i = 0; i < kWalls; ++i) {
      const Wall w = WallAt(i);
      auto* shape = new hkBoxShape(hkVector4(w.half.x, w.half.y, w.half.z));
      hkRigidBodyCinfo info;
      info.m_shape = shape;
      info.m_position.set(w.centre.x, w.centre.y, w.centre.z);
      info.m_motionType = hkMotion::MOTION_FIXED;
      info.m_collisionFilterInfo = Havok::CalcFilterInfo(Havok::LAYER_WORLD, 0, 0);
      auto* body = new hkRigidBody(info);
      shape->removeReference();
      manager->mp_World->addEntity(body);
      bodies.push_back(body);
    }
    W::ChunkedPacketWriter npcPacket("NPC");
    npcPacket.Section("NPC");
    npcBytes = npcPacket.Finish();
    npcPacketView.Bind(npcBytes.data(), npcBytes.size());
    for (int i = 0; i < kNPCs; ++i) {
      auto* npc = static_cast<Modules::NPC*>(Modules::NPC::MakeNew(npcPacketView));
      npc->HandleAttributes(npcPacketView);
      ZwMatrix m = *npc->GetMatrix();
      const float heading = 0.61f * static_cast<float>(i);
      m.right = {std::cos(heading), 0.0f, -std::sin(heading)};
      m.up = {0.0f, 1.0f, 0.0f};
      m.at = {std::sin(heading), 0.0f, std::cos(heading)};
      m.pos = {Spread(i, 151, kStreet), 0.0f, Spread(i, 347, kStreet)};
      npc->SetMatrixNoScale(m);
      npcs.emplace_back(npc);
    }
    W::ChunkedPacketWriter characterPacket("Character");
    characterPacket.Section("Sentient");
    characterBytes = characterPacket.Finish();
    characterPacketView.Bind(characterBytes.data(), characterBytes.size());
    for (int i = 0; i < kCharacters; ++i) {
      auto c = std::make_unique<Character>(characterPacketView);
      c->HandleAttributes(characterPacketView);
      characters.push_back(std::move(c));
    }
  }
  ~Street() {
    characters.clear();
    npcs.clear();
    for (hkRigidBody* body : bodies) {
      manager->mp_World->removeEntity(body);
      body->removeReference();
    }
    Havok::HavokManager_Close();
  }
  void Move(int frame) {
    for (int i = 0; i < kCharacters; ++i) characters[i]->SetPosition(CharacterAt(i, frame));
  }
  // Every NPC's sight test of every character; the fights it would see.
  int Frame(int frame) {
    Move(frame);
    int seen = 0;
    for (const auto& npc : npcs)
      for (const auto& c : characters) seen += npc->CanSeeFightAt(c->GetPosition()) ? 1 : 0;
    return seen;
  }

  Havok::HavokManager* manager = nullptr;
  std::vector<hkRigidBody*> bodies;
  std::vector<std::uint8_t> npcBytes, characterBytes;
  PXD::CAttributePacket npcPacketView, characterPacketView;
  std::vector<std::unique_ptr<Modules::NPC>> npcs;
  std::vector<std::unique_ptr<Character>> characters;
};

// The same walls in a Bullet collision world and a ray for every pair.
struct BulletStreet {
  BulletStreet() : dispatcher(&configuration), world(&dispatcher, &broadphase, &configuration) {
    for (int i = 0; i < kWalls; ++i) {
      const Wall w = WallAt(i);
      shapes.push_back(std::make_unique<btBoxShape>(btVector3(w.half.x, w.half.y, w.half.z)));
      auto object = std::make_unique<btCollisionObject>();
      object->setCollisionShape(shapes.back().get());
      btTransform t;
      t.setIdentity();
      t.setOrigin(btVector3(w.centre.x, w.centre.y, w.centre.z));
      object->setWorldTransform(t);
      world.addCollisionObject(object.get());
      objects.push_back(std::move(object));
    }
    world.updateAabbs();
    for (int i = 0; i < kNPCs; ++i) eyes.emplace_back(Spread(i, 151, kStreet), 1.6f, Spread(i, 347, kStreet));
  }
  ~BulletStreet() {
    for (auto& object : objects) world.removeCollisionObject(object.get());
  }
  int Frame(int frame) {
    int clear = 0;
    for (const btVector3& eye : eyes) {
      for (int i = 0; i < kCharacters; ++i) {
        const ZwV3d p = CharacterAt(i, frame);
        const btVector3 to(p.x, p.y + 0.457317f, p.z);
        btCollisionWorld::ClosestRayResultCallback callback(eye, to);
        world.rayTest(eye, to, callback);
        clear += callback.hasHit() ? 0 : 1;
      }
    }
    return clear;
  }

  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btCollisionWorld world;
  std::vector<std::unique_ptr<btBoxShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  std::vector<btVector3> eyes;
};

void BM_NPCSenses(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  Street street;
  int frame = 1;
  long long seen = 0;
  const std::uint64_t rays = Modules::NPC::s_numSightRays;
  for (auto _ : state) {
    seen += street.Frame(frame++);
    benchmark::ClobberMemory();
  }
  const double frames = static_cast<double>(frame - 1);
  state.counters["seen/frame"] = static_cast<double>(seen) / frames;
  state.counters["rays/frame"] = static_cast<double>(Modules::NPC::s_numSightRays - rays) / frames;
}
BENCHMARK(BM_NPCSenses)->Unit(benchmark::kMicrosecond);

void BM_BulletRayPerPair(benchmark::State& state) {
  BulletStreet street;
  int frame = 1;
  long long clear = 0;
  for (auto _ : state) {
    clear += street.Frame(frame++);
    benchmark::ClobberMemory();
  }
  state.counters["clear/frame"] = static_cast<double>(clear) / static_cast<double>(frame - 1);
  state.counters["rays/frame"] = static_cast<double>(kNPCs * kCharacters);
}
BENCHMARK(BM_BulletRayPerPair)->Unit(benchmark::kMicrosecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(kConsoleFrameMs * 1e-3);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
