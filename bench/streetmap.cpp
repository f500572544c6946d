// The street map's per-frame tracking: Update and Gets along a walk over a
// 1000-node street grid, beside a brute-force search for the nearest
// segment over every node's links (what a plain implementation would do).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "modules/hud/street_map_handler.h"
#include "writers/street_map_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace F = TULM::StreetMapFormat;

// 40 columns by 25 rows make the 1000 nodes. Column c has c * kSpacing as its X, so the last one
// stands at 780.
constexpr std::int32_t kColumns = 40, kRows = 25, kSpacing = 20;

// Columns along X (sorted), rows along Z: node c * kRows + r at (20c, 0, 20r).
std::vector<std::uint8_t> Grid() {
  W::StreetMapDesc d;
  d.scale[3] = 0.5f;
  // The order fixes the street indices used in the links: columns take 0 to 39 and rows 40 to 64,
  // so row 7 is street 47.
  for (std::int32_t i = 0; i < kColumns + kRows; ++i) d.names.push_back("street_" + std::to_string(i));
  for (std::int32_t c = 0; c < kColumns; ++c) {
    for (std::int32_t r = 0; r < kRows; ++r) {
      F::NodeFields f;
      f.x = kSpacing * c;
      f.z = kSpacing * r;
      f.w = 16;
      // Nodes run down a column first: c = 2, r = 3 gives node 53 at (40, 0, 60). A step of 1
      // therefore changes the row and a step of kRows the column.
      const auto n = static_cast<std::uint32_t>(c * kRows + r);
      int l = 0;
      const auto column = static_cast<std::uint32_t>(c), row = static_cast<std::uint32_t>(kColumns + r);
      // Links are packed from slot 0 as neighbours exist, so a corner node fills two slots and an
      // inner node four.
      if (r > 0) f.links[l++] = {column, n - 1};
      if (r < kRows - 1) f.links[l++] = {column, n + 1};
      if (c > 0) f.links[l++] = {row, n - kRows};
      if (c < kColumns - 1) f.links[l++] = {row, n + kRows};
      d.nodes.push_back(f);
    }
  }
  return W::BuildStreetMap(d);
}

// A walk along row 7, then up column 30, in steps of 0.5 units.
std::vector<ZwV3d> Walk() {
  std::vector<ZwV3d> points;
  // Z 140 is row 7 and X 600 is column 30. The sine keeps the point up to 2 units off the street's
  // line, and this leg gives 1200 points, the next 680.
  for (float x = 0.0f; x < 600.0f; x += 0.5f) points.push_back({x, 0.0f, 140.0f + 2.0f * std::sin(x * 0.05f)});
  for (float z = 140.0f; z < 480.0f; z += 0.5f) points.push_back({600.0f + std::sin(z * 0.05f), 0.0f, z});
  return points;
}

void BM_TrackedUpdateAndGets(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = Grid();
  const std::vector<ZwV3d> walk = Walk();
  TULM::StreetMapHandler streets;
  streets.BindMap(bytes.data(), bytes.size());
  const ZwV3d facing{1.0f, 0.0f, 0.0f};
  // Tracking starts from the walk's first point, before the timed loop.
  streets.Init(&walk[0]);
  std::size_t i = 0;
  for (auto _ : state) {
    streets.Update(&walk[i]);
    std::uint32_t street = 0, cross = 0;
    streets.Gets(street, cross, &facing);
    benchmark::DoNotOptimize(street + cross);
    // Wrapping jumps from the top of column 30 back to X 0, so one update in 1880 is not a
    // half-unit step.
    if (++i == walk.size()) i = 0;
  }
}
BENCHMARK(BM_TrackedUpdateAndGets);

void BM_BruteForceNearestSegment(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = Grid();
  const std::vector<ZwV3d> walk = Walk();
  TULM::StreetMapHandler streets;
  streets.BindMap(bytes.data(), bytes.size());
  std::size_t i = 0;
  for (auto _ : state) {
    const ZwV3d& p = walk[i];
    float best = 1e30f;
    std::int32_t first = 0, second = 0;
    for (std::int32_t n = 0; n < streets.GetNodeCount(); ++n) {
      TULM::StreetMapNodeLink links[F::kLinkCount];
      streets.getLinkData(links, &streets.m_Node[n]);
      ZwV3d a;
      streets.GetXYZW(&a, nullptr, n);
      for (const TULM::StreetMapNodeLink& link : links) {
        if (link.StreetIndex == F::kEmptyStreet) continue;
        ZwV3d b;
        streets.GetXYZW(&b, nullptr, static_cast<std::int32_t>(link.NextNodeIndex));
        const float d = TULM::StreetMapHandler::SqDistPointToLine(&p, &a, &b);
        // Distances stay squared, which keeps their order without a root. On a tie the segment
        // found first stays.
        if (d < best) {
          best = d;
          first = n;
          second = static_cast<std::int32_t>(link.NextNodeIndex);
        }
      }
    }
    benchmark::DoNotOptimize(first + second);
    if (++i == walk.size()) i = 0;
  }
}
BENCHMARK(BM_BruteForceNearestSegment);

}  // namespace

BENCHMARK_MAIN();
