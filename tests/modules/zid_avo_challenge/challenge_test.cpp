// The challenge mode: a challenge made from its packet, its scores and
// limits, the stat store's answers (from another thread too), the flash
// file's store, the category tree, and a challenge destroyed while it runs,
// while its stat error shows or while the store still holds its requests.
#include "modules/zid_avo_challenge/zid_avo_challenge.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "../../framework/modules/malloc_allocator.h"
#include "../hud/hud_test_support.h"
#include "../sentient/character_test_support.h"
#include "challenge_support.h"
#include "console/host.h"
#include "console/nand.h"
#include "framework/core/attribute_packet.h"
#include "modules/zid_avo_challenge/challenge_stat_file.h"
#include "modules/zid_avo_challenge/challenge_stat_store.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"
#include "writers/attribute_packet_writer.h"

namespace {

namespace M = TULM::Modules;
namespace W = quillmoor::writers;
using TULM::Common::guid128_t;

using challengetest::kChallengeSection;

// The defaults give an untimed challenge without a score limit. The id goes into both the instance
// id and the stat name, so two challenges with the same id share one stored result.
struct ChallengeDesc {
  float minutes = 0.0f;
  std::uint32_t scoreLimit = 0;
  const char* category = "";
  const char* subcategory = "";
  std::uint32_t id = 1;
};

// Holds the manager and everything a challenge is made from, so that a test can create, run and
// destroy challenges without a level. Challenges register with the manager as they are made, which
// is why the manager has to exist before the first Make and outlive the last challenge.
class Challenges : public hudtest::HudWorld {
 protected:
  void SetUp() override {
    HudWorld::SetUp();
    ASSERT_TRUE(engine.Start());
    Load();
    manager = std::make_unique<M::ZidAvoChallengeManager>();
    // The message id is a global that outlasts a single test, so it is registered just when no
    // earlier test has done it.
    if (M::iMsgAllPendingMajorAccomplishmentsSent.IsNull())
      PXD::CEventHandler::RegisterMsg(M::iMsgAllPendingMajorAccomplishmentsSent, "iMsgAllPendingMajorAccomplishmentsSent");
  }
  // Takes down in the reverse order of SetUp. The challenges go first because their destruction
  // takes them out of the manager, which must still be there.
  void TearDown() override {
    made.clear();
    manager.reset();
    HudWorld::TearDown();
    engine.Stop();
  }
  // Writes a packet with limits, stat name and messages, then sets the category texts by hand,
  // since no locale is loaded to look them up. That is early enough although Spawn has already
  // registered the challenge: the manager sorts challenges into its category tree later, when the
  // tree is first asked for.
  M::ZidAvoChallenge* Make(const ChallengeDesc& desc) {
    W::ChunkedPacketWriter w("ZidAvoChallenge");
    w.InstanceId(guid128_t(0xC4A1, 0, 0, desc.id));
    // A transform without rotation whose last row is the position, so the challenge starts at (3,
    // 0, -7).
    w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, -7, 1});
    w.Section(kChallengeSection)
        .Text(4, "best_" + std::to_string(desc.id))
        .Float(14, desc.minutes)
        .Word(15, desc.scoreLimit)
        .Word(16, 1)
        .Text(18, "iMsgChallengeTest_Activated")
        .Text(20, "iMsgChallengeTest_PrimaryUp")
        .Text(22, "iMsgChallengeTest_PrimaryAdd")
        .Text(26, "iMsgChallengeTest_ForceComplete")
        .Text(27, "iMsgChallengeTest_ForceFail");
    M::ZidAvoChallenge* c = Spawn(w);
    c->m_sCategoryText.assign(desc.category);
    c->m_sSubcategoryText.assign(desc.subcategory);
    return c;
  }
  // Made from the packet `w` writes and given it, as a stream's objects are;
  // kept until the test ends.
  M::ZidAvoChallenge* Spawn(W::ChunkedPacketWriter& w) {
    // Bytes and packets are held by pointer so that their addresses stay the same when the vectors
    // grow; the packet is bound to the address of its bytes.
    bytes.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets.back()->Bind(bytes.back()->data(), bytes.back()->size()));
    auto* c = static_cast<M::ZidAvoChallenge*>(M::ZidAvoChallenge::MakeNew(*packets.back()));
    c->HandleAttributes(*packets.back());
    // From here the fixture owns the challenge. The returned pointer is valid until the entry
    // leaves `made`, which some tests cause on purpose.
    made.emplace_back(c);
    return c;
  }
  // Activated and started, as the player's arrival at the start does it.
  M::ZidAvoChallenge* Running(const ChallengeDesc& desc) {
    M::ZidAvoChallenge* c = Make(desc);
    c->Activate();
    c->StartTimer();
    return c;
  }
  // Sets the global frame time and hands the tick straight to this one challenge, so other
  // challenges in the test do not advance. The stat exchange after a completion is driven with
  // paused ticks, play with running ones.
  static void Tick(M::ZidAvoChallenge* c, float seconds, bool paused = false) {
    TULM::Time::g_frameTimeSec = seconds;
    PXD::CMsg tick(paused ? PXD::iMsgPausedTick : PXD::iMsgRunningTick);
    c->HandleEvents(tick);
  }
  // Registering the name yields the same id the challenge got for it from its packet. The
  // unregister at the end balances this registration and leaves the challenge's own in place.
  // Delivery is finished when the call returns, so data may point at a local.
  static void Send(const char* name, void* data = nullptr) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::SendMsg(id, data);
    PXD::CEventHandler::UnRegisterMsg(id);
  }

  chartest::EngineUp engine;
  std::unique_ptr<M::ZidAvoChallengeManager> manager;
  // Declared ahead of the packets and the challenges, so it is destroyed after them.
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> bytes;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
  std::vector<std::unique_ptr<M::ZidAvoChallenge>> made;
};

