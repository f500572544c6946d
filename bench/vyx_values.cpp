// The movie player's value layer against what a user would pick instead:
// create/release churn of integers, floats and short strings through the
// pools, the free lists and the deferred-release vector, beside glibc
// malloc/free and mimalloc of the same sizes; member-table stores and
// lookups of 16 to 1024 names beside std::unordered_map with a
// case-insensitive hash; and a collection over 10,000 and 100,000 live
// values, per value and as a share of the 33.37 ms frame.
//
// mimalloc replaces malloc for the whole process, so glibc's allocator is
// reached through the C library's own symbols.
#include <dlfcn.h>
#include <strings.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "uiplayer/vyx_array.h"
#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_gc.h"
#include "uiplayer/vyx_object.h"
#include "uiplayer/vyx_player.h"

#if defined(QUILLMOOR_HAVE_MIMALLOC)
#include <mimalloc.h>
#endif

namespace {

using namespace TULM::Vyx;

// Measures three parts of the player's value layer: creating and releasing values, storing and
// finding members by name, and collecting over a graph of live values. The first two run beside
// plain allocators or std::unordered_map doing matching work, and the collection is set against
// one console frame of 1001/30000 s. The native rows share one player, brought up by the first
// that needs it and never shut down, so each has to drop its references and flush the deferred
// releases before it returns.
constexpr double kFrameSeconds = 1001.0 / 30000.0;
constexpr int kChurn = 256;  // one deferred vector's worth

// Looks malloc and free up in the C library by handle, so a replacement malloc linked into the
// process is not the one found. If the library cannot be opened, both pointers stay null.
struct Glibc {
  void* (*malloc)(std::size_t) = nullptr;
  void (*free)(void*) = nullptr;
  Glibc() {
    // RTLD_NOLOAD yields a handle only if the library is already in the process; the next line
    // loads it otherwise.
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (libc == nullptr) libc = dlopen("libc.so.6", RTLD_NOW);
    if (libc == nullptr) return;
    malloc = reinterpret_cast<decltype(malloc)>(dlsym(libc, "malloc"));
    free = reinterpret_cast<decltype(free)>(dlsym(libc, "free"));
  }
};

const Glibc& GlibcFunctions() {
  static const Glibc functions;
  return functions;
}

// The player on the platform's allocator, up once for the whole run.
void PlayerUp() {
  // The benchmark library may enter a function several times while it settles the iteration count,
  // and several rows need the player, so the set-up has to happen only once.
  static bool up = false;
  if (up) return;
  up = true;
  // Lambdas without captures convert to the plain function pointers that the hooks take.
  gVyxFuncs.pfnMemAlloc = [](unsigned long n) { return GlibcFunctions().malloc(n); };
  gVyxFuncs.pfnMemFree = [](void* p) { GlibcFunctions().free(p); };
  gVyxFuncs.pfnMemFreeSize = [](void* p, unsigned long) { GlibcFunctions().free(p); };
  VyxAllocatorInitialize(16384, 16384, 16384, 16384);
  VyxInitialize(nullptr);
}

// ---------------------------------------------------------------------------
// Churn: kChurn new values, then the end-of-step release.

enum Kind { kInteger, kFloat, kString };

void BM_Churn_Values(benchmark::State& state) {
  PlayerUp();
  const auto kind = static_cast<Kind>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < kChurn; ++i) {
      // The casts give all three branches one type, which the conditional operator needs for
      // pointers to different classes.
      VyxValue* v = kind == kInteger ? static_cast<VyxValue*>(VyxInteger::Create(i))
                    : kind == kFloat ? static_cast<VyxValue*>(VyxFloat::Create(static_cast<float>(i)))
                                     : static_cast<VyxValue*>(VyxString::Create("label"));
      benchmark::DoNotOptimize(v);
    }
    // The batch is released in one go. The loop above doesn't ask IsVectorFull, so kChurn must not
    // grow past what the vector holds.
    gpValuesToRelease->ReleaseValues();
  }
  state.SetItemsProcessed(state.iterations() * kChurn);
}

// Gives the plain allocators the same block sizes as the real value classes, so the rows follow
// any change to those classes.
std::size_t ValueSize(Kind kind) {
  return kind == kInteger ? sizeof(VyxInteger) : kind == kFloat ? sizeof(VyxFloat) : sizeof(VyxString);
}

