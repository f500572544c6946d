// Stream sets over a real stream manager and writer-made streams listed in a
// table of contents: reconciling what a set holds with what it should hold,
// loads issued only as far as they outnumber unloads in progress, completion
// announced, saved lists restored.
#include "framework/toolkits/stream_set_manager.h"

#include <gtest/gtest.h>

#include "../core/stream_test_support.h"

namespace streamtest {
namespace {

using TULM::Framework::StreamSetManager;
using TULM::Common::guid128_t;

// Counts the two announcements a set can make. Linking in the constructor and unlinking in the
// destructor keeps the handler reachable exactly as long as it exists.
class Announcements : public PXD::CEventHandler {
 public:
  Announcements() {
    LinkMsg(StreamSetManager::iMsgStreamSetLoadComplete);
    LinkMsg(StreamSetManager::iMsgStreamSetLoadCancel);
  }
  ~Announcements() override {
    UnLinkMsg(StreamSetManager::iMsgStreamSetLoadComplete);
    UnLinkMsg(StreamSetManager::iMsgStreamSetLoadCancel);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(StreamSetManager::iMsgStreamSetLoadComplete)) ++complete;
    if (msg.IsMsg(StreamSetManager::iMsgStreamSetLoadCancel)) ++cancelled;
    // Both messages carry the index of the set in their data word; the latest one overwrites the
    // earlier.
    lastIndex = static_cast<std::uint32_t>(msg.GetDataWord());
  }
  int complete = 0;
  int cancelled = 0;
  std::uint32_t lastIndex = 0;
};

// Only the first component varies, and the tests look the loaded streams up by that 32-bit ID
// alone.
guid128_t StreamGuid(std::uint32_t id) { return guid128_t(id, 0, 0, 7); }

class StreamSets : public StreamFixture {
 protected:
  void SetUp() override {
    StreamFixture::SetUp();
    W::StreamTocDesc toc;
    toc.root = "world";
    // For i = 3 the file is world/sets/s3.str, while the record has ID 0x3000 and the name
    // sets\s3: root and extension stay out of the record, and its separator is a backslash.
    for (std::uint32_t i = 1; i <= 5; ++i) {
      const std::string name = "sets/s" + std::to_string(i);
      WriteSimple("world/" + name + ".str", static_cast<int>(i));
      toc.records.push_back({0x1000 * i, "sets\\s" + std::to_string(i), 0, {}, {}, {}});
    }
    W::StreamFileDesc tocStream;
    tocStream.sections.push_back(W::StoredSection(W::TocAssetChunk(W::BuildStreamTOC(toc))));
    WriteStream("toc.str", tocStream);
    // The table of contents has to be dispatched before a set is used, since IDs without a name in
    // it are dropped from a request.
    tocHandle_ = sm_->Load("toc.str", 0.0f, 0);
    ASSERT_TRUE(PumpUntilDispatched(tocHandle_));
    manager_ = new StreamSetManager();
    set_ = manager_->AddSet(index_);
    ASSERT_NE(nullptr, set_);
    announcements_ = new Announcements();
  }
  void TearDown() override {
    // If SetUp() stopped at a failed assertion these pointers are still null, and deleting null
    // does nothing. Both objects go before the base fixture takes down the stream manager.
    delete announcements_;
    delete manager_;
    sm_->Purge();
    StreamFixture::TearDown();
  }

  // Ticks the stream manager and the system tick until done() holds.
  bool Run(const std::function<bool()>& done) {
    return Pump([&] {
      // Sent before done() is asked, so whatever the tick brings about counts in the same round.
      PXD::SendMsg(TULM::Framework::System::iMsgSystemTick);
      return done();
    });
  }
  void Desire(std::initializer_list<std::uint32_t> ids) {
    std::vector<guid128_t> guids;
    for (std::uint32_t id : ids) guids.push_back(StreamGuid(id));
    set_->SetDesired(guids.data(), static_cast<std::uint32_t>(guids.size()));
  }
  // A handle of 0 means that the stream manager holds no stream for the ID; the tests also use
  // this to prove an unload.
  bool Loaded(std::uint32_t id) {
    const std::uint32_t h = sm_->GetStreamHandle(guid32_t(id));
    return h != 0 && sm_->IsAllDispatched(h);
  }

