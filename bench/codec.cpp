// Vornic beside zlib, lz4 and zstd on the same data in the same run: encode MB/s
// and ratio at the encoder's levels, decode MB/s whole, in 16 KiB steps (the
// stream manager's per-frame form) and in place. MB/s counts uncompressed
// bytes; "ratio" is compressed / uncompressed; "budget_x" is the decode rate
// over the 40 MB/s the stream manager budgets with.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "platform/compression/vornic_compressor.h"
#include "platform/compression/vornic_deflate.h"

#if defined(QUILLMOOR_HAVE_ZLIB) && __has_include(<zlib.h>)
#include <zlib.h>
// Needs both the build's switch and the header on the include path. If either is absent, the zlib
// rows drop out of the run and the others still build.
#define VORNIC_BENCH_ZLIB 1
#endif
#if defined(QUILLMOOR_HAVE_ZSTD) && __has_include(<zstd.h>)
#include <zstd.h>
#define VORNIC_BENCH_ZSTD 1
#endif
#if defined(QUILLMOOR_HAVE_LZ4) && __has_include(<lz4.h>) && __has_include(<lz4hc.h>)
#include <lz4.h>
#include <lz4hc.h>
#define VORNIC_BENCH_LZ4 1
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
using TULM::Compression::VornicCompressor;

// A xorshift generator with fixed shifts 13, 7 and 17. It keeps no state outside s, so a maker
// that seeds it with a constant repeats its sequence on every run, and rates and ratios stay
// comparable.
struct Rng {
  std::uint64_t s;
  // Xorshift never leaves a state of zero, so s must not start there. The added 7 keeps seed 0
  // usable, and the seeds 1 to 4 used below also give nonzero states.
  explicit Rng(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 7) {}
  std::uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<std::uint32_t>(s >> 16);
  }
  // 24 random bits over 2^24 give a value from 0 up to but not including 1. MakeText relies on the
  // open upper end.
  double Unit() { return (Next() & 0xFFFFFF) / double(0x1000000); }
};

// 4 MiB, or 4194304 bytes. The makers rely on it being a multiple of 4 for whole pixels, and the
// LZ4 calls on it fitting an int.
constexpr std::size_t kSize = 4u << 20;

// Words of 1 to 4 syllables drawn with a Zipf-like law, in sentences and lines.
Bytes MakeText(std::size_t n) {
  // The list has 24 entries and "ne" stands in it twice, so that syllable is drawn twice as often
  // as each of the others.
  static const char* const kSyl[] = {"ka",   "to",   "ri", "mo",  "ne",  "la", "st",  "re",
                                     "am",   "in",   "or", "the", "qu",  "il", "ver", "sec",
                                     "tion", "door", "zo", "ne",  "ply", "er", "mis", "ad"};
  Rng rng(1);
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    const int syl = 1 + static_cast<int>(rng.Next() % 4);
    for (int k = 0; k < syl; ++k) w += kSyl[rng.Next() % (sizeof(kSyl) / sizeof(kSyl[0]))];
    words.push_back(w);
  }
  Bytes out;
  out.reserve(n + 64);
  std::size_t line = 0;
  while (out.size() < n) {
    // The power spreads ranks evenly on a log scale, so low ranks dominate: Unit() = 0 gives rank
    // 0, 0.5 gives 3000^0.5 = 54.77 and so rank 53, and values near 1 give rank 2998. About half
    // of the draws thus fall on the first 54 words. The power is at least 1, so taking 1 off
    // cannot wrap below zero.
    const std::size_t rank = static_cast<std::size_t>(std::pow(3000.0, rng.Unit())) - 1;
    const std::string& w = words[rank % words.size()];
    out.insert(out.end(), w.begin(), w.end());
    // Counts the word and its one separator. The newline below comes on top of that separator once
    // a line passes 70 characters, so words are never split.
    line += w.size() + 1;
    const std::uint32_t r = rng.Next() % 16;
    out.push_back(r == 0 ? '.' : r == 1 ? ',' : ' ');
    if (line > 70) {
      out.push_back('\n');
      line = 0;
    }
  }
  // The last word may run past n. It adds at most 16 letters, a separator and a newline, which the
  // 64 spare bytes reserved above hold without a reallocation.
  out.resize(n);
  return out;
}

