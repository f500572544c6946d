// Stream loading: a 32 MiB world stream (eight 4 MiB sections of engine
// chunks) from request to "all dispatched", stored and compressed, against
// reading the same file from the page cache and, for the compressed form,
// against zlib inflating the same data. Object creation: the simulation
// manager making a group of 5,000 packets of ten classes frame by frame within
// the time the time slicer grants it.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#if QUILLMOOR_HAVE_ZLIB
#include <zlib.h>
#endif

#include "console/dvd.h"
#include "console/host.h"
#include "console/os.h"
#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/class_factory.h"
#include "framework/core/event_handler.h"
#include "framework/core/host_file_system.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/stream_handler.h"
#include "framework/core/stream_manager.h"
#include "framework/core/time_slicer.h"
#include "platform/compression/vornic_compressor.h"
#include "writers/attribute_packet_writer.h"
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

// --- object creation under the time slicer ---

constexpr std::uint32_t kSimPackets = 5000;
constexpr std::size_t kSimClasses = 10;
constexpr std::uint32_t kSimStream = 1;        // the group's stream handle
constexpr std::uint32_t kSimStreamId = 0x5151;  // and its stream id
// Construction cost of each class, in microseconds: cheap markers up to
// objects that build a lot of state, some dearer than the slicer's reserve
// (167 us) and one dearer than a first guess (a tenth of a field, 1.67 ms) is
// long.
constexpr std::array<std::uint32_t, kSimClasses> kClassCostUs = {2, 4, 8, 15, 30, 60, 120, 250, 500, 2000};
// The game's own work takes one and a half of the frame's two fields, which
// leaves the slicer about half a field (8.2 ms) for object creation.
constexpr std::uint32_t kFieldsPerFrame = 2;
std::uint32_t GameWorkTicks() { return TULM::Framework::TIMESLICE_TICKS_PER_FIELD * 3 / 2; }
// Estimates count as settled once every class's changes by less than this
// between two frames.
constexpr double kSettledChange = 0.05;

// Takes `ticks` of the OS timer: spins on the real clock, advances the virtual one.
void Spend(std::uint32_t ticks) {
  if (console::host::GetClockMode() == console::host::ClockMode::Virtual) {
    console::host::AdvanceClock(ticks);
    return;
  }
  const std::uint32_t start = OSGetTick();
  while (OSGetTick() - start < ticks) {
  }
}

std::uint32_t SimClassId(std::size_t k) {
  static const std::array<std::uint32_t, kSimClasses> ids = [] {
    std::array<std::uint32_t, kSimClasses> out{};
    for (std::size_t i = 0; i < kSimClasses; ++i) {
      out[i] = TULM::Common::HashString_SDBM(("BenchSimClass" + std::to_string(i)).c_str());
    }
    return out;
  }();
  return ids[k];
}

// A placed object whose construction takes its class's cost.
class CostlyObject : public Base {
 public:
  CostlyObject(const PXD::CAttributePacket& packet, std::uint32_t costTicks) : Base(packet) { Spend(costTicks); }
};

template <std::size_t K>
PXD::CAttributeHandler* MakeCostly(const PXD::CAttributePacket& packet) {
  constexpr std::uint64_t ticks = std::uint64_t{kClassCostUs[K]} * TULM::Framework::kOSTimerTicksPerSecond / 1000000;
  return new CostlyObject(packet, static_cast<std::uint32_t>(ticks));
}

template <std::size_t... K>
void RegisterSimClasses(std::index_sequence<K...>) {
  (PXD::CClassFactory::RegisterClass(SimClassId(K), "BenchSimClass", &MakeCostly<K>, sizeof(CostlyObject)), ...);
}

// The stream the group came from, as the stream manager would answer for it.
const SimStreamQuery kBenchSimQuery = {
    [](std::uint32_t h) { return h == kSimStream ? kSimStreamId : SimManager::kNoStreamId; },
    [](std::uint32_t id) { return id == kSimStreamId ? kSimStream : std::uint32_t{0}; },
    [](std::uint32_t) { return false; },
    [] {},
    [] {},
};

// One group of 5,000 compact packets, the ten classes in a fixed shuffled order.
const Bytes& SimGroupImage() {
  static const Bytes image = [] {
    W::SimGroupDesc d;
    d.guid = 0x51A0;
    std::uint32_t seed = 12345;
    for (std::uint32_t i = 0; i < kSimPackets; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const std::uint32_t classId = SimClassId((seed >> 16) % kSimClasses);
      W::CompactPacketWriter w(classId);
      w.InstanceId(TULM::Common::guid128_t(kSimStreamId, i + 1, 0x5151, 0x7777));
      w.Block(classId, {W::CompactAttribute::Word(i)});
      d.packets.push_back(w.Finish());
    }
    return W::BuildSimGroup(d);
  }();
  return image;
}

