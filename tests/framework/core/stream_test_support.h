/*
 * Gives each test a new stream manager over an emptied temporary folder and checks at the end that
 * the manager has returned its memory and allocator references. Tests write stream files, request
 * them and then pump: messages end up in the Recorder, payload chunks in Delivered. The engine,
 * the host file system and the report channel are created once and stay up for the whole process,
 * while the manager, recorder and disc folder are replaced for each test. Delivered is static as
 * well, so the setup has to empty it.
 */
#pragma once
// Fixtures for the stream manager's tests: a disc folder holding stream files
// made by the world stream writer, the "kzh" file system over it, a stream
// manager with the Vornic compressor, a recorder of the stream messages, a
// chunk handler that keeps what sections deliver, and a pump that ticks and
// dispatches until a condition holds (the file device's worker completes the
// reads meanwhile).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "console/dvd.h"
#include "console/host.h"
#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "engine/core/stream.h"
#include "framework/core/event_handler.h"
#include "framework/core/host_file_system.h"
#include "framework/core/resource_manager.h"
#include "framework/core/stream_handler.h"
#include "framework/core/stream_manager.h"
#include "framework/core/system.h"
#include "platform/compression/vornic_compressor.h"
#include "platform/filesys/manager.h"
#include "support/capture_channel.h"
#include "writers/engine_chunk_writer.h"
#include "writers/world_stream_writer.h"

namespace streamtest {

namespace fs = std::filesystem;
namespace W = quillmoor::writers;
using namespace TULM::Framework;
using Bytes = std::vector<std::uint8_t>;

// Blocks from the system, counted (file workers allocate through it too).
class CountingAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override {
    const KZ::Allocator::TagRequest request = KZ::Allocator::ReadTagList(tags, 16);
    const std::size_t align = request.alignment < 16 ? 16 : request.alignment;
    // At 0 the counter stays put, so every later call fails too until FailAfter is called again; a
    // negative value is not counted down and means no limit.
    if (failAfter_ == 0) return nullptr;
    if (failAfter_ > 0) --failAfter_;
    // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at 16 become (100
    // + 15) / 16 * 16 = 112. The statistics count the 100 that were asked for.
    void* p = std::aligned_alloc(align, (size + align - 1) / align * align);
    std::lock_guard lock(mutex_);
    outstanding_ += size;
    ++blocks_;
    return p;
  }
  // The caller must pass the size it allocated with, since that is what gets subtracted; a
  // different size would leave Outstanding() off for good.
  void Free(void* p, std::size_t size) override {
    if (p == nullptr) return;
    std::free(p);
    std::lock_guard lock(mutex_);
    outstanding_ -= size;
    --blocks_;
  }
  // Only counts and does not delete the object, which belongs to the test. The count starts at 1,
  // the value the teardown expects to find again.
  int AddRef() override { return ++refs_; }
  int Release() override { return --refs_; }

  std::size_t Outstanding() {
    std::lock_guard lock(mutex_);
    return outstanding_;
  }
  long Blocks() {
    std::lock_guard lock(mutex_);
    return blocks_;
  }
  int Refs() const { return refs_; }
  // Allocations after the next n fail (-1: never).
  void FailAfter(int n) { failAfter_ = n; }

 private:
  std::mutex mutex_;
  std::size_t outstanding_ = 0;
  long blocks_ = 0;
  int refs_ = 1;
  int failAfter_ = -1;
};

// Brings the engine, its file-system manager and "kzh" up once per process.
inline SarnFileSystem* InstallHostFileSystem() {
  // Static, because the file system initialised with it stays up after the test that first called
  // this function.
  static CountingAllocator allocator;
  // Each stage is checked separately, so a later call does only what is missing and otherwise just
  // returns the file system.
  if (ZwEngineInstance == nullptr || ZwEngineInstance->status == zwENGINESTATUSIDLE) {
    if (ZwEngineInit(nullptr, 0, 0) != 1) return nullptr;
  }
  if (!ZtFSManagerGet()->isOpen) ZtFSManagerOpen(-1);
  SarnFileSystem* sfs = SarnFileSystem::GetSingletonPtr();
  if (sfs == nullptr) return nullptr;
  if (sfs->GetZtFileSystem() == nullptr) {
    sfs->SetMaxFiles(13);
    if (!sfs->Init(&allocator)) return nullptr;
  } else if (ZtFSManagerGetFileSystemFromName("kzh") == nullptr) {
    if (!ZtFSManagerRegister(sfs->GetZtFileSystem())) return nullptr;
    ZtFSManagerSetDefaultFileSystem(sfs->GetZtFileSystem());
  }
  return sfs;
}

inline qmtest::CaptureChannel& Reports() {
  static qmtest::CaptureChannel channel;
  return channel;
}

