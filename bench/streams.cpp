// Stream loading: a 32 MiB world stream (eight 4 MiB sections of engine
// chunks) from request to "all dispatched", stored and compressed, against
// reading the same file from the page cache and, for the compressed form,
// against zlib inflating the same data.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#if QUILLMOOR_HAVE_ZLIB
#include <zlib.h>
#endif

#include "console/dvd.h"
#include "console/host.h"
#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "framework/core/host_file_system.h"
#include "framework/core/stream_handler.h"
#include "framework/core/stream_manager.h"
#include "framework/core/time_slicer.h"
#include "platform/compression/vornic_compressor.h"
#include "writers/engine_chunk_writer.h"
#include "writers/world_stream_writer.h"

namespace {

namespace fs = std::filesystem;
namespace W = quillmoor::writers;
using namespace TULM::Framework;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSections = 8;
constexpr std::size_t kSectionBytes = 4u << 20;
constexpr std::uint32_t kChunkType = 0x7A0;

class MallocAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override {
    const std::size_t requested = KZ::Allocator::ReadTagList(tags, 16).alignment;
    const std::size_t align = requested < 16 ? 16 : requested;
    return std::aligned_alloc(align, (size + align - 1) / align * align);
  }
  void Free(void* p, std::size_t) override { std::free(p); }
  int AddRef() override { return 1; }
  int Release() override { return 1; }
};

void SkipChunk(const ZwChunkHeaderInfo& header, ZwStream* stream) { ZwStreamSkip(stream, header.length); }

// Section data that compresses about as well as world data: 64 KiB chunks of
// repeating records with varying fields.
Bytes SectionData(int seed) {
  Bytes payload(64 * 1024 - 12);
  ::writers::EngineChunkWriter w;
  for (std::size_t c = 0; c < kSectionBytes / (64 * 1024); ++c) {
    for (std::size_t i = 0; i < payload.size(); ++i) {
      payload[i] = static_cast<std::uint8_t>((i % 48 < 16) ? (i * 7 + c + static_cast<std::size_t>(seed)) : (i % 48));
    }
    w.Chunk(kChunkType, payload);
  }
  return w.Data();
}

struct Disc {
  fs::path root;
  Bytes raw;  // the sections' data, for the reference codecs

  Disc() {
    static MallocAllocator allocator;
    if (ZwEngineInstance == nullptr || ZwEngineInstance->status == zwENGINESTATUSIDLE) ZwEngineInit(nullptr, 0, 0);
    if (!ZtFSManagerGet()->isOpen) ZtFSManagerOpen(-1);
    SarnFileSystem* sfs = SarnFileSystem::GetSingletonPtr();
    if (sfs->GetZtFileSystem() == nullptr) {
      sfs->SetMaxFiles(8);
      sfs->Init(&allocator);
    }
    root = fs::temp_directory_path() / ("quillmoor_bench_streams_" + std::to_string(::getpid()));
    fs::create_directories(root);
    for (bool compressed : {false, true}) {
      W::StreamFileDesc d;
      for (std::size_t i = 0; i < kSections; ++i) {
        Bytes data = SectionData(static_cast<int>(i));
        if (!compressed) raw.insert(raw.end(), data.begin(), data.end());
        d.sections.push_back(compressed ? W::CompressedSection(std::move(data)) : W::StoredSection(std::move(data)));
      }
      const Bytes file = W::WorldStreamWriter::Build(d);
      std::ofstream(root / (compressed ? "packed.str" : "stored.str"), std::ios::binary)
          .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    DVDInit();
    console::host::SetDiscRoot(root.string());
    PXD::CStreamHandler::RegisterChunkHandler(kChunkType, &SkipChunk);
  }
  ~Disc() { fs::remove_all(root); }
};

Disc& TheDisc() {
  static Disc disc;
  return disc;
}

void LoadStream(benchmark::State& state, const char* name) {
  TheDisc();
  MallocAllocator allocator;
  TULM::Compression::VornicCompressor vornic;
  StreamManager sm(&allocator, STREAMING_MODEL_COPIED);
  sm.RegisterCompressor(&vornic);
  for (auto _ : state) {
    const std::uint32_t h = sm.Load(name, 0.0f, 0);
    while (!sm.IsAllDispatched(h)) {
      sm.ForceTick();
      // One field's budget per slice, as the time slicer would grant it at most.
      if (sm.ProcessDispatchTimeSlice(TIMESLICE_TICKS_PER_FIELD) == 0) std::this_thread::yield();
    }
    sm.Unload(h);
    while (sm.StreamFromHandle(h) != nullptr) sm.ForceTick();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSections * kSectionBytes));
}

void BM_StreamStored(benchmark::State& state) { LoadStream(state, "stored.str"); }
void BM_StreamCompressed(benchmark::State& state) { LoadStream(state, "packed.str"); }

// What the disc gives at best: the same file read whole from the page cache.
void BM_PageCacheRead(benchmark::State& state) {
  const fs::path path = TheDisc().root / "stored.str";
  Bytes buffer(fs::file_size(path));
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}

#if QUILLMOOR_HAVE_ZLIB
void BM_ZlibInflate(benchmark::State& state) {
  const Bytes& raw = TheDisc().raw;
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packedSize);
  compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6);
  Bytes out(raw.size());
  for (auto _ : state) {
    uLongf outSize = static_cast<uLongf>(out.size());
    uncompress(out.data(), &outSize, packed.data(), packedSize);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_StreamStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageCacheRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
