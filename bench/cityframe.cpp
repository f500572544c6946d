// The sample city as the program draws it: the program itself runs the city
// level with its lights, props, effects and world effects (the streams the
// level loads), on the virtual clock in lockstep, for 60 frames, through its
// own main loop and render path, on 1 and 8 raster threads; the disc is the
// sample data built by qmtool. The time of an iteration is the graphics
// chip's mean time per frame over the run, read from the line the program's
// --stats prints, so the benchmark and the program give the same figure; the
// line's 99th percentile and largest frame are kept as counters. Beside it,
// the console's 33.37 ms frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

// Runs a command, its output and errors read back.
bool Run(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
  return pclose(pipe) == 0;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// A folder of this process's for the sample disc and the program's flash
// memory, removed when the benchmarks end.
struct Scratch {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("quillmoor_cityframe_" + std::to_string(static_cast<long>(getpid())));
  std::string disc, error;
  Scratch() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string log;
    const std::string out = (dir / "disc").string();
    if (Run(Quoted(QUILLMOOR_QMTOOL) + " disc build " + Quoted(QUILLMOOR_SAMPLE_DATA) + " " + Quoted(out), &log))
      disc = out;
    else
      error = "qmtool could not build the sample disc: " + log.substr(0, 200);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

struct ChipStats {
  double meanMs = 0, p99Ms = 0, largestMs = 0;
  unsigned polls = 0, threads = 0;
};

// The program's chip line: "stats: graphics chip per frame on the host clock
// over N loop polls: mean M ms (..), 99th percentile P ms (..), largest L ms
// (..) ..., on T raster threads" (thread for one).
bool ReadChipStats(const std::string& log, ChipStats* out) {
  const std::size_t at = log.find("stats: graphics chip per frame");
  if (at == std::string::npos) return false;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  const std::size_t polls = line.find(" over "), mean = line.find(": mean "), p99 = line.find("99th percentile "),
                    largest = line.find("largest "), threads = line.find(" on ", line.find("render-and-present"));
  if (polls == std::string::npos || mean == std::string::npos || p99 == std::string::npos ||
      largest == std::string::npos || threads == std::string::npos)
    return false;
  out->polls = static_cast<unsigned>(std::strtoul(line.c_str() + polls + 6, nullptr, 10));
  out->meanMs = std::strtod(line.c_str() + mean + 7, nullptr);
  out->p99Ms = std::strtod(line.c_str() + p99 + 16, nullptr);
  out->largestMs = std::strtod(line.c_str() + largest + 8, nullptr);
  out->threads = static_cast<unsigned>(std::strtoul(line.c_str() + threads + 4, nullptr, 10));
  return out->meanMs > 0;
}

// Argument: raster threads.
void BM_CityFrame(benchmark::State& state) {
  const Scratch& scratch = TheScratch();
  if (scratch.disc.empty()) {
    state.SkipWithError(scratch.error.c_str());
    return;
  }
  const long threads = static_cast<long>(state.range(0));
  const std::string command =
      Quoted(QUILLMOOR_PROGRAM) + " --virtual-clock --lockstep --frames 60 --stats --gx-threads " +
      std::to_string(threads) + " --disc " + Quoted(scratch.disc) + " --flash " + Quoted((scratch.dir / "flash").string()) +
      " -mainloop GameMainLoop -stream city 'level*lights*props*effects*effects_world'";
  ChipStats stats;
  for (auto _ : state) {
    std::string log;
    Run(command, &log);  // the figures tell whether it ran
    if (!ReadChipStats(log, &stats) || stats.threads != static_cast<unsigned>(threads)) {
      state.SkipWithError(("the city run gave no chip figures: " + log.substr(log.size() > 400 ? log.size() - 400 : 0))
                              .c_str());
      return;
    }
    state.SetIterationTime(stats.meanMs / 1000.0);
  }
  state.SetLabel("raster threads " + std::to_string(threads));
  state.counters["p99_ms"] = stats.p99Ms;
  state.counters["largest_ms"] = stats.largestMs;
  state.counters["frames"] = stats.polls;
}
// Each iteration is a whole run of the program.
BENCHMARK(BM_CityFrame)->Arg(1)->Arg(8)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
