// Police roadblocks: the tolerances ahead and behind, the time-sliced search,
// the configuration (squares, a negative despawn time, the overrides), the
// spawns through the roadblock's spawners (police lit and locked, mobster
// overrides), the six entity slots, the despawn far from the camera or out
// of its view, and the release after cleanup.
#include <gtest/gtest.h>

#include <string>

#include "../generic/level_script_world.h"
#include "framework/core/camera_manager.h"
#include "framework/core/class_factory.h"
#include "framework/core/event_scheduler.h"
#include "framework/toolkits/custom_camera.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/roadblock/roadblock_manager.h"
#include "modules/spawners/func_spawn.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"

namespace leveltest {
namespace {

namespace M = TULM::Modules;
using TULM::Framework::BasePtrMsgData;
using TULM::Framework::Entity;

// A spawned roadblock member that writes down the police messages it hears,
// in order: L for the light switched on, K for the lock.
class Heard : public Entity {
 public:
  static constexpr const char* kName = "RoadblockTestMember";
  explicit Heard(const PXD::CAttributePacket& packet) : Entity(packet, 0x4000) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new Heard(packet); }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(TULM::Vehicles::WhiteboxCarMessages::iMsgSetPoliceLightOn)) heard += 'L';
    if (msg.IsMsg(M::RoadblockManager::iMsgLockPoliceVehicle)) heard += 'K';
    Entity::HandleEvents(msg);
  }
  std::string heard;
};

class Roadblocks : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    if (HasFatalFailure()) return;
    manager = std::make_unique<M::RoadblockManager>(100u);
  }
  void TearDown() override {
    LevelWorld::TearDown();
    manager.reset();
  }
  M::Roadblock* Site(float x, float z) {
    W::ChunkedPacketWriter w("Roadblock");
    w.InstanceId(guid128_t(0x7E0, 0, 0, ++n));
    w.Section("CSystemCommands").Floats(1, At(x, 0, z));
    w.Section("Roadblock").Word(6, M::ROADBLOCK_FLAG_PREVENT_VEHICLE_2_OVERRIDE);
    return Place<M::Roadblock>(w.Finish());
  }
  void Configure(float longitudinal, float lateral, float despawnTime, bool overrides) {
    W::ChunkedPacketWriter w("RoadblockConfig");
    w.InstanceId(guid128_t(0x7E1, 0, 0, ++n));
    w.Section("RoadblockConfig").Float(0, longitudinal).Float(1, lateral).Float(2, 40.0f).Float(3, 90.0f);
    w.Float(4, 60.0f).Float(5, despawnTime);
    if (overrides) w.Guid(6, guid128_t(0x7E2, 0, 0, 1)).Guid(7, guid128_t(0x7E2, 0, 0, 2));
    Place<M::RoadblockConfig>(w.Finish());
  }
  // A roadblock whose spawner slots hold the given spawners (clear ids are
  // left out) and whose flags keep slots on their own spawn ids.
  M::Roadblock* SiteWith(float z, const std::vector<guid128_t>& spawners, std::uint32_t flags) {
    W::ChunkedPacketWriter w("Roadblock");
    w.InstanceId(guid128_t(0x7E0, 0, 0, ++n));
    w.Section("CSystemCommands").Floats(1, At(0, 0, z));
    w.Section("Roadblock");
    for (std::uint32_t i = 0; i < spawners.size(); ++i)
      if (!spawners[i].IsClear()) w.Guid(i, spawners[i]);
    w.Word(6, flags);
    return Place<M::Roadblock>(w.Finish());
  }
  // A stored spawner of the template, at a point of the street.
  static std::vector<std::uint8_t> SpawnerPacket(const guid128_t& id, const guid128_t& target, float x) {
    W::ChunkedPacketWriter w("FuncSpawn");
    w.InstanceId(id);
    w.Section("CSystemCommands").Floats(1, At(x, 0, 30));
    w.Section("FuncSpawn").Guid(2, target);
    return w.Finish();
  }
  static std::vector<std::uint8_t> MemberPacket(const guid128_t& id) {
    W::ChunkedPacketWriter w(Heard::kName);
    w.InstanceId(id);
    w.Section("CSystemCommands").Floats(1, At(0, 0, 0));
    return w.Finish();
  }
  // The kept entities' low id words, slot by slot (0 for an empty slot).
  std::vector<std::uint32_t> KeptIds() const {
    std::vector<std::uint32_t> ids;
    for (const SafePtr<Entity>& slot : manager->m_activeRoadblockEntities)
      ids.push_back(slot.Get() != nullptr ? slot.Get()->GetInstanceId().m_data[3] : 0u);
    return ids;
  }
  // Everything the manager keeps or a spawner made goes with the test.
  void Own() {
    for (const SafePtr<Entity>& slot : manager->m_activeRoadblockEntities)
      if (slot.Get() != nullptr) owned.emplace_back(slot.Get());
  }
  Entity* Cop() {
    W::ChunkedPacketWriter w("Entity");
    w.InstanceId(guid128_t(0x7E3, 0, 0, ++n));
    const PXD::CAttributePacket& packet = Keep(w.Finish());
    auto* e = new Entity(packet, 0x4000);
    owned.emplace_back(e);
    return e;
  }
  void Spawned(Entity* e) {
    BasePtrMsgData payload(e);
    PXD::SendMsg(M::RoadblockManager::iMsgRoadblockEntitySpawned, &payload);
  }
  std::unique_ptr<M::RoadblockManager> manager;
  std::uint32_t n = 0;
};

