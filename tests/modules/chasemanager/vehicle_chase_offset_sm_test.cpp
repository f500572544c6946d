// The chase brain's machine on AI cars around the player: the state it
// starts in, closeness to a car or a man on foot, the seek's steering limit
// and overshoot braking, the head-on cut-off candidate, the ram interval,
// manoeuvres of no length, and when a car far from the player must be
// teleported, and where to.
#include "modules/chasemanager/vehicle_chase_offset_sm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../player/player_test_support.h"
#include "chase_graph_support.h"
#include "framework/core/camera_manager.h"
#include "framework/toolkits/custom_camera.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/chasemanager/chase_config.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/chasemanager/chase_manager.h"
#include "modules/vehicles/vehicle_brain.h"
#include "modules/vehicles/vehicle_proxy.h"
#include "physkit/rigid_body.h"
#include "writers/attribute_packet_writer.h"
#include "writers/car_packet_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace M = TULM::Modules;
namespace SMS = TULM::StateMachineSys;
using TULM::Vehicles::AICarBehavior;
using TULM::Vehicles::WhiteboxCar;
using Sm = M::VehicleChaseOffsetStateMachine;

// Metres per second in one mile per hour; 60 mph is about 26.83.
constexpr float kMph = 0.44715447f;

// State indices in the order the table declares them.
enum : std::uint32_t { kInit = 0, kFollow = 1, kSeek = 2, kManeuver = 3, kBlock = 7 };

// The machine with its time in state settable, run outside a tree.
class ChaseOffsetProbe : public Sm {
 public:
  using Sm::Sm;
  void SetTimeInState(float t) { m_timeInCurState = t; }
};

class ChaseOffsetCars : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // A fatal failure in the base SetUp returns from that function only, so it has to be checked
    // here before the world is used.
    if (HasFatalFailure()) return;
    Dispatch(restest::Section({restest::Full(restest::Asset(
        "chassis", W::kTestCarChassisId, "HKO", proptest::Resource(W::TestCarChassisDescription())))}));
    // Read before the call below, which fills the id. It records whether this fixture is the one
    // registering the messages, and TearDown unregisters them only then.
    registered = TULM::Vehicles::WhiteboxCarMessages::iMsgEnterVehicleEvent.IsNull();
    WhiteboxCar::RegisterWhiteboxCarBehaviorMessages();
    M::ResetOffCameraCaches();
    cameras = std::make_unique<TULM::Framework::CameraManager>();
    // The camera info keeps pointers, not values, so eye, rot and fov are members that live as
    // long as it does.
    info.m_pvPos = &eye;
    info.m_pvRot = &rot;
    info.m_pfFOV = &fov;
    cameras->PushCameraInfo(0, &info, 0.0f, TULM::Framework::CAMERA_INTERP_NONE, false);
    // The blended view is written directly instead of waiting for a camera update. The view tests
    // rely on this camera at the origin with no rotation.
    auto& blender = cameras->GetBlender(0);
    blender.m_pos = ZwV3d{0.0f, 1.0f, 0.0f};
    blender.m_rot = ZwV3d{0.0f, 0.0f, 0.0f};
    blender.m_fov = 1.0f;
    blender.m_yawVel = 0.0f;
    TULM::Time::g_simTimeElapsedMSec = 10000;
    // Probe looks the state table up by name, so it has to be built before the first probe.
    ASSERT_TRUE(Sm::BuildStateTable());
  }
  void TearDown() override {
    // Probes go first, as they were given pointers to a brain and its car. The player then lets go
    // of the chase manager before he is destroyed, and the brains go before the cars they are
    // attached to.
    for (Sm* sm : probes) delete sm;
    probes.clear();
    if (player != nullptr) {
      player->SetChaseManager(nullptr);
      Destroy(player);
      player = nullptr;
    }
    brains.clear();
    cars.clear();
    AICarBehavior::ClearEntityConnectionList();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    if (registered) WhiteboxCar::UnRegisterWhiteboxCarBehaviorMessages();
    cameras.reset();
    M::ResetOffCameraCaches();
    PlayerWorld::TearDown();
  }
  // The player on foot, with the chase manager as his.
  void MakeChasePlayer(float x, float z) {
    player = MakePlayer({x, 0.0f, z}, [](W::ChunkedPacketWriter&) {});
    ASSERT_NE(player, nullptr);
    player->SetChaseManager(&chases);
  }
  // An AI car at (x, 0.5, z) facing +z, or along `heading`.
  AICarBehavior* MakeCar(float x, float z, ZwV3d heading = ZwV3d{0.0f, 0.0f, 1.0f}) {
    W::CarDescription d = W::TestWhiteboxCarDescription();
    d.className = "AICarBehavior";
    // The description's class name is changed to AICarBehavior before the packet is written, and
    // the same packet serves both the constructor and HandleAttributes.
    const PXD::CAttributePacket& packet = Bind(W::WriteCarPacket(d));
    cars.push_back(std::make_unique<AICarBehavior>(packet, 0x4000));
    AICarBehavior* car = cars.back().get();
    car->HandleAttributes(packet);
    car->SetHeadingToDirection(heading);
    // Naming the class calls WhiteboxCar's own SetPosition, without virtual dispatch to an
    // override further down.
    car->WhiteboxCar::SetPosition(ZwV3d{x, 0.5f, z});
    return car;
  }
  // A brain of `type` with teleports enabled, on the car.
  M::VehicleBrain* MakeBrain(int type, AICarBehavior* car) {
    W::ChunkedPacketWriter w("VehicleBrain");
    w.Section("VehicleBrain");
    // Command 1 is the brain's type and command 3 switches teleports on. Type 2 gives the brain a
    // tree with this machine as its root; the tests that use a probe take type 0.
    w.Word(1, static_cast<std::uint32_t>(type)).Word(3, 1);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    brains.push_back(std::unique_ptr<M::VehicleBrain>(new M::VehicleBrain(packet)));
    M::VehicleBrain* brain = brains.back().get();
    brain->HandleAttributes(packet);
    brain->AttachToCar(car);
    return brain;
  }
  // The machine made for a chase brain's car, kept out of the brain's tree.
  ChaseOffsetProbe* Probe(M::VehicleBrain* brain) {
    M::VehicleAiStateMachineParams params;
    params.m_classID = M::VehicleAiStateMachine::kParamsTag;
    params.m_pAnimated = brain->GetAttachedCar();
    params.m_pVehicleBrain = brain;
    // Nothing steps this machine by itself, so a test calls its methods one at a time and sees the
    // effect of each alone. It is freed through probes in TearDown.
    auto* sm = new ChaseOffsetProbe(SMS::StateMachineManager::GetStateTableIDFromName(Sm::kTableName), &params);
    probes.push_back(sm);
    return sm;
  }
  void SetVelocity(AICarBehavior* car, float x, float z) { car->GetChassis()->setLinearVelocity(hkVector4(x, 0, z)); }
  void Frame(M::VehicleBrain* brain) {
    // One frame of 33 ms. The clock moves before the brain updates, so the update already sees the
    // new time.
    TULM::Time::g_simTimeElapsedMSec += 33;
    brain->Update();
  }

  bool registered = false;
  M::ChaseManager chases;
  playertest::Player* player = nullptr;
  std::unique_ptr<TULM::Framework::CameraManager> cameras;
  M::CustomCameraInfo info;
  ZwV3d eye{0.0f, 1.0f, 0.0f};
  ZwV3d rot{0.0f, 0.0f, 0.0f};
  float fov = 1.0f;
  std::vector<Sm*> probes;
  std::vector<std::unique_ptr<M::VehicleBrain>> brains;
  std::vector<std::unique_ptr<AICarBehavior>> cars;
};

