// The vehicle brains' sphere casts: 40 cars each ask whether their bumper
// can reach a point 30 m ahead across a street of 10,000 triangles (a
// ground grid and two facades 12 m apart; the cars stand across the street,
// so some casts meet a facade), with the proxy's cast, beside Bullet's
// convexSweepTest of the same spheres over the same triangles in a Bullet
// world of its own. Goal: the proxy's casts within 1.25 times Bullet's.
//
// Then the same street with 40 AI cars on it, each with a civilian brain:
// the brains' three passes alone, and the whole frame of cars and brains
// (the registry's running tick, which runs the brains' passes ahead of the
// cars', and the physics step of the 40 cars). Goal: cars and brains
// together within 15 % of the console's 33.37 ms frame. The cars stand on
// no road graph, so each civilian machine's drive step finds its car parked:
// the brain's own work (phantom, tree, final controls) is what is measured.
//
// Then 40 AI cars driving a 71 x 71 road grid (5,041 nodes, 12 m apart),
// their chassis loaded through the resource manager: each frame the
// registry's running tick (the look-ahead boxes' update among its passes),
// every car's driving step and the physics step. Goal: the 40 cars within
// 10 % of the 33.37 ms frame. Beside it the obstacle search alone (the
// look-ahead boxes and each car's CheckForObstacles) against the same test
// built from Bullet: one btPairCachingGhostObject per car over the same box,
// the cars as boxes in its world, and a naive prediction over every pair of
// collision spheres of each car the ghost overlaps. Goal: the search at
// most 0.5x the naive one.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench_car.h"
#include "bench_facade_street.h"
#include "bench_framework.h"
#include "bench_grid_graph.h"
#include "foundation/default_allocator.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "framework/core/resource_manager.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/vehicles/vehicle_brain.h"
#include "modules/vehicles/vehicle_proxy.h"
#include "writers/attribute_packet_writer.h"
#include "writers/car_packet_writer.h"
#include "writers/physics_description.h"
#include "writers/physics_resource_writer.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/havok_resource.h"
#include "physics/physics_system.h"

namespace {

using namespace TULM;

constexpr int kCars = 40;
constexpr float kRadius = Modules::VehicleProxy::kCastRadius;
constexpr float kLift = Modules::VehicleProxy::kCastHeight;

// Car i's bumper and the point it asks about: spread along the street,
// heading a little across it.
void CastOf(int i, ZwV3d& from, ZwV3d& to) {
  const float z = -40.0f + 2.0f * static_cast<float>(i);
  const float x = -4.0f + 0.2f * static_cast<float>(i);
  const float a = 0.3f * std::sin(0.7f * static_cast<float>(i));
  from = ZwV3d{x, 0.2f, z};
  to = ZwV3d{x + 30.0f * std::sin(a), 0.2f, z + 30.0f * std::cos(a)};
}

// The kit's street, fixed ground in its world, and one proxy asking about it.
struct KitStreet {
  int Frame() {
    int clear = 0;
    for (int i = 0; i < kCars; ++i) {
      ZwV3d from, to;
      CastOf(i, from, to);
      clear += proxy.ProxyCast(from, to, nullptr, 0) ? 1 : 0;
    }
    return clear;
  }

  bench_facade_street::KitGround ground;
  Modules::VehicleProxy proxy{nullptr};
};

struct BulletStreet {
  BulletStreet() : sphere(kRadius) {}
  int Frame() {
    int clear = 0;
    for (int i = 0; i < kCars; ++i) {
      ZwV3d f, t;
      CastOf(i, f, t);
      const btVector3 a(f.x, f.y + kLift, f.z), b(t.x, t.y + kLift, t.z);
      btTransform from, to;
      from.setIdentity();
      to.setIdentity();
      from.setOrigin(a);
      to.setOrigin(b);
      btCollisionWorld::ClosestConvexResultCallback callback(a, b);
      ground.world.convexSweepTest(&sphere, from, to, callback);
      clear += callback.hasHit() ? 0 : 1;
    }
    return clear;
  }

