// The AI car's look-ahead: the box in front of it, the collision spheres of
// what the box holds, which of them block the car, and going round them or
// turning on the road.
#include <algorithm>
#include <cmath>

#include "engine/core/matrix.h"
#include "foundation/rand_float.h"
#include "framework/core/entity.h"
#include "modules/npc/npc.h"
#include "modules/sentient/sentient.h"
#include "modules/utils/phantom_utils.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/weapons/collide_utils.h"
#include "physics/collision_filter.h"
#include "physics/default_raycast_wheel_collide.h"
#include "physics/world_object_properties.h"
#include "physkit/phantom.h"
#include "physkit/shape.h"

namespace TULM::Vehicles {

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kQuarterPi = 0.7853982f;
constexpr float kTenMph = 4.4715447f;
// Floor for the car's own speed in the collision tests. Without it a standing car would have no
// velocity to project, and something still in front of it could not be found by the sweep.
constexpr float kMinObstacleSpeed = 0.67073166f;  // 1.5 mph
constexpr float kFiftyFeet = 15.243902f;
constexpr float kHundredFeet = 30.487805f;
constexpr float kSevenDegrees = 0.12217305f;
// The cones are half angles, compared with the absolute relative angle, so 55 degrees means 55 to
// each side of the nose.
constexpr float kSearchCone = 0.9599311f;        // 55 degrees
constexpr float kImmediateCone = 0.62831855f;    // 36 degrees
constexpr float kFaceToFace = 0.17453292f;       // 10 degrees
constexpr float kAvoidTurn = 0.61086524f;        // 35 degrees
constexpr float kDefaultEntityRadius = 1.16f;
// Word 1 bit 0x1000 of the sentient behaviour flags: cars do not stop for it.
constexpr int kBehaviorIgnoredByCars = 32 + 12;

float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
ZwV3d AddScaled(const ZwV3d& a, const ZwV3d& d, float s) { return ZwV3d{a.x + d.x * s, a.y + d.y * s, a.z + d.z * s}; }
float Length(const ZwV3d& v) { return std::sqrt(Dot(v, v)); }
float Distance(const ZwV3d& a, const ZwV3d& b) { return Length(Sub(a, b)); }
// Yaw 0 points along +z and a quarter turn points along +x; height is ignored. HeadingFromYaw is
// the inverse and gives a level unit vector.
float Yaw(const ZwV3d& v) { return std::atan2(v.x, v.z); }
float WrapAngle(float a) { return AICarBehavior::GraphClient::CheckAngle(a); }
ZwV3d HeadingFromYaw(float yaw) { return ZwV3d{std::sin(yaw), 0.0f, std::cos(yaw)}; }
// The turn from `heading` to the direction `to`, positive when the
// direction lies at a smaller yaw (so that heading yaw - angle points at it).
float SignedAngle(const ZwV3d& heading, const ZwV3d& to) {
  // A target straight above, below or at the same spot has no yaw, so it counts as dead ahead. For
  // a heading of +z and a target along +x the yaws are 0 and pi/2, which gives -pi/2.
  if (to.x == 0.0f && to.z == 0.0f) return 0.0f;
  return WrapAngle(Yaw(heading) - Yaw(to));
}
// The angle between two directions (0 to pi), 0 for a zero vector.
float AngleBetween(const ZwV3d& a, const ZwV3d& b) {
  const float la = Length(a), lb = Length(b);
  if (la <= 0.0f || lb <= 0.0f) return 0.0f;
  // Rounding can push the cosine of two parallel vectors just past 1, where acos gives NaN; the
  // clamp prevents that.
  return std::acos(std::min(std::max(Dot(a, b) / (la * lb), -1.0f), 1.0f));
}

const AICarBehavior::Graph::Connection* ConnectionFromTo(const AICarBehavior::NodeHandle& a,
                                                         const AICarBehavior::NodeHandle& b,
                                                         const AICarBehavior::Graph** pGraph) {
  const AICarBehavior::Graph* ga = nullptr;
  const AICarBehavior::Graph* gb = nullptr;
  const AICarBehavior::Graph::Node* na = nullptr;
  const AICarBehavior::Graph::Node* nb = nullptr;
  if (!a.Dereference(ga, na) || !b.Dereference(gb, nb) || na == nullptr || nb == nullptr) return nullptr;
  *pGraph = ga;
  // Nodes of one graph are joined by an ordinary connection, while nodes of two graphs need the
  // neighbour lookup, which takes the handle of the far node. *pGraph is set to the source node's
  // graph before the lookup, so the caller must test the returned pointer, not *pGraph.
  if (ga == gb) return ga->GetNodeConnectionFromDestination(*na, *nb);
  return ga->GetNodeNeighborConnectionFromDestination(*na, b);
}

bool IsPlayer(Framework::Entity& e) {
  void* out = nullptr;
  return e.QueryInterface(WhiteboxCar::kPlayerClassId, out);
}

}  // namespace

bool AICarBehavior::IsTryingToReverse() const {
  const DefaultWheeledDriverInput* input = GetInput();
  return input != nullptr && input->getTryingToReverse();
}

void AICarBehavior::SetTryingToReverse(bool on) {
  if (DefaultWheeledDriverInput* input = GetInput()) input->setTryingToReverse(on);
}

