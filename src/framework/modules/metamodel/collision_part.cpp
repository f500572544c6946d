/*
 * Turns a physics resource into live bodies for a metamodel instance and keeps them and the
 * owner's frame in step. Create clones the resource's bodies into records, or hands a binding to
 * an animated owner. Activate then places the bodies and adds them to the world. From there motion
 * runs two ways: Sync pushes the frame onto fixed and keyframed bodies, while an Updater pulls the
 * frame along behind a dynamic one. Updaters sit in one static linked list that UpdateAll walks.
 * They point into a part's records, so they must go before the records do.
 */
#include "framework/modules/metamodel/collision_part.h"

#include <new>

#include "engine/core/frame.h"
#include "framework/core/animated_entity.h"
#include "framework/core/entity.h"
#include "physics/havok_binding.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "physics/conversions.h"
#include "physics/havok_manager.h"
#include "physics/havok_resource.h"
#include "physics/physics_system.h"
#include "physics/world_object_properties.h"

namespace TULM::Framework {

// Ends of the list shared by the updaters of all parts. Both are null when no updater exists; the
// constructor and destructor keep them right.
CollisionPart::Updater* CollisionPart::Updater::s_pHead = nullptr;
CollisionPart::Updater* CollisionPart::Updater::s_pTail = nullptr;

namespace {

constexpr std::uint32_t kXformId = Common::HashString_SDBM("Xform");
// Bodies copied from a resource accept every material on the other side.
constexpr unsigned int kAnyMaterial = 0xFFFFFFFFu;

// Null when there is no manager. Activate then still places its bodies and marks the part active,
// but adds nothing to a world.
hkWorld* World() {
  Havok::HavokManager* mgr = Havok::HavokManager::GetSingletonPtr();
  return mgr != nullptr ? mgr->mp_World : nullptr;
}

// Decides which side drives: true means Sync moves the body with the frame, false means the body
// may drive the frame through an updater.
bool FollowsOwner(const hkRigidBody* body) {
  const hkMotion::MotionType t = body->getMotionType();
  return t == hkMotion::MOTION_FIXED || t == hkMotion::MOTION_KEYFRAMED;
}

// An engine matrix as a kit transform (rotation normalised, scale removed).
hkTransform ToTransform(const ZwMatrix& m) {
  hkTransform t;
  // A frame scaled by 2 still gives unit axes here, while its position, say (4, 0, 0), is kept as
  // it is.
  Havok::ZwMatrix_hkRotation_Copy33_Normalize(m, t.getRotation());
  t.getTranslation() = hkVector4(m.pos.x, m.pos.y, m.pos.z, 1.0f);
  return t;
}

// The world matrix of the client's frame (identity without one).
ZwMatrix FrameWorld(MetaModelInstance::Client& client) {
  ZwMatrix m;
  _zwMatrixSetIdentity(&m);
  if (ZwFrame* frame = client.GetFrame()) m = *ZwFrameGetLTM(frame);
  return m;
}

// The offset is applied in the placement's space: with an unrotated placement at (10, 0, 0) and an
// offset of (0, 2, 0) the body lands at (10, 2, 0). Velocities are cleared so that motion from
// before the move does not carry on after it.
void Place(hkRigidBody* body, const hkTransform& placement, const hkTransform& offset) {
  hkTransform t;
  t.setMul(placement, offset);
  body->setTransform(t);
  body->activate();
  body->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));
  body->setAngularVelocity(hkVector4(0.0f, 0.0f, 0.0f));
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

void* CollisionPart::Create(const MM_Object& object, MetaModelInstance& instance) {
  // Returns null on failure, with nothing left allocated. The result is a Part pointer behind
  // void*, so a caller must cast it back to Part and not to CollisionPart.
  MetaModelInstance::Client& client = *instance.GetClient();
  CollisionPartCInfo info;
  client.GetCollisionPartCInfo(info);
  if (info.m_creationType == CREATE_NOTHING) return nullptr;
  MetaModelMgr* mgr = MetaModelMgr::GetSingletonPtr();
  const MM_Asset* asset = object.GetAsset();
  // The bound data is read as a physics resource only when the asset says it is one.
  if (mgr == nullptr || asset == nullptr || asset->m_typeID != kHavokResourceTypeId) return nullptr;
  auto* header = static_cast<Havok::HavokResourceHeader*>(mgr->GetAssetResourceData(asset));
  if (header == nullptr) return nullptr;
  // Types 2 to 4 hand a binding to an animated owner when one can be built;
  // otherwise the bodies are copied as for type 1.
  if (info.m_creationType >= CREATE_BINDING_RIGIDBODY && info.m_creationType <= CREATE_PHANTOM) {
    // An animated part takes over completely: no bodies are cloned. Null, for example for an owner
    // that is not animated, falls through to the copying below.
    if (MetaModelInstance::Part* animated = AnimatedHavokPart::Create(instance, object)) return animated;
  }
  const KZPhysicsSystem* system = header->GetPhysicsSystem();
  if (system == nullptr || system->GetNumRigidBodies() == 0) return nullptr;

  // Without a scene object the part gets kFlagNoSyncs, so RequiresSyncs is false whatever its
  // bodies are, and the layer stays LAYER_WORLD. The layer attribute is looked at only when there
  // is a scene object.
  const bool scene = client.GetRootLevelClient()->HasSceneObject();
  auto* part = new (std::nothrow) CollisionPart(object, instance, scene ? 0 : kFlagNoSyncs);
  if (part == nullptr) return nullptr;
  Havok::CollisionLayer layer = Havok::LAYER_WORLD;
  if (scene) {
    layer = Havok::LAYER_OBJECT;
    const MM_Attribute* a = object.GetAttributeByName(kLayerAttributeId);
    if (a != nullptr && a->m_valueType == MM_VALUE_TYPE_UINT32)
      layer = static_cast<Havok::CollisionLayer>(a->m_value.GetUInt());
  }
  Entity* entity = client.GetRootLevelEntity();
  if (layer == Havok::LAYER_LARGE_OBJECT && entity != nullptr) entity->m_flags |= kEntityLargeObjectFlag;

  const int n = system->GetNumRigidBodies();
  // Allocated once at full size and never resized. The filter info and the updater are both built
  // from pointers to records, so a record must keep its address for as long as the part lives.
  part->m_collidableInfoArr = new (std::nothrow) Havok::CollidableInfo[n];
  if (part->m_collidableInfoArr == nullptr) {
    // The destructor copes with this half-built part: the array and the updater are still null.
    delete part;
    return nullptr;
  }
  for (int i = 0; i < n; ++i) {
    const hkRigidBody* source = system->GetRigidBody(i);
    hkRigidBody* copy = source->clone();
    // The client has the last word on the motion type, which decides whether Sync or an updater
    // handles this body later.
    copy->setMotionType(static_cast<hkMotion::MotionType>(client.OverrideCollisionMotionType(source->getMotionType())),
                        HK_ENTITY_ACTIVATION_DO_ACTIVATE, HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
    // The count grows with the records, so GetBody(i) is valid for any i below m_numCollidables.
    Havok::CollidableInfo& record = part->m_collidableInfoArr[part->m_numCollidables++];
    record.SetupFromResource(copy, source, header, entity, layer, kAnyMaterial);
    copy->getCollidableRw()->setCollisionFilterInfo(Havok::AsFilterInfo(&record));
    copy->removeReference();  // the record holds it
  }
  for (int i = 0; i < part->m_numCollidables; ++i) {
    hkRigidBody* body = part->GetBody(i);
    if (entity != nullptr) Havok::SetEntity(*body, entity);
    // Lets code that holds only the body find its part. The pointer is stored as Part*, so it must
    // be read back as that type.
    body->addProperty(Havok::kPropertyMetaModelPart, hkPropertyValue(static_cast<void*>(
                                                         static_cast<MetaModelInstance::Part*>(part))));
  }
  return static_cast<MetaModelInstance::Part*>(part);
}

CollisionPart::CollisionPart(const MM_Object& object, MetaModelInstance& instance, std::uint8_t flags)
    : Part(&object, instance), m_flags(flags) {}

CollisionPart::~CollisionPart() {
  // The updater goes first: it holds a pointer to one of the records deleted below, and its
  // destructor takes it off the static list so that UpdateAll cannot reach it again.
  delete m_pUpdater;
  m_pUpdater = nullptr;
  delete[] m_collidableInfoArr;  // each record takes its body out of the world and releases it
}

// ---------------------------------------------------------------------------
// Activation

void CollisionPart::Activate() {
  // A second call does nothing, so bodies are not placed again and listeners are not added twice.
  if ((m_flags & kFlagActive) != 0) return;
  MetaModelInstance::Client& client = *m_MMI->GetClient();
  ZwMatrix world = FrameWorld(client);
  if (const MM_Attribute* a = GetAttributeByName(kXformId)) {
    if (const MM_Matrix* x = a->GetMatrix()) {
      ZwMatrix local, placed;
      CopyMetaModelMatrix(*x, local);
      ZwMatrixMultiply(&placed, &local, &world);  // the Xform applies first
      world = placed;
    }
  }
  const hkTransform placement = ToTransform(world);
  hkWorld* physics = World();
  for (int i = 0; i < m_numCollidables; ++i) {
    Havok::CollidableInfo& record = m_collidableInfoArr[i];
    hkRigidBody* body = record.GetRigidBody();
    // The offset comes from the record, not the body, so activating again starts from the frame
    // and not from where the body was last simulated to.
    Place(body, placement, record.m_offsetTransform);
    // A body that is already in a world is left there; adding happens only for one that has none.
    if (physics != nullptr && body->getWorld() == nullptr) physics->addEntity(body, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    // Deactivate takes the listener off again and forgets it, so a listener serves for one
    // activation only.
    if (m_pCollisionListener != nullptr) body->addCollisionListener(m_pCollisionListener);
    // This has to follow Place, which wakes the body.
    if (body->getMass() > 0.0f) body->deactivate();  // dynamic bodies start asleep
  }
  m_flags |= kFlagActive;
  // Stops at the first body that does not follow the owner, because one frame can be driven by one
  // body only. With a keyframed body 0 and dynamic bodies 1 and 2, body 1 gets the updater.
  for (int i = 0; i < m_numCollidables && m_pUpdater == nullptr; ++i) {
    if (FollowsOwner(GetBody(i))) continue;
    m_pUpdater = new (std::nothrow) Updater(m_collidableInfoArr[i], client.GetFrame(), client.GetRootLevelEntity());
    // The body now places the frame in the world itself.
    if (ZwFrame* frame = client.GetFrame(); frame != nullptr && ZwFrameGetParent(frame) != nullptr)
      ZwFrameRemoveChild(frame);
  }
}

void CollisionPart::Deactivate() {
  if ((m_flags & kFlagActive) == 0) return;
  for (int i = 0; i < m_numCollidables; ++i) {
    // The records keep their bodies, so a later Activate can put the same ones back into the
    // world.
    m_collidableInfoArr[i].RemoveIfInWorld();
    if (m_pCollisionListener != nullptr) GetBody(i)->removeCollisionListener(m_pCollisionListener);
  }
  m_pCollisionListener = nullptr;
  // Ends the driving of the frame. The frame is not given back to the parent that Activate took it
  // from.
  delete m_pUpdater;
  m_pUpdater = nullptr;
  m_flags = static_cast<std::uint8_t>(m_flags & ~kFlagActive);
}

// One fixed or keyframed body is enough. A part with only dynamic bodies needs no sync, since its
// frame follows them instead.
bool CollisionPart::RequiresSyncs() const {
  if ((m_flags & kFlagNoSyncs) != 0) return false;
  for (int i = 0; i < m_numCollidables; ++i)
    if (FollowsOwner(GetBody(i))) return true;
  return false;
}

void CollisionPart::Sync() {
  // The frame is read once, so all bodies of the part are placed from the same matrix.
  const hkTransform placement = ToTransform(FrameWorld(*m_MMI->GetClient()));
  for (int i = 0; i < m_numCollidables; ++i) {
    hkRigidBody* body = GetBody(i);
    hkWorld* world = body->getWorld();
    // Dynamic bodies are skipped because they are simulated, and bodies outside a world wait for
    // Activate to place them.
    if (!FollowsOwner(body) || world == nullptr) continue;
    // A fixed body is taken out while it moves so that its pairs are rebuilt.
    const bool fixed = body->getMotionType() == hkMotion::MOTION_FIXED;
    if (fixed) {
      // Removing the body makes the world drop its reference; this one holds the body until it has
      // been added again.
      body->addReference();
      world->removeEntity(body);
    }
    Place(body, placement, m_collidableInfoArr[i].m_offsetTransform);
    if (fixed) {
      world->addEntity(body, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
      body->removeReference();
    }
  }
}

// A null argument leaves that property as it is. Fixed bodies are skipped, keyframed and dynamic
// ones are set. The matrix becomes the body's transform directly, without the record's offset.
void CollisionPart::SetMatrixAndVelocity(const ZwMatrix* matrix, const ZwV3d* linear, const ZwV3d* angular) {
  for (int i = 0; i < m_numCollidables; ++i) {
    hkRigidBody* body = GetBody(i);
    const hkMotion::MotionType t = body->getMotionType();
    if (t == hkMotion::MOTION_FIXED || t == hkMotion::MOTION_INVALID) continue;
    if (matrix != nullptr) body->setTransform(ToTransform(*matrix));
    if (linear != nullptr) {
      body->activate();
      body->setLinearVelocity(hkVector4(linear->x, linear->y, linear->z));
    }
    if (angular != nullptr) {
      body->activate();
      body->setAngularVelocity(hkVector4(angular->x, angular->y, angular->z));
    }
    // Wakes the body also when only a matrix was given, since the branches above wake it for
    // velocities alone.
    if (body->getWorld() != nullptr) body->activate();
  }
}

// ---------------------------------------------------------------------------
// Variables

void CollisionPart::SetVariable(std::uint32_t id, std::uint32_t value) {
  if (id != kFilterInfoVariableId) return;
  // Replaces the filter info that Create made from the record. A body rebuilt by the make-dynamic
  // variable gets the record's info again.
  for (int i = 0; i < m_numCollidables; ++i) GetBody(i)->getCollidableRw()->setCollisionFilterInfo(value);
}

void CollisionPart::SetVariable(std::uint32_t id, void* value) {
  if (id != kMakeDynamicVariableId) return;
  // Takes the bodies out of the world and drops the updater before any body is swapped. It also
  // clears the listener, so the new one can be stored only after this.
  Deactivate();
  for (int i = 0; i < m_numCollidables; ++i) {
    Havok::CollidableInfo& record = m_collidableInfoArr[i];
    hkRigidBody* body = record.GetRigidBody();
    // A body that is already dynamic is kept and only changes its motion type; fixed and keyframed
    // ones are replaced by new bodies below.
    if (!FollowsOwner(body)) {
      body->setMotionType(hkMotion::MOTION_BOX_INERTIA);
      continue;
    }
    hkRigidBodyCinfo info;
    body->getCinfo(info);
    info.m_motionType = hkMotion::MOTION_BOX_INERTIA;
    // A stored dynamic mass of 12 is kept; one of 0 becomes 1, as a body that moves freely needs a
    // positive mass.
    info.m_mass = body->getRigidMotion()->getDynamicMass() > 0.0f ? body->getRigidMotion()->getDynamicMass() : 1.0f;
    // The inertia is worked out from the shape for the chosen mass, because a fixed or keyframed
    // body has none that suits free motion.
    hkInertiaTensorComputer::setShapeVolumeMassProperties(info.m_shape, info.m_mass, info);
    info.m_collisionFilterInfo = Havok::AsFilterInfo(&record);
    auto* dynamic = new hkRigidBody(info);
    // Carries over the entity and part properties that Create attached, so lookups from the body
    // still work.
    dynamic->copyProperties(*body);
    record.SetHavokObject(dynamic);  // releases the old body
    // Drops the reference from new, leaving the record as the holder.
    dynamic->removeReference();
  }
  // The void pointer must have been made from an hkCollisionListener*, as it is cast straight
  // back. Null means no listener.
  if (value != nullptr) m_pCollisionListener = static_cast<hkCollisionListener*>(value);
  // Adds the bodies at the frame and creates the updater for the first of them. This also
  // activates a part that was inactive before the call.
  Activate();
}

// ---------------------------------------------------------------------------
// Updaters

CollisionPart::Updater::Updater(Havok::CollidableInfo& info, ZwFrame* frame, Entity* entity)
    : m_pCollidableInfo(&info), m_pFrame(frame), m_pEntity(entity) {
  const hkVector4& t = info.m_offsetTransform.getTranslation();
  // The limit is on the squared length, so it means 0.01 units: an offset of 0.02 gives 0.0004 and
  // sets the flag, one of 0.005 gives 0.000025 and is ignored.
  if (t.dot3(t) > 0.0001f) m_flags |= 0x1;
  // Appends at the tail, so updates run in order of creation.
  m_pPrev = s_pTail;
  (s_pTail != nullptr ? s_pTail->m_pNext : s_pHead) = this;
  s_pTail = this;
}

CollisionPart::Updater::~Updater() {
  (m_pPrev != nullptr ? m_pPrev->m_pNext : s_pHead) = m_pNext;
  (m_pNext != nullptr ? m_pNext->m_pPrev : s_pTail) = m_pPrev;
}

void CollisionPart::Updater::Update() {
  hkRigidBody* body = m_pCollidableInfo->GetRigidBody();
  if (body == nullptr || m_pFrame == nullptr) return;
  hkVector4 v;
  body->getLinearVelocity(v);
  // Leaves the frame alone while the body has no linear velocity, as just after Place has cleared
  // it.
  if (v.m_x == 0.0f && v.m_y == 0.0f && v.m_z == 0.0f) return;
  hkTransform t;
  body->getTransform(t);
  if ((m_flags & 0x1) != 0) {
    hkTransform back = m_pCollidableInfo->m_offsetTransform;
    hkVector4& o = back.getTranslation();
    // Only the translation is negated. With no rotation, a body at (5, 0, 0) and an offset of (1,
    // 0, 0) put the frame at (4, 0, 0).
    o.set(-o.m_x, -o.m_y, -o.m_z, o.m_w);
    hkTransform moved;
    moved.setMul(t, back);
    t = moved;
  }
  // The body's world transform goes into the frame's own matrix, which is right only because
  // Activate detached the frame from its parent.
  Havok::hkTransform_ZwMatrix_Copy44(t, *ZwFrameGetMatrix(m_pFrame));
  ZwFrameUpdateObjects(m_pFrame);
  if (m_pEntity != nullptr) m_pEntity->SceneSync();
}

// ---------------------------------------------------------------------------
// Animated physics

MetaModelInstance::Part* AnimatedHavokPart::Create(MetaModelInstance& instance, const MM_Object& object) {
  // Checks everything itself and returns null for any unmet condition, which makes
  // CollisionPart::Create fall back to copied bodies.
  Animated* animated = instance.GetClient()->AsAnimated();
  const MM_Asset* asset = object.GetAsset();
  MetaModelMgr* mgr = MetaModelMgr::GetSingletonPtr();
  if (animated == nullptr || asset == nullptr || mgr == nullptr || asset->m_typeID != kHavokResourceTypeId)
    return nullptr;
  const auto* header = static_cast<const Havok::HavokResourceHeader*>(mgr->GetAssetResourceData(asset));
  if (header == nullptr) return nullptr;
  Havok::HavokBinding* binding = Havok::HavokBinding::CreateFromResourceHeader(animated, header);
  if (binding == nullptr) return nullptr;
  auto* part = new (std::nothrow) AnimatedHavokPart(object, instance, *animated, binding);
  // The part would have owned the binding; without a part it has to be freed here.
  if (part == nullptr) delete binding;
  return part;
}

AnimatedHavokPart::AnimatedHavokPart(const MM_Object& object, MetaModelInstance& instance, Animated& animated,
                                     Havok::HavokBinding* binding)
    : Part(&object, instance), m_pAnimated(&animated), m_pBinding(binding) {}

AnimatedHavokPart::~AnimatedHavokPart() {
  // Clears the owner's binding only if it is still this one, so that a binding set by someone else
  // survives.
  if (m_pAnimated != nullptr && m_pAnimated->GetCollisionBinding() == m_pBinding) m_pAnimated->SetCollisionBinding(nullptr, false);
  delete m_pBinding;
}

void AnimatedHavokPart::Activate() {
  // Having the binding set already counts as active, so a repeated call does not add it to the
  // world twice.
  if (m_pAnimated == nullptr || m_pBinding == nullptr || m_pAnimated->GetCollisionBinding() == m_pBinding) return;
  m_pAnimated->SetCollisionBinding(m_pBinding, false);
  m_pBinding->AddToWorld();
}

void AnimatedHavokPart::Deactivate() {
  if (m_pAnimated == nullptr || m_pBinding == nullptr) return;
  m_pAnimated->SetCollisionBinding(nullptr, true);
  m_pBinding->RemoveFromWorld();
}

void AnimatedHavokPart::Retarget(MetaModelInstance::Client&) {
  // Needs the old owner and binding, so it comes before both are cleared. Afterwards the part is
  // inert: Activate and Deactivate return at once, and no binding is built for the new client.
  Deactivate();
  delete m_pBinding;
  m_pBinding = nullptr;
  m_pAnimated = nullptr;
}

// ---------------------------------------------------------------------------

void CollisionPart::UpdateAll() {
  for (Updater* u = Updater::s_pHead; u != nullptr;) {
    // Read before the call, so the walk can go on even if this updater is unlinked during its
    // update.
    Updater* next = u->m_pNext;
    u->Update();
    u = next;
  }
}

}  // namespace TULM::Framework