  bench_facade_street::BulletGround ground;
  btSphereShape sphere;
};

void BM_ProxyCasts(benchmark::State& state) {
  KitStreet street;
  int clear = 0;
  for (auto _ : state) clear = street.Frame();
  state.counters["clear"] = clear;
}
BENCHMARK(BM_ProxyCasts)->Unit(benchmark::kMicrosecond);

void BM_BulletSweeps(benchmark::State& state) {
  BulletStreet street;
  int clear = 0;
  for (auto _ : state) clear = street.Frame();
  state.counters["clear"] = clear;
}
BENCHMARK(BM_BulletSweeps)->Unit(benchmark::kMicrosecond);

namespace W = quillmoor::writers;
constexpr double kConsoleFrameMs = 1001.0 / 29.97;
constexpr float kDt = 1.0f / 30.0f;

struct Packet {
  explicit Packet(std::vector<std::uint8_t> b) : bytes(std::move(b)) { view.Bind(bytes.data(), bytes.size()); }
  std::vector<std::uint8_t> bytes;
  PXD::CAttributePacket view;
};

// The street with 40 AI cars in two lanes, each driven by a civilian brain.
struct BrainStreet : KitStreet {
  BrainStreet() {
    static const bool logic = [] {
      PXD::MainLoop::Logic::Open();
      return true;
    }();
    (void)logic;
    machines = std::make_unique<StateMachineSys::StateMachineManager>(Common::DefaultIAllocator::GetSingletonPtr());
    services = std::make_unique<Modules::QuillmoorBaseServices>();
    W::CarDescription d = W::TestWhiteboxCarDescription();
    d.className = "AICarBehavior";
    d.chassis = Common::guid128_t{0, 0, 0, 0};
    W::ChunkedPacketWriter w("VehicleBrain");
    w.Section("VehicleBrain");
    w.Word(1, Modules::CIVILIAN_BRAIN);
    brainPacket = std::make_unique<Packet>(w.Finish());
    for (int i = 0; i < kCars; ++i) {
      packets.push_back(std::make_unique<Packet>(W::WriteCarPacket(d)));
      cars.push_back(std::make_unique<Vehicles::AICarBehavior>(packets.back()->view, 0x4000));
      Vehicles::AICarBehavior* car = cars.back().get();
      car->HandleAttributes(packets.back()->view);
      const float x = i % 2 == 0 ? -2.5f : 2.5f;
      car->WhiteboxCar::SetPosition(ZwV3d{x, 0.6f, -45.0f + 4.5f * static_cast<float>(i / 2)});
      car->LinkTick();
      brains.push_back(std::make_unique<Modules::VehicleBrain>(brainPacket->view));
      brains.back()->HandleAttributes(brainPacket->view);
      brains.back()->AttachToCar(car);
    }
    Time::g_simFrameTimeInSec = kDt;
    Time::g_frameTimeSec = kDt;
  }
  ~BrainStreet() {
    brains.clear();
    cars.clear();
    Vehicles::AICarBehavior::ClearEntityConnectionList();
    services.reset();
    machines->DeRegisterAllStateTables();
    machines.reset();
  }
  // The registry's passes over the brains, as the running tick runs them.
  void BrainPasses() {
    Modules::BaseService* list = services->GetManager().GetService(Modules::QuillmoorBaseServices::kVehicleBrains);
    const auto& fn = Modules::QuillmoorBaseServices::Functions();
    list->Update(fn.VehicleBrainUpdateProxy);
    list->Update(fn.VehicleBrainUpdateStateMachine);
    list->Update(fn.VehicleBrainUpdate);
  }
  void Frame() {
    Time::g_simTimeElapsedMSec += 33;
    PXD::SendMsg(PXD::iMsgRunningTick);
    ground.manager->mp_World->stepDeltaTime(kDt);
  }
  int Driven() const {
    int n = 0;
    for (const auto& b : brains) n += b->GetTree().GetRoot() != nullptr ? 1 : 0;
    return n;
  }

