/*
 * Starts the physics kit, builds the world with its layer filter, steps it from framework messages
 * and takes it all down again. The constructor links the messages and then opens the world; the
 * destructor unlinks before closing it. Stepping has two halves that share m_SimFrameTime: the
 * running tick blends the frame time into it, and the running post-tick advances the world by it.
 * A listener wakes the neighbours of bodies that leave the world, and a separate calculation gives
 * the force that offsets gravity on a body.
 */
#include "physics/havok_manager.h"

#include <new>

#include "console/os.h"
#include "framework/core/logic.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/render.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "physics/havok_binding.h"
#include "physics/havok_resource.h"
#include "physkit/memory.h"
#include "foundation/work_split.h"

namespace TULM::Havok {
namespace {

constexpr unsigned int Bit(CollisionLayer layer) { return 1u << static_cast<unsigned int>(layer); }

// One row of the layer table. Enabling works both ways, so a pair needs to stand in just one of
// its two rows: the NPC row leaves out the player because the player row names the NPC. To cut a
// pair, look in both rows; window against object, for instance, is listed twice.
struct LayerPairs {
  CollisionLayer layer;
  unsigned int against;
};

// A layer without a row can still collide through the rows of others: LAYER_TRIGGERS has none, yet
// it meets the player, NPC, vehicle body and vehicle body phantom layers.
constexpr LayerPairs kLayerPairs[] = {
    {LAYER_PLAYER, Bit(LAYER_PLAYER) | Bit(LAYER_TRIGGERS) | Bit(LAYER_WORLD) | Bit(LAYER_NPC) |
                       Bit(LAYER_VEHICLE_BODY) | Bit(LAYER_OBJECT) | Bit(LAYER_WINDOW) | Bit(LAYER_LARGE_OBJECT) |
                       Bit(LAYER_SMALL_OBJECT) | Bit(LAYER_OBJECT_PICKUP)},
    {LAYER_ENVIRONMENT_COLLISION_CACHE, Bit(LAYER_PLAYER) | Bit(LAYER_WORLD) | Bit(LAYER_NPC) |
                                            Bit(LAYER_VEHICLE_BODY) | Bit(LAYER_OBJECT) | Bit(LAYER_WINDOW) |
                                            Bit(LAYER_LARGE_OBJECT) | Bit(LAYER_OBJECT_PICKUP)},
    {LAYER_NPC, Bit(LAYER_NPC) | Bit(LAYER_WORLD) | Bit(LAYER_VEHICLE_BODY) | Bit(LAYER_SMALL_OBJECT) |
                    Bit(LAYER_OBJECT) | Bit(LAYER_WINDOW) | Bit(LAYER_LARGE_OBJECT) | Bit(LAYER_TRIGGERS)},
    {LAYER_VEHICLE_BODY, Bit(LAYER_VEHICLE_BODY) | Bit(LAYER_WORLD) | Bit(LAYER_TRIGGERS) | Bit(LAYER_OBJECT) |
                             Bit(LAYER_WINDOW) | Bit(LAYER_LARGE_OBJECT) | Bit(LAYER_SMALL_OBJECT)},
    {LAYER_VEHICLE_BODY_PHANTOM, Bit(LAYER_TRIGGERS)},
    {LAYER_VEHICLE_WHEELS, Bit(LAYER_WORLD) | Bit(LAYER_OBJECT) | Bit(LAYER_SMALL_OBJECT)},
    {LAYER_OBJECT, Bit(LAYER_OBJECT) | Bit(LAYER_WINDOW) | Bit(LAYER_LARGE_OBJECT) | Bit(LAYER_SMALL_OBJECT) |
                       Bit(LAYER_WORLD)},
    {LAYER_WINDOW, Bit(LAYER_WINDOW) | Bit(LAYER_OBJECT) | Bit(LAYER_CAMERA) | Bit(LAYER_LARGE_OBJECT) |
                       Bit(LAYER_SMALL_OBJECT) | Bit(LAYER_WORLD)},
    {LAYER_SMALL_OBJECT, Bit(LAYER_LARGE_OBJECT) | Bit(LAYER_OBJECT) | Bit(LAYER_WORLD)},
    {LAYER_LARGE_OBJECT, Bit(LAYER_LARGE_OBJECT) | Bit(LAYER_OBJECT) | Bit(LAYER_WORLD)},
    {LAYER_OBSTACLE_DETECT, Bit(LAYER_PLAYER) | Bit(LAYER_NPC) | Bit(LAYER_VEHICLE_BODY) | Bit(LAYER_OBJECT) |
                                Bit(LAYER_LARGE_OBJECT) | Bit(LAYER_SMALL_OBJECT) | Bit(LAYER_WINDOW)},
    {LAYER_CAMERA, Bit(LAYER_WORLD) | Bit(LAYER_OBJECT) | Bit(LAYER_WINDOW) | Bit(LAYER_LARGE_OBJECT) |
                       Bit(LAYER_SMALL_OBJECT) | Bit(LAYER_VEHICLE_BODY)},
    {LAYER_WORLDCAST, Bit(LAYER_WORLD) | Bit(LAYER_WINDOW) | Bit(LAYER_LARGE_OBJECT) | Bit(LAYER_VEHICLE_BODY)},
    {LAYER_CHAR_BODY, Bit(LAYER_WORLD) | Bit(LAYER_CHAR_BODY)},
};

}  // namespace

void FillLayerMatrix(CollisionFilter& filter) {
  // The disabling has to come first, as it would wipe out any pairs enabled before it. Bit 0 is
  // clear in both masks, which leaves layer 0 untouched.
  filter.disableCollisionsUsingBitfield(0xFFFFFFFEu, 0xFFFFFFFEu);
  for (const LayerPairs& pairs : kLayerPairs) filter.enableCollisionsUsingBitfield(Bit(pairs.layer), pairs.against);
}

// Fixed bodies and entities that are not rigid bodies wake nothing. The neighbours are found by a
// box query around the leaving body, not from its contacts, so a body that is merely close is
// woken too.
void ActivateBodiesListener::entityRemovedCallback(hkEntity* entity) {
  hkRigidBody* body = dynamic_cast<hkRigidBody*>(entity);
  if (body == nullptr || body->getMotionType() == hkMotion::MOTION_FIXED || m_world == nullptr) return;
  hkVector4 min, max;
  if (!hkWorld::getAabb(*body, m_world->getCollisionTolerance(), min, max)) return;
  const hkCollidable* found[32];
  // The query returns the full number of overlaps even when the array is too small. With 40
  // overlaps the first call stores 32 and returns 40, so an array of 40 is allocated and the query
  // repeated.
  int count = m_world->queryAabb(min, max, found, 32);
  const hkCollidable** all = found;
  hkCollidable const** grown = nullptr;
  if (count > 32) {
    grown = new const hkCollidable*[count];
    count = m_world->queryAabb(min, max, grown, count);
    all = grown;
  }
  for (int i = 0; i < count; ++i) {
    // The owner of a collidable may be a phantom, for which the cast gives null. The leaving body
    // can turn up in its own box and is passed over.
    hkRigidBody* other = dynamic_cast<hkRigidBody*>(all[i]->getOwner());
    if (other != nullptr && other != body) other->activate();
  }
  delete[] grown;
}

HavokManager::HavokManager(bool blendFrameTime) {
  // Must be set before RegisterEventListeners, which reads it to decide whether the running tick
  // is linked.
  if (blendFrameTime) m_HavokManagerFlags |= kFlagBlendFrameTime;
  RegisterEventListeners();
  mp_ResourceHandler = new HavokResource(Allocator::GlobalHeapAllocator1::s_globalHeapAllocator);
  OpenHavok();
}

HavokManager::~HavokManager() {
  // Unlinked first, so that no message can step the world while it is being taken down.
  DeregisterEventListeners();
  delete mp_ResourceHandler;
  mp_ResourceHandler = nullptr;
  CloseHavok();
}

void HavokManager::OpenHavok() {
  InitHavokBaseSystem();
  CreateWorld();
  m_activateBodiesListener = new ActivateBodiesListener(mp_World);
  mp_World->addEntityListener(m_activateBodiesListener);
}

void HavokManager::InitHavokBaseSystem() {
  // The kit cannot change its memory while objects made under the old one
  // live; it then keeps serving from where it did.
  m_kitStarted = hkBaseSystem::init(Allocator::GlobalHeapAllocator::GetHavokInterface()) == HK_SUCCESS;
  mp_ThreadMemory = &hkThreadMemory::getInstance();
  // CloseHavok returns this chunk with the same size and memory class, so the two calls must be
  // changed together.
  mp_StackBuffer = static_cast<char*>(mp_ThreadMemory->allocateChunk(kStackBufferSize, HK_MEMORY_CLASS_BASE));
  if (mp_StackBuffer == nullptr)
    OSPanic(__FILE__, __LINE__, "Physics: the kit's memory is exhausted (%d bytes of solver stack)", kStackBufferSize);
}

void HavokManager::CreateWorld() {
  hkWorldCinfo info;
  // The size is the full edge of a cube centred on the origin, so 20000 reaches 10000 units each
  // way along every axis.
  info.setBroadPhaseWorldSize(kBroadPhaseWorldSize);
  info.m_gravity.set(0.0f, -9.8f, 0.0f);
  info.m_simulationType = hkWorldCinfo::SIMULATION_TYPE_CONTINUOUS;
  info.m_wantOldStyleDeactivation = true;
  info.m_toiCollisionResponseRotateNormal = 0.0f;
  mp_World = new hkWorld(info);
  // The agent and the filter are in place before any body enters the world, so the first pairs
  // already go through both.
  HavokBinding::RegisterAgent(mp_World->getCollisionDispatcher());
  mp_CollisionFilter = new CollisionFilter();
  FillLayerMatrix(*mp_CollisionFilter);
  mp_World->setCollisionFilter(mp_CollisionFilter);
}

void HavokManager::CloseHavok() {
  // The listener leaves before the world is released; otherwise bodies removed during the world's
  // destruction would call a deleted listener.
  if (mp_World != nullptr) mp_World->removeEntityListener(m_activateBodiesListener);
  delete m_activateBodiesListener;
  m_activateBodiesListener = nullptr;
  if (mp_CollisionFilter != nullptr) {
    mp_CollisionFilter->removeReference();
    mp_CollisionFilter = nullptr;
  }
  if (mp_World != nullptr) {
    mp_World->removeReference();
    mp_World = nullptr;
  }
  // The chunk goes back to the thread memory before the kit may be shut down below.
  mp_ThreadMemory->deallocateChunk(mp_StackBuffer, kStackBufferSize, HK_MEMORY_CLASS_BASE);
  mp_StackBuffer = nullptr;
  mp_ThreadMemory = nullptr;
  // A kit that was already running when this manager opened is left running.
  if (m_kitStarted) hkBaseSystem::quit();
  m_kitStarted = false;
}

void HavokManager::RegisterEventListeners() {
  m_HavokManagerFlags |= kFlagMessagesLinked;
  // Without the blend flag the running tick is not linked, and nothing here changes m_SimFrameTime
  // from its initial 0.03 seconds.
  if (m_HavokManagerFlags & kFlagBlendFrameTime) LinkMsg(PXD::iMsgRunningTick, kRunningTickPriority);
  LinkMsg(PXD::iMsgRunningPostTick, kRunningPostTickPriority);
  LinkMsg(PXD::iMsgDoRender);
}

void HavokManager::DeregisterEventListeners() {
  m_HavokManagerFlags &= ~kFlagMessagesLinked;
  // Tests the same flag as the linking did, so the flag must not change while the messages are
  // linked.
  if (m_HavokManagerFlags & kFlagBlendFrameTime) UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgRunningPostTick);
  UnLinkMsg(PXD::iMsgDoRender);
}

