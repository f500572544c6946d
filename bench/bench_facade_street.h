#pragma once
// The street of 10,000 triangles the sweep benchmarks share: a 50 x 50
// ground grid over 100 m, and two facades (x = -6 and x = 6) of 50 x 25
// quads, 100 m long and 25 m high; as fixed ground in the kit's world and as
// a fixed object in a Bullet collision world of its own.
#include <btBulletCollisionCommon.h>

#include <memory>
#include <vector>

#include "bench_framework.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"

namespace bench_facade_street {

struct Street {
  Street() {
    auto quad = [this](const btVector3& o, const btVector3& u, const btVector3& v, int nu, int nv) {
      const int base = static_cast<int>(vertices.size());
      for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i)
          vertices.push_back(o + u * (static_cast<float>(i) / nu) + v * (static_cast<float>(j) / nv));
      for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
          const int a = base + j * (nu + 1) + i;
          triangles.push_back({a, a + 1, a + nu + 1});
          triangles.push_back({a + 1, a + nu + 2, a + nu + 1});
        }
    };
    quad(btVector3(-50, 0, -50), btVector3(100, 0, 0), btVector3(0, 0, 100), 50, 50);
    quad(btVector3(-6, 0, -50), btVector3(0, 0, 100), btVector3(0, 25, 0), 50, 25);
    quad(btVector3(6, 0, -50), btVector3(0, 0, 100), btVector3(0, 25, 0), 50, 25);
  }
  struct Tri {
    int a, b, c;
  };
  std::vector<btVector3> vertices;
  std::vector<Tri> triangles;
};

inline const Street& TheStreet() {
  static const Street street;
  return street;
}

// The kit's world with the street's mesh as fixed ground; it is opened
// before, and closed after, whatever its owner puts on the street.
struct KitGround {
  KitGround() {
    bench_framework::Ready();
    KZPhysicsSystem::RegisterTypes();
    manager = TULM::Havok::HavokManager_Open(false);
    const Street& s = TheStreet();
    std::vector<hkVector4> v;
    for (const btVector3& p : s.vertices) v.emplace_back(p.x(), p.y(), p.z(), 0.0f);
    std::vector<hkSimpleMeshShape::Triangle> t;
    for (const Street::Tri& tri : s.triangles) t.push_back({tri.a, tri.b, tri.c});
    mesh = new hkSimpleMeshShape(v.data(), static_cast<int>(v.size()), t.data(), static_cast<int>(t.size()));
    tree = new hkMoppBvTreeShape(mesh);
    hkRigidBodyCinfo info;
    info.m_shape = tree;
    info.m_motionType = hkMotion::MOTION_FIXED;
    body = new hkRigidBody(info);
    body->getCollidableRw()->setCollisionFilterInfo(
        TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_WORLD, 0, 0));
    manager->mp_World->addEntity(body);
  }
  ~KitGround() {
    manager->mp_World->removeEntity(body);
    body->removeReference();
    tree->removeReference();
    mesh->removeReference();
    TULM::Havok::HavokManager_Close();
  }
  KitGround(const KitGround&) = delete;
  KitGround& operator=(const KitGround&) = delete;

  TULM::Havok::HavokManager* manager = nullptr;
  hkSimpleMeshShape* mesh = nullptr;
  hkMoppBvTreeShape* tree = nullptr;
  hkRigidBody* body = nullptr;
};

// The same triangles in a Bullet collision world of their own, for the
// user-written sweeps the kit's are measured against.
struct BulletGround {
  BulletGround() : dispatcher(&configuration), world(&dispatcher, &broadphase, &configuration) {
    const Street& s = TheStreet();
    for (const Street::Tri& t : s.triangles) mesh.addTriangle(s.vertices[t.a], s.vertices[t.b], s.vertices[t.c]);
    shape = std::make_unique<btBvhTriangleMeshShape>(&mesh, true);
    object.setCollisionShape(shape.get());
    world.addCollisionObject(&object);
    world.updateAabbs();
  }
  ~BulletGround() { world.removeCollisionObject(&object); }
  BulletGround(const BulletGround&) = delete;
  BulletGround& operator=(const BulletGround&) = delete;

  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btCollisionWorld world;
  btTriangleMesh mesh;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
  btCollisionObject object;
};

}  // namespace bench_facade_street
