// The lighting manager's per-object light selection: CalcObjectLighting for
// 1,000 objects among 64 point lights of one zone, with the cache off
// (every object chosen anew) and on (objects that stay put), beside what a
// user would write instead: score every one of the zone's engine lights for
// every object (its position, reach and colour read from the light as the
// selection reads them) and keep the four best with std::partial_sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench_engine.h"
#include "engine/core/frame.h"
#include "engine/core/light.h"
#include "framework/core/event_handler.h"
#include "framework/core/graphics/light_ref.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/lighting_manager.h"
#include "framework/core/graphics/tulm_lighting_plugin.h"
#include "framework/core/scene_manager.h"
#include "writers/light_table_writer.h"
#include "writers/zone_tree_writer.h"

namespace {

namespace W = quillmoor::writers;
// These sizes decide how crowded the test is: positions are drawn from -64 to 64 in x and z and
// from -16 to 16 in y, so the 64 lights and 1,000 objects share one 128 by 32 by 128 block.
constexpr int kLights = 64;
constexpr int kObjects = 1000;
constexpr float kBlock = 64.0f;

// The engine with the game's light data and light references attached.
bool EngineWithLightData() {
  // The function-local static runs the start once and remembers the result, so after a failure
  // later callers skip without trying again.
  static const bool ok = bench_engine::StartEngine([] {
    TULM::TULMLightingPlugin_Attach();
    TULM::Framework::ZpLightRefPlugin_Attach();
    return true;
  });
  return ok;
}

struct City {
  City() {
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    scene = std::make_unique<TULM::SceneManager>();
    lighting = std::make_unique<TULM::LightingManager>();
    // The fixed seed gives every run the same city. All values come from this one sequence, so an
    // extra draw anywhere changes each light and object placed after it.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> at(-kBlock, kBlock), grey(60.0f, 255.0f);
    W::LightTableDesc table;
    W::ZoneTreeDesc zone;
    // The box leaves room for the reach of the lights: a light at x = 64 with radius 40 extends to
    // 104, inside 128, and one at y = 16 extends to 56, inside 64.
    W::AddSplitNodes(zone, W::ZoneBox{{-2 * kBlock, -kBlock, -2 * kBlock}, {2 * kBlock, kBlock, 2 * kBlock}}, 0);
    std::vector<std::uint16_t> all;
    for (int i = 0; i < kLights; ++i) {
      W::LightRecordDesc l;
      // The guid ties the two descriptions together: the zone's entry names the table's record by
      // the same value. Counting from 1 to 64 keeps the guids distinct.
      l.guid = TULM::Common::guid128_t(static_cast<std::uint32_t>(i + 1), 0xB, 0xE, 0xC);
      l.type = 3;
      l.matrix[3] = {at(random), 0.25f * at(random), at(random), 1.0f};
      const auto g = static_cast<std::uint8_t>(grey(random));
      l.colour = {g, static_cast<std::uint8_t>(g / 2), 255, 255};
      l.radius = 40.0f;
      l.fullBrightRadius = 10.0f;
      table.lights.push_back(l);
      zone.worldLights.push_back(l.guid);
      // The list holds positions in zone.worldLights, not guids, so it must stay in step with the
      // push above.
      all.push_back(static_cast<std::uint16_t>(i));
    }
    zone.worldLightLists.push_back(all);
    // This 0 is the index of the list just added, so node 0 refers to all 64 lights.
    zone.nodes[0].worldLightList = 0;
    // Both images are members so that their bytes stay in place for as long as the table and the
    // zone are loaded.
    tableImage = W::WriteLightTable(table);
    lights = lighting->LoadLightTable(tableImage.data(), tableImage.size());
    zoneImage = W::WriteZoneTree(zone);
    tree = scene->LoadZone(zoneImage.data(), zoneImage.size(), TULM::Common::guid128_t(1, 0, 0, 1));
    for (int i = 0; i < kObjects; ++i) {
      auto c = std::make_unique<TULM::LightingContext>(TULM::LightingContext::kStaticLit);
      c->SetBoundingSphere(ZwSphere{{at(random), 0.25f * at(random), at(random)}, 1.0f});
      contexts.push_back(std::move(c));
    }
    // The lights the baseline scores: the zone's.
    for (int i = 0; i < kLights; ++i) engineLights.push_back(tree->GetWorldLight(static_cast<std::uint32_t>(i)).pLight);
  }
  // The contexts go first, while both managers still exist. The light table and the zone must be
  // unloaded before the managers that loaded them are reset.
  ~City() {
    contexts.clear();
    lighting->UnloadLightTable(lights);
    scene->UnloadZone(tree);
    lighting.reset();
    scene.reset();
  }

