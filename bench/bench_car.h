#pragma once
// The test car for the benchmarks: a 1.2 t box chassis in the world with the
// vehicle kit's four wheels, two of them steering, its components, suspension
// and ray-cast wheels taken from a car packet, ready to be stepped.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_framework.h"
#include "engine/core/stream.h"
#include "framework/core/attribute_packet.h"
#include "foundation/default_allocator.h"
#include "framework/core/logic.h"
#include "framework/core/resource_manager.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "physics/havok_resource.h"
#include "writers/car_packet_writer.h"
#include "writers/physics_description.h"
#include "writers/physics_resource_writer.h"
#include "physics/automobile.h"
#include "physics/collision_filter.h"
#include "physics/default_raycast_wheel_collide.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"

namespace bench_car {

namespace V = TULM::Vehicles;

struct Car {
  hkRigidBody* chassis = nullptr;
  V::HavokWheeledVehicle* vehicle = nullptr;
  V::VehicleComponents c;
  hkVehicleDefaultSuspension* suspension = nullptr;
  V::DefaultWheeledDriverInput* input = nullptr;
  V::DefaultRaycastWheelCollide* collide = nullptr;
};

// A car of collision group `index + 1` at `position` with the accelerator at
// `accelerator`, its chassis and wheel phantom in `world`; the vehicle is not
// added as an action (the caller steps it or adds it).
inline Car Make(hkWorld* world, const PXD::CAttributePacket& packet, const hkVector4& position, int index,
                float accelerator, V::HavokWheeledVehicleMode mode) {
  using namespace TULM::Havok;
  Car car;
  hkBoxShape* box = new hkBoxShape(hkVector4(1.0f, 0.5f, 2.0f), 0.05f);
  hkRigidBodyCinfo info;
  info.m_shape = box;
  info.m_mass = 1200.0f;
  hkInertiaTensorComputer::setShapeVolumeMassProperties(box, info.m_mass, info);
  info.m_position = position;
  info.m_motionType = hkMotion::MOTION_BOX_INERTIA;
  info.m_collisionFilterInfo = CalcFilterInfo(LAYER_VEHICLE_BODY, 3, static_cast<unsigned>(index + 1));
  car.chassis = new hkRigidBody(info);
  box->removeReference();
  world->addEntity(car.chassis);
  V::CreateVehicleComponents(4, 2, car.c);
  V::ApplyVehicleSections(packet, 4, 2, car.c);
  car.suspension = V::Automobile::CreateSuspension();
  V::Automobile::ApplySuspensionSections(packet, *car.suspension);
  car.input = new V::DefaultWheeledDriverInput();
  car.input->setAcceleratorPedalInput(accelerator);
  car.collide = new V::DefaultRaycastWheelCollide();
  car.collide->m_wheelCollisionFilterInfo = CalcFilterInfo(LAYER_VEHICLE_WHEELS, 3, 0);
  car.vehicle = new V::HavokWheeledVehicle(car.chassis);
  V::HavokWheeledVehicle& v = *car.vehicle;
  v.m_data = car.c.data;
  v.m_driverInput = car.input;
  v.m_steering = car.c.steering;
  v.m_engine = car.c.engine;
  v.m_transmission = car.c.transmission;
  v.m_brake = car.c.brake;
  v.m_suspension = car.suspension;
  v.m_aerodynamics = car.c.aerodynamics;
  v.m_velocityDamper = car.c.damper;
  v.m_wheelCollide = car.collide;
  v.m_deviceStatus = car.input->m_deviceStatus;
  v.init();
  world->addPhantom(car.collide->m_phantom);
  v.m_hkVehicleFlags |= V::HavokWheeledVehicle::HAS_SUPPORT_GEOMETRY;
  v.SetMode(mode);
  v.Prepare();
  return car;
}

// Takes the car out of `world` (its action too, where it was added) and frees it.
inline void Release(hkWorld* world, Car& car) {
  if (car.vehicle->getWorld() == world) world->removeAction(car.vehicle);
  world->removePhantom(car.collide->m_phantom);
  world->removeEntity(car.chassis);
  car.vehicle->removeReference();
  car.collide->removeReference();
  car.input->removeReference();
  car.suspension->removeReference();
  V::ReleaseVehicleComponents(car.c);
  car.chassis->removeReference();
}

// The sample car's chassis loaded through the resource manager, as a
// stream's asset is; `bytes` keeps the resource's image while it is loaded.
inline PXD::CResource* LoadTestChassis(std::vector<std::uint8_t>& bytes) {
  namespace W = quillmoor::writers;
  W::PhysicsResourceDesc desc;
  std::string error;
  W::ParsePhysicsDescription(W::TestCarChassisDescription(), &desc, &error);
  bytes = W::WritePhysicsResource(desc);
  ZwStream stream{};
  stream.type = zwSTREAMMEMORY;
  stream.accessType = zwSTREAMREAD;
  stream.Type.memory.position = 0;
  stream.Type.memory.nSize = static_cast<std::uint32_t>(bytes.size());
  stream.Type.memory.memBlock = bytes.data();
  return PXD::CResourceManager::LoadResource("chassis", &W::kTestCarChassisId,
                                             TULM::Havok::HavokResource::kTypeIdOrdinary, &stream,
                                             static_cast<std::uint32_t>(bytes.size()));
}

// What a game car needs around it: the engine and the physics types, the
// logic loop and the resource manager open, a physics world, the state
// machines and the base services. Returns the world's manager.
inline TULM::Havok::HavokManager* OpenGameCarServices(
    std::unique_ptr<TULM::StateMachineSys::StateMachineManager>* machines,
    std::unique_ptr<TULM::Modules::QuillmoorBaseServices>* services) {
  bench_framework::Ready();
  KZPhysicsSystem::RegisterTypes();
  static const bool logic = [] {
    PXD::MainLoop::Logic::Open();
    return true;
  }();
  (void)logic;
  if (PXD::CResourceManager::GetSingletonPtr() == nullptr) PXD::CResourceManager::Open();
  TULM::Havok::HavokManager* manager = TULM::Havok::HavokManager_Open(false);
  *machines = std::make_unique<TULM::StateMachineSys::StateMachineManager>(
      TULM::Common::DefaultIAllocator::GetSingletonPtr());
  *services = std::make_unique<TULM::Modules::QuillmoorBaseServices>();
  return manager;
}

}  // namespace bench_car