TEST_F(Roadblocks, TheConfigurationWritesSquaresAndANegativeTimeCountsAsZero) {
  Configure(50.0f, 10.0f, -3.0f, false);
  EXPECT_FLOAT_EQ(manager->m_longitudinalToleranceSq, 2500.0f);
  EXPECT_FLOAT_EQ(manager->m_lateralToleranceSq, 100.0f);
  EXPECT_FLOAT_EQ(manager->m_minSpawnDistance, 40.0f);
  EXPECT_FLOAT_EQ(manager->m_maxSpawnDistance, 90.0f);
  EXPECT_FLOAT_EQ(manager->m_minDespawnDistanceSq, 3600.0f);
  EXPECT_EQ(manager->m_minDespawnTimeMilliseconds, 0u);
  EXPECT_EQ(manager->m_roadblockManagerFlags & M::RoadblockManager::kFlagMobsterOverrides, 0u);
  Configure(50.0f, 10.0f, 2.5f, true);
  EXPECT_EQ(manager->m_minDespawnTimeMilliseconds, 2500u);
  EXPECT_NE(manager->m_roadblockManagerFlags & M::RoadblockManager::kFlagMobsterOverrides, 0u);
  Configure(50.0f, 10.0f, 1e12f, false);
  EXPECT_EQ(manager->m_minDespawnTimeMilliseconds, 0xFFFFFFFFu) << "saturates";
  EXPECT_NE(manager->m_roadblockManagerFlags & M::RoadblockManager::kFlagMobsterOverrides, 0u)
      << "the ids written before stay in the manager";
}

TEST_F(Roadblocks, TheToleranceCountsDistanceAlongTheRouteEitherWayAndToTheSide) {
  Configure(50.0f, 10.0f, 0.0f, false);
  const ZwV3d from{0, 0, 0}, ahead{0, 0, 1};
  const struct {
    float x, z;
    bool accepted;
  } cases[] = {{8, 40, true}, {12, 40, false}, {8, -40, true}, {0, 51, false}, {-10, 0, true}};
  for (const auto& c : cases) {
    M::Roadblock* site = Site(c.x, c.z);
    EXPECT_EQ(manager->ShouldActivateRoadblock(from, ahead, *site), c.accepted) << c.x << ", " << c.z;
  }
}

