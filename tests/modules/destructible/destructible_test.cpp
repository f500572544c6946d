// Destructibles: their section (health at or below 0 becomes 100), damage
// through the mask and from cars, death actions that run once, breaking
// from a push or a tilt, fading, the dangerous wreck's warnings, the
// damaged variant's two messages, the reward's drop rules and a thrown
// prop's impact on a reward prop.
#include "modules/destructible/destructible.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/matrix.h"
#include "engine/core/random.h"
#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "physics/collision_filter.h"
#include "physics/world_object_properties.h"
#include "writers/metamodel_writer.h"
#include "framework/core/event_scheduler.h"
#include "modules/weapons/combat_danger.h"
#include "modules/weapons/damage_data.h"
#include "modules/item/item_manager.h"
#include "modules/utils/projectile_listener.h"
#include "modules/weapons/damage_queries.h"
#include "../player/player_test_support.h"
#include "support/one_part_metamodel.h"

namespace {

using namespace TULM::Modules;
using TULM::Framework::EventScheduler;
namespace W = quillmoor::writers;
namespace WU = TULM::WeaponUtils;

// Simulated time in milliseconds, read by the scheduler through Clock. It is a plain global that
// no SetUp puts back, so a test that moves it leaves later tests with a larger start value; count
// from the value found, not from 1000.
std::uint32_t gNowMs = 1000;
std::uint32_t Clock() { return gNowMs; }

// Registers a message by name, links itself to it and counts the deliveries. A destructible given
// the same name in its packet ends up sending the very message this counter hears, which is how
// the tests see its death, warning and threshold messages.
class Counter : public PXD::CEventHandler {
 public:
  // The id has to be filled by the registration before LinkMsg can link to it. The destructor
  // undoes the two steps in the opposite order.
  explicit Counter(const char* name) {
    PXD::CEventHandler::RegisterMsg(id, name);
    LinkMsg(id);
  }
  ~Counter() override {
    UnLinkMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (!msg.IsMsg(id)) return;
    ++count;
    // The cast down to the danger struct is unchecked, so copyDanger may be switched on just for a
    // message that carries that struct. The payload is first taken back as IMsgData, the type Hit
    // also sends through, and then copied by value because the sender may keep it no longer than
    // the call.
    if (msg.pData != nullptr && copyDanger) danger = *static_cast<const CombatDanger_MsgData*>(static_cast<PXD::IMsgData*>(msg.pData));
  }
  PXD::CEventId id;
  int count = 0;
  bool copyDanger = false;
  CombatDanger_MsgData danger;
};

// Adds the damage messages, a scheduler on the simulated clock and a list of owned destructibles
// to the player world. Tests build objects with Make, strike them with Hit, and either call
// DestructibleTick themselves or send the running tick.
class Destructibles : public playertest::PlayerWorld {
 protected:
  // A reward's drop draws the engine's random numbers.
  void RegisterPlugins() override { ZpRandomPluginAttach(); }
  void SetUp() override {
    PlayerWorld::SetUp();
    // A failed ASSERT in the base ends the base's SetUp and nothing more, so without this test the
    // fixture would go on building upon a world that never came up.
    if (HasFatalFailure()) return;
    WU::Damage_Open();
    EventScheduler::SetSimClock(&Clock);
    scheduler = std::make_unique<EventScheduler>(64, 1);
  }
  void TearDown() override {
    // The objects go first, while the scheduler, the message ids and the world they are linked to
    // still exist. The clock is taken away after the scheduler that reads it, and the two damage
    // ids are let go last, balancing Damage_Open.
    made.clear();
    scheduler.reset();
    EventScheduler::SetSimClock(nullptr);
    PXD::CEventHandler::UnRegisterMsg(WU::iMsgExplosionKnowledge);
    PXD::CEventHandler::UnRegisterMsg(WU::iMsgDamage);
    PlayerWorld::TearDown();
  }
  template <typename T = Destructible, typename More>
  T* Make(const char* cls, More more) {
    // Builds a packet, constructs a T from it and feeds it the attributes, the two steps a placed
    // object goes through. The pointer returned is borrowed: made owns the object, so it dangles
    // after made.clear().
    W::ChunkedPacketWriter w(cls);
    w.Section("CSystemCommands");
    // Sixteen floats in rows of four: an identity rotation and, in the last row, the position (2,
    // 0, 3). The push test measures its distances from there.
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 3, 1});
    // Runs while the system section is still open, so a callback can write attribute 1 again
    // before it opens a section of its own; the leaning prop replaces its matrix that way.
    more(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    auto* d = new T(packet);
    // Ownership is taken before the attributes are handled, so the object is released with the
    // others whatever happens there.
    made.emplace_back(d);
    d->HandleAttributes(packet);
    return d;
  }
  // Sends a damage record to one destructible through the message path, so the mask and the type
  // rules apply, unlike a direct TakeDamage.
  void Hit(Destructible* d, float amount, WU::DamageType type, WU::DamageLevel level = WU::DAMAGE_LEVEL_LIGHT) {
    WU::DamageData record;
    record.m_amount = amount;
    record.m_type = type;
    record.m_level = level;
    // The record is a local, so delivery has to finish inside this call; the tests rely on that
    // too when they read the health on the following line. Addressing d leaves the other linked
    // destructibles untouched.
    PXD::CEventHandler::SendMsgToEventHandler(WU::iMsgDamage, d, static_cast<PXD::IMsgData*>(&record));
  }