  std::uint32_t tocHandle_ = 0;
  StreamSetManager* manager_ = nullptr;
  StreamSetManager::Set* set_ = nullptr;
  // Starts at a value AddSet() does not return here, so the 0 seen later was really written by it.
  std::uint32_t index_ = 99;
  Announcements* announcements_ = nullptr;
};

TEST_F(StreamSets, LoadsWhatIsDesiredAndAnnouncesCompletion) {
  EXPECT_EQ(0u, index_);
  EXPECT_EQ(set_, manager_->GetSet(0));
  EXPECT_EQ(nullptr, manager_->GetSet(1));
  Desire({0x1000, 0x2000, 0x9999});  // no leaf name for 0x9999: dropped
  EXPECT_EQ(2u, set_->m_desiredArr.m_size);
  // Loads already issued are in m_loadPendingArr, those still waiting in m_loadArr. With no
  // unloads in progress both loads go out at once, before a tick.
  EXPECT_EQ(2u, set_->m_loadPendingArr.m_size);
  ASSERT_TRUE(Run([&] { return announcements_->complete == 1; }));
  EXPECT_TRUE(Loaded(0x1000));
  EXPECT_TRUE(Loaded(0x2000));
  EXPECT_EQ(2u, set_->m_currentSet.m_size);
  EXPECT_EQ(0u, announcements_->lastIndex);

  // The same content again: nothing to do, complete at once.
  Desire({0x2000, 0x1000});
  // Read without running a tick: the announcement comes from within SetDesired() itself, and the
  // changed order of the IDs makes no difference.
  EXPECT_EQ(2, announcements_->complete);
  EXPECT_TRUE(set_->WorkComplete());
  EXPECT_EQ(0, announcements_->cancelled);
}

TEST_F(StreamSets, DesiringNothingUnloadsEverythingWithoutAnnouncing) {
  Desire({0x1000, 0x2000});
  ASSERT_TRUE(Run([&] { return announcements_->complete == 1; }));
  manager_->Purge();
  EXPECT_EQ(2u, set_->m_unloadArr.m_size);
  // Waits on WorkComplete() and not on the counter, because a request for nothing announces no
  // completion and the counter would stay at 1.
  ASSERT_TRUE(Run([&] { return set_->WorkComplete(); }));
  EXPECT_EQ(0u, sm_->GetStreamHandle(guid32_t(0x1000)));
  EXPECT_EQ(0u, set_->m_currentSet.m_size);
  EXPECT_EQ(1, announcements_->complete);
}

TEST_F(StreamSets, LoadsWaitUntilTheyOutnumberUnloadsInProgress) {
  Desire({0x1000, 0x2000});
  ASSERT_TRUE(Run([&] { return announcements_->complete == 1; }));
  Desire({0x3000, 0x4000, 0x5000});
  EXPECT_EQ(2u, set_->m_unloadArr.m_size);
  EXPECT_EQ(1u, set_->m_loadPendingArr.m_size);  // three loads, two unloads: one at once
  // The other two loads wait here until the unloads of 0x1000 and 0x2000 have made progress.
  EXPECT_EQ(2u, set_->m_loadArr.m_size);
  ASSERT_TRUE(Run([&] { return announcements_->complete == 2; }));
  for (std::uint32_t id : {0x3000u, 0x4000u, 0x5000u}) EXPECT_TRUE(Loaded(id)) << id;
  EXPECT_EQ(0u, sm_->GetStreamHandle(guid32_t(0x1000)));
  EXPECT_EQ(3u, set_->m_currentSet.m_size);
}

TEST_F(StreamSets, ANewRequestDuringWorkCancelsTheOldOne) {
  Desire({0x1000});
  // Comes before a tick has run, so the load of 0x1000 is still under way. The cancel is announced
  // at once, and that stream must be gone in the end although its load had been requested.
  Desire({0x2000});
  EXPECT_EQ(1, announcements_->cancelled);
  ASSERT_TRUE(Run([&] { return set_->WorkComplete() && Loaded(0x2000); }));
  EXPECT_EQ(0u, sm_->GetStreamHandle(guid32_t(0x1000)));
}

TEST_F(StreamSets, RestoringASavedListEqualToTheDesiredOneChangesNothing) {
  Desire({0x1000});
  ASSERT_TRUE(Run([&] { return announcements_->complete == 1; }));
  set_->SaveDesired();
  // True means that the saved list matched the desired one and no work was started; the saved list
  // is used up either way it is compared here.
  EXPECT_TRUE(set_->RestoreDesired());
  EXPECT_EQ(0u, set_->m_saveArr.m_size);
  EXPECT_TRUE(set_->WorkComplete());

  // Saves 0x1000 again, as the restore above emptied the list. Restoring it over 0x2000 returns
  // false and starts a load and an unload.
  set_->SaveDesired();
  Desire({0x2000});
  ASSERT_TRUE(Run([&] { return announcements_->complete == 2; }));
  EXPECT_FALSE(set_->RestoreDesired());  // back to 0x1000
  ASSERT_TRUE(Run([&] { return set_->WorkComplete() && Loaded(0x1000); }));
  EXPECT_EQ(0u, sm_->GetStreamHandle(guid32_t(0x2000)));
}

}  // namespace
}  // namespace streamtest
