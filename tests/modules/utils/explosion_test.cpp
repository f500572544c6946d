// Radius damage: the fall-off, the smallest damage sent, the delayed
// records, the notice that goes out even for a harmless blast, walls that
// protect a civilian but not a hostile gangster close by, and a caller's
// collector that receives the victims instead of damage.
#include "modules/utils/explosion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/core/event_scheduler.h"
#include "modules/npc/npc.h"
#include "modules/utils/collision_layers.h"
#include "modules/weapons/damage_data.h"
#include "modules/weapons/damage_queries.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "../player/player_test_support.h"

namespace {

using namespace TULM::Modules;
using TULM::Framework::Entity;
using TULM::Framework::EventScheduler;
namespace W = quillmoor::writers;
namespace WU = TULM::WeaponUtils;

// Sets off blasts among people placed in a physics world and reads the damage before it is
// delivered. HitEntity and S_RadiusDamage leave delayed records in the scheduler; Records collects
// them through a Pending examiner without taking them out, while Knowledge hears the separate
// notice of a blast. The simulation time stays at 1000 throughout and no test runs the scheduler,
// so the records remain to be counted and their delays can be measured from a fixed point.
std::uint32_t gNowMs = 1000;
std::uint32_t Clock() { return gNowMs; }

// Damage records waiting in the scheduler, with their due times.
struct Pending : TULM::Framework::EventExaminer {
  // Plain pointers for comparison, good only while the fixture's people live.
  struct Row {
    const PXD::CEventHandler* to;
    float amount;
    std::uint32_t due;
    const Entity* inflictor;
  };
  bool ExamineEvent(const PXD::CEventHandler* handler, const PXD::CEventId& id, const PXD::IMsgData* data,
                    std::uint32_t due) override {
    // The id is compared before the cast, since events of other ids may carry data of another
    // type.
    if (id.pEventId == WU::iMsgDamage.pEventId) {
      const auto* d = static_cast<const WU::DamageData*>(data);
      rows.push_back({handler, d->m_amount, due, d->m_inflictor.Get()});
    }
    // The answer is the same for a damage record, so a second call to Records returns the earlier
    // rows again; the collector check below counts on that.
    return false;
  }
  std::vector<Row> rows;
};

// Links to a message that TearDown unregisters, so it has to be a local of the test body, gone
// before TearDown runs.
class Knowledge : public PXD::CEventHandler {
 public:
  Knowledge() { LinkMsg(WU::iMsgExplosionKnowledge); }
  ~Knowledge() override { UnLinkMsg(WU::iMsgExplosionKnowledge); }
  void HandleEvents(PXD::CMsg& msg) override {
    if (!msg.IsMsg(WU::iMsgExplosionKnowledge)) return;
    const auto* d = static_cast<const WU::ExplosionKnowledgeData*>(static_cast<PXD::IMsgData*>(msg.pData));
    // A copy, because the tests look at the notices after the blast has returned.
    seen.push_back(*d);
  }
  std::vector<WU::ExplosionKnowledgeData> seen;
};

class Explosion : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // A fatal failure in the base only returns from the base's SetUp, so it has to be asked for
    // here.
    if (HasFatalFailure()) return;
    WU::Damage_Open();
    EventScheduler::SetSimClock(&Clock);
    scheduler = std::make_unique<EventScheduler>(128, 1);
    TULM::Havok::SetupCollisionLayers();
  }
  // The order matters: the scheduler goes while the receivers of its records still exist, and the
  // bodies leave the world before the entities they are bound to are freed. The base comes last
  // because the bodies need its world.
  void TearDown() override {
    scheduler.reset();
    EventScheduler::SetSimClock(nullptr);
    for (hkRigidBody* b : bodies) {
      if (b->getWorld() != nullptr) b->getWorld()->removeEntity(b);
      // Gives up the reference from new; the world's own went with removeEntity.
      b->removeReference();
    }
    bodies.clear();
    npcs.clear();
    PXD::CEventHandler::UnRegisterMsg(WU::iMsgExplosionKnowledge);
    PXD::CEventHandler::UnRegisterMsg(WU::iMsgDamage);
    PlayerWorld::TearDown();
  }
  // A fixed box on `layer`, bound to `owner` when one is given.
  void Box(const ZwV3d& at, const ZwV3d& half, unsigned layer, Entity* owner) {
    auto* shape = new hkBoxShape(hkVector4(half.x, half.y, half.z, 0.0f));
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position = hkVector4(at.x, at.y, at.z, 0.0f);
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_collisionFilterInfo = TULM::Havok::CalcFilterInfo(layer, 0, 0);
    auto* body = new hkRigidBody(info);
    // The body holds its own reference to the shape, so after this the shape dies with the body.
    shape->removeReference();
    if (owner != nullptr) TULM::Havok::SetEntity(*body, owner);
    world->addEntity(body);
    bodies.push_back(body);
  }
  // T must be NPC or derive from it, as npcs owns the result.
  template <typename T>
  T* Person(const char* cls, const ZwV3d& at) {
    auto* p = new T(Bind(W::ChunkedPacketWriter(cls).Finish()));
    npcs.emplace_back(p);
    p->SetPosition(at);
    // The position is at the feet: a centre 0.9 up with a half height of 0.9 makes the box reach
    // from at.y to at.y + 1.8.
    Box(ZwV3d{at.x, at.y + 0.9f, at.z}, ZwV3d{0.3f, 0.9f, 0.3f}, TULM::Havok::LAYER_NPC, p);
    return p;
  }
  std::vector<Pending::Row> Records() {
    // Examined per receiver; the examiner keeps every record in place.
    Pending p;
    // Only people made by Person are asked about; a record for anyone else would not show up.
    for (const auto& n : npcs) scheduler->RemoveEvents(n.get(), &WU::iMsgDamage, &p);
    return p.rows;
  }

  std::unique_ptr<EventScheduler> scheduler;
  std::vector<hkRigidBody*> bodies;
  std::vector<std::unique_ptr<NPC>> npcs;
};