// Frames of the run: the slicer's budget and the ticks the manager took.
struct SimRun {
  std::uint32_t frames = 0;
  std::uint32_t worstOverTicks = 0;
  std::uint32_t framesOver = 0;
  std::uint32_t settledFrame = 0;  // the first frame whose estimates all moved < 5 %; 0 for none
  std::uint64_t usedTicks = 0;
  std::uint64_t budgetTicks = 0;
};

SimRun CreateGroupFrameByFrame(TimeSlicer& slicer, SimManager& sim) {
  SimRun run;
  std::array<std::uint32_t, kSimClasses> previous{};
  while (sim.GetNumSimGroups(SimManager::kListWaitingToCreate) != 0) {
    slicer.OnVBlankStart();
    Spend(GameWorkTicks());
    const std::uint32_t remaining = slicer.GetTimeRemainingBeforeVBlank();
    const std::uint32_t budget =
        remaining > TIMESLICE_FUDGE_FACTOR ? remaining - TIMESLICE_FUDGE_FACTOR : 0;
    const std::uint32_t start = OSGetTick();
    slicer.ServicePreVBlankClients();
    const std::uint32_t used = OSGetTick() - start;
    ++run.frames;
    run.usedTicks += used;
    run.budgetTicks += budget;
    if (used > budget) {
      ++run.framesOver;
      run.worstOverTicks = std::max(run.worstOverTicks, used - budget);
    }

    bool settled = run.frames > 1;
    for (std::size_t k = 0; k < kSimClasses; ++k) {
      const std::uint32_t estimate = SimManager::GetRegEntry(SimClassId(k))->expectedCycles;
      const double change = previous[k] == 0 ? 1.0
                                             : std::abs(static_cast<double>(estimate) - previous[k]) / previous[k];
      if (estimate == 0 || change >= kSettledChange) settled = false;
      previous[k] = estimate;
    }
    if (settled && run.settledFrame == 0) run.settledFrame = run.frames;
  }
  return run;
}

void BM_SimCreate(benchmark::State& state) {
  const bool virtualClock = state.range(0) != 0;
  if (!PXD::CEventHandler::IsOpen()) {
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
  }
  RegisterSimClasses(std::make_index_sequence<kSimClasses>{});
  SimManager::SetStreamQuery(&kBenchSimQuery);
  const Bytes& image = SimGroupImage();
  MallocAllocator allocator;
  SimRun last;
  std::uint64_t worstOver = 0;
  {
    TimeSlicer slicer(kFieldsPerFrame);
    SimManager sim(7168, 7168, &allocator, 2000, 4000);  // as the game services make it
    for (auto _ : state) {
      state.PauseTiming();
      if (virtualClock) console::host::SetClockMode(console::host::ClockMode::Virtual, 0);
      SimManager::ResetSpawnTimeRegistry();
      if (!sim.LoadSimGroup(image.data(), static_cast<std::uint32_t>(image.size()), kSimStream, true)) {
        state.SkipWithError("the group did not load");
        break;
      }
      state.ResumeTiming();
      last = CreateGroupFrameByFrame(slicer, sim);
      state.PauseTiming();
      worstOver = std::max<std::uint64_t>(worstOver, last.worstOverTicks);
      if (sim.GetNumEntities() != kSimPackets) state.SkipWithError("not every packet made its object");
      sim.Unload(kSimStream);
      if (virtualClock) console::host::SetClockMode(console::host::ClockMode::Real);
      state.ResumeTiming();
    }
  }
  SimManager::SetStreamQuery(nullptr);
  for (std::size_t k = 0; k < kSimClasses; ++k) PXD::CClassFactory::UnRegisterClass(SimClassId(k));

  // Counters of the last run, but the worst overrun of all runs.
  state.counters["frames"] = last.frames;
  state.counters["over_ticks"] = static_cast<double>(worstOver);
  state.counters["over_ms"] = static_cast<double>(worstOver) * 1000.0 / TULM::Framework::kOSTimerTicksPerSecond;
  state.counters["frames_over"] = last.framesOver;
  state.counters["settle_frames"] = last.settledFrame;
  state.counters["budget_ms"] = last.frames == 0 ? 0.0
                                                 : static_cast<double>(last.budgetTicks) / last.frames * 1000.0 /
                                                       TULM::Framework::kOSTimerTicksPerSecond;
  state.counters["used_of_budget"] =
      last.budgetTicks == 0 ? 0.0 : static_cast<double>(last.usedTicks) / static_cast<double>(last.budgetTicks);
}
// 0: the host's clock (the classes' costs spun, the manager's own work
// measured); 1: the virtual clock (the costs alone, the same figures every run).
BENCHMARK(BM_SimCreate)->ArgName("virtual_clock")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK(BM_StreamStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageCacheRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
