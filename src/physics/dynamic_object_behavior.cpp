/*
 * Runs a movable prop: it clones a rigid body from a physics resource, applies attribute overrides
 * to it, and copies the body's motion back to the entity's matrix. The constructor makes and
 * places the body, the first attribute packet adds it to the world, and the post-spawn message
 * gives it its full filter record and starts the tick. RigidBodyWrapper applies mass, velocity,
 * damping and surface values, and its CollisionTuner adjusts contacts as they are created.
 * Behavior, wrapper and tuner each hold their own reference to the same body, so teardown has to
 * release all three.
 */
#include "physics/dynamic_object_behavior.h"

#include <cmath>

#include "framework/core/logic.h"
#include "physics/collidable_info.h"
#include "physics/collision_filter.h"
#include "physics/conversions.h"
#include "physics/filter_record_registry.h"
#include "physics/havok_manager.h"
#include "physics/havok_resource.h"
#include "physics/physics_system.h"
#include "physics/world_object_properties.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Havok {
namespace {

KZ::Core::Debug::Channel& Report() { return FilterRecordRegistry::ReportChannel(); }

PXD::CEventId g_postSpawnInitialize;

// Registers the message on first use, so constructor, destructor and event handler share one id
// whichever of them asks first.
PXD::CEventId& PostSpawnMsgId() {
  if (g_postSpawnInitialize.IsNull()) PXD::CEventHandler::RegisterMsg(g_postSpawnInitialize, "iMsgPostSpawnInitialize");
  return g_postSpawnInitialize;
}

hkWorld* ManagerWorld() {
  HavokManager* manager = HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

bool IsFixedOrKeyframed(hkMotion::MotionType type) {
  return type == hkMotion::MOTION_FIXED || type == hkMotion::MOTION_KEYFRAMED;
}

hkVector4 ReadVector(const PXD::CAttributeCommand& command) {
  const ZwV3d v = command.GetAs_ZwV3d();
  return hkVector4(v.x, v.y, v.z, 1.0f);
}

}  // namespace

// Scales mass and inertia by the same factor, which keeps the mass distribution and changes only
// the total.
void scaleMassProperties(float s, hkMassProperties& props) {
  props.m_mass *= s;
  for (int c = 0; c < 3; ++c) {
    hkVector4& column = props.m_inertiaTensor.getColumn(c);
    column.set(column.m_x * s, column.m_y * s, column.m_z * s, column.m_w * s);
  }
}

// ---------------------------------------------------------------------------
// CollisionTuner

CollisionTuner::CollisionTuner(const PXD::CAttributePacket&) {}

CollisionTuner::~CollisionTuner() { SetRigidBody(nullptr); }

void CollisionTuner::HandleAttributes(const PXD::CAttributePacket& packet) {
  // Commands missing from the packet leave their earlier values in place, so a later packet may
  // carry only what changed.
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: m_Enable[kEnableMassScaling] = it->GetAs_bool(); break;
      case 1: m_Attributes[kObjectMassFactor] = it->GetAs_f32(); break;
      case 2: m_Attributes[kVehicleMassFactor] = it->GetAs_f32(); break;
      case 3: m_Enable[kEnableWallFriction] = it->GetAs_bool(); break;
      case 4: m_Attributes[kWallFriction] = it->GetAs_f32(); break;
      case 5: m_Enable[kEnableFloorFriction] = it->GetAs_bool(); break;
      case 6: m_Attributes[kFloorFriction] = it->GetAs_f32(); break;
      case 7: m_Enable[kEnableImpactClamp] = it->GetAs_bool(); break;
      case 8: m_Attributes[kMinImpactVelocityX] = it->GetAs_f32(); break;
      case 9: m_Attributes[kMinImpactVelocityY] = it->GetAs_f32(); break;
      case 10: m_Attributes[kMinImpactVelocityZ] = it->GetAs_f32(); break;
      default: break;
    }
  }
}

