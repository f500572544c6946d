// Hurt volumes, distance watchers, the pressure relay, volumes that accept
// what an entity list holds, and degenerate volume sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../generic/level_script_world.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/traffic/entity_list.h"
#include "modules/triggers/trigger_distance.h"
#include "modules/triggers/trigger_f2f_pressure.h"
#include "modules/triggers/trigger_filter.h"
#include "modules/triggers/trigger_hurt.h"
#include "modules/generic/level_tests.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/weapons/damage_data.h"

namespace leveltest {
namespace {

namespace M = TULM::Modules;
namespace WU = TULM::WeaponUtils;
using TULM::Framework::Entity;
using F = M::TriggerFilter;

// A hurtable thing that keeps the damage it was sent.
class Target : public Entity {
 public:
  explicit Target(const PXD::CAttributePacket& packet) : Entity(packet, 0x4000) {}
  bool IsDamageable() const override { return true; }
  // Health is a plain member, so a test can make the target dead by setting it to 0.
  float GetHealth() const override { return health; }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(WU::iMsgDamage)) {
      ++hits;
      // The record is copied, so a test can read it after the sender's own is gone.
      damage = *static_cast<WU::DamageData*>(msg.pData);
    }
    Entity::HandleEvents(msg);
  }
  float health = 100.0f;
  int hits = 0;
  WU::DamageData damage;
};

// Volumes and watchers are placed from packets and then driven directly through Touch or
// HandleEvents, so a case needs no physics step and reaches only the object it means to.
class LevelTriggers : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    if (HasFatalFailure()) return;
    if (WU::iMsgDamage.IsNull()) {
      PXD::CEventHandler::RegisterMsg(WU::iMsgDamage, "iMsgDamage");
      // Remembered so that TearDown unregisters the id only if this fixture registered it.
      registeredDamage = true;
    }
  }
  void TearDown() override {
    // The base world goes down first, while the damage message is still registered.
    LevelWorld::TearDown();
    if (registeredDamage) PXD::CEventHandler::UnRegisterMsg(WU::iMsgDamage);
  }
  // The parameter n hides the fixture's counter, so the caller picks the id. The packet names a
  // plain Entity, but the object is made here as a Target, so its attributes are handed over by
  // hand too.
  Target* MakeTarget(std::uint32_t n) {
    W::ChunkedPacketWriter w("Entity");
    w.InstanceId(guid128_t(0x7A2, 0, 0, n));
    w.Section("CSystemCommands").Floats(1, At(1, 0, 1));
    const PXD::CAttributePacket& packet = Keep(w.Finish());
    auto* t = new Target(packet);
    owned.emplace_back(t);
    t->HandleAttributes(packet);
    return t;
  }
  // A volume scaled by 4 on each axis at (3, 0, 5), dealing 25 points of heavy fire damage.
  // Without a target name the attribute is left out altogether.
  M::TriggerHurt* Hurt(std::uint32_t filter, std::uint32_t hurtFlags, const char* target = nullptr) {
    W::ChunkedPacketWriter w("TriggerHurt");
    w.InstanceId(guid128_t(0x7A3, 0, 0, ++n));
    w.Section("CSystemCommands").Floats(1, {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 3, 0, 5, 1});
    w.Section("TriggerBase").Word(8, 1);
    if (target != nullptr) w.Text(4, target);
    w.Section("TriggerFilter").Word(0, filter);
    w.Section("TriggerHurt").Float(0, 25.0f).Word(1, WU::DAMAGE_TYPE_FIRE).Word(2, WU::DAMAGE_LEVEL_HEAVY).Word(3, hurtFlags);
    return Place<M::TriggerHurt>(w.Finish());
  }
  // The contact lies at the centre of the volumes used here; every other field is zero.
  static hkRootCdPoint Contact() {
    hkRootCdPoint point{};
    point.m_contact.m_position = hkVector4(3, 0, 5);
    return point;
  }
  bool registeredDamage = false;
  std::uint32_t n = 0;
};

