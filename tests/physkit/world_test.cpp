#include <gtest/gtest.h>

#include <cstring>

#include "physkit/world.h"

namespace {

hkRigidBody* makeBox(const hkVector4& half, const hkVector4& pos, hkMotion::MotionType type, hkReal mass) {
  hkBoxShape* shape = new hkBoxShape(half);
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_position = pos;
  info.m_motionType = type;
  if (type != hkMotion::MOTION_FIXED) {
    EXPECT_EQ(HK_SUCCESS, hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, mass, info));
  }
  hkRigidBody* body = new hkRigidBody(info);
  shape->removeReference();
  return body;
}

TEST(PhyskitWorld, RayHitsBoxClosestHit) {
  hkWorld* world = new hkWorld(hkWorldCinfo());
  hkRigidBody* near = makeBox(hkVector4(1, 1, 1), hkVector4(0, 0, 0), hkMotion::MOTION_FIXED, 0);
  hkRigidBody* far = makeBox(hkVector4(1, 1, 1), hkVector4(0, -5, 0), hkMotion::MOTION_FIXED, 0);
  world->addEntity(far);
  world->addEntity(near);
  hkWorldRayCastInput input;
  input.m_from.set(0, 10, 0);
  input.m_to.set(0, -10, 0);
  hkClosestRayHitCollector collector;
  world->castRay(input, collector);
  ASSERT_TRUE(collector.hasHit());
  EXPECT_NEAR(0.45f, collector.getHit().m_hitFraction, 1e-3f);
  EXPECT_NEAR(1.0f, collector.getHit().m_normal.m_y, 1e-3f);
  EXPECT_EQ(near->getCollidable(), collector.getHit().m_rootCollidable);

  input.m_from.set(5, 10, 0);
  input.m_to.set(5, -10, 0);
  hkWorldRayCastOutput out;
  world->castRay(input, out);
  EXPECT_FALSE(out.hasHit());
  near->removeReference();
  far->removeReference();
  world->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

struct Recorder : hkPhantomOverlapListener {
  int added = 0, removed = 0;
  void collidableAddedCallback(const hkCollidableAddedEvent&) override { ++added; }
  void collidableRemovedCallback(const hkCollidableRemovedEvent&) override { ++removed; }
};

TEST(PhyskitWorld, SpherePhantomReportsOverlapUntilBodyMovesAway) {
  hkWorldCinfo cinfo;
  cinfo.m_gravity.setZero4();
  hkWorld* world = new hkWorld(cinfo);
  hkSphereShape* sphere = new hkSphereShape(1.0f);
  hkTransform t;
  t.setIdentity();
  hkSimpleShapePhantom* phantom = new hkSimpleShapePhantom(sphere, t, 3 | (31 << 5));
  sphere->removeReference();
  Recorder rec;
  phantom->addPhantomOverlapListener(&rec);
  world->addPhantom(phantom);
  hkRigidBody* body = makeBox(hkVector4(0.5f, 0.5f, 0.5f), hkVector4(0, 1.2f, 0), hkMotion::MOTION_KEYFRAMED, 1);
  world->addEntity(body);
  world->stepDeltaTime(1.0f / 60);
  ASSERT_EQ(1, phantom->getNumOverlappingCollidables());
  EXPECT_EQ(body->getCollidable(), phantom->getOverlappingCollidable(0));
  EXPECT_EQ(1, rec.added);
  body->setPosition(hkVector4(0, 5, 0));
  world->stepDeltaTime(1.0f / 60);
  EXPECT_EQ(0, phantom->getNumOverlappingCollidables());
  EXPECT_EQ(1, rec.removed);
  // Moving the phantom onto the body reports it again at once.
  phantom->setPosition(hkVector4(0, 4, 0));
  EXPECT_EQ(1, phantom->getNumOverlappingCollidables());
  EXPECT_TRUE(world->removePhantom(phantom));
  EXPECT_EQ(2, rec.removed);
  phantom->removeReference();
  body->removeReference();
  world->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

// A box set to list phantoms meets a character's shape phantom; one left at
// its default does not; a listed phantom taken out of the world is dropped
// from the list at once, with its removed event.
TEST(PhyskitWorld, ABoxListsShapePhantomsOnlyWhenAsked) {
  hkWorldCinfo cinfo;
  cinfo.m_gravity.setZero4();
  hkWorld* world = new hkWorld(cinfo);
  hkSphereShape* sphere = new hkSphereShape(0.4f);
  hkTransform t;
  t.setIdentity();
  hkSimpleShapePhantom* character = new hkSimpleShapePhantom(sphere, t, 4);
  sphere->removeReference();
  world->addPhantom(character);
  hkAabb box;
  box.m_min.set(-2, -2, -2);
  box.m_max.set(2, 2, 2);
  hkAabbPhantom* plain = new hkAabbPhantom(box, 11);
  hkAabbPhantom* lookahead = new hkAabbPhantom(box, 11);
  lookahead->setListsPhantoms(true);
  Recorder rec;
  lookahead->addPhantomOverlapListener(&rec);
  world->addPhantom(plain);
  world->addPhantom(lookahead);
  world->stepDeltaTime(1.0f / 60);
  EXPECT_EQ(0, plain->getNumOverlappingCollidables());
  ASSERT_EQ(1, lookahead->getNumOverlappingCollidables()) << "AABB phantoms stay out of each other's lists";
  EXPECT_EQ(character->getCollidable(), lookahead->getOverlappingCollidable(0));
  EXPECT_EQ(1, rec.added);
  EXPECT_TRUE(world->removePhantom(character));
  EXPECT_EQ(0, lookahead->getNumOverlappingCollidables()) << "dropped before the next step";
  EXPECT_EQ(1, rec.removed);
  character->removeReference();
  world->stepDeltaTime(1.0f / 60);
  EXPECT_EQ(0, lookahead->getNumOverlappingCollidables());
  EXPECT_TRUE(world->removePhantom(lookahead));
  EXPECT_TRUE(world->removePhantom(plain));
  lookahead->removeReference();
  plain->removeReference();
  world->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

TEST(PhyskitWorld, ABoxsConvexRadiusWidensWhatItTouches) {
  hkWorldCinfo cinfo;
  cinfo.m_gravity.setZero4();
  hkWorld* world = new hkWorld(cinfo);
  // A small fixed box whose near face is 1.04 from the origin.
  hkRigidBody* body = makeBox(hkVector4(0.25f, 0.25f, 0.25f), hkVector4(1.29f, 0, 0), hkMotion::MOTION_FIXED, 0);
  world->addEntity(body);
  struct Case {
    hkReal radius;
    int overlaps;
  } cases[] = {{0.0f, 0}, {0.05f, 1}};
  for (const Case& c : cases) {
    hkBoxShape* box = new hkBoxShape(hkVector4(1, 1, 1), c.radius);
    EXPECT_FLOAT_EQ(c.radius, box->getRadius());
    EXPECT_FLOAT_EQ(1.0f, box->getHalfExtents().m_x) << "the radius is a shell around the half extents";
    hkTransform t;
    t.setIdentity();
    hkSimpleShapePhantom* phantom = new hkSimpleShapePhantom(box, t, 3 | (31 << 5));
    box->removeReference();
    world->addPhantom(phantom);
    EXPECT_EQ(c.overlaps, phantom->getNumOverlappingCollidables()) << c.radius;
    EXPECT_TRUE(world->removePhantom(phantom));
    phantom->removeReference();
  }
  EXPECT_FLOAT_EQ(0.0f, hkBoxShape(hkVector4(1, 1, 1)).getRadius());
  body->removeReference();
  world->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

struct ContactCounter : hkCollisionListener {
  int count = 0;
  void contactPointAddedCallback(hkContactPointAddedEvent&) override { ++count; }
};

// Runs a dynamic box falling onto a fixed one; returns its final transform.
hkTransform dropBox(int steps, int* contacts) {
  hkWorld* world = new hkWorld(hkWorldCinfo());
  hkRigidBody* ground = makeBox(hkVector4(5, 0.5f, 5), hkVector4(0, -0.5f, 0), hkMotion::MOTION_FIXED, 0);
  hkRigidBody* box = makeBox(hkVector4(0.5f, 0.5f, 0.5f), hkVector4(0, 3, 0), hkMotion::MOTION_BOX_INERTIA, 10);
  ContactCounter counter;
  box->addCollisionListener(&counter);
  world->addEntity(ground);
  world->addEntity(box);
  for (int i = 0; i < steps; ++i) world->stepDeltaTime(1.0f / 60);
  hkTransform t;
  box->getTransform(t);
  if (contacts) *contacts = counter.count;
  world->removeEntity(box);
  ground->removeReference();
  box->removeReference();
  world->removeReference();
  return t;
}

TEST(PhyskitWorld, DynamicBoxComesToRestOnFixedBox) {
  int contacts = 0;
  const hkTransform t = dropBox(300, &contacts);
  EXPECT_NEAR(0.5f, t.getTranslation().m_y, 0.05f);
  EXPECT_GT(contacts, 0);
  const hkTransform again = dropBox(300, nullptr);
  EXPECT_EQ(0, std::memcmp(&t, &again, sizeof t));
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

// The overlap list's order does not follow the broad phase's tree: an
// overlap keeps its place from the update that first listed it, one that
// ends and begins again goes to the end, and the overlaps new in one update
// follow in the order their bodies entered the world, however they were
// scattered before and whether they are fixed or moving.
TEST(PhyskitWorld, AnOverlapListKeepsTheOrderOverlapsBeganInAndTheWorldsOrderWithinOneUpdate) {
  hkWorldCinfo cinfo;
  cinfo.m_gravity.setZero4();
  hkWorld* world = new hkWorld(cinfo);
  hkAabb box;
  box.m_min.set(-10, -2, -10);
  box.m_max.set(10, 2, 10);
  hkAabbPhantom* phantom = new hkAabbPhantom(box, 3 | (31 << 5));
  world->addPhantom(phantom);
  // Twelve bodies entering the world scattered far apart, in an order that
  // is not the order of their places.
  constexpr int kCount = 12;
  hkRigidBody* bodies[kCount];
  for (int i = 0; i < kCount; ++i) {
    const float x = static_cast<float>((i * 7) % kCount) * 40.0f - 240.0f;
    const float z = static_cast<float>((i * 5) % kCount) * 35.0f + 100.0f;
    bodies[i] = makeBox(hkVector4(0.5f, 0.5f, 0.5f), hkVector4(x, 0, z), hkMotion::MOTION_KEYFRAMED, 1);
    world->addEntity(bodies[i]);
  }
  world->stepDeltaTime(1.0f / 60);
  ASSERT_EQ(0, phantom->getNumOverlappingCollidables());
  // All of them into the box at once, the last-placed first.
  for (int i = kCount; i-- > 0;) bodies[i]->setPosition(hkVector4(static_cast<float>(i - 6), 0, static_cast<float>(6 - i)));
  world->stepDeltaTime(1.0f / 60);
  ASSERT_EQ(kCount, phantom->getNumOverlappingCollidables());
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(bodies[i]->getCollidable(), phantom->getOverlappingCollidable(i)) << i;
  // The fourth leaves and comes back: it goes to the end, the rest keep
  // their places.
  bodies[3]->setPosition(hkVector4(0, 0, 500));
  world->stepDeltaTime(1.0f / 60);
  bodies[3]->setPosition(hkVector4(0, 0, 0));
  world->stepDeltaTime(1.0f / 60);
  ASSERT_EQ(kCount, phantom->getNumOverlappingCollidables());
  EXPECT_EQ(bodies[3]->getCollidable(), phantom->getOverlappingCollidable(kCount - 1));
  EXPECT_EQ(bodies[4]->getCollidable(), phantom->getOverlappingCollidable(3));
  // A fixed body and a moving one entering one update when the box moves
  // onto them: the fixed one, in the world first, comes first, though the
  // broad phase keeps fixed bodies apart and meets them last.
  hkRigidBody* fixedFirst = makeBox(hkVector4(0.5f, 0.5f, 0.5f), hkVector4(300, 0, 300), hkMotion::MOTION_FIXED, 0);
  world->addEntity(fixedFirst);
  hkRigidBody* movingLater = makeBox(hkVector4(0.5f, 0.5f, 0.5f), hkVector4(302, 0, 300), hkMotion::MOTION_KEYFRAMED, 1);
  world->addEntity(movingLater);
  world->stepDeltaTime(1.0f / 60);
  hkAabb there;
  there.m_min.set(290, -2, 290);
  there.m_max.set(310, 2, 310);
  phantom->setAabb(there);
  ASSERT_EQ(2, phantom->getNumOverlappingCollidables());
  EXPECT_EQ(fixedFirst->getCollidable(), phantom->getOverlappingCollidable(0));
  EXPECT_EQ(movingLater->getCollidable(), phantom->getOverlappingCollidable(1));
  EXPECT_TRUE(world->removePhantom(phantom));
  phantom->removeReference();
  world->removeEntity(fixedFirst);
  world->removeEntity(movingLater);
  fixedFirst->removeReference();
  movingLater->removeReference();
  for (hkRigidBody* b : bodies) b->removeReference();
  world->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

}  // namespace

namespace {

// Refuses one triangle of every mesh to everything.
struct RefuseTriangle : hkCollisionFilter {
  using hkCollisionFilter::isCollisionEnabled;
  hkShapeKey m_refused = HK_INVALID_SHAPE_KEY;
  bool isCollisionEnabled(const hkCollisionInput&, const hkCdBody&, const hkCdBody&, const hkShapeContainer&,
                          hkShapeKey key) const override {
    return key != m_refused;
  }
};

// Whether the world's nearest points of the phantom put it at distance 0
// or less from `body`: what a shape phantom's overlap means.
bool NearestPointTouches(hkShapePhantom* phantom, hkRigidBody* body) {
  hkAllCdPointCollector points;
  phantom->getClosestPoints(points);
  for (int i = 0; i < points.getNumHits(); ++i)
    if (points.getHits()[i].m_rootCollidableB == body->getCollidable() && points.getHits()[i].m_contact.m_distance <= 0)
      return true;
  return false;
}

}  // namespace

// A capsule phantom standing and lying on a tilted two-triangle mesh, at
// gaps from its surface across the millimetre on either side of touching,
// over a triangle, the shared edge, the outer corner and past the rim, and
// with the triangle it rests on refused by the filter: the phantom lists the
// mesh exactly when the world's nearest point of the pair is at 0 or less.
TEST(PhyskitWorld, ACapsulePhantomOverlapsAMeshExactlyWhenTheirNearestPointTouches) {
  hkWorldCinfo cinfo;
  cinfo.m_gravity.setZero4();
  hkWorld* world = new hkWorld(cinfo);
  RefuseTriangle* filter = new RefuseTriangle;
  world->setCollisionFilter(filter);
  const hkVector4 v[4] = {{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}};
  const hkSimpleMeshShape::Triangle t[2] = {{0, 1, 3}, {1, 2, 3}};
  hkSimpleMeshShape* mesh = new hkSimpleMeshShape(v, 4, t, 2, nullptr, 0.05f);
  hkRigidBodyCinfo info;
  info.m_shape = mesh;
  info.m_position.set(1, 0.5f, -1);
  info.m_rotation.setAxisAngle(hkVector4(0.6f, 0, 0.8f), 0.35f);
  info.m_motionType = hkMotion::MOTION_FIXED;
  hkRigidBody* ground = new hkRigidBody(info);
  mesh->removeReference();
  world->addEntity(ground);
  hkRotation tilt;
  tilt.set(info.m_rotation);
  const hkReal r = 0.35f;
  hkCapsuleShape* standing = new hkCapsuleShape(hkVector4(0, r, 0), hkVector4(0, 1.8f - r, 0), r);
  hkCapsuleShape* lying = new hkCapsuleShape(hkVector4(-0.6f, r, 0.1f), hkVector4(0.6f, r, -0.1f), r);
  const hkVector4 anchors[] = {{-1, 0, -0.5f}, {0.3f, 0, -0.3f}, {2, 0, 2}, {2.5f, 0, 0}, {-1.2f, 0, -1.2f}};
  const hkReal gaps[] = {-0.5f, -0.03f, -0.0015f, -0.0008f, 0, 0.0008f, 0.0015f, 0.03f, 0.5f};
  int touching = 0, apart = 0;
  for (hkShapeKey refused : {HK_INVALID_SHAPE_KEY, hkShapeKey{0}}) {
    filter->m_refused = refused;
    for (hkCapsuleShape* shape : {standing, lying}) {
      for (const hkVector4& anchor : anchors) {
        for (const hkReal gap : gaps) {
          // The capsule's lowest point `gap` above the mesh's surface
          // (its triangles grown by the mesh's radius), in the mesh's frame.
          hkVector4 local(anchor.m_x, 0.05f + gap, anchor.m_z), at;
          tilt.multiplyVector(local, at);
          at.setAdd4(at, info.m_position);
          hkSimpleShapePhantom* phantom = new hkSimpleShapePhantom(shape, hkTransform(tilt, at), 0);
          world->addPhantom(phantom);
          const bool listed = phantom->getNumOverlappingCollidables() == 1;
          const bool expected = NearestPointTouches(phantom, ground);
          EXPECT_EQ(expected, listed) << "refused " << refused << " lying " << (shape == lying) << " anchor "
                                      << anchor.m_x << "," << anchor.m_z << " gap " << gap;
          (expected ? touching : apart) += 1;
          // Moved rather than added, the same answer.
          hkVector4 away = at;
          away.m_y += 1.0f;
          phantom->setPosition(away);
          phantom->setPosition(at);
          EXPECT_EQ(listed, phantom->getNumOverlappingCollidables() == 1)
              << "refused " << refused << " lying " << (shape == lying) << " anchor " << anchor.m_x << ","
              << anchor.m_z << " gap " << gap;
          world->removePhantom(phantom);
          phantom->removeReference();
        }
      }
    }
  }
  EXPECT_GT(touching, 20);
  EXPECT_GT(apart, 20);
  standing->removeReference();
  lying->removeReference();
  world->removeEntity(ground);
  ground->removeReference();
  filter->removeReference();
  world->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}
