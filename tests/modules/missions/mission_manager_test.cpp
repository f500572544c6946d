// Missions and the mission manager: the life cycle driven by messages, the
// registry, the saved record and its restore over several system ticks.
#include "modules/missions/mission_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/endian.h"
#include "foundation/hash.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "modules/missions/checkpoint.h"
#include "modules/missions/favor_mission_manager.h"
#include "modules/missions/hit_mission_generation_system.h"
#include "modules/scoring/score_keeper.h"
#include "framework/core/stream_manager.h"
#include "writers/mission_writer.h"
#include "../../support/message_counter.h"
#include "../player/player_test_support.h"

namespace {

namespace M = TULM::Modules;
namespace W = quillmoor::writers;
using TULM::Common::guid128_t;
using Counter = qmtest::MessageCounter;

// Registers the name just for this one message, which reaches the handlers that registered the
// same name for themselves. The tests check results straight after the call, so they count on the
// handlers having run by the time it returns.
void Send(const char* name) {
  PXD::CEventId id;
  PXD::CEventHandler::RegisterMsg(id, name);
  PXD::SendMsg(id);
  PXD::CEventHandler::UnRegisterMsg(id);
}

// A pending restore moves forward on this message, so a test steps it by hand and can look at the
// state between two steps.
void SystemTick() { Send("iMsgSystemTick"); }

// A mission whose content streams in and out only when the test says so.
class StreamedMission : public M::Mission {
 public:
  explicit StreamedMission(const guid128_t& id) : Mission(id) {}
  // Leaves the mission loading until FinishLoad is called. A complete mission is turned away
  // before the count, so loads counts accepted requests only.
  void Load() override {
    if (IsComplete()) return;
    ++loads;
    m_loading = true;
  }
  bool IsLoading() const override { return m_loading; }
  // Unloading begins only for an active mission, and nothing else changes until FinishUnload is
  // called.
  void Unload() override {
    if (IsActive()) m_unloading = true;
  }
  // Does nothing unless a load is pending. The flag drops before LoadComplete, so whatever that
  // call triggers already sees IsLoading as false.
  void FinishLoad() {
    if (!m_loading) return;
    m_loading = false;
    LoadComplete();
  }
  // Does nothing unless Unload was accepted first, so in the restore test this step depends on the
  // manager having asked for the unload.
  void FinishUnload() {
    if (!m_unloading) return;
    m_unloading = false;
    HasUnloaded();
  }
  // Tells a reload from the first load: the restore test expects 1 while the missions unload and 2
  // once the manager loads the saved mission again.
  int loads = 0;

