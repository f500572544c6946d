/*
 * Checks the kit's layer table, rotation and transform maths, memory hooks, body life cycle and
 * collision filter, largely against values worked out by hand. Objects are made with new and given
 * up with removeReference, and a count of live objects or of system calls then shows whether a
 * reference was left over. The hooks and the live count are global, so a test has to release its
 * objects and put the hooks back before the next one runs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "physkit/group_filter.h"
#include "physkit/memory.h"
#include "physkit/world.h"

namespace {

// Entry i holds a bit for each layer that layer i may meet, and a change has to reach the entries
// of both sides. Clearing 0xFFFFFFFE against itself touches only bits 1 to 31 of entries 1 to 31,
// so entry 0 stays full while the others keep just bit 0, which is why 1u turns up in the later
// expected values.
TEST(PhyskitGroupFilter, PairsOfLayerSetsChangeBothEntries) {
  hkGroupFilter* filter = new hkGroupFilter;
  for (hkUint32 mask : filter->m_collisionLookupTable) EXPECT_EQ(0xFFFFFFFFu, mask);
  filter->disableCollisionsUsingBitfield(0xFFFFFFFEu, 0xFFFFFFFEu);
  EXPECT_EQ(0xFFFFFFFFu, filter->m_collisionLookupTable[0]);
  for (int i = 1; i < 32; ++i) EXPECT_EQ(1u, filter->m_collisionLookupTable[i]) << i;
  // One side a set of two layers: each gains the other side, both ways.
  filter->enableCollisionsUsingBitfield((1u << 3) | (1u << 5), 1u << 31);
  EXPECT_EQ((1u << 31) | 1u, filter->m_collisionLookupTable[3]);
  EXPECT_EQ((1u << 31) | 1u, filter->m_collisionLookupTable[5]);
  EXPECT_EQ((1u << 3) | (1u << 5) | 1u, filter->m_collisionLookupTable[31]);
  filter->disableCollisionsUsingBitfield(1u << 31, 1u << 5);
  EXPECT_EQ((1u << 31) | 1u, filter->m_collisionLookupTable[3]);
  EXPECT_EQ(1u, filter->m_collisionLookupTable[5]);
  EXPECT_EQ((1u << 3) | 1u, filter->m_collisionLookupTable[31]);
  // A layer against itself.
  filter->enableCollisionsUsingBitfield(1u << 7, 1u << 7);
  EXPECT_EQ((1u << 7) | 1u, filter->m_collisionLookupTable[7]);
  filter->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

TEST(PhyskitMath, QuaternionRotationRoundTrip) {
  struct Case {
    hkVector4 axis;
    hkReal angle;
  };
  // The angle close to pi leaves w almost zero, where reading a quaternion back from a matrix
  // cannot divide by w. The last two axes are not unit length, so setAxisAngle has to normalise
  // them for the round trip to hold.
  const Case cases[] = {
      {hkVector4(0, 1, 0), 0.0f},       {hkVector4(0, 1, 0), 1.0f},   {hkVector4(1, 0, 0), 3.0f},
      {hkVector4(0, 0, 1), -2.5f},      {hkVector4(1, 1, 1), 3.14159f}, {hkVector4(1, -2, 0.5f), 2.0f},
  };
  for (const Case& c : cases) {
    hkQuaternion q;
    q.setAxisAngle(c.axis, c.angle);
    // q and -q are the same rotation and the matrix cannot tell them apart, so the comparison uses
    // the one with w at or above zero. Angles within plus or minus pi already give that, as w is
    // cos(angle / 2); an angle of 4 would give about -0.42 and need the flip.
    if (q.m_vec.m_w < 0) q.m_vec.setMul4(-1.0f, q.m_vec);
    hkRotation r;
    r.set(q);
    hkQuaternion back;
    back.set(r);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q.m_vec(i), back.m_vec(i), 1e-5f) << c.angle;
  }
  // A quarter turn about y takes +z to +x.
  hkRotation r;
  r.setAxisAngle(hkVector4(0, 1, 0), 1.5707963f);
  hkVector4 v;
  r.multiplyVector(hkVector4(0, 0, 1), v);
  EXPECT_NEAR(1.0f, v.m_x, 1e-6f);
  EXPECT_NEAR(0.0f, v.m_z, 1e-6f);
}

TEST(PhyskitMath, SetMulAppliesRightOperandFirstAndAliases) {
  hkRotation quarter;
  quarter.setAxisAngle(hkVector4(0, 1, 0), 1.5707963f);
  const hkTransform a(quarter, hkVector4(1, 0, 0));
  hkRotation id;
  id.setIdentity();
  const hkTransform b(id, hkVector4(0, 0, 2));
  hkTransform ab;
  ab.setMul(a, b);
  hkVector4 p;
  ab.transformPosition(hkVector4(0, 0, 0), p);
  EXPECT_NEAR(3.0f, p.m_x, 1e-6f);  // b moves to z = 2, a turns it onto x and adds 1
  EXPECT_NEAR(0.0f, p.m_z, 1e-6f);
  // Here the result is also the left operand, so setMul must not overwrite parts of it that it
  // still has to read.
  hkTransform self = a;
  self.setMul(self, b);
  self.transformPosition(hkVector4(0, 0, 0), p);
  EXPECT_NEAR(3.0f, p.m_x, 1e-6f);
  hkTransform inv;
  inv.setMulInverseMul(a, ab);
  inv.transformPosition(hkVector4(0, 0, 0), p);
  EXPECT_NEAR(2.0f, p.m_z, 1e-6f);
}

// Counts what goes through the system hooks.
int g_mallocs = 0, g_frees = 0;
void* countingMalloc(std::size_t size, std::size_t alignment) {
  ++g_mallocs;
  return physkit::DefaultSystemMalloc(size, alignment);
}
// A null pointer would be counted as well, so comparing the two counters works only while null is
// not passed in.
void countingFree(void* p) {
  ++g_frees;
  physkit::DefaultSystemFree(p);
}

struct CountingMemory : hkMemory {
  int chunks = 0;
  void* allocateChunk(int nbytes, int cl) override {
    ++chunks;
    return hkMemory::allocateChunk(nbytes, cl);
  }
  void deallocateChunk(void* p, int nbytes, int cl) override {
    // Freeing null gives back no chunk, so it must not lower the number outstanding.
    if (p) --chunks;
    hkMemory::deallocateChunk(p, nbytes, cl);
  }
};

TEST(PhyskitMemory, HooksServeKitAndBulletAndManagerServesObjects) {
  hkSystemMalloc = countingMalloc;
  hkSystemFree = countingFree;
  g_mallocs = g_frees = 0;
  // Made after the hooks are in place and the counters cleared, so the manager's own block is
  // counted both when it is taken and when it is given back.
  CountingMemory* memory = new CountingMemory;
  ASSERT_EQ(HK_SUCCESS, hkBaseSystem::init(memory));
  {
    hkWorld* world = new hkWorld(hkWorldCinfo());
    hkSphereShape* shape = new hkSphereShape(1.0f);
    EXPECT_GE(memory->chunks, 2);
    // Live objects made under this manager keep it from being swapped.
    EXPECT_EQ(HK_FAILURE, hkBaseSystem::quit());
    shape->removeReference();
    world->removeReference();
    EXPECT_EQ(0, memory->chunks);
  }
  EXPECT_GT(g_mallocs, 0);  // Bullet's own allocations came through the hook
  EXPECT_EQ(HK_SUCCESS, hkBaseSystem::quit());
  memory->removeReference();  // the manager goes back through hkSystemFree
  EXPECT_EQ(g_mallocs, g_frees);
  hkSystemMalloc = physkit::DefaultSystemMalloc;
  hkSystemFree = physkit::DefaultSystemFree;
}

TEST(PhyskitBody, MotionTypeMassCinfoAndProperties) {
  hkBoxShape* shape = new hkBoxShape(hkVector4(1, 0.5f, 2));
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_position.set(1, 2, 3);
  info.m_motionType = hkMotion::MOTION_BOX_INERTIA;
  EXPECT_EQ(HK_FAILURE, hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, 0.0f, info));
  ASSERT_EQ(HK_SUCCESS, hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, 6.0f, info));
  // The moment about an axis is mass / 3 times the sum of the squares of the other two half
  // extents: 2 * 4.25 = 8.5 about x and 2 * 1.25 = 2.5 about z.
  EXPECT_FLOAT_EQ(6.0f / 3.0f * (0.25f + 4.0f), info.m_inertiaTensor(0, 0));
  EXPECT_FLOAT_EQ(6.0f / 3.0f * (1.0f + 0.25f), info.m_inertiaTensor(2, 2));
  hkRigidBody* body = new hkRigidBody(info);
  EXPECT_EQ(2, shape->getReferenceCount());
  EXPECT_FLOAT_EQ(6.0f, body->getRigidMotion()->getMass());

  hkWorld* world = new hkWorld(hkWorldCinfo());
  ASSERT_EQ(body, world->addEntity(body));
  EXPECT_EQ(nullptr, world->addEntity(body));  // already in a world
  EXPECT_EQ(2, body->getReferenceCount());
  body->setMotionType(hkMotion::MOTION_FIXED);
  EXPECT_FLOAT_EQ(0.0f, body->getMass());
  EXPECT_FALSE(body->isActive());
  for (int i = 0; i < 30; ++i) world->stepDeltaTime(1.0f / 60);
  EXPECT_FLOAT_EQ(2.0f, body->getPosition().m_y);  // a fixed body does not fall
  // No mass is passed in here, so the body has to have kept its 6 while it was fixed and reported
  // 0.
  body->setMotionType(hkMotion::MOTION_BOX_INERTIA);
  EXPECT_FLOAT_EQ(6.0f, body->getMass());
  EXPECT_TRUE(body->isActive());
  world->stepDeltaTime(1.0f / 60);
  EXPECT_LT(body->getPosition().m_y, 2.0f);
  body->deactivate();
  EXPECT_FALSE(body->isActive());
  body->activate();
  EXPECT_TRUE(body->isActive());

  hkRigidBodyCinfo back;
  body->getCinfo(back);
  EXPECT_EQ(shape, back.m_shape);
  EXPECT_EQ(hkMotion::MOTION_BOX_INERTIA, back.m_motionType);
  EXPECT_FLOAT_EQ(6.0f, back.m_mass);
  // Only x is compared, because gravity has already taken y below 2.
  EXPECT_FLOAT_EQ(1.0f, back.m_position.m_x);

  int entity = 0;
  EXPECT_EQ(HK_SUCCESS, body->addProperty(0x1234, hkPropertyValue(&entity)));
  EXPECT_EQ(HK_FAILURE, body->addProperty(0x1234, hkPropertyValue(hkUint64(7))));
  EXPECT_EQ(&entity, body->getProperty(0x1234).getPtr());
  EXPECT_FALSE(body->hasProperty(0x9999));
  EXPECT_EQ(&entity, body->removeProperty(0x1234).getPtr());
  EXPECT_FALSE(body->hasProperty(0x1234));

  EXPECT_TRUE(world->removeEntity(body));
  EXPECT_FALSE(world->removeEntity(body));
  EXPECT_EQ(1, body->getReferenceCount());
  body->removeReference();
  EXPECT_EQ(1, shape->getReferenceCount());
  shape->removeReference();
  world->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

// Rejects pairs and rays by layer (the low five bits of the filter word).
struct LayerFilter : hkCollisionFilter {
  bool isCollisionEnabled(const hkCollidable& a, const hkCollidable& b) const override {
    return (a.getCollisionFilterInfo() & 0x1F) != 5 && (b.getCollisionFilterInfo() & 0x1F) != 5;
  }
  // Rays follow a different rule from pairs: a collidable is skipped when its layer equals the
  // ray's, so 1 against 1 misses while 2 against 1 may hit.
  bool isCollisionEnabled(const hkWorldRayCastInput& in, const hkCollidable& c) const override {
    return (c.getCollisionFilterInfo() & 0x1F) != (in.m_filterInfo & 0x1F);
  }
};

TEST(PhyskitFilter, RejectedPairsPassThroughAndFilteredRaysMiss) {
  hkWorld* world = new hkWorld(hkWorldCinfo());
  LayerFilter* filter = new LayerFilter;
  world->setCollisionFilter(filter);
  // The world holds its own reference by now, so the filter lives on until the world lets it go.
  filter->removeReference();
  hkBoxShape* groundShape = new hkBoxShape(hkVector4(5, 0.5f, 5));
  hkBoxShape* boxShape = new hkBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
  hkRigidBodyCinfo g;
  g.m_shape = groundShape;
  g.m_position.set(0, -0.5f, 0);
  g.m_motionType = hkMotion::MOTION_FIXED;
  g.m_collisionFilterInfo = 1;
  hkRigidBody* ground = new hkRigidBody(g);
  hkRigidBodyCinfo b;
  b.m_shape = boxShape;
  b.m_position.set(0, 1, 0);
  b.m_motionType = hkMotion::MOTION_BOX_INERTIA;
  b.m_collisionFilterInfo = 5;
  hkInertiaTensorComputer::setShapeVolumeMassProperties(boxShape, 1.0f, b);
  hkRigidBody* box = new hkRigidBody(b);
  world->addEntity(ground);
  world->addEntity(box);
  // Two seconds of steps. A box held up by the ground would rest near y = 0.5, and -2 is well
  // below the ground's underside at -1.
  for (int i = 0; i < 120; ++i) world->stepDeltaTime(1.0f / 60);
  EXPECT_LT(box->getPosition().m_y, -2.0f);  // fell through the ground

  hkWorldRayCastInput ray;
  ray.m_from.set(3, 10, 0);
  ray.m_to.set(3, -10, 0);
  ray.m_filterInfo = 1;  // same layer as the ground: filtered out
  hkWorldRayCastOutput out;
  world->castRay(ray, out);
  EXPECT_FALSE(out.hasHit());
  ray.m_filterInfo = 2;
  world->castRay(ray, out);
  EXPECT_TRUE(out.hasHit());
  ground->removeReference();
  box->removeReference();
  groundShape->removeReference();
  boxShape->removeReference();
  world->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

}  // namespace
