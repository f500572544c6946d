// qmtool wgi: `wgi dump FILE` checks a world index ("WGI") as the game loads
// it and prints its header, every folder (GUID, dependencies) and every zone
// (GUID, sphere, kind, flags, radius bias, dependencies, next sibling); a
// damaged index is refused with the reader's reason. `wgi score FILE X Y Z`
// scores every zone from that point (distance, distance and radius scores,
// total) and lists the candidates of the map-grid cell holding it. `wgi
// build DESC OUT` writes the index of a text description; `wgi seeds DIR`
// writes the fuzz seeds (fuzz/corpus/world_index).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "modules/worldgraph/world_graph.h"
#include "modules/worldgraph/world_graph_metrics.h"
#include "modules/worldgraph/world_index.h"
#include "qmtool/command.h"
#include "writers/world_index_writer.h"

namespace {

namespace W = quillmoor::writers;
using namespace TULM::Modules;

constexpr const char* kCmd = "wgi";

// Reads and fixes up the index in `data`; null (reported) when refused.
WorldGraphIndexData* Load(const char* path, std::vector<std::uint8_t>& data) {
  if (!qmtool::ReadFile(kCmd, path, &data)) return nullptr;
  // Records are read in place: keep the image on a 4-byte boundary.
  char error[160] = "";
  WorldGraphIndexData* index = WorldGraphIndexData::InplaceFixup(data.data(), data.size(), error, sizeof error);
  if (index == nullptr) qmtool::Fail(kCmd, "%s: not a usable world index: %s", path, error);
  return index;
}

long ZoneNumber(const WorldGraphIndexData& index, const ZoneStreamData* zone) {
  return zone != nullptr ? static_cast<long>(zone - index.GetZone(0)) : -1;
}

long FolderNumber(const WorldGraphIndexData& index, const FolderStreamData* folder) {
  return folder != nullptr ? static_cast<long>(folder - index.GetFolder(0)) : -1;
}

int Dump(const char* path) {
  std::vector<std::uint8_t> data;
  WorldGraphIndexData* index = Load(path, data);
  if (index == nullptr) return 1;
  std::printf("%s: world index, %zu bytes\n", path, data.size());
  std::printf("magicNumber 0x%08X\nversion %u\n", index->magicNumber.get(), index->version.get());
  std::printf("nFolderStreams %u\nnZoneStreams %u\nnFolderStreamPtrs %u\n", index->NumFolders(), index->NumZones(),
              index->NumFolderPtrs());
  for (std::uint32_t i = 0; i < index->NumFolders(); ++i) {
    const FolderStreamData* f = index->GetFolder(i);
    std::printf("folder %u: guid %08X-%08X-%08X-%08X (stream 0x%08X) nDepStreams %u deps", i, f->guid[0].get(),
                f->guid[1].get(), f->guid[2].get(), f->guid[3].get(), f->GetGuid32().m_data, f->NumDeps());
    for (std::uint32_t d = 0; d < f->NumDeps(); ++d) std::printf(" %ld", FolderNumber(*index, f->GetDep(d)));
    std::printf("\n");
  }
  for (std::uint32_t i = 0; i < index->NumZones(); ++i) {
    const ZoneStreamData* z = index->GetZone(i);
    const ZwV3d c = z->GetCenter();
    std::printf("zone %u: guid32 0x%08X bSphere (%g %g %g) r %g loadType %u flags 0x%02X radiusBias %g "
                "nDepStreams %u deps",
                i, z->GetGuid32().m_data, c.x, c.y, c.z, z->GetRadius(), z->loadType, z->flags, z->GetRadiusBias(),
                z->NumDeps());
    for (std::uint32_t d = 0; d < z->NumDeps(); ++d) std::printf(" %ld", FolderNumber(*index, z->GetDep(d)));
    std::printf(" nextSibling %ld\n", ZoneNumber(*index, z->GetNextSibling()));
  }
  return 0;
}

int Score(const char* path, const char* xs, const char* ys, const char* zs) {
  char* end = nullptr;
  float p[3];
  const char* text[3] = {xs, ys, zs};
  for (int i = 0; i < 3; ++i) {
    p[i] = std::strtof(text[i], &end);
    if (end == text[i] || *end != '\0') return qmtool::Fail(kCmd, "\"%s\" is not a number", text[i]);
  }
  std::vector<std::uint8_t> data;
  WorldGraphIndexData* index = Load(path, data);
  if (index == nullptr) return 1;
  MetricParams params;
  params.vUnbiasedPosition = params.vRefPosition = ZwV3d{p[0], p[1], p[2]};
  std::printf("%s: scores from (%g %g %g)\n", path, p[0], p[1], p[2]);
  std::vector<ZonePrioItem> items(index->NumZones());
  for (std::uint32_t i = 0; i < index->NumZones(); ++i) {
    ZoneStreamData* z = index->GetZone(i);
    items[i].pZoneData = z;
    DetailedMetrics m;
    WorldGraphMetrics::EvalMetric_Detailed(m, *z, params);
    std::printf("zone %u 0x%08X: distance %g distScore %g radiusScore %g totalFitness %g\n", i, z->GetGuid32().m_data,
                m.distance, m.distScore, m.radiusScore, m.totalFitness);
  }
  std::sort(items.begin(), items.end(), [](const ZonePrioItem& a, const ZonePrioItem& b) {
    return a.pZoneData->GetGuid32().m_data < b.pZoneData->GetGuid32().m_data;
  });
  const auto count = static_cast<unsigned short>(std::min<std::size_t>(items.size(), 0xFFFF));
  WorldMapGrid grid(items.data(), count, WorldGraph::kUnitsPerCell);
  const int cx = grid.WorldXCoordToCell(p[0]), cz = grid.WorldZCoordToCell(p[2]);
  std::printf("grid: %d x %d cells of %u units\n", grid.GetWidthInCells(), grid.GetHeightInCells(),
              WorldGraph::kUnitsPerCell);
  if (!grid.IsValidCoordinate(cx, cz)) {
    std::printf("cell (%d %d): outside the grid, no candidates\n", cx, cz);
    return 0;
  }
  StaticArray<ZonePrioItem*, WorldMapGrid::kMaxConsider> out;
  grid.GetZonesToConsider(out, params.vRefPosition);
  std::printf("cell (%d %d): %u candidates\n", cx, cz, out.m_size);
  for (std::uint32_t i = 0; i < out.m_size; ++i) {
    const ZoneStreamData* z = out.m_arr[i]->pZoneData;
    std::printf("candidate %u: zone %ld 0x%08X\n", i, ZoneNumber(*index, z), z->GetGuid32().m_data);
  }
  return 0;
}

int Build(const char* descPath, const char* outPath) {
  W::WorldIndexDesc desc;
  std::string error;
  if (!W::ReadWorldIndexDescriptionFile(descPath, &desc, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  const W::StreamBytes bytes = W::BuildWorldIndex(desc);
  if (!qmtool::WriteFile(kCmd, outPath, bytes.data(), bytes.size())) return 1;
  std::printf("%s: %zu folders, %zu zones, %zu bytes\n", outPath, desc.folders.size(), desc.zones.size(),
              bytes.size());
  return 0;
}

// The seeds: an empty index, a small city block with a shared folder, a
// venue ring and manual-only kinds, an eight by eight grid of blocks, and
// damaged ones the reader refuses.
int Seeds(const char* dir) {
  W::WorldIndexDesc city;
  city.root = "city";
  city.folders = {{"shared", {0x1000, 0, 0, 0}, 4096, {}}, {"props", {0x2000, 7, 1, 2}, 8192, {0}}};
  for (std::uint32_t i = 0; i < 6; ++i) {
    W::WorldIndexZoneDesc z;
    z.name = "zone" + std::to_string(i);
    z.guid32 = 0x100 + i;
    z.sphere[0] = static_cast<float>(i % 3) * 150.0f;
    z.sphere[2] = static_cast<float>(i / 3) * 150.0f;
    z.sphere[3] = 80.0f;
    z.kind = static_cast<std::uint8_t>(i);
    z.contentSize = 1024 * (i + 1);
    z.deps = i % 2 == 0 ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{0, 1};
    city.zones.push_back(z);
  }
  city.zones[1].nextSibling = 3;
  city.zones[3].nextSibling = 1;
  city.zones[3].flags = 0x2;
  // Eight by eight zones 100 units apart, rings of four venues in a corner.
  W::WorldIndexDesc blocks;
  blocks.root = "city";
  blocks.folders = city.folders;
  for (std::uint32_t i = 0; i < 64; ++i) {
    W::WorldIndexZoneDesc z;
    z.name = "block" + std::to_string(i);
    z.guid32 = 0x1000 + i * 3;
    z.sphere[0] = 100.0f * static_cast<float>(i % 8);
    z.sphere[2] = 100.0f * static_cast<float>(i / 8);
    z.sphere[3] = 70.0f;
    z.kind = static_cast<std::uint8_t>(i < 4 ? 1 : i % 7);
    z.radiusBias = static_cast<float>(i % 5) * 10.0f - 20.0f;
    z.contentSize = 4096;
    z.deps = {i % 2};
    if (i < 4) z.nextSibling = (i + 1) % 4;
    blocks.zones.push_back(z);
  }
  W::WorldIndexDesc empty;
  W::WorldIndexDesc badVersion = city;
  badVersion.version = 1;
  W::WorldIndexDesc openRing = city;
  openRing.zones[0].nextSibling = 1;
  const qmtool::Seed seeds[] = {
      {"empty.wgi", W::BuildWorldIndex(empty)},
      {"city.wgi", W::BuildWorldIndex(city)},
      {"blocks.wgi", W::BuildWorldIndex(blocks)},
      {"version_1.wgi", W::BuildWorldIndex(badVersion)},
      {"open_ring.wgi", W::BuildWorldIndex(openRing)},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

int Run(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "dump") return Dump(argv[2]);
  if (argc == 6 && std::string(argv[1]) == "score") return Score(argv[2], argv[3], argv[4], argv[5]);
  if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "seeds") return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: wgi dump FILE | score FILE X Y Z | build DESC OUT | seeds DIR");
}

}  // namespace

static qmtool::Command wgi{"wgi", "dump FILE | score FILE X Y Z | build DESC OUT | seeds DIR",
                           "check and print a world index, score its zones from a point, build one", &Run};
