// Shapes: where their surfaces lie (convex radius against margin), the keys
// a ray reports on each kind, their boxes, and the type codes and alternate
// types the game's filter and material lookup test.
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btMultiSphereShape.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "physkit/world.h"

namespace {

// The body comes back with one reference owned by the caller and belongs to no world until
// addEntity. It also keeps its shape alive: SetUp drops the shapes' own references after the
// bodies are made and still casts rays at the shapes.
hkRigidBody* fixedBody(const hkShape* shape, const hkVector4& pos, hkUint32 filterInfo = 0) {
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_position = pos;
  info.m_motionType = hkMotion::MOTION_FIXED;
  info.m_collisionFilterInfo = filterInfo;
  return new hkRigidBody(info);
}

// A 4 x 4 quad at height 0 of two triangles (0: x+z < 0 half, 1: the other).
hkSimpleMeshShape* quadMesh(hkReal radius = 0.05f) {
  // By the order of its corners triangle 0 faces down: (4,0,0) x (0,0,4) is (0,-16,0). The ray
  // cases still expect (0,1,0) from above and (0,-1,0) from below, so the reported normal faces
  // the ray's start whatever the winding.
  const hkVector4 v[4] = {{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}};
  const hkSimpleMeshShape::Triangle t[2] = {{0, 1, 3}, {1, 2, 3}};
  // Different values for the two triangles let a later test tell that the lookup goes by triangle
  // index: triangle 1 must answer 9, not 4.
  const hkUint8 materials[2] = {4, 9};
  return new hkSimpleMeshShape(v, 4, t, 2, materials, radius);
}

// Moves the child without turning it. The result has a reference of its own, so a caller that made
// both must release the child as well as the transform.
hkShape* transformed(const hkShape* child, const hkVector4& offset) {
  hkTransform t;
  t.setIdentity();
  t.setTranslation(offset);
  return new hkTransformShape(child, t);
}

// One row of the table: a shape, a ray and the expected answer. For a miss only the hit flag is
// compared, so the fraction, normal and keys of such a row are fillers.
struct RayCase {
  const char* name;
  hkShape* shape;
  // The ray relative to the body (placed at its own x).
  hkVector4 from, to;
  bool hit;
  // The share of the way from start to end. A ray from y = 5 to y = -5 is 10 long, so a top at y =
  // 1 is met at (5 - 1) / 10 = 0.4.
  hkReal fraction;
  hkVector4 normal;
  // The path from the root shape down to the part hit, outermost first, ended by
  // HK_INVALID_SHAPE_KEY. A list or bare mesh fills one key with its child or triangle; a mopp
  // fills two, 0 and then the triangle.
  hkShapeKey key0, key1;
};

// Gives each case a fixed body of its own, spaced along x so that a 10-long ray cannot reach a
// neighbour. Several cases share one shape, which therefore hangs on several bodies.
class ShapeRays : public ::testing::Test {
 protected:
  void SetUp() override {
    world = new hkWorld(hkWorldCinfo());
    const hkVector4 down0(0, 5, 0), down1(0, -5, 0);
    hkSphereShape* sphere = new hkSphereShape(1.0f);
    hkBoxShape* box = new hkBoxShape(hkVector4(1, 1, 1));
    // The radius lies outside the half extents: the top is at 1 + 0.5 = 1.5, so the downward ray
    // meets it at (5 - 1.5) / 10 = 0.35, against 0.4 for the box without a radius.
    hkBoxShape* roundBox = new hkBoxShape(hkVector4(1, 1, 1), 0.5f);
    // The end points are the centres of the caps, so the top is at 1 + 0.5 = 1.5. From the side
    // the surface is at x = -0.5, which gives (5 - 0.5) / 10 = 0.45.
    hkCapsuleShape* capsule = new hkCapsuleShape(hkVector4(0, -1, 0), hkVector4(0, 1, 0), 0.5f);
    const hkVector4 corners[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                  {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    // The hull grows by its radius too: the top is at 1.1 and the fraction is 0.39.
    hkConvexVerticesShape* hull = new hkConvexVerticesShape(corners, 8, 0.1f);
    // The box's top moves from 1 to 3, so the same ray meets it at (5 - 3) / 10 = 0.2.
    hkShape* lifted = transformed(box, hkVector4(0, 2, 0));
    hkSphereShape* small = new hkSphereShape(0.5f);
    hkShape* left = transformed(small, hkVector4(-1, 0, 0));
    hkShape* right = transformed(small, hkVector4(1, 0, 0));
    // The position in this array is the key a hit reports: 0 for the child at x = -1, 1 for the
    // one at x = 1.
    const hkShape* children[2] = {left, right};
    hkListShape* list = new hkListShape(children, 2);
    hkSimpleMeshShape* mesh = quadMesh();
    hkMoppBvTreeShape* mopp = new hkMoppBvTreeShape(quadMesh());
    // The mesh was made inside the constructor call and has no variable here, so its creator's
    // reference is dropped through the tree. The tree's own hold keeps it alive from then on.
    mopp->getShapeCollection()->removeReference();
    cases = {
        {"sphere", sphere, down0, down1, true, 0.4f, {0, 1, 0}, HK_INVALID_SHAPE_KEY, HK_INVALID_SHAPE_KEY},
        {"sphere side", sphere, {-5, 0, 0}, {5, 0, 0}, true, 0.4f, {-1, 0, 0}, HK_INVALID_SHAPE_KEY,
         HK_INVALID_SHAPE_KEY},
        {"box", box, down0, down1, true, 0.4f, {0, 1, 0}, HK_INVALID_SHAPE_KEY, HK_INVALID_SHAPE_KEY},
        {"box with convex radius", roundBox, down0, down1, true, 0.35f, {0, 1, 0}, HK_INVALID_SHAPE_KEY,
         HK_INVALID_SHAPE_KEY},
        {"capsule end", capsule, down0, down1, true, 0.35f, {0, 1, 0}, HK_INVALID_SHAPE_KEY, HK_INVALID_SHAPE_KEY},
        {"capsule side", capsule, {-5, 0.5f, 0}, {5, 0.5f, 0}, true, 0.45f, {-1, 0, 0}, HK_INVALID_SHAPE_KEY,
         HK_INVALID_SHAPE_KEY},
        {"convex vertices", hull, down0, down1, true, 0.39f, {0, 1, 0}, HK_INVALID_SHAPE_KEY, HK_INVALID_SHAPE_KEY},
        {"transform", lifted, down0, down1, true, 0.2f, {0, 1, 0}, HK_INVALID_SHAPE_KEY, HK_INVALID_SHAPE_KEY},
        {"list child 1", list, {1, 5, 0}, {1, -5, 0}, true, 0.45f, {0, 1, 0}, 1, HK_INVALID_SHAPE_KEY},
        {"list child 0", list, {-1, 5, 0}, {-1, -5, 0}, true, 0.45f, {0, 1, 0}, 0, HK_INVALID_SHAPE_KEY},
        {"mesh triangle 1", mesh, {1, 5, 1}, {1, -5, 1}, true, 0.5f, {0, 1, 0}, 1, HK_INVALID_SHAPE_KEY},
        {"mesh from below", mesh, {-1, -5, -1}, {-1, 5, -1}, true, 0.5f, {0, -1, 0}, 0, HK_INVALID_SHAPE_KEY},
        {"mopp triangle 0", mopp, {-1, 5, -1}, {-1, -5, -1}, true, 0.5f, {0, 1, 0}, 0, 0},
        {"mopp triangle 1", mopp, {1, 5, 1}, {1, -5, 1}, true, 0.5f, {0, 1, 0}, 0, 1},
        {"starts inside sphere", sphere, {0, 0, 0}, {0, 5, 0}, false, 1, {}, HK_INVALID_SHAPE_KEY,
         HK_INVALID_SHAPE_KEY},
        {"starts inside box", box, {0.5f, 0, 0}, {5, 0, 0}, false, 1, {}, HK_INVALID_SHAPE_KEY,
         HK_INVALID_SHAPE_KEY},
        {"misses list between children", list, {0, 5, 2}, {0, -5, 2}, false, 1, {}, HK_INVALID_SHAPE_KEY,
         HK_INVALID_SHAPE_KEY},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
      // The test adds the same 20 * i to its rays, so the two spacings must change together. Body
      // i belongs to case i, and the tests rely on that pairing.
      bodies.push_back(fixedBody(cases[i].shape, hkVector4(20.0f * i, 0, 0)));
      world->addEntity(bodies.back());
    }
    // From here the shapes live only through the bodies and the shapes that contain them. Their
    // pointers in the table stay usable until TearDown releases the bodies.
    for (hkShape* s : std::vector<hkShape*>{sphere, box, roundBox, capsule, hull, lifted, small, left, right, list,
                                            mesh, mopp})
      s->removeReference();
  }
  void TearDown() override {
    // The world still holds the bodies at this point. They go when the world itself is released on
    // the next line, and the count of live objects then has to be back at zero.
    for (hkRigidBody* b : bodies) b->removeReference();
    world->removeReference();
    EXPECT_EQ(0, physkit::LiveObjectCount());
  }

  hkWorld* world = nullptr;
  std::vector<RayCase> cases;
  std::vector<hkRigidBody*> bodies;
};

// Asks each question twice, of the world in world space and of the shape in its own space, and
// holds both answers to the same row. A slip in the change of space shows as a difference between
// the two.
TEST_F(ShapeRays, WorldAndShapeRaysReportFractionNormalKeysAndRoot) {
  for (size_t i = 0; i < cases.size(); ++i) {
    const RayCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const hkVector4 at(20.0f * i, 0, 0);
    hkWorldRayCastInput input;
    // Both ends move by the body's position, which leaves the ray's length and so its fraction
    // unchanged. The shape's own cast below takes the row's ends as they stand, because the bodies
    // are not rotated.
    input.m_from.setAdd4(c.from, at);
    input.m_to.setAdd4(c.to, at);
    hkWorldRayCastOutput out;
    world->castRay(input, out);
    ASSERT_EQ(c.hit, out.hasHit());

    hkShapeRayCastInput local;
    local.m_from = c.from;
    local.m_to = c.to;
    hkShapeRayCastOutput shapeOut;
    EXPECT_EQ(c.hit, c.shape->castRay(local, shapeOut));
    if (!c.hit) continue;
    // Even when a child or triangle is hit, the root is the collidable of the whole body. Only the
    // world's answer is asked for it; the shape's cast knows of no body.
    EXPECT_EQ(bodies[i]->getCollidable(), out.m_rootCollidable);
    // The world's output is also a shape output, so one loop can check the fraction, normal and
    // keys of both.
    const hkShapeRayCastOutput* outputs[2] = {&out, &shapeOut};
    for (const hkShapeRayCastOutput* o : outputs) {
      EXPECT_NEAR(c.fraction, o->m_hitFraction, 2e-3f);
      EXPECT_NEAR(c.normal.m_x, o->m_normal.m_x, 1e-2f);
      EXPECT_NEAR(c.normal.m_y, o->m_normal.m_y, 1e-2f);
      EXPECT_NEAR(c.normal.m_z, o->m_normal.m_z, 1e-2f);
      EXPECT_EQ(c.key0, o->m_shapeKeys[0]);
      EXPECT_EQ(c.key1, o->m_shapeKeys[1]);
      // A path of two keys must end after the second. Without this a stale or extra third key
      // would go unnoticed.
      if (c.key1 != HK_INVALID_SHAPE_KEY) {
        EXPECT_EQ(HK_INVALID_SHAPE_KEY, o->m_shapeKeys[2]);
      }
    }
  }
}

TEST_F(ShapeRays, AllHitsCollectorMeetsEveryShapeAlongARay) {
  // One ray along the row of bodies at the height of their centres.
  hkWorldRayCastInput input;
  // At a height of 0.25 the ray passes under the lifted box, whose bottom is at 1, and over the
  // flat meshes, whose surface is at 0.05. It goes through the list's spheres, which reach 0.5.
  input.m_from.set(-10, 0.25f, 0);
  input.m_to.set(20.0f * cases.size(), 0.25f, 0);
  hkAllRayHitCollector all;
  world->castRay(input, all);
  all.sortHits();
  // A lower bound, not the exact number of hits. It also makes the calls to getHit(0) below valid.
  ASSERT_GT(all.getNumHits(), 4);
  // After sorting, the nearest comes first: the sphere of case 0 around x = 0, which the ray
  // reaches before the bodies at 20 and beyond.
  EXPECT_EQ(bodies[0]->getCollidable(), all.getHit(0).m_rootCollidable);
  for (int i = 1; i < all.getNumHits(); ++i) EXPECT_LE(all.getHit(i - 1).m_hitFraction, all.getHit(i).m_hitFraction);
  // The list's right child is met in its own right, keyed.
  bool listChild = false;
  // Body 8 is that of the case "list child 1", so this index depends on the order of the table. A
  // hit on it counts only if it names a child in its first key.
  for (int i = 0; i < all.getNumHits(); ++i) listChild = listChild || (all.getHit(i).m_rootCollidable == bodies[8]->getCollidable() && all.getHit(i).m_shapeKeys[0] != HK_INVALID_SHAPE_KEY);
  EXPECT_TRUE(listChild);
}

// Tells apart three questions that are easy to confuse: a shape's own type code, the wider kinds
// the dispatcher puts that code under, and whether the shape hands out a container.
TEST(Shapes, TypeCodesAlternatesAndContainers) {
  hkBoxShape* box = new hkBoxShape(hkVector4(1, 1, 1));
  const hkShape* one[1] = {box};
  hkListShape* list = new hkListShape(one, 1);
  hkShape* placed = transformed(box, hkVector4(0, 1, 0));
  hkSimpleMeshShape* mesh = quadMesh();
  hkMoppBvTreeShape* mopp = new hkMoppBvTreeShape(mesh);
  hkCollisionDispatcher dispatcher;
  struct Case {
    const hkShape* shape;
    hkShapeType type;
    // The first three are answers of the dispatcher from the type code alone; the last is asked of
    // the shape. A placed box answers no to all four although its child is convex, and a mopp has
    // a container without being a collection.
    bool convex, collection, tree, hasContainer;
  } cases[] = {
      {box, HK_SHAPE_BOX, true, false, false, false},
      {list, HK_SHAPE_LIST, false, true, false, true},
      {placed, HK_SHAPE_TRANSFORM, false, false, false, false},
      {mesh, HK_SHAPE_TRIANGLE_COLLECTION, false, true, false, true},
      {mopp, HK_SHAPE_MOPP, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(c.type, c.shape->getType());
    EXPECT_EQ(c.convex, dispatcher.hasAlternateType(c.type, HK_SHAPE_CONVEX));
    EXPECT_EQ(c.collection, dispatcher.hasAlternateType(c.type, HK_SHAPE_COLLECTION));
    EXPECT_EQ(c.tree, dispatcher.hasAlternateType(c.type, HK_SHAPE_BV_TREE));
    EXPECT_EQ(c.hasContainer, c.shape->getContainer() != nullptr);
  }
  // Pins the numbers themselves, so a change to the enumeration that shifts any of these four
  // fails here even if the names still agree.
  EXPECT_EQ(24, HK_SHAPE_MOPP);
  EXPECT_EQ(12, HK_SHAPE_LIST);
  EXPECT_EQ(25, HK_SHAPE_TRANSFORM);
  EXPECT_EQ(27, HK_SHAPE_USER0);
  // The tree's container is its mesh, whose triangles carry the materials.
  EXPECT_EQ(mesh, mopp->getContainer());
  EXPECT_EQ(9, mesh->getMaterialIndex(1));
  // Key 0 is valid in this mesh, yet no child shape stands behind it. Code that walks a collection
  // by key must allow for null here.
  EXPECT_EQ(nullptr, mesh->getChildShape(0));
  // Key 1 is the last of two triangles, and the invalid key ends the walk.
  EXPECT_EQ(HK_INVALID_SHAPE_KEY, mesh->getNextKey(1));
  // A game collection type registers as a collection.
  EXPECT_FALSE(dispatcher.hasAlternateType(HK_SHAPE_USER0, HK_SHAPE_COLLECTION));
  // The same dispatcher answered no just before, so registration takes effect on one already in
  // use.
  dispatcher.registerAlternateShapeType(HK_SHAPE_USER0, HK_SHAPE_COLLECTION);
  EXPECT_TRUE(dispatcher.hasAlternateType(HK_SHAPE_USER0, HK_SHAPE_COLLECTION));
  // List keys and child words.
  EXPECT_EQ(0u, list->getFirstKey());
  EXPECT_EQ(HK_INVALID_SHAPE_KEY, list->getNextKey(0));
  list->setCollisionFilterInfo(0, 0x1234);
  // The list has one child, so index 5 names nothing. The write must be dropped, and reading it
  // back gives 0, not 0x5678.
  list->setCollisionFilterInfo(5, 0x5678);
  EXPECT_EQ(0x1234u, list->getCollisionFilterInfo(0));
  EXPECT_EQ(0u, list->getCollisionFilterInfo(5));
  EXPECT_EQ(box, list->getChildShape(0));
  // One past the last child gives null, so callers can test the result instead of the index.
  EXPECT_EQ(nullptr, list->getChildShape(1));
  // User data holds a pointer or a 32-bit value.
  int marker = 0;
  // The round trip of an address works only while hkUlong is wide enough for a pointer. The object
  // is not dereferenced, only compared.
  box->setUserData(reinterpret_cast<hkUlong>(&marker));
  EXPECT_EQ(&marker, reinterpret_cast<int*>(box->getUserData()));
  mesh->setUserData(0xFEEDu);
  EXPECT_EQ(0xFEEDu, mesh->getUserData());
  // The order does not matter, although the box goes first: the list and the transform hold it by
  // references of their own, as the mopp holds the mesh.
  for (hkShape* s : std::vector<hkShape*>{box, list, placed, mesh, mopp}) s->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

// Each expected side is centre, half size, radius and tolerance added up. For the box along x that
// is 1 + 0.5 + 0.1 = 1.6, so 8.4 to 11.6 around the body at 10.
TEST(Shapes, BoxesIncludeTheRadiusAndGrowByTheTolerance) {
  hkTransform t;
  t.setIdentity();
  t.setTranslation(hkVector4(10, 0, 0));
  hkBoxShape* box = new hkBoxShape(hkVector4(1, 2, 3), 0.5f);
  hkSphereShape* sphere = new hkSphereShape(1.5f);
  // Across its axis the capsule reaches 0.25 + 0.1 = 0.35, and along it 1 + 0.35 = 1.35.
  hkCapsuleShape* capsule = new hkCapsuleShape(hkVector4(0, -1, 0), hkVector4(0, 1, 0), 0.25f);
  // The quad is flat, so its height in the box comes from the radius and tolerance alone: 0.2 +
  // 0.1 = 0.3 up and down, and 2 + 0.3 = 2.3 sideways.
  hkSimpleMeshShape* mesh = quadMesh(0.2f);
  struct Case {
    const hkShape* shape;
    hkVector4 min, max;
  } cases[] = {
      {box, {8.4f, -2.6f, -3.6f}, {11.6f, 2.6f, 3.6f}},
      {sphere, {8.4f, -1.6f, -1.6f}, {11.6f, 1.6f, 1.6f}},
      {capsule, {9.65f, -1.35f, -0.35f}, {10.35f, 1.35f, 0.35f}},
      // A mesh grows by its radius and the tolerance.
      {mesh, {7.7f, -0.3f, -2.3f}, {12.3f, 0.3f, 2.3f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape->getType());
    hkAabb out;
    c.shape->getAabb(t, 0.1f, out);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(c.min(i), out.m_min(i), 1e-3f) << i;
      EXPECT_NEAR(c.max(i), out.m_max(i), 1e-3f) << i;
    }
  }
  EXPECT_FLOAT_EQ(0.25f, capsule->getRadius());
  for (hkShape* s : std::vector<hkShape*>{box, sphere, capsule, mesh}) s->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

// The capsule's support point, which its queries ask in every step, is
// Bullet's multi-sphere's to the bit in any direction: tiny, huge, along an
// axis, across, not a number, and with the shape scaled.
TEST(Shapes, ACapsulesSupportPointIsBulletsMultiSpheresToTheBit) {
  struct Capsule {
    hkVector4 a, b;
    float radius;
    // Set on both shapes before the queries. The last row stretches the axes unequally, so a
    // single factor used for all three would be caught.
    btVector3 scaling;
  } capsules[] = {
      {{0, -0.56f, 0}, {0, 0.56f, 0}, 0.38f, {1, 1, 1}},  // a character's
      {{0.3f, -1, 2}, {-0.7f, 0.4f, 2.5f}, 0.05f, {1, 1, 1}},
      {{0, 0, 0}, {0, 0, 0}, 0.5f, {1, 1, 1}},  // both spheres at one point
      {{0, -1, 0}, {0, 1, 0}, 0.25f, {2, 0.5f, 1}},
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Some of these break a plain normalisation: 1e20 squared overflows a float, 1e-9 squared is
  // only 1e-18, and a zero vector has no direction. Whatever Bullet answers for them is the
  // expected answer.
  std::vector<btVector3> directions = {{1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {1e-4f, 1e-4f, 0}, {1e-9f, 0, 0},
                                       {0, 0, 0}, {1e20f, -1e20f, 3}, {nan, 0, 1}, {0.6f, 0.8f, 0}, {-0.6f, 0.8f, 0}};
  // The fixed seed makes a failing direction come back in the next run.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-3.0f, 3.0f);
  for (int i = 0; i < 2000; ++i) directions.emplace_back(u(rng), u(rng), u(rng));
  // Compares patterns, not values: as numbers, NaN differs from itself and -0 equals 0, so an
  // ordinary comparison would fail where it should pass and pass where it should fail. The fourth
  // component is left out.
  const auto bits = [](const btVector3& v) {
    std::uint32_t out[3];
    for (int k = 0; k < 3; ++k) std::memcpy(&out[k], &v.m_floats[k], 4);
    return std::vector<std::uint32_t>(out, out + 3);
  };
  for (const Capsule& c : capsules) {
    hkCapsuleShape* capsule = new hkCapsuleShape(c.a, c.b, c.radius);
    // A pointer into the capsule's own Bullet shape, used only until the capsule is released at
    // the end of the loop body.
    auto* ours = static_cast<btConvexShape*>(capsule->getBulletShape());
    const btVector3 centres[2] = {{c.a.m_x, c.a.m_y, c.a.m_z}, {c.b.m_x, c.b.m_y, c.b.m_z}};
    const btScalar radii[2] = {c.radius, c.radius};
    btMultiSphereShape bullet(centres, radii, 2);
    // One of the two queries below includes the margin, so both shapes must have the same one
    // before they can be compared. It is copied before the scaling is set, while both are
    // unscaled.
    bullet.setMargin(ours->getMargin());
    ours->setLocalScaling(c.scaling);
    bullet.setLocalScaling(c.scaling);
    for (const btVector3& d : directions) {
      EXPECT_EQ(bits(bullet.localGetSupportingVertexWithoutMargin(d)), bits(ours->localGetSupportingVertexWithoutMargin(d)))
          << c.radius << " towards " << d.x() << " " << d.y() << " " << d.z();
      // Repeats the comparison with the margin included, so a difference that lies only in how the
      // margin is added shows apart from one in the core point.
      EXPECT_EQ(bits(bullet.localGetSupportingVertex(d)), bits(ours->localGetSupportingVertex(d)));
    }
    capsule->removeReference();
  }
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

// A triangle with a bad index keeps its place. The mesh still counts two, and the ray's hit
// reports key 1 for the good one, so keys and materials are not shifted by what is left out.
TEST(Shapes, MeshTrianglesNamingMissingVerticesMeetNothing) {
  const hkVector4 v[3] = {{-2, 0, -2}, {2, 0, -2}, {0, 0, 2}};
  // There are only vertices 0 to 2, so index 7 makes the first triangle unusable. The second lies
  // across the origin, where the ray goes down.
  const hkSimpleMeshShape::Triangle t[2] = {{0, 1, 7}, {0, 1, 2}};
  hkSimpleMeshShape* mesh = new hkSimpleMeshShape(v, 3, t, 2);
  EXPECT_EQ(2, mesh->getNumTriangles());
  // No materials were given, so the index is 0, even for the triangle that cannot be hit.
  EXPECT_EQ(0, mesh->getMaterialIndex(0));
  hkShapeRayCastInput ray;
  ray.m_from.set(0, 1, 0);
  ray.m_to.set(0, -1, 0);
  hkShapeRayCastOutput out;
  ASSERT_TRUE(mesh->castRay(ray, out));
  EXPECT_EQ(1u, out.m_shapeKeys[0]);
  mesh->removeReference();
  // Null arrays are allowed together with counts of zero. Such a mesh meets no ray, and its first
  // key is already the invalid one, so a walk over it ends before it starts.
  hkSimpleMeshShape* empty = new hkSimpleMeshShape(nullptr, 0, nullptr, 0);
  hkShapeRayCastOutput none;
  EXPECT_FALSE(empty->castRay(ray, none));
  EXPECT_EQ(HK_INVALID_SHAPE_KEY, empty->getFirstKey());
  empty->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

}  // namespace

namespace {

// A game mesh answering a box of its own.
struct OwnBoxMesh : hkSimpleMeshShape {
  using hkSimpleMeshShape::hkSimpleMeshShape;
  // Ignores the triangles: the 7 is far wider than the mesh, which reaches only 1 along x, so a
  // box computed from the vertices cannot be mistaken for this one. Only x follows the body and
  // the tolerance.
  void getAabb(const hkTransform& t, hkReal tolerance, hkAabb& out) const override {
    out.m_min.set(t.getTranslation().m_x - 7 - tolerance, -1, -1);
    out.m_max.set(t.getTranslation().m_x + 7 + tolerance, 1, 1);
  }
};

TEST(Shapes, TheWorldsBoxOfAnObjectIsItsShapesGrownByTheTolerance) {
  const hkVector4 v[3] = {{-1, 0, -1}, {1, 0, -1}, {0, 0, 1}};
  const hkSimpleMeshShape::Triangle t[1] = {{0, 1, 2}};
  OwnBoxMesh* mesh = new OwnBoxMesh(v, 3, t, 1);
  hkRigidBody* body = fixedBody(mesh, hkVector4(3, 0, 0));
  hkVector4 min, max;
  // A static call on a body that was never added, so no world takes part. The result must come
  // through the shape's virtual getAabb: 3 - 7 - 0.5 = -4.5 and 3 + 7 + 0.5 = 10.5.
  ASSERT_TRUE(hkWorld::getAabb(*body, 0.5f, min, max));
  EXPECT_FLOAT_EQ(3 - 7.5f, min.m_x);
  EXPECT_FLOAT_EQ(3 + 7.5f, max.m_x);
  body->removeReference();
  mesh->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

// Every triangle a mesh's tree reports: its index and corners, in order.
struct TriangleLog : btTriangleCallback {
  // One row of 14 floats per triangle: part, index, and four components for each of three corners.
  // Whole vectors can then be compared at once, order included.
  std::vector<std::vector<float>> m_seen;
  // Copies the corners out during the call instead of keeping the pointer, since the array belongs
  // to the caller.
  void processTriangle(btVector3* t, int part, int index) override {
    std::vector<float> row{static_cast<float>(part), static_cast<float>(index)};
    for (int j = 0; j < 3; ++j) row.insert(row.end(), {t[j].x(), t[j].y(), t[j].z(), t[j].w()});
    m_seen.push_back(row);
  }
};

// Runs two walks over one tree and demands the same triangles in the same order, not just the same
// set. Anything that takes triangles as they come then sees no difference.
TEST(Shapes, AMeshReportsTheTrianglesOfBulletsOwnTreeWalkInItsOrder) {
  std::mt19937 random(29);
  std::uniform_real_distribution<float> coordinate(-20, 20), size(0, 12);
  for (const int count : {1, 2, 3, 4, 5, 17, 300}) {
    SCOPED_TRACE(count);
    // Corners shared between triangles, a degenerate triangle (a repeated
    // corner) and a triangle repeated whole.
    std::vector<hkVector4> vertices;
    // Triangle i uses corners i, i + 1 and i + 2, so a strip of count triangles needs count + 2
    // vertices. Heights are divided by 8 to keep the mesh wide and low.
    for (int i = 0; i < count + 2; ++i) vertices.emplace_back(coordinate(random), coordinate(random) / 8, coordinate(random));
    std::vector<hkSimpleMeshShape::Triangle> triangles;
    for (int i = 0; i < count; ++i) triangles.push_back({i, i + 1, i + 2});
    // Needs an index 1 that is not also the last triangle, hence more than 2. The copy on the next
    // line needs index 3, so only the runs with 4 or more have both oddities.
    if (count > 2) triangles[1] = {1, 1, 2};
    if (count > 3) triangles[3] = triangles[0];
    hkSimpleMeshShape* mesh = new hkSimpleMeshShape(vertices.data(), static_cast<int>(vertices.size()),
                                                    triangles.data(), count);
    auto* tree = static_cast<btBvhTriangleMeshShape*>(mesh->getBulletShape());
    std::vector<std::pair<btVector3, btVector3>> boxes = {
        {btVector3(-1e30f, -1e30f, -1e30f), btVector3(1e30f, 1e30f, 1e30f)},  // beyond the tree's bounds
        {btVector3(100, 100, 100), btVector3(101, 101, 101)},                   // outside it
        {btVector3(1, 1, 1), btVector3(-1, -1, -1)},                            // inside out
        {btVector3(0, 0, 0), btVector3(0, 0, 0)}};                              // a point
    // Box sizes start at 0, so thin boxes come up as well as ones covering a good part of the
    // mesh.
    for (int i = 0; i < 400; ++i) {
      const btVector3 lo(coordinate(random), coordinate(random) / 8, coordinate(random));
      boxes.emplace_back(lo, lo + btVector3(size(random), size(random) / 8, size(random)));
    }
    for (const auto& [lo, hi] : boxes) {
      TriangleLog walked, bullets;
      // Goes through virtual dispatch, so it runs whatever walk the mesh's shape provides. The
      // call on the next line names the base class and so runs Bullet's own on the same object.
      tree->processAllTriangles(&walked, lo, hi);
      tree->btBvhTriangleMeshShape::processAllTriangles(&bullets, lo, hi);
      ASSERT_EQ(bullets.m_seen, walked.m_seen) << lo.x() << " " << lo.y() << " " << lo.z();
    }
    mesh->removeReference();
  }
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

}  // namespace
