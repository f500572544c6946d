// The cinematic manager (its ticks, the seen record, stream-load fade-up,
// unloading) and placed instances (activation behind a fade, masters played
// in order, hand-over, ends and interruptions, the live-instance table).
#include <gtest/gtest.h>

#include <memory>

#include "cinematics/quorl_instance.h"
#include "cinematics/quorl_manager.h"
#include "foundation/default_allocator.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "platform/debug/debug_channel.h"

#include "../framework/core/message_test_support.h"
#include "../support/channel_reports.h"
#include "quorl_test_support.h"

namespace quorltest {
namespace {

using TULM::Common::guid128_t;
using TULM::Quorl::Quorl;
using TULM::Quorl::QuorlInstance;
using TULM::Quorl::QuorlManager;
using TULM::Quorl::SequenceBin;

// Drives the manager and the instances through messages, as the main loop does. The fixture owns
// the manager, the masters and the instances, and their lifetimes overlap in a fixed order that
// TearDown undoes.
class ManagerTest : public QuorlTest {
 protected:
  // The message registry opens first, because the message registration below depends on it. The
  // interface and the simulation manager are in place before the cinematic manager is built.
  void SetUp() override {
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Open();
    // The id is a global that outlasts a single test, so it is registered just while it is still
    // null.
    if (TULM::Modules::iMsgFadeComplete.IsNull())
      PXD::CEventHandler::RegisterMsg(TULM::Modules::iMsgFadeComplete, "iMsgFadeComplete");
    sim_ = std::make_unique<TULM::Framework::SimManager>(64, 64, TULM::Common::DefaultIAllocator::GetSingletonPtr(),
                                                         2000, 4000);
    TULM::Quorl::QuorlInterface::smpInterface = &game;
    manager_ = std::make_unique<QuorlManager>(nullptr, 1u);
    QuorlTest::SetUp();
  }
  // Instances point at masters, and playing sequences read the masters' binaries, so the masters'
  // memory is released only after both the instances and the manager are gone.
  void TearDown() override {
    instances_.clear();
    manager_.reset();  // stops what still plays from the masters
    masters_.clear();
    sim_.reset();
    PXD::MainLoop::Logic::Close();
    QuorlTest::TearDown();
  }
  // The returned pointer stays good until TearDown: masters_ holds each Master through a
  // unique_ptr, so growth of the vector does not move it.
  TULM::Quorl::SequenceMaster* LoadMaster(std::vector<SequenceBinDesc> bins) {
    SequenceMasterDesc desc;
    desc.bins = std::move(bins);
    masters_.push_back(std::make_unique<Master>(desc));
    return masters_.back()->Parse();
  }
  // The word makes the id distinct; the other three words are the same for every instance made
  // here. The fixture keeps ownership, and a test deletes an instance by erasing it from
  // instances_.
  QuorlInstance* MakeInstance(std::uint32_t word) {
    const guid128_t id(word, 0x100, 0x200, 0x300);
    instances_.emplace_back(new QuorlInstance(&id, 0));
    return instances_.back().get();
  }
  // The frame time is set before the message goes out, since the handlers take their step from it
  // while the message is being sent.
  void RunningTick(float dt) {
    TULM::Time::g_simFrameTimeInSec = dt;
    PXD::SendMsg(PXD::iMsgRunningTick);
  }
  // A binary that says its name and ends.
  static SequenceBinDesc Says(const char* name, std::uint32_t id) { return Bin(name, id, {Event(0, name), End()}); }

