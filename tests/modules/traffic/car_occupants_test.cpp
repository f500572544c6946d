// A car's occupants against a placed traffic manager and the people's
// budget over a small disc: the requests (the count kept, the manager
// missing, refusals undone, rail shooters), each delivered NPC seated, sent
// out and handed to the manager, the answers that cannot be seated deleted
// and counted back, and a hijacked AI car that stops and lets its driver out.
#include <algorithm>
#include <memory>
#include <vector>

#include "traffic_test_support.h"
#include "modules/npc/npc.h"
#include "modules/npc/pedestrian.h"
#include "modules/npc/state_machines/combat_npc_main_sm.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/vehicles/vehicle_brain.h"
#include "physkit/rigid_body.h"
#include "writers/car_packet_writer.h"
#include "../npc_manager/model_streams_fake.h"

namespace traffictest {
namespace {

using TM = M::TrafficManager;
using TULM::Vehicles::AICarBehavior;
using TULM::Vehicles::WhiteboxCar;
using VehicleLocator = TULM::Vehicles::BaseVehicle::VehicleLocator;

constexpr std::uint32_t kModel = 0x0CC0;
constexpr std::uint32_t kNoModel = 0;
guid128_t Driver(std::uint32_t n) { return guid128_t(0x0CC1, 0, 0, n); }

class CarOccupants : public TrafficWorld {
 protected:
  void SetUp() override {
    TrafficWorld::SetUp();
    if (HasFatalFailure()) return;
    Dispatch(restest::Section({restest::Full(restest::Asset("chassis", W::kTestCarChassisId, "HKO",
                                                            proptest::Resource(W::TestCarChassisDescription())))}));
    M::NPCManager::Close();
    M::NPCManager::Open(&disc);
    disc.OnDisc(kModel);
  }
  void TearDown() override {
    Flush();
    cars.clear();
    AICarBehavior::ClearEntityConnectionList();
    if (M::NPCManager::m_npc != nullptr) M::NPCManager::m_npc->Purge();
    Flush();
    M::NPCManager::Close();
    TrafficWorld::TearDown();
  }
  // A gangster template of the people's budget (no model: every request
  // for it is refused).
  guid128_t Gangster(std::uint32_t n, std::uint32_t model = kModel) {
    W::ChunkedPacketWriter w("Gangster");
    w.InstanceId(Driver(n));
    w.Section("CSystemCommands").Floats(1, At(0, 0, 0));
    w.Section("Entity");
    if (model != kNoModel) w.Guid(1, guid128_t(model, 0x11, 0x22, 0x33));
    w.Section("NPC");
    Store({w.Finish()});
    return Driver(n);
  }
  // The occupant manager: every request takes the template, up to `most`.
  TM* Occupants(const guid128_t& templ, std::uint32_t most = 8) {
    return Manager([&](W::ChunkedPacketWriter& w) { w.Guid(0, templ).Word(16, most); });
  }
  // A standing AI car at (x, 0.5, z) whose occupants come from the manager.
  AICarBehavior* Car(const TM* occupants, float x = 0.0f, float z = 0.0f) {
    W::CarDescription d = W::TestWhiteboxCarDescription();
    d.className = "AICarBehavior";
    d.named.push_back({"AICarBehavior", {}});
    const PXD::CAttributePacket& packet = Keep(W::WriteCarPacket(d));
    cars.push_back(std::make_unique<AICarBehavior>(packet, 0x4000));
    AICarBehavior* car = cars.back().get();
    car->HandleAttributes(packet);
    car->WhiteboxCar::SetPosition(ZwV3d{x, 0.5f, z});
    if (occupants != nullptr) car->m_OccupantTrafficManagerGUID = occupants->GetInstanceId();
    return car;
  }
  static M::NPC* InSeat(const WhiteboxCar& car, unsigned int index) {
    VehicleLocator seat;
    if (!car.ConvertSeatIndexToSeatLocator(index, seat)) return nullptr;
    return TULM::Framework::_QueryInterface<M::NPC>(car.GetEntityUsingSeatLocator(seat), M::NPC::kInterfaceId);
  }
  // An entity of the given kind standing by, as a budget would deliver it.
  template <typename T = M::NPC>
  T* Made(std::uint32_t n, const char* kind = "NPC") {
    W::ChunkedPacketWriter w(kind);
    w.InstanceId(guid128_t(0x0CC2, 0, 0, n));
    w.Section("CSystemCommands").Floats(1, At(50, 0, 50));
    return Place<T>(w.Finish());
  }
  static void Deliver(WhiteboxCar* car, TULM::Framework::Base* made) {
    TULM::Framework::BasePtrMsgData payload(made);
    PXD::CEventHandler::SendMsgToEventHandler(M::NPCManager::iMsgManagedEntityCreated(), car, &payload);
  }