TEST_F(Challenges, APacketGivesLimitsFlagsStartAndRegistersTheChallenge) {
  // The section name is made up, so its hash is checked here: with another id the challenge would
  // not find its attributes in the packets these tests write.
  EXPECT_EQ(TULM::Common::HashString_SDBM(kChallengeSection), M::ZidAvoChallenge::kClassId);
  M::ZidAvoChallenge* c = Make({1.5f, 10});
  // 1.5 minutes times 60000 is 90000 ms.
  EXPECT_EQ(c->m_uTimeLimitMs, 90000u);
  EXPECT_EQ(c->m_uScoreLimit, 10u);
  // The whole flag word is compared, so any further flag set by mistake fails as well.
  EXPECT_EQ(c->m_flags, M::ZidAvoChallenge::kFlagPrimaryIsMoney);
  EXPECT_STREQ(c->m_sStatName.c_str(), "best_1");
  EXPECT_FLOAT_EQ(c->m_startPos.x, 3.0f);
  EXPECT_FLOAT_EQ(c->m_startPos.z, -7.0f);
  EXPECT_FALSE(c->m_messages[M::ZidAvoChallenge::kMsgActivated].IsNull());
  // The packet has no text for this message, and a message that is not named keeps a null id.
  EXPECT_TRUE(c->m_messages[M::ZidAvoChallenge::kMsgDeactivated].IsNull());
  ASSERT_EQ(manager->GetNumChallenges(), 1u);
  EXPECT_EQ(manager->GetChallenge(0), c);
  EXPECT_EQ(c->m_state, M::STATE_IDLE);
}

// Scores against the limit: each row from a fresh untimed challenge with a
// score limit of 10.
TEST_F(Challenges, ScoresStopAtTheLimitAndAtZero) {
  // The scores are unsigned, so both ends need a clamp: 8 + 5 would be 13 and must stop at 10, and
  // 2 - 5 would wrap round to 4294967293 and must stop at 0. Reaching the limit exactly completes
  // the challenge just as passing it does.
  struct Case {
    const char* name;
    std::uint32_t start;
    int change;  // + up, - down
    std::uint32_t score;
    M::ChallengeState state;
  } cases[] = {
      {"+5 at 8 reaches the limit", 8, 5, 10, M::STATE_SHOWING_COMPLETED},
      {"the tenth point completes", 9, 1, 10, M::STATE_SHOWING_COMPLETED},
      {"+1 at 3", 3, 1, 4, M::STATE_ACTIVE},
      {"-1 at 0 stays 0", 0, -1, 0, M::STATE_ACTIVE},
      {"-5 at 2 stops at 0", 2, -5, 0, M::STATE_ACTIVE},
  };
  // The challenges of earlier rows stay alive in `made`, so each row gets an id of its own.
  std::uint32_t id = 1;
  for (const Case& k : cases) {
    M::ZidAvoChallenge* c = Running({0.0f, 10, "", "", id++});
    c->m_uPrimaryScore = k.start;
    // Both calls take an unsigned amount, so the sign of the row picks the call.
    if (k.change > 0)
      c->IncrementPrimaryScore(static_cast<std::uint32_t>(k.change));
    else
      c->DecrementPrimaryScore(static_cast<std::uint32_t>(-k.change));
    EXPECT_EQ(c->m_uPrimaryScore, k.score) << k.name;
    EXPECT_EQ(c->m_state, k.state) << k.name;
  }
}