void CollisionTuner::SetRigidBody(hkRigidBody* body) {
  if (mp_RigidBody != nullptr) {
    // The listeners come off while the tuner's reference still keeps the body alive, and the field
    // is cleared before the release so that nothing it triggers can find the old pointer.
    mp_RigidBody->removeCollisionListener(this);
    mp_RigidBody->removeEntityListener(this);
    hkRigidBody* old = mp_RigidBody;
    mp_RigidBody = nullptr;
    old->removeReference();
  }
  if (body == nullptr) return;
  mp_RigidBody = body;
  body->addCollisionListener(this);
  // Told when the body goes, so that a body released elsewhere first is
  // never reached again.
  body->addEntityListener(this);
  body->addReference();
}

void CollisionTuner::entityDeletedCallback(hkEntity* entity) {
  entity->removeCollisionListener(this);
  entity->removeEntityListener(this);
  // The pointer is dropped without a release, because the body is already being destroyed.
  if (entity == mp_RigidBody) mp_RigidBody = nullptr;
}

// Adjusts a new contact in one of two ways. Against a fixed or keyframed body it can clamp the
// impact velocity and replace the friction; against a moving body it can scale this body's
// apparent mass. Contacts already rejected, or with an owner that is not a rigid body, are left
// alone.
void CollisionTuner::contactPointAddedCallback(hkContactPointAddedEvent& event) {
  if (event.isRejected() || mp_RigidBody == nullptr) return;
  auto* a = dynamic_cast<hkRigidBody*>(event.m_bodyA->getRootCollidable()->getOwner());
  auto* b = dynamic_cast<hkRigidBody*>(event.m_bodyB->getRootCollidable()->getOwner());
  if (a == nullptr || b == nullptr) return;
  // Both bodies must use the plain contact response; any other response type keeps its own
  // handling.
  if (a->getResponseType() != hkMaterial::RESPONSE_SIMPLE_CONTACT ||
      b->getResponseType() != hkMaterial::RESPONSE_SIMPLE_CONTACT)
    return;
  // The partner is whichever of the two did not fire the callback.
  hkRigidBody* other = a == event.m_callbackFiredFrom ? b : a;

  if (IsFixedOrKeyframed(other->getMotionType())) {
    if (m_Enable[kEnableImpactClamp]) {
      hkVector4 v;
      mp_RigidBody->getLinearVelocity(v);
      // The y limit alone triggers the clamp. With a y minimum of -5, a body falling at -8 is set
      // to -5 and x and z are raised to their minimums if below them; at -4 nothing changes.
      if (v.m_y < m_Attributes[kMinImpactVelocityY]) {
        v.m_x = std::fmax(v.m_x, m_Attributes[kMinImpactVelocityX]);
        v.m_y = m_Attributes[kMinImpactVelocityY];
        v.m_z = std::fmax(v.m_z, m_Attributes[kMinImpactVelocityZ]);
        // Activated first, so that the new velocity acts on a body that is awake.
        mp_RigidBody->activate();
        mp_RigidBody->setLinearVelocity(v);
      }
    }
    if (!m_Enable[kEnableWallFriction] && !m_Enable[kEnableFloorFriction]) return;
    // The size of the normal's vertical part, whichever way the normal points. The 0.5 used below
    // is the cosine of 60 degrees: a 30 degree slope gives 0.87 and counts as floor, an upright
    // wall gives 0, and exactly 0.5 counts as wall.
    const float d = std::fabs(event.m_contactPoint->m_separatingNormal.dot3(hkVector4(0.0f, 1.0f, 0.0f)));
    float f;
    if (m_Enable[kEnableWallFriction] && d <= 0.5f) {
      f = m_Attributes[kWallFriction];
    } else if (m_Enable[kEnableFloorFriction] && d > 0.5f) {
      f = m_Attributes[kFloorFriction];
    } else {
      return;
    }
    const auto* fired = dynamic_cast<const hkRigidBody*>(event.m_callbackFiredFrom);
    // A body without friction has no ratio to scale by.
    const float own = fired != nullptr ? fired->getFriction() : 0.0f;
    // Written as negated comparisons so that NaN is turned away as well.
    if (!(own > 0.0f) || !(f >= 0.0f)) return;
    // Where the stored friction is the geometric mean of both bodies' values, this factor swaps
    // this body's share for f. With f 0.8 and own friction 0.2 the factor is sqrt(4) = 2, so a
    // stored 100 becomes 200.
    const float scaled = static_cast<float>(event.m_contactPointMaterial->m_friction) * std::sqrt(f / own);
    // Limited before the cast, since converting a float beyond the 16-bit range is undefined.
    event.m_contactPointMaterial->m_friction = static_cast<hkUint16>(scaled < 65535.0f ? scaled : 65535.0f);
    return;
  }

  if (!m_Enable[kEnableMassScaling]) return;
  // GetLayer reads plain and tagged words alike, so the test works for partners with or without a
  // filter record.
  const unsigned int layer = CollisionFilter::GetLayer(other->getCollidable()->getCollisionFilterInfo());
  float factor;
  if (layer == LAYER_OBJECT) {
    factor = m_Attributes[kObjectMassFactor];
  } else if (layer == LAYER_VEHICLE_BODY) {
    factor = m_Attributes[kVehicleMassFactor];
  } else {
    return;
  }
  // A factor of 0 would make this body's inverse mass infinite.
  if (!(factor > 0.0f)) return;
  // Only this contact is affected. A factor of 4 scales this body's inverse mass by 0.25, so the
  // partner meets it as if it were four times as heavy; the partner's own inverse mass keeps scale
  // 1.
  event.setInvMassScalingForContact(mp_RigidBody, 1.0f / factor, other, 1.0f);
}

