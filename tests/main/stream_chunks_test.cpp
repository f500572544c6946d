// The main loop's stream chunks met while the stream that carries them is
// dispatched: the reset (0x700) destroys handlers queued for deletion and the
// init chunk (0x71D) reaches the current loop's Init; either may cancel the
// very stream whose chunk it reads.
#include <memory>
#include <string>
#include <vector>

#include "framework/core/stream_test_support.h"
#include "main/main_loop.h"
#include "main/startup.h"

namespace streamtest {
namespace {

constexpr std::uint32_t kResetChunk = 0x700;
constexpr std::uint32_t kInitChunk = 0x71D;

std::uint32_t gHandle = 0;
StreamManager* gStreams = nullptr;
int gCancels = 0;

// Goes with the main loop's reset and takes the stream with it.
class QueuedForReset : public PXD::CEventHandler {
 public:
  QueuedForReset() { LinkMsg(PXD::iMsgDeleteEventHandler); }
  ~QueuedForReset() override {
    ++gCancels;
    gStreams->Unload(gHandle);
  }
  void HandleEvents(PXD::CMsg&) override {}
};

// A loop whose Init cancels the stream that delivers the init chunk.
class CancellingLoop : public TULM::IMainLoop {
 public:
  void Open(std::uint32_t) override {}
  void Close() override {}
  int Poll() override { return TULM::kMainLoopStay; }
  std::uint32_t GetNext() override { return 0; }
  void SetNext(std::uint32_t) override {}
  const char* GetMapName() override { return nullptr; }
  const char* GetStreamList() override { return nullptr; }
  void Init(ZwChunkHeaderInfo&, ZwStream*) override {
    ++gCancels;
    gStreams->Cancel(gStreams->StreamFromHandle(gHandle));
  }
};

class MainStreamChunks : public StreamFixture {
 protected:
  void SetUp() override {
    StreamFixture::SetUp();
    PXD::MainLoop::RegisterStreamChunkHandlers();
    gStreams = sm_;
    gCancels = 0;
  }
  void TearDown() override {
    gStreams = nullptr;
    for (std::uint32_t type : {0x70Bu, 0x70Cu, kResetChunk, kInitChunk}) {
      PXD::CStreamHandler::UnRegisterChunkHandler(type);
    }
    StreamFixture::TearDown();
  }
};

TEST_F(MainStreamChunks, AResetOrAnInitThatCancelsItsOwnStreamStopsTheDispatchAtThatChunk) {
  TULM::MainLoopManager loops;
  CancellingLoop loop;
  ASSERT_TRUE(loops.Register(TULM::MainLoopManager::IdFromName("CancellingLoop"), &loop));
  loops.OpenSystem(TULM::MainLoopManager::IdFromName("CancellingLoop"));

  struct Case {
    const char* what;
    std::uint32_t chunk;
    bool last;  // the chunk ends the first section
  };
  const Case cases[] = {
      {"reset inside the section", kResetChunk, false},
      {"reset at the section's end", kResetChunk, true},
      {"init inside the section", kInitChunk, false},
      {"init at the section's end", kInitChunk, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::writers::EngineChunkWriter chunk;
    chunk.Chunk(c.chunk, Bytes{});
    const Bytes a = PayloadChunk(Pattern(40, 1));
    const Bytes b = PayloadChunk(Pattern(40, 2));
    W::StreamFileDesc d;
    d.sections.push_back(W::StoredSection(c.last ? Concat({a, b, chunk.Data()}) : Concat({a, chunk.Data(), b})));
    d.sections.push_back(W::StoredSection(PayloadChunk(Pattern(40, 3))));
    const std::string file = "chunks" + std::to_string(n++) + ".str";
    WriteStream(file, d);
    if (c.chunk == kResetChunk) new QueuedForReset;
    Delivered::payloads.clear();
    rec_->seen.clear();
    gCancels = 0;
    gHandle = sm_->Load(file.c_str(), 0.0f, 0);
    ASSERT_TRUE(PumpUntilGone(gHandle));
    EXPECT_EQ(gCancels, 1);
    EXPECT_EQ(rec_->Count("Cancel", gHandle), 1);
    EXPECT_EQ(rec_->Count("LoadComplete", gHandle), 0);
    const std::vector<Bytes> before =
        c.last ? std::vector<Bytes>{Pattern(40, 1), Pattern(40, 2)} : std::vector<Bytes>{Pattern(40, 1)};
    EXPECT_EQ(Delivered::payloads, before) << "nothing after the cancelling chunk";
    ASSERT_TRUE(Pump([&] { return sm_->IsIdle(); }));
    EXPECT_TRUE(NothingHeld());
  }
}

}  // namespace
}  // namespace streamtest