TEST_F(ChaseOffsetCars, TheMachineStartsInTheStateItsTargetAsksFor) {
  // The player stands off to the side; he is needed because the chase manager is reached through
  // him.
  MakeChasePlayer(200.0f, 0.0f);
  struct Case {
    const char* what;
    bool target;
    float targetZ;
    bool blocker;
    std::uint32_t state;
  };
  const Case cases[] = {
      {"a far target is followed on the road", true, 100.0f, false, kFollow},
      {"a close reachable target is sought", true, 12.0f, false, kSeek},
      {"a blocker blocks", true, 100.0f, true, kBlock},
  };
  float x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cars of earlier cases stay in the world until TearDown, so each case gets its own lane, 40
    // apart.
    x += 40.0f;
    AICarBehavior* target = MakeCar(x, c.targetZ);
    AICarBehavior* car = MakeCar(x, 0.0f);
    // The starting state is chosen on the first frame, so the blocker flag must be set before it.
    if (c.blocker) car->m_VehicleFlags |= WhiteboxCar::kVehicleFlagRoadBlocker;
    M::VehicleBrain* brain = MakeBrain(2, car);
    if (c.target) brain->SetTargetEntity(target);
    Frame(brain);
    SMS::StateMachine* root = brain->GetTree().GetRoot();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->GetStateMachineID(), Sm::kStateMachineID);
    EXPECT_EQ(root->GetCurrentStateIndex(), c.state);
    if (c.state == kFollow) {
      EXPECT_NE(car->m_VehicleFlags & WhiteboxCar::kVehicleFlagChaseCar, 0u);
    }
    if (c.state == kSeek) {
      EXPECT_GE(chases.FindChaseOffset(car), 0) << "a slot is taken on entering the seek";
    }
    if (c.state == kBlock) {
      // The first frame enters the blocking state; the brake, throttle and handbrake are checked
      // after one more.
      Frame(brain);
      EXPECT_FLOAT_EQ(brain->m_Braking, 1.0f);
      EXPECT_FLOAT_EQ(brain->m_Acceleration, 0.0f);
      EXPECT_TRUE(brain->HasFlag(M::VehicleBrain::BRAIN_FLAG_HANDBRAKE));
    }
  }
}

TEST_F(ChaseOffsetCars, ClosenessToACarOrAManOnFoot) {
  MakeChasePlayer(0.0f, 30.0f);
  AICarBehavior* car = MakeCar(0.0f, 0.0f);
  AICarBehavior* same = MakeCar(0.0f, 40.0f);
  AICarBehavior* headOn = MakeCar(3.0f, 40.0f, ZwV3d{0.0f, 0.0f, -1.0f});
  M::VehicleBrain* brain = MakeBrain(0, car);
  ChaseOffsetProbe* sm = Probe(brain);
  float d2 = -1.0f;
  // A car: the seek distance, widened to 50 head-on when asked.
  chases.m_SeekDistanceSquared = 225.0f;
  brain->SetTargetEntity(same);
  // The target is 40 ahead, 1600 squared, against a limit of 225. Asking for the head-on widening
  // does not help, because both cars face the same way.
  EXPECT_FALSE(sm->Closeby(true, &d2));
  EXPECT_NEAR(d2, 1600.0f, 1.0f);
  // 1700 is just above the 1600 measured, so the same pair now counts as close by the plain
  // distance.
  chases.m_SeekDistanceSquared = 1700.0f;
  EXPECT_TRUE(sm->Closeby(false));
  chases.m_SeekDistanceSquared = 225.0f;
  // This car is 3 aside and 40 ahead, 1609 squared: outside the 225 of the seek distance but
  // inside the 2500 of the head-on range.
  brain->SetTargetEntity(headOn);
  EXPECT_TRUE(sm->Closeby(true)) << "head-on within 50";
  EXPECT_FALSE(sm->Closeby(false));
  // On foot: his nearest road point while the chase runs, else himself.
  brain->SetTargetEntity(player);
  chases.m_ChaseTime = 10.0f;
  // This road point is 15 from the car, which gives the 225 expected. Measured to the player
  // himself, at 30, it would be about 900.
  chases.m_ChaseNodeVisitor.m_closestPosOnConn = ZwV3d{0.0f, 0.5f, 15.0f};
  EXPECT_TRUE(sm->Closeby(false, &d2));
  EXPECT_NEAR(d2, 225.0f, 0.01f);
  chases.m_ChaseTime = -1.0f;
  EXPECT_FALSE(sm->Closeby(false)) << "30 from the player himself";
  player->SetChaseManager(nullptr);
  chases.m_ChaseTime = 10.0f;
  // The out value still holds 225 from the earlier call, so the 0 below shows that a refusal
  // writes it too.
  EXPECT_FALSE(sm->Closeby(false, &d2)) << "no chase manager";
  EXPECT_EQ(d2, 0.0f);
  brain->SetTargetEntity(nullptr);
  EXPECT_FALSE(sm->Closeby(true));
  // Starts at 9 so that the origin can only come from the call.
  ZwV3d p{9.0f, 9.0f, 9.0f};
  sm->CalcTargetPos(p);
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(p.z, 0.0f) << "no target: the origin";
}