TEST_F(Roadblocks, ASearchTestsFiveCandidatesACallAndGoesOnWhereItStopped) {
  Configure(50.0f, 10.0f, 0.0f, false);
  for (int i = 0; i < 12; ++i) Site(500.0f, static_cast<float>(i));
  const ZwV3d from{0, 0, 0}, ahead{0, 0, 1};
  for (std::uint32_t expected : {5u, 10u, 3u}) {
    EXPECT_FALSE(manager->AttemptToActivateRoadblock(from, ahead));
    EXPECT_EQ(manager->m_candidateRoadblockIndex, expected);
  }
  M::Roadblock* fits = Site(0, 30);
  // Candidates 3 to 7 do not fit; the new one (12) is reached two calls later.
  EXPECT_FALSE(manager->AttemptToActivateRoadblock(from, ahead));
  EXPECT_TRUE(manager->AttemptToActivateRoadblock(from, ahead));
  EXPECT_EQ(manager->m_pActiveRoadblock.Get(), fits);
  EXPECT_EQ(manager->m_candidateRoadblockIndex, 12u) << "not advanced past the one activated";
  EXPECT_FALSE(manager->AttemptToActivateRoadblock(from, ahead)) << "one at a time";
}

TEST_F(Roadblocks, SixEntitiesAreKeptASeventhIsDeletedAndCleanupReleasesTwoFramesLater) {
  Configure(50.0f, 10.0f, 0.0f, false);
  M::Roadblock* site = Site(0, 30);
  Entity* stray = Cop();
  SafePtr<Base> strayAlive(stray);
  Spawned(stray);
  Flush();
  EXPECT_EQ(strayAlive.Get(), nullptr) << "nothing active: deleted at once";

  ASSERT_TRUE(manager->ActivateRoadblock(site));
  EXPECT_FLOAT_EQ(manager->m_lastRoadblockPos.z, 30.0f);
  std::vector<SafePtr<Base>> cops;
  for (int i = 0; i < 7; ++i) {
    Entity* e = Cop();
    cops.emplace_back(e);
    Spawned(e);
  }
  Flush();
  EXPECT_EQ(manager->CountRoadblockEntities(), 6u);
  EXPECT_EQ(cops[6].Get(), nullptr) << "the seventh";

  manager->DeactivateRoadblock(true);
  Flush();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cops[i].Get(), nullptr);
  EXPECT_EQ(manager->m_pActiveRoadblock.Get(), nullptr);
  const ZwV3d from{0, 0, 0}, ahead{0, 0, 1};
  EXPECT_FALSE(manager->AttemptToActivateRoadblock(from, ahead)) << "cleanup pending";
  EXPECT_FALSE(manager->KillAllEntitiesIfDistant()) << "one frame of settling";
  EXPECT_TRUE(manager->KillAllEntitiesIfDistant());
  EXPECT_EQ(manager->m_roadblockManagerFlags & M::RoadblockManager::kFlagCleanupPending, 0u);
  EXPECT_TRUE(manager->AttemptToActivateRoadblock(from, ahead));
}

TEST_F(Roadblocks, AMobsterRoadblockNeedsBothOverridesAndAnUnmannedOneIsReleasedOnTheNextFrame) {
  Configure(50.0f, 10.0f, 0.0f, false);
  M::Roadblock* site = Site(0, 30);
  manager->m_roadblockFamily = M::FAMILY_TYPE_MALDESSI;
  EXPECT_FALSE(manager->ActivateRoadblock(site));
  Configure(50.0f, 10.0f, 0.0f, true);
  EXPECT_TRUE(manager->ActivateRoadblock(site));
  // Its spawners name nothing, so no entity comes: the tick releases it.
  EXPECT_TRUE(manager->KillAllEntitiesIfDistant());
  EXPECT_EQ(manager->m_pActiveRoadblock.Get(), nullptr);
  // A site that goes while active takes the roadblock with it.
  manager->m_roadblockFamily = M::FAMILY_TYPE_LAW;
  ASSERT_TRUE(manager->ActivateRoadblock(site));
  const std::uint32_t registered = manager->m_numRegisteredRoadblocks;
  delete site;
  EXPECT_EQ(manager->m_numRegisteredRoadblocks, registered - 1);
  EXPECT_EQ(manager->m_pActiveRoadblock.Get(), nullptr);
  // A later registration compacts the emptied cell away.
  Site(0, 10);
  EXPECT_EQ(manager->m_roadblocks.Size(), manager->m_numRegisteredRoadblocks);
}

