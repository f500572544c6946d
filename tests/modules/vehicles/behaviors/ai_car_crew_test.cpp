// An AI car and the player: his crew member in its way (a member on a
// collision course near the car is told to dodge it; one out of reach,
// beside its path or behind it is left alone, and only characters are
// warned), his damage and his weapon in sight, which send a driving car
// off, and a patrol car's look for him and the crime watch's rises, which
// have the police report him.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/core/event_scheduler.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/weapons/damage_data.h"
#include "physkit/rigid_body.h"
#include "writers/car_packet_writer.h"
#include "../../npc/bribed_streets.h"
#include "../../npc/npc_world_support.h"

namespace {

namespace W = quillmoor::writers;
using TULM::Vehicles::AICarBehavior;

class AICarCrewWorld : public npctest::NPCWorld {
 protected:
  void SetUp() override {
    NPCWorld::SetUp();
    if (HasFatalFailure()) return;
    Dispatch(restest::Section({restest::Full(restest::Asset("chassis", W::kTestCarChassisId, "HKO",
                                                            proptest::Resource(W::TestCarChassisDescription())))}));
  }
  void TearDown() override {
    cars.clear();
    AICarBehavior::ClearEntityConnectionList();
    if (player != nullptr) Destroy(player);
    player = nullptr;
    NPCWorld::TearDown();
  }
  // A car at the origin heading north at `speed`.
  AICarBehavior* Car(float speed) {
    W::CarDescription d = W::TestWhiteboxCarDescription();
    d.className = "AICarBehavior";
    d.named.push_back({"AICarBehavior", {}});
    bytes.push_back(W::WriteCarPacket(d));
    const PXD::CAttributePacket& packet = Bind(bytes.back());
    cars.push_back(std::make_unique<AICarBehavior>(packet, 0x4000));
    AICarBehavior* car = cars.back().get();
    car->HandleAttributes(packet);
    car->WhiteboxCar::SetPosition(ZwV3d{0.0f, 0.5f, 0.0f});
    car->GetChassis()->setLinearVelocity(hkVector4(0.0f, 0.0f, speed));
    Step();
    car->GetChassis()->setLinearVelocity(hkVector4(0.0f, 0.0f, speed));
    return car;
  }
  TULM::Modules::NPC* Member(ZwV3d at) {
    TULM::Modules::NPC* npc = MakeNPC(at, {}, "CombatNPC");
    static_cast<TULM::Modules::CombatNPC*>(npc)->HireCrew(false, false);
    return npc;
  }

