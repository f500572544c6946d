// The player's target choice without a lock: the targeting manager's Update
// over 20, 100 and 300 registered characters in front of the eye (validity
// and cone, the score, the sort, the pick with up to six visibility rays
// through a street of walls), beside the brute force a user would write: the
// character nearest the view axis inside the cone by std::min_element over
// the same characters, with one ray for the winner. Goal: under 1 % of the
// console's 33.37 ms frame at 100 targets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench_framework.h"
#include "framework/core/attribute_packet.h"
#include "framework/toolkits/collision.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/sentient/sentient.h"
#include "modules/weapons/targeting_manager.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"
#include "physics/world_ray_cast_input.h"
#include "physkit/shape.h"
#include "physkit/world.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace TULM;
namespace W = quillmoor::writers;

constexpr int kWalls = 12;
constexpr double kConsoleFrameMs = 1001.0 / 29.97;

float Spread(int i, int prime, float side) {
  // 997 is prime, so indices below 997 get distinct values for a multiplier that is not a multiple
  // of it. The result runs from -side / 2 up to just under side / 2: i = 1, prime = 431, side = 80
  // gives about -5.4.
  return static_cast<float>((i * prime) % 997) / 997.0f * side - 0.5f * side;
}

// Characters in a 70 m deep, 80 m wide field ahead of the eye, drifting.
ZwV3d CharacterAt(int i, int frame) {
  // Each character circles its own spot at a radius of 1 m, one turn in about 314 frames, with the
  // phase shifted by index. The position depends on nothing but index and frame, so both
  // benchmarks see the same motion.
  const float a = 0.02f * static_cast<float>(frame) + 0.9f * static_cast<float>(i);
  return ZwV3d{Spread(i, 431, 80.0f) + std::cos(a), 0.0f, 40.0f + Spread(i, 613, 70.0f) + std::sin(a)};
}

class Character : public Modules::Sentient {
 public:
  explicit Character(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
};

// The scene both benchmarks share: fixed walls in a physics world, registered characters and one
// targeting state. Frame and BruteFrame move the characters the same way, so their times differ by
// the choice alone.
struct Range {
  explicit Range(int targets) {
    KZPhysicsSystem::RegisterTypes();
    physics = Havok::HavokManager_Open(false);
    for (int i = 0; i < kWalls; ++i) {
      // The box takes half extents: each wall is 6 m wide, 3 m high and 0.4 m thick. With its
      // centre at 1.5 m it stands on the ground and reaches above the eye at 1.6 m.
      auto* shape = new hkBoxShape(hkVector4(3.0f, 1.5f, 0.2f));
      hkRigidBodyCinfo info;
      info.m_shape = shape;
      info.m_position.set(Spread(i, 271, 60.0f), 1.5f, 15.0f + 5.0f * static_cast<float>(i));
      info.m_motionType = hkMotion::MOTION_FIXED;
      info.m_collisionFilterInfo = Havok::CalcFilterInfo(Havok::LAYER_WORLD, 0, 0);
      auto* body = new hkRigidBody(info);
      // The body holds its own reference to the shape, so the creating one is dropped here. The
      // body's creating reference is kept until the destructor.
      shape->removeReference();
      physics->mp_World->addEntity(body);
      bodies.push_back(body);
    }
    manager = std::make_unique<Modules::TargetingManager>();
    W::ChunkedPacketWriter packet("Character");
    packet.Section("Sentient");
    bytes = packet.Finish();
    view.Bind(bytes.data(), bytes.size());
    for (int i = 0; i < targets; ++i) {
      auto c = std::make_unique<Character>(view);
      c->HandleAttributes(view);
      c->SetHealth(100.0f);
      c->SetPosition(CharacterAt(i, 0));
      // The manager is given the raw pointer. Moving the unique_ptr into the vector leaves the
      // character at the same address, so the pointer stays good.
      manager->RegisterTarget(c.get());
      characters.push_back(std::move(c));
    }
    ti.m_mode = Modules::TARGETING_MODE_SHOOT_3RDPERSON;
    ti.m_eyePosition = ti.m_playerEyePos = ZwV3d{0.0f, 1.6f, 0.0f};
    ti.m_computedFlags = Modules::TargetingInfo::kComputedArmed;
    ti.m_maxDistSquared = 100.0f * 100.0f;
  }
  ~Range() {
    // ti is a member and outlives this body, so its target references are cleared before the
    // characters they may point to are destroyed. The characters are then deregistered while the
    // manager still exists, and the walls leave the world before physics closes.
    ti.m_pTarget = nullptr;
    ti.m_pTargetInfo = nullptr;
    for (auto& c : characters) manager->DeRegisterTarget(c.get());
    characters.clear();
    manager.reset();
    for (hkRigidBody* body : bodies) {
      physics->mp_World->removeEntity(body);
      body->removeReference();
    }
    Havok::HavokManager_Close();
  }
  void Move(int frame) {
    for (std::size_t i = 0; i < characters.size(); ++i)
      characters[i]->SetPosition(CharacterAt(static_cast<int>(i), frame));
  }
  // One tick of the choice with no lock held.
  bool Frame(int frame) {
    Move(frame);
    // The simulation clock is a global that advances 33 ms a tick and is not reset between runs.
    Time::g_simTimeElapsedMSec += 33;
    // Dropping the last result makes every tick a fresh choice instead of one that starts from a
    // held target.
    ti.m_pTarget = nullptr;
    ti.m_pTargetInfo = nullptr;
    ti.m_numRecentTargets = 0;
    Modules::TargetingManager::Update(ti);
    return ti.m_pTarget.Get() != nullptr;
  }
  // The nearest to the view axis inside the 60 degree cone, one ray for it.
  bool BruteFrame(int frame) {
    Move(frame);
    const float cosCone = std::cos(60.0f * 3.14159265f / 180.0f);
    const auto angle = [&](const std::unique_ptr<Character>& c) {
      const ZwV3d p = c->GetPosition();
      const float dx = p.x - ti.m_eyePosition.x, dz = p.z - ti.m_eyePosition.z;
      const float len = std::sqrt(dx * dx + dz * dz);
      const float cosA = len > 0.0f ? dz / len : -1.0f;
      // Inside the cone the key is -cosA, from -1 on the axis to -0.5 at 60 degrees; outside it is
      // 2. So dx = 10, dz = 20 gives about -0.89. Height is ignored, and a character at the eye's
      // own X and Z counts as outside.
      return cosA >= cosCone && len <= 100.0f ? -cosA : 2.0f;
    };
    // The key is worked out twice per comparison, 198 times for 100 characters.
    const auto best = std::min_element(characters.begin(), characters.end(),
                                       [&](const auto& a, const auto& b) { return angle(a) < angle(b); });
    // The end check must come first, since an empty list has no element to read. A key above 1
    // means that even the best one lies outside the cone.
    if (best == characters.end() || angle(*best) > 1.0f) return false;
    const ZwV3d to = (*best)->GetPosition();
    const unsigned int layers = 1u << Havok::LAYER_WORLD;
    Havok::FilteredWorldRayCastInput input(ti.m_eyePosition, to, layers, 0x01000001u, nullptr, 0);
    hkClosestRayHitCollector collector;
    const float from[4] = {ti.m_eyePosition.x, ti.m_eyePosition.y, ti.m_eyePosition.z, 1.0f};
    // The ray ends 1 m above the character's position, not at its feet.
    const float end[4] = {to.x, to.y + 1.0f, to.z, 1.0f};
    float hit[4], normal[4];
    Framework::Entity* hitEntity = nullptr;
    return !Framework::Collision::CastRay(from, end, hit, normal, input, collector, &hitEntity, nullptr);
  }

