// The kit-level character proxy over a small world: constraint planes from
// contacts, the manifold, support, walking, walls, pushing thrown items and
// the triangle-edge filter.
#include "physics/kz_character_proxy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/world_object_properties.h"

namespace {

using TULM::Havok::CharacterProxyPointCollector;
using TULM::Havok::EdgeFilteringAllCdPointCollector;

// Used for both the proxy's step and the world's, so the two advance by the same time. The
// expected distances below follow from it: 30 frames are half a second, 120 are two.
constexpr hkReal kDt = 1.0f / 60.0f;
// Shared by the capsule and the proxy's settings. Where a wall stops the character, the capsule's
// axis ends up this far from the wall's face.
constexpr hkReal kRadius = 0.4f;

// Counts run on from MakeProxy until a test sets them back to 0. The pushed body is a plain
// pointer without a reference, overwritten by each event.
struct CountingListener : KZ_hkCharacterProxyListener {
  int constraints = 0, added = 0, removed = 0, pushes = 0;
  hkRigidBody* pushed = nullptr;
  void processConstraintsCallback(const std::vector<hkRootCdPoint>&, hkSimplexSolverInput&) override {
    ++constraints;
  }
  void contactPointAddedCallback(const hkRootCdPoint&) override { ++added; }
  void contactPointRemovedCallback(const hkRootCdPoint&) override { ++removed; }
  void objectInteractionCallback(KZ_hkCharacterProxy*, const KZ_hkCharacterObjectInteractionEvent& event,
                                 KZ_hkCharacterObjectInteractionResult&) override {
    ++pushes;
    pushed = event.m_body;
  }
};

// Each test gets a fresh world with a fixed floor. MakeProxy adds the character, Step drives it,
// and the test then reads the proxy and the listener. The world owns the bodies that Box returns,
// while the fixture holds the one reference to the proxy.
class ProxyWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    hkWorldCinfo info;
    world = new hkWorld(info);
    // Half a unit of half height, centred at y = -0.5, puts the floor's top at y = 0, so heights
    // in the tests are measured from the ground.
    ground = Box(hkVector4(20, 0.5f, 20), hkVector4(0, -0.5f, 0), hkMotion::MOTION_FIXED);
  }
  void TearDown() override {
    // The proxy goes while its world still exists. It is null in a test that never called
    // MakeProxy, such as the edge filter test.
    if (proxy != nullptr) proxy->removeReference();
    world->removeReference();
  }
  // The returned pointer is borrowed: once the creating reference is dropped below, only the world
  // keeps the body alive. After removeEntity it must not be dereferenced. The mass is ignored for
  // a fixed body.
  hkRigidBody* Box(const hkVector4& half, const hkVector4& at, hkMotion::MotionType type, hkReal mass = 1.0f) {
    hkBoxShape* shape = new hkBoxShape(half);
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position = at;
    info.m_motionType = type;
    if (type != hkMotion::MOTION_FIXED) {
      // This fills in the info's mass properties, so it has to run before the body is constructed
      // from that info.
      EXPECT_EQ(HK_SUCCESS, hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, mass, info));
    }
    hkRigidBody* body = new hkRigidBody(info);
    shape->removeReference();
    world->addEntity(body);
    body->removeReference();
    return body;
  }
  // A standing capsule whose bottom is at the phantom's origin.
  void MakeProxy(const hkVector4& at) {
    // The segment ends at y = 0.4 and y = 1.4. With the radius of 0.4 added at both ends the
    // capsule spans 0 to 1.8.
    hkCapsuleShape* capsule = new hkCapsuleShape(hkVector4(0, kRadius, 0), hkVector4(0, 1.8f - kRadius, 0), kRadius);
    hkTransform t = hkTransform::getIdentity();
    t.setTranslation(at);
    phantom = new hkSimpleShapePhantom(capsule, t);
    capsule->removeReference();
    world->addPhantom(phantom);
    KZ_hkCharacterProxyCinfo info;
    // The same point as in the phantom's transform, so that proxy and phantom start out in
    // agreement.
    info.m_position = at;
    info.m_shapePhantom = phantom;
    info.m_keepDistance = 0.01f;
    info.m_characterRadius = kRadius;
    proxy = new KZ_hkCharacterProxy(info);
    // Dropped only now that both the world and the proxy have the phantom. The fixture's member
    // stays a borrowed pointer.
    phantom->removeReference();
    proxy->addCharacterProxyListener(&listener);
  }
  void Step(const hkVector4& velocity, int frames) {
    for (int i = 0; i < frames; ++i) {
      // Set again in each frame because integration changes it: a character stopped by a wall is
      // left with almost no speed towards it.
      proxy->setLinearVelocity(velocity);
      hkStepInfo step;
      step.m_deltaTime = kDt;
      step.m_invDeltaTime = 1.0f / kDt;
      // New collectors for each frame, so no hit carries over from the frame before. Both are
      // given the up direction.
      CharacterProxyPointCollector cast(hkVector4(0, 1, 0)), start(hkVector4(0, 1, 0));
      proxy->integrateWithCollectors(step, cast, start);
      world->stepDeltaTime(kDt);
    }
  }

  hkWorld* world = nullptr;
  hkRigidBody* ground = nullptr;
  hkSimpleShapePhantom* phantom = nullptr;
  KZ_hkCharacterProxy* proxy = nullptr;
  CountingListener listener;
};

