/*
 * Gives each kit shape a Bullet shape to stand for it in the simulation, and answers bounding-box
 * and ray queries on the kit shapes. A constructor builds a Bullet shape, or borrows one, into
 * m_bullet; the user pointer on it leads back to a kit shape through ShapeOfBullet. A ray against
 * a simple shape or a mesh goes through castBullet, where KitRayHit turns Bullet's hits into kit
 * hits for a callback that keeps the closest or feeds a collector. Other containers pass the ray
 * to their children and put the child's key in front of the keys of its hit. A fraction limit
 * travels with the ray, so that a near hit cuts short the search that follows.
 * InstallBulletAllocator has to run before a constructor's first Bullet allocation.
 */
#include <BulletCollision/CollisionShapes/btUniformScalingShape.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "world_impl.h"

namespace physkit {
namespace {

// Bullet keeps its margin inside the box; a margin above a tenth of the
// smallest extent would round a thin box off.
btScalar boxMargin(const hkVector4& h) {
  // Half extents (1, 0.2, 3) have 0.2 as their smallest and get a margin of 0.02; from a smallest
  // half extent of 0.4 upwards the cap of 0.04 holds. The outer max keeps a negative extent from
  // giving a negative margin.
  const btScalar smallest = std::min(std::min(h.m_x, h.m_y), h.m_z);
  return std::max(btScalar(0.0), std::min(btScalar(0.04), smallest * btScalar(0.1)));
}

// Names the kit shape behind a Bullet shape (the key: -1 for the shape
// itself, a child's key for a list's stand-in of that child).
void nameBullet(btCollisionShape* bullet, const hkShape* owner, int key = -1) {
  // The pointer is stored as an hkShape*, not as a derived type, because ShapeOfBullet casts the
  // void* straight back to hkShape. The const_cast is there just because Bullet's user pointer is
  // not const.
  bullet->setUserPointer(const_cast<hkShape*>(owner));
  bullet->setUserIndex(key);
}

// Copies bytes, so T must be a type that can be copied that way. The caller owns the block and
// frees it with hkSystemFree; null comes back for a count of zero or less and when the allocation
// fails, so callers set their own count to zero on null.
template <typename T>
T* copyToKitMemory(const T* items, int count) {
  if (count <= 0) return nullptr;
  auto* copy = static_cast<T*>(hkSystemMalloc(sizeof(T) * count, 16));
  if (copy && items) std::memcpy(static_cast<void*>(copy), items, sizeof(T) * count);
  return copy;
}

}  // namespace

// A capsule's two spheres. The GJK queries ask their support point in a
// direction many times a query; Bullet's multi-sphere answers through its
// general loop over any number of spheres (a 128-entry scratch array and a
// maximum-dot search), here done for two with its arithmetic in its order,
// so the point is the same to the bit.
TwoSphereShape::TwoSphereShape(const btVector3 centres[2], const btScalar radii[2])
    : btMultiSphereShape(centres, radii, 2) {}

btVector3 TwoSphereShape::localGetSupportingVertexWithoutMargin(const btVector3& direction) const {
  btVector3 vec = direction;
  const btScalar lenSqr = vec.length2();
  // A direction of almost no length cannot be normalised without dividing by about zero, so the x
  // axis stands in for it.
  if (lenSqr < SIMD_EPSILON * SIMD_EPSILON) {
    vec.setValue(1, 0, 0);
  } else {
    const btScalar rlen = btScalar(1.) / btSqrt(lenSqr);
    vec *= rlen;
  }
  const btVector3& scaling = m_localScaling;
  const btScalar margin = getMargin();
  // Each candidate is the sphere's surface point along the direction, pulled back by the margin
  // that Bullet's callers add again. With a centre at y = 1, radius 0.5, margin 0.04, unit scaling
  // and direction +y, it lies at 1 + 0.5 - 0.04 = 1.46, and the margin brings it back to 1.5.
  const btVector3 a = getSpherePosition(0) * scaling + vec * scaling * getSphereRadius(0) - vec * margin;
  const btVector3 b = getSpherePosition(1) * scaling + vec * scaling * getSphereRadius(1) - vec * margin;
  // The first of the largest dot products above -infinity wins; none (both
  // not numbers) leaves the origin.
  const btScalar da = a.dot(vec);
  const btScalar db = b.dot(vec);
  btScalar best = -SIMD_INFINITY;
  const btVector3* chosen = nullptr;
  // The strict comparisons settle ties for the first sphere, as when the direction is at right
  // angles to the capsule's axis, and they are false for a dot product that is not a number.
  if (da > best) {
    best = da;
    chosen = &a;
  }
  if (db > best) {
    best = db;
    chosen = &b;
  }
  if (chosen == nullptr || !(best > btScalar(-BT_LARGE_FLOAT))) return btVector3(0, 0, 0);
  return *chosen;
}

namespace {

// Overwrites the box with lo..hi widened on each side; what the box held before is not read. From
// -1..1 with `by` 0.5 an axis becomes -1.5..1.5.
void growAabb(hkAabb& box, const btVector3& lo, const btVector3& hi, hkReal by) {
  box.m_min.set(lo.x() - by, lo.y() - by, lo.z() - by);
  box.m_max.set(hi.x() + by, hi.y() + by, hi.z() + by);
}

// With `first` set, `into` may still be uninitialised and is replaced as a whole; after that the
// union is taken over x, y and z.
void mergeAabb(hkAabb& into, const hkAabb& box, bool first) {
  if (first) {
    into = box;
    return;
  }
  for (int i = 0; i < 3; ++i) {
    into.m_min(i) = std::min(into.m_min(i), box.m_min(i));
    into.m_max(i) = std::max(into.m_max(i), box.m_max(i));
  }
}

// The Bullet shape of a kit collection that Bullet does not know: its box
// is the collection's own, and it has no triangles, so the simulation
// never makes contacts with it; rays and queries reach the collection
// through the kit.
class KitCollectionShape : public btConcaveShape {
 public:
  explicit KitCollectionShape(const hkShape* owner) : m_owner(owner) {
    // A concave type makes Bullet look for contacts by asking processAllTriangles, which here
    // reports nothing.
    m_shapeType = CUSTOM_CONCAVE_SHAPE_TYPE;
    nameBullet(this, owner);
  }
  void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override {
    hkAabb box;
    // The owner must override getAabb: hkShape::getAabb would ask this Bullet shape for its box,
    // which would ask the owner again without end.
    m_owner->getAabb(FromBt(t), 0.0f, box);
    aabbMin = ToBt(box.m_min);
    aabbMax = ToBt(box.m_max);
  }
  void processAllTriangles(btTriangleCallback*, const btVector3&, const btVector3&) const override {}
  // The scaling is stored for the getter alone; the box above comes unscaled from the owner.
  void setLocalScaling(const btVector3& scaling) override { m_scaling = scaling; }
  const btVector3& getLocalScaling() const override { return m_scaling; }
  void calculateLocalInertia(btScalar, btVector3& inertia) const override { inertia.setZero(); }
  const char* getName() const override { return "KitCollection"; }