  // Declared before made, so the members' own destruction also takes the objects before the
  // scheduler.
  std::unique_ptr<EventScheduler> scheduler;
  std::vector<std::unique_ptr<Destructible>> made;
};

TEST(RewardDrops, AmountsFromMinimumToJustBelowMaximum) {
  // The amount is the minimum plus r times the span, cut down to a whole number: 10 + 0.5 * 10 =
  // 15, and 10 + 0.9999 * 10 = 19.999 gives 19, so with r below 1 the maximum is not reached. A
  // reversed range gives its first number: 20 to 10 yields 20, where the plain formula would yield
  // 11.
  struct Case {
    std::int32_t min, max;
    double r;
    std::int32_t amount;
  } cases[] = {{10, 20, 0.0, 10}, {10, 20, 0.5, 15}, {10, 20, 0.9999, 19}, {20, 10, 0.9, 20}, {5, 5, 0.7, 5}};
  for (const Case& c : cases) EXPECT_EQ(RewardDestructible::DropAmount(c.min, c.max, c.r), c.amount) << c.min << " " << c.max;
}

TEST(DestructibleIds, ClassIdsAreTheNameHashes) {
  // Compared with a literal, so a change in the hashing shows here even if the class id changes
  // along with it. The other id is compared with a hash computed at run time.
  EXPECT_EQ(Destructible::kClassId, 0x0A7039C8u);
  EXPECT_EQ(RewardDestructible::kClassId, TULM::Common::HashString_SDBM("RewardDestructible"));
}

TEST_F(Destructibles, HealthAtOrBelowZeroBecomesAHundredAndTheMaskFiltersDamage) {
  for (float bad : {0.0f, -5.0f}) {
    Destructible* d = Make("Destructible", [&](W::ChunkedPacketWriter& w) { w.Section("Destructible").Float(0, bad); });
    EXPECT_FLOAT_EQ(d->m_health, 100.0f);
    EXPECT_FLOAT_EQ(d->GetMaxHealth(), 100.0f);
  }
  Destructible* crate = Make("Destructible", [](W::ChunkedPacketWriter& w) {
    // Attribute 8 is the damage mask and lets through guns and vehicles. Attribute 1, the target
    // type, is written as 0, and the crate still has to come out targetable.
    w.Section("Destructible").Float(0, 50.0f).Word(8, WU::DAMAGE_MASK_GUN | WU::DAMAGE_MASK_VEHICLE).Word(1, 0);
  });
  EXPECT_NE(crate->m_destructibleFlags & Destructible::kFlagTargetable, 0u) << "no target type";
  Hit(crate, 20.0f, WU::DAMAGE_TYPE_FIRE);
  EXPECT_FLOAT_EQ(crate->m_health, 50.0f) << "outside the mask";
  Hit(crate, 20.0f, WU::DAMAGE_TYPE_GUN);
  EXPECT_FLOAT_EQ(crate->m_health, 30.0f);
  // The share is taken of the starting health, not of 100: 30 left of 50 is 60 percent.
  EXPECT_FLOAT_EQ(crate->GetHealthPercentage(), 60.0f);
  // The amount of 1 is deliberately small. Plain subtraction would leave 29, so a health of 0 can
  // come only from the rule for cars.
  Hit(crate, 1.0f, WU::DAMAGE_TYPE_AUTOMOBILE);
  EXPECT_FLOAT_EQ(crate->m_health, 0.0f) << "a car takes the whole health";
  EXPECT_NE(crate->m_destructibleFlags & Destructible::kFlagByCar, 0u);
  EXPECT_FALSE(crate->IsDamageable());
}