  std::unique_ptr<StateMachineSys::StateMachineManager> machines;
  std::unique_ptr<Modules::QuillmoorBaseServices> services;
  std::unique_ptr<Packet> brainPacket;
  std::vector<std::unique_ptr<Packet>> packets;
  std::vector<std::unique_ptr<Vehicles::AICarBehavior>> cars;
  std::vector<std::unique_ptr<Modules::VehicleBrain>> brains;
};

void BM_FortyBrainsPasses(benchmark::State& state) {
  BrainStreet street;
  for (int i = 0; i < 30; ++i) street.Frame();
  for (auto _ : state) {
    Time::g_simTimeElapsedMSec += 33;
    street.BrainPasses();
  }
  state.counters["brains with a machine"] = street.Driven();
}
BENCHMARK(BM_FortyBrainsPasses)->Unit(benchmark::kMicrosecond);

void BM_FortyCarsAndBrainsFrame(benchmark::State& state) {
  BrainStreet street;
  for (int i = 0; i < 30; ++i) street.Frame();
  double total = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    street.Frame();
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["brains with a machine"] = street.Driven();
  state.counters["frame_pct"] = 100.0 * total / static_cast<double>(state.iterations()) / kConsoleFrameMs;
}
BENCHMARK(BM_FortyCarsAndBrainsFrame)->Unit(benchmark::kMicrosecond);

// The road grid's cars: 40 AI cars on four parallel streets of a 71 x 71
// grid, ten to a street 9 m apart, every other street driven the other way
// round, on a ground box under the whole grid. The camera stands south of
// them looking north: a car that gets stuck out of sight would be parked
// and given up.
constexpr int kGridSide = 71;
constexpr float kGridSpacing = 12.0f;
constexpr std::uint32_t kGridId = 0x60AD;

struct RoadGrid {
  RoadGrid() : roads(kGridId, kGridSide, kGridSpacing, ZwV3d{400.0f, 40.0f, 150.0f}, ZwV3d{0.0f, 0.0f, 0.0f}) {
    manager = bench_car::OpenGameCarServices(&machines, &services);
    // The ground.
    const float half = 0.5f * kGridSpacing * static_cast<float>(kGridSide) + 20.0f;
    ground = new hkBoxShape(hkVector4(half, 1.0f, half), 0.05f);
    hkRigidBodyCinfo info;
    info.m_shape = ground;
    info.m_position = hkVector4(half - 20.0f, -1.0f, half - 20.0f);
    info.m_motionType = hkMotion::MOTION_FIXED;
    floor = new hkRigidBody(info);
    floor->getCollidableRw()->setCollisionFilterInfo(Havok::CalcFilterInfo(Havok::LAYER_WORLD, 0, 0));
    manager->mp_World->addEntity(floor);
    // The chassis, as a stream's asset is loaded.
    chassis = bench_car::LoadTestChassis(chassisBytes);
    W::CarDescription d = W::TestWhiteboxCarDescription();
    d.className = "AICarBehavior";
    for (int i = 0; i < kCars; ++i) {
      packets.push_back(std::make_unique<Packet>(W::WriteCarPacket(d)));
      cars.push_back(std::make_unique<Vehicles::AICarBehavior>(packets.back()->view, 0x4000));
      Vehicles::AICarBehavior* car = cars.back().get();
      car->m_GraphID = roads.graph->GetGuid();
      car->HandleAttributes(packets.back()->view);
      const int street = i / 10, place = i % 10;
      const float z = kGridSpacing * static_cast<float>(22 + 2 * street);
      const float x = kGridSpacing * 30.0f + 9.0f * static_cast<float>(street % 2 == 0 ? place : 9 - place);
      car->SetPosition(ZwV3d{x, 0.6f, z});
      car->LinkTick();
    }
    Time::g_simFrameTimeInSec = kDt;
    Time::g_frameTimeSec = kDt;
  }
  ~RoadGrid() {
    cars.clear();
    Vehicles::AICarBehavior::ClearEntityConnectionList();
    if (chassis != nullptr) PXD::CResourceManager::UnloadResource(chassis);
    services.reset();
    machines->DeRegisterAllStateTables();
    machines.reset();
    manager->mp_World->removeEntity(floor);
    floor->removeReference();
    ground->removeReference();
    Havok::HavokManager_Close();
  }
  void Frame() {
    Time::g_simTimeElapsedMSec += 33;
    PXD::SendMsg(PXD::iMsgRunningTick);
    for (auto& car : cars) car->UpdateDriving(kDt);
    manager->mp_World->stepDeltaTime(kDt);
  }
  // Every car's look-ahead box and its obstacle search; the cars that find
  // something ahead.
  int Search() {
    int blocked = 0;
    for (auto& car : cars) car->UpdatePhantom();
    for (auto& car : cars) {
      ZwV3d heading, gc;
      car->GetHeadingVector(heading);
      car->m_GraphClient.GetPosition(gc);
      float distance = 0.0f, time = 0.0f, radius = 0.0f;
      Framework::Entity* hit = nullptr;
      blocked += car->CheckForObstacles(car->GetPosition(), std::atan2(heading.x, heading.z), gc,
                                        car->m_GraphClient.m_CurrentYaw, distance, &hit, &radius, &time, true)
                     ? 1
                     : 0;
    }
    return blocked;
  }
  int InState(int state) const {
    int n = 0;
    for (const auto& car : cars) n += car->m_State == state ? 1 : 0;
    return n;
  }
  float MeanSpeed() const {
    float sum = 0.0f;
    for (const auto& car : cars) sum += car->GetSpeedGUPS();
    return sum / static_cast<float>(kCars);
  }