 private:
  const hkShape* m_owner;
  btVector3 m_scaling{1, 1, 1};
};

// A mesh whose triangles pass the filter of the pair being collided (a
// triangle the filter refuses makes no contact).
class FilteredMeshShape final : public btBvhTriangleMeshShape {
 public:
  // Keeps pointers into the mesh's arrays, so the mesh and its arrays must outlive this shape and
  // must not move. The `true` asks Bullet for a quantized tree, which walkTree needs.
  FilteredMeshShape(btTriangleIndexVertexArray* mesh, const hkSimpleMeshShape* owner)
      : btBvhTriangleMeshShape(mesh, true), m_owner(owner) {
    nameBullet(this, owner);
    // The walk below reads one part of float corners and int indices
    // straight from the mesh's arrays.
    const unsigned char *vertices = nullptr, *indices = nullptr;
    int numVertices = 0, vertexStride = 0, indexStride = 0, numFaces = 0;
    PHY_ScalarType vertexType = PHY_FLOAT, indexType = PHY_INTEGER;
    mesh->getLockedReadOnlyVertexIndexBase(&vertices, numVertices, vertexType, vertexStride, &indices, indexStride,
                                           numFaces, indexType, 0);
    // walkTree steps by three floats and three ints, so a mesh laid out in another way leaves both
    // pointers null and is walked by Bullet's own code.
    if (mesh->getNumSubParts() == 1 && vertexType == PHY_FLOAT && indexType == PHY_INTEGER &&
        vertexStride == 3 * sizeof(float) && indexStride == 3 * sizeof(int)) {
      m_vertices = reinterpret_cast<const float*>(vertices);
      m_indices = reinterpret_cast<const int*>(indices);
    }
    // The pointers stay usable after the unlock, because a btTriangleIndexVertexArray hands out
    // the caller's arrays themselves and its unlock does nothing.
    mesh->unLockReadOnlyVertexBase(0);
  }
  void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                           const btVector3& aabbMax) const override {
    // With no current pair, or a pair without a filter, null is passed on and the triangles go
    // through unasked.
    const CurrentPair* pair = CurrentPair::Get();
    walk(callback, aabbMin, aabbMax, pair != nullptr && pair->m_filter ? pair : nullptr);
  }
  // The tree's triangles whose leaves' boxes meet the box, through the
  // pair's filter when one is given.
  void walk(btTriangleCallback* callback, const btVector3& aabbMin, const btVector3& aabbMax,
            const CurrentPair* pair) const {
    // The direct walk reads raw corners and compares quantized boxes. A scaling such as (2, 1, 1)
    // would be missed by it, so a scaled mesh takes Bullet's path, which applies the scaling to
    // the corners.
    if (m_vertices != nullptr && tree()->isQuantized() && m_meshInterface->getScaling() == btVector3(1, 1, 1)) {
      walkTree(callback, aabbMin, aabbMax, pair);
      return;
    }
    if (pair == nullptr) {
      btBvhTriangleMeshShape::processAllTriangles(callback, aabbMin, aabbMax);
      return;
    }
    // On Bullet's path the filter sits in a callback wrapped around the caller's, so a refused
    // triangle is dropped before the caller sees it.
    struct Filtering : btTriangleCallback {
      btTriangleCallback* m_inner;
      const hkSimpleMeshShape* m_mesh;
      const CurrentPair* m_pair;
      void processTriangle(btVector3* triangle, int partId, int index) override {
        if (m_pair->IsChildEnabled(m_mesh, *m_mesh, static_cast<hkShapeKey>(index)))
          m_inner->processTriangle(triangle, partId, index);
      }
    } filtering;
    filtering.m_inner = callback;
    filtering.m_mesh = m_owner;
    filtering.m_pair = pair;
    btBvhTriangleMeshShape::processAllTriangles(&filtering, aabbMin, aabbMax);
  }

 private:
  // Bullet's stackless walk of the quantized tree, with its leaves'
  // triangles read from the mesh's arrays and filtered in place: the same
  // triangles, with the same corners, in the same order, without a virtual
  // node callback and a lock of the mesh a leaf.
  void walkTree(btTriangleCallback* callback, const btVector3& aabbMin, const btVector3& aabbMax,
                const CurrentPair* pair) const {
    btOptimizedBvh* bvh = tree();
    unsigned short lo[3], hi[3];
    // The last argument picks the rounding: 0 rounds the corner down and 1 rounds it up, so the
    // quantized box covers the real one and no touching triangle is lost. Clamping to the tree's
    // bounds keeps far coordinates within 16 bits.
    bvh->quantizeWithClamp(lo, aabbMin, 0);
    bvh->quantizeWithClamp(hi, aabbMax, 1);
    // Needs at least one node. hkSimpleMeshShape sees to that by using a btEmptyShape when it has
    // no triangles or no vertices.
    const btQuantizedBvhNode* nodes = &bvh->getQuantizedNodeArray()[0];
    // An inner root's escape index is the number of nodes in the tree.
    const int end = nodes[0].isLeafNode() ? 1 : nodes[0].getEscapeIndex();
    btVector3 triangle[3];
    // Nodes lie in depth-first order, so the next index is the first child of an inner node, and
    // the escape index is the size of its subtree. An inner node at 4 over two leaves has escape
    // index 3: if its box meets the query the walk goes to 5, otherwise to 7.
    for (int i = 0; i < end;) {
      const btQuantizedBvhNode& node = nodes[i];
      const bool meets = testQuantizedAabbAgainstQuantizedAabb(lo, hi, node.m_quantizedAabbMin, node.m_quantizedAabbMax);
      if (!node.isLeafNode()) {
        i += meets ? 1 : node.getEscapeIndex();
        continue;
      }
      // Stepping on before the tests lets both `continue` lines below leave the index at the next
      // node.
      ++i;
      if (!meets) continue;
      const int index = node.getTriangleIndex();
      if (pair != nullptr && !pair->IsChildEnabled(m_owner, *m_owner, static_cast<hkShapeKey>(index))) continue;
      // No range check is needed here, because hkSimpleMeshShape has already replaced triangles
      // that name a missing vertex.
      const int* corners = m_indices + 3 * index;
      for (int j = 0; j < 3; ++j) {
        const float* v = m_vertices + 3 * corners[j];
        triangle[j] = btVector3(v[0], v[1], v[2]);
      }
      // The corner array is reused for the next leaf, so a callback that keeps the triangle has to
      // copy it.
      callback->processTriangle(triangle, node.getPartId(), index);
    }
  }

