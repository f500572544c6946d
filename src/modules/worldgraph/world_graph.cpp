/*
 * Decides which world zones are held in memory and streams them in and out. Once the game database
 * is loaded, Construct turns the registered indices into GUID-sorted tables of zones and shared
 * folders. On each tick Update gathers candidate zones, scores and sorts them, and Sync takes them
 * from the top until a limit or the memory budget stops it. Zones hold counted references on their
 * parent folders, so a folder stays while some loaded zone needs it. The wanted bit links the
 * steps: Sync sets it, and UnloadUndesiredZones drops loaded zones without it and clears it for
 * the next pass.
 */
#include "modules/worldgraph/world_graph.h"

#include <algorithm>
#include <cmath>

#include "foundation/default_allocator.h"
#include "framework/core/game_database.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/graphics/zone_mesh.h"
#include "framework/core/render.h"
#include "framework/core/resource_handler.h"
#include "framework/core/scene_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/core/system.h"
#include "modules/worldgraph/world_graph_manual_load_set.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

using Framework::StreamFile;
using Framework::StreamManager;
using namespace WorldIndexFormat;

namespace {

StreamManager* Streams() { return StreamManager::GetSingletonPtr(); }

// Binary search (lower bound) by the stream record's 32-bit GUID.
template <typename Item>
Item* FindByGuid(Item* arr, std::int32_t n, guid32_t id) {
  // The array must be in ascending GUID order and each item must already have its stream file,
  // since the key is read through it. A missing GUID gives null.
  if (arr == nullptr || n <= 0) return nullptr;
  Item* end = arr + n;
  Item* it = std::lower_bound(arr, end, id.m_data,
                              [](const Item& item, std::uint32_t key) { return item.GetGuid32().m_data < key; });
  return it != end && it->GetGuid32() == id ? it : nullptr;
}

}  // namespace

guid32_t PrioItem::GetGuid32() const { return pStreamFile->GetGUID(); }

WorldGraph::WorldGraph() : m_zonesLoaded(Common::DefaultIAllocator::GetSingletonPtr(), KZ::TagValuePair{}) {
  for (guid32_t& id : m_zoneGuidArray) id = guid32_t(kNoGuid);
  LinkMsg(Framework::System::iMsgSystemTick, kTickPriority);
  LinkMsg(PXD::StartUp::iMsgGameDatabaseLoaded, kDatabasePriority);
}

WorldGraph::~WorldGraph() {
  UnLinkMsg(Framework::System::iMsgSystemTick);
  UnLinkMsg(PXD::StartUp::iMsgGameDatabaseLoaded);
  Destroy();
}

// Registering alone builds nothing: the index takes part from the next Construct, which runs when
// the database-loaded message arrives.
void WorldGraph::AddWorldGraph(const WorldGraphIndexData* index) { m_indices.Add(index); }

void WorldGraph::RemoveWorldGraph(const WorldGraphIndexData* index) {
  for (std::uint32_t i = 0; i < m_indices.m_size; ++i) {
    if (m_indices.m_arr[i] != index) continue;
    // The rest move down in order, because the earlier index wins when two list the same zone.
    for (std::uint32_t j = i + 1; j < m_indices.m_size; ++j) m_indices.m_arr[j - 1] = m_indices.m_arr[j];
    --m_indices.m_size;
    break;
  }
  // The graph is torn down, not rebuilt. Flushing still writes to the zone records of loaded
  // zones, so the index must stay alive until this returns.
  Destroy();
}

const WorldGraphManualLoadSet* WorldGraph::CurrentExclusiveSet() const {
  // An out-of-range slot falls back to slot 0. The result is also null when the slot is marked
  // exclusive but holds no set.
  const std::uint8_t slot = m_iCurrentLoadSet < kMaxLoadSets ? m_iCurrentLoadSet : 0;
  return m_bManualLoadSetExclusive[slot] != 0 ? m_pActiveManualLoadSet[slot] : nullptr;
}

bool WorldGraph::IsTickLinked() const { return IsLinked(Framework::System::iMsgSystemTick); }