  benchgrid::GridWorld roads;
  Havok::HavokManager* manager = nullptr;
  hkBoxShape* ground = nullptr;
  hkRigidBody* floor = nullptr;
  std::vector<std::uint8_t> chassisBytes;
  PXD::CResource* chassis = nullptr;
  std::unique_ptr<StateMachineSys::StateMachineManager> machines;
  std::unique_ptr<Modules::QuillmoorBaseServices> services;
  std::vector<std::unique_ptr<Packet>> packets;
  std::vector<std::unique_ptr<Vehicles::AICarBehavior>> cars;
};

// The same look-ahead test in Bullet: each car a box in a collision world
// and a ghost object over its look-ahead box (50 ft to each side, from the
// bumper to 100 ft beyond it); each frame the boxes and ghosts are moved to
// where the cars are, the broadphase finds the ghosts' overlaps and every
// pair of collision spheres (two a car, along its length) of the car and
// each car its ghost holds is tested for the nearest approach within the
// look-ahead's time.
struct BulletLookahead {
  static constexpr float kFiftyFeet = 15.24f;
  static constexpr float kHundredFeet = 30.48f;
  static constexpr float kHorizon = 3.0f;  // seconds of prediction

  struct Body {
    btVector3 position, heading, velocity;
    float front = 2.0f, back = 2.0f, radius = 1.0f;
  };