TEST_F(Challenges, MessagesScoreTheActiveChallengeOnly) {
  // Both challenges name the same messages in their packets. What sets them apart is activation,
  // which links the messages.
  M::ZidAvoChallenge* idle = Make({0.0f, 10, "", "", 1});
  M::ZidAvoChallenge* c = Running({0.0f, 10, "", "", 2});
  Send("iMsgChallengeTest_PrimaryUp");
  // The amount travels as a pointer to a 32-bit value. The sum is 1 from the first message, 5 from
  // this one and 0 from the one with a null pointer, which makes 6.
  std::uint32_t five = 5;
  Send("iMsgChallengeTest_PrimaryAdd", &five);
  Send("iMsgChallengeTest_PrimaryAdd");  // no amount: nothing
  EXPECT_EQ(c->m_uPrimaryScore, 6u);
  EXPECT_EQ(idle->m_uPrimaryScore, 0u) << "not linked before it is active";
  c->IncrementSecondaryScore(3);
  // 3 - 7 stops at 0; the secondary score has the same floor as the primary.
  c->DecrementSecondaryScore(7);
  EXPECT_EQ(c->m_uSecondaryScore, 0u);
  Send("iMsgChallengeTest_ForceFail");
  EXPECT_EQ(c->m_state, M::STATE_SHOWING_FAILURE);
  // Failing gives up the active place at once, while the failure is still being shown, and the
  // message sent next no longer scores.
  EXPECT_EQ(manager->GetActiveChallenge(), nullptr);
  Send("iMsgChallengeTest_PrimaryUp");
  EXPECT_EQ(c->m_uPrimaryScore, 6u) << "the ended challenge hears no more";
}

// A timed challenge completes, never fails, when its time runs out; its
// result is the score.
TEST_F(Challenges, ATimedChallengeCompletesWhenItsTimeRunsOut) {
  M::ZidAvoChallenge* c = Running({0.05f, 0});  // 3 s
  // Set directly, as there is no score limit that could end the challenge before its time does.
  c->m_uPrimaryScore = 7;
  int completed = 0, failed = 0;
  // Counts how often one message arrives. The id is kept by pointer to the global, and the same
  // type serves for both outcomes.
  struct Counter : PXD::CEventHandler {
    int* n;
    PXD::CEventId* id;
    void HandleEvents(PXD::CMsg& msg) override {
      if (msg.IsMsg(*id)) ++*n;
    }
  } onComplete, onFail;
  onComplete.n = &completed;
  onComplete.id = &M::iMsgZidAvoChallengeCompleted;
  onFail.n = &failed;
  onFail.id = &M::iMsgZidAvoChallengeFailed;
  onComplete.LinkMsg(M::iMsgZidAvoChallengeCompleted);
  onFail.LinkMsg(M::iMsgZidAvoChallengeFailed);
  // Two ticks of 1 s leave the 3 s challenge active. The third brings the sum to 3.5 s, which is
  // past the limit, so the elapsed time has to be cut back to 3000 ms.
  for (int i = 0; i < 2; ++i) Tick(c, 1.0f);
  EXPECT_EQ(c->m_state, M::STATE_ACTIVE);
  Tick(c, 1.5f);
  EXPECT_EQ(c->m_state, M::STATE_SHOWING_COMPLETED);
  EXPECT_EQ(c->m_uTimeElapsedMs, 3000u) << "held at the limit";
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(failed, 0);
  // A timed challenge stores its score, here 7, and not its 3000 ms; an untimed one stores its
  // time.
  EXPECT_EQ(c->ResultToStore(), 7u);
  // The handlers live on the stack, so they are unlinked before they go out of scope; a later
  // message would otherwise reach a dead object.
  onComplete.UnLinkMsg(M::iMsgZidAvoChallengeCompleted);
  onFail.UnLinkMsg(M::iMsgZidAvoChallengeFailed);
}