// 32-byte big-endian records: id, type hash, three slowly moving floats,
// flags, zero padding.
Bytes MakeTable(std::size_t n) {
  Rng rng(2);
  Bytes out;
  out.reserve(n + 32);
  float x = 0, y = 0, z = 0;
  // Writes the highest byte first whatever the host's byte order: 0x12345678 goes out as 12 34 56
  // 78.
  auto put = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  };
  for (std::uint32_t id = 0; out.size() < n; ++id) {
    // Each coordinate is a random walk with steps between -0.5 and 0.5, a tenth of that for y.
    // Neighbouring records therefore tend to share their high float bytes, which gives the encoder
    // near matches 32 bytes back.
    x += static_cast<float>(rng.Unit() - 0.5);
    y += static_cast<float>(rng.Unit() - 0.5) * 0.1f;
    z += static_cast<float>(rng.Unit() - 0.5);
    std::uint32_t fx, fy, fz;
    // Copies the float's bits into an integer so that put can order the bytes. A pointer cast
    // would break the aliasing rules.
    std::memcpy(&fx, &x, 4);
    std::memcpy(&fy, &y, 4);
    std::memcpy(&fz, &z, 4);
    put(id);
    // Draws one of 40 values. The largest is 0x9A8E0000 + 39 * 0x1F3 = 0x9A8E4C05, so the upper
    // two bytes are the same in every record.
    put(0x9A8E0000u + (rng.Next() % 40) * 0x1F3u);
    put(fx);
    put(fy);
    put(fz);
    put(rng.Next() % 8);
    put(0);
    put(0);
  }
  out.resize(n);
  return out;
}

// 256 x 256 RGBA tiles: gradients with a little noise.
Bytes MakeTexture(std::size_t n) {
  Rng rng(3);
  // The loop writes four bytes per step, so n must be a multiple of 4 or the last pixel would run
  // past the end.
  Bytes out(n);
  for (std::size_t i = 0; i < n; i += 4) {
    // At 4 MiB there are 1048576 pixels in 16 tiles. Pixel 65800 is x = 8, y = 1 in tile 1, so its
    // red is 8 + 17 plus noise of 0 to 3, that is 25 to 28. Sums above 255 wrap in the cast to a
    // byte.
    const std::size_t p = i / 4, x = p % 256, y = (p / 256) % 256, tile = p / 65536;
    out[i] = static_cast<std::uint8_t>(x + tile * 17 + rng.Next() % 4);
    out[i + 1] = static_cast<std::uint8_t>(y + rng.Next() % 4);
    out[i + 2] = static_cast<std::uint8_t>((x + y) / 2 + rng.Next() % 8);
    out[i + 3] = 0xFF;
  }
  return out;
}

// Long identical runs: the worst case for the hash chains of the encoder.
Bytes MakeRuns(std::size_t n) {
  Rng rng(4);
  Bytes out;
  out.reserve(n);
  // Each run is 2000 to 61999 copies of one random byte. The last one usually overshoots n and is
  // cut by the resize below.
  while (out.size() < n)
    out.insert(out.end(), 2000 + rng.Next() % 60000, static_cast<std::uint8_t>(rng.Next()));
  out.resize(n);
  return out;
}

// One input with its packed form, shared by all rows that measure it. The rows hold a pointer to
// it, so it must stay unchanged and in place once they are registered.
struct DataSet {
  const char* name;
  Bytes raw;
  Bytes packed;  // Vornic level 9
  // Extra room the in-place decode adds to its buffer. It stays 0 when CompressData fails in
  // RegisterAll.
  std::uint32_t overhead = 0;
};

std::vector<DataSet>& Sets() {
  // A function-local static lives until the program ends, so the pointers handed to the benchmarks
  // stay valid through the whole run.
  static std::vector<DataSet> sets;
  return sets;
}

