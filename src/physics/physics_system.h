#pragma once
// The game's physics system of a loaded "HKO" resource: its rigid bodies, in
// order, each held by one reference.
#include "physkit/world.h"

class KZPhysicsSystem : public hkReferencedObject {
 public:
  KZPhysicsSystem() = default;
  ~KZPhysicsSystem() override;

  // Keeps a reference of the body; false when there is no room.
  bool AddRigidBody(hkRigidBody* body);
  int GetNumRigidBodies() const { return m_numRigidBodies; }
  hkRigidBody* GetRigidBody(int i) const { return m_rigidBodies[i]; }

 private:
  hkRigidBody** m_rigidBodies = nullptr;
  int m_numRigidBodies = 0;
  int m_capacity = 0;
};
