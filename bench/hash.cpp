// The name hash over a corpus of class, message and asset names, beside
// FNV-1a and std::hash<std::string_view>; the id hash over 16-byte ids; and
// the bucket spread of each hash at the table sizes the framework uses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/guid.h"
#include "foundation/hash.h"

namespace {

// Names as the game spells them: entity classes, messages, state tables and
// asset paths of the world streams.
const std::vector<std::string>& Corpus() {
  // The list is built on the first call and shared by reference afterwards. Callers fetch it
  // before their timed loop, so the string building is never measured. It holds 2389 names: 189
  // from classes and suffixes, 24 messages, 2112 asset paths and 64 bone names.
  static const std::vector<std::string> corpus = [] {
    const char* classes[] = {"Character", "PlayerCharacter", "Pedestrian", "Gangster", "Vehicle", "Taxi",
                             "PoliceCruiser", "SafeHouse", "Racket", "Business", "Weapon", "Tommygun",
                             "Pistol", "Shotgun", "Door", "Pickup", "Trigger", "Locator", "Camera",
                             "CinematicActor", "DialogueSpeaker", "TerritoryZone", "VendettaManager",
                             "MobWarController", "NavMeshRegion", "StreamVolume", "AudioEmitter"};
    const char* suffixes[] = {"", "SM", "Controller", "Spawner", "Info", "Config", "Proxy"};
    const char* messages[] = {"MSG_ACTIVATE", "MSG_DEACTIVATE", "MSG_DAMAGE", "MSG_DEATH", "MSG_ENTER_VEHICLE",
                              "MSG_EXIT_VEHICLE", "MSG_INTIMIDATE", "MSG_BRIBE", "MSG_RECRUIT",
                              "MSG_TAKEOVER", "MSG_STREAM_LOADED", "MSG_STREAM_UNLOADED", "MSG_TRIGGER_ENTER",
                              "MSG_TRIGGER_EXIT", "MSG_RELOAD", "MSG_GRAPPLE", "MSG_STRANGLE", "MSG_EXECUTE",
                              "OnSpawn", "OnPostSpawn", "OnTick", "OnRender", "OnHudShow", "OnHudHide"};
    const char* districts[] = {"LittleItaly", "Hoboken", "Brooklyn", "Chinatown", "HellsKitchen",
                               "Harlem", "Midtown", "Docks", "Queens", "Bronx", "Jersey"};
    const char* assets[] = {"building", "street", "lamp", "sign", "crate", "barrel", "window", "awning"};
    const char* extensions[] = {".dff", ".txd", ".str", ".anm", ".lh2", ".col"};

    std::vector<std::string> out;
    for (const char* c : classes) {
      // The empty suffix keeps the bare class name in the list, so each class yields seven names,
      // such as Taxi, TaxiSM and TaxiController.
      for (const char* s : suffixes) out.push_back(std::string(c) + s);
    }
    for (const char* m : messages) out.push_back(m);
    for (const char* d : districts) {
      for (const char* a : assets) {
        for (int i = 0; i < 4; ++i) {
          for (const char* e : extensions) {
            // The first path is data\streams\LittleItaly\building_00.dff. Neighbouring entries
            // differ only in the extension, so a hash has to separate long strings by their last
            // few characters.
            out.push_back(std::string("data\\streams\\") + d + "\\" + a + "_0" + std::to_string(i) + e);
          }
        }
      }
    }
    // The 27 is the length of the classes array and must follow it: a larger value than the length
    // would index past the end. Names wrap around, so i = 27 gives bone_27_Character.
    for (int i = 0; i < 64; ++i) out.push_back("bone_" + std::to_string(i) + "_" + classes[i % 27]);
    return out;
  }();
  return corpus;
}

// The text must be non-null and NUL-terminated. An empty string skips the loop and returns the
// starting value 2166136261.
std::uint32_t Fnv1a(const char* text) {
  std::uint32_t h = 2166136261u;
  // The cast to unsigned char keeps bytes of 0x80 and above from being sign-extended into the
  // upper 24 bits before the XOR. The product wraps modulo 2^32, which the hash relies on.
  for (; *text != '\0'; ++text) h = (h ^ static_cast<unsigned char>(*text)) * 16777619u;
  return h;
}

// FNV-1a with the same case folding as the name hash, for a like-for-like id.
std::uint32_t Fnv1aFolded(const char* text) {
  std::uint32_t h = 2166136261u;
  // The inner cast hands TOLOWER a value from 0 to 255, never a negative char. The pointer is
  // advanced in the loop header, so the argument has no side effect.
  for (; *text != '\0'; ++text) h = (h ^ static_cast<std::uint32_t>(TOLOWER(static_cast<unsigned char>(*text)))) * 16777619u;
  return h;
}

// Terminators are not counted. This walks the whole corpus, so HashCorpus calls it once, after
// timing has ended.
std::size_t CorpusBytes() {
  std::size_t n = 0;
  for (const std::string& s : Corpus()) n += s.size();
  return n;
}

// The hash is a template parameter, so each lambda gets its own instantiation and can be inlined
// without an indirect call.
template <typename Hash>
void HashCorpus(benchmark::State& state, Hash hash) {
  const std::vector<std::string>& corpus = Corpus();
  for (auto _ : state) {
    std::uint32_t acc = 0;
    // Summing makes every result count towards acc, which is then handed to DoNotOptimize;
    // otherwise the compiler could drop the hashing. Overflow of the unsigned sum is harmless, as
    // the value is never read.
    for (const std::string& s : corpus) acc += hash(s);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
  // The byte rate is based on full name lengths, even for a hash that stops before the end of a
  // name.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * CorpusBytes()));
}

void BM_Name_HashString_SDBM(benchmark::State& state) {
  HashCorpus(state, [](const std::string& s) { return TULM::Common::HashString_SDBM(s.c_str()); });
}
void BM_Name_HashString_SDBM_Flags(benchmark::State& state) {
  HashCorpus(state, [](const std::string& s) {
    return TULM::Common::HashString_SDBM(s.c_str(), TULM::Common::kHashFileNameOnly | TULM::Common::kHashStopAtDot);
  });
}
void BM_Name_Fnv1a(benchmark::State& state) {
  HashCorpus(state, [](const std::string& s) { return Fnv1a(s.c_str()); });
}
void BM_Name_Fnv1aFolded(benchmark::State& state) {
  HashCorpus(state, [](const std::string& s) { return Fnv1aFolded(s.c_str()); });
}
void BM_Name_StdHash(benchmark::State& state) {
  HashCorpus(state, [](const std::string& s) {
    // The view takes its length from the string, so this hash needs no scan for a terminator,
    // unlike those given c_str(). Where size_t has 64 bits, the cast keeps the low 32.
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(std::string_view(s)));
  });
}
BENCHMARK(BM_Name_HashString_SDBM);
BENCHMARK(BM_Name_HashString_SDBM_Flags);
BENCHMARK(BM_Name_Fnv1a);
BENCHMARK(BM_Name_Fnv1aFolded);
BENCHMARK(BM_Name_StdHash);

// The seed is fixed, so each call returns the same 2003 ids and the three id benchmarks work on
// equal input.
std::vector<TULM::Common::guid128_t> Guids() {
  std::vector<TULM::Common::guid128_t> ids;
  std::uint32_t x = 0x12345678;
  auto next = [&x] {
    // A 32-bit xorshift step; the state must not be zero, since zero would map to itself forever.
    // From 0x12345678 the three lines give 0x98FB5678, 0x98FB1A05 and then 0x87985AA5.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int i = 0; i < 2003; ++i) ids.emplace_back(next(), next(), next(), next());
  return ids;
}

void BM_Guid_HashGuid(benchmark::State& state) {
  const auto ids = Guids();
  for (auto _ : state) {
    std::uint32_t acc = 0;
    for (const auto& id : ids) acc += TULM::Common::HashGuid(id);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ids.size()));
}
// The native-byte hash HashGuid replaces (other bucket orders on this host).
void BM_Guid_HashMemNative(benchmark::State& state) {
  const auto ids = Guids();
  for (auto _ : state) {
    std::uint32_t acc = 0;
    for (const auto& id : ids) acc += TULM::Common::HashMem_SDBM(id.m_data, sizeof id.m_data);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ids.size()));
}
void BM_Guid_StdHash(benchmark::State& state) {
  const auto ids = Guids();
  for (auto _ : state) {
    std::uint32_t acc = 0;
    for (const auto& id : ids) {
      acc += static_cast<std::uint32_t>(
          std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(id.m_data), 16)));
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ids.size()));
}
BENCHMARK(BM_Guid_HashGuid);
BENCHMARK(BM_Guid_HashMemNative);
BENCHMARK(BM_Guid_StdHash);