// Builds a contact by hand, with no cast in the world. The normal is stored as given, without
// being made unit, which the penetration test relies on when it passes (0, 2, 0).
hkRootCdPoint Point(const hkVector4& normal, hkReal distance, const hkCollidable* touched = nullptr,
                    const hkVector4& at = hkVector4(0, 0, 0)) {
  hkRootCdPoint p{};
  p.m_contact.m_position = at;
  p.m_contact.m_separatingNormal = normal;
  p.m_contact.m_distance = distance;
  p.m_rootCollidableB = touched;
  p.m_shapeKeyB = HK_INVALID_SHAPE_KEY;
  return p;
}

TEST_F(ProxyWorld, PenetrationsSeparateAtTheirDepthCappedAtTen) {
  MakeProxy(hkVector4(0, 0, 0));
  // It stands away from the character and the world is not stepped: only its collidable and its
  // upward speed of 2 matter, since the contact points are made by hand.
  hkRigidBody* lift = Box(hkVector4(1, 0.1f, 1), hkVector4(5, 0, 0), hkMotion::MOTION_KEYFRAMED);
  lift->setLinearVelocity(hkVector4(0, 2, 0));
  struct Case {
    hkReal depth;
    const hkCollidable* touched;
    // The upward speed expected of the plane: the depth, at most 10, plus the touched body's own
    // speed. For the lift that is 0.2 + 2 = 2.2.
    hkReal wantUp;
    hkReal wantDistance;
    // The expected priority depends on what was touched: 2 for the fixed ground, 1 for the
    // keyframed lift and 0 for a phantom.
    int wantPriority;
  };
  const hkReal keep = proxy->m_keepDistance;
  const Case cases[] = {
      {0.2f, ground->getCollidable(), 0.2f, 0.0f, 2},
      {20.0f, ground->getCollidable(), 10.0f, 0.0f, 2},
      {-0.5f, ground->getCollidable(), 0.0f, 0.5f, 2},  // a gap is no penetration
      {0.2f, lift->getCollidable(), 2.2f, 0.0f, 1},
      {0.2f, phantom->getCollidable(), 0.2f, 0.0f, 0},
  };
  for (const Case& c : cases) {
    hkSurfaceConstraintInfo plane;
    // Depth is counted from the keep distance, not from the surface. With 0.01 to keep, a depth of
    // 0.2 is a contact distance of -0.19, and a depth of -0.5 is one of 0.51, which leaves a plane
    // distance of 0.5.
    proxy->extractSurfaceConstraintInfo(Point(hkVector4(0, 2, 0), keep - c.depth, c.touched), plane);
    EXPECT_NEAR(c.wantUp, plane.m_velocity.m_y, 1e-4f) << c.depth;
    EXPECT_NEAR(c.wantDistance, plane.m_plane.m_w, 1e-4f) << c.depth;
    EXPECT_NEAR(1.0f, plane.m_plane.m_y, 1e-6f);  // the normal is made unit
    EXPECT_EQ(c.wantPriority, plane.m_priority) << c.depth;
  }
}