// ---------------------------------------------------------------------------
// RigidBodyWrapper

RigidBodyWrapper::RigidBodyWrapper(const PXD::CAttributePacket& packet) : m_CollisionTuner(packet) {}

RigidBodyWrapper::~RigidBodyWrapper() { SetRigidBody(nullptr); }

void RigidBodyWrapper::HandleAttributes(const PXD::CAttributePacket& packet) {
  // The centre of mass lives only for this packet. It is not stored, so a later SetRigidBody does
  // not apply it again.
  hkVector4 centre;
  bool hasCentre = false;
  bool any = false;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    any = true;
    switch (it->GetCommandId()) {
      case 0: {
        const std::int32_t k = it->GetAs_s32();
        if (k < 0 || k > 1) {
          Report().Print("Physics: prop deactivator %d is not one of 0 (never) or 1 (spatial); kept\n", k);
          break;
        }
        // The attribute counts from 0 and the kit's enum from 1: 0 is stored as 1, 1 as 2.
        m_DeactivateType = static_cast<hkRigidBodyDeactivator::DeactivatorType>(k + 1);
        break;
      }
      case 1: m_Enable[kEnableMotionType] = it->GetAs_bool(); break;
      case 2: {
        const std::int32_t k = it->GetAs_s32();
        // k + 1 must stay below MOTION_MAX_ID, so the largest accepted value is MOTION_MAX_ID - 2,
        // the bound the message prints.
        if (k < 0 || k + 1 >= hkMotion::MOTION_MAX_ID) {
          Report().Print("Physics: prop motion type %d is outside 0 to %d; kept\n", k, hkMotion::MOTION_MAX_ID - 2);
          break;
        }
        m_MotionType = static_cast<hkMotion::MotionType>(k + 1);
        break;
      }
      case 3:
        m_Enable[kEnableVelocity] = it->GetAs_bool();
        // Switching velocities on marks both as pending, so values applied before, or received
        // while the switch was off, are set on the body now.
        if (m_Enable[kEnableVelocity]) m_LinearVelDirty = m_AngularVelDirty = 1;
        break;
      case 4:
        m_LinearVelocity = ReadVector(*it);
        m_LinearVelDirty = 1;
        break;
      case 5:
        m_AngularVelocity = ReadVector(*it);
        m_AngularVelDirty = 1;
        break;
      case 6: m_Enable[kEnableDamping] = it->GetAs_bool(); break;
      case 7: m_Attributes[kLinearDamping] = it->GetAs_f32(); break;
      case 8: m_Attributes[kAngularDamping] = it->GetAs_f32(); break;
      case 9: m_Enable[kEnableMass] = it->GetAs_bool(); break;
      case 10: {
        const float mass = it->GetAs_f32();
        // The mass later becomes a scale factor for mass and inertia, so zero, negative, infinite
        // and NaN values are refused and the previous mass stays.
        if (!(mass > 0.0f) || !std::isfinite(mass)) {
          Report().Print("Physics: prop mass %g is not a positive number; ignored\n", static_cast<double>(mass));
          break;
        }
        m_Attributes[kMass] = mass;
        break;
      }
      case 11: m_Enable[kEnableCenterOfMass] = it->GetAs_bool(); break;
      case 12:
        centre = ReadVector(*it);
        hasCentre = true;
        break;
      case 13: m_Enable[kEnableSurface] = it->GetAs_bool(); break;
      case 14: m_Attributes[kFriction] = it->GetAs_f32(); break;
      case 15: m_Attributes[kRestitution] = it->GetAs_f32(); break;
      default: break;
    }
  }
  // Set before the override call, which does nothing while this flag is clear.
  m_Initialized = 1;
  if (any) OverrideRigidBody(hasCentre ? &centre : nullptr);
  m_CollisionTuner.HandleAttributes(packet);
  // Set last, so the override call above still sees the first packet as the first and may change
  // the motion type.
  m_Loaded = 1;
}