  // Bullet hands out its tree only to a non-const shape; the walk only reads it.
  btOptimizedBvh* tree() const { return const_cast<FilteredMeshShape*>(this)->getOptimizedBvh(); }

  // Not owned: the mesh shape deletes this Bullet shape in its destructor. It serves as both the
  // shape and the container in questions to the filter.
  const hkSimpleMeshShape* m_owner;
  const float* m_vertices = nullptr;
  const int* m_indices = nullptr;
};

}  // namespace

// Walks the triangles without a pair filter, even while a filtered pair is current. The exact type
// test is what makes the cast valid, and the qualified call in the other branch goes past any
// override of processAllTriangles.
void ProcessTreeTriangles(const btBvhTriangleMeshShape& tree, btTriangleCallback* callback, const btVector3& lo,
                          const btVector3& hi) {
  if (typeid(tree) == typeid(FilteredMeshShape))
    static_cast<const FilteredMeshShape&>(tree).walk(callback, lo, hi, nullptr);
  else
    tree.btBvhTriangleMeshShape::processAllTriangles(callback, lo, hi);
}

namespace {

// Gathers the hits of a ray against one Bullet shape placed at identity in
// the ray's space, with the kit's keys and filtering.
struct ShapeRay : btCollisionWorld::RayResultCallback {
  const hkShape* m_root;
  const hkShapeRayCastInput* m_input;
  // Called with each accepted hit; returns the fraction under which the
  // search goes on.
  hkReal (*m_onHit)(void* context, const hkShapeRayCastOutput& hit);
  void* m_context;
  bool m_convex;

  // The returned fraction is the new limit of Bullet's search. A hit that KitRayHit refuses leaves
  // the limit as it was, so shapes or triangles behind it can still be found; an accepted one sets
  // it to what the callback asks for.
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool) override {
    hkShapeRayCastOutput out;
    if (!KitRayHit(*m_root, *m_input, r, m_convex, out)) return m_closestHitFraction;
    m_closestHitFraction = m_onHit(m_context, out);
    m_collisionObject = r.m_collisionObject;
    return m_closestHitFraction;
  }
};

// The input's end points must be in the shape's own space, since the temporary object sits at
// identity. `limit` is the fraction from which the search starts, and `context` must stay alive
// until the call returns.
void castBullet(const hkShape& shape, const hkShapeRayCastInput& input, hkReal limit,
                hkReal (*onHit)(void*, const hkShapeRayCastOutput&), void* context) {
  btCollisionObject placed;
  placed.setCollisionShape(shape.getBulletShape());
  ShapeRay ray;
  ray.m_root = &shape;
  ray.m_input = &input;
  ray.m_onHit = onHit;
  ray.m_context = context;
  // Decides whether KitRayHit drops hits made from inside the shape.
  ray.m_convex = shape.getBulletShape()->isConvex();
  ray.m_closestHitFraction = limit;
  btTransform from, to;
  from.setIdentity();
  to.setIdentity();
  from.setOrigin(ToBt(input.m_from));
  to.setOrigin(ToBt(input.m_to));
  btCollisionWorld::rayTestSingle(from, to, &placed, shape.getBulletShape(), placed.getWorldTransform(), ray);
}

// The context must start with the caller's limit as its fraction. The comparison is strict, so of
// two equal hits the first stays, and a hit exactly at the limit does not count.
hkReal keepClosest(void* context, const hkShapeRayCastOutput& hit) {
  auto* out = static_cast<hkShapeRayCastOutput*>(context);
  if (hit.m_hitFraction < out->m_hitFraction) *out = hit;
  return out->m_hitFraction;
}

// Reports shape-space hits of one body to a collector, with the body's
// root collidable.
struct CollectorBridge {
  const hkCdBody* m_body;
  hkRayHitCollector* m_collector;
  static hkReal report(void* context, const hkShapeRayCastOutput& hit) {
    auto* self = static_cast<CollectorBridge*>(context);
    // A collector may lower its limit inside addRayHit, so it is read again for each hit. Once it
    // has gone from 1 to 0.3, a hit at 0.5 is dropped here, while one at exactly 0.3 is still
    // reported.
    if (hit.m_hitFraction > self->m_collector->m_earlyOutHitFraction) return self->m_collector->m_earlyOutHitFraction;
    hkWorldRayCastOutput out;
    static_cast<hkShapeRayCastOutput&>(out) = hit;
    out.m_rootCollidable = self->m_body->getRootCollidable();
    self->m_collector->addRayHit(*out.m_rootCollidable, out);
    return self->m_collector->m_earlyOutHitFraction;
  }
};