 private:
  bool m_loading = false;
  bool m_unloading = false;
};

// Over the player's world: placements need the engine's maths.
class Missions : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // managers would be built over a half-made world.
    if (HasFatalFailure()) return;
    keeper = scores.get();
    manager = std::make_unique<M::MissionManager>(128u, nullptr, 1u);
    hits = std::make_unique<M::HitMissionGenerationSystem>(nullptr);
    favors = std::make_unique<M::FavorMissionManager>();
    // The missions' score events are the player's deeds: each counts in a document score.
    LoadScores(qmtest::CountingEvents(
        {TULM::Common::HashString_SDBM("JobWon"), TULM::Common::HashString_SDBM("JobLost")}));
    keeper->SetOwner(MakePlayer());
  }
  // Missions go first, while the manager they are registered with still exists. The systems follow
  // in the reverse order of their creation, and the base world under them goes last.
  void TearDown() override {
    placed.clear();
    favors.reset();
    hits.reset();
    manager.reset();
    PlayerWorld::TearDown();
  }
  // The same packet serves twice, first to construct the mission and then as its attributes. The
  // mission is owned by placed and the returned pointer stays good until TearDown: growth of the
  // vector moves the unique_ptrs, not the missions.
  M::Mission* Place(const guid128_t& id, const W::MissionDesc& d) {
    const PXD::CAttributePacket& packet = Bind(W::MissionPacket(id, d));
    placed.push_back(std::make_unique<M::Mission>(packet));
    placed.back()->HandleAttributes(packet);
    return placed.back().get();
  }
  // Requests and announcements have separate names, so a counter on one does not count the other:
  // iMsgJob_Win asks for success, iMsgJob_Succeeded reports it. No folder is set, so such a
  // mission has nothing to stream and is active as soon as it is loaded.
  static W::MissionDesc Story() {
    W::MissionDesc d;
    d.unlockEvent = "iMsgJob_Unlocked";
    d.lockEvent = "iMsgJob_Locked";
    d.targetEvent = "iMsgJob_Start";
    d.setSucceedEvent = "iMsgJob_Win";
    d.setFailEvent = "iMsgJob_Lose";
    d.setUnloadEvent = "iMsgJob_Unload";
    d.succeedEvent = "iMsgJob_Succeeded";
    d.failEvent = "iMsgJob_Failed";
    d.succeedScoreEvent = TULM::Common::HashString_SDBM("JobWon");
    d.failScoreEvent = TULM::Common::HashString_SDBM("JobLost");
    d.loadedEvent = "iMsgJob_Loaded";
    d.unloadedEvent = "iMsgJob_Gone";
    d.quitEvent = "iMsgJob_Quit";
    d.unlockRequestEvent = "iMsgJob_Offer";
    return d;
  }
  // A story mission whose content is the stream of `folder`, unlocked.
  M::Mission* UnlockedFolderMission(const guid128_t& id, const guid128_t& folder) {
    W::MissionDesc d = Story();
    d.folder = folder;
    M::Mission* job = Place(id, d);
    job->Unlock(false);
    return job;
  }
  // The score document counts each run of an event, so this number also shows an event issued
  // twice.
  int Issued(const char* event) const { return qmtest::TimesRun(*keeper, TULM::Common::HashString_SDBM(event)); }
  int IssuedEither() const { return Issued("JobWon") + Issued("JobLost"); }
  std::vector<std::uint8_t> Store() {
    // The buffer starts as 0xCD rather than zero, so a byte the store leaves unwritten is not
    // mistaken for a stored 0.
    std::vector<std::uint8_t> out(manager->PersistableGetSize(M::MissionManager::kPersistKey), 0xCD);
    manager->PersistableStore(M::MissionManager::kPersistKey, out.data(), static_cast<std::uint32_t>(out.size()));
    return out;
  }
  // True means that the restore is finished when the call returns. False means that it goes on
  // over system ticks and sends done at its end, so done must be registered by then.
  bool Restore(const std::vector<std::uint8_t>& record, PXD::CEventId& done) {
    return manager->PersistableRestore(M::MissionManager::kPersistKey, record.data(),
                                       static_cast<std::uint32_t>(record.size()), done);
  }

  // Borrowed: the base world owns the score keeper through scores.
  M::ScoreKeeper* keeper = nullptr;
  std::unique_ptr<M::MissionManager> manager;
  std::unique_ptr<M::HitMissionGenerationSystem> hits;
  std::unique_ptr<M::FavorMissionManager> favors;
  std::vector<std::unique_ptr<M::Mission>> placed;
};

TEST_F(Missions, AMissionWithoutAFolderIsUnlockedStartedAndEndedByItsMessages) {
  Counter unlocked("iMsgJob_Unlocked"), loaded("iMsgJob_Loaded"), succeeded("iMsgJob_Succeeded"),
      gone("iMsgJob_Gone");
  M::Mission* job = Place(guid128_t(0x10B, 0, 0, 1), Story());
  Send("iMsgJob_Start");
  EXPECT_FALSE(job->IsActive()) << "a locked mission does not start";
  Send("iMsgJob_Offer");
  EXPECT_TRUE(job->IsUnlocked());
  EXPECT_EQ(unlocked.count, 1) << "a request under another name announces the unlock";
  Send("iMsgJob_Start");
  EXPECT_TRUE(job->IsActive()) << "no folder: active in the same call";
  EXPECT_EQ(loaded.count, 1);
  Send("iMsgJob_Win");
  EXPECT_TRUE(job->IsComplete());
  EXPECT_EQ(succeeded.count, 1);
  EXPECT_EQ(Issued("JobWon"), 1);
  Send("iMsgJob_Win");
  EXPECT_EQ(succeeded.count, 1) << "a complete mission ignores a second success";
  // The mission is already won, so a failure must change nothing now and the score for losing
  // stays at 0.
  Send("iMsgJob_Lose");
  EXPECT_EQ(Issued("JobLost"), 0);
  Send("iMsgJob_Start");
  EXPECT_EQ(loaded.count, 1) << "a complete mission is not loaded again";
  // Completion does not block the unload request, and the single count shows that unloading was
  // announced once over the whole life.
  Send("iMsgJob_Unload");
  EXPECT_FALSE(job->IsActive());
  EXPECT_EQ(gone.count, 1);
}

