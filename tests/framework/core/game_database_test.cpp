// Game database loading: the announcement comes once every awaited stream is
// all dispatched, and only when it was asked for.
#include "stream_test_support.h"

#include "framework/core/game_database.h"

namespace streamtest {
namespace {

using namespace PXD::StartUp;

// Counts the announcements, noting which streams were dispatched at that moment.
class Announcements : public PXD::CEventHandler {
 public:
  // Linked for its whole lifetime and unlinked in the destructor, so no announcement can reach a
  // deleted listener.
  explicit Announcements(StreamManager& sm) : sm_(sm) { LinkMsg(iMsgGameDatabaseLoaded); }
  ~Announcements() override { UnLinkMsg(iMsgGameDatabaseLoaded); }
  void HandleEvents(PXD::CMsg& msg) override {
    if (!msg.IsMsg(iMsgGameDatabaseLoaded)) return;
    ++count;
    // Keeps only the snapshot of the latest announcement, with one entry for each watched handle
    // in the same order.
    dispatchedAtAnnouncement.clear();
    for (std::uint32_t h : watch) {
      // The status is read inside the handler, since a check after the pump could not tell a
      // stream that was ready in time from one that finished later. A handle with no stream counts
      // as not dispatched.
      const Stream* s = sm_.StreamFromHandle(h);
      dispatchedAtAnnouncement.push_back(s != nullptr && s->m_status == STREAM_STATUS_DISPATCHED);
    }
  }
  int count = 0;
  std::vector<std::uint32_t> watch;
  std::vector<bool> dispatchedAtAnnouncement;