void WorldGraph::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::StartUp::iMsgGameDatabaseLoaded)) {
    Destroy();
    Construct();
    // While suspended the tables are still rebuilt, but no zones are picked until ticks resume.
    if (IsTickLinked()) Update();
  } else if (msg.IsMsg(Framework::iMsgStreamCancel)) {
    const auto* ev = static_cast<const Framework::StreamEvent*>(msg.pData);
    const std::uint32_t handle = ev != nullptr ? ev->GetStreamHandle() : 0;
    // Zero is the handle of an item without a stream, so searching for it could match a loaded
    // zone that has none.
    if (handle == 0) return;
    for (ZonePrioItem* item : m_zonesLoaded) {
      if (item->hStream != handle) continue;
      // A zone whose stream the disc could not give is not asked for again
      // (it would fail at once, poll after poll), and the level, which
      // lacks it, stops.
      const Framework::Stream* stream = Streams() != nullptr ? Streams()->StreamFromHandle(handle) : nullptr;
      if (stream != nullptr && stream->m_status == Framework::STREAM_STATUS_FAILED) {
        // The flag lasts until the tables are rebuilt. A later Sync may still take the zone and
        // count its references, but AddRef_r then issues no load for it.
        item->flags |= PrioItem::kFlagUnreadable;
        PXD::CResourceHandler::ReportChannel().Print(
            "WGI: zone stream \"%s\" could not be read: not asked for again\n", stream->m_fileName.c_str());
        PXD::StartUp::GameDatabaseNoteFailedStream(stream->m_fileName.c_str());
      }
      // The zone's own stream is already cancelled, so it is not cancelled again. Its parents are
      // still cancelled if this was their last reference.
      DecRef_r(*item, false, false);
      RemoveLoaded(item);
      return;
    }
  } else if (msg.IsMsg(Framework::System::iMsgSystemTick)) {
    Update();
  }
}

void WorldGraph::Suspend() { UnLinkMsg(Framework::System::iMsgSystemTick); }

void WorldGraph::Resume() {
  if (!IsTickLinked()) LinkMsg(Framework::System::iMsgSystemTick, kTickPriority);
}

bool WorldGraph::IsSuspended() const { return !IsTickLinked(); }

