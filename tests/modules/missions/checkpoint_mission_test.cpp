// A placed checkpoint mission with its checkpoint over a real player: the
// checkpoint's message makes it current and stores the quit and checkpoint
// save points, its
// return message takes the player back (a teleport that restores the save
// point, then the return message), checkpoints only advance, and a mission
// or checkpoint gone leaves nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "foundation/safe_ptr.h"
#include "framework/core/class_factory.h"
#include "framework/core/event_handler.h"
#include "framework/core/persistable_registry.h"
#include "framework/core/simulation_manager.h"
#include "modules/buildings/bank_heist_manager.h"
#include "modules/dialog/dialog_event_queue.h"
#include "modules/families/family_manager.h"
#include "modules/hud/fanfares.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "modules/hud/objective_manager.h"
#include "modules/hud/popup_window.h"
#include "modules/quorl/quorl_interface_project.h"
#include "modules/missions/checkpoint.h"
#include "modules/missions/mission_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/triggers/trigger_filter.h"
#include "savedata/save_point_manager.h"
#include "writers/checkpoint_writer.h"
#include "writers/world_stream_writer.h"
#include "../../support/channel_reports.h"
#include "../../support/message_counter.h"
#include "../player/player_test_support.h"

namespace {

namespace M = TULM::Modules;
namespace W = quillmoor::writers;
namespace PF = TULM::Modules::PlayerFlags;
using playertest::Player;

using Counter = qmtest::MessageCounter;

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
    // Offered and started: it loads until its first checkpoint is in.
    mission->Unlock(false);
    EXPECT_TRUE(mission->CanLoad());
    mission->Load();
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
  EXPECT_EQ(mission.get(), missions->GetActiveCheckpointMission()) << "the active checkpoint mission once started";
  EXPECT_FALSE(mission->IsActive()) << "no checkpoint in yet";
  EXPECT_EQ(2u, mission->m_numMissionMoneyBags);
  M::Checkpoint* checkpoint = PlaceCheckpoint(W::SampleCheckpoint());
  EXPECT_EQ(checkpoint->GetInstanceId(), mission->m_initialCheckpointGuid);
  EXPECT_FALSE(mission->ShouldReturnOnFailure()) << "no checkpoint reached yet";
  Counter reached("iMsgSample_CheckpointReached"), returned("iMsgSample_CheckpointReturned");