// One stream message as a listener saw it.
struct Seen {
  std::string what;
  std::uint32_t handle;
  StreamError error;
};

// Links to every stream message; answers what the test sets.
class Recorder : public PXD::CEventHandler {
 public:
  explicit Recorder(StreamManager& sm, bool link = true) : sm_(sm) {
    if (link) sm_.LinkStreamMsg(STREAM_EV_ALL_MASK, *this, kDefaultPriority);
  }
  // Runs for a recorder created with link = false as well, so unlinking must cope with messages
  // that were not linked.
  ~Recorder() override { sm_.UnLinkStreamMsg(STREAM_EV_ALL_MASK, *this); }

  void HandleEvents(PXD::CMsg& msg) override {
    // Built once per process, but it holds the addresses of the ids, so each comparison uses the
    // value an id has at that moment.
    static const std::pair<PXD::CEventId*, const char*> kNames[] = {
        {&iMsgStreamBeginLoad, "BeginLoad"},       {&iMsgStreamLoadComplete, "LoadComplete"},
        {&iMsgStreamCancel, "Cancel"},             {&iMsgStreamBeginUnload, "BeginUnload"},
        {&iMsgStreamUnloading, "Unloading"},       {&iMsgStreamUnloadComplete, "UnloadComplete"},
        {&iMsgStreamIdle, "Idle"},                 {&iMsgStreamBeginDispatch, "BeginDispatch"},
        {&iMsgStreamAllDispatched, "AllDispatched"}};
    for (const auto& [id, name] : kNames) {
      if (!msg.IsMsg(*id)) continue;
      auto* ev = static_cast<StreamEvent*>(msg.pData);
      // A message without data is recorded under handle 0.
      const std::uint32_t handle = ev != nullptr ? ev->GetStreamHandle() : 0;
      // Copied now because a cancelled stream may be gone by the time the test looks at the list.
      const StreamError error =
          ev != nullptr && ev->m_pStream != nullptr ? ev->m_pStream->m_error.load() : ERROR_NONE;
      seen.push_back({name, handle, error});
      // Without an answer function the status set by the sender stays. The message is already in
      // seen here, so the function can count it.
      if (ev != nullptr && answer) ev->m_status = answer(name, handle);
      if (onEvent) onEvent(name, handle);
      return;
    }
  }

  // The messages seen for one handle, in order.
  std::vector<std::string> For(std::uint32_t handle) const {
    std::vector<std::string> out;
    for (const Seen& s : seen) {
      if (s.handle == handle) out.push_back(s.what);
    }
    return out;
  }
  int Count(const std::string& what, std::uint32_t handle) const {
    int n = 0;
    for (const Seen& s : seen) n += s.what == what && s.handle == handle;
    return n;
  }
  // Handles in the order a message reached them.
  std::vector<std::uint32_t> Order(const std::string& what) const {
    std::vector<std::uint32_t> out;
    for (const Seen& s : seen) {
      if (s.what == what) out.push_back(s.handle);
    }
    return out;
  }

  std::vector<Seen> seen;
  std::function<StreamEvStatus(const std::string&, std::uint32_t)> answer;
  std::function<void(const std::string&, std::uint32_t)> onEvent;

 private:
  StreamManager& sm_;
};

// Chunks of this type carry test payloads; the handler keeps them in order.
inline constexpr std::uint32_t kPayloadChunk = 0x7A0;

// Static because the handler is registered as a plain function pointer, which has no object to
// store into.
struct Delivered {
  static inline std::vector<Bytes> payloads;
  static void Handler(const ZwChunkHeaderInfo& header, ZwStream* stream) {
    Bytes data(header.length);
    // An empty chunk skips the read but still adds an empty entry, so the number of payloads
    // matches the number of chunks.
    if (header.length > 0) ZwStreamRead(stream, data.data(), header.length);
    payloads.push_back(std::move(data));
  }
};

inline Bytes PayloadChunk(const Bytes& payload) {
  ::writers::EngineChunkWriter w;
  w.Chunk(kPayloadChunk, payload);
  return w.Data();
}

