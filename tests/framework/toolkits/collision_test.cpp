// Collision queries over a physics world of box bodies bound to entities.
#include "framework/toolkits/collision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "framework/core/entity.h"
#include "framework/core/event_scheduler.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "writers/attribute_packet_writer.h"

#include "../../engine/core/world_family_fixture.h"
#include "../core/message_test_support.h"

namespace {

using namespace TULM::Framework;
using TULM::Havok::HavokManager;

// Each test gets an open physics world and fills it through Box, which keeps a reference to every
// body and owns every entity it makes. Bodies hold bare pointers to their entities, so TearDown
// lets the bodies go first, then closes the physics manager, and destroys the entities after that.
class CollisionQueries : public enginetest::WorldFamilyTest {
 protected:
  void SetUp() override {
    WorldFamilyTest::SetUp();
    if (HasFatalFailure()) return;
    msgtest::OpenRegistry();
    packet = quillmoor::writers::CompactPacketWriter(Entity::kClassId)
                 .Block(Entity::kClassId, {quillmoor::writers::CompactAttribute::Word(0)})
                 .Finish();
    ASSERT_TRUE(bound.Bind(packet.data(), packet.size()));
    ASSERT_NE(TULM::Havok::HavokManager_Open(true), nullptr);
  }
  void TearDown() override {
    for (hkRigidBody* b : bodies) {
      // A body must leave its world before the fixture's reference is dropped. The check covers a
      // body that is in no world, where there is nothing to remove it from.
      if (b->getWorld() != nullptr) b->getWorld()->removeEntity(b);
      b->removeReference();
    }
    bodies.clear();
    TULM::Havok::HavokManager_Close();
    entities.clear();
    WorldFamilyTest::TearDown();
  }
  hkWorld* World() { return HavokManager::GetSingletonPtr()->mp_World; }

  // A fixed box of half extents h at p, bound to a new entity placed at p (or to none).
  hkRigidBody* Box(const hkVector4& p, const hkVector4& h, bool withEntity = true) {
    auto* shape = new hkBoxShape(h);
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position = p;
    info.m_motionType = hkMotion::MOTION_FIXED;
    auto* body = new hkRigidBody(info);
    // The body took its own reference to the shape when it was constructed, so dropping the
    // creator's reference here leaves the body as the shape's owner.
    shape->removeReference();
    if (withEntity) {
      entities.push_back(std::make_unique<Entity>(bound, Entity::kDefaultLinkPriority));
      entities.back()->SetPosition(ZwV3d{p.m_x, p.m_y, p.m_z});
      TULM::Havok::SetEntity(*body, entities.back().get());
    }
    World()->addEntity(body);
    bodies.push_back(body);
    return body;
  }

