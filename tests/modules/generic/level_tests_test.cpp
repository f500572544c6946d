// The level tests and relays on their messages: the crime watch's changes of
// level, whether an entity exists, how a character was last hurt, the player
// input patterns, car occupancy polled and by event, the NPC action relay,
// the guard change and the invulnerability switch.
#include <gtest/gtest.h>

#include "level_script_world.h"
#include "modules/generic/level_tests.h"
#include "modules/generic/npc_relays.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/weapons/damage_data.h"

namespace leveltest {
namespace {

namespace M = TULM::Modules;
namespace WU = TULM::WeaponUtils;
using TULM::Framework::BasePtrMsgData;
using TULM::Vehicles::WhiteboxCar;

class LevelTests : public LevelWorld {
 protected:
  // Ids count up from (0x7B0, 0, 0, 1) in each test, since gtest makes a new fixture per test; the
  // first word keeps them apart from kPlayerId.
  guid128_t Next() { return guid128_t(0x7B0, 0, 0, ++n); }
  static void SendNaming(PXD::CEventId& id, Base* object) {
    // The payload lives on the stack, so a receiver may read it only during the send.
    BasePtrMsgData payload(object);
    PXD::SendMsg(id, &payload);
  }
  std::uint32_t n = 0;
};

TEST_F(LevelTests, TheCrimeWatchFiresOnEachChangeToALevelAtOrAboveItsThreshold) {
  M::NeighborhoodManager hoods(1);
  Listener spawn(Unique("crimeWatch"));
  W::ChunkedPacketWriter w("TestCrimeWatch");
  w.InstanceId(Next());
  w.Section("TestCrimeWatch").Text(0, spawn.name()).Word(1, 2).Float(2, 1.0f).Word(3, 1);
  auto* watch = Place<M::TestCrimeWatch>(w.Finish());
  PXD::CMsg tick(PXD::iMsgRunningTick);
  // `fired` is the running total. 0 to 1 fires, staying at 1 does not, and both 1 to 2 and 2 to 1
  // do, so a fall that ends at 1 or above counts too. Falling to 0 adds nothing, and the return to
  // 1 makes it 4.
  const struct {
    int level;
    int fired;
  } steps[] = {{0, 0}, {1, 1}, {1, 1}, {2, 2}, {1, 3}, {0, 3}, {0, 3}, {1, 4}};
  for (const auto& s : steps) {
    hoods.SetCrimeWatchOppositionLevel(M::NEIGHBORHOOD_MIDTOWN, s.level, true, false);
    watch->HandleEvents(tick);
    EXPECT_EQ(spawn.count, s.fired) << "level " << s.level;
  }
  // A chance of 0 never fires.
  Listener never(Unique("crimeWatchNever"));
  W::ChunkedPacketWriter z("TestCrimeWatch");
  z.InstanceId(Next());
  z.Section("TestCrimeWatch").Text(0, never.name()).Word(1, 3).Float(2, -1.0f).Word(3, 1);
  auto* none = Place<M::TestCrimeWatch>(z.Finish());
  // Four changes of level in a row, each of which would have fired with the chance of 1.0 written
  // for the first watch.
  for (int level : {1, 2, 3, 4}) {
    hoods.SetCrimeWatchOppositionLevel(M::NEIGHBORHOOD_DOWNTOWN, level, true, false);
    none->HandleEvents(tick);
  }
  EXPECT_EQ(never.count, 0);
}

TEST_F(LevelTests, EntityExistsAnswersWithTheInputsPayloadAndAClearIdRemovesTheTest) {
  Player* p = MakePlayerAt(0, 0, 0);
  ASSERT_NE(p, nullptr);
  Listener ask(Unique("ask")), yes(Unique("yes")), no(Unique("no"));
  // Two tests share the same input and answers but ask for different ids: the player's and one no
  // entity has. One message must therefore give exactly one yes and one no.
  for (const guid128_t& query : {kPlayerId, guid128_t(0x7B1, 0, 0, 1)}) {
    W::ChunkedPacketWriter w("TestEntityExists");
    w.InstanceId(Next());
    w.Section("TestEntityExists").Text(0, ask.name()).Guid(1, query).Text(2, yes.name()).Text(3, no.name());
    Place<M::TestEntityExists>(w.Finish());
  }
  SendNaming(ask.id(), p);
  EXPECT_EQ(yes.count, 1);
  EXPECT_EQ(yes.last, p) << "the input's payload goes on";
  EXPECT_EQ(no.count, 1);
  EXPECT_EQ(no.last, p);

  W::ChunkedPacketWriter clear("TestEntityExists");
  clear.InstanceId(Next());
  clear.Section("TestEntityExists").Text(0, ask.name()).Guid(1, guid128_t(0, 0, 0, 0)).Text(2, yes.name());
  SafePtr<Base> gone(Place<M::TestEntityExists>(clear.Finish()));
  Flush();
  EXPECT_EQ(gone.Get(), nullptr);
}

TEST_F(LevelTests, LastDamageTestsHealthAgainstTheThresholdTheDamageKindAndThePlayer) {
  Player* p = MakePlayerAt(0, 0, 0);
  ASSERT_NE(p, nullptr);
  Listener ask(Unique("hurtAsk")), pass(Unique("hurtPass")), askPlayer(Unique("hurtAskPlayer")),
      passPlayer(Unique("hurtPassPlayer"));
  W::ChunkedPacketWriter w("TestLastDamage");
  w.InstanceId(Next());
  // The packet gives the threshold in percent: 50 is kept as 0.5 and compared with health as a
  // share of m_initialHealth.
  w.Section("TestLastDamage").Text(0, ask.name()).Text(1, pass.name()).Float(2, 50.0f).Word(3, 1);
  w.Word(4, WU::DamageData::kMaskGun);
  auto* test = Place<M::TestLastDamage>(w.Finish());
  EXPECT_FLOAT_EQ(test->m_HealthThreshold, 0.5f);
  W::ChunkedPacketWriter wp("TestLastDamage");
  wp.InstanceId(Next());
  wp.Section("TestLastDamage").Text(0, askPlayer.name()).Text(1, passPlayer.name()).Float(2, 100.0f).Word(3, 1);
  wp.Word(4, WU::DamageData::kMaskGun | WU::DamageData::kMaskHandToHand).Word(5, M::LAST_DAMAGE_CONSTRAINT_PLAYER);
  Place<M::TestLastDamage>(wp.Finish());

  M::NPC* npc = MakeNPC(Next());
  npc->m_initialHealth = 100.0f;
  // With 100 initial health, 40 is 0.4 and below 0.5, while 50 is exactly 0.5 and fails, so the
  // comparison is strict. The third row has low enough health but a damage kind outside the gun
  // mask.
  const struct {
    float health;
    WU::DamageType type;
    bool passes;
  } cases[] = {
      {40.0f, WU::DAMAGE_TYPE_GUN, true},
      {50.0f, WU::DAMAGE_TYPE_GUN, false},
      {40.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, false},
  };
  for (const auto& c : cases) {
    npc->m_health = c.health;
    npc->m_lastDamageRecord.m_type = c.type;
    const int before = pass.count;
    SendNaming(ask.id(), npc);
    EXPECT_EQ(pass.count - before, c.passes ? 1 : 0) << c.health << " " << c.type;
  }
  EXPECT_EQ(pass.last, npc);
  SendNaming(ask.id(), nullptr);
  EXPECT_EQ(pass.count, 1) << "no character, no answer";

  // Health of 30 is 0.3 against this test's threshold of 1.0, and hand-to-hand is in its mask, so
  // only the inflictor decides. The same message fails without one and passes once the player is
  // set.
  npc->m_health = 30.0f;
  npc->m_lastDamageRecord.m_type = WU::DAMAGE_TYPE_HAND_TO_HAND;
  SendNaming(askPlayer.id(), npc);
  EXPECT_EQ(passPlayer.count, 0) << "nobody hurt it";
  npc->m_lastDamageRecord.m_inflictor = SafePtr<TULM::Framework::Entity>(p);
  SendNaming(askPlayer.id(), npc);
  EXPECT_EQ(passPlayer.count, 1);
}

TEST_F(LevelTests, PlayerInputMapsPatternBitsToButtonsAndTestsStatesWithNegation) {
  EXPECT_EQ(M::TestPlayerInput::ButtonMask(M::INPUT_START | M::INPUT_LEFT_DPAD_UP), 0x1000 | 0x1);
  EXPECT_EQ(M::TestPlayerInput::ButtonMask(0xFFFF), 0xFFFF) << "every button has a bit";
  EXPECT_EQ(M::TestPlayerInput::ButtonMask(M::INPUT_SPECIAL_HAS_GUN), 0);

  Player* p = MakePlayerAt(0, 0, 0);
  ASSERT_NE(p, nullptr);
  // The player has no gun, so the plain state fails and the negate bit turns the same answer into
  // a pass.
  EXPECT_TRUE(M::TestPlayerInputSpecial(M::INPUT_SPECIAL_HAS_GUN | M::INPUT_SPECIAL_NEGATE, *p));
  EXPECT_FALSE(M::TestPlayerInputSpecial(M::INPUT_SPECIAL_HAS_GUN, *p));
  EXPECT_FALSE(M::TestPlayerInputSpecial(M::INPUT_SPECIAL_IS_IN_WALL_COVER, *p));
  p->SetBehaviorFlag(M::TestPlayerInput::kBehaviorInWallCover, true);
  // Still no gun, yet the pair passes: one matching state out of those set is enough.
  EXPECT_TRUE(M::TestPlayerInputSpecial(M::INPUT_SPECIAL_IS_IN_WALL_COVER | M::INPUT_SPECIAL_HAS_GUN, *p));

  Listener ask(Unique("input")), pass(Unique("inputPass"));
  W::ChunkedPacketWriter w("TestPlayerInput");
  w.InstanceId(Next());
  w.Section("TestPlayerInput").Text(0, ask.name()).Text(1, pass.name());
  w.Word(2, M::INPUT_SPECIAL_HAS_GUN | M::INPUT_SPECIAL_NEGATE).Float(3, 1.0f);
  auto* test = Place<M::TestPlayerInput>(w.Finish());
  // The 1.0 in the packet is a wait in seconds, while the clock runs in milliseconds. Tested at
  // 10000, the message at 10500 falls within the wait and the one at 11100 is past it.
  TULM::Time::g_simTimeElapsedMSec = 10000;
  SendNaming(ask.id(), p);
  EXPECT_EQ(pass.count, 1);
  EXPECT_EQ(pass.last, p);
  EXPECT_EQ(test->m_lastTimeTested, 10000u);
  TULM::Time::g_simTimeElapsedMSec += 500;
  SendNaming(ask.id(), p);
  EXPECT_EQ(pass.count, 1) << "within the wait";
  TULM::Time::g_simTimeElapsedMSec += 600;
  M::NPC* npc = MakeNPC(Next());
  // Sent when the wait is over, so the NPC alone is the reason for no answer. The player's message
  // at the same time still passes, so this one did not restart the wait.
  SendNaming(ask.id(), npc);
  EXPECT_EQ(pass.count, 1) << "only the player is tested";
  SendNaming(ask.id(), p);
  EXPECT_EQ(pass.count, 2);
}

TEST_F(LevelTests, VehicleOccupancyAnswersOnceByPollAndCountsEventsForAnyCarWhenNoneIsNamed) {
  WhiteboxCar::RegisterWhiteboxCarBehaviorMessages();
  M::NPC* npc = MakeNPC(Next());
  // MakeNPC builds the character without the manager, so this record is what ties its id to the
  // object for tests that hold only an id. Keep gives the packet an address that lasts for the
  // test.
  sim->AddStreamedEntityRecord(&Keep(W::ChunkedPacketWriter("NPC").InstanceId(npc->GetInstanceId()).Finish()), npc);
  WhiteboxCar* car = MakeCar(Next());
  npc->SetVehicle(car);
  npc->SetBehaviorFlag(M::Sentient::kBehaviorInVehicle, true);
  Listener ask(Unique("occupancy")), yes(Unique("inside")), no(Unique("outside"));
  // Writes no event mask, which makes the test answer its input message by polling. The result is
  // a weak pointer because a test without kFlagKeepTesting deletes itself after its answer.
  auto polled = [&](const guid128_t& vehicle, std::uint32_t flags) {
    W::ChunkedPacketWriter w("TestVehicleOccupancy");
    w.InstanceId(Next());
    w.Section("TestVehicleOccupancy").Text(0, ask.name()).Text(1, yes.name()).Text(2, no.name());
    w.Guid(4, npc->GetInstanceId()).Guid(5, vehicle).Word(6, flags);
    return SafePtr<Base>(Place<M::TestVehicleOccupancy>(w.Finish()));
  };
  SafePtr<Base> once = polled(car->GetInstanceId(), 0);
  SafePtr<Base> clearCar = polled(guid128_t(0, 0, 0, 0), M::TestVehicleOccupancy::kFlagKeepTesting);
  // One message reaches both tests: the one naming the car answers yes, the one with the clear id
  // answers no.
  PXD::SendMsg(ask.id());
  EXPECT_EQ(yes.count, 1);
  EXPECT_EQ(yes.last, npc);
  EXPECT_EQ(no.count, 1) << "polled, a clear car id never matches";
  Flush();
  EXPECT_EQ(once.Get(), nullptr) << "answered and gone";
  EXPECT_NE(clearCar.Get(), nullptr) << "kept testing";

  // By event: any car the character enters.
  Listener entered(Unique("entered"));
  W::ChunkedPacketWriter w("TestVehicleOccupancy");
  w.InstanceId(Next());
  w.Section("TestVehicleOccupancy").Text(1, entered.name()).Word(3, M::TestVehicleOccupancy::kEventEnter);
  // No car id is written. In this mode that matches any car, unlike the polled case, where a clear
  // id matches none.
  w.Guid(4, npc->GetInstanceId());
  SafePtr<Base> byEvent(Place<M::TestVehicleOccupancy>(w.Finish()));
  M::NPC* other = MakeNPC(Next());
  // Both payloads name the same car and differ in the character alone.
  TULM::Vehicles::VehicleOccupancyEventData wrong(other, car), right(npc, car);
  PXD::SendMsg(TULM::Vehicles::WhiteboxCarMessages::iMsgEnterVehicleEvent, &wrong);
  EXPECT_EQ(entered.count, 0);
  PXD::SendMsg(TULM::Vehicles::WhiteboxCarMessages::iMsgEnterVehicleEvent, &right);
  EXPECT_EQ(entered.count, 1);
  EXPECT_EQ(entered.last, npc);
  Flush();
  EXPECT_EQ(byEvent.Get(), nullptr);

  // A mask that links nothing removes the test.
  W::ChunkedPacketWriter none("TestVehicleOccupancy");
  none.InstanceId(Next());
  none.Section("TestVehicleOccupancy").Word(3, 0);
  SafePtr<Base> useless(Place<M::TestVehicleOccupancy>(none.Finish()));
  Flush();
  EXPECT_EQ(useless.Get(), nullptr);
  // Parts the character from the car before teardown deletes them one after the other.
  npc->SetVehicle(nullptr);
  WhiteboxCar::UnRegisterWhiteboxCarBehaviorMessages();
}

TEST_F(LevelTests, ACombatRelayWithNobodyToReceiveItGoesAndTheOthersBuildTheirRequest) {
  Listener in(Unique("relayIn"));
  W::ChunkedPacketWriter fight("NPCActionMessageRelay");
  fight.InstanceId(Next());
  fight.Section("NPCActionMessageRelay").Text(0, in.name()).Word(1, M::eNPCActionMessages_START_COMBAT);
  // Neither relay is given a receiver. START_COMBAT makes that a reason to go, while the FOLLOW
  // relay below survives the same Flush.
  SafePtr<Base> gone(Place<M::NPCActionMessageRelay>(fight.Finish()));
  W::ChunkedPacketWriter flee("NPCActionMessageRelay");
  flee.InstanceId(Next());
  flee.Section("NPCActionMessageRelay").Text(0, in.name()).Word(1, M::eNPCActionMessages_FOLLOW).Float(2, 4.5f);
  auto* relay = Place<M::NPCActionMessageRelay>(flee.Finish());
  SafePtr<Base> kept(relay);
  Flush();
  EXPECT_EQ(gone.Get(), nullptr);
  ASSERT_NE(kept.Get(), nullptr);
  void* self = nullptr;
  EXPECT_TRUE(relay->QueryInterface(TULM::Framework::Modules::MessageRelayBase::kClassId, self));
  // The caller owns the built message; `request` only borrows it. The packet's 4.5 arrives as the
  // timer, and since no target was written the target stays null.
  std::unique_ptr<TULM::Framework::IMsgData> data(relay->BuildDataMessage());
  auto* request = static_cast<M::NPCActionRequestData*>(data.get());
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->m_eAction, M::eNPCActionMessages_FOLLOW);
  EXPECT_FLOAT_EQ(request->m_fTimer, 4.5f);
  EXPECT_EQ(request->m_spTarget.Get(), nullptr);
}

TEST_F(LevelTests, TheGuardChangeKeepsTheRangeForMinusOneAndTheSwitchTogglesInvulnerability) {
  auto* npc = MakeNPC<M::CombatNPC>(Next());
  sim->AddStreamedEntityRecord(&Keep(W::ChunkedPacketWriter("NPC").InstanceId(npc->GetInstanceId()).Finish()), npc);
  auto* knowledge = static_cast<M::CombatKnowledge*>(npc->m_pKnowledge);
  Listener go(Unique("guard")), soft(Unique("guardSoft"));
  W::ChunkedPacketWriter w("NPCChangeGuardObject");
  w.InstanceId(Next());
  w.Section("CSystemCommands").Floats(1, At(7, 0, 9));
  // The tether word reads the other way round: 0 gives a hard tether here, 5 a soft one in the
  // next packet. A radius of -1 leaves the guard range as it is, while 3.0 is stored squared, as
  // 9.0.
  w.Section("NPCChangeGuardObject").Text(0, go.name()).Word(1, 0).Guid(2, npc->GetInstanceId()).Float(4, -1.0f);
  auto* keep = Place<M::NPCChangeGuardObject>(w.Finish());
  EXPECT_TRUE(keep->m_bHardTether);
  EXPECT_FLOAT_EQ(keep->m_pos.x, 7.0f);
  W::ChunkedPacketWriter s("NPCChangeGuardObject");
  s.InstanceId(Next());
  s.Section("NPCChangeGuardObject").Text(0, soft.name()).Word(1, 5).Guid(2, npc->GetInstanceId()).Float(4, 3.0f);
  auto* softer = Place<M::NPCChangeGuardObject>(s.Finish());
  EXPECT_FALSE(softer->m_bHardTether);
  EXPECT_FLOAT_EQ(softer->m_fRadiusSqred, 9.0f);
  if (knowledge != nullptr) {
    M::CombatControl& control = knowledge->GetCombatControl();
    // 64 is a known range to start from. The first message must leave it while moving the guard
    // point to the packet's position (7, 0, 9); the second replaces it with 9.
    control.SetGuardRangeSquared(64.0f);
    PXD::SendMsg(go.id());
    EXPECT_FLOAT_EQ(control.GetGuardRangeSquared(), 64.0f);
    EXPECT_TRUE(control.TestFlag(M::CombatControl::kTetheredGuard));
    EXPECT_FLOAT_EQ(control.m_guardOffset.z, 9.0f);
    EXPECT_FLOAT_EQ(npc->m_tetherPoint.x, 7.0f);
    PXD::SendMsg(soft.id());
    EXPECT_FLOAT_EQ(control.GetGuardRangeSquared(), 9.0f);
  }

  Listener on(Unique("invulnerable")), off(Unique("vulnerable"));
  WhiteboxCar* car = MakeCar(Next());
  sim->AddStreamedEntityRecord(&Keep(W::ChunkedPacketWriter("WhiteboxCar").InstanceId(car->GetInstanceId()).Finish()), car);
  // Two switches listen to the same pair of messages, one per kind of target, so each message must
  // reach both the NPC's and the car's own flag word.
  for (const guid128_t& target : {npc->GetInstanceId(), car->GetInstanceId()}) {
    W::ChunkedPacketWriter iw("SetInvulnerability");
    iw.InstanceId(Next());
    iw.Section("SetInvulnerability").Guid(0, target).Text(1, on.name()).Text(2, off.name());
    Place<M::SetInvulnerability>(iw.Finish());
  }
  PXD::SendMsg(on.id());
  EXPECT_NE(npc->m_GameplayFlags & M::SENTIENT_FLAG_ISINVULNERABLE, 0u);
  EXPECT_NE(car->m_GameplayFlags & TULM::Vehicles::VEHICLE_FLAG_ISINVULNERABLE, 0u);
  PXD::SendMsg(off.id());
  EXPECT_EQ(npc->m_GameplayFlags & M::SENTIENT_FLAG_ISINVULNERABLE, 0u);
  EXPECT_EQ(car->m_GameplayFlags & TULM::Vehicles::VEHICLE_FLAG_ISINVULNERABLE, 0u);
}

}  // namespace
}  // namespace leveltest