 private:
  StreamManager& sm_;
};

class GameDatabase : public StreamFixture {
 protected:
  void SetUp() override {
    // The base fixture comes first because the listener takes a reference to its stream manager.
    StreamFixture::SetUp();
    GameDatabaseCreate();
    GameDatabaseCreate();  // once
    heard_ = new Announcements(*sm_);
  }
  void TearDown() override {
    // Undone in reverse: the listener refers to the stream manager, so it goes before the base
    // fixture is torn down. One destroy answers the two creates.
    delete heard_;
    GameDatabaseDestroy();
    StreamFixture::TearDown();
  }
  Announcements* heard_ = nullptr;
};

TEST_F(GameDatabase, AnnouncesAfterTheFileAndItsChildStreamsAreDispatched) {
  WriteSimple("db/main.str", 1);
  WriteSimple("db/child1.str", 2);
  WriteSimple("db/child2.str", 3);
  // A writable array, because LoadGameDatabaseFile takes a non-const char pointer.
  char name[] = "db/main.str";
  EXPECT_TRUE(LoadGameDatabaseFile(name));
  // The stream is looked up with a backslash although it was loaded with a forward slash.
  const std::uint32_t main = sm_->GetStreamHandle("db\\main.str");
  ASSERT_NE(main, 0u);
  EXPECT_TRUE(GameDatabaseIsAwaiting(main));
  // The children are loaded directly from the stream manager, so the database waits for them only
  // through their links to main.
  const std::uint32_t c1 = sm_->Load("db/child1.str", 0.0f, 0);
  const std::uint32_t c2 = sm_->Load("db/child2.str", 0.0f, 0);
  sm_->LinkChildStream(main, c1, -1.0f);
  sm_->LinkChildStream(main, c2, -1.0f);
  // Holds back c2 alone, so main and c1 can finish while the family as a whole stays incomplete.
  sm_->SetDelayedDispatch(c2);
  heard_->watch = {main, c1, c2};

  ASSERT_TRUE(Pump([&] { return Status(main) == STREAM_STATUS_DISPATCHED && Status(c1) == STREAM_STATUS_DISPATCHED; }));
  // Further time slices give a premature announcement the chance to show itself.
  for (int i = 0; i < 10; ++i) sm_->ProcessDispatchTimeSlice(kBudget);
  EXPECT_EQ(heard_->count, 0) << "not asked for yet, and a child is pending";
  // With a stream still awaited, asking only notes the request; the announcement is left for the
  // moment c2 is dispatched.
  GameDatabaseFileNotifyWhenComplete();
  EXPECT_TRUE(GameDatabaseNotificationPending());
  EXPECT_EQ(heard_->count, 0);

  sm_->ClearDelayedDispatch(c2);
  ASSERT_TRUE(Pump([&] { return heard_->count > 0; }));
  EXPECT_EQ(heard_->count, 1);
  EXPECT_EQ(heard_->dispatchedAtAnnouncement, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(GameDatabaseNumAwaited(), 0u);
  EXPECT_FALSE(GameDatabaseNotificationPending());

  // A second all-dispatched notice of the same stream (a late child) does nothing.
  WriteSimple("db/late.str", 4);
  const std::uint32_t late = sm_->Load("db/late.str", 0.0f, 0);
  sm_->LinkChildStream(main, late, -1.0f);
  ASSERT_TRUE(PumpUntilDispatched(late));
  // Waits for the second notice itself, so the count below is checked after the database has had
  // its chance to react.
  ASSERT_TRUE(Pump([&] { return rec_->Count("AllDispatched", main) == 2; }));
  EXPECT_EQ(heard_->count, 1);
}

TEST_F(GameDatabase, AskingWithNothingAwaitedAnnouncesAtOnce) {
  // There is no pump here, so the announcement has to be made inside the call.
  GameDatabaseFileNotifyWhenComplete();
  EXPECT_EQ(heard_->count, 1);
  char missing[] = "GlobalFolder.str";  // never loaded, so never awaited
  EXPECT_TRUE(LoadGameDatabaseFile(missing));
  EXPECT_EQ(GameDatabaseNumAwaited(), 0u);
  GameDatabaseFileNotifyWhenComplete();
  EXPECT_EQ(heard_->count, 2);
  UserNotSignedInFlag();
  EXPECT_TRUE(GameDatabaseUserNotSignedIn());
}

TEST_F(GameDatabase, AStreamThatCannotBeReadIsNamedAndTheAnnouncementIsNotMade) {
  struct Case {
    const char* what;
    bool cut;  // the file cut short, else not a stream at all
  } cases[] = {{"a file cut in half", true}, {"a file of another kind", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSimple("db/good.str", 1);
    W::StreamFileDesc d;
    d.sections.push_back(W::StoredSection(PayloadChunk(Pattern(4000, 2))));
    Bytes whole;
    std::string error;
    ASSERT_TRUE(W::WorldStreamWriter::Build(d, &whole, &error, nullptr)) << error;
    // Half of a well-formed stream starts out plausible and then ends early, while the other case
    // is wrong from its first byte.
    Bytes bad = c.cut ? Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2))
                      : Bytes(whole.size(), 0x5A);
    WriteFile("db/bad.str", bad);
    char good[] = "db/good.str";
    char broken[] = "db/bad.str";
    EXPECT_TRUE(LoadGameDatabaseFile(good));
    EXPECT_TRUE(LoadGameDatabaseFile(broken));
    // Compared with a count taken in this round, because the request at the end of the previous
    // round can add an announcement of its own.
    const int before = heard_->count;
    GameDatabaseFileNotifyWhenComplete();
    // A failed stream must leave the awaited set as well, or the database would wait for it
    // forever. The good file loaded beside it has to finish too.
    ASSERT_TRUE(Pump([&] { return GameDatabaseNumAwaited() == 0; })) << "the broken stream is still awaited";
    ASSERT_NE(GameDatabaseFailedStream(), nullptr);
    EXPECT_STREQ(GameDatabaseFailedStream(), "db\\bad.str");
    EXPECT_EQ(heard_->count, before) << "announced without the broken stream";
    // The failed name stays readable until it is forgotten here, so the second round starts with
    // none.
    GameDatabaseForgetFailure();
    EXPECT_EQ(GameDatabaseFailedStream(), nullptr);
    // Both rounds use the same file names, so the streams are purged and the manager is idle
    // before they are written and loaded again.
    sm_->Purge();
    ASSERT_TRUE(Pump([&] { return sm_->IsIdle(); }));
    // The database is asked again for the next level.
    GameDatabaseFileNotifyWhenComplete();
  }
}

TEST_F(GameDatabase, MoreThanThirtyTwoFilesAreAllAwaited) {
  std::vector<std::uint32_t> handles;
  for (int i = 0; i < 36; ++i) {
    const std::string name = "db/f" + std::to_string(i) + ".str";
    WriteSimple(name, i);
    std::string copy = name;
    LoadGameDatabaseFile(copy.data());
  }
  // Checked before any pumping, so all 36 are still awaited, four more than 32.
  EXPECT_EQ(GameDatabaseNumAwaited(), 36u);
  for (int i = 0; i < 36; ++i) heard_->watch.push_back(sm_->GetStreamHandle(("db\\f" + std::to_string(i) + ".str").c_str()));
  GameDatabaseFileNotifyWhenComplete();
  ASSERT_TRUE(Pump([&] { return heard_->count > 0; }));
  // The snapshot has one entry per file; a file dropped from the awaited set could show up as
  // false.
  EXPECT_EQ(heard_->dispatchedAtAnnouncement, std::vector<bool>(36, true)) << "announced before its last file was loaded";
}

}  // namespace
}  // namespace streamtest
