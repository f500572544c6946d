// The foundation's containers beside the standard container a user would pick
// instead, in the same run. Pairs share a name and differ in the last part:
// .../Quillmoor and .../Std.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/array.h"
#include "foundation/avl_map.h"
#include "foundation/default_allocator.h"
#include "foundation/hash_table.h"
#include "foundation/intrusive_list.h"
#include "foundation/list.h"
#include "foundation/managed_array.h"
#include "foundation/map.h"
#include "foundation/queue.h"
#include "foundation/reg_arr.h"
#include "foundation/tvp_container.h"

namespace {

using TULM::Common::HashTableByValue;
using TULM::Common::IntrusiveHashTable;

// Distinct keys in a fixed random order, spread like name hashes.
std::vector<std::uint32_t> Keys(std::size_t n, std::uint32_t seed = 1234) {
  // The standard fixes the output of mt19937, so a given seed yields the same keys on every run,
  // and paired benchmarks with the same count work on identical data. A smaller n gives the first
  // part of a larger one's sequence.
  std::mt19937 rng(seed);
  std::vector<std::uint32_t> keys;
  keys.reserve(n);
  std::unordered_map<std::uint32_t, bool> seen;
  // Runs until n distinct keys are held, not n times: a repeated draw makes emplace report false
  // and is dropped. Later setup code relies on this, since it fills tables without looking for an
  // existing key.
  while (keys.size() < n) {
    const std::uint32_t k = rng();
    if (seen.emplace(k, true).second) keys.push_back(k);
  }
  return keys;
}

std::vector<std::uint32_t> Shuffled(std::vector<std::uint32_t> keys, std::uint32_t seed = 99) {
  // Reorders its own by-value copy, so the caller's order is kept. The result is a permutation:
  // every key probed or removed later is present exactly once, which is why the lookups below can
  // dereference their results without a null test.
  std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
  return keys;
}

// A borrowed pointer to a shared singleton: the containers that receive it do not own it, and
// nothing here frees it.
KZ::Allocator::IAllocator* DefaultAlloc() { return TULM::Common::DefaultIAllocator::GetSingletonPtr(); }
// Refers to a static object, so the reference stays valid for the whole life of a container built
// with it.
const KZ::TagValuePair& NoTags() { return TULM::Common::TVPContainer::s_nullTVP; }

// ---------------------------------------------------------------------------
// Growable arrays: push from empty, plain and relocating a non-trivial element.

void ArrayPush_Quillmoor(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    // Built inside the timed loop, so each iteration pays for construction, every growth step and
    // destruction. The vector version is timed the same way.
    Array<std::uint32_t> arr;
    for (std::uint32_t i = 0; i < n; ++i) arr.Add(i);
    // Makes the buffer pointer count as used; otherwise the compiler could drop the pushes as dead
    // work. The other DoNotOptimize calls serve the same purpose.
    benchmark::DoNotOptimize(arr.m_arr);
  }
  // The iteration count is 64-bit, so the product is too and does not wrap: 100000 iterations of
  // 65536 pushes give 6553600000 items, more than 32 bits can hold.
  state.SetItemsProcessed(state.iterations() * n);
}
void ArrayPush_Std(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    std::vector<std::uint32_t> vec;
    for (std::uint32_t i = 0; i < n; ++i) vec.push_back(i);
    benchmark::DoNotOptimize(vec.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
void ManagedArrayPush_Quillmoor(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    // ArrayPush_Std pushes the same u32 sequence and is the standard row to read this one against;
    // there is no ManagedArrayPush_Std.
    ManagedArray<std::uint32_t> arr(DefaultAlloc(), NoTags());
    for (std::uint32_t i = 0; i < n; ++i) arr.Add(i);
    benchmark::DoNotOptimize(arr.m_arr);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Pointer elements: unlike u32 elements they cannot alias the array's own u32
// size field, so the compiler keeps the size in a register across pushes.
void ManagedArrayPushPtr_Quillmoor(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    ManagedArray<void*> arr(DefaultAlloc(), NoTags());
    // The array's own address is only a handy pointer value to store; it is not dereferenced
    // afterwards.
    for (std::uint32_t i = 0; i < n; ++i) arr.Add(&arr);
    benchmark::DoNotOptimize(arr.m_arr);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
void ManagedArrayPushPtr_Std(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    std::vector<void*> vec;
    for (std::uint32_t i = 0; i < n; ++i) vec.push_back(&vec);
    benchmark::DoNotOptimize(vec.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Strings too long for the small-string buffer: relocation copies each one
// (Array relocates by copy construction), the vector moves them.
void ArrayPushStrings_Quillmoor(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  // Built before the loop so that its own allocation is not timed. At 40 characters it exceeds the
  // inline buffers of the common standard libraries (15 in libstdc++, 22 in libc++), so each copy
  // goes to the heap.
  const std::string text(40, 'x');
  for (auto _ : state) {
    Array<std::string> arr;
    for (std::uint32_t i = 0; i < n; ++i) arr.Add(text);
    benchmark::DoNotOptimize(arr.m_arr);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
void ArrayPushStrings_Std(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::string text(40, 'x');
  for (auto _ : state) {
    std::vector<std::string> vec;
    // The argument is an lvalue, so every push still copies the text once. Only strings already
    // held are moved when the vector grows, which it may do because std::string's move constructor
    // is noexcept.
    for (std::uint32_t i = 0; i < n; ++i) vec.push_back(text);
    benchmark::DoNotOptimize(vec.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(ArrayPush_Quillmoor)->Arg(1024)->Arg(65536);
BENCHMARK(ArrayPush_Std)->Arg(1024)->Arg(65536);
BENCHMARK(ManagedArrayPush_Quillmoor)->Arg(1024)->Arg(65536);
BENCHMARK(ManagedArrayPushPtr_Quillmoor)->Arg(1024)->Arg(65536);
BENCHMARK(ManagedArrayPushPtr_Std)->Arg(1024)->Arg(65536);
BENCHMARK(ArrayPushStrings_Quillmoor)->Arg(1024);
BENCHMARK(ArrayPushStrings_Std)->Arg(1024);

// ---------------------------------------------------------------------------
// Hash tables: insert into a table grown from 64 buckets, lookup, remove.

using ByValue = HashTableByValue<std::uint32_t, std::uint32_t, 64>;

void HashInsert_Quillmoor(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // A fresh table each iteration keeps the growth in the figure: 1024 keys are 16 per starting
    // bucket, 16384 keys are 256.
    ByValue table(64, true);
    // Two calls per key here against one emplace in the Std version, which does its own duplicate
    // test. The keys are distinct, so the lookup misses each time and every key is added.
    for (std::uint32_t k : keys) {
      // Callers that keep keys unique look first, as the registries do.
      if (table.FindEntry(k) == nullptr) table.Add(k, k);
    }
    benchmark::DoNotOptimize(table.m_binArr);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}
void HashInsert_Std(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // The 64 is a lower bound on the bucket count. The map rehashes when its load factor would
    // pass the default 1.0, so filling it with 1024 keys includes several rehashes.
    std::unordered_map<std::uint32_t, std::uint32_t> table(64);
    for (std::uint32_t k : keys) table.emplace(k, k);
    benchmark::DoNotOptimize(&table);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

void HashLookup_Quillmoor(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  const auto probes = Shuffled(keys);
  ByValue table(64, true);
  // Untimed setup. No lookup comes before Add, because Keys has already removed duplicates.
  for (std::uint32_t k : keys) table.Add(k, k);
  for (auto _ : state) {
    // Unsigned, so the sum may wrap past 32 bits without undefined behaviour. Its value does not
    // matter; it only ties the lookups to a used result.
    std::uint32_t sum = 0;
    for (std::uint32_t k : probes) sum += table.FindEntry(k)->m_obj;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(probes.size()));
}
void HashLookup_Std(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  const auto probes = Shuffled(keys);
  std::unordered_map<std::uint32_t, std::uint32_t> table(64);
  for (std::uint32_t k : keys) table.emplace(k, k);
  for (auto _ : state) {
    std::uint32_t sum = 0;
    // find returns end() for an absent key, which must not be dereferenced. That cannot happen
    // while the probes are a shuffle of the inserted keys.
    for (std::uint32_t k : probes) sum += table.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(probes.size()));
}

// Remove every key, then put them back (outside the timing).
void HashRemove_Quillmoor(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  const auto order = Shuffled(keys);
  ByValue table(64, true);
  for (auto _ : state) {
    // The refill needs an empty table: it is empty on the first pass as constructed, and
    // afterwards because order holds each key once and the timed loop removed them all. A change
    // that removes only some keys would make Add meet keys already present.
    state.PauseTiming();
    for (std::uint32_t k : keys) table.Add(k, k);
    state.ResumeTiming();
    for (std::uint32_t k : order) table.Remove(k);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}
void HashRemove_Std(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  const auto order = Shuffled(keys);
  // Kept across iterations. erase does not shrink the bucket array, so only the first refill has
  // to grow it, and that is off the clock.
  std::unordered_map<std::uint32_t, std::uint32_t> table(64);
  for (auto _ : state) {
    state.PauseTiming();
    for (std::uint32_t k : keys) table.emplace(k, k);
    state.ResumeTiming();
    // Erases by key, not by iterator, so the search for the node is part of the time, as it is in
    // table.Remove(k).
    for (std::uint32_t k : order) table.erase(k);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

// An element that carries its key and its chain link itself, so the table can hold it by pointer.
// The benchmark owns the storage.
struct Element {
  std::uint32_t m_key;
  Element* m_pHashNext = nullptr;
};

void IntrusiveHashLookup_Quillmoor(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  const auto probes = Shuffled(keys);
  // Sized once before any address is taken: the table receives pointers into this vector, so it
  // must not reallocate. Being declared before the table, it is also destroyed after it.
  std::vector<Element> elements(keys.size());
  IntrusiveHashTable<std::uint32_t, Element> table(64, true);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    elements[i].m_key = keys[i];
    // The caller chooses the bin: key 200 with 64 bins goes to bin 8. m_numBins is read again for
    // each element, not cached, so the index follows the table if its bin count changes during the
    // fill.
    table.CreateEntry(&elements[i], keys[i] % table.m_numBins);
  }
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (std::uint32_t k : probes) sum += table.FindEntry(k)->m_key;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(probes.size()));
}

BENCHMARK(HashInsert_Quillmoor)->Arg(1024)->Arg(16384);
BENCHMARK(HashInsert_Std)->Arg(1024)->Arg(16384);
BENCHMARK(HashLookup_Quillmoor)->Arg(1024)->Arg(16384);
BENCHMARK(HashLookup_Std)->Arg(1024)->Arg(16384);
// Has no Std twin of the same name; HashLookup_Std probes the same keys in the same order and is
// the row to compare.
BENCHMARK(IntrusiveHashLookup_Quillmoor)->Arg(1024)->Arg(16384);
BENCHMARK(HashRemove_Quillmoor)->Arg(1024)->Arg(16384);
BENCHMARK(HashRemove_Std)->Arg(1024)->Arg(16384);

// ---------------------------------------------------------------------------
// Sorted registry: lookup (binary search) and insertion (linear placement).

void RegArrLookup_Quillmoor(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  const auto probes = Shuffled(keys);
  RegArr<std::uint32_t, std::uint32_t> reg;
  // Insert returns a pointer to the value slot for the key, and the assignment fills that slot.
  // The keys arrive unsorted and Insert does the placing.
  for (std::uint32_t k : keys) *reg.Insert(k) = k;
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::uint32_t k : probes) sum += reg.FindIndex(k);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(probes.size()));
}
void RegArrLookup_Std(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  const auto probes = Shuffled(keys);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> reg;
  for (std::uint32_t k : keys) reg.emplace_back(k, k);
  // One sort after the fill gives the order that lower_bound requires. The keys are distinct, so
  // the first member alone decides the order. This is setup, so its cost does not show.
  std::sort(reg.begin(), reg.end());
  for (auto _ : state) {
    // Adds up positions, not stored values: 1024 keys found once each at indexes 0 to 1023 make
    // 523776.
    std::int64_t sum = 0;
    for (std::uint32_t k : probes) {
      // Compares a whole entry with a bare key, so no dummy pair has to be built for each probe.
      auto it = std::lower_bound(reg.begin(), reg.end(), k, [](const auto& p, std::uint32_t key) { return p.first < key; });
      // lower_bound gives the first entry not less than k, which need not be k, so equality is
      // checked after the end test. A miss would add -1; every probe here is a hit.
      sum += (it != reg.end() && it->first == k) ? it - reg.begin() : -1;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(probes.size()));
}

void RegArrInsert_Quillmoor(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    RegArr<std::uint32_t, std::uint32_t> reg;
    for (std::uint32_t k : keys) *reg.Insert(k) = k;
    // The registry keeps its entries in an inner array, whose buffer pointer is the sink.
    benchmark::DoNotOptimize(reg.mArr.m_arr);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}
void RegArrInsert_Std(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reg;
    for (std::uint32_t k : keys) {
      // Needs the vector sorted before every call, which the insertion below maintains: with keys
      // 10 and 30 held, 20 finds the position of 30 and goes in just before it.
      auto it = std::lower_bound(reg.begin(), reg.end(), k, [](const auto& p, std::uint32_t key) { return p.first < key; });
      // Inserting in the middle shifts all later entries. With keys in random order that is about
      // n*n/4 moves per iteration, roughly 1000 for 64 keys and 262000 for 1024. The equality test
      // would refuse a duplicate; here each key passes.
      if (it == reg.end() || it->first != k) reg.emplace(it, k, k);
    }
    benchmark::DoNotOptimize(reg.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

BENCHMARK(RegArrLookup_Quillmoor)->Arg(64)->Arg(1024);
BENCHMARK(RegArrLookup_Std)->Arg(64)->Arg(1024);
BENCHMARK(RegArrInsert_Quillmoor)->Arg(64)->Arg(1024);
BENCHMARK(RegArrInsert_Std)->Arg(64)->Arg(1024);

// ---------------------------------------------------------------------------
// Ordered maps: the skip list and the AVL tree beside std::map.

void SkipListInsert_Quillmoor(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // The skip list is told the number of keys up front; the AVL tree and std::map are given no
    // size.
    Map<std::uint32_t, std::uint32_t> map(static_cast<unsigned int>(keys.size()));
    for (std::uint32_t k : keys) map[k] = k;
    benchmark::DoNotOptimize(map.m_pHead);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}
void SkipListLookup_Quillmoor(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  const auto probes = Shuffled(keys);
  Map<std::uint32_t, std::uint32_t> map(static_cast<unsigned int>(keys.size()));
  for (std::uint32_t k : keys) map[k] = k;
  for (auto _ : state) {
    std::uint32_t sum = 0;
    // Lookup's result is dereferenced directly, which holds only because each probe was inserted
    // above.
    for (std::uint32_t k : probes) sum += map.Lookup(k)->value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(probes.size()));
}

void AvlInsert_Quillmoor(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Construction and destruction fall inside the timing, so the figure covers tearing down a
    // full tree as well as building it.
    AvlMap<std::uint32_t, std::uint32_t> map(DefaultAlloc(), NoTags());
    for (std::uint32_t k : keys) map.Insert(k, k);
    benchmark::DoNotOptimize(map.m_pHead);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}
void AvlLookup_Quillmoor(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  const auto probes = Shuffled(keys);
  AvlMap<std::uint32_t, std::uint32_t> map(DefaultAlloc(), NoTags());
  for (std::uint32_t k : keys) map.Insert(k, k);
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (std::uint32_t k : probes) sum += map.Find(k)->value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(probes.size()));
}
void AvlRemove_Quillmoor(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  const auto order = Shuffled(keys);
  // One map serves all iterations: each refill puts back exactly the keys the last timed loop
  // removed, so every removal pass starts from the same set.
  AvlMap<std::uint32_t, std::uint32_t> map(DefaultAlloc(), NoTags());
  for (auto _ : state) {
    state.PauseTiming();
    for (std::uint32_t k : keys) map.Insert(k, k);
    state.ResumeTiming();
    for (std::uint32_t k : order) map.Remove(k);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

void OrderedInsert_Std(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::map<std::uint32_t, std::uint32_t> map;
    // operator[] first creates the entry with value 0 and then assigns, the same form as the skip
    // list's loop. The AVL version passes key and value together.
    for (std::uint32_t k : keys) map[k] = k;
    benchmark::DoNotOptimize(&map);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}
void OrderedLookup_Std(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  const auto probes = Shuffled(keys);
  std::map<std::uint32_t, std::uint32_t> map;
  for (std::uint32_t k : keys) map[k] = k;
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (std::uint32_t k : probes) sum += map.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(probes.size()));
}
void OrderedRemove_Std(benchmark::State& state) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)));
  const auto order = Shuffled(keys);
  std::map<std::uint32_t, std::uint32_t> map;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::uint32_t k : keys) map[k] = k;
    state.ResumeTiming();
    // Removal follows the shuffled order, so nodes are not released in the order they were
    // allocated.
    for (std::uint32_t k : order) map.erase(k);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

BENCHMARK(SkipListInsert_Quillmoor)->Arg(1024)->Arg(16384);
BENCHMARK(AvlInsert_Quillmoor)->Arg(1024)->Arg(16384);
BENCHMARK(OrderedInsert_Std)->Arg(1024)->Arg(16384);
BENCHMARK(SkipListLookup_Quillmoor)->Arg(1024)->Arg(16384);
BENCHMARK(AvlLookup_Quillmoor)->Arg(1024)->Arg(16384);
BENCHMARK(OrderedLookup_Std)->Arg(1024)->Arg(16384);
BENCHMARK(AvlRemove_Quillmoor)->Arg(1024)->Arg(16384);
BENCHMARK(OrderedRemove_Std)->Arg(1024)->Arg(16384);

// ---------------------------------------------------------------------------
// Lists: append, walk and drain from the front.

void ListAppendWalkDrain_Quillmoor(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    List<int> list(DefaultAlloc(), NoTags());
    for (int i = 0; i < n; ++i) list.Append(i);
    // Each value is added twice, once in the walk and once in the drain: for 1024 elements that is
    // 2 * 523776 = 1047552. The sum is a signed int, so check that it still fits before raising
    // the argument much.
    int sum = 0;
    for (int v : list) sum += v;
    // RemoveFront writes the removed value here, and its false result ends the drain.
    int out = 0;
    while (list.RemoveFront(out)) sum += out;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
void ListAppendWalkDrain_Std(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::list<int> list;
    for (int i = 0; i < n; ++i) list.push_back(i);
    int sum = 0;
    for (int v : list) sum += v;
    while (!list.empty()) {
      // front is read before pop_front, because pop_front returns nothing and destroys the node.
      sum += list.front();
      list.pop_front();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Takes its links from the mixin, so linking an element needs no separate node.
struct Linked : DoubleLinkedListNodeMixin<Linked> {
  int value = 0;
};

// Elements already exist: link every one, walk, unlink every other from the middle.
void IntrusiveListLinkWalkUnlink_Quillmoor(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  // The list links these objects in place, so the vector must keep its size while any of them is
  // linked.
  std::vector<Linked> elements(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) elements[static_cast<std::size_t>(i)].value = i;
  for (auto _ : state) {
    // A new list each iteration over the same elements. That works because every element has been
    // unlinked by the end: the even indexes by Remove, the odd ones by the RemoveFront drain.
    DoubleInternalLinkedList<Linked> list;
    for (Linked& e : elements) list.InsertAtBack(&e);
    int sum = 0;
    for (Linked* e = list.mpHead; e != nullptr; e = e->mpNext) sum += e->value;
    // The element's address is enough to unlink it, with no search. The Std version needs a saved
    // iterator for the same step.
    for (std::size_t i = 0; i < elements.size(); i += 2) list.Remove(&elements[i]);
    while (Linked* e = list.RemoveFront()) sum += e->value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
void IntrusiveListLinkWalkUnlink_Std(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  std::vector<int> values(static_cast<std::size_t>(n));
  std::iota(values.begin(), values.end(), 0);
  // Allocated once outside the timing. The iterators from one iteration die with its list, so the
  // linking loop overwrites every entry before any is used.
  std::vector<std::list<int>::iterator> where(values.size());
  for (auto _ : state) {
    std::list<int> list;
    // insert is used because it returns the new node's iterator, which push_back does not. Unlike
    // the intrusive version, each link here also allocates a node.
    for (std::size_t i = 0; i < values.size(); ++i) where[i] = list.insert(list.end(), values[i]);
    int sum = 0;
    for (int v : list) sum += v;
    // Erasing from a std::list invalidates only the erased node's iterator, so the remaining
    // entries of where stay usable.
    for (std::size_t i = 0; i < values.size(); i += 2) list.erase(where[i]);
    while (!list.empty()) {
      sum += list.front();
      list.pop_front();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(ListAppendWalkDrain_Quillmoor)->Arg(1024);
BENCHMARK(ListAppendWalkDrain_Std)->Arg(1024);
BENCHMARK(IntrusiveListLinkWalkUnlink_Quillmoor)->Arg(1024);
BENCHMARK(IntrusiveListLinkWalkUnlink_Std)->Arg(1024);

// ---------------------------------------------------------------------------
// Queue: a steady stream through a ring that stays part full.

void QueueStream_Quillmoor(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  Queue<std::uint32_t> q(256);
  // Preloads 128 elements. Each later step takes one out before putting one in, so the count moves
  // only between 127 and 128 and the queue is never empty at a Dequeue.
  for (int i = 0; i < 128; ++i) q.Enqueue(static_cast<std::uint32_t>(i));
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (int i = 0; i < n; ++i) {
      std::uint32_t out = 0;
      // The result is not checked, as an element is always waiting. Elements left by one iteration
      // are the first taken by the next, so after the first pass each sum covers 0 to 4095, which
      // is 8386560.
      q.Dequeue(out);
      sum += out;
      q.Enqueue(static_cast<std::uint32_t>(i));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
void QueueStream_Std(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  // The deque gets the same 128-element preload and the same take-then-put order, so both queues
  // hold equal amounts at each step.
  std::deque<std::uint32_t> q;
  for (int i = 0; i < 128; ++i) q.push_back(static_cast<std::uint32_t>(i));
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (int i = 0; i < n; ++i) {
      sum += q.front();
      q.pop_front();
      q.push_back(static_cast<std::uint32_t>(i));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(QueueStream_Quillmoor)->Arg(4096);
BENCHMARK(QueueStream_Std)->Arg(4096);

}  // namespace

// Defines main, so it must stay outside the unnamed namespace. The BENCHMARK lines register their
// functions during static initialisation, before main runs them.
BENCHMARK_MAIN();
