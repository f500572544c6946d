/*
 * Answers ray, penetration, closest-point and linear-cast queries against an entity's bone-driven
 * bodies, working out where they are only when a query arrives. Rays go through BeginRay, which
 * may mask children off, then UpdateShapePositions, then the base class cast over the keys left
 * enabled, and EndRay lifts the mask. The other queries place the children from the agent
 * functions that RegisterAgent installs. The masks are shared by these const queries, so one must
 * finish before the next begins on the same collection.
 */
#include "physics/binding_lazy_update_shape_collection.h"

#include "framework/core/memory/global_heap_allocator.h"
#include "physics/conversions.h"
#include "physics/havok_resource.h"
#include "physics/physics_system.h"
#include "physkit/dispatcher.h"
#include "physkit/world.h"

namespace TULM::Havok {

BindingLazyUpdateShapeCollection::BindingLazyUpdateShapeCollection(TULM::Framework::Entity* entity,
                                                                   const hkShape* cullingShape)
    : hkShapeCollection(HK_SHAPE_USER0),
      m_cullingShape(nullptr),
      m_childInfo(new ManagedArray<CollidableInfo>(Allocator::GlobalHeapAllocator::GetSingleton_Safe(),
                                                   KZ::TagValuePair(KZ::kTagAlignment, 16))),
      m_entity(entity) {
  m_position.setZero4();
  SetCullingShape(cullingShape);
}

BindingLazyUpdateShapeCollection::~BindingLazyUpdateShapeCollection() {
  SetCullingShape(nullptr);
  delete m_childInfo;
}

// The new reference is taken before the old one is dropped, so passing the shape already held
// cannot free it on the way. Null just releases, as the destructor does.
void BindingLazyUpdateShapeCollection::SetCullingShape(const hkShape* shape) {
  if (shape != nullptr) shape->addReference();
  if (m_cullingShape != nullptr) m_cullingShape->removeReference();
  m_cullingShape = shape;
}

void BindingLazyUpdateShapeCollection::Detach() {
  m_entity = nullptr;
  m_raycastCullingFunc = nullptr;
  m_raycastCullingContext = nullptr;
}

void BindingLazyUpdateShapeCollection::AttachFromRigidBodyResource(const hkRigidBody* body,
                                                                   const HavokResourceHeader* header,
                                                                   CollisionLayer layer, int bodyIndex) {
  CollidableInfo& child = m_childInfo->Add();
  hkTransform identity;
  identity.setIdentity();
  auto* shape = new hkTransformShape(body->getCollidable()->getShape(), identity);
  child.SetupTransformShapeFromResource(shape, body, header, m_entity, layer, 0xFFFFFFFFu);
  shape->removeReference();  // the record holds it
  const KZPhysicsSystem* system = header->GetPhysicsSystem();
  if (bodyIndex >= 0 && static_cast<std::size_t>(bodyIndex) < system->m_boneBindings.size())
    shape->setUserData(system->m_boneBindings[static_cast<std::size_t>(bodyIndex)]);
  // UpdateShapePositions also marks slots that hold no child yet as current, so without this a
  // child added later would be skipped and keep its identity transform.
  m_isDirty = 1;
}

// With a disabled mask of 0b0110, key 1 moves on to 3, which is invalid if there are only three
// children. Keys from 32 up have no bit and are not skipped; the range test also prevents a shift
// by 32 or more.
hkShapeKey BindingLazyUpdateShapeCollection::getValidKey(hkShapeKey key) const {
  while (key < kMaxMaskedChildren && ((m_disabledChildrenMask >> key) & 1u) != 0) ++key;
  return key < m_childInfo->Size() ? key : HK_INVALID_SHAPE_KEY;
}

void BindingLazyUpdateShapeCollection::UpdateShapePositions() const {
  if (m_entity == nullptr) return;
  if (m_isDirty) m_updatedChildrenMask = 0;
  // This is taken before the current bits are extended, or the children about to be placed would
  // be skipped. Say a ray keeps children 0 and 1 after a move: skip is 0xFFFFFFFC, both are placed
  // and the updated mask becomes 0b11. A second ray keeping 1 and 2 gives 0xFFFFFFFB, so of the
  // masked children only 2 is placed.
  const std::uint32_t skip = m_disabledChildrenMask | m_updatedChildrenMask;
  m_updatedChildrenMask |= ~m_disabledChildrenMask;
  if (!m_isDirty && skip == 0xFFFFFFFFu) return;
  m_isDirty = 0;
  ZwMatrix frame;
  m_entity->GetWorldToBoneMatrix(TULM::Framework::BoneInfo{TULM::Framework::BoneInfo::kRoot}, frame);
  for (std::uint32_t i = 0; i < m_childInfo->Size(); ++i) {
    if (i < kMaxMaskedChildren && ((skip >> i) & 1u) != 0) continue;
    CollidableInfo& child = (*m_childInfo)[i];
    ZwMatrix local, world;
    m_entity->GetRootToBoneMatrix(child.m_boundBone, local);
    ZwMatrixMultiply(&world, &local, &frame);
    hkTransform bone;
    ZwMatrix_hkRotation_Copy33_Normalize(world, bone.getRotation());
    bone.setTranslation(hkVector4(world.pos.x, world.pos.y, world.pos.z, 1.0f));
    hkTransform t;
    t.setMul(bone, child.m_offsetTransform);
    hkVector4 relative;
    // Moves the child into the collection's space: at x = 10 with m_position.x = 8 it sits at 2.
    // Only the translation shifts; the rotation stays in world axes.
    relative.setSub4(t.getTranslation(), m_position);
    t.setTranslation(relative);
    // Going through a normalized quaternion yields a pure rotation, without rounding drift left by
    // the matrix products.
    hkQuaternion q;
    q.set(t.getRotation());
    q.normalize();
    t.setRotation(q);
    child.GetTransformShape()->setTransform(t);
  }
}

hkUint32 BindingLazyUpdateShapeCollection::getCollisionFilterInfo(hkShapeKey key) const {
  if (key >= m_childInfo->Size()) return 0;
  return AsFilterInfo(&(*m_childInfo)[key]);
}

const hkShape* BindingLazyUpdateShapeCollection::getChildShape(hkShapeKey key) const {
  if (key >= m_childInfo->Size()) return nullptr;
  return (*m_childInfo)[key].GetTransformShape();
}

// Without a culling shape the box shrinks to a point at the given translation, and the tolerance
// is not used.
void BindingLazyUpdateShapeCollection::getAabb(const hkTransform& localToWorld, hkReal tolerance,
                                               hkAabb& out) const {
  if (m_cullingShape != nullptr) {
    m_cullingShape->getAabb(localToWorld, tolerance, out);
    return;
  }
  out.m_min = localToWorld.getTranslation();
  out.m_max = localToWorld.getTranslation();
}

bool BindingLazyUpdateShapeCollection::BeginRay(const hkShapeRayCastInput& input, float maxFraction) const {
  m_disabledChildrenMask = 0;
  if (m_entity == nullptr) return false;
  if (m_raycastCullingFunc == nullptr) return true;
  // The culling function expects world space while the ray is relative to m_position, so the
  // offset is added back on a copy. The cast itself still uses the original ray.
  hkShapeRayCastInput world = input;
  world.m_from.setAdd4(input.m_from, m_position);
  world.m_to.setAdd4(input.m_to, m_position);
  const std::uint32_t mask = m_raycastCullingFunc(m_entity, world, maxFraction, m_raycastCullingContext);
  // Set bits in mask mean keep: 0b101 gives a disabled mask of 0xFFFFFFFA, leaving children 0 and
  // 2 of the first 32. A mask of 0 ends the query before placement.
  m_disabledChildrenMask = ~mask;
  return mask != 0;
}

bool BindingLazyUpdateShapeCollection::castRay(const hkShapeRayCastInput& input,
                                               hkShapeRayCastOutput& output) const {
  bool hit = false;
  if (BeginRay(input, output.m_hitFraction)) {
    UpdateShapePositions();
    hit = hkShapeCollection::castRay(input, output);
  }
  // Runs even when BeginRay refuses, because a mask of 0 has just disabled the first 32 children,
  // and those bits would otherwise hide them from the next query that is not a ray.
  EndRay();
  return hit;
}

void BindingLazyUpdateShapeCollection::castRayWithCollector(const hkShapeRayCastInput& input,
                                                            const hkCdBody& body,
                                                            hkRayHitCollector& collector) const {
  if (BeginRay(input, collector.m_earlyOutHitFraction)) {
    UpdateShapePositions();
    hkShapeCollection::castRayWithCollector(input, body, collector);
  }
  EndRay();
}

namespace {

// The collection's children are placed before the kit's collection agent
// visits them; the collection is body a (or b for the symmetric forms).
// False for a detached collection, which meets nothing.
bool Place(const hkCdBody& body) {
  // The cast relies on the registration below: these functions are entered with HK_SHAPE_USER0 on
  // this side, the type the constructor gives the collection.
  const auto* collection = static_cast<const BindingLazyUpdateShapeCollection*>(body.getShape());
  if (collection->m_entity == nullptr) return false;
  collection->UpdateShapePositions();
  return true;
}

void GetPenetrations(const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                     hkCdBodyPairCollector& collector) {
  if (Place(a)) hkShapeCollectionAgent::staticGetPenetrations(a, b, input, collector);
}
void GetClosestPoints(const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                      hkCdPointCollector& collector) {
  if (Place(a)) hkShapeCollectionAgent::staticGetClosestPoints(a, b, input, collector);
}
void LinearCast(const hkCdBody& a, const hkCdBody& b, const hkLinearCastCollisionInput& input,
                hkCdPointCollector& castCollector, hkCdPointCollector* startCollector) {
  if (Place(a)) hkShapeCollectionAgent::staticLinearCast(a, b, input, castCollector, startCollector);
}
void SymmetricGetPenetrations(const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                              hkCdBodyPairCollector& collector) {
  if (Place(b)) hkSymmetricShapeCollectionAgent::staticGetPenetrations(a, b, input, collector);
}
void SymmetricGetClosestPoints(const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                               hkCdPointCollector& collector) {
  if (Place(b)) hkSymmetricShapeCollectionAgent::staticGetClosestPoints(a, b, input, collector);
}
void SymmetricLinearCast(const hkCdBody& a, const hkCdBody& b, const hkLinearCastCollisionInput& input,
                         hkCdPointCollector& castCollector, hkCdPointCollector* startCollector) {
  if (Place(b)) hkSymmetricShapeCollectionAgent::staticLinearCast(a, b, input, castCollector, startCollector);
}

}  // namespace

void HavokBinding::RegisterAgent(hkCollisionDispatcher* dispatcher) {
  dispatcher->registerAlternateShapeType(HK_SHAPE_USER0, HK_SHAPE_COLLECTION);
  // No agent is created: the collection never makes simulation contacts.
  hkCollisionDispatcher::AgentFuncs first;
  first.m_getPenetrationsFunc = &GetPenetrations;
  first.m_getClosestPointsFunc = &GetClosestPoints;
  first.m_linearCastFunc = &LinearCast;
  dispatcher->registerCollisionAgent(first, HK_SHAPE_USER0, HK_SHAPE_ALL);
  // The collection can also arrive as the second body, so the reversed type pair gets its own
  // entry, with functions that place b instead of a.
  hkCollisionDispatcher::AgentFuncs second;
  second.m_getPenetrationsFunc = &SymmetricGetPenetrations;
  second.m_getClosestPointsFunc = &SymmetricGetClosestPoints;
  second.m_linearCastFunc = &SymmetricLinearCast;
  dispatcher->registerCollisionAgent(second, HK_SHAPE_ALL, HK_SHAPE_USER0);
}

}  // namespace TULM::Havok