TEST_F(Destructibles, DeathActionsRunOnceOnTheStepToDestroyed) {
  Counter death("iMsgCrateBroken");
  Destructible* crate = Make("Destructible", [](W::ChunkedPacketWriter& w) {
    // Attribute 4 names the message sent on death, attribute 2 the message that damages the crate
    // from outside, and attribute 3 the damage that message does: 30 - 10 leaves 20.
    w.Section("Destructible").Float(0, 30.0f).Text(4, "iMsgCrateBroken").Text(2, "iMsgBreakCrate").Float(3, 10.0f);
  });
  PXD::CEventId breakIt;
  // Registering the name again yields the id the crate already listens to. The test's own hold
  // also keeps the id valid after the wreck has stopped listening, so it can be sent once more at
  // the end.
  PXD::CEventHandler::RegisterMsg(breakIt, "iMsgBreakCrate");
  PXD::SendMsg(breakIt);
  EXPECT_FLOAT_EQ(crate->m_health, 20.0f) << "the break message's damage";
  Hit(crate, 25.0f, WU::DAMAGE_TYPE_GUN);
  EXPECT_EQ(death.count, 1);
  Hit(crate, 25.0f, WU::DAMAGE_TYPE_GUN);
  // Goes round the damage message, so the rule against dying twice has to hold inside TakeDamage
  // as well.
  crate->TakeDamage(5.0f, nullptr);
  EXPECT_EQ(death.count, 1) << "a wreck does not die again";
  PXD::SendMsg(breakIt);
  EXPECT_EQ(death.count, 1) << "the break message is no longer heard";
  PXD::CEventHandler::UnRegisterMsg(breakIt);
}

TEST_F(Destructibles, APushOfMoreThanTheRootOfAHalfBreaksAndATiltedStartDoesNot) {
  // The limit is the root of a half, about 0.707, or 0.5 when squared. A move of 0.6 gives 0.36
  // and stays below it; 0.8 gives 0.64 and breaks the prop.
  struct Case {
    float dx;
    bool breaks;
  } cases[] = {{0.6f, false}, {0.8f, true}};
  for (const Case& c : cases) {
    Destructible* d = Make("Destructible", [](W::ChunkedPacketWriter& w) { w.Section("Destructible").Float(0, 10.0f); });
    // The first tick takes note of where the prop stands; the move is measured against that on the
    // second. Without this call there would be no starting point to compare with.
    d->DestructibleTick();
    d->SetPosition(ZwV3d{2.0f + c.dx, 0.0f, 3.0f});
    d->DestructibleTick();
    EXPECT_EQ(d->m_health <= 0.0f, c.breaks) << c.dx;
    if (c.breaks) {
      EXPECT_NE(d->m_destructibleFlags & Destructible::kFlagKnockedOver, 0u);
    }
  }
  // Placed at 45 degrees: its first tick notes the tilt, so tipping never breaks it.
  Destructible* leaning = Make("Destructible", [](W::ChunkedPacketWriter& w) {
    const float c = std::sqrt(0.5f);
    // A turn of 45 degrees about x, at (5, 0, 5). With c * c = 0.5, the second and third rows have
    // unit length and the upward axis keeps a y of about 0.707.
    w.Floats(1, {1, 0, 0, 0, 0, c, c, 0, 0, -c, c, 0, 5, 0, 5, 1});
    w.Section("Destructible").Float(0, 10.0f);
  });
  // Checked before any tick, to show that the prop counts as toppled from the start and that it is
  // the first tick's note of the tilt that spares its health.
  EXPECT_TRUE(leaning->IsToppledOver());
  leaning->DestructibleTick();
  leaning->DestructibleTick();
  EXPECT_FLOAT_EQ(leaning->m_health, 10.0f);
}

