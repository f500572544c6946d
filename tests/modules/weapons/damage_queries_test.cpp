// Who hurt a character or a car, and of which family: a shooter on foot, a
// car that ran the victim over with a driver and without, nobody, and a
// victim asked for a class its inflictor is not.
#include "modules/weapons/damage_queries.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/core/message_test_support.h"
#include "modules/sentient/sentient.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "../player/player_test_support.h"

namespace {

using namespace TULM::Modules;
using namespace TULM::WeaponUtils;
namespace W = quillmoor::writers;

class Person : public Sentient {
 public:
  explicit Person(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
};

class DamageQueries : public playertest::PlayerWorld {
 protected:
  std::unique_ptr<Person> MakePerson(FamilyType family) {
    W::ChunkedPacketWriter w("Sentient");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    auto person = std::make_unique<Person>(Bind(w.Finish()));
    person->m_familyType = family;
    return person;
  }
  std::unique_ptr<TULM::Vehicles::WhiteboxCar> MakeCar(std::int32_t controllingFamily) {
    W::ChunkedPacketWriter w("WhiteboxCar");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1});
    auto car = std::make_unique<TULM::Vehicles::WhiteboxCar>(Bind(w.Finish()), 0x4000);
    car->m_ControllingFamily = controllingFamily;
    return car;
  }
};

TEST_F(DamageQueries, TheLastInflictorAndItsFamily) {
  auto victim = MakePerson(FAMILY_TYPE_INNOCENT);
  auto shooter = MakePerson(FAMILY_TYPE_OSTARRO);
  auto driver = MakePerson(FAMILY_TYPE_PELIZZO);
  auto car = MakeCar(FAMILY_TYPE_RUBECCA);
  const std::uint32_t kSentient = Sentient::kInterfaceId;

  // Nobody yet.
  EXPECT_EQ(nullptr, GetLastInflictorOfType(victim.get(), kSentient));
  EXPECT_EQ(FAMILY_TYPE_NONE, GetFamilyOfLastInflictor(*victim));

  // Shot by someone on foot.
  victim->m_lastDamageRecord.m_inflictor = shooter.get();
  victim->m_lastDamageRecord.m_type = DAMAGE_TYPE_GUN;
  EXPECT_EQ(static_cast<Sentient*>(shooter.get()), GetLastInflictorOfType(victim.get(), kSentient));
  EXPECT_EQ(nullptr, GetLastInflictorOfType(victim.get(), TULM::Vehicles::WhiteboxCar::kClassId));
  EXPECT_EQ(FAMILY_TYPE_OSTARRO, GetFamilyOfLastInflictor(*victim));

  // Run over by an empty car: no sentient to name; the car's family.
  victim->m_lastDamageRecord.m_inflictor = car.get();
  victim->m_lastDamageRecord.m_type = DAMAGE_TYPE_AUTOMOBILE;
  EXPECT_EQ(nullptr, GetLastInflictorOfType(victim.get(), kSentient));
  EXPECT_EQ(FAMILY_TYPE_RUBECCA, GetFamilyOfLastInflictor(*victim));

  // The same car with a driver: the driver ran the victim over.
  car->m_pVehicleDriver = driver.get();
  EXPECT_EQ(static_cast<Sentient*>(driver.get()), GetLastInflictorOfType(victim.get(), kSentient));
  EXPECT_EQ(FAMILY_TYPE_PELIZZO, GetFamilyOfLastInflictor(*victim));

  // A car as the inflictor of gun damage is asked itself.
  victim->m_lastDamageRecord.m_type = DAMAGE_TYPE_GUN;
  EXPECT_EQ(nullptr, GetLastInflictorOfType(victim.get(), kSentient));
  EXPECT_EQ(FAMILY_TYPE_NONE, GetFamilyOfLastInflictor(*victim)) << "a car is no sentient";

  // The car's own record: shot by the shooter.
  car->m_lastDamageRecord.m_inflictor = shooter.get();
  car->m_lastDamageRecord.m_type = DAMAGE_TYPE_GUN;
  const TULM::Vehicles::VehicleDamage* damage = car.get();
  EXPECT_EQ(static_cast<Sentient*>(shooter.get()), GetLastInflictorOfType(damage, kSentient));
  EXPECT_EQ(FAMILY_TYPE_OSTARRO, GetFamilyOfLastInflictor(*damage));

  // An inflictor that is gone leaves an empty record.
  shooter.reset();
  EXPECT_EQ(nullptr, GetLastInflictorOfType(damage, kSentient));
  EXPECT_EQ(FAMILY_TYPE_NONE, GetFamilyOfLastInflictor(*damage));
  car->m_pVehicleDriver = nullptr;
}

TEST_F(DamageQueries, TheDriverIsAskedOnlyForACarWithOne) {
  auto driver = MakePerson(FAMILY_TYPE_LAW);
  auto walker = MakePerson(FAMILY_TYPE_WORKER);
  auto car = MakeCar(FAMILY_TYPE_NONE);
  void* const kUntouched = reinterpret_cast<void*>(0x1234);
  void* out = kUntouched;
  TestInflictorClassAsDriver(walker.get(), Sentient::kInterfaceId, &out);
  EXPECT_EQ(kUntouched, out) << "not a car";
  TestInflictorClassAsDriver(car.get(), Sentient::kInterfaceId, &out);
  EXPECT_EQ(kUntouched, out) << "no driver";
  TestInflictorClassAsDriver(nullptr, Sentient::kInterfaceId, &out);
  EXPECT_EQ(kUntouched, out);
  car->m_pVehicleDriver = driver.get();
  TestInflictorClassAsDriver(car.get(), Sentient::kInterfaceId, &out);
  EXPECT_EQ(static_cast<void*>(static_cast<Sentient*>(driver.get())), out);

  EXPECT_EQ(FAMILY_TYPE_LAW, GetFamilyOfVehicle(*car));
  EXPECT_EQ(FAMILY_TYPE_NONE, GetFamilyOfVehicle(*walker)) << "not a car";
  EXPECT_EQ(FAMILY_TYPE_WORKER, GetFamilyOfSentient(*walker));
  EXPECT_EQ(FAMILY_TYPE_NONE, GetFamilyOfSentient(*car));
  car->m_pVehicleDriver = nullptr;
}

// Opening registers both messages under their names: a handler linked by
// name hears what is sent through the opened ids.
class Counter : public PXD::CEventHandler {
 public:
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(watched)) ++count;
  }
  PXD::CEventId watched;
  int count = 0;
};

TEST(DamageOpen, RegistersBothMessagesByName) {
  msgtest::OpenRegistry();
  Damage_Open();
  ASSERT_FALSE(iMsgDamage.IsNull());
  ASSERT_FALSE(iMsgExplosionKnowledge.IsNull());
  for (PXD::CEventId* opened : {&iMsgDamage, &iMsgExplosionKnowledge}) {
    Counter counter;
    PXD::CEventHandler::RegisterMsg(counter.watched, opened == &iMsgDamage ? "iMsgDamage" : "iMsgExplosionKnowledge");
    counter.LinkMsg(counter.watched);
    ExplosionKnowledgeData data;
    PXD::SendMsg(*opened, &data);
    EXPECT_EQ(1, counter.count);
    counter.UnLinkMsg(counter.watched);
    PXD::CEventHandler::UnRegisterMsg(counter.watched);
  }
  PXD::CEventHandler::UnRegisterMsg(iMsgExplosionKnowledge);
  PXD::CEventHandler::UnRegisterMsg(iMsgDamage);
}

}  // namespace
