// The stream command entities, made from packets, over a real stream
// manager: scripted loads and unloads, waits that hold the logic, child
// streams bound to a parent, and forced states while active.
#include "modules/streaming/stream_commands.h"

#include <deque>

#include "framework/core/event_scheduler.h"
#include "modules/streaming/stream_enable_manager.h"
#include "streaming_test_support.h"

namespace streamingtest {
namespace {

using namespace TULM::Modules;
using quillmoor::writers::ChunkedPacketWriter;

// Fixture with a listener that records each message it is linked to. Tests count the recorded
// messages to see what a stream command reported.
class StreamCommands : public StreamingFixture {
 protected:
  void SetUp() override {
    StreamingFixture::SetUp();
    listener_ = std::make_unique<msgtest::RecordingHandler>("listener", &log_);
  }
  void TearDown() override {
    // The listener goes first because it is linked to the messages; clearing them earlier would
    // leave it linked to ids that no longer exist.
    listener_.reset();
    msgs_.clear();
    StreamingFixture::TearDown();
  }
  // Counts over the whole test, not since the last call, so the expected numbers add up as a test
  // goes on.
  int Received(msgtest::ScopedMsg& msg) const {
    int n = 0;
    for (const msgtest::Call& c : log_) n += c.msg == msg.id().pEventId;
    return n;
  }
  // For tests that need a stream fully in place first. The handle is returned even if the wait
  // fails, as the failure is recorded without leaving the function.
  std::uint32_t LoadAndDispatch(std::uint32_t id) {
    const std::uint32_t h = sm_->Load(guid32_t(id), 0.0f, 0);
    EXPECT_TRUE(PumpUntilDispatched(h));
    return h;
  }

  // A message that lives as long as the listener may hold a link to it.
  msgtest::ScopedMsg& Msg(const char* name) { return msgs_.emplace_back(name); }