// Prepends `key` to the keys of a child's hit.
void pushKey(hkShapeRayCastOutput& hit, hkShapeKey key) {
  // Moves the keys from the back so that none is overwritten before it has been copied; at full
  // depth the last key falls off. Pushing 2 onto keys that begin 5, invalid gives 2, 5, invalid.
  for (int i = hkShapeRayCastOutput::MAX_HIERARCHY_DEPTH - 1; i > 0; --i) hit.m_shapeKeys[i] = hit.m_shapeKeys[i - 1];
  hit.m_shapeKeys[0] = key;
}

// Forwards a child's hits to the collector with the container's key in
// front (and, for a placed child, its normal turned back into the parent's
// space).
struct ChildCollector : hkRayHitCollector {
  hkRayHitCollector* m_outer;
  hkShapeKey m_key;
  // Null when the child shares its parent's space, so the normal needs no turning.
  const hkRotation* m_rotation = nullptr;
  void addRayHit(const hkCollidable& collidable, const hkWorldRayCastOutput& hit) override {
    hkWorldRayCastOutput out = hit;
    // A transform shape passes the invalid key because it adds no level of its own to the keys.
    if (m_key != HK_INVALID_SHAPE_KEY) pushKey(out, m_key);
    if (m_rotation) m_rotation->multiplyVector(hit.m_normal, out.m_normal);
    m_outer->addRayHit(collidable, out);
    // The child's search sees just this forwarder, so the outer collector's limit has to be copied
    // back after each hit, or its early out would not reach the child. Whoever sets up a forwarder
    // copies the limit in before the cast for the same reason.
    m_earlyOutHitFraction = m_outer->m_earlyOutHitFraction;
  }
};

// The ray moved into a child's space by the inverse of `t`.
hkShapeRayCastInput intoChild(const hkShapeRayCastInput& input, const hkTransform& t) {
  hkTransform inverse;
  inverse.setInverse(t);
  // Starting from a copy keeps the filter and the other settings of the input. Moving both ends by
  // a rigid transform leaves fractions along the ray unchanged, so a child's fraction holds in the
  // parent's space and just the normal must be turned back.
  hkShapeRayCastInput local = input;
  inverse.transformPosition(input.m_from, local.m_from);
  inverse.transformPosition(input.m_to, local.m_to);
  return local;
}

// Without a filter each child is enabled.
bool childEnabled(const hkShapeRayCastInput& input, const hkShape& shape, const hkShapeContainer& container,
                  hkShapeKey key) {
  return input.m_rayShapeCollectionFilter == nullptr ||
         input.m_rayShapeCollectionFilter->isCollisionEnabled(input, shape, container, key);
}

// The children's closest hit, keyed by child.
bool castChildren(const hkShape& shape, const hkShapeContainer& container, const hkShapeRayCastInput& input,
                  hkShapeRayCastOutput& output) {
  bool hit = false;
  for (hkShapeKey key = container.getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = container.getNextKey(key)) {
    const hkShape* child = container.getChildShape(key);
    if (child == nullptr || !childEnabled(input, shape, container, key)) continue;
    hkShapeRayCastOutput childOut;
    // The best fraction so far is the limit for the next child. With hits at 0.6, 0.8 and 0.4 in
    // turn, the first is taken, the second child reports a miss and the third replaces the first.
    // `output` stays untouched when no child is hit.
    childOut.m_hitFraction = output.m_hitFraction;
    if (!child->castRay(input, childOut)) continue;
    pushKey(childOut, key);
    output = childOut;
    hit = true;
  }
  return hit;
}

void castChildrenWithCollector(const hkShape& shape, const hkShapeContainer& container,
                               const hkShapeRayCastInput& input, const hkCdBody& body,
                               hkRayHitCollector& collector) {
  for (hkShapeKey key = container.getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = container.getNextKey(key)) {
    const hkShape* child = container.getChildShape(key);
    if (child == nullptr || !childEnabled(input, shape, container, key)) continue;
    hkCdBody childBody(&body, child, key);
    ChildCollector forward;
    forward.m_outer = &collector;
    forward.m_key = key;
    // Read afresh for each child, so that a limit lowered by one child's hit also shortens the
    // search in those after it.
    forward.m_earlyOutHitFraction = collector.m_earlyOutHitFraction;
    child->castRayWithCollector(input, childBody, forward);
  }
}

}  // namespace

// Returns false for a hit that does not count, and then `out` must not be used. The keys it writes
// have to match what the container shapes build with pushKey, so that a hit looks the same
// whichever way the ray went.
bool KitRayHit(const hkShape& root, const hkShapeRayCastInput& input, const btCollisionWorld::LocalRayResult& r,
               bool convex, hkShapeRayCastOutput& out) {
  btVector3 n = r.m_hitNormalLocal;
  // A zero normal stays zero, since normalising it would divide by zero; for a convex shape the
  // test below then refuses the hit.
  if (n.length2() > 0) n.normalize();
  // Just the sign of its product with the normal matters, so it is not normalised. A ray along +x
  // that meets a face with normal -x gives a negative product and counts as entering.
  const btVector3 dir = ToBt(input.m_to) - ToBt(input.m_from);
  // A convex shape is met on the way in only: a ray that starts inside it
  // (Bullet reports it at fraction 0, or on the way out) does not hit.
  if (convex && (r.m_hitFraction <= 0 || n.dot(dir) >= 0)) return false;
  // Sets all keys to invalid, so the levels not filled in below mark the end of the key path.
  out.reset();
  out.m_hitFraction = r.m_hitFraction;
  out.m_normal = FromBt(n);
  const hkShapeKey triangle =
      r.m_localShapeInfo ? static_cast<hkShapeKey>(r.m_localShapeInfo->m_triangleIndex) : HK_INVALID_SHAPE_KEY;
  const hkShapeContainer* container = root.getContainer();
  if (container != nullptr && triangle != HK_INVALID_SHAPE_KEY &&
      !childEnabled(input, root, *container, triangle))
    return false;
  // A MOPP shape has its collection as child 0, so the triangle is the second key; for a mesh hit
  // directly the triangle is the first.
  if (root.getType() == HK_SHAPE_MOPP) {
    out.m_shapeKeys[0] = 0;
    out.m_shapeKeys[1] = triangle;
  } else if (container != nullptr) {
    out.m_shapeKeys[0] = triangle;
  }
  return true;
}

}  // namespace physkit