// Expects the empty state that Destroy leaves, because the counts are used as append positions.
// The arrays are sized for the total entries of all indices, and unknown or duplicate files leave
// the tail unused.
void WorldGraph::Construct() {
  StreamManager* sm = Streams();
  if (m_indices.m_size == 0 || sm == nullptr) return;
  std::uint32_t nFolders = 0, nZones = 0;
  for (std::uint32_t k = 0; k < m_indices.m_size; ++k) {
    const WorldGraphIndexData* index = m_indices.m_arr[k];
    nFolders += index->NumFolders();
    nZones += index->NumZones();
  }
  // The grid addresses zones with 16-bit counts.
  nZones = std::min<std::uint32_t>(nZones, 0xFFFF);
  m_pShareArr = nFolders > 0 ? new PrioItem[nFolders] : nullptr;
  m_pZoneArr = nZones > 0 ? new ZonePrioItem[nZones] : nullptr;
  for (std::uint32_t k = 0; k < m_indices.m_size; ++k) {
    const WorldGraphIndexData* index = m_indices.m_arr[k];
    for (std::uint32_t i = 0; i < index->NumFolders(); ++i) {
      const StreamFile* file = sm->Lookup(index->GetFolder(i)->GetGuid32());
      if (file == nullptr) continue;
      const bool known = std::any_of(m_pShareArr, m_pShareArr + m_nShares,
                                     [file](const PrioItem& item) { return item.pStreamFile == file; });
      if (!known) m_pShareArr[m_nShares++].pStreamFile = file;
    }
  }
  auto byGuid = [](const PrioItem& a, const PrioItem& b) { return ComparePrioItemsByGUID(a, b) < 0; };
  std::sort(m_pShareArr, m_pShareArr + m_nShares, byGuid);
  for (std::uint32_t k = 0; k < m_indices.m_size; ++k) {
    // The world graph writes the run-time zone bits into the index.
    auto* index = const_cast<WorldGraphIndexData*>(m_indices.m_arr[k]);
    for (std::uint32_t i = 0; i < index->NumZones() && static_cast<std::uint32_t>(m_nZones) < nZones; ++i) {
      ZoneStreamData* zone = index->GetZone(i);
      const StreamFile* file = sm->Lookup(zone->GetGuid32());
      if (file == nullptr) continue;
      ZonePrioItem& item = m_pZoneArr[m_nZones++];
      item.pStreamFile = file;
      item.pZoneData = zone;
    }
  }
  // A zone that two indices list is one item (the first index's record), so
  // no stream is held twice.
  std::stable_sort(m_pZoneArr, m_pZoneArr + m_nZones, byGuid);
  ZonePrioItem* end = std::unique(m_pZoneArr, m_pZoneArr + m_nZones, [](const ZonePrioItem& a, const ZonePrioItem& b) {
    return a.pStreamFile == b.pStreamFile;
  });
  m_nZones = static_cast<std::int32_t>(end - m_pZoneArr);
  // Parents can be linked only now, because FindItem needs the sorted share table and the links
  // are pointers into it. Sorting the shares after this point would leave those pointers on the
  // wrong items.
  for (std::int32_t i = 0; i < m_nShares; ++i) LinkParents(m_pShareArr[i]);
  for (std::int32_t i = 0; i < m_nZones; ++i) LinkParents(m_pZoneArr[i]);
  sm->AddTOCListener(this);
  m_pWorldMapGrid = new WorldMapGrid(m_pZoneArr, static_cast<unsigned short>(m_nZones), kUnitsPerCell);
  PXD::CResourceHandler::ReportChannel().Print(
      "WGI: world graph built from %u indices: %d zones, %d folders, %d x %d cells of %u units\n", m_indices.m_size,
      m_nZones, m_nShares, m_pWorldMapGrid->GetWidthInCells(), m_pWorldMapGrid->GetHeightInCells(), kUnitsPerCell);
}

void WorldGraph::TOCUnregistered(const Framework::StreamTOC* toc) {
  auto inToc = [toc](const PrioItem& item) { return toc->Contains(item.pStreamFile); };
  // One matching file is enough to drop the whole graph, since items keep raw pointers to stream
  // files and to each other.
  if (std::any_of(m_pShareArr, m_pShareArr + m_nShares, inToc) ||
      std::any_of(m_pZoneArr, m_pZoneArr + m_nZones, inToc))
    Destroy();
}

void WorldGraph::Destroy() {
  if (StreamManager* sm = Streams()) sm->RemoveTOCListener(this);
  delete m_pWorldMapGrid;
  m_pWorldMapGrid = nullptr;
  // Must run before the arrays are deleted and the parent list is cleared: the loaded list points
  // into the zone array, and releasing a zone walks its parent links.
  FlushAll(false);
  m_zonesToConsider.m_size = 0;
  m_zonesOverlapping.Clear();
  m_nZoneGuids = 0;
  delete[] m_pZoneArr;
  delete[] m_pShareArr;
  m_pZoneArr = nullptr;
  m_pShareArr = nullptr;
  m_nZones = m_nShares = 0;
  m_parentItems.Clear();
}

void WorldGraph::UpdateZoneFades() {
  ZoneRender::SetFadeDeltaOverride(WorldGraphMetrics::fFadeOverride);
  // Zones appear at once where nobody would see them fade in: rendering off,
  // or the screen (nearly) faded out.
  const ScreenFX* screen = ScreenFX::GetSingletonPtr();
  const bool hidden = !PXD::MainLoop::Render::IsEnabled() ||
                      (screen != nullptr && screen->fade.active && screen->fade.GetCompletion() >= 0.9f);
  ZoneRender::SetFadeTimeMSec(hidden ? 0 : WorldGraphMetrics::iZoneFadeTimeMSec);
}