// Packs in one Exec call into a buffer sized for the worst case, then cuts it to the bytes
// written. The level and both buffers must be set before Exec, and mOutputBytes is read after it.
// Allocator, codec and buffer are made anew per call, so the encode rows time that set-up too.
Bytes VornicEncode(const Bytes& in, int level) {
  TULM::Common::DefaultICoreAllocator core(TULM::Common::DefaultIAllocator::GetSingletonPtr());
  KZ::Core::Codec::VornicDeflate codec(&core);
  codec.Init(level);
  Bytes out(in.size() + VornicCompressor::MaxCompressionOverhead(in.size()));
  codec.SetInputBuffer(in.data(), in.size());
  codec.SetOutputBuffer(out.data(), out.size());
  codec.Exec(0);
  out.resize(static_cast<std::size_t>(codec.mOutputBytes));
  return out;
}

// Must run after the timing loop, when the iteration count is final. A set of 4194304 bytes packed
// to 1048576 reports a ratio of 0.25.
void Finish(benchmark::State& state, std::size_t raw, std::size_t packed, bool decode) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(raw));
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(raw);
  if (decode) {
    // The value is the seconds one pass may take at 40 MB/s, and the flag multiplies it by the
    // iterations and divides by the time. For 4 MiB it is 0.105 s, so a pass of 10 ms reports
    // about 10.5.
    state.counters["budget_x"] =
        benchmark::Counter(static_cast<double>(raw) / 40e6, benchmark::Counter::kIsIterationInvariantRate);
  }
}

void VornicEncodeBench(benchmark::State& state, const DataSet* set, int level) {
  std::size_t size = 0;
  for (auto _ : state) {
    const Bytes out = VornicEncode(set->raw, level);
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, set->raw.size(), size, false);
}