void HavokManager::InitTick() { EnableAllPhysics(); }

void HavokManager::EnableAllPhysics() {
  if ((m_HavokManagerFlags & kFlagMessagesLinked) == 0) RegisterEventListeners();
}

void HavokManager::DisableAllPhysics() {
  if (m_HavokManagerFlags & kFlagMessagesLinked) DeregisterEventListeners();
}

void HavokManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    // A running average that softens jumps in the step length. With the initial 0.03 and a frame
    // of 0.05 seconds, the step becomes 0.85 x 0.03 + 0.15 x 0.05 = 0.033.
    m_SimFrameTime = m_SimTimeBlend * m_SimFrameTime + (1.0f - m_SimTimeBlend) * TULM::Time::g_simFrameTimeInSec;
  } else if (msg.IsMsg(PXD::iMsgRunningPostTick)) {
    // The constructor links the messages before it creates the world, so the pointer is checked
    // here.
    if (mp_World != nullptr) {
      const Common::WorkSplit::Scope timed(Common::WorkSplit::Part::Physics);
      mp_World->stepDeltaTime(m_SimFrameTime);
      ++m_numSteps;
    }
  } else if (msg.IsMsg(PXD::iMsgDoRender)) {
    Render();
  }
}

void HavokManager::CalculateAntiGravityForce(hkVector4& force, const hkRigidBody* body, const hkStepInfo& step) const {
  force.set(0.0f, 0.0f, 0.0f, 0.0f);
  if (body == nullptr || body->getWorld() == nullptr) return;
  const hkWorld& world = *body->getWorld();
  hkVector4 gravity;
  world.getGravity(gravity);
  // Without contacts the plain weight is enough: a mass of 10 under gravity (0, -9.8, 0) gives a
  // force of (0, 98, 0).
  if (body->getNumContactConstraints() <= 0) {
    force.setMul4(-body->getMass(), gravity);
    force.m_w = 0.0f;
    return;
  }
  // A constrained body: the solver integrates the velocity in sub-steps, so
  // the force replays that integration.
  const hkSolverInfo& solver = world.getSolverInfo();
  // s is one over the number of sub-steps, f the share of the velocity taken up in each sub-step,
  // and g the inverse of f.
  const hkReal s = solver.m_invNumSteps;
  const hkReal f = solver.m_velocityIntegrationFactor.m_x;
  const hkReal g = solver.m_invVelocityIntegrationFactor.m_x;
  hkVector4 a;
  // The velocity gravity adds in one sub-step: with a step of 0.03 seconds and 4 sub-steps, 0.0075
  // x -9.8 = -0.0735 along y.
  a.setMul4(step.m_deltaTime * s, gravity);
  hkVector4 linear;
  body->getLinearVelocity(linear);
  // Sideways motion is dropped and only the vertical velocity enters, so the resulting force also
  // depends on how fast the body is rising or falling.
  hkVector4 v(0.0f, linear.m_y, 0.0f, 0.0f);
  v.setAdd4(v, a);
  hkVector4 acc(0.0f, 0.0f, 0.0f, 0.0f);
  // Each pass moves the share f of the remaining velocity into acc, then forms the next velocity
  // from the remainder, acc and another sub-step of gravity.
  for (int i = 0; i < solver.m_numSteps; ++i) {
    hkVector4 d;
    d.setSub4(v, acc);
    hkVector4 fd;
    fd.setMul4(f, d);
    acc.setAdd4(acc, fd);
    v.setAdd4(d, acc);
    v.setAdd4(v, a);
  }
  // Turns the accumulated velocity back into a force. For a body at rest with one sub-step and f =
  // 1, acc is gravity x step time, and the result is again -mass x gravity.
  force.setMul4(-body->getMass() * step.m_invDeltaTime * s * g, acc);
}

// When a manager is already open, blendFrameTime is ignored and the existing setting stays.
HavokManager* HavokManager_Open(bool blendFrameTime) {
  if (HavokManager* open = HavokManager::GetSingletonPtr()) return open;
  return new (std::nothrow) HavokManager(blendFrameTime);
}

void HavokManager_Close() { delete HavokManager::GetSingletonPtr(); }

}  // namespace TULM::Havok