void WorldGraph::Update() {
  const WorldGraphManualLoadSet* current = CurrentExclusiveSet();
  // An exclusive set without a memory reduction replaces the automatic choice, so what is loaded
  // stays as it is.
  if (current != nullptr && current->m_uiWorldGraphMemoryReduction == 0) return;
  if (WorldGraphMetrics::bWorldGraphFrozen) return;
  UpdateZoneFades();
  WorldGraphMetrics::GetMetricParams(m_metricParams, &m_prevMetricParams);
  m_prevMetricParams.timeStampMSec = m_metricParams.timeStampMSec;
  const ZwV3d& at = m_metricParams.vUnbiasedPosition;
  // A position of exactly zero on all axes ends the pass before any candidate is touched. Only the
  // time stamp has been carried forward by then.
  if (at.x == 0.0f && at.y == 0.0f && at.z == 0.0f) return;
  m_prevMetricParams = m_metricParams;
  m_zonesToConsider.m_size = 0;
  m_zonesOverlapping.Clear();

  if (WorldGraphMetrics::bSceneManagerEnable) {
    auto* scene = TULM::SceneManager::GetSingletonPtr();
    m_nZoneGuids = scene != nullptr ? scene->GetZoneGUIDsFromPosition(at, m_zoneGuidArray, kMaxZoneGuids) : 0;
    m_nZoneGuids = std::min(m_nZoneGuids, kMaxZoneGuids);
  } else if (m_pWorldMapGrid != nullptr) {
    StaticArray<ZoneStreamData*, WorldMapGrid::kMaxOverlapping> inside;
    m_pWorldMapGrid->GetZonesOverlapping(inside, at);
    m_nZoneGuids = inside.m_size;
    for (std::uint32_t i = 0; i < inside.m_size; ++i) m_zoneGuidArray[i] = inside.m_arr[i]->GetGuid32();
  }

  // Runs before scoring, so that the manual flag is set when the loop below decides which
  // priorities to leave alone. It also picks the load set slot that Sync reads.
  ConsiderManualLoadSet();

  for (std::uint32_t i = 0; i < m_nZoneGuids; ++i) {
    ZonePrioItem* item = FindZone(m_zoneGuidArray[i]);
    ZoneStreamData* start = item != nullptr ? item->pZoneData : nullptr;
    if (start == nullptr || !start->IsVenue()) continue;
    ZoneStreamData* zone = start;
    // Siblings form a ring, so the walk ends on returning to its start. The bit keeps a venue
    // reached through two of its zones from being listed twice, and it stays set until scoring is
    // over.
    do {
      if ((zone->flags & kZoneFlagInVenue) == 0) {
        zone->flags |= kZoneFlagInVenue;
        m_zonesOverlapping.Add(zone);
      }
      zone = zone->GetNextSibling();
    } while (zone != start);
  }

  if (m_pWorldMapGrid != nullptr) m_pWorldMapGrid->GetZonesToConsider(m_zonesToConsider, m_metricParams.vRefPosition);

  for (std::uint32_t i = 0; i < m_zonesToConsider.m_size; ++i) {
    ZonePrioItem* item = m_zonesToConsider.m_arr[i];
    item->flags &= static_cast<std::uint16_t>(~PrioItem::kFlagChanged);
    if ((item->flags & PrioItem::kFlagManual) != 0) {
      item->flags |= PrioItem::kFlagChanged;
      continue;
    }
    // Changes are judged on whole numbers, so small drifts do not bother the stream manager: 4.2
    // to 4.9 counts as unchanged, 4.9 to 5.1 as changed. Negative values are raised to 0 first,
    // because converting them to unsigned is undefined.
    const auto before = static_cast<std::uint32_t>(std::max(item->prio, 0.0f));
    float prio = WorldGraphMetrics::EvalMetric(*item->pZoneData, m_metricParams);
    // A NaN would break the strict ordering that std::sort relies on.
    if (std::isnan(prio)) prio = 0.0f;
    // Only a zone that already holds a stream gets the bias and the cap; the others keep their raw
    // score.
    if (item->hStream != 0) {
      prio += WorldGraphMetrics::fLoadedZoneBias;
      if (prio >= WorldGraphMetrics::fMaxZonePriority) prio = WorldGraphMetrics::fMaxZonePriority;
    }
    item->prio = prio;
    if (static_cast<std::uint32_t>(std::max(prio, 0.0f)) != before) item->flags |= PrioItem::kFlagChanged;
  }

  for (ZoneStreamData* zone : m_zonesOverlapping) zone->flags &= static_cast<std::uint8_t>(~kZoneFlagInVenue);
  m_zonesOverlapping.Clear();

  if (m_zonesToConsider.m_size > 0) {
    // Sorted by CompareZonePrioItemPtrsByPrio's order, on copies of the
    // priorities next to the pointers.
    const std::uint32_t n = m_zonesToConsider.m_size;
    for (std::uint32_t i = 0; i < n; ++i) m_sortKeys[i] = {m_zonesToConsider.m_arr[i]->prio, m_zonesToConsider.m_arr[i]};
    // Equal priorities fall back to the item address, which is GUID order, so ties come out the
    // same way on each tick.
    std::sort(m_sortKeys, m_sortKeys + n, [](const SortKey& a, const SortKey& b) {
      return a.prio != b.prio ? a.prio > b.prio : a.item < b.item;
    });
    for (std::uint32_t i = 0; i < n; ++i) m_zonesToConsider.m_arr[i] = m_sortKeys[i].item;
  }
  Sync();
}