  std::unique_ptr<TULM::Framework::SimManager> sim_;
  std::unique_ptr<QuorlManager> manager_;
  std::vector<std::unique_ptr<Master>> masters_;
  std::vector<std::unique_ptr<QuorlInstance>> instances_;
};

TEST_F(ManagerTest, SeenRecordIsSavedBigEndianAndRestoredByMerging) {
  // Both ids lead to key 0x30, as the saved bytes below show, although the first two words are
  // swapped and the last two differ. The record therefore treats the second id as seen already and
  // the count stays at 1.
  const guid128_t a(0x10, 0x20, 1, 2);
  const guid128_t sameSum(0x20, 0x10, 9, 9);
  manager_->AddSequenceRecord(&a);
  manager_->AddSequenceRecord(&sameSum);
  EXPECT_EQ(1u, manager_->miSequenceRecordCount);
  manager_->CheckSequenceRecord(&sameSum);
  EXPECT_TRUE(manager_->IsSequenceSkippable());
  const guid128_t other(1, 1, 1, 1);
  manager_->CheckSequenceRecord(&other);
  EXPECT_FALSE(manager_->IsSequenceSkippable());

  // 64 keys of four bytes make 256, and a four-byte count at the end brings it to 260.
  ASSERT_EQ(260u, manager_->PersistableGetSize(QuorlManager::kPersistKey));
  // The 0xEE filling shows up any byte the store leaves out: the second key slot must read zero,
  // not 0xEE.
  std::vector<std::uint8_t> saved(260, 0xEE);
  manager_->PersistableStore(QuorlManager::kPersistKey, saved.data(), 260);
  EXPECT_EQ((std::vector<std::uint8_t>{0, 0, 0, 0x30, 0, 0, 0, 0}), std::vector<std::uint8_t>(saved.begin(), saved.begin() + 8));
  EXPECT_EQ((std::vector<std::uint8_t>{0, 0, 0, 1}), std::vector<std::uint8_t>(saved.end() - 4, saved.end()));

  // Into a manager holding other keys: the sets merge; a stored count is not read.
  QuorlManager::s_pSingleton = nullptr;
  QuorlManager second(nullptr, 1u);
  second.AddSequenceRecord(0x99u);
  // 0x30 is also in the saved block, so the merge has to drop it as a duplicate: 2 keys
  // afterwards, not 3.
  second.AddSequenceRecord(0x30u);
  // This is the low byte of the stored count. If the restore trusted it, the count would not come
  // out as 2.
  saved[259] = 50;
  PXD::CEventId done;
  EXPECT_TRUE(second.PersistableRestore(QuorlManager::kPersistKey, saved.data(), 260, done));
  EXPECT_EQ(2u, second.miSequenceRecordCount);
  qmtest::ChannelReports reports(Quorl::ReportChannel());
  // A block of 256 bytes has room for the keys but not the count. It is refused as a whole, so key
  // 7 is not added, yet the restore still returns true.
  std::vector<std::uint8_t> other0(256, 0);
  other0[3] = 7;
  EXPECT_TRUE(second.PersistableRestore(QuorlManager::kPersistKey, other0.data(), 256, done));
  EXPECT_EQ(2u, second.miSequenceRecordCount);
  EXPECT_NE(reports.text.find("256 bytes refused"), std::string::npos);
  EXPECT_TRUE(second.PersistableRestore(QuorlManager::kPersistKey, nullptr, 0, done));

  // k runs over 153, which is 0x99 and already held. That call returns true without raising the
  // count, so the loop is bound by the count and not by a number of calls; the last key added is
  // 162.
  for (std::uint32_t k = 100; second.miSequenceRecordCount < 64; ++k) EXPECT_TRUE(second.AddSequenceRecord(k));
  EXPECT_FALSE(second.AddSequenceRecord(5000u));
  EXPECT_EQ(64u, second.miSequenceRecordCount);
  EXPECT_NE(reports.text.find("holds 64 keys"), std::string::npos);
  // The fixture's manager becomes the singleton again before the local one goes out of scope, as
  // TearDown and its code expect.
  QuorlManager::s_pSingleton = manager_.get();
}

TEST_F(ManagerTest, PausedTicksWalkOnlyZeroLengthOperations) {
  LoadMaster({Bin("s", 1, {Event(1, "a"), Wait(0), Event(2, "b"), Wait(1), Event(3, "c"), Wait(100), End()})});
  TULM::Quorl::SequenceParams params;
  params.mSequenceId = 1;
  Quorl::start(params);
  // The start was made outside a simulate pass and sits in the queue, so a paused tick is also
  // what starts it. The walk passes Wait(0) but stands at Wait(1), because paused ticks add no
  // time.
  for (int i = 0; i < 5; ++i) PXD::SendMsg(PXD::iMsgPausedTick);
  EXPECT_EQ(1, game.Count("event 1"));
  EXPECT_EQ(1, game.Count("event 2"));
  EXPECT_EQ(0, game.Count("event 3"));
  // Two halves make up the one second of Wait(1), which shows that none of the five paused ticks
  // counted towards it.
  RunningTick(0.5f);
  EXPECT_EQ(0, game.Count("event 3"));
  RunningTick(0.5f);
  EXPECT_EQ(1, game.Count("event 3"));
}

TEST_F(ManagerTest, StreamLoadWatchFadesUpOnce) {
  for (const bool fadeUp : {true, false}) {
    game.calls.clear();
    // The second argument chooses whether the end of the watch fades the screen up. The first tick
    // ends the watch, so the second tick must not fade again.
    manager_->SetIsCheckingStreamLoad(true, fadeUp);
    RunningTick(0.1f);
    RunningTick(0.1f);
    EXPECT_EQ(fadeUp ? 1 : 0, game.Count("screenFadeOut 0.0 0.0 0.0 0.500"));
    EXPECT_FALSE(manager_->mbIsCheckingStreamLoad);
    // The flag is back at true even after the round that passed false, so a choice of no fade
    // holds for one watch only.
    EXPECT_TRUE(manager_->mbFadeUpOnStreamLoadComplete);
  }
}

TEST_F(ManagerTest, UnloadFreesEveryBinaryOfTheMaster) {
  TULM::Quorl::SequenceMaster* master = LoadMaster({Says("a", 1), Says("b", 2)});
  LoadMaster({Says("c", 3)});
  ASSERT_EQ(3u, Quorl::smLoadedSequenceBinCount);
  PXD::CResourceHandler::CResourceUnloadInfo info;
  // The master is named by the pointer Parse returned. Its two binaries go, 3 to 1, and the one of
  // the other master stays registered.
  info.m_pData = master;
  manager_->UnloadResource(info);
  EXPECT_EQ(1u, Quorl::smLoadedSequenceBinCount);
  EXPECT_NE(nullptr, Quorl::getSequenceBin("c"));
}

TEST_F(ManagerTest, SoundtrackInStateTwoActivatesAfterTheFade) {
  LoadMaster({Bin("s", 1, {Event(0, "playing"), Wait(100), End()})});
  QuorlInstance* ti = MakeInstance(1);
  ti->m_pSeqBin = Quorl::getSequenceBinFromId(1);
  // While the soundtrack is priming, Activate returns false, starts the fade and takes away the
  // HUD and the controls. Play then waits for two things: the fade's end and the primed
  // soundtrack.
  ti->m_state = QuorlInstance::kAudioPriming;
  EXPECT_FALSE(ti->Activate(nullptr, 0.0f));
  EXPECT_EQ(nullptr, ti->m_pActiveSequence);
  EXPECT_EQ((std::vector<std::string>{"screenFadeIn 0.0 0.0 0.0 0.500", "hudHide", "disablePlayerControl"}), game.calls);
  EXPECT_FALSE(ti->Activate(nullptr, 0.0f));  // once only
  EXPECT_EQ(1, game.Count("screenFadeIn"));
  PXD::SendMsg(TULM::Modules::iMsgFadeComplete);
  RunningTick(0.1f);
  EXPECT_EQ(0, game.Count("event 0 0 playing"));  // the soundtrack is not primed yet
  // The callback moves the state from priming to primed, the second of the two conditions. The
  // next tick then gives back screen, HUD and controls and runs the first event in the same tick.
  ti->AudioStreamCallback(0, 1);
  game.calls.clear();
  RunningTick(0.1f);
  ASSERT_GE(game.calls.size(), 3u);
  EXPECT_EQ("screenFadeOut 0.0 0.0 0.0 0.500", game.calls[0]);
  EXPECT_EQ("hudShow", game.calls[1]);
  EXPECT_EQ("enablePlayerControl", game.calls[2]);
  EXPECT_EQ(1, game.Count("event 0 0 playing"));
  EXPECT_EQ(1, game.Count("disableActors"));
}

TEST_F(ManagerTest, MastersPlayInTableOrderAndEndTheInstance) {
  msgtest::ScopedMsg ended("ended");
  msgtest::ScopedMsg interrupted("interrupted");
  std::vector<msgtest::Call> log;
  // One log takes both messages, so its size also shows that the other message was not sent.
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(ended.id());
  listener.Link(interrupted.id());
  QuorlInstance* ti = MakeInstance(2);
  ti->m_endEventID = ended.id();
  ti->m_gotInterruptedID = interrupted.id();
  ti->AddMaster(
      {LoadMaster({Bin("one", 1, {Event(0, "one"), Wait(1), End()}), Says("two", 2), Says("three", 3)}), "first", 11});
  ti->AddMaster({LoadMaster({Says("four", 4)}), "second", 12});
  // Puts the instance on the first binary of the first master; play starts from there.
  ti->ResetMaster();
  ti->m_nonSequenceActorsActive = true;
  ASSERT_TRUE(ti->Activate(nullptr, 0.0f));
  // Three seconds in all. The first binary needs one second, while the other three reach their end
  // without waiting.
  for (int i = 0; i < 6; ++i) RunningTick(0.5f);
  std::vector<std::string> order;
  for (const std::string& c : game.calls) {
    if (c.rfind("event", 0) == 0 || c.rfind("quorlStream", 0) == 0 || c.rfind("cleanup", 0) == 0)
      order.push_back(c);
  }
  // Each sequence's end deletes the family picture it may have made.
  const std::string cleanup = "cleanupFamilyPictureManager";
  // The stream call for a master comes after its last binary has ended and before the next
  // master's first event.
  EXPECT_EQ((std::vector<std::string>{"event 0 0 one", cleanup, "event 0 0 two", cleanup, "event 0 0 three", cleanup,
                                      "quorlStream first 1", "event 0 0 four", cleanup, "quorlStream second 1"}),
            order);
  // Four sequences ended but only one message went out: the end belongs to the instance, not to a
  // sequence.
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(ended.id().pEventId, log[0].msg);
  // The instance's id went into the seen record, and it can start again.
  manager_->CheckSequenceRecord(&ti->GetInstanceId());
  EXPECT_TRUE(manager_->IsSequenceSkippable());

  // Interrupted: the got-interrupted message, and the master starts over.
  log.clear();
  ASSERT_TRUE(ti->Activate(nullptr, 0.0f));
  RunningTick(0.5f);
  game.calls.clear();
  Quorl::stop();
  EXPECT_EQ(1, game.Count("cleanupFamilyPictureManager")) << "an interrupted sequence's picture goes too";
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(interrupted.id().pEventId, log[0].msg);
  // The instance is back on binary 1, so a later activation plays from the beginning.
  EXPECT_EQ(Quorl::getSequenceBinFromId(1), ti->m_pSeqBin);
}

// The first master placed resets the instance onto it; more masters than the
// array first holds move it, and play still walks every one of them in order.
TEST_F(ManagerTest, MastersAddedPastTheFirstReservationPlayInOrder) {
  constexpr std::uint32_t kMasters = 40;
  std::vector<std::string> names;
  // All names are built before the first c_str() is taken. Adding more strings later could move
  // them and leave earlier pointers dangling.
  for (std::uint32_t i = 0; i < kMasters; ++i) names.push_back("m" + std::to_string(i));
  QuorlInstance* ti = MakeInstance(4);
  for (std::uint32_t i = 0; i < kMasters; ++i) {
    // Each plays for a while, so no master ends inside the start of another.
    const char* name = names[i].c_str();
    ti->AddMaster({LoadMaster({Bin(name, i + 1, {Event(0, name), Wait(1), End()})}), name, 20 + i});
    // Reset once only. Doing it for each master would hide whether the position survives the array
    // being moved.
    if (!ti->m_seqIterAssigned) ti->ResetMaster();  // as the placed instance does on its first master
  }
  ti->m_nonSequenceActorsActive = true;
  // 400 ticks of half a second give each master ten. Its wait takes two, which leaves room for
  // starting and handing over.
  ASSERT_TRUE(ti->Activate(nullptr, 0.0f));
  // A few ticks a master: starting, playing, ending.
  for (std::uint32_t i = 0; i < 10 * kMasters; ++i) RunningTick(0.5f);
  std::vector<std::string> expected, played;
  for (const std::string& name : names) {
    expected.push_back("event 0 0 " + name);
    expected.push_back("quorlStream " + name + " 1");
  }
  for (const std::string& c : game.calls) {
    // The cleanup calls are left out here, so each master adds exactly two entries: its event and
    // its stream call.
    if (c.rfind("event", 0) == 0 || c.rfind("quorlStream", 0) == 0) played.push_back(c);
  }
  EXPECT_EQ(expected, played);
}

// A named next instance that cannot be found or loaded turns the end into an
// interruption: the screen effects stop at once and got-interrupted is sent.
TEST_F(ManagerTest, MissingNextInstanceEndsAsInterrupted) {
  msgtest::ScopedMsg ended("ended");
  msgtest::ScopedMsg interrupted("interrupted");
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(ended.id());
  listener.Link(interrupted.id());
  LoadMaster({Says("a", 1)});
  QuorlInstance* ti = MakeInstance(3);
  ti->m_endEventID = ended.id();
  ti->m_gotInterruptedID = interrupted.id();
  ti->m_pSeqBin = Quorl::getSequenceBinFromId(1);
  // No instance has this id. Activation succeeds all the same, since the next instance matters
  // only when this one ends.
  ti->m_guidNextTI = guid128_t(0x4444, 1, 2, 3);
  ASSERT_TRUE(ti->Activate(nullptr, 0.0f));
  EXPECT_EQ(1, game.Count("disableActors"));
  game.calls.clear();
  // The binary has no wait, so this one tick both starts it and takes it to its end, where the
  // search for the next instance comes up empty.
  RunningTick(0.25f);
  const std::vector<std::string> expected = {"blurStop 0.000", "bloomStop 0.000", "depthStop 0.000",
                                             "letterBoxOff 0.000", "enableActors"};
  // The checked calls are those at indexes 4 to 8; the four before them come earlier in the same
  // tick. The 0.000 in each effect call is its duration: they stop without a blend.
  std::vector<std::string> seen(game.calls.begin() + 4, game.calls.begin() + 9);
  EXPECT_EQ(expected, seen);
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(interrupted.id().pEventId, log[0].msg);
  EXPECT_EQ(nullptr, ti->m_pActiveSequence);
}

TEST_F(ManagerTest, ThirteenthLiveInstanceGetsNoSoundCallbacks) {
  qmtest::ChannelReports reports(Quorl::ReportChannel());
  std::vector<QuorlInstance*> made;
  // The table has 12 places. The thirteenth instance is built and usable but has no entry, and a
  // report says so.
  for (std::uint32_t i = 0; i < 13; ++i) made.push_back(MakeInstance(100 + i));
  EXPECT_EQ(12u, QuorlInstance::s_ArrayValidQuorlInstances.m_size);
  EXPECT_NE(reports.text.find("12 instances live"), std::string::npos);
  made[12]->m_state = QuorlInstance::kAudioPriming;
  // The callback changes an instance only if the table lists it, so the unlisted one stays in
  // priming, while the same call moves a listed one on.
  TULM::Quorl::sAudioStreamCallback(0, 1, made[12]);
  EXPECT_EQ(QuorlInstance::kAudioPriming, made[12]->m_state);
  made[0]->m_state = QuorlInstance::kAudioPriming;
  TULM::Quorl::sAudioStreamCallback(0, 1, made[0]);
  EXPECT_EQ(QuorlInstance::kAudioPrimed, made[0]->m_state);
  // A gone instance's callback is dropped.
  QuorlInstance* gone = made[1];
  instances_.erase(instances_.begin() + 1);
  TULM::Quorl::sAudioStreamCallback(0, 1, gone);
  // 12 less one: the thirteenth instance does not move up into the place that became free.
  EXPECT_EQ(11u, QuorlInstance::s_ArrayValidQuorlInstances.m_size);
}

// An instance deleted while its sequence plays: the sequence ends as one
// without instance and nothing reaches the deleted object.
TEST_F(ManagerTest, InstanceDeletedWhileItsSequencePlays) {
  LoadMaster({Bin("s", 1, {Wait(1), End()})});
  QuorlInstance* ti = MakeInstance(5);
  ti->m_pSeqBin = Quorl::getSequenceBinFromId(1);
  ti->m_nonSequenceActorsActive = true;
  ASSERT_TRUE(ti->Activate(nullptr, 0.0f));
  EXPECT_EQ(nullptr, ti->m_pActiveSequence);  // queued until the player's tick
  RunningTick(0.25f);
  // Kept before the instance goes, because its own member dies with it. The sequence itself lives
  // on in the player.
  TULM::Quorl::Sequence* s = ti->m_pActiveSequence;
  ASSERT_NE(s, nullptr);
  instances_.clear();
  RunningTick(2.0f);
  EXPECT_FALSE(s->mRunning);
  // null stands where the instance would be, and 0 marks a natural end; interrupted sequences
  // report 1.
  EXPECT_EQ(1, game.Count("stop null 0"));

  // Deleted while its start request waits in the queue: the request goes too.
  QuorlInstance* queued = MakeInstance(6);
  queued->m_pSeqBin = Quorl::getSequenceBinFromId(1);
  queued->m_nonSequenceActorsActive = true;
  ASSERT_TRUE(queued->Activate(nullptr, 0.0f));
  EXPECT_EQ(1, Quorl::smQueuedSequencesCount);
  instances_.clear();
  EXPECT_EQ(0, Quorl::smQueuedSequencesCount);
  // One more tick, to show that no request naming the deleted instance is left to start.
  RunningTick(0.25f);
}

}  // namespace
}  // namespace quorltest