void AICarBehavior::UpdatePhantom() {
  const ZwMatrix* m = GetMatrix();
  if (m == nullptr) return;
  ZwV3d v{0.0f, 0.0f, 0.0f};
  GetVelocity(v);
  // A moving car looks where its velocity carries it. A standing car looks where the driver input
  // wants to go, so a caller that changes SetTryingToReverse at rest must call this again to swing
  // the box to the other end.
  const bool moving = Length(v) > kStillSpeed;
  const bool backward = moving ? Dot(v, m->at) < 0.0f : IsTryingToReverse();
  const float s = backward ? -1.0f : 1.0f;
  const float b = backward ? m_BackOffset : m_FrontOffset;
  ZwV3d corners[8];
  // The corners are offsets in the car's own axes. The box starts at the bumper, not the centre:
  // with a front offset of 2.5 it runs from z 2.5 to about 33, and 15.24 to each side. Going
  // backward mirrors it with the rear offset.
  int i = 0;
  for (float x : {-kFiftyFeet, kFiftyFeet})
    for (float y : {m_Bottom, m_Top})
      for (float z : {s * b, s * (kHundredFeet + b)}) corners[i++] = ZwV3d{x, y, z};
  const bool created = m_pLookaheadPhantom == nullptr;
  PhantomUtils::UpdatePhantom(this, m_pLookaheadPhantom, corners, Havok::LAYER_OBSTACLE_DETECT);
  // Characters stand in the world as their proxies' phantoms: the box lists
  // phantoms too, or no pedestrian would ever be in the car's way.
  if (created && m_pLookaheadPhantom != nullptr) m_pLookaheadPhantom->setListsPhantoms(true);
}

// Approximates an entity by one sphere or by two along its longer horizontal side, and answers
// true when there are two. For a null entity it answers false and leaves the outputs unwritten;
// otherwise both positions are filled, and they are equal when one sphere is enough.
bool AICarBehavior::GetEntityCollisionInfo(const Framework::Entity* pEntity, const hkCollidable* pCollidable,
                                           float* pEntityRadius, ZwV3d* pSphere1Pos, ZwV3d* pSphere2Pos) {
  if (pEntity == nullptr) return false;
  const ZwV3d pos = pEntity->GetPosition();
  ZwV3d lo{0.0f, 0.0f, 0.0f}, hi{0.0f, 0.0f, 0.0f};
  pEntity->GetAABBMinsMaxs(lo, hi);
  // Captures the bounds by reference, so the second call further down sees the values taken from
  // the collidable, if there were any.
  auto empty = [&] { return lo.x == hi.x && lo.y == hi.y && lo.z == hi.z; };
  // The entity's own bounds come first; the physics shape is asked only when those have no size.
  // If neither gives a size, the default radius is used as it stands, without the 15 percent
  // margin.
  if (empty() && pCollidable != nullptr && pCollidable->getShape() != nullptr &&
      pCollidable->getMotionState() != nullptr) {
    hkTransform t;
    pCollidable->getTransform(t);
    hkAabb box;
    pCollidable->getShape()->getAabb(t, 0.1f, box);
    lo = ZwV3d{static_cast<float>(box.m_min(0)), static_cast<float>(box.m_min(1)), static_cast<float>(box.m_min(2))};
    hi = ZwV3d{static_cast<float>(box.m_max(0)), static_cast<float>(box.m_max(1)), static_cast<float>(box.m_max(2))};
  }
  float radius = kDefaultEntityRadius;
  ZwV3d s1 = pos, s2 = pos;
  bool two = false;
  if (!empty()) {
    const float dx = hi.x - lo.x, dz = hi.z - lo.z;
    // A box 2 wide and 5 long, centred on the entity, passes since 5 >= 2.6. The radius is 1, the
    // spheres sit 1.5 before and behind the centre, and the margin below then makes the radius
    // 1.15.
    if (dx >= 1.3f * dz || dz >= 1.3f * dx) {
      two = true;
      radius = 0.5f * std::min(dx, dz);
      if (dx >= dz) {
        // Each end is measured from the entity's position rather than from the middle of the box,
        // so an entity whose origin lies off centre still gets its spheres near the two ends.
        s1.x = pos.x + (std::fabs(hi.x - pos.x) - radius);
        s2.x = pos.x - (std::fabs(lo.x - pos.x) - radius);
      } else {
        s1.z = pos.z + (std::fabs(hi.z - pos.z) - radius);
        s2.z = pos.z - (std::fabs(lo.z - pos.z) - radius);
      }
    } else {
      radius = 0.5f * std::max(dx, dz);
    }
    radius *= 1.15f;
  }
  if (pEntityRadius != nullptr) *pEntityRadius = radius;
  if (pSphere1Pos != nullptr) *pSphere1Pos = s1;
  if (pSphere2Pos != nullptr) *pSphere2Pos = s2;
  return two;
}

// Decides whether another car counts as an obstacle for this one, by comparing headings, speeds
// and how each sees the other. CheckForObstacles asks this before its sweep, so a false here drops
// the car whatever the velocities say.
bool AICarBehavior::CheckForCollisionWithAnotherVehicle(AICarBehavior& car, float distance, float& relativeAngle) {
  const float hisSpeed = car.GetSpeedGUPS();
  const float mySpeed = std::max(GetSpeedGUPS(), kMinObstacleSpeed);
  ZwV3d myHeading, hisHeading;
  GetHeadingVector(myHeading);
  car.GetHeadingVector(hisHeading);
  const float deltaYaw = WrapAngle(Yaw(myHeading) - Yaw(hisHeading));
  // Within 45 degrees the cars go the same way. At a speed of 10, a car ahead doing 9.5 blocks
  // only within three front offsets, one doing 10 or more does not block, and one doing 8 or
  // standing still goes on to the checks below.
  if (std::fabs(deltaYaw) < kQuarterPi) {
    if (hisSpeed > 0.0f && hisSpeed >= 0.9f * mySpeed) return hisSpeed < mySpeed && distance <= 3.0f * m_FrontOffset;
    if (IsChaseCar()) {
      // The car being chased must not hold up its chaser, even when it is slower.
      IVehicleBrain* brain = GetAttachedBrain();
      if (brain != nullptr && brain->GetTargetVehicle() == &car) return false;
    }
    return true;
  }
  const ZwV3d myPos = GetPosition(), hisPos = car.GetPosition();
  if (std::fabs(relativeAngle) > kHalfPi) {
    if (distance > 4.0f * m_FrontOffset) return false;
    const float angle = SignedAngle(myHeading, Sub(hisPos, myPos));
    if (std::fabs(angle) > kHalfPi) return false;
    relativeAngle = angle;
  }
  const float hisRelativeAngle = SignedAngle(hisHeading, Sub(myPos, hisPos));
  const float delta = WrapAngle(relativeAngle - hisRelativeAngle);
  // Nearly equal angles mean that each car sees the other on the same side of its nose, as when
  // they meet head on.
  if (std::fabs(delta) < kFaceToFace) {
    const bool myNegative = m_LaneOffset < 0.0f, hisNegative = car.m_LaneOffset < 0.0f;
    // With lane offsets of opposite sign exactly one car gives way: the one whose offset is not
    // negative sees the other as an obstacle, and the other drives on. Zero counts as not
    // negative.
    if (myNegative != hisNegative) return hisNegative;
    return !(mySpeed > hisSpeed && distance > 4.0f * m_FrontOffset);
  }
  // In crossing traffic the car that has the other further off its nose goes first; the one that
  // sees the other more nearly straight ahead is blocked.
  if (std::fabs(relativeAngle) > std::fabs(hisRelativeAngle)) return false;
  const float sum = mySpeed + hisSpeed;
  if (sum > 0.0f) relativeAngle = SignedAngle(myHeading, Sub(AddScaled(hisPos, hisHeading, distance / sum), myPos));
  return true;
}