// Takes the allocator as a pair of callables, so function pointers and lambdas both fit. All
// kChurn blocks are live at once before the first is freed, as in the values' row.
template <class Alloc, class Free>
void Churn(benchmark::State& state, Alloc alloc, Free release) {
  const auto kind = static_cast<Kind>(state.range(0));
  const std::size_t size = ValueSize(kind);
  // A string also needs its text block (header, "label" and terminator, rounded).
  const std::size_t text = kind == kString ? 16 : 0;
  void* blocks[kChurn];
  void* texts[kChurn];
  for (auto _ : state) {
    for (int i = 0; i < kChurn; ++i) {
      blocks[i] = alloc(size);
      texts[i] = text != 0 ? alloc(text) : nullptr;
      benchmark::DoNotOptimize(blocks[i]);
    }
    // Frees in the reverse order of allocation, each text before its value.
    for (int i = kChurn - 1; i >= 0; --i) {
      if (texts[i] != nullptr) release(texts[i]);
      release(blocks[i]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kChurn);
}

void BM_Churn_Glibc(benchmark::State& state) {
  Churn(state, GlibcFunctions().malloc, GlibcFunctions().free);
}

#if defined(QUILLMOOR_HAVE_MIMALLOC)
void BM_Churn_Mimalloc(benchmark::State& state) {
  Churn(state, [](std::size_t n) { return mi_malloc(n); }, [](void* p) { mi_free(p); });
}
#endif

// ---------------------------------------------------------------------------
// Member tables.

std::vector<std::string> Names(int n) {
  std::vector<std::string> names;
  // The factor spreads the numbers: member_0, member_7919, member_15838. Names stay distinct, and
  // the largest, 1023 * 7919 = 8101137, fits an int.
  for (int i = 0; i < n; ++i) names.push_back("member_" + std::to_string(i * 7919));
  return names;
}

// Folds each character to lower case before mixing it in, so names that NoCaseEqual calls equal
// get equal hashes, as unordered_map requires. The product wraps, which is well defined for
// unsigned types.
struct NoCaseHash {
  std::size_t operator()(const std::string& s) const {
    std::size_t h = 1469598103934665603ull;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char c : s) h = (h ^ static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)))) * 1099511628211ull;
    return h;
  }
};
struct NoCaseEqual {
  bool operator()(const std::string& a, const std::string& b) const {
    // Comparing sizes first turns away most unequal pairs without reading the text.
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
  }
};
using StdTable = std::unordered_map<std::string, void*, NoCaseHash, NoCaseEqual>;

std::vector<KZStringC> Keys(const std::vector<std::string>& names) {
  std::vector<KZStringC> keys;
  for (const std::string& name : names) {
    keys.emplace_back(name.c_str());
    // Hashing the keys here keeps that work out of the timed loops.
    keys.back().CalculateHashValue();
  }
  return keys;
}

