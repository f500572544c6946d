// Taking a hostage: the grab test's distance, facing and standing behind,
// the gun drawn first when the taker does not hold it, a hostage dying on
// the approach, and the shield phase: the relative
// angle, the escape time, the enemy's distances and their clocks, the damage
// that ends the standoff, the end table with and without options, and the
// machine letting both characters go however it ends, also when the options
// entity goes in the middle of the standoff.
#include "modules/npc/state_machines/take_hostage_state_machine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "modules/npc/combat_knowledge.h"
#include "modules/item/item.h"
#include "modules/npc/hostage_options.h"
#include "modules/npc/state_machines/gun_handling_sm.h"
#include "modules/npc/state_machines/take_hostage_use_state_machine.h"
#include "moving_machines_support.h"
#include "writers/attribute_packet_writer.h"
#include "writers/hostage_options_writer.h"

namespace {

using TULM::Modules::HostageOptions;
using TULM::Modules::NPC;
using TULM::Modules::TakeHostageSMGetRelativeAngle;
using S = TULM::Modules::TakeHostageStalkStateMachine;
using H = TULM::Modules::TakeHostageStateMachine;
using U = TULM::Modules::TakeHostageUseStateMachine;
namespace W = quillmoor::writers;

constexpr float kPi = 3.14159265f;

class TakeHostageWorld : public movetest::MovingMachines {
 protected:
  void SetUp() override {
    MovingMachines::SetUp();
    if (HasFatalFailure()) return;
    taker = MakeNPC({0.0f, 0.0f, 0.0f}, {}, "CombatNPC");
    hostage = MakeNPC({0.0f, 0.0f, 1.0f});
    enemy = MakeNPC({0.0f, 0.0f, 10.0f});
    for (NPC* n : {taker, hostage, enemy}) n->SetHealth(100.0f);
    TULM::Time::g_simTimeElapsedMSec = 50000;
  }
  void TearDown() override {
    for (SafePtr<NPC>& n : npcs)
      if (n.Get() != nullptr) n->m_smTree.Clear();
    options.reset();
    gun.reset();
    MovingMachines::TearDown();
  }
  HostageOptions* Options(const W::HostageOptionsDesc& desc) {
    const PXD::CAttributePacket& packet = Bind(W::HostageOptionsPacket(desc, TULM::Common::guid128_t(0x407, 0, 0, 1)));
    options.reset(static_cast<HostageOptions*>(HostageOptions::MakeNew(packet)));
    options->HandleAttributes(packet);
    return options.get();
  }
  U* Use(HostageOptions* o = nullptr) {
    return Run<U>(taker, U::kTableName, [&](U& u) {
      u.SetShieldTarget(hostage);
      u.m_hostageOptions = o;
    });
  }

  NPC* taker = nullptr;
  NPC* hostage = nullptr;
  NPC* enemy = nullptr;
  // A pistol the taker carries, holstered.
  TULM::Modules::Gun* GiveGun() {
    W::ChunkedPacketWriter w("Gun");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    w.Section("Gun");
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    gun = std::make_unique<TULM::Modules::Gun>(packet);
    gun->HandleAttributes(packet);
    taker->PickupItem(gun.get());
    gun->m_gunAnimType = 1;
    return gun.get();
  }
  // The states the machine `m` of the taker's tree passes through in up to
  // `steps` updates, until `stop` (a state index) or the machine's end.
  template <typename M>
  std::vector<std::uint32_t> States(M* m, int steps, std::uint32_t stop = ~0u) {
    std::vector<std::uint32_t> seen{m->GetCurrentStateIndex()};
    for (int i = 0; i < steps && Running(taker) && seen.back() != stop; ++i) {
      Step(taker);
      if (!Running(taker)) break;
      if (m->GetCurrentStateIndex() != seen.back()) seen.push_back(m->GetCurrentStateIndex());
    }
    return seen;
  }