// Searches the look-ahead box for the nearest thing in the way. Position and yaw may be places the
// car is only considering, but speed, heading, travel direction and the contents of the box come
// from the real car. The pointer outputs are written on every path, with null and zeros when
// nothing is found, while distanceToObstacle is written only on success.
bool AICarBehavior::CheckForObstacles(const ZwV3d& myPosition, float myYaw, const ZwV3d& graphClientPosition,
                                      float graphClientYaw, float& distanceToObstacle, Framework::Entity** ppEntity,
                                      float* pEntityRadius, float* pTimeToCollision, bool bIgnoreCloseObstacles) {
  Framework::Entity* nearest = nullptr;
  float nearestRadius = 0.0f, nearestTime = 0.0f;
  auto answer = [&](bool found) {
    if (ppEntity != nullptr) *ppEntity = nearest;
    if (pEntityRadius != nullptr) *pEntityRadius = nearestRadius;
    if (pTimeToCollision != nullptr) *pTimeToCollision = nearestTime;
    return found;
  };
  if ((m_Flags & FLAG_IGNORE_OBSTACLES) != 0) return answer(false);
  // Each search that gets past the ignore flag clears this and may set it again in the loop, so it
  // reflects the latest search, including those made by CheckLaneObstacles. PrepareToAvoidObstacle
  // refuses to start while it is set.
  m_Flags &= ~FLAG_OBSTACLE_AHEAD;
  const ZwMatrix* m = GetMatrix();
  if (m_pLookaheadPhantom == nullptr || m_pLookaheadPhantom->getNumOverlappingCollidables() == 0 || m == nullptr)
    return answer(false);

  // This car's sphere and velocity.
  const bool reversing = IsTryingToReverse();
  ZwV3d heading;
  GetHeadingVector(heading);
  const float bumper = reversing ? m_BackOffset : m_FrontOffset;
  const ZwV3d side = reversing ? m->right : ZwV3d{-m->right.x, -m->right.y, -m->right.z};
  // Places the sphere so that its front touches the bumper: with an offset of 2.5 and a radius of
  // 1.2 the centre lies 1.3 along the heading.
  ZwV3d centre = AddScaled(myPosition, heading, bumper - m_CollideRadius);
  float collideRadius = m_CollideRadius;
  const float carSpeed = GetSpeedGUPS();
  const float speed = std::max(carSpeed, kMinObstacleSpeed);
  const float maxTurnSpeed = (m_VehicleFlags & kVehicleFlagSirenOn) != 0 ? GetRuleBreakerMaxTurnSpeedGUPS() : kTenMph;
  ZwV3d myVelocity;
  // When the route bends away from the car's yaw by seven degrees or more, the sweep is bent
  // toward a point one second of travel beyond the graph client. At half the turn speed it takes
  // half the angle, shifts the sphere 0.25 sideways and widens it by about 0.26 to cover the
  // curve.
  if (std::fabs(WrapAngle(myYaw - graphClientYaw)) >= kSevenDegrees) {
    const float speedPercent = std::min(speed / maxTurnSpeed, 1.0f);
    const ZwV3d future = AddScaled(graphClientPosition, HeadingFromYaw(graphClientYaw), speed);
    const float deltaYaw = SignedAngle(HeadingFromYaw(myYaw), Sub(future, myPosition));
    myVelocity = HeadingFromYaw(WrapAngle(myYaw - deltaYaw * speedPercent));
    centre = AddScaled(centre, side, deltaYaw > 0.0f ? 0.5f * speedPercent : -0.5f * speedPercent);
    collideRadius += 1.05f * 0.5f * speedPercent;
  } else {
    myVelocity = HeadingFromYaw(myYaw);
  }
  myVelocity = ZwV3d{myVelocity.x * speed, myVelocity.y * speed, myVelocity.z * speed};

  // Cross traffic at the corner of a sharp turn.
  const bool sharpTurn = m_TurnStatus == TURN_STATUS_LeftTurn || m_TurnStatus == TURN_STATUS_RightTurn;
  const float remaining = m_GraphClient.m_CurSegmentLength - m_GraphClient.m_DistanceTravelled;
  float distanceBeforeTurn = 0.0f, timeUntilTurn = 0.0f;
  ZwV3d turnPos{0.0f, 0.0f, 0.0f}, turnVelocity{0.0f, 0.0f, 0.0f};
  bool turnLook = false;
  // Before a left or right turn, works out when the car will reach the next node and how fast it
  // will leave it, so that the loop can test others against that later moment rather than against
  // now.
  if (sharpTurn && remaining > 0.0f) {
    ZwV3d ref;
    GetReferencePoint(ref);
    distanceBeforeTurn = remaining + GroundDistanceTo(ref);
    const ZwV3d* next = nullptr;
    const ZwV3d* future = nullptr;
    if (m_GraphClient.GetNodePos(GraphClient::NEXT_NODE, &next) && next != nullptr) {
      adjustRefPoint(turnPos, *next, m_GraphClient.m_WantedYaw, m_LaneOffset);
      if (m_GraphClient.GetNodePos(GraphClient::FUTURE_NODE, &future) && future != nullptr) {
        const ZwV3d d = Sub(*future, *next);
        const float len = Length(d);
        if (len > 0.0f) turnVelocity = ZwV3d{d.x / len * maxTurnSpeed, d.y / len * maxTurnSpeed, d.z / len * maxTurnSpeed};
        // Uses the mean of the present speed and the turn speed. At 4.47 for both and 8.94 still
        // to go, the turn is 2 seconds away.
        timeUntilTurn = distanceBeforeTurn / (0.5f * (maxTurnSpeed + carSpeed));
        if (timeUntilTurn <= 0.0f)
          m_TurnStatus = TURN_STATUS_Unknown;
        else
          turnLook = true;
      }
    }
  }

  // The range.
  const float kMinDistance = 4.0f * bumper;
  float maxDistance = 3.0f * bumper + 1.15f * GetStoppingDistanceGU();
  {
    ZwV3d ref;
    GetReferencePoint(ref);
    const ZwV3d toRef = Sub(ref, myPosition);
    const float len = Length(toRef);
    if (len > 0.0f && Dot(toRef, heading) / len < 0.939f) maxDistance *= 0.5f;
  }
  // A distance set by CheckLaneObstacles replaces the computed range, but the floor of four bumper
  // offsets still holds.
  if (m_ObstacleSearchDistance > 0.0f) maxDistance = m_ObstacleSearchDistance;
  maxDistance = std::max(maxDistance, kMinDistance);
  float nearestDistance = maxDistance;
  bool found = false;

  Framework::Entity* previous = nullptr;
  const int count = m_pLookaheadPhantom->getNumOverlappingCollidables();
  for (int i = 0; i < count; ++i) {
    const hkCollidable* collidable = m_pLookaheadPhantom->getOverlappingCollidable(i);
    Framework::Entity* e = Havok::GetEntity(collidable);
    // An entity can be listed once for each of its collidables. Comparing with the previous one
    // skips repeats that follow each other, not repeats further apart.
    if (e == nullptr || e == this || e == previous) continue;
    previous = e;
    // The player in a vehicle is found as his vehicle.
    if (IsPlayer(*e)) {
      auto* sentient = Framework::_QueryInterface<Modules::Sentient>(e, Modules::Sentient::kInterfaceId);
      if (sentient != nullptr && sentient->IsInVehicle()) continue;
    }
    const ZwV3d pos = e->GetPosition();
    float distance = Distance(pos, myPosition);
    if (bIgnoreCloseObstacles && distance < m_CollideRadius) continue;
    float relativeAngle = SignedAngle(heading, Sub(pos, centre));
    // Near things are looked for in the full 55 degrees, and the cone shrinks with distance: about
    // 37 degrees at half the range and 18 at its end. Beyond roughly 1.5 times the range it is
    // negative, and nothing passes.
    const float cone = distance <= kMinDistance ? kSearchCone : kSearchCone * (1.0f - 0.67f * distance / maxDistance);
    if (std::fabs(relativeAngle) > cone) continue;

    float radius = 0.0f;
    ZwV3d s1, s2;
    bool two = true;
    AICarBehavior* car = Framework::_QueryInterface<AICarBehavior>(e, kClassId);
    if (car != nullptr) {
      car->GetCollisionData(&s1, &s2, &radius);
      distance = std::max(distance - 1.5f, 0.0f);
    } else {
      two = GetEntityCollisionInfo(e, collidable, &radius, &s1, &s2);
    }
    float sphereDistance = Distance(s1, centre);
    if (two) sphereDistance = std::min(sphereDistance, Distance(s2, centre));
    // Something within one unit of touching, and within 36 degrees of the nose, is an obstacle at
    // once with time 0. Right of way, velocities and the sentient flags are not consulted.
    if (sphereDistance <= radius + collideRadius + 1.0f && std::fabs(relativeAngle) < kImmediateCone) {
      nearest = e;
      nearestDistance = distance;
      nearestRadius = radius;
      nearestTime = 0.0f;
      found = true;
      continue;
    }
    ZwV3d v{0.0f, 0.0f, 0.0f};
    e->GetVelocity(v);
    // This look at the turn comes before the distance test below, because a car crossing at the
    // corner matters even when something nearer has been found. It moves the other to where it
    // will be when this car reaches the turn, and it sets a flag only; the result of the search
    // does not change.
    if (turnLook && (m_Flags & FLAG_OBSTACLE_AHEAD) == 0 && distanceBeforeTurn > 0.0f && distanceBeforeTurn < 30.0f) {
      float t = 0.0f;
      if (CollideUtils::willTheseCollide(turnPos, AddScaled(pos, v, timeUntilTurn), turnVelocity, v,
                                         0.1f + collideRadius, kDefaultEntityRadius, &t))
        m_Flags |= FLAG_OBSTACLE_AHEAD;
    }
    if (distance > nearestDistance) continue;
    if (car != nullptr && !CheckForCollisionWithAnotherVehicle(*car, distance, relativeAngle)) continue;
    float time = 0.0f;
    // Both spheres are swept against this car's sphere, and the earlier hit gives the time. Either
    // one alone is enough for a collision.
    bool collides = CollideUtils::willTheseCollide(centre, s1, myVelocity, v, 0.05f + collideRadius, radius, &time);
    if (two) {
      float t2 = 0.0f;
      if (CollideUtils::willTheseCollide(centre, s2, myVelocity, v, 0.05f + collideRadius, radius, &t2)) {
        time = collides ? std::min(time, t2) : t2;
        collides = true;
      }
    }
    if (!collides) continue;
    if (auto* sentient = Framework::_QueryInterface<Modules::Sentient>(e, Modules::Sentient::kInterfaceId)) {
      if (sentient->GetBehaviorFlag(kBehaviorIgnoredByCars)) continue;
      // A fleeing or responding car does not brake for sentients, except under controlling family
      // 9. This test comes after the immediate one above, which still reports anyone directly at
      // the bumper.
      if ((m_Flags & FLAG_FLEE_OR_RESPONSE) != 0 && m_ControllingFamily != 9) continue;
    }
    nearest = e;
    nearestDistance = distance;
    nearestRadius = radius;
    nearestTime = time;
    found = true;
  }
  if (found) distanceToObstacle = nearestDistance;
  return answer(found);
}

