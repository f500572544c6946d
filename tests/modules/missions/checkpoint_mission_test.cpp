// A placed checkpoint mission with its checkpoint over a real player: the
// checkpoint's message makes it current and stores one save point, its
// return message takes the player back (a teleport that restores the save
// point, then the return message), checkpoints only advance, and a mission
// or checkpoint gone leaves nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/event_handler.h"
#include "framework/core/persistable_registry.h"
#include "modules/missions/checkpoint.h"
#include "modules/missions/mission_manager.h"
#include "savedata/save_point_manager.h"
#include "writers/checkpoint_writer.h"
#include "../player/player_test_support.h"

namespace {

namespace M = TULM::Modules;
namespace W = quillmoor::writers;
namespace PF = TULM::Modules::PlayerFlags;
using playertest::Player;

// Counts a broadcast message by its name.
class Counter : public PXD::CEventHandler {
 public:
  explicit Counter(const char* name) {
    RegisterMsg(m_id, name);
    LinkMsg(m_id);
  }
  ~Counter() override {
    while (IsLinked(m_id)) UnLinkMsg(m_id);
    UnRegisterMsg(m_id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(m_id)) ++count;
  }
  int count = 0;

 private:
  PXD::CEventId m_id;
};

// A value of category 1 kept in the save points.
class Score : public TULM::Framework::IPersistable {
 public:
  std::uint32_t PersistableGetSize(std::uint32_t) override { return 4; }
  void PersistableStore(std::uint32_t, void* buffer, std::uint32_t size) override {
    if (size == 4) std::memcpy(buffer, &value, 4);
  }
  bool PersistableRestore(std::uint32_t, const void* data, std::uint32_t size, PXD::CEventId&) override {
    if (data != nullptr && size == 4) std::memcpy(&value, data, 4);
    ++restores;
    return true;
  }
  std::uint32_t value = 0;
  int restores = 0;
};

void Send(const char* name) {
  PXD::CEventId id;
  PXD::CEventHandler::RegisterMsg(id, name);
  PXD::SendMsg(id);
  PXD::CEventHandler::UnRegisterMsg(id);
}

class CheckpointMissions : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    registry = std::make_unique<TULM::Framework::PersistableRegistry>(&alloc, 8);
    registry->RegisterPersistable(0x5C0AE, &score, 1);
    points = std::make_unique<M::SavePointManager>(&alloc);
    missions = std::make_unique<M::MissionManager>(128u, nullptr, 1u);
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    Frame(*player);
  }
  void TearDown() override {
    checkpoints.clear();
    mission.reset();
    missions.reset();
    points.reset();
    registry.reset();
    PlayerWorld::TearDown();
  }
  // The sample mission, post-spawned.
  M::CheckpointMission* PlaceMission(const W::CheckpointMissionDesc& d) {
    const PXD::CAttributePacket& packet = Bind(W::CheckpointMissionPacket(d));
    mission = std::make_unique<M::CheckpointMission>(packet);
    mission->HandleAttributes(packet);
    PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, mission.get(), nullptr);
    return mission.get();
  }
  M::Checkpoint* PlaceCheckpoint(const W::CheckpointDesc& d) {
    const PXD::CAttributePacket& packet = Bind(W::CheckpointPacket(d));
    checkpoints.push_back(std::make_unique<M::Checkpoint>(packet));
    checkpoints.back()->HandleAttributes(packet);
    // No simulation manager finds the mission by id here: joined by hand.
    EXPECT_TRUE(mission->AddCheckpoint(checkpoints.back().get()));
    return checkpoints.back().get();
  }
  int RunOutTeleport() {
    int frames = 0;
    while (player->TestPlayerFlag(PF::TeleportPending) && frames < 1000) {
      Frame(*player);
      ++frames;
    }
    return frames;
  }

  Score score;
  std::unique_ptr<TULM::Framework::PersistableRegistry> registry;
  std::unique_ptr<M::SavePointManager> points;
  std::unique_ptr<M::MissionManager> missions;
  std::unique_ptr<M::CheckpointMission> mission;
  std::vector<std::unique_ptr<M::Checkpoint>> checkpoints;
  Player* player = nullptr;
};

TEST_F(CheckpointMissions, ReachingStoresOneSavePointAndTheReturnRestoresItAtTheCheckpoint) {
  PlaceMission(W::SampleCheckpointMission());
  EXPECT_EQ(mission.get(), missions->GetActiveCheckpointMission()) << "active from post-spawn";
  EXPECT_TRUE(mission->IsActive());
  EXPECT_EQ(2u, mission->m_numMissionMoneyBags);
  M::Checkpoint* checkpoint = PlaceCheckpoint(W::SampleCheckpoint());
  EXPECT_EQ(checkpoint->GetInstanceId(), mission->m_initialCheckpointGuid);
  EXPECT_FALSE(mission->ShouldReturnOnFailure()) << "no checkpoint reached yet";
  Counter reached("iMsgSample_CheckpointReached"), returned("iMsgSample_CheckpointReturned");

  score.value = 7;
  Send("iMsgSample_CheckpointEntered");
  EXPECT_EQ(checkpoint, mission->GetCheckpoint());
  EXPECT_EQ(1u, points->GetCount()) << "one save point, of category 1";
  EXPECT_EQ(1, reached.count);
  EXPECT_EQ(0, returned.count);
  EXPECT_TRUE(mission->ShouldReturnOnFailure());
  EXPECT_FALSE(mission->IsSafeHouseSaveAllowed());
  // Reaching it again changes nothing and stores nothing more.
  Send("iMsgSample_CheckpointEntered");
  EXPECT_EQ(1, reached.count);
  EXPECT_EQ(1u, points->GetCount());

  // Later: the player elsewhere, the game moved on, and the return.
  score.value = 99;
  player->SetPosition(ZwV3d{-20.0f, 0.0f, 30.0f});
  Send("iMsgSample_ReturnToCheckpoint");
  EXPECT_TRUE(player->TestPlayerFlag(M::Checkpoint::kPlayerFlagCheckpointQueued));
  EXPECT_TRUE(mission->IsRestoring());
  Send("iMsgSample_ReturnToCheckpoint");  // a second return while the first runs asks for nothing
  EXPECT_EQ(1, player->m_playerTeleport.GetNumRequests());
  EXPECT_GT(RunOutTeleport(), 5);
  EXPECT_EQ(7u, score.value) << "the save point restored";
  EXPECT_EQ(1, score.restores);
  EXPECT_NEAR(4.0f, player->GetPosition().x, 1e-4f);
  EXPECT_NEAR(6.0f, player->GetPosition().z, 1e-4f);
  EXPECT_NEAR(1.0f, player->GetMatrix()->at.x, 1e-4f) << "the checkpoint's heading";
  EXPECT_EQ(1, returned.count) << "the return message, not the target";
  EXPECT_EQ(1, reached.count);
  EXPECT_FALSE(player->TestPlayerFlag(M::Checkpoint::kPlayerFlagCheckpointQueued));
  EXPECT_FALSE(mission->IsRestoring());
  EXPECT_EQ(1u, points->GetCount());
}