  std::unique_ptr<HostageOptions> options;
  std::unique_ptr<TULM::Modules::Gun> gun;
};

// The stalk table's approach state by index.
constexpr std::uint32_t kStalkApproach = 2;
// The shield table's states by index.
enum : std::uint32_t { kUseIdle = 3, kUseKill = 17, kUseKnockDown = 18 };

TEST_F(TakeHostageWorld, TheGrabNeedsToBeCloseFacingTheHostageAndBehindIt) {
  S* s = Run<S>(taker, S::kTableName, [&](S& m) { m.SetStalkTarget(hostage); });
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetStalkTarget(), hostage);
  struct Case {
    float distance, toAngle, fromAngle;
    bool allowed;
  };
  const Case cases[] = {{1.0f, 0.0f, kPi, true},          {1.09f, 0.0f, kPi, false},
                        {1.0f, 0.39f, kPi, true},         {1.0f, 0.3927f, kPi, false},
                        {1.0f, -0.3927f, kPi, false},     {1.0f, 0.0f, -3.0f, true},
                        {1.0f, 0.0f, 2.7f, false},        {1.0f, 0.0f, 0.0f, false}};
  for (const Case& c : cases) {
    s->m_fTargetDistance = c.distance;
    s->m_fRelativeAngleToTarget = c.toAngle;
    s->m_fRelativeAngleFromTarget = c.fromAngle;
    EXPECT_EQ(s->IsGrabAllowed(), c.allowed) << c.distance << " " << c.toAngle << " " << c.fromAngle;
  }
  // Measured: the taker at the origin facing +z, the hostage 1 m ahead
  // facing +z too (the taker is behind it).
  s->Measure();
  EXPECT_NEAR(s->m_fTargetDistance, 1.0f, 1e-4f);
  EXPECT_NEAR(s->m_fRelativeAngleToTarget, 0.0f, 1e-4f);
  EXPECT_GT(std::fabs(s->m_fRelativeAngleFromTarget), 2.7488937f);
  EXPECT_TRUE(s->IsGrabAllowed());
}

TEST_F(TakeHostageWorld, AHostageDyingOnTheApproachEndsTheSituation) {
  H* h = Run<H>(taker, H::kTableName, [&](H& m) { m.HostageTarget(hostage); });
  ASSERT_NE(h, nullptr);
  hostage->SetPosition(ZwV3d{0.0f, 0.0f, 8.0f});
  Step(taker);
  ASSERT_TRUE(Running(taker));
  hostage->SetHealth(0.0f);
  for (int i = 0; i < 3 && Running(taker); ++i) Step(taker);
  EXPECT_FALSE(Running(taker));
}

TEST_F(TakeHostageWorld, ATakerWithoutHisGunInHandDrawsItBeforeTheApproachAndOneHoldingItDoesNot) {
  ASSERT_TRUE(TULM::Modules::BuildGunHandlingStateTables()) << "the draw's own table";
  hostage->SetPosition(ZwV3d{0.0f, 0.0f, 6.0f});
  TULM::Modules::Gun* pistol = GiveGun();
  // The first stalk finds the pistol holstered and draws it; the second
  // finds it in his hand and goes straight to the approach.
  constexpr std::uint32_t kTestDrawGun = 87;
  for (const bool holstered : {true, false}) {
    SCOPED_TRACE(holstered ? "holstered" : "in hand");
    EXPECT_EQ(taker->m_pActiveItem.Get() == nullptr, holstered);
    S* s = Run<S>(taker, S::kTableName, [&](S& m) { m.SetStalkTarget(hostage); });
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->CheckTransition(Ctx(taker), 0.0f, kTestDrawGun, nullptr), holstered);
    EXPECT_EQ(States(s, 10, kStalkApproach).back(), kStalkApproach);
    EXPECT_EQ(taker->m_pActiveItem.Get(), pistol) << "the approach starts with the gun in hand";
    EXPECT_TRUE(taker->GetBehaviorFlag(TULM::Modules::Sentient::kBehaviorItemDrawn));
    taker->m_smTree.Clear();
  }
}

TEST_F(TakeHostageWorld, TheRelativeAngleWrapsOnce) {
  struct Case {
    float a, b, result;
  };
  const Case cases[] = {{1.0f, 0.5f, 0.5f}, {3.0f, -3.0f, 6.0f - 2.0f * kPi}, {-3.0f, 3.0f, 2.0f * kPi - 6.0f},
                        {kPi, 0.0f, kPi}};
  for (const Case& c : cases) EXPECT_NEAR(TakeHostageSMGetRelativeAngle(c.a, c.b), c.result, 1e-5f) << c.a << c.b;
}