// Runs the search as if the car already stood in the given lane. False with a distance of 0 is
// also the answer when the lane has no position, so it does not by itself prove that the lane
// exists.
bool AICarBehavior::CheckLaneObstacles(int lane, float& distanceToObstacle, float searchDistance) {
  ZwV3d pos;
  distanceToObstacle = 0.0f;
  if (!GetPositionForLane(lane, pos)) return false;
  ZwV3d heading, gcPos;
  GetHeadingVector(heading);
  m_GraphClient.GetPosition(gcPos);
  float d = 0.0f;
  // Passed to CheckForObstacles through the member, and it must go back to 0 afterwards, or every
  // later search would keep this range.
  m_ObstacleSearchDistance = searchDistance;
  const bool found =
      CheckForObstacles(pos, Yaw(heading), gcPos, m_GraphClient.m_CurrentYaw, d, nullptr, nullptr, nullptr, false);
  m_ObstacleSearchDistance = 0.0f;
  if (found) distanceToObstacle = d;
  return found;
}

bool AICarBehavior::CheckPotentialAvoidancePosition(const ZwV3d& checkPosition) {
  const float cl = m_FrontOffset + m_BackOffset;
  const float two = 2.0f * cl;
  ZwV3d heading, gcPos;
  GetHeadingVector(heading);
  m_GraphClient.GetPosition(gcPos);
  const float yaw = Yaw(heading), gcYaw = m_GraphClient.m_CurrentYaw;
  float d = 0.0f, t = 0.0f;
  if (CheckForObstacles(checkPosition, yaw, gcPos, gcYaw, d, nullptr, nullptr, &t, true) &&
      t < 1.5f * std::max(GetSpeedGUPS(), kTenMph) * two)
    return false;
  // The second search starts one car length past the obstacle last measured. With the obstacle at
  // 6 and a car length of 5 it looks from 11 ahead and needs 10 clear. The local d keeps
  // m_DistanceToObstacle unchanged for the caller.
  const float ahead = m_DistanceToObstacle + cl;
  const ZwV3d myAhead = AddScaled(GetPosition(), heading, ahead);
  const ZwV3d gcAhead = AddScaled(gcPos, HeadingFromYaw(gcYaw), ahead);
  if (CheckForObstacles(myAhead, yaw, gcAhead, gcYaw, d, nullptr, nullptr, nullptr, true) && d < two) return false;
  return true;
}