TEST_F(ProxyWorld, ManifoldMergesPointsOfOneSurfaceAndDropsLostOnes) {
  MakeProxy(hkVector4(0, 0, 0));
  // One degree in radians, about 0.0175. The second normal is tilted by this much, little enough
  // to count as the same surface as the first.
  const hkReal a = 1.0f * 3.14159265f / 180.0f;
  // Feeds finished points to a collector without a query. Side A is an empty body, and the touched
  // collidable stands in for side B.
  struct Source : hkAllCdPointCollector {
    void Put(const hkRootCdPoint& p) {
      hkCdBody bodyA(nullptr, nullptr, HK_INVALID_SHAPE_KEY);
      const hkCdBody& b = *p.m_rootCollidableB;
      hkAllCdPointCollector::addCdPoint(hkCdPoint(p.m_contact, bodyA, b));
    }
  };
  Source start, cast;
  start.Put(Point(hkVector4(0, 1, 0), 0.0f, ground->getCollidable()));
  start.Put(Point(hkVector4(std::sin(a), std::cos(a), 0), 0.0f, ground->getCollidable()));
  proxy->updateManifold(start, cast);
  EXPECT_EQ(1u, proxy->getManifold().size());
  EXPECT_EQ(1, listener.added);
  // Points beyond the keep distance are not contacts.
  start.reset();
  // The distance of 0.5 is far over the keep distance of 0.01, so this point could not enter as a
  // new contact. It matches the entry already held, by body and normal, and that entry stays.
  start.Put(Point(hkVector4(0, 1, 0), 0.5f, ground->getCollidable()));
  proxy->updateManifold(start, cast);
  EXPECT_EQ(1u, proxy->getManifold().size());  // followed to the far point of the same surface
  start.reset();
  // Both collectors are empty now, so nothing matches the held entry. The removal count of 1 also
  // shows that following the point in the update before was not reported as a removal.
  proxy->updateManifold(start, cast);
  EXPECT_TRUE(proxy->getManifold().empty());
  EXPECT_EQ(1, listener.removed);
}

TEST_F(ProxyWorld, StandsSupportedOnFlatGroundAndUnsupportedInTheAir) {
  MakeProxy(hkVector4(0, 0.005f, 0));
  Step(hkVector4(0, -1, 0), 10);
  KZ_hkSurfaceInfo info;
  // The direction passed in is the one to look for support in, here straight down.
  proxy->checkSupport(hkVector4(0, -1, 0), info);
  EXPECT_TRUE(info.m_isSupported);
  EXPECT_FALSE(info.m_isSliding);
  EXPECT_NEAR(1.0f, info.m_surfaceNormal.m_y, 1e-3f);
  EXPECT_NEAR(0.01f, proxy->getPosition().m_y, 0.01f);

  proxy->setPosition(hkVector4(0, 5, 0));
  // One step at the new place, without any speed, before support is asked for again. Without
  // support the surface normal comes back as the zero vector.
  Step(hkVector4(0, 0, 0), 1);
  proxy->checkSupport(hkVector4(0, -1, 0), info);
  EXPECT_FALSE(info.m_isSupported);
  EXPECT_NEAR(0.0f, info.m_surfaceNormal.length3(), 1e-6f);
}

TEST_F(ProxyWorld, WalksOnTheGroundAndStopsAtAWall) {
  // Half a unit of half width, centred at x = 3.5, puts the near face at x = 3.
  Box(hkVector4(0.5f, 2, 5), hkVector4(3.5f, 2, 0), hkMotion::MOTION_FIXED);
  MakeProxy(hkVector4(0, 0.01f, 0));
  // Pressing down and ahead: on the ground, up to the wall face at x = 3.
  Step(hkVector4(4, -2, 0), 120);
  const hkVector4& p = proxy->getPosition();
  // Unhindered, 4 units a second for two seconds would reach x = 8. The wall holds the axis at 3 -
  // 0.4 = 2.6. Together with the next two checks this allows a small gap before the wall but no
  // overlap with it.
  EXPECT_NEAR(3.0f - kRadius, p.m_x, 0.05f);
  EXPECT_GT(p.m_x, 3.0f - kRadius - 0.05f);
  EXPECT_LE(p.m_x, 3.0f - kRadius);
  EXPECT_NEAR(0.01f, p.m_y, 0.02f);
  // The proxy's velocity is what the solver left of the request, so the 4 towards the wall has
  // gone.
  EXPECT_NEAR(0.0f, proxy->getLinearVelocity().m_x, 1e-2f);
  // Along the wall it slides.
  Step(hkVector4(4, -2, 2), 30);
  // 2 units a second along z for 30 frames gives 1. The push into the wall must not slow this part
  // down.
  EXPECT_NEAR(1.0f, proxy->getPosition().m_z, 0.1f);
  EXPECT_LE(proxy->getPosition().m_x, 3.0f - kRadius);
}

