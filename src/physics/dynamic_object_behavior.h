#pragma once
// Dynamic props: a placed entity whose motion the physics world owns. The
// prop clones the first rigid body of its physics resource, puts it in the
// world on the object layer, asleep when it has mass, and follows the body
// every running frame while it is awake. RigidBodyWrapper overrides the
// body's motion, mass, velocities, damping and surface from the level's
// attributes; CollisionTuner, a contact listener of the same body, changes
// contact friction against fixtures, clamps the speed of impacts and
// scales mass ratios against other props and vehicles per contact.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/entity.h"
#include "physkit/world.h"

namespace TULM::Havok {

class CollidableInfo;
class HavokResourceHeader;

// Multiplies the mass and every element of the inertia tensor by s.
void scaleMassProperties(float s, hkMassProperties& props);

class CollisionTuner : public hkCollisionListener, public hkEntityListener {
 public:
  static constexpr std::uint32_t kClassId = 0xDF0A26E8;  // "CollisionTuner"

  // m_Attributes.
  enum Attribute {
    kObjectMassFactor,
    kVehicleMassFactor,
    kMinImpactVelocityX,
    kMinImpactVelocityY,
    kMinImpactVelocityZ,
    kWallFriction,
    kFloorFriction,
    kNumAttributes
  };
  // m_Enable.
  enum Switch { kEnableMassScaling, kEnableImpactClamp, kEnableWallFriction, kEnableFloorFriction, kNumSwitches };

  // Defaults only; the packet is read by HandleAttributes.
  explicit CollisionTuner(const PXD::CAttributePacket& packet);
  ~CollisionTuner() override;
  CollisionTuner(const CollisionTuner&) = delete;
  CollisionTuner& operator=(const CollisionTuner&) = delete;

  void contactPointAddedCallback(hkContactPointAddedEvent& event) override;
  virtual void contactProcessCallback() {}

  virtual void HandleAttributes(const PXD::CAttributePacket& packet);
  // Listens to `body` (one reference held) in place of the current one.
  virtual void SetRigidBody(hkRigidBody* body);
  void entityDeletedCallback(hkEntity* entity) override;
  void entityRemovedCallback(hkEntity*) override {}

  hkRigidBody* GetRigidBody() const { return mp_RigidBody; }

  float m_Attributes[kNumAttributes] = {1.0f, 1.0f, -20.0f, -20.0f, -20.0f, 0.0f, 0.0f};
  int m_Enable[kNumSwitches] = {};
  hkRigidBody* mp_RigidBody = nullptr;
};

class RigidBodyWrapper {
 public:
  static constexpr std::uint32_t kClassId = 0xBAA03366;  // "RigidBodyWrapper"

  // m_Attributes.
  enum Attribute { kMass, kLinearDamping, kAngularDamping, kFriction, kRestitution, kNumAttributes };
  // m_Enable.
  enum Switch {
    kEnableMotionType,
    kEnableVelocity,
    kEnableDamping,
    kEnableMass,
    kEnableCenterOfMass,
    kEnableSurface,
    kNumSwitches
  };

  explicit RigidBodyWrapper(const PXD::CAttributePacket& packet);
  virtual ~RigidBodyWrapper();
  RigidBodyWrapper(const RigidBodyWrapper&) = delete;
  RigidBodyWrapper& operator=(const RigidBodyWrapper&) = delete;

  virtual void HandleAttributes(const PXD::CAttributePacket& packet);
  // Tunes `body` (one reference held) in place of the current one; a new
  // body gets the overrides at once. The tuner listens to the same body.
  virtual void SetRigidBody(hkRigidBody* body);
  // Applies the overrides to the held body; `centreOfMass` (body space) only
  // from the packet being handled.
  void OverrideRigidBody(const hkVector4* centreOfMass);

  hkRigidBody* GetRigidBody() const { return mp_RigidBody; }
  CollisionTuner& GetCollisionTuner() { return m_CollisionTuner; }

  float m_Attributes[kNumAttributes] = {10.0f, 0.0f, 0.05f, 0.5f, 0.5f};
  int m_Enable[kNumSwitches] = {};
  hkMotion::MotionType m_MotionType = hkMotion::MOTION_BOX_INERTIA;
  hkRigidBodyDeactivator::DeactivatorType m_DeactivateType = hkRigidBodyDeactivator::DEACTIVATOR_SPATIAL;
  int m_LinearVelDirty = 0;
  hkVector4 m_LinearVelocity;
  int m_AngularVelDirty = 0;
  hkVector4 m_AngularVelocity;
  int m_Initialized = 0;
  int m_Loaded = 0;
  hkRigidBody* mp_RigidBody = nullptr;
  CollisionTuner m_CollisionTuner;
};

class DynamicObjectBehavior : public TULM::Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = 0x4F3368D0;  // "DynamicObjectBehavior"
  static_assert(kClassId == Common::HashString_SDBM("DynamicObjectBehavior"));
  static constexpr std::uint16_t kLinkPriority = 0x4000;

  explicit DynamicObjectBehavior(const PXD::CAttributePacket& packet);
  ~DynamicObjectBehavior() override;
  DynamicObjectBehavior(const DynamicObjectBehavior&) = delete;
  DynamicObjectBehavior& operator=(const DynamicObjectBehavior&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  // Answers this object for the ids of "Entity" and "DynamicObjectBehavior"
  // only.
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void LinkTick() override;
  void UnLinkTick() override;
  // Copies the body's transform to the entity while the body is awake.
  void DynamicObjectBehaviorTick();

  // The prop's own body (null when its resource gave none), for the
  // dynamics helpers that push it.
  hkRigidBody* GetRigidBody() const { return mp_RigidBody; }
  RigidBodyWrapper& GetRigidBodyWrapper() { return m_RigidBodyWrapper; }
  CollidableInfo* GetCollidableInfo() const { return mp_CollidableInfo; }
  const HavokResourceHeader* GetResourceHeader() const { return mp_ResHeader; }
  bool IsInitialized() const { return m_Initialized != 0; }

 private:
  // Places the body at the matrix's rotation and position.
  void PlaceBody(const ZwMatrix& matrix);

  RigidBodyWrapper m_RigidBodyWrapper;
  hkRigidBody* mp_RigidBody = nullptr;
  CollidableInfo* mp_CollidableInfo = nullptr;
  int m_Initialized = 0;
  const HavokResourceHeader* mp_ResHeader = nullptr;
};

}  // namespace TULM::Havok
