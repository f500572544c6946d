// Fuzz target for the text descriptions of world indices: a description that
// reads writes an index that the game's reader accepts whole, with one table
// record per stream; one that does not read says why.
#include "writers/world_index_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "modules/worldgraph/world_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace W = quillmoor::writers;
  W::WorldIndexDesc desc;
  std::string error;
  if (!W::ParseWorldIndexDescription(std::string_view(reinterpret_cast<const char*>(data), size), &desc, &error)) {
    if (error.empty()) std::abort();  // every refusal says why
    return 0;
  }
  const std::vector<std::uint8_t> bytes = W::BuildWorldIndex(desc);
  std::vector<std::uint32_t> image((bytes.size() + 3) / 4);
  std::memcpy(image.data(), bytes.data(), bytes.size());
  const TULM::Modules::WorldGraphIndexData* index =
      TULM::Modules::WorldGraphIndexData::InplaceFixup(image.data(), bytes.size());
  if (index == nullptr) std::abort();
  if (index->NumZones() != desc.zones.size() || index->NumFolders() != desc.folders.size()) std::abort();
  if (W::WorldIndexTocRecords(desc).size() != desc.zones.size() + desc.folders.size()) std::abort();
  return 0;
}