using physkit::FromBt;
using physkit::ToBt;

// Fraction 1 is the end of the ray, so a fresh output accepts any hit strictly before it.
void hkShapeRayCastOutput::reset() {
  m_hitFraction = 1.0f;
  m_normal.setZero4();
  for (hkShapeKey& k : m_shapeKeys) k = HK_INVALID_SHAPE_KEY;
}

hkShape::~hkShape() {
  // Derived destructors that delete the Bullet shape early, or merely borrowed it, set m_bullet to
  // null first, so nothing is deleted twice.
  if (m_ownsBullet) delete m_bullet;
}

void hkShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
  btVector3 lo, hi;
  m_bullet->getAabb(ToBt(localToWorld), lo, hi);
  physkit::growAabb(out, lo, hi, tolerance);
}

bool hkShape::castRay(const hkShapeRayCastInput& input, hkShapeRayCastOutput& output) const {
  hkShapeRayCastOutput best;
  // Searching into a separate result leaves the caller's output alone on a miss. The caller's
  // fraction is the limit, which lets one output go through several shapes and end with the
  // nearest hit.
  best.m_hitFraction = output.m_hitFraction;
  physkit::castBullet(*this, input, output.m_hitFraction, physkit::keepClosest, &best);
  if (!(best.m_hitFraction < output.m_hitFraction)) return false;
  output = best;
  return true;
}

void hkShape::castRayWithCollector(const hkShapeRayCastInput& input, const hkCdBody& body,
                                   hkRayHitCollector& collector) const {
  // The bridge lives on the stack, which is enough because the cast finishes before this function
  // returns.
  physkit::CollectorBridge bridge{&body, &collector};
  physkit::castBullet(*this, input, collector.m_earlyOutHitFraction, physkit::CollectorBridge::report, &bridge);
}

hkBoxShape::hkBoxShape(const hkVector4& halfExtents) : hkBoxShape(halfExtents, 0.0f) {}

hkBoxShape::hkBoxShape(const hkVector4& halfExtents, hkReal radius)
    : hkConvexShape(HK_SHAPE_BOX, radius), m_halfExtents(halfExtents) {
  physkit::InstallBulletAllocator();
  m_bullet = new btBoxShape(ToBt(halfExtents));
  physkit::nameBullet(m_bullet, this);
  // btBoxShape's constructor has already taken its default margin from the half extents; this
  // replaces both the margin and the inner dimensions.
  updateBullet();
}

void hkBoxShape::setHalfExtents(const hkVector4& halfExtents) {
  m_halfExtents = halfExtents;
  updateBullet();
}

// Bullet's margin is the shell around the box's inner dimensions. Without a
// convex radius it is taken from inside the half extents; a convex radius is
// the margin, around the whole half extents.
void hkBoxShape::updateBullet() {
  btBoxShape* box = static_cast<btBoxShape*>(m_bullet);
  // The margin is set before the dimensions in both branches, because btBoxShape::setMargin itself
  // adjusts the dimensions and would spoil values set earlier. With half extents of 1 and a radius
  // of 0.05 the box reaches 1.05; without a radius the margin is 0.04, the inner half extent 0.96
  // and the box ends at 1.
  if (m_radius > 0.0f) {
    box->setMargin(m_radius);
    box->setImplicitShapeDimensions(ToBt(m_halfExtents));
    return;
  }
  box->setMargin(physkit::boxMargin(m_halfExtents));
  box->setImplicitShapeDimensions(ToBt(m_halfExtents) - btVector3(1, 1, 1) * box->getMargin());
}

hkSphereShape::hkSphereShape(hkReal radius) : hkConvexShape(HK_SHAPE_SPHERE, radius) {
  physkit::InstallBulletAllocator();
  m_bullet = new btSphereShape(m_radius);
  physkit::nameBullet(m_bullet, this);
}

void hkSphereShape::setRadius(hkReal radius) {
  // Written so that a radius that is not a number becomes 0, just as a negative one does.
  m_radius = radius > 0.0f ? radius : 0.0f;
  // Changes the Bullet shape in place, so pointers to it held elsewhere stay valid.
  static_cast<btSphereShape*>(m_bullet)->setUnscaledRadius(m_radius);
}

hkCapsuleShape::hkCapsuleShape(const hkVector4& vertexA, const hkVector4& vertexB, hkReal radius)
    : hkConvexShape(HK_SHAPE_CAPSULE, radius) {
  physkit::InstallBulletAllocator();
  m_vertices[0] = vertexA;
  m_vertices[1] = vertexB;
  // Two spheres' hull: Bullet's multi-sphere keeps each sphere's radius
  // exact whatever its margin.
  const btVector3 centres[2] = {ToBt(vertexA), ToBt(vertexB)};
  const btScalar radii[2] = {m_radius, m_radius};
  m_bullet = new physkit::TwoSphereShape(centres, radii);
  physkit::nameBullet(m_bullet, this);
}

void hkCapsuleShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
  hkVector4 a, b;
  localToWorld.transformPosition(m_vertices[0], a);
  localToWorld.transformPosition(m_vertices[1], b);
  btVector3 lo = ToBt(a), hi = lo;
  lo.setMin(ToBt(b));
  hi.setMax(ToBt(b));
  physkit::growAabb(out, lo, hi, m_radius + tolerance);
}

hkConvexVerticesShape::hkConvexVerticesShape(const hkVector4* vertices, int numVertices, hkReal radius)
    : hkConvexShape(HK_SHAPE_CONVEX_VERTICES, radius) {
  physkit::InstallBulletAllocator();
  m_vertices = physkit::copyToKitMemory(vertices, numVertices);
  m_numVertices = m_vertices ? numVertices : 0;
  auto* hull = new btConvexHullShape();
  // The `false` puts off the update of the local box, which recalcLocalAabb then does once for all
  // points.
  for (int i = 0; i < m_numVertices; ++i) hull->addPoint(ToBt(m_vertices[i]), false);
  // Without points the hull gets the origin as its single vertex, so Bullet's support queries have
  // something to return.
  if (m_numVertices == 0) hull->addPoint(btVector3(0, 0, 0), false);
  hull->recalcLocalAabb();
  // Bullet's hull margin lies outside the points: the convex radius.
  hull->setMargin(m_radius);
  m_bullet = hull;
  physkit::nameBullet(m_bullet, this);
}

