// An AI car and the player: his crew member in its way (a member on a
// collision course near the car is told to dodge it; one out of reach,
// beside its path or behind it is left alone, and only characters are
// warned), his damage and his weapon in sight, which send a driving car
// off, and a patrol car's look for him and the crime watch's rises, which
// have the police report him.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/core/event_scheduler.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_sense_events.h"
#include "modules/vehicles/vehicle_brain.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/trafficcontrol/road_log.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/weapons/damage_data.h"
#include "modules/utils/phantom_utils.h"
#include "physics/world_object_properties.h"
#include "physkit/phantom.h"
#include "physkit/rigid_body.h"
#include "writers/car_packet_writer.h"
#include "../../npc/bribed_streets.h"
#include "../../npc/npc_world_support.h"
#include "support/channel_reports.h"

namespace {

namespace W = quillmoor::writers;
using TULM::Vehicles::AICarBehavior;

// Counts the hijack news a car sends to the people around.
class HijackListener : public PXD::CEventHandler {
 public:
  HijackListener() { LinkMsg(TULM::Modules::NPC::iMsgHearHijackEvent); }
  ~HijackListener() override { UnLinkMsg(TULM::Modules::NPC::iMsgHearHijackEvent); }
  void HandleEvents(PXD::CMsg& msg) override {
    if (!msg.IsMsg(TULM::Modules::NPC::iMsgHearHijackEvent)) return;
    const auto* data = static_cast<const TULM::Modules::HearHijackEventData*>(static_cast<PXD::IMsgData*>(msg.pData));
    if (data != nullptr) cars.push_back(data->m_pCar.Get());
  }
  std::vector<const TULM::Vehicles::WhiteboxCar*> cars;
};

class AICarCrewWorld : public npctest::NPCWorld {
 protected:
  void SetUp() override {
    NPCWorld::SetUp();
    if (HasFatalFailure()) return;
    Dispatch(restest::Section({restest::Full(restest::Asset("chassis", W::kTestCarChassisId, "HKO",
                                                            proptest::Resource(W::TestCarChassisDescription())))}));
  }
  void TearDown() override {
    if (player != nullptr) player->m_pActiveItem = nullptr;
    guns.clear();
    brains.clear();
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

  // A brain of `type` attached to the car (the brain's machines are not
  // started).
  TULM::Modules::VehicleBrain* Brain(AICarBehavior& car, TULM::Modules::BrainType type) {
    brainBytes.push_back(W::ChunkedPacketWriter("VehicleBrain").Finish());
    brains.push_back(std::make_unique<TULM::Modules::VehicleBrain>(Bind(brainBytes.back())));
    TULM::Modules::VehicleBrain* brain = brains.back().get();
    brain->m_eBrainType = type;
    EXPECT_TRUE(brain->AttachToCar(&car));
    return brain;
  }
  TULM::Modules::Gun* Gun() {
    guns.push_back(std::make_unique<TULM::Modules::Gun>(Bind(W::ChunkedPacketWriter("Gun").Finish())));
    guns.back()->SetOwner(player);
    return guns.back().get();
  }

  TULM::Modules::Player* player = nullptr;
  std::vector<std::vector<std::uint8_t>> brainBytes;
  std::vector<std::unique_ptr<TULM::Modules::VehicleBrain>> brains;
  std::vector<std::unique_ptr<TULM::Modules::Gun>> guns;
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
  enum Shows { kNothing, kGunDrawn, kGunCarried, kThrowableDrawn, kDisposable };
  struct Case {
    const char* name;
    int level;
    bool bribed;
    float playerZ;
    float playerX;
    bool patrols;
    bool reports;
    Shows shows = kNothing;
  };
  const Case cases[] = {
      {"seen at level 4", 4, false, 15.0f, 0.0f, true, true},
      {"seen at level 3", 3, false, 15.0f, 0.0f, true, false},
      {"bribed streets", 4, true, 15.0f, 0.0f, true, false},
      {"beyond its radius", 4, false, 45.0f, 0.0f, true, false},
      {"outside its half-angle", 4, false, 10.0f, 10.0f, true, false},
      {"behind it", 4, false, -15.0f, 0.0f, true, false},
      {"a car that does not patrol", 4, false, 15.0f, 0.0f, false, false},
      {"level 3 with his gun drawn", 3, false, 15.0f, 0.0f, true, true, kGunDrawn},
      {"level 3 with his gun carried, not drawn", 3, false, 15.0f, 0.0f, true, false, kGunCarried},
      {"level 3 with a throwable drawn", 3, false, 15.0f, 0.0f, true, true, kThrowableDrawn},
      {"level 3 with a disposable attack item", 3, false, 15.0f, 0.0f, true, true, kDisposable},
      {"level 2 with his gun drawn", 2, false, 15.0f, 0.0f, true, false, kGunDrawn},
      {"level 3, drawn, in bribed streets", 3, true, 15.0f, 0.0f, true, false, kGunDrawn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hoods->SetCrimeWatchOppositionLevel(hood, c.level, true, false);
    streets.Set(c.bribed);
    player = MakePlayer({c.playerX, 0.0f, c.playerZ}, [](W::ChunkedPacketWriter&) {});
    ASSERT_NE(player, nullptr);
    AICarBehavior* car = Car(10.0f);
    std::unique_ptr<TULM::Modules::Item> throwable;
    switch (c.shows) {
      case kGunDrawn:
      case kGunCarried:
        player->m_pActiveItem = Gun();
        player->SetBehaviorFlag(TULM::Modules::Sentient::kBehaviorItemDrawn, c.shows == kGunDrawn);
        ASSERT_NE(player->GetActiveGun(), nullptr);
        break;
      case kThrowableDrawn:
        throwable = std::make_unique<TULM::Modules::Item>(Bind(W::ChunkedPacketWriter("Item").Finish()));
        throwable->m_itemFlags |= TULM::Modules::Item::kFlagThrowable;
        player->m_pActiveItem = throwable.get();
        player->SetBehaviorFlag(TULM::Modules::Sentient::kBehaviorItemDrawn, true);
        ASSERT_NE(player->GetActiveThrowableItem(), nullptr);
        break;
      case kDisposable:
        player->m_pDisposableAttackItem = cars.front().get();
        break;
      case kNothing:
        break;
    }
    car->m_ControllingFamily = TULM::Modules::FAMILY_TYPE_LAW;
    car->m_Radius = 30.0f;
    car->m_Angle = 30.0f * 0.017453292f;
    if (c.patrols) car->m_GameplayFlags |= TULM::Vehicles::VEHICLE_FLAG_IS_PATROLLER;
    const std::uint32_t before = scheduler->GetEventCount();
    TULM::Modules::RoadLog::Enable();
    qmtest::ChannelReports reports(TULM::Modules::RoadLog::ReportChannel());
    car->UpdatePatrolSighting();
    EXPECT_EQ(car->IsChaseCar(), c.reports);
    EXPECT_EQ(scheduler->GetEventCount(), before + (c.reports ? 1u : 0u));
    // The roads' log names the first report and its reason only; the
    // sighting repeats while he stays in view.
    car->UpdatePatrolSighting();
    EXPECT_EQ(reports.Count("reports the player"), c.reports ? 1 : 0) << reports.text;
    EXPECT_EQ(reports.Count(c.level >= 4 ? "where the crime watch is at level 4" : "armed at level 3"),
              c.reports ? 1 : 0)
        << reports.text;
    TULM::Modules::RoadLog::Disable();
    player->m_pActiveItem = nullptr;
    player->m_pDisposableAttackItem = nullptr;
    cars.clear();
    guns.clear();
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

// The player's damage to a car, besides the flight: a police patrol car
// reports him (the crime witnessed 5 s on, the chase brain), every police
// car counts the violence (a hand-to-hand frame of the player's family for a
// blow, one of his gunshots for anything else), and every car tells the
// people around it is being hijacked. Another's damage does none of it, nor
// does his own to the car he drives.
TEST_F(AICarCrewWorld, ThePlayersDamageIsReportedCountedAndHeardAsAHijack) {
  npctest::BribedStreets streets;
  player = MakePlayer({0.0f, 0.0f, 15.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  std::unique_ptr<TULM::Framework::EventScheduler> ownScheduler;
  if (TULM::Framework::EventScheduler::GetSingletonPtr() == nullptr)
    ownScheduler = std::make_unique<TULM::Framework::EventScheduler>(32, 2);
  TULM::Framework::EventScheduler* scheduler = TULM::Framework::EventScheduler::GetSingletonPtr();
  std::unique_ptr<TULM::Modules::ViolenceTracking> ownTracking;
  if (TULM::Modules::ViolenceTracking::GetSingletonPtr() == nullptr)
    ownTracking = std::make_unique<TULM::Modules::ViolenceTracking>();
  TULM::Modules::ViolenceTracking* violence = TULM::Modules::ViolenceTracking::GetSingletonPtr();
  TULM::Modules::NPC* bystander = MakeNPC(ZwV3d{4.0f, 0.0f, 4.0f}, {}, "CombatNPC");
  using TULM::WeaponUtils::DamageType;
  struct Case {
    const char* name;
    int family;
    bool patrols;
    bool byPlayer;
    DamageType type;
    bool reports;
    unsigned gunshots;
    unsigned blows;
    bool hijack;
    bool hisOwn = false;
  };
  const Case cases[] = {
      {"a police patrol car shot", TULM::Modules::FAMILY_TYPE_LAW, true, true, TULM::WeaponUtils::DAMAGE_TYPE_GUN, true,
       1, 0, true},
      {"a police car struck", TULM::Modules::FAMILY_TYPE_LAW, false, true, TULM::WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND,
       false, 0, 1, true},
      {"a civilian's car shot", TULM::Modules::FAMILY_TYPE_NONE, false, true, TULM::WeaponUtils::DAMAGE_TYPE_GUN, false,
       0, 0, true},
      {"a family's patrol car shot", TULM::Modules::FAMILY_TYPE_PELIZZO, true, true,
       TULM::WeaponUtils::DAMAGE_TYPE_GUN, false, 0, 0, true},
      {"a police patrol car shot by another", TULM::Modules::FAMILY_TYPE_LAW, true, false,
       TULM::WeaponUtils::DAMAGE_TYPE_GUN, false, 0, 0, false},
      {"a police patrol car the player drives", TULM::Modules::FAMILY_TYPE_LAW, true, true,
       TULM::WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND, false, 0, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    violence->ResetCounters();
    HijackListener heard;
    AICarBehavior* car = Car(0.0f);
    car->SetStateToDriving();
    car->m_ControllingFamily = c.family;
    if (c.patrols) car->m_GameplayFlags |= TULM::Vehicles::VEHICLE_FLAG_IS_PATROLLER;
    if (c.hisOwn) car->m_Flags |= AICarBehavior::FLAG_AI_SUSPENDED;
    const std::uint32_t before = scheduler->GetEventCount();
    TULM::WeaponUtils::DamageData damage;
    damage.m_amount = 1.0f;
    damage.m_type = c.type;
    damage.m_inflictor = c.byPlayer ? static_cast<TULM::Framework::Entity*>(player) : bystander;
    PXD::CEventHandler::SendMsgToEventHandler(TULM::WeaponUtils::iMsgDamage, car, &damage);
    EXPECT_EQ(scheduler->GetEventCount(), before + (c.reports ? 1u : 0u));
    EXPECT_EQ(car->IsChaseCar(), c.reports);
    EXPECT_EQ(violence->m_GunshotsPlayer.m_nCount, c.gunshots);
    EXPECT_EQ(violence->m_ViolenceCounters[TULM::Modules::FAMILY_TYPE_VANTORRE][TULM::Modules::ViolenceTracking::kHandToHand]
                  .m_nCount,
              c.blows);
    EXPECT_EQ(heard.cars, c.hijack ? std::vector<const TULM::Vehicles::WhiteboxCar*>{car}
                                   : std::vector<const TULM::Vehicles::WhiteboxCar*>{});
    cars.clear();
    scheduler->RemoveAllEvents(true);
  }
}

// Taking the chase brain: a brain that does not chase yet becomes a chase
// brain with its rear-shooter check armed; one that chases already is left
// as it is (its machines and its shooter clock run on). The car counts as a
// chase car either way, and so does one without a brain.
TEST_F(AICarCrewWorld, TheChaseBrainIsTakenOnceWithItsShooterCheckArmed) {
  struct Case {
    const char* name;
    bool hasBrain;
    TULM::Modules::BrainType type;
    float shooterTimerAfter;
  };
  const Case cases[] = {
      {"a civilian brain", true, TULM::Modules::CIVILIAN_BRAIN, 1.1f},
      {"an idle brain", true, TULM::Modules::IDLE_BRAIN, 1.1f},
      {"a chase brain already", true, TULM::Modules::CHASEOFFSET_BRAIN, 0.3f},
      {"no brain", false, TULM::Modules::IDLE_BRAIN, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AICarBehavior* car = Car(0.0f);
    TULM::Modules::VehicleBrain* brain = c.hasBrain ? Brain(*car, c.type) : nullptr;
    if (brain != nullptr) brain->m_CheckShooterTimer = 0.3f;
    car->SetChaseBrain();
    EXPECT_TRUE(car->IsChaseCar());
    if (brain != nullptr) {
      EXPECT_EQ(brain->GetBrainType(), TULM::Modules::CHASEOFFSET_BRAIN);
      EXPECT_FLOAT_EQ(brain->m_CheckShooterTimer, c.shooterTimerAfter);
    }
    brains.clear();
    cars.clear();
  }
}

// "A chase has started": a patrol car that chases already may no longer be
// teleported; one that does not chase, and a car that does not patrol, keep
// the flag. A patrol car of neither the police nor a family takes the family
// that holds the streets it stands in; the police and families keep theirs.
TEST_F(AICarCrewWorld, AChaseStartingStopsPatrolTeleportsAndGivesFamilylessPatrolsTheirStreetsFamily) {
  npctest::BribedStreets streets;
  auto* hoods = TULM::Modules::NeighborhoodManager::GetSingletonPtr();
  ASSERT_NE(hoods, nullptr);
  hoods->m_Neighborhoods[TULM::Modules::NEIGHBORHOOD_LITTLE_ITALY].m_ControllingFamily =
      TULM::Modules::FAMILY_TYPE_RUBECCA;
  PXD::CEventId started;
  PXD::CEventHandler::RegisterMsg(started, "iMsgChaseStarted");
  using TULM::Modules::VehicleBrain;
  struct Case {
    const char* name;
    bool patrols;
    TULM::Modules::BrainType type;
    int family;
    bool teleportsAfter;
    int familyAfter;
  };
  const Case cases[] = {
      {"a chasing patrol car", true, TULM::Modules::CHASEOFFSET_BRAIN, TULM::Modules::FAMILY_TYPE_OSTARRO, false,
       TULM::Modules::FAMILY_TYPE_OSTARRO},
      {"a patrol car driving its beat", true, TULM::Modules::CIVILIAN_BRAIN, TULM::Modules::FAMILY_TYPE_OSTARRO, true,
       TULM::Modules::FAMILY_TYPE_OSTARRO},
      {"a chasing car that does not patrol", false, TULM::Modules::CHASEOFFSET_BRAIN,
       TULM::Modules::FAMILY_TYPE_NONE, true, TULM::Modules::FAMILY_TYPE_NONE},
      {"a patrol car of no side", true, TULM::Modules::CIVILIAN_BRAIN, TULM::Modules::FAMILY_TYPE_NONE, true,
       TULM::Modules::FAMILY_TYPE_RUBECCA},
      {"a patrol car of the street people", true, TULM::Modules::CIVILIAN_BRAIN, TULM::Modules::FAMILY_TYPE_INNOCENT,
       true, TULM::Modules::FAMILY_TYPE_RUBECCA},
      {"a police patrol car", true, TULM::Modules::CIVILIAN_BRAIN, TULM::Modules::FAMILY_TYPE_LAW, true,
       TULM::Modules::FAMILY_TYPE_LAW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AICarBehavior* car = Car(0.0f);
    car->m_ControllingFamily = c.family;
    if (c.patrols) car->m_GameplayFlags |= TULM::Vehicles::VEHICLE_FLAG_IS_PATROLLER;
    VehicleBrain* brain = Brain(*car, c.type);
    brain->SetFlag(VehicleBrain::BRAIN_FLAG_TELEPORT_ENABLED, true);
    PXD::SendMsg(started);
    EXPECT_EQ(brain->HasFlag(VehicleBrain::BRAIN_FLAG_TELEPORT_ENABLED), c.teleportsAfter);
    EXPECT_EQ(car->m_ControllingFamily, c.familyAfter);
    brains.clear();
    cars.clear();
  }
  PXD::CEventHandler::UnRegisterMsg(started);
  hoods->m_Neighborhoods[TULM::Modules::NEIGHBORHOOD_LITTLE_ITALY].m_ControllingFamily = TULM::Modules::FAMILY_TYPE_NONE;
}

// A pedestrian standing in the car's way is an obstacle to a civilian car
// driving by, and to a police car even as it races to the player; a
// civilian car fleeing drives on at him. The look-ahead box lists the
// people's character proxies of its own accord.
TEST_F(AICarCrewWorld, AFleeingCivilianCarIgnoresAPedestrianInItsWay) {
  player = MakePlayer({40.0f, 0.0f, -40.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  TULM::Modules::NPC* walker = MakeNPC(ZwV3d{0.0f, 0.0f, 14.0f}, {}, "CombatNPC");
  ASSERT_NE(walker, nullptr);
  struct Case {
    const char* name;
    int family;
    bool fleeing;
    bool stops;
  };
  const Case cases[] = {
      {"a civilian car driving by", TULM::Modules::FAMILY_TYPE_NONE, false, true},
      {"a civilian car fleeing", TULM::Modules::FAMILY_TYPE_NONE, true, false},
      {"a family's car fleeing", TULM::Modules::FAMILY_TYPE_PELIZZO, true, false},
      {"a police car racing to the player", TULM::Modules::FAMILY_TYPE_LAW, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AICarBehavior* car = Car(8.0f);
    car->SetStateToDriving();
    car->m_ControllingFamily = c.family;
    if (c.fleeing) car->m_Flags |= AICarBehavior::FLAG_FLEE_OR_RESPONSE;
    // The car has no road here: the range is given.
    car->m_ObstacleSearchDistance = 20.0f;
    car->UpdatePhantom();
    ASSERT_NE(car->GetLookaheadPhantom(), nullptr);
    TULM::PhantomUtils::ActivatePhantom(car->m_pLookaheadPhantom);
    Step();
    car->GetChassis()->setLinearVelocity(hkVector4(0.0f, 0.0f, 8.0f));
    car->m_Flags &= ~AICarBehavior::FLAG_COLLISION_SPHERES_VALID;
    car->UpdatePhantom();
    bool listed = false;
    for (int i = 0; i < car->GetLookaheadPhantom()->getNumOverlappingCollidables(); ++i)
      listed = listed || TULM::Havok::GetEntity(car->GetLookaheadPhantom()->getOverlappingCollidable(i)) == walker;
    ASSERT_TRUE(listed) << "the walker is in the box";
    ZwV3d heading, gc;
    car->GetHeadingVector(heading);
    gc = car->GetPosition();
    float distance = 0.0f;
    TULM::Framework::Entity* hit = nullptr;
    const bool found = car->CheckForObstacles(car->GetPosition(), std::atan2(heading.x, heading.z), gc,
                                              std::atan2(heading.x, heading.z), distance, &hit, nullptr, nullptr, true);
    EXPECT_EQ(found, c.stops);
    EXPECT_EQ(hit == walker, c.stops);
    cars.clear();
  }
}

// Shots at the car the player sits in are the shooter's family's violence;
// blows are not, and nor is a shot at a car he is not in.
TEST_F(AICarCrewWorld, ShotsAtThePlayersCarCountAsTheShootersFamilysGunshots) {
  std::unique_ptr<TULM::Modules::ViolenceTracking> ownTracking;
  if (TULM::Modules::ViolenceTracking::GetSingletonPtr() == nullptr)
    ownTracking = std::make_unique<TULM::Modules::ViolenceTracking>();
  TULM::Modules::ViolenceTracking* violence = TULM::Modules::ViolenceTracking::GetSingletonPtr();
  TULM::Modules::NPC* shooter = MakeNPC(ZwV3d{4.0f, 0.0f, 4.0f}, {}, "CombatNPC");
  shooter->m_familyType = TULM::Modules::FAMILY_TYPE_OSTARRO;
  struct Case {
    const char* name;
    bool aboard;
    TULM::WeaponUtils::DamageType type;
    unsigned shots;
  };
  const Case cases[] = {
      {"a shot at his car", true, TULM::WeaponUtils::DAMAGE_TYPE_GUN, 1},
      {"a blow to his car", true, TULM::WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND, 0},
      {"a shot at a car he is not in", false, TULM::WeaponUtils::DAMAGE_TYPE_GUN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    violence->ResetCounters();
    AICarBehavior* car = Car(0.0f);
    if (c.aboard) car->m_VehicleFlags |= TULM::Vehicles::WhiteboxCar::kVehicleFlagPlayerAboard;
    TULM::WeaponUtils::DamageData damage;
    damage.m_amount = 1.0f;
    damage.m_type = c.type;
    damage.m_inflictor = shooter;
    PXD::CEventHandler::SendMsgToEventHandler(TULM::WeaponUtils::iMsgDamage, car, &damage);
    EXPECT_EQ(violence->m_ViolenceCounters[TULM::Modules::FAMILY_TYPE_OSTARRO][TULM::Modules::ViolenceTracking::kShots]
                  .m_nCount,
              c.shots);
    cars.clear();
  }
}

}  // namespace
