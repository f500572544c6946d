// The game's collision filter per pair, for each form of filter word, beside
// Bullet's own group and mask test on the same layer pairs
// (btHashedOverlappingPairCache::needsBroadphaseCollision, no callback).
// A world step of crates, keyframed bodies and a mesh terrain through the
// physics kit with the game's filter, and filtered rays into that scene with
// their materials, beside the same scene built directly on Bullet
// (btDiscreteDynamicsWorld, closest-hit rayTest).
#include <benchmark/benchmark.h>

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "physics/collidable_info.h"
#include "physics/havok_manager.h"
#include "physics/kz_material.h"
#include "physics/world_ray_cast_input.h"
#include "physkit/world.h"

namespace {

using namespace TULM::Havok;

constexpr int kPairs = 4096;
constexpr int kWords = 256;

enum Form { kPlain, kDetailed, kMaterial, kCollidable };

// Words of one form over random game layers and groups, and the pairs that
// are tested; the records the tagged words name live as long as the set.
struct WordSet {
  explicit WordSet(Form form) : filter(new CollisionFilter) {
    FillLayerMatrix(*filter);
    std::mt19937 random(7);
    for (int i = 0; i < kWords; ++i) {
      const unsigned int layer = 1 + random() % 18;
      const unsigned int group = random() % 64;
      layers.push_back(layer);
      switch (form) {
        case kPlain:
          words.push_back(CalcFilterInfo(layer, 31, group));
          break;
        case kDetailed:
          detailed.push_back(std::make_unique<DetailedFilterInfo>(layer, group, filter->m_collisionLookupTable[layer],
                                                                  0xFFFFFFFFu, nullptr, 0));
          words.push_back(CalcFilterInfo(*detailed.back()));
          break;
        case kMaterial:
          materials.push_back(std::make_unique<KZMaterial>(1, 1 << (random() % 8)));
          words.push_back(AsFilterInfo(materials.back().get()));
          break;
        case kCollidable:
          records.push_back(std::make_unique<CollidableInfo>());
          records.back()->m_detailedFilterInfo =
              DetailedFilterInfo(layer, group, filter->m_collisionLookupTable[layer], 0xFFFFFFFFu, nullptr, 0);
          words.push_back(AsFilterInfo(records.back().get()));
          break;
      }
    }
    for (int i = 0; i < kPairs; ++i) pairs.push_back({static_cast<int>(random() % kWords), static_cast<int>(random() % kWords)});
  }
  ~WordSet() { filter->removeReference(); }