void VornicDecodeWhole(benchmark::State& state, const DataSet* set) {
  VornicCompressor c;
  Bytes out(set->raw.size());
  for (auto _ : state) {
    std::size_t size = 0;
    // DecompressData reports success as 1, so the test is against 1 and not against zero.
    if (c.DecompressData(set->packed.data(), set->packed.size(), out.data(), out.size(), &size) != 1) {
      state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, set->raw.size(), set->packed.size(), true);
}

void VornicDecodeSteps(benchmark::State& state, const DataSet* set) {
  VornicCompressor c;
  Bytes out(set->raw.size());
  for (auto _ : state) {
    const void* src = set->packed.data();
    void* dst = out.data();
    std::size_t size = 0;
    TULM::Compression::DecompressBounds bounds;
    // Start and Next share one result code: 0 means more steps are due, 1 means done, and anything
    // else ends the loop as a failure. The bounds given to Start go on to every Next, so a decode
    // must keep the same object throughout.
    int r = c.DecompressDataStart(src, set->packed.size(), dst, out.size(), &size, &bounds);
    while (r == 0) r = c.DecompressDataNext(src, dst, nullptr, 16384, bounds);
    if (r != 1) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, set->raw.size(), set->packed.size(), true);
}

// The stream manager's form: the section at the end of its memory, decoded
// towards the start in 16 KiB steps.
void VornicDecodeInPlace(benchmark::State& state, const DataSet* set) {
  VornicCompressor c;
  // Taking the larger size keeps the packed bytes inside the buffer even when packing made the
  // data grow. With raw 1000, packed 400 and overhead 16 the buffer is 1016 bytes, the input
  // starts at 616 and the output ends at 1000, 16 bytes short of the input's end.
  const std::size_t base = set->raw.size() > set->packed.size() ? set->raw.size() : set->packed.size();
  Bytes buffer(base + set->overhead);
  for (auto _ : state) {
    // Decoding writes over the packed bytes, so they are copied back before every pass, with the
    // clock stopped to keep the copy out of the rate.
    state.PauseTiming();
    std::uint8_t* at = buffer.data() + buffer.size() - set->packed.size();
    std::memcpy(at, set->packed.data(), set->packed.size());
    state.ResumeTiming();
    const void* src = at;
    void* dst = buffer.data();
    std::size_t size = 0;
    TULM::Compression::DecompressBounds bounds;
    int r = c.DecompressDataStart(src, set->packed.size(), dst, buffer.size(), &size, &bounds);
    while (r == 0) r = c.DecompressDataNext(src, dst, nullptr, 16384, bounds);
    if (r != 1) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  Finish(state, set->raw.size(), set->packed.size(), true);
}

#ifdef VORNIC_BENCH_ZLIB
void ZlibEncode(benchmark::State& state, const DataSet* set, int level) {
  Bytes out(compressBound(set->raw.size()));
  uLongf size = 0;
  for (auto _ : state) {
    // compress2 reads size as the room available and overwrites it with the packed length, so it
    // is set back to the full capacity each time.
    size = out.size();
    compress2(out.data(), &size, set->raw.data(), set->raw.size(), level);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, set->raw.size(), size, false);
}

void ZlibDecode(benchmark::State& state, const DataSet* set) {
  Bytes packed(compressBound(set->raw.size()));
  uLongf packedSize = packed.size();
  // Packed once at level 6 before the loop, so only the decode is timed and the ratio shown is
  // that of level 6.
  compress2(packed.data(), &packedSize, set->raw.data(), set->raw.size(), 6);
  Bytes out(set->raw.size());
  for (auto _ : state) {
    uLongf size = out.size();
    if (uncompress(out.data(), &size, packed.data(), packedSize) != Z_OK)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, set->raw.size(), packedSize, true);
}
#endif

#ifdef VORNIC_BENCH_LZ4
void Lz4Encode(benchmark::State& state, const DataSet* set, bool hc) {
  // LZ4_compressBound is the worst-case packed size, so the compressor cannot run out of room. The
  // library takes its sizes as int, hence the casts.
  Bytes out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(set->raw.size()))));
  int size = 0;
  for (auto _ : state) {
    const char* in = reinterpret_cast<const char*>(set->raw.data());
    char* o = reinterpret_cast<char*>(out.data());
    size = hc ? LZ4_compress_HC(in, o, static_cast<int>(set->raw.size()), static_cast<int>(out.size()),
                                LZ4HC_CLEVEL_DEFAULT)
              : LZ4_compress_default(in, o, static_cast<int>(set->raw.size()), static_cast<int>(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, set->raw.size(), static_cast<std::size_t>(size), false);
}

void Lz4Decode(benchmark::State& state, const DataSet* set, bool hc) {
  Bytes packed(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(set->raw.size()))));
  const char* in = reinterpret_cast<const char*>(set->raw.data());
  char* p = reinterpret_cast<char*>(packed.data());
  const int packedSize =
      hc ? LZ4_compress_HC(in, p, static_cast<int>(set->raw.size()), static_cast<int>(packed.size()),
                           LZ4HC_CLEVEL_DEFAULT)
         : LZ4_compress_default(in, p, static_cast<int>(set->raw.size()), static_cast<int>(packed.size()));
  Bytes out(set->raw.size());
  for (auto _ : state) {
    const int n =
        LZ4_decompress_safe(p, reinterpret_cast<char*>(out.data()), packedSize, static_cast<int>(out.size()));
    // The call returns the decoded byte count, or a negative number on bad input, so one
    // comparison catches both errors and short output. Fast and HC streams share this decoder.
    if (n != static_cast<int>(out.size())) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, set->raw.size(), static_cast<std::size_t>(packedSize), true);
}
#endif

#ifdef VORNIC_BENCH_ZSTD
void ZstdEncode(benchmark::State& state, const DataSet* set, int level) {
  Bytes out(ZSTD_compressBound(set->raw.size()));
  std::size_t size = 0;
  for (auto _ : state) {
    size = ZSTD_compress(out.data(), out.size(), set->raw.data(), set->raw.size(), level);
    // ZSTD_compress returns either a size or an error code in the same size_t, and only
    // ZSTD_isError tells them apart.
    if (ZSTD_isError(size)) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, set->raw.size(), size, false);
}

void ZstdDecode(benchmark::State& state, const DataSet* set, int level) {
  Bytes packed(ZSTD_compressBound(set->raw.size()));
  const std::size_t packedSize = ZSTD_compress(packed.data(), packed.size(), set->raw.data(), set->raw.size(), level);
  Bytes out(set->raw.size());
  for (auto _ : state) {
    // Error codes are very large size_t values, so they also differ from the expected size and
    // need no test of their own.
    if (ZSTD_decompress(out.data(), out.size(), packed.data(), packedSize) != out.size())
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, set->raw.size(), packedSize, true);
}
#endif

