// String append and format against std::string. String grows exactly (every
// append past the capacity reallocates), so the append loops show what that
// costs next to std::string's geometric growth. Each String benchmark runs
// both in start-up's configuration (no pooling: exact buffers from the heap)
// and with the lazy default's buckets (16..128 bytes in 1 KiB pools).
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "foundation/string.h"
#include "foundation/string_allocator.h"

namespace {

const char* const kWords[] = {"data", "streams", "LittleItaly", "block", "03", "taxi", "dff", "gangster",
                              "vendetta", "racket"};
constexpr int kWordCount = 10;

// Arg 1 of the String benchmarks: 0 = no pooling, 1 = pooled buckets.
void Configure(benchmark::State& state) {
  const bool pooled = state.range(1) != 0;
  if (!StringAllocator::Initialize(TULM::Common::DefaultIAllocator::GetSingletonPtr(), pooled ? 128 : 0, 1024)) {
    state.SkipWithError("string buffers still live; cannot reconfigure");
  }
  state.SetLabel(pooled ? "pooled" : "unpooled");
}

// Builds one text of `pieces` short words (about 8 bytes each).
void BM_Append_String(benchmark::State& state) {
  Configure(state);
  const int pieces = static_cast<int>(state.range(0));
  for (auto _ : state) {
    String s;
    for (int i = 0; i < pieces; ++i) s.append(kWords[i % kWordCount]);
    benchmark::DoNotOptimize(s.c_str());
  }
  state.SetItemsProcessed(state.iterations() * pieces);
}
void BM_Append_StdString(benchmark::State& state) {
  const int pieces = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < pieces; ++i) s.append(kWords[i % kWordCount]);
    benchmark::DoNotOptimize(s.c_str());
  }
  state.SetItemsProcessed(state.iterations() * pieces);
}
// With the final size reserved first: no growth cost on either side.
void BM_AppendReserved_String(benchmark::State& state) {
  Configure(state);
  const int pieces = static_cast<int>(state.range(0));
  for (auto _ : state) {
    String s;
    s.reserve(static_cast<std::size_t>(pieces) * 12);
    for (int i = 0; i < pieces; ++i) s.append(kWords[i % kWordCount]);
    benchmark::DoNotOptimize(s.c_str());
  }
  state.SetItemsProcessed(state.iterations() * pieces);
}
void BM_AppendReserved_StdString(benchmark::State& state) {
  const int pieces = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::string s;
    s.reserve(static_cast<std::size_t>(pieces) * 12);
    for (int i = 0; i < pieces; ++i) s.append(kWords[i % kWordCount]);
    benchmark::DoNotOptimize(s.c_str());
  }
  state.SetItemsProcessed(state.iterations() * pieces);
}
// The common case: a short name made from two parts.
void BM_Concat_String(benchmark::State& state) {
  Configure(state);
  const String dir("data\\streams\\LittleItaly\\");
  for (auto _ : state) {
    String s = dir + "block_03.str";
    benchmark::DoNotOptimize(s.c_str());
  }
}
void BM_Concat_StdString(benchmark::State& state) {
  const std::string dir("data\\streams\\LittleItaly\\");
  for (auto _ : state) {
    std::string s = dir + "block_03.str";
    benchmark::DoNotOptimize(s.c_str());
  }
}

BENCHMARK(BM_Append_String)->ArgsProduct({{16, 256, 4096}, {0, 1}});
BENCHMARK(BM_Append_StdString)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_AppendReserved_String)->ArgsProduct({{16, 256, 4096}, {0, 1}});
BENCHMARK(BM_AppendReserved_StdString)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_Concat_String)->ArgsProduct({{0}, {0, 1}});
BENCHMARK(BM_Concat_StdString);

// What a user would write for a printf-style std::string: measure, then fill.
std::string StdFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string StdFormat(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  va_end(again);
  return out;
}

// A HUD-style line: short format, a few arguments, into a reused string.
void BM_FormatShort_String(benchmark::State& state) {
  Configure(state);
  String s;
  int i = 0;
  for (auto _ : state) {
    s.format("%s %d/%d $%.2f", "Respect", ++i & 1023, 1000, 1234.5);
    benchmark::DoNotOptimize(s.c_str());
  }
}
void BM_FormatShort_StdString(benchmark::State& state) {
  std::string s;
  int i = 0;
  for (auto _ : state) {
    s = StdFormat("%s %d/%d $%.2f", "Respect", ++i & 1023, 1000, 1234.5);
    benchmark::DoNotOptimize(s.c_str());
  }
}
// Longer than the 1 KiB scratch buffer: String formats twice.
void BM_FormatLong_String(benchmark::State& state) {
  Configure(state);
  const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    String s;
    s.format("<%s|%d>", body.c_str(), 7);
    benchmark::DoNotOptimize(s.c_str());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
void BM_FormatLong_StdString(benchmark::State& state) {
  const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    std::string s = StdFormat("<%s|%d>", body.c_str(), 7);
    benchmark::DoNotOptimize(s.c_str());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// Building a log text line by line.
void BM_FormatAppend_String(benchmark::State& state) {
  Configure(state);
  for (auto _ : state) {
    String s;
    for (int i = 0; i < 64; ++i) s.format_append("line %d: %s\n", i, kWords[i % kWordCount]);
    benchmark::DoNotOptimize(s.c_str());
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
void BM_FormatAppend_StdString(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < 64; ++i) s += StdFormat("line %d: %s\n", i, kWords[i % kWordCount]);
    benchmark::DoNotOptimize(s.c_str());
  }
  state.SetItemsProcessed(state.iterations() * 64);
}

BENCHMARK(BM_FormatShort_String)->ArgsProduct({{0}, {0, 1}});
BENCHMARK(BM_FormatShort_StdString);
BENCHMARK(BM_FormatLong_String)->ArgsProduct({{4000, 60000}, {0, 1}});
BENCHMARK(BM_FormatLong_StdString)->Arg(4000)->Arg(60000);
BENCHMARK(BM_FormatAppend_String)->ArgsProduct({{0}, {0, 1}});
BENCHMARK(BM_FormatAppend_StdString);

}  // namespace

BENCHMARK_MAIN();