void RigidBodyWrapper::SetRigidBody(hkRigidBody* body) {
  // The new reference is taken before the old one is dropped, so passing the body already held
  // cannot destroy it in between.
  if (body != nullptr) body->addReference();
  // The tuner still holds its own reference to the old body, which keeps it alive until the tuner
  // has left its listener lists below.
  if (mp_RigidBody != nullptr) mp_RigidBody->removeReference();
  mp_RigidBody = body;
  if (body != nullptr) OverrideRigidBody(nullptr);
  m_CollisionTuner.SetRigidBody(body);
}

// Pushes the stored attributes onto the body, each group only if its enable flag is set. The order
// counts: the motion type decides whether mass may be touched, and the centre shift uses the mass
// set just before it.
void RigidBodyWrapper::OverrideRigidBody(const hkVector4* centreOfMass) {
  hkRigidBody* body = mp_RigidBody;
  if (body == nullptr || !m_Initialized) return;
  // The motion type only from the first attribute packet.
  if (m_Enable[kEnableMotionType] && !m_Loaded)
    body->setMotionType(m_MotionType, HK_ENTITY_ACTIVATION_DO_ACTIVATE, HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
  if (body->getDeactivatorType() != m_DeactivateType) body->setDeactivator(m_DeactivateType);
  const bool movable = !IsFixedOrKeyframed(body->getMotionType());
  if (m_Enable[kEnableMass] && movable) {
    // The attribute mass, the inertia keeping its shape.
    hkMassProperties props;
    props.m_mass = body->getMass();
    body->getInertiaLocal(props.m_inertiaTensor);
    // The factor is target mass over current mass. A body of 20 with a target of 50 has inverse
    // mass 0.05, giving 2.5, so the mass becomes 50 and the inertia grows 2.5 times.
    scaleMassProperties(m_Attributes[kMass] * body->getMassInv(), props);
    body->setMass(props.m_mass);
    body->setInertiaLocal(props.m_inertiaTensor);
  }
  if (centreOfMass != nullptr && movable && m_Enable[kEnableCenterOfMass]) {
    hkMatrix3 inertia;
    body->getInertiaLocal(inertia);
    hkVector4 shift;
    // Measured from the body's present centre, so it has to be read before setCenterOfMassLocal
    // replaces that centre.
    shift.setSub4(*centreOfMass, body->getCenterOfMassLocal());
    hkInertiaTensorComputer::shiftInertia(shift, body->getMass(), inertia);
    body->setInertiaLocal(inertia);
    body->setCenterOfMassLocal(*centreOfMass);
  }
  if (m_Enable[kEnableVelocity]) {
    // Each velocity is applied once and its flag cleared. Otherwise a later packet that only
    // changes friction, say, would throw the moving body back to its attribute velocity.
    if (m_LinearVelDirty) {
      body->activate();
      body->setLinearVelocity(m_LinearVelocity);
      m_LinearVelDirty = 0;
    }
    if (m_AngularVelDirty) {
      body->activate();
      body->setAngularVelocity(m_AngularVelocity);
      m_AngularVelDirty = 0;
    }
  }
  if (m_Enable[kEnableDamping]) {
    body->setLinearDamping(m_Attributes[kLinearDamping]);
    body->setAngularDamping(m_Attributes[kAngularDamping]);
  }
  if (m_Enable[kEnableSurface]) {
    body->setFriction(m_Attributes[kFriction]);
    body->setRestitution(m_Attributes[kRestitution]);
  }
}

// ---------------------------------------------------------------------------
// DynamicObjectBehavior

DynamicObjectBehavior::DynamicObjectBehavior(const PXD::CAttributePacket& packet)
    : Entity(packet, kLinkPriority), m_RigidBodyWrapper(packet) {
  mp_ResHeader = HavokResource::GetFirstHavokOrdinaryResource(packet);
  if (mp_ResHeader != nullptr && ManagerWorld() != nullptr) {
    const KZPhysicsSystem* system = mp_ResHeader->GetPhysicsSystem();
    // The resource's body serves only as a template. Each prop gets a clone with its own
    // reference, which the destructor gives back.
    if (system != nullptr && system->getNumRigidBodies() > 0) mp_RigidBody = system->getRigidBody(0)->clone();
  }
  if (mp_RigidBody != nullptr) {
    PlaceBody(*GetMatrix());
    mp_CollidableInfo = new CollidableInfo;
    // A plain word that serves until the post-spawn message: layer 8 plus subsystem 31 << 5 = 992
    // gives 1000. Group 0 means the same-entity test excludes nothing.
    mp_RigidBody->getCollidableRw()->setCollisionFilterInfo(CalcFilterInfo(LAYER_OBJECT, 31, 0));
    m_RigidBodyWrapper.SetRigidBody(mp_RigidBody);
    SetEntity(*mp_RigidBody, this);
  }
  // The entity part links it too: one link serves both.
  LinkMsgOnce(PostSpawnMsgId());
}

DynamicObjectBehavior::~DynamicObjectBehavior() {
  UnLinkTick();
  UnLinkMsg(PostSpawnMsgId());
  if (mp_RigidBody != nullptr) {
    // The wrapper and tuner let go first, while the body is certain to exist.
    m_RigidBodyWrapper.SetRigidBody(nullptr);
    // The body leaves the world before its filter record is deleted. Its filter word names that
    // record, and a collision test in between would find the word stale.
    if (hkWorld* world = mp_RigidBody->getWorld()) world->removeEntity(mp_RigidBody);
    delete mp_CollidableInfo;
    mp_CollidableInfo = nullptr;
    mp_RigidBody->removeReference();
    mp_RigidBody = nullptr;
  }
}

PXD::CAttributeHandler* DynamicObjectBehavior::MakeNew(const PXD::CAttributePacket& packet) {
  return new DynamicObjectBehavior(packet);
}

bool DynamicObjectBehavior::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == Entity::kClassId || interfaceId == kClassId) {
    out = this;
    return true;
  }
  out = nullptr;
  return false;
}