  std::vector<std::uint8_t> packet;
  PXD::CAttributePacket bound;
  std::vector<std::unique_ptr<Entity>> entities;
  std::vector<hkRigidBody*> bodies;
};

TEST_F(CollisionQueries, CastRayReportsPointNormalEntityAndPart) {
  hkRigidBody* wall = Box(hkVector4(0.0f, 0.0f, 3.0f, 0.0f), hkVector4(1.0f, 1.0f, 1.0f, 0.0f));
  int partTag = 0;
  // The address of a local int stands for a part. The test compares the pointer that comes back
  // and does not read through it, so no real part is needed.
  wall->addProperty(TULM::Havok::kPropertyMetaModelPart, hkPropertyValue(static_cast<void*>(&partTag)));
  const float from[4] = {0.0f, 0.0f, 0.0f, 1.0f}, to[4] = {0.0f, 0.0f, 8.0f, 1.0f};
  float point[4] = {}, normal[4] = {};
  Entity* entity = nullptr;
  MetaModelInstance::Part* part = nullptr;
  // The input is made with zero end points, so the hit below depends on CastRay taking the ray
  // from `from` and `to`.
  TULM::Havok::WorldRayCastInput input(hkVector4(), hkVector4(), 0);
  hkClosestRayHitCollector collector;
  ASSERT_TRUE(Collision::CastRay(from, to, point, normal, input, collector, &entity, &part));
  // The box is centred at z = 3 with half extent 1, so its near face is at z = 2. On a ray of
  // length 8 that is 2 / 8 = 0.25, and the normal there points back along -z.
  EXPECT_FLOAT_EQ(collector.getHit().m_hitFraction, 0.25f);
  EXPECT_NEAR(point[2], 2.0f, 1e-4f);
  EXPECT_EQ(point[0], 0.0f);
  EXPECT_NEAR(normal[2], -1.0f, 1e-4f);
  EXPECT_EQ(entity, entities[0].get());
  EXPECT_EQ(static_cast<void*>(part), static_cast<void*>(&partTag));
  EXPECT_TRUE(input.m_enableShapeCollectionFilter);

  // A miss leaves the point alone and clears both outputs.
  const float away[4] = {0.0f, 8.0f, 0.0f, 1.0f};
  point[0] = 42.0f;
  // A closest-hit collector keeps its earlier hit until it is reset. Reusing the first one would
  // carry the hit at 0.25 into this miss, so a fresh collector is used.
  hkClosestRayHitCollector again;
  EXPECT_FALSE(Collision::CastRay(from, away, point, normal, input, again, &entity, &part));
  EXPECT_EQ(point[0], 42.0f);
  EXPECT_EQ(entity, nullptr);
  EXPECT_EQ(part, nullptr);

  EXPECT_TRUE(Collision::CastRayCheap(ZwV3d{0.0f, 0.0f, 0.0f}, ZwV3d{0.0f, 0.0f, 8.0f}));
  EXPECT_FALSE(Collision::CastRayCheap(from, away));
  Entity* none = nullptr;
  EXPECT_TRUE(Collision::CastRayWorldVehicle(from, to, point, normal, &none, nullptr));
  EXPECT_EQ(none, entities[0].get());
  EXPECT_TRUE(Collision::CastRayWorldTerrain(from, to, point, normal));
}

// The clock and the frame time are installed as plain functions without a context argument, so the
// test steers them through these globals.
std::uint32_t gSupportNowMs = 0;
std::uint32_t SupportClock() { return gSupportNowMs; }
float gSupportFrameSec = 1.0f;
float SupportFrameTime() { return gSupportFrameSec; }

// An entity that asks for the support check whenever one is due and
// records what the checks found.
class SupportedEntity : public Entity {
 public:
  using Entity::Entity;
  // Counts every question, also those where nothing is due. Returning `due` unchanged leaves the
  // interval to the caller.
  bool ShouldCheckForMissingSupportGeometry(bool due) override {
    ++asked;
    return due;
  }
  // The argument is a reference, and what is left in it decides whether the caller sees the entity
  // as supported. The finding is recorded before denyGround can overrule it.
  void ReactToStateOfSupportGeometry(bool& supported) override {
    found.push_back(supported);
    if (denyGround) supported = false;
  }
  void GetVelocity(ZwV3d& out) const override { out = velocity; }
  int asked = 0;
  std::vector<bool> found;
  bool denyGround = false;
  ZwV3d velocity{0, 0, 0};
};

TEST_F(CollisionQueries, TheSupportCheckCastsBelowTheEntityAtMostEvery100Ms) {
  TULM::Framework::EventScheduler::SetSimClock(&SupportClock);
  Entity::SetFrameTimeSource(&SupportFrameTime);
  gSupportNowMs = 1000;
  gSupportFrameSec = 1.0f;
  // Ground whose top lies at y = -49: within 100 below a start at 0.25, not
  // below one at 60.25.
  Box(hkVector4(0.0f, -50.0f, 0.0f, 0.0f), hkVector4(10.0f, 1.0f, 10.0f, 0.0f), false);
  SupportedEntity e(bound, Entity::kDefaultLinkPriority);
  const std::uint32_t kUnknown = 0xFFFFFFFFu;

  std::uint32_t last = kUnknown;
  e.SetPosition(ZwV3d{0, 0, 0});
  // The direct check leaves no entry in `found`. Only HandleMissingSupportGeometry reports to the
  // reaction, which is why the list holds one element below.
  EXPECT_TRUE(e.CheckForSupportGeometry());
  e.HandleMissingSupportGeometry(last);
  EXPECT_EQ(last, kUnknown) << "supported";
  EXPECT_EQ(e.found, std::vector<bool>{true});

  // The supported check left `last` at the unknown value, so the next one is due although the
  // clock still shows 1000. From 60.25 the cast ends at -39.75, above the ground's top at -49.
  e.SetPosition(ZwV3d{0, 60, 0});
  EXPECT_FALSE(e.CheckForSupportGeometry());
  e.HandleMissingSupportGeometry(last);
  EXPECT_EQ(last, 1000u) << "the time of the failed check";
  // 1100 - 1000 is exactly 100 and not yet due; 1101 below is the first time that is. The question
  // is still asked, so `asked` rises to 3 while `found` stays at 2.
  gSupportNowMs = 1100;
  e.HandleMissingSupportGeometry(last);
  EXPECT_EQ(e.found.size(), 2u) << "not due within 100 ms";
  EXPECT_EQ(e.asked, 3);

  // Falling at 20 per second: the start drops by a frame's fall and reaches the ground.
  e.velocity = ZwV3d{0, -20, 0};
  gSupportNowMs = 1101;
  // One frame of a second at -20 lowers the start from 60.25 to 40.25. The cast then ends at
  // -59.75, below the ground's top, and finds it.
  e.HandleMissingSupportGeometry(last);
  EXPECT_EQ(e.found, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(last, kUnknown);
  e.velocity = ZwV3d{0, 20, 0};
  EXPECT_FALSE(e.CheckForSupportGeometry()) << "rising: the start stays";

  // The reaction may overrule what was found.
  e.velocity = ZwV3d{0, -20, 0};
  e.denyGround = true;
  e.HandleMissingSupportGeometry(last);
  EXPECT_EQ(last, 1101u);

  // A plain entity never asks.
  Entity plain(bound, Entity::kDefaultLinkPriority);
  std::uint32_t plainLast = kUnknown;
  plain.HandleMissingSupportGeometry(plainLast);
  EXPECT_EQ(plainLast, kUnknown);
  // Both hooks are process-wide and the fixture does not reset them, so the test must clear them
  // itself.
  Entity::SetFrameTimeSource(nullptr);
  TULM::Framework::EventScheduler::SetSimClock(nullptr);
}

TEST_F(CollisionQueries, NoWorldHitsNothing) {
  TULM::Havok::HavokManager_Close();
  const float from[4] = {0, 0, 0, 1}, to[4] = {0, 0, 8, 1};
  float point[4], normal[4];
  // A non-null junk value, which is not dereferenced, makes it visible that the failed cast clears
  // the output.
  Entity* entity = reinterpret_cast<Entity*>(&point);
  TULM::Havok::WorldRayCastInput input(hkVector4(), hkVector4(), 0);
  hkClosestRayHitCollector collector;
  EXPECT_FALSE(Collision::CastRay(from, to, point, normal, input, collector, &entity, nullptr));
  EXPECT_EQ(entity, nullptr);
  EXPECT_FALSE(Collision::CastRayCheap(from, to));
  ASSERT_NE(TULM::Havok::HavokManager_Open(true), nullptr);  // for TearDown
}

struct Collector : Collision::EntityCollision {
  // The query calls this for each entity it accepts when it is given no array to fill.
  void HitEntity(Entity* e) override { hits.push_back(e); }
  std::vector<Entity*> hits;
};

TEST_F(CollisionQueries, LineOfSightNeedsAClearRayWithinFourUnitsOfHeight) {
  Box(hkVector4(10.0f, 0.0f, 0.0f, 0.0f), hkVector4(0.5f, 0.5f, 0.5f, 0.0f));  // the target
  Entity* target = entities[0].get();
  Collector c;
  const float centre[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // The ray ends at the target's centre, inside its own box: the box is hit.
  EXPECT_FALSE(c.TestCLOS(centre, target, 0));

  // The values bracket the limits: the upper one lies between 4.0 and 4.7, the lower one between
  // -4.3 and -3.8. The entities stand at z = 5, away from the box at x = 10, so height alone
  // decides.
  struct Case {
    float height;
    bool seen;
  } cases[] = {{4.0f, true}, {4.7f, false}, {-3.8f, true}, {-4.3f, false}};
  for (const Case& k : cases) {
    Entity free(bound, Entity::kDefaultLinkPriority);
    free.SetPosition(ZwV3d{0.0f, k.height, 5.0f});  // no body of its own
    EXPECT_EQ(c.TestCLOS(centre, &free, 0), k.seen) << k.height;
  }
  Entity behind(bound, Entity::kDefaultLinkPriority);
  // On the straight line to (20, 0.2, 0) the height at x = 10 is 0.1, well inside the box's half
  // extent of 0.5.
  behind.SetPosition(ZwV3d{20.0f, 0.2f, 0.0f});
  EXPECT_FALSE(c.TestCLOS(centre, &behind, 0)) << "the target's box is in the way";
}

TEST_F(CollisionQueries, SphereQueryCollectsEveryEntityOnceInSight) {
  // Twenty small boxes on a ring of radius 3, each its own entity, and a
  // second body of the first entity.
  for (int i = 0; i < 20; ++i) {
    // The step is a twentieth of a full turn, which spreads the boxes evenly around the ring.
    const float a = static_cast<float>(i) * 0.314159f;
    Box(hkVector4(3.0f * std::cos(a), 0.0f, 3.0f * std::sin(a), 0.0f), hkVector4(0.1f, 0.1f, 0.1f, 0.0f));
  }
  hkRigidBody* extra = Box(hkVector4(0.0f, 0.0f, 2.0f, 0.0f), hkVector4(0.1f, 0.1f, 0.1f, 0.0f), false);
  // This puts 21 bodies of 20 entities within the radius of 4. The counts below show that sight is
  // asked for and hits are reported per entity, not per body.
  TULM::Havok::SetEntity(*extra, entities[0].get());
  Box(hkVector4(30.0f, 0.0f, 0.0f, 0.0f), hkVector4(0.1f, 0.1f, 0.1f, 0.0f));  // out of reach

  // Every entity's centroid is inside its own box, so sight is granted by
  // an override that counts the asks.
  struct Seeing : Collector {
    bool TestCLOS(const float (&)[4], const Entity*, unsigned) override {
      ++asked;
      return true;
    }
    int asked = 0;
  } s;
  const float centre[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  s.CastSphereCheap(centre, 4.0f, 0, nullptr, 0);
  EXPECT_EQ(s.hits.size(), 20u);
  EXPECT_EQ(s.asked, 20);
  // Sorting a copy brings equal pointers side by side for adjacent_find and leaves `hits` as it
  // was for the check after the second cast.
  std::vector<Entity*> sorted = s.hits;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "each entity once";

  Array<SafePtr<Entity>> out;
  s.CastSphereCheap(centre, 4.0f, 0, &out, 0);
  EXPECT_EQ(out.Size(), 20u);
  EXPECT_EQ(s.hits.size(), 20u) << "with an array HitEntity is not called";
}

}  // namespace
