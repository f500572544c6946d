// Cars over the yard's ground: the vehicle step (applyAction) of 20 cars in
// full mode and in simple mode, beside Bullet's ray-cast vehicle
// (btRaycastVehicle::updateVehicle) with the same chassis box, wheels and
// suspension over the same ground. Each car's velocity is set again before
// every step so that the figures stay those of a car rolling at 5 m/s.
// Then a frame of 100 cars parked in pairs whose chassis touch: the kit's
// whole world step (the vehicle actions, the solver, the contact events told
// after the step) beside Bullet's stepSimulation of 100 ray-cast vehicles.
// And the same frame of 100 game cars: the registry's running tick, which
// runs the cars' passes (update, tick, skid marks, blockers), the world step
// with their contact events, beside the same Bullet step.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_car.h"
#include "bench_framework.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "framework/core/resource_manager.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "foundation/default_allocator.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "physics/automobile.h"
#include "physics/collision_filter.h"
#include "physics/default_raycast_wheel_collide.h"
#include "physics/havok_manager.h"
#include "physics/havok_resource.h"
#include "physics/physics_system.h"
#include "writers/car_packet_writer.h"
#include "writers/physics_description.h"
#include "writers/physics_resource_writer.h"

namespace {

using namespace TULM::Havok;
namespace V = TULM::Vehicles;
namespace W = quillmoor::writers;

// Times cars rolling over a flat ground in three yards, each of which builds its world and cars in
// its constructor and takes them down in its destructor. With frame off, KitYard and BulletYard
// call each car's vehicle step directly and make no world step; with frame on, they put all cars
// back first and then make one world step, which runs the vehicles itself. GameYard also puts its
// cars back, then sends the running tick before the world step. Since a Step begins from the same
// places and speeds, iterations stay alike.
constexpr int kCars = 20;
constexpr float kDt = 1.0f / 60.0f;
// Radius, travel, mass and the wheel points below feed the Bullet cars only; the kit and game cars
// are built from a car packet, so a change here has to be matched there for the comparison to
// hold.
constexpr float kRadius = 0.35f;
constexpr float kTravel = 0.4f;
constexpr float kMass = 1200.0f;
// The order matters: wheels 0 and 1 (z = 1.3) are added to Bullet as front wheels, and wheels 2
// and 3 get the engine force.
const float kHard[4][3] = {{0.8f, 0.2f, 1.3f}, {-0.8f, 0.2f, 1.3f}, {0.8f, 0.2f, -1.3f}, {-0.8f, 0.2f, -1.3f}};
// At rest the springs hold the chassis at about this height.
constexpr float kRideHeight = 0.47f;

// The ground's material carries the cars' material flag (3), which the
// wheels' rays test.
constexpr const char* kTerrain = R"(type HKT
name "yard_terrain"
material "asphalt" type 1 flags 0x8 friction 0.8 restitution 0.05
body "ground" fixed material "asphalt"
  mesh
    vertex -100 0 -100
    vertex 0 0 -100
    vertex 0 0 100
    vertex -100 0 100
    vertex 100 0 -100
    vertex 100 0 100
    triangle 0 2 1 material "asphalt"
    triangle 0 3 2 material "asphalt"
    triangle 1 5 4 material "asphalt"
    triangle 1 2 5 material "asphalt"
  end
end
)";

// Five cars to a row, 8 apart in x and 10 apart in z. Car 7 is column 2 of row 1, so it stands at
// x = -40 + 16 = -24 and z = -30 + 10 = -20.
btVector3 Start(int i) { return btVector3(-40.0f + 8.0f * (i % 5), kRideHeight, -30.0f + 10.0f * (i / 5)); }