TEST_F(Destructibles, ADangerousWreckWarnsEverySecondThenFadesAfterEleven) {
  Counter danger("iMsgCombatDanger");
  danger.copyDanger = true;
  Destructible* barrel = Make("Destructible", [](W::ChunkedPacketWriter& w) {
    // Bit 0x8 of attribute 13 is what makes this wreck dangerous; the other tests leave it out and
    // get no warnings from theirs.
    w.Section("Destructible").Float(0, 10.0f).Word(1, 0).Word(13, 0x8);
  });
  barrel->DestructibleTick();
  Hit(barrel, 50.0f, WU::DAMAGE_TYPE_GUN);
  barrel->DestructibleTick();
  EXPECT_NE(barrel->m_destructibleFlags & Destructible::kFlagDangerStarted, 0u);
  EXPECT_EQ(danger.count, 1) << "the first warning goes out at once";
  EXPECT_EQ(danger.danger.m_dangerType, CombatDanger_MsgData::LEAKING_OIL_BARREL_EXPLOSION);
  // The radius is carried squared: 400 stands for a reach of 20.
  EXPECT_FLOAT_EQ(danger.danger.m_radiusSq, 400.0f);
  EXPECT_EQ(danger.danger.m_source.Get(), barrel);
  // From here nothing calls DestructibleTick directly; the clock and the running tick do the work.
  // One warning at the start and one for each of ten seconds make 11. The clock must move before
  // the tick is sent, or the tick would still see the old time.
  for (int s = 1; s <= 10; ++s) {
    gNowMs += 1000;
    PXD::SendMsg(PXD::iMsgRunningTick);
  }
  EXPECT_EQ(danger.count, 11);
  gNowMs += 1000;
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_NE(barrel->m_destructibleFlags & Destructible::kFlagFadedOut, 0u) << "faded after 11 s";
  // Read after the fade because the step to 11 s is not checked for a warning of its own, so the
  // count may or may not have grown there.
  const int before = danger.count;
  gNowMs += 2000;
  PXD::SendMsg(PXD::iMsgRunningTick);
  // Two seconds pass in a single tick, and the bound leaves room for one further warning but not
  // more.
  EXPECT_LE(danger.count, before + 1) << "no warnings once faded";
}

TEST_F(Destructibles, TheDamagedVariantSendsEachMessageOnce) {
  // Thresholds are 60 and 20 percent of 100. A hit of 50 leaves 50 and sends the first message; 40
  // more leaves 10 and sends the second. A single hit of 90 lands below both at once and sends the
  // second alone, so the first is passed over.
  struct Case {
    std::vector<float> hits;
    int first, second;
  } cases[] = {{{50.0f}, 1, 0}, {{50.0f, 40.0f}, 1, 1}, {{90.0f}, 0, 1}};
  for (const Case& c : cases) {
    Counter m1("iMsgSixty"), m2("iMsgTwenty");
    auto* d = Make<DamagedDestructible>("DamagedDestructible", [](W::ChunkedPacketWriter& w) {
      // The variant reads its thresholds from its own section and its health from the base class's
      // section, so the packet needs both.
      w.Section("DamagedDestructible").Text(0, "iMsgSixty").Word(1, 60).Text(2, "iMsgTwenty").Word(3, 20);
      w.Section("Destructible").Float(0, 100.0f);
    });
    for (float h : c.hits) Hit(d, h, WU::DAMAGE_TYPE_GUN);
    // True for the middle case alone: health goes from 10 to 9, still below both thresholds, and
    // neither count may rise.
    if (c.first + c.second == 2) Hit(d, 1.0f, WU::DAMAGE_TYPE_GUN);  // both gone: nothing more
    EXPECT_EQ(m1.count, c.first);
    EXPECT_EQ(m2.count, c.second);
    // The object goes before the two counters let go of the names it sends to, and the next round
    // starts with an empty list.
    made.clear();
  }
}

}  // namespace

