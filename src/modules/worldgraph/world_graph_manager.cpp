/*
 * Binds world index resources in place and passes them to the one world graph created with the
 * manager. LoadResource and UnloadResource keep the graph's indices in step with the resource's
 * lifetime. The static calls reach the graph through GetGraph and do nothing, or return null,
 * while there is no manager. The zone mesh callback and the entity factory below use the same path
 * to look up zone records.
 */
#include "modules/worldgraph/world_graph_manager.h"

#include <cfloat>

#include "framework/core/graphics/zone_mesh.h"
#include "framework/core/stream_manager.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

WorldGraphManager::WorldGraphManager() {
  AddHandledResourceType(WorldIndexFormat::kResourceType, 0, 2);
  m_pWorldGraph = new WorldGraph();
}

WorldGraphManager::~WorldGraphManager() {
  delete m_pWorldGraph;
  m_pWorldGraph = nullptr;
}

void* WorldGraphManager::LoadResource(CResourceLoadInfo& info) {
  void* data = info.BindResourceData(nullptr, KZ::TagValuePair{}, 0);
  if (data == nullptr) return nullptr;
  // Starts as an empty string, so the report below prints valid text even if no reason is written.
  char error[160] = "";
  WorldGraphIndexData* index = WorldGraphIndexData::InplaceFixup(data, info.m_dataSize, error, sizeof error);
  if (index == nullptr) {
    ReportChannel().Print("WGI: world index refused: %s\n", error);
    // A refused index gives its bound data back here. An accepted one keeps it, because the index
    // lives inside that memory.
    if (info.HoldsData()) info.ReleaseResourceData();
    return nullptr;
  }
  ReportChannel().Print("WGI: world index bound: %u zones, %u folders\n", index->NumZones(), index->NumFolders());
  // The list holds kMaxIndices entries, so with 10 recorded an eleventh is reported, yet still
  // offered to the graph and returned.
  if (!m_indices.Add(index)) {
    ReportChannel().Print("WGI: more than %u world indices: the extra one is not recorded\n", WorldGraph::kMaxIndices);
  }
  if (m_pWorldGraph != nullptr) m_pWorldGraph->AddWorldGraph(index);
  return index;
}

void WorldGraphManager::UnloadResource(CResourceUnloadInfo& info) {
  auto* index = static_cast<WorldGraphIndexData*>(info.m_pData);
  // The graph forgets the index before this handler does. Find gives a negative position for an
  // index that was never recorded.
  if (m_pWorldGraph != nullptr) m_pWorldGraph->RemoveWorldGraph(index);
  const int at = m_indices.Find(index);
  if (at >= 0) m_indices.Delete(static_cast<unsigned int>(at));
}

WorldGraph* WorldGraphManager::GetGraph() {
  WorldGraphManager* manager = GetSingletonPtr();
  return manager != nullptr ? manager->m_pWorldGraph : nullptr;
}

ZoneStreamData* WorldGraphManager::GetZoneData(guid32_t id) {
  WorldGraph* graph = GetGraph();
  return graph != nullptr ? graph->GetZoneData(id) : nullptr;
}

void WorldGraphManager::Purge(bool wait) {
  if (WorldGraph* graph = GetGraph()) graph->FlushAll(wait);
}

void WorldGraphManager::SetLoadSet(WorldGraphManualLoadSet* set, unsigned char slot) {
  if (WorldGraph* graph = GetGraph()) graph->SetLoadSet(set, slot);
}

void WorldGraphManager::SetLoadSetExclusive(bool exclusive, unsigned char slot) {
  if (WorldGraph* graph = GetGraph()) graph->SetLoadSetExclusive(exclusive, slot);
}

void WorldGraphManager::SetRebuildPrioClean() {
  if (WorldGraph* graph = GetGraph()) graph->m_bRebuildPrio = 1;
}

bool ZoneData::GetZoneMeshData(const TULM::ZoneMesh&, ZwV3d& center, float& radius, float& drawDist) {
  // Set before the first early return, so each failure leaves the largest float here, while center
  // and radius stay untouched.
  drawDist = FLT_MAX;
  const Framework::StreamManager* sm = Framework::StreamManager::GetSingletonPtr();
  if (sm == nullptr) return false;
  const Framework::Stream* stream = sm->GetDispatchState().pStream;
  if (stream == nullptr || stream->m_hStream == 0) return false;
  // The GUID comes from the stream the handle resolves to. A handle that resolves to nothing
  // becomes kNoGuid and ends in false.
  const Framework::Stream* live = sm->StreamFromHandle(stream->m_hStream);
  const guid32_t id = live != nullptr ? live->m_guid : guid32_t(WorldGraph::kNoGuid);
  if (id == guid32_t(WorldGraph::kNoGuid)) return false;
  const ZoneStreamData* zone = WorldGraphManager::GetZoneData(id);
  if (zone == nullptr) return false;
  center = zone->GetCenter();
  radius = zone->GetRadius();
  drawDist = WorldGraphMetrics::bDrawDistFixed ? WorldGraphMetrics::fDrawDist : radius;
  return true;
}

PXD::CAttributeHandler* ZoneMeshEntity_CustomMakeNew(const PXD::CAttributePacket& packet) {
  // The allocation policy's operator new does not throw: null constructs nothing.
  auto* entity = new ZoneMeshEntity(packet, Framework::Entity::kDefaultLinkPriority);
  auto* zoneMesh = Framework::_QueryInterface<ZoneMeshEntity>(entity, ZoneMeshEntity::kClassId);
  if (zoneMesh != nullptr && WorldGraphManager::GetSingletonPtr() != nullptr) {
    const ZoneStreamData* zone = WorldGraphManager::GetZoneData(zoneMesh->m_zoneGuid);
    // Decided once, from the indices bound at this moment; a zone without a record counts as
    // exterior.
    zoneMesh->SetIsExterior(!(zone != nullptr && zone->LightAsInterior()));
  }
  return entity;
}

}  // namespace TULM::Modules
