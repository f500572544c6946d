/*
 * Supplies Bullet with a contact algorithm for a sphere against a triangle, in either order, and a
 * collision configuration that hands it out. The configuration matches the two shape types of a
 * pair: a match gets one of two creators, which differ in their swapped flag, and other pairs go
 * to Bullet's default. The creator places an algorithm in dispatcher memory. The algorithm runs
 * Bullet's detector on the bare triangle and passes the result through an adapter that shifts it
 * by the triangle's margin before it enters the manifold.
 */
#include <BulletCollision/CollisionDispatch/SphereTriangleDetector.h>
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include "world_impl.h"

namespace physkit {
namespace {

// Bullet's sphere and triangle test, with the triangle grown by its margin
// (a mesh's radius): the contact lies on that shell, as for every other
// convex shape meeting a mesh.
class SphereTriangleAlgorithm : public btActivatingCollisionAlgorithm {
 public:
  // With no manifold passed in, the algorithm gets its own from the dispatcher and must release
  // it; a manifold passed in stays its provider's, and m_ownManifold stays false.
  SphereTriangleAlgorithm(btPersistentManifold* manifold, const btCollisionAlgorithmConstructionInfo& ci,
                          const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1, bool swapped)
      : btActivatingCollisionAlgorithm(ci, w0, w1), m_manifold(manifold), m_swapped(swapped) {
    if (m_manifold == nullptr) {
      m_manifold = m_dispatcher->getNewManifold(w0->getCollisionObject(), w1->getCollisionObject());
      m_ownManifold = true;
    }
  }
  ~SphereTriangleAlgorithm() override {
    if (m_ownManifold && m_manifold) m_dispatcher->releaseManifold(m_manifold);
  }

  void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                        const btDispatcherInfo& info, btManifoldResult* resultOut) override {
    if (m_manifold == nullptr) return;
    const btCollisionObjectWrapper* sphereWrap = m_swapped ? w1 : w0;
    const btCollisionObjectWrapper* triangleWrap = m_swapped ? w0 : w1;
    auto* sphere = const_cast<btSphereShape*>(static_cast<const btSphereShape*>(sphereWrap->getCollisionShape()));
    auto* triangle =
        const_cast<btTriangleShape*>(static_cast<const btTriangleShape*>(triangleWrap->getCollisionShape()));
    resultOut->setPersistentManifold(m_manifold);
    const btScalar margin = triangle->getMargin();
    // The detector measures to the bare triangle, so its threshold grows by the margin: otherwise
    // a sphere close to the shell but further than the breaking threshold from the face would get
    // no contact.
    SphereTriangleDetector detector(sphere, triangle, m_manifold->getContactBreakingThreshold() + margin);
    btDiscreteCollisionDetectorInterface::ClosestPointInput input;
    input.m_maximumDistanceSquared = BT_LARGE_FLOAT;
    input.m_transformA = sphereWrap->getWorldTransform();
    input.m_transformB = triangleWrap->getWorldTransform();
    struct OnShell : btDiscreteCollisionDetectorInterface::Result {
      btManifoldResult* m_out;
      btScalar m_margin;
      bool m_swapped;
      void setShapeIdentifiersA(int part, int index) override { m_out->setShapeIdentifiersA(part, index); }
      void setShapeIdentifiersB(int part, int index) override { m_out->setShapeIdentifiersB(part, index); }
      // The depth is a signed distance, negative in penetration: with a margin of 0.05, a sphere
      // 0.02 above the face is reported at -0.03. Swapped, B is the sphere, whose surface point
      // needs no shift.
      void addContactPoint(const btVector3& normalOnB, const btVector3& pointOnB, btScalar depth) override {
        // Unswapped, B is the triangle: its point moves out to the shell.
        m_out->addContactPoint(normalOnB, m_swapped ? pointOnB : pointOnB + normalOnB * m_margin, depth - m_margin);
      }
    } onShell;
    onShell.m_out = resultOut;
    onShell.m_margin = margin;
    onShell.m_swapped = m_swapped;
    detector.getClosestPoints(input, onShell, info.m_debugDraw, m_swapped);
    // A shared manifold is left to whoever passed it in to refresh, since other algorithms may
    // still be adding points to it.
    if (m_ownManifold) resultOut->refreshContactPoints();
  }
  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    return 1;
  }
  void getAllContactManifolds(btManifoldArray& manifolds) override {
    // Reports an owned manifold alone, so that a shared one is not listed twice.
    if (m_manifold && m_ownManifold) manifolds.push_back(m_manifold);
  }

  struct CreateFunc : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* w0,
                                                   const btCollisionObjectWrapper* w1) override {
      // Bullet's dispatcher also frees the algorithm, so the memory must come from its allocator
      // and not from plain new.
      void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(SphereTriangleAlgorithm));
      return new (memory) SphereTriangleAlgorithm(ci.m_manifold, ci, w0, w1, m_swapped);
    }
  };

 private:
  btPersistentManifold* m_manifold;
  bool m_ownManifold = false;
  bool m_swapped;
};

}  // namespace

KitCollisionConfiguration::KitCollisionConfiguration() {
  m_sphereTriangle = new SphereTriangleAlgorithm::CreateFunc;
  m_triangleSphere = new SphereTriangleAlgorithm::CreateFunc;
  m_triangleSphere->m_swapped = true;
}

KitCollisionConfiguration::~KitCollisionConfiguration() {
  delete m_sphereTriangle;
  delete m_triangleSphere;
}

// The order of the types matters: it decides which creator, and so which swapped flag, the
// algorithm gets.
btCollisionAlgorithmCreateFunc* KitCollisionConfiguration::pick(int a, int b) const {
  if (a == SPHERE_SHAPE_PROXYTYPE && b == TRIANGLE_SHAPE_PROXYTYPE) return m_sphereTriangle;
  if (a == TRIANGLE_SHAPE_PROXYTYPE && b == SPHERE_SHAPE_PROXYTYPE) return m_triangleSphere;
  return nullptr;
}

btCollisionAlgorithmCreateFunc* KitCollisionConfiguration::getCollisionAlgorithmCreateFunc(int a, int b) {
  btCollisionAlgorithmCreateFunc* own = pick(a, b);
  return own ? own : btDefaultCollisionConfiguration::getCollisionAlgorithmCreateFunc(a, b);
}

btCollisionAlgorithmCreateFunc* KitCollisionConfiguration::getClosestPointsAlgorithmCreateFunc(int a, int b) {
  btCollisionAlgorithmCreateFunc* own = pick(a, b);
  return own ? own : btDefaultCollisionConfiguration::getClosestPointsAlgorithmCreateFunc(a, b);
}

}  // namespace physkit