namespace {

// A destructible holds the damage message registered while it lives: when
// the last other holder lets it go, damage still reaches the destructible,
// and destroying it takes its link off, so a later registration of the
// name sends nothing to freed memory.
TEST_F(Destructibles, TheDamageLinkOutlivesOtherHoldersAndGoesWithTheObject) {
  PXD::CEventHandler::UnRegisterMsg(WU::iMsgExplosionKnowledge);
  PXD::CEventHandler::UnRegisterMsg(WU::iMsgDamage);  // the fixture's hold
  // The rest proves something only if nobody else holds the id at this point, so the test stops
  // here when a holder remains.
  ASSERT_TRUE(WU::iMsgDamage.IsNull());
  Destructible* crate = Make("Destructible", [](W::ChunkedPacketWriter& w) { w.Section("Destructible").Float(0, 50.0f); });
  ASSERT_FALSE(WU::iMsgDamage.IsNull()) << "registered by the destructible";
  Hit(crate, 20.0f, WU::DAMAGE_TYPE_GUN);
  EXPECT_FLOAT_EQ(crate->m_health, 30.0f);
  made.clear();
  EXPECT_TRUE(WU::iMsgDamage.IsNull()) << "its hold went with it";
  // Registered again by name: the record has no link left behind.
  PXD::CEventId again;
  // Looks the name up afresh after the object's hold is gone. A link the destructor had left on
  // the record would show up here.
  PXD::CEventHandler::RegisterMsg(again, "iMsgDamage");
  EXPECT_FALSE(again.pEventId->HasLinks());
  PXD::CEventHandler::UnRegisterMsg(again);
  // TearDown lets both ids go once more, so they have to be taken again to keep the holds
  // balanced.
  WU::Damage_Open();  // what the fixture's tear-down lets go
}

}  // namespace