TEST_F(ChaseOffsetCars, TheSeekLimitsSteeringByEntrySpeedAndTime) {
  MakeChasePlayer(200.0f, 0.0f);
  struct Case {
    float mph;
    float inState;
    float limit;  // 0: not limited
  };
  // A fast entry starts at 0.1, opens to 0.15 after 2 s and 0.3 after 4 s, and is still at 0.3
  // after 9. Slower entries start looser: 20 mph begins at 0.3, and 10 mph has no limit left after
  // 2 s.
  const Case cases[] = {
      {80.0f, 0.0f, 0.1f}, {80.0f, 2.0f, 0.15f}, {80.0f, 4.0f, 0.3f}, {80.0f, 9.0f, 0.3f},
      {20.0f, 0.0f, 0.3f}, {10.0f, 1.0f, 0.475f}, {10.0f, 2.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mph << " mph, " << c.inState << " s");
    AICarBehavior* car = MakeCar(0.0f, 0.0f);
    // Far to the side, so the unlimited steering is larger than each limit in the table.
    AICarBehavior* target = MakeCar(-60.0f, 25.0f);
    M::VehicleBrain* brain = MakeBrain(0, car);
    brain->SetTargetEntity(target);
    // Set before the probe is made, so the entry speed is in place however early the machine reads
    // it.
    SetVelocity(car, 0.0f, c.mph * kMph);
    ChaseOffsetProbe* sm = Probe(brain);
    sm->SetTimeInState(c.inState);
    M::VehicleProxy* proxy = brain->GetProxy();
    const ZwV3d bumper = proxy->GetFrontBumperPosition();
    const ZwV3d tp = target->GetPosition();
    ZwV3d to{tp.x - bumper.x, tp.y - bumper.y, tp.z - bumper.z};
    // The steering the car would get with no limit, worked out from the front bumper to the
    // target. It serves as the reference for both the size and the sign.
    const float raw = proxy->CalculateSteeringControl(std::atan2(to.x, to.z));
    sm->SeekToTargetUpdate(1.0f / 30.0f, true);
    if (c.limit > 0.0f) {
      ASSERT_GT(std::fabs(raw), c.limit) << "the point lies far enough aside to be limited";
      EXPECT_NEAR(std::fabs(brain->m_Steering), c.limit, 1e-4f);
    } else {
      EXPECT_NEAR(brain->m_Steering, raw, 1e-4f);
    }
    // The limit may cut the size of the steering but must not turn it to the other side.
    EXPECT_EQ(brain->m_Steering < 0.0f, raw < 0.0f);
    // cars.back() is the target, made last. Both cars are moved off because the next case puts its
    // pair on the same spots.
    cars.back()->WhiteboxCar::SetPosition(ZwV3d{500.0f, 0.5f, 500.0f});
    car->WhiteboxCar::SetPosition(ZwV3d{-500.0f, 0.5f, -500.0f});
  }
}

TEST_F(ChaseOffsetCars, ACarPastItsPointBrakesAndLinesUpWithTheTarget) {
  MakeChasePlayer(200.0f, 0.0f);
  AICarBehavior* car = MakeCar(0.0f, 0.0f);
  SetVelocity(car, 0.0f, 10.0f);
  // The target lies 12 behind the car and its heading is turned aside, with an x part of 0.6. The
  // car faces straight along z, so lining up takes a steering of size 0.6.
  AICarBehavior* target = MakeCar(2.0f, -12.0f, ZwV3d{0.6f, 0.0f, 0.8f});
  M::VehicleBrain* brain = MakeBrain(0, car);
  brain->SetTargetEntity(target);
  // Full throttle to begin with, so the 0 below shows that the update took it away.
  brain->SetAcceleration(1.0f);
  ChaseOffsetProbe* sm = Probe(brain);
  sm->SeekToTargetUpdate(1.0f / 30.0f, false);
  EXPECT_NEAR(brain->m_Steering, -0.6f, 1e-3f) << "toward the target's heading, not round";
  EXPECT_FLOAT_EQ(brain->m_Acceleration, 0.0f);
  EXPECT_GE(brain->m_Braking, 0.1f);
  EXPECT_FALSE(brain->HasFlag(M::VehicleBrain::BRAIN_FLAG_REVERSING));
}