void AICarBehavior::GetSidewalkDistances(float* pLeft, float* pRight) const {
  const float right = kLaneWidth * static_cast<float>(GetDrivingLaneCount()) +
                      (GetParkingLaneExists() ? kParkingLaneWidth : 0.0f);
  float left = 2.0f;
  const Graph* graph = nullptr;
  // The left side belongs to oncoming traffic, so its width comes from the connection running the
  // opposite way. Where there is none, the road is taken to reach just 2 units to the left.
  if (const Graph::Connection* opposite = ConnectionFromTo(m_GraphClient.GetNode(GraphClient::NEXT_NODE),
                                                           m_GraphClient.GetNode(GraphClient::PREVIOUS_NODE), &graph)) {
    left = kLaneWidth * static_cast<float>(GetConnectionDrivingLaneCount(*graph, *opposite)) +
           (DoesConnectionHaveParkingLane(*graph, *opposite) ? kParkingLaneWidth : 0.0f);
  }
  if (pLeft != nullptr) *pLeft = left;
  if (pRight != nullptr) *pRight = right;
}

// Plans a way round the obstacle and starts it by backing up. The plan's fields are written only
// once a place has been accepted, so a refusal leaves the lane offset, timers and travel direction
// as they were.
bool AICarBehavior::PrepareToAvoidObstacle() {
  if ((m_Flags & FLAG_OBSTACLE_AHEAD) != 0 || m_ReverseMessageReceivedTimer > 0.0f) return false;
  const float cl = m_FrontOffset + m_BackOffset;
  float next = 0.0f, previous = 0.0f;
  GetTrafficControlDistances(&next, &previous);
  // For a car length of 5 this needs 20 units plus the stop distance before the next traffic
  // control, and 7 since the last one, so that the manoeuvre stays out of junctions.
  if (next < 4.0f * cl + m_TrafficControlStopDistance || previous < 7.0f) return false;
  const ZwMatrix* m = GetMatrix();
  if (m == nullptr) return false;
  ZwV3d at;
  GetCarHeading(at);
  ZwV3d road;
  if (m_GraphClient.GetHeadingForNodes(road, GraphClient::PREVIOUS_NODE, GraphClient::NEXT_NODE) &&
      Dot(at, road) > 0.8660254f)
    return false;

  ZwV3d start;
  float offset = 0.0f;
  bool accepted = false;
  const int lanes = GetDrivingLaneCount();
  if (lanes > 1) {
    const int other = m_LaneNumber == 0 ? 1 : 0;
    if (GetPositionForLane(other, start) && CheckPotentialAvoidancePosition(start)) {
      offset = GetOffsetForLane(other, lanes, GetParkingLaneExists());
      accepted = true;
    }
  } else {
    ZwV3d closest;
    // A negative distance means that no point on the graph was found, so closest may not be used.
    if (GetDistanceFromGraph(GetPosition(), &closest) >= 0.0f && (m_Flags & FLAG_OFF_CONNECTION) == 0) {
      start = AddScaled(closest, m->right, 2.0f);
      if (CheckPotentialAvoidancePosition(start)) {
        // Negative lane offsets lie on the side of m->right, which is why a point 2 units along it
        // is stored as -2.
        offset = -2.0f;
        accepted = true;
      }
    }
  }
  if (!accepted) return false;
  m_AvoidObstacleStartingPosition = start;
  m_LaneOffset = offset;
  m_AvoidObstacleTimer = 30.0f;
  // The reversing phase ends once the car is within 25 degrees of this heading, so aiming 35
  // degrees away makes it turn about 10 degrees before it pulls forward.
  m_DesiredHeading = HeadingFromYaw(Yaw(at) + kAvoidTurn);
  m_ReverseTimer = 30.0f;
  m_StuckTimer = 0.0f;
  m_Flags &= ~FLAG_AT_STOP_SIGN;
  m_ReverseAttemptCount = 0;
  GetSidewalkDistances(&m_SidewalkDistances[0], &m_SidewalkDistances[1]);
  SetTryingToReverse(true);
  // The car is close to standing still, so the box follows the driver input and has to be moved
  // behind the car now.
  UpdatePhantom();
  return true;
}

