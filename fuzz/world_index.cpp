// Fuzz target for the world index reader ("WGI"): the input is the index
// image. An image the reader accepts is then used as the world graph uses
// it: dependencies followed, sibling rings walked, a map grid built over its
// zones and queried at a few points, and every zone scored.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "modules/worldgraph/world_graph.h"
#include "modules/worldgraph/world_graph_metrics.h"
#include "modules/worldgraph/world_index.h"

using namespace TULM::Modules;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Records are used in place: an aligned copy that ends where the input ends.
  std::vector<std::uint32_t> words((size + 3) / 4);
  auto* image = reinterpret_cast<std::uint8_t*>(words.data());
  std::copy(data, data + size, image);
  WorldGraphIndexData* index = WorldGraphIndexData::InplaceFixup(image, size);
  if (index == nullptr) return 0;
  std::vector<ZonePrioItem> items(std::min<std::uint32_t>(index->NumZones(), 0xFFFF));
  for (std::uint32_t i = 0; i < index->NumFolders(); ++i) {
    const FolderStreamData* folder = index->GetFolder(i);
    for (std::uint32_t d = 0; d < folder->NumDeps(); ++d) {
      if (folder->GetDep(d) == nullptr) std::abort();  // pointer-table entries are folders
    }
  }
  for (std::uint32_t i = 0; i < items.size(); ++i) {
    ZoneStreamData* zone = index->GetZone(i);
    for (std::uint32_t d = 0; d < zone->NumDeps(); ++d) {
      if (zone->GetDep(d) == nullptr) std::abort();
    }
    // Rings close, so this walk ends.
    std::uint32_t steps = 0;
    for (ZoneStreamData* z = zone->GetNextSibling(); z != zone; z = z->GetNextSibling()) {
      if (++steps > index->NumZones()) std::abort();
    }
    items[i].pZoneData = zone;
  }
  WorldMapGrid grid(items.data(), static_cast<unsigned short>(items.size()), WorldGraph::kUnitsPerCell);
  MetricParams params;
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(4, index->NumZones()); ++i) {
    params.vUnbiasedPosition = params.vRefPosition = index->GetZone(i)->GetCenter();
    StaticArray<ZonePrioItem*, WorldMapGrid::kMaxConsider> candidates;
    grid.GetZonesToConsider(candidates, params.vRefPosition);
    StaticArray<ZoneStreamData*, WorldMapGrid::kMaxOverlapping> inside;
    grid.GetZonesOverlapping(inside, params.vRefPosition);
    for (std::uint32_t c = 0; c < candidates.m_size; ++c) {
      const float score = WorldGraphMetrics::EvalMetric(*candidates.m_arr[c]->pZoneData, params);
      if (!(score >= 0.0f && score <= WorldGraphMetrics::fMaxZonePriority)) std::abort();
    }
  }
  return 0;
}