TEST_F(ProxyWorld, EachStepEndsWithinTenSolverRounds) {
  // A corner of two walls: the character pushes into it every frame.
  Box(hkVector4(0.5f, 2, 5), hkVector4(1.5f, 2, 0), hkMotion::MOTION_FIXED);
  // The wall faces are at x = 1 and z = 1, so the axis can reach 0.6 on both. At 30 units a second
  // the character asks for 0.5 a frame and is in the corner within a few frames.
  Box(hkVector4(5, 2, 0.5f), hkVector4(0, 2, 1.5f), hkMotion::MOTION_FIXED);
  MakeProxy(hkVector4(0, 0.01f, 0));
  for (int frame = 0; frame < 60; ++frame) {
    // Set back before each single-frame step, so the count is that of one step and not a running
    // total.
    listener.constraints = 0;
    Step(hkVector4(30, -5, 30), 1);
    EXPECT_LE(listener.constraints, 10);
    // At least one call shows that the listener is really reached. Otherwise the upper bound would
    // also pass with no calls at all.
    EXPECT_GE(listener.constraints, 1);
  }
  EXPECT_LE(proxy->getPosition().m_x, 1.0f - kRadius + 1e-3f);
  EXPECT_LE(proxy->getPosition().m_z, 1.0f - kRadius + 1e-3f);
}

TEST_F(ProxyWorld, ZeroVelocityStaysPut) {
  // Starts exactly at the keep distance above the floor, so there is neither a penetration to push
  // out of nor a gap to close.
  MakeProxy(hkVector4(1, 0.01f, 2));
  Step(hkVector4(0, 0, 0), 20);
  EXPECT_NEAR(1.0f, proxy->getPosition().m_x, 1e-5f);
  EXPECT_NEAR(2.0f, proxy->getPosition().m_z, 1e-5f);
  EXPECT_NEAR(0.01f, proxy->getPosition().m_y, 1e-3f);
}

// Both passes use the same box, path and proxy. The thrown item property is the only difference,
// so it alone decides whether the push is reported.
TEST_F(ProxyWorld, PushesAThrownItemButNotACrate) {
  for (int thrown = 0; thrown < 2; ++thrown) {
    SCOPED_TRACE(thrown);
    hkRigidBody* item = Box(hkVector4(0.25f, 0.25f, 0.25f), hkVector4(1.5f, 0.25f, 0), hkMotion::MOTION_DYNAMIC);
    if (thrown == 1) item->addProperty(TULM::Havok::kPropertyThrownItem, hkPropertyValue(hkUint64(1)));
    for (int i = 0; i < 30; ++i) world->stepDeltaTime(kDt);  // it settles
    // Made once, in the first pass. The second pass only moves it back to the start.
    if (proxy == nullptr) MakeProxy(hkVector4(0, 0.01f, 0));
    proxy->setPosition(hkVector4(0, 0.01f, 0));
    listener.pushes = 0;
    // The box's near face is at x = 1.25, so the capsule meets it at x = 0.85. The 1.5 units asked
    // for in half a second are enough to get there.
    Step(hkVector4(3, -1, 0), 30);
    if (thrown == 1) {
      EXPECT_GT(listener.pushes, 0);
      EXPECT_EQ(item, listener.pushed);
      hkVector4 v;
      item->getLinearVelocity(v);
      hkVector4 at = item->getPosition();
      EXPECT_GT(at.m_x, 1.6f);  // pushed ahead along +x
    } else {
      EXPECT_EQ(0, listener.pushes);
    }
    // The next pass puts its box in the same place. The world held the only reference, so the
    // pointer is dead from here on.
    world->removeEntity(item);
  }
}

