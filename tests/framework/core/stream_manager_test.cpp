// The stream manager's loading: requests by name, id and hierarchy, the
// priority queue and its limits, reading sections into memory from policies
// and tables of contents, and the failures that cancel a stream without
// leaving anything behind.
#include "stream_test_support.h"

namespace streamtest {
namespace {

namespace F = TULM::Framework::WorldStreamFormat;

class StreamLoading : public StreamFixture {};

TEST_F(StreamLoading, LoadsDispatchesAndUnloadsAStream) {
  W::StreamFileDesc d;
  // Three sections carry four payloads: the compressed one holds two chunks, and the version chunk
  // in the last one delivers nothing.
  d.sections.push_back(W::StoredSection(PayloadChunk(Pattern(100, 1))));
  d.sections.push_back(W::CompressedSection(Concat({PayloadChunk(Pattern(20000, 2)), PayloadChunk(Pattern(8, 3))})));
  d.sections.push_back(W::StoredSection(Concat({PayloadChunk(Pattern(5, 4)), W::VersionChunk()})));
  WriteStream("maps/level.str", d);

  const std::uint32_t h = sm_->Load("maps/level.str", 0.0f, 0);
  ASSERT_NE(h, 0u);
  // Load only queues the request; reading starts with the ticks that the pump makes below.
  EXPECT_EQ(Status(h), STREAM_STATUS_QUEUED);
  EXPECT_TRUE(sm_->IsLinkedToTick());
  ASSERT_TRUE(PumpUntilDispatched(h));

  ASSERT_EQ(Delivered::payloads.size(), 4u);
  EXPECT_EQ(Delivered::payloads[0], Pattern(100, 1));
  EXPECT_EQ(Delivered::payloads[1], Pattern(20000, 2));
  EXPECT_EQ(Delivered::payloads[2], Pattern(8, 3));
  EXPECT_EQ(Delivered::payloads[3], Pattern(5, 4));
  // BeginDispatch comes before LoadComplete, so a listener cannot take the start of dispatching as
  // a sign that the whole stream has been loaded.
  EXPECT_EQ(rec_->For(h), (std::vector<std::string>{"BeginLoad", "BeginDispatch", "LoadComplete", "AllDispatched"}));
  EXPECT_EQ(Status(h), STREAM_STATUS_DISPATCHED);
  // Copied sections give their memory back once dispatched; the header goes too.
  EXPECT_EQ(sm_->GetAllocatedMemory(), 0u);
  // The second section alone unpacks to more than 20000 bytes, so the peak must be above that even
  // though the current total is back to 0.
  EXPECT_GT(sm_->GetAllocatedMemoryPeak(), 20000u);
  EXPECT_EQ(sm_->GetNumFreeHeaders(), StreamManager::kNumHeaders);
  // Equal to the file size, so each byte of the file, header included, was read exactly once.
  EXPECT_EQ(sm_->GetBytesRead(), fs::file_size(root_ / "maps/level.str"));

  // Names compare without regard to case; the id of an unlisted stream comes from its name.
  EXPECT_EQ(sm_->GetStreamHandle("MAPS\\LEVEL.STR"), h);
  // The stream was requested with a forward slash; the manager keeps the name with backslashes,
  // and the path id below has to be built from that form.
  EXPECT_STREQ(sm_->GetFileName(h), "maps\\level.str");
  TULM::Common::guid128_t path;
  path.FromPath("maps\\level.str");
  // The 32-bit id is the sum of the first two words of the 128-bit path id, and both forms find
  // the same stream.
  EXPECT_EQ(sm_->GetStreamHandle(guid32_t(path.m_data[0] + path.m_data[1])), h);
  EXPECT_EQ(sm_->GetByGUID(path), h);
  EXPECT_EQ(sm_->Load("maps\\level.str", 5.0f, 0), h) << "a loaded stream is not loaded again";

  // Unload also only queues: the stream keeps its handle until later ticks have sent both unload
  // messages.
  ASSERT_TRUE(sm_->Unload(h));
  EXPECT_EQ(Status(h), STREAM_STATUS_UNLOAD_QUEUE);
  ASSERT_TRUE(PumpUntilGone(h));
  EXPECT_EQ(rec_->For(h), (std::vector<std::string>{"BeginLoad", "BeginDispatch", "LoadComplete", "AllDispatched",
                                                    "BeginUnload", "UnloadComplete"}));
  EXPECT_TRUE(NothingHeld());

  // Handles are never reused.
  const std::uint32_t again = sm_->Load("maps/level.str", 0.0f, 0);
  EXPECT_GT(again, h);
  ASSERT_TRUE(PumpUntilDispatched(again));
}

TEST_F(StreamLoading, NamesThatAreNeverLoaded) {
  WriteSimple("GlobalFolder.str", 1);
  EXPECT_EQ(sm_->Load(nullptr, 0.0f, 0), 0u);
  EXPECT_EQ(sm_->Load("", 0.0f, 0), 0u);
  // A missing file still gets a handle and is cancelled later, as the failure cases below show.
  // The 0 here therefore means that the name itself is refused, whatever its folder or case.
  EXPECT_EQ(sm_->Load("x\\globalfolder.STR", 0.0f, 0), 0u);
  EXPECT_EQ(sm_->GetNumQueuedStreams(), 0u);
  EXPECT_EQ(sm_->GetStreamHandle(static_cast<const char*>(nullptr)), 0u);
}

TEST_F(StreamLoading, AHeaderWithoutSectionsCompletesWithoutReads) {
  WriteStream("empty.str", W::StreamFileDesc{});
  const std::uint32_t h = sm_->Load("empty.str", 0.0f, 0);
  ASSERT_TRUE(PumpUntilDispatched(h));
  EXPECT_TRUE(Delivered::payloads.empty());
  EXPECT_EQ(rec_->For(h), (std::vector<std::string>{"BeginLoad", "BeginDispatch", "LoadComplete", "AllDispatched"}));
  // The header does not count as allocated memory; it is tracked through the number of free
  // headers instead.
  EXPECT_EQ(sm_->GetAllocatedMemoryPeak(), 0u);
}

TEST_F(StreamLoading, QueueOrderAndTheLimitOfFourActiveStreams) {
  for (const char* name : {"a", "b", "c", "d", "e"}) WriteSimple(std::string(name) + ".str", name[0]);
  std::vector<std::uint32_t> h;
  for (const char* name : {"a", "b", "c"}) h.push_back(sm_->Load((std::string(name) + ".str").c_str(), 0.0f, 0));
  h.push_back(sm_->Load("d.str", 1.0f, 0));  // later, but higher
  h.push_back(sm_->Load("e.str", 0.0f, 0));
  for (std::uint32_t handle : h) ASSERT_TRUE(sm_->SetDelayedDispatch(handle));  // loaded, held back from dispatch

  // The pump dispatches as well as ticks, but the delay holds each stream at LOADED, so the four
  // that were started keep their places in the active list.
  ASSERT_TRUE(Pump([&] {
    int loaded = 0;
    for (std::uint32_t handle : h) loaded += Status(handle) == STREAM_STATUS_LOADED;
    return loaded == 4;
  }));
  // d was requested fourth but has priority 1 and goes first; a, b and c share priority 0 and keep
  // the order of their requests. e is missing because no place is free.
  EXPECT_EQ(rec_->Order("BeginLoad"), (std::vector<std::uint32_t>{h[3], h[0], h[1], h[2]}));
  // Four are active and idle on the disc: the fifth still waits.
  for (int i = 0; i < 20; ++i) sm_->ForceTick();
  EXPECT_EQ(Status(h[4]), STREAM_STATUS_QUEUED);
  EXPECT_EQ(sm_->GetNumActiveStreams(), 4u);
  // The queued fifth stream is what keeps the manager from being idle, not the four that are
  // loaded.
  EXPECT_FALSE(sm_->IsIdle());
  EXPECT_TRUE(Delivered::payloads.empty()) << "delayed streams are not dispatched";

  // One leaves the active list; the fifth follows. Loaded, delayed streams
  // do not keep the manager from being idle.
  ASSERT_TRUE(sm_->ClearDelayedDispatch(h[0]));
  // Dispatching a frees one place, which e takes. e is delayed too and stops at LOADED, so the
  // single payload counted below is a's.
  ASSERT_TRUE(Pump([&] { return sm_->IsAllDispatched(h[0]) && Status(h[4]) == STREAM_STATUS_LOADED; }));
  EXPECT_EQ(Delivered::payloads.size(), 1u);
  EXPECT_TRUE(sm_->IsIdle());
}

TEST_F(StreamLoading, AStreamIsNotStartedWhileOneWithItsIdIsUnloading) {
  WriteSimple("s.str", 1);
  const std::uint32_t first = sm_->Load("s.str", 0.0f, 0);
  ASSERT_TRUE(PumpUntilDispatched(first));
  int blocked = 3;
  // The countdown changes only on BeginUnload, because && skips it for other messages. It answers
  // BLOCKED at 3, 2 and 1 and SUCCESS from then on.
  rec_->answer = [&](const std::string& what, std::uint32_t) {
    return what == "BeginUnload" && blocked-- > 0 ? STREAM_EV_STATUS_BLOCKED : STREAM_EV_STATUS_SUCCESS;
  };
  sm_->Unload(first);
  const std::uint32_t second = sm_->Load("s.str", 0.0f, 0);
  EXPECT_NE(second, first) << "a stream being unloaded does not count as loaded";
  // One tick uses up one of the three blocked answers, so the first stream is still unloading and
  // the second has to stay queued.
  sm_->ForceTick();
  EXPECT_EQ(Status(second), STREAM_STATUS_QUEUED);
  EXPECT_EQ(Status(first), STREAM_STATUS_UNLOAD_QUEUE);
  ASSERT_TRUE(PumpUntilDispatched(second));
  EXPECT_EQ(sm_->StreamFromHandle(first), nullptr);
  // A blocked BeginUnload is sent again later: three refusals and the accepted one make four.
  EXPECT_EQ(rec_->Count("BeginUnload", first), 4);
}

TEST_F(StreamLoading, FailuresCancelTheStreamAndLeaveNothing) {
  W::StreamFileDesc good;
  good.sections.push_back(W::CompressedSection(PayloadChunk(Pattern(3000, 9))));
  // Several cases below damage copies of this file, so it has to be valid itself or they would
  // fail for the wrong reason.
  Bytes goodFile = W::WorldStreamWriter::Build(good);
  ASSERT_FALSE(goodFile.empty());

  struct Case {
    const char* what;
    std::function<Bytes()> file;  // empty: no file at all
    StreamError error;
  };
  const Case cases[] = {
      {"missing file", nullptr, ERROR_FILE_OPEN_FAILED},
      {"version 5",
       [] {
         W::StreamFileDesc d;
         d.version = 5;
         return W::WorldStreamWriter::Build(d);
       },
       ERROR_BAD_VERSION},
      {"magic",
       [] {
         W::StreamFileDesc d;
         d.magic = 0x53546F43;
         return W::WorldStreamWriter::Build(d);
       },
       ERROR_MAGIC_NUMBER_MISMATCH},
      {"shorter than its header", [&] { return Bytes(goodFile.begin(), goodFile.begin() + 1000); },
       ERROR_FILE_OPERATION_FAILED},
      {"ends inside a section", [&] { return Bytes(goodFile.begin(), goodFile.end() - 10); },
       ERROR_FILE_OPERATION_FAILED},
      {"more sections than the header holds",
       [&] {
         Bytes b = goodFile;
         // Changes one byte of an otherwise good header, so the file has the right magic and
         // version and fails only on its section count.
         b[8] = 200;
         return b;
       },
       ERROR_BAD_STREAM_DATA},
      {"section larger than its memory",
       [] {
         W::StreamFileDesc d;
         W::StreamSectionDesc s = W::StoredSection(PayloadChunk(Pattern(300, 1)));
         // The section claims 64 bytes of memory while its payload alone has 300.
         s.allocSize = 64;
         d.sections.push_back(s);
         return W::WorldStreamWriter::Build(d);
       },
       ERROR_BAD_STREAM_DATA},
      {"compressed bytes damaged",
       [&] {
         Bytes b = goodFile;
         // The first 16 bytes after the header stay as they are and everything behind them is
         // altered, so the file still opens and its header still reads; the error appears only
         // when the section is unpacked.
         for (std::size_t i = F::kHeaderSize + 16; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(b[i] ^ 0x5A);
         return b;
       },
       ERROR_BAD_STREAM_DATA},
      {"unknown compressor",
       [] {
         W::StreamFileDesc d;
         W::StreamSectionDesc s = W::CompressedSection(PayloadChunk(Pattern(3000, 9)));
         s.compressorID = 0x12345678;
         d.sections.push_back(s);
         return W::WorldStreamWriter::Build(d);
       },
       ERROR_BAD_STREAM_DATA},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case has its own file name, so the missing-file case cannot find a file and no case
    // meets one written by another.
    const std::string name = "bad" + std::to_string(n++) + ".str";
    if (c.file) WriteFile(name, c.file());
    // Payloads and messages pile up across the loop; without clearing them the checks below would
    // also see earlier cases.
    Delivered::payloads.clear();
    rec_->seen.clear();
    const std::uint32_t h = sm_->Load(name.c_str(), 0.0f, 0);
    // Even a missing file gets a handle, since the file is opened only after the request has been
    // queued. The error arrives with the Cancel message.
    ASSERT_NE(h, 0u) << c.what;
    // No Unload is called: a failed stream has to leave the manager by itself.
    ASSERT_TRUE(PumpUntilGone(h)) << c.what;
    ASSERT_EQ(rec_->Count("Cancel", h), 1) << c.what;
    for (const Seen& s : rec_->seen) {
      if (s.what == "Cancel") {
        // The recorder copied the error when the message arrived; by now the stream is gone and
        // could not be asked.
        EXPECT_EQ(s.error, c.error) << c.what;
      }
    }
    EXPECT_EQ(rec_->Count("LoadComplete", h), 0) << c.what;
    EXPECT_TRUE(Delivered::payloads.empty()) << c.what << ": nothing of a failed section reaches the handlers";
    // A vanished handle alone does not show that the manager has come to rest, so wait for idle
    // before comparing its memory.
    ASSERT_TRUE(Pump([&] { return sm_->IsIdle(); })) << c.what;
    EXPECT_TRUE(NothingHeld()) << c.what;
  }
}

TEST_F(StreamLoading, SectionMemoryThatCannotBeHadCancelsTheStream) {
  WriteSimple("s.str", 1);
  const std::uint32_t h = sm_->Load("s.str", 0.0f, 0);
  // Set after Load, so the request is already queued when allocations start to fail. They go on
  // failing until -1 lifts the limit.
  alloc_.FailAfter(0);
  ASSERT_TRUE(PumpUntilGone(h));
  alloc_.FailAfter(-1);
  EXPECT_EQ(rec_->Count("Cancel", h), 1);
  ASSERT_TRUE(Pump([&] { return sm_->IsIdle(); }));
  EXPECT_TRUE(NothingHeld());
}

// A table of contents in a stream of its own, listing two streams of the
// "world" folder; the level's sections are allocated from the table.
class StreamTables : public StreamFixture {
 protected:
  void SetUp() override {
    // Must come first: it creates the disc folder and the manager that the rest of this setup
    // uses.
    StreamFixture::SetUp();
    W::StreamFileDesc level;
    level.sections.push_back(W::StoredSection(PayloadChunk(Pattern(600, 1)), 0xA1));
    level.sections.push_back(W::CompressedSection(PayloadChunk(Pattern(9000, 2)), 0xA1));
    std::vector<W::StreamSectionEntry> entries;
    // The writer fills entries with the real section sizes. The table repeats them below, which
    // lets the manager allocate the sections before it has read the stream's header.
    WriteStream("world/maps/level.str", level, &entries);
    WriteSimple("world/maps/extra.str", 3);
    WriteSimple("world/maps/buddy.str", 4);

    W::StreamTocDesc toc;
    toc.root = "world";
    toc.memPolicies = {0xA0, 0xA1};
    // Numbers inside a record are indices. The {2} of level points to the third record, buddy, as
    // its companion. The second value of each section pair selects from memPolicies: section 0
    // uses 0xA1, section 1 uses 0xA0, although the file itself gives 0xA1 for both.
    toc.records = {
        {0x1000, "maps\\level", 0, {}, {2}, {{entries[0].allocSize, 1}, {entries[1].allocSize, 0}}},
        {0x2000, "maps\\extra", 0x01, {}, {}, {}},
        {0x3000, "maps\\buddy", 0, {}, {}, {}},
    };
    W::StreamFileDesc tocStream;
    tocStream.sections.push_back(W::StoredSection(W::TocAssetChunk(W::BuildStreamTOC(toc))));
    WriteStream("toc.str", tocStream);
    // Only 0xA0 gets an allocator of its own, so of the level's two sections just the compressed
    // one takes memory from policy_.
    sm_->RegisterMemPolicy(0xA0, &policy_, STREAMING_MODEL_INPLACE);
    sm_->RegisterMemPolicy(0xA0, &alloc_, STREAMING_MODEL_COPIED);  // the first registration stays
    tocHandle_ = sm_->Load("toc.str", 0.0f, 0);
    // The table travels as an asset chunk inside an ordinary stream and has to be dispatched
    // before the listed ids can be loaded.
    ASSERT_TRUE(PumpUntilDispatched(tocHandle_));
    ASSERT_EQ(sm_->GetNumTOCs(), 1u);
  }
  void TearDown() override {
    sm_->Purge();
    StreamFixture::TearDown();
    // Checked after the base class has deleted the manager, so blocks returned at that late point
    // count as well.
    EXPECT_EQ(policy_.Outstanding(), 0u);
  }

  CountingAllocator policy_;
  std::uint32_t tocHandle_ = 0;
};

TEST_F(StreamTables, LoadsListedStreamsByIdAndNameWithTheirCompanions) {
  const std::uint32_t h = sm_->Load(guid32_t(0x1000), 2.0f, 0);
  ASSERT_NE(h, 0u);
  // Put together from the table's root "world", the record's name "maps\level" and the extension.
  EXPECT_STREQ(sm_->GetFileName(h), "world\\maps\\level.str");
  // The force-load companion comes along at the same priority, and follows its changes.
  const std::uint32_t buddy = sm_->GetStreamHandle(guid32_t(0x3000));
  ASSERT_NE(buddy, 0u);
  EXPECT_EQ(sm_->StreamFromHandle(buddy)->m_priority, 2.0f);
  // Asking again for a stream that is already known returns its handle and sets its priority, even
  // downwards: it goes from 2.0 to 1.5 by the end of the next request.
  EXPECT_EQ(sm_->Load("world/maps/level.str", 1.0f, 0), h);
  // The drive, the case and the missing extension do not matter; the path is matched from the
  // table's root folder onwards.
  EXPECT_EQ(sm_->Load("d:\\WORLD\\maps\\LEVEL", 1.5f, 0), h);
  EXPECT_EQ(sm_->StreamFromHandle(h)->m_priority, 1.5f);
  EXPECT_EQ(sm_->StreamFromHandle(buddy)->m_priority, 1.5f);
  EXPECT_STREQ(sm_->GetStreamLeafName(guid32_t(0x3000)), "maps\\buddy");
  guid32_t id;
  EXPECT_TRUE(sm_->GetStreamGUID_PainfulWalk(id, "world\\maps\\extra"));
  EXPECT_EQ(id.m_data, 0x2000u);
  EXPECT_FALSE(sm_->GetStreamGUID_PainfulWalk(id, "world\\maps\\none"));
  // A failed search overwrites id, so the 0x2000 found just before does not remain in it.
  EXPECT_EQ(id.m_data, Stream::kNoGuid);

  // Sections allocated from the table before the header is read: the
  // inplace policy keeps its memory until the stream unloads.
  ASSERT_TRUE(Pump([&] { return Status(h) == STREAM_STATUS_LOADED || Status(h) == STREAM_STATUS_DISPATCHED; }));
  EXPECT_NE(sm_->StreamFromHandle(h)->m_streamFlags & Stream::kFlagSectionsPreallocated, 0);
  ASSERT_TRUE(PumpUntilDispatched(h));
  ASSERT_TRUE(PumpUntilDispatched(buddy));
  // Payload plus chunk header exceed 9000 bytes, and they are still held after dispatch, whereas
  // copied sections give their memory back at that point.
  EXPECT_GT(policy_.Outstanding(), 9000u);
  EXPECT_EQ(Delivered::payloads.size(), 3u);  // the table's stream has no payload; level 2, buddy 1
  sm_->Unload(h);
  ASSERT_TRUE(PumpUntilGone(h));
  EXPECT_EQ(policy_.Outstanding(), 0u);
  EXPECT_EQ(sm_->GetStreamHandle(guid32_t(0x3000)), 0u) << "companions unload together";
}

TEST_F(StreamTables, ARecordThatDisablesLoadingIsNotLoadedUntilForcedOn) {
  EXPECT_FALSE(sm_->IsLoadEnabled(guid32_t(0x2000)));
  // An id that no table lists counts as enabled, because only a record can switch loading off.
  EXPECT_TRUE(sm_->IsLoadEnabled(guid32_t(0x9999)));
  EXPECT_EQ(sm_->Load(guid32_t(0x2000), 0.0f, 0), 0u);
  EXPECT_TRUE(sm_->ForceLoadEnable(guid32_t(0x2000), true));
  const std::uint32_t h = sm_->Load(guid32_t(0x2000), 0.0f, 0);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(PumpUntilDispatched(h));
  // Releasing the override brings back the record's own setting, so loading is disabled again.
  EXPECT_TRUE(sm_->ReleaseForceLoadEnable(guid32_t(0x2000), true));
  EXPECT_FALSE(sm_->IsLoadEnabled(guid32_t(0x2000)));
  // There is no record to hold an override for this id, so the call fails although the id counts
  // as enabled.
  EXPECT_FALSE(sm_->ForceLoadEnable(guid32_t(0x9999), true));
}

TEST_F(StreamTables, UnloadingTheTableStreamRemovesTheTable) {
  sm_->Unload(tocHandle_);
  ASSERT_TRUE(PumpUntilGone(tocHandle_));
  EXPECT_EQ(sm_->GetNumTOCs(), 0u);
  // Without the table the id no longer leads to a file name, so the request is refused at once
  // instead of being cancelled later.
  EXPECT_EQ(sm_->Load(guid32_t(0x1000), 0.0f, 0), 0u);
}

TEST_F(StreamLoading, AHierarchyLoadRequestsAncestorsFirst) {
  W::StreamFileDesc level;
  level.sections.push_back(W::StoredSection(PayloadChunk(Pattern(10, 1))));
  // {1, 2} names the records base and shared as ancestors. Their names have no folder, and the
  // streams requested for them lie beside the level, in maps.
  level.embedded = {
      {0x10, "maps\\level", 0, {1, 2}, {}, {}},
      {0x20, "base", 0, {}, {}, {}},
      {0x30, "shared", 0, {}, {}, {}},
  };
  WriteStream("maps/level.str", level);
  WriteSimple("maps/base.str", 2);
  WriteSimple("maps/shared.str", 3);

  // The last argument asks for the hierarchy. No tick has run when the handles are looked up
  // below, so Load itself reads the header to find the ancestors.
  const std::uint32_t h = sm_->Load("maps/level.str", 1.0f, 0, true);
  ASSERT_NE(h, 0u);
  const std::uint32_t base = sm_->GetStreamHandle("maps\\base.str");
  const std::uint32_t shared = sm_->GetStreamHandle("maps\\shared.str");
  ASSERT_NE(base, 0u);
  ASSERT_NE(shared, 0u);
  // The level keeps the requested 1.0 and each ancestor gets one more than the stream after it:
  // shared 2.0, base 3.0. This makes the queue load them in that order.
  EXPECT_EQ(sm_->StreamFromHandle(base)->m_priority, 3.0f);
  EXPECT_EQ(sm_->StreamFromHandle(shared)->m_priority, 2.0f);
  EXPECT_EQ(sm_->StreamFromHandle(h)->m_priority, 1.0f);
  // Handles grow with each request, so comparing them shows the order in which the streams were
  // requested.
  EXPECT_LT(base, shared);
  EXPECT_LT(shared, h);
  // The id comes from the embedded record, not from the file name as it does for an unlisted
  // stream.
  EXPECT_EQ(sm_->StreamFromHandle(h)->m_guid.m_data, 0x10u);
  EXPECT_EQ(sm_->GetNumFreeHeaders(), StreamManager::kNumHeaders) << "the header read for the hierarchy is given back";
  ASSERT_TRUE(PumpUntilDispatched(h));
  EXPECT_EQ(rec_->Order("BeginLoad"), (std::vector<std::uint32_t>{base, shared, h}));
}

TEST_F(StreamLoading, PriorityChangesReorderTheQueueAndFollowChildren) {
  for (const char* name : {"a", "b", "c"}) WriteSimple(std::string(name) + ".str", name[0]);
  const std::uint32_t a = sm_->Load("a.str", 0.0f, 0);
  const std::uint32_t b = sm_->Load("b.str", 0.0f, 0);
  const std::uint32_t c = sm_->Load("c.str", 0.0f, 0);
  // Linking alone leaves the child's priority as it is; the factor 2.0 is applied at the parent's
  // next change, when 3.0 for a gives 3.0 * 2.0 = 6.0 for c.
  sm_->LinkChildStream(a, c, 2.0f);
  EXPECT_EQ(sm_->StreamFromHandle(c)->m_priority, 0.0f);
  sm_->ChangeStreamPriority(a, 3.0f);
  EXPECT_EQ(sm_->StreamFromHandle(a)->m_priority, 3.0f);
  EXPECT_EQ(sm_->StreamFromHandle(c)->m_priority, 6.0f);
  EXPECT_EQ(sm_->StreamFromHandle(b)->m_priority, 0.0f);
  ASSERT_TRUE(Pump([&] { return sm_->IsAllDispatched(a) && sm_->IsAllDispatched(b) && sm_->IsAllDispatched(c); }));
  // Requested as a, b, c, but started by the new priorities 6, 3 and 0.
  EXPECT_EQ(rec_->Order("BeginLoad"), (std::vector<std::uint32_t>{c, a, b}));
}

}  // namespace
}  // namespace streamtest