TEST_F(LevelTriggers, AHurtVolumeSendsItsDamageRecordEvenToTheDead) {
  Listener fired(Unique("hurt"));
  M::TriggerHurt* hurt = Hurt(M::TriggerFilter::kFilterAnything, M::TriggerHurt::kHurtFlagNonLethal, fired.name());
  void* self = nullptr;
  EXPECT_TRUE(hurt->QueryInterface(0xF26BB307, self));
  EXPECT_EQ(self, hurt);
  // The packet from Hurt writes no trigger flags, so this one comes from the class itself.
  EXPECT_NE(hurt->m_TriggerFlags & M::TriggerFilter::kTriggerFlagDeadToo, 0) << "hurt volumes take the dead";
  Target* t = MakeTarget(1);
  // Dead before the touch, so the hit below shows that the flag is followed.
  t->health = 0.0f;
  const std::uint32_t clock = TULM::Time::g_simTimeElapsedMSec;
  // A value the clock would not have by chance. The clock is global, so it is put back right after
  // the touch.
  TULM::Time::g_simTimeElapsedMSec = 12345;
  hurt->Touch(t, 1, Contact());
  TULM::Time::g_simTimeElapsedMSec = clock;
  ASSERT_EQ(t->hits, 1);
  EXPECT_EQ(t->damage.m_time, 12345u) << "the record carries the time the blow landed, as every hurt's does";
  EXPECT_FLOAT_EQ(t->damage.m_amount, 25.0f);
  EXPECT_EQ(t->damage.m_type, WU::DAMAGE_TYPE_FIRE);
  EXPECT_EQ(t->damage.m_level, WU::DAMAGE_LEVEL_HEAVY);
  EXPECT_EQ(t->damage.m_inflictor.Get(), hurt);
  // Volume and contact share the point (3, 0, 5), so these values fit either of them.
  EXPECT_FLOAT_EQ(t->damage.m_origin.x, 3.0f);
  EXPECT_FLOAT_EQ(t->damage.m_inflictorLocation.z, 5.0f);
  // Only the flag asked for is carried into the record; the pain flag stays clear.
  EXPECT_NE(t->damage.m_damageFlags.mFlags & WU::DamageData::kFlagNonLethal, 0u);
  EXPECT_EQ(t->damage.m_damageFlags.mFlags & WU::DamageData::kFlagNoPainReaction, 0u);
  EXPECT_EQ(fired.count, 1) << "the base still sends its target";
  EXPECT_EQ(fired.last, t);
  // With the base's wait of 0 it hurts on every touch report.
  hurt->Touch(t, 1, Contact());
  EXPECT_EQ(t->hits, 2);
}

TEST_F(LevelTriggers, TheRemoveFlagDeletesTheToucherButOnlyHurtsTheLocalPlayer) {
  M::TriggerHurt* remover = Hurt(M::TriggerFilter::kFilterAnything, M::TriggerHurt::kHurtFlagRemove);
  Target* t = MakeTarget(2);
  // Turns null when the object is deleted, so the test can ask about it without touching freed
  // memory.
  SafePtr<Base> watch(t);
  remover->Touch(t, 1, Contact());
  // The target is still there to be read: the removal only takes effect with the Flush below.
  EXPECT_EQ(t->hits, 0) << "a removed toucher gets no damage";
  Flush();
  EXPECT_EQ(watch.Get(), nullptr);

  Player* p = MakePlayerAt(3, 0, 5);
  ASSERT_NE(p, nullptr);
  const float before = p->GetHealth();
  // The default filter lets the player through, so it is the removal that spares him, not the
  // filter.
  M::TriggerHurt* playerRemover = Hurt(M::TriggerFilter::kDefaultFilterFlags, M::TriggerHurt::kHurtFlagRemove);
  SafePtr<Base> player(p);
  playerRemover->Touch(p, 1, Contact());
  Flush();
  ASSERT_EQ(player.Get(), p) << "the local player is never removed";
  EXPECT_LE(p->GetHealth(), before);
}