TEST_F(ProxyWorld, ABodyDeletedInTheManifoldLeavesIt) {
  // The near face is at x = 0.5, so the character is held at about x = 0.1.
  hkRigidBody* wall = Box(hkVector4(0.5f, 2, 5), hkVector4(1.0f, 2, 0), hkMotion::MOTION_FIXED);
  MakeProxy(hkVector4(0, 0.01f, 0));
  Step(hkVector4(5, -1, 0), 20);
  bool touchesWall = false;
  for (const hkRootCdPoint& p : proxy->getManifold()) touchesWall |= p.m_rootCollidableB == wall->getCollidable();
  // Without this contact the check after the removal would pass without showing anything.
  ASSERT_TRUE(touchesWall);
  // Kept as an address to compare with. It is not dereferenced after the wall is gone.
  const hkCollidable* gone = wall->getCollidable();
  world->removeEntity(wall);  // its last reference goes
  for (const hkRootCdPoint& p : proxy->getManifold()) EXPECT_NE(gone, p.m_rootCollidableB);
  Step(hkVector4(5, -1, 0), 20);
  // 20 frames at 5 units a second are about 1.67, from 0.1 to well past x = 1, where the middle of
  // the wall was.
  EXPECT_GT(proxy->getPosition().m_x, 1.0f);
}

// A picked-up item's phantom: its owner takes it out of the world and lets go
// of it while a point of it is still in the manifold. The proxy keeps it alive
// until the manifold no longer holds it (before, the manifold's update first
// let go of everything it held, freeing the phantom it then compared).
TEST_F(ProxyWorld, APhantomItsOwnerLetGoOfLivesUntilTheManifoldDropsIt) {
  MakeProxy(hkVector4(0, 0, 0));
  hkSphereShape* sphere = new hkSphereShape(0.5f);
  hkTransform t = hkTransform::getIdentity();
  t.setTranslation(hkVector4(0.5f, 0.5f, 0));
  hkSimpleShapePhantom* item = new hkSimpleShapePhantom(sphere, t);
  sphere->removeReference();
  world->addPhantom(item);
  struct Source : hkAllCdPointCollector {
    void Put(const hkRootCdPoint& p) {
      hkCdBody bodyA(nullptr, nullptr, HK_INVALID_SHAPE_KEY);
      hkAllCdPointCollector::addCdPoint(hkCdPoint(p.m_contact, bodyA, *p.m_rootCollidableB));
    }
  };
  Source start, cast;
  // The two points differ in both body and normal, so they are not merged and the manifold holds
  // two entries.
  start.Put(Point(hkVector4(-1, 0, 0), 0.0f, item->getCollidable()));
  start.Put(Point(hkVector4(0, 1, 0), 0.0f, ground->getCollidable()));
  proxy->updateManifold(start, cast);
  ASSERT_EQ(2u, proxy->getManifold().size());
  EXPECT_EQ(3, item->getReferenceCount());  // its owner's, the world's and the proxy's
  world->removePhantom(item);
  item->removeReference();  // the owner is gone
  // The one left is the proxy's. The test stops here if it is missing, as the next update would
  // read freed memory.
  ASSERT_EQ(1, item->getReferenceCount());
  // The next update still compares against the held point and drops it: the
  // phantom is alive through it (the sanitizer builds catch a use after free).
  start.reset();
  start.Put(Point(hkVector4(0, 1, 0), 0.0f, ground->getCollidable()));
  proxy->updateManifold(start, cast);
  ASSERT_EQ(1u, proxy->getManifold().size());
  // The item's last reference went with its point, so the check names the ground and leaves the
  // item's pointer alone.
  EXPECT_EQ(ground->getCollidable(), proxy->getManifold()[0].m_rootCollidableB);
  Step(hkVector4(1, 0, 0), 5);
  EXPECT_GT(proxy->getPosition().m_x, 0.0f);
}