TEST_F(ChaseOffsetCars, AHeadOnCarGivesUpItsPlainOffsetBetween3And50Units) {
  MakeChasePlayer(200.0f, 0.0f);
  struct Case {
    float ahead;
    bool headOn;
    bool cutoff;
  };
  // 18 and 45 lie inside the head-on range and 60 beyond it. The last row repeats 18 with both
  // cars facing the same way, so the heading alone decides it.
  const Case cases[] = {{18.0f, true, true}, {45.0f, true, true}, {60.0f, true, false}, {18.0f, false, false}};
  float x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ahead << (c.headOn ? " head-on" : " same way"));
    x += 200.0f;
    AICarBehavior* car = MakeCar(x, 0.0f);
    M::VehicleBrain* brain = MakeBrain(0, car);
    // The range counts from the front bumper and not the car's centre, so the target is placed
    // relative to that point.
    const ZwV3d bumper = brain->GetProxy()->GetFrontBumperPosition();
    AICarBehavior* target =
        MakeCar(x, bumper.z + c.ahead, c.headOn ? ZwV3d{0.0f, 0.0f, -1.0f} : ZwV3d{0.0f, 0.0f, 1.0f});
    brain->SetTargetEntity(target);
    ChaseOffsetProbe* sm = Probe(brain);
    sm->SetChaseFlag(Sm::CHASE_FLAG_PLAIN_OFFSET, true);
    sm->SeekToTargetUpdate(1.0f / 30.0f, false);
    EXPECT_EQ(sm->HasChaseFlag(Sm::CHASE_FLAG_CUTOFF_OFFSET), c.cutoff);
    // The change is a swap: a car has either the plain or the cutoff flag after the update, not
    // both.
    EXPECT_EQ(sm->HasChaseFlag(Sm::CHASE_FLAG_PLAIN_OFFSET), !c.cutoff);
    EXPECT_FALSE(sm->HasChaseFlag(Sm::CHASE_FLAG_RAM_OFFSET));
  }
}

TEST_F(ChaseOffsetCars, NoNewRamBeforeTheRamIntervalHasPassed) {
  MakeChasePlayer(200.0f, 0.0f);
  M::ChaseManeuverTuning& tuning = chases.m_ChaseManeuverTuning;
  // So low that the car's place relative to the target cannot hold the ram back, which leaves the
  // offset flag and the clock to decide.
  tuning.m_pastPlayerRamThreshold = -100.0f;
  tuning.m_ramDurationBase = 0.1f;
  tuning.m_ramSteerAwayDurationBase = 0.5f;
  tuning.m_ramSteerAwaySteeringMultiplier = 1.0f;
  tuning.m_ramIntervalDurationMilliseconds = 2000;
  AICarBehavior* car = MakeCar(0.0f, 0.0f);
  AICarBehavior* target = MakeCar(4.0f, 6.0f);
  M::VehicleBrain* brain = MakeBrain(0, car);
  brain->SetTargetEntity(target);
  ChaseOffsetProbe* sm = Probe(brain);
  EXPECT_FALSE(sm->ShouldStartManeuver()) << "no ram or cut-off offset";
  sm->SetChaseFlag(Sm::CHASE_FLAG_RAM_OFFSET, true);
  // One millisecond ahead of the clock still forbids the ram. A time equal to the clock, set next,
  // allows it.
  sm->m_AllowedToRamTime = static_cast<std::uint32_t>(TULM::Time::g_simTimeElapsedMSec) + 1;
  EXPECT_FALSE(sm->ShouldStartManeuver());
  sm->m_AllowedToRamTime = static_cast<std::uint32_t>(TULM::Time::g_simTimeElapsedMSec);
  ASSERT_TRUE(sm->ShouldStartManeuver());

  sm->ManeuverInit();
  EXPECT_NEAR(sm->m_ManeuverTimer, 0.1f, 1e-6f);
  // 0.2 s outlasts the 0.1 s ram, so this one update ends the ram, starts the 0.5 s steer-away and
  // sets the next allowed time 2000 ms from now.
  sm->ManeuverUpdate(0.2f);
  EXPECT_TRUE(sm->HasChaseFlag(Sm::CHASE_FLAG_RAM_STEER_AWAY));
  EXPECT_NEAR(sm->m_ManeuverTimer, 0.5f, 1e-6f);
  const std::uint32_t endOfRam = static_cast<std::uint32_t>(TULM::Time::g_simTimeElapsedMSec);
  EXPECT_EQ(sm->m_AllowedToRamTime, endOfRam + 2000);
  // The steer-away pulls the other way.
  const float pull = brain->m_Steering;
  // The ram's own pull, a fixed 0.25 to one side. With the steer-away multiplier at 1 the opposite
  // pull has the same size.
  EXPECT_NEAR(std::fabs(pull), 0.25f, 1e-6f);
  sm->ManeuverUpdate(0.6f);
  EXPECT_NEAR(brain->m_Steering, -pull, 1e-6f);
  // 1999 ms is one short of the interval; the single millisecond added next completes it.
  TULM::Time::g_simTimeElapsedMSec += 1999;
  EXPECT_FALSE(sm->ShouldStartManeuver());
  TULM::Time::g_simTimeElapsedMSec += 1;
  EXPECT_TRUE(sm->ShouldStartManeuver());
  // Head-on the ram turns into a frontal cut-off.
  target->SetHeadingToDirection(ZwV3d{0.0f, 0.0f, -1.0f});
  tuning.m_frontalSeekToChargeThreshold = 100.0f;
  tuning.m_frontalManeuverDuration = 1.0f;
  EXPECT_TRUE(sm->ShouldStartManeuver());
  EXPECT_TRUE(sm->HasChaseFlag(Sm::CHASE_FLAG_CUTOFF_OFFSET));
  EXPECT_TRUE(sm->HasChaseFlag(Sm::CHASE_FLAG_FRONTAL));
  EXPECT_FALSE(sm->HasChaseFlag(Sm::CHASE_FLAG_RAM_OFFSET));
}

