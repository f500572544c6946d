// Collision shapes, reference-counted and shared by the bodies and phantoms
// that use them: convex primitives (box, sphere, capsule, convex vertices),
// the transform wrapper, collections of child shapes (lists, triangle
// meshes, the game's own collection types) and the tree over a mesh.
#pragma once

#include "physkit/math.h"

class btCollisionShape;
class hkCdBody;
class hkRayHitCollector;
class hkShape;

// The kit's shape type codes. CONVEX, COLLECTION and BV_TREE are alternate
// types only (hkCollisionDispatcher::hasAlternateType): no shape reports
// them as its own type except a plain collection. HK_SHAPE_USER0 is the
// first type free for the game's own shapes.
enum hkShapeType {
  HK_SHAPE_ALL = -1,
  HK_SHAPE_INVALID = 0,
  HK_SHAPE_CONVEX = 1,
  HK_SHAPE_COLLECTION = 2,
  HK_SHAPE_BV_TREE = 3,
  HK_SHAPE_SPHERE = 4,
  HK_SHAPE_TRIANGLE = 5,
  HK_SHAPE_BOX = 6,
  HK_SHAPE_CAPSULE = 7,
  HK_SHAPE_CONVEX_VERTICES = 9,
  HK_SHAPE_LIST = 12,
  HK_SHAPE_TRIANGLE_COLLECTION = 17,
  HK_SHAPE_MOPP = 24,
  HK_SHAPE_TRANSFORM = 25,
  HK_SHAPE_USER0 = 27,
  HK_SHAPE_MAX_ID = 32,
};

// A shape key names a child or triangle of a shape; simple shapes have none.
typedef hkUint32 hkShapeKey;
constexpr hkShapeKey HK_INVALID_SHAPE_KEY = 0xFFFFFFFFu;

// The convex radius the kit gives shapes made without one.
constexpr hkReal hkConvexShapeDefaultRadius = 0.05f;

struct hkAabb {
  hkVector4 m_min;
  hkVector4 m_max;
};

class hkShapeContainer;
class hkRayShapeCollectionFilter;

// A ray in a shape's own space.
class hkShapeRayCastInput {
 public:
  hkVector4 m_from;
  hkVector4 m_to;
  hkUint32 m_filterInfo = 0;
  // Asked for every child and triangle the ray meets; null lets all pass.
  const hkRayShapeCollectionFilter* m_rayShapeCollectionFilter = nullptr;
};

// Decides whether a ray may touch one child or triangle of a container,
// from the ray's filter word and the container's word for the key.
class hkRayShapeCollectionFilter {
 public:
  virtual ~hkRayShapeCollectionFilter() = default;
  virtual bool isCollisionEnabled(const hkShapeRayCastInput& input, const hkShape& shape,
                                  const hkShapeContainer& container, hkShapeKey key) const = 0;
};

// The closest hit of a shape ray cast. Shape keys run from the root down:
// a list's child index; a mesh's triangle index; under a MOPP root, 0 (the
// tree's one collection) then the triangle. The first unused entry holds
// HK_INVALID_SHAPE_KEY.
class hkShapeRayCastOutput {
 public:
  static constexpr int MAX_HIERARCHY_DEPTH = 8;
  hkShapeRayCastOutput() { reset(); }
  void reset();
  bool hasHit() const { return m_hitFraction < 1.0f; }

  // Surface normal at the hit, unit length, in the ray's space.
  hkVector4 m_normal;
  // Hit fraction along the ray (1 when nothing was hit).
  hkReal m_hitFraction;
  hkShapeKey m_shapeKeys[MAX_HIERARCHY_DEPTH];
};

class hkShape : public hkReferencedObject {
 public:
  ~hkShape() override;
  hkShapeType getType() const { return m_type; }
  // One pointer-sized word of the game's: a pointer (a material) or a
  // 32-bit value (a bone binding).
  hkUlong getUserData() const { return m_userData; }
  void setUserData(hkUlong data) { m_userData = data; }