  // A deque, because Msg() hands out references: adding at the end of a deque leaves earlier
  // elements where they are, while a vector could move them.
  std::deque<msgtest::ScopedMsg> msgs_;
  std::vector<msgtest::Call> log_;
  std::unique_ptr<msgtest::RecordingHandler> listener_;
};

TEST_F(StreamCommands, LoadStreamReportsTheLoadOnceAndRelinksWhenTriggeredAgain) {
  msgtest::ScopedMsg& go = Msg("go");
  msgtest::ScopedMsg& loaded = Msg("loaded");
  listener_->Link(loaded.id());
  TULM::Framework::Base* named = nullptr;
  listener_->onMsg = [&](msgtest::RecordingHandler&, PXD::CMsg& msg) {
    // The payload may be null, so it is checked before the cast; named then stays null and the
    // comparison below fails cleanly.
    if (msg.IsMsg(loaded.id()) && msg.pData != nullptr)
      named = static_cast<TULM::Framework::BasePtrMsgData*>(msg.pData)->GetBase();
  };
  auto* load = Make<LoadStream>("LoadStream", [&](ChunkedPacketWriter& w) {
    w.Text(0, go.name()).Text(1, "world/a.str").Word(2, 40).Text(3, loaded.name());
  });
  EXPECT_EQ(40.0f, load->m_priority);
  // Slashes are turned into backslashes as the packet is read, so a packet may spell the path
  // either way.
  EXPECT_STREQ("world\\a.str", load->m_strStreamName.c_str());

  PXD::SendMsg(go.id());
  const std::uint32_t first = load->m_hStream;
  ASSERT_NE(0u, first);
  PXD::SendMsg(go.id());  // the first link is dropped before loading again
  EXPECT_EQ(first, load->m_hStream) << "the same stream";
  ASSERT_TRUE(PumpUntilDispatched(first));
  ASSERT_EQ(1, Received(loaded));
  EXPECT_EQ(load, named) << "the payload names the entity";
  // Once the load is reported the entity lets go of its handle, which is why the unload further
  // down brings no second message.
  EXPECT_EQ(0u, load->m_hStream);

  // Unloading by name; a name not loaded is ignored.
  msgtest::ScopedMsg& drop = Msg("drop");
  msgtest::ScopedMsg& dropNothing = Msg("dropNothing");
  Make<UnloadStream>("UnloadStream", [&](ChunkedPacketWriter& w) { w.Text(0, drop.name()).Text(1, "world/a.str"); });
  Make<UnloadStream>("UnloadStream", [&](ChunkedPacketWriter& w) {
    w.Text(0, dropNothing.name()).Text(1, "world/b.str");
  });
  // The name that is not loaded goes first, while a.str is still in place, so the real unload that
  // follows starts from an undisturbed stream.
  PXD::SendMsg(dropNothing.id());
  PXD::SendMsg(drop.id());
  ASSERT_TRUE(PumpUntilGone(first));
  EXPECT_EQ(1, Received(loaded)) << "an unload after the load reports nothing";
}

TEST_F(StreamCommands, WaitForStreamHoldsTheLogicOnlyWhileItsStreamLoads) {
  // Gives the first case a stream that is already dispatched; the third case starts its own load
  // just before the wait.
  LoadAndDispatch(kFreeB);
  struct Case {
    const char* what;
    std::uint32_t guid;
    bool waits;
  } cases[] = {
      {"a dispatched stream", kFreeB, false},
      {"a stream the manager does not hold", kFreeA + 1, false},
      {"a stream still loading", kFreeA, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    msgtest::ScopedMsg& go = Msg("go");
    // A new message for each case. Although the names repeat, the ids differ, so the count starts
    // at 0 again even after earlier cases have received theirs.
    msgtest::ScopedMsg& ready = Msg("ready");
    listener_->Link(ready.id());
    if (c.waits) sm_->Load(guid32_t(c.guid), 0.0f, 0);
    auto* wait = Make<WaitForStream>("WaitForStream", [&](ChunkedPacketWriter& w) {
      w.Text(0, go.name()).Text(1, ready.name()).Word(2, c.guid);
    });
    PXD::SendMsg(go.id());
    EXPECT_EQ(c.waits, wait->IsWaiting());
    EXPECT_EQ(c.waits, IsPaused());
    // With nothing to wait for, the entity reports at once, inside the send; otherwise it stays
    // silent until the stream is dispatched.
    EXPECT_EQ(c.waits ? 0 : 1, Received(ready));
    if (!c.waits) continue;
    PXD::SendMsg(go.id());  // a second trigger keeps the one pause
    ASSERT_TRUE(Pump([&] { return Received(ready) == 1; }));
    EXPECT_FALSE(wait->IsWaiting());
    // Had the second trigger pushed another pause, the single pop at the end would leave the logic
    // paused here.
    EXPECT_FALSE(IsPaused()) << "one push, one pop";
  }
}

TEST_F(StreamCommands, WaitForStreamDestroyedWhileWaitingGivesBackItsPause) {
  msgtest::ScopedMsg& go = Msg("go");
  msgtest::ScopedMsg& ready = Msg("ready");
  listener_->Link(ready.id());
  const std::uint32_t h = sm_->Load(guid32_t(kFreeA), 0.0f, 0);
  auto* wait = Make<WaitForStream>("WaitForStream", [&](ChunkedPacketWriter& w) {
    w.Text(0, go.name()).Text(1, ready.name()).Word(2, kFreeA);
  });
  PXD::SendMsg(go.id());
  ASSERT_TRUE(IsPaused());
  // The entity must undo two things as it goes: the pause it pushed and its link to the stream
  // still loading.
  Destroy(wait);
  EXPECT_FALSE(IsPaused());
  // The stream finishes with no listener left behind.
  ASSERT_TRUE(PumpUntilDispatched(h));
  EXPECT_EQ(0, Received(ready));
}

TEST_F(StreamCommands, AWaitEndsWhenItsStreamIsCancelled) {
  msgtest::ScopedMsg& go = Msg("go");
  msgtest::ScopedMsg& ready = Msg("ready");
  listener_->Link(ready.id());
  const std::uint32_t h = sm_->Load(guid32_t(kFreeA), 0.0f, 0);
  auto* wait = Make<WaitForStream>("WaitForStream", [&](ChunkedPacketWriter& w) {
    w.Text(0, go.name()).Text(1, ready.name()).Word(2, kFreeA);
  });
  PXD::SendMsg(go.id());
  ASSERT_TRUE(wait->IsWaiting());
  // A cancelled stream will not be dispatched, so the wait has to treat the cancellation as an end
  // too, or the logic would stay paused.
  sm_->Cancel(sm_->StreamFromHandle(h));
  ASSERT_TRUE(Pump([&] { return !wait->IsWaiting(); }));
  EXPECT_EQ(1, Received(ready));
  EXPECT_FALSE(IsPaused());
}

TEST_F(StreamCommands, BindStreamsHoldsTheParentUntilItsChildrenAreGone) {
  // The parent has to be held by the stream manager before the entity is made; otherwise the
  // entity removes itself.
  const std::uint32_t parent = LoadAndDispatch(kParent);
  auto* bind = Make<BindStreams>("BindStreams", [&](ChunkedPacketWriter& w) {
    // Field 0 is the parent and the fields after it are children, where field f fills
    // m_arrhStream[f - 1]. Fields 1 and 4 give slots 0 and 3, and the skipped field 2 leaves slot
    // 1 at zero.
    w.Guid(0, Guid128(kParent)).Guid(1, Guid128(kChild)).Guid(4, Guid128(kFreeA));
  });
  EXPECT_TRUE(bind->IsActive());
  EXPECT_EQ(parent, bind->m_hParentStream);
  EXPECT_NE(0u, bind->m_arrhStream[0]);
  EXPECT_EQ(0u, bind->m_arrhStream[1]);
  EXPECT_NE(0u, bind->m_arrhStream[3]);
  ASSERT_TRUE(Pump([&] { return StatusOf(kChild) == STREAM_STATUS_DISPATCHED && StatusOf(kFreeA) == STREAM_STATUS_DISPATCHED; }));

  // The parent's unload unloads the children first; the parent goes after them.
  std::vector<std::uint32_t> gone;
  rec_->onEvent = [&](const std::string& what, std::uint32_t handle) {
    if (what == "UnloadComplete") gone.push_back(handle);
  };
  sm_->Unload(sm_->StreamFromHandle(parent));
  // The result is kept and asserted only after the callback is removed. A failing assert leaves
  // the test at once, and the recorder would still refer to the local vector.
  const bool parentGone = PumpUntilGone(parent);
  rec_->onEvent = nullptr;  // the record outlives this test's locals
  ASSERT_TRUE(parentGone);
  // Two children and the parent make three; the check on the last entry fixes the order.
  ASSERT_EQ(3u, gone.size());
  EXPECT_EQ(parent, gone.back());
  EXPECT_EQ(0u, bind->m_bindStreamFlags & BindStreams::kFlagLinked);
  EXPECT_NE(0u, bind->m_bindStreamFlags & BindStreams::kFlagChildrenUnloaded);
}

TEST_F(StreamCommands, BindStreamsWithoutAParentRemovesItself) {
  // No parent GUID, and the entity lies in no stream.
  auto* orphan = Make<BindStreams>("BindStreams", [&](ChunkedPacketWriter& w) { w.Guid(1, Guid128(kFreeA)); });
  EXPECT_FALSE(orphan->IsActive()) << "queued for deletion";
  EXPECT_EQ(STREAM_STATUS_INVALID, StatusOf(kFreeA)) << "no child is loaded";
  // A parent GUID the stream manager does not hold: the same.
  auto* unheld = Make<BindStreams>("BindStreams", [&](ChunkedPacketWriter& w) {
    w.Guid(0, Guid128(kParent)).Guid(1, Guid128(kFreeA));
  });
  EXPECT_FALSE(unheld->IsActive());
}

TEST_F(StreamCommands, EnableDisableStreamsForcesWhileActive) {
  // Declared before the entities, which pass their requests to it, so it is there when they are
  // triggered and when they are destroyed.
  StreamEnableManager manager;
  struct Case {
    const char* what;
    bool contextGiven;
    int forcedA, forcedB;  // while active
  } cases[] = {
      {"context 0", true, 1, -1},
      {"no context: mask 0 changes nothing", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    msgtest::ScopedMsg& on = Msg("on");
    msgtest::ScopedMsg& off = Msg("off");
    auto* streams = Make<EnableDisableStreams>("EnableDisableStreams", [&](ChunkedPacketWriter& w) {
      // The zero in field 2 adds no stream, and kFreeB counts once although it is written twice,
      // which gives the one-and-one counts checked below.
      w.Text(0, on.name()).Text(1, off.name()).Word(2, 0).Word(3, kFreeA).Word(6, kFreeB).Word(7, 0xBADBADBA);
      // The two flags keep the streams from being loaded or unloaded, so the test sees the forced
      // states alone.
      w.Word(8, kFreeB).Word(17, EnableDisableStreams::kFlagNoLoadOnEnable | EnableDisableStreams::kFlagNoAttemptOnRelease);
      if (c.contextGiven) w.Word(18, 0);
    });
    EXPECT_EQ(1, streams->m_nEnable);
    EXPECT_EQ(1, streams->m_nDisable);
    PXD::SendMsg(on.id());
    EXPECT_EQ(c.forcedA, Forced(kFreeA));
    EXPECT_EQ(c.forcedB, Forced(kFreeB));
    EXPECT_EQ(STREAM_STATUS_INVALID, StatusOf(kFreeA)) << "no load on enable";
    PXD::SendMsg(off.id());
    EXPECT_EQ(0, Forced(kFreeA));
    EXPECT_EQ(0, Forced(kFreeB));
    // Forces the streams again so that the destructor has something to release; after the message
    // above nothing was forced any more.
    PXD::SendMsg(on.id());
    Destroy(streams);  // destruction releases
    EXPECT_EQ(0, Forced(kFreeA));
    EXPECT_EQ(0u, manager.GetNumStreamRefs());
  }
  // No stream at all: the entity removes itself.
  auto* empty = Make<EnableDisableStreams>("EnableDisableStreams", [&](ChunkedPacketWriter& w) { w.Word(2, 0); });
  EXPECT_FALSE(empty->IsActive());
}

}  // namespace
}  // namespace streamingtest