// A stat store answering from its own thread.
class ThreadedStats : public M::ChallengeStatService {
 public:
  // Every read is answered with the same result and best value, given here, which lets a test
  // choose the answer before the challenge asks.
  explicit ThreadedStats(std::uint32_t result, std::uint32_t best) : m_result(result), m_best(best) {}
  // A std::thread destroyed while still joinable ends the program, so the last answer is waited
  // for.
  ~ThreadedStats() override { Join(); }
  void RequestRead(M::ZidAvoChallenge& c) override {
    // Waits for the previous answer first: assigning to a thread that is still joinable would end
    // the program.
    Join();
    m_thread = std::thread([this, &c] {
      // The best value goes in before the result. The challenge watches the result, so once it
      // sees an answer the value that belongs to it must already be there.
      c.m_uBestResult.store(m_best);
      c.m_uReadResult.store(m_result);
    });
  }
  void RequestWrite(M::ZidAvoChallenge& c, std::uint32_t value) override {
    Join();
    // Recorded on the caller's thread, not the answering one, so the tests can look at the list
    // without a lock.
    written.push_back(value);
    m_thread = std::thread([&c] { c.m_uWriteResult.store(M::ZidAvoChallenge::kStatGotResult); });
  }
  // May be called at any time, also with no request made or twice in a row. After it the answer
  // has been stored in the challenge.
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }
  std::vector<std::uint32_t> written;

 private:
  std::uint32_t m_result, m_best;
  std::thread m_thread;
};

// The stored best against this run, each answer acted on no sooner than
// 1.5 s after its request.
TEST_F(Challenges, TheStoredBestIsReadThenABetterResultIsStored) {
  // Each run has a score of 5 and a time of 8000 ms. Untimed rows compare times, where lower is
  // better: 8000 beats 9000 but not 0. Timed rows compare scores, where higher is better: 5 beats
  // 4 but not 40. With nothing stored, any result is a new best.
  struct Case {
    const char* name;
    float minutes;
    std::uint32_t read, best;
    bool stores;
  } cases[] = {
      {"untimed, nothing stored", 0.0f, M::ZidAvoChallenge::kStatNothingStored, 0, true},
      {"untimed, a slower best", 0.0f, M::ZidAvoChallenge::kStatGotResult, 9000, true},
      {"untimed, best 0 is no new best", 0.0f, M::ZidAvoChallenge::kStatGotResult, 0, false},
      {"timed, a lower best score", 1.0f, M::ZidAvoChallenge::kStatGotResult, 4, true},
      {"timed, a higher best score", 1.0f, M::ZidAvoChallenge::kStatGotResult, 40, false},
  };
  std::uint32_t id = 1;
  for (const Case& k : cases) {
    ThreadedStats stats(k.read, k.best);
    manager->SetStatService(&stats);
    M::ZidAvoChallenge* c = Running({k.minutes, 0, "", "", id++});
    c->m_uPrimaryScore = 5;
    c->m_uTimeElapsedMs = 8000;
    // The state is set by hand, as if the run had just been completed, so the completion callback
    // can be called without playing the challenge or its card.
    c->m_state = M::STATE_SHOWING_COMPLETED;
    M::ZidAvoChallenge::ChallengeCompleteCB(c, true);
    // The callback asks for nothing yet; the request goes out in StartGettingStat.
    EXPECT_EQ(c->m_state, M::STATE_WAIT_TO_GET_STAT) << k.name;
    c->StartGettingStat();
    // With the answer certain to be in, what holds the challenge in STATE_GETTING_STAT through the
    // next tick can be the delay alone.
    stats.Join();
    Tick(c, 1.0f, true);
    EXPECT_EQ(c->m_state, M::STATE_GETTING_STAT) << k.name << ": answered at once, acted on after 1.5 s";
    // 1.0 + 0.6 is 1.6 s, just past the 1.5 s delay.
    Tick(c, 0.6f, true);
    if (k.stores) {
      ASSERT_EQ(c->m_state, M::STATE_SETTING_STAT) << k.name;
      stats.Join();
      // The write has a delay of its own, counted from its request, so this tick must pass 1.5 s
      // again by itself.
      Tick(c, 1.6f, true);
      ASSERT_EQ(stats.written.size(), 1u) << k.name;
      EXPECT_EQ(stats.written[0], c->ResultToStore()) << k.name;
    } else {
      EXPECT_TRUE(stats.written.empty()) << k.name;
    }
    EXPECT_EQ(c->m_state, M::STATE_WAIT_FOR_RETRY_CHALLENGE_OR_QUIT) << k.name;
    // The manager keeps a plain pointer to the service, and `stats` is destroyed at the end of
    // this pass of the loop.
    manager->SetStatService(nullptr);
  }
}