  npcmanagertest::ModelStreams disc;
  std::vector<std::unique_ptr<AICarBehavior>> cars;
};

TEST_F(CarOccupants, RequestsFollowTheCountTheKeptNumberAndTheManager) {
  TM* tm = Occupants(Gangster(1));
  {
    SCOPED_TRACE("one occupant, one kept");
    AICarBehavior* car = Car(tm);
    EXPECT_EQ(car->SpawnOccupants(false, 1), 0);
    EXPECT_EQ(car->m_PendingOccupants, 0u);
  }
  {
    SCOPED_TRACE("no occupant manager named, or one that is gone");
    AICarBehavior* none = Car(nullptr);
    EXPECT_EQ(none->SpawnOccupants(false, 0), 0);
    AICarBehavior* gone = Car(tm);
    gone->m_OccupantTrafficManagerGUID = guid128_t(0x7E0, 0, 0, 999);
    EXPECT_EQ(gone->SpawnOccupants(false, 0), 0);
    EXPECT_EQ(gone->m_NumOccupants, 1u);
  }
  {
    SCOPED_TRACE("a manager of another kind under the id");
    AICarBehavior* other = Car(nullptr);
    other->m_OccupantTrafficManagerGUID = other->GetInstanceId();
    EXPECT_EQ(other->SpawnOccupants(false, 0), 0);
  }
  {
    SCOPED_TRACE("the manager asked once per occupant, then enough exist");
    AICarBehavior* car = Car(tm);
    ASSERT_TRUE(car->SetNumOccupants(2));
    EXPECT_EQ(car->SpawnOccupants(false, 0), 2);
    EXPECT_EQ(car->m_PendingOccupants, 2u);
    EXPECT_EQ(car->m_NumOccupants, 0u);
    EXPECT_EQ(car->SpawnOccupants(false, 0), 0);
    EXPECT_FALSE(car->CanEnterVehicle(*car)) << "not while occupants are on their way";
  }
  {
    SCOPED_TRACE("a rail shooter is counted as one");
    AICarBehavior* car = Car(tm);
    EXPECT_EQ(car->SpawnOccupants(true, 0), 1);
    EXPECT_EQ(car->m_NumRailShooterOccupants, 1u);
  }
  {
    SCOPED_TRACE("a refused request is undone and ends the loop");
    TM* refusing = Occupants(Gangster(2, kNoModel));
    AICarBehavior* car = Car(refusing);
    ASSERT_TRUE(car->SetNumOccupants(3));
    EXPECT_EQ(car->SpawnOccupants(true, 0), 0);
    EXPECT_EQ(car->m_PendingOccupants, 0u);
    EXPECT_EQ(car->m_NumOccupants, 3u);
    EXPECT_EQ(car->m_NumRailShooterOccupants, 0u);
  }
  EXPECT_FALSE(Car(tm)->SetNumOccupants(5)) << "four seats";
}

// The budget makes the requested gangster once its model is in, and the car
// seats it, starts it out of the car and hands it to the manager.
TEST_F(CarOccupants, ADeliveredOccupantIsSeatedSentOutAndHandedToTheManager) {
  TM* tm = Occupants(Gangster(1));
  AICarBehavior* car = Car(tm, 5.0f, 5.0f);
  car->StopVehicleAndHaveOccupantsExit();
  ASSERT_EQ(car->SpawnOccupants(false, 0), 1);
  disc.Complete(kModel);
  EXPECT_EQ(car->m_PendingOccupants, 0u);
  M::NPC* driver = InSeat(*car, 0);
  ASSERT_NE(driver, nullptr) << "the driver's seat is taken first";
  EXPECT_EQ(driver->GetInstanceId(), Driver(1));
  EXPECT_EQ(driver->GetVehicle(), car);
  EXPECT_NE(driver->m_flags & M::NPC::kFlagLeavingVehicle, 0u) << "on its way out";
  EXPECT_NE(driver->m_flags & 0x00800000u, 0u);
  EXPECT_LT(std::abs(driver->GetPosition().x - 5.0f), 2.0f) << "at the car";
  std::vector<Entity*> held = Held(*tm);
  EXPECT_EQ(std::count(held.begin(), held.end(), driver), 1) << "the manager keeps it";
  EXPECT_TRUE(car->IsParked()) << "the last occupant is out: the car parks";
  EXPECT_EQ(car->m_Flags & (AICarBehavior::FLAG_SLOW_AND_PARK | AICarBehavior::FLAG_OCCUPANTS_EXIT), 0u);

  // Sent out again, a seated NPC already leaving is not started over.
  driver->SetPosition(ZwV3d{9.0f, 0.0f, 9.0f});
  EXPECT_TRUE(car->OccupantsExitVehicle());
  EXPECT_FLOAT_EQ(driver->GetPosition().x, 9.0f);
}

TEST_F(CarOccupants, AnswersThatCannotBeTakenAreDeletedAndCountedBack) {
  TM* tm = Occupants(Gangster(1));
  struct Case {
    const char* name;
    bool npc, pedestrian, deadCar, fullCar, hijack;
    bool seated, hijackFailed;
  };
  const Case cases[] = {
      {"an NPC is seated", true, false, false, false, false, true, false},
      {"an entity that is no NPC", false, false, false, false, false, false, false},
      {"a car that is dead", true, false, true, false, false, false, false},
      {"no free seat", true, false, false, true, false, false, false},
      {"no free seat during a hijack", true, false, false, true, true, false, true},
      {"a pedestrian never drives", true, true, false, false, false, false, false},
  };
  std::uint32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AICarBehavior* car = Car(tm, 0.0f, 20.0f * static_cast<float>(++n));
    ASSERT_EQ(car->SpawnOccupants(false, 0), 1);
    if (c.fullCar || c.pedestrian) {
      const unsigned first = c.pedestrian ? 1u : 0u;
      for (unsigned i = first; i < car->GetTotalNumSeatLocators(); ++i) {
        VehicleLocator seat;
        ASSERT_TRUE(car->ConvertSeatIndexToSeatLocator(i, seat));
        ASSERT_TRUE(car->AssignSeatLocator(Made(100 * n + i), seat));
      }
    }
    if (c.deadCar) car->m_Health = 0.0f;
    if (c.hijack) car->m_VehicleFlags |= WhiteboxCar::kVehicleFlagHijackUnderWay;
    TULM::Framework::Base* made = c.pedestrian ? static_cast<TULM::Framework::Base*>(Made<M::Pedestrian>(n, "Pedestrian"))
                                  : c.npc      ? static_cast<TULM::Framework::Base*>(Made(n))
                                               : Place<Entity>(W::ChunkedPacketWriter("Entity").InstanceId(
                                                     guid128_t(0x0CC3, 0, 0, n)).Finish());
    SafePtr<TULM::Framework::Base> watch(made);
    Deliver(car, made);
    Flush();
    EXPECT_EQ(car->m_PendingOccupants, 0u);
    EXPECT_EQ(watch.Get() != nullptr, c.seated) << "kept only when seated, never leaked";
    EXPECT_EQ(car->m_NumOccupants, c.seated ? 0u : 1u) << "counted back";
    EXPECT_EQ((car->m_VehicleFlags & WhiteboxCar::kVehicleFlagHijackFailed) != 0, c.hijackFailed);
  }
}

TEST_F(CarOccupants, ACancelledRequestIsCountedBackAndEndsAHijack) {
  TM* tm = Occupants(Gangster(1));
  for (bool hijack : {false, true}) {
    SCOPED_TRACE(hijack ? "during a hijack" : "no hijack");
    AICarBehavior* car = Car(tm, hijack ? 30.0f : 0.0f);
    if (hijack) car->m_VehicleFlags |= WhiteboxCar::kVehicleFlagHijackUnderWay;
    ASSERT_EQ(car->SpawnOccupants(false, 0), 1);
    PXD::CEventHandler::SendMsgToEventHandler(M::NPCManager::iMsgManagedEntityCancelled(), car);
    EXPECT_EQ(car->m_PendingOccupants, 0u);
    EXPECT_EQ(car->m_NumOccupants, 1u);
    EXPECT_EQ((car->m_VehicleFlags & WhiteboxCar::kVehicleFlagHijackFailed) != 0, hijack);
    // A second answer with nothing pending changes no count.
    PXD::CEventHandler::SendMsgToEventHandler(M::NPCManager::iMsgManagedEntityCancelled(), car);
    EXPECT_EQ(car->m_NumOccupants, 1u);
  }
}

// The manager's list is full and has nothing to give up: the seated occupant
// is deleted again and counted back, and its seat is free.
TEST_F(CarOccupants, AnOccupantTheManagerRefusesLeavesItsSeatAndIsDeleted) {
  TM* tm = Occupants(Gangster(1), 1);
  AICarBehavior* car = Car(tm);
  ASSERT_EQ(car->SpawnOccupants(false, 0), 1);
  Entity* near = Place<Entity>(W::ChunkedPacketWriter("Entity").InstanceId(guid128_t(0x0CC3, 0, 0, 1)).Finish());
  near->SetPosition(ZwV3d{0.0f, 1.0f, 10.0f});  // in sight: not given up
  ASSERT_TRUE(tm->AddChild(near, false));
  M::NPC* npc = Made(1);
  SafePtr<M::NPC> watch(npc);
  Deliver(car, npc);
  Flush();
  EXPECT_EQ(watch.Get(), nullptr);
  EXPECT_EQ(InSeat(*car, 0), nullptr);
  EXPECT_EQ(car->m_NumOccupants, 1u);
  EXPECT_EQ(car->m_PendingOccupants, 0u);
}

// The unhappy orders: the manager goes while its occupant is on its way (the
// occupant cannot be handed over: deleted), and the car goes while its
// request waits (the budget must not deliver to it).
TEST_F(CarOccupants, AManagerOrACarGoneBeforeTheDeliveryLeavesNothingBehind) {
  TM* tm = Occupants(Gangster(1));
  AICarBehavior* car = Car(tm);
  ASSERT_EQ(car->SpawnOccupants(false, 0), 1);
  Destroy(tm);
  disc.Complete(kModel);
  Flush();
  EXPECT_EQ(InSeat(*car, 0), nullptr);
  EXPECT_EQ(car->m_NumOccupants, 1u);
  EXPECT_EQ(car->m_PendingOccupants, 0u);
  EXPECT_EQ(sim->FindBase(Driver(1)), nullptr) << "the made occupant is gone too";

  // A model of its own, still loading when the car goes.
  constexpr std::uint32_t kLater = 0x0CC4;
  disc.OnDisc(kLater);
  TM* second = Occupants(Gangster(2, kLater));
  AICarBehavior* doomed = Car(second, 20.0f);
  ASSERT_EQ(doomed->SpawnOccupants(false, 0), 1);
  ASSERT_TRUE(Held(*second).empty());
  for (auto& c : cars)
    if (c.get() == doomed) c.reset();
  disc.Complete(kLater);
  Flush();
  EXPECT_TRUE(Held(*second).empty());
}

TEST_F(CarOccupants, ARailShooterIsKeptInTheRearLeftSeat) {
  TM* tm = Occupants(Gangster(1));
  AICarBehavior* car = Car(tm);
  ASSERT_EQ(car->SpawnOccupants(true, 0), 1);
  auto* shooter = Made<M::CombatNPC>(1, "CombatNPC");
  Deliver(car, shooter);
  EXPECT_EQ(InSeat(*car, 2), shooter);
  EXPECT_EQ(InSeat(*car, 0), nullptr);
  EXPECT_EQ(shooter->GetVehicle(), car);
  EXPECT_NE(shooter->m_flags & 0x00200000u, 0u);
  EXPECT_EQ(shooter->m_flags & M::NPC::kFlagLeavingVehicle, 0u) << "it stays to shoot";
  EXPECT_EQ(car->m_NumRailShooterOccupants, 0u);
}

// The car's explosion kills whoever sits in it: a seated NPC dies marked as
// killed in the car (it leaves no corpse) and due for removal.
TEST_F(CarOccupants, AnOccupantKilledInTheCarIsMarkedToLeaveNoCorpse) {
  TM* tm = Occupants(Gangster(1));
  AICarBehavior* car = Car(tm);
  ASSERT_EQ(car->SpawnOccupants(true, 0), 1);
  auto* shooter = Made<M::CombatNPC>(1, "CombatNPC");
  Deliver(car, shooter);
  ASSERT_EQ(InSeat(*car, 2), shooter);
  car->KillContainedEntities();
  EXPECT_LE(shooter->GetHealth(), 0.0f);
  EXPECT_NE(shooter->m_characterFlags.mFlags & 0x40u, 0u);
  EXPECT_NE(shooter->m_flags & M::NPC::kFlagKilledInVehicle, 0u);
  EXPECT_NE(shooter->m_flags2 & M::NPC::kFlags2DueForRemoval, 0u);
}

// A gangster sitting idle in his seat when the car blows up dies there: his
// machine leaves "vehicleIdle" for "dead" at once and, killed in the car, he
// leaves no corpse (deleted, his seat free) instead of sitting on or getting
// out of the wreck.
TEST_F(CarOccupants, AGangsterKilledInHisSeatDiesThereAndLeavesNoCorpse) {
  using Main = M::CombatNPCStateMachine;
  AICarBehavior* car = Car(nullptr);
  auto* npc = Made<M::CombatNPC>(1, "CombatNPC");
  SafePtr<M::NPC> watch(npc);
  VehicleLocator door, seat;
  car->GenerateVehicleLocator(13, door);
  ASSERT_TRUE(car->EnterVehicle(*npc, false, door, seat));
  ASSERT_EQ(InSeat(*car, 3), npc);
  npc->EnterVehicle(car, true);  // as the entry machine seats him
  ASSERT_TRUE(Main::BuildCombatMainStateTable());
  npc->m_smTree.Clear();
  npc->InitStateMachine();
  auto* root = dynamic_cast<Main*>(npc->m_smTree.GetRoot());
  ASSERT_NE(root, nullptr);
  const auto ctx = reinterpret_cast<TULM::StateMachineSys::Context>(npc);
  root->AddToStateQueue(Main::STATE_ENTER_VEHICLE, M::NPCDecisionMaking::ACTION__IDLE,
                        M::NPCDecisionMaking::STIMULUS__UNDEFINED, -1.0f, false, false);
  for (int i = 0; i < 20 && root->GetCurrentStateIndex() != Main::STATE_VEHICLE_IDLE; ++i)
    npc->m_smTree.Update(ctx, 1.0f / 30.0f, 0);
  ASSERT_EQ(root->GetCurrentStateIndex(), static_cast<std::uint32_t>(Main::STATE_VEHICLE_IDLE));
  // Alive he idles in his seat.
  for (int i = 0; i < 5; ++i) npc->m_smTree.Update(ctx, 1.0f / 30.0f, 0);
  ASSERT_EQ(root->GetCurrentStateIndex(), static_cast<std::uint32_t>(Main::STATE_VEHICLE_IDLE));
  car->KillContainedEntities();
  std::vector<std::uint32_t> seen;
  for (int i = 0; i < 5 && watch.Get() != nullptr; ++i) {
    npc->m_smTree.Update(ctx, 1.0f / 30.0f, 0);
    if (watch.Get() != nullptr) seen.push_back(root->GetCurrentStateIndex());
    Flush();
  }
  ASSERT_FALSE(seen.empty());
  const auto dead = static_cast<std::uint32_t>(M::NPCStateMachine::STATE_DEAD);
  const auto corpse = static_cast<std::uint32_t>(M::NPCStateMachine::STATE_SPAWN_CORPSE);
  EXPECT_TRUE(seen.front() == dead || seen.front() == corpse) << "left his seat for state " << seen.front();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), static_cast<std::uint32_t>(Main::STATE_VEHICLE_EXIT)), 0)
      << "a dead man does not get out";
  EXPECT_EQ(watch.Get(), nullptr) << "no corpse: deleted";
  EXPECT_EQ(InSeat(*car, 3), nullptr);
}