hkConvexVerticesShape::~hkConvexVerticesShape() {
  // Can go before the base destructor deletes the hull, because btConvexHullShape keeps its own
  // copy of the points.
  if (m_vertices) hkSystemFree(m_vertices);
}

hkTransformShape::hkTransformShape(const hkShape* childShape, const hkTransform& transform)
    : hkShape(HK_SHAPE_TRANSFORM), m_child(childShape), m_transform(transform) {
  physkit::InstallBulletAllocator();
  // The reference keeps the child, and with it the Bullet shape that the compound points to,
  // alive; a btCompoundShape does not own its children.
  if (m_child) m_child->addReference();
  auto* compound = new btCompoundShape(false, 1);
  compound->addChildShape(ToBt(transform), m_child ? m_child->getBulletShape() : physkit::EmptyShape());
  m_bullet = compound;
  physkit::nameBullet(m_bullet, this);
}

hkTransformShape::~hkTransformShape() {
  if (m_child) m_child->removeReference();
}

void hkTransformShape::setTransform(const hkTransform& transform) {
  m_transform = transform;
  // The compound has a single child, at index 0 even when the kit child is null; the `true`
  // refreshes the compound's local box.
  static_cast<btCompoundShape*>(m_bullet)->updateChildTransform(0, ToBt(transform), true);
}

void hkTransformShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
  hkTransform t;
  // Joining the transforms first lets the child compute its own box in world space, which can be
  // tighter than turning a box that is already axis-aligned.
  t.setMul(localToWorld, m_transform);
  if (m_child)
    m_child->getAabb(t, tolerance, out);
  else
    hkShape::getAabb(localToWorld, tolerance, out);
}

bool hkTransformShape::castRay(const hkShapeRayCastInput& input, hkShapeRayCastOutput& output) const {
  if (!m_child) return false;
  const hkShapeRayCastInput local = physkit::intoChild(input, m_transform);
  hkShapeRayCastOutput childOut;
  childOut.m_hitFraction = output.m_hitFraction;
  if (!m_child->castRay(local, childOut)) return false;
  output = childOut;
  // Reads the normal from childOut and writes it to output, so the multiplication does not
  // overwrite its own input.
  m_transform.getRotation().multiplyVector(childOut.m_normal, output.m_normal);
  return true;
}

void hkTransformShape::castRayWithCollector(const hkShapeRayCastInput& input, const hkCdBody& body,
                                            hkRayHitCollector& collector) const {
  if (!m_child) return;
  const hkShapeRayCastInput local = physkit::intoChild(input, m_transform);
  hkTransform world;
  body.getTransform(world);
  world.setMul(world, m_transform);
  hkCdBody childBody(&body, m_child, HK_INVALID_SHAPE_KEY, &world);
  physkit::ChildCollector forward;
  forward.m_outer = &collector;
  // Adds no key, in step with castRay above, which also leaves the child's keys as they are.
  forward.m_key = HK_INVALID_SHAPE_KEY;
  forward.m_rotation = &m_transform.getRotation();
  forward.m_earlyOutHitFraction = collector.m_earlyOutHitFraction;
  m_child->castRayWithCollector(local, childBody, forward);
}

hkUint32 hkShapeContainer::getCollisionFilterInfo(hkShapeKey) const { return 0; }

hkShapeCollection::hkShapeCollection(hkShapeType type) : hkShape(type) {
  physkit::InstallBulletAllocator();
  // The Bullet shape just stores `this` here. Its box must not be asked for until the derived
  // class is built, because it calls the virtual getAabb.
  m_bullet = new physkit::KitCollectionShape(this);
}

// The list and the mesh pass null and set m_bullet in their own constructors, once they have what
// they need to build it.
hkShapeCollection::hkShapeCollection(hkShapeType type, btCollisionShape* bullet) : hkShape(type) {
  m_bullet = bullet;
}

void hkShapeCollection::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
  bool first = true;
  for (hkShapeKey key = getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = getNextKey(key)) {
    const hkShape* child = getChildShape(key);
    if (!child) continue;
    hkAabb box;
    child->getAabb(localToWorld, tolerance, box);
    physkit::mergeAabb(out, box, first);
    first = false;
  }
  // With no child to merge, the box shrinks to the collection's position and the tolerance is not
  // applied.
  if (first) {
    out.m_min = localToWorld.getTranslation();
    out.m_max = localToWorld.getTranslation();
  }
}

bool hkShapeCollection::castRay(const hkShapeRayCastInput& input, hkShapeRayCastOutput& output) const {
  return physkit::castChildren(*this, *this, input, output);
}

void hkShapeCollection::castRayWithCollector(const hkShapeRayCastInput& input, const hkCdBody& body,
                                             hkRayHitCollector& collector) const {
  physkit::castChildrenWithCollector(*this, *this, input, body, collector);
}

