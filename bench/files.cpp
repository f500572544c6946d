// Core file system throughput over a 64 MiB disc file, beside a plain pread
// loop over the same host file. Each core-file-system benchmark reports
// "x_pread": its rate over the pread loop's rate at the same read size
// (measured just before it in the same run).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "console/dvd.h"
#include "console/host.h"
#include "foundation/default_allocator.h"
#include "platform/filesys/async_op.h"
#include "platform/filesys/device.h"
#include "platform/filesys/device_driver.h"
#include "platform/filesys/handle.h"
#include "platform/filesys/manager.h"

namespace {

namespace fs = std::filesystem;
namespace kfs = KZ::Core::FileSys;

constexpr std::uint64_t kFileSize = 64ull << 20;

// Shared by the three benchmarks and built once. The object is never freed; main removes only its
// directory.
struct Fixture {
  fs::path root;
  fs::path file;
  kfs::Handle* handle = nullptr;
  std::vector<std::uint8_t> storage;
  std::uint8_t* buffer = nullptr;  // 32-byte aligned, kFileSize bytes
};

// Set only when the fixture is complete, so main can tell whether there is a directory to delete
// without building one.
Fixture* gFixture = nullptr;

Fixture& TheFixture() {
  // The static initialiser runs the lambda on the first call only; later calls return the same
  // fixture.
  static Fixture* f = [] {
    auto* fx = new Fixture;
    // The process id keeps runs at the same time apart, and remove_all clears what an earlier
    // process with the same id may have left.
    fx->root = fs::temp_directory_path() / ("quillmoor_bench_files_" + std::to_string(::getpid()));
    fs::remove_all(fx->root);
    fs::create_directories(fx->root);
    fx->file = fx->root / "data.bin";
    {
      // The inner scope closes the stream, and so flushes it, before the file is opened through
      // the disc.
      std::ofstream out(fx->file, std::ios::binary);
      std::vector<char> block(1 << 20);
      std::uint32_t x = 12345;
      for (std::uint64_t written = 0; written < kFileSize; written += block.size()) {
        for (char& c : block) {
          // A linear congruential step modulo 2^32. The top byte is used because the low bits
          // repeat after short periods. The fixed seed gives the same 64 blocks in every run.
          x = x * 1664525u + 1013904223u;
          c = static_cast<char>(x >> 24);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
    }
    console::host::SetDiscRoot(fx->root.string());
    DVDInit();
    console::host::SetDiscRoot(fx->root.string());
    // Static because the manager is given its address and goes on being used after this lambda
    // returns.
    static TULM::Common::DefaultICoreAllocator allocator(TULM::Common::DefaultIAllocator::GetSingletonPtr());
    kfs::Manager::CreateInstance(kfs::Options(nullptr, &allocator));
    kfs::AsyncOp open;
    open.Open("DVD:/data.bin", 0, nullptr, nullptr, 0);
    // May be null; the two benchmarks that read through the handle check for that and skip.
    fx->handle = open.GetResultHandle();
    // The 64 spare bytes leave room for the alignment shift, which is at most 31.
    fx->storage.resize(kFileSize + 64);
    auto address = reinterpret_cast<std::uintptr_t>(fx->storage.data());
    // An address 16 past a multiple of 32 moves up by 16. The outer % 32 turns a shift of 32 into
    // 0 when it is already aligned. storage must not be resized after this, as buffer points into
    // it.
    fx->buffer = fx->storage.data() + ((32 - address % 32) % 32);
    gFixture = fx;
    return fx;
  }();
  return *f;
}

// pread rate (bytes per second) by read size, for the ratios.
std::map<std::int64_t, double> gPreadRate;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_PreadLoop(benchmark::State& state) {
  Fixture& fx = TheFixture();
  const auto chunk = static_cast<std::uint64_t>(state.range(0));
  const int fd = ::open(fx.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("cannot open the data file");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    // Wall time is summed by hand because the rate must be in gPreadRate when this function
    // returns.
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t at = 0; at < kFileSize; at += chunk) {
      const ssize_t n = ::pread(fd, fx.buffer + at, chunk, static_cast<off_t>(at));
      if (n <= 0) break;
    }
    seconds += Seconds(std::chrono::steady_clock::now() - start);
    benchmark::DoNotOptimize(fx.buffer[kFileSize - 1]);
  }
  ::close(fd);
  const auto bytes = static_cast<double>(state.iterations()) * static_cast<double>(kFileSize);
  // The library may call this function several times with growing iteration counts; each call
  // overwrites the rate, so the last one stays.
  gPreadRate[state.range(0)] = bytes / seconds;
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Ten passes in 0.5 s make 1280 MiB/s; against a pread rate of 2560 MiB/s the counter shows 0.5.
// If the pread benchmark was filtered out there is no entry for the size, and the counter is left
// off.
void ReportRatio(benchmark::State& state, double seconds) {
  const auto bytes = static_cast<double>(state.iterations()) * static_cast<double>(kFileSize);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  auto it = gPreadRate.find(state.range(0));
  if (it != gPreadRate.end() && seconds > 0) state.counters["x_pread"] = (bytes / seconds) / it->second;
}

// One asynchronous read per chunk, each waited for: the caller's view of a
// streaming load.
void BM_CoreFileSystemReads(benchmark::State& state) {
  Fixture& fx = TheFixture();
  if (fx.handle == nullptr) {
    state.SkipWithError("the disc file did not open");
    return;
  }
  const auto chunk = static_cast<std::uint64_t>(state.range(0));
  double seconds = 0;
  kfs::AsyncOp op;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // A 64 KiB chunk means 1024 reads a pass, an 8 MiB chunk only 8. The single op is reused,
    // which works because the next Read is issued only after the last one reported completion.
    for (std::uint64_t at = 0; at < kFileSize; at += chunk) {
      op.Read(fx.handle, fx.buffer + at, at, chunk, nullptr, nullptr, 0);
      if (op.GetStatus(KZ::Thread::kTimeoutNone) != kfs::OPSTATUS_COMPLETE) {
        state.SkipWithError("read failed");
        return;
      }
    }
    seconds += Seconds(std::chrono::steady_clock::now() - start);
    benchmark::DoNotOptimize(fx.buffer[kFileSize - 1]);
  }
  ReportRatio(state, seconds);
}

// One read of the whole file, sliced by the manager's read quantum.
void BM_CoreFileSystemSlicedRead(benchmark::State& state) {
  Fixture& fx = TheFixture();
  if (fx.handle == nullptr) {
    state.SkipWithError("the disc file did not open");
    return;
  }
  kfs::Manager* manager = kfs::Manager::GetInstance();
  // Here the benchmark argument is the quantum, not the size of a request. The setting belongs to
  // the shared manager, so it outlasts this function unless it is put back.
  manager->SetReadQuantumSize(static_cast<std::uint32_t>(state.range(0)));
  double seconds = 0;
  kfs::AsyncOp op;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    op.Read(fx.handle, fx.buffer, 0, kFileSize, nullptr, nullptr, 0);
    if (op.GetResultSize() != kFileSize) {
      state.SkipWithError("short read");
      // Breaks rather than returns, so that the quantum is still restored below.
      break;
    }
    seconds += Seconds(std::chrono::steady_clock::now() - start);
    benchmark::DoNotOptimize(fx.buffer[kFileSize - 1]);
  }
  manager->SetReadQuantumSize(kfs::kUnlimitedReadSize);
  ReportRatio(state, seconds);
}

// Each size must divide kFileSize: the loops step by whole chunks, and an uneven last chunk would
// run past the end of the buffer. Real time is used because the CPU time of the calling thread
// leaves out the time spent waiting for a read.
void Sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t size : {64 << 10, 256 << 10, 1 << 20, 8 << 20}) b->Arg(size);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Registration order is run order, so the pread loop has to stay first for the other two to find
// its rates.
BENCHMARK(BM_PreadLoop)->Apply(Sizes);
BENCHMARK(BM_CoreFileSystemReads)->Apply(Sizes);
BENCHMARK(BM_CoreFileSystemSlicedRead)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gFixture != nullptr) {
    // The error_code overload keeps a failed delete from throwing at exit.
    std::error_code ec;
    fs::remove_all(gFixture->root, ec);
  }
  return 0;
}
