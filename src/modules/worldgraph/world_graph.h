#pragma once
// The world graph decides every system tick which streamed city zones are
// resident. It scores the zones near the reference point (the metric and the
// grid of world_graph_metrics.h), sorts them, keeps the best ones that fit
// the memory budget and the venue limit, asks the stream manager to load
// what is missing, raises priorities that changed and releases what is no
// longer wanted. Three manual load-set slots let level scripts force zones
// in or out. All of it runs on the main thread.
#include <cstdint>

#include "foundation/array.h"
#include "foundation/guid.h"
#include "foundation/list.h"
#include "foundation/static_array.h"
#include "framework/core/event_handler.h"
#include "framework/core/stream_manager.h"
#include "modules/worldgraph/world_graph_metrics.h"
#include "modules/worldgraph/world_index.h"

namespace TULM::Modules {

class WorldGraphManualLoadSet;

// One stream the world graph may load.
struct PrioItem {
  // Bits of flags.
  static constexpr std::uint16_t kFlagManual = 0x02;   // listed by the active manual load set this tick
  static constexpr std::uint16_t kFlagListed = 0x04;   // already listed, inside one grid query
  static constexpr std::uint16_t kFlagChanged = 0x10;  // priority changed this tick
  static constexpr std::uint16_t kFlagUnreadable = 0x20;  // its stream could not be read: never asked for again

  guid32_t GetGuid32() const;

  const Framework::StreamFile* pStreamFile = nullptr;
  std::uint32_t hStream = 0;
  float prio = 0.0f;
  std::uint16_t flags = 0;
  std::uint16_t refCount = 0;
  // The sync pass that last counted the item's size (a pass counts each
  // stream once); stands for the per-pass "size counted" bit.
  std::uint32_t sizePass = 0;
  // The priority the stream manager has for the stream.
  float streamPrio = 0.0f;
  // The share items of the stream's parents (those that have one): a slice
  // of the graph's parent array, found once when the tables are built.
  std::uint32_t firstParent = 0;
  std::uint32_t nParents = 0;
};

// One zone.
struct ZonePrioItem : PrioItem {
  ZoneStreamData* pZoneData = nullptr;
};

class WorldGraph : public PXD::CEventHandler, private Framework::IStreamTOCListener {
 public:
  static constexpr std::uint32_t kMaxIndices = 10;
  static constexpr std::uint32_t kMaxLoadSets = 3;
  static constexpr std::uint32_t kMaxZoneGuids = 32;
  static constexpr std::uint16_t kTickPriority = 0x4000;
  static constexpr std::uint16_t kDatabasePriority = 0xFFFF;
  static constexpr std::uint32_t kUnitsPerCell = 128;
  static constexpr std::uint32_t kNoGuid = 0xBADBADBA;
  // Fixed priorities of the manual load types (require, desire, exclude).
  static constexpr float kRequirePriority = 102.0f;
  static constexpr float kDesirePriority = 101.0f;
  static constexpr float kExcludePriority = -102.0f;
  // What a dependency gets over its dependant.
  static constexpr float kParentPriorityStep = 1.0f;

  WorldGraph();
  ~WorldGraph() override;
  WorldGraph(const WorldGraph&) = delete;
  WorldGraph& operator=(const WorldGraph&) = delete;

  // Registers (forgets) a fixed-up index; the tables are rebuilt on the next
  // "iMsgGameDatabaseLoaded".
  void AddWorldGraph(const WorldGraphIndexData* index);
  void RemoveWorldGraph(const WorldGraphIndexData* index);

  void HandleEvents(PXD::CMsg& msg) override;
  // Stops (starts) the system tick.
  void Suspend();
  void Resume();
  bool IsSuspended() const;

  void SetLoadSet(WorldGraphManualLoadSet* set, unsigned char slot);
  void SetLoadSetExclusive(bool exclusive, unsigned char slot);
  void ConsiderManualLoadSet();
  void DeactivateManualLoadSet(unsigned char slot);
  WorldGraphManualLoadSet* GetLoadSet(unsigned char slot) const {
    return slot < kMaxLoadSets ? m_pActiveManualLoadSet[slot] : nullptr;
  }
  bool IsLoadSetExclusive(unsigned char slot) const {
    return slot < kMaxLoadSets && m_bManualLoadSetExclusive[slot] != 0;
  }

  // Releases every zone; with `wait`, returns only when their streams are gone.
  void FlushAll(bool wait);
  // Releases every zone and drops the items and the grid (rebuilt on the
  // next "iMsgGameDatabaseLoaded").
  void Destroy();
  void Update();
  // Hands the zone renderer this tick's fade band and fade-in time.
  void UpdateZoneFades();