void BM_HashStore_Native(benchmark::State& state) {
  PlayerUp();
  const std::vector<KZStringC> keys = Keys(Names(static_cast<int>(state.range(0))));
  VyxObject* value = VyxExtObject::CreateNewVyxObject(1);
  // One value is stored under every key. This reference keeps it alive when ClearData empties the
  // table at the end of each iteration.
  value->AddRef();
  for (auto _ : state) {
    // A new table per iteration means that building, filling and clearing are all timed.
    VyxNativeHash hash(8);
    for (const KZStringC& key : keys) hash.Set(&key, value);
    benchmark::DoNotOptimize(hash.GetTotalSize());
    hash.ClearData();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  value->Release();
  gpValuesToRelease->ReleaseValues();
}

void BM_HashStore_StdUnorderedMap(benchmark::State& state) {
  const std::vector<std::string> names = Names(static_cast<int>(state.range(0)));
  int value = 0;
  for (auto _ : state) {
    StdTable table;
    // Stores copy the name into the map, and the map's destruction at the end of the iteration is
    // timed too.
    for (const std::string& name : names) table[name] = &value;
    benchmark::DoNotOptimize(table.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HashLookup_Native(benchmark::State& state) {
  PlayerUp();
  const std::vector<std::string> names = Names(static_cast<int>(state.range(0)));
  const std::vector<KZStringC> keys = Keys(names);
  // Lookups come with other strings of the same texts, in another case.
  std::vector<std::string> upper = names;
  for (std::string& name : upper) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const std::vector<KZStringC> probes = Keys(upper);
  VyxObject* value = VyxExtObject::CreateNewVyxObject(1);
  value->AddRef();
  VyxNativeHash hash(8);
  // The table is filled before the loop, so only the lookups are timed.
  for (const KZStringC& key : keys) hash.Set(&key, value);
  for (auto _ : state) {
    for (const KZStringC& probe : probes) benchmark::DoNotOptimize(hash.Lookup(&probe));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // The table lets go of the value first, then this function does, and the flush clears what was
  // deferred.
  hash.ClearData();
  value->Release();
  gpValuesToRelease->ReleaseValues();
}

void BM_HashLookup_StdUnorderedMap(benchmark::State& state) {
  const std::vector<std::string> names = Names(static_cast<int>(state.range(0)));
  std::vector<std::string> upper = names;
  for (std::string& name : upper) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  int value = 0;
  StdTable table;
  for (const std::string& name : names) table[name] = &value;
  for (auto _ : state) {
    // Every probe is a hit: MEMBER_7919 finds member_7919, since digits and the underscore have no
    // case.
    for (const std::string& probe : upper) benchmark::DoNotOptimize(table.find(probe));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---------------------------------------------------------------------------
// Collection over live values: a root array of arrays of objects, each
// object with two members.

void BM_CleanUnreachable(benchmark::State& state) {
  PlayerUp();
  const int target = static_cast<int>(state.range(0));
  VyxArray* root = VyxArray::Create();
  // Being a root keeps the whole graph reachable during the timed collections.
  root->setGCRoot(1);
  root->AddRef();
  const KZStringC a("a");
  const KZStringC b("b");
  // Counts the root, the group arrays and the objects, but not the integers inside the objects.
  // For 10000, the root and 99 full groups of 100 make 9901; the last group adds its array and 98
  // objects.
  int live = 1;
  for (int group = 0; live < target; ++group) {
    VyxArray* array = VyxArray::Create();
    root->set(group, array);
    ++live;
    for (int i = 0; i < 99 && live < target; ++i, ++live) {
      VyxObject* object = VyxExtObject::CreateNewVyxObject(4);
      object->GetHash().Set(&a, VyxInteger::Create(i));
      object->GetHash().Set(&b, array);  // a cycle back to its group
      array->set(i, object);
      // Flushes only after the new integer and object are stored, so their containers already hold
      // them when the deferred references go.
      if (gpValuesToRelease->IsVectorFull()) gpValuesToRelease->ReleaseValues();
    }
  }
  // Clears the leftovers of the build so that the first timed collection doesn't meet them.
  gpValuesToRelease->ReleaseValues();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    VyxGC::CleanUnreachable();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    // Summed separately because the counters below need the mean time of one collection.
    seconds += elapsed;
  }
  const double perCollection = seconds / static_cast<double>(state.iterations());
  // A collection of 1 ms over 10000 values gives 100 ns per value and a frame share of about 0.03.
  state.counters["ns_per_value"] = perCollection * 1e9 / live;
  state.counters["frame_share"] = perCollection / kFrameSeconds;
  state.SetItemsProcessed(state.iterations() * live);
  // The groups and their objects refer to each other, so dropping the root's reference can't free
  // them by counting alone. With the root mark gone, the last collection can take them.
  root->setGCRoot(0);
  root->Release();
  VyxGC::CleanUnreachable();
}

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  // Does no work and reports the fixed time, which is why its registration uses manual time.
  for (auto _ : state) state.SetIterationTime(kFrameSeconds);
}

}  // namespace

// The kind travels as the integer argument and is cast back from state.range(0).
BENCHMARK(BM_Churn_Values)->Arg(kInteger)->Arg(kFloat)->Arg(kString);
BENCHMARK(BM_Churn_Glibc)->Arg(kInteger)->Arg(kFloat)->Arg(kString);
#if defined(QUILLMOOR_HAVE_MIMALLOC)
BENCHMARK(BM_Churn_Mimalloc)->Arg(kInteger)->Arg(kFloat)->Arg(kString);
#endif
BENCHMARK(BM_HashStore_Native)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_HashStore_StdUnorderedMap)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_HashLookup_Native)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_HashLookup_StdUnorderedMap)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
// Manual time makes the library use the measured collection time alone, without the loop's
// bookkeeping.
BENCHMARK(BM_CleanUnreachable)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