TEST_F(CheckpointMissions, CheckpointsOnlyAdvanceAndAnOpenOneStoresNothing) {
  PlaceMission(W::SampleCheckpointMission());
  W::CheckpointDesc first = W::SampleCheckpoint();
  W::CheckpointDesc second = first;
  second.id = TULM::Common::guid128_t(0xC4EC0012, 0, 0, 1);
  second.order = 2.0f;
  second.flags = 0x2;  // open
  second.targetName = "iMsgSample_SecondEntered";
  second.returnTarget.clear();
  M::Checkpoint* b = PlaceCheckpoint(second);
  M::Checkpoint* a = PlaceCheckpoint(first);
  EXPECT_EQ(a, mission->GetNextCheckpoint(nullptr)) << "in order, whatever the placing";
  EXPECT_EQ(b, mission->GetNextCheckpoint(a));
  EXPECT_EQ(nullptr, mission->GetNextCheckpoint(b));

  Send("iMsgSample_SecondEntered");
  EXPECT_EQ(b, mission->GetCheckpoint());
  EXPECT_EQ(0u, points->GetCount()) << "an open checkpoint stores none";
  EXPECT_FALSE(mission->ShouldReturnOnFailure());
  EXPECT_TRUE(mission->IsSafeHouseSaveAllowed());
  Send("iMsgSample_CheckpointEntered");
  EXPECT_EQ(b, mission->GetCheckpoint()) << "a lower order does not go back";
  mission->SetCheckpoint(a, true);
  EXPECT_EQ(a, mission->GetCheckpoint()) << "unless forced";

  // A checkpoint without a return message sends its target on a return,
  // and a return without a save point to restore still ends.
  Counter reached("iMsgSample_CheckpointReached");
  checkpoints.erase(checkpoints.begin() + 1);  // a goes
  EXPECT_EQ(nullptr, mission->GetCheckpoint());
  EXPECT_EQ(1, mission->GetNumCheckpoints());
  mission->SetCheckpoint(b, true);
  EXPECT_EQ(1, reached.count);
  mission->ReturnToLastCheckpoint();
  EXPECT_TRUE(player->TestPlayerFlag(M::Checkpoint::kPlayerFlagCheckpointQueued));
  RunOutTeleport();
  EXPECT_EQ(2, reached.count);
  EXPECT_FALSE(player->TestPlayerFlag(M::Checkpoint::kPlayerFlagCheckpointQueued));
  EXPECT_FALSE(mission->IsRestoring());
}

TEST_F(CheckpointMissions, AReturnTheFullTeleportQueueRefusesLeavesTheMissionAsItWas) {
  PlaceMission(W::SampleCheckpointMission());
  PlaceCheckpoint(W::SampleCheckpoint());
  Send("iMsgSample_CheckpointEntered");
  ZwMatrix elsewhere{};
  elsewhere.right = {1, 0, 0};
  elsewhere.up = {0, 1, 0};
  elsewhere.at = {0, 0, 1};
  for (int i = 0; i < 3; ++i) player->Teleport(elsewhere, 0, nullptr);
  ASSERT_EQ(3, player->m_playerTeleport.GetNumRequests());
  Send("iMsgSample_ReturnToCheckpoint");
  EXPECT_FALSE(mission->IsRestoring());
  EXPECT_FALSE(player->TestPlayerFlag(M::Checkpoint::kPlayerFlagCheckpointQueued));
  RunOutTeleport();
  Send("iMsgSample_ReturnToCheckpoint");  // asked again once the queue is free
  EXPECT_TRUE(mission->IsRestoring());
  RunOutTeleport();
  EXPECT_FALSE(mission->IsRestoring());
}

TEST_F(CheckpointMissions, AMissionGoneLeavesItsCheckpointsAndTheManagerAlone) {
  PlaceMission(W::SampleCheckpointMission());
  M::Checkpoint* checkpoint = PlaceCheckpoint(W::SampleCheckpoint());
  Send("iMsgSample_CheckpointEntered");
  mission.reset();
  EXPECT_EQ(nullptr, missions->GetActiveCheckpointMission());
  EXPECT_EQ(nullptr, checkpoint->GetMission());
  Send("iMsgSample_CheckpointEntered");  // nobody to tell
  Send("iMsgSample_ReturnToCheckpoint");
  EXPECT_FALSE(player->TestPlayerFlag(PF::TeleportPending));
}

}  // namespace
