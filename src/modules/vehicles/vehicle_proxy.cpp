/*
 * Answers a driving brain's questions about steering, clear paths and obstacles from the car's
 * current position and matrix. The heading is computed on demand and the bumper point is built
 * from it; both are kept until InvalidateCaches clears their flags, so a caller that moves the car
 * must invalidate them before asking again. Clear-path queries sweep a temporary sphere through
 * the physics world, while the obstacle check reads the overlaps gathered by the look-ahead
 * phantom, which therefore has to exist first. The proxy holds a reference on that phantom and
 * gives it up in ReleasePhantom, also called by the destructor.
 */
#include "modules/vehicles/vehicle_proxy.h"

#include <cmath>

#include "framework/core/entity.h"
#include "framework/core/math_helpers.h"
#include "modules/sentient/sentient.h"
#include "modules/utils/phantom_utils.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/weapons/collide_utils.h"
#include "physics/collision_filter.h"
#include "physics/default_raycast_wheel_collide.h"
#include "physics/havok_manager.h"
#include "physics/wheeled_vehicle.h"
#include "physics/world_object_properties.h"
#include "physkit/collector.h"
#include "physkit/phantom.h"
#include "physkit/shape.h"
#include "physkit/world.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kSideAngle = 1.134464f;  // 65 degrees
// The box is about 30.5 wide, 3.7 high and 30.5 deep. Its near face lies at the same distance as
// LA_PHANTOM_FRONT_OFFSET, so it begins at the bumper point and not inside the car.
constexpr float kBoxX = 15.243902f, kBoxY = 1.8292683f, kBoxNear = 2.4695122f, kBoxFar = 32.957317f;
constexpr unsigned int kMaterialMask = 0xC0000u;