namespace {

namespace FW = TULM::Framework;

// A part of a prop's model that keeps what the prop gives its collision.
class RecordingCollision : public FW::MetaModelInstance::Part {
 public:
  using Part::Part;
  static void* Create(const FW::MM_Object& object, FW::MetaModelInstance& instance) {
    // The pointer is turned into a Part* before it becomes void*, because whoever reads the entry
    // casts it back to Part*. Handing out the derived pointer directly would break that round trip
    // if the two addresses differed.
    return static_cast<Part*>(new RecordingCollision(&object, instance));
  }
  // This answer and the next are yes because the test depends on the variables and the movement
  // reaching the part.
  bool AcceptsStateVariables() const override { return true; }
  bool AcceptsMatrixUpdates() const override { return true; }
  using Part::SetVariable;
  // Keeps the value of one id and drops the rest. The using-declaration above is needed because an
  // override would otherwise hide the base's other SetVariable overloads.
  void SetVariable(std::uint32_t id, std::uint32_t value) override {
    if (id == 0xB49C1276) filter = value;
  }
  void SetVariable(std::uint32_t id, void* value) override {
    if (id == 0x2FF1B913) listener = value;
  }
  // Each argument may be null, so presence is recorded apart from the value: a zero spin that was
  // passed and a spin that was not passed are different results in the cases below.
  void SetMatrixAndVelocity(const ZwMatrix* m, const ZwV3d* linear, const ZwV3d* angular) override {
    moved = true;
    if (m != nullptr) at = m->pos;
    hasLinear = linear != nullptr;
    hasAngular = angular != nullptr;
    if (hasLinear) velocity = *linear;
    if (hasAngular) spin = *angular;
  }
  std::uint32_t filter = 0;
  void* listener = nullptr;
  bool moved = false, hasLinear = false, hasAngular = false;
  ZwV3d at{}, velocity{}, spin{};
};

// A prop the player lets go of gets its contact listener and the object
// layer's filter on its collision, then falls from the hand turning over, or
// flies off with the throw's velocity spun about (0, 1, 0) x its direction.
TEST_F(Destructibles, AReleasedPropFliesWithItsListenerFilterAndSpin) {
  auto* heap = TULM::Common::DefaultIAllocator::GetSingletonPtr();
  FW::MetaModelMgr models(heap, heap);
  // Both factories have to be known before an instance is made, since the instance builds its
  // state and its part through them.
  models.RegisterStateFactory(TULM::Common::HashString_SDBM("State"), &FW::NS_MetaModel::State::Create);
  models.RegisterPartFactory(TULM::Common::HashString_SDBM("recordingcollision"), &RecordingCollision::Create);
  // Declared next to the model and outside the loop, so what the helper keeps in it lasts through
  // each of the four instances.
  std::vector<std::uint64_t> block;
  FW::MM_MetaModel* mm = qmtest::OnePartMetaModel("recordingcollision", "crate", block);
  ASSERT_NE(mm, nullptr);

  // acos(0) is half of pi, so the value is about 1.5708 * 6 = 9.425. For the throw to the west,
  // (0, 1, 0) x (1, 0, 0) is (0, 0, -1), which gives a spin of -9.425 about z. A throw straight up
  // is parallel to (0, 1, 0), the product is zero and no spin is passed at all.
  const float quarter = std::acos(0.0f) * 6.0f;  // a right angle times the default spin factor
  struct Case {
    const char* what;
    bool drop;
    ZwV3d velocity;
    bool spins;
    ZwV3d linear, angular;
    std::uint32_t flags;
  } cases[] = {
      {"dropped", true, {}, true, {0, -1, 0}, {3, 0, 0}, Destructible::kFlagDropped | Destructible::kFlagReleased},
      {"thrown west", false, {10, 0, 0}, true, {10, 0, 0}, {0, 0, -quarter}, Destructible::kFlagReleased},
      {"thrown along z", false, {0, 0, 8}, true, {0, 0, 8}, {0, 0, 0}, Destructible::kFlagReleased},
      {"thrown straight up", false, {0, 5, 0}, false, {0, 5, 0}, {}, Destructible::kFlagReleased},
  };
  for (const Case& k : cases) {
    Destructible* crate = Make("Destructible", [](W::ChunkedPacketWriter& w) {
      w.Section("Destructible").Float(0, 50.0f).Word(13, 0x1);
    });
    // The instance keeps a reference to this client, so the client is declared first and destroyed
    // after it.
    qmtest::EntityClient client(crate);
    auto instance = std::make_unique<FW::MetaModelInstance>(client, mm, nullptr);
    ASSERT_EQ(instance->GetNumParts(), 1u);
    // The way back from the entry mirrors Create: void* to Part*, then down to the recording type.
    auto* part = static_cast<RecordingCollision*>(static_cast<FW::MetaModelInstance::Part*>(instance->GetPartEntry(0).part));
    // The crate borrows the instance, which the unique_ptr owns. The pointer is cleared again
    // before made.clear(), so the crate's destructor does not find an instance it does not own.
    crate->m_pMetaModelInstance = instance.get();
    crate->SetPickedUp();
    const ZwV3d to{4.0f, 1.2f, 6.0f};
    // Drop takes no velocity, so the row's velocity is unused for the first case; its fall of -1
    // and turn of 3 come from the prop itself.
    if (k.drop) crate->Drop(to);
    else EXPECT_TRUE(crate->Launch(to, k.velocity));
    EXPECT_EQ(crate->m_destructibleFlags & (Destructible::kFlagDropped | Destructible::kFlagReleased), k.flags) << k.what;
    EXPECT_EQ(part->listener, static_cast<void*>(crate->m_pCollisionListener)) << k.what;
    EXPECT_NE(part->listener, nullptr) << k.what;
    EXPECT_EQ(part->filter, TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_OBJECT, 21, 0)) << k.what;
    ASSERT_TRUE(part->moved) << k.what;
    EXPECT_FLOAT_EQ(part->at.x, to.x) << k.what;
    EXPECT_FLOAT_EQ(part->at.z, to.z) << k.what;
    ASSERT_TRUE(part->hasLinear) << k.what;
    EXPECT_FLOAT_EQ(part->velocity.x, k.linear.x) << k.what;
    EXPECT_FLOAT_EQ(part->velocity.y, k.linear.y) << k.what;
    EXPECT_FLOAT_EQ(part->velocity.z, k.linear.z) << k.what;
    ASSERT_EQ(part->hasAngular, k.spins) << k.what;
    if (k.spins) {
      EXPECT_NEAR(part->spin.x, k.angular.x, 1e-4f) << k.what;
      EXPECT_NEAR(part->spin.y, k.angular.y, 1e-4f) << k.what;
      EXPECT_NEAR(part->spin.z, k.angular.z, 1e-4f) << k.what;
    }
    crate->m_pMetaModelInstance = nullptr;
    made.clear();
  }
}