  // The box around the shape's surface at `localToWorld`, grown by
  // `tolerance` on every side.
  virtual void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const;
  // The closest hit of a ray in the shape's space nearer than
  // output.m_hitFraction; true (and the output written) when there is one.
  // A ray that starts inside a convex shape does not hit it: rays meet
  // surfaces on the way in.
  virtual bool castRay(const hkShapeRayCastInput& input, hkShapeRayCastOutput& output) const;
  // Every hit under the collector's early-out fraction, reported for
  // `body` (whose root collidable names the hit); the ray and the reported
  // normals are in the shape's space.
  virtual void castRayWithCollector(const hkShapeRayCastInput& input, const hkCdBody& body,
                                    hkRayHitCollector& collector) const;
  // The container of a collection, a list or a tree's collection; null
  // for shapes without children.
  virtual const hkShapeContainer* getContainer() const { return nullptr; }

  // The Bullet shape underneath.
  btCollisionShape* getBulletShape() const { return m_bullet; }

 protected:
  explicit hkShape(hkShapeType type) : m_type(type) {}
  btCollisionShape* m_bullet = nullptr;
  // False when m_bullet is another shape's (a tree over a mesh).
  bool m_ownsBullet = true;

 private:
  hkShapeType m_type;
  hkUlong m_userData = 0;
};

// Shapes whose surface is a convex core grown by a convex radius.
class hkConvexShape : public hkShape {
 public:
  // The thickness of the shell around the core.
  hkReal getRadius() const { return m_radius; }

 protected:
  hkConvexShape(hkShapeType type, hkReal radius) : hkShape(type), m_radius(radius > 0.0f ? radius : 0.0f) {}
  hkReal m_radius;
};

class hkBoxShape : public hkConvexShape {
 public:
  // A box whose surface is its half extents.
  explicit hkBoxShape(const hkVector4& halfExtents);
  // A box with a convex radius: a shell of that thickness around the half
  // extents, so the surface lies at the half extents plus the radius.
  hkBoxShape(const hkVector4& halfExtents, hkReal radius);
  const hkVector4& getHalfExtents() const { return m_halfExtents; }
  void setHalfExtents(const hkVector4& halfExtents);

 private:
  void updateBullet();

  hkVector4 m_halfExtents;
};

// A sphere: its radius is its convex radius, the whole shape.
class hkSphereShape : public hkConvexShape {
 public:
  explicit hkSphereShape(hkReal radius);
  void setRadius(hkReal radius);
};

// The points within `radius` of the segment between two vertices; the
// radius is exact (the surface lies at that distance from the segment).
class hkCapsuleShape : public hkConvexShape {
 public:
  hkCapsuleShape(const hkVector4& vertexA, const hkVector4& vertexB, hkReal radius);
  const hkVector4& getVertex(int i) const { return m_vertices[i & 1]; }
  // The segment's box grown by the radius and the tolerance.
  void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;

 private:
  hkVector4 m_vertices[2];
};

// The convex hull of a set of points, grown by the convex radius.
class hkConvexVerticesShape : public hkConvexShape {
 public:
  // At least one vertex; the vertices are copied.
  hkConvexVerticesShape(const hkVector4* vertices, int numVertices,
                        hkReal radius = hkConvexShapeDefaultRadius);
  ~hkConvexVerticesShape() override;
  int getNumVertices() const { return m_numVertices; }
  const hkVector4& getVertex(int i) const { return m_vertices[i]; }

 private:
  hkVector4* m_vertices = nullptr;
  int m_numVertices = 0;
};

// A shape placed inside its parent's space by a transform; it adds no key
// level (a list child that is a transform shape keeps the list's key).
class hkTransformShape : public hkShape {
 public:
  // Holds a reference on the child.
  hkTransformShape(const hkShape* childShape, const hkTransform& transform);
  ~hkTransformShape() override;
  const hkShape* getChildShape() const { return m_child; }
  const hkTransform& getTransform() const { return m_transform; }
  void setTransform(const hkTransform& transform);