TEST_F(LevelTriggers, ADistanceWatcherFiresOncePerWaitWhileTheTargetsAreClose) {
  Player* p = MakePlayerAt(0, 0, 0);
  ASSERT_NE(p, nullptr);
  // 3 m from the player, inside the 5 m radius.
  M::NPC* npc = MakeNPC(guid128_t(0x7A4, 0, 0, 1), 3.0f, 0.0f);
  Listener met(Unique("met")), on(Unique("on"));
  // Attributes 0 and 1 are the two targets, 2 the message that activates, 4 the output, 5 the
  // radius, 7 the count, 8 the options and 9 the wait in seconds.
  auto watcher = [&](std::uint32_t options, std::int32_t count, float radius) {
    W::ChunkedPacketWriter w("TriggerDistance");
    w.InstanceId(guid128_t(0x7A5, 0, 0, ++n));
    w.Section("TriggerDistance").Guid(0, kPlayerId).Guid(1, npc->GetInstanceId()).Text(2, on.name());
    w.Text(4, met.name()).Float(5, radius).Word(7, static_cast<std::uint32_t>(count)).Word(8, options).Float(9, 0.2f);
    return Place<M::TriggerDistance>(w.Finish());
  };
  PXD::CMsg tick(PXD::iMsgRunningTick);
  TULM::Time::g_simTimeElapsedMSec = 1000;
  // Count 0 sets no limit, so only the wait holds this one back.
  M::TriggerDistance* many = watcher(M::TriggerDistance::kOptionActive | M::TriggerDistance::kOptionCloser, 0, 5.0f);
  // The radius is kept squared, so distances can be compared without a root: here 9 against 25.
  EXPECT_FLOAT_EQ(many->m_radiusSq, 25.0f);
  // 100 ms ticks for a second: a firing at once, then every 0.2 s.
  for (int i = 0; i < 10; ++i) {
    // The tick goes straight to this watcher, and the clock moves only by the line below.
    many->HandleEvents(tick);
    TULM::Time::g_simTimeElapsedMSec += 100;
  }
  // Ticks come at 1000, 1100 and on to 1900 ms; it fires at 1000, 1200, 1400, 1600 and 1800.
  EXPECT_EQ(met.count, 5);
  EXPECT_EQ(met.last, nullptr) << "no payload";

  met.count = 0;
  // The first watcher still exists with the same output, but it gets no more ticks, so every
  // firing counted from here is this one's.
  M::TriggerDistance* once = watcher(M::TriggerDistance::kOptionActive | M::TriggerDistance::kOptionCloser, 1, 5.0f);
  SafePtr<Base> onceAlive(once);
  for (int i = 0; i < 3; ++i) {
    once->HandleEvents(tick);
    // 300 ms is more than the 0.2 s wait, so only the count can stop a second firing.
    TULM::Time::g_simTimeElapsedMSec += 300;
  }
  EXPECT_EQ(met.count, 1);
  // The spent watcher took two more ticks above and is deleted only here.
  Flush();
  EXPECT_EQ(onceAlive.Get(), nullptr) << "count 1 runs out";
  (void)many;
}

