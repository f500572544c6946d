// Police roadblocks: the tolerances ahead and behind, the time-sliced search,
// the configuration (squares, a negative despawn time, the overrides), the
// six entity slots and the release after cleanup.
#include <gtest/gtest.h>

#include "../generic/level_script_world.h"
#include "framework/core/event_scheduler.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/roadblock/roadblock_manager.h"

namespace leveltest {
namespace {

namespace M = TULM::Modules;
using TULM::Framework::BasePtrMsgData;
using TULM::Framework::Entity;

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

}  // namespace
}  // namespace leveltest
