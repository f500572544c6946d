// The car's damage half: the zone of a point, zone levels and their cap, the
// collision damage of the default tuning, weapon damage and the burning
// threshold collisions and lethal shots stop at, and the class-wide tuning's
// refused minimum damage.
#include <gtest/gtest.h>

#include <memory>

#include "modules/scoring/score_context.h"
#include "modules/scoring/score_keeper.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/vehicle_damage.h"
#include "physics/havok_resource.h"
#include "writers/attribute_packet_writer.h"
#include "writers/car_packet_writer.h"
#include "../../physics/prop_test_support.h"
#include "../../support/score_document_image.h"

namespace {

namespace W = quillmoor::writers;
namespace V = TULM::Vehicles;
using TULM::Vehicles::WhiteboxCar;
using TULM::WeaponUtils::DamageData;

TEST(VehicleDamageZones, APointFallsInTheZoneOfItsPlaceOnTheBox) {
  const V::DamageBox box{{-1.0f, -0.5f, -2.0f}, {1.0f, 0.5f, 2.0f}};
  struct Case {
    // Positive x is the driver's side and positive z the front. At x = 0.9 the zone turns from
    // front to driver's front fender between z = 1.95 and z = 1.5, so the ends of the box win over
    // its sides.
    float x, z;
    V::DamageLocation zone;
  };
  const Case cases[] = {
      {0.0f, 1.95f, V::DAMAGE_FRONT},
      {0.9f, 1.95f, V::DAMAGE_FRONT},
      {0.0f, -1.95f, V::DAMAGE_REAR},
      {0.9f, 1.5f, V::DAMAGE_DRIVER_FRONT_FENDER},
      {0.9f, 0.0f, V::DAMAGE_DRIVER_DOOR},
      {0.9f, -1.5f, V::DAMAGE_DRIVER_REAR_FENDER},
      {-0.9f, 1.5f, V::DAMAGE_PASSENGER_FRONT_FENDER},
      {-0.9f, 0.0f, V::DAMAGE_PASSENGER_DOOR},
      {-0.9f, -1.5f, V::DAMAGE_PASSENGER_REAR_FENDER},
      {0.0f, 0.0f, V::DAMAGE_FRONT},  // z = 0 counts as front
      {0.2f, -0.1f, V::DAMAGE_REAR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
    EXPECT_EQ(V::VehicleDamage::DetermineDamageLocation(ZwV3d{c.x, 0.0f, c.z}, box), c.zone);
  }
}

// The damage tuning is class-wide, so it is reset before and after each test; otherwise values
// loaded by one test would reach the next.
class VehicleDamageTest : public proptest::PropWorld {
 protected:
  void SetUp() override {
    PropWorld::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the car would be built in a half-made world.
    if (HasFatalFailure()) return;
    V::PlayerVehicleDamageModifier::Reset();
    Dispatch(restest::Section({restest::Full(restest::Asset("chassis", W::kTestCarChassisId, "HKO",
                                                            proptest::Resource(W::TestCarChassisDescription())))}));
    car = MakeCar();
  }
  // Each call builds a separate car that the caller owns. The same packet goes to the constructor
  // and then to HandleAttributes.
  std::unique_ptr<WhiteboxCar> MakeCar() {
    const PXD::CAttributePacket& packet = Bind(W::WriteCarPacket(W::TestWhiteboxCarDescription()));
    auto made = std::make_unique<WhiteboxCar>(packet, 0x4000);
    made->HandleAttributes(packet);
    return made;
  }
  void TearDown() override {
    // The fixture's members outlive TearDown, so the car is destroyed here, while the world it was
    // made in still stands.
    car.reset();
    V::PlayerVehicleDamageModifier::Reset();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    PropWorld::TearDown();
  }
  std::unique_ptr<WhiteboxCar> car;
};

TEST_F(VehicleDamageTest, ZoneLevelsRiseByWholeMinimumDamagesUpToFifteen) {
  car->CalcNewDamageState(0.5f, V::DAMAGE_REAR);
  EXPECT_EQ(car->GetZoneLevel(V::DAMAGE_REAR), 1u) << "a small hit still marks an undamaged zone";
  car->CalcNewDamageState(0.5f, V::DAMAGE_REAR);
  EXPECT_EQ(car->GetZoneLevel(V::DAMAGE_REAR), 1u) << "and only an undamaged one";
  // The zone goes from 1 to 4, so three whole minimum damages fit into 350 and the remainder is
  // dropped. That puts the default minimum above 87.5 and at most about 116.7.
  car->CalcNewDamageState(350.0f, V::DAMAGE_REAR);
  EXPECT_EQ(car->GetZoneLevel(V::DAMAGE_REAR), 4u);
  // The number of levels in 1e30 is far beyond any 32-bit integer, so the cap must hold before
  // such a count is converted.
  car->CalcNewDamageState(1e30f, V::DAMAGE_REAR);
  EXPECT_EQ(car->GetZoneLevel(V::DAMAGE_REAR), 15u);
  // 15 + 3 = 18 does not fit in a zone's four bits; cut to them it would read as 2.
  car->IncreaseDamageLevel(3, V::DAMAGE_REAR);
  EXPECT_EQ(car->GetZoneLevel(V::DAMAGE_REAR), 15u);
  EXPECT_EQ(car->m_CurrentDamageState, 0xF0000000u) << "zone 7 is the top four bits; no other zone moved";
  car->CalcNewDamageState(0.0f, V::DAMAGE_FRONT);
  EXPECT_EQ(car->GetZoneLevel(V::DAMAGE_FRONT), 0u);
  // At four bits a zone, zone 8 would start at bit 32, just past the end of the 32-bit state.
  car->IncreaseDamageLevel(2, static_cast<V::DamageLocation>(8));
  car->CalcNewDamageState(500.0f, static_cast<V::DamageLocation>(12));
  EXPECT_EQ(car->m_CurrentDamageState, 0xF0000000u) << "zones outside 0-7 are ignored";
}

// The 20 % counts speed once, not squared: 16 / 80 = 0.2 at equal mass, where squares would give
// 0.04.
TEST_F(VehicleDamageTest, TheDefaultTuningDoesTwentyOrNothing) {
  // The reference energy is 2000 kg at 80 units per second.
  EXPECT_FLOAT_EQ(car->CollisionDamage(2000.0f, 16.0f), 0.0f) << "exactly 20 % does nothing";
  // 16.5 / 80 is 20.6 %, barely over the threshold, and the damage is already the full 20 that far
  // harder hits get.
  EXPECT_FLOAT_EQ(car->CollisionDamage(2000.0f, 16.5f), 20.0f);
  EXPECT_FLOAT_EQ(car->CollisionDamage(2000.0f, -80.0f), 20.0f) << "the closing speed's size";
  EXPECT_FLOAT_EQ(car->CollisionDamage(4000.0f, 300.0f), 20.0f);
  car->m_VehicleFlags |= WhiteboxCar::kVehicleFlagPlayerAboard;
  EXPECT_FLOAT_EQ(car->CollisionDamage(2000.0f, 80.0f), 0.0f) << "scaled by damageScale 0 with the player aboard";
}

TEST_F(VehicleDamageTest, CollisionsAndLethalShotsStopAtTheBurningThresholdUnlessExploding) {
  // The point follows the car's position but not its heading, so it is the front only while the
  // car faces +z.
  const ZwV3d front{car->GetPosition().x, 0.0f, car->GetPosition().z + 2.5f};
  // 210 - 20 would be 190, below the threshold of 200, so the collision may take only 10.
  car->m_Health = 210.0f;
  car->ApplyCollisionDamage(20.0f, 1.0f, front);
  EXPECT_FLOAT_EQ(car->GetHealth(), 200.0f) << "burning at 0.2 of 1000";
  EXPECT_EQ(car->GetZoneLevel(V::DAMAGE_FRONT), 1u);
  car->ApplyCollisionDamage(20.0f, 0.0f, front);
  EXPECT_EQ(car->GetZoneLevel(V::DAMAGE_FRONT), 1u) << "no zone without a factor";
  car->m_Health = 900.0f;
  DamageData shot;
  shot.m_type = TULM::WeaponUtils::DAMAGE_TYPE_GUN;
  // The level makes this shot lethal, not the amount: 5 points alone would leave 895.
  shot.m_level = TULM::WeaponUtils::DAMAGE_LEVEL_MAX;
  shot.m_amount = 5.0f;
  shot.m_origin = front;
  car->TakeDamage(shot);
  EXPECT_FLOAT_EQ(car->GetHealth(), 200.0f) << "a lethal shot brings it to the burning threshold, not 0";
  EXPECT_EQ(car->m_lastDamageRecord.m_amount, 5.0f) << "the amount as received";
  shot.m_level = TULM::WeaponUtils::DAMAGE_LEVEL_HEAVY;
  // Without the cap 5000 would push the car down to the floor of 200. Ending at 800 shows that 100
  // was taken, so cap and floor can be told apart.
  shot.m_amount = 5000.0f;
  car->m_Health = 900.0f;
  car->TakeDamage(shot);
  EXPECT_FLOAT_EQ(car->GetHealth(), 800.0f) << "other shots are capped at maxDamage";
  car->Explode(false, TULM::Common::guid128_t(0x0E, 0, 0, 1), false);
  EXPECT_FLOAT_EQ(car->GetHealth(), 0.0f) << "exploding lifts the floor";
}

TEST_F(VehicleDamageTest, AnExplosionScoresABombButNotAChaseCarOrACarThePlayerNeverHurt) {
  TULM::Modules::ScoreKeeper scores(nullptr, 3u, 1u);
  constexpr std::uint32_t kBombed = 0x3DA31B8C;
  constexpr std::uint32_t kExploded = 0xD8563E90;
  // Each event counts in a document score, which only the player's deeds change.
  qmtest::ScoreDocumentImage document;
  ASSERT_TRUE(document.Load(scores, qmtest::CountingEvents({kBombed, kExploded})));
  struct Case {
    bool issueScore, carBomb, chaseCar;
    std::uint32_t issued;  // 0: none
  };
  // The first case scores. Each of the others changes one condition: no score asked for, a chase
  // car, or no bomb.
  for (const Case& c : {Case{true, true, false, kBombed}, Case{false, true, false, 0}, Case{true, true, true, 0},
                        Case{true, false, false, 0}}) {
    SCOPED_TRACE(testing::Message() << c.issueScore << c.carBomb << c.chaseCar);
    // The keeper is shared by all the cases and its counts add up, so each case compares against
    // the counts before its own explosion.
    const int bombed = qmtest::TimesRun(scores, kBombed), exploded = qmtest::TimesRun(scores, kExploded);
    auto blown = MakeCar();
    blown->m_ControllingFamily = 3;
    if (c.chaseCar) blown->m_VehicleFlags |= WhiteboxCar::kVehicleFlagChaseCar;
    blown->Explode(c.issueScore, TULM::Common::guid128_t(0x0E, 0, 0, 1), c.carBomb);
    EXPECT_EQ(qmtest::TimesRun(scores, kBombed) - bombed, c.issued == kBombed ? 1 : 0);
    EXPECT_EQ(qmtest::TimesRun(scores, kExploded) - exploded, 0);
  }
  TULM::Modules::ScoreContext context(0);
  // A family other than the 3 used above, so the 4 read back must come from this car.
  car->m_ControllingFamily = 4;
  context.BuildDamageContext(*car, 0);
  EXPECT_EQ(context.m_FamilyType, 4) << "the car's controlling family";
  EXPECT_EQ(context.m_rank, 0u);
  EXPECT_EQ(context.m_flags, 0) << "nobody hurt the car";
}

TEST_F(VehicleDamageTest, TheClassTuningRefusesAMinimumDamageOfZeroOrLess) {
  // Levels are counted in whole minimum damages, so zero or a negative value would give no usable
  // count. The refusal covers that field alone: the maximum of 40 from the same section is still
  // taken.
  for (float minDamage : {0.0f, -3.0f}) {
    SCOPED_TRACE(minDamage);
    W::ChunkedPacketWriter w("PlayerVehicleDamageModifier");
    w.Section("PlayerVehicleDamageModifier").Float(4, minDamage).Float(5, 40.0f).Float(9, 7.0f);
    V::PlayerVehicleDamageModifier::HandleAttributes(Bind(w.Finish()));
    const V::PlayerVehicleDamageModifier::DamageModifier& m = V::PlayerVehicleDamageModifier::ClassModifier();
    EXPECT_FLOAT_EQ(m.minDamage, 1.0f);
    EXPECT_FLOAT_EQ(m.maxDamage, 40.0f);
    EXPECT_FLOAT_EQ(m.maxPlayerDamage, 0.0f) << "id 9 is not the section's";
  }
  // This switches the car to the class tuning. With a minimum of 1, a hit of 3.5 gives three
  // levels; under the default tuning it would only mark the zone with 1.
  car->UseDamageModifier(0);
  car->CalcNewDamageState(3.5f, V::DAMAGE_DRIVER_DOOR);
  EXPECT_EQ(car->GetZoneLevel(V::DAMAGE_DRIVER_DOOR), 3u);
}

}  // namespace