void WorldGraph::Sync() {
  StreamManager* sm = Streams();
  if (sm == nullptr) return;
  const std::uint32_t n = std::min(WorldGraphMetrics::iMaxZonesToLoad, m_zonesToConsider.m_size);
  std::uint64_t budget = WorldGraphMetrics::iMaxMemory;
  if (const WorldGraphManualLoadSet* current = CurrentExclusiveSet()) {
    const std::uint64_t reduction = current->m_uiWorldGraphMemoryReduction;
    // Stops at 0, because the unsigned subtraction would otherwise wrap to a huge budget when the
    // reduction exceeds it.
    budget = reduction < budget ? budget - reduction : 0;
  }
  // A new pass: every stream's size may be counted once again.
  if (++m_syncPass == 0) m_syncPass = 1;
  std::uint64_t used = 0;
  std::uint32_t venueGroups = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    ZonePrioItem* item = m_zonesToConsider.m_arr[i];
    // The list is sorted by falling priority, so nothing after this zone can reach the threshold
    // either.
    if (item->prio < WorldGraphMetrics::fQualityThreshold) break;
    ZoneStreamData* zone = item->pZoneData;
    if (zone->IsVenue()) {
      bool taken = false;
      const ZoneStreamData* member = zone;
      // Looks round the ring for a member already taken in this pass. With a limit of one venue,
      // the first zone of venue A uses it up, A's other zones pass freely, and a zone of venue B
      // is skipped while later non-venue zones are still considered.
      do {
        taken = (member->flags & kZoneFlagWanted) != 0 && member->IsVenue();
        member = member->GetNextSibling();
      } while (!taken && member != zone);
      if (!taken) {
        if (venueGroups >= WorldGraphMetrics::iMaxVenuesToLoad) continue;
        ++venueGroups;
      }
    }
    std::uint64_t need = 0;
    const StreamFile* file = item->pStreamFile;
    for (std::uint32_t f = 0; f < file->GetNumForceLoad(); ++f) {
      const StreamFile* companion = file->GetForceLoad(f);
      // Companion files carry no per-pass mark, so their size is added again for each zone that
      // names them.
      if (companion != nullptr && sm->IsLoadEnabled(companion->GetGUID())) need += companion->GetContentSize();
    }
    need += GetMemoryNeeded_r(*item);
    // The first zone that does not fit ends the pass: with a budget of 100, 70 used and 40 needed,
    // a later zone of 10 is not tried. Going on instead would miscount, since GetMemoryNeeded_r
    // has already marked this zone's parents as paid for.
    if (used + need > budget) break;
    used += need;
    // A zone is in m_zonesLoaded exactly while it holds its reference, so the two steps belong
    // together.
    if (item->refCount == 0) {
      AddRef_r(*item, item->prio);
      m_zonesLoaded.Append(item);
    } else if ((item->flags & PrioItem::kFlagChanged) != 0) {
      UpdatePriority_r(*item, item->prio);
    }
    zone->flags |= kZoneFlagWanted;
  }
  m_lastSyncMemory = static_cast<std::uint32_t>(used);
  // Unloading comes after loading so that a folder shared by an old and a new zone goes from 1
  // reference to 2 and back to 1. The other order would drop it to 0, cancel its stream and load
  // it again.
  UnloadUndesiredZones();
}

