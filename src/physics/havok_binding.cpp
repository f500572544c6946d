/*
 * Ties the bodies of a physics resource to an entity, so that collision follows its bones. The
 * create functions pick a form and layer, then pass every body of the system to
 * AttachFromRigidBodyResource, which stores a keyframed copy, a phantom, a child of one shared
 * lazy phantom, or the culling shape. Init puts the results in the world, Update moves them each
 * frame, and the destructor takes them out before releasing them. Index-based queries share one
 * numbering: the binding's own records first, then the children of the lazy collection.
 */
#include "physics/havok_binding.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "framework/core/animated_entity.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/modules/metamodel/collision_part.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "physics/binding_lazy_update_shape_collection.h"
#include "physics/havok_manager.h"
#include "physics/havok_resource.h"
#include "physics/physics_system.h"
#include "physics/world_object_properties.h"

namespace TULM::Havok {

namespace {

constexpr float kFloatEpsilon = 1.1920929e-07f;
// The kit's default convex radius of a box.
constexpr float kBoxConvexRadius = 0.05f;
// Objects of a binding accept every material on the other side.
constexpr unsigned int kAnyMaterial = 0xFFFFFFFFu;

hkWorld* World() {
  HavokManager* manager = HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

// The mask is 0, meaning no layers, while there is no manager or filter. The & 0x1F keeps the
// table index within 0 to 31 whatever the layer value is.
unsigned int LayerMaskOf(CollisionLayer layer) {
  const HavokManager* manager = HavokManager::GetSingletonPtr();
  if (manager == nullptr || manager->mp_CollisionFilter == nullptr) return 0;
  return manager->mp_CollisionFilter->m_collisionLookupTable[static_cast<unsigned int>(layer) & 0x1Fu];
}

void Unbind(hkWorldObject& object) {
  object.removeProperty(kPropertyBinding);
  object.removeProperty(kPropertyEntity);
}

TULM::Framework::Animated* AsAnimated(TULM::Framework::Entity* entity) {
  void* out = nullptr;
  if (entity == nullptr || !entity->QueryInterface(TULM::Framework::Animated::kClassId, out)) return nullptr;
  return static_cast<TULM::Framework::Animated*>(out);
}

}  // namespace

// Bone slots are filled from the front, and the first value of 0 or less ends the list. bones[6]
// is set to -1 so that six used bones are still followed by an end mark. The last definition of an
// array must pass isLast, since AABBListRaycastCullingFunc has no other way to find the end.
void HavokBinding::DynamicCullingVolumeDef::Init(unsigned int mask, bool isLast, float r, std::int8_t b0,
                                                 std::int8_t b1, std::int8_t b2, std::int8_t b3,
                                                 std::int8_t b4, std::int8_t b5) {
  subshapesMask = mask;
  bones[0] = b0;
  bones[1] = b1;
  bones[2] = b2;
  bones[3] = b3;
  bones[4] = b4;
  bones[5] = b5;
  bones[6] = -1;
  isLastDef = isLast ? 1 : 0;
  radius = r;
}

HavokBinding::HavokBinding(TULM::Framework::Entity* entity) : m_entity(entity) {
  m_worldObjectBindings = new ManagedArray<CollidableInfo>(
      Allocator::GlobalHeapAllocator::GetSingleton_Safe(), KZ::TagValuePair(KZ::kTagAlignment, 16));
}

HavokBinding* HavokBinding::CreateFromAttributePacket(TULM::Framework::Entity* entity,
                                                      const PXD::CAttributePacket& packet) {
  return CreateFromResourceHeader(entity, HavokResource::GetFirstHavokOrdinaryResource(packet));
}

HavokBinding* HavokBinding::CreateFromResourceHeader(TULM::Framework::Entity* entity,
                                                     const HavokResourceHeader* header) {
  if (header == nullptr) return nullptr;
  TULM::Framework::Animated* animated = AsAnimated(entity);
  if (animated == nullptr) return nullptr;
  // Starting from CREATE_NOTHING means an entity that leaves the outputs untouched gets no
  // binding.
  std::int32_t type = TULM::Framework::CREATE_NOTHING, layer = LAYER_ALL;
  animated->GetCollisionPartCInfo(type, layer);
  if (type != TULM::Framework::CREATE_BINDING_RIGIDBODY && type != TULM::Framework::CREATE_LAZYSHAPE &&
      type != TULM::Framework::CREATE_PHANTOM)
    return nullptr;
  TULM::Framework::CollisionPartCInfo cinfo;
  cinfo.m_creationType = static_cast<TULM::Framework::CreationType>(type);
  cinfo.m_layer = static_cast<CollisionLayer>(layer);
  return CreateFromResourceHeader(entity, header, cinfo);
}

// Returns null rather than an empty binding. A system that holds only culling volumes therefore
// yields none, because the culling shape is not counted by GetNumBindings.
HavokBinding* HavokBinding::CreateFromResourceHeader(TULM::Framework::Entity* entity,
                                                     const HavokResourceHeader* header,
                                                     const TULM::Framework::CollisionPartCInfo& cinfo) {
  const KZPhysicsSystem* system = header != nullptr ? header->GetPhysicsSystem() : nullptr;
  if (entity == nullptr || system == nullptr) return nullptr;
  auto* binding = new HavokBinding(entity);
  // One filter serves all the bodies: the chosen layer, the entity's UID, and that layer's mask
  // from the collision filter.
  const DetailedFilterInfo filter(static_cast<unsigned int>(cinfo.m_layer), entity->GetUID(),
                                  LayerMaskOf(cinfo.m_layer), kAnyMaterial, nullptr, 0);
  for (int i = 0; i < system->GetNumRigidBodies(); ++i)
    binding->AttachFromRigidBodyResource(system->GetRigidBody(i), header, cinfo.m_creationType, filter);
  if (binding->GetNumBindings() == 0) {
    delete binding;
    return nullptr;
  }
  return binding;
}

void HavokBinding::AttachFromRigidBodyResource(const hkRigidBody* body, const HavokResourceHeader* header,
                                               int creationType, const DetailedFilterInfo& filter) {
  // Bit 0 of this property marks a body whose shape only bounds the others for culling. It becomes
  // no collision object, whatever the creation type, and if several bodies are marked the last one
  // is kept.
  if ((body->getProperty(kPropertyCullingVolume).getInt() & 1u) != 0) {
    TULM::Framework::BoneInfo bone;
    // The bone starts as the root, so it has a defined value even if the hash lookup writes
    // nothing.
    bone.m_word = TULM::Framework::BoneInfo::kRoot;
    m_entity->GetBoneInfoByHash(static_cast<std::uint32_t>(body->getProperty(kPropertyBoneNameHash).getInt()),
                                bone);
    SetCullingShape(body->getCollidable()->getShape(), bone);
    return;
  }
  switch (creationType) {
    case TULM::Framework::CREATE_LAZYSHAPE:
      AttachAsLazyShape(body, header, filter);
      return;
    case TULM::Framework::CREATE_PHANTOM:
      AttachAsPhantom(body, header, filter);
      return;
    case TULM::Framework::CREATE_BINDING_RIGIDBODY:
      AttachAsRigidBody(body, header, filter);
      return;
    default:
      return;
  }
}

void HavokBinding::AttachAsRigidBody(const hkRigidBody* body, const HavokResourceHeader* header,
                                     const DetailedFilterInfo& filter) {
  hkRigidBodyCinfo info;
  body->getCinfo(info);
  // Keyframed motion lets the entity drive the copy, and contacts and gravity do not push it. The
  // change is made in the construction info, so the resource's own body is left as it was.
  info.m_motionType = hkMotion::MOTION_KEYFRAMED;
  hkRigidBody* copy = new hkRigidBody(info);
  CollidableInfo& record = m_worldObjectBindings->Add();
  record.SetupRigidBodyFromResource(copy, body, header, m_entity, LAYER_WORLD, kAnyMaterial);
  // Assigned after the setup call, which is passed LAYER_WORLD, so the record ends up with the
  // layer, UID and mask chosen for this binding.
  record.m_detailedFilterInfo = filter;
  copy->editProperty(kPropertyBinding, hkPropertyValue(static_cast<void*>(this)));
  copy->removeReference();  // the record holds it
}

void HavokBinding::AttachAsPhantom(const hkRigidBody* body, const HavokResourceHeader* header,
                                   const DetailedFilterInfo& filter) {
  // The identity transform and the filter word 0 are only starting values. AddToWorld updates the
  // record from the entity before the phantom enters the world.
  hkTransform identity;
  identity.setIdentity();
  auto* phantom = new hkSimpleShapePhantom(body->getCollidable()->getShape(), identity, 0);
  CollidableInfo& record = m_worldObjectBindings->Add();
  record.SetupShapePhantomFromResource(phantom, body, header, m_entity, LAYER_WORLD, kAnyMaterial);
  record.m_detailedFilterInfo = filter;
  phantom->editProperty(kPropertyBinding, hkPropertyValue(static_cast<void*>(this)));
  phantom->removeReference();  // the record holds it
}

// Runs once per binding, on the first lazy body. The reference from `new` is kept in
// m_lazyShapePhantom and released by the destructor, unlike the other objects, which are handed
// over to a record. m_cullingShape may still be null here if its body comes later in the system;
// AddToWorld passes it on again.
void HavokBinding::CreateLazyShapePhantom(const DetailedFilterInfo& filter) {
  auto* collection = new BindingLazyUpdateShapeCollection(m_entity, m_cullingShape);
  m_phantomFilter = filter;
  hkTransform identity;
  identity.setIdentity();
  m_lazyShapePhantom = new hkSimpleShapePhantom(collection, identity, CalcFilterInfo(m_phantomFilter));
  collection->removeReference();  // the phantom holds it
  SetEntity(*m_lazyShapePhantom, m_entity);
  m_lazyShapePhantom->editProperty(kPropertyBinding, hkPropertyValue(static_cast<void*>(this)));
}

void HavokBinding::AttachAsLazyShape(const hkRigidBody* body, const HavokResourceHeader* header,
                                     const DetailedFilterInfo& filter) {
  if (m_lazyShapePhantom == nullptr) CreateLazyShapePhantom(filter);
  const KZPhysicsSystem* system = header->GetPhysicsSystem();
  // Finds the body's position in the system by pointer, so the third body gives 2. Culling volumes
  // count towards it, so it can differ from the child's number in the collection.
  int index = 0;
  while (index < system->GetNumRigidBodies() && system->GetRigidBody(index) != body) ++index;
  GetLazyShapeCollection()->AttachFromRigidBodyResource(
      body, header, static_cast<CollisionLayer>(CollisionFilter::GetLayer(filter.m_simpleFilterInfo)), index);
}

// Null when no lazy body was attached. The downcast holds because CreateLazyShapePhantom is where
// the phantom is made, with this collection as its shape.
BindingLazyUpdateShapeCollection* HavokBinding::GetLazyShapeCollection() const {
  if (m_lazyShapePhantom == nullptr) return nullptr;
  return static_cast<BindingLazyUpdateShapeCollection*>(
      const_cast<hkShape*>(m_lazyShapePhantom->getCollidable()->getShape()));
}

HavokBinding::~HavokBinding() {
  RemoveFromWorld();
  // A world in the middle of its step keeps what leaves it until the step
  // ends: those objects no longer name this binding or its entity, and the
  // collection no longer reads the entity's bones.
  for (std::uint32_t i = 0; i < m_worldObjectBindings->Size(); ++i) {
    if (hkWorldObject* object = (*m_worldObjectBindings)[i].QueryWorldObject()) Unbind(*object);
  }
  if (m_lazyShapePhantom != nullptr) {
    Unbind(*m_lazyShapePhantom);
    // Must come before the phantom's reference is dropped, since the collection is reached through
    // the phantom and may be freed with it.
    GetLazyShapeCollection()->Detach();
    m_lazyShapePhantom->removeReference();
  }
  m_lazyShapePhantom = nullptr;
  if (m_cullingShape != nullptr) m_cullingShape->removeReference();
  m_cullingShape = nullptr;
  delete m_worldObjectBindings;  // each record releases its object
}

void HavokBinding::Init() {
  AddToWorld();
  m_isInitialized = 1;
}

void HavokBinding::Update() {
  UpdateBoundPositions();
  if (m_lazyShapePhantom != nullptr && m_lazyShapePhantom->getWorld() != nullptr) UpdateLazyShapePhantomPos();
}

// Can be called again: objects already in a world are skipped, and nothing happens while there is
// no world.
void HavokBinding::AddToWorld() {
  hkWorld* world = World();
  if (world == nullptr) return;
  const float frame = TULM::Time::g_simFrameTimeInSec;
  // A frame of 1/30 s gives 30. A frame too short to divide by gives 1000, so that objects can
  // still be placed and added while time stands still.
  const float invDeltaTime = frame > kFloatEpsilon ? 1.0f / frame : 1000.0f;
  // Without a culling shape the lazy phantom stays out of the world, along with all its children.
  if (m_lazyShapePhantom != nullptr && m_lazyShapePhantom->getWorld() == nullptr &&
      m_cullingShape != nullptr) {
    BindingLazyUpdateShapeCollection* collection = GetLazyShapeCollection();
    // The collection may have been created before the culling shape was known, so it gets the
    // current one here. Shape and position are both set before addPhantom, so the phantom enters
    // the world with its proper bounds and place.
    collection->SetCullingShape(m_cullingShape);
    collection->m_isDirty = 1;
    UpdateLazyShapePhantomPos();
    world->addPhantom(m_lazyShapePhantom);
  }
  for (std::uint32_t i = 0; i < m_worldObjectBindings->Size(); ++i) {
    CollidableInfo& record = (*m_worldObjectBindings)[i];
    hkWorldObject* object = record.QueryWorldObject();
    if (object == nullptr || object->getWorld() != nullptr) continue;
    record.UpdateTransformFromEntity(invDeltaTime);
    if (hkShapePhantom* phantom = record.QueryShapePhantom()) {
      world->addPhantom(phantom);
    } else if (hkRigidBody* body = record.QueryRigidBody()) {
      world->addEntity(body, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    }
  }
}

// Ownership does not change here, so a later AddToWorld can put the same objects back.
void HavokBinding::RemoveFromWorld() {
  if (m_lazyShapePhantom != nullptr && m_lazyShapePhantom->getWorld() != nullptr)
    m_lazyShapePhantom->getWorld()->removePhantom(m_lazyShapePhantom);
  for (std::uint32_t i = 0; i < m_worldObjectBindings->Size(); ++i)
    (*m_worldObjectBindings)[i].RemoveIfInWorld();
}

void HavokBinding::UpdateBoundPositions() {
  const float frame = TULM::Time::g_simFrameTimeInSec;
  // With no simulated time there is no usable rate to pass on, so the records stay where they are.
  // AddToWorld substitutes 1000 instead because it has to place new objects.
  if (frame < kFloatEpsilon) return;
  const float invDeltaTime = 1.0f / frame;
  for (std::uint32_t i = 0; i < m_worldObjectBindings->Size(); ++i) {
    CollidableInfo& record = (*m_worldObjectBindings)[i];
    hkWorldObject* object = record.QueryWorldObject();
    if (object != nullptr && object->getWorld() != nullptr) record.UpdateTransformFromEntity(invDeltaTime);
  }
}

// Needs an existing lazy phantom, which both callers check. Only the bone's position is used, so
// the phantom does not turn with the bone. The dirty flag is set on every call, so that the
// collection does not go on using children computed for the previous pose.
void HavokBinding::UpdateLazyShapePhantomPos() {
  ZwV3d bone{0.0f, 0.0f, 0.0f};
  m_entity->GetWorldBonePos(bone, m_cullingShapeBone);
  const hkVector4 p(bone.x, bone.y, bone.z, 0.0f);
  BindingLazyUpdateShapeCollection* collection = GetLazyShapeCollection();
  collection->m_position = p;
  collection->m_isDirty = 1;
  if (m_lazyShapePhantom->getWorld() != nullptr) {
    m_lazyShapePhantom->setPosition(p);
    return;
  }
  // Outside the world the phantom is placed at the bone too (not at the
  // entity's root), since its children are kept relative to the bone.
  hkTransform t = m_lazyShapePhantom->getTransform();
  t.setTranslation(hkVector4(bone.x, bone.y, bone.z, 1.0f));
  m_lazyShapePhantom->setTransform(t);
}

// With 2 records and 3 lazy children the count is 5: indices 0 and 1 are records, 2 to 4 are
// children 0 to 2. The other index functions rely on this order.
int HavokBinding::GetNumBindings() const {
  const BindingLazyUpdateShapeCollection* collection = GetLazyShapeCollection();
  return static_cast<int>(m_worldObjectBindings->Size()) +
         (collection != nullptr ? collection->getNumChildShapes() : 0);
}

// `i` must lie in 0 to GetNumBindings() - 1, as no bound is checked. For a lazy child the
// transform wrapper is skipped and the shape inside it is returned.
const hkShape* HavokBinding::GetShapeByIndex(int i) const {
  const int own = static_cast<int>(m_worldObjectBindings->Size());
  if (i < own) {
    const CollidableInfo& record = (*m_worldObjectBindings)[static_cast<std::uint32_t>(i)];
    return record.GetWorldObject()->getCollidable()->getShape();
  }
  return GetLazyShapeCollection()->GetChildInfo(i - own).GetTransformShape()->getChildShape();
}

// Own records have no location and give -1. For a lazy child it is the user data of the transform
// wrapper, not of the inner shape that GetShapeByIndex returns.
int HavokBinding::GetShapeBindingLocationByIndex(int i) const {
  const int own = static_cast<int>(m_worldObjectBindings->Size());
  if (i < own) return -1;
  return static_cast<int>(GetLazyShapeCollection()->GetChildInfo(i - own).GetTransformShape()->getUserData());
}

TULM::Framework::BoneInfo HavokBinding::GetBoneInfoByIndex(int i) const {
  const int own = static_cast<int>(m_worldObjectBindings->Size());
  if (i < own) return (*m_worldObjectBindings)[static_cast<std::uint32_t>(i)].m_boundBone;
  return GetLazyShapeCollection()->GetChildInfo(i - own).m_boundBone;
}

// Inverse of the index order above. On the lazy phantom the shape key is taken as the child
// number, so with 2 records key 1 gives 3. On a record's own object the key is ignored. An unknown
// or null collidable gives -1.
int HavokBinding::GetIndex(const hkCollidable* collidable, unsigned int shapeKey) const {
  if (collidable == nullptr) return -1;
  const int own = static_cast<int>(m_worldObjectBindings->Size());
  if (m_lazyShapePhantom != nullptr && collidable == m_lazyShapePhantom->getCollidable())
    return static_cast<int>(shapeKey) + own;
  for (int i = 0; i < own; ++i) {
    const CollidableInfo& record = (*m_worldObjectBindings)[static_cast<std::uint32_t>(i)];
    const hkWorldObject* object = record.QueryWorldObject();
    if (object != nullptr && object->getCollidable() == collidable) return i;
  }
  return -1;
}

void HavokBinding::SetBoundObjShapeUserData(hkShape* shape, int value) {
  // Going through unsigned int avoids sign extension where hkUlong is wider: -1 is stored as
  // 0xFFFFFFFF, and casting that back to int gives -1 again.
  shape->setUserData(static_cast<hkUlong>(static_cast<unsigned int>(value)));
}

void HavokBinding::SetCullingShape(const hkShape* shape, const TULM::Framework::BoneInfo& bone) {
  // The new reference is taken before the old one is dropped, so setting the shape already held
  // cannot free it. A null shape clears the member.
  if (shape != nullptr) shape->addReference();
  if (m_cullingShape != nullptr) m_cullingShape->removeReference();
  m_cullingShape = shape;
  m_cullingShapeBone = bone;
}

// Has no effect until a lazy body has been attached. The context is stored as a bare pointer, so
// it must outlive its use by the collection.
void HavokBinding::RegisterRaycastCullingFunc(RaycastCullingFunc func, void* context) {
  if (BindingLazyUpdateShapeCollection* collection = GetLazyShapeCollection()) {
    collection->m_raycastCullingFunc = func;
    collection->m_raycastCullingContext = context;
  }
}

// Returns the mask of subshapes the ray may touch. Each definition becomes a world-aligned box
// around its bones, and every box that is hit adds its bits: hits on masks 0x3 and 0xC give 0xF,
// no hit gives 0. A null context gives all bits, so nothing is culled.
std::uint32_t HavokBinding::AABBListRaycastCullingFunc(TULM::Framework::Entity* entity,
                                                       const hkShapeRayCastInput& ray, float maxFraction,
                                                       void* context) {
  if (context == nullptr) return 0xFFFFFFFFu;
  const auto* def = static_cast<const DynamicCullingVolumeDef*>(context);
  std::uint32_t result = 0;
  for (;; ++def) {
    hkVector4 lo(3.4e38f, 3.4e38f, 3.4e38f), hi(-3.4e38f, -3.4e38f, -3.4e38f);
    // Bone 0 ends the list just as -1 does, so it cannot be used as a corner. The first bone must
    // be above 0, or lo and hi keep their start values.
    for (int b = 0; b < 7 && def->bones[b] > 0; ++b) {
      ZwV3d p{0.0f, 0.0f, 0.0f};
      entity->GetWorldBonePos(p, TULM::Framework::BoneInfo{static_cast<std::uint32_t>(def->bones[b])});
      lo.set(std::min(lo.m_x, p.x), std::min(lo.m_y, p.y), std::min(lo.m_z, p.z));
      hi.set(std::max(hi.m_x, p.x), std::max(hi.m_y, p.y), std::max(hi.m_z, p.z));
    }
    // Bones at x = 1 and x = 3 with radius 0.5 give centre 2 and half extent 1.5, so the box spans
    // 0.5 to 3.5.
    hkVector4 centre, half;
    centre.setInterpolate4(lo, hi, 0.5f);
    half.setSub4(hi, centre);
    half.set(half.m_x + def->radius, half.m_y + def->radius, half.m_z + def->radius);
    hkShapeRayCastInput local = ray;
    // The box shape is centred on its own origin, so the ray is shifted by the centre instead. No
    // rotation is needed because the box is aligned to the world axes.
    local.m_from.setSub4(ray.m_from, centre);
    local.m_to.setSub4(ray.m_to, centre);
    hkBoxShape box(half, kBoxConvexRadius);
    hkShapeRayCastOutput out;
    // Starting at maxFraction makes the cast ignore hits farther along the ray than the caller is
    // interested in.
    out.m_hitFraction = maxFraction;
    bool hit = box.castRay(local, out);
    // A ray that starts inside the box may cross no face from outside and so report no hit. The
    // start point is tested against the half extents, so these subshapes are kept too.
    if (!hit) {
      hit = std::fabs(local.m_from.m_x) <= half.m_x && std::fabs(local.m_from.m_y) <= half.m_y &&
            std::fabs(local.m_from.m_z) <= half.m_z;
    }
    if (hit) result |= def->subshapesMask;
    if (def->isLastDef != 0) break;
  }
  return result;
}

}  // namespace TULM::Havok
