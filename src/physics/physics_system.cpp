#include "physics/physics_system.h"

#include <new>

KZPhysicsSystem::~KZPhysicsSystem() {
  for (int i = 0; i < m_numRigidBodies; ++i) m_rigidBodies[i]->removeReference();
  delete[] m_rigidBodies;
}

bool KZPhysicsSystem::AddRigidBody(hkRigidBody* body) {
  if (body == nullptr) return false;
  if (m_numRigidBodies == m_capacity) {
    const int capacity = m_capacity == 0 ? 4 : m_capacity * 2;
    auto** grown = new (std::nothrow) hkRigidBody*[capacity];
    if (grown == nullptr) return false;
    for (int i = 0; i < m_numRigidBodies; ++i) grown[i] = m_rigidBodies[i];
    delete[] m_rigidBodies;
    m_rigidBodies = grown;
    m_capacity = capacity;
  }
  body->addReference();
  m_rigidBodies[m_numRigidBodies++] = body;
  return true;
}