hkListShape::hkListShape(const hkShape* const* shapeArray, int numShapes)
    : hkShapeCollection(HK_SHAPE_LIST, nullptr) {
  physkit::InstallBulletAllocator();
  auto* compound = new btCompoundShape(true, numShapes > 0 ? numShapes : 0);
  m_bullet = compound;
  physkit::nameBullet(m_bullet, this);
  if (numShapes > 0 && shapeArray != nullptr) {
    m_children = static_cast<ChildInfo*>(hkSystemMalloc(sizeof(ChildInfo) * numShapes, 16));
    if (m_children) m_numChildren = numShapes;
  }
  for (int i = 0; i < m_numChildren; ++i) {
    const hkShape* child = shapeArray[i];
    ChildInfo& info = m_children[i];
    // The block comes raw from hkSystemMalloc with no constructors run, so each field has to be
    // set here before it is read.
    info.m_shape = child;
    info.m_collisionFilterInfo = 0;
    info.m_wrapper = nullptr;
    if (child) child->addReference();
    // A convex child, or a transform shape over one, stands in the compound
    // through a wrapper of its own, which names the child's key.
    btTransform place;
    place.setIdentity();
    const hkShape* convex = child;
    if (child && child->getType() == HK_SHAPE_TRANSFORM) {
      const auto* ts = static_cast<const hkTransformShape*>(child);
      convex = ts->getChildShape();
      place = ToBt(ts->getTransform());
    }
    btCollisionShape* bullet = child ? child->getBulletShape() : physkit::EmptyShape();
    if (convex && convex->getBulletShape()->isConvex()) {
      // A Bullet shape has room for one user pointer and index, and a child may be shared by
      // several lists or appear twice in one. The wrapper, with a scale of 1 that leaves the
      // geometry alone, carries this list and the key i without touching the child's own naming.
      info.m_wrapper = new btUniformScalingShape(static_cast<btConvexShape*>(convex->getBulletShape()), 1.0f);
      physkit::nameBullet(info.m_wrapper, this, i);
      bullet = info.m_wrapper;
    } else {
      // Here a transform shape enters as its own compound, which already holds the transform;
      // keeping `place` would apply it twice.
      place.setIdentity();
    }
    // Exactly one compound child is added on each pass, an empty shape for a null child, so the
    // compound's child index equals the key.
    compound->addChildShape(place, bullet);
  }
}

hkListShape::~hkListShape() {
  // The compound goes first because it points to the wrappers, and each wrapper goes before the
  // reference to the child it wraps is released. Clearing m_bullet stops the base destructor from
  // deleting it again.
  delete m_bullet;
  m_bullet = nullptr;
  for (int i = 0; i < m_numChildren; ++i) {
    delete m_children[i].m_wrapper;
    if (m_children[i].m_shape) m_children[i].m_shape->removeReference();
  }
  if (m_children) hkSystemFree(m_children);
}

hkShapeKey hkListShape::getNextKey(hkShapeKey key) const {
  // Keys are the array positions: with three children they run 0, 1, 2 and then the invalid key. A
  // null child keeps its key, so loops over the keys must check for null.
  return key + 1 < static_cast<hkShapeKey>(m_numChildren) ? key + 1 : HK_INVALID_SHAPE_KEY;
}

hkUint32 hkListShape::getCollisionFilterInfo(hkShapeKey key) const {
  return key < static_cast<hkShapeKey>(m_numChildren) ? m_children[key].m_collisionFilterInfo : 0;
}

const hkShape* hkListShape::getChildShape(hkShapeKey key) const {
  return key < static_cast<hkShapeKey>(m_numChildren) ? m_children[key].m_shape : nullptr;
}

void hkListShape::setCollisionFilterInfo(hkShapeKey key, hkUint32 filterInfo) {
  // A key out of range is ignored, just as the getters answer it with 0 or null.
  if (key < static_cast<hkShapeKey>(m_numChildren)) m_children[key].m_collisionFilterInfo = filterInfo;
}

void hkListShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
  hkShapeCollection::getAabb(localToWorld, tolerance, out);
}

bool hkListShape::castRay(const hkShapeRayCastInput& input, hkShapeRayCastOutput& output) const {
  return physkit::castChildren(*this, *this, input, output);
}

void hkListShape::castRayWithCollector(const hkShapeRayCastInput& input, const hkCdBody& body,
                                       hkRayHitCollector& collector) const {
  physkit::castChildrenWithCollector(*this, *this, input, body, collector);
}

hkSimpleMeshShape::hkSimpleMeshShape(const hkVector4* vertices, int numVertices, const Triangle* triangles,
                                     int numTriangles, const hkUint8* materialIndices, hkReal radius)
    : hkShapeCollection(HK_SHAPE_TRIANGLE_COLLECTION, nullptr), m_radius(radius > 0.0f ? radius : 0.0f) {
  physkit::InstallBulletAllocator();
  m_vertices = physkit::copyToKitMemory(vertices, numVertices);
  m_numVertices = m_vertices ? numVertices : 0;
  m_triangles = physkit::copyToKitMemory(triangles, numTriangles);
  m_numTriangles = m_triangles ? numTriangles : 0;
  m_materialIndices = static_cast<hkUint8*>(hkSystemMalloc(m_numTriangles > 0 ? m_numTriangles : 1, 16));
  // Without a material table each triangle gets material 0.
  for (int i = 0; i < m_numTriangles; ++i) m_materialIndices[i] = materialIndices ? materialIndices[i] : 0;

  // A triangle naming a missing vertex collapses onto vertex 0 (or is left
  // out of Bullet's mesh when there are no vertices at all).
  for (int i = 0; i < m_numTriangles; ++i) {
    Triangle& t = m_triangles[i];
    auto bad = [this](int v) { return v < 0 || v >= m_numVertices; };
    // The whole triangle is replaced, not removed, so the later ones keep their index, which is
    // both their shape key and their place in the material table. With four vertices, (1, 2, 7)
    // becomes (0, 0, 0).
    if (bad(t.m_a) || bad(t.m_b) || bad(t.m_c)) t = Triangle{0, 0, 0};
  }
  btVector3 lo(0, 0, 0), hi(0, 0, 0);
  for (int i = 0; i < m_numVertices; ++i) {
    const btVector3 v = ToBt(m_vertices[i]);
    if (i == 0) {
      lo = hi = v;
    } else {
      lo.setMin(v);
      hi.setMax(v);
    }
  }
  m_localAabb.m_min = FromBt(lo);
  m_localAabb.m_max = FromBt(hi);

  // Bullet cannot build a tree over no triangles, so an empty shape stands in, and the arrays and
  // the Bullet mesh are not made.
  if (m_numVertices == 0 || m_numTriangles == 0) {
    m_bullet = new btEmptyShape();
    physkit::nameBullet(m_bullet, this);
    return;
  }
  // Bullet's mesh refers to these arrays and does not copy them, so they live until the
  // destructor. Tight packing, three floats a vertex and three ints a triangle, is what lets
  // FilteredMeshShape walk them directly.
  m_bulletVertices = static_cast<float*>(hkSystemMalloc(sizeof(float) * 3 * m_numVertices, 16));
  m_bulletIndices = static_cast<int*>(hkSystemMalloc(sizeof(int) * 3 * m_numTriangles, 16));
  for (int i = 0; i < m_numVertices; ++i) {
    m_bulletVertices[3 * i] = m_vertices[i].m_x;
    m_bulletVertices[3 * i + 1] = m_vertices[i].m_y;
    m_bulletVertices[3 * i + 2] = m_vertices[i].m_z;
  }
  for (int i = 0; i < m_numTriangles; ++i) {
    m_bulletIndices[3 * i] = m_triangles[i].m_a;
    m_bulletIndices[3 * i + 1] = m_triangles[i].m_b;
    m_bulletIndices[3 * i + 2] = m_triangles[i].m_c;
  }
  auto* mesh = new btTriangleIndexVertexArray(m_numTriangles, m_bulletIndices, 3 * sizeof(int), m_numVertices,
                                              m_bulletVertices, 3 * sizeof(float));
  m_bulletMesh = mesh;
  m_bullet = new physkit::FilteredMeshShape(mesh, this);
  m_bullet->setMargin(m_radius);
}

