/*
 * Moves a character's shape phantom through the world by solving against the surfaces it touches.
 * integrateWithCollectors casts the shape along its path, updateManifold turns the hits into a
 * lasting list of contacts, each contact becomes a plane for the simplex solver, and the solved
 * path is cast again until the step's time is used up. checkSupport asks the same solver whether
 * the manifold holds the character up. Listeners can change the planes and the impulses given to
 * bodies. The collectors at the end note the ground's material, let entities react to touches and
 * drop false hits on mesh edges.
 */
#include "physics/kz_character_proxy.h"

#include <algorithm>
#include <cmath>

#include "framework/core/entity.h"
#include "physics/collision_filter.h"
#include "physics/world_object_properties.h"

namespace {

constexpr hkReal kEpsilon = 1.1920929e-07f;
// Bounds the passes of one step. A pass that is stopped at once uses no time, so without this the
// loop could go on for ever in a corner.
constexpr int kMaxIterations = 10;

// Null when the collidable has no owner or belongs to something else, such as a phantom; callers
// use this to tell the kinds apart.
hkRigidBody* RigidBodyOf(const hkCollidable* collidable) {
  if (collidable == nullptr) return nullptr;
  return dynamic_cast<hkRigidBody*>(collidable->getOwner());
}

hkPhantom* PhantomOf(const hkCollidable* collidable) {
  if (collidable == nullptr) return nullptr;
  return dynamic_cast<hkPhantom*>(collidable->getOwner());
}

// The touched body's velocity at the point (0 without a body).
hkVector4 PointVelocity(const hkRootCdPoint& point) {
  hkVector4 v(0, 0, 0);
  hkRigidBody* body = RigidBodyOf(point.m_rootCollidableB);
  if (body == nullptr) return v;
  hkVector4 angular, com, r, spin;
  body->getLinearVelocity(v);
  body->getAngularVelocity(angular);
  body->getCenterOfMassInWorld(com);
  // The velocity at a point is the linear velocity plus the spin crossed with the arm from the
  // centre of mass, so a turning platform carries the character along at its rim.
  r.setSub4(point.m_contact.m_position, com);
  spin.setCross(angular, r);
  v.setAdd4(v, spin);
  v.m_w = 0.0f;
  return v;
}

hkVector4 Plus(const hkVector4& a, const hkVector4& b) {
  hkVector4 r;
  r.setAdd4(a, b);
  return r;
}
hkVector4 Minus(const hkVector4& a, const hkVector4& b) {
  hkVector4 r;
  r.setSub4(a, b);
  return r;
}
hkVector4 Times(hkReal s, const hkVector4& v) {
  hkVector4 r;
  r.setMul4(s, v);
  return r;
}

}  // namespace

// The empty defaults let a listener override only what it needs; the solver input and the
// interaction result then stay as the proxy filled them in.
void KZ_hkCharacterProxyListener::processConstraintsCallback(const std::vector<hkRootCdPoint>&,
                                                             hkSimplexSolverInput&) {}
void KZ_hkCharacterProxyListener::contactPointAddedCallback(const hkRootCdPoint&) {}
void KZ_hkCharacterProxyListener::contactPointRemovedCallback(const hkRootCdPoint&) {}
void KZ_hkCharacterProxyListener::characterInteractionCallback(KZ_hkCharacterProxy*, KZ_hkCharacterProxy*,
                                                               const hkContactPoint&) {}
void KZ_hkCharacterProxyListener::objectInteractionCallback(KZ_hkCharacterProxy*,
                                                            const KZ_hkCharacterObjectInteractionEvent&,
                                                            KZ_hkCharacterObjectInteractionResult&) {}

// updateFromCinfo releases a phantom held from before, so the members must have their defaults by
// the time it runs.
KZ_hkCharacterProxy::KZ_hkCharacterProxy(const KZ_hkCharacterProxyCinfo& info) { updateFromCinfo(info); }

// Bodies would otherwise call back into a dead object. The property holds a bare pointer to this
// proxy which other proxies read, so it has to go even when the phantom lives on.
KZ_hkCharacterProxy::~KZ_hkCharacterProxy() {
  stopListening();
  if (m_shapePhantom != nullptr) {
    if (m_shapePhantom->hasProperty(kPropertyCharacterProxy)) m_shapePhantom->removeProperty(kPropertyCharacterProxy);
    m_shapePhantom->removeReference();
  }
}

// Lets go of both kinds of contact owner: bodies are only listened to, phantoms are held by a
// reference.
void KZ_hkCharacterProxy::stopListening() {
  for (hkRigidBody* body : m_bodies) body->removeEntityListener(this);
  m_bodies.clear();
  for (hkPhantom* phantom : m_phantoms) phantom->removeReference();
  m_phantoms.clear();
}

