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
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bench_framework.h"
#include "foundation/default_allocator.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/vehicles/vehicle_brain.h"
#include "modules/vehicles/vehicle_proxy.h"
#include "writers/attribute_packet_writer.h"
#include "writers/car_packet_writer.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"

namespace {

using namespace TULM;

constexpr int kCars = 40;
constexpr float kRadius = Modules::VehicleProxy::kCastRadius;
constexpr float kLift = Modules::VehicleProxy::kCastHeight;

struct Street {
  Street() {
    auto quad = [this](const btVector3& o, const btVector3& u, const btVector3& v, int nu, int nv) {
      const int base = static_cast<int>(vertices.size());
      for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i)
          vertices.push_back(o + u * (static_cast<float>(i) / nu) + v * (static_cast<float>(j) / nv));
      for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
          const int a = base + j * (nu + 1) + i;
          triangles.push_back({a, a + 1, a + nu + 1});
          triangles.push_back({a + 1, a + nu + 2, a + nu + 1});
        }
    };
    quad(btVector3(-50, 0, -50), btVector3(100, 0, 0), btVector3(0, 0, 100), 50, 50);
    quad(btVector3(-6, 0, -50), btVector3(0, 0, 100), btVector3(0, 25, 0), 50, 25);
    quad(btVector3(6, 0, -50), btVector3(0, 0, 100), btVector3(0, 25, 0), 50, 25);
  }
  struct Tri {
    int a, b, c;
  };
  std::vector<btVector3> vertices;
  std::vector<Tri> triangles;
};

const Street& TheStreet() {
  static const Street street;
  return street;
}

// Car i's bumper and the point it asks about: spread along the street,
// heading a little across it.
void CastOf(int i, ZwV3d& from, ZwV3d& to) {
  const float z = -40.0f + 2.0f * static_cast<float>(i);
  const float x = -4.0f + 0.2f * static_cast<float>(i);
  const float a = 0.3f * std::sin(0.7f * static_cast<float>(i));
  from = ZwV3d{x, 0.2f, z};
  to = ZwV3d{x + 30.0f * std::sin(a), 0.2f, z + 30.0f * std::cos(a)};
}

struct KitStreet {
  KitStreet() {
    bench_framework::Ready();
    KZPhysicsSystem::RegisterTypes();
    manager = Havok::HavokManager_Open(false);
    const Street& s = TheStreet();
    std::vector<hkVector4> v;
    for (const btVector3& p : s.vertices) v.emplace_back(p.x(), p.y(), p.z(), 0.0f);
    std::vector<hkSimpleMeshShape::Triangle> t;
    for (const Street::Tri& tri : s.triangles) t.push_back({tri.a, tri.b, tri.c});
    mesh = new hkSimpleMeshShape(v.data(), static_cast<int>(v.size()), t.data(), static_cast<int>(t.size()));
    tree = new hkMoppBvTreeShape(mesh);
    hkRigidBodyCinfo info;
    info.m_shape = tree;
    info.m_motionType = hkMotion::MOTION_FIXED;
    body = new hkRigidBody(info);
    body->getCollidableRw()->setCollisionFilterInfo(Havok::CalcFilterInfo(Havok::LAYER_WORLD, 0, 0));
    manager->mp_World->addEntity(body);
  }
  ~KitStreet() {
    manager->mp_World->removeEntity(body);
    body->removeReference();
    tree->removeReference();
    mesh->removeReference();
    Havok::HavokManager_Close();
  }
  int Frame() {
    int clear = 0;
    for (int i = 0; i < kCars; ++i) {
      ZwV3d from, to;
      CastOf(i, from, to);
      clear += proxy.ProxyCast(from, to, nullptr, 0) ? 1 : 0;
    }
    return clear;
  }

  Havok::HavokManager* manager = nullptr;
  hkSimpleMeshShape* mesh = nullptr;
  hkMoppBvTreeShape* tree = nullptr;
  hkRigidBody* body = nullptr;
  Modules::VehicleProxy proxy{nullptr};
};

struct BulletStreet {
  BulletStreet()
      : dispatcher(&configuration), world(&dispatcher, &broadphase, &configuration), sphere(kRadius) {
    const Street& s = TheStreet();
    for (const Street::Tri& t : s.triangles)
      mesh.addTriangle(s.vertices[t.a], s.vertices[t.b], s.vertices[t.c]);
    shape = std::make_unique<btBvhTriangleMeshShape>(&mesh, true);
    object.setCollisionShape(shape.get());
    world.addCollisionObject(&object);
    world.updateAabbs();
  }
  ~BulletStreet() { world.removeCollisionObject(&object); }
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
      world.convexSweepTest(&sphere, from, to, callback);
      clear += callback.hasHit() ? 0 : 1;
    }
    return clear;
  }

  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btCollisionWorld world;
  btTriangleMesh mesh;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
  btCollisionObject object;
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
    manager->mp_World->stepDeltaTime(kDt);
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

}  // namespace

BENCHMARK_MAIN();