TEST_F(TakeHostageWorld, WithoutOptionsTheFallbacksAndTheDefaultEndTableHold) {
  U* u = Use();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->GetHostageHoldTime(), 30000u);
  EXPECT_EQ(u->GetHostageFarDistance(), 15.0f);
  EXPECT_EQ(u->GetHostageFarTimeLimit(), 10000u);
  EXPECT_EQ(u->GetBackAwayDistance(), 5.0f);
  EXPECT_TRUE(u->IsReleaseEnabled());
  const std::uint32_t ends[] = {0, 2, 2, 2, 1};
  for (std::uint32_t r = 0; r < 5; ++r) EXPECT_EQ(u->GetEndAction(r), ends[r]) << r;
  EXPECT_EQ(u->GetEndAction(5), U::kEndActionNone);
}

TEST_F(TakeHostageWorld, TheEscapeTimeFollowsTheLoseShieldProbability) {
  W::HostageOptionsDesc d;
  d.holdSeconds = 20.0f;
  HostageOptions* o = Options(d);
  U* u = Use(o);
  ASSERT_NE(u, nullptr);
  u->HandleStateMessage(Ctx(taker), 0.0f, 0, 76, nullptr);
  EXPECT_EQ(u->m_fHostageEscapeTime, 20000000u) << "p = 0: the hold always ends it first";
  EXPECT_EQ(u->m_hostageEndAction, U::kEndActionNone);
  o->m_fLoseShieldProb = 0.5f;
  for (int i = 0; i < 20; ++i) {
    u->HandleStateMessage(Ctx(taker), 0.0f, 0, 76, nullptr);
    EXPECT_LE(u->m_fHostageEscapeTime, 40000u);
  }
  o->m_fLoseShieldProb = 1e-30f;  // beyond the u32 range
  u->HandleStateMessage(Ctx(taker), 0.0f, 0, 76, nullptr);
  EXPECT_GT(u->m_fHostageEscapeTime, 0u);
  // It only counts once the enemy was warned.
  u->m_fHostageEscapeTime = 100;
  u->m_fHostageStart = 0;
  EXPECT_FALSE(u->CanShieldEscape(1000));
  u->m_HostageStatus |= U::kStatusWarned;
  EXPECT_TRUE(u->CanShieldEscape(1000));
}

TEST_F(TakeHostageWorld, TheEnemysDistancesSetNearFarAndFarTooLong) {
  U* u = Use();
  ASSERT_NE(u, nullptr);
  u->m_fTargetFar = 1000;
  enemy->SetPosition(ZwV3d{0.0f, 0.0f, 20.0f});
  u->UpdateEnemyDistances(enemy, 5000);
  EXPECT_EQ(u->m_HostageStatus, U::kStatusFar);
  EXPECT_NEAR(u->m_fLastVDistance, 20.0f, 1e-4f);
  u->UpdateEnemyDistances(enemy, 11001);
  EXPECT_EQ(u->m_HostageStatus, U::kStatusFar | U::kStatusFarTooLong);
  enemy->SetPosition(ZwV3d{0.0f, 0.0f, 3.0f});
  u->UpdateEnemyDistances(enemy, 12000);
  EXPECT_EQ(u->m_HostageStatus, U::kStatusNear | U::kStatusFarTooLong) << "far too long stays";
  EXPECT_EQ(u->m_fTargetFar, 12000u);
  enemy->SetPosition(ZwV3d{0.0f, 0.0f, -10.0f});
  u->UpdateEnemyDistances(enemy, 13000);
  EXPECT_EQ(u->m_HostageStatus & (U::kStatusNear | U::kStatusFar), 0);
  EXPECT_LT(u->m_fLastVDistance, 0.0f) << "behind";
  u->UpdateEnemyDistances(nullptr, 14000);
  EXPECT_LT(u->m_fLastVDistance, 0.0f) << "no enemy: nothing changes";
}

