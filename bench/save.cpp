// The save library's CRC over a save's 655,828 content bytes beside zlib's
// crc32 (goal: within a tenth of a 33.37 ms frame), and a whole save round
// trip through the flash layer's safe close (create or open, 16 KiB sector
// writes, flush, rename into place, read back, container check) beside a
// plain write, fsync and rename of the same bytes (goal: within 1.5x).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/host.h"
#include "console/nand.h"
#include "savedata/save_container.h"
#include "savedata/sarnmc_utils.h"
#include "writers/save_container_writer.h"
#ifdef QUILLMOOR_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

namespace fs = std::filesystem;

// The bytes are built on the first call and shared after that. Both CRC benchmarks call this
// before their loops start, so the fill is not timed and both sum the same data.
const std::vector<std::uint8_t>& Content() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> out(SarnmcIface::ContentSize(440, 0xA0000));
    std::uint32_t x = 0x12345678;
    for (std::uint8_t& b : out) {
      // The product wraps modulo 2^32, which is well defined for unsigned arithmetic. The top byte
      // is taken because the low bits of such a generator repeat quickly: with an odd multiplier
      // and an odd increment, the lowest bit just alternates.
      x = x * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
  }();
  return bytes;
}

// Splits Content() at byte 440: bytes 0 to 439 go in as the first part and the next 655,360
// (0xA0000) as the second. The last 28 of the 655,828 content bytes are not passed on.
const std::vector<std::uint8_t>& File() {
  static const std::vector<std::uint8_t> file = quillmoor::writers::WriteSaveContainer(
      std::vector<std::uint8_t>(Content().begin(), Content().begin() + 440),
      std::vector<std::uint8_t>(Content().begin() + 440, Content().begin() + 440 + 0xA0000));
  return file;
}

void BM_SaveCrc(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = Content();
  for (auto _ : state) benchmark::DoNotOptimize(SarnmcUtils::Crc32(bytes.data(), bytes.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SaveCrc)->Unit(benchmark::kMicrosecond);

#ifdef QUILLMOOR_HAVE_ZLIB
void BM_ZlibCrc(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = Content();
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ZlibCrc)->Unit(benchmark::kMicrosecond);
#endif

// The process id keeps concurrent runs apart, and anything left under the same name is deleted
// first, so the caller starts with an empty folder.
fs::path Folder(const char* name) {
  const fs::path p = fs::temp_directory_path() / (std::string("bench_save_") + name + "_" + std::to_string(::getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

void BM_SafeRoundTrip(benchmark::State& state) {
  const fs::path root = Folder("nand");
  console::host::SetFlashRoot(root.string());
  const std::vector<std::uint8_t>& file = File();
  std::vector<std::uint8_t> back(file.size());
  static char copy[4096];
  for (auto _ : state) {
    // The root starts empty, so the create belongs to the first pass; later passes reopen the file
    // that the earlier one left.
    if (NANDGetStatus("quillmoor", nullptr) == NAND_RESULT_NOEXISTS) NANDCreate("quillmoor", 0x30, 0);
    NANDFileInfo f;
    NANDSafeOpen("quillmoor", &f, NAND_ACCESS_RW, copy, sizeof copy);
    // Each pass hands over a full block from the vector, so this loop and the read loop below stay
    // in bounds only while the file size is a multiple of NAND_FS_BLOCK_SIZE.
    for (std::size_t at = 0; at < file.size(); at += NAND_FS_BLOCK_SIZE) {
      NANDSeek(&f, static_cast<s32>(at), NAND_SEEK_SET);
      NANDWrite(&f, file.data() + at, NAND_FS_BLOCK_SIZE);
    }
    NANDSafeClose(&f);
    NANDSafeOpen("quillmoor", &f, NAND_ACCESS_READ, nullptr, 0);
    for (std::size_t at = 0; at < back.size(); at += NAND_FS_BLOCK_SIZE) NANDRead(&f, back.data() + at, NAND_FS_BLOCK_SIZE);
    NANDClose(&f);
    if (SarnmcIface::CheckContainer(back.data(), back.size(), nullptr) != SarnmcIface::ContainerStatus::kOk)
      state.SkipWithError("the file read back does not check");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  console::host::SetFlashRoot("");
  fs::remove_all(root);
}
// Wall time is reported because waiting for storage to flush uses hardly any CPU time.
BENCHMARK(BM_SafeRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainWriteFsyncRename(benchmark::State& state) {
  const fs::path root = Folder("plain");
  const std::string tmp = (root / "quillmoor.tmp").string();
  const std::string path = (root / "quillmoor").string();
  const std::vector<std::uint8_t>& file = File();
  for (auto _ : state) {
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) state.SkipWithError("short write");
    ::fsync(fd);
    ::close(fd);
    // The rename comes after the fsync, so the final name never points to data that has not been
    // flushed. It also uses up the temporary name, so the next pass creates a new file.
    std::rename(tmp.c_str(), path.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  fs::remove_all(root);
}
BENCHMARK(BM_PlainWriteFsyncRename)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