TEST(ExplosionFalloff, FullInsideTheInnerRadiusThenOneMinusXSquared) {
  RD_EntityCollision q;
  q.radiusFull = 2.0f;
  q.radiusMax = 6.0f;
  struct Case {
    float d, scale;
  } cases[] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {2.0f, 1.0f}, {4.0f, 0.75f}, {5.0f, 0.4375f}, {6.0f, 0.0f}, {9.0f, 0.0f}};
  // With radii 2 and 6, x is (d - 2) / 4: at 4 it is 0.5, giving 1 - 0.25 = 0.75, and at 5 it is
  // 0.75, giving 0.4375.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(q.ScaleDamage(c.d), c.scale) << c.d;
  q.radiusFull = 6.0f;
  EXPECT_FLOAT_EQ(q.ScaleDamage(5.9f), 1.0f) << "equal radii: full damage inside";
  // 6.5 lies beyond radiusMax but inside radiusFull, and the inner radius wins.
  q.radiusFull = 7.0f;
  EXPECT_FLOAT_EQ(q.ScaleDamage(6.5f), 1.0f) << "an inverted span counts as none";
}

TEST(ExplosionFilter, OneStaticRecordOfTheBlastsLayers) {
  const TULM::Havok::DetailedFilterInfo& f = GetExplosionFilterInfo();
  EXPECT_EQ(&f, &GetExplosionFilterInfo());
  EXPECT_EQ(f.m_layerMask, 0x00060334u);
  EXPECT_EQ(f.m_materialFlagMask, 0x80000000u);
  EXPECT_EQ(f.m_numExcludeEntities, 0u);
  // The hooks must point at the generic processors here, so a test that swaps them has to put them
  // back.
  EXPECT_EQ(g_pDamageProcessor, &g_Generic_DamageProcessor);
  EXPECT_EQ(g_pExplosionKnowledgeProcessor, &g_Generic_ExplosionKnowledgeProcessor);
}

TEST_F(Explosion, VictimsGetDelayedRecordsByDistanceAndTheTinyOnesNone) {
  NPC* near = Person<NPC>("NPC", {1.0f, 0.0f, 0.0f});
  NPC* mid = Person<NPC>("NPC", {0.0f, 0.0f, 4.0f});
  // x is 3.99 / 4 = 0.9975, so the scale is about 0.005, under the limit for sending.
  NPC* edge = Person<NPC>("NPC", {0.0f, 0.0f, -5.99f});
  RD_EntityCollision q;
  q.damage = 1.0f;  // at 5.99 m: 0.005
  q.radiusFull = 2.0f;
  q.radiusMax = 6.0f;
  // The attacker is one of the victims as well, and still gets his 0.75.
  q.pAttacker = mid;
  q.damageType = WU::DAMAGE_TYPE_EXPLOSION;
  for (NPC* n : {near, mid, edge}) q.HitEntity(n);
  const std::vector<Pending::Row> rows = Records();
  ASSERT_EQ(rows.size(), 2u) << "0.01 or less sends nothing";
  // Rows are matched by receiver, not by order; a missing record leaves 0 and fails the check.
  float byNear = 0.0f, byMid = 0.0f;
  for (const Pending::Row& r : rows) {
    EXPECT_GE(r.due, gNowMs + 1) << "never in the blast's frame";
    EXPECT_LE(r.due, gNowMs + 151);
    EXPECT_EQ(r.inflictor, mid);
    if (r.to == near) byNear = r.amount;
    if (r.to == mid) byMid = r.amount;
  }
  EXPECT_FLOAT_EQ(byNear, 1.0f);
  EXPECT_FLOAT_EQ(byMid, 0.75f);
}

