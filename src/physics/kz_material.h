#pragma once
// A surface material of a physics resource: its kind (sounds and effects
// are chosen from it), the flag bits that collision filters test, the
// filter word stored with it, friction and restitution. A triangle or body
// names its material with a word of form 10 (AsFilterInfo).
#include "physics/collision_filter.h"

class KZMaterial {
 public:
  KZMaterial() = default;
  // Type and flags; the rest stays zero.
  KZMaterial(int materialType, int materialFlags) : m_materialType(materialType), m_materialFlags(materialFlags) {}
  // A word names one material object, so materials are neither copied nor moved.
  KZMaterial(const KZMaterial&) = delete;
  KZMaterial& operator=(const KZMaterial&) = delete;
  ~KZMaterial();

  int m_materialType = 0;
  int m_materialFlags = 0;
  unsigned int m_collisionFilterInfo = 0;
  float m_friction = 0.0f;
  float m_restitution = 0.0f;

 private:
  friend unsigned int TULM::Havok::AsFilterInfo(const KZMaterial* material);
  // The material's handle in the filter record registry, taken on first use.
  mutable unsigned int m_handle = 0;
};