void DynamicObjectBehavior::PlaceBody(const ZwMatrix& matrix) {
  hkRotation rotation;
  // Scale is stripped from the axes, since a quaternion can hold rotation only.
  ZwMatrix_hkRotation_Copy33_Normalize(matrix, rotation);
  hkQuaternion q;
  q.set(rotation);
  hkTransform t(q, hkVector4(matrix.pos.x, matrix.pos.y, matrix.pos.z, 1.0f));
  mp_RigidBody->setTransform(t);
}

void DynamicObjectBehavior::HandleAttributes(const PXD::CAttributePacket& packet) {
  Entity::HandleAttributes(packet);
  PXD::CAttributeCommandIterator it(packet, Entity::kSystemCommandsClassId);
  it.SeekTo(1);
  // A packet without this command leaves the prop where it is.
  if (!it.IsFinished()) {
    if (mp_RigidBody != nullptr) {
      ZwMatrix m;
      it->GetMatrix_Orthonormalized(m);
      SetMatrix(m);
      PlaceBody(m);
      mp_RigidBody->activate();
      // Placement stops the body so it does not carry old motion to the new spot. This comes
      // before the wrapper reads the packet, so velocities sent along with the placement still
      // take effect.
      mp_RigidBody->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));
      mp_RigidBody->setAngularVelocity(hkVector4(0.0f, 0.0f, 0.0f));
    } else {
      if (mp_ResHeader != nullptr)
        Report().Print("Physics: prop 0x%08X has no rigid body to place; deleted\n", GetUID());
      PXD::CEventHandler::Delete(this);
    }
  }
  m_RigidBodyWrapper.HandleAttributes(packet);
  // Everything below is done once; later packets end here with their overrides applied.
  if (m_Initialized) return;
  if (mp_RigidBody != nullptr && mp_RigidBody->getWorld() == nullptr) {
    if (hkWorld* world = ManagerWorld()) {
      world->addEntity(mp_RigidBody, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
      // A body with mass is put to sleep right after it is added, so it rests in place, and the
      // tick skips it, until something wakes it.
      if (mp_RigidBody->getMass() > 0.0f) mp_RigidBody->deactivate();
    }
  }
  if (mp_ResHeader != nullptr) {
    m_Initialized = 1;
  } else {
    Report().Print("Physics: prop 0x%08X names no physics resource; deleted\n", GetUID());
    PXD::CEventHandler::Delete(this);
  }
}