TEST_F(Missions, ByDefaultAMissionListensToItsOwnUnlockAndLockWithoutEchoingThem) {
  W::MissionDesc d = Story();
  // With the request name cleared, the mission takes its unlock event as the request as well, so
  // the same message must not be sent back as an announcement.
  d.unlockRequestEvent.clear();
  Counter unlocked("iMsgJob_Unlocked"), locked("iMsgJob_Locked");
  M::Mission* job = Place(guid128_t(0x10B, 0, 0, 2), d);
  Send("iMsgJob_Unlocked");
  EXPECT_TRUE(job->IsUnlocked());
  // The counter also hears the test's own message, so 1 means no echo and 2 would be one.
  EXPECT_EQ(unlocked.count, 1) << "only the request itself: no second unlock message";
  Send("iMsgJob_Locked");
  EXPECT_FALSE(job->IsUnlocked());
  EXPECT_EQ(locked.count, 1);
  // Active missions are not locked.
  job->Unlock(false);
  // There is no folder, so this makes the mission active at once and the lock request below finds
  // it running.
  job->Load();
  Send("iMsgJob_Locked");
  EXPECT_TRUE(job->IsUnlocked());
}

TEST_F(Missions, TheRegistryFindsTheLastOfAnIdAndForgetsMissionsThatGo) {
  // Missions register themselves on construction, so the two with the same id and the checkpoint
  // mission already make 3.
  auto a = std::make_unique<M::Mission>(guid128_t(1, 0, 0, 1));
  auto b = std::make_unique<M::Mission>(guid128_t(1, 0, 0, 1));
  M::CheckpointMission story;
  EXPECT_EQ(manager->GetNumMissions(), 3u);
  EXPECT_EQ(manager->FindMission(guid128_t(1, 0, 0, 1)), b.get()) << "the last match wins";
  EXPECT_EQ(manager->GetNumCheckpointMissions(), 1u);
  manager->SetActiveCheckpointMission(&story);
  // Deleting b takes it out of the registry, and the search falls back to a, the earlier one with
  // that id.
  b.reset();
  EXPECT_EQ(manager->FindMission(guid128_t(1, 0, 0, 1)), a.get());
  EXPECT_EQ(manager->GetMission(0), a.get()) << "order kept";
  // Leaving the registry also clears the active checkpoint pointer, which would otherwise go on
  // naming a mission the manager no longer lists. Only a remains, hence the count of 1.
  manager->UnRegisterMission(story);
  EXPECT_EQ(manager->GetActiveCheckpointMission(), nullptr);
  EXPECT_EQ(manager->GetNumMissions(), 1u);
}

TEST_F(Missions, TheSpawnOverrideIsCopiedAndCleared) {
  ZwMatrix m{};
  m.pos = ZwV3d{1.0f, 2.0f, 3.0f};
  ZwMatrix out{};
  // False says that no override is set, yet out is still filled: it was zeroed above and its
  // right.x becomes 1.
  EXPECT_FALSE(manager->GetPlayerSpawnMatrix(out));
  EXPECT_FLOAT_EQ(out.right.x, 1.0f) << "identity at start";
  manager->SetPlayerSpawnMatrix(&m);
  // Changed after the call, so reading 1 rather than 9 below proves that the manager keeps a copy.
  m.pos.x = 9.0f;
  ASSERT_TRUE(manager->GetPlayerSpawnMatrix(out));
  EXPECT_FLOAT_EQ(out.pos.x, 1.0f);
  manager->SetPlayerSpawnMatrix(nullptr);
  EXPECT_EQ(manager->GetPlayerSpawnMatrix(), nullptr);
}