// Starts turning the car on the road, by default to face back toward the previous node. On true
// the reversing phase is running and the cars behind have been told to stop; on false no phase has
// been started.
bool AICarBehavior::PrepareForThreePointTurn(bool bIgnoreRecentReverse, const float* pLeftSidewalkDistance,
                                             const float* pRightSidewalkDistance, const ZwV3d* pDesiredHeading,
                                             bool bCheckTrafficControls, bool bCheckForObstacles) {
  if (m_ReverseMessageReceivedTimer > 0.0f) return false;
  // The timer runs on down to -10 after a reversing phase, so a new attempt within about ten
  // seconds counts toward a reset. The attempt is counted even when it is refused below, but not
  // refused for this reason.
  if (!bIgnoreRecentReverse && m_ReverseTimer > -10.0f) ++m_ResetCounter;
  if ((m_Flags & FLAG_OFF_CONNECTION) != 0) return false;
  const float cl = m_FrontOffset + m_BackOffset;
  if (bCheckTrafficControls) {
    float next = 0.0f, previous = 0.0f;
    GetTrafficControlDistances(&next, &previous);
    if (next < 0.5f * m_TrafficControlStopDistance || previous < 7.0f - 2.0f * cl) return false;
  }
  ZwV3d desired;
  if (pDesiredHeading != nullptr) {
    desired = *pDesiredHeading;
  } else if (!m_GraphClient.GetHeadingForNodes(desired, GraphClient::NEXT_NODE, GraphClient::PREVIOUS_NODE)) {
    const ZwV3d* next = nullptr;
    if (!m_GraphClient.GetNodePos(GraphClient::NEXT_NODE, &next) || next == nullptr) return false;
    ZwV3d from;
    m_GraphClient.GetPosition(from);
    desired = Sub(*next, from);
  }
  const float len = Length(desired);
  if (len <= 0.0f) return false;
  m_DesiredHeading = ZwV3d{desired.x / len, desired.y / len, desired.z / len};
  // Must come before the search: CheckForObstacles takes its bumper from this setting and sees
  // only what the box holds. If the way is blocked, both are turned forward again.
  SetTryingToReverse(true);
  UpdatePhantom();
  if (bCheckForObstacles) {
    const ZwMatrix* m = GetMatrix();
    ZwV3d back;
    GetHeadingVector(back);
    ZwV3d gcPos;
    m_GraphClient.GetPosition(gcPos);
    const float yaw = Yaw(back);
    float d = 0.0f;
    bool blocked = CheckForObstacles(GetPosition(), yaw, gcPos, m_GraphClient.m_CurrentYaw, d, nullptr, nullptr, nullptr,
                                     true) &&
                   d < 2.0f * cl;
    // The turn also swings the car sideways, so a second place 4 units along m->right is tried,
    // with a longer clearance: 15 instead of 10 for a car length of 5.
    if (!blocked && m != nullptr) {
      blocked = CheckForObstacles(AddScaled(GetPosition(), m->right, 4.0f), yaw, gcPos, m_GraphClient.m_CurrentYaw, d,
                                  nullptr, nullptr, nullptr, true) &&
                d < 3.0f * cl;
    }
    if (blocked) {
      SetTryingToReverse(false);
      UpdatePhantom();
      return false;
    }
  }
  // The given distances are used only as a pair; if either is missing, both are measured from the
  // road.
  if (pLeftSidewalkDistance != nullptr && pRightSidewalkDistance != nullptr) {
    m_SidewalkDistances[0] = *pLeftSidewalkDistance;
    m_SidewalkDistances[1] = *pRightSidewalkDistance;
  } else {
    GetSidewalkDistances(&m_SidewalkDistances[0], &m_SidewalkDistances[1]);
  }
  m_ReverseTimer = 30.0f;
  m_StuckTimer = 0.0f;
  m_Flags &= ~FLAG_AT_STOP_SIGN;
  m_ReverseAttemptCount = 0;
  SendStopTrafficMessage();
  return true;
}