TEST_F(LevelTriggers, ADistanceWatcherWaitsForActivationAndANaNRadiusNeverFires) {
  Player* p = MakePlayerAt(0, 0, 0);
  ASSERT_NE(p, nullptr);
  M::NPC* npc = MakeNPC(guid128_t(0x7A4, 0, 0, 2), 30.0f, 0.0f);
  Listener met(Unique("far")), on(Unique("farOn"));
  // As in the test before, but with no wait attribute.
  auto watcher = [&](std::uint32_t options, float radius) {
    W::ChunkedPacketWriter w("TriggerDistance");
    w.InstanceId(guid128_t(0x7A5, 0, 0, ++n));
    w.Section("TriggerDistance").Guid(0, kPlayerId).Guid(1, npc->GetInstanceId()).Text(2, on.name());
    w.Text(4, met.name()).Float(5, radius).Word(7, 0).Word(8, options);
    return Place<M::TriggerDistance>(w.Finish());
  };
  PXD::CMsg tick(PXD::iMsgRunningTick);
  TULM::Time::g_simTimeElapsedMSec = 5000;
  // Options 0 means neither active nor closer: once switched on, it fires when the targets are
  // farther apart than the radius.
  M::TriggerDistance* farApart = watcher(0, 10.0f);
  farApart->HandleEvents(tick);
  EXPECT_EQ(met.count, 0) << "inactive until told";
  // Sent by name, as a level script would; the watcher listens for it without a tick.
  PXD::SendMsg(on.id());
  farApart->HandleEvents(tick);
  // 30 m squared is 900, over the 100 of the radius.
  EXPECT_EQ(met.count, 1) << "30 m apart is beyond 10 m";

  met.count = 0;
  // Any comparison with NaN is false, so both the farther and the closer kind have to stay quiet.
  // Both are active from the start, so nothing else holds them back.
  M::TriggerDistance* nan = watcher(M::TriggerDistance::kOptionActive, std::numeric_limits<float>::quiet_NaN());
  TULM::Time::g_simTimeElapsedMSec += 1000;
  nan->HandleEvents(tick);
  M::TriggerDistance* nanClose = watcher(M::TriggerDistance::kOptionActive | M::TriggerDistance::kOptionCloser,
                                         std::numeric_limits<float>::quiet_NaN());
  nanClose->HandleEvents(tick);
  EXPECT_EQ(met.count, 0) << "a NaN radius never fires, closer or farther";
  // Targets that are not loaded leave it silent.
  TULM::Time::g_simTimeElapsedMSec += 1000;
  // The fixture's SafePtr to the NPC turns null, so it is not deleted again at teardown. The
  // watcher fired earlier with the same settings, which leaves the lost target as the only reason
  // for silence.
  delete npc;
  met.count = 0;
  farApart->HandleEvents(tick);
  EXPECT_EQ(met.count, 0);
}

// A relay, test or spawner whose output names its own input would send it
// inside its own dispatch without end: the output goes once, from outside.
TEST_F(LevelTriggers, AnOutputNamedAsItsSendersOwnInputIsNotSentAgainInsideIt) {
  Player* p = MakePlayerAt(3, 0, 5);
  ASSERT_NE(p, nullptr);
  Listener loop(Unique("loop"));
  W::ChunkedPacketWriter relay("TriggerF2FPressure");
  relay.InstanceId(guid128_t(0x7AC, 0, 0, 1));
  // Input and output are the same message, so sending the output at once would start the relay
  // again.
  relay.Section("TriggerF2FPressure").Text(0, loop.name()).Text(1, loop.name()).Float(2, 0.5f);
  Place<M::TriggerF2FPressure>(relay.Finish());
  W::ChunkedPacketWriter test("TestEntityExists");
  test.InstanceId(guid128_t(0x7AC, 0, 0, 2));
  // The player exists, so the test would pass and send its output, which is again the message it
  // is handling.
  test.Section("TestEntityExists").Text(0, loop.name()).Guid(1, kPlayerId).Text(2, loop.name());
  Place<M::TestEntityExists>(test.Finish());
  TULM::Framework::BasePtrMsgData payload(p);
  PXD::SendMsg(loop.id(), &payload);
  // Both objects hear the message and both would answer it, so a single repeat from either would
  // make this 2 or more.
  EXPECT_EQ(loop.count, 1) << "only the first send";
}

TEST_F(LevelTriggers, ThePressureRelayCarriesItsAmountInATypedRecord) {
  Listener change(Unique("pressure")), out(Unique("pressureOut"));
  // The payload here is an amount record, not an object pointer, so the listener must not read it
  // as one.
  out.namesObjects = false;
  float amount = 0.0f;
  // The amount is read while the message is being handled, as the record need not outlive the
  // send.
  out.inspect = [&](void* data) { amount = static_cast<M::PressureAmountMsgData*>(data)->m_amount; };
  W::ChunkedPacketWriter w("TriggerF2FPressure");
  w.InstanceId(guid128_t(0x7A6, 0, 0, 1));
  w.Section("TriggerF2FPressure").Text(0, change.name()).Text(1, out.name()).Float(2, 0.75f);
  Place<M::TriggerF2FPressure>(w.Finish());
  PXD::SendMsg(change.id());
  ASSERT_EQ(out.count, 1);
  ASSERT_NE(out.data, nullptr);
  EXPECT_FLOAT_EQ(amount, 0.75f);

  W::ChunkedPacketWriter silent("TriggerF2FPressure");
  silent.InstanceId(guid128_t(0x7A6, 0, 0, 2));
  // Attribute 1, the output name, is left out on purpose.
  silent.Section("TriggerF2FPressure").Text(0, change.name()).Float(2, 1.0f);
  Place<M::TriggerF2FPressure>(silent.Finish());
  PXD::SendMsg(change.id());
  // Both relays hear this send; only the first has an output, so the count goes from 1 to 2.
  EXPECT_EQ(out.count, 2) << "a relay without an output adds nothing";
}