  score.value = 7;
  Send("iMsgSample_CheckpointEntered");
  EXPECT_EQ(checkpoint, mission->GetCheckpoint());
  EXPECT_TRUE(mission->IsActive()) << "the first checkpoint in: the mission runs";
  EXPECT_EQ(2u, points->GetCount()) << "the quit and the checkpoint save points, of category 1";
  EXPECT_EQ(1, reached.count);
  EXPECT_EQ(0, returned.count);
  EXPECT_TRUE(mission->ShouldReturnOnFailure());
  EXPECT_FALSE(mission->IsSafeHouseSaveAllowed());
  // Reaching it again changes nothing and stores nothing more.
  Send("iMsgSample_CheckpointEntered");
  EXPECT_EQ(1, reached.count);
  EXPECT_EQ(2u, points->GetCount());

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
  EXPECT_TRUE(mission->IsActive()) << "reloaded at the checkpoint by the save point's mission record";
  EXPECT_EQ(checkpoint, mission->GetCheckpoint());
  EXPECT_EQ(2u, points->GetCount());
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

// The stream of the group below, by handle and by id.
constexpr std::uint32_t kCityStream = 5;
constexpr std::uint32_t kCityStreamId = 0xC17C0005;
bool g_cityDispatched = false;
const TULM::Framework::SimStreamQuery kCityStreams = {
    [](std::uint32_t h) { return h == kCityStream ? kCityStreamId : TULM::Framework::SimManager::kNoStreamId; },
    [](std::uint32_t id) { return id == kCityStreamId ? kCityStream : 0u; },
    [](std::uint32_t h) { return g_cityDispatched && h == kCityStream; },
    [] {},
    [] {},
};

// The mission, its checkpoint and their trigger boxes as a city stream
// places them: one group made by the simulation manager through the class
// factory, the mission and the checkpoint under ids of the map's own that
// name no stream. They belong to the group's stream all the same: its
// post-spawn makes the mission active and joins the checkpoint to it, the
// player entering the box stores the save point, the return message takes
// him back, and the stream's unload deletes the four.
TEST_F(CheckpointMissions, APlacedGroupIsPostSpawnedWithItsStreamAndReachedThroughItsBox) {
  using TULM::Framework::SimManager;
  const struct {
    const char* name;
    std::uint32_t id;
    PXD::CClassFactory::MakeNewFunc make;
  } classes[] = {
      {"CheckpointMission", M::CheckpointMission::kClassId, &M::CheckpointMission::MakeNew},
      {"Checkpoint", M::Checkpoint::kClassId, &M::Checkpoint::MakeNew},
      {"TriggerBox", M::TriggerBox::kClassId, &M::TriggerBox::MakeNew},
  };
  std::vector<std::uint32_t> ours;  // registered here, unregistered at the end
  for (const auto& c : classes) {
    if (PXD::CClassFactory::GetClassInfo(c.id) != nullptr) continue;
    PXD::CClassFactory::RegisterClass(c.id, c.name, c.make, 0);
    ours.push_back(c.id);
  }
  SimManager::SetStreamQuery(&kCityStreams);
  g_cityDispatched = false;
  auto sim = std::make_unique<SimManager>(64, 64, TULM::Common::DefaultIAllocator::GetSingletonPtr(), 64, 64);

  const W::CheckpointMissionDesc missionDesc = W::SampleCheckpointMission();
  const W::CheckpointDesc checkpointDesc = W::SampleCheckpoint();
  W::TriggerVolumeDesc entry = W::SampleCheckpointTrigger();
  W::TriggerVolumeDesc back = W::SampleReturnTrigger();
  back.trigger.fireOnExit = false;
  // The boxes' ids are the stream's own, as a stream given none writes them.
  entry.trigger.id = TULM::Common::guid128_t(kCityStreamId, 0xC4EC, 3, 0);
  back.trigger.id = TULM::Common::guid128_t(kCityStreamId, 0xC4EC, 4, 0);
  ASSERT_EQ(0u, kCityStreams.GetStreamHandleById(missionDesc.id.m_data[0])) << "an id naming no stream";
  W::SimGroupDesc group;
  group.guid = 0xC4EC;
  group.packets = {W::CheckpointMissionPacket(missionDesc), W::CheckpointPacket(checkpointDesc),
                   W::TriggerVolumePacket(entry), W::TriggerVolumePacket(back)};
  const std::vector<std::uint8_t> image = W::BuildSimGroup(group);
  ASSERT_TRUE(sim->LoadSimGroup(image.data(), static_cast<std::uint32_t>(image.size()), kCityStream, false));
  for (int i = 0; i < 100 && sim->ProcessTimeSlice(0xFFFFFFFF) != 0; ++i) {
  }
  ASSERT_EQ(4u, sim->GetNumEntities());

  auto* placed = TULM::Framework::_QueryInterface<M::CheckpointMission>(sim->FindBase(missionDesc.id),
                                                                        M::CheckpointMission::kClassId);
  auto* checkpoint =
      TULM::Framework::_QueryInterface<M::Checkpoint>(sim->FindBase(checkpointDesc.id), M::Checkpoint::kClassId);
  // The boxes answer as trigger bases; their touches go through the filter.
  using TULM::Framework::Modules::TriggerBase;
  auto* entryBox = TULM::Framework::_QueryInterface<TriggerBase>(sim->FindBase(entry.trigger.id), TriggerBase::kClassId);
  auto* backBox = TULM::Framework::_QueryInterface<TriggerBase>(sim->FindBase(back.trigger.id), TriggerBase::kClassId);
  ASSERT_NE(nullptr, placed);
  ASSERT_NE(nullptr, checkpoint);
  ASSERT_NE(nullptr, entryBox);
  ASSERT_NE(nullptr, backBox);
  for (const TULM::Framework::Base* object : std::initializer_list<const TULM::Framework::Base*>{placed, checkpoint, entryBox, backBox})
    EXPECT_EQ(kCityStream, object->GetStreamHandle()) << "the stream it was made from";
  EXPECT_FALSE(placed->IsActive());

  g_cityDispatched = true;
  sim->PostSpawnInitEntsInStream(kCityStream, false);
  EXPECT_EQ(1, placed->GetNumCheckpoints()) << "post-spawn reached the checkpoint, which joined its mission";
  EXPECT_EQ(placed, checkpoint->GetMission());

  // Started, the mission begins at its initial checkpoint at once.
  Counter reached("iMsgSample_CheckpointReached"), returned("iMsgSample_CheckpointReturned");
  score.value = 7;
  placed->Unlock(false);
  placed->Load();
  EXPECT_EQ(placed, missions->GetActiveCheckpointMission());
  EXPECT_TRUE(placed->IsActive());
  EXPECT_EQ(checkpoint, placed->GetCheckpoint());
  EXPECT_EQ(2u, points->GetCount()) << "the save points stored";
  EXPECT_EQ(1, reached.count);
  hkRootCdPoint point{};
  point.m_contact.m_position = hkVector4(4, 0, 6);
  entryBox->Touch(player, 1, point);
  EXPECT_EQ(1, reached.count) << "entering it again changes nothing";

  score.value = 99;
  player->SetPosition(ZwV3d{-20.0f, 0.0f, 30.0f});
  TULM::Time::g_simTimeElapsedMSec += playertest::kFrameMs;
  backBox->Touch(player, 1, point);
  EXPECT_TRUE(placed->IsRestoring());
  EXPECT_GT(RunOutTeleport(), 5);
  EXPECT_EQ(7u, score.value) << "the save point restored";
  EXPECT_NEAR(4.0f, player->GetPosition().x, 1e-4f);
  EXPECT_NEAR(6.0f, player->GetPosition().z, 1e-4f);
  EXPECT_EQ(1, returned.count);

  SafePtr<TULM::Framework::Base> watchMission(placed);
  SafePtr<TULM::Framework::Base> watchCheckpoint(checkpoint);
  sim->Unload(kCityStream);
  EXPECT_EQ(0u, sim->GetNumEntities()) << "the stream's unload finds all four";
  EXPECT_EQ(nullptr, watchMission.Get());
  EXPECT_EQ(nullptr, watchCheckpoint.Get());
  EXPECT_EQ(nullptr, missions->GetActiveCheckpointMission());
  sim.reset();
  SimManager::SetStreamQuery(nullptr);
  for (std::uint32_t id : ours) PXD::CClassFactory::UnRegisterClass(id);
}

}  // namespace