// Tells whether it is this car's turn at a stop sign. The first car in the box with a better claim
// ends the search and is handed back through pWaitFor, which is null whenever the answer is true.
bool AICarBehavior::CheckStopSignStatus(AICarBehavior** pWaitFor) const {
  if (pWaitFor != nullptr) *pWaitFor = nullptr;
  if (m_pLookaheadPhantom == nullptr) return true;
  ZwV3d heading;
  GetHeadingVector(heading);
  const ZwV3d me = GetPosition();
  const auto hisTurn = [pWaitFor](AICarBehavior* car) {
    if (pWaitFor != nullptr) *pWaitFor = car;
    return false;
  };
  const int count = m_pLookaheadPhantom->getNumOverlappingCollidables();
  for (int i = 0; i < count; ++i) {
    Framework::Entity* e = Havok::GetEntity(m_pLookaheadPhantom->getOverlappingCollidable(i));
    if (e == nullptr || e == this) continue;
    const ZwV3d toHim = Sub(e->GetPosition(), me);
    // Leaves out whoever lies more than 95 degrees off the nose, so cars just behind the line of
    // the doors still count.
    if (AngleBetween(heading, toHim) > 1.6580628f) continue;
    AICarBehavior* car = Framework::_QueryInterface<AICarBehavior>(e, kClassId);
    if (car == nullptr) continue;
    // He has waited longer.
    if (car->m_StopSignTimer > m_StopSignTimer) return hisTurn(car);
    const bool stoppingForControl =
        (car->m_Flags & (FLAG_APPROACHING_LIGHT | FLAG_APPROACHING_STOP_SIGN | FLAG_AT_STOP_SIGN)) != 0;
    if (car->m_StopSignTimer <= kStopSignIdle) {
      // Driving through.
      if (!stoppingForControl && car->GetSpeedGUPS() > kMinObstacleSpeed) return hisTurn(car);
    } else if (car->m_StopSignTimer < 0.0f && car->m_BlockedTimer < 0.0f) {
      // Pulling away with this car before him.
      ZwV3d his;
      car->GetHeadingVector(his);
      if (AngleBetween(his, Sub(me, e->GetPosition())) <= 1.7453293f) return hisTurn(car);
    }
  }
  return true;
}

void AICarBehavior::CheckForFares() {
  // A negative pull-over timer keeps a taxi from being offered to anyone, whatever is in the box.
  if (!IsTaxi() || m_PullOverTimer < 0.0f || m_pLookaheadPhantom == nullptr) return;
  Framework::Entity* previous = nullptr;
  const int count = m_pLookaheadPhantom->getNumOverlappingCollidables();
  for (int i = 0; i < count; ++i) {
    Framework::Entity* e = Havok::GetEntity(m_pLookaheadPhantom->getOverlappingCollidable(i));
    if (e == nullptr || e == this || e == previous) continue;
    previous = e;
    auto* npc = Framework::_QueryInterface<Modules::NPC>(e, Modules::NPC::kInterfaceId);
    if (npc != nullptr && (npc->m_flags2 & Modules::NPC::kFlags2LookingForTaxi) != 0) npc->NoticeTaxi(*this);
  }
}

}  // namespace TULM::Vehicles