  CollisionFilter* filter;
  std::vector<unsigned int> layers;
  std::vector<unsigned int> words;
  std::vector<std::pair<int, int>> pairs;
  std::vector<std::unique_ptr<DetailedFilterInfo>> detailed;
  std::vector<std::unique_ptr<KZMaterial>> materials;
  std::vector<std::unique_ptr<CollidableInfo>> records;
};

template <Form F>
void BM_FilterPair(benchmark::State& state) {
  const WordSet set(F);
  for (auto _ : state) {
    int enabled = 0;
    for (const auto& [a, b] : set.pairs) enabled += set.filter->IsWorldCollisionEnabled(set.words[a], set.words[b]);
    benchmark::DoNotOptimize(enabled);
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_FilterPair<kPlain>);
BENCHMARK(BM_FilterPair<kDetailed>);
BENCHMARK(BM_FilterPair<kMaterial>);
BENCHMARK(BM_FilterPair<kCollidable>);

// Bullet's test on proxies whose group is the layer's bit and whose mask is
// the layer's table entry.
void BM_BulletGroupMask(benchmark::State& state) {
  const WordSet set(kPlain);
  std::vector<btBroadphaseProxy> proxies(kWords);
  for (int i = 0; i < kWords; ++i) {
    proxies[i].m_collisionFilterGroup = static_cast<int>(1u << set.layers[i]);
    proxies[i].m_collisionFilterMask = static_cast<int>(set.filter->m_collisionLookupTable[set.layers[i]]);
  }
  btHashedOverlappingPairCache cache;
  for (auto _ : state) {
    int enabled = 0;
    for (const auto& [a, b] : set.pairs) enabled += cache.needsBroadphaseCollision(&proxies[a], &proxies[b]);
    benchmark::DoNotOptimize(enabled);
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_BulletGroupMask);

// The scene: a 64 x 64 m terrain of 1 m quads with gentle waves, 200 crates
// dropped in a loose grid just above it and 20 keyframed posts circling
// among them.
constexpr int kCells = 64;
constexpr int kCrates = 200;
constexpr int kPosts = 20;
constexpr int kSteps = 60;
constexpr int kRays = 10000;
constexpr float kDt = 1.0f / 60;

struct Terrain {
  Terrain() {
    const float half = kCells * 0.5f;
    for (int z = 0; z <= kCells; ++z)
      for (int x = 0; x <= kCells; ++x) {
        const float h = 0.4f * std::sin(x * 0.3f) * std::cos(z * 0.25f);
        vertices.insert(vertices.end(), {x - half, h, z - half});
      }
    for (int z = 0; z < kCells; ++z)
      for (int x = 0; x < kCells; ++x) {
        const int i = z * (kCells + 1) + x;
        indices.insert(indices.end(), {i, i + kCells + 1, i + 1, i + 1, i + kCells + 1, i + kCells + 2});
      }
  }
  int numVertices() const { return static_cast<int>(vertices.size() / 3); }
  int numTriangles() const { return static_cast<int>(indices.size() / 3); }
  std::vector<float> vertices;
  std::vector<int> indices;
};

const Terrain& terrain() {
  static const Terrain t;
  return t;
}

btVector3 cratePosition(int i) { return btVector3((i % 20) * 2.5f - 24, 1.5f + (i / 100), (i / 20 % 5) * 3.0f - 6); }

btVector3 postPosition(int i, int step) {
  const float a = i * 0.314f + step * 0.02f;
  return btVector3(12 * std::cos(a), 1.0f, 12 * std::sin(a));
}

// The scene on the kit, filtered by the game's collision filter: crates on
// the object layer, posts on the world layer, the terrain's triangles in a
// tree with a material of its own.
struct KitScene {
  KitScene() {
    filter = new CollisionFilter;
    FillLayerMatrix(*filter);
    world = new hkWorld(hkWorldCinfo());
    world->setCollisionFilter(filter);
    const Terrain& t = terrain();
    std::vector<hkVector4> v;
    for (int i = 0; i < t.numVertices(); ++i) v.emplace_back(t.vertices[3 * i], t.vertices[3 * i + 1], t.vertices[3 * i + 2]);
    std::vector<hkSimpleMeshShape::Triangle> tris;
    for (int i = 0; i < t.numTriangles(); ++i) tris.push_back({t.indices[3 * i], t.indices[3 * i + 1], t.indices[3 * i + 2]});
    mesh = new hkSimpleMeshShape(v.data(), t.numVertices(), tris.data(), t.numTriangles(), nullptr, 0.04f);
    tree = new hkMoppBvTreeShape(mesh);
    tree->setUserData(reinterpret_cast<hkUlong>(&ground));
    hkRigidBodyCinfo info;
    info.m_shape = tree;
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_collisionFilterInfo = CalcFilterInfo(LAYER_WORLD, 0, 0);
    terrainBody = new hkRigidBody(info);
    world->addEntity(terrainBody);
    crate = new hkBoxShape(hkVector4(0.3f, 0.3f, 0.3f));
    for (int i = 0; i < kCrates; ++i) {
      hkRigidBodyCinfo c;
      c.m_shape = crate;
      const btVector3 p = cratePosition(i);
      c.m_position.set(p.x(), p.y(), p.z());
      c.m_collisionFilterInfo = CalcFilterInfo(LAYER_OBJECT, 0, 1 + i);
      hkInertiaTensorComputer::setShapeVolumeMassProperties(crate, 5.0f, c);
      bodies.push_back(new hkRigidBody(c));
      world->addEntity(bodies.back());
    }
    post = new hkBoxShape(hkVector4(0.3f, 1.0f, 0.3f));
    for (int i = 0; i < kPosts; ++i) {
      hkRigidBodyCinfo c;
      c.m_shape = post;
      const btVector3 p = postPosition(i, 0);
      c.m_position.set(p.x(), p.y(), p.z());
      c.m_motionType = hkMotion::MOTION_KEYFRAMED;
      c.m_collisionFilterInfo = CalcFilterInfo(LAYER_WORLD, 0, 300 + i);
      posts.push_back(new hkRigidBody(c));
      world->addEntity(posts.back());
    }
  }
  ~KitScene() {
    for (hkRigidBody* b : bodies) b->removeReference();
    for (hkRigidBody* b : posts) b->removeReference();
    terrainBody->removeReference();
    world->removeReference();
    for (hkShape* s : std::vector<hkShape*>{mesh, tree, crate, post}) s->removeReference();
    filter->removeReference();
  }
  void step(int n) {
    for (int i = 0; i < kPosts; ++i) {
      const btVector3 p = postPosition(i, n + 1);
      hkQuaternion q;
      q.setIdentity();
      hkKeyFrameUtility::applyHardKeyFrame(hkVector4(p.x(), p.y(), p.z()), q, 1.0f / kDt, posts[i]);
    }
    world->stepDeltaTime(kDt);
  }

  KZMaterial ground{1, 1};
  CollisionFilter* filter;
  hkWorld* world;
  hkSimpleMeshShape* mesh;
  hkMoppBvTreeShape* tree;
  hkBoxShape* crate;
  hkBoxShape* post;
  hkRigidBody* terrainBody;
  std::vector<hkRigidBody*> bodies;
  std::vector<hkRigidBody*> posts;
};

// The same scene straight on Bullet: Bullet's own group and mask filter,
// kinematic posts moved by their transforms.
struct BulletScene {
  BulletScene()
      : dispatcher(&config), world(&dispatcher, &broadphase, &solver, &config) {
    const Terrain& t = terrain();
    mesh = std::make_unique<btTriangleIndexVertexArray>(t.numTriangles(), const_cast<int*>(t.indices.data()),
                                                        3 * sizeof(int), t.numVertices(),
                                                        const_cast<float*>(t.vertices.data()), 3 * sizeof(float));
    meshShape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
    meshShape->setMargin(0.04f);
    world.setGravity(btVector3(0, -9.8f, 0));
    world.setForceUpdateAllAabbs(true);
    // The kit's boxes keep their margin inside and at most a tenth of the
    // smallest half extent.
    crate.setMargin(0.03f);
    crate.setImplicitShapeDimensions(btVector3(0.27f, 0.27f, 0.27f));
    post.setMargin(0.03f);
    post.setImplicitShapeDimensions(btVector3(0.27f, 0.97f, 0.27f));
    add(0, meshShape.get(), btVector3(0, 0, 0), false);
    for (int i = 0; i < kCrates; ++i) add(5, &crate, cratePosition(i), false);
    for (int i = 0; i < kPosts; ++i) posts.push_back(add(0, &post, postPosition(i, 0), true));
  }
  ~BulletScene() {
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }
  btRigidBody* add(float mass, btCollisionShape* shape, const btVector3& at, bool kinematic) {
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    // The kit's body defaults.
    info.m_restitution = 0.4f;
    info.m_angularDamping = 0.05f;
    info.m_startWorldTransform.setIdentity();
    info.m_startWorldTransform.setOrigin(at);
    bodies.push_back(std::make_unique<btRigidBody>(info));
    btRigidBody* b = bodies.back().get();
    if (kinematic) {
      b->setCollisionFlags(b->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      b->setActivationState(DISABLE_DEACTIVATION);
    }
    world.addRigidBody(b);
    return b;
  }
  void step(int n) {
    for (int i = 0; i < kPosts; ++i) {
      btTransform t;
      t.setIdentity();
      t.setOrigin(postPosition(i, n + 1));
      posts[i]->setWorldTransform(t);
    }
    world.stepSimulation(kDt, 0, kDt);
  }

  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world;
  std::unique_ptr<btTriangleIndexVertexArray> mesh;
  std::unique_ptr<btBvhTriangleMeshShape> meshShape;
  btBoxShape crate{btVector3(0.3f, 0.3f, 0.3f)};
  btBoxShape post{btVector3(0.3f, 1.0f, 0.3f)};
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<btRigidBody*> posts;
};

// Each iteration: a fresh scene (not timed), then a second of steps while
// the crates land and the posts push through them.
template <typename Scene>
void BM_WorldStep(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto scene = std::make_unique<Scene>();
    state.ResumeTiming();
    for (int n = 0; n < kSteps; ++n) scene->step(n);
    state.PauseTiming();
    scene.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_WorldStep<KitScene>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldStep<BulletScene>)->Unit(benchmark::kMillisecond);

// Rays down onto the settled scene from random points, some slanted.
struct Rays {
  Rays() {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> across(-30, 30), slant(-4, 4);
    for (int i = 0; i < kRays; ++i) {
      const float x = across(random), z = across(random);
      from.emplace_back(x, 12, z);
      to.emplace_back(x + slant(random), -3, z + slant(random));
    }
  }
  std::vector<btVector3> from, to;
};

template <typename Scene>
Scene& settled() {
  static Scene* scene = [] {
    auto* s = new Scene;
    for (int n = 0; n < 120; ++n) s->step(n);
    return s;
  }();
  return *scene;
}

// The game's query: a filtered ray input on the stack (a layer mask of the
// world and objects, every material), the closest hit and its material.
void BM_FilteredRays_Kit(benchmark::State& state) {
  KitScene& scene = settled<KitScene>();
  const Rays rays;
  const unsigned int layers = (1u << LAYER_WORLD) | (1u << LAYER_OBJECT);
  for (auto _ : state) {
    int hits = 0;
    const KZMaterial* material = nullptr;
    for (int i = 0; i < kRays; ++i) {
      FilteredWorldRayCastInput input(hkVector4(rays.from[i].x(), rays.from[i].y(), rays.from[i].z()),
                                      hkVector4(rays.to[i].x(), rays.to[i].y(), rays.to[i].z()), layers, 0xFFFFFFFFu,
                                      nullptr, 0);
      hkWorldRayCastOutput out;
      scene.world->castRay(input, out);
      if (out.hasHit()) {
        ++hits;
        material = GetMaterialHitByRaycast(out);
      }
    }
    benchmark::DoNotOptimize(hits);
    benchmark::DoNotOptimize(material);
  }
  state.SetItemsProcessed(state.iterations() * kRays);
}
BENCHMARK(BM_FilteredRays_Kit)->Unit(benchmark::kMillisecond);

void BM_FilteredRays_Bullet(benchmark::State& state) {
  BulletScene& scene = settled<BulletScene>();
  const Rays rays;
  for (auto _ : state) {
    int hits = 0;
    for (int i = 0; i < kRays; ++i) {
      btCollisionWorld::ClosestRayResultCallback closest(rays.from[i], rays.to[i]);
      scene.world.rayTest(rays.from[i], rays.to[i], closest);
      hits += closest.hasHit();
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kRays);
}
BENCHMARK(BM_FilteredRays_Bullet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