  Havok::HavokManager* physics = nullptr;
  std::vector<hkRigidBody*> bodies;
  std::unique_ptr<Modules::TargetingManager> manager;
  std::vector<std::uint8_t> bytes;
  PXD::CAttributePacket view;
  std::vector<std::unique_ptr<Character>> characters;
  Modules::TargetingInfo ti;
};

void BM_TargetingUpdate(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  Range range(static_cast<int>(state.range(0)));
  // The constructor placed everyone at frame 0, so ticks start at 1 and frame - 1 is the number of
  // ticks run.
  int frame = 1;
  long long locked = 0, rays = 0;
  for (auto _ : state) {
    locked += range.Frame(frame++) ? 1 : 0;
    rays += range.ti.m_numVisibilityRaycasts;
    benchmark::ClobberMemory();
  }
  const double frames = static_cast<double>(frame - 1);
  state.counters["locked/frame"] = static_cast<double>(locked) / frames;
  state.counters["rays/frame"] = static_cast<double>(rays) / frames;
  // This is the size of the list after the last tick, not an average like the two counters above.
  state.counters["scored"] = static_cast<double>(range.manager->GetCulledTargets().Size());
}
BENCHMARK(BM_TargetingUpdate)->Arg(20)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

void BM_NearestInConeMinElement(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  Range range(static_cast<int>(state.range(0)));
  int frame = 1;
  long long clear = 0;
  for (auto _ : state) {
    clear += range.BruteFrame(frame++) ? 1 : 0;
    benchmark::ClobberMemory();
  }
  state.counters["clear/frame"] = static_cast<double>(clear) / static_cast<double>(frame - 1);
}
BENCHMARK(BM_NearestInConeMinElement)->Arg(20)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  // Nothing is measured here: each iteration reports the constant, converted from milliseconds to
  // the seconds SetIterationTime expects.
  for (auto _ : state) state.SetIterationTime(kConsoleFrameMs * 1e-3);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