TEST_F(TakeHostageWorld, ACarOrAnExplosionHurtingTheHostageEndsTheStandoffButABulletDoesNot) {
  U* u = Use();
  ASSERT_NE(u, nullptr);
  namespace WU = TULM::WeaponUtils;
  struct Case {
    WU::DamageType type;
    bool ends;
  };
  const Case cases[] = {{WU::DAMAGE_TYPE_GUN, false},       {WU::DAMAGE_TYPE_HAND_TO_HAND, false},
                        {WU::DAMAGE_TYPE_AUTOMOBILE, true}, {WU::DAMAGE_TYPE_EXPLOSION, true},
                        {WU::DAMAGE_TYPE_FIRE, true},       {WU::DAMAGE_TYPE_NONE, false}};
  std::uint32_t now = 60000;
  for (const Case& c : cases) {
    hostage->m_lastDamageRecord.m_type = c.type;
    hostage->m_lastDamageRecord.m_time = now;
    EXPECT_EQ(u->CheckShieldEndDamage(now), c.ends) << int(c.type);
    now += 100;
  }
  hostage->m_lastDamageRecord.m_type = WU::DAMAGE_TYPE_FIRE;
  hostage->m_lastDamageRecord.m_time = 1000;
  EXPECT_FALSE(u->CheckShieldEndDamage(now)) << "an old record";
  // Run over by a car, the hostage ends the standoff as an interruption,
  // which the default table answers with the release.
  hostage->m_lastDamageRecord.m_type = WU::DAMAGE_TYPE_AUTOMOBILE;
  hostage->m_lastDamageRecord.m_time = now;
  u->m_hostageEndReason = 2;
  EXPECT_TRUE(u->CheckTransition(Ctx(taker), 0.0f, 97, nullptr));
  EXPECT_EQ(u->m_hostageEndReason, 4u);
  EXPECT_EQ(u->GetEndAction(u->m_hostageEndReason), 1u);
}

TEST_F(TakeHostageWorld, TheEndActionComesFromTheOptionsAndAnUnknownOneGoesBackToObserving) {
  W::HostageOptionsDesc d;
  d.releaseHostageName = "iMsgTakeHostageTest_Release";
  HostageOptions* o = Options(d);
  U* u = Use(o);
  ASSERT_NE(u, nullptr);
  EXPECT_FALSE(u->IsReleaseEnabled()) << "until the release message";
  TULM::StateMachineSys::TransitionData t{};
  u->m_hostageEndReason = 2;
  // Interrupted while release is off: the reason keeps its value.
  hostage->m_lastDamageRecord.m_type = TULM::WeaponUtils::DAMAGE_TYPE_FIRE;
  hostage->m_lastDamageRecord.m_time = TULM::Time::g_simTimeElapsedMSec;
  u->m_lastShieldDamageCheck = 0;
  EXPECT_TRUE(u->CheckTransition(Ctx(taker), 0.0f, 97, nullptr));
  EXPECT_EQ(u->m_hostageEndReason, 2u);
  for (std::int32_t a = 0; a < 4; ++a) {
    t.m_data.i = a;
    EXPECT_EQ(u->CheckTransition(Ctx(taker), 0.0f, 98, &t), a == 2) << a;
  }
  EXPECT_EQ(u->m_hostageEndAction, 2u);
  o->m_hostageEndActions[2] = 7;  // none of the four
  for (std::int32_t a = 0; a < 4; ++a) {
    t.m_data.i = a;
    EXPECT_FALSE(u->CheckTransition(Ctx(taker), 0.0f, 98, &t)) << a;
  }
}

TEST_F(TakeHostageWorld, EndingTheMachineLetsBothCharactersGo) {
  U* u = Use();
  ASSERT_NE(u, nullptr);
  taker->m_pGrabInfo.m_pGrabbedSentient = hostage;
  taker->m_pGrabInfo.m_grabType = 1;
  hostage->m_pGrabInfo.m_pGrabbedSentient = taker;
  hostage->m_pGrabInfo.m_grabType = 2;
  u->m_shieldUID = hostage->GetUID();
  ASSERT_TRUE(taker->AddBulletExclude(u->m_shieldUID));
  taker->m_smTree.Clear();
  EXPECT_EQ(taker->m_pGrabInfo.m_grabType, 0);
  EXPECT_EQ(hostage->m_pGrabInfo.m_grabType, 0);
  EXPECT_EQ(hostage->m_pGrabInfo.m_pGrabbedSentient.Get(), nullptr);
  // The exclusion was dropped: four more fit.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(taker->AddBulletExclude(1000u + static_cast<unsigned>(i))) << i;
}