TEST_F(Explosion, AHarmlessBlastStillTellsTheWorld) {
  Knowledge k;
  NPC* victim = Person<NPC>("NPC", {1.0f, 0.0f, 0.0f});
  (void)victim;
  // First no radius, then no damage; in the second blast the victim at 1 m is well inside the
  // radius of 5.
  for (const auto& [radius, damage] : std::vector<std::pair<float, float>>{{0.0f, 50.0f}, {5.0f, 0.0f}}) {
    S_RadiusDamage(nullptr, ZwV3d{0.0f, 0.0f, 0.0f}, 0.0f, radius, damage, WU::DAMAGE_TYPE_FIRE, nullptr);
  }
  EXPECT_TRUE(Records().empty());
  ASSERT_EQ(k.seen.size(), 2u);
  EXPECT_FLOAT_EQ(k.seen[0].m_amount, 50.0f);
  EXPECT_FLOAT_EQ(k.seen[1].m_radiusMax, 5.0f);
}

TEST_F(Explosion, AWallShieldsACivilianButNotAHostileGangsterCloseBy) {
  Knowledge k;
  // A wall between the blast and x = 3.
  Box(ZwV3d{1.5f, 1.0f, 0.0f}, ZwV3d{0.1f, 2.0f, 4.0f}, TULM::Havok::LAYER_WORLD, nullptr);
  // The wall spans x 1.4 to 1.6 and z -4 to 4, so it cuts the line to this civilian and to the
  // gangster opposite. Both stand about 3.04 m away, which leaves who they are as the only
  // difference.
  NPC* civilian = Person<NPC>("NPC", {3.0f, 0.0f, 0.5f});
  civilian->m_properties[2] = FAMILY_TYPE_INNOCENT;
  Gangster* hostile = Person<Gangster>("Gangster", {3.0f, 0.0f, -0.5f});
  hostile->m_properties[2] = FAMILY_TYPE_OSTARRO;
  // Still inside the blast: x is 3.5 / 5 = 0.7, so without the wall he would take 0.51 * 80 =
  // 40.8. A missing record therefore means the wall, not the fall-off.
  Gangster* far = Person<Gangster>("Gangster", {4.5f, 0.0f, 0.0f});
  far->m_properties[2] = FAMILY_TYPE_OSTARRO;
  NPC* open = Person<NPC>("NPC", {-3.0f, 0.0f, 0.0f});
  S_RadiusDamage(nullptr, ZwV3d{0.0f, 0.0f, 0.0f}, 1.0f, 6.0f, 80.0f, WU::DAMAGE_TYPE_EXPLOSION, nullptr);
  std::vector<const PXD::CEventHandler*> hurt;
  for (const Pending::Row& r : Records()) hurt.push_back(r.to);
  auto has = [&](const PXD::CEventHandler* h) { return std::find(hurt.begin(), hurt.end(), h) != hurt.end(); };
  EXPECT_TRUE(has(open));
  EXPECT_TRUE(has(hostile)) << "a hostile gangster within 4 m is in sight without a test";
  EXPECT_FALSE(has(civilian));
  EXPECT_FALSE(has(far)) << "beyond 4 m the wall counts again";
  EXPECT_EQ(k.seen.size(), 1u);

  // With a collector the victims are listed and no damage goes out here.
  Array<SafePtr<Entity>> list;
  // The same blast again, so the list should hold as many victims as were hurt before. The notice
  // goes out with a collector too, which brings the count to two.
  ExplosionRadiusDamage(nullptr, ZwV3d{0.0f, 0.0f, 0.0f}, 1.0f, 6.0f, 80.0f, WU::DAMAGE_TYPE_EXPLOSION, &list);
  EXPECT_EQ(list.Size(), 2u);
  EXPECT_EQ(Records().size(), hurt.size()) << "only the first blast's records";
  EXPECT_EQ(k.seen.size(), 2u);
}

}  // namespace