float Length3(const ZwV3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

const ZwV3d VehicleProxy::ms_kLookaheadPhantomBox[8] = {
    {-kBoxX, -kBoxY, kBoxNear}, {kBoxX, -kBoxY, kBoxNear}, {-kBoxX, kBoxY, kBoxNear},
    {kBoxX, kBoxY, kBoxNear},   {-kBoxX, -kBoxY, kBoxFar}, {kBoxX, -kBoxY, kBoxFar},
    {-kBoxX, kBoxY, kBoxFar},   {kBoxX, kBoxY, kBoxFar},
};

VehicleProxy::~VehicleProxy() { ReleasePhantom(); }

// Without a vehicle the stored vector is returned and the flag stays clear. A missing matrix or a
// zero-length forward vector yields +z, which avoids a division by zero.
ZwV3d VehicleProxy::GetHeadingVecNormalized() {
  if (m_HeadingVecNormalizedCached == 0 && m_pVehicle != nullptr) {
    const ZwMatrix* m = m_pVehicle->GetMatrix();
    const ZwV3d at = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
    const float len = Length3(at);
    m_HeadingVecNormalized = len > 0.0f ? ZwV3d{at.x / len, at.y / len, at.z / len} : ZwV3d{0.0f, 0.0f, 1.0f};
    m_HeadingVecNormalizedCached = 1;
  }
  return m_HeadingVecNormalized;
}

ZwV3d VehicleProxy::GetFrontBumperPosition() {
  if (m_FrontBumperPositionCached == 0 && m_pVehicle != nullptr) {
    const ZwV3d h = GetHeadingVecNormalized();
    const ZwV3d p = m_pVehicle->GetPosition();
    m_FrontBumperPosition = ZwV3d{p.x + h.x * LA_PHANTOM_FRONT_OFFSET, p.y + h.y * LA_PHANTOM_FRONT_OFFSET,
                                  p.z + h.z * LA_PHANTOM_FRONT_OFFSET};
    m_FrontBumperPositionCached = 1;
  }
  return m_FrontBumperPosition;
}

bool VehicleProxy::ActivatePhantom() {
  if (m_pVehicle == nullptr) return false;
  PhantomUtils::UpdatePhantom(m_pVehicle, m_pLookaheadPhantom, ms_kLookaheadPhantomBox,
                              Havok::LAYER_OBSTACLE_DETECT);
  PhantomUtils::ActivatePhantom(m_pLookaheadPhantom);
  return m_pLookaheadPhantom != nullptr;
}

void VehicleProxy::UpdatePhantom() {
  if (m_pVehicle == nullptr) return;
  PhantomUtils::UpdatePhantom(m_pVehicle, m_pLookaheadPhantom, ms_kLookaheadPhantomBox, Havok::LAYER_WORLD);
}

// Deactivation comes before the reference is dropped, since the phantom may be gone afterwards.
// Clearing the pointer makes a repeated call return at once.
void VehicleProxy::ReleasePhantom() {
  if (m_pLookaheadPhantom == nullptr) return;
  PhantomUtils::DeactivatePhantom(m_pLookaheadPhantom);
  m_pLookaheadPhantom->removeReference();
  m_pLookaheadPhantom = nullptr;
}

bool VehicleProxy::CanReach(const ZwV3d& targetPos, const unsigned int* excludeIds,
                            unsigned int numExcluded) {
  return ProxyCast(GetFrontBumperPosition(), targetPos, excludeIds, numExcluded);
}

// Returns true when the swept sphere hits nothing. With no exclusions the layer mask holds the
// world layer alone; passing at least one adds vehicle bodies, and the car's own ID then takes the
// first slot so that the sweep does not stop on the car itself.
bool VehicleProxy::ProxyCast(const ZwV3d& startPos, const ZwV3d& targetPos, const unsigned int* excludeIds,
                             unsigned int numExcluded) const {
  if (numExcluded > kMaxExcluded) {
    // The exclusion list holds the car and three more.
    Vehicles::WhiteboxCar::ReportChannel().Print("VehicleProxy: %u exclusions refused (at most %u)\n",
                                                 numExcluded, kMaxExcluded);
    return false;
  }
  Havok::HavokManager* physics = Havok::HavokManager::GetSingletonPtr();
  hkWorld* world = physics != nullptr ? physics->mp_World : nullptr;
  // Without a physics world the answer is the same as for a blocked path.
  if (world == nullptr) return false;
  unsigned int ids[kMaxExcluded + 1] = {};
  unsigned int layerMask = 1u << Havok::LAYER_WORLD;
  unsigned int count = 0;
  if (numExcluded > 0) {
    layerMask |= 1u << Havok::LAYER_VEHICLE_BODY;
    ids[count++] = m_pVehicle != nullptr ? m_pVehicle->GetUID() : 0u;
    for (unsigned int i = 0; i < numExcluded; ++i) ids[count++] = excludeIds != nullptr ? excludeIds[i] : 0u;
  }
  // The probe's filter info is made from this local's address, so the filter and the ids array
  // must outlive the cast.
  Havok::DetailedFilterInfo filter(layerMask, kMaterialMask, count > 0 ? ids : nullptr, count);
  hkSphereShape* sphere = new hkSphereShape(kCastRadius);
  hkTransform at = hkTransform::getIdentity();
  // Both ends are raised by 1.37 while the radius is 0.84, so the sphere's underside travels about
  // 0.53 above the given points and passes over low bumps.
  at.setTranslation(hkVector4(startPos.x, startPos.y + kCastHeight, startPos.z));
  hkSimpleShapePhantom* probe = new hkSimpleShapePhantom(sphere, at, Havok::AsFilterInfo(&filter));
  // The phantom holds its own reference to the shape, so the creator's reference can go now;
  // releasing the probe later frees both.
  sphere->removeReference();
  hkLinearCastInput input;
  input.m_to.set(targetPos.x, targetPos.y + kCastHeight, targetPos.z);
  input.m_maxExtraPenetration = kCastTolerance;
  input.m_startPointTolerance = kCastTolerance;
  hkClosestCdPointCollector hit;
  world->linearCast(probe->getCollidable(), input, hit, nullptr);
  probe->removeReference();
  return !hit.hasHit();
}

float VehicleProxy::CalculateSteeringControl(const ZwV3d& destinationPos) {
  return CalculateSteeringControl(ZwV3dGetHeadingFromVec(Sub(destinationPos, GetFrontBumperPosition())));
}

// Returns a wheel position from -1 to 1, positive when the car's heading angle exceeds the desired
// one.
float VehicleProxy::CalculateSteeringControl(float desiredDirection) const {
  if (m_pVehicle == nullptr || m_pVehicle->GetMatrix() == nullptr) return 0.0f;
  const float relativeAngle =
      LimitAngle(ZwV3dGetHeadingFromVec(m_pVehicle->GetMatrix()->at) - desiredDirection);
  const float steerValue = m_pVehicle->m_pSteeringComponent != nullptr
                               ? m_pVehicle->m_pSteeringComponent->m_maxSteeringAngle
                               : 0.0f;
  // A component value of 1 gives 45 degrees, or 0.785 radians. A heading error of 0.393 then
  // returns 0.5, and errors beyond 0.785 saturate at 1 or -1.
  const float maxSteeringAngle = 45.0f * steerValue * kDegToRad;
  // A car whose wheels do not turn has no steering to give.
  if (!(maxSteeringAngle > 0.0f)) return 0.0f;
  float a = relativeAngle;
  if (a > maxSteeringAngle) a = maxSteeringAngle;
  if (a < -maxSteeringAngle) a = -maxSteeringAngle;
  return a / maxSteeringAngle;
}

float VehicleProxy::GetAngleToPosition(const ZwV3d& pos) const {
  if (m_pVehicle == nullptr) return 0.0f;
  return ZwV3dGetHeadingFromVec(Sub(pos, m_pVehicle->GetPosition()));
}

// Requires the phantom; without it the answer is kNoObstacle. A touching entity ends the scan at
// once, whereas an accepted one ahead merely narrows the range for the rest.
int VehicleProxy::CheckForObstacles() {
  if (m_pVehicle == nullptr || m_pLookaheadPhantom == nullptr) return kNoObstacle;
  const float kMinDistance = 4.0f * LA_PHANTOM_FRONT_OFFSET;
  // A stopping distance of 20 gives 23 + 4.94 = 27.94, halved to 13.97 when the wheel is turned by
  // a quarter or more. The floor of 9.88 is applied last, so halving cannot go below it.
  float maxDistance = 1.15f * m_pVehicle->GetStoppingDistanceGU() + 2.0f * LA_PHANTOM_FRONT_OFFSET;
  const Vehicles::DefaultWheeledDriverInput* input = m_pVehicle->GetInput();
  if (input != nullptr && std::fabs(input->getSteeringWheelInput()) >= 0.25f) maxDistance *= 0.5f;
  if (maxDistance < kMinDistance) maxDistance = kMinDistance;
  float closest = maxDistance;
  bool accepted = false;
  const ZwV3d myPos = m_pVehicle->GetPosition();
  const ZwMatrix* myMatrix = m_pVehicle->GetMatrix();
  const float myHeading = myMatrix != nullptr ? ZwV3dGetHeadingFromVec(myMatrix->at) : 0.0f;
  const float speed = m_pVehicle->GetSpeedGUPS();
  for (int i = 0; i < m_pLookaheadPhantom->getNumOverlappingCollidables(); ++i) {
    Framework::Entity* entity = Havok::GetEntity(m_pLookaheadPhantom->getOverlappingCollidable(i));
    if (entity == nullptr || entity == m_pVehicle) continue;
    if (const Sentient* s = Framework::_QueryInterface<Sentient>(entity, Sentient::kInterfaceId))
      if (s->IsInVehicle()) continue;
    const ZwV3d hisPos = entity->GetPosition();
    const float distance = Length3(Sub(hisPos, myPos));
    // Accepted distances are never below the touching limit of 1.23, so a touching entity passes
    // this test wherever it stands in the overlap list.
    if (distance > closest) continue;
    if (distance < 0.5f * LA_PHANTOM_FRONT_OFFSET) return kObstacleTouching;
    ZwV3d myVelocity{0.0f, 0.0f, 0.0f};
    // A slow or standing car is treated as creeping forward at kSlowSpeed, so the prediction still
    // has a direction to work with.
    if (speed > kSlowSpeed) {
      m_pVehicle->GetVelocityGUPS(myVelocity);
    } else {
      const ZwV3d h = GetHeadingVecNormalized();
      myVelocity = ZwV3d{h.x * kSlowSpeed, h.y * kSlowSpeed, h.z * kSlowSpeed};
    }
    ZwV3d hisVelocity{0.0f, 0.0f, 0.0f};
    entity->GetVelocity(hisVelocity);
    float t = 0.0f;
    if (!CollideUtils::willTheseCollide(myPos, hisPos, myVelocity, hisVelocity, 1.5f, 1.0f, &t)) continue;
    // The allowed time to collision grows with speed: at twice kFifteenMph, hits predicted with t
    // above 2 are ignored. Entities nearer than 9.88 are kept whatever their t.
    if (t > speed / kFifteenMph && distance >= kMinDistance) continue;
    const float relativeAngle = std::fabs(LimitAngle(myHeading - GetAngleToPosition(hisPos)));
    if (Framework::_QueryInterface<Vehicles::WheeledVehicle>(entity, Vehicles::WheeledVehicle::kClassId) !=
        nullptr) {
      if (relativeAngle > kHalfPi) continue;
      // Between 65 and 90 degrees off our heading, the car whose angle to the other is smaller
      // goes on. If we see him at 80 and he sees us at 30, he is ignored; if he sees us at 85, he
      // counts as an obstacle. Entities that are not wheeled vehicles skip these angle tests.
      if (relativeAngle >= kSideAngle) {
        const ZwMatrix* hisMatrix = entity->GetMatrix();
        const float hisHeading = hisMatrix != nullptr ? ZwV3dGetHeadingFromVec(hisMatrix->at) : 0.0f;
        const float hisRelativeAngle =
            std::fabs(LimitAngle(hisHeading - ZwV3dGetHeadingFromVec(Sub(myPos, hisPos))));
        if (relativeAngle > hisRelativeAngle) continue;
      }
    }
    accepted = true;
    closest = distance;
  }
  return accepted ? kObstacleAhead : kNoObstacle;
}

}  // namespace TULM::Modules