// Each slot's spawner spawns what the manning family calls for: its own
// template for the law, with the light switched on before the lock; the
// mobster overrides where no prevent bit keeps the slot's own.
TEST_F(Roadblocks, ActivationSpawnsThroughTheSpawnersLitAndLockedOrTheMobstersOverrides) {
  PXD::CClassFactory::RegisterClass(TULM::Common::HashString_SDBM(Heard::kName), Heard::kName, &Heard::MakeNew,
                                    sizeof(Heard));
  PXD::CClassFactory::RegisterClass(M::FuncSpawn::kClassId, "FuncSpawn", &M::FuncSpawn::MakeNew, sizeof(M::FuncSpawn));
  TULM::Vehicles::WhiteboxCar::RegisterWhiteboxCarBehaviorMessages();
  const guid128_t car1(0x7E4, 0, 0, 0x11), car2(0x7E4, 0, 0, 0x12), officer(0x7E4, 0, 0, 0x13);
  const guid128_t s0(0x7E5, 0, 0, 1), s1(0x7E5, 0, 0, 2), s3(0x7E5, 0, 0, 4), unknown(0x7E5, 0, 0, 9);
  // The configuration's override ids are 0x7E2:1 (car) and 0x7E2:2 (NPC).
  Store({MemberPacket(car1), MemberPacket(car2), MemberPacket(officer), MemberPacket(guid128_t(0x7E2, 0, 0, 1)),
         MemberPacket(guid128_t(0x7E2, 0, 0, 2)), SpawnerPacket(s0, car1, -3), SpawnerPacket(s1, car2, 3),
         SpawnerPacket(s3, officer, 0)});
  Configure(50.0f, 10.0f, 0.0f, true);
  // Slot 2 names no spawner that exists; slot 4 is clear.
  M::Roadblock* site = SiteWith(30, {s0, s1, unknown, s3}, M::ROADBLOCK_FLAG_PREVENT_VEHICLE_2_OVERRIDE);

  struct Case {
    M::FamilyType family;
    std::vector<std::uint32_t> kept;
    const char* heard;
  };
  const Case cases[] = {
      {M::FAMILY_TYPE_LAW, {0x11, 0x12, 0x13, 0, 0, 0}, "LK"},
      {M::FAMILY_TYPE_MALDESSI, {1, 0x12, 2, 0, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.family));
    manager->m_roadblockFamily = c.family;
    ASSERT_TRUE(manager->ActivateRoadblock(site));
    EXPECT_EQ(KeptIds(), c.kept);
    for (const SafePtr<Entity>& slot : manager->m_activeRoadblockEntities) {
      if (auto* member = dynamic_cast<Heard*>(slot.Get())) {
        EXPECT_EQ(member->heard, c.heard);
      }
    }
    for (const guid128_t& id : {s0, s1, s3})
      if (Base* spawner = Base::SafeCastToBasePtr(sim->Find(id))) owned.emplace_back(spawner);
    manager->DeactivateRoadblock(true);
    Flush();
    EXPECT_EQ(manager->CountRoadblockEntities(), 0u);
    manager->KillAllEntitiesIfDistant();
    EXPECT_TRUE(manager->KillAllEntitiesIfDistant()) << "released for the next case";
  }
}

// A mobster roadblock gives its family to the gangsters it keeps; an
// officer that a spawner keeps on its own template stays the law's.
TEST_F(Roadblocks, AMobsterRoadblockGivesItsFamilyToGangstersOnly) {
  Configure(50.0f, 10.0f, 0.0f, true);
  M::Roadblock* site = Site(0, 30);
  manager->m_roadblockFamily = M::FAMILY_TYPE_OSTARRO;
  ASSERT_TRUE(manager->ActivateRoadblock(site));
  auto* gangster = MakeNPC<M::Gangster>(guid128_t(0x7E6, 0, 0, 1));
  auto* officer = MakeNPC<M::LawOfficer>(guid128_t(0x7E6, 0, 0, 2));
  officer->SetFamily(M::FAMILY_TYPE_LAW);
  TULM::Vehicles::WhiteboxCar* car = MakeCar(guid128_t(0x7E6, 0, 0, 3));
  car->SetStealable(true);
  for (Entity* e : std::initializer_list<Entity*>{gangster, officer, car}) Spawned(e);
  EXPECT_EQ(gangster->m_familyType, M::FAMILY_TYPE_OSTARRO);
  EXPECT_EQ(officer->m_familyType, M::FAMILY_TYPE_LAW);
  EXPECT_EQ(car->m_ControllingFamily, M::FAMILY_TYPE_OSTARRO);
  EXPECT_EQ(car->m_tintFamily, M::FAMILY_TYPE_OSTARRO);
  EXPECT_EQ(car->m_VehicleFlags & TULM::Vehicles::WhiteboxCar::kVehicleFlagStealable, 0u);
  EXPECT_EQ(manager->CountRoadblockEntities(), 3u);
}