  PrioItem* FindItem(guid32_t id) const;
  ZonePrioItem* FindZone(guid32_t id) const;
  ZoneStreamData* GetZoneData(guid32_t id) const;

  static int ComparePrioItemsByGUID(const PrioItem& a, const PrioItem& b);
  // Highest priority first; equal priorities by place in the zone array.
  static int CompareZonePrioItemPtrsByPrio(const ZonePrioItem* a, const ZonePrioItem* b);

  // --- state for callers and tests ---
  std::uint32_t GetNumIndices() const { return m_indices.m_size; }
  std::int32_t GetNumZones() const { return m_nZones; }
  std::int32_t GetNumShares() const { return m_nShares; }
  const ZonePrioItem* GetZone(std::int32_t i) const { return i >= 0 && i < m_nZones ? &m_pZoneArr[i] : nullptr; }
  const PrioItem* GetShare(std::int32_t i) const { return i >= 0 && i < m_nShares ? &m_pShareArr[i] : nullptr; }
  const WorldMapGrid* GetGrid() const { return m_pWorldMapGrid; }
  const MetricParams& GetMetricParams() const { return m_metricParams; }
  const List<ZonePrioItem*>& GetZonesLoaded() const { return m_zonesLoaded; }
  const StaticArray<ZonePrioItem*, WorldMapGrid::kMaxConsider>& GetZonesToConsider() const {
    return m_zonesToConsider;
  }
  std::uint32_t GetNumZoneGuids() const { return m_nZoneGuids; }
  guid32_t GetZoneGuid(std::uint32_t i) const { return i < kMaxZoneGuids ? m_zoneGuidArray[i] : guid32_t(kNoGuid); }
  // The wanted set's size in the last sync pass (zones and their folders).
  std::uint32_t GetLastSyncMemory() const { return m_lastSyncMemory; }
  std::uint8_t GetCurrentLoadSet() const { return m_iCurrentLoadSet; }

  // Set by SetRebuildPrioClean; nothing reads it.
  std::uint8_t m_bRebuildPrio = 0;

 private:
  void Construct();
  // The items point into the tables of contents they were built from: when
  // one of those goes, they all go (Destroy).
  void TOCUnregistered(const Framework::StreamTOC* toc) override;
  void Sync();
  void UnloadUndesiredZones();
  std::uint32_t GetMemoryNeeded_r(PrioItem& item);
  void AddRef_r(PrioItem& item, float p);
  void UpdatePriority_r(PrioItem& item, float p);
  void DecRef_r(PrioItem& item, bool cancelFirst, bool addHandleToArray);
  // Fills the item's slice of m_parentItems.
  void LinkParents(PrioItem& item);
  PrioItem* const* ParentsBegin(const PrioItem& item) const { return m_parentItems.begin() + item.firstParent; }
  PrioItem* const* ParentsEnd(const PrioItem& item) const { return ParentsBegin(item) + item.nParents; }
  void RemoveLoaded(ZonePrioItem* item);
  bool IsTickLinked() const;
  // The set of the slot applied last when that slot is exclusive, else null.
  const WorldGraphManualLoadSet* CurrentExclusiveSet() const;

  StaticArray<const WorldGraphIndexData*, kMaxIndices> m_indices;
  ZonePrioItem* m_pZoneArr = nullptr;
  PrioItem* m_pShareArr = nullptr;
  std::int32_t m_nZones = 0;
  std::int32_t m_nShares = 0;
  WorldGraphManualLoadSet* m_pActiveManualLoadSet[kMaxLoadSets] = {};
  std::uint8_t m_bManualLoadSetExclusive[kMaxLoadSets] = {};
  std::uint8_t m_iCurrentLoadSet = 0;
  MetricParams m_metricParams;
  MetricParams m_prevMetricParams;
  WorldMapGrid* m_pWorldMapGrid = nullptr;
  StaticArray<ZonePrioItem*, WorldMapGrid::kMaxConsider> m_zonesToConsider;
  // Zones given the "inside the venue group" bit this tick; grows as needed,
  // so every bit set is cleared again.
  Array<ZoneStreamData*> m_zonesOverlapping;
  List<ZonePrioItem*> m_zonesLoaded;
  std::uint32_t m_nZoneGuids = 0;
  guid32_t m_zoneGuidArray[kMaxZoneGuids];
  Array<std::uint32_t> m_arrHStream;
  Array<PrioItem*> m_parentItems;
  struct SortKey {
    float prio;
    ZonePrioItem* item;
  };
  SortKey m_sortKeys[WorldMapGrid::kMaxConsider];
  // Number of the current sync pass (never 0 once a pass ran).
  std::uint32_t m_syncPass = 0;
  std::uint32_t m_lastSyncMemory = 0;
};

}  // namespace TULM::Modules