namespace TULM::Vehicles {

// Answers whether the car's way is blocked and keeps the distance in m_DistanceToObstacle, which
// the avoidance checks use later. It may also act: it can turn a reversing car's travel round, or
// give a chase car a new lane offset and report the way as free.
bool AICarBehavior::FindObstacleOnRoute() {
  const ZwMatrix* m = GetMatrix();
  if (m == nullptr) return false;
  const float cl = m_FrontOffset + m_BackOffset;
  const float speed = GetSpeedGUPS();
  const ZwV3d pos = GetPosition();
  ZwV3d heading;
  GetHeadingVector(heading);
  const float yaw = Yaw(heading);
  Framework::Entity* hit = nullptr;
  float hitRadius = 0.0f, timeToCollision = 0.0f;

  bool offLane = false;
  ZwV3d lanePoint = pos;
  if (m_AvoidObstacleTimer > 0.0f && GetPositionForLane(m_LaneNumber, lanePoint)) {
    const ZwV3d toLane = Sub(lanePoint, pos);
    const float d = Length(toLane);
    // While going round, the car counts as off its lane when the lane point is over 1 unit away
    // and more than 30 degrees off the nose.
    offLane = d > 1.0f && Dot(toLane, heading) / d < 0.8660254f;
  }
  if (m_ReverseTimer > 0.0f || offLane) {
    // Backing or swinging out: look beside the path being made.
    const bool reversing = IsTryingToReverse();
    const bool laneToRight = Dot(Sub(lanePoint, pos), m->right) > 0.0f;
    const ZwV3d sideDir = (reversing || laneToRight) ? ZwV3d{-m->right.x, -m->right.y, -m->right.z} : m->right;
    // Takes the place of the graph client: 20 feet ahead, 2 to the side and facing sideways. The
    // large difference in yaw makes CheckForObstacles bend its sweep toward that side.
    const ZwV3d substitute = AddScaled(AddScaled(pos, heading, 6.097561f), sideDir, 2.0f);
    bool found = CheckForObstacles(pos, yaw, substitute, Yaw(sideDir), m_DistanceToObstacle, &hit, &hitRadius,
                                   &timeToCollision, true);
    // The sweep assumes at least 1.5 mph, so it hurries a slower car toward the obstacle. At a
    // speed of 0.5 and a time of 2 the car covers 1, and anything beyond 1.25 is dropped. A time
    // of 0, which marks something at the bumper, is kept.
    if (found && speed < 0.8943089f && timeToCollision > 0.1f &&
        m_DistanceToObstacle > 1.25f * timeToCollision * speed)
      found = false;
    if (found && hit != nullptr) {
      const float room = m_SidewalkDistances[reversing ? 1 : 0];
      const float fromCentre = GetDistanceFromGraph(hit->GetPosition(), nullptr);
      // Things beyond the kerb do not matter. With 6 units of room the limit is 6.6, so a post at
      // 7.5 with a radius of 0.5 is dropped; one whose distance is unknown stays.
      if (fromCentre >= 0.0f && fromCentre - hitRadius > 1.1f * room) found = false;
    }
    // Only a reversing phase turns the travel round (and its end turns it
    // back); a car going round an obstacle forward is simply blocked.
    if (found && m_ReverseTimer > 0.0f && m_ReverseAttemptCount == 0) {
      SetTryingToReverse(!reversing);
      // Allows one change of direction until the count is cleared, so that a car boxed in at both
      // ends does not switch back and forth on every update.
      ++m_ReverseAttemptCount;
      m_BlockedTimer = 0.0f;
    }
    return found;
  }

  CheckForTrafficControls();
  ZwV3d gcPos;
  m_GraphClient.GetPosition(gcPos);
  bool found = CheckForObstacles(pos, yaw, gcPos, m_GraphClient.m_CurrentYaw, m_DistanceToObstacle, &hit, &hitRadius,
                                 &timeToCollision, true);
  if (!found || !IsChaseCar() || hit == nullptr || m_DistanceToObstacle >= 2.5f * cl) return found;
  if (auto* other = Framework::_QueryInterface<AICarBehavior>(hit, kClassId); other != nullptr && other->IsChaseCar())
    return found;
  // A chase car swerves round what is in its way.
  float offset = 0.0f;
  // A car already offset by more than 0.5 keeps the offset of 0 and so tries the graph line; the
  // same goes for something behind the car.
  if (m_LaneOffset <= 0.5f) {
    const float angle = SignedAngle(heading, Sub(hit->GetPosition(), pos));
    if (angle >= 0.0f && angle <= kHalfPi)
      offset = (m_Flags & FLAG_OFF_CONNECTION) != 0 ? 2.68f : -2.68f;
    else if (angle >= -kHalfPi && angle < 0.0f)
      offset = 2.68f;
  }
  const ZwV3d check = AddScaled(pos, m->right, -offset);
  if (CheckPotentialAvoidancePosition(check)) {
    // Distances in UpdatePhysicsControls_ForAvoidObstacle are measured from here. No reversing
    // phase is started, so the chase car goes round while driving forward.
    m_AvoidObstacleStartingPosition = AddScaled(check, heading, m_DistanceToObstacle - cl);
    m_LaneOffset = offset;
    m_AvoidObstacleTimer = 30.0f;
    m_StuckTimer = 0.0f;
    m_BlockedTimer = 0.0f;
    found = false;
  }
  return found;
}

// Keeps m_BlockedTimer and the horn. From 0 up the timer counts the seconds spent standing behind
// an obstacle; below 0 it counts the time since the way cleared, down to about -2.
// UpdateManoeuvreClocks works only below -1, so its clocks wait about a second after a block.
void AICarBehavior::UpdateBlockedClock(float simTime, bool obstacle) {
  const float speed = GetSpeedGUPS();
  // True in the one step in which the timer runs through zero. With 0.02 left and a step of 0.033
  // the horn is due; the timer is then negative and has to fall to -5 before a new wait is drawn.
  const bool hornDue = m_HonkTimer >= 0.0f && m_HonkTimer <= simTime;
  bool honk = false;
  if (obstacle) {
    if (m_BlockedTimer < 0.0f) m_BlockedTimer = 0.0f;
    if (speed < kStillSpeed) {
      const float before = m_BlockedTimer;
      m_BlockedTimer += simTime;
      const long wholeBefore = std::lround(before), wholeAfter = std::lround(m_BlockedTimer);
      // Rounding moves to the next whole number at the half second, so this happens near 0.5, 3.5,
      // 6.5 and so on. Each time FindObstacleOnRoute may turn the travel round once more.
      if (wholeBefore % 3 == 0 && wholeAfter != wholeBefore) m_ReverseAttemptCount = 0;
      // Comparing the values before and after the step makes each mark count once per block. At 30
      // seconds the 99 lifts the counter past 4 whatever it held.
      if (before < 15.0f && m_BlockedTimer >= 15.0f) m_ResetCounter += 1;
      if (before < 30.0f && m_BlockedTimer >= 30.0f) m_ResetCounter += 99;
      if (m_ResetCounter >= 4) {
        if (PrepareToAvoidObstacle())
          m_StuckTimer = 0.0f;
        else
          PrepareForThreePointTurn(true, nullptr, nullptr, nullptr, true, true);
        // Cleared whether or not a manoeuvre could start, so that UpdateManoeuvreClocks does not
        // take the same count as a reason to reset the reference point.
        m_ResetCounter = 0;
        m_BlockedTimer = -1.0f;
      }
      if (m_BlockedTimer >= 6.0f) {
        if (m_HonkTimer <= -5.0f)
          m_HonkTimer = 25.0f * RandFloat();
        else
          honk = hornDue;
      }
    }
  } else {
    // The first clear step goes straight below zero, which drops the blocked time; a later
    // obstacle starts again from 0.
    if (m_BlockedTimer >= 0.0f)
      m_BlockedTimer = -simTime;
    else if (m_BlockedTimer > -2.0f)
      m_BlockedTimer -= simTime;
    // A fast player's car cutting past.
    AICarBehavior* player = s_pPlayerCar.Get();
    if (player != nullptr && player != this) {
      const float playerSpeed = player->GetSpeedGUPS();
      if (playerSpeed > 8.943089f && speed > kTenMph && playerSpeed >= 2.0f * speed &&
          Distance(player->GetPosition(), GetPosition()) <= 10.0f) {
        if (m_HonkTimer <= -5.0f) {
          m_HonkTimer = 25.0f * RandFloat();
        } else if (hornDue) {
          ZwV3d mine{0.0f, 0.0f, 0.0f}, his{0.0f, 0.0f, 0.0f};
          GetVelocity(mine);
          player->GetVelocity(his);
          // At least twice this car's speed is enough to be considered, but the horn also needs
          // opposed velocities or over four times the speed, and then a random draw. A failed draw
          // uses up this chance, since the timer runs on regardless.
          if ((Dot(mine, his) < 0.0f || playerSpeed > 4.0f * speed) && RandFloat() < 0.25f) honk = true;
        }
      }
    }
  }
  if (honk) HonkHorn();
  if (m_HonkTimer > -5.0f) m_HonkTimer -= simTime;
}

}  // namespace TULM::Vehicles