// The brain's rear shooter is requested from the car's placed manager.
TEST_F(CarOccupants, TheBrainsRearShooterIsRequestedFromTheManager) {
  TM* tm = Occupants(Gangster(1));
  AICarBehavior* car = Car(tm);
  W::ChunkedPacketWriter w("VehicleBrain");
  w.Section("VehicleBrain").Word(1, 2u);
  auto* brain = Place<M::VehicleBrain>(w.Finish());
  brain->AttachToCar(car);
  EXPECT_TRUE(brain->SpawnShooterInRear());
  EXPECT_EQ(car->m_PendingOccupants, 1u);
  EXPECT_EQ(car->m_NumRailShooterOccupants, 1u);
  car->m_OccupantTrafficManagerGUID.Clear();
  car->m_PendingOccupants = 0;
  EXPECT_FALSE(brain->SpawnShooterInRear()) << "no manager: no request";
  brain->AttachToCar(nullptr);
}

// A hijack stops the car; standing, it asks for its driver, does not give
// the hijack up while the answer is on its way, and parks once the driver
// is out.
TEST_F(CarOccupants, AHijackedCarStopsAndItsDriverGetsOut) {
  TM* tm = Occupants(Gangster(1));
  AICarBehavior* car = Car(tm);
  car->SetStateToDriving();
  car->m_VehicleFlags |= WhiteboxCar::kVehicleFlagHijackUnderWay;
  car->StopVehicleAndHaveOccupantsExit();
  car->GetChassis()->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));
  for (int i = 0; i < 3; ++i) car->UpdatePhysicsControls(1.0f / 30.0f);
  EXPECT_EQ(car->m_PendingOccupants, 1u) << "asked once";
  EXPECT_EQ(car->m_VehicleFlags & WhiteboxCar::kVehicleFlagHijackFailed, 0u) << "waiting is no failure";
  EXPECT_FALSE(car->IsParked());
  disc.Complete(kModel);
  M::NPC* driver = InSeat(*car, 0);
  ASSERT_NE(driver, nullptr);
  EXPECT_NE(driver->m_flags & M::NPC::kFlagLeavingVehicle, 0u);
  EXPECT_TRUE(car->IsParked());
  EXPECT_FALSE(car->HasOccupants() && car->m_NumOccupants != 0);

  // A car whose occupant cannot be made gives the hijack up.
  TM* refusing = Occupants(Gangster(2, kNoModel));
  AICarBehavior* other = Car(refusing, 20.0f);
  other->SetStateToDriving();
  other->m_VehicleFlags |= WhiteboxCar::kVehicleFlagHijackUnderWay;
  other->StopVehicleAndHaveOccupantsExit();
  other->GetChassis()->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));
  other->UpdatePhysicsControls(1.0f / 30.0f);
  EXPECT_NE(other->m_VehicleFlags & WhiteboxCar::kVehicleFlagHijackFailed, 0u);
}

