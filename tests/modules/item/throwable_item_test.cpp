// Thrown and planted explosives: their section, the player's grace period
// for a molotov at his feet, the splash fall-off, a plant's fuse and danger
// warning on the scheduler, throws that fail, contacts (never the thrower),
// an explosion without splash that leaves the item to its next tick, the
// explosion's effect (none for a clear id), and explosives at a bomb spot.
#include "modules/item/throwable_item.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/random.h"
#include "framework/core/event_scheduler.h"
#include "modules/npc/npc.h"
#include "modules/weapons/damage_data.h"
#include "modules/weapons/damage_queries.h"
#include "modules/weapons/throwable_attack.h"
#include "physkit/collector.h"
#include "framework/core/simulation_manager.h"
#include "modules/safehouses/csa_spots.h"
#include "writers/mission_writer.h"
#include "support/loaded_effect.h"
#include "../../support/message_counter.h"
#include "../player/player_test_support.h"

namespace {

using namespace TULM::Modules;
using TULM::Framework::EventScheduler;
namespace W = quillmoor::writers;
namespace WU = TULM::WeaponUtils;

// Simulated time in milliseconds. The tests leave it at 5000, so an expected due time is this base
// plus a delay: a 3.5 s fuse ends at 8500.
std::uint32_t gNowMs = 5000;
std::uint32_t Clock() { return gNowMs; }

// Reads the due times of one message out of the scheduler's removal walk. It answers false for
// each event, whether or not the id matches, and keeps what it found in times.
struct Due : TULM::Framework::EventExaminer {
  explicit Due(const PXD::CEventId& id) : id(id) {}
  bool ExamineEvent(const PXD::CEventHandler*, const PXD::CEventId& e, const PXD::IMsgData*,
                    std::uint32_t due) override {
    if (e.pEventId == id.pEventId) times.push_back(due);
    return false;
  }
  // Held by reference, so the id given to the constructor must outlive the examiner. Matching goes
  // by pEventId, not by the address of the CEventId.
  const PXD::CEventId& id;
  std::vector<std::uint32_t> times;
};

class Throwables : public playertest::PlayerWorld {
 protected:
  // Throws draw their spread from the engine generator.
  void RegisterPlugins() override {
    PlayerWorld::RegisterPlugins();
    // A failed ASSERT leaves only this function. SetUp therefore has to ask HasFatalFailure before
    // it goes on.
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    WU::Damage_Open();
    ThrowableItem::RegisterThrowableItemMessages();
    // The clock is static state shared by schedulers. It is set before the scheduler is built and
    // taken back in TearDown once the scheduler is gone.
    EventScheduler::SetSimClock(&Clock);
    scheduler = std::make_unique<EventScheduler>(128, 1);
  }
  void TearDown() override {
    // Items go first because they refer to NPCs as owner and thrower, and the scheduler that
    // carries their messages goes after both. The base world is torn down last.
    items.clear();
    npcs.clear();
    scheduler.reset();
    EventScheduler::SetSimClock(nullptr);
    // The message ids are static and outlive the fixture. They are unregistered here so that the
    // next test's SetUp starts afresh.
    for (PXD::CEventId* id :
         {&ThrowableItem::iMsgThrowableItemLifeOver, &ThrowableItem::iMsgReportCSAStatus,
          &ThrowableItem::iMsgThrowableSettled, &ThrowableItem::iMsgInternalThrowableAIPeriodicBroadcast,
          &ThrowableItem::iMsgCombatDanger, &ThrowableItem::iMsgPlayerReset, &ThrowableItem::iMsgMissionQuit,
          &WU::iMsgExplosionKnowledge, &WU::iMsgDamage})
      PXD::CEventHandler::UnRegisterMsg(*id);
    PlayerWorld::TearDown();
  }
  // Builds an item the way the data does: the callback writes numbered commands into the section,
  // then the same packet goes to the constructor and to HandleAttributes. The fixture owns the
  // item, and the returned pointer stays good when the vector grows, since the vector moves only
  // the unique_ptr.
  template <typename More>
  ThrowableItem* Make(More more) {
    W::ChunkedPacketWriter w("ThrowableItem");
    w.Section("ThrowableItem");
    more(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    items.push_back(std::make_unique<ThrowableItem>(packet));
    items.back()->HandleAttributes(packet);
    return items.back().get();
  }
  NPC* Npc(const ZwV3d& at) {
    npcs.push_back(std::make_unique<NPC>(Bind(W::ChunkedPacketWriter("NPC").Finish())));
    npcs.back()->SetPosition(at);
    return npcs.back().get();
  }
  // Returns the due times of the item's queued messages with this id. An empty result means that
  // none is pending.
  std::vector<std::uint32_t> Pending(ThrowableItem* item, const PXD::CEventId& id) {
    Due d(id);
    scheduler->RemoveEvents(item, &id, &d);
    return d.times;
  }
  // Stands for a contact report without a point. The object is static, so the returned reference
  // outlives the call.
  static const hkRootCdPoint& NoPoint() {
    static const hkRootCdPoint point{};
    return point;
  }

  // Declared ahead of items and npcs because members are destroyed in reverse order: the scheduler
  // would still outlive them if TearDown had not emptied the lists.
  std::unique_ptr<EventScheduler> scheduler;
  std::vector<std::unique_ptr<ThrowableItem>> items;
  std::vector<std::unique_ptr<NPC>> npcs;
};

TEST_F(Throwables, TheSectionAndTheConstructionDefaults) {
  ThrowableItem* t = Make([](W::ChunkedPacketWriter& w) {
    // The checks below tie the numbers to fields: command 2 is the impact damage, 3 the kind of
    // damage, 6 the splash radius and 15 the life. Command 16 with the value 0 makes the item
    // timed.
    w.Float(2, 40.0f).Word(3, 1).Float(5, 2.0f).Float(6, 6.0f).Float(7, 120.0f).Float(15, 4.5f).Word(16, 0);
  });
  EXPECT_EQ(t->m_itemCategory, Item::kCategoryThrowable);
  // Masking first and then comparing requires all four bits (1, 2, 4 and 16) and ignores the other
  // flags. A plain non-zero test would pass with just one of them.
  EXPECT_EQ(t->m_itemFlags & 0x17, 0x17) << "drop, pickup, throwable, stowed";
  EXPECT_FLOAT_EQ(t->m_impactDamage, 40.0f);
  EXPECT_EQ(t->m_damageType, static_cast<std::uint32_t>(WU::DAMAGE_TYPE_EXPLOSION));
  EXPECT_FLOAT_EQ(t->m_splashDamageRadius, 6.0f);
  EXPECT_FLOAT_EQ(t->m_life, 4.5f);
  EXPECT_TRUE(t->IsTimed());
  EXPECT_FLOAT_EQ(t->GetDefaultThrowDistance(), 10.0f);
  EXPECT_EQ(t->m_uTimerHandle, ThrowableItem::kNoTimer);
  // Kind 1 above turned the damage into explosion. Kind 7 leaves the constructor's fire type
  // alone, and without command 16 the item is not timed.
  ThrowableItem* molotov = Make([](W::ChunkedPacketWriter& w) { w.Word(3, 7); });
  EXPECT_EQ(molotov->m_damageType, static_cast<std::uint32_t>(WU::DAMAGE_TYPE_FIRE)) << "other kinds leave it";
  EXPECT_FALSE(molotov->IsTimed());
}

TEST_F(Throwables, SplashFallsOffAsOneMinusTSquared) {
  // Full damage of 100 holds up to the inner radius of 2 m and runs out at 6 m. Between them t =
  // (d - 2) / (6 - 2), so at 4 m t is 0.5 and the amount is 100 * (1 - 0.25) = 75. The item lies
  // at the origin, which makes d the distance.
  ThrowableItem* t = Make([](W::ChunkedPacketWriter& w) { w.Float(5, 2.0f).Float(6, 6.0f).Float(7, 100.0f); });
  struct Case {
    float d, amount;
  } cases[] = {{1.0f, 100.0f}, {4.0f, 75.0f}, {6.0f, 0.0f}, {8.0f, 0.0f}};
  for (const Case& c : cases) {
    NPC* n = Npc({c.d, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(t->ScaleImpactDamage(n), c.amount) << c.d;
  }
  // With both radii at 2 m the span that t is divided by is zero. The full value comes back even
  // for a target at 5 m, so this case is answered before the distance matters.
  t->m_splashDamageRadius = 2.0f;
  EXPECT_FLOAT_EQ(t->ScaleImpactDamage(Npc({5.0f, 0.0f, 0.0f})), 100.0f) << "no span: full value";
}

TEST_F(Throwables, AMolotovAtThePlayersFeetGetsAGracePeriod) {
  const float at[3] = {0.0f, 0.0f, 0.0f};
  Player* player = MakePlayer(at, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  ThrowableItem* t = Make([](W::ChunkedPacketWriter&) {});
  t->m_pThrower = player;
  // The grace is 3.5 s up to 3 m, then falls in a straight line by 2.5 s over the next 4.5 m. At
  // 5.25 m that gives 3.5 - 2.5 * 2.25 / 4.5 = 2.25. Just short of 7.5 m about 1 s is left, and at
  // 7.5 m it drops to 0 at once, so the far limit is exclusive.
  struct Case {
    float d, grace;
  } cases[] = {{0.5f, 3.5f}, {2.0f, 3.5f}, {3.0f, 3.5f}, {5.25f, 2.25f}, {7.4f, 3.5f - 2.5f * 4.4f / 4.5f},
               {7.5f, 0.0f}, {9.0f, 0.0f}};
  for (const Case& c : cases) EXPECT_NEAR(t->CalculatePlayerGracePeriod(ZwV3d{c.d, 0.0f, 0.0f}), c.grace, 1e-5f) << c.d;
  // The player still stands 2 m from the point, where his own throw would get 3.5 s. Who threw the
  // bottle decides, not who is near it.
  t->m_pThrower = Npc({1.0f, 0.0f, 0.0f});
  EXPECT_FLOAT_EQ(t->CalculatePlayerGracePeriod(ZwV3d{2.0f, 0.0f, 0.0f}), 0.0f) << "an NPC's molotov gets none";
}

// The grace period is measured where the bottle touched down, not where the
// item's frame was left by its last tick: a touch 2 m from the player rolls,
// one 9 m away bursts there, whatever the item's own position.
TEST_F(Throwables, TheGracePeriodIsMeasuredAtTheContactPoint) {
  const float at[3] = {0.0f, 0.0f, 0.0f};
  Player* player = MakePlayer(at, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  // Makes a contact on level ground: only x varies, and the normal points straight up.
  const auto touchAt = [](float x) {
    hkRootCdPoint p{};
    p.m_contact.m_position = hkVector4(x, 0.0f, 0.0f, 0.0f);
    p.m_contact.m_separatingNormal = hkVector4(0.0f, 1.0f, 0.0f, 0.0f);
    return p;
  };
  ThrowableItem* rolls = Make([](W::ChunkedPacketWriter&) {});
  // Set by hand, since no real throw takes place here. Touch handles an item that is not live
  // differently.
  rolls->m_flags |= ThrowableItem::kFlagLive;
  rolls->m_pThrower = player;
  // The item's frame is 20 m off, where the grace would be 0 and the bottle would burst. Rolling
  // on therefore proves that the contact at 2 m was measured.
  rolls->SetPosition(ZwV3d{20.0f, 0.5f, 0.0f});
  EXPECT_FALSE(rolls->Touch(nullptr, 0, touchAt(2.0f)));
  EXPECT_FALSE(rolls->HasExploded()) << "2 m from the player";
  // Instead of bursting, the touch queues the end of life after the full grace of 3.5 s.
  EXPECT_EQ(Pending(rolls, ThrowableItem::iMsgThrowableItemLifeOver), std::vector<std::uint32_t>{gNowMs + 3500});

  ThrowableItem* bursts = Make([](W::ChunkedPacketWriter& w) { w.Float(6, 3.0f).Float(7, 50.0f); });
  bursts->m_flags |= ThrowableItem::kFlagLive;
  bursts->m_pThrower = player;
  // The reverse of the case above: the frame lies within the grace distance and the contact beyond
  // it, so a measurement from the frame would let the bottle roll.
  bursts->SetPosition(ZwV3d{2.0f, 0.5f, 0.0f});
  EXPECT_TRUE(bursts->Touch(nullptr, 0, touchAt(9.0f)));
  EXPECT_TRUE(bursts->HasExploded()) << "9 m from the player";
  EXPECT_FLOAT_EQ(bursts->m_explosionOrigin.x, 9.0f) << "the blast is centred on the contact";

  // A report without a point falls back on the item's position.
  ThrowableItem* bare = Make([](W::ChunkedPacketWriter&) {});
  bare->m_flags |= ThrowableItem::kFlagLive;
  bare->m_pThrower = player;
  bare->SetPosition(ZwV3d{1.0f, 0.5f, 0.0f});
  EXPECT_FALSE(bare->Touch(nullptr, 0, NoPoint())) << "rolls: it lies 1 m from the player";
}

TEST_F(Throwables, APlantRunsItsFuseAndWarnsEveryTwoSeconds) {
  ThrowableItem* bomb = Make([](W::ChunkedPacketWriter& w) { w.Float(15, 4.0f).Word(16, 0); });
  // Planting needs an owner and is refused without one. The same item is planted successfully
  // below, so the refusal leaves it usable.
  EXPECT_FALSE(bomb->Plant(ZwV3d{1.0f, 0.0f, 1.0f}, -1.0f)) << "no holder";
  NPC* holder = Npc({0.0f, 0.0f, 0.0f});
  bomb->SetOwner(holder);
  ASSERT_TRUE(bomb->Plant(ZwV3d{1.0f, 0.0f, 1.0f}, -1.0f));
  EXPECT_TRUE(bomb->IsLive());
  EXPECT_NE(bomb->m_flags & ThrowableItem::kFlagPlanted, 0);
  EXPECT_EQ(bomb->GetOwner(), nullptr);
  EXPECT_FALSE(bomb->CanPickup()) << "live";
  EXPECT_FLOAT_EQ(bomb->m_life, 4.0f) << "life -1 keeps the data's fuse";
  // The 4 s fuse becomes 4000 ms on the simulated clock, due at 9000.
  EXPECT_EQ(Pending(bomb, ThrowableItem::iMsgThrowableItemLifeOver), std::vector<std::uint32_t>{gNowMs + 4000});
  // Exactly one danger warning is queued, for 2 s from now, rather than the whole series up to the
  // end of the fuse.
  EXPECT_EQ(Pending(bomb, ThrowableItem::iMsgInternalThrowableAIPeriodicBroadcast),
            std::vector<std::uint32_t>{gNowMs + 2000});

  ThrowableItem* stick = Make([](W::ChunkedPacketWriter& w) { w.Float(15, 4.0f).Word(16, 0); });
  stick->SetOwner(holder);
  // A life that is not -1 replaces the data's fuse: 1.5 s instead of 4 s, due at 6500.
  ASSERT_TRUE(stick->Plant(ZwV3d{2.0f, 0.0f, 1.0f}, 1.5f));
  EXPECT_EQ(Pending(stick, ThrowableItem::iMsgThrowableItemLifeOver), std::vector<std::uint32_t>{gNowMs + 1500});
}

// The two refusals are separate. The first call lacks an owner; the second has one, but the packet
// names no physics resource to build a body from.
TEST_F(Throwables, AThrowFailsWithoutAHolderOrABody) {
  ThrowableItem* t = Make([](W::ChunkedPacketWriter&) {});
  EXPECT_FALSE(t->Launch(hkVector4(0, 1, 0, 0), hkVector4(0, 0, 1, 0), false));
  t->SetOwner(Npc({0.0f, 0.0f, 0.0f}));
  EXPECT_FALSE(t->Launch(hkVector4(0, 1, 0, 0), hkVector4(0, 0, 1, 0), false)) << "no physics resource";
}

TEST_F(Throwables, AMolotovNeverBurstsOnItsThrowerAndHitsWhatItTouches) {
  NPC* thrower = Npc({0.0f, 0.0f, 0.0f});
  NPC* victim = Npc({5.0f, 0.0f, 0.0f});
  ThrowableItem* t = Make([](W::ChunkedPacketWriter& w) { w.Float(2, 30.0f); });
  // Before the item is live, Touch does not burst it and gives the plain item's answer, which is
  // true here. The same call on a live item goes through the contact rules.
  EXPECT_TRUE(t->Touch(nullptr, 0, NoPoint())) << "not live: the item's own answer without another";
  t->m_flags |= ThrowableItem::kFlagLive;
  t->m_pThrower = thrower;
  t->SetPosition(ZwV3d{5.0f, 0.5f, 0.0f});
  // The thrower's contact is turned down without using up the bottle: it stays live, and the next
  // contact still bursts it.
  EXPECT_FALSE(t->Touch(thrower, 0, NoPoint()));
  EXPECT_FALSE(t->HasExploded());
  EXPECT_TRUE(t->Touch(victim, 0, NoPoint()));
  EXPECT_TRUE(t->HasExploded());
  // The 30 is the impact damage from command 2, given to the NPC passed to Touch. The packet sets
  // no splash, so it cannot have come from there.
  EXPECT_FLOAT_EQ(victim->m_lastDamageRecord.m_amount, 30.0f) << "the direct hit";
  // Burst, it strikes nothing more: another contact of the same step.
  NPC* beside = Npc({5.5f, 0.0f, 0.0f});
  EXPECT_FALSE(t->Touch(beside, 0, NoPoint()));
  EXPECT_FLOAT_EQ(beside->m_lastDamageRecord.m_amount, 0.0f) << "no impact after the burst";

  // No splash radius: nothing listed, and the item goes on its next tick.
  EXPECT_EQ(t->m_pHitList.Size(), 0u);
  // The burst does not remove the item. With an empty hit list nothing is left to work through, so
  // the following tick queues the deletion.
  EXPECT_TRUE(t->IsActive());
  t->ThrowableItemTick();
  EXPECT_FALSE(t->IsActive()) << "queued for deletion";
}

// Used in a holder's hands, the item leaves them on its throw: it flies
// live from the thrower at its initial speed along the ground.
TEST_F(Throwables, UsingAHeldItemThrowsIt) {
  ThrowableItem* t = Make([](W::ChunkedPacketWriter& w) { w.Float(0, 25.0f).Float(2, 30.0f).Word(3, 1); });
  // Use without an owner leaves the item as it was, and the live flag shows that no throw began.
  t->Use(0);
  EXPECT_EQ(t->m_flags & ThrowableItem::kFlagLive, 0) << "nobody holds it";
  NPC* holder = Npc({1.0f, 0.0f, 2.0f});
  t->SetOwner(holder);
  t->Use(0);
  EXPECT_EQ(t->GetOwner(), nullptr);
  EXPECT_EQ(t->m_pThrower.Get(), holder);
  EXPECT_NE(t->m_flags & ThrowableItem::kFlagLive, 0);
  // This packet names no physics resource, so the speed is compared only if a body exists. The
  // hypot of x and z leaves out the vertical part, because the initial speed is meant along the
  // ground.
  if (t->GetRigidBody() != nullptr) {
    ZwV3d v{};
    t->GetVelocity(v);
    EXPECT_NEAR(std::hypot(v.x, v.z), t->GetInitialSpeed(), 1e-3f);
  }
}

// The throw leaves from the hand that holds the item, not from the
// holder's feet: a body started at the feet begins inside the ground. The
// body comes from the item's own copy, so a throw still flies after the
// stream of its physics resource (named by the packet, or the projectile's
// own, command 20) has unloaded.
TEST_F(Throwables, AThrowLeavesFromWhereTheItemIsHeld) {
  struct Case {
    const char* what;
    bool projectileCommand;
    std::uint32_t stream;
    bool unloaded;
  } cases[] = {
      {"named by the packet", false, 1, false},
      {"named by the packet, its stream unloaded before the throw", false, 2, true},
      {"the projectile's, its stream unloaded before the throw", true, 3, true},
  };
  // Gives each case its own resource id, and the streams differ too. A body left loaded by an
  // earlier case can then not be mistaken for this one's.
  std::uint32_t n = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TULM::Common::guid128_t bodyId(0x17E30000u, 0, 1, n++);
    Dispatch(restest::Section({restest::Full(restest::Asset(
                 "item", bodyId, "HKO",
                 proptest::Resource(
                     "type HKO\nname \"item\"\nbody \"item_body_bnx2jfd\" dynamic mass 1\n  box 0.1 0.05 0.2\nend\n")))}),
             c.stream);
    // Written out instead of using Make, because the resource reference belongs in a
    // CSystemCommands section ahead of the item's own section.
    W::ChunkedPacketWriter w("ThrowableItem");
    w.Section("CSystemCommands");
    if (!c.projectileCommand) w.Resource(bodyId);
    w.Section("ThrowableItem");
    w.Float(0, 20.0f).Float(1, 8.0f).Float(4, 12.0f);
    if (c.projectileCommand) w.Guid(20, bodyId);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    items.push_back(std::make_unique<ThrowableItem>(packet));
    ThrowableItem* t = items.back().get();
    t->HandleAttributes(packet);
    // The item's copy has to exist as soon as the attributes are handled. After the unload below
    // there is nothing left to copy from.
    ASSERT_NE(t->m_pBodyTemplate, nullptr);
    if (c.unloaded) {
      UnloadStream(c.stream);
      // Checks the premise of the case: the resource can no longer be found by id, so a body after
      // this point can come only from the item's copy.
      ASSERT_EQ(PXD::CResourceManager::FindResourceById(&bodyId), nullptr);
    }
    NPC* holder = Npc({1.0f, 0.0f, 2.0f});
    t->SetOwner(holder);
    // Differs from the holder's position on all three axes, so the body's start shows which of the
    // two was used. The height of 1.4 m against 0 matters most.
    t->SetPosition(ZwV3d{1.3f, 1.4f, 2.2f});
    t->Use(0);
    ASSERT_NE(t->m_flags & ThrowableItem::kFlagLive, 0) << "thrown";
    ASSERT_NE(t->GetRigidBody(), nullptr);
    const hkVector4 at = t->GetRigidBody()->getPosition();
    EXPECT_NEAR(at.m_x, 1.3f, 1e-4f);
    EXPECT_NEAR(at.m_y, 1.4f, 1e-4f);
    EXPECT_NEAR(at.m_z, 2.2f, 1e-4f);
    hkVector4 v;
    t->GetRigidBody()->getLinearVelocity(v);
    // Compares the squared speed, so the body must move faster than 1 m/s. This catches a body
    // that was made in the right place but given no velocity.
    EXPECT_GT(v.m_x * v.m_x + v.m_y * v.m_y + v.m_z * v.m_z, 1.0f) << "on its way";
  }
}

TEST_F(Throwables, ATimedItemOnlyNotesItsFirstContact) {
  // Command 16 with 0 makes the item timed. Its contact sets the touched flag and nothing bursts,
  // while an untimed item would go off or start its grace period.
  ThrowableItem* t = Make([](W::ChunkedPacketWriter& w) { w.Word(16, 0); });
  t->m_flags |= ThrowableItem::kFlagLive;
  EXPECT_FALSE(t->Touch(nullptr, 0, NoPoint()));
  EXPECT_NE(t->m_flags & ThrowableItem::kFlagTouched, 0);
  EXPECT_FALSE(t->HasExploded());
}

}  // namespace

// The explosion's effect is made from the id in the data; a clear id and no
// id at all make nothing.
TEST_F(Throwables, TheBlastsEffectComesFromItsIdAndAClearIdMakesNone) {
  const TULM::Common::guid128_t kBoom{0xB00, 0, 0, 1}, kClear{0, 0, 0, 0};
  qmtest::LoadedEffect effect(kBoom, "fx_boom");
  ASSERT_TRUE(effect.Loaded()) << effect.Error();
  struct Case {
    const char* what;
    const TULM::Common::guid128_t* id;
    int made;
  } cases[] = {{"the loaded effect", &kBoom, 1}, {"a clear id", &kClear, 0}, {"no id", nullptr, 0}};
  for (const Case& c : cases) {
    ThrowableItem* molotov = Make([&](W::ChunkedPacketWriter& w) {
      if (c.id != nullptr) w.Guid(17, *c.id);
    });
    // Running counts the effects of earlier cases as well, so each case is judged by the
    // difference and not by the total.
    const int before = qmtest::LoadedEffect::Running();
    molotov->Explode(nullptr, nullptr);
    // The item counts as exploded in all three cases. A missing effect changes what is seen, not
    // the state of the item.
    EXPECT_TRUE(molotov->HasExploded()) << c.what;
    EXPECT_EQ(qmtest::LoadedEffect::Running() - before, c.made) << c.what;
  }
}

// Explosives at a bomb spot: the spot runs the fuse once while armed, a
// planted bomb reports success or failure at once, a thrown one when it
// settles or just before its fuse ends; spot and failed item go after the
// frame's messages.
class BombSpots : public Throwables {
 protected:
  void SetUp() override {
    Throwables::SetUp();
    if (HasFatalFailure()) return;
    sim = std::make_unique<TULM::Framework::SimManager>(64, 64, &alloc, 2000, 4000);
    // The order fixes the indexes used with Count: 0 is armed, 1 is success and 2 is failure.
    for (const char* name : {"spot_arm", "spot_success", "spot_failure"})
      counters.push_back(std::make_unique<qmtest::MessageCounter>(name));
  }
  void TearDown() override {
    // Spot, items and NPCs have to go while the simulation manager still exists, so they are
    // released here and not left to the base. The base then finds its lists empty.
    spot.reset();
    items.clear();
    npcs.clear();
    sim.reset();
    counters.clear();
    Throwables::TearDown();
  }
  // A spot of the kind at (0, 0, 0), found by its instance id.
  TULM::Modules::CSAPlant& Spot(std::uint32_t type, float timer = 6.0f) {
    W::CSAPlantDesc d;
    d.id = kSpotId;
    d.armEvent = "spot_arm";
    d.successEvent = "spot_success";
    d.failureEvent = "spot_failure";
    d.plantType = type;
    d.plantTimer = timer;
    d.plantDistance = 2.0f;
    std::vector<std::uint8_t> bytes = W::CSAPlantPacket(d);
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(bytes);
    spot = std::make_unique<TULM::Modules::CSAPlant>(packet);
    spot->HandleAttributes(packet);
    return *spot;
  }
  // The item's own fuse is 4 s and the spot's default timer is 6 s, so a queued end of life shows
  // which of them was used. The type must match the spot's kind, and the GUID is how the item
  // finds the spot.
  ThrowableItem* Explosive(std::uint8_t type) {
    ThrowableItem* t = Make([](W::ChunkedPacketWriter& w) { w.Float(15, 4.0f).Word(16, 0); });
    t->m_itemType = type;
    t->m_CSAPlantGUID = kSpotId;
    t->SetOwner(Npc({0.0f, 0.0f, 0.0f}));
    return t;
  }
  int Count(int i) const { return counters[static_cast<std::size_t>(i)]->count; }

  static constexpr TULM::Common::guid128_t kSpotId{0xB0, 0, 0, 1};
  std::unique_ptr<TULM::Framework::SimManager> sim;
  std::unique_ptr<TULM::Modules::CSAPlant> spot;
  std::vector<std::unique_ptr<qmtest::MessageCounter>> counters;
};

TEST_F(BombSpots, APlantedBombAtItsSpotArmsItAndSucceedsOnTheSpotsTimer) {
  using TULM::Modules::CSAPlant;
  CSAPlant& s = Spot(CSAPlant::TYPE_BOMB);
  ThrowableItem* bomb = Explosive(CSAPlant::kItemTypeBomb);
  // The bomb lies about 1.8 m from the spot along the ground (the root of 1.5² + 1²) and 0.5 m
  // above it, inside both limits.
  ASSERT_TRUE(bomb->Plant(ZwV3d{1.5f, 0.5f, 1.0f}, -1.0f));
  EXPECT_EQ(bomb->m_pCSAPlant.Get(), &s) << "found by its id";
  EXPECT_EQ(1, Count(0)) << "armed";
  EXPECT_EQ(1, Count(1)) << "within 2.3 m and 1 m of height";
  EXPECT_EQ(0, Count(2));
  EXPECT_EQ(s.m_flags & CSAPlant::kFlagActivated, 0u) << "armed once";
  EXPECT_EQ(Pending(bomb, ThrowableItem::iMsgThrowableItemLifeOver), std::vector<std::uint32_t>{gNowMs + 6000})
      << "the spot's timer, not the item's";
  // The status report is queued 250 ms ahead of the fuse's end: 6000 - 250 = 5750.
  EXPECT_EQ(Pending(bomb, ThrowableItem::iMsgReportCSAStatus), std::vector<std::uint32_t>{gNowMs + 5750});
  EXPECT_EQ(bomb->m_uTimerHandle, ThrowableItem::kNoTimer) << "no countdown of its own";
  EXPECT_TRUE(bomb->IsActive());
  // The report just before the end: in range and planted, the spot goes.
  PXD::SendMsgToEventHandler(ThrowableItem::iMsgReportCSAStatus, bomb, nullptr);
  // Sending the message directly stands in for the clock reaching that time. The success count
  // stays at 1, while the report still unlinks the spot and queues its deletion.
  EXPECT_EQ(1, Count(1)) << "a planted bomb reported already";
  EXPECT_EQ(bomb->m_pCSAPlant.Get(), nullptr);
  EXPECT_FALSE(s.IsActive()) << "deleted after the frame";
  EXPECT_TRUE(bomb->IsActive());
}

// The report goes out 0.25 s before the spot's end, so a spot whose timer
// is 0.25 s or shorter gets none: the fuse's end alone answers it.
TEST_F(BombSpots, ASpotTimerOfAQuarterSecondOrLessSendsNoReportBeforeItsEnd) {
  using TULM::Modules::CSAPlant;
  struct Case {
    float timer;
    std::vector<std::uint32_t> report;
  } cases[] = {{0.1f, {}}, {0.25f, {}}, {0.3f, {gNowMs + 50}}};
  // At 0.3 s, 300 - 250 leaves a report after 50 ms. At 0.25 s the difference is exactly 0 and at
  // 0.1 s it is negative, and neither queues one. The end of the fuse is queued in all three.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timer);
    Spot(CSAPlant::TYPE_DYNAMITE, c.timer);
    ThrowableItem* stick = Explosive(CSAPlant::kItemTypeDynamite);
    ASSERT_TRUE(stick->Plant(ZwV3d{1.0f, 0.0f, 0.0f}, -1.0f));
    EXPECT_EQ(Pending(stick, ThrowableItem::iMsgThrowableItemLifeOver),
              std::vector<std::uint32_t>{gNowMs + static_cast<std::uint32_t>(std::lround(c.timer * 1000.0f))});
    EXPECT_EQ(Pending(stick, ThrowableItem::iMsgReportCSAStatus), c.report);
  }
}

TEST_F(BombSpots, APlantOutOfRangeFailsAndBothGoAfterTheFrame) {
  using TULM::Modules::CSAPlant;
  CSAPlant& s = Spot(CSAPlant::TYPE_BOMB);
  ThrowableItem* bomb = Explosive(CSAPlant::kItemTypeBomb);
  // Directly above the spot, so the distance along the ground is 0 and the height alone fails it.
  // Plant still returns true: its result tells that the item was planted, not that the spot
  // accepted it.
  ASSERT_TRUE(bomb->Plant(ZwV3d{0.0f, 1.5f, 0.0f}, -1.0f)) << "the planting ends on a live item";
  EXPECT_EQ(1, Count(0));
  EXPECT_EQ(0, Count(1));
  EXPECT_EQ(1, Count(2)) << "1.5 m above the spot";
  // Inactive means queued for deletion. The fixture still owns both objects, which is why they can
  // be asked here.
  EXPECT_FALSE(s.IsActive());
  EXPECT_FALSE(bomb->IsActive());
  EXPECT_EQ(bomb->m_pCSAPlant.Get(), nullptr);
}

TEST_F(BombSpots, AThrownStickReportsWhenItSettlesOrJustBeforeItsEnd) {
  using TULM::Modules::CSAPlant;
  struct Case {
    const char* what;
    ZwV3d at;
    bool settledFirst;
    bool success, failure, itemGoes;
  } cases[] = {
      {"settled in range", {2.2f, 0.0f, 0.0f}, false, true, false, false},
      {"settled out of range", {2.4f, 0.0f, 0.0f}, false, false, true, true},
      {"a report after it settled is ignored", {2.4f, 0.0f, 0.0f}, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counters are shared by the cases, so each one starts from zero.
    for (auto& counter : counters) counter->count = 0;
    CSAPlant& s = Spot(CSAPlant::TYPE_DYNAMITE);
    ThrowableItem* stick = Explosive(CSAPlant::kItemTypeDynamite);
    // The link is refused while the item has no thrower, so this comes before SetCSAPtr. Passing a
    // null spot makes the item look it up by its stored id.
    stick->m_pThrower = stick->GetOwner();
    ASSERT_TRUE(stick->SetCSAPtr(static_cast<CSAPlant*>(nullptr)));
    // Plant is not called, so the planted flag stays clear and the outcome has to come from the
    // message sent below.
    stick->SetOwner(nullptr);
    stick->SetPosition(c.at);
    if (c.settledFirst) stick->m_flags |= ThrowableItem::kFlagSettled;
    const PXD::CEventId& id = c.settledFirst ? ThrowableItem::iMsgReportCSAStatus : ThrowableItem::iMsgThrowableSettled;
    PXD::SendMsgToEventHandler(id, stick, nullptr);
    EXPECT_EQ(c.success ? 1 : 0, Count(1));
    EXPECT_EQ(c.failure ? 1 : 0, Count(2));
    // An answer, good or bad, drops the link and queues the spot for deletion. An ignored report
    // leaves both untouched.
    EXPECT_EQ(c.settledFirst, stick->m_pCSAPlant.Get() == &s) << "kept only when nothing was answered";
    EXPECT_EQ(c.settledFirst, s.IsActive());
    EXPECT_EQ(!c.itemGoes, stick->IsActive());
  }
}

TEST_F(BombSpots, OnlyAMatchingSpotIsLinkedAndADisarmedOneStartsNoFuse) {
  using TULM::Modules::CSAPlant;
  CSAPlant& s = Spot(CSAPlant::TYPE_DYNAMITE);
  ThrowableItem* bomb = Explosive(CSAPlant::kItemTypeBomb);
  // The thrower is set so that the refusal below can come only from the kind of spot. The stick
  // after it has the right kind and lacks the thrower.
  bomb->m_pThrower = bomb->GetOwner();
  EXPECT_FALSE(bomb->SetCSAPtr(static_cast<CSAPlant*>(nullptr))) << "a time bomb at a dynamite spot";
  ThrowableItem* stick = Explosive(CSAPlant::kItemTypeDynamite);
  EXPECT_FALSE(stick->SetCSAPtr(static_cast<CSAPlant*>(nullptr))) << "no thrower yet";
  s.m_flags &= ~CSAPlant::kFlagActivated;
  // Plant links the spot without the test setting a thrower first. As the spot is disarmed,
  // neither its 6 s timer nor the item's own 4 s fuse is started.
  ASSERT_TRUE(stick->Plant(ZwV3d{0.0f, 0.0f, 0.0f}, -1.0f));
  EXPECT_EQ(stick->m_pCSAPlant.Get(), &s);
  EXPECT_EQ(0, Count(0)) << "not armed";
  EXPECT_TRUE(Pending(stick, ThrowableItem::iMsgThrowableItemLifeOver).empty());
  // The spot deleted under the item: the link clears itself.
  spot.reset();
  EXPECT_EQ(stick->m_pCSAPlant.Get(), nullptr);
  // With no spot linked the range check answers true, so callers cannot take true as proof that a
  // spot exists.
  EXPECT_TRUE(stick->CheckWithinCSARange());
}