void KZ_hkCharacterProxy::updateFromCinfo(const KZ_hkCharacterProxyCinfo& info) {
  // The new reference is taken before the old one is dropped, so passing the phantom already in
  // use does not free it.
  if (info.m_shapePhantom != nullptr) info.m_shapePhantom->addReference();
  if (m_shapePhantom != nullptr) {
    if (m_shapePhantom != info.m_shapePhantom && m_shapePhantom->hasProperty(kPropertyCharacterProxy))
      m_shapePhantom->removeProperty(kPropertyCharacterProxy);
    m_shapePhantom->removeReference();
  }
  m_shapePhantom = info.m_shapePhantom;
  m_velocity = info.m_velocity;
  m_dynamicFriction = info.m_dynamicFriction;
  m_staticFriction = info.m_staticFriction;
  m_extraUpStaticFriction = info.m_extraUpStaticFriction;
  m_extraDownStaticFriction = info.m_extraDownStaticFriction;
  m_keepDistance = info.m_keepDistance;
  m_characterRadius = info.m_characterRadius;
  // This number sizes the plane arrays, so a negative one becomes 0.
  m_userPlanes = info.m_userPlanes > 0 ? info.m_userPlanes : 0;
  m_conservativeWalking = info.m_conservativeWalking;
  m_up = info.m_up;
  m_up.normalize3();
  if (m_shapePhantom != nullptr && m_shapePhantom->getWorld() != nullptr) m_shapePhantom->setPosition(info.m_position);
  m_oldDisplacement.setZero4();
  // The old contacts are forgotten without removal callbacks; the next step builds the manifold
  // afresh.
  stopListening();
  m_manifold.clear();
  if (m_shapePhantom != nullptr && !m_shapePhantom->hasProperty(kPropertyCharacterProxy))
    m_shapePhantom->addProperty(kPropertyCharacterProxy, hkPropertyValue(static_cast<void*>(this)));
}

void KZ_hkCharacterProxy::getCinfo(KZ_hkCharacterProxyCinfo& info) const {
  info.m_position = getPosition();
  info.m_velocity = m_velocity;
  info.m_dynamicFriction = m_dynamicFriction;
  info.m_staticFriction = m_staticFriction;
  info.m_up = m_up;
  info.m_extraUpStaticFriction = m_extraUpStaticFriction;
  info.m_extraDownStaticFriction = m_extraDownStaticFriction;
  info.m_shapePhantom = m_shapePhantom;
  info.m_keepDistance = m_keepDistance;
  info.m_characterRadius = m_characterRadius;
  info.m_userPlanes = m_userPlanes;
  info.m_conservativeWalking = m_conservativeWalking;
}

// A reference is returned, so without a phantom it has to point at something lasting: a static
// origin.
const hkVector4& KZ_hkCharacterProxy::getPosition() const {
  static const hkVector4 kOrigin;
  return m_shapePhantom != nullptr ? m_shapePhantom->getTransform().getTranslation() : kOrigin;
}

void KZ_hkCharacterProxy::setPosition(const hkVector4& position) {
  if (m_shapePhantom != nullptr) m_shapePhantom->setPosition(position);
}

// Walked from the last to the first, so a listener that takes itself out during the call does not
// make the loop skip another. The other listener loops go the same way.
void KZ_hkCharacterProxy::fireContactAdded(const hkRootCdPoint& point) {
  for (int i = static_cast<int>(m_listeners.size()) - 1; i >= 0; --i) m_listeners[i]->contactPointAddedCallback(point);
}
void KZ_hkCharacterProxy::fireContactRemoved(const hkRootCdPoint& point) {
  for (int i = static_cast<int>(m_listeners.size()) - 1; i >= 0; --i)
    m_listeners[i]->contactPointRemovedCallback(point);
}
void KZ_hkCharacterProxy::fireConstraintsProcessed(hkSimplexSolverInput& input) {
  for (int i = static_cast<int>(m_listeners.size()) - 1; i >= 0; --i)
    m_listeners[i]->processConstraintsCallback(m_manifold, input);
}

// Runs while the body is being deleted, so its points go without a removal callback. It also
// leaves m_previousBodies: a contact callback inside updateManifold may delete a body, and that
// method still walks the old list at its end.
void KZ_hkCharacterProxy::entityDeletedCallback(hkEntity* entity) {
  for (int i = static_cast<int>(m_manifold.size()) - 1; i >= 0; --i)
    if (m_manifold[i].m_rootCollidableB != nullptr && m_manifold[i].m_rootCollidableB->getOwner() == entity)
      m_manifold.erase(m_manifold.begin() + i);
  m_bodies.erase(std::remove(m_bodies.begin(), m_bodies.end(), entity), m_bodies.end());
  m_previousBodies.erase(std::remove(m_previousBodies.begin(), m_previousBodies.end(), entity),
                         m_previousBodies.end());
}

void KZ_hkCharacterProxy::phantomDeletedCallback(hkPhantom* phantom) {
  for (int i = static_cast<int>(m_manifold.size()) - 1; i >= 0; --i)
    if (m_manifold[i].m_rootCollidableB != nullptr && m_manifold[i].m_rootCollidableB->getOwner() == phantom)
      m_manifold.erase(m_manifold.begin() + i);
  // The reference is dropped only when the phantom is on the list, which matches the one taken
  // when it was put there.
  auto it = std::find(m_phantoms.begin(), m_phantoms.end(), phantom);
  if (it != m_phantoms.end()) {
    m_phantoms.erase(it);
    phantom->removeReference();
  }
}