// A taxi standing at the kerb with a fare aboard lets the fare out there
// (the driver stays) and cuts its wait to 2 s; without a fare it only waits.
TEST_F(CarOccupants, ADropOffTaxiAtTheKerbLetsItsFareOut) {
  TM* tm = Occupants(Gangster(3));
  struct Case {
    const char* name;
    unsigned int occupants;
    std::uint32_t pending;
    float clock;
  };
  const Case cases[] = {
      {"a fare aboard gets out", 2, 1, 2.0f},
      {"the driver alone stays", 1, 0, 10.0f},
  };
  float x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AICarBehavior* taxi = Car(tm, x += 20.0f);
    taxi->SetStateToDriving();
    taxi->m_GameplayFlags |= TULM::Vehicles::VEHICLE_FLAG_ALLOW_TAXI_DROPOFF;
    ASSERT_TRUE(taxi->SetNumOccupants(c.occupants));
    taxi->m_Flags |= AICarBehavior::FLAG_PULLING_OVER_FOR_FARE;
    taxi->m_PullOverTimer = 10.0f;
    taxi->GetGroundPosition(taxi->m_DesiredStopLocation, nullptr);
    taxi->GetChassis()->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));
    taxi->UpdatePhysicsControls(1.0f / 30.0f);
    EXPECT_EQ(taxi->m_PendingOccupants, c.pending);
    EXPECT_EQ(taxi->m_NumOccupants, 1u) << "the driver stays aboard";
    EXPECT_NEAR(taxi->m_PullOverTimer, c.clock - 1.0f / 30.0f, 1e-4f);
  }
}

}  // namespace
}  // namespace traffictest

