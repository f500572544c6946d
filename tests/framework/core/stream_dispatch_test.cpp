// Stream dispatch and the life after loading: the idle notice, dispatch locks,
// parent and child notices, per-stream listeners, listeners that hold back an
// unload, volatile sections, cancelling the stream in dispatch, and purges.
#include "stream_test_support.h"

#include "framework/core/time_slicer.h"
#include "message_test_support.h"

namespace streamtest {
namespace {

// The tests share the fixture's members: `sm_` is the manager under test, `rec_` records notices
// by name and stream handle, and Delivered::payloads collects what the payload chunks handed over.
// Where a test counts only later notices, it empties rec_->seen first.
class StreamDispatch : public StreamFixture {};

TEST_F(StreamDispatch, IdleNoticeGoesOutOnTheThirdIdleTickAndUnlinksTheTick) {
  WriteSimple("s.str", 1);
  const std::uint32_t h = sm_->Load("s.str", 0.0f, 0);
  ASSERT_TRUE(PumpUntilDispatched(h));
  ASSERT_TRUE(sm_->IsIdle());
  // The stream was dispatched after the last tick: no idle tick has been counted yet.
  EXPECT_EQ(sm_->GetIdleFrameCount(), 0u);
  ASSERT_TRUE(sm_->IsLinkedToTick());
  // Clearing drops the load's own notices, so the counts below see only what the ticks send. Idle
  // belongs to no stream and is therefore counted under handle 0.
  rec_->seen.clear();
  // Ticks 1 and 2 only count up: the idle frame count reads 1, then 2, with no notice sent and the
  // tick still linked.
  for (std::uint32_t tick = 1; tick <= 2; ++tick) {
    sm_->ForceTick();
    EXPECT_EQ(sm_->GetIdleFrameCount(), tick);
    EXPECT_EQ(rec_->Count("Idle", 0), 0) << tick;
    EXPECT_TRUE(sm_->IsLinkedToTick());
  }
  sm_->ForceTick();
  EXPECT_EQ(rec_->Count("Idle", 0), 1);
  EXPECT_FALSE(sm_->IsLinkedToTick());
  // A new request links again.
  sm_->Load("t.str", 0.0f, 0);
  EXPECT_TRUE(sm_->IsLinkedToTick());
}

TEST_F(StreamDispatch, TheSystemTickDrivesLoadingWhileTheManagerHasWork) {
  WriteSimple("s.str", 1);
  const std::uint32_t h = sm_->Load("s.str", 0.0f, 0);
  // The step passed in is System::Poll, not ForceTick, so loading can only advance if the manager
  // has linked itself to the system's tick. The test body gives no dispatch slice, which is why no
  // payload may arrive.
  ASSERT_TRUE(LoadOnly(h, [] { System::Poll(); }));
  EXPECT_TRUE(Delivered::payloads.empty()) << "dispatch runs only in the time slicer's slices";
}

TEST_F(StreamDispatch, ADispatchLockKeepsTheStreamLoadedUntilReleased) {
  W::StreamFileDesc d;
  d.sections.push_back(W::StoredSection(PayloadChunk(Pattern(10, 1))));
  d.sections.push_back(W::StoredSection(PayloadChunk(Pattern(20, 2))));
  WriteStream("s.str", d);
  // The lock is taken before the load so that it is in place when the sections are dispatched. It
  // does not stop the sections: both payloads arrive. It holds back the last step, so the status
  // stays LOADED and LoadComplete is not sent.
  sm_->AddLockDispatchComplete();
  const std::uint32_t h = sm_->Load("s.str", 0.0f, 0);
  ASSERT_TRUE(Pump([&] { return Delivered::payloads.size() == 2 && Status(h) == STREAM_STATUS_LOADED; }));
  // Ten more slices give the stream ample chance to finish, which shows that the lock, and not a
  // lack of time, keeps it at LOADED.
  for (int i = 0; i < 10; ++i) sm_->ProcessDispatchTimeSlice(kBudget);
  EXPECT_EQ(Status(h), STREAM_STATUS_LOADED);
  EXPECT_EQ(sm_->GetNumActiveStreams(), 1u);
  EXPECT_EQ(rec_->Count("LoadComplete", h), 0);
  EXPECT_FALSE(sm_->IsIdle());
  sm_->ReleaseLockDispatchComplete();
  sm_->ReleaseLockDispatchComplete();  // never below zero
  EXPECT_EQ(sm_->GetDispatchLockCount(), 0u);
  ASSERT_TRUE(PumpUntilDispatched(h));
  EXPECT_EQ(rec_->Count("LoadComplete", h), 1);
  EXPECT_EQ(Delivered::payloads.size(), 2u) << "sections are dispatched once";
}

TEST_F(StreamDispatch, AParentIsAllDispatchedWhenItsLastChildIs) {
  WriteSimple("parent.str", 1);
  WriteSimple("child.str", 2);
  const std::uint32_t parent = sm_->Load("parent.str", 0.0f, 0);
  const std::uint32_t child = sm_->Load("child.str", 0.0f, 0);
  sm_->LinkChildStream(parent, child, -1.0f);
  sm_->LinkChildStream(parent, child, -1.0f);  // recorded once
  // Delaying the child's dispatch lets the parent finish first: the child loads and then waits at
  // LOADED while the parent reaches DISPATCHED.
  sm_->SetDelayedDispatch(child);
  ASSERT_TRUE(Pump([&] { return Status(parent) == STREAM_STATUS_DISPATCHED && Status(child) == STREAM_STATUS_LOADED; }));
  // LoadComplete speaks for the stream's own sections, AllDispatched for the stream together with
  // its children, so at this point the parent has the first notice without the second.
  EXPECT_EQ(rec_->Count("LoadComplete", parent), 1);
  EXPECT_EQ(rec_->Count("AllDispatched", parent), 0) << "its child is still pending";
  EXPECT_FALSE(sm_->IsAllDispatched(parent));

  rec_->seen.clear();
  sm_->ClearDelayedDispatch(child);
  ASSERT_TRUE(PumpUntilDispatched(child));
  std::vector<std::string> order;
  // Any handle other than the parent's is labelled as the child's. A stray notice such as Idle
  // would therefore appear as ":c" and break the comparison below.
  for (const Seen& s : rec_->seen) order.push_back(s.what + (s.handle == parent ? ":p" : ":c"));
  // The order matters: the child's last section releases the parent, so the parent's AllDispatched
  // goes out before the child's own.
  EXPECT_EQ(order, (std::vector<std::string>{"BeginDispatch:c", "LoadComplete:c", "AllDispatched:p", "AllDispatched:c"}));
  EXPECT_TRUE(sm_->IsAllDispatched(parent));
}

TEST_F(StreamDispatch, CancellingAPendingChildReleasesItsParent) {
  WriteSimple("parent.str", 1);
  WriteSimple("child.str", 2);
  const std::uint32_t parent = sm_->Load("parent.str", 0.0f, 0);
  const std::uint32_t child = sm_->Load("child.str", 0.0f, 0);
  sm_->LinkChildStream(parent, child, -1.0f);
  sm_->SetDelayedDispatch(child);
  ASSERT_TRUE(Pump([&] { return Status(parent) == STREAM_STATUS_DISPATCHED && Status(child) == STREAM_STATUS_LOADED; }));
  sm_->Cancel(sm_->StreamFromHandle(child));
  // The parent is released within the Cancel call itself, since no slice or tick has run since.
  // The child takes longer: it is gone only after further pumping.
  EXPECT_EQ(rec_->Count("AllDispatched", parent), 1);
  ASSERT_TRUE(PumpUntilGone(child));
  EXPECT_EQ(rec_->Count("Cancel", child), 1);
}

TEST_F(StreamDispatch, AllDispatchedNoticesCanBeDisabledAndQueuedAgain) {
  WriteSimple("s.str", 1);
  const std::uint32_t h = sm_->Load("s.str", 0.0f, 0);
  sm_->DisableAllDispatchedMessage(h);
  // The wait is on the status and not on IsAllDispatched, which stays false for as long as the
  // notice is disabled.
  ASSERT_TRUE(Pump([&] { return Status(h) == STREAM_STATUS_DISPATCHED; }));
  for (int i = 0; i < 5; ++i) sm_->ProcessDispatchTimeSlice(kBudget);
  EXPECT_EQ(rec_->Count("AllDispatched", h), 0);
  EXPECT_FALSE(sm_->IsAllDispatched(h));
  EXPECT_TRUE(sm_->IsAllDispatched(0x7777)) << "a handle without a stream counts as done";

  sm_->EnableAllDispatchedMessage(h);
  EXPECT_EQ(rec_->Count("AllDispatched", h), 0) << "queued for the next slice";
  // A slice whose budget goes on the notices stops there.
  EXPECT_EQ(sm_->ProcessDispatchTimeSlice(0), TimeSlicer::kWantsMoreTime);
  EXPECT_EQ(rec_->Count("AllDispatched", h), 1);
  EXPECT_TRUE(sm_->IsAllDispatched(h));
  // Enabling a second time after the notice was sent queues nothing, so the count stays at 1.
  sm_->EnableAllDispatchedMessage(h);
  sm_->ProcessDispatchTimeSlice(kBudget);
  EXPECT_EQ(rec_->Count("AllDispatched", h), 1) << "sent once";
  EXPECT_EQ(sm_->ProcessDispatchTimeSlice(kBudget), 0u) << "nothing to do";
}

TEST_F(StreamDispatch, AStreamsOwnListenersHearItWithoutALink) {
  WriteSimple("a.str", 1);
  WriteSimple("b.str", 2);
  // With `false` the recorder does not listen to the manager in general, so what it hears can only
  // have come through LinkStreamMsg.
  Recorder own(*sm_, false);
  const std::uint32_t a = sm_->Load("a.str", 0.0f, 0);
  const std::uint32_t b = sm_->Load("b.str", 0.0f, 0);
  sm_->LinkStreamMsg(a, STREAM_EV_LOAD_COMPLETE, own);
  sm_->LinkStreamMsg(a, STREAM_EV_ALL_DISPATCHED, own);  // the same entry gains the bit
  // Two event bits are linked in one call and taken away in one call; the order in which they are
  // combined makes no difference. With both bits gone the listener hears nothing of b.
  sm_->LinkStreamMsg(b, STREAM_EV_BEGIN_LOAD | STREAM_EV_ALL_DISPATCHED, own);
  sm_->UnLinkStreamMsg(b, STREAM_EV_ALL_DISPATCHED | STREAM_EV_BEGIN_LOAD, own);
  ASSERT_TRUE(Pump([&] { return sm_->IsAllDispatched(a) && sm_->IsAllDispatched(b); }));
  // Only the two linked events arrive: a also began to load and to dispatch, but those bits were
  // never asked for.
  EXPECT_EQ(own.For(a), (std::vector<std::string>{"LoadComplete", "AllDispatched"}));
  EXPECT_TRUE(own.For(b).empty());
}

TEST_F(StreamDispatch, ListenersHoldBackAnUnload) {
  WriteSimple("s.str", 1);
  const std::uint32_t h = sm_->Load("s.str", 0.0f, 0);
  ASSERT_TRUE(PumpUntilDispatched(h));
  // Worked through: BeginUnload is answered BLOCKED twice (blocked 2, 1, 0), then INCOMPLETE
  // (incomplete 3 to 2). Unloading is answered INCOMPLETE twice (2, 1, 0) and then SUCCESS. That
  // makes three BeginUnload, three Unloading and one UnloadComplete.
  int blocked = 2;
  int incomplete = 3;
  rec_->answer = [&](const std::string& what, std::uint32_t) {
    if (what == "BeginUnload" && blocked > 0) {
      --blocked;
      return STREAM_EV_STATUS_BLOCKED;
    }
    if ((what == "BeginUnload" || what == "Unloading") && incomplete > 0) {
      --incomplete;
      return STREAM_EV_STATUS_INCOMPLETE;
    }
    return STREAM_EV_STATUS_SUCCESS;
  };
  rec_->seen.clear();
  sm_->Unload(sm_->StreamFromHandle(h));
  sm_->ForceTick();
  sm_->ForceTick();
  EXPECT_EQ(Status(h), STREAM_STATUS_UNLOAD_QUEUE) << "blocked: unchanged";
  sm_->ForceTick();
  // INCOMPLETE differs from BLOCKED: it lets the stream go on to UNLOADING, and BeginUnload is not
  // sent again. From there Unloading is repeated until the listener answers SUCCESS.
  EXPECT_EQ(Status(h), STREAM_STATUS_UNLOADING);
  ASSERT_TRUE(PumpUntilGone(h));
  EXPECT_EQ(rec_->For(h), (std::vector<std::string>{"BeginUnload", "BeginUnload", "BeginUnload", "Unloading",
                                                    "Unloading", "Unloading", "UnloadComplete"}));
}

TEST_F(StreamDispatch, CancellingTheStreamInDispatchAbandonsItsSection) {
  W::StreamFileDesc d;
  d.sections.push_back(W::CompressedSection(PayloadChunk(Pattern(400000, 1))));
  WriteStream("big.str", d);
  const std::uint32_t h = sm_->Load("big.str", 0.0f, 0);
  ASSERT_TRUE(LoadOnly(h, [&] { sm_->ForceTick(); }));
  // A slice too short to finish decompressing leaves the section in dispatch.
  unsigned int budget = 20;
  while (sm_->GetDispatchState().eStatus != StreamManager::DispatchState::SECTION_DECOMPRESSING && budget < 1000000) {
    sm_->ProcessDispatchTimeSlice(budget);
    budget *= 2;
  }
  // A fast host may start and finish the section inside one slice. Then there is nothing half done
  // left to cancel, so the test is skipped instead of failed.
  if (sm_->GetDispatchState().eStatus != StreamManager::DispatchState::SECTION_DECOMPRESSING) {
    GTEST_SKIP() << "the host decompressed the section within one slice";
  }
  EXPECT_TRUE(sm_->IsStreamDispatching(h) == false) << "only while a dispatch step runs";
  // Between slices the dispatch state still points at the stream although no step is running.
  // Cancel has to clear that pointer itself, or the next slice would go on with a stream that is
  // being removed.
  EXPECT_EQ(sm_->GetDispatchState().pStream, sm_->StreamFromHandle(h));
  sm_->Cancel(sm_->StreamFromHandle(h));
  EXPECT_EQ(sm_->GetDispatchState().pStream, nullptr);
  ASSERT_TRUE(PumpUntilGone(h));
  EXPECT_TRUE(Delivered::payloads.empty());
  ASSERT_TRUE(Pump([&] { return sm_->IsIdle(); }));
  EXPECT_TRUE(NothingHeld());
  // The compressor takes the next section afresh.
  WriteSimple("next.str", 2);
  W::StreamFileDesc n;
  n.sections.push_back(W::CompressedSection(PayloadChunk(Pattern(3000, 3))));
  WriteStream("next.str", n);
  const std::uint32_t next = sm_->Load("next.str", 0.0f, 0);
  ASSERT_TRUE(PumpUntilDispatched(next));
  // Exactly one payload may arrive. Output left over from the abandoned 400,000 bytes would show
  // here as an extra payload or as wrong bytes.
  ASSERT_EQ(Delivered::payloads.size(), 1u);
  EXPECT_EQ(Delivered::payloads[0], Pattern(3000, 3));
}

// A stream whose first section holds a payload, `chunk` and a second payload,
// and whose second section holds a third; with `last` the chunk ends the
// first section instead.
W::StreamFileDesc AroundChunk(const Bytes& chunk, bool last) {
  // The seeds 1, 2 and 3 tell the payloads apart, so Delivered::payloads shows how far the
  // dispatch got.
  const Bytes a = PayloadChunk(Pattern(40, 1));
  const Bytes b = PayloadChunk(Pattern(40, 2));
  W::StreamFileDesc d;
  d.sections.push_back(W::StoredSection(last ? Concat({a, b, chunk}) : Concat({a, chunk, b})));
  d.sections.push_back(W::StoredSection(PayloadChunk(Pattern(40, 3))));
  return d;
}

// A named-message chunk (0x712) whose listener cancels or unloads the stream
// that carries it: the dispatch stops at that chunk, the memory stream and
// the section are given back afterwards, and nothing of the stream is read on.
TEST_F(StreamDispatch, AListenerOfANamedMessageChunkCancelsTheStreamCarryingIt) {
  PXD::CEventHandler::RegisterStreamChunkHandlers();  // the framework's 0x712 handler
  msgtest::ScopedMsg named("cancelStream");
  struct Case {
    const char* what;
    bool last;
    bool unload;
  };
  const Case cases[] = {
      {"cancel inside the section", false, false},
      {"unload inside the section", false, true},
      {"cancel at the section's last chunk", true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = "cancel" + std::to_string(n++) + ".str";
    std::string name = named.name();
    // The chunk carries the message name as a zero-terminated string. Copying from begin to end
    // leaves the terminator out, so it is appended by hand.
    Bytes chunkName(name.begin(), name.end());
    chunkName.push_back(0);
    ::writers::EngineChunkWriter w;
    w.Chunk(PXD::CEventHandler::kTestEventChunkType, chunkName);
    WriteStream(file, AroundChunk(w.Data(), c.last));
    Delivered::payloads.clear();
    // `h` has to exist before the callback that captures it by reference. The callback runs while
    // the stream is pumped, when Load has already stored the handle.
    std::uint32_t h = 0;
    int heard = 0;
    msgtest::RecordingHandler listener("listener", nullptr);
    listener.Link(named);
    listener.onMsg = [&](msgtest::RecordingHandler&, PXD::CMsg&) {
      ++heard;
      // The callback runs in the middle of a dispatch step, the one time this query is true. The
      // step is still using the stream and its section, so Cancel and Unload must leave both in
      // place until it returns.
      EXPECT_TRUE(sm_->IsStreamDispatching(h));
      if (c.unload) {
        sm_->Unload(h);
      } else {
        sm_->Cancel(sm_->StreamFromHandle(h));
      }
    };
    rec_->seen.clear();
    h = sm_->Load(file.c_str(), 0.0f, 0);
    ASSERT_TRUE(PumpUntilGone(h));
    EXPECT_EQ(heard, 1);
    // An unload asked for during dispatch ends the same way as a cancel: one Cancel notice and no
    // LoadComplete in all three cases.
    EXPECT_EQ(rec_->Count("Cancel", h), 1);
    EXPECT_EQ(rec_->Count("LoadComplete", h), 0);
    // With `last`, payloads 1 and 2 both precede the chunk; otherwise only payload 1 does. Payload
    // 3, from the second section, may appear in neither list.
    const std::vector<Bytes> before = c.last ? std::vector<Bytes>{Pattern(40, 1), Pattern(40, 2)}
                                             : std::vector<Bytes>{Pattern(40, 1)};
    EXPECT_EQ(Delivered::payloads, before) << "nothing after the cancelling chunk";
    ASSERT_TRUE(Pump([&] { return sm_->IsIdle(); }));
    EXPECT_TRUE(NothingHeld());
  }
  // The manager dispatches the next stream as ever.
  WriteSimple("after.str", 9);
  Delivered::payloads.clear();
  const std::uint32_t next = sm_->Load("after.str", 0.0f, 0);
  ASSERT_TRUE(PumpUntilDispatched(next));
  EXPECT_EQ(Delivered::payloads, std::vector<Bytes>{Pattern(40, 9)});
}

// A resource handler that keeps reading its section after dispatch until told.
class VolatileUser : public PXD::CEventHandler {
 public:
  // The link lasts exactly as long as the object. The destructor has to undo it, or a later poll
  // would reach a destroyed handler.
  explicit VolatileUser(StreamManager& sm) : sm_(sm) { LinkMsg(iMsgVolatileStreamSectionPoll); }
  ~VolatileUser() override { UnLinkMsg(iMsgVolatileStreamSectionPoll); }
  void HandleEvents(PXD::CMsg& msg) override {
    if (!msg.IsMsg(iMsgVolatileStreamSectionPoll)) return;
    auto* poll = static_cast<StreamManager::VolatileMessageData*>(msg.pData);
    ++polls;
    // The handler only ever vetoes, and only for its own resource. It never sets bComplete to
    // true, so it cannot overrule another user that is still reading.
    if (poll->pResource == &resource && stillReading) poll->bComplete = false;
  }
  // The chunk handler is a static function without an object of its own, so it finds the user
  // through s_self, which must be set before the stream is dispatched.
  static void Chunk(const ZwChunkHeaderInfo& header, ZwStream* stream) {
    ZwStreamSkip(stream, header.length);
    // The address of `resource` is its identity: the poll hands it back as pResource, and
    // HandleEvents compares the two.
    StreamManager::VolatileResourceLoadData data{&s_self->resource, "TEST"};
    s_self->sm_.OnVolatileResourceBeginPostLoad(data);
  }

  static inline VolatileUser* s_self = nullptr;
  int resource = 0;
  bool stillReading = true;
  int polls = 0;

 private:
  StreamManager& sm_;
};

TEST_F(StreamDispatch, AVolatileSectionKeepsItsMemoryUntilItsResourcesAreDone) {
  constexpr std::uint32_t kVolatileChunk = 0x7A1;
  VolatileUser user(*sm_);
  VolatileUser::s_self = &user;
  PXD::CStreamHandler::RegisterChunkHandler(kVolatileChunk, &VolatileUser::Chunk);
  ::writers::EngineChunkWriter w;
  w.Chunk(kVolatileChunk, Pattern(64, 1));
  W::StreamFileDesc d;
  d.sections.push_back(W::StoredSection(w.Data()));
  WriteStream("v.str", d);
  const std::uint32_t h = sm_->Load("v.str", 0.0f, 0);
  ASSERT_TRUE(PumpUntilDispatched(h));
  // The stream counts as dispatched although its section is still in use, so dispatch does not
  // wait for volatile resources. Idling and unloading do.
  EXPECT_EQ(sm_->GetNumVolatileSections(), 1u);
  EXPECT_GT(sm_->GetAllocatedMemory(), 0u) << "the copied section stays while it is volatile";
  EXPECT_FALSE(sm_->IsIdle());
  EXPECT_TRUE(sm_->IsWaitingOnVolatileResources()) << "nothing else is loading";
  // Unloading waits for it.
  sm_->Unload(h);
  for (int i = 0; i < 5; ++i) sm_->ForceTick();
  EXPECT_NE(sm_->StreamFromHandle(h), nullptr);
  user.stillReading = false;
  ASSERT_TRUE(PumpUntilGone(h));
  EXPECT_EQ(sm_->GetNumVolatileSections(), 0u);
  EXPECT_EQ(sm_->GetAllocatedMemory(), 0u);
  // More than one poll shows that the user was asked again after its first veto.
  EXPECT_GT(user.polls, 1);
  // Unregister before clearing s_self, because Chunk uses the pointer without checking it.
  PXD::CStreamHandler::UnRegisterChunkHandler(kVolatileChunk);
  VolatileUser::s_self = nullptr;
}

TEST_F(StreamDispatch, PurgeSparesLockedStreamsOnly) {
  for (const char* name : {"a", "b", "c", "d"}) WriteSimple(std::string(name) + ".str", name[0]);
  const std::uint32_t a = sm_->Load("a.str", 0.0f, 0);
  const std::uint32_t b = sm_->Load("b.str", 0.0f, 0);
  // a and b are fully dispatched before c and d are requested, so the purge meets finished streams
  // as well as ones still queued or loading.
  ASSERT_TRUE(Pump([&] { return sm_->IsAllDispatched(a) && sm_->IsAllDispatched(b); }));
  const std::uint32_t c = sm_->Load("c.str", 0.0f, 0);  // queued
  const std::uint32_t d = sm_->Load("d.str", 0.0f, 0);
  sm_->ForceTick();  // d or c starts loading
  ASSERT_TRUE(sm_->LockStream(b));
  EXPECT_FALSE(sm_->LockStream(0x7777));
  rec_->seen.clear();
  // Purge finishes its work before it returns: the checks below run without a tick or slice in
  // between.
  sm_->Purge();
  EXPECT_EQ(sm_->StreamFromHandle(a), nullptr);
  EXPECT_EQ(sm_->StreamFromHandle(c), nullptr);
  EXPECT_EQ(sm_->StreamFromHandle(d), nullptr);
  EXPECT_EQ(Status(b), STREAM_STATUS_DISPATCHED);
  EXPECT_EQ(rec_->Count("UnloadComplete", a), 1);
  EXPECT_FALSE(sm_->IsLinkedToTick());
  // All headers are free although b is still resident, so a dispatched stream holds none, and the
  // load that was cut short gave its own back.
  EXPECT_EQ(sm_->GetNumFreeHeaders(), StreamManager::kNumHeaders);
  ASSERT_TRUE(sm_->UnlockStream(b));
  sm_->Purge();
  EXPECT_EQ(sm_->StreamFromHandle(b), nullptr);
  EXPECT_TRUE(NothingHeld());
}

TEST_F(StreamDispatch, MemoryPoliciesAndCompressorsAreLookedUpById) {
  CountingAllocator other;
  sm_->RegisterMemPolicy(0x51, &other, STREAMING_MODEL_INPLACE);
  // The model starts as COPIED so that INPLACE can only have come from the lookup. A failed lookup
  // overwrites it too, with BOGUS, besides returning null.
  StreamingMemoryModel model = STREAMING_MODEL_COPIED;
  EXPECT_EQ(sm_->GetAllocatorFromMemPolicy(0x51, model), &other);
  EXPECT_EQ(model, STREAMING_MODEL_INPLACE);
  EXPECT_EQ(sm_->GetAllocatorFromMemPolicy(0x52, model), nullptr);
  EXPECT_EQ(model, STREAMING_MODEL_BOGUS);
  EXPECT_EQ(sm_->LookupCompressor(TULM::Compression::VornicCompressor::kID), &vornic_);
  EXPECT_EQ(sm_->LookupCompressor(0x1234), nullptr);

  // An inplace policy keeps the section until the stream unloads.
  W::StreamFileDesc desc;
  desc.sections.push_back(W::StoredSection(PayloadChunk(Pattern(300, 1)), 0x51));
  WriteStream("p.str", desc);
  const std::uint32_t h = sm_->Load("p.str", 0.0f, 0);
  ASSERT_TRUE(PumpUntilDispatched(h));
  // At least 300, since the section also holds the chunk's header in front of the payload.
  EXPECT_GE(other.Outstanding(), 300u);
  sm_->Unload(h);
  ASSERT_TRUE(PumpUntilGone(h));
  EXPECT_EQ(other.Outstanding(), 0u);
  // The recorder was built on the manager, so it goes first.
  delete rec_;
  delete sm_;  // releases the policy's allocator before `other` goes
  EXPECT_EQ(other.Refs(), 1);
  // The fixture's members get a fresh pair, so that they do not point at deleted objects once the
  // test ends.
  sm_ = new StreamManager(&alloc_, STREAMING_MODEL_COPIED);
  rec_ = new Recorder(*sm_);
}

}  // namespace
}  // namespace streamtest