TEST_F(LevelTriggers, AnEntityListIdLetsThroughWhatTheListHoldsAndAnythingElseIdRejects) {
  Player* p = MakePlayerAt(3, 0, 5);
  ASSERT_NE(p, nullptr);
  // A list holding the player's id, and one id that names nothing.
  W::ChunkedPacketWriter lw("EntityList");
  const guid128_t listId(0x7A7, 0, 0, 1);
  lw.InstanceId(listId);
  const PXD::CAttributePacket& lp = Keep(lw.Finish());
  auto* list = new M::EntityList(lp);
  owned.emplace_back(list);
  list->HandleAttributes(lp);
  // Room for entries has to exist before AddEntry is used below.
  ASSERT_TRUE(list->SetSize(4));
  // Puts the list on record with the simulation under its id, which is how the filter can find it
  // from the id in a packet.
  sim->AddStreamedEntityRecord(&lp, list);
  struct Case {
    guid128_t entity;
    bool listed;
    bool fires;
  } cases[] = {
      {listId, true, true},
      {listId, false, false},
      {kPlayerId, false, true},
      {guid128_t(0x7A7, 0, 0, 99), false, false},
  };
  for (const Case& c : cases) {
    // One list serves every case, so it is emptied before each.
    list->m_Num = 0;
    if (c.listed) list->AddEntry(&kPlayerId);
    Listener fired(Unique("listed"));
    W::ChunkedPacketWriter w("TriggerBox");
    w.InstanceId(guid128_t(0x7A8, 0, 0, ++n));
    w.Section("CSystemCommands").Floats(1, {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 3, 0, 5, 1});
    w.Section("TriggerBase").Word(8, 1).Text(4, fired.name());
    w.Section("TriggerFilter").Guid(1, c.entity);
    M::TriggerBox* box = Place<M::TriggerBox>(w.Finish());
    // Boxes from earlier cases are still in the world, but the touch is given to this one alone.
    box->Touch(p, 1, Contact());
    EXPECT_EQ(fired.count, c.fires ? 1 : 0) << c.listed << " " << c.entity.m_data[3];
  }
}