  BulletLookahead()
      : dispatcher(&configuration),
        world(&dispatcher, &broadphase, &configuration),
        carShape(btVector3(1.0f, 0.5f, 2.0f)),
        boxShape(btVector3(kFiftyFeet, 0.5f, 0.5f * kHundredFeet)) {
    broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
    bodies.resize(kCars);
    objects.resize(kCars);
    ghosts.resize(kCars);
    for (int i = 0; i < kCars; ++i) {
      objects[i] = std::make_unique<btCollisionObject>();
      objects[i]->setCollisionShape(&carShape);
      objects[i]->setUserIndex(i);
      world.addCollisionObject(objects[i].get(), 1, 1 | 2);
      ghosts[i] = std::make_unique<btPairCachingGhostObject>();
      ghosts[i]->setCollisionShape(&boxShape);
      ghosts[i]->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
      ghosts[i]->setUserIndex(-1 - i);
      world.addCollisionObject(ghosts[i].get(), 2, 1);
    }
  }
  ~BulletLookahead() {
    for (int i = 0; i < kCars; ++i) {
      world.removeCollisionObject(ghosts[i].get());
      world.removeCollisionObject(objects[i].get());
    }
  }
  // The cars as they stand in the kit's world.
  void Take(const RoadGrid& grid) {
    for (int i = 0; i < kCars; ++i) {
      const Vehicles::AICarBehavior& car = *grid.cars[static_cast<std::size_t>(i)];
      const ZwV3d p = car.GetPosition();
      ZwV3d h, v{0.0f, 0.0f, 0.0f};
      car.GetHeadingVector(h);
      car.GetVelocity(v);
      bodies[i].position = btVector3(p.x, p.y, p.z);
      bodies[i].heading = btVector3(h.x, h.y, h.z);
      bodies[i].velocity = btVector3(v.x, v.y, v.z);
    }
  }
  // One frame of the test; the cars that find something ahead.
  int Search() {
    for (int i = 0; i < kCars; ++i) {
      const Body& b = bodies[i];
      const btQuaternion turn(btVector3(0, 1, 0), std::atan2(b.heading.x(), b.heading.z()));
      btTransform t(turn, b.position);
      objects[i]->setWorldTransform(t);
      const bool backward = b.velocity.length() > 0.044715445f && b.velocity.dot(b.heading) < 0.0f;
      const float s = backward ? -1.0f : 1.0f;
      const float reach = (backward ? b.back : b.front) + 0.5f * kHundredFeet;
      ghosts[i]->setWorldTransform(btTransform(turn, b.position + s * reach * b.heading));
    }
    world.performDiscreteCollisionDetection();
    int blocked = 0;
    for (int i = 0; i < kCars; ++i) {
      float nearest = 1e30f;
      btAlignedObjectArray<btCollisionObject*>& over = ghosts[i]->getOverlappingPairs();
      for (int k = 0; k < over.size(); ++k) {
        const int j = over[k]->getUserIndex();
        if (j < 0 || j == i) continue;
        const float d = Predict(bodies[i], bodies[j]);
        nearest = std::min(nearest, d);
      }
      blocked += nearest < 1e30f ? 1 : 0;
    }
    return blocked;
  }
  // The nearest meeting of any of a's spheres with any of b's within the
  // horizon: the distance from a to b when some pair comes within its
  // radii, else "none".
  static float Predict(const Body& a, const Body& b) {
    const btVector3 as[2] = {a.position + a.heading * (a.front - a.radius), a.position - a.heading * (a.back - a.radius)};
    const btVector3 bs[2] = {b.position + b.heading * (b.front - b.radius), b.position - b.heading * (b.back - b.radius)};
    const btVector3 rv = b.velocity - a.velocity;
    const float reach = a.radius + b.radius;
    const float vv = rv.length2();
    float best = 1e30f;
    for (const btVector3& p : as)
      for (const btVector3& q : bs) {
        const btVector3 rp = q - p;
        float t = vv > 1e-8f ? -rp.dot(rv) / vv : 0.0f;
        t = std::clamp(t, 0.0f, kHorizon);
        if ((rp + rv * t).length() <= reach) best = std::min(best, rp.length());
      }
    return best;
  }

  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btGhostPairCallback ghostPairs;
  btCollisionWorld world;
  btBoxShape carShape;
  btBoxShape boxShape;
  std::vector<Body> bodies;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
};

void BM_FortyAICarsOnTheGridFrame(benchmark::State& state) {
  RoadGrid grid;
  for (int i = 0; i < 30; ++i) grid.Frame();
  double total = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    grid.Frame();
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["driving"] = grid.InState(Vehicles::AICarBehavior::STATE__DRIVING);
  state.counters["stopped"] = grid.InState(Vehicles::AICarBehavior::STATE__STOPPED);
  state.counters["mean speed"] = grid.MeanSpeed();
  state.counters["frame_pct"] = 100.0 * total / static_cast<double>(state.iterations()) / kConsoleFrameMs;
}
BENCHMARK(BM_FortyAICarsOnTheGridFrame)->Unit(benchmark::kMicrosecond);

void BM_ObstacleSearch(benchmark::State& state) {
  RoadGrid grid;
  for (int i = 0; i < 60; ++i) grid.Frame();
  int blocked = 0;
  for (auto _ : state) blocked = grid.Search();
  state.counters["blocked"] = blocked;
}
BENCHMARK(BM_ObstacleSearch)->Unit(benchmark::kMicrosecond);

void BM_BulletGhostLookahead(benchmark::State& state) {
  RoadGrid grid;
  for (int i = 0; i < 60; ++i) grid.Frame();
  BulletLookahead bullet;
  bullet.Take(grid);
  int blocked = 0;
  for (auto _ : state) blocked = bullet.Search();
  state.counters["blocked"] = blocked;
}
BENCHMARK(BM_BulletGhostLookahead)->Unit(benchmark::kMicrosecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);


}  // namespace

BENCHMARK_MAIN();