  void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
  bool castRay(const hkShapeRayCastInput& input, hkShapeRayCastOutput& output) const override;
  void castRayWithCollector(const hkShapeRayCastInput& input, const hkCdBody& body,
                            hkRayHitCollector& collector) const override;

 private:
  const hkShape* m_child;
  hkTransform m_transform;
};

// Iteration over the children of a collection by key, and the filter word
// each child carries.
class hkShapeContainer {
 public:
  virtual ~hkShapeContainer() = default;
  virtual int getNumChildShapes() const = 0;
  // The first valid key, or HK_INVALID_SHAPE_KEY when there is none.
  virtual hkShapeKey getFirstKey() const = 0;
  // The valid key after `key`, or HK_INVALID_SHAPE_KEY.
  virtual hkShapeKey getNextKey(hkShapeKey key) const = 0;
  // The child's filter word (0: no filter information).
  virtual hkUint32 getCollisionFilterInfo(hkShapeKey key) const;
  // The child shape of a key; null where the children are triangles.
  virtual const hkShape* getChildShape(hkShapeKey key) const = 0;
};

// A shape made of children that the kit visits by key. A collection of
// this base class (or of a game type derived from it) is cast against and
// queried child by child through the container; it never takes part in
// the simulation's contacts, and the world's queries reach it through the
// agent functions registered for its type (hkCollisionDispatcher).
class hkShapeCollection : public hkShape, public hkShapeContainer {
 public:
  // The box of the children (each at its place in the collection).
  void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
  // The children's ray casts, each filtered through the input's filter;
  // the hit's first key is the child's.
  bool castRay(const hkShapeRayCastInput& input, hkShapeRayCastOutput& output) const override;
  void castRayWithCollector(const hkShapeRayCastInput& input, const hkCdBody& body,
                            hkRayHitCollector& collector) const override;
  const hkShapeContainer* getContainer() const override { return this; }

 protected:
  // A collection of the given type (HK_SHAPE_COLLECTION or a user type).
  explicit hkShapeCollection(hkShapeType type = HK_SHAPE_COLLECTION);
  // For collections with a Bullet shape of their own (lists, meshes).
  hkShapeCollection(hkShapeType type, btCollisionShape* bullet);
};

// Children each with a filter word of its own, keyed by index.
class hkListShape : public hkShapeCollection {
 public:
  // Holds a reference on each child; every child's filter word is 0.
  hkListShape(const hkShape* const* shapeArray, int numShapes);
  ~hkListShape() override;

  int getNumChildShapes() const override { return m_numChildren; }
  hkShapeKey getFirstKey() const override { return m_numChildren > 0 ? 0 : HK_INVALID_SHAPE_KEY; }
  hkShapeKey getNextKey(hkShapeKey key) const override;
  hkUint32 getCollisionFilterInfo(hkShapeKey key) const override;
  const hkShape* getChildShape(hkShapeKey key) const override;
  // Nothing for a key past the children.
  void setCollisionFilterInfo(hkShapeKey key, hkUint32 filterInfo);

  void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
  bool castRay(const hkShapeRayCastInput& input, hkShapeRayCastOutput& output) const override;
  void castRayWithCollector(const hkShapeRayCastInput& input, const hkCdBody& body,
                            hkRayHitCollector& collector) const override;

 private:
  struct ChildInfo {
    const hkShape* m_shape;
    hkUint32 m_collisionFilterInfo;
    // The Bullet shape that stands for the child in the list's compound,
    // one of its own so that a contact can name the child.
    btCollisionShape* m_wrapper;
  };
  ChildInfo* m_children = nullptr;
  int m_numChildren = 0;
};