// Measures how far two contacts are from being the same surface, by normal, velocity and distance;
// position and body do not count. Normals 4 degrees apart add about 0.049 and 5 degrees about
// 0.076, a velocity difference of 1 adds 0.1, and a distance difference of 0.2 adds 0.04. Two
// points far apart on one flat floor therefore count as one.
hkReal KZ_hkCharacterProxy::surfaceDistance(const hkRootCdPoint& a, const hkRootCdPoint& b) {
  const hkReal angle = (1.0f - a.m_contact.m_separatingNormal.dot3(b.m_contact.m_separatingNormal)) * 20.0f;
  const hkVector4 dv = Minus(PointVelocity(a), PointVelocity(b));
  const hkReal dd = a.m_contact.m_distance - b.m_contact.m_distance;
  return angle + 0.1f * dv.dot3(dv) + dd * dd;
}

// The closest manifold entry under 0.05, or -1. By the normal alone that allows about four
// degrees.
int KZ_hkCharacterProxy::findSurface(const hkRootCdPoint& point) const {
  int best = -1;
  hkReal bestDistance = 0.05f;
  for (int i = 0; i < static_cast<int>(m_manifold.size()); ++i) {
    const hkReal d = surfaceDistance(point, m_manifold[i]);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

void KZ_hkCharacterProxy::extractSurfaceConstraintInfo(const hkRootCdPoint& point,
                                                       hkSurfaceConstraintInfo& plane) const {
  hkVector4 normal = point.m_contact.m_separatingNormal;
  normal.m_w = 0.0f;
  normal.normalize3();
  // The plane is moved out by the keep distance: a contact at 0.08 with a keep distance of 0.05
  // leaves 0.03 to move.
  hkReal distance = point.m_contact.m_distance - m_keepDistance;
  plane.m_staticFriction = m_staticFriction;
  plane.m_dynamicFriction = m_dynamicFriction;
  plane.m_extraUpStaticFriction = m_extraUpStaticFriction;
  plane.m_extraDownStaticFriction = m_extraDownStaticFriction;
  plane.m_velocity.setZero4();
  plane.m_priority = 0;
  // Phantoms and ownerless contacts keep velocity and priority 0. Fixed bodies rank above
  // keyframed ones, and those above bodies that can be pushed.
  if (hkRigidBody* body = RigidBodyOf(point.m_rootCollidableB)) {
    plane.m_velocity = PointVelocity(point);
    if (body->getMotionType() == hkMotion::MOTION_FIXED) plane.m_priority = 2;
    if (body->getMotionType() == hkMotion::MOTION_KEYFRAMED) plane.m_priority = 1;
  }
  // A penetrating point pushes the character out, at most at 10 per second.
  if (isPenetrating(point)) {
    // With a contact at 0.01 and a keep distance of 0.05 the depth is 0.04: the plane moves out at
    // 0.04 along its normal and its distance is set to 0.
    plane.m_velocity.setAdd4(plane.m_velocity, Times(std::min(-distance, 10.0f), normal));
    distance = 0.0f;
  }
  plane.m_plane.set(normal.m_x, normal.m_y, normal.m_z, distance);
}

// The small tolerance keeps a contact resting exactly at the keep distance from counting as
// penetrating.
bool KZ_hkCharacterProxy::isPenetrating(const hkRootCdPoint& point) const {
  return point.m_contact.m_distance - m_keepDistance < -kEpsilon;
}

// Solves a small move along `direction`, which must have unit length for the tests below, and sees
// how much of it the contacts let through. Neither the phantom nor the velocity is changed.
void KZ_hkCharacterProxy::checkSupport(const hkVector4& direction, KZ_hkSurfaceInfo& info) const {
  const int count = static_cast<int>(m_manifold.size());
  // These arrays are separate from those of integrateWithCollectors, so a listener may call this
  // in the middle of a step without spoiling its planes.
  std::vector<hkSurfaceConstraintInfo>& planes = m_supportPlanes;
  std::vector<hkSurfaceConstraintInteraction>& interactions = m_supportInteractions;
  // The entries after the manifold's own are room for planes a listener adds.
  planes.assign(count + m_userPlanes, hkSurfaceConstraintInfo());
  interactions.assign(count + m_userPlanes, hkSurfaceConstraintInteraction());
  for (int i = 0; i < count; ++i) {
    extractSurfaceConstraintInfo(m_manifold[i], planes[i]);
    // The planes move relative to the character, since the solver starts from the test direction
    // and not from the real velocity.
    planes[i].m_velocity.setSub4(planes[i].m_velocity, m_velocity);
  }
  hkSimplexSolverInput input;
  input.m_position.setZero4();
  input.m_velocity = direction;
  input.m_deltaTime = 1.0f / 60.0f;
  input.m_minDeltaTime = 1.0f / 60.0f;
  input.m_upVector = m_up;
  input.m_maxSurfaceVelocity.set(1000.0f, 1000.0f, 500.0f);
  input.m_constraints = planes.data();
  input.m_numConstraints = count;
  for (int i = static_cast<int>(m_listeners.size()) - 1; i >= 0; --i)
    m_listeners[i]->processConstraintsCallback(m_manifold, input);
  hkSimplexSolverOutput output;
  output.m_planeInteractions = interactions.data();
  hkSimplexSolverSolve(input, output);

  const hkReal along = output.m_velocity.dot3(direction);
  // A level floor stops all of a downward unit move, so along is 0 and the character is supported;
  // in free fall along is 1 and it is not. On a frictionless slope of 45 degrees along is 0.5 and
  // the sideways part 0.5, which makes it both supported and sliding.
  info.m_isSupported = along * along < direction.dot3(direction) - 0.01f;
  const hkVector4 side = Minus(output.m_velocity, Times(along, direction));
  info.m_isSliding = side.dot3(side) > 0.01f;

  hkVector4 normal(0, 0, 0), velocity(0, 0, 0);
  int touching = 0;
  for (int i = 0; i < input.m_numConstraints; ++i) {
    if (!interactions[i].m_touched) continue;
    const hkVector4& n = planes[i].m_plane;
    // Leaves out planes that hardly face the direction, within about 4.6 degrees of parallel, so
    // walls do not bend the ground normal.
    if (n.dot3(direction) >= -0.08f) continue;
    // Only x, y and z are added, as w holds the plane's distance.
    normal.setAdd4(normal, hkVector4(n.m_x, n.m_y, n.m_z));
    velocity.setAdd4(velocity, planes[i].m_velocity);
    ++touching;
  }
  if (touching > 0) {
    normal.normalize3();
    info.m_surfaceNormal = normal;
    // The planes' velocities were made relative above; adding the character's own turns their
    // average back into a world velocity.
    info.m_surfaceVelocity = Plus(Times(1.0f / touching, velocity), m_velocity);
    info.m_surfaceVelocity.m_w = 0.0f;
  } else {
    // Whatever the solver made of the move, without a touched plane facing the direction there is
    // no support.
    info.m_isSupported = false;
    info.m_surfaceNormal.setZero4();
    info.m_surfaceVelocity.setZero4();
  }
}

// Leaves the phantom at `from`. The start collector may be null when the start points are not
// wanted.
void KZ_hkCharacterProxy::cast(const hkVector4& from, const hkVector4& to, hkAllCdPointCollector& castCollector,
                               hkAllCdPointCollector* startCollector) {
  hkLinearCastInput input;
  input.m_to = to;
  input.m_maxExtraPenetration = 0.01f;
  // Start points are gathered from somewhat beyond the keep distance, so that a surface is known
  // before it is touched.
  input.m_startPointTolerance = 0.1f + m_keepDistance;
  m_shapePhantom->setPositionAndLinearCast(from, input, castCollector, startCollector);
  if (castCollector.getNumHits() == 0) return;
  // Sorted so that the first hit is the nearest, which the manifold and the move both rely on.
  castCollector.sortHits();
  const hkReal length = Minus(to, from).length3();
  hkRootCdPoint* hits = castCollector.getHits();
  for (int i = 0; i < castCollector.getNumHits(); ++i) {
    const hkReal fraction = hits[i].m_contact.m_distance;
    // A cast hit gives its distance as a fraction of the path. The fraction is saved in the
    // position's w for moveToLinearCastHitPosition before the distance is overwritten: 0.25 of a
    // path of 0.4 becomes 0.1.
    hits[i].m_contact.m_position.m_w = fraction;
    hits[i].m_contact.m_distance = fraction * length;
    hits[i].m_contact.m_separatingNormal.m_w = fraction * length;
  }
}

hkReal KZ_hkCharacterProxy::moveToLinearCastHitPosition(const hkSimplexSolverOutput& output, const hkRootCdPoint& hit,
                                                        const hkVector4& target, hkVector4& position) const {
  // Stop short of the hit by the keep distance, measured along the normal.
  const hkVector4 path = Minus(target, position);
  const hkReal length = path.length3();
  const hkReal fraction = hit.m_contact.m_position.m_w;
  hkReal t = fraction;
  if (length > kEpsilon) {
    const hkReal c = -path.dot3(hit.m_contact.m_separatingNormal) / length;
    // Backing off along the path is longer than along the normal when the hit is oblique. With
    // path 2, fraction 0.5 and keep distance 0.1, a head-on hit gives t = 0.45; at c = 0.5 it
    // gives 0.4, which is 0.2 back along the path but still 0.1 from the surface.
    if (c > kEpsilon) t = fraction - m_keepDistance / c / length;
  }
  // A hit closer than the keep distance would give a negative t; the character then stays put
  // instead of moving back.
  t = std::clamp(t, 0.0f, 1.0f);
  position.setAdd4(position, Times(t, path));
  position.m_w = 0.0f;
  // The time used is the same share of the solver's time as of the path, and the caller takes it
  // off what remains.
  return output.m_deltaTime * t;
}

void KZ_hkCharacterProxy::integrateWithCollectors(const hkStepInfo& step, hkAllCdPointCollector& castCollector,
                                                  hkAllCdPointCollector& startCollector) {
  if (m_shapePhantom == nullptr) return;
  hkVector4 position = getPosition();
  // Guesses that the character moves as in the last step. If the solver agrees, this one cast
  // serves both for the start points and for the move.
  cast(position, Plus(position, m_oldDisplacement), castCollector, &startCollector);

  hkSimplexSolverOutput output;
  output.m_velocity = m_velocity;
  hkReal remaining = step.m_deltaTime;
  std::vector<hkSurfaceConstraintInfo>& planes = m_planes;
  std::vector<hkSurfaceConstraintInteraction>& interactions = m_interactions;
  for (int iteration = 0; remaining > kEpsilon && iteration < kMaxIterations; ++iteration) {
    updateManifold(startCollector, castCollector);
    const int count = static_cast<int>(m_manifold.size());
    planes.assign(count + m_userPlanes, hkSurfaceConstraintInfo());
    interactions.assign(count + m_userPlanes, hkSurfaceConstraintInteraction());
    for (int i = 0; i < count; ++i) extractSurfaceConstraintInfo(m_manifold[i], planes[i]);

    hkSimplexSolverInput input;
    input.m_position.setZero4();
    input.m_velocity = m_velocity;
    input.m_deltaTime = remaining;
    const hkReal speed = m_velocity.length3();
    // The shortest time the solver need split off is that for half the keep distance: at speed 5
    // and a keep distance of 0.05 it is 0.005 seconds. At rest the division is avoided.
    input.m_minDeltaTime = speed > 0.0f ? 0.5f * m_keepDistance / speed : 0.0f;
    input.m_upVector = m_up;
    input.m_maxSurfaceVelocity.set(10.0f, 10.0f, 10.0f);
    input.m_constraints = planes.data();
    input.m_numConstraints = count;
    fireConstraintsProcessed(input);
    // A listener may have changed the number, and the arrays hold no more than the manifold's
    // planes and the user planes.
    input.m_numConstraints = std::clamp(input.m_numConstraints, 0, count + m_userPlanes);
    output.m_planeInteractions = interactions.data();
    hkSimplexSolverSolve(input, output);
    // Only the manifold's planes are passed on, as a user plane has no contact point behind it.
    applySurfaceInteractions(step, interactions.data(), count);

    // The solver started at the origin, so its end position is the displacement.
    const hkVector4 displacement(output.m_position.m_x, output.m_position.m_y, output.m_position.m_z);
    const hkVector4 target = Plus(position, displacement);
    const hkVector4 change = Minus(displacement, m_oldDisplacement);
    const bool sameCast = iteration == 0 && std::fabs(change.m_x) < 0.001f && std::fabs(change.m_y) < 0.001f &&
                          std::fabs(change.m_z) < 0.001f;
    if (!sameCast) {
      castCollector.reset();
      if (iteration > 0) startCollector.reset();
      // On the first pass the character has not moved, so the start points from the guess still
      // hold; on later passes they are gathered anew.
      cast(position, target, castCollector, iteration > 0 ? &startCollector : nullptr);
    }
    // Only the first pass covers the whole step from its beginning, so its path is the guess for
    // the next step.
    if (iteration == 0) m_oldDisplacement = displacement;

    if (castCollector.getNumHits() == 0) {
      position = target;
      remaining -= output.m_deltaTime;
      continue;
    }
    if (!m_conservativeWalking) {
      // Surfaces already in the manifold do not stop the character.
      while (castCollector.getNumHits() > 0 && findSurface(castCollector.getHits()[0]) >= 0) castCollector.removeAt(0);
      // With the known surfaces gone the path is free, since their planes already shaped the
      // displacement.
      if (castCollector.getNumHits() == 0) {
        position = target;
        remaining -= output.m_deltaTime;
        continue;
      }
    }
    remaining -= moveToLinearCastHitPosition(output, castCollector.getHits()[0], target, position);
  }
  // The passes start from m_velocity, which this method replaces only once they are done.
  m_velocity = output.m_velocity;
  m_velocity.m_w = 0.0f;
  // The casts leave the phantom at their start, so it still has to be put at the final position.
  m_shapePhantom->setPosition(position);
}

void KZ_hkCharacterProxy::updateManifold(const hkAllCdPointCollector& start, const hkAllCdPointCollector& cast) {
  // What the manifold held stays referenced and listened to until the new
  // manifold holds its own: a phantom whose owner let go of it (a picked-up
  // item's) would otherwise be freed while its point is still compared.
  std::vector<hkRigidBody*>& oldBodies = m_previousBodies;
  std::vector<hkPhantom*>& oldPhantoms = m_previousPhantoms;
  oldBodies.swap(m_bodies);
  oldPhantoms.swap(m_phantoms);
  m_bodies.clear();
  m_phantoms.clear();
  std::vector<hkRootCdPoint>& starts = m_starts;
  // A copy, because matched points are struck out below and the collector must keep them.
  starts.assign(start.getHits(), start.getHits() + start.getNumHits());

  // Follow each known contact to the start point of the same surface.
  for (int i = static_cast<int>(m_manifold.size()) - 1; i >= 0; --i) {
    int best = -1;
    // Much wider than the 0.05 of findSurface, about 19 degrees by the normal alone, so a known
    // contact can be followed round a curve or through a change of speed.
    hkReal bestDistance = 1.1f;
    for (int k = 0; k < static_cast<int>(starts.size()); ++k) {
      const hkReal d = surfaceDistance(m_manifold[i], starts[k]);
      if (d < bestDistance) {
        bestDistance = d;
        best = k;
      }
    }
    if (best < 0) {
      // Copied before the erase, as the listeners still need the point.
      const hkRootCdPoint gone = m_manifold[i];
      m_manifold.erase(m_manifold.begin() + i);
      fireContactRemoved(gone);
      continue;
    }
    // The same surface on another collidable is told as a removal and an addition; on the same
    // collidable the point is renewed silently.
    const bool otherBody = m_manifold[i].m_rootCollidableB != starts[best].m_rootCollidableB;
    if (otherBody) fireContactRemoved(m_manifold[i]);
    m_manifold[i] = starts[best];
    if (otherBody) fireContactAdded(m_manifold[i]);
    // A start point can carry on only one contact.
    starts.erase(starts.begin() + best);
  }

  // New start points that touch, or that belong to a moving keyframed body.
  for (const hkRootCdPoint& point : starts) {
    if (findSurface(point) >= 0) continue;
    bool keep = point.m_contact.m_distance - m_keepDistance < 0.0f;
    if (!keep) {
      hkRigidBody* body = RigidBodyOf(point.m_rootCollidableB);
      // A moving keyframed body, such as a lift, may reach the character within the step, so its
      // point is kept before it touches.
      if (body != nullptr && body->getMotionType() == hkMotion::MOTION_KEYFRAMED) {
        hkVector4 v, w;
        body->getLinearVelocity(v);
        body->getAngularVelocity(w);
        keep = v.dot3(v) > 0.0f || w.dot3(w) > 0.0f;
      }
    }
    if (!keep) continue;
    m_manifold.push_back(point);
    fireContactAdded(point);
  }

  // The first cast point.
  if (cast.getNumHits() > 0) {
    // The nearest hit is taken in even if it is not touching yet, so that the next solve already
    // knows the plane.
    const hkRootCdPoint& first = cast.getHits()[0];
    const int match = findSurface(first);
    if (match < 0) {
      m_manifold.push_back(first);
      fireContactAdded(first);
    } else {
      const bool otherBody = m_manifold[match].m_rootCollidableB != first.m_rootCollidableB;
      if (otherBody) fireContactRemoved(m_manifold[match]);
      m_manifold[match] = first;
      if (otherBody) fireContactAdded(first);
    }
  }

  // Near-duplicates go.
  for (int i = static_cast<int>(m_manifold.size()) - 1; i >= 1; --i) {
    for (int k = 0; k < i; ++k) {
      // The earlier entry stays. Two nearly equal planes would give the solver the same constraint
      // twice.
      if (surfaceDistance(m_manifold[i], m_manifold[k]) < 0.05f) {
        const hkRootCdPoint gone = m_manifold[i];
        m_manifold.erase(m_manifold.begin() + i);
        fireContactRemoved(gone);
        break;
      }
    }
  }

  for (const hkRootCdPoint& point : m_manifold) {
    if (hkRigidBody* body = RigidBodyOf(point.m_rootCollidableB)) {
      // Several contacts may share an owner, which is listed once.
      if (std::find(m_bodies.begin(), m_bodies.end(), body) == m_bodies.end()) {
        body->addEntityListener(this);
        m_bodies.push_back(body);
      }
    } else if (hkPhantom* phantom = PhantomOf(point.m_rootCollidableB)) {
      if (std::find(m_phantoms.begin(), m_phantoms.end(), phantom) == m_phantoms.end()) {
        phantom->addReference();
        m_phantoms.push_back(phantom);
      }
    }
  }
  for (hkRigidBody* body : oldBodies)
    if (std::find(m_bodies.begin(), m_bodies.end(), body) == m_bodies.end()) body->removeEntityListener(this);
  // Dropped last, after the new references are taken, so a phantom on both lists is never without
  // one.
  for (hkPhantom* phantom : oldPhantoms) phantom->removeReference();
  oldBodies.clear();
  oldPhantoms.clear();
}

void KZ_hkCharacterProxy::applySurfaceInteractions(const hkStepInfo& step,
                                                   const hkSurfaceConstraintInteraction* interactions, int count) {
  // A listener may have caused points to be erased since the planes were built.
  count = std::min(count, static_cast<int>(m_manifold.size()));
  for (int i = 0; i < count; ++i) {
    // Copied, because the callbacks below may change the manifold.
    const hkRootCdPoint point = m_manifold[i];
    hkWorldObject* owner = point.m_rootCollidableB != nullptr ? point.m_rootCollidableB->getOwner() : nullptr;
    if (owner == nullptr) continue;
    if (owner->hasProperty(kPropertyCharacterProxy)) {
      // The pointer is the one updateFromCinfo stored on the other proxy's phantom. The meeting is
      // reported even when the solver did not touch the plane.
      auto* other = static_cast<KZ_hkCharacterProxy*>(owner->getProperty(kPropertyCharacterProxy).getPtr());
      for (int l = static_cast<int>(m_listeners.size()) - 1; l >= 0; --l)
        m_listeners[l]->characterInteractionCallback(this, other, point.m_contact);
    }
    hkRigidBody* body = dynamic_cast<hkRigidBody*>(owner);
    if (body == nullptr || !body->hasProperty(TULM::Havok::kPropertyThrownItem)) continue;
    // Skips a body the solver did not run into and that is no closer than the keep distance.
    if (!interactions[i].m_touched && point.m_contact.m_distance >= m_keepDistance + kEpsilon) continue;
    if (body->getMotionType() == hkMotion::MOTION_FIXED || body->getMotionType() == hkMotion::MOTION_KEYFRAMED)
      continue;
    hkVector4 normal = point.m_contact.m_separatingNormal;
    normal.m_w = 0.0f;
    const hkVector4 relative = Minus(PointVelocity(point), m_velocity);
    const hkReal projected = relative.dot3(normal);
    const hkReal dt = step.m_deltaTime > 0.0f ? step.m_deltaTime : 1.0f;
    // The normal points to the character, so a positive projected speed means closing in. At
    // distance 0.01, step 1/60 and closing speed 2 this is 0.24 - 1.8 = -1.56; the minus sign
    // pushes the body away from the character. A positive result would pull, and is left out.
    const hkReal impulseSize = 0.4f * (point.m_contact.m_distance / dt) - 0.9f * projected;
    if (impulseSize > 0.0f) continue;

    hkVector4 com, r, rn, irn;
    body->getCenterOfMassInWorld(com);
    r = Minus(point.m_contact.m_position, com);
    rn.setCross(r, normal);
    hkMatrix3 invInertia;
    body->getInertiaInvWorld(invInertia);
    invInertia.multiplyVector(rn, irn);
    // The inverse mass felt at the point along the normal: an off-centre hit also turns the body,
    // which makes it easier to move. A mass of 2 hit in line with its centre gives 0.5, and -1.56
    // becomes an impulse of -3.12.
    const hkReal massTerm = irn.dot3(rn) + body->getMassInv();
    if (massTerm <= 0.0f) continue;

    KZ_hkCharacterObjectInteractionEvent event;
    event.m_position = point.m_contact.m_position;
    event.m_normal = normal;
    event.m_objectImpulse = impulseSize / massTerm;
    event.m_timestep = step.m_deltaTime;
    event.m_projectedVelocity = projected;
    event.m_objectMassInv = massTerm;
    event.m_characterMassInv = 0.0f;
    event.m_body = body;
    KZ_hkCharacterObjectInteractionResult result;
    // Listeners get the impulse and its point filled in and may change either before they are
    // applied.
    result.m_objectImpulse = Times(event.m_objectImpulse, normal);
    result.m_impulsePosition = point.m_contact.m_position;
    result.m_characterImpulse.setZero4();
    for (int l = static_cast<int>(m_listeners.size()) - 1; l >= 0; --l)
      m_listeners[l]->objectInteractionCallback(this, event, result);
    body->activate();
    body->applyPointImpulse(result.m_objectImpulse, result.m_impulsePosition);
  }
}

namespace TULM::Havok {

namespace {

// The face normal of the triangle a mesh point lies on, in world space; false
// when the touched shape is not a triangle of a mesh.
bool TriangleFaceNormal(const hkCollidable* root, hkShapeKey key, hkVector4& out) {
  if (root == nullptr || root->getShape() == nullptr) return false;
  const hkShape* shape = root->getShape();
  // A MOPP tree only wraps the shapes, so the mesh is looked for inside it.
  if (shape->getType() == HK_SHAPE_MOPP) shape = static_cast<const hkMoppBvTreeShape*>(shape)->getShapeCollection();
  const auto* mesh = dynamic_cast<const hkSimpleMeshShape*>(shape);
  // The key is used as a triangle index, so tag bits have to be stripped before the call.
  if (mesh == nullptr || key == HK_INVALID_SHAPE_KEY || static_cast<int>(key) >= mesh->getNumTriangles()) return false;
  const hkSimpleMeshShape::Triangle& t = mesh->getTriangle(static_cast<int>(key));
  const int n = mesh->getNumVertices();
  if (t.m_a < 0 || t.m_b < 0 || t.m_c < 0 || t.m_a >= n || t.m_b >= n || t.m_c >= n) return false;
  const hkVector4 e0 = Minus(mesh->getVertex(t.m_b), mesh->getVertex(t.m_a));
  const hkVector4 e1 = Minus(mesh->getVertex(t.m_c), mesh->getVertex(t.m_b));
  hkVector4 local;
  local.setCross(e0, e1);
  // A triangle without area has no normal and gets the y axis. The limit is the square of
  // kEpsilon, as it is compared with a squared length.
  if (local.dot3(local) <= 1.4210855e-14f) {
    local.set(0, 1, 0);
  } else {
    local.normalize3();
  }
  hkTransform transform;
  root->getTransform(transform);
  // Only the rotation is applied; a direction is not shifted by the position.
  transform.getRotation().multiplyVector(local, out);
  return true;
}

}  // namespace

// Notes what a contact point says about the ground, then lets the touched entity react. False
// means the point is not to be stored, though the ground it offered has been noted by then.
bool CharacterProxyPointCollector::notePoint(const hkCdPoint& point) {
  const hkCollidable* touched = point.m_cdBodyB.getRootCollidable();
  if (KZMaterial* material = CollisionFilter::GetMaterial(touched, point.m_cdBodyB.getShapeKey())) {
    const hkReal slope = point.m_contact.m_separatingNormal.dot3(m_up);
    // The most level surface wins, and the first of equals. The slope starts at 0.5, so a surface
    // steeper than 60 degrees never counts as ground.
    if (slope > m_supportingSlope) {
      m_pSupportingKZMaterial = material;
      m_supportingSlope = slope;
      Framework::Entity* entity = GetEntity(touched);
      // Ground that belongs to an entity is named by the first word of its instance id, other
      // ground by its stream.
      m_supportingStreamGuid = entity != nullptr ? entity->GetInstanceId().m_data[0] : GetStreamId(touched);
    }
  }
  if (Framework::Entity* entity = GetEntity(touched)) {
    Framework::Entity* character = GetEntity(point.m_cdBodyA.getRootCollidable());
    const int type = dynamic_cast<const hkPhantom*>(touched->getOwner()) != nullptr ? 2 : 1;
    const hkRootCdPoint root = {point.m_contact, point.m_cdBodyA.getRootCollidable(), point.m_cdBodyA.getShapeKey(),
                                touched, point.m_cdBodyB.getShapeKey()};
    if (entity->Touch(character, type, root)) return false;
  }
  return true;
}

void CharacterProxyPointCollector::addCdPoint(const hkCdPoint& point) {
  if (notePoint(point)) hkAllCdPointCollector::addCdPoint(point);
}

// The support goes together with the hits, so it describes only points gathered since the last
// reset.
void CharacterProxyPointCollector::reset() {
  hkAllCdPointCollector::reset();
  m_pSupportingKZMaterial = nullptr;
  m_supportingSlope = 0.5f;
  m_supportingStreamGuid = kNoSupport;
}

void EdgeFilteringAllCdPointCollector::addCdPoint(const hkCdPoint& point) {
  if (!notePoint(point)) return;
  const int before = getNumHits();
  hkAllCdPointCollector::addCdPoint(point);
  // The kit's collector may turn a point down; then there is no new entry to tag.
  if (getNumHits() == before) return;
  hkRootCdPoint& stored = getHits()[before];
  stored.m_shapeKeyB &= ~kTagMask;
  hkVector4 face;
  if (!TriangleFaceNormal(stored.m_rootCollidableB, stored.m_shapeKeyB, face)) return;
  hkVector4 normal = stored.m_contact.m_separatingNormal;
  normal.m_w = 0.0f;
  // Turned towards the contact normal, so the triangle's winding does not matter.
  if (face.dot3(normal) < 0.0f) face.setMul4(-1.0f, face);
  // A hit whose normal is within about a quarter of a degree of the face normal is on the face;
  // any other is on an edge or a corner.
  stored.m_shapeKeyB |= face.dot3(normal) > 0.99999f ? kTagFace : kTagEdge;
}

// A face hit rejects a hit of another kind that lies behind its plane. With a floor at height 0,
// an edge point at -0.01 is dropped, while one at 0 or 0.02 stays. Face hits are not rejected.
bool EdgeFilteringAllCdPointCollector::causesRejection(const hkRootCdPoint& a, const hkRootCdPoint& b) {
  if ((a.m_shapeKeyB & kTagMask) != kTagFace || (b.m_shapeKeyB & kTagMask) == kTagFace) return false;
  const hkVector4& n = a.m_contact.m_separatingNormal;
  return n.dot3(a.m_contact.m_position) - n.dot3(b.m_contact.m_position) > 0.0f;
}

void EdgeFilteringAllCdPointCollector::filterOutEdgeHits() {
  const int count = getNumHits();
  // The marks below have room for eight hits; a larger set is left as it is.
  if (count > 8) return;
  hkRootCdPoint* hits = getHits();
  bool rejected[8] = {};
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < count && !rejected[i]; ++k) rejected[i] = k != i && causesRejection(hits[k], hits[i]);
    // Faces touched at the start can also reject cast hits, but the start collector itself is not
    // changed.
    if (m_startCollector != nullptr && m_startCollector != this) {
      for (int k = 0; k < m_startCollector->getNumHits() && !rejected[i]; ++k)
        rejected[i] = causesRejection(m_startCollector->getHits()[k], hits[i]);
    }
  }
  // Removed from the end, so the marks still fit the indices of the hits that remain.
  for (int i = count - 1; i >= 0; --i)
    if (rejected[i]) removeAt(i);
}

// Takes the tags off again, so the keys are plain triangle keys for whoever reads them next. It
// has to run after filterOutEdgeHits, which needs the tags.
void EdgeFilteringAllCdPointCollector::repairKeys() {
  for (int i = 0; i < getNumHits(); ++i) getHits()[i].m_shapeKeyB &= ~kTagMask;
}

}  // namespace TULM::Havok