void DynamicObjectBehavior::HandleEvents(PXD::CMsg& msg) {
  if (PostSpawnMsgId() == msg.Id) {
    // The record is filled in only if it is not yet tied to a body, and only then does the
    // collidable's word change from the plain form to the record's.
    if (mp_CollidableInfo != nullptr && mp_CollidableInfo->GetHavokObject() == nullptr) {
      mp_CollidableInfo->SetupFromResource(mp_RigidBody, mp_RigidBody, mp_ResHeader, this, LAYER_OBJECT,
                                           0xFFFFFFFFu);
      mp_RigidBody->getCollidableRw()->setCollisionFilterInfo(AsFilterInfo(mp_CollidableInfo));
    }
    // Ticking starts here and the post-spawn link is dropped, so this branch normally runs once
    // per prop.
    LinkTick();
    UnLinkMsg(PostSpawnMsgId());
  } else if (PXD::iMsgRunningTick == msg.Id) {
    DynamicObjectBehaviorTick();
  }
  // The base class gets every message, including the two handled above.
  Entity::HandleEvents(msg);
}

void DynamicObjectBehavior::LinkTick() { LinkMsgOnce(PXD::iMsgRunningTick); }

void DynamicObjectBehavior::UnLinkTick() { UnLinkMsg(PXD::iMsgRunningTick); }

void DynamicObjectBehavior::DynamicObjectBehaviorTick() {
  // A sleeping body has not moved, so the entity keeps its last matrix and the copy is saved.
  if (mp_RigidBody == nullptr || !mp_RigidBody->isActive()) return;
  hkTransform t;
  mp_RigidBody->getTransform(t);
  ZwMatrix m;
  hkTransform_ZwMatrix_Copy44(t, m);
  SetMatrix(m);
}

}  // namespace TULM::Havok
