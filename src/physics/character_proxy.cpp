/*
 * Moves a character through the physics world as a capsule phantom driven by the kit's character
 * proxy. Update takes the velocity held in m_vLinearVelocity and hands it either to the full path,
 * where the kit integrates and slides the capsule along contacts, or to a cheaper path that casts
 * one vertical ray and sets the position from the hit. Both paths add m_vGravity, which
 * UpdateGravity derives from the support found in m_siSupportingSurfaceInfo, so support has to be
 * known before gravity is worked out. The bits in m_flags steer both paths and are also read by
 * the phantom's and listener's callbacks, which run in the middle of a step. Init has to succeed
 * before Update, SetPhantomShape or the move tests have a kit proxy to work with.
 */
#include "physics/character_proxy.h"

#include <algorithm>
#include <cmath>

#include "framework/core/entity.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/render.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "physkit/inplace_array.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"
#include "platform/debug/debug_channel.h"
#include "foundation/work_split.h"

namespace TULM::Havok {

namespace {

// Equal to FLT_EPSILON. DetectIfStuck compares it with a squared speed, so there it means about
// 0.00035 units per second; ProxyCast and TryMove use it as a distance.
constexpr float kEpsilon = 1.1920929e-07f;
// The least downward speed over a ledge, before it is multiplied by the vertical scale.
constexpr float kMinGravitySpeed = 4.0f;  // g_minGravitySpeed

// dot3 and length3 leave w out, but the four-component sums carry it along, which is why callers
// clear w again before they hand a result to the kit.
hkVector4 ToKit(const ZwV3d& v, float w = 0.0f) { return hkVector4(v.x, v.y, v.z, w); }
ZwV3d ToZw(const hkVector4& v) { return ZwV3d{v.m_x, v.m_y, v.m_z}; }
float Length(const ZwV3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
bool Finite(const ZwV3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A dt of 0 or less gives an inverse of 0 instead of a division by zero.
void StepInfo(float dt, hkStepInfo& step) {
  step.m_deltaTime = dt;
  step.m_invDeltaTime = dt > 0.0f ? 1.0f / dt : 0.0f;
}

// When no box can be computed, both corners fall back to the phantom's position, so callers get a
// box of zero size and not unset values.
void PhantomBox(const hkShapePhantom* phantom, hkReal tolerance, hkVector4& lo, hkVector4& hi) {
  if (!hkWorld::getAabb(*phantom, tolerance, lo, hi)) {
    lo = phantom->getTransform().getTranslation();
    hi = lo;
  }
}

// Null for a null collidable and also for one owned by something other than a rigid body, such as
// a phantom. Callers use the null to tell the two kinds of owner apart.
hkRigidBody* RigidBodyOf(const hkCollidable* collidable) {
  return collidable != nullptr ? dynamic_cast<hkRigidBody*>(collidable->getOwner()) : nullptr;
}

// The mesh collection under a tree shape, or null.
const hkSimpleMeshShape* MoppMesh(const hkShape* shape, const hkShapeCollection*& collection) {
  // Cleared first so that a shape of another type leaves no stale pointer. For a tree over a
  // different kind of collection the result is null while collection is still set, so callers have
  // to test the returned mesh.
  collection = nullptr;
  if (shape == nullptr || shape->getType() != HK_SHAPE_MOPP) return nullptr;
  collection = static_cast<const hkMoppBvTreeShape*>(shape)->getShapeCollection();
  return dynamic_cast<const hkSimpleMeshShape*>(collection);
}

// Adapts the mesh query's plain function callback, with its untyped context pointer, to an array.
// The first 10 keys fit in the array's own storage; more make it grow on the heap.
struct KeyCollector {
  hkInplaceArray<hkShapeKey, 10>* keys;
  static void Add(void* context, hkShapeKey key) { static_cast<KeyCollector*>(context)->keys->pushBack(key); }
};

// Casts the ray (in the collidable's space) against a tree's triangles in
// the ray's box grown by 0.1; true on a closer hit.
bool CastRayThroughMopp(const hkShapeRayCastInput& input, const hkShape& tree, const hkShapeCollection& collection,
                        const hkSimpleMeshShape& mesh, hkWorldRayCastOutput& output, hkShapeKey& hitKey) {
  // An unrotated box around the ray's midpoint. A vertical ray from y = 1 to y = 0 gives half
  // extents of (0.1, 0.6, 0.1); without the added 0.1 the box would be flat in x and z.
  hkTransform box;
  box.setIdentity();
  box.getTranslation().set(0.5f * (input.m_from.m_x + input.m_to.m_x), 0.5f * (input.m_from.m_y + input.m_to.m_y),
                           0.5f * (input.m_from.m_z + input.m_to.m_z));
  const hkVector4 half(0.5f * std::fabs(input.m_to.m_x - input.m_from.m_x) + 0.1f,
                       0.5f * std::fabs(input.m_to.m_y - input.m_from.m_y) + 0.1f,
                       0.5f * std::fabs(input.m_to.m_z - input.m_from.m_z) + 0.1f);
  hkInplaceArray<hkShapeKey, 10> keys;
  KeyCollector collector{&keys};
  mesh.queryObb(box, half, 0.0f, &KeyCollector::Add, &collector);
  bool hit = false;
  for (int k = 0; k < keys.getSize(); ++k) {
    const hkShapeKey key = keys[k];
    // Triangles are filtered one by one here, since the box query takes no filter. With no filter
    // set, each key goes on to the cast.
    if (input.m_rayShapeCollectionFilter != nullptr &&
        !input.m_rayShapeCollectionFilter->isCollisionEnabled(input, tree, collection, key))
      continue;
    const hkShape* child = collection.getChildShape(key);
    // A collection that has no child shape for the key has the mesh test the triangle directly.
    // The same output is passed to each test, so it carries the nearest hit so far and hitKey
    // follows the last cast that improved on it.
    if (child != nullptr ? child->castRay(input, output) : mesh.castRayTriangle(key, input, output)) {
      hitKey = key;
      hit = true;
    }
  }
  return hit;
}

// Prefers the first word of the entity's instance id; a collidable without an entity, such as
// streamed world geometry, is identified by its stream id instead.
std::uint32_t SupportId(const hkCollidable* collidable) {
  Framework::Entity* entity = GetEntity(collidable);
  return entity != nullptr ? entity->GetInstanceId().m_data[0] : GetStreamId(collidable);
}

}  // namespace

// The channel is built on the first call, so it does not depend on the order in which static
// objects of different translation units are initialised.
KZ::Core::Debug::Channel& CharacterProxy::ReportChannel() {
  static KZ::Core::Debug::Channel channel("CharacterProxy");
  return channel;
}

// ---- the phantom ----

void CharacterPhantom::setPositionAndLinearCast(const hkVector4& position, const hkLinearCastInput& input,
                                                hkCdPointCollector& castCollector,
                                                hkCdPointCollector* startCollector) {
  // The base call has to come first because it fills the collectors that are filtered below.
  hkShapePhantom::setPositionAndLinearCast(position, input, castCollector, startCollector);
  if (m_CharacterProxy == nullptr || (m_CharacterProxy->m_flags & CharacterProxy::kFlagEdgeFiltering) == 0) return;
  // The casts pick out collectors by their real type. Plain collectors, such as those used while
  // terrain is disabled, give null and keep their hits unfiltered even when the flag is set.
  auto* cast = dynamic_cast<EdgeFilteringAllCdPointCollector*>(&castCollector);
  auto* start = dynamic_cast<EdgeFilteringAllCdPointCollector*>(startCollector);
  if (start != nullptr) start->filterOutEdgeHits();
  if (cast != nullptr) {
    // The cast collector is given the start collector after the latter has been filtered, and the
    // start collector's keys are repaired last, once the cast collector has finished its own
    // filtering. Keep this order: the two are linked from here on.
    cast->m_startCollector = start;
    cast->filterOutEdgeHits();
    cast->repairKeys();
  }
  if (start != nullptr) start->repairKeys();
}

bool CharacterPhantom::checkSupportRay(hkWorldRayCastOutput& output, float& height, bool& tooSteep,
                                       int& materialType, int& materialFlags, const hkVector4& lookAhead) const {
  // Casts a ray straight down the world Y axis from the middle of the phantom's box to its bottom.
  // Just the x and z of lookAhead are used. The overlap list is searched instead of the whole
  // world, so the cost follows the number of bodies near the character.
  hkWorld* world = getWorld();
  materialType = 0;
  materialFlags = 0;
  output.reset();
  hkVector4 lo, hi;
  // The box is grown by 0.07 plus the world's collision tolerance, which puts the ray's end below
  // the capsule so that it can reach the ground the character stands on.
  PhantomBox(this, 0.01f + (world != nullptr ? world->getCollisionTolerance() : 0.0f) + 0.06f, lo, hi);
  const hkVector4& p = getTransform().getTranslation();
  const float midY = 0.5f * (lo.m_y + hi.m_y);
  const float minY = lo.m_y;
  hkWorldRayCastInput ray;
  ray.m_from.set(p.m_x + lookAhead.m_x, midY, p.m_z + lookAhead.m_z);
  ray.m_to.set(p.m_x + lookAhead.m_x, minY, p.m_z + lookAhead.m_z);
  ray.m_filterInfo = getCollidable()->getCollisionFilterInfo();
  ray.m_enableShapeCollectionFilter = true;
  // Every overlapping body, last to first, in its own space: tree meshes
  // only through the triangles near the ray.
  hkShapeRayCastInput local;
  local.m_filterInfo = ray.m_filterInfo;
  local.m_rayShapeCollectionFilter = world != nullptr ? world->getCollisionFilter() : nullptr;
  hkRotation hitRotation;
  hitRotation.setIdentity();
  // One output serves all bodies, so each cast competes with the nearest hit found so far and the
  // order of the list does not decide the winner.
  for (int i = getNumOverlappingCollidables() - 1; i >= 0; --i) {
    const hkCollidable* collidable = getOverlappingCollidable(i);
    const hkShape* shape = collidable->getShape();
    // Phantoms, including those of other characters, cannot serve as ground here.
    if (RigidBodyOf(collidable) == nullptr || shape == nullptr) continue;
    if (world != nullptr && !world->getCollisionFilter()->isCollisionEnabled(ray, *collidable)) continue;
    hkTransform t;
    collidable->getTransform(t);
    hkTransform inverse;
    // The ray is brought into the body's space instead of moving the body. A rigid transform keeps
    // the hit fraction, so fractions from different bodies can be compared.
    inverse.setInverse(t);
    inverse.transformPosition(ray.m_from, local.m_from);
    inverse.transformPosition(ray.m_to, local.m_to);
    const hkShapeCollection* collection = nullptr;
    if (const hkSimpleMeshShape* mesh = MoppMesh(shape, collection)) {
      hkShapeKey key = HK_INVALID_SHAPE_KEY;
      if (!CastRayThroughMopp(local, *shape, *collection, *mesh, output, key)) continue;
      // Under a tree the path is (the tree's collection, the triangle).
      output.m_shapeKeys[0] = 0;
      output.m_shapeKeys[1] = key;
      // Ends the path, so that no key left by an earlier, farther hit is read as a third level.
      output.m_shapeKeys[2] = HK_INVALID_SHAPE_KEY;
    } else if (!shape->castRay(local, output)) {
      continue;
    }
    // Reached just for a body that was hit. Its rotation is kept because the normal is still in
    // that body's space and t is gone after the loop.
    output.m_rootCollidable = collidable;
    hitRotation = t.getRotation();
  }
  // With nothing below, the height is the current one, so a caller can use it without a jump.
  if (!output.hasHit()) {
    tooSteep = false;
    height = p.m_y;
    return false;
  }
  hkVector4 normal;
  // Turned into world space once, for the winning hit, and through a temporary so that input and
  // output do not overlap.
  hitRotation.multiplyVector(output.m_normal, normal);
  output.m_normal = normal;
  // Fraction 0 is midY and 1 is minY. With the position at y = 1.0, minY = 0.85, midY = 1.65 and a
  // fraction of 0.8125, hitY is 1.65 - 0.8 * 0.8125 = 1.0 and the height is 1.0 + 0.15 - 0.15 =
  // 1.0.
  const float hitY = midY - (midY - minY) * output.m_hitFraction;
  height = hitY + (p.m_y - minY - 0.15f);
  // A normal with y below 0.5 means a slope of more than 60 degrees. Such a hit still returns
  // true, but its material type and flags stay 0.
  tooSteep = output.m_normal.m_y < 0.5f;
  if (!tooSteep) {
    if (KZMaterial* material = GetMaterialHitByRaycast(output)) {
      materialType = material->m_materialType;
      materialFlags = material->m_materialFlags;
    }
  }
  return true;
}

// ---- the listener ----

void TULMCharacterProxyListener::processConstraintsCallback(const std::vector<hkRootCdPoint>& manifold,
                                                            hkSimplexSolverInput& input) {
  // Adjusts the solver's planes before the slide is solved. Support checks run the same callback
  // with kFlagCheckingSupport set and must see the planes unchanged, hence the early return.
  if (m_pCharacterProxy == nullptr || (m_pCharacterProxy->m_flags & CharacterProxy::kFlagCheckingSupport) != 0) return;
  auto* planes = const_cast<hkSurfaceConstraintInfo*>(input.m_constraints);
  // Plane i belongs to manifold point i. The solver may hold more planes than there are contacts,
  // and those past the manifold have no body to look up.
  const int count = std::min(static_cast<int>(manifold.size()), input.m_numConstraints);
  for (int i = 0; i < count; ++i) {
    hkWorldObject* owner = manifold[i].m_rootCollidableB != nullptr ? manifold[i].m_rootCollidableB->getOwner() : nullptr;
    if (owner == nullptr) continue;
    if (dynamic_cast<hkPhantom*>(owner) != nullptr) {
      // Another character's phantom gives way first. A character in the
      // air inside it is not held back along it (the solver keeps the whole
      // slide), so one set down inside another slides out while it falls
      // instead of hanging on the other's side; on the ground the plane
      // keeps no slide, as for every character touching another.
      const bool inTheAirInside = !m_pCharacterProxy->m_siSupportingSurfaceInfo.m_isSupported &&
                                  m_pCharacterProxy->m_pCharacterProxy->isPenetrating(manifold[i]);
      planes[i].m_priority = 0;
      planes[i].m_staticFriction = 0.0f;
      planes[i].m_dynamicFriction = inTheAirInside ? 1.0f : 0.0f;
    } else if (auto* body = dynamic_cast<hkRigidBody*>(owner)) {
      // A thrown item that moves freely counts as standing still, so its speed does not push the
      // character. Keyframed and fixed bodies keep their plane velocity.
      if (body->hasProperty(kPropertyThrownItem) && body->getMotionType() != hkMotion::MOTION_KEYFRAMED &&
          body->getMotionType() != hkMotion::MOTION_FIXED)
        planes[i].m_velocity.setZero4();
    }
  }
}

void TULMCharacterProxyListener::objectInteractionCallback(KZ_hkCharacterProxy*,
                                                           const KZ_hkCharacterObjectInteractionEvent& event,
                                                           KZ_hkCharacterObjectInteractionResult&) {
  hkRigidBody* body = event.m_body;
  if (body == nullptr || !body->hasProperty(kPropertyThrownItem)) return;
  // Woken before its velocity is changed, so that a sleeping body takes part in the simulation
  // again.
  body->activate();
  hkVector4 v;
  body->getLinearVelocity(v);
  // Stops the item sideways but lets it go on falling or rising: (3, -2, 1) becomes (0, -2, 0).
  body->setLinearVelocity(hkVector4(0.0f, v.m_y, 0.0f));
}

// ---- set-up ----

CharacterProxy::CharacterProxy() {
  // Ledge detection starts off, with m_characterCheckSupportDist at 0 until a caller enables it.
  EnableLedgeDetection(0, 0.15f, 1);
  m_flags &= ~kFlagCheckingSupport;
  m_proxyListener.m_pCharacterProxy = this;
}

// The active phantom leaves the world before any reference is dropped. Standing and crouching
// phantoms are released here; an active phantom that is neither of these is taken out of the world
// but not released.
CharacterProxy::~CharacterProxy() {
  if (m_pPhantomShapeActive != nullptr && m_pPhantomShapeActive->getWorld() != nullptr)
    m_pPhantomShapeActive->getWorld()->removePhantom(m_pPhantomShapeActive);
  if (m_pCharacterProxy != nullptr) m_pCharacterProxy->removeReference();
  DestroyPhantomShape(m_pPhantomShapeStanding);
  DestroyPhantomShape(m_pPhantomShapeCrouching);
}

// Looked up on each call, so no world pointer is held beyond the manager's lifetime. Null while
// there is no manager, which callers have to check.
hkWorld* CharacterProxy::World() const {
  HavokManager* manager = HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

bool CharacterProxy::Init(Framework::Entity* entity, float standHeight, float crouchHeight, float standRadius,
                          float crouchRadius, ZwMatrixTag& matrix, unsigned int filterInfo) {
  // All input is checked before anything is changed, so a refused call leaves an earlier set-up
  // working. isfinite is needed for infinity, which would pass the range tests.
  const bool shapesOk = std::isfinite(standHeight) && std::isfinite(crouchHeight) && std::isfinite(standRadius) &&
                        std::isfinite(crouchRadius) && standHeight >= 0.0f && crouchHeight >= 0.0f &&
                        standRadius > 0.0f && crouchRadius > 0.0f;
  const bool matrixOk = Finite(matrix.right) && Finite(matrix.up) && Finite(matrix.at) && Finite(matrix.pos) &&
                        Length(matrix.up) > 0.0f && Length(matrix.right) > 0.0f;
  if (!shapesOk || !matrixOk || World() == nullptr) {
    ReportChannel().Print("Physics: character proxy refused: %s\n",
                          !shapesOk ? "a radius of 0 or less or a negative height"
                                    : (!matrixOk ? "the matrix is not finite" : "no physics world"));
    return false;
  }
  hkWorld* world = World();
  // Allows a second Init: the old phantoms go first, and the pointers are cleared so that none of
  // them dangles while the new ones are built.
  if (m_pPhantomShapeActive != nullptr && m_pPhantomShapeActive->getWorld() != nullptr)
    m_pPhantomShapeActive->getWorld()->removePhantom(m_pPhantomShapeActive);
  DestroyPhantomShape(m_pPhantomShapeStanding);
  DestroyPhantomShape(m_pPhantomShapeCrouching);
  m_pPhantomShapeStanding = m_pPhantomShapeCrouching = m_pPhantomShapeActive = nullptr;

  // Direction and scale have to be set before the phantoms are created, because CreatePhantomShape
  // builds its capsule from both. An up axis of (0, 2, 0) gives a direction of (0, 1, 0) and a
  // vertical scale of 2.
  m_vUp = ToKit(matrix.up, 1.0f);
  m_vUp.normalize3();
  m_vProxyScale = ZwV3d{Length(matrix.right), Length(matrix.up), Length(matrix.at)};

  m_defaultCollisionFilterInfo = filterInfo;
  m_pPhantomShapeStanding = CreatePhantomShape(entity, standHeight, standRadius, filterInfo);
  m_pPhantomShapeCrouching = CreatePhantomShape(entity, crouchHeight, crouchRadius, filterInfo);
  m_pPhantomShapeActive = m_pPhantomShapeStanding;
  // Placed before it enters the world, so that it does not first appear at the origin and gather
  // overlaps there.
  m_pPhantomShapeActive->setPosition(ToKit(matrix.pos));
  world->addPhantom(m_pPhantomShapeActive);

  KZ_hkCharacterProxyCinfo info;
  info.m_position = ToKit(matrix.pos);
  info.m_dynamicFriction = 1.0f;
  info.m_staticFriction = 0.0f;
  info.m_keepDistance = 0.01f;
  info.m_characterRadius = standRadius * m_vProxyScale.x;
  info.m_up.setMul4(-1.0f, m_vUp);
  info.m_up.m_w = 0.0f;
  info.m_userPlanes = 4;
  info.m_shapePhantom = m_pPhantomShapeActive;
  // A repeated Init updates the existing kit proxy, so pointers to it stay valid and
  // m_proxyListener is not registered twice.
  if (m_pCharacterProxy == nullptr) {
    m_pCharacterProxy = new KZ_hkCharacterProxy(info);
    m_pCharacterProxy->addCharacterProxyListener(&m_proxyListener);
    m_proxyListener.m_pCharacterProxy = this;
  } else {
    m_pCharacterProxy->updateFromCinfo(info);
  }
  m_siSupportingSurfaceInfo.m_isSupported = false;
  m_siSupportingSurfaceInfo.m_isSliding = false;
  m_vGravity.setZero4();
  m_vLinearVelocity = ZwV3d{0.0f, 0.0f, 0.0f};
  // Comes last because it writes the filter into the active phantom, which has to exist by then.
  SetCollisionState(CS_ENABLED);
  return true;
}

CharacterPhantom* CharacterProxy::CreatePhantomShape(Framework::Entity* entity, float height, float radius,
                                                     unsigned int filterInfo) const {
  // Builds an upright capsule whose lower end floats 0.025 above the character's position. With
  // height 1.8, radius 0.3 and scale 1, the sphere centres lie at 0.325 and 1.5, so the capsule
  // reaches from 0.025 to 1.8.
  const float scaleY = m_vProxyScale.y;
  const float bottom = radius * scaleY + 0.025f;
  // Keeps the centres at least 0.01 apart for a character that is short for its width: height 0.5
  // with radius 0.3 would put the top at 0.2, under the bottom at 0.325, so it becomes 0.335.
  const float top = std::max(scaleY * (height - radius), bottom + 0.01f);
  hkVector4 a, b;
  a.setMul4(top, m_vUp);
  b.setMul4(bottom, m_vUp);
  a.m_w = b.m_w = 0.0f;
  hkCapsuleShape* capsule = new hkCapsuleShape(a, b, radius * m_vProxyScale.x);
  auto* phantom = new CharacterPhantom(capsule, hkTransform::getIdentity(), filterInfo);
  // Drops the reference from new; the phantom holds its own, and the capsule is released with it.
  capsule->removeReference();
  phantom->m_pOwner = entity;
  // The method is const, yet the phantom needs a writable proxy: its overlap callbacks switch the
  // movement mode.
  phantom->m_CharacterProxy = const_cast<CharacterProxy*>(this);
  SetEntity(*phantom, entity);
  return phantom;
}

CharacterPhantom* CharacterProxy::CreatePhantomShapeProne(Framework::Entity* entity, float length, float radius,
                                                          unsigned int filterInfo) const {
  // A capsule lying along the local z axis, raised like the upright one. Length 1.8 and radius 0.3
  // at scale 1 put the centres at height 0.325 and z = 0.6 and -0.6, so it reaches from -0.9 to
  // 0.9. The caller receives the phantom's reference and has to release it, for instance through
  // DestroyPhantomShape.
  const float h = radius * m_vProxyScale.y + 0.025f;
  const float l = m_vProxyScale.y * (0.5f * length - radius);
  hkCapsuleShape* capsule = new hkCapsuleShape(hkVector4(0, h, l), hkVector4(0, h, -l), radius * m_vProxyScale.x);
  auto* phantom = new CharacterPhantom(capsule, hkTransform::getIdentity(), filterInfo);
  capsule->removeReference();
  phantom->m_pOwner = entity;
  phantom->m_CharacterProxy = const_cast<CharacterProxy*>(this);
  SetEntity(*phantom, entity);
  return phantom;
}

void CharacterProxy::DestroyPhantomShape(CharacterPhantom* phantom) const {
  // The phantom holds its shape; its last reference releases both.
  if (phantom != nullptr) phantom->removeReference();
}

void CharacterProxy::SetPhantomShape(CharacterPhantom* phantom) {
  if (phantom == nullptr || m_pCharacterProxy == nullptr) return;
  // The position is read from the kit before the swap and given to the new phantom, which may have
  // been left at an old place.
  const hkVector4 position = m_pCharacterProxy->getPosition();
  hkWorld* world = World();
  // The old phantom leaves the world before the new one joins, so the character does not collide
  // with its own other shape. Passing the phantom that is already active leaves it in the world.
  if (m_pPhantomShapeActive != nullptr && m_pPhantomShapeActive->getWorld() != nullptr && m_pPhantomShapeActive != phantom)
    m_pPhantomShapeActive->getWorld()->removePhantom(m_pPhantomShapeActive);
  m_pPhantomShapeActive = phantom;
  phantom->setPosition(position);
  if (phantom->getWorld() == nullptr && world != nullptr) world->addPhantom(phantom);
  hkVector4 lo, hi;
  PhantomBox(phantom, 0.0f, lo, hi);
  const float radius = std::max(0.0f, 0.5f * std::max(hi.m_x - lo.m_x, hi.m_z - lo.m_z)) * m_vProxyScale.x;
  KZ_hkCharacterProxyCinfo info;
  // Starts from the current settings, so that just the phantom and radius change and friction, up
  // and keep distance survive the swap.
  m_pCharacterProxy->getCinfo(info);
  info.m_shapePhantom = phantom;
  info.m_characterRadius = radius;
  m_pCharacterProxy->updateFromCinfo(info);
}

void CharacterProxy::SetCrouch(int crouch) {
  // A phantom supplied from outside is not replaced by a crouch or stand request.
  if (IsActivePhantomUserDefined()) return;
  SetPhantomShape(crouch != 0 ? m_pPhantomShapeCrouching : m_pPhantomShapeStanding);
}

void CharacterProxy::AddCharacterProxyListener(KZ_hkCharacterProxyListener* listener) {
  if (m_pCharacterProxy != nullptr) m_pCharacterProxy->addCharacterProxyListener(listener);
}

void CharacterProxy::Refilter(CharacterPhantom* phantom, unsigned int filterInfo) {
  if (phantom == nullptr) return;
  phantom->getCollidableRw()->setCollisionFilterInfo(filterInfo);
  // The overlap list was gathered under the old filter word, so it has to be rebuilt at once or it
  // would keep bodies that are now excluded and miss newly admitted ones.
  phantom->updateOverlaps();
}

// Changes the active phantom but not m_defaultCollisionFilterInfo, so the next
// SetCollisionState(CS_ENABLED) brings back the filter given to Init.
void CharacterProxy::ChangeCollisionFilter(unsigned int filterInfo) { Refilter(m_pPhantomShapeActive, filterInfo); }

void CharacterProxy::SetCollisionState(CollisionState state) {
  // Stored even when there is no phantom yet; the filter is left alone in that case.
  m_collisionState = state;
  if (m_pPhantomShapeActive == nullptr) return;
  // The entity id is taken from the current word and put into the new one, so the character keeps
  // its identity while its layer changes.
  const unsigned int id = CollisionFilter::GetEntityId(m_pPhantomShapeActive->getCollidable()->getCollisionFilterInfo());
  switch (state) {
    case CS_TRIGGERS_ONLY:
      Refilter(m_pPhantomShapeActive, CalcFilterInfo(LAYER_VEHICLE_BODY_PHANTOM, 31, id));
      break;
    case CS_ALL_DISABLED:
      Refilter(m_pPhantomShapeActive, CalcFilterInfo(LAYER_NONE, 31, id));
      break;
    default:
      // Reached for CS_ENABLED and CS_TERRAIN_DISABLED, which share the default filter; they
      // differ in how UpdateFullManifoldCharacter moves the character.
      ChangeCollisionFilter(m_defaultCollisionFilterInfo);
      break;
  }
}

// The distance is also the length of the ray in GroundCheck, and the frequency is a number of
// frames between ledge checks, where 1 means each frame.
void CharacterProxy::EnableLedgeDetection(int enable, float distance, unsigned int frequency) {
  if (enable != 0) {
    m_characterCheckSupportDist = distance;
    m_CheckSupportFreq = frequency;
    m_flags &= ~kFlagLedgeDetectionOff;
  } else {
    m_characterCheckSupportDist = 0.0f;
    m_CheckSupportFreq = 1;
    m_flags |= kFlagLedgeDetectionOff;
  }
}

void CharacterProxy::SetUseRaycastCharacter(bool useRaycast, hkRigidBody* ignore, bool force) {
  // Switching to the ray is refused without notice while a movable body overlaps, since one ray
  // could not react to it. force lifts the test for the player but not the one for movable bodies.
  // Switching back to the full mode is not refused.
  if (useRaycast && m_pPhantomShapeActive != nullptr) {
    for (int i = 0; i < m_pPhantomShapeActive->getNumOverlappingCollidables(); ++i) {
      const hkCollidable* other = m_pPhantomShapeActive->getOverlappingCollidable(i);
      hkRigidBody* body = RigidBodyOf(other);
      // ignore lets the removal callback leave out the body that is just departing, which may
      // still be in the list.
      if (body != nullptr && body != ignore && body->getMotionType() != hkMotion::MOTION_FIXED) return;
      if (!force && IsCollidableThePlayer(const_cast<hkCollidable*>(other))) return;
    }
  }
  if (useRaycast) {
    m_flags |= kFlagRaycast;
  } else {
    m_flags &= ~kFlagRaycast;
  }
  // Tells the next ray-cast update to look straight below and to store the support it finds,
  // whatever the slope.
  m_flags |= kFlagModeSwitched;
}

namespace {
// What makes automatic mode switching leave ray-cast mode: a body that can
// move, or the player.
bool ComesClose(const hkCollidable* collidable) {
  // For a rigid body the motion type alone decides; the player test is for other owners, such as a
  // character's phantom.
  const hkRigidBody* body = RigidBodyOf(collidable);
  if (body != nullptr) return body->getMotionType() != hkMotion::MOTION_FIXED;
  return CharacterProxy::IsCollidableThePlayer(const_cast<hkCollidable*>(collidable));
}
}  // namespace

void CharacterPhantom::collidableAddedCallback(const hkCollidableAddedEvent& event) {
  CharacterProxy* proxy = m_CharacterProxy;
  // Standing and crouching phantoms share one proxy, so events from the inactive one are dropped.
  if (proxy == nullptr || proxy->m_pPhantomShapeActive != this) return;
  const std::uint32_t flags = proxy->m_flags;
  if ((flags & CharacterProxy::kFlagAutoRaycast) == 0 || (flags & CharacterProxy::kFlagRaycast) == 0) return;
  if (!ComesClose(event.m_collidable)) return;
  proxy->SetUseRaycastCharacter(false, nullptr, false);
  // Remembers that the switch was automatic. The removal callback undoes just such switches and
  // leaves a mode chosen by a caller alone.
  proxy->m_autoSwitchedToFull = true;
}

void CharacterPhantom::collidableRemovedCallback(const hkCollidableRemovedEvent& event) {
  CharacterProxy* proxy = m_CharacterProxy;
  if (proxy == nullptr || proxy->m_pPhantomShapeActive != this || !proxy->m_autoSwitchedToFull) return;
  if ((proxy->m_flags & CharacterProxy::kFlagAutoRaycast) == 0 || !ComesClose(event.m_collidable)) return;
  // Refused while anything else that comes close still overlaps.
  proxy->SetUseRaycastCharacter(true, RigidBodyOf(event.m_collidable), false);
  // SetUseRaycastCharacter returns nothing, so the flag itself shows whether the switch was
  // accepted. If not, the marker stays and the next removal tries again.
  if ((proxy->m_flags & CharacterProxy::kFlagRaycast) != 0) proxy->m_autoSwitchedToFull = false;
}

bool CharacterProxy::IsCollidableThePlayer(hkCollidable* collidable) {
  if (collidable == nullptr || collidable->getOwner() == nullptr) return false;
  // The property test comes first, so ordinary bodies are turned away before any entity lookup or
  // interface query.
  if (!collidable->getOwner()->hasProperty(kPropertyCharacterProxy)) return false;
  Framework::Entity* entity = GetEntity(collidable);
  return entity != nullptr &&
         Framework::_QueryInterface<Framework::BasePlayer>(entity, Framework::BasePlayer::kInterfaceId) != nullptr;
}

// ---- per frame ----

void CharacterProxy::Update(float dt) {
  if (m_pCharacterProxy == nullptr || m_pPhantomShapeActive == nullptr) return;
  const Common::WorkSplit::Scope timed(Common::WorkSplit::Part::Proxies);
  if ((m_flags & kFlagUpFromOwner) != 0 && m_pPhantomShapeActive->m_pOwner != nullptr) {
    const ZwMatrix* frame = m_pPhantomShapeActive->m_pOwner->GetMatrix();
    // A missing matrix or an up axis of zero length keeps the last direction, as normalising a
    // zero vector would give no usable one.
    if (frame != nullptr && Length(frame->up) > 0.0f) {
      m_vUp = ToKit(frame->up, 1.0f);
      m_vUp.normalize3();
    }
  }
  if ((m_flags & kFlagRaycast) != 0) {
    UpdateSimpleRaycastCharacter(dt);
  } else {
    UpdateFullManifoldCharacter(dt);
  }
}

void CharacterProxy::Integrate(float dt) {
  hkStepInfo step;
  StepInfo(dt, step);
  // The collector type has to match the flag, because setPositionAndLinearCast filters edges for
  // the edge-filtering type alone. The collected ground material is dropped here, which suits
  // callers that want just the motion.
  if ((m_flags & kFlagEdgeFiltering) != 0) {
    EdgeFilteringAllCdPointCollector cast(m_vUp), start(m_vUp);
    m_pCharacterProxy->integrateWithCollectors(step, cast, start);
  } else {
    CharacterProxyPointCollector cast(m_vUp), start(m_vUp);
    m_pCharacterProxy->integrateWithCollectors(step, cast, start);
  }
}

void CharacterProxy::UpdateFullManifoldCharacter(float dt) {
  hkVector4 down;
  down.setMul4(-1.0f, m_vUp);
  down.m_w = 0.0f;
  switch (m_collisionState) {
    case CS_ENABLED: {
      // Support is found before gravity, since UpdateGravity branches on it. The flag is raised
      // around the call so that processConstraintsCallback leaves the planes as they are.
      m_flags |= kFlagCheckingSupport;
      m_pCharacterProxy->checkSupport(down, m_siSupportingSurfaceInfo);
      m_flags &= ~kFlagCheckingSupport;
      hkVector4 v = ToKit(m_vLinearVelocity);
      if ((m_flags & kFlagGravityOff) == 0) {
        UpdateGravity(dt);
        v.setAdd4(v, m_vGravity);
      }
      v.m_w = 0.0f;
      // Integration replaces this velocity with the one achieved, which DetectIfStuck later
      // compares with the wish.
      m_pCharacterProxy->setLinearVelocity(v);
      hkStepInfo step;
      StepInfo(dt, step);
      // Takes the collectors by their base type, so both kinds share one body. Ground material
      // comes from the start collector, which holds the contacts at the starting point and not
      // those met on the way.
      auto run = [&](CharacterProxyPointCollector& cast, CharacterProxyPointCollector& start) {
        m_pCharacterProxy->integrateWithCollectors(step, cast, start);
        if (start.m_pSupportingKZMaterial != nullptr) {
          m_supportingKZMaterialType = start.m_pSupportingKZMaterial->m_materialType;
          m_supportingKZMaterialFlags = start.m_pSupportingKZMaterial->m_materialFlags;
          m_supportingStreamGuid = start.m_supportingStreamGuid;
        } else {
          m_supportingKZMaterialType = 0;
          m_supportingKZMaterialFlags = 0;
          m_supportingStreamGuid = kNoSupport;
        }
      };
      if ((m_flags & kFlagEdgeFiltering) != 0) {
        EdgeFilteringAllCdPointCollector cast(m_vUp), start(m_vUp);
        run(cast, start);
      } else {
        CharacterProxyPointCollector cast(m_vUp), start(m_vUp);
        run(cast, start);
      }
      // Checked again at the new position, so that the unsupported timer and readers outside the
      // step see the state after the move.
      m_flags |= kFlagCheckingSupport;
      m_pCharacterProxy->checkSupport(down, m_siSupportingSurfaceInfo);
      m_flags &= ~kFlagCheckingSupport;
      UpdateStuckTime(DetectIfStuck());
      UpdateNotSupportedTime();
      break;
    }
    case CS_TERRAIN_DISABLED: {
      // No gravity, support check or stuck timing in this state: the velocity is taken as it is,
      // and terrain cannot shorten the move.
      const hkVector4 v = ToKit(m_vLinearVelocity, 1.0f);
      m_pCharacterProxy->setLinearVelocity(v);
      const hkVector4 position = m_pCharacterProxy->getPosition();
      hkVector4 target;
      target.setMul4(dt, v);
      target.setAdd4(position, target);
      target.m_w = 0.0f;
      // Moved to the target, cast back to where it was: only contact and
      // touch callbacks come of it.
      hkLinearCastInput input;
      input.m_to = position;
      input.m_maxExtraPenetration = 0.01f;
      input.m_startPointTolerance = 0.11f;
      CharacterProxyPointCollector cast(m_vUp), start(m_vUp);
      m_pPhantomShapeActive->setPositionAndLinearCast(target, input, cast, &start);
      GroundMaterial();
      break;
    }
    case CS_TRIGGERS_ONLY:
    case CS_ALL_DISABLED:
      // One advance a frame: the integration step moves the character by
      // its velocity through everything but triggers and meets the
      // triggers on the way.
      m_pCharacterProxy->setLinearVelocity(ToKit(m_vLinearVelocity, 1.0f));
      // Runs before the step, so the material is that of the ground under the old position.
      GroundMaterial();
      Integrate(dt);
      break;
  }
}

void CharacterProxy::GroundMaterial() {
  // Cleared first, so each early return below means that there is no known ground.
  m_supportingKZMaterialType = 0;
  m_supportingKZMaterialFlags = 0;
  m_supportingStreamGuid = kNoSupport;
  if ((m_flags & kFlagNoGroundMaterial) != 0) return;
  hkWorldRayCastOutput output;
  GroundCheck(output);
  if (!output.hasHit()) return;
  if (KZMaterial* material = GetMaterialHitByRaycast(output)) {
    m_supportingKZMaterialType = material->m_materialType;
    m_supportingKZMaterialFlags = material->m_materialFlags;
  }
  // Set even when the surface has no material, so a caller can still tell what the character
  // stands on.
  m_supportingStreamGuid = SupportId(output.m_rootCollidable);
}

void CharacterProxy::UpdateSimpleRaycastCharacter(float dt) {
  // With collision not fully enabled the position simply advances by dt times velocity, with no
  // ray, gravity or timers.
  if (m_collisionState != CS_ENABLED) {
    const hkVector4 v = ToKit(m_vLinearVelocity, 1.0f);
    m_pCharacterProxy->setLinearVelocity(v);
    hkVector4 p;
    p.setMul4(dt, v);
    p.setAdd4(m_pCharacterProxy->getPosition(), p);
    p.m_w = 0.0f;
    m_pCharacterProxy->setPosition(p);
    return;
  }
  hkVector4 v = ToKit(m_vLinearVelocity);
  if ((m_flags & kFlagGravityOff) == 0) {
    UpdateGravity(dt);
    v.setAdd4(v, m_vGravity);
    v.m_w = 0.0f;
  }
  hkVector4 lookAhead(0, 0, 0);
  // The ray is cast where the character will be after this step: at 5 units per second and dt =
  // 0.02 that is 0.1 ahead. Right after a mode switch it goes straight down from the current place
  // instead.
  if ((m_flags & kFlagModeSwitched) == 0) lookAhead.setMul4(dt, v);
  hkWorldRayCastOutput output;
  float height = 0.0f;
  bool tooSteep = false;
  int type = 0, flags = 0;
  const bool hit = m_pPhantomShapeActive->checkSupportRay(output, height, tooSteep, type, flags, lookAhead);
  KZ_hkSurfaceInfo info;
  std::uint32_t id = kNoSupport;
  if (hit) {
    info.m_isSupported = true;
    info.m_surfaceNormal = output.m_normal;
    id = SupportId(output.m_rootCollidable);
  } else {
    info.m_isSupported = false;
    info.m_isSliding = false;
    // Taking the up direction as the normal lets the slope test below pass, so a character with
    // nothing under it moves on and falls.
    info.m_surfaceNormal = m_vUp;
  }
  info.m_surfaceNormal.m_w = 0.0f;
  info.m_surfaceVelocity.setZero4();
  // Copies what the ray found into the members. It is called early after a mode switch, when the
  // old support belongs to the other mode; otherwise it runs just when the step is accepted, so a
  // too steep slope leaves the former support in place.
  auto store = [&] {
    m_siSupportingSurfaceInfo = info;
    m_supportingKZMaterialType = type;
    m_supportingKZMaterialFlags = flags;
    m_supportingStreamGuid = id;
  };
  if ((m_flags & kFlagModeSwitched) != 0) store();
  bool stuck = true;
  // The limit is 60 degrees from up. On a steeper surface the character is not moved at all and
  // counts as stuck for this frame.
  if (info.m_surfaceNormal.dot3(m_vUp) > 0.5f) {
    m_pCharacterProxy->setLinearVelocity(v);
    hkVector4 p;
    p.setMul4(dt, v);
    p.setAdd4(m_pCharacterProxy->getPosition(), p);
    // The ground height replaces the vertical part of the move, so the character follows steps and
    // slopes without sinking or hovering.
    if (hit) p.m_y = height;
    p.m_w = 0.0f;
    m_pCharacterProxy->setPosition(p);
    store();
    stuck = false;
  }
  UpdateStuckTime(stuck);
  UpdateNotSupportedTime();
  // Setting the position directly sweeps nothing, so triggers have to be looked for separately in
  // this mode.
  if ((m_flags & kFlagRaycastTriggers) != 0) ProcessTouchTriggers(dt);
  // Cleared last, because the look-ahead and the early store above both read it.
  m_flags &= ~kFlagModeSwitched;
}

void CharacterProxy::UpdateGravity(float dt) {
  if (m_siSupportingSurfaceInfo.m_isSupported) {
    // On the ground, gravity is just the velocity of the surface, which carries the character
    // along on a moving platform.
    m_vGravity = m_siSupportingSurfaceInfo.m_surfaceVelocity;
    m_vGravity.m_w = 0.0f;
    if ((m_flags & kFlagLedgeDetectionOff) != 0) return;
    const std::uint32_t frequency = m_CheckSupportFreq != 0 ? m_CheckSupportFreq : 1;
    // Checked on each frame while over a ledge, otherwise on each frequency-th frame to save rays.
    // A frequency of 0 is treated as 1 above, since a remainder by 0 is undefined.
    if ((m_flags & kFlagOverLedge) != 0 || PXD::MainLoop::Render::GetFrameCount() % frequency == 0) {
      if (LedgeCheck()) {
        m_flags |= kFlagOverLedge;
        // Over a ledge a weak pull is replaced by a downward speed of 4 times the vertical scale,
        // so the character drops off instead of resting on the rim. A speed of 4 or more is kept.
        if (m_vGravity.length3() < kMinGravitySpeed) {
          m_vGravity.setMul4(-kMinGravitySpeed * m_vProxyScale.y, m_vUp);
          m_vGravity.m_w = 0.0f;
        }
      } else {
        m_flags &= ~kFlagOverLedge;
      }
    }
    return;
  }
  // Continues the fall from the speed really reached, but from at least 1 downward, so standing
  // still or rising counts as -1. With dt = 0.02 and scale 1, a speed of -3 along up becomes
  // -3.196 and a start from rest gives -1.196.
  const float d = std::min(m_pCharacterProxy->getLinearVelocity().dot3(m_vUp), -1.0f);
  hkVector4 fall(-9.8f * dt * m_vUp.m_x * m_vProxyScale.x, -9.8f * dt * m_vUp.m_y * m_vProxyScale.y,
                 -9.8f * dt * m_vUp.m_z * m_vProxyScale.z);
  hkVector4 along;
  along.setMul4(d, m_vUp);
  m_vGravity.setAdd4(fall, along);
  m_vGravity.m_w = 0.0f;
  // Caps the fall at 98 times the vertical scale, straight against up.
  if (m_vGravity.length3() > 98.0f * m_vProxyScale.y) {
    m_vGravity.setMul4(-98.0f * m_vProxyScale.y, m_vUp);
    m_vGravity.m_w = 0.0f;
  }
}

bool CharacterProxy::LedgeCheck() {
  // Contact on level ground has a normal close to up and needs no ray. A tilted normal, as on the
  // rim of a step, is what makes the ray worth casting.
  if (m_siSupportingSurfaceInfo.m_surfaceNormal.dot3(m_vUp) >= m_cosLedgeAngle) return false;
  hkWorldRayCastOutput output;
  GroundCheck(output);
  return !output.hasHit();
}

void CharacterProxy::GroundCheck(hkWorldRayCastOutput& output) const {
  // Reset before the early return, so that without a world the result reads as no hit.
  output.reset();
  hkWorld* world = World();
  if (world == nullptr || m_pCharacterProxy == nullptr) return;
  hkWorldRayCastInput ray;
  ray.m_from = m_pCharacterProxy->getPosition();
  // Starts slightly above the position, so the ray does not begin in the floor. With a distance of
  // 0.15 it ends 0.1 below the position when up is the y axis.
  ray.m_from.m_y += 0.05f;
  ray.m_to.setMul4(-m_characterCheckSupportDist, m_vUp);
  ray.m_to.setAdd4(ray.m_from, ray.m_to);
  ray.m_from.m_w = ray.m_to.m_w = 0.0f;
  ray.m_filterInfo = m_pPhantomShapeActive->getCollidable()->getCollisionFilterInfo();
  world->castRay(ray, output);
}

// Has to run after integration, when the kit's velocity is the motion achieved. A character that
// does not want to move is not stuck, however little it moves.
bool CharacterProxy::DetectIfStuck() const {
  const hkVector4 wish = ToKit(m_vLinearVelocity);
  if (wish.dot3(wish) <= kEpsilon) return false;
  hkVector4 desired = wish;
  // Gravity was part of the velocity handed to the kit, so it has to be part of the comparison as
  // well.
  if ((m_flags & kFlagGravityOff) == 0) desired.setAdd4(desired, m_vGravity);
  hkVector4 actual = m_pCharacterProxy->getLinearVelocity();
  actual.m_w = desired.m_w = 0.0f;
  const float desiredLength = desired.length3();
  const float actualLength = actual.length3();
  // The two length tests also guard the divisions below. A wish cancelled out by gravity counts as
  // not stuck, while a wish with no motion at all counts as stuck.
  if (desiredLength <= 0.0f) return false;
  if (actualLength <= 0.0f) return true;
  if (desired.dot3(actual) / (desiredLength * actualLength) < m_cosStuckAngle) return true;
  // Moving the right way but at under 1 percent of the desired speed is still stuck: 0.04 out of 5
  // is 0.008.
  return actualLength / desiredLength < 0.01f;
}

// Keeps the time of the first stuck frame through an unbroken run; a single free frame clears it
// and starts the count anew.
void CharacterProxy::UpdateStuckTime(bool stuck) {
  if (!stuck) {
    m_stuckStartTime = 0;
  } else if (m_stuckStartTime == 0) {
    // 0 means "not stuck", so a start at time 0 is counted from 1 ms.
    m_stuckStartTime = std::max<std::uint32_t>(Time::g_simTimeElapsedMSec, 1);
  }
}

void CharacterProxy::UpdateNotSupportedTime() {
  if (m_siSupportingSurfaceInfo.m_isSupported) {
    m_notSupportedStartTime = 0;
  } else if (m_notSupportedStartTime == 0) {
    m_notSupportedStartTime = std::max<std::uint32_t>(Time::g_simTimeElapsedMSec, 1);
  }
}

bool CharacterProxy::IsStuck(unsigned int milliseconds) const {
  if (m_stuckStartTime == 0) return false;
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  // The times are unsigned, so a clock that stands before the start would wrap to a huge span; it
  // gives 0 instead. With 0 milliseconds asked for, being stuck at all is enough.
  return (now > m_stuckStartTime ? now - m_stuckStartTime : 0u) >= milliseconds;
}

bool CharacterProxy::IsNotSupported(float seconds) const {
  if (m_notSupportedStartTime == 0) return false;
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  // Takes seconds and compares strictly, unlike IsStuck: after 300 ms without support a limit of
  // 0.25 is exceeded.
  return (now > m_notSupportedStartTime ? now - m_notSupportedStartTime : 0u) * 0.001f > seconds;
}

bool CharacterProxy::IsFalling() const {
  return m_pCharacterProxy != nullptr && m_pCharacterProxy->getLinearVelocity().dot3(m_vUp) < 0.0f;
}

void CharacterProxy::SetPosition(const ZwV3d& position) {
  if (m_pCharacterProxy != nullptr) m_pCharacterProxy->setPosition(ToKit(position, 1.0f));
}

void CharacterProxy::GetAABBMinsMaxs(ZwV3d& mins, ZwV3d& maxs) {
  // Both corners are zero when there is no phantom.
  hkVector4 lo(0, 0, 0), hi(0, 0, 0);
  if (m_pPhantomShapeActive != nullptr) PhantomBox(m_pPhantomShapeActive, 0.0f, lo, hi);
  mins = ToZw(lo);
  maxs = ToZw(hi);
}

void CharacterProxy::GetCentroid(ZwV3d& out) {
  ZwV3d lo, hi;
  GetAABBMinsMaxs(lo, hi);
  out = ZwV3d{0.5f * (lo.x + hi.x), 0.5f * (lo.y + hi.y), 0.5f * (lo.z + hi.z)};
}

// Gives the box around its own centre: y from 0 to 1.8 becomes -0.9 to 0.9.
void CharacterProxy::GetAABBMinsMaxsRelative(ZwV3d& mins, ZwV3d& maxs) {
  ZwV3d c;
  GetCentroid(c);
  GetAABBMinsMaxs(mins, maxs);
  mins = ZwV3d{mins.x - c.x, mins.y - c.y, mins.z - c.z};
  maxs = ZwV3d{maxs.x - c.x, maxs.y - c.y, maxs.z - c.z};
}

void CharacterProxy::ProcessTouchTriggers(float) {
  hkWorld* world = World();
  if (world == nullptr || m_pCharacterProxy == nullptr) return;
  // The probes here are collidables of their own on the stack: nothing is allocated per query.
  const hkSphereShape sphere(0.18f);
  // The probe is built from the addresses of the sphere, the motion state and the filter, so all
  // three have to live until the query is done.
  hkMotionState at;
  at.getTransform() = hkTransform::getIdentity();
  hkVector4 centre = m_pCharacterProxy->getPosition();
  // The sphere sits around body height, from 0.32 to 0.68 above the position, clear of the floor.
  centre.m_y += 0.5f;
  centre.m_w = 0.0f;
  at.getTransform().setTranslation(centre);
  DetailedFilterInfo filter(8u, 0x80000000u, nullptr, 0);
  const hkCollidable probe(&sphere, &at, AsFilterInfo(&filter));
  hkAllCdBodyPairCollector pairs;
  world->getPenetrations(&probe, *world->getCollisionInput(), pairs);
  Framework::Entity* character = m_pPhantomShapeActive->m_pOwner;
  for (int i = 0; i < pairs.getNumHits(); ++i) {
    const hkCollidable* other = pairs.getHit(i).m_rootCollidableB;
    Framework::Entity* entity = GetEntity(other);
    if (entity == nullptr) continue;
    // The overlap query gives pairs and no contact points, so one is made up from the character's
    // position and the world's up direction, with invalid keys. A receiver cannot read a real
    // place of contact from it.
    hkRootCdPoint point{};
    point.m_contact.m_position = m_pCharacterProxy->getPosition();
    point.m_contact.m_separatingNormal = hkWorldUp;
    point.m_rootCollidableA = m_pPhantomShapeActive->getCollidable();
    point.m_rootCollidableB = other;
    point.m_shapeKeyA = point.m_shapeKeyB = HK_INVALID_SHAPE_KEY;
    // Called once for each overlapping pair that has an entity. The second argument tells
    // phantoms, 2, from other owners, 1.
    entity->Touch(character, dynamic_cast<const hkPhantom*>(other->getOwner()) != nullptr ? 2 : 1, point);
  }
}

// ---- moves tested without moving ----

bool CharacterProxy::ProxyCast(const ZwV3d& from, const ZwV3d& to) const {
  return ProxyCast(from, to, 0x00042322u, nullptr, 0);
}

bool CharacterProxy::ProxyCast(const ZwV3d& from, const ZwV3d& to, unsigned int layerMask, unsigned int* excludes,
                               unsigned int count) const {
  hkWorld* world = World();
  // With no world or no phantom nothing can block the way, so the answer is clear.
  if (world == nullptr || m_pPhantomShapeActive == nullptr) return true;
  const hkCollidable* own = m_pPhantomShapeActive->getCollidable();
  const unsigned int word = own->getCollisionFilterInfo();
  const unsigned int id = CollisionFilter::GetEntityId(word);
  // The entity id and material mask come from the character's own filter word, so the probe is
  // filtered as the character; just the layers and exclusions are the caller's.
  DetailedFilterInfo filter(0u, id, layerMask, CollisionFilter::GetMaterialMask(word), excludes, count);
  hkMotionState at;
  at.getTransform() = hkTransform::getIdentity();
  // Start and end are both raised by 0.3, which keeps the direction of the move while the capsule
  // clears the floor and low obstacles.
  at.getTransform().setTranslation(hkVector4(from.x, from.y + 0.3f, from.z));
  const hkCollidable probe(own->getShape(), &at, AsFilterInfo(&filter));
  hkLinearCastInput input;
  input.m_to.set(to.x, to.y + 0.3f, to.z);
  input.m_maxExtraPenetration = kEpsilon;
  input.m_startPointTolerance = kEpsilon;
  FlagCdPointCollector cast, start;
  world->linearCast(&probe, input, cast, &start);
  // An overlap at the start blocks the way just as a hit along it does.
  return cast.m_hasHit == 0 && start.m_hasHit == 0;
}

bool CharacterProxy::GetProxyPosition(ZwV3d& out) const {
  if (m_pCharacterProxy == nullptr) return false;
  out = ToZw(m_pCharacterProxy->getPosition());
  return true;
}

// Tests a straight move of the active shape, not a route around obstacles. Without a kit proxy the
// answer is false.
bool CharacterProxy::CanReach(const ZwV3d& target) const {
  if (m_pCharacterProxy == nullptr) return false;
  return ProxyCast(ToZw(m_pCharacterProxy->getPosition()), target);
}

bool CharacterProxy::CanReach(const ZwV3d& target, unsigned int layerMask) const {
  if (m_pCharacterProxy == nullptr) return false;
  return ProxyCast(ToZw(m_pCharacterProxy->getPosition()), target, layerMask, nullptr, 0);
}

CharacterProxy::TryMoveResult CharacterProxy::TryMove(ZwV3d* target, ZwV3d* reached, float cosAngle) {
  if (m_pCharacterProxy == nullptr || target == nullptr) return TRYMOVE_RESULT_STUCK;
  // A negative value asks for the default angle limit, so a limit beyond 90 degrees cannot be
  // passed in.
  if (cosAngle < 0.0f) cosAngle = m_cosStuckAngle;
  const hkVector4 p = m_pCharacterProxy->getPosition();
  // The trial below is a real integration step that moves the kit proxy, so everything it changes
  // there is saved and put back at the end.
  const ZwV3d savedLinear = m_vLinearVelocity;
  const hkVector4 savedVelocity = m_pCharacterProxy->getLinearVelocity();
  const hkVector4 savedDisplacement = m_pCharacterProxy->m_oldDisplacement;
  hkVector4 wanted(target->x - p.m_x, target->y - p.m_y, target->z - p.m_z, 1.0f);
  m_pCharacterProxy->setLinearVelocity(wanted);
  // With a step of one second, velocity and displacement have the same numbers, so the wanted
  // offset can be passed as a velocity. Gravity is left out.
  Integrate(1.0f);
  // Over a step of one second the kit's velocity is the displacement made.
  hkVector4 moved = m_pCharacterProxy->getLinearVelocity();
  moved.m_w = 0.0f;
  wanted.m_w = 0.0f;
  TryMoveResult result = TRYMOVE_RESULT_PARTIALLY_BLOCKED;
  // Also covers a target equal to the current position: nothing wanted and nothing moved is a
  // success and does not reach the ratios below.
  if (std::fabs(moved.m_x - wanted.m_x) <= kEpsilon && std::fabs(moved.m_y - wanted.m_y) <= kEpsilon &&
      std::fabs(moved.m_z - wanted.m_z) <= kEpsilon) {
    result = TRYMOVE_RESULT_SUCCESS;
  } else {
    const float wantedLength = wanted.length3();
    const float movedLength = moved.length3();
    // Same measures as in DetectIfStuck. For a wanted move of (2, 0, 0), reaching (1, 0, 0) is
    // partially blocked, while (0.01, 0, 0) is a ratio of 0.005 and therefore stuck.
    if (wantedLength <= 0.0f || movedLength <= 0.0f ||
        moved.dot3(wanted) / (movedLength * wantedLength) < cosAngle || movedLength / wantedLength < 0.01f)
      result = TRYMOVE_RESULT_STUCK;
  }
  m_pCharacterProxy->setPosition(p);
  m_vLinearVelocity = savedLinear;
  m_pCharacterProxy->setLinearVelocity(savedVelocity);
  m_pCharacterProxy->m_oldDisplacement = savedDisplacement;
  // Computed from the saved position, as the proxy is already back there, and written for each
  // result, stuck included.
  if (reached != nullptr) *reached = ZwV3d{p.m_x + moved.m_x, p.m_y + moved.m_y, p.m_z + moved.m_z};
  return result;
}

}  // namespace TULM::Havok