TEST_F(ChaseOffsetCars, AManoeuvreOfNoLengthIsNotStarted) {
  MakeChasePlayer(200.0f, 0.0f);
  M::ChaseManeuverTuning& tuning = chases.m_ChaseManeuverTuning;
  // The three thresholds are opened wide so that the duration alone decides whether a manoeuvre
  // starts.
  tuning.m_pastPlayerRamThreshold = -100.0f;
  tuning.m_pastPlayerCutoffStartThreshold = -100.0f;
  tuning.m_frontalSeekToChargeThreshold = 100.0f;
  struct Case {
    const char* what;
    std::uint32_t offset;
    bool headOn;
    float frontal, cutoff, ramBase, ramVariation;
    bool starts;
  };
  // Each kind looks at its own duration. Head-on it is the frontal one, even for a car in a ram
  // slot, so the third row fails although its ram would last 1 s. A ram adds base and variation: 0
  // with up to 0.5 starts, 0 with -0.5 does not.
  const Case cases[] = {
      {"head-on charge of 0 s", Sm::CHASE_FLAG_CUTOFF_OFFSET, true, 0.0f, 2.0f, 1.0f, 0.0f, false},
      {"head-on charge", Sm::CHASE_FLAG_CUTOFF_OFFSET, true, 1.5f, 0.0f, 0.0f, 0.0f, true},
      {"a ram slot's car head-on, 0 s charge", Sm::CHASE_FLAG_RAM_OFFSET, true, 0.0f, 2.0f, 1.0f, 0.5f, false},
      {"cut-in of 0 s", Sm::CHASE_FLAG_CUTOFF_OFFSET, false, 1.5f, 0.0f, 1.0f, 0.0f, false},
      {"cut-in", Sm::CHASE_FLAG_CUTOFF_OFFSET, false, 0.0f, 2.0f, 0.0f, 0.0f, true},
      {"ram of 0 s", Sm::CHASE_FLAG_RAM_OFFSET, false, 1.5f, 2.0f, 0.0f, 0.0f, false},
      {"ram of 0 s or less", Sm::CHASE_FLAG_RAM_OFFSET, false, 1.5f, 2.0f, 0.0f, -0.5f, false},
      {"ram of up to 0.5 s", Sm::CHASE_FLAG_RAM_OFFSET, false, 0.0f, 0.0f, 0.0f, 0.5f, true},
  };
  float x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tuning.m_frontalManeuverDuration = c.frontal;
    tuning.m_cutoffDuration = c.cutoff;
    tuning.m_ramDurationBase = c.ramBase;
    tuning.m_ramDurationVariation = c.ramVariation;
    x += 200.0f;
    // Head-on, the car faces back toward the target from 10 ahead of it. Otherwise both face along
    // +z with the car already in front.
    AICarBehavior* car = MakeCar(x, 10.0f, c.headOn ? ZwV3d{0.0f, 0.0f, -1.0f} : ZwV3d{0.0f, 0.0f, 1.0f});
    AICarBehavior* target = MakeCar(x + 4.0f, 0.0f);
    M::VehicleBrain* brain = MakeBrain(0, car);
    brain->SetTargetEntity(target);
    ChaseOffsetProbe* sm = Probe(brain);
    sm->SetChaseFlag(c.offset, true);
    EXPECT_EQ(sm->ShouldStartManeuver(), c.starts);
    // A refused charge must not leave the frontal flag behind, so the flag is expected only where
    // the head-on manoeuvre starts.
    EXPECT_EQ(sm->HasChaseFlag(Sm::CHASE_FLAG_FRONTAL), c.starts && c.headOn);
  }
}

TEST_F(ChaseOffsetCars, ABlockerInViewOfAManOnFootStaysWhereOneOutOfViewGoes) {
  struct Case {
    const char* what;
    float carZ;  // the camera at the origin looks along +z
    bool blocker;
    bool teleport;
  };
  const Case cases[] = {
      {"a blocker in view stays within 150", 20.0f, true, false},
      {"a blocker out of view goes beyond 75", -20.0f, true, true},
      {"a chaser in view goes beyond 75", 20.0f, false, true},
  };
  // 140 lies between the two limits of 75 and 150, so the result depends on the view and the
  // blocker flag, not on the distance.
  MakeChasePlayer(140.0f, 20.0f);
  chases.m_ChaseTime = -1.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The player moves along with the car's z, which keeps the distance at 140 in each case.
    player->SetPosition(ZwV3d{140.0f, 0.5f, c.carZ});
    AICarBehavior* car = MakeCar(0.0f, c.carZ);
    if (c.blocker) car->m_VehicleFlags |= WhiteboxCar::kVehicleFlagRoadBlocker;
    M::VehicleBrain* brain = MakeBrain(0, car);
    brain->SetTargetEntity(player);
    ChaseOffsetProbe* sm = Probe(brain);
    EXPECT_EQ(sm->IsTeleportNecessary(), c.teleport);
    // While the manager holds teleports back, none.
    chases.m_TeleportTime = 0.5f;
    EXPECT_FALSE(sm->IsTeleportNecessary());
    chases.m_TeleportTime = 0.0f;
    car->WhiteboxCar::SetPosition(ZwV3d{-900.0f, 0.5f, -900.0f - c.carZ});
  }
}

TEST_F(ChaseOffsetCars, ATeleportWithoutASpawnPositionLeavesTheCarWhereItIs) {
  MakeChasePlayer(140.0f, 20.0f);
  AICarBehavior* car = MakeCar(0.0f, 20.0f);
  M::VehicleBrain* brain = MakeBrain(0, car);
  brain->SetTargetEntity(player);
  ChaseOffsetProbe* sm = Probe(brain);
  // The manager has no graph here, so no spawn position can be found.
  EXPECT_FALSE(sm->Teleport()) << "no road graph under the player";
  EXPECT_NEAR(car->GetPosition().z, 20.0f, 1e-3f);
  // A failed teleport must not start the hold, or the next attempt would be blocked for nothing.
  EXPECT_FLOAT_EQ(chases.m_TeleportTime, 0.0f);
}