  std::unique_ptr<TULM::SceneManager> scene;
  std::unique_ptr<TULM::LightingManager> lighting;
  std::vector<std::uint8_t> tableImage;
  std::vector<std::uint8_t> zoneImage;
  TULM::LightTocListNode* lights = nullptr;
  TULM::KdTree* tree = nullptr;
  std::vector<std::unique_ptr<TULM::LightingContext>> contexts;
  std::vector<ZpLight*> engineLights;
};

// Built on first use, so callers must check EngineWithLightData first. The benchmarks share these
// objects and lights, and the building falls outside their timed loops.
City& TheCity() {
  static City city;
  return city;
}

void Select(benchmark::State& state, bool cache) {
  if (!EngineWithLightData()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  City& city = TheCity();
  // Set on every run because the city is shared: otherwise the setting of the previous benchmark
  // would remain in force.
  city.lighting->m_bDisableLightCache = !cache;
  std::size_t lit = 0;
  // This untimed pass visits each object once before the timing starts, and checks that the
  // selection returns true for all of them. After an error the timed loop below runs no
  // iterations.
  for (auto& c : city.contexts) lit += city.lighting->CalcObjectLighting(c.get(), nullptr) ? 1 : 0;
  if (lit != city.contexts.size()) state.SkipWithError("an object found no light");
  for (auto _ : state) {
    for (auto& c : city.contexts) benchmark::DoNotOptimize(city.lighting->CalcObjectLighting(c.get(), nullptr));
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_CalcObjectLighting_Uncached(benchmark::State& state) { Select(state, false); }
void BM_CalcObjectLighting_Cached(benchmark::State& state) { Select(state, true); }

// Every light scored for every object (the same attenuation and score),
// the best four kept with std::partial_sort.
void BM_BruteForcePartialSort(benchmark::State& state) {
  if (!EngineWithLightData()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  City& city = TheCity();
  struct Scored {
    float score;
    int light;
    ZwRGBAReal colour;
  };
  // Allocated once, outside the timed loop. One slot per light is enough, since each light adds at
  // most one entry per object.
  std::vector<Scored> scored(kLights);
  std::array<ZwRGBAReal, 4> out{};
  for (auto _ : state) {
    for (auto& c : city.contexts) {
      const ZwSphere& s = c->m_boundingSphere;
      std::size_t n = 0;
      for (int i = 0; i < kLights; ++i) {
        ZpLight* l = city.engineLights[static_cast<std::size_t>(i)];
        const ZwV3d& p = ZwFrameGetLTM(ZpLightGetFrame(l))->pos;
        const float radius = ZpLightGetRadius(l);
        const float dx = s.center.x - p.x, dy = s.center.y - p.y, dz = s.center.z - p.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        const float reach = radius + s.radius;
        // Comparing squares spares the square root for lights out of reach: with radius 40 and an
        // object of radius 1, anything with d2 above 1681 is dropped.
        if (d2 > reach * reach) continue;
        const float d = std::sqrt(d2);
        const float fullBright = TULM::TULMLightingPlugin_GetData(l)->m_fullbrightRadius;
        // Full strength up to fullBright, then a straight fall to zero at radius: with 10 and 40,
        // a distance of 25 gives 0.5. The light's radius must exceed fullBright for the division
        // to hold.
        float a = d <= fullBright ? 1.0f : 1.0f - (d - fullBright) / (radius - fullBright);
        // The test above admits lights up to the object's own radius beyond their reach, where the
        // fall goes negative: at 40.5 it gives about -0.017, which becomes 0.1.
        if (a < 0.0f) a = 0.1f;
        // This c is the light's colour and hides the outer c, the object's context.
        const ZwRGBAReal& c = *ZpLightGetColor(l);
        const ZwRGBAReal col{std::min(c.red, 1.0f) * a, std::min(c.green, 1.0f) * a, std::min(c.blue, 1.0f) * a, 1.0f};
        scored[n++] = Scored{0.333f * (col.red + col.green + col.blue), i, col};
      }
      // Only the first n entries belong to this object; those behind them are left from earlier
      // ones. With n = 0 the sort gets an empty range and does nothing.
      const std::size_t keep = std::min<std::size_t>(4, n);
      std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep),
                        scored.begin() + static_cast<std::ptrdiff_t>(n),
                        [](const Scored& a, const Scored& b) { return a.score > b.score; });
      for (std::size_t k = 0; k < keep; ++k) out[k] = scored[k].colour;
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

BENCHMARK(BM_CalcObjectLighting_Uncached);
BENCHMARK(BM_CalcObjectLighting_Cached);
BENCHMARK(BM_BruteForcePartialSort);

}  // namespace

BENCHMARK_MAIN();