namespace traffictest {
namespace {

// The rail-shooting entry: the door's seat, taken by a newcomer or moved to
// by someone already inside; a driver only into a car without one.
TEST_F(CarOccupants, ARailShooterEntersTheSeatOfItsDoor) {
  AICarBehavior* car = Car(nullptr);
  car->m_PendingOccupants = 1;  // no ordinary entry now; this one is not refused
  M::NPC* shooter = Made(1);
  VehicleLocator door, seat;
  car->GenerateVehicleLocator(TULM::Vehicles::WhiteboxCar_Locator_Door_Rear_Right, door);
  ASSERT_TRUE(car->RailShooterEnterVehicle(*shooter, false, door, seat));
  EXPECT_EQ(seat.m_LocatorID, static_cast<std::uint32_t>(TULM::Vehicles::WhiteboxCar_Locator_Seat_Rear_Right));
  EXPECT_EQ(InSeat(*car, 3), shooter);
  car->GenerateVehicleLocator(TULM::Vehicles::WhiteboxCar_Locator_Door_Rear_Left, door);
  ASSERT_TRUE(car->RailShooterEnterVehicle(*shooter, false, door, seat));
  EXPECT_EQ(InSeat(*car, 2), shooter) << "moved across";
  EXPECT_EQ(InSeat(*car, 3), nullptr);
  EXPECT_EQ(car->GetNumContainedEntities(), 1u);

  M::NPC* driver = Made(2);
  car->GenerateVehicleLocator(TULM::Vehicles::WhiteboxCar_Locator_Door_Front_Left, door);
  ASSERT_TRUE(car->RailShooterEnterVehicle(*driver, true, door, seat));
  EXPECT_EQ(car->GetVehicleDriver(), driver);
  M::NPC* second = Made(3);
  car->GenerateVehicleLocator(TULM::Vehicles::WhiteboxCar_Locator_Door_Front_Right, door);
  EXPECT_FALSE(car->RailShooterEnterVehicle(*second, true, door, seat)) << "the car has its driver";
  EXPECT_EQ(InSeat(*car, 1), nullptr);
}

}  // namespace
}  // namespace traffictest