void WorldGraph::LinkParents(PrioItem& item) {
  // The parents take one contiguous run of m_parentItems, kept as a start index and a count
  // because the array may move as it grows. Parents that are not in the share table are left out.
  item.firstParent = m_parentItems.size();
  for (std::uint32_t i = 0; i < item.pStreamFile->GetNumParents(); ++i) {
    const StreamFile* parent = item.pStreamFile->GetParent(i);
    if (PrioItem* share = parent != nullptr ? FindItem(parent->GetGUID()) : nullptr) m_parentItems.Add(share);
  }
  item.nParents = m_parentItems.size() - item.firstParent;
}

// Returns only what this pass has not yet counted. If zones of 10 and 20 share a folder of 50, the
// first call gives 60 and the second 20.
std::uint32_t WorldGraph::GetMemoryNeeded_r(PrioItem& item) {
  std::uint32_t need = 0;
  for (auto it = ParentsBegin(item); it != ParentsEnd(item); ++it) need += GetMemoryNeeded_r(**it);
  if (item.sizePass != m_syncPass) {
    need += item.pStreamFile->GetContentSize();
    item.sizePass = m_syncPass;
  }
  return need;
}

void WorldGraph::AddRef_r(PrioItem& item, float p) {
  // Each level up adds kParentPriorityStep to the priority, and parents are requested before the
  // item itself. A parent reached along two paths gets two references. The recursion relies on the
  // parent links having no cycle.
  for (auto it = ParentsBegin(item); it != ParentsEnd(item); ++it) AddRef_r(**it, p + kParentPriorityStep);
  bool changed = item.refCount == 0;
  if (p > item.prio) {
    item.prio = p;
    changed = true;
  }
  ++item.refCount;
  // A further reference at the same or a lower priority only counts. An unreadable item is counted
  // as well, so that DecRef_r stays balanced, but it is not loaded.
  if (!changed || (item.flags & PrioItem::kFlagUnreadable) != 0) return;
  StreamManager* sm = Streams();
  if (sm == nullptr) return;
  item.hStream = sm->Load(item.GetGuid32(), item.prio, 0);
  item.streamPrio = item.prio;
  sm->LinkStreamMsg(item.hStream, Framework::STREAM_EV_CANCEL, *this);
}

void WorldGraph::UpdatePriority_r(PrioItem& item, float p) {
  for (auto it = ParentsBegin(item); it != ParentsEnd(item); ++it) UpdatePriority_r(**it, p + kParentPriorityStep);
  // Priorities are only raised here. A shared folder keeps the highest one asked of it until its
  // last reference goes.
  if (p > item.prio) item.prio = p;
  // A zone's own priority was already set from this tick's score, so the
  // stream manager is told whenever the item now outranks what it asked for.
  if (item.hStream != 0 && item.prio > item.streamPrio) {
    item.streamPrio = item.prio;
    if (StreamManager* sm = Streams()) sm->ChangeStreamPriority(item.hStream, item.prio);
  }
}

