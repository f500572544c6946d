// Destructibles: their section (health at or below 0 becomes 100), damage
// through the mask and from cars, death actions that run once, breaking
// from a push or a tilt, fading, the dangerous wreck's warnings, the
// damaged variant's two messages and the reward's drop rules.
#include "modules/destructible/destructible.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/matrix.h"
#include "framework/core/event_scheduler.h"
#include "modules/weapons/combat_danger.h"
#include "modules/weapons/damage_data.h"
#include "modules/weapons/damage_queries.h"
#include "../player/player_test_support.h"

namespace {

using namespace TULM::Modules;
using TULM::Framework::EventScheduler;
namespace W = quillmoor::writers;
namespace WU = TULM::WeaponUtils;

std::uint32_t gNowMs = 1000;
std::uint32_t Clock() { return gNowMs; }

class Counter : public PXD::CEventHandler {
 public:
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
    if (msg.pData != nullptr && copyDanger) danger = *static_cast<const CombatDanger_MsgData*>(static_cast<PXD::IMsgData*>(msg.pData));
  }
  PXD::CEventId id;
  int count = 0;
  bool copyDanger = false;
  CombatDanger_MsgData danger;
};

class Destructibles : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    WU::Damage_Open();
    EventScheduler::SetSimClock(&Clock);
    scheduler = std::make_unique<EventScheduler>(64, 1);
  }
  void TearDown() override {
    made.clear();
    scheduler.reset();
    EventScheduler::SetSimClock(nullptr);
    PXD::CEventHandler::UnRegisterMsg(WU::iMsgExplosionKnowledge);
    PXD::CEventHandler::UnRegisterMsg(WU::iMsgDamage);
    PlayerWorld::TearDown();
  }
  template <typename T = Destructible, typename More>
  T* Make(const char* cls, More more) {
    W::ChunkedPacketWriter w(cls);
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 3, 1});
    more(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    auto* d = new T(packet);
    made.emplace_back(d);
    d->HandleAttributes(packet);
    return d;
  }
  void Hit(Destructible* d, float amount, WU::DamageType type, WU::DamageLevel level = WU::DAMAGE_LEVEL_LIGHT) {
    WU::DamageData record;
    record.m_amount = amount;
    record.m_type = type;
    record.m_level = level;
    PXD::CEventHandler::SendMsgToEventHandler(WU::iMsgDamage, d, static_cast<PXD::IMsgData*>(&record));
  }

  std::unique_ptr<EventScheduler> scheduler;
  std::vector<std::unique_ptr<Destructible>> made;
};

TEST(RewardDrops, AmountsFromMinimumToJustBelowMaximum) {
  struct Case {
    std::int32_t min, max;
    double r;
    std::int32_t amount;
  } cases[] = {{10, 20, 0.0, 10}, {10, 20, 0.5, 15}, {10, 20, 0.9999, 19}, {20, 10, 0.9, 20}, {5, 5, 0.7, 5}};
  for (const Case& c : cases) EXPECT_EQ(RewardDestructible::DropAmount(c.min, c.max, c.r), c.amount) << c.min << " " << c.max;
}

TEST(DestructibleIds, ClassIdsAreTheNameHashes) {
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
    w.Section("Destructible").Float(0, 50.0f).Word(8, WU::DAMAGE_MASK_GUN | WU::DAMAGE_MASK_VEHICLE).Word(1, 0);
  });
  EXPECT_NE(crate->m_destructibleFlags & Destructible::kFlagTargetable, 0u) << "no target type";
  Hit(crate, 20.0f, WU::DAMAGE_TYPE_FIRE);
  EXPECT_FLOAT_EQ(crate->m_health, 50.0f) << "outside the mask";
  Hit(crate, 20.0f, WU::DAMAGE_TYPE_GUN);
  EXPECT_FLOAT_EQ(crate->m_health, 30.0f);
  EXPECT_FLOAT_EQ(crate->GetHealthPercentage(), 60.0f);
  Hit(crate, 1.0f, WU::DAMAGE_TYPE_AUTOMOBILE);
  EXPECT_FLOAT_EQ(crate->m_health, 0.0f) << "a car takes the whole health";
  EXPECT_NE(crate->m_destructibleFlags & Destructible::kFlagByCar, 0u);
  EXPECT_FALSE(crate->IsDamageable());
}

TEST_F(Destructibles, DeathActionsRunOnceOnTheStepToDestroyed) {
  Counter death("iMsgCrateBroken");
  Destructible* crate = Make("Destructible", [](W::ChunkedPacketWriter& w) {
    w.Section("Destructible").Float(0, 30.0f).Text(4, "iMsgCrateBroken").Text(2, "iMsgBreakCrate").Float(3, 10.0f);
  });
  PXD::CEventId breakIt;
  PXD::CEventHandler::RegisterMsg(breakIt, "iMsgBreakCrate");
  PXD::SendMsg(breakIt);
  EXPECT_FLOAT_EQ(crate->m_health, 20.0f) << "the break message's damage";
  Hit(crate, 25.0f, WU::DAMAGE_TYPE_GUN);
  EXPECT_EQ(death.count, 1);
  Hit(crate, 25.0f, WU::DAMAGE_TYPE_GUN);
  crate->TakeDamage(5.0f, nullptr);
  EXPECT_EQ(death.count, 1) << "a wreck does not die again";
  PXD::SendMsg(breakIt);
  EXPECT_EQ(death.count, 1) << "the break message is no longer heard";
  PXD::CEventHandler::UnRegisterMsg(breakIt);
}