// The frame's 100 cars: ten rows of five pairs, the two cars of a pair side
// by side with their chassis boxes (half width 1.0) 2 cm into each other.
constexpr int kFrameCars = 100;
// Car 13 is the second of pair 6, in row 1 and column 1: x = -40 + 9 + 1.98 = -29.02, z = -45 + 9
// = -36. Pairs in a row start 9 apart, which leaves about 5 m between them, so a chassis overlaps
// its partner and no other car. The last car, 99, stands at x = -2.02, z = 36, well inside the
// ground.
btVector3 FrameStart(int i) {
  const int pair = i / 2, row = pair / 5, column = pair % 5;
  return btVector3(-40.0f + 9.0f * column + (i % 2) * 1.98f, kRideHeight, -45.0f + 9.0f * row);
}

// A contact listener on every chassis, as the game car is one.
struct CountingListener : hkCollisionListener {
  void contactPointAddedCallback(hkContactPointAddedEvent&) override { ++added; }
  void contactPointConfirmedCallback(hkContactPointConfirmedEvent&) override { ++confirmed; }
  void contactPointRemovedCallback(hkContactPointRemovedEvent&) override { ++removed; }
  // Totals since the yard was built, the constructor's own world step included. They grow with the
  // number of iterations, so the reported counters are not per-frame figures.
  long added = 0, confirmed = 0, removed = 0;
};

using KitCar = bench_car::Car;