TEST_F(Missions, TheRecordHoldsEveryMissionsStateInItsGroupBigEndian) {
  EXPECT_EQ(Store().size(), 4u) << "no missions: two zero counts";
  // One plain mission for each state code, made in the order of their ids: 0 locked, 1 unlocked, 3
  // complete, 2 active.
  M::Mission locked(guid128_t(0xA, 0, 0, 1));
  M::Mission open(guid128_t(0xA, 0, 0, 2));
  open.Unlock(false);
  M::Mission done(guid128_t(0xA, 0, 0, 3));
  done.SetComplete(true, false);
  M::Mission running(guid128_t(0xA, 0, 0, 4));
  running.Unlock(false);
  running.Load();
  M::CheckpointMission story;
  story.Unlock(false);
  // A checkpoint mission loading while none is active is saved as unlocked.
  story.m_checkpointMissionFlags |= M::CheckpointMission::kFlagLoading;
  const std::vector<std::uint8_t> record = Store();
  // The 4 bytes of counts, four plain entries of 20 bytes and one checkpoint entry of 36 make 120
  // bytes. The longer entry also carries a checkpoint.
  ASSERT_EQ(record.size(), 4u + 20u * 4u + 36u);
  EXPECT_EQ(KZ::Endian::big_get(record.data(), 2), 4u);
  EXPECT_EQ(KZ::Endian::big_get(record.data() + 2, 2), 1u);
  const std::uint32_t states[] = {0, 1, 3, 2};
  for (std::uint32_t i = 0; i < 4; ++i) {
    // The plain count is passed because the checkpoint entries lie behind the plain ones: with 4
    // of those, the checkpoint group starts at byte 4 + 4 x 20 = 84. The last argument picks the
    // group.
    const M::MissionRecord::Entry e = M::MissionRecord::ReadEntry(record.data(), 4, i, false);
    EXPECT_EQ(e.mission, guid128_t(0xA, 0, 0, i + 1)) << i;
    EXPECT_EQ(e.state, states[i]) << i;
  }
  const M::MissionRecord::Entry cp = M::MissionRecord::ReadEntry(record.data(), 4, 0, true);
  EXPECT_EQ(cp.mission, story.GetInstanceId());
  EXPECT_EQ(cp.state, 1u);
  EXPECT_TRUE(cp.checkpoint.IsClear());
  // Takes back the flag set by hand, so that story is not destroyed while it is marked as loading.
  story.m_checkpointMissionFlags = 0;
}

TEST_F(Missions, ARestoreResetsThenAppliesTheSavedStatesAndSkipsWhatIsNotThere) {
  // Saved as a locked, b unlocked and c complete. The changes after Store turn each into something
  // else, so a restore that did nothing would fail all three state checks.
  M::Mission a(guid128_t(0xB, 0, 0, 1)), b(guid128_t(0xB, 0, 0, 2)), c(guid128_t(0xB, 0, 0, 3));
  b.Unlock(false);
  c.SetComplete(true, false);
  const std::vector<std::uint8_t> record = Store();
  // The world moves on.
  a.Unlock(false);
  b.Lock(false);
  c.ClearComplete();
  c.Unlock(false);
  // An extra record of a mission not in the level.
  std::vector<std::uint8_t> longer(record.size() + 20, 0);
  M::MissionRecord::WriteCounts(longer.data(), 4, 0);
  for (std::uint32_t i = 0; i < 3; ++i)
    M::MissionRecord::WriteEntry(longer.data(), 4, i, false, M::MissionRecord::ReadEntry(record.data(), 3, i, false));
  M::MissionRecord::Entry ghost;
  // No mission here has this id. Its state 2 asks for a running mission, so a restore that waited
  // for it would not finish within the call.
  ghost.mission = guid128_t(0xDEAD, 0, 0, 1);
  ghost.state = 2;
  M::MissionRecord::WriteEntry(longer.data(), 4, 3, false, ghost);
  PXD::CEventId done;
  // Taken just before the restore, so that only events issued by the restore itself would show as
  // a difference.
  const int before = IssuedEither();
  EXPECT_TRUE(Restore(longer, done)) << "nothing loads: finished at once";
  EXPECT_FALSE(a.IsUnlocked());
  EXPECT_TRUE(b.IsUnlocked());
  EXPECT_TRUE(c.IsComplete());
  EXPECT_FALSE(manager->IsRestoring());
  EXPECT_EQ(IssuedEither(), before) << "a restored completion issues nothing";
}