hkSimpleMeshShape::~hkSimpleMeshShape() {
  // Taken down from the user to the used: the Bullet shape refers to the mesh, and the mesh refers
  // to the arrays.
  delete m_bullet;
  m_bullet = nullptr;
  delete static_cast<btTriangleIndexVertexArray*>(m_bulletMesh);
  if (m_bulletVertices) hkSystemFree(m_bulletVertices);
  if (m_bulletIndices) hkSystemFree(m_bulletIndices);
  if (m_vertices) hkSystemFree(m_vertices);
  if (m_triangles) hkSystemFree(m_triangles);
  if (m_materialIndices) hkSystemFree(m_materialIndices);
}

hkShapeKey hkSimpleMeshShape::getNextKey(hkShapeKey key) const {
  return key + 1 < static_cast<hkShapeKey>(m_numTriangles) ? key + 1 : HK_INVALID_SHAPE_KEY;
}

hkUint32 hkSimpleMeshShape::getCollisionFilterInfo(hkShapeKey) const { return 0; }

void hkSimpleMeshShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
  btVector3 lo, hi;
  // Turns the stored local box and does not visit the vertices, so the cost does not grow with the
  // mesh, but a rotated mesh may get a box larger than it needs. The margin is 0 here because the
  // radius is added below.
  btTransformAabb(ToBt(m_localAabb.m_min), ToBt(m_localAabb.m_max), 0, ToBt(localToWorld), lo, hi);
  physkit::growAabb(out, lo, hi, m_radius + tolerance);
}

bool hkSimpleMeshShape::castRay(const hkShapeRayCastInput& input, hkShapeRayCastOutput& output) const {
  // Goes past the loop over children in hkShapeCollection, so Bullet's tree finds the triangles;
  // KitRayHit still applies the child filter and writes the triangle's key.
  return hkShape::castRay(input, output);
}

void hkSimpleMeshShape::castRayWithCollector(const hkShapeRayCastInput& input, const hkCdBody& body,
                                             hkRayHitCollector& collector) const {
  hkShape::castRayWithCollector(input, body, collector);
}

hkMoppBvTreeShape::hkMoppBvTreeShape(const hkShapeCollection* collection)
    : hkShape(HK_SHAPE_MOPP), m_collection(collection) {
  physkit::InstallBulletAllocator();
  if (m_collection) m_collection->addReference();
  if (m_collection && m_collection->getType() == HK_SHAPE_TRIANGLE_COLLECTION) {
    // The mesh's own tree serves; the tree's keys are laid out by the kit.
    m_bullet = m_collection->getBulletShape();
    m_ownsBullet = false;
  } else {
    m_bullet = new physkit::KitCollectionShape(this);
  }
}

hkMoppBvTreeShape::~hkMoppBvTreeShape() {
  // A borrowed shape is left to the mesh, which deletes it when it is destroyed; this has to be
  // settled before the reference is dropped.
  if (m_ownsBullet) delete m_bullet;
  m_bullet = nullptr;
  if (m_collection) m_collection->removeReference();
}

void hkMoppBvTreeShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
  if (m_collection)
    m_collection->getAabb(localToWorld, tolerance, out);
  else
    out.m_min = out.m_max = localToWorld.getTranslation();
}

bool hkMoppBvTreeShape::castRay(const hkShapeRayCastInput& input, hkShapeRayCastOutput& output) const {
  if (!m_collection) return false;
  // m_ownsBullet is false just when the mesh's shape is borrowed. The base cast then runs with
  // this shape as root and KitRayHit writes the keys 0, triangle; for other collections the 0 is
  // pushed below, so both ways give the same layout.
  if (!m_ownsBullet) return hkShape::castRay(input, output);
  hkShapeRayCastOutput out;
  out.m_hitFraction = output.m_hitFraction;
  if (!m_collection->castRay(input, out)) return false;
  physkit::pushKey(out, 0);
  output = out;
  return true;
}

void hkMoppBvTreeShape::castRayWithCollector(const hkShapeRayCastInput& input, const hkCdBody& body,
                                             hkRayHitCollector& collector) const {
  if (!m_collection) return;
  if (!m_ownsBullet) {
    hkShape::castRayWithCollector(input, body, collector);
    return;
  }
  hkCdBody child(&body, m_collection, 0);
  physkit::ChildCollector forward;
  forward.m_outer = &collector;
  // The collection is child 0, as in castRay, so collectors see the same keys as a closest-hit
  // query.
  forward.m_key = 0;
  forward.m_earlyOutHitFraction = collector.m_earlyOutHitFraction;
  m_collection->castRayWithCollector(input, child, forward);
}

namespace physkit {
btCollisionShape* EmptyShape() {
  // One instance serves all users, so it must not be deleted or named after an owner; its user
  // pointer stays null and ShapeOfBullet returns null for it.
  static btEmptyShape empty;
  return &empty;
}

// For a wrapper inside a list this gives the list, not the child; the child's key is in the
// wrapper's user index.
const hkShape* ShapeOfBullet(const btCollisionShape* shape) {
  return shape ? static_cast<const hkShape*>(shape->getUserPointer()) : nullptr;
}
}  // namespace physkit