TEST_F(Destructibles, APushOfMoreThanTheRootOfAHalfBreaksAndATiltedStartDoesNot) {
  struct Case {
    float dx;
    bool breaks;
  } cases[] = {{0.6f, false}, {0.8f, true}};
  for (const Case& c : cases) {
    Destructible* d = Make("Destructible", [](W::ChunkedPacketWriter& w) { w.Section("Destructible").Float(0, 10.0f); });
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
    w.Floats(1, {1, 0, 0, 0, 0, c, c, 0, 0, -c, c, 0, 5, 0, 5, 1});
    w.Section("Destructible").Float(0, 10.0f);
  });
  EXPECT_TRUE(leaning->IsToppledOver());
  leaning->DestructibleTick();
  leaning->DestructibleTick();
  EXPECT_FLOAT_EQ(leaning->m_health, 10.0f);
}

TEST_F(Destructibles, ADangerousWreckWarnsEverySecondThenFadesAfterEleven) {
  Counter danger("iMsgCombatDanger");
  danger.copyDanger = true;
  Destructible* barrel = Make("Destructible", [](W::ChunkedPacketWriter& w) {
    w.Section("Destructible").Float(0, 10.0f).Word(1, 0).Word(13, 0x8);
  });
  barrel->DestructibleTick();
  Hit(barrel, 50.0f, WU::DAMAGE_TYPE_GUN);
  barrel->DestructibleTick();
  EXPECT_NE(barrel->m_destructibleFlags & Destructible::kFlagDangerStarted, 0u);
  EXPECT_EQ(danger.count, 1) << "the first warning goes out at once";
  EXPECT_EQ(danger.danger.m_dangerType, CombatDanger_MsgData::LEAKING_OIL_BARREL_EXPLOSION);
  EXPECT_FLOAT_EQ(danger.danger.m_radiusSq, 400.0f);
  EXPECT_EQ(danger.danger.m_source.Get(), barrel);
  for (int s = 1; s <= 10; ++s) {
    gNowMs += 1000;
    PXD::SendMsg(PXD::iMsgRunningTick);
  }
  EXPECT_EQ(danger.count, 11);
  gNowMs += 1000;
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_NE(barrel->m_destructibleFlags & Destructible::kFlagFadedOut, 0u) << "faded after 11 s";
  const int before = danger.count;
  gNowMs += 2000;
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_LE(danger.count, before + 1) << "no warnings once faded";
}

TEST_F(Destructibles, TheDamagedVariantSendsEachMessageOnce) {
  struct Case {
    std::vector<float> hits;
    int first, second;
  } cases[] = {{{50.0f}, 1, 0}, {{50.0f, 40.0f}, 1, 1}, {{90.0f}, 0, 1}};
  for (const Case& c : cases) {
    Counter m1("iMsgSixty"), m2("iMsgTwenty");
    auto* d = Make<DamagedDestructible>("DamagedDestructible", [](W::ChunkedPacketWriter& w) {
      w.Section("DamagedDestructible").Text(0, "iMsgSixty").Word(1, 60).Text(2, "iMsgTwenty").Word(3, 20);
      w.Section("Destructible").Float(0, 100.0f);
    });
    for (float h : c.hits) Hit(d, h, WU::DAMAGE_TYPE_GUN);
    if (c.first + c.second == 2) Hit(d, 1.0f, WU::DAMAGE_TYPE_GUN);  // both gone: nothing more
    EXPECT_EQ(m1.count, c.first);
    EXPECT_EQ(m2.count, c.second);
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
  ASSERT_TRUE(WU::iMsgDamage.IsNull());
  Destructible* crate = Make("Destructible", [](W::ChunkedPacketWriter& w) { w.Section("Destructible").Float(0, 50.0f); });
  ASSERT_FALSE(WU::iMsgDamage.IsNull()) << "registered by the destructible";
  Hit(crate, 20.0f, WU::DAMAGE_TYPE_GUN);
  EXPECT_FLOAT_EQ(crate->m_health, 30.0f);
  made.clear();
  EXPECT_TRUE(WU::iMsgDamage.IsNull()) << "its hold went with it";
  // Registered again by name: the record has no link left behind.
  PXD::CEventId again;
  PXD::CEventHandler::RegisterMsg(again, "iMsgDamage");
  EXPECT_FALSE(again.pEventId->HasLinks());
  PXD::CEventHandler::UnRegisterMsg(again);
  WU::Damage_Open();  // what the fixture's tear-down lets go
}

}  // namespace
