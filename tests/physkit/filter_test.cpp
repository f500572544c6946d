// The filter per child and per triangle: refused list children and mesh
// triangles never get contacts in the step and are passed by filtered
// rays; the game's own collection type is placed on demand and never
// makes contacts.
#include <gtest/gtest.h>

#include <vector>

#include "physkit/world.h"

namespace {

constexpr hkUint32 kRefused = 0xDEADu;

// Refuses the children and triangles whose word is kRefused, in pairs and
// for rays.
struct ChildFilter : hkCollisionFilter {
  using hkCollisionFilter::isCollisionEnabled;
  // Overriding some overloads hides the base's others in C++, so the using declaration keeps them
  // callable.
  bool isCollisionEnabled(const hkCollisionInput&, const hkCdBody&, const hkCdBody&, const hkShapeContainer& container,
                          hkShapeKey key) const override {
    // Counted in a const method, hence mutable. The ray overload leaves the count alone, so a
    // positive count proves that the step itself asked about children.
    ++pairChecks;
    return container.getCollisionFilterInfo(key) != kRefused;
  }
  bool isCollisionEnabled(const hkShapeRayCastInput&, const hkShape&, const hkShapeContainer& container,
                          hkShapeKey key) const override {
    return container.getCollisionFilterInfo(key) != kRefused;
  }
  mutable int pairChecks = 0;
};

// A mesh whose triangle 1 carries the refused word.
struct WordedMesh : hkSimpleMeshShape {
  using hkSimpleMeshShape::hkSimpleMeshShape;
  hkUint32 getCollisionFilterInfo(hkShapeKey key) const override { return key == 1 ? kRefused : 0; }
};

// A 4 x 4 quad at height 0: triangle 0 where x + z < 0, triangle 1 beyond.
hkSimpleMeshShape* wordedQuad() {
  // The shared edge runs from vertex 1 to vertex 3, where x + z = 0. Vertex 0 lies at -4 and
  // vertex 2 at +4. By the right-hand rule both windings face down, while the tests come from
  // above, so bodies and rays must meet the triangles from either side.
  const hkVector4 v[4] = {{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}};
  const hkSimpleMeshShape::Triangle t[2] = {{0, 1, 3}, {1, 2, 3}};
  return new WordedMesh(v, 4, t, 2);
}

// Two slabs side by side (child 0 at x < 0, child 1 at x > 0), child 1
// refused.
hkListShape* wordedList() {
  hkBoxShape* slab = new hkBoxShape(hkVector4(1.5f, 0.5f, 2));
  hkTransform t;
  t.setIdentity();
  // Half a unit high and lowered by 0.5, the slabs have their tops at height 0 like the quad, so
  // both grounds share the same expectations. They meet at x = 0 and reach out to -3 and 3.
  t.setTranslation(hkVector4(-1.5f, -0.5f, 0));
  hkTransformShape* left = new hkTransformShape(slab, t);
  t.setTranslation(hkVector4(1.5f, -0.5f, 0));
  hkTransformShape* right = new hkTransformShape(slab, t);
  const hkShape* children[2] = {left, right};
  hkListShape* list = new hkListShape(children, 2);
  list->setCollisionFilterInfo(1, kRefused);
  // The wrappers and the list keep what they use, so the local references go here. The caller
  // receives the list with one reference to release.
  slab->removeReference();
  left->removeReference();
  right->removeReference();
  return list;
}

// Mass and inertia go into the info before the body is built from it; a fixed body needs neither.
// The caller owns the returned reference.
hkRigidBody* body(const hkShape* shape, const hkVector4& pos, hkMotion::MotionType type) {
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_position = pos;
  info.m_motionType = type;
  if (type != hkMotion::MOTION_FIXED) hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, 1.0f, info);
  return new hkRigidBody(info);
}