struct KitYard {
  explicit KitYard(V::HavokWheeledVehicleMode mode, int count = kCars, bool frame = false)
      : count(count), frame(frame) {
    KZPhysicsSystem::RegisterTypes();
    manager = HavokManager_Open(false);
    W::PhysicsResourceDesc desc;
    std::string error;
    W::ParsePhysicsDescription(kTerrain, &desc, &error);
    bytes = W::WritePhysicsResource(desc);
    // The rigid bodies used below are reached through this header, so it must outlive their stay
    // in the world. The buffer it was read from is a member for the same reason: a local one would
    // be gone when the constructor returns.
    header.reset(HavokResource::CheckAndReadHavokData(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    KZPhysicsSystem* system = header->GetPhysicsSystem();
    for (int i = 0; i < system->GetNumRigidBodies(); ++i) {
      hkRigidBody* body = system->GetRigidBody(i);
      // The layer is set before the body enters the world, so the body is already filtered as
      // ground when its first collision pairs are made.
      body->getCollidableRw()->setCollisionFilterInfo(CalcFilterInfo(LAYER_WORLD, 0, 0));
      manager->mp_World->addEntity(body);
      bodies.push_back(body);
    }
    packetBytes = W::WriteCarPacket(W::TestCarDescription());
    packet.Bind(packetBytes.data(), packetBytes.size());
    for (int i = 0; i < count; ++i) cars.push_back(MakeCar(i, mode));
    if (frame)
      for (KitCar& car : cars) {
        car.chassis->addCollisionListener(&listener);
        // Once added as an action, the vehicle is stepped by the world itself. That is why Step
        // calls applyAction only when frame is off; doing both would step each car twice.
        manager->mp_World->addAction(car.vehicle);
      }
    // The benchmarks count the wheels in contact straight after construction, so one world step is
    // made before they look.
    manager->mp_World->stepDeltaTime(kDt);
  }
  btVector3 At(int i) const { return frame ? FrameStart(i) : Start(i); }
  KitCar MakeCar(int i, V::HavokWheeledVehicleMode mode) {
    const btVector3 at = At(i);
    return bench_car::Make(manager->mp_World, packet, hkVector4(at.x(), at.y(), at.z()), i, 0.5f, mode);
  }
  // Cars and ground bodies leave the world while it still exists, the header goes only after its
  // bodies are out, and the manager that holds the world closes last.
  ~KitYard() {
    for (KitCar& car : cars) {
      car.chassis->removeCollisionListener(&listener);
      bench_car::Release(manager->mp_World, car);
    }
    for (hkRigidBody* body : bodies) manager->mp_World->removeEntity(body);
    header.reset();
    HavokManager_Close();
  }
  int WheelsInContact() const {
    int n = 0;
    for (const KitCar& car : cars) n += car.vehicle->CountNumWheelsInContact();
    return n;
  }
  // With frame off, a car is stepped right after it is put back and nothing integrates its motion,
  // so the time is that of the vehicle code plus the resets. With frame on, all cars are in place
  // before the single world step, since the two cars of a pair must touch within it.
  void Step() {
    hkStepInfo step;
    step.m_deltaTime = kDt;
    // Filled by hand because no world step prepares it here; it must stay the inverse of the line
    // above, 60 for a step of 1/60 s.
    step.m_invDeltaTime = 1.0f / kDt;
    for (int i = 0; i < count; ++i) {
      KitCar& car = cars[i];
      const btVector3 at = At(i);
      car.chassis->setPosition(hkVector4(at.x(), at.y(), at.z()));
      car.chassis->setLinearVelocity(hkVector4(0.0f, 0.0f, 5.0f));
      car.chassis->setAngularVelocity(hkVector4(0.0f, 0.0f, 0.0f));
      if (!frame) car.vehicle->applyAction(step);
    }
    if (frame) manager->mp_World->stepDeltaTime(kDt);
  }

  // Must equal the number of cars made, since Step indexes the vector up to it without a check.
  int count;
  bool frame;
  CountingListener listener;

  HavokManager* manager = nullptr;
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<HavokResourceHeader> header;
  // Borrowed from the header's physics system and kept only so that the destructor can take them
  // out of the world.
  std::vector<hkRigidBody*> bodies;
  std::vector<std::uint8_t> packetBytes;
  PXD::CAttributePacket packet;
  std::vector<KitCar> cars;
};

struct BulletYard {
  explicit BulletYard(int count = kCars, bool frame = false) : count(count), frame(frame) {
    world.setGravity(btVector3(0, -9.8f, 0));
    const btVector3 v[] = {{-100, 0, -100}, {0, 0, -100}, {0, 0, 100}, {-100, 0, 100}, {100, 0, -100}, {100, 0, 100}};
    // The same corner numbers and winding as the triangles in kTerrain, so both engines cast their
    // rays at the same four triangles; change the two together.
    const int t[][3] = {{0, 2, 1}, {0, 3, 2}, {1, 5, 4}, {1, 2, 5}};
    for (const auto& tri : t) mesh.addTriangle(v[tri[0]], v[tri[1]], v[tri[2]]);
    groundShape = std::make_unique<btBvhTriangleMeshShape>(&mesh, true);
    btTransform identity;
    identity.setIdentity();
    states.push_back(std::make_unique<btDefaultMotionState>(identity));
    // A mass of zero makes the body static in Bullet, so it needs no inertia.
    ground = std::make_unique<btRigidBody>(0.0f, states.back().get(), groundShape.get());
    world.addRigidBody(ground.get());
    // Bullet takes half extents: the chassis is 2 wide, 1 high and 4 long. The half width of 1.0
    // is the one FrameStart relies on to make the pairs overlap. All cars share this one shape.
    box = std::make_unique<btBoxShape>(btVector3(1.0f, 0.5f, 2.0f));
    raycaster = std::make_unique<btDefaultVehicleRaycaster>(&world);
    tuning.m_suspensionStiffness = 30.0f;
    tuning.m_suspensionCompression = 3.0f;
    tuning.m_suspensionDamping = 3.0f;
    // Bullet wants this in centimetres, so 0.4 m becomes 40, while the rest length given to
    // addWheel stays in metres.
    tuning.m_maxSuspensionTravelCm = kTravel * 100.0f;
    tuning.m_frictionSlip = 1.5f;
    for (int i = 0; i < count; ++i) {
      btTransform at;
      at.setIdentity();
      at.setOrigin(At(i));
      states.push_back(std::make_unique<btDefaultMotionState>(at));
      btVector3 inertia;
      // For 1200 kg and a 2 x 1 x 4 box this gives 100 * (1 + 16) = 1700 about x, 100 * (4 + 16) =
      // 2000 about y and 100 * (4 + 1) = 500 about z.
      box->calculateLocalInertia(kMass, inertia);
      auto body = std::make_unique<btRigidBody>(kMass, states.back().get(), box.get(), inertia);
      body->setActivationState(DISABLE_DEACTIVATION);
      world.addRigidBody(body.get());
      auto vehicle = std::make_unique<btRaycastVehicle>(tuning, body.get(), raycaster.get());
      // Right is x, up is y and forward is z, which agrees with the 5 m/s that Step sets along z.
      vehicle->setCoordinateSystem(0, 1, 2);
      // Bullet casts each wheel's ray over the rest length plus the radius, 0.4 + 0.35 = 0.75. The
      // hard point stands at 0.47 + 0.2 = 0.67 above the ground, so the ray reaches it, and the
      // spring is 0.67 - 0.35 = 0.32 long, pressed in by 0.08. A ride height above 0.55 would
      // leave the wheels in the air.
      for (int w = 0; w < 4; ++w)
        vehicle->addWheel(btVector3(kHard[w][0], kHard[w][1], kHard[w][2]), btVector3(0, -1, 0), btVector3(-1, 0, 0),
                          kTravel, kRadius, tuning, w < 2);
      // Set once: Bullet keeps a wheel's engine force until it is changed, so every later step
      // drives with it.
      for (int w = 2; w < 4; ++w) vehicle->applyEngineForce(1500.0f, w);
      world.addVehicle(vehicle.get());
      bodies.push_back(std::move(body));
      vehicles.push_back(std::move(vehicle));
    }
    // Ray casts go through the broadphase boxes, which stepSimulation would refresh. With frame
    // off it is never called, so they are brought up to date here.
    world.updateAabbs();
  }
  // The world is declared before the bodies and vehicles and so destroyed after them. They have to
  // be taken out here, or its destructor would walk over freed bodies.
  ~BulletYard() {
    for (auto& v : vehicles) world.removeVehicle(v.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
    world.removeRigidBody(ground.get());
  }
  btVector3 At(int i) const { return frame ? FrameStart(i) : Start(i); }
  void Step() {
    for (int i = 0; i < count; ++i) {
      btRigidBody* body = bodies[i].get();
      btTransform at;
      at.setIdentity();
      at.setOrigin(At(i));
      // The transform is written to the body and not to its motion state, which Bullet reads for a
      // dynamic body only when the body is made.
      body->setWorldTransform(at);
      body->setLinearVelocity(btVector3(0, 0, 5));
      body->setAngularVelocity(btVector3(0, 0, 0));
      if (!frame) vehicles[i]->updateVehicle(kDt);
    }
    // With zero as the substep limit Bullet makes exactly one step of the given length, without
    // saving up time or interpolating, as the kit's single stepDeltaTime call does.
    if (frame) world.stepSimulation(kDt, 0, kDt);
  }

  int count;
  bool frame;

  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  // The triangle shape keeps a pointer to this mesh, so the mesh is declared first and destroyed
  // last. The world above likewise follows the four parts it refers to.
  btTriangleMesh mesh;
  std::unique_ptr<btBvhTriangleMeshShape> groundShape;
  std::unique_ptr<btRigidBody> ground;
  std::unique_ptr<btBoxShape> box;
  std::unique_ptr<btDefaultVehicleRaycaster> raycaster;
  btRaycastVehicle::btVehicleTuning tuning;
  // Bodies hold raw pointers to these states. The unique_ptr keeps each state at its address while
  // the vector grows.
  std::vector<std::unique_ptr<btDefaultMotionState>> states;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;
};

void BM_VehicleStep_Full(benchmark::State& state) {
  KitYard yard(V::FULL_HAVOK_VEHICLE_MODE);
  // After SkipWithError the timing loop below ends at once, so no return is needed. For 20 cars
  // the count must be 80.
  if (yard.WheelsInContact() != 4 * kCars) state.SkipWithError("the wheels do not touch the ground");
  for (auto _ : state) yard.Step();
  state.SetItemsProcessed(state.iterations() * kCars);
}
BENCHMARK(BM_VehicleStep_Full);

void BM_VehicleStep_Simple(benchmark::State& state) {
  KitYard yard(V::SIMPLE_HAVOK_VEHICLE_MODE);
  if (yard.WheelsInContact() != 4 * kCars) state.SkipWithError("the wheels do not touch the ground");
  for (auto _ : state) yard.Step();
  state.SetItemsProcessed(state.iterations() * kCars);
}
BENCHMARK(BM_VehicleStep_Simple);

void BM_VehicleStep_BulletRaycast(benchmark::State& state) {
  BulletYard yard;
  for (auto _ : state) yard.Step();
  state.SetItemsProcessed(state.iterations() * kCars);
}
BENCHMARK(BM_VehicleStep_BulletRaycast);

void BM_CarFrame_Kit100(benchmark::State& state) {
  KitYard yard(V::FULL_HAVOK_VEHICLE_MODE, kFrameCars, true);
  if (yard.WheelsInContact() != 4 * kFrameCars) state.SkipWithError("the wheels do not touch the ground");
  for (auto _ : state) yard.Step();
  // Checked after the loop, because a frame whose pairs never met would have timed the cars
  // without their contact events and looked too cheap.
  if (yard.listener.confirmed == 0) state.SkipWithError("the pairs never touched");
  if (yard.WheelsInContact() != 4 * kFrameCars) state.SkipWithError("the cars left the ground");
  state.counters["confirmed"] = static_cast<double>(yard.listener.confirmed);
  state.counters["removed"] = static_cast<double>(yard.listener.removed);
  state.SetItemsProcessed(state.iterations() * kFrameCars);
}
BENCHMARK(BM_CarFrame_Kit100)->Unit(benchmark::kMicrosecond);

void BM_CarFrame_Bullet100(benchmark::State& state) {
  BulletYard yard(kFrameCars, true);
  for (auto _ : state) yard.Step();
  state.SetItemsProcessed(state.iterations() * kFrameCars);
}
BENCHMARK(BM_CarFrame_Bullet100)->Unit(benchmark::kMicrosecond);

// The frame's 100 cars as game cars, their chassis loaded through the
// resource manager as a stream's asset is, driven in full mode.
struct GameYard {
  GameYard() {
    manager = bench_car::OpenGameCarServices(&machines, &services);
    W::PhysicsResourceDesc desc;
    std::string error;
    W::ParsePhysicsDescription(kTerrain, &desc, &error);
    terrainBytes = W::WritePhysicsResource(desc);
    terrain.reset(HavokResource::CheckAndReadHavokData(terrainBytes.data(), static_cast<std::uint32_t>(terrainBytes.size())));
    KZPhysicsSystem* system = terrain->GetPhysicsSystem();
    for (int i = 0; i < system->GetNumRigidBodies(); ++i) {
      hkRigidBody* body = system->GetRigidBody(i);
      body->getCollidableRw()->setCollisionFilterInfo(CalcFilterInfo(LAYER_WORLD, 0, 0));
      manager->mp_World->addEntity(body);
      bodies.push_back(body);
    }
    // Loaded before the first car is made, since the cars get their chassis through the resource
    // manager. The buffer is a member, so it is still there when the destructor unloads the
    // resource.
    chassis = bench_car::LoadTestChassis(chassisBytes);
    packetBytes = W::WriteCarPacket(W::TestWhiteboxCarDescription());
    packet.Bind(packetBytes.data(), packetBytes.size());
    for (int i = 0; i < kFrameCars; ++i) {
      cars.push_back(std::make_unique<V::WhiteboxCar>(packet, 0x4000));
      V::WhiteboxCar* car = cars.back().get();
      car->HandleAttributes(packet);
      const btVector3 at = FrameStart(i);
      car->SetPosition(ZwV3d{at.x(), at.y(), at.z()});
      // Its ground found, as the car's ground check does once driven: full
      // physics then steps it (unsupported, it would be held still).
      bool supported = true;
      car->ReactToStateOfSupportGeometry(supported);
      car->SetHavokVehicleMode(V::FULL_HAVOK_VEHICLE_MODE);
      car->LinkTick();
      // Counted beside the car's own handling: the pairs must really touch.
      car->GetChassis()->addCollisionListener(&listener);
    }
    // Set once by hand: Step moves only the elapsed milliseconds, so the frame length the cars
    // read stays at 1/60 s.
    TULM::Time::g_simFrameTimeInSec = kDt;
    TULM::Time::g_frameTimeSec = kDt;
    manager->mp_World->stepDeltaTime(kDt);
  }
  // The listener comes off while the chassis still exist, and the cars go before the chassis
  // resource, the services and the state tables they were built on. The ground bodies leave the
  // world before their header is freed, and the manager closes last.
  ~GameYard() {
    for (const auto& car : cars) car->GetChassis()->removeCollisionListener(&listener);
    cars.clear();
    if (chassis != nullptr) PXD::CResourceManager::UnloadResource(chassis);
    services.reset();
    machines->DeRegisterAllStateTables();
    machines.reset();
    for (hkRigidBody* body : bodies) manager->mp_World->removeEntity(body);
    terrain.reset();
    HavokManager_Close();
  }
  // A car without a wheeled vehicle adds nothing, so the total falls short of 400 and the
  // benchmark reports an error.
  int WheelsInContact() const {
    int n = 0;
    for (const auto& car : cars)
      if (const V::HavokWheeledVehicle* v = car->GetHavokWheeledVehicle()) n += v->CountNumWheelsInContact();
    return n;
  }
  // Tells whether the running tick has moved a car out of full mode, in which case the figure
  // would mix two kinds of step.
  int CarsInFullPhysics() const {
    int n = 0;
    for (const auto& car : cars) n += car->GetHavokVehicleMode() == V::FULL_HAVOK_VEHICLE_MODE ? 1 : 0;
    return n;
  }
  void Step() {
    for (int i = 0; i < kFrameCars; ++i) {
      hkRigidBody* body = cars[i]->GetChassis();
      const btVector3 at = FrameStart(i);
      body->setPosition(hkVector4(at.x(), at.y(), at.z()));
      body->setLinearVelocity(hkVector4(0.0f, 0.0f, 5.0f));
      body->setAngularVelocity(hkVector4(0.0f, 0.0f, 0.0f));
    }
    // The clock counts whole milliseconds, so 16.67 is rounded up to 17; the physics step itself
    // keeps the exact 1/60 s.
    TULM::Time::g_simTimeElapsedMSec += 17;
    // Sent before the world step, so the cars' passes see the positions just set and what they do
    // to the chassis is part of this frame's physics.
    PXD::SendMsg(PXD::iMsgRunningTick);
    manager->mp_World->stepDeltaTime(kDt);
  }

  CountingListener listener;
  HavokManager* manager = nullptr;
  std::unique_ptr<TULM::StateMachineSys::StateMachineManager> machines;
  std::unique_ptr<TULM::Modules::QuillmoorBaseServices> services;
  std::vector<std::uint8_t> terrainBytes;
  std::unique_ptr<HavokResourceHeader> terrain;
  std::vector<hkRigidBody*> bodies;
  std::vector<std::uint8_t> chassisBytes;
  PXD::CResource* chassis = nullptr;
  std::vector<std::uint8_t> packetBytes;
  PXD::CAttributePacket packet;
  std::vector<std::unique_ptr<V::WhiteboxCar>> cars;
};

void BM_CarFrame_Game100(benchmark::State& state) {
  GameYard yard;
  if (yard.WheelsInContact() != 4 * kFrameCars) state.SkipWithError("the wheels do not touch the ground");
  for (auto _ : state) yard.Step();
  if (yard.listener.confirmed == 0) state.SkipWithError("the pairs never touched");
  if (yard.WheelsInContact() != 4 * kFrameCars) state.SkipWithError("the cars left the ground");
  // Their chassis keep touching: two simple-physics (keyframed) chassis would never meet.
  if (yard.CarsInFullPhysics() != kFrameCars) state.SkipWithError("a car left full physics");
  state.counters["confirmed"] = static_cast<double>(yard.listener.confirmed);
  state.counters["removed"] = static_cast<double>(yard.listener.removed);
  state.SetItemsProcessed(state.iterations() * kFrameCars);
}
BENCHMARK(BM_CarFrame_Game100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