// Must be called once for each AddRef_r, and not on an item without references: the parents are
// released on every call, even if this item's count does not reach zero.
void WorldGraph::DecRef_r(PrioItem& item, bool cancelFirst, bool addHandleToArray) {
  if (item.refCount > 0 && --item.refCount == 0) {
    StreamManager* sm = Streams();
    if (addHandleToArray && item.hStream != 0 && m_arrHStream.Find(item.hStream) < 0) m_arrHStream.Add(item.hStream);
    if (sm != nullptr) {
      // Unlinked before the cancel, so that a cancel made here does not come back to HandleEvents
      // as a lost zone.
      sm->UnLinkStreamMsg(item.hStream, Framework::STREAM_EV_CANCEL, *this);
      if (cancelFirst) {
        if (Framework::Stream* stream = sm->StreamFromHandle(item.hStream)) sm->Cancel(stream);
      }
    }
    item.hStream = 0;
    // AddRef_r only raises a priority, so without this reset a later load would inherit the old,
    // higher one.
    item.prio = 0.0f;
    item.streamPrio = 0.0f;
  }
  for (auto it = ParentsBegin(item); it != ParentsEnd(item); ++it) DecRef_r(**it, true, addHandleToArray);
}

void WorldGraph::RemoveLoaded(ZonePrioItem* item) {
  for (auto it = m_zonesLoaded.Begin(); it.IsValid(); ++it) {
    if (*it != item) continue;
    m_zonesLoaded.Erase(it);
    return;
  }
}

void WorldGraph::UnloadUndesiredZones() {
  for (auto it = m_zonesLoaded.Begin(); it.IsValid();) {
    ZonePrioItem* item = *it;
    ZoneStreamData* zone = item->pZoneData;
    const bool wanted = (zone->flags & kZoneFlagWanted) != 0;
    // Clearing the bit on kept zones too means that the next pass starts without old marks.
    zone->flags &= static_cast<std::uint8_t>(~kZoneFlagWanted);
    if (wanted) {
      ++it;
      continue;
    }
    DecRef_r(*item, true, false);
    it = m_zonesLoaded.Erase(it);
  }
}

void WorldGraph::FlushAll(bool wait) {
  ZonePrioItem* item = nullptr;
  while (m_zonesLoaded.RemoveFront(item)) {
    item->pZoneData->flags &= static_cast<std::uint8_t>(~kZoneFlagWanted);
    // When waiting, the handles are collected in m_arrHStream as the items let go of them, since
    // the items themselves forget them.
    DecRef_r(*item, true, wait);
  }
  StreamManager* sm = Streams();
  if (wait && sm != nullptr) {
    for (;;) {
      // Runs backwards so that deleting an entry does not shift one that is still to be checked.
      // The stream manager is ticked until each handle is either unknown or invalid, so this
      // blocks the caller.
      for (std::uint32_t i = m_arrHStream.size(); i-- > 0;) {
        const Framework::Stream* stream = sm->StreamFromHandle(m_arrHStream[i]);
        if (stream == nullptr || stream->m_status == Framework::STREAM_STATUS_INVALID) m_arrHStream.Delete(i);
      }
      if (m_arrHStream.size() == 0) break;
      sm->ForceTick();
    }
  }
  m_arrHStream.Clear();
}

// ---------------------------------------------------------------------------
// Manual load sets

void WorldGraph::SetLoadSet(WorldGraphManualLoadSet* set, unsigned char slot) {
  if (slot >= kMaxLoadSets || m_pActiveManualLoadSet[slot] == set) return;
  // The old set goes first so that its zones lose the manual flag and can be scored again.
  if (m_pActiveManualLoadSet[slot] != nullptr) DeactivateManualLoadSet(slot);
  m_pActiveManualLoadSet[slot] = set;
  // Exclusivity belongs to the slot and outlives a set, so a set that is not exclusive itself
  // becomes so in a slot still marked that way.
  if (set != nullptr && (set->IsExclusive() || m_bManualLoadSetExclusive[slot] != 0)) SetLoadSetExclusive(true, slot);
}