TEST_F(TakeHostageWorld, OptionsGoneInTheStandoffLeaveTheFallbacksAndTheDefaultEnd) {
  W::HostageOptionsDesc d;
  d.holdSeconds = 3.0f;
  d.farDist = 40.0f;
  HostageOptions* o = Options(d);
  o->m_forceStart = true;
  o->m_hostageEndActions[2] = 3;  // the hold's end knocks the hostage down
  U* u = Use(o);
  ASSERT_NE(u, nullptr);
  ASSERT_EQ(States(u, 60, kUseIdle).back(), kUseIdle) << "the standoff started";
  EXPECT_EQ(u->GetHostageHoldTime(), 3000u);
  options.reset();
  EXPECT_EQ(u->GetHostageHoldTime(), 30000u);
  EXPECT_EQ(u->GetHostageFarDistance(), 15.0f);
  // 20 s in, the fallback hold of 30 s still runs, and its end would be
  // the default kill, not the knock-down the options asked for.
  u->m_fHostageStart = TULM::Time::g_simTimeElapsedMSec - 20000;
  constexpr std::uint32_t kTestHoldOver = 95;
  EXPECT_FALSE(u->CheckTransition(Ctx(taker), 0.0f, kTestHoldOver, nullptr));
  EXPECT_EQ(u->GetEndAction(2), 2u);
  // The machine goes on to its end without the options.
  States(u, 40 * 30);
  EXPECT_FALSE(Running(taker));
}

// A shot at the enemy from behind the hostage aims and reloads every time;
// it fires (the gunshot goes out) only with a round in the clip. Once taken,
// the next waits its shot time.
TEST_F(TakeHostageWorld, AShotFromBehindTheHostageFiresOnlyWithARoundInTheClip) {
  TULM::Modules::Gun* pistol = GiveGun();
  taker->m_pActiveItem = pistol;
  taker->SetBehaviorFlag(9, true);  // the gun drawn
  taker->m_EOITarget = enemy;
  taker->m_ammoStore.SetAmmo(pistol->m_ammoType, 20);
  U* u = Use();
  ASSERT_NE(u, nullptr);
  static_cast<TULM::Modules::CombatNPC*>(taker)->GetCombatKnowledge().SetSituationFlag(
      TULM::Modules::SIT_ENEMYSHOOTABLE);
  constexpr std::uint32_t kMsgShoot = 95;
  struct Case {
    const char* name;
    std::uint32_t clip;
    bool fires;
  };
  const Case cases[] = {{"two rounds", 2, true}, {"an empty clip", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pistol->SetAmmoInClip(c.clip);
    TULM::Time::g_simTimeElapsedMSec += 4000;
    const std::uint32_t now = TULM::Time::g_simTimeElapsedMSec;
    u->m_HostageStatus = 0;
    u->HandleStateMessage(Ctx(taker), 0.0f, 0, kMsgShoot, nullptr);
    EXPECT_EQ(pistol->m_lastTimeSoundSent == now, c.fires);
    EXPECT_TRUE(pistol->IsClipFull()) << "reloaded after the shot";
    EXPECT_EQ(u->m_lastShotTime, now) << "the shot is taken either way";
    EXPECT_EQ(taker->m_flags & TULM::Modules::CombatNPC::kFlagAim, 0u) << "the aim is let go after it";
    TULM::Time::g_simTimeElapsedMSec += 1000;
    u->HandleStateMessage(Ctx(taker), 0.0f, 0, kMsgShoot, nullptr);
    EXPECT_EQ(u->m_lastShotTime, now) << "within the shot time: no shot";
  }
}

TEST_F(TakeHostageWorld, AVanishedHostageEndsTheShieldPhase) {
  ASSERT_NE(Use(), nullptr);
  Step(taker);
  npcs.erase(npcs.begin() + 1);
  delete hostage;
  hostage = nullptr;
  for (int i = 0; i < 4 && Running(taker); ++i) Step(taker);
  EXPECT_FALSE(Running(taker));
}

}  // namespace
