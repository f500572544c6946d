/*
 * Loads the game's physics systems, surface materials and storage mesh shapes from packfiles,
 * through three type records that pair a packfile type with a function that builds the object and
 * one that releases it. RegisterTypes hands the records to the kit's registry. FinishSystem and
 * FinishMaterial give null when they cannot make their object. A system's name hashes keep the
 * order of its bodies, both for those loaded here and for those added later through AddRigidBody.
 */
#include "physics/physics_system.h"

#include <new>

#include "foundation/hash.h"
#include "physics/kz_material.h"
#include "physics/kz_storage_mesh_shape.h"
#include "physkit/packfile_layout.h"

namespace {

namespace P = physkit::packfile;

void* FinishSystem(const hkPackfileObject& object) {
  auto* system = new (std::nothrow) KZPhysicsSystem;
  if (system == nullptr) return nullptr;
  if (!object.fillPhysicsSystem(*system)) {
    // The system is reference counted and this is its first reference, so a failed fill gives that
    // up instead of using delete.
    system->removeReference();
    return nullptr;
  }
  for (int i = 0; i < system->getNumRigidBodies(); ++i)
    system->m_hashValues.push_back(TULM::Common::HashString_SDBM(system->getRigidBodyName(i)));
  for (int i = 0; i < object.getArraySize(P::kz_physics_system::kMaterials); ++i)
    system->m_materials.push_back(static_cast<KZMaterial*>(object.getArrayObject(P::kz_physics_system::kMaterials, i)));
  for (int i = 0; i < object.getArraySize(P::kz_physics_system::kBoneBindings); ++i)
    system->m_boneBindings.push_back(object.getArrayUint32(P::kz_physics_system::kBoneBindings, i));
  return static_cast<hkPhysicsSystem*>(system);
}

void* FinishMaterial(const hkPackfileObject& object) {
  auto* material = new (std::nothrow) KZMaterial(object.getInt32(P::kz_material::kMaterialType),
                                                 object.getInt32(P::kz_material::kMaterialFlags));
  if (material == nullptr) return nullptr;
  material->m_collisionFilterInfo = object.getUint32(P::kz_material::kCollisionFilterInfo);
  material->m_friction = object.getReal(P::kz_material::kFriction);
  material->m_restitution = object.getReal(P::kz_material::kRestitution);
  // The material's handle is taken now, so triangle words are table lookups;
  // it goes with the material when the resource unloads.
  TULM::Havok::AsFilterInfo(material);
  return material;
}

void ReleaseReferenced(void* object) { static_cast<hkReferencedObject*>(object)->removeReference(); }
void DeleteMaterial(void* object) { delete static_cast<KZMaterial*>(object); }

const hkTypeInfo kSystemType{P::kKZPhysicsSystem, FinishSystem, ReleaseReferenced};
const hkTypeInfo kMaterialType{P::kKZMaterial, FinishMaterial, DeleteMaterial};
const hkTypeInfo kStorageMeshType{P::kStorageMeshShape, KZStorageMeshShape::FinishFromPackfile, ReleaseReferenced};

}  // namespace

bool KZPhysicsSystem::AddRigidBody(hkRigidBody* body, const char* name) {
  // The hash goes in only after the base has taken the body; pushing one for a refused body would
  // shift the hashes of the bodies added after it.
  if (!addRigidBody(body, name)) return false;
  m_hashValues.push_back(TULM::Common::HashString_SDBM(name));
  return true;
}

void KZPhysicsSystem::RegisterTypes() {
  // The static local's initialiser runs once however often this is called, and the records have
  // static storage, so the registered pointers stay valid.
  static const bool registered = [] {
    hkBuiltinTypeRegistry::registerType(&kSystemType);
    hkBuiltinTypeRegistry::registerType(&kMaterialType);
    hkBuiltinTypeRegistry::registerType(&kStorageMeshType);
    return true;
  }();
  (void)registered;
}