void WorldGraph::SetLoadSetExclusive(bool exclusive, unsigned char slot) {
  if (slot >= kMaxLoadSets) return;
  m_bManualLoadSetExclusive[slot] = exclusive ? 1 : 0;
  WorldGraphManualLoadSet* set = m_pActiveManualLoadSet[slot];
  if (!exclusive || set == nullptr) return;
  for (std::uint32_t j = 0; j < set->NumStreams(); ++j) {
    ZonePrioItem* item = FindZone(set->GetStreamGuid(j));
    if (item == nullptr) continue;
    item->pZoneData->flags |= kZoneFlagWanted;
    if (item->refCount == 0) {
      m_zonesLoaded.Append(item);
      AddRef_r(*item, item->prio);
    }
  }
  // With no reduction, only the marked zones stay loaded. Otherwise the unloading is left to a
  // later Sync, which fits other zones into the reduced budget.
  if (set->m_uiWorldGraphMemoryReduction == 0) UnloadUndesiredZones();
}

void WorldGraph::DeactivateManualLoadSet(unsigned char slot) {
  if (slot >= kMaxLoadSets) return;
  if (WorldGraphManualLoadSet* set = m_pActiveManualLoadSet[slot]) {
    for (std::uint32_t j = 0; j < set->NumStreams(); ++j) {
      if (ZonePrioItem* item = FindZone(set->GetStreamGuid(j))) {
        // This hands the zone back to normal scoring. Nothing is unloaded here, and the slot's
        // exclusive mark is kept.
        item->flags &= static_cast<std::uint16_t>(~PrioItem::kFlagManual);
      }
    }
  }
  m_pActiveManualLoadSet[slot] = nullptr;
}

void WorldGraph::ConsiderManualLoadSet() {
  // The lowest occupied slot wins and the others are ignored. If its set lists no streams,
  // m_iCurrentLoadSet keeps its former value.
  std::uint8_t slot = 0;
  while (slot < kMaxLoadSets && m_pActiveManualLoadSet[slot] == nullptr) ++slot;
  if (slot == kMaxLoadSets) return;
  WorldGraphManualLoadSet* set = m_pActiveManualLoadSet[slot];
  if (set->NumStreams() == 0) return;
  m_iCurrentLoadSet = slot;
  for (std::uint32_t j = 0; j < set->NumStreams(); ++j) {
    ZonePrioItem* item = FindZone(set->GetStreamGuid(j));
    if (item == nullptr) continue;
    switch (set->GetStreamLoadType(j)) {
      case MANUAL_LOAD_REQUIRE:
        item->prio = kRequirePriority;
        break;
      case MANUAL_LOAD_DESIRE:
        item->prio = kDesirePriority;
        break;
      default:
        item->prio = kExcludePriority;
        break;
    }
    // A GUID listed twice is one candidate.
    if (m_zonesToConsider.Find(item) < 0) {
      m_zonesToConsider.Add(item);
    }
    // Makes Update skip the score, so the fixed priority above stands, and report the zone as
    // changed on each pass.
    item->flags |= PrioItem::kFlagManual;
  }
}

// ---------------------------------------------------------------------------
// Lookups and orders

PrioItem* WorldGraph::FindItem(guid32_t id) const { return FindByGuid(m_pShareArr, m_nShares, id); }

ZonePrioItem* WorldGraph::FindZone(guid32_t id) const { return FindByGuid(m_pZoneArr, m_nZones, id); }

ZoneStreamData* WorldGraph::GetZoneData(guid32_t id) const {
  const ZonePrioItem* item = FindZone(id);
  return item != nullptr ? item->pZoneData : nullptr;
}

int WorldGraph::ComparePrioItemsByGUID(const PrioItem& a, const PrioItem& b) {
  // Equal GUIDs give 1, not 0, so callers may only test for a negative result.
  return a.GetGuid32().m_data < b.GetGuid32().m_data ? -1 : 1;
}

int WorldGraph::CompareZonePrioItemPtrsByPrio(const ZonePrioItem* a, const ZonePrioItem* b) {
  if (a->prio > b->prio) return -1;
  if (a->prio < b->prio) return 1;
  // Items live in one GUID-sorted array: the lower index first.
  return a < b ? -1 : 1;
}

}  // namespace TULM::Modules
