#include "physics/havok_binding.h"

#include <new>

#include "framework/core/animated_entity.h"
#include "physics/conversions.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"
#include "physics/world_object_properties.h"

namespace TULM::Havok {

namespace {

// Bodies copied for a binding accept every material on the other side.
constexpr unsigned int kAnyMaterial = 0xFFFFFFFFu;

std::uint32_t BoneOf(TULM::Framework::Entity* entity, const hkRigidBody& body) {
  TULM::Framework::BoneInfo info;
  info.m_word = TULM::Framework::BoneInfo::kRoot;
  if (!body.hasProperty(kPropertyBoneNameHash)) return info.m_word;
  void* out = nullptr;
  if (entity->QueryInterface(TULM::Framework::Animated::kClassId, out) && out != nullptr) {
    const auto hash = static_cast<std::uint32_t>(body.getProperty(kPropertyBoneNameHash).getInt());
    static_cast<TULM::Framework::Animated*>(out)->GetBoneInfoByHash(hash, info);
  }
  return info.m_word;
}

}  // namespace

HavokBinding* HavokBinding::CreateFromResourceHeader(TULM::Framework::Entity* entity,
                                                     const HavokResourceHeader* header) {
  const KZPhysicsSystem* system = header != nullptr ? header->GetPhysicsSystem() : nullptr;
  if (entity == nullptr || system == nullptr || system->GetNumRigidBodies() == 0) return nullptr;
  auto* binding = new (std::nothrow) HavokBinding(entity);
  if (binding == nullptr) return nullptr;
  const int n = system->GetNumRigidBodies();
  binding->m_collidables = new (std::nothrow) CollidableInfo[n];
  binding->m_bones = new (std::nothrow) std::uint32_t[n];
  if (binding->m_collidables == nullptr || binding->m_bones == nullptr) {
    delete binding;
    return nullptr;
  }
  for (int i = 0; i < n; ++i) {
    const hkRigidBody* source = system->GetRigidBody(i);
    hkRigidBody* copy = source->clone();
    copy->setMotionType(hkMotion::MOTION_KEYFRAMED);  // the skeleton drives it
    CollidableInfo& record = binding->m_collidables[binding->m_numCollidables];
    binding->m_bones[binding->m_numCollidables++] = BoneOf(entity, *source);
    record.SetupFromResource(copy, source, header, entity, LAYER_CHAR_BODY, kAnyMaterial);
    copy->getCollidableRw()->setCollisionFilterInfo(AsFilterInfo(&record));
    SetEntity(*copy, entity);
    copy->removeReference();  // the record holds it
  }
  return binding;
}

HavokBinding::~HavokBinding() {
  RemoveFromWorld();
  delete[] m_collidables;  // each record releases its body
  delete[] m_bones;
}

void HavokBinding::Init() {
  AddToWorld();
  m_isInitialized = 1;
}

void HavokBinding::Update() {
  if (m_entity == nullptr) return;
  for (int i = 0; i < m_numCollidables; ++i) {
    hkRigidBody* body = m_collidables[i].QueryRigidBody();
    if (body == nullptr) continue;
    TULM::Framework::BoneInfo bone;
    bone.m_word = m_bones[i];
    ZwMatrix world;
    m_entity->GetWorldToBoneMatrix(bone, world);
    hkTransform placement;
    ZwMatrix_hkRotation_Copy33_Normalize(world, placement.getRotation());
    placement.getTranslation() = hkVector4(world.pos.x, world.pos.y, world.pos.z, 1.0f);
    hkTransform t;
    t.setMul(placement, m_collidables[i].m_offsetTransform);
    body->setTransform(t);
  }
}

void HavokBinding::AddToWorld() {
  HavokManager* mgr = HavokManager::GetSingletonPtr();
  hkWorld* world = mgr != nullptr ? mgr->mp_World : nullptr;
  if (world == nullptr) return;
  for (int i = 0; i < m_numCollidables; ++i) {
    hkWorldObject* object = m_collidables[i].QueryWorldObject();
    if (object == nullptr || object->getWorld() != nullptr) continue;
    if (hkRigidBody* body = m_collidables[i].QueryRigidBody()) {
      world->addEntity(body);
    } else if (hkShapePhantom* phantom = m_collidables[i].QueryShapePhantom()) {
      world->addPhantom(phantom);
    }
  }
}

void HavokBinding::RemoveFromWorld() {
  for (int i = 0; i < m_numCollidables; ++i) m_collidables[i].RemoveIfInWorld();
}

}  // namespace TULM::Havok