// A triangle mesh: vertices, triangles (keyed by index), one material index
// per triangle and a radius around the triangles. Triangles are visited
// through a bounding-volume tree.
class hkSimpleMeshShape : public hkShapeCollection {
 public:
  struct Triangle {
    int m_a;
    int m_b;
    int m_c;
  };
  // The arrays are copied. A triangle naming a vertex outside the vertices
  // keeps its key but becomes a point that nothing meets. Without material
  // indices every triangle has index 0.
  hkSimpleMeshShape(const hkVector4* vertices, int numVertices, const Triangle* triangles, int numTriangles,
                    const hkUint8* materialIndices = nullptr, hkReal radius = hkConvexShapeDefaultRadius);
  ~hkSimpleMeshShape() override;

  int getNumChildShapes() const override { return m_numTriangles; }
  hkShapeKey getFirstKey() const override { return m_numTriangles > 0 ? 0 : HK_INVALID_SHAPE_KEY; }
  hkShapeKey getNextKey(hkShapeKey key) const override;
  // Triangles carry no word of the kit's; a game mesh answers its own.
  hkUint32 getCollisionFilterInfo(hkShapeKey key) const override;
  const hkShape* getChildShape(hkShapeKey) const override { return nullptr; }

  int getNumVertices() const { return m_numVertices; }
  const hkVector4& getVertex(int i) const { return m_vertices[i]; }
  int getNumTriangles() const { return m_numTriangles; }
  const Triangle& getTriangle(int i) const { return m_triangles[i]; }
  hkUint8 getMaterialIndex(int i) const { return m_materialIndices[i]; }
  hkReal getRadius() const { return m_radius; }

  // The vertices' box grown by the radius and the tolerance.
  void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
  bool castRay(const hkShapeRayCastInput& input, hkShapeRayCastOutput& output) const override;
  void castRayWithCollector(const hkShapeRayCastInput& input, const hkCdBody& body,
                            hkRayHitCollector& collector) const override;
  // The ray against triangle `key` alone (either side), closer than
  // output.m_hitFraction; the output's first key is left to the caller.
  bool castRayTriangle(hkShapeKey key, const hkShapeRayCastInput& input, hkShapeRayCastOutput& output) const;
  // The keys of the triangles that overlap the box of half extents `half`
  // placed by `obb` (mesh space), grown by `tolerance`, in key order.
  // Found through the mesh's tree; each key is given to `add` once.
  void queryObb(const hkTransform& obb, const hkVector4& half, hkReal tolerance,
                void (*add)(void* context, hkShapeKey key), void* context) const;
  bool triangleOverlapsObb(int triangle, const hkTransform& obb, const hkVector4& half, hkReal tolerance) const;

 private:
  hkVector4* m_vertices = nullptr;
  int m_numVertices = 0;
  Triangle* m_triangles = nullptr;
  int m_numTriangles = 0;
  hkUint8* m_materialIndices = nullptr;
  hkReal m_radius;
  hkAabb m_localAabb;
  // Native arrays that Bullet's mesh reads.
  float* m_bulletVertices = nullptr;
  int* m_bulletIndices = nullptr;
  void* m_bulletMesh = nullptr;
};

// The kit's tree over a collection. Over a mesh it shares the mesh's
// bounding-volume tree; keys under it are (0, triangle).
class hkMoppBvTreeShape : public hkShape {
 public:
  // Holds a reference on the collection (a mesh, a list or a plain
  // collection).
  explicit hkMoppBvTreeShape(const hkShapeCollection* collection);
  ~hkMoppBvTreeShape() override;
  const hkShapeCollection* getShapeCollection() const { return m_collection; }
  const hkShapeContainer* getContainer() const override { return m_collection; }

  void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
  bool castRay(const hkShapeRayCastInput& input, hkShapeRayCastOutput& output) const override;
  void castRayWithCollector(const hkShapeRayCastInput& input, const hkCdBody& body,
                            hkRayHitCollector& collector) const override;

 private:
  const hkShapeCollection* m_collection;
};

namespace physkit {
// The shape a Bullet shape stands for (children of lists, wrappers and the
// kit's own Bullet shapes name theirs), or null.
const hkShape* ShapeOfBullet(const btCollisionShape* shape);
}  // namespace physkit