inline Bytes Pattern(std::size_t n, int seed) {
  Bytes v(n);
  // The seed shifts the sequence, so payloads can be told apart: seed 1 starts with 7 >> 2 = 1,
  // 138 >> 2 = 34, 269 >> 2 = 67, while seed 2 starts with 14 >> 2 = 3.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 131 + static_cast<std::size_t>(seed) * 7) >> 2);
  return v;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class StreamFixture : public ::testing::Test {
 protected:
  static constexpr unsigned int kBudget = 60750000;  // one second of OS ticks

  void SetUp() override {
    ASSERT_NE(InstallHostFileSystem(), nullptr);
    // The process id keeps test programs that run at the same time out of each other's folders.
    base_ = fs::temp_directory_path() / ("quillmoor_streams_" + std::to_string(::getpid()));
    root_ = base_ / "disc";
    fs::remove_all(base_);
    fs::create_directories(root_);
    DVDInit();
    console::host::SetDiscRoot(root_.string());
    KZ::Core::FileSys::Manager::GetInstance()->mPrintChannel = Reports().get();
    System::Open();
    PXD::CResourceManager::Open();
    PXD::CStreamHandler::RegisterStreamChunkHandlers();
    PXD::CStreamHandler::RegisterChunkHandler(kPayloadChunk, &Delivered::Handler);
    Delivered::payloads.clear();
    sm_ = new StreamManager(&alloc_, STREAMING_MODEL_COPIED);
    sm_->RegisterCompressor(&vornic_);
    // Taken after the compressor is registered: this is what the manager holds while it has no
    // streams, and NothingHeld() compares against it rather than against 0.
    baseline_ = alloc_.Outstanding();
    rec_ = new Recorder(*sm_);
  }

  void TearDown() override {
    // The recorder must go first, since its destructor unlinks through its reference to the
    // manager.
    delete rec_;
    delete sm_;
    EXPECT_EQ(alloc_.Outstanding(), 0u) << "the manager leaves memory behind";
    EXPECT_EQ(alloc_.Refs(), 1) << "allocator references left";
    PXD::CStreamHandler::UnRegisterChunkHandler(kPayloadChunk);
    PXD::CResourceManager::Close();
    System::Close();
    console::host::SetDriveState(DVD_STATE_END);
    fs::remove_all(base_);
  }

  void WriteFile(const std::string& rel, const Bytes& bytes) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream out(root_ / rel, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed before the rescan; otherwise the last bytes might not be on disc when the folder is
    // read again.
    out.close();
    console::host::SetDiscRoot(root_.string());  // rescan
  }
  void WriteStream(const std::string& rel, const W::StreamFileDesc& desc,
                   std::vector<W::StreamSectionEntry>* entries = nullptr) {
    Bytes file;
    std::string error;
    // A failed ASSERT leaves only this helper, which is why it returns void; the test itself
    // carries on, without the file.
    ASSERT_TRUE(W::WorldStreamWriter::Build(desc, &file, &error, entries)) << error;
    WriteFile(rel, file);
  }
  // A stream of one stored section holding one payload chunk.
  void WriteSimple(const std::string& rel, int seed) {
    W::StreamFileDesc d;
    d.sections.push_back(W::StoredSection(PayloadChunk(Pattern(40, seed))));
    WriteStream(rel, d);
  }

  // Ticks and dispatches until done() holds; false after many rounds.
  bool Pump(const std::function<bool()>& done, int rounds = 20000) {
    for (int i = 0; i < rounds; ++i) {
      sm_->ForceTick();
      sm_->ProcessDispatchTimeSlice(kBudget);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
  }
  // Ticks (through tick()) without dispatching until the stream is loaded.
  bool LoadOnly(std::uint32_t handle, const std::function<void()>& tick, int rounds = 20000) {
    for (int i = 0; i < rounds; ++i) {
      tick();
      if (Status(handle) == STREAM_STATUS_LOADED) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
  }
  bool PumpUntilDispatched(std::uint32_t handle) {
    // The lookup comes first because a cancelled stream has no entry any more; the pump then runs
    // out of rounds and returns false.
    return Pump([&] { return sm_->StreamFromHandle(handle) != nullptr && sm_->IsAllDispatched(handle); });
  }
  bool PumpUntilGone(std::uint32_t handle) {
    // Also true after one round for a handle that was not in use to begin with.
    return Pump([&] { return sm_->StreamFromHandle(handle) == nullptr; });
  }
  StreamStatus Status(std::uint32_t handle) {
    const Stream* s = sm_->StreamFromHandle(handle);
    return s != nullptr ? s->m_status : STREAM_STATUS_INVALID;
  }
  // Looks at the whole manager, so it holds only when all streams are gone, including ones the
  // test itself did not ask about, and every header is back in the pool.
  bool NothingHeld() {
    return sm_->GetNumActiveStreams() == 0 && sm_->GetNumQueuedStreams() == 0 && sm_->GetNumDispatchedStreams() == 0 &&
           sm_->GetNumUnloadingStreams() == 0 && sm_->GetAllocatedMemory() == 0 &&
           sm_->GetNumFreeHeaders() == StreamManager::kNumHeaders && sm_->GetLoadingStream() == nullptr &&
           alloc_.Outstanding() == baseline_;
  }

  CountingAllocator alloc_;
  TULM::Compression::VornicCompressor vornic_;
  StreamManager* sm_ = nullptr;
  Recorder* rec_ = nullptr;
  std::size_t baseline_ = 0;
  fs::path base_;
  fs::path root_;
};

}  // namespace streamtest