namespace {

// A failure fades and pauses; the popup (with no elements it answers the
// return at once) sends the player back and the return message fires.
TEST_F(CheckpointMissions, AFailureFadesOpensThePopupAndTheReturnRestoresTheCheckpoint) {
  M::PopupWindow popups;
  PlaceMission(W::SampleCheckpointMission());
  M::Checkpoint* checkpoint = PlaceCheckpoint(W::SampleCheckpoint());
  score.value = 7;
  Send("iMsgSample_CheckpointEntered");
  ASSERT_TRUE(mission->ShouldReturnOnFailure());
  Counter showing("iMsgMissionShowingFailurePopup"), returned("iMsgSample_CheckpointReturned"),
      back(missions->iMsgMissionReturnToCheckpoint, "iMsgMissionReturnToCheckpoint");
  mission->RequestFail(0);
  EXPECT_TRUE(mission->IsFailPending());
  mission->RequestFail(0x1234);
  EXPECT_EQ(mission->m_failureStringID, 0u) << "a second failure while one is pending is ignored";
  mission->RequestSucceed();
  EXPECT_FALSE(mission->IsComplete()) << "no success while a failure is pending";
  score.value = 99;
  Send("iMsgFadeComplete");
  EXPECT_EQ(showing.count, 1);
  EXPECT_EQ(back.count, 1) << "the popup's return";
  EXPECT_EQ(mission->m_failureStringID, 0u) << "the return forgets the failure text";
  RunOutTeleport();
  EXPECT_EQ(7u, score.value);
  EXPECT_EQ(1, returned.count);
  EXPECT_FALSE(mission->IsFailPending());
  EXPECT_EQ(checkpoint, mission->GetCheckpoint());
  Send("iMsgFadeComplete");
  EXPECT_EQ(showing.count, 1) << "the fade is no longer awaited";
}

// Quitting teleports to the start, restores the world from before the
// mission, unloads it and offers it again.
TEST_F(CheckpointMissions, QuittingRestoresTheWorldBeforeTheMissionAndOffersItAgain) {
  score.value = 3;
  PlaceMission(W::SampleCheckpointMission());
  PlaceCheckpoint(W::SampleCheckpoint());
  Send("iMsgSample_CheckpointEntered");
  ASSERT_EQ(2u, points->GetCount());
  score.value = 50;
  Counter quit(missions->iMsgMissionQuit, "iMsgMissionQuit"), unload(missions->iMsgStoryMissionUnload, "iMsgStoryMissionUnload");
  mission->Quit();
  EXPECT_EQ(quit.count, 1);
  EXPECT_TRUE(mission->IsQuitting());
  EXPECT_FALSE(mission->IsUnlocked()) << "locked while it quits";
  EXPECT_EQ(1u, points->GetCount()) << "the checkpoint save point goes, the quit one is on top";
  RunOutTeleport();
  EXPECT_EQ(3u, score.value) << "the world from before the mission";
  EXPECT_NEAR(0.0f, player->GetPosition().x, 1e-4f) << "at the mission's start";
  EXPECT_FALSE(mission->IsQuitting());
  EXPECT_FALSE(mission->IsActive());
  EXPECT_TRUE(mission->IsUnlocked()) << "offered again";
  EXPECT_EQ(unload.count, 1);
  EXPECT_EQ(0u, points->GetCount());
  EXPECT_EQ(nullptr, missions->GetActiveCheckpointMission());
}

// What the game still holds for the player when the mission takes over
// goes: the first checkpoint ends the running heists and their objective;
// a failure withdraws the cinematic that is starting and drops the queued
// accomplishment cards; the return drops the queued fanfares; the quit
// empties the dialogue's queued events.
TEST_F(CheckpointMissions, TheMissionClearsWhatTheHudTheCinematicsAndTheDialogueStillHold) {
  using TULM::Modules::BankHeistManager;
  M::PopupWindow popups;
  BankHeistManager heists;
  M::ObjectiveManager objectives;
  M::MajorAccomplishmentScreen accomplishments;
  M::FanfareManager fanfares;
  M::DialogEventQueue dialog(1u);
  M::Flags16 objectiveFlags = 0;
  ASSERT_TRUE(objectives.AddObjective(0u, 0u, M::ObjectiveManager::kBankHeistTextId, objectiveFlags, nullptr, 0));
  ASSERT_EQ(1u, objectives.GetNumObjectives());
  heists.m_bankHeistFlags = BankHeistManager::kBankHeistRunning;

  PlaceMission(W::SampleCheckpointMission());
  M::Checkpoint* checkpoint = PlaceCheckpoint(W::SampleCheckpoint());
  Send("iMsgSample_CheckpointEntered");
  ASSERT_EQ(checkpoint, mission->GetCheckpoint());
  EXPECT_EQ(0u, heists.m_bankHeistFlags & BankHeistManager::kBankHeistRunning) << "no heist runs into the mission";
  EXPECT_EQ(0u, objectives.GetNumObjectives()) << "the heist's objective goes with it";

  // A failure while a cinematic starts and a card waits.
  auto& cinematics = M::QuorlInterfaceProject::smInterface;
  cinematics.setIGCStartingObj(checkpoint);
  ASSERT_TRUE(accomplishments.ScheduleNewFavor("a favour", M::RewardCache{}, nullptr, nullptr));
  ASSERT_EQ(1u, accomplishments.GetNumQueued());
  mission->RequestFail(0);
  EXPECT_FALSE(cinematics.isIGCRequested());
  EXPECT_EQ(0u, accomplishments.GetNumQueued());

  // The popup's return, with fanfares queued.
  fanfares.AddFanfare(TULM::Common::HashString_SDBM("respect"), 10.0f, 5.0f, 1, 0);
  ASSERT_EQ(1u, fanfares.m_fanfareCount);
  Send("iMsgFadeComplete");
  EXPECT_TRUE(mission->IsRestoring());
  EXPECT_EQ(0u, fanfares.m_fanfareCount);
  RunOutTeleport();

  // The quit, with dialogue events waiting for a character.
  M::DialogEvent event;
  event.eventID = M::DialogEventQueue::kEventSuccess;
  dialog.QueueEvent(event);
  ASSERT_EQ(1, dialog.m_events.Size());
  mission->Quit();
  EXPECT_EQ(0, dialog.m_events.Size());
  RunOutTeleport();
  EXPECT_FALSE(mission->IsActive());
}

// A checkpoint whose order is not a number goes after every other; a
// later one of an equal order goes before the earlier.
TEST_F(CheckpointMissions, CheckpointsSortByOrderWithANaNOrderLast) {
  PlaceMission(W::SampleCheckpointMission());
  const float orders[] = {2.0f, std::nanf(""), 1.0f, 2.0f};
  std::vector<M::Checkpoint*> placed;
  for (std::uint32_t i = 0; i < 4; ++i) {
    W::CheckpointDesc d = W::SampleCheckpoint();
    d.id = TULM::Common::guid128_t(0xC4EC0020 + i, 0, 0, 1);
    d.order = orders[i];
    d.flags = 0;
    placed.push_back(PlaceCheckpoint(d));
  }
  const M::Checkpoint* expected[] = {placed[2], placed[3], placed[0], placed[1]};
  M::Checkpoint* at = nullptr;
  for (const M::Checkpoint* e : expected) {
    at = mission->GetNextCheckpoint(at);
    EXPECT_EQ(at, e);
  }
  EXPECT_EQ(nullptr, mission->GetNextCheckpoint(at));
}

// Designer flag 0x4 leaves the popup only its return; a failure without a
// text shows the default one.
TEST_F(CheckpointMissions, AFailurePopupWithoutTheQuitChoiceShowsTheDefaultText) {
  M::PopupWindow popups;
  W::CheckpointMissionDesc d = W::SampleCheckpointMission();
  d.designerFlags |= M::Mission::kFlagNoRetry;
  PlaceMission(d);
  PlaceCheckpoint(W::SampleCheckpoint());
  Send("iMsgSample_CheckpointEntered");
  qmtest::ChannelReports reports(M::MissionReportChannel());
  mission->RequestFail(0);
  Send("iMsgFadeComplete");
  EXPECT_EQ(1, reports.Count("the failure popup (text E99D0AB7, return only)")) << reports.text;
  EXPECT_TRUE(mission->IsRestoring()) << "the return chosen";
  RunOutTeleport();
}

// Success halves every vendetta that is no mob war and every crime watch.
TEST_F(CheckpointMissions, SuccessHalvesTheVendettasAndTheCrimeWatch) {
  M::FamilyManager families(1u);
  M::NeighborhoodManager hoods(1u);
  PlaceMission(W::SampleCheckpointMission());
  PlaceCheckpoint(W::SampleCheckpoint());
  Send("iMsgSample_CheckpointEntered");
  families.SetRawVendettaLevel(M::FAMILY_TYPE_MALDESSI, 40.0f, true, false);
  hoods.SetRawCrimeWatchLevel(M::NEIGHBORHOOD_THE_BRONX, 30.0f, true, false, false);
  Counter succeeded(missions->iMsgStoryMissionSucceed, "iMsgMissionSucceed");
  mission->RequestSucceed();
  EXPECT_TRUE(mission->IsComplete());
  EXPECT_EQ(1, succeeded.count);
  EXPECT_FLOAT_EQ(20.0f, families.GetRawVendettaLevel(M::FAMILY_TYPE_MALDESSI));
  EXPECT_FLOAT_EQ(15.0f, hoods.GetRawCrimeWatchLevel(M::NEIGHBORHOOD_THE_BRONX));
}

}  // namespace