// A reward prop broken by a shot drops its reward at once; one broken by a
// thrown prop's impact, which its listener reports from inside the physics
// step (where no item may enter the world), drops it on its next tick, once.
TEST_F(Destructibles, AThrownPropsImpactDropsTheRewardOnTheNextTick) {
  // The reward is not handed this manager, yet its requests arrive here. The test reads the
  // request count and the last request's id and waits for no item to appear.
  ItemManager items;
  const TULM::Common::guid128_t cash(0xC0067EC1, 0, 0, 0x12);
  hkAabb box;
  box.m_min = hkVector4(0, 0, 0);
  box.m_max = hkVector4(1, 1, 1);
  struct Case {
    const char* what;
    bool thrown;
    std::size_t atOnce;
  } cases[] = {{"shot", false, 1}, {"struck by a thrown crate", true, 0}};
  for (const Case& c : cases) {
    // The manager outlives the rounds, so its count is put back for each one.
    items.m_spawnRequests = 0;
    auto* safe = Make<RewardDestructible>("RewardDestructible", [&](W::ChunkedPacketWriter& w) {
      w.Section("Destructible").Float(0, 60.0f);
      w.Section("RewardDestructible").Guid(0, cash).Float(1, 1.0f).Word(2, 100).Word(3, 200);
    });
    if (c.thrown) {
      Destructible* thrown = Make("Destructible", [](W::ChunkedPacketWriter& w) {
        w.Section("Destructible").Float(0, 30.0f).Word(13, 0x1);
      });
      thrown->SetPickedUp();
      EXPECT_TRUE(thrown->Launch(ZwV3d{2.0f, 1.2f, 2.0f}, ZwV3d{0.0f, 0.0f, 6.0f}));
      auto* ours = new hkAabbPhantom(box, 0);
      auto* theirs = new hkAabbPhantom(box, 0);
      // Two bare phantoms stand in for the colliding bodies. Tagging them with their entities is
      // what lets the listener tell the thrown crate from the prop it struck.
      TULM::Havok::SetEntity(*ours, thrown);
      TULM::Havok::SetEntity(*theirs, safe);
      hkContactPoint contact;
      hkContactPointAddedEvent event;
      event.m_bodyA = static_cast<const hkCdBody*>(ours->getCollidable());
      event.m_bodyB = static_cast<const hkCdBody*>(theirs->getCollidable());
      event.m_contactPoint = &contact;
      ASSERT_NE(thrown->m_pCollisionListener, nullptr);
      // Called by hand, as the physics step would call it, so the impact is reported without
      // running a step.
      thrown->m_pCollisionListener->contactPointAddedCallback(event);
      EXPECT_FALSE(thrown->IsDamageable()) << "the thrown crate breaks";
      // Read after the callback has returned: the mark that a report is under way must not stay
      // up, since it would then cover work done outside a step.
      EXPECT_FALSE(TULM::Havok::ProjectileListener::Reporting());
      // Havok objects are counted and start with one reference; giving it back frees them. They go
      // before the props they point to are cleared.
      ours->removeReference();
      theirs->removeReference();
    } else {
      Hit(safe, 100.0f, WU::DAMAGE_TYPE_GUN);
    }
    EXPECT_FALSE(safe->IsDamageable()) << c.what;
    EXPECT_EQ(items.m_spawnRequests, c.atOnce) << c.what;
    // Two ticks on purpose. For the struck prop the count goes 0, 1, 1: the first tick makes the
    // delayed drop and the second must not repeat it. For the shot one it stays at 1 throughout.
    Destructible::DestructibleTick(*safe);
    Destructible::DestructibleTick(*safe);
    ASSERT_EQ(items.m_spawnRequests, 1u) << c.what << ": dropped once";
    EXPECT_EQ(items.m_lastSpawnRequest, cash) << c.what;
    made.clear();
  }
}

}  // namespace