TEST_F(Missions, RecordsTooShortForTheirCountsAreIgnoredWhole) {
  M::Mission a(guid128_t(0xC, 0, 0, 1));
  a.Unlock(false);
  PXD::CEventId done;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> record;
  };
  // One entry needs 4 + 20 = 24 bytes; this buffer has 23.
  std::vector<std::uint8_t> claims(4 + 19, 0);
  M::MissionRecord::WriteCounts(claims.data(), 1, 0);
  std::vector<std::uint8_t> huge(4, 0);
  // Two groups of 65535 entries would need 4 + 65535 x (20 + 36) = 3,669,964 bytes, while the
  // buffer holds just the 4 bytes of counts.
  M::MissionRecord::WriteCounts(huge.data(), 0xFFFF, 0xFFFF);
  const Case cases[] = {{"empty", {}}, {"three bytes", {0, 0, 0}}, {"one record claimed, 19 bytes", claims},
                        {"counts past any buffer", huge}};
  for (const Case& c : cases) {
    EXPECT_TRUE(manager->PersistableRestore(M::MissionManager::kPersistKey, c.record.empty() ? nullptr : c.record.data(),
                                            static_cast<std::uint32_t>(c.record.size()), done))
        << c.what;
    // A reset would have locked a, so this shows that a bad record is turned down before anything
    // is reset.
    EXPECT_TRUE(a.IsUnlocked()) << c.what;
    EXPECT_FALSE(manager->IsRestoring()) << c.what;
  }
}

TEST_F(Missions, AnActiveMissionIsUnloadedAndReloadedOverSystemTicksBeforeTheRestoreReports) {
  StreamedMission job(guid128_t(0xD, 0, 0, 1));
  StreamedMission other(guid128_t(0xD, 0, 0, 2));
  job.Unlock(false);
  job.Load();
  job.FinishLoad();
  ASSERT_TRUE(job.IsActive());
  // Taken while job is active and other is still locked, so the restore has to bring back job and
  // drop other, which starts running below.
  std::vector<std::uint8_t> record = Store();
  other.Unlock(false);
  other.Load();
  other.FinishLoad();
  Counter restored("iMsgMissionsRestoredTest");
  PXD::CEventId done;
  // Registered before the restore begins, since the manager sends this id itself when the work is
  // finished.
  PXD::CEventHandler::RegisterMsg(done, "iMsgMissionsRestoredTest");
  EXPECT_FALSE(Restore(record, done));
  ASSERT_TRUE(manager->IsRestoring());
  // The caller's buffer may go at once: the manager holds its own copy.
  std::memset(record.data(), 0xEE, record.size());
  record.clear();
  record.shrink_to_fit();
  SystemTick();
  EXPECT_EQ(job.loads, 1) << "nothing reloads while the running missions unload";
  // The saved mission can be loaded again only after both have gone; these two calls stand for
  // their content leaving memory.
  job.FinishUnload();
  other.FinishUnload();
  EXPECT_FALSE(other.IsUnlocked()) << "reset: a mission saved locked";
  SystemTick();
  EXPECT_EQ(job.loads, 2) << "the saved active mission is loaded again";
  EXPECT_TRUE(job.IsUnlocked());
  // Two ticks pass with the reload still open, which shows that the report waits for the load and
  // not for a number of ticks.
  SystemTick();
  SystemTick();
  EXPECT_EQ(restored.count, 0) << "no report while the mission still loads";
  // The load ends between ticks, so it is the next tick that notices it and sends the report.
  job.FinishLoad();
  SystemTick();
  EXPECT_EQ(restored.count, 1);
  EXPECT_FALSE(manager->IsRestoring());
  EXPECT_TRUE(job.IsActive());
  SystemTick();
  EXPECT_EQ(restored.count, 1) << "reported once";
  PXD::CEventHandler::UnRegisterMsg(done);
}

