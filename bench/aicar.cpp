// The vehicle brains' sphere casts: 40 cars each ask whether their bumper
// can reach a point 30 m ahead across a street of 10,000 triangles (a
// ground grid and two facades 12 m apart; the cars stand across the street,
// so some casts meet a facade), with the proxy's cast, beside Bullet's
// convexSweepTest of the same spheres over the same triangles in a Bullet
// world of its own. Goal: the proxy's casts within 1.25 times Bullet's.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench_framework.h"
#include "modules/vehicles/vehicle_proxy.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"

namespace {

using namespace TULM;

constexpr int kCars = 40;
constexpr float kRadius = Modules::VehicleProxy::kCastRadius;
constexpr float kLift = Modules::VehicleProxy::kCastHeight;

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

const Street& TheStreet() {
  static const Street street;
  return street;
}

// Car i's bumper and the point it asks about: spread along the street,
// heading a little across it.
void CastOf(int i, ZwV3d& from, ZwV3d& to) {
  const float z = -40.0f + 2.0f * static_cast<float>(i);
  const float x = -4.0f + 0.2f * static_cast<float>(i);
  const float a = 0.3f * std::sin(0.7f * static_cast<float>(i));
  from = ZwV3d{x, 0.2f, z};
  to = ZwV3d{x + 30.0f * std::sin(a), 0.2f, z + 30.0f * std::cos(a)};
}

struct KitStreet {
  KitStreet() {
    bench_framework::Ready();
    KZPhysicsSystem::RegisterTypes();
    manager = Havok::HavokManager_Open(false);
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
    body->getCollidableRw()->setCollisionFilterInfo(Havok::CalcFilterInfo(Havok::LAYER_WORLD, 0, 0));
    manager->mp_World->addEntity(body);
  }
  ~KitStreet() {
    manager->mp_World->removeEntity(body);
    body->removeReference();
    tree->removeReference();
    mesh->removeReference();
    Havok::HavokManager_Close();
  }
  int Frame() {
    int clear = 0;
    for (int i = 0; i < kCars; ++i) {
      ZwV3d from, to;
      CastOf(i, from, to);
      clear += proxy.ProxyCast(from, to, nullptr, 0) ? 1 : 0;
    }
    return clear;
  }

  Havok::HavokManager* manager = nullptr;
  hkSimpleMeshShape* mesh = nullptr;
  hkMoppBvTreeShape* tree = nullptr;
  hkRigidBody* body = nullptr;
  Modules::VehicleProxy proxy{nullptr};
};

struct BulletStreet {
  BulletStreet()
      : dispatcher(&configuration), world(&dispatcher, &broadphase, &configuration), sphere(kRadius) {
    const Street& s = TheStreet();
    for (const Street::Tri& t : s.triangles)
      mesh.addTriangle(s.vertices[t.a], s.vertices[t.b], s.vertices[t.c]);
    shape = std::make_unique<btBvhTriangleMeshShape>(&mesh, true);
    object.setCollisionShape(shape.get());
    world.addCollisionObject(&object);
    world.updateAabbs();
  }
  ~BulletStreet() { world.removeCollisionObject(&object); }
  int Frame() {
    int clear = 0;
    for (int i = 0; i < kCars; ++i) {
      ZwV3d f, t;
      CastOf(i, f, t);
      const btVector3 a(f.x, f.y + kLift, f.z), b(t.x, t.y + kLift, t.z);
      btTransform from, to;
      from.setIdentity();
      to.setIdentity();
      from.setOrigin(a);
      to.setOrigin(b);
      btCollisionWorld::ClosestConvexResultCallback callback(a, b);
      world.convexSweepTest(&sphere, from, to, callback);
      clear += callback.hasHit() ? 0 : 1;
    }
    return clear;
  }

  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btCollisionWorld world;
  btTriangleMesh mesh;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
  btCollisionObject object;
  btSphereShape sphere;
};

void BM_ProxyCasts(benchmark::State& state) {
  KitStreet street;
  int clear = 0;
  for (auto _ : state) clear = street.Frame();
  state.counters["clear"] = clear;
}
BENCHMARK(BM_ProxyCasts)->Unit(benchmark::kMicrosecond);

void BM_BulletSweeps(benchmark::State& state) {
  BulletStreet street;
  int clear = 0;
  for (auto _ : state) clear = street.Frame();
  state.counters["clear"] = clear;
}
BENCHMARK(BM_BulletSweeps)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