// Records the keys of the ground's side of each contact.
struct KeyRecorder : hkCollisionListener {
  const hkCollidable* ground = nullptr;
  std::vector<hkShapeKey> keys;
  void contactPointAddedCallback(hkContactPointAddedEvent& event) override {
    // The ground can be either body of the event, so it is found by comparing root collidables.
    // Anything that does not match A is taken to be B, so ground must be set before the keys mean
    // anything.
    const hkCdBody* side = event.m_bodyA->getRootCollidable() == ground ? event.m_bodyA : event.m_bodyB;
    keys.push_back(side->getShapeKey());
  }
};

struct GroundCase {
  const char* name;
  // A function rather than a shape, so that each case builds its own and can release it before the
  // live objects are counted.
  hkShape* (*make)();
  // Over the kept child or triangle, and over the refused one.
  hkVector4 kept, refused;
  hkShapeKey keptKey;
};

hkShape* makeQuad() { return wordedQuad(); }
hkShape* makeList() { return wordedList(); }

// On the mesh, (-1, -1) has x + z = -2 and lies over triangle 0, while (1, 1) gives 2 and lies
// over triangle 1. On the list, x = -1.5 and 1.5 are the middles of the slabs.
const GroundCase kGrounds[] = {
    {"mesh", makeQuad, {-1, 1, -1}, {1, 1, 1}, 0},
    {"list", makeList, {-1.5f, 1, 0}, {1.5f, 1, 0}, 0},
};

