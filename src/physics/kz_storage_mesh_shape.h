#pragma once
// The game's triangle mesh of terrain and static geometry: the kit's simple
// mesh plus the eight corners of its box in shape space and the surface
// material of each triangle. A triangle's filter word is its material's
// (form 10), so the collision filter tests the material's flags per
// triangle.
#include <vector>

#include "physkit/packfile.h"

class KZMaterial;

class KZStorageMeshShape : public hkSimpleMeshShape {
 public:
  // The arrays are copied; `materials` holds one entry per triangle (null:
  // none) and may be shorter than the triangles.
  KZStorageMeshShape(const hkVector4* vertices, int numVertices, const Triangle* triangles, int numTriangles,
                     const hkUint8* materialIndices, hkReal radius, const hkVector4 (&aabbVerts)[8],
                     std::vector<KZMaterial*> materials);

  // The material word of the triangle's material; 0 for a triangle without one.
  hkUint32 getCollisionFilterInfo(hkShapeKey key) const override;
  // The box of the eight corners at the transform, grown by (tolerance -
  // radius) on every side when the tolerance differs from the radius.
  void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;

  // The triangle's material, null for none or a key past the triangles.
  KZMaterial* GetMaterial(hkShapeKey key) const {
    return key < m_materialPointers.size() ? m_materialPointers[key] : nullptr;
  }

  // The packfile loader's finish function of this class.
  static void* FinishFromPackfile(const hkPackfileObject& object);

  hkVector4 m_aabbVerts[8];
  std::vector<KZMaterial*> m_materialPointers;
};