// The flash file's store, in a flash folder of the test's own.
class ChallengeFlashStats : public Challenges {
 protected:
  // The process id and test name keep test runs that happen side by side out of each other's
  // folder. The folder is emptied of leftovers and set before the base SetUp starts the engine, so
  // no flash access during the start can go elsewhere.
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("challenge_stats_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    console::host::SetFlashRoot(root.string());
    console::host::ClearNandFaults();
    Challenges::SetUp();
  }
  void TearDown() override {
    // The base goes first, so the folder is still in place while challenges and engine shut down.
    Challenges::TearDown();
    console::host::ClearNandFaults();
    console::host::SetFlashRoot("");
    std::filesystem::remove_all(root);
  }
  static std::uint32_t Read(M::FlashChallengeStats& stats, M::ZidAvoChallenge& c) {
    // Reset to pending so that a request the store never answered returns kStatPending and not the
    // answer to an earlier one. The store works on its own thread, hence the wait before the
    // result is loaded.
    c.m_uReadResult.store(M::ZidAvoChallenge::kStatPending);
    stats.RequestRead(c);
    stats.WaitUntilIdle();
    return c.m_uReadResult.load();
  }
  static std::uint32_t Write(M::FlashChallengeStats& stats, M::ZidAvoChallenge& c, std::uint32_t value) {
    c.m_uWriteResult.store(M::ZidAvoChallenge::kStatPending);
    stats.RequestWrite(c, value);
    stats.WaitUntilIdle();
    return c.m_uWriteResult.load();
  }
  // Places a file with any content, sound or not, without going through the store. The delete's
  // result is ignored because there may be no file yet, but an old one has to go before the
  // create.
  static void PutFile(const std::vector<std::uint8_t>& bytes) {
    NANDDelete(M::kChallengeStatFileName);
    ASSERT_EQ(NANDCreate(M::kChallengeStatFileName, 0x30, 0), NAND_RESULT_OK);
    NANDFileInfo f;
    ASSERT_EQ(NANDOpen(M::kChallengeStatFileName, &f, NAND_ACCESS_WRITE), NAND_RESULT_OK);
    ASSERT_EQ(NANDWrite(&f, bytes.data(), static_cast<u32>(bytes.size())), static_cast<s32>(bytes.size()));
    NANDClose(&f);
  }
  // Reads the file from the host's folder and not through the store, so it shows what was really
  // written and not what the store remembers. A missing file gives no bytes, which fails the kOk
  // check.
  static M::ChallengeStatTable FileTable() {
    std::ifstream in(console::host::NandHomeFolder() + "/" + M::kChallengeStatFileName, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    M::ChallengeStatTable table;
    EXPECT_EQ(M::ReadChallengeStats(bytes.data(), bytes.size(), table), M::ChallengeStatStatus::kOk);
    return table;
  }
  std::filesystem::path root;
};

// Best results outlive the store (a later run of the game reads them), each
// name keeps its own, and a rewrite keeps the other names.
TEST_F(ChallengeFlashStats, BestResultsAreKeptInTheFlashFileByStatName) {
  M::ZidAvoChallenge* a = Make({0, 0, "", "", 1});
  M::ZidAvoChallenge* b = Make({0, 0, "", "", 2});
  {
    M::FlashChallengeStats stats;
    EXPECT_EQ(Read(stats, *a), M::ZidAvoChallenge::kStatNothingStored) << "no file yet";
    EXPECT_EQ(Write(stats, *a, 12000), M::ZidAvoChallenge::kStatGotResult);
    EXPECT_EQ(Write(stats, *b, 7), M::ZidAvoChallenge::kStatGotResult);
    // The second result for best_1 replaces its 12000, and the 7 written for best_2 in between
    // must survive that rewrite.
    EXPECT_EQ(Write(stats, *a, 9000), M::ZidAvoChallenge::kStatGotResult);
  }
  EXPECT_EQ(FileTable(), (M::ChallengeStatTable{{"best_1", 9000}, {"best_2", 7}}));
  M::FlashChallengeStats later;
  // Cleared so that the 9000 expected below must come from this read.
  a->m_uBestResult.store(0);
  EXPECT_EQ(Read(later, *a), M::ZidAvoChallenge::kStatGotResult);
  EXPECT_EQ(a->m_uBestResult.load(), 9000u);
  EXPECT_EQ(Read(later, *b), M::ZidAvoChallenge::kStatGotResult);
  EXPECT_EQ(b->m_uBestResult.load(), 7u);
}

// A damaged file reads as no best result, and the next best replaces it
// with a sound file; a write the flash memory refuses reports an error and
// leaves the old file, which a read that could not reach the memory does
// not mistake for an empty one.
TEST_F(ChallengeFlashStats, DamagedFilesAndFailedWritesLoseNothingTheyHad) {
  M::ZidAvoChallenge* a = Make({0, 0, "", "", 1});
  M::ZidAvoChallenge* b = Make({0, 0, "", "", 2});
  std::vector<std::uint8_t> sound = M::WriteChallengeStats({{"best_1", 500}, {"best_2", 40}});
  // Two bytes short cuts into the value of the last entry. The first entry is still whole, yet the
  // file is refused as a unit, so best_1 reads as not stored.
  std::vector<std::uint8_t> cut(sound.begin(), sound.end() - 2);
  PutFile(cut);
  {
    M::FlashChallengeStats stats;
    EXPECT_EQ(Read(stats, *a), M::ZidAvoChallenge::kStatNothingStored) << "a short file";
    EXPECT_EQ(Write(stats, *a, 300), M::ZidAvoChallenge::kStatGotResult);
  }
  // best_2 is gone: nothing is taken over from a damaged file, and the new one starts from an
  // empty table.
  EXPECT_EQ(FileTable(), (M::ChallengeStatTable{{"best_1", 300}}));

  std::vector<std::uint8_t> oversized = sound;
  // One byte past the greatest size the store writes, with zeros added after otherwise sound
  // content.
  oversized.resize(M::kMaxChallengeStatFileSize + 1);
  PutFile(oversized);
  {
    M::FlashChallengeStats stats;
    EXPECT_EQ(Read(stats, *b), M::ZidAvoChallenge::kStatNothingStored) << "longer than the store ever writes";
  }

  PutFile(sound);
  {
    M::FlashChallengeStats stats;
    // The write gets as far as the flash memory and fails there, so the store must neither touch
    // the old file nor keep 10 as the best it knows.
    console::host::InjectNandFault({console::host::NandOp::Write, NAND_RESULT_FATAL_ERROR, "", 0, 1});
    EXPECT_EQ(Write(stats, *b, 10), M::ZidAvoChallenge::kStatError);
    // Cleared before the checks, so they meet a flash memory that works.
    console::host::ClearNandFaults();
    EXPECT_EQ(FileTable(), (M::ChallengeStatTable{{"best_1", 500}, {"best_2", 40}})) << "the old file stays";
    b->m_uBestResult.store(0);
    EXPECT_EQ(Read(stats, *b), M::ZidAvoChallenge::kStatGotResult) << "the failed write is not remembered";
    EXPECT_EQ(b->m_uBestResult.load(), 40u);
  }
  {
    // A new store has no table in memory yet, so its first read has to open the file and meets the
    // fault.
    M::FlashChallengeStats stats;
    console::host::InjectNandFault({console::host::NandOp::Open, NAND_RESULT_FATAL_ERROR, "", 0, 1});
    EXPECT_EQ(Read(stats, *a), M::ZidAvoChallenge::kStatError) << "the memory could not be read";
    // The fault is used up by the failed read. The store must load the file now, before it writes:
    // had it taken the failure for an empty table, this write would have dropped best_2 and its
    // 40.
    EXPECT_EQ(Write(stats, *a, 1), M::ZidAvoChallenge::kStatGotResult) << "read again before writing";
  }
  EXPECT_EQ(FileTable(), (M::ChallengeStatTable{{"best_1", 1}, {"best_2", 40}}));
}

// A challenge unloaded with requests queued or in hand is never answered;
// the others still are.
TEST_F(ChallengeFlashStats, AChallengeDestroyedWithRequestsInHandIsNeverAnswered) {
  M::FlashChallengeStats stats;
  manager->SetStatService(&stats);
  M::ZidAvoChallenge* keep = Make({0, 0, "", "", 1});
  Make({0, 0, "", "", 2});
  // Eighty requests in quick succession make it likely that some are still waiting, and one is
  // being worked on, when the challenge goes.
  for (int i = 0; i < 40; ++i) {
    stats.RequestWrite(*made[1], static_cast<std::uint32_t>(i));
    stats.RequestRead(*made[1]);
  }
  // Destroys the second challenge. From here an answer to any of its requests would write into
  // freed memory.
  made.erase(made.begin() + 1);
  keep->m_uReadResult.store(M::ZidAvoChallenge::kStatPending);
  stats.RequestRead(*keep);
  stats.WaitUntilIdle();
  // Which answer arrives does not matter, as nothing was stored for best_1; it must just not be
  // left pending.
  EXPECT_NE(keep->m_uReadResult.load(), M::ZidAvoChallenge::kStatPending);
  // The store is a local and goes before TearDown destroys the manager, so the manager must let go
  // of it here.
  manager->SetStatService(nullptr);
}

// The whole completion with the flash store: the first result is stored,
// a worse one later is not, and its answers are acted on after 1.5 s.
TEST_F(ChallengeFlashStats, ACompletedChallengeStoresItsFirstResultAndOnlyBetterOnes) {
  M::FlashChallengeStats stats;
  manager->SetStatService(&stats);
  // Plays one completion from start to end with an untimed challenge of id 1, so all three calls
  // compare against the same best_1.
  const auto complete = [&](std::uint32_t elapsedMs) {
    M::ZidAvoChallenge* c = Running({0.0f, 0, "", "", 1});
    c->m_uTimeElapsedMs = elapsedMs;
    c->m_state = M::STATE_SHOWING_COMPLETED;
    M::ZidAvoChallenge::ChallengeCompleteCB(c, true);
    c->StartGettingStat();
    stats.WaitUntilIdle();
    Tick(c, 1.0f, true);
    EXPECT_EQ(c->m_state, M::STATE_GETTING_STAT);
    Tick(c, 0.6f, true);
    // Waits for the write when there is one. After a worse result no write was asked for, the
    // challenge has already moved on, and the last tick leaves its state as it is.
    stats.WaitUntilIdle();
    Tick(c, 1.6f, true);
    EXPECT_EQ(c->m_state, M::STATE_WAIT_FOR_RETRY_CHALLENGE_OR_QUIT);
    // The finished challenge is destroyed, so the next call starts with a new one that knows the
    // best result just from the file.
    made.clear();
  };
  complete(8000);
  EXPECT_EQ(FileTable(), (M::ChallengeStatTable{{"best_1", 8000}}));
  complete(9500);
  EXPECT_EQ(FileTable(), (M::ChallengeStatTable{{"best_1", 8000}})) << "slower is no new best";
  complete(6000);
  EXPECT_EQ(FileTable(), (M::ChallengeStatTable{{"best_1", 6000}}));
  manager->SetStatService(nullptr);
}

TEST_F(Challenges, CategoriesIgnoreCaseAndAnEmptiedSubcategoryGoes) {
  M::ZidAvoChallenge* a = Make({0, 0, "Driving", "Races", 1});
  // Same names as the first in other case. Compared exactly, they would give two categories with
  // one challenge each.
  M::ZidAvoChallenge* b = Make({0, 0, "DRIVING", "races", 2});
  M::ZidAvoChallenge* loose = Make({0, 0, "", "", 3});
  M::ChallengeCategory& root = manager->GetRootCategory();
  ASSERT_EQ(root.m_apSubcategories.size(), 1u);
  ASSERT_EQ(root.m_apChallenges.size(), 1u);
  // With both names empty the challenge hangs directly from the root.
  EXPECT_EQ(root.m_apChallenges[0], loose);
  // This reference dies with the category when its last challenge is unregistered, so after that
  // the test looks at the root alone.
  M::ChallengeCategory& driving = *root.m_apSubcategories[0];
  ASSERT_EQ(driving.m_apSubcategories.size(), 1u);
  EXPECT_EQ(driving.m_apSubcategories[0]->m_apChallenges, (std::vector<M::ZidAvoChallenge*>{a, b}));
  // One challenge is left in the subcategory, so both levels must stay.
  manager->UnRegisterChallenge(a);
  EXPECT_EQ(driving.m_apSubcategories[0]->m_apChallenges, (std::vector<M::ZidAvoChallenge*>{b}));
  manager->UnRegisterChallenge(b);
  EXPECT_TRUE(root.m_apSubcategories.empty()) << "the emptied category and subcategory are deleted";
  manager->UnRegisterChallenge(loose);
  // With the last challenge gone the tree no longer counts as populated.
  EXPECT_FALSE(manager->m_bPopulatedCategories);
}

// A challenge spawned after the menu first showed the tree (empty here)
// joins it under its localised names; without that it would never be listed.
TEST_F(Challenges, AChallengeRegisteredAfterTheTreeWasMadeJoinsItLocalised) {
  // Allocator and table are declared before the locale, so they are still there when it is
  // destroyed.
  qmtest::MallocAllocator allocator;
  std::vector<std::uint8_t> table;
  const auto locale = hudtest::MakeLocale(
      &allocator, {{0xC4A10011, {"COLLECTOR"}, {}}, {0xC4A10012, {"Score"}, {}}, {0xC4A10013, {"Timed"}, {}}}, table);
  // Makes the tree while no challenge exists, so the one spawned below has to be added to it at
  // registration.
  manager->Localize();
  ASSERT_TRUE(manager->GetRootCategory().IsEmpty());
  W::ChunkedPacketWriter w("ZidAvoChallenge");
  w.InstanceId(guid128_t(0xC4A1, 0, 0, 4));
  // Words 7, 12 and 13 are the text ids of title, category and subcategory. Spawn is used without
  // Make because Make sets the category texts after registration, too late for a tree that already
  // exists.
  w.Section(kChallengeSection).Word(7, 0xC4A10011).Word(12, 0xC4A10012).Word(13, 0xC4A10013);
  M::ZidAvoChallenge* c = Spawn(w);
  M::ChallengeCategory& root = manager->GetRootCategory();
  ASSERT_EQ(root.m_apSubcategories.size(), 1u);
  EXPECT_STREQ(root.m_apSubcategories[0]->m_sName.c_str(), "Score");
  ASSERT_EQ(root.m_apSubcategories[0]->m_apSubcategories.size(), 1u);
  const M::ChallengeCategory& timed = *root.m_apSubcategories[0]->m_apSubcategories[0];
  EXPECT_STREQ(timed.m_sName.c_str(), "Timed");
  EXPECT_EQ(timed.m_apChallenges, (std::vector<M::ZidAvoChallenge*>{c}));
  EXPECT_STREQ(c->m_sTitleText.c_str(), "COLLECTOR");
}

// A challenge spawned by a retry's restart was never localised by the front
// end's menu: its activation reads the texts its card and HUD label show.
TEST_F(Challenges, AnActivatedChallengeReadsItsOwnTexts) {
  qmtest::MallocAllocator allocator;
  std::vector<std::uint8_t> table;
  const auto locale = hudtest::MakeLocale(&allocator, {{0xC4A10001, {"CORNER RUN"}, {}}, {0xC4A10002, {"Points"}, {}}},
                                          table);
  M::ZidAvoChallenge* c = Make({0, 3, "Street", "Runs"});
  // Set on the object because the packet Make writes carries no text ids.
  c->m_uTitleHashID = 0xC4A10001;
  c->m_uShortScoreNameHashID = 0xC4A10002;
  // Shows that creation alone reads no title, so the text found later comes from Activate.
  ASSERT_TRUE(c->m_sTitleText.empty());
  c->Activate();
  EXPECT_STREQ(c->m_sTitleText.c_str(), "CORNER RUN");
  EXPECT_STREQ(c->m_sShortScoreNameText.c_str(), "Points");
  // Activation must leave this text alone, or the challenge would no longer match the place it has
  // in the tree.
  EXPECT_STREQ(c->m_sCategoryText.c_str(), "Street") << "the menu's tree keys the challenge by these";
}

// A challenge unloaded while it runs, or while its stat error waits for an
// answer, leaves nothing pointing at it.
TEST_F(Challenges, AChallengeDestroyedWhileRunningOrAskingLeavesNothingBehind) {
  M::ZidAvoChallenge* running = Running({1.0f, 0, "", "", 1});
  ASSERT_EQ(manager->GetActiveChallenge(), running);
  // Destroyed in the middle of a run. It has to give up the active place, leave the manager's list
  // and unlink its messages.
  made.clear();
  EXPECT_EQ(manager->GetActiveChallenge(), nullptr);
  EXPECT_EQ(manager->GetNumChallenges(), 0u);
  // Has no expectation of its own: a link left behind would deliver this message to the destroyed
  // challenge.
  Send("iMsgChallengeTest_PrimaryUp");

  ThreadedStats failing(M::ZidAvoChallenge::kStatError, 0);
  manager->SetStatService(&failing);
  M::ZidAvoChallenge* asking = Running({1.0f, 0, "", "", 2});
  asking->m_state = M::STATE_SHOWING_COMPLETED;
  M::ZidAvoChallenge::ChallengeCompleteCB(asking, true);
  asking->StartGettingStat();
  failing.Join();
  // One tick past the 1.5 s delay. A read error leads to a question for the player and not
  // straight on to storing a result.
  Tick(asking, 2.0f, true);
  EXPECT_EQ(asking->m_state, M::STATE_WAIT_FOR_RETRY_GET_OR_CONTINUE);
  // Destroyed while that question is still open, and before the service it asked is taken away.
  made.clear();
  manager->SetStatService(nullptr);
}

}  // namespace