// A roadblock's members go only after its shortest life and only while the
// site itself is at least the despawn distance from the
// camera; then a member goes when it is half that distance away or out of
// the camera's view (the camera looks down +z).
TEST_F(Roadblocks, MembersStayUntilTheTimeIsOutAndTheSiteIsFarThenGoWhenFarOrUnseen) {
  auto cameras = std::make_unique<TULM::Framework::CameraManager>();
  M::CustomCameraInfo info;
  ZwV3d eye{0, 0, 0}, rot{0, 0, 0};
  float fov = 1.0f;
  info.m_pvPos = &eye;
  info.m_pvRot = &rot;
  info.m_pfFOV = &fov;
  cameras->PushCameraInfo(0, &info, 0.0f, TULM::Framework::CAMERA_INTERP_NONE, false);
  auto& camera = cameras->GetBlender(0);
  camera.m_rot = ZwV3d{0, 0, 0};
  camera.m_fov = 1.0f;
  camera.m_yawVel = 0.0f;
  M::ResetOffCameraCaches();
  const std::uint32_t savedTime = TULM::Time::g_simTimeElapsedMSec;
  TULM::Time::g_simTimeElapsedMSec = 1000;
  Configure(50.0f, 10.0f, 2.5f, false);  // despawn distance 60, shortest life 2.5 s
  M::Roadblock* site = Site(0, 30);
  ASSERT_TRUE(manager->ActivateRoadblock(site));
  EXPECT_EQ(manager->m_roadblockDeactivationTimeMilliseconds, 3500u);
  struct Member {
    float z;
    bool goes;
  };
  // Camera at z = -40: the site is 70 away; 25 ahead stays, 35 ahead goes,
  // 5 behind (out of view) goes.
  const Member members[] = {{-15, false}, {-5, true}, {-45, true}};
  std::vector<SafePtr<Base>> alive;
  for (const Member& m : members) {
    Entity* e = Cop();
    e->SetPosition(ZwV3d{0, 0, m.z});
    alive.emplace_back(e);
    Spawned(e);
  }
  camera.m_pos = ZwV3d{0, 0, -20};  // the site 50 away: too near
  TULM::Time::g_simTimeElapsedMSec = 4000;
  EXPECT_FALSE(manager->KillAllEntitiesIfDistant());
  Flush();
  EXPECT_EQ(manager->CountRoadblockEntities(), 3u) << "the site is still in reach";
  camera.m_pos = ZwV3d{0, 0, -40};
  TULM::Time::g_simTimeElapsedMSec = 3500;
  manager->KillAllEntitiesIfDistant();
  Flush();
  EXPECT_EQ(manager->CountRoadblockEntities(), 3u) << "the shortest life is not over";
  TULM::Time::g_simTimeElapsedMSec = 3501;
  EXPECT_FALSE(manager->KillAllEntitiesIfDistant());
  Flush();
  for (std::size_t i = 0; i < alive.size(); ++i)
    EXPECT_EQ(alive[i].Get() == nullptr, members[i].goes) << "member at z " << members[i].z;
  EXPECT_NE(manager->m_roadblockManagerFlags & M::RoadblockManager::kFlagCleanupPending, 0u);
  const ZwV3d from{0, 0, 0}, ahead{0, 0, 1};
  EXPECT_FALSE(manager->AttemptToActivateRoadblock(from, ahead)) << "no new roadblock during cleanup";
  TULM::Time::g_simTimeElapsedMSec = savedTime;
  M::ResetOffCameraCaches();
}

}  // namespace
}  // namespace leveltest