// A car left behind is teleported to the chase's spawn ahead of the player:
// on a road north with a side street east at z = 40, a healthy car becomes a
// blocker across that street, parked and unseen; the manager then holds
// further teleports for half a second.
TEST_F(ChaseOffsetCars, ATeleportPutsTheCarAtTheChaseSpawnAndHoldsTheNextOne) {
  W::GraphDesc d;
  d.guid[0] = 0xC4A5F;
  // Nodes 0 to 5 run north at z = 0, 20, up to 100. The node added after the loop gets index 6 and
  // lies 20 east of node 2.
  for (int i = 0; i < 6; ++i) {
    W::GraphNodeDesc n;
    n.pos[2] = 20.0f * static_cast<float>(i);
    d.nodes.push_back(n);
  }
  W::GraphNodeDesc east;
  east.pos[0] = 20.0f;
  east.pos[2] = 40.0f;
  d.nodes.push_back(east);
  // A connection goes one way only, so each link adds two, one in each direction.
  const auto link = [&](std::uint16_t a, std::uint16_t b) {
    d.connections.push_back({a, b, {}, 0, 0xFFFF});
    d.connections.push_back({b, a, {}, 0, 0xFFFF});
  };
  for (std::uint16_t i = 0; i + 1 < 6; ++i) link(i, static_cast<std::uint16_t>(i + 1));
  link(2, 6);
  std::uint8_t* image = nullptr;
  std::unique_ptr<TULM::Framework::Navigation::Graph> graph = chasetest::LoadGraph(d, image);
  ASSERT_NE(graph, nullptr);

  MakeChasePlayer(0.0f, 30.0f);
  cameras->GetBlender(0).m_pos = ZwV3d{0.0f, 1.0f, 30.0f};
  // The camera has just moved to the player, so results cached for the old view must be dropped.
  M::ResetOffCameraCaches();
  chases.m_pGraph = graph.get();
  chases.m_ChaseManeuverTuning.m_frontalSpawnSidestreetDotCutoff = 0.5f;
  // A chance of 1 for both kinds of spawn takes the random choice out of the test.
  chases.m_ChaseManeuverTuning.m_frontalSpawnChanceIfRealSpawn = 1.0f;
  chases.m_ChaseManeuverTuning.m_frontalSpawnChanceIfTeleport = 1.0f;
  chases.m_ChaseManeuverTuning.m_frontalSpawnMaxDistance = 200.0f;
  chases.m_ChaseManeuverTuning.m_frontalSpawnVisibleDistance = 0.0f;
  chases.m_minSpawnDist = 5.0f;
  chases.m_maxVisibleSpawnDist = 15.0f;
  chases.m_maxSpawnDist = 100.0f;
  // The player between nodes 1 and 2 heading north: the route ahead from
  // node 1 through the junction at node 2, behind him node 0.
  chases.ResetCachedNodeInfo();
  chases.m_ChaseNodeVisitor.m_closestPosOnConn = ZwV3d{0.0f, 0.0f, 30.0f};
  chases.m_frontNodeList[0] = &graph->GetNode(0);
  chases.m_frontNodeList[1] = &graph->GetNode(1);
  chases.m_frontNodeDistances[1] = 20.0f;
  std::uint32_t count = 2;
  // count goes in as 2, the entries filled by hand, and comes back as the full length after the
  // walk past the junction. It must be stored as the list size afterwards.
  chases.WalkConnectionsAndFillList(count, chases.m_frontNodeList, chases.m_frontSideStreetNodeList,
                                    chases.m_frontNodeDistances, &graph->GetNode(1), 1.0e6f);
  chases.m_frontNodeListSize = count;
  chases.m_backNodeList[0] = &graph->GetNode(1);
  chases.m_backNodeList[1] = &graph->GetNode(0);
  chases.m_backNodeDistances[1] = 10.0f;
  chases.m_backNodeListSize = 2;

  // 430 behind the player, far beyond the largest spawn distance of 100.
  AICarBehavior* car = MakeCar(0.0f, -400.0f);
  M::VehicleBrain* brain = MakeBrain(0, car);
  brain->SetTargetEntity(player);
  ChaseOffsetProbe* sm = Probe(brain);
  ASSERT_TRUE(sm->Teleport());
  // The side street runs from node 2 at x = 0 to node 6 at x = 20, so x = 10 is its middle.
  EXPECT_NEAR(car->GetPosition().x, 10.0f, 0.05f) << "across the side street, 8 from the junction at least";
  EXPECT_NEAR(car->GetPosition().z, 40.0f, 0.05f);
  EXPECT_NE(car->m_VehicleFlags & WhiteboxCar::kVehicleFlagRoadBlocker, 0u);
  EXPECT_FLOAT_EQ(chases.m_TeleportTime, 0.5f);
  // A second car left behind waits for the hold to run out.
  AICarBehavior* other = MakeCar(0.0f, -500.0f);
  M::VehicleBrain* otherBrain = MakeBrain(0, other);
  otherBrain->SetTargetEntity(player);
  EXPECT_FALSE(Probe(otherBrain)->Teleport());
  EXPECT_NEAR(other->GetPosition().z, -500.0f, 1e-3f);

  // The manager and its cached node lists point into the graph, so they are cleared before it is
  // destroyed. The image goes last, as the graph was loaded from it, and is released with an
  // alignment of 16.
  chases.m_pGraph = nullptr;
  chases.ResetCachedNodeInfo();
  graph.reset();
  ::operator delete(image, std::align_val_t{16});
}