// Triangle hits: a face hit rejects an edge hit that lies behind its plane.
TEST_F(ProxyWorld, EdgeHitsBehindAFaceAreFilteredOut) {
  // Two triangles of a floor at y = 0.
  const hkVector4 vertices[] = {hkVector4(-1, 0, -1), hkVector4(1, 0, -1), hkVector4(1, 0, 1), hkVector4(-1, 0, 1)};
  // Both are wound so that their normals point up: for 0, 2, 1 the edges (2, 0, 2) and (2, 0, 0)
  // have the cross product (0, 4, 0).
  const hkSimpleMeshShape::Triangle triangles[] = {{0, 2, 1}, {0, 3, 2}};
  hkSimpleMeshShape* mesh = new hkSimpleMeshShape(vertices, 4, triangles, 2);
  hkRigidBodyCinfo info;
  info.m_shape = mesh;
  info.m_motionType = hkMotion::MOTION_FIXED;
  // Raises the floor to y = 10. The vertices are local but the contacts are in world space, so the
  // face's plane has to be found through the body's transform.
  info.m_position.set(0, 10, 0);
  hkRigidBody* floor = new hkRigidBody(info);
  mesh->removeReference();

  hkCdBody bodyA(nullptr, nullptr, HK_INVALID_SHAPE_KEY);
  // The last argument is the shape key, here the triangle's index in the mesh.
  hkCdBody tri0(floor->getCollidable(), nullptr, 0);
  hkCdBody tri1(floor->getCollidable(), nullptr, 1);
  // The normal is taken by value and made unit here, so a case can give (1, 1, 0). A normal along
  // the triangle's own is tagged as a face hit, a slanted one as an edge hit.
  auto add = [&](EdgeFilteringAllCdPointCollector& c, const hkCdBody& tri, hkVector4 n, hkVector4 at) {
    hkContactPoint contact;
    n.normalize3();
    contact.m_position = at;
    contact.m_separatingNormal = n;
    c.addCdPoint(hkCdPoint(contact, bodyA, tri));
  };
  // The edge point lies 0.1 below or 0.1 above the face's plane at y = 10. The normal is the same
  // in both, so only the side of the plane decides.
  struct Case {
    const char* name;
    hkVector4 edgeNormal;
    hkVector4 edgeAt;
    bool kept;
  };
  const Case cases[] = {
      {"edge below the face", hkVector4(1, 1, 0), hkVector4(0, 9.9f, 0), false},
      {"edge above the face", hkVector4(1, 1, 0), hkVector4(0, 10.1f, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EdgeFilteringAllCdPointCollector collector(hkVector4(0, 1, 0));
    add(collector, tri0, hkVector4(0, 1, 0), hkVector4(0.5f, 10, -0.2f));
    add(collector, tri1, c.edgeNormal, c.edgeAt);
    ASSERT_EQ(2, collector.getNumHits());
    // The tag sits in the top two bits of the shape key, above the triangle's index.
    EXPECT_EQ(EdgeFilteringAllCdPointCollector::kTagFace, collector.getHits()[0].m_shapeKeyB & 0xC0000000u);
    EXPECT_EQ(EdgeFilteringAllCdPointCollector::kTagEdge, collector.getHits()[1].m_shapeKeyB & 0xC0000000u);
    collector.filterOutEdgeHits();
    ASSERT_EQ(c.kept ? 2 : 1, collector.getNumHits());
    // Runs after the filter, because it clears the tag bits and a key then no longer tells a face
    // from an edge. What is left is the plain triangle index.
    collector.repairKeys();
    for (int i = 0; i < collector.getNumHits(); ++i) EXPECT_EQ(0u, collector.getHits()[i].m_shapeKeyB & 0xC0000000u);
    EXPECT_EQ(0u, collector.getHits()[0].m_shapeKeyB);
  }
  {
    // The face hit may come from the start collector.
    EdgeFilteringAllCdPointCollector start(hkVector4(0, 1, 0)), cast(hkVector4(0, 1, 0));
    add(start, tri0, hkVector4(0, 1, 0), hkVector4(0.5f, 10, -0.2f));
    add(cast, tri1, hkVector4(1, 1, 0), hkVector4(0, 9.9f, 0));
    // A borrowed pointer, so the start collector has to outlive the filtering. The cast collector
    // holds only the edge hit, and it ends up empty because of a face it does not hold itself.
    cast.m_startCollector = &start;
    cast.filterOutEdgeHits();
    EXPECT_EQ(0, cast.getNumHits());
  }
  {
    // More than eight points are left alone.
    EdgeFilteringAllCdPointCollector collector(hkVector4(0, 1, 0));
    add(collector, tri0, hkVector4(0, 1, 0), hkVector4(0.5f, 10, -0.2f));
    // One face and eight edges make nine. Each of these edges lies below the face and would be
    // dropped from a smaller set.
    for (int i = 0; i < 8; ++i) add(collector, tri1, hkVector4(1, 1, 0), hkVector4(0, 9.9f, 0));
    collector.filterOutEdgeHits();
    EXPECT_EQ(9, collector.getNumHits());
  }
  // The floor was never added to a world, so this is its only reference. It goes last, as the
  // bodies above point to its collidable.
  floor->removeReference();
}

}  // namespace
