// The game's collision filter per pair, for each form of filter word, beside
// Bullet's own group and mask test on the same layer pairs
// (btHashedOverlappingPairCache::needsBroadphaseCollision, no callback).
#include <benchmark/benchmark.h>

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "physics/collidable_info.h"
#include "physics/havok_manager.h"
#include "physics/kz_material.h"

namespace {

using namespace TULM::Havok;

constexpr int kPairs = 4096;
constexpr int kWords = 256;

enum Form { kPlain, kDetailed, kMaterial, kCollidable };

// Words of one form over random game layers and groups, and the pairs that
// are tested; the records the tagged words name live as long as the set.
struct WordSet {
  explicit WordSet(Form form) : filter(new CollisionFilter) {
    FillLayerMatrix(*filter);
    std::mt19937 random(7);
    for (int i = 0; i < kWords; ++i) {
      const unsigned int layer = 1 + random() % 18;
      const unsigned int group = random() % 64;
      layers.push_back(layer);
      switch (form) {
        case kPlain:
          words.push_back(CalcFilterInfo(layer, 31, group));
          break;
        case kDetailed:
          detailed.push_back(std::make_unique<DetailedFilterInfo>(layer, group, filter->m_collisionLookupTable[layer],
                                                                  0xFFFFFFFFu, nullptr, 0));
          words.push_back(CalcFilterInfo(*detailed.back()));
          break;
        case kMaterial:
          materials.push_back(std::make_unique<KZMaterial>(1, 1 << (random() % 8)));
          words.push_back(AsFilterInfo(materials.back().get()));
          break;
        case kCollidable:
          records.push_back(std::make_unique<CollidableInfo>());
          records.back()->m_detailedFilterInfo =
              DetailedFilterInfo(layer, group, filter->m_collisionLookupTable[layer], 0xFFFFFFFFu, nullptr, 0);
          words.push_back(AsFilterInfo(records.back().get()));
          break;
      }
    }
    for (int i = 0; i < kPairs; ++i) pairs.push_back({static_cast<int>(random() % kWords), static_cast<int>(random() % kWords)});
  }
  ~WordSet() { filter->removeReference(); }

  CollisionFilter* filter;
  std::vector<unsigned int> layers;
  std::vector<unsigned int> words;
  std::vector<std::pair<int, int>> pairs;
  std::vector<std::unique_ptr<DetailedFilterInfo>> detailed;
  std::vector<std::unique_ptr<KZMaterial>> materials;
  std::vector<std::unique_ptr<CollidableInfo>> records;
};

template <Form F>
void BM_FilterPair(benchmark::State& state) {
  const WordSet set(F);
  for (auto _ : state) {
    int enabled = 0;
    for (const auto& [a, b] : set.pairs) enabled += set.filter->IsWorldCollisionEnabled(set.words[a], set.words[b]);
    benchmark::DoNotOptimize(enabled);
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_FilterPair<kPlain>);
BENCHMARK(BM_FilterPair<kDetailed>);
BENCHMARK(BM_FilterPair<kMaterial>);
BENCHMARK(BM_FilterPair<kCollidable>);

// Bullet's test on proxies whose group is the layer's bit and whose mask is
// the layer's table entry.
void BM_BulletGroupMask(benchmark::State& state) {
  const WordSet set(kPlain);
  std::vector<btBroadphaseProxy> proxies(kWords);
  for (int i = 0; i < kWords; ++i) {
    proxies[i].m_collisionFilterGroup = static_cast<int>(1u << set.layers[i]);
    proxies[i].m_collisionFilterMask = static_cast<int>(set.filter->m_collisionLookupTable[set.layers[i]]);
  }
  btHashedOverlappingPairCache cache;
  for (auto _ : state) {
    int enabled = 0;
    for (const auto& [a, b] : set.pairs) enabled += cache.needsBroadphaseCollision(&proxies[a], &proxies[b]);
    benchmark::DoNotOptimize(enabled);
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_BulletGroupMask);

}  // namespace

BENCHMARK_MAIN();