// Bucket spread of the corpus at the framework's table sizes: the longest
// chain and the chains' mean square length relative to an ideal spread
// (1.0 is as even as random; higher is worse).
template <typename Hash>
void Spread(benchmark::State& state, Hash hash) {
  // The bucket count comes from the Arg values at registration and must be above zero, as it is
  // the divisor of the modulo below.
  const std::uint32_t buckets = static_cast<std::uint32_t>(state.range(0));
  const std::vector<std::string>& corpus = Corpus();
  std::vector<std::uint32_t> counts(buckets);
  for (auto _ : state) {
    // Clearing in each iteration leaves exactly one pass in the counts after the loop, so they add
    // up to the corpus size. The clearing is part of the measured time and grows with the table.
    std::fill(counts.begin(), counts.end(), 0);
    for (const std::string& s : corpus) ++counts[hash(s) % buckets];
    benchmark::DoNotOptimize(counts.data());
  }
  double sumSquares = 0;
  // Squaring penalises long chains: three names in one bucket add 9, while three names in separate
  // buckets add 3.
  for (std::uint32_t c : counts) sumSquares += double(c) * c;
  const double n = double(corpus.size());
  const double m = double(buckets);
  // Expected sum of squares for uniform random placement: n + n(n-1)/m.
  state.counters["max_chain"] = *std::max_element(counts.begin(), counts.end());
  // With 2389 names in 511 buckets the divisor is about 13553. The most even placement possible,
  // 345 chains of 5 and 166 of 4, sums to 11281 and gives about 0.83, so values below 1.0 can
  // occur.
  state.counters["spread"] = sumSquares / (n + n * (n - 1) / m);
}
void BM_Spread_SDBM(benchmark::State& state) {
  Spread(state, [](const std::string& s) { return TULM::Common::HashString_SDBM(s.c_str()); });
}
void BM_Spread_Fnv1a(benchmark::State& state) {
  Spread(state, [](const std::string& s) { return Fnv1a(s.c_str()); });
}
void BM_Spread_StdHash(benchmark::State& state) {
  Spread(state, [](const std::string& s) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(std::string_view(s)));
  });
}
// The three sizes cover different loads for the 2389 names: about 4.7, 1.2 and 0.6 names per
// bucket.
BENCHMARK(BM_Spread_SDBM)->Arg(511)->Arg(2003)->Arg(4007);
BENCHMARK(BM_Spread_Fnv1a)->Arg(511)->Arg(2003)->Arg(4007);
BENCHMARK(BM_Spread_StdHash)->Arg(511)->Arg(2003)->Arg(4007);

}  // namespace

// This expands to main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
