#pragma once
// The game's physics system of a physics resource: the kit's system (rigid
// bodies and phantoms with their names) plus the name hash of each body, the
// resource's surface materials and the bone binding of each body.
#include <cstdint>
#include <vector>

#include "physkit/packfile.h"

class KZMaterial;

class KZPhysicsSystem : public hkPhysicsSystem {
 public:
  KZPhysicsSystem() = default;
  ~KZPhysicsSystem() override = default;

  // Keeps a reference of the body and its name's hash; false when there is no room.
  bool AddRigidBody(hkRigidBody* body, const char* name = nullptr);
  int GetNumRigidBodies() const { return getNumRigidBodies(); }
  hkRigidBody* GetRigidBody(int i) const { return getRigidBody(i); }

  // The material of an index, null past the materials.
  KZMaterial* GetMaterial(std::uint32_t index) const {
    return index < m_materials.size() ? m_materials[index] : nullptr;
  }

  // The packfile loader's type record of this class (and of KZMaterial),
  // registered once with the kit.
  static void RegisterTypes();

  // One per body: SDBM hash of its name.
  std::vector<std::uint32_t> m_hashValues;
  // Not owned: the resource's data owns its materials.
  std::vector<KZMaterial*> m_materials;
  // By body index; may be shorter than the bodies.
  std::vector<std::uint32_t> m_boneBindings;
};