// A car touching a volume counts by its driver: the default filter takes the
// player driving it (never the car), 0x20 any car unless its driver is dead,
// 0x40 only beside another car bit, and never for the player's car; trigger
// flag 0x0001 lets the dead count.
TEST_F(LevelTriggers, ACarSetsAVolumeOffByItsDriverAndTheFilterBits) {
  Player* p = MakePlayerAt(3, 0, 5);
  ASSERT_NE(p, nullptr);
  M::NPC* npc = MakeNPC(guid128_t(0x7A9, 0, 0, 1));
  M::NPC* deadNpc = MakeNPC(guid128_t(0x7A9, 0, 0, 2));
  // Health decides who counts as dead here, so both are set rather than left to the NPC's
  // defaults.
  npc->SetHealth(100.0f);
  deadNpc->SetHealth(0.0f);
  enum Driver { kNobody, kThePlayer, kAnNPC, kADeadNPC };
  enum Fires { kNothing, kPlayerFires, kNPCFires, kCarFires };
  struct Case {
    std::uint32_t filter;
    std::uint32_t triggerFlags;
    Driver driver;
    Fires fires;
  };
  // Read each row as filter, trigger flags, driver and who is reported. The any-car bit reports
  // the car itself, the driver bits report the person. A dead driver blocks the any-car bit until
  // the dead are let in by the trigger flag.
  const Case cases[] = {
      {F::kDefaultFilterFlags, 0, kThePlayer, kPlayerFires},
      {F::kDefaultFilterFlags, 0, kAnNPC, kNothing},
      {F::kDefaultFilterFlags, 0, kNobody, kNothing},
      {F::kFilterNPCDriving, 0, kAnNPC, kNPCFires},
      {F::kFilterAnyVehicle, 0, kNobody, kCarFires},
      {F::kFilterAnyVehicle, 0, kThePlayer, kCarFires},
      {F::kFilterAnyVehicle, 0, kADeadNPC, kNothing},
      {F::kFilterAnyVehicle, F::kTriggerFlagDeadToo, kADeadNPC, kCarFires},
      {F::kFilterVehicleNotPlayers, 0, kNobody, kNothing},
      {F::kFilterVehicleNotPlayers | F::kFilterAnyVehicle, 0, kAnNPC, kCarFires},
      {F::kFilterVehicleNotPlayers | F::kFilterPlayerWithVehicle, 0, kAnNPC, kCarFires},
      {F::kFilterVehicleNotPlayers | F::kFilterNPCDriving, 0, kThePlayer, kNothing},
  };
  std::uint32_t i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    TULM::Vehicles::WhiteboxCar* car = MakeCar(guid128_t(0x7AA, 0, 0, ++i), 3, 5);
    // Indexed by Driver, so the order must follow that enum.
    Entity* drivers[] = {nullptr, p, npc, deadNpc};
    car->AssignDriver(drivers[c.driver]);
    Listener fired(Unique("car"));
    W::ChunkedPacketWriter w("TriggerBox");
    w.InstanceId(guid128_t(0x7AB, 0, 0, i));
    w.Section("CSystemCommands").Floats(1, {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 3, 0, 5, 1});
    w.Section("TriggerBase").Word(8, 1).Text(4, fired.name());
    w.Section("TriggerFilter").Word(0, c.filter).Word(2, c.triggerFlags);
    M::TriggerBox* box = Place<M::TriggerBox>(w.Finish());
    // The touch is accepted whether or not the volume fires; only the listener tells the two
    // apart.
    EXPECT_TRUE(box->Touch(car, 1, Contact()));
    // Indexed by Fires in the same way; nothing stands for the dead NPC, since no row expects him
    // to be reported.
    const Base* expected[] = {nullptr, p, npc, car};
    EXPECT_EQ(fired.count, c.fires == kNothing ? 0 : 1);
    EXPECT_EQ(fired.last, expected[c.fires]);
    // The same people drive in later cases, so each leaves his car before the next is made.
    car->AssignDriver(nullptr);
  }
}

TEST_F(LevelTriggers, AVolumeOfZeroOrNaNScaleGetsTheSmallestSize) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The first matrix has no size on any axis. The second has NaN in right and up but a sound at
  // axis of length 2, so one bad axis must not spoil the others.
  for (const auto& m : {std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1},
                        std::vector<float>{nan, 0, 0, 0, 0, nan, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}}) {
    W::ChunkedPacketWriter w("TriggerBox");
    w.InstanceId(guid128_t(0x7A9, 0, 0, ++n));
    w.Section("CSystemCommands").Floats(1, m);
    w.Section("TriggerBase").Word(8, 1);
    M::TriggerBox* box = Place<M::TriggerBox>(w.Finish());
    const ZwMatrix& placed = box->GetTriggerMatrix();
    for (const ZwV3d* axis : {&placed.right, &placed.up, &placed.at}) {
      const float len = std::sqrt(axis->x * axis->x + axis->y * axis->y + axis->z * axis->z);
      // Checked by itself because an infinite length would pass the minimum below.
      EXPECT_TRUE(std::isfinite(len));
      // The small allowance covers rounding in the square root.
      EXPECT_GE(len, M::TriggerFilter::kMinShapeSize * 0.999f);
    }
    // Only the axes are mended; the position from the packet stays.
    EXPECT_FLOAT_EQ(placed.pos.y, 2.0f);
  }
}

}  // namespace
}  // namespace leveltest
