/*
 * Builds a triangle mesh from packfile data and answers two queries on it: a triangle's filter
 * word and the box of the whole mesh. The finish function unpacks the stored arrays into
 * temporaries and hands them to the constructor. Filter queries then go through the material
 * pointers, and box queries use the eight stored corners without visiting a vertex.
 */
#include "physics/kz_storage_mesh_shape.h"

#include <algorithm>
#include <new>

#include "physics/kz_material.h"
#include "physkit/packfile_layout.h"

namespace P = physkit::packfile;

// The shape keeps plain pointers and never deletes the materials, so they must outlive it.
KZStorageMeshShape::KZStorageMeshShape(const hkVector4* vertices, int numVertices, const Triangle* triangles,
                                       int numTriangles, const hkUint8* materialIndices, hkReal radius,
                                       const hkVector4 (&aabbVerts)[8], std::vector<KZMaterial*> materials)
    : hkSimpleMeshShape(vertices, numVertices, triangles, numTriangles, materialIndices, radius),
      m_materialPointers(std::move(materials)) {
  std::copy(aabbVerts, aabbVerts + 8, m_aabbVerts);
}

hkUint32 KZStorageMeshShape::getCollisionFilterInfo(hkShapeKey key) const {
  const KZMaterial* material = GetMaterial(key);
  return material != nullptr ? TULM::Havok::AsFilterInfo(material) : 0u;
}

void KZStorageMeshShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
  // All eight corners are transformed because a rotation can make any of them the extreme on an
  // axis. Corner 0 seeds both bounds, so the old contents of `out` don't matter.
  for (int i = 0; i < 8; ++i) {
    hkVector4 p;
    localToWorld.transformPosition(m_aabbVerts[i], p);
    for (int k = 0; k < 3; ++k) {
      out.m_min(k) = i == 0 ? p(k) : std::min(out.m_min(k), p(k));
      out.m_max(k) = i == 0 ? p(k) : std::max(out.m_max(k), p(k));
    }
  }
  out.m_min.m_w = out.m_max.m_w = 0.0f;
  const hkReal radius = getRadius();
  if (tolerance != radius) {
    // With radius 0.05 and tolerance 0.15 each side moves out by 0.1; a tolerance below the radius
    // pulls the sides in.
    const hkReal grow = tolerance - radius;
    for (int k = 0; k < 3; ++k) {
      out.m_min(k) -= grow;
      out.m_max(k) += grow;
    }
  }
}

void* KZStorageMeshShape::FinishFromPackfile(const hkPackfileObject& object) {
  const int numVertices = object.getArraySize(P::mesh::kVertices);
  const int numTriangles = object.getArraySize(P::mesh::kTriangles);
  std::vector<hkVector4> vertices(static_cast<std::size_t>(numVertices));
  for (int i = 0; i < numVertices; ++i) vertices[static_cast<std::size_t>(i)] = object.getArrayVector4(P::mesh::kVertices, i);
  std::vector<Triangle> triangles(static_cast<std::size_t>(numTriangles));
  // Corner indices lie flat, three to a triangle: triangle 2 reads elements 6, 7 and 8.
  for (int i = 0; i < numTriangles; ++i) {
    Triangle& t = triangles[static_cast<std::size_t>(i)];
    t.m_a = static_cast<int>(object.getArrayUint32(P::mesh::kTriangles, 3 * i));
    t.m_b = static_cast<int>(object.getArrayUint32(P::mesh::kTriangles, 3 * i + 1));
    t.m_c = static_cast<int>(object.getArrayUint32(P::mesh::kTriangles, 3 * i + 2));
  }
  std::vector<hkUint8> indices(static_cast<std::size_t>(numTriangles), 0);
  for (int i = 0; i < object.getArraySize(P::mesh::kMaterialIndices); ++i)
    indices[static_cast<std::size_t>(i)] = object.getArrayUint8(P::mesh::kMaterialIndices, i);
  // Null entries are pushed too, since an entry's position is the triangle key that GetMaterial
  // looks up.
  std::vector<KZMaterial*> materials;
  for (int i = 0; i < object.getArraySize(P::storage_mesh::kMaterialPointers); ++i)
    materials.push_back(static_cast<KZMaterial*>(object.getArrayObject(P::storage_mesh::kMaterialPointers, i)));
  hkVector4 corners[8];
  // The corners are 16 bytes apart, so corner 3 is read at offset 48 from the first.
  for (int i = 0; i < 8; ++i) corners[i] = object.getVector4(P::storage_mesh::kAabbVerts + 16 * static_cast<hkUint32>(i));
  auto* shape = new (std::nothrow)
      KZStorageMeshShape(vertices.data(), numVertices, triangles.data(), numTriangles, indices.data(),
                         object.getReal(P::mesh::kRadius), corners, std::move(materials));
  if (shape == nullptr) return nullptr;
  // A constructor can't return failure, so a differing triangle count is taken as a failed build
  // and the new shape's reference is dropped.
  if (shape->getNumTriangles() != numTriangles) {
    shape->removeReference();
    return nullptr;
  }
  shape->setUserData(reinterpret_cast<hkUlong>(object.getObject(P::shape::kUserData)));
  // The pointer leaves as void*, so whoever receives it must cast back to hkShape*, the type it
  // had here.
  return static_cast<hkShape*>(shape);
}