// The chase itself: started once at its level, kept while a chaser drives,
// over when none does, ended at once by force.
TEST_F(ChaseOffsetCars, AChaseRunsWhileAChaserDrivesAndEndsAtOnceWhenForced) {
  // Made without a chase manager, unlike MakeChasePlayer, so that StartChase can be seen to set
  // it.
  player = MakePlayer({0.0f, 0.0f, 0.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  chases.m_Flags = M::ChaseManager::kFlagPoliceManager;
  chases.m_ChaseTimeIncrement = 30.0f;
  EXPECT_FALSE(chases.StartChase(M::CHASETYPE_POLICE, true)) << "no chaser manager";

  W::ChunkedPacketWriter w("TrafficManager");
  w.Section("TrafficManager");
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  std::unique_ptr<M::TrafficManager> chasers(new M::TrafficManager(packet));
  chasers->HandleAttributes(packet);
  chasers->m_MinSpawnDistance = 40.0f;
  // Spawning starts out disabled, so the cleared bit after StartChase shows that the chase turned
  // it on.
  chasers->m_Flags |= M::TrafficManager::kFlagSpawningDisabled;
  chases.m_pTrafficManager = chasers.get();
  // The counts that a forced end restores: 3 at most and 1 at least.
  chases.m_origMaxEntities = 3;
  chases.m_origMinEntities = 1;

  EXPECT_FALSE(chases.StartChase(M::CHASETYPE_MOBSTER, true)) << "a police manager runs no mob chase";
  player->m_PlayerFlags[0] |= M::ChaseManager::kPlayerFlagNoChase;
  EXPECT_FALSE(chases.StartChase(M::CHASETYPE_POLICE, true));
  player->m_PlayerFlags[0] &= ~M::ChaseManager::kPlayerFlagNoChase;
  ASSERT_TRUE(chases.StartChase(M::CHASETYPE_POLICE, true));
  EXPECT_FLOAT_EQ(chases.m_ChaseTime, 30.0f) << "a scripted chase at level 0";
  EXPECT_FLOAT_EQ(chases.m_minSpawnDist, 40.0f);
  EXPECT_EQ(player->GetChaseManager(), &chases);
  EXPECT_NE(player->m_PlayerFlags[0] & M::ChaseManager::kPlayerFlagInChase, 0u);
  EXPECT_EQ(chasers->m_Flags & M::TrafficManager::kFlagSpawningDisabled, 0u);
  EXPECT_TRUE(chases.IsScriptedChase());
  EXPECT_FALSE(chases.StartChase(M::CHASETYPE_POLICE, false)) << "one chase at a time";

  // A chaser that drives keeps the run-out chase alive; teleports follow
  // the chase.
  AICarBehavior* car = MakeCar(0.0f, 30.0f);
  M::VehicleBrain* brain = MakeBrain(0, car);
  // This deletion policy marks the car as a chaser that looks after its own removal, which is why
  // the forced end below leaves it in the list.
  car->SetDeletionPolicy(&M::VehicleBrain::ChaserVehicleDeletionPolicyCallbackFn);
  car->m_State = AICarBehavior::STATE__DRIVING;
  // The list is filled by hand, so the active count has to be set to match it.
  chasers->m_SpawnedList[0] = car;
  chasers->m_NumActive = 1;
  chases.EnableTeleports(false);
  EXPECT_FALSE(brain->HasFlag(M::VehicleBrain::BRAIN_FLAG_TELEPORT_ENABLED));
  // The time is gone but a listed car still drives, so the chase is not complete and the Simulate
  // call below must not end it.
  chases.m_ChaseTime = 0.0f;
  EXPECT_FALSE(chases.IsChaseComplete());
  chases.Simulate(0, 1.0f / 30.0f);
  EXPECT_EQ(player->GetChaseManager(), &chases) << "incomplete while the chaser drives";
  EXPECT_NE(chases.m_Flags & M::ChaseManager::kFlagExpiredOnFootSent, 0u) << "the expiry on foot goes out";
  // Parking the only chaser removes the last reason to go on. IsChaseComplete turns true at once,
  // and the next Simulate frees the player.
  car->m_State = AICarBehavior::STATE__PARKED;
  EXPECT_TRUE(chases.IsChaseComplete());
  chases.Simulate(0, 1.0f / 30.0f);
  EXPECT_EQ(player->GetChaseManager(), nullptr);
  EXPECT_EQ(player->m_PlayerFlags[0] & M::ChaseManager::kPlayerFlagInChase, 0u);
  EXPECT_EQ(chases.m_Flags & M::ChaseManager::kFlagPoliceChase, 0u);

  // Forced: at once, the counts back, spawning off, the player free.
  car->m_State = AICarBehavior::STATE__DRIVING;
  ASSERT_TRUE(chases.StartChase(M::CHASETYPE_POLICE, true));
  chases.EnableTeleports(true);
  EXPECT_TRUE(brain->HasFlag(M::VehicleBrain::BRAIN_FLAG_TELEPORT_ENABLED));
  // Raised to 9 so that the return to 3 is visible.
  chasers->m_MaxActive = 9;
  chases.ForceEndChase(false, false);
  EXPECT_FLOAT_EQ(chases.m_ChaseTime, 0.0f);
  EXPECT_EQ(chasers->m_MaxActive, 3);
  EXPECT_EQ(chasers->m_MinActive, 1);
  EXPECT_NE(chasers->m_Flags & M::TrafficManager::kFlagSpawningDisabled, 0u);
  EXPECT_FALSE(brain->HasFlag(M::VehicleBrain::BRAIN_FLAG_TELEPORT_ENABLED));
  EXPECT_EQ(player->GetChaseManager(), nullptr);
  EXPECT_EQ(chasers->m_SpawnedList[0].Get(), car) << "a self-managed chaser is left to its machine";
  // The list is emptied and the manager pointer dropped because chasers is local and is destroyed
  // at the end of the test, before the fixture's cars and chases.
  chasers->m_SpawnedList[0] = nullptr;
  chasers->m_NumActive = 0;
  chases.m_pTrafficManager = nullptr;
}

}  // namespace

namespace {

TEST_F(ChaseOffsetCars, AChaserStartsFasterThanTheChaseAndAtFortyFromAhead) {
  MakeChasePlayer(0.0f, 0.0f);
  W::ChunkedPacketWriter w("TrafficManager");
  w.Section("TrafficManager");
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  std::unique_ptr<M::TrafficManager> chasers(new M::TrafficManager(packet));
  chasers->HandleAttributes(packet);
  chases.m_pTrafficManager = chasers.get();

  AICarBehavior* civilian = MakeCar(0.0f, -30.0f);
  EXPECT_FLOAT_EQ(civilian->GetChaserSpawnVelocity(), 6.707317f) << "not a chase car: 15 mph";
  AICarBehavior* behind = MakeCar(3.0f, -30.0f);
  behind->m_VehicleFlags |= AICarBehavior::kVehicleFlagChaseCar;
  // The player stands and no chaser is listed: 15 mph above his speed
  // beats 10 mph above the chase's.
  EXPECT_NEAR(behind->GetChaserSpawnVelocity(), 6.707317f, 1e-4f);
  // A listed chaser at 20 m/s sets the chase's speed.
  AICarBehavior* fast = MakeCar(-3.0f, -50.0f);
  SetVelocity(fast, 0.0f, 20.0f);
  chasers->m_SpawnedList[0] = fast;
  chasers->m_NumActive = 1;
  // The larger of two speeds wins: the chase's 20 m/s plus 10 mph gives about 24.47, well above
  // the 6.7 that the standing player allows.
  EXPECT_NEAR(behind->GetChaserSpawnVelocity(), 20.0f + 4.4715447f, 1e-3f);
  // Ahead of the player, along his heading: 40 mph whatever the chase.
  AICarBehavior* ahead = MakeCar(0.0f, 30.0f, ZwV3d{0.0f, 0.0f, -1.0f});
  ahead->m_VehicleFlags |= AICarBehavior::kVehicleFlagChaseCar;
  // 40 mph is 17.886 m/s. That is below the 24.47 a car behind would get here, so the chase's
  // speed plays no part ahead of the player.
  EXPECT_FLOAT_EQ(ahead->GetChaserSpawnVelocity(), 17.886179f);
  // Without a chase manager only the player's speed counts.
  player->SetChaseManager(nullptr);
  EXPECT_NEAR(behind->GetChaserSpawnVelocity(), 6.707317f, 1e-4f);
  // chasers is local, so its list and the manager's pointer to it are cleared before it is
  // destroyed.
  chasers->m_SpawnedList[0] = nullptr;
  chasers->m_NumActive = 0;
  chases.m_pTrafficManager = nullptr;
}

}  // namespace

namespace {

TEST_F(ChaseOffsetCars, AChaseCarPassedByAFastDriverHoldsBackAndOneWaitedBehindStops) {
  MakeChasePlayer(0.0f, -30.0f);
  AICarBehavior* chaser = MakeCar(0.0f, 0.0f);
  chaser->m_VehicleFlags |= AICarBehavior::kVehicleFlagChaseCar;
  chaser->EnterFleeOrResponseTeamMode(nullptr);
  AICarBehavior* his = MakeCar(3.0f, -30.0f);
  player->SetVehicle(his);

  // He drives past at 20 m/s, 30 m behind the car: it holds back this frame.
  SetVelocity(his, 0.0f, 20.0f);
  // Each value starts different from what the hold must produce, so all four outputs have to be
  // written.
  float accel = 1.0f, brake = 0.0f, speed = 5.0f;
  bool hand = true;
  chaser->UpdateForRuleBreaker(accel, brake, hand, speed, 0.5f, player);
  EXPECT_FLOAT_EQ(accel, 0.0f);
  EXPECT_FLOAT_EQ(brake, 1.0f);
  EXPECT_FALSE(hand);
  EXPECT_FLOAT_EQ(speed, 0.0f);
  EXPECT_FLOAT_EQ(chaser->m_BehindTimer, -5.0f) << "no waiting counted";
  EXPECT_EQ(chaser->m_Flags & AICarBehavior::FLAG_OCCUPANTS_EXIT, 0u) << "only held for the frame";

  // He waits behind it at walking pace: six seconds of it end the chase.
  SetVelocity(his, 0.0f, 1.0f);
  // The timer starts at -5 and 12 frames of 0.5 s bring it to exactly 1, which is not yet enough.
  // The throttle is set again each time so that a cut in any frame would show.
  for (int i = 0; i < 12; ++i) {
    accel = 1.0f;
    chaser->UpdateForRuleBreaker(accel, brake, hand, speed, 0.5f, player);
    ASSERT_FLOAT_EQ(accel, 1.0f) << "frame " << i;
  }
  EXPECT_FLOAT_EQ(chaser->m_BehindTimer, 1.0f);
  // The thirteenth frame takes the timer past 1: the throttle is cut and the occupants are told to
  // get out.
  chaser->UpdateForRuleBreaker(accel, brake, hand, speed, 0.5f, player);
  EXPECT_FLOAT_EQ(accel, 0.0f);
  EXPECT_NE(chaser->m_Flags & AICarBehavior::FLAG_OCCUPANTS_EXIT, 0u);
  // The player is taken out of the car before TearDown destroys him and then the cars.
  player->SetVehicle(nullptr);
}

}  // namespace