  TULM::Modules::Player* player = nullptr;
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<std::unique_ptr<AICarBehavior>> cars;
};

TEST_F(AICarCrewWorld, ACrewMemberAboutToBeHitIsToldToDodgeTheCar) {
  player = MakePlayer();
  ASSERT_NE(player, nullptr);
  struct Case {
    const char* name;
    float speed;
    ZwV3d at;
    bool dodges;
  };
  const Case cases[] = {
      {"straight ahead, within reach", 10.0f, {0.0f, 0.0f, 8.0f}, true},
      {"beyond 1.6 s of the car's speed", 4.0f, {0.0f, 0.0f, 8.0f}, false},
      {"beside the car's path", 10.0f, {6.0f, 0.0f, 8.0f}, false},
      {"behind the car", 10.0f, {0.0f, 0.0f, -8.0f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TULM::Modules::NPC* crew = Member(c.at);
    AICarBehavior* car = Car(c.speed);
    ASSERT_TRUE(player->GetPrimaryHiredCrew() == crew);
    EXPECT_EQ(car->WarnCrewMember(*crew), c.dodges);
    EXPECT_EQ(crew->m_pVehicleDodgeObject.Get() == car, c.dodges);
    player->RemoveHiredCrew(static_cast<TULM::Modules::CombatNPC*>(crew));
    cars.clear();
  }
  // Only a character is warned.
  AICarBehavior* car = Car(10.0f);
  AICarBehavior* other = Car(0.0f);
  EXPECT_FALSE(car->WarnCrewMember(*other));
}

// The damage message itself: the player's hurt makes a driving police car
// react (a flight or a bail-out half a second to 0.75 s on); anyone else's
// hurt, and the player's to a parked car, change nothing.
TEST_F(AICarCrewWorld, ThePlayersDamageSendsADrivingPoliceCarOffAndNobodyElsesDoes) {
  player = MakePlayer();
  ASSERT_NE(player, nullptr);
  ASSERT_FALSE(TULM::WeaponUtils::iMsgDamage.IsNull());
  TULM::Modules::NPC* bystander = MakeNPC(ZwV3d{4.0f, 0.0f, 4.0f}, {}, "CombatNPC");
  const std::uint32_t reaction = AICarBehavior::FLAG_PENDING_FLEE | AICarBehavior::FLAG_PENDING_BAIL_OUT;
  struct Case {
    const char* name;
    bool byPlayer;
    bool driving;
    bool reacts;
  };
  const Case cases[] = {
      {"the player's damage to a driving car", true, true, true},
      {"another's damage", false, true, false},
      {"the player's damage to a parked car", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AICarBehavior* car = Car(0.0f);
    car->m_ControllingFamily = TULM::Modules::FAMILY_TYPE_LAW;
    if (c.driving) car->SetStateToDriving();
    TULM::WeaponUtils::DamageData damage;
    damage.m_amount = 1.0f;
    damage.m_inflictor = c.byPlayer ? static_cast<TULM::Framework::Entity*>(player) : bystander;
    PXD::CEventHandler::SendMsgToEventHandler(TULM::WeaponUtils::iMsgDamage, car, &damage);
    EXPECT_EQ((car->m_Flags & reaction) != 0, c.reacts);
    if (c.reacts) {
      EXPECT_GE(car->m_ShootTimer, 0.5f);
      EXPECT_LE(car->m_ShootTimer, 0.75f);
    }
    cars.clear();
  }
}

// A police patrol car that sees the player (within its radius and half-angle
// of its way) where the crime watch is at level 4 and its police are not
// bribed schedules the crime witnessed 5 s on and takes the chase brain;
// lower levels, bribed streets, a player out of its sight and a car that
// does not patrol do nothing. Told of the player's crime, it reports him at
// any level.
TEST_F(AICarCrewWorld, APolicePatrolCarThatSeesThePlayerAtCrimeWatchFourReportsHim) {
  npctest::BribedStreets streets;
  auto* hoods = TULM::Modules::NeighborhoodManager::GetSingletonPtr();
  ASSERT_NE(hoods, nullptr);
  std::unique_ptr<TULM::Framework::EventScheduler> ownScheduler;
  if (TULM::Framework::EventScheduler::GetSingletonPtr() == nullptr)
    ownScheduler = std::make_unique<TULM::Framework::EventScheduler>(32, 2);
  TULM::Framework::EventScheduler* scheduler = TULM::Framework::EventScheduler::GetSingletonPtr();
  ASSERT_NE(scheduler, nullptr);
  const auto hood = TULM::Modules::NEIGHBORHOOD_LITTLE_ITALY;
  struct Case {
    const char* name;
    int level;
    bool bribed;
    float playerZ;
    float playerX;
    bool patrols;
    bool reports;
  };
  const Case cases[] = {
      {"seen at level 4", 4, false, 15.0f, 0.0f, true, true},
      {"seen at level 3", 3, false, 15.0f, 0.0f, true, false},
      {"bribed streets", 4, true, 15.0f, 0.0f, true, false},
      {"beyond its radius", 4, false, 45.0f, 0.0f, true, false},
      {"outside its half-angle", 4, false, 10.0f, 10.0f, true, false},
      {"behind it", 4, false, -15.0f, 0.0f, true, false},
      {"a car that does not patrol", 4, false, 15.0f, 0.0f, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hoods->SetCrimeWatchOppositionLevel(hood, c.level, true, false);
    streets.Set(c.bribed);
    player = MakePlayer({c.playerX, 0.0f, c.playerZ}, [](W::ChunkedPacketWriter&) {});
    ASSERT_NE(player, nullptr);
    AICarBehavior* car = Car(10.0f);
    car->m_ControllingFamily = TULM::Modules::FAMILY_TYPE_LAW;
    car->m_Radius = 30.0f;
    car->m_Angle = 30.0f * 0.017453292f;
    if (c.patrols) car->m_GameplayFlags |= TULM::Vehicles::VEHICLE_FLAG_IS_PATROLLER;
    const std::uint32_t before = scheduler->GetEventCount();
    car->UpdatePatrolSighting();
    EXPECT_EQ(car->IsChaseCar(), c.reports);
    EXPECT_EQ(scheduler->GetEventCount(), before + (c.reports ? 1u : 0u));
    cars.clear();
    Destroy(player);
    player = nullptr;
    scheduler->RemoveAllEvents(true);
  }
  // Told of his crime: reported at level 0 as long as it sees him unbribed.
  hoods->SetCrimeWatchOppositionLevel(hood, 0, true, false);
  streets.Set(false);
  player = MakePlayer({0.0f, 0.0f, 15.0f}, [](W::ChunkedPacketWriter&) {});
  AICarBehavior* car = Car(10.0f);
  car->m_ControllingFamily = TULM::Modules::FAMILY_TYPE_LAW;
  car->m_Radius = 30.0f;
  car->m_Angle = 0.5f;
  car->m_GameplayFlags |= TULM::Vehicles::VEHICLE_FLAG_IS_PATROLLER;
  car->UpdatePatrolSighting();
  EXPECT_FALSE(car->IsChaseCar()) << "level 0 alone is no reason";
  PXD::CEventId told;
  PXD::CEventHandler::RegisterMsg(told, "iMsgNotifyCopPatrolCarOfPlayerCrime");
  PXD::SendMsg(told);
  EXPECT_TRUE(car->IsChaseCar());
  PXD::CEventHandler::UnRegisterMsg(told);
  cars.clear();
  scheduler->RemoveAllEvents(true);
}

// The player using his weapon in sight of a driving civilian car sends it
// off on the centre line; a parked car, a family's car, a car that does not
// see him and one off camera drive on.
TEST_F(AICarCrewWorld, ACivilianCarThatSeesThePlayerUseHisWeaponFlees) {
  PXD::CEventId used;
  PXD::CEventHandler::RegisterMsg(used, "iMsgPlayerUsedItem");
  struct Case {
    const char* name;
    bool driving;
    int family;
    float playerZ;
    bool onCamera;
    bool flees;
  };
  const Case cases[] = {
      {"a driving civilian that sees him", true, TULM::Modules::FAMILY_TYPE_NONE, 15.0f, true, true},
      {"a parked car", false, TULM::Modules::FAMILY_TYPE_NONE, 15.0f, true, false},
      {"a family's car", true, TULM::Modules::FAMILY_TYPE_PELIZZO, 15.0f, true, false},
      {"out of its sight", true, TULM::Modules::FAMILY_TYPE_NONE, -15.0f, true, false},
      {"off camera", true, TULM::Modules::FAMILY_TYPE_NONE, 15.0f, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The camera 10 m behind the car looking up the street at it, or 10 m
    // ahead of it looking away.
    eye = ZwV3d{0.0f, 2.0f, c.onCamera ? -10.0f : 10.0f};
    cameras->Update();
    player = MakePlayer({0.0f, 0.0f, c.playerZ}, [](W::ChunkedPacketWriter&) {});
    ASSERT_NE(player, nullptr);
    AICarBehavior* car = Car(10.0f);
    if (c.driving) car->SetStateToDriving();
    car->m_ControllingFamily = c.family;
    car->m_Radius = 30.0f;
    car->m_Angle = 0.5f;
    ASSERT_EQ(TULM::Modules::OffCamera(car->GetPosition(), false, false), !c.onCamera);
    PXD::SendMsg(used);
    EXPECT_EQ((car->m_Flags & AICarBehavior::FLAG_FLEE_OR_RESPONSE) != 0, c.flees);
    cars.clear();
    Destroy(player);
    player = nullptr;
  }
  PXD::CEventHandler::UnRegisterMsg(used);
}

// A rise of the crime watch where a police patrol car sees the player has it
// report him; a fall, or a rise where its police are bought, does not.
TEST_F(AICarCrewWorld, APolicePatrolCarReportsThePlayerOnARiseOfTheCrimeWatch) {
  npctest::BribedStreets streets;
  auto* hoods = TULM::Modules::NeighborhoodManager::GetSingletonPtr();
  ASSERT_NE(hoods, nullptr);
  const auto hood = TULM::Modules::NEIGHBORHOOD_LITTLE_ITALY;
  player = MakePlayer({0.0f, 0.0f, 15.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  struct Case {
    const char* name;
    float change;
    bool bribed;
    bool reports;
  };
  const Case cases[] = {
      {"a rise", 20.0f, false, true},
      {"a fall", -20.0f, false, false},
      {"a rise in bought streets", 20.0f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hoods->SetRawCrimeWatchLevel(hood, 50.0f, true, false, false);
    streets.Set(c.bribed);
    AICarBehavior* car = Car(10.0f);
    car->m_ControllingFamily = TULM::Modules::FAMILY_TYPE_LAW;
    car->m_Radius = 30.0f;
    car->m_Angle = 0.5f;
    car->m_GameplayFlags |= TULM::Vehicles::VEHICLE_FLAG_IS_PATROLLER;
    hoods->OffsetRawCrimeWatchLevel(hood, c.change, true, false);
    EXPECT_EQ(car->IsChaseCar(), c.reports);
    cars.clear();
  }
  if (auto* scheduler = TULM::Framework::EventScheduler::GetSingletonPtr()) scheduler->RemoveAllEvents(true);
}

}  // namespace