TEST_F(Missions, TheRestoreClearsTheActiveHitAndFavourAndMarksThemFromTheSave) {
  M::Mission a(guid128_t(0xE, 0, 0, 1));
  // The only mission is saved locked, so there is nothing to load and the restore finishes in the
  // call.
  const std::vector<std::uint8_t> record = Store();
  // Set to 1 by hand, so that the 0 checked after the restore is a change and not just the
  // starting value.
  favors->m_bFavorFromSave = 1;
  hits->m_bHitFromSave = 1;
  PXD::CEventId done;
  EXPECT_TRUE(Restore(record, done));
  EXPECT_FALSE(favors->IsAnyMissionActive());
  EXPECT_FALSE(hits->IsMissionActive());
  EXPECT_EQ(favors->m_bFavorFromSave, 0) << "cleared again once the restore returns";
  EXPECT_EQ(hits->m_bHitFromSave, 0);
}

// A folder that names no stream of the disc gives no handle: the mission
// stays unloaded and announces nothing, and a later start asks again.
TEST_F(Missions, AMissionWhoseFolderCannotBeStreamedStaysUnloaded) {
  TULM::Framework::StreamManager streams(&alloc, TULM::Framework::STREAMING_MODEL_COPIED);
  Counter loaded("iMsgJob_Loaded");
  M::Mission* job = UnlockedFolderMission(guid128_t(0x10B, 0, 0, 2), guid128_t(0xF01D, 0x0E00, 0, 0));
  // The second start shows that the first failed request left no handle or loading state behind
  // that would hold up another try.
  for (int start = 0; start < 2; ++start) {
    Send("iMsgJob_Start");
    EXPECT_EQ(job->m_hStream, 0u) << start;
    EXPECT_FALSE(job->IsLoading()) << start;
    EXPECT_FALSE(job->IsActive()) << start;
  }
  EXPECT_EQ(loaded.count, 0);
  EXPECT_FALSE(manager->IsAnyMissionLoading());
}

// A start while the mission's folder stream is queued, loading, loaded or
// dispatched leaves that stream to come in; once the stream is gone (here
// failed) a start asks for the folder again.
TEST_F(Missions, StartingAMissionWhoseFolderIsStillOnItsWayLoadsNothingMore) {
  TULM::Framework::StreamManager streams(&alloc, TULM::Framework::STREAMING_MODEL_COPIED);
  Counter loaded("iMsgJob_Loaded");
  M::Mission* job = UnlockedFolderMission(guid128_t(0x10B, 0, 0, 3), guid128_t(0xF01D, 0x0E01, 0, 0));
  // A real request gives a live handle to lend to the mission, as its own folder would yield none
  // here.
  const std::uint32_t folder = streams.Load("job_folder.str", 0.0f, 0);
  ASSERT_NE(folder, 0u);
  TULM::Framework::Stream* stream = streams.StreamFromHandle(folder);
  ASSERT_NE(stream, nullptr);
  job->m_hStream = folder;
  namespace F = TULM::Framework;
  struct Case {
    F::StreamStatus status;
    bool asksAgain;
  };
  const Case cases[] = {{F::STREAM_STATUS_QUEUED, false},     {F::STREAM_STATUS_LOADING, false},
                        {F::STREAM_STATUS_LOADED, false},     {F::STREAM_STATUS_DISPATCHED, false},
                        {F::STREAM_STATUS_FAILED, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    // Set afresh in each round, so that the cases do not depend on their order.
    job->m_hStream = folder;
    // The status is forced by hand, which tests each stage without waiting for a stream to reach
    // it.
    stream->m_status = c.status;
    Send("iMsgJob_Start");
    // The folder names no stream of this disc: asking again gives no handle.
    EXPECT_EQ(job->m_hStream, c.asksAgain ? 0u : folder);
    EXPECT_FALSE(job->IsActive());
    // The 1 is the request made by the test itself; a start that asked again would have to add to
    // it.
    EXPECT_EQ(streams.GetNumQueuedStreams(), 1u) << "no second request";
  }
  // Undoes the last forced status, so that streams is not destroyed with the request marked as
  // failed.
  stream->m_status = F::STREAM_STATUS_QUEUED;
  EXPECT_EQ(loaded.count, 0);
}

}  // namespace
