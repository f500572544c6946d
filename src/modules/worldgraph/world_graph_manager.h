#pragma once
// Resource handler of the world index ("WGI"): fixes each index up in place
// after checking it, keeps it and hands it to the world graph, which it
// creates and owns. The public face of the world graph for the rest of the
// game: zone records by GUID, purge, manual load sets, suspend and resume.
#include <cstdint>

#include "foundation/singleton.h"
#include "foundation/static_array.h"
#include "framework/core/resource_handler.h"
#include "modules/worldgraph/world_graph.h"

namespace PXD {
class CAttributePacket;
class CAttributeHandler;
}  // namespace PXD

namespace TULM {
class ZoneMesh;
}

namespace TULM::Modules {

class WorldGraphManager : public Singleton<WorldGraphManager>, public PXD::CResourceHandler {
 public:
  WorldGraphManager();
  ~WorldGraphManager() override;
  WorldGraphManager(const WorldGraphManager&) = delete;
  WorldGraphManager& operator=(const WorldGraphManager&) = delete;

  // The checked and fixed-up index, or null (reported) when it is refused.
  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;

  // The zone record, or null (also without a world graph).
  static ZoneStreamData* GetZoneData(guid32_t id);
  // Releases every zone of the world graph (`wait`: until their streams are gone).
  static void Purge(bool wait);
  static void SetLoadSet(WorldGraphManualLoadSet* set, unsigned char slot);
  static void SetLoadSetExclusive(bool exclusive, unsigned char slot);
  static void SetRebuildPrioClean();

  WorldGraph* GetWorldGraph() const { return m_pWorldGraph; }
  // The world graph of the manager, or null while there is none.
  static WorldGraph* GetGraph();
  std::uint32_t GetNumIndices() const { return m_indices.m_size; }

 private:
  WorldGraph* m_pWorldGraph = nullptr;
  StaticArray<WorldGraphIndexData*, WorldGraph::kMaxIndices> m_indices;
};

// The zone meshes' zone-data callback: centre, radius and draw distance of
// the zone whose stream the stream manager is dispatching; false (the draw
// distance the largest float) when no zone stream is dispatching.
namespace ZoneData {
bool GetZoneMeshData(const TULM::ZoneMesh& mesh, ZwV3d& center, float& radius, float& drawDist);
}

// The class factory function of "ZoneMeshEntity": the entity (link priority
// 0x4000), lit as an interior when the world index has its zone lit as one,
// else as an exterior (left as constructed without a world graph manager).
PXD::CAttributeHandler* ZoneMeshEntity_CustomMakeNew(const PXD::CAttributePacket& packet);

}  // namespace TULM::Modules