// Works in a fixed order: all sets are added, then packed, then registered. A push_back after
// registration could move the vector's elements and leave the rows with dangling pointers.
void RegisterAll() {
  auto& sets = Sets();
  sets.push_back({"text", MakeText(kSize), {}, 0});
  sets.push_back({"table", MakeTable(kSize), {}, 0});
  sets.push_back({"texture", MakeTexture(kSize), {}, 0});
  sets.push_back({"runs", MakeRuns(kSize), {}, 0});
  for (DataSet& s : sets) {
    s.packed = VornicEncode(s.raw, 9);
    VornicCompressor c;
    TULM::Compression::CompressionRecord record;
    auto* heap = TULM::Common::DefaultIAllocator::GetSingletonPtr();
    // This second compression serves only to learn decompressOverhead. Its output is freed at
    // once, and the rows decode the level 9 bytes stored above.
    if (c.CompressData(s.raw.data(), s.raw.size(), &record, heap)) {
      s.overhead = record.decompressOverhead;
      heap->Free(record.pData, record.compressedLen);
      heap->Release();
    }
  }
  for (const DataSet& s : sets) {
    const std::string n = s.name;
    const DataSet* p = &s;
    benchmark::RegisterBenchmark(("encode/vornic-1/" + n).c_str(), VornicEncodeBench, p, 1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("encode/vornic-9/" + n).c_str(), VornicEncodeBench, p, 9)
        ->Unit(benchmark::kMillisecond);
#ifdef VORNIC_BENCH_ZLIB
    for (int level : {1, 6, 9}) {
      benchmark::RegisterBenchmark(("encode/zlib-" + std::to_string(level) + "/" + n).c_str(), ZlibEncode, p,
                                   level)
          ->Unit(benchmark::kMillisecond);
    }
#endif
#ifdef VORNIC_BENCH_LZ4
    benchmark::RegisterBenchmark(("encode/lz4/" + n).c_str(), Lz4Encode, p, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("encode/lz4hc/" + n).c_str(), Lz4Encode, p, true)
        ->Unit(benchmark::kMillisecond);
#endif
#ifdef VORNIC_BENCH_ZSTD
    for (int level : {1, 3, 19}) {
      benchmark::RegisterBenchmark(("encode/zstd-" + std::to_string(level) + "/" + n).c_str(), ZstdEncode, p,
                                   level)
          ->Unit(benchmark::kMillisecond);
    }
#endif
  }
  // A second pass over the sets, so that all encode rows come before the decode rows in the
  // report.
  for (const DataSet& s : sets) {
    const std::string n = s.name;
    const DataSet* p = &s;
    benchmark::RegisterBenchmark(("decode/vornic-whole/" + n).c_str(), VornicDecodeWhole, p)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("decode/vornic-16k-steps/" + n).c_str(), VornicDecodeSteps, p)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("decode/vornic-in-place/" + n).c_str(), VornicDecodeInPlace, p)
        ->Unit(benchmark::kMillisecond);
#ifdef VORNIC_BENCH_ZLIB
    benchmark::RegisterBenchmark(("decode/zlib-6/" + n).c_str(), ZlibDecode, p)
        ->Unit(benchmark::kMillisecond);
#endif
#ifdef VORNIC_BENCH_LZ4
    benchmark::RegisterBenchmark(("decode/lz4/" + n).c_str(), Lz4Decode, p, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("decode/lz4hc/" + n).c_str(), Lz4Decode, p, true)
        ->Unit(benchmark::kMillisecond);
#endif
#ifdef VORNIC_BENCH_ZSTD
    for (int level : {1, 3, 19}) {
      benchmark::RegisterBenchmark(("decode/zstd-" + std::to_string(level) + "/" + n).c_str(), ZstdDecode, p,
                                   level)
          ->Unit(benchmark::kMillisecond);
    }
#endif
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Rows must exist before RunSpecifiedBenchmarks picks among them, so even a filtered run first
  // builds and packs all four sets.
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv. Anything left over is reported and ends the
  // program with 1 before a benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