TEST(ChildFilter, RefusedChildrenAndTrianglesGetNoContactsAndLetBodiesThrough) {
  for (const GroundCase& g : kGrounds) {
    SCOPED_TRACE(g.name);
    hkWorld* world = new hkWorld(hkWorldCinfo());
    ChildFilter* filter = new ChildFilter;
    world->setCollisionFilter(filter);
    hkShape* groundShape = g.make();
    hkRigidBody* ground = body(groundShape, hkVector4(), hkMotion::MOTION_FIXED);
    world->addEntity(ground);
    hkBoxShape* box = new hkBoxShape(hkVector4(0.25f, 0.25f, 0.25f));
    hkRigidBody* kept = body(box, g.kept, hkMotion::MOTION_BOX_INERTIA);
    hkRigidBody* refused = body(box, g.refused, hkMotion::MOTION_BOX_INERTIA);
    KeyRecorder keptKeys, refusedKeys;
    keptKeys.ground = refusedKeys.ground = ground->getCollidable();
    kept->addCollisionListener(&keptKeys);
    refused->addCollisionListener(&refusedKeys);
    world->addEntity(kept);
    world->addEntity(refused);
    // Two seconds let one box settle and the other fall well past the ground.
    for (int i = 0; i < 120; ++i) world->stepDeltaTime(1.0f / 60);
    // A box with half height 0.25 rests with its centre near 0.25; the bound leaves 0.05 for
    // sinking in.
    EXPECT_GT(kept->getPosition().m_y, 0.2f);
    EXPECT_LT(refused->getPosition().m_y, -2.0f);
    EXPECT_TRUE(refusedKeys.keys.empty());
    ASSERT_FALSE(keptKeys.keys.empty());
    for (hkShapeKey k : keptKeys.keys) EXPECT_EQ(g.keptKey, k);
    // Without this, a missing contact could also mean that the filter was never consulted.
    EXPECT_GT(filter->pairChecks, 0);

    // Rays with the collection filter pass the refused child; without it
    // they stop there.
    struct Ray {
      hkVector4 over;
      bool filtered;
      bool hit;
    } rays[] = {{g.kept, true, true}, {g.refused, true, false}, {g.refused, false, true}};
    // The kept box rests right under the first ray and would add a hit of its own, so both bodies
    // leave before the casts.
    world->removeEntity(kept);
    world->removeEntity(refused);
    for (const Ray& r : rays) {
      hkWorldRayCastInput input;
      input.m_from.set(r.over.m_x, 5, r.over.m_z);
      input.m_to.set(r.over.m_x, -5, r.over.m_z);
      input.m_enableShapeCollectionFilter = r.filtered;
      hkWorldRayCastOutput out;
      world->castRay(input, out);
      EXPECT_EQ(r.hit, out.hasHit()) << r.filtered;
      hkAllRayHitCollector all;
      world->castRay(input, all);
      // Each ray crosses one child only, so the collector finds a single hit or none.
      EXPECT_EQ(r.hit ? 1 : 0, all.getNumHits());
    }
    kept->removeReference();
    refused->removeReference();
    box->removeReference();
    ground->removeReference();
    groundShape->removeReference();
    filter->removeReference();
    world->removeReference();
  }
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

// Refuses rays and pairs between words 7.
struct RefuseSevens : hkCollisionFilter {
  using hkCollisionFilter::isCollisionEnabled;
  // Both words must be 7 for a refusal, so a ball with word 8 still lands on the ground with word
  // 7.
  bool isCollisionEnabled(const hkCollidable& a, const hkCollidable& b) const override {
    return !(a.getCollisionFilterInfo() == 7 && b.getCollisionFilterInfo() == 7);
  }
  // The ray's own word stands in for the first body's, which gives rays and bodies the same rule.
  bool isCollisionEnabled(const hkWorldRayCastInput& input, const hkCollidable& c) const override {
    return !(input.m_filterInfo == 7 && c.getCollisionFilterInfo() == 7);
  }
};

TEST(ChildFilter, RefusedPairsNeverTouchAndRefusedRaysMiss) {
  hkWorld* world = new hkWorld(hkWorldCinfo());
  RefuseSevens* filter = new RefuseSevens;
  world->setCollisionFilter(filter);
  hkShape* mesh = wordedQuad();
  hkRigidBodyCinfo info;
  info.m_shape = mesh;
  info.m_motionType = hkMotion::MOTION_FIXED;
  info.m_collisionFilterInfo = 7;
  hkRigidBody* ground = new hkRigidBody(info);
  world->addEntity(ground);
  hkSphereShape* ball = new hkSphereShape(0.25f);
  // One flag serves both checks: where the ball rests, a ray with the same word hits, and where it
  // falls through, the ray misses.
  struct Case {
    hkUint32 word;
    bool rests;
  } cases[] = {{7, false}, {8, true}};
  for (const Case& c : cases) {
    hkRigidBodyCinfo b;
    b.m_shape = ball;
    b.m_position.set(-1, 1, -1);
    b.m_collisionFilterInfo = c.word;
    hkInertiaTensorComputer::setShapeVolumeMassProperties(ball, 1, b);
    hkRigidBody* falling = new hkRigidBody(b);
    world->addEntity(falling);
    for (int i = 0; i < 90; ++i) world->stepDeltaTime(1.0f / 60);
    // A resting ball has its centre near its radius, 0.25, above the ground at 0; one that was let
    // through is below 0 after 1.5 s.
    EXPECT_EQ(c.rests, falling->getPosition().m_y > 0) << c.word;
    // A ball left resting here would stop the ray before the ground and hide the answer being
    // tested.
    world->removeEntity(falling);
    falling->removeReference();

    hkWorldRayCastInput ray;
    ray.m_from.set(-1, 5, -1);
    ray.m_to.set(-1, -5, -1);
    ray.m_filterInfo = c.word;
    hkWorldRayCastOutput out;
    world->castRay(ray, out);
    EXPECT_EQ(c.rests, out.hasHit()) << c.word;
  }
  ball->removeReference();
  ground->removeReference();
  mesh->removeReference();
  filter->removeReference();
  world->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

// The game's own collection: one child whose place is computed only when a
// query reaches the collection (it starts far away).
struct LazyCollection : hkShapeCollection {
  LazyCollection() : hkShapeCollection(HK_SHAPE_USER0) {
    hkBoxShape* box = new hkBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
    hkTransform far;
    far.setIdentity();
    // A query that forgets to place the child misses it by a wide margin instead of passing by
    // luck.
    far.setTranslation(hkVector4(0, 1000, 0));
    m_child = new hkTransformShape(box, far);
    box->removeReference();
  }
  ~LazyCollection() override { m_child->removeReference(); }
  // Queries are const, so the flag and the count are mutable. m_placements grows only when the
  // child is really moved; repeated calls do nothing until m_dirty is set again.
  void place() const {
    if (!m_dirty) return;
    hkTransform t;
    t.setIdentity();
    t.setTranslation(hkVector4(0, 1, 0));
    m_child->setTransform(t);
    m_dirty = false;
    ++m_placements;
  }
  int getNumChildShapes() const override { return 1; }
  hkShapeKey getFirstKey() const override { return 0; }
  hkShapeKey getNextKey(hkShapeKey) const override { return HK_INVALID_SHAPE_KEY; }
  // Hands out the child wherever it stands, without placing it, so a query must call place()
  // before it walks the children.
  const hkShape* getChildShape(hkShapeKey key) const override { return key == 0 ? m_child : nullptr; }
  // The bounds are a fixed cube of half size 2, not taken from the child, so a query can find the
  // collection before the child is placed. They must enclose the placed child, which spans 0.5 to
  // 1.5 in height.
  void getAabb(const hkTransform& t, hkReal tolerance, hkAabb& out) const override {
    hkBoxShape box(hkVector4(2, 2, 2));
    box.getAabb(t, tolerance, out);
  }
  bool castRay(const hkShapeRayCastInput& input, hkShapeRayCastOutput& output) const override {
    // Placing has to come first, since the base then tests the child at its current transform.
    place();
    return hkShapeCollection::castRay(input, output);
  }
  void castRayWithCollector(const hkShapeRayCastInput& input, const hkCdBody& body,
                            hkRayHitCollector& collector) const override {
    place();
    hkShapeCollection::castRayWithCollector(input, body, collector);
  }

  hkTransformShape* m_child;
  mutable bool m_dirty = true;
  mutable int m_placements = 0;
};

int g_agentCalls = 0;
constexpr hkReal kStepTime = 1.0f / 60;

void lazyPenetrations(const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                      hkCdBodyPairCollector& collector) {
  ++g_agentCalls;
  // The cast relies on the registration: this function is entered for HK_SHAPE_USER0 as the first
  // type, so a holds the collection. The symmetric function below finds it in b.
  static_cast<const LazyCollection*>(a.getShape())->place();
  hkShapeCollectionAgent::staticGetPenetrations(a, b, input, collector);
}

void lazyPenetrationsSymmetric(const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                               hkCdBodyPairCollector& collector) {
  ++g_agentCalls;
  static_cast<const LazyCollection*>(b.getShape())->place();
  hkSymmetricShapeCollectionAgent::staticGetPenetrations(a, b, input, collector);
}

struct Pairs : hkCdBodyPairCollector {
  std::vector<const hkCdBody*> bodies;
  std::vector<const hkCollidable*> roots;
  // The query is the first body of the pair, so only the root of the second, the thing met, is
  // kept.
  void addCdBodyPair(const hkCdBody&, const hkCdBody& b) override { roots.push_back(b.getRootCollidable()); }
};

TEST(UserShape, PlacedOnDemandForRaysAndQueriesNeverInContacts) {
  hkWorld* world = new hkWorld(hkWorldCinfo());
  hkCollisionDispatcher::AgentFuncs funcs;
  funcs.m_getPenetrationsFunc = lazyPenetrations;
  // Both orders are registered, each with its own function, because the collection may come as
  // either body of a pair.
  world->getCollisionDispatcher()->registerCollisionAgent(funcs, HK_SHAPE_USER0, HK_SHAPE_ALL);
  funcs.m_getPenetrationsFunc = lazyPenetrationsSymmetric;
  world->getCollisionDispatcher()->registerCollisionAgent(funcs, HK_SHAPE_ALL, HK_SHAPE_USER0);
  world->getCollisionDispatcher()->registerAlternateShapeType(HK_SHAPE_USER0, HK_SHAPE_COLLECTION);
  g_agentCalls = 0;

  // The phantom and the holder share this one shape, so m_placements covers queries on both.
  LazyCollection* lazy = new LazyCollection;
  hkTransform at;
  at.setIdentity();
  hkSimpleShapePhantom* phantom = new hkSimpleShapePhantom(lazy, at);
  world->addPhantom(phantom);
  // A body in the world with the collection as its shape: nothing rests on it.
  hkRigidBody* holder = body(lazy, hkVector4(10, 0, 0), hkMotion::MOTION_FIXED);
  world->addEntity(holder);
  hkBoxShape* box = new hkBoxShape(hkVector4(0.25f, 0.25f, 0.25f));
  hkRigidBody* falling = body(box, hkVector4(10, 3, 0), hkMotion::MOTION_BOX_INERTIA);
  KeyRecorder contacts;
  falling->addCollisionListener(&contacts);
  world->addEntity(falling);
  for (int i = 0; i < 120; ++i) world->stepDeltaTime(1.0f / 60);
  EXPECT_LT(falling->getPosition().m_y, -5.0f);
  EXPECT_TRUE(contacts.keys.empty());
  EXPECT_EQ(0, lazy->m_placements) << "the step placed nothing";
  // The phantom lists the body that passed through its box, by the box.
  EXPECT_EQ(0, phantom->getNumOverlappingCollidables());
  // At x = 1.5 the body is inside the phantom's cube but clear of the child, which ends at 0.5
  // once placed. The overlap therefore comes from the bounds alone, and no placement is needed.
  falling->setPosition(hkVector4(1.5f, 0, 0));
  world->stepDeltaTime(kStepTime);
  EXPECT_EQ(1, phantom->getNumOverlappingCollidables());
  EXPECT_EQ(0, lazy->m_placements);

  // A ray reaches the child once placed, keyed by it.
  hkWorldRayCastInput input;
  input.m_from.set(0, 5, 0);
  input.m_to.set(0, -5, 0);
  hkWorldRayCastOutput out;
  world->castRay(input, out);
  ASSERT_TRUE(out.hasHit());
  EXPECT_EQ(1, lazy->m_placements);
  // The placed child's top is at 1.5, so the ray from 5 down to -5 meets it after 3.5 of 10 units.
  EXPECT_NEAR(0.35f, out.m_hitFraction, 1e-3f);
  EXPECT_EQ(0u, out.m_shapeKeys[0]);
  EXPECT_EQ(phantom->getCollidable(), out.m_rootCollidable);

  // A query through the registered agent meets the phantom at its child.
  lazy->m_dirty = true;
  hkSphereShape* probe = new hkSphereShape(0.3f);
  hkMotionState state;
  state.getTransform().setIdentity();
  // The probe's lowest point is 1.3, which is 0.2 below the child's top at 1.5, so the two
  // overlap.
  state.getTransform().setTranslation(hkVector4(0, 1.6f, 0));
  hkCollidable query(probe, &state);
  Pairs pairs;
  world->getPenetrations(&query, *world->getCollisionInput(), pairs);
  EXPECT_GT(g_agentCalls, 0);
  // One placement from the ray and one after the flag was set again.
  EXPECT_EQ(2, lazy->m_placements);
  ASSERT_EQ(1u, pairs.roots.size());
  EXPECT_EQ(phantom->getCollidable(), pairs.roots[0]);
  // The collidable was built on this state, so moving the state moves the query. At height 3 the
  // probe ends at 2.7, above even the cube's top at 2.
  state.getTransform().setTranslation(hkVector4(0, 3, 0));
  Pairs none;
  world->getPenetrations(&query, *world->getCollisionInput(), none);
  EXPECT_TRUE(none.roots.empty());

  world->removePhantom(phantom);
  phantom->removeReference();
  world->removeEntity(falling);
  falling->removeReference();
  // The holder is still in the world, so this drops only the test's reference; the world lets go
  // of the body when it is released below.
  holder->removeReference();
  box->removeReference();
  probe->removeReference();
  lazy->removeReference();
  world->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

}  // namespace
