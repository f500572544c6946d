// The panorama manager and the panorama table reader.
#include "modules/timeofday/pano_manager.h"

#include <algorithm>
#include <cstdio>

#include "framework/core/logic.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/streaming/stream_enable_manager.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "modules/timeofday/time_of_day_report.h"

namespace TULM::Modules {

namespace PanoResourceFormat {

// Checks the table and points out into it without copying, so the data must outlive the Table. On
// failure out is left untouched.
bool Read(const void* data, std::size_t size, Table* out, char* error, std::size_t errorSize) {
  const auto fail = [&](const char* message) {
    if (error != nullptr && errorSize > 0) std::snprintf(error, errorSize, "%s", message);
    return false;
  };
  if (data == nullptr || size < kHeaderSize) return fail("shorter than its header");
  const auto* header = static_cast<const Header*>(data);
  if (header->version != kVersion) return fail("first word is not 0xA4DC64A8");
  // Widened to 64 bits before the multiplication, so large counts cannot wrap around and pass the
  // size test.
  const std::uint64_t n = header->nPanoResource;
  const std::uint64_t a = header->nPanoRequestResourceAdd;
  const std::uint64_t r = header->nPanoRequestResourceRemove;
  // Data longer than the counts require is accepted and the rest ignored.
  if (kHeaderSize + kRecordSize * n + kRequestSize * (a + r) > size) return fail("counts beyond the table's size");
  const auto* bytes = static_cast<const unsigned char*>(data);
  out->header = header;
  out->records = reinterpret_cast<const PanoResource*>(bytes + kHeaderSize);
  out->adds = reinterpret_cast<const PanoRequestResource*>(bytes + kHeaderSize + kRecordSize * n);
  // The lowering requests follow directly after the raising ones.
  out->removes = out->adds + a;
  out->nRecords = static_cast<std::uint32_t>(n);
  out->nAdds = static_cast<std::uint32_t>(a);
  out->nRemoves = static_cast<std::uint32_t>(r);
  return true;
}

}  // namespace PanoResourceFormat

namespace {

using PanoResourceFormat::PanoResource;
using PanoResourceFormat::Table;

constexpr unsigned int kReserveEntries = 256;

bool IsSet(guid32_t id) { return id.m_data != 0; }

void ForceEnable(guid32_t stream) {
  TimeOfDayReportChannel().Print("PanoManager: stream 0x%08X forced loaded\n", stream.m_data);
  if (StreamEnableManager* sem = StreamEnableManager::GetSingletonPtr())
    sem->ForceLoadEnable(PanoManager::kStreamContext, stream, true, true);
}

void Release(guid32_t stream) {
  if (StreamEnableManager* sem = StreamEnableManager::GetSingletonPtr())
    sem->ReleaseForceLoadEnable(PanoManager::kStreamContext, stream, true, true);
}

float Now() { return Time::g_simTimeElapsedInSec; }

}  // namespace

// At least 1, so the ring arithmetic never divides by 0, and at most 255, so the 8-bit indices
// reach each slot.
PanoManager::PanoManager(unsigned int maxEntries, unsigned int maxUnload)
    : m_maxUnload(static_cast<std::uint8_t>(std::clamp(maxUnload, 1u, 255u))) {
  m_arrPanoEntry.mArr.Reserve(std::max(maxEntries, kReserveEntries));
  m_arrUnload = new UnloadEntry[m_maxUnload];
  for (std::uint8_t i = 0; i < m_maxUnload; ++i) {
    m_arrUnload[i].panoGuid = guid32_t();
    m_arrUnload[i].streamGuid = guid32_t();
  }
  AddHandledResourceType(PanoResourceFormat::kResourceType, 0, 2);
  LinkMsg(PXD::iMsgRunningTick);
  LinkMsg(PXD::iMsgPausedTick);
  // Set before any table is registered, so the first panoramas load the right stream and the first
  // tick does not count as a switch.
  if (IsNight()) m_panoManagerFlags |= kFlagNight;
}

PanoManager::~PanoManager() {
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgPausedTick);
  Disable();
  // Needed after Disable as well: unloading a parent there queues the streams of children still
  // loaded, after Disable has done its own flush. Those are released here before the array goes.
  FlushUnloadQueue();
  delete[] m_arrUnload;
  m_arrUnload = nullptr;
}

void* PanoManager::LoadResource(CResourceLoadInfo& info) {
  void* data = info.BindResourceData(nullptr, KZ::TagValuePair{}, 0);
  if (data == nullptr) return nullptr;
  Table table;
  char error[96] = "";
  if (!PanoResourceFormat::Read(data, info.m_dataSize, &table, error, sizeof error)) {
    TimeOfDayReportChannel().Print("PanoResource: table refused: %s\n", error);
    // A refused table is handed back at once, as no entry points into it.
    if (info.HoldsData()) info.ReleaseResourceData();
    return nullptr;
  }
  TimeOfDayReportChannel().Print("PanoResource: %u panoramas, %u raised, %u lowered\n", table.nRecords, table.nAdds,
                                 table.nRemoves);
  // The entries keep pointers to records in this data, so it must stay in place until
  // UnloadResource has removed them.
  RegisterTable(table);
  return data;
}

void PanoManager::UnloadResource(CResourceUnloadInfo& info) {
  Table table;
  // The data was checked when it loaded; the size is taken from its header.
  const auto* header = static_cast<const PanoResourceFormat::Header*>(info.m_pData);
  if (header == nullptr) return;
  const std::size_t size = PanoResourceFormat::kHeaderSize +
                           PanoResourceFormat::kRecordSize * static_cast<std::size_t>(header->nPanoResource) +
                           PanoResourceFormat::kRequestSize *
                               (static_cast<std::size_t>(header->nPanoRequestResourceAdd) +
                                header->nPanoRequestResourceRemove);
  if (!PanoResourceFormat::Read(info.m_pData, size, &table, nullptr, 0)) return;
  UnregisterTable(table);
}

// The records come first because UpdatePriority ignores ids without an entry. Lowering before
// raising keeps a panorama named in both lists from being loaded for a raise that the lowering
// outweighs.
void PanoManager::RegisterTable(const Table& table) {
  for (std::uint32_t i = 0; i < table.nRecords; ++i) Add(table.records[i]);
  for (std::uint32_t i = 0; i < table.nRemoves; ++i) UpdatePriority(guid32_t(table.removes[i].guid), -kRemovePriority);
  for (std::uint32_t i = 0; i < table.nAdds; ++i) UpdatePriority(guid32_t(table.adds[i].guid), 1);
}

// Undoes RegisterTable in reverse. The raises are taken back before the lowerings, so nothing is
// loaded in between, and the records go last because the priority changes still need their
// entries.
void PanoManager::UnregisterTable(const Table& table) {
  for (std::uint32_t i = 0; i < table.nAdds; ++i) UpdatePriority(guid32_t(table.adds[i].guid), -1);
  for (std::uint32_t i = 0; i < table.nRemoves; ++i) UpdatePriority(guid32_t(table.removes[i].guid), kRemovePriority);
  for (std::uint32_t i = 0; i < table.nRecords; ++i) Remove(table.records[i]);
}

bool PanoManager::IsNight() const {
  TimeOfDayManager* clock = TimeOfDayManager::GetSingletonPtr();
  if (clock == nullptr) return false;
  TimeOfDayManager::GameTime now;
  clock->GetGameTime(&now);
  // Night runs from 19:00 to 04:59. Without a clock it counts as day.
  return now.iHour < 5 || now.iHour >= 19;
}

PanoManager::PanoEntry* PanoManager::Find(guid32_t guid) {
  const int index = m_arrPanoEntry.FindIndex(guid);
  return index >= 0 ? EntryAt(static_cast<std::uint32_t>(index)) : nullptr;
}

void PanoManager::Add(const PanoResource& record) {
  if (PanoEntry* entry = m_arrPanoEntry.Insert(guid32_t(record.guid))) *entry = PanoEntry{&record, 0, 0};
  const guid32_t parent(record.parentGuid);
  if (!IsSet(parent)) return;
  // Only a parent that already has an entry gets the mark, and Load and Unload pass on to children
  // only with it. A parent's record therefore has to be added before its children's.
  if (PanoEntry* p = Find(parent)) p->flags |= PanoEntry::kParent;
}

void PanoManager::Remove(const PanoResource& record) {
  PanoEntry* entry = Find(guid32_t(record.guid));
  if (entry == nullptr) return;
  // Another table's record under the same id owns the entry.
  if (entry->pPanoResource != &record) return;
  // Released at once rather than queued, while the entry and its record can still name the
  // streams.
  if ((entry->flags & 0x3E) != 0) Unload(*entry, false);
  m_arrPanoEntry.Remove(guid32_t(record.guid));
}

// Needs a positive priority of its own and of its direct parent. A parent without an entry does
// not hold the panorama back, and higher ancestors are not asked.
bool PanoManager::ShouldPanoBeLoaded(const PanoEntry& entry) {
  if (entry.priority <= 0) return false;
  if (!IsSet(entry.ParentGuid())) return true;
  const PanoEntry* parent = Find(entry.ParentGuid());
  return parent == nullptr || parent->priority > 0;
}

// Acts only when the priority crosses between 0 and 1. From 2 to 1 nothing happens, from 1 to 0 a
// loaded panorama is unloaded with a delay, and from 0 to 1 it is loaded if its parent allows.
void PanoManager::UpdatePriority(guid32_t guid, int delta) {
  PanoEntry* entry = Find(guid);
  if (entry == nullptr) return;
  const int before = entry->priority;
  entry->priority = static_cast<std::int16_t>(std::clamp(before + delta, -32768, 32767));
  if (before > 0) {
    if (entry->IsLoaded() && !ShouldPanoBeLoaded(*entry)) Unload(*entry, true);
  } else if (!entry->IsLoaded() && ShouldPanoBeLoaded(*entry)) {
    Load(*entry);
  }
}

void PanoManager::Load(PanoEntry& entry) {
  // The entry stays unmarked while the manager is disabled, so Enable finds it and loads it later.
  if (IsDisabled()) return;
  const bool night = (m_panoManagerFlags & kFlagNight) != 0;
  if (night && IsSet(entry.NightGuid())) {
    // A queued stream is still forced loaded. Cancelling its queue entry is enough, and a second
    // ForceEnable is not needed.
    if ((entry.flags & PanoEntry::kNightQueued) != 0) {
      RemoveFromUnloadQueue(entry.Guid(), entry.NightGuid());
      entry.flags &= static_cast<std::uint16_t>(~PanoEntry::kNightQueued);
    } else {
      ForceEnable(entry.NightGuid());
    }
    // The enabled flag records which stream is held, so that Unload releases that one even after
    // the night flag has changed.
    entry.flags |= PanoEntry::kNightEnabled;
  } else if (IsSet(entry.DayGuid())) {
    if ((entry.flags & PanoEntry::kDayQueued) != 0) {
      RemoveFromUnloadQueue(entry.Guid(), entry.DayGuid());
      entry.flags &= static_cast<std::uint16_t>(~PanoEntry::kDayQueued);
    } else {
      ForceEnable(entry.DayGuid());
    }
    entry.flags |= PanoEntry::kDayEnabled;
  }
  // Marked before the children are visited, and also when no stream was set. LoadChildren skips
  // loaded entries, so parents naming each other do not recurse without end.
  entry.flags |= PanoEntry::kLoaded;
  if ((entry.flags & PanoEntry::kParent) != 0) LoadChildren(entry.Guid());
}

void PanoManager::LoadChildren(guid32_t parent) {
  for (std::uint32_t i = 0; i < m_arrPanoEntry.Size(); ++i) {
    PanoEntry& child = *EntryAt(i);
    if (child.ParentGuid() == parent && !child.IsLoaded() && ShouldPanoBeLoaded(child)) Load(child);
  }
}

// Unloads the children first, then the entry's own streams. Children are always deferred, even
// when the entry itself is released at once.
void PanoManager::Unload(PanoEntry& entry, bool deferred) {
  if ((entry.flags & PanoEntry::kParent) != 0) {
    // The parent mark is lifted meanwhile, so parents naming each other end.
    entry.flags &= static_cast<std::uint16_t>(~PanoEntry::kParent);
    for (std::uint32_t i = m_arrPanoEntry.Size(); i-- > 0;) {
      PanoEntry& child = *EntryAt(i);
      if (&child != &entry && child.ParentGuid() == entry.Guid() && child.IsLoaded()) Unload(child, true);
    }
    entry.flags |= PanoEntry::kParent;
  }
  // A stream still waiting from an earlier unload is released now. Example: after a switch to
  // night the day stream is queued and the night stream enabled; a deferred unload then releases
  // the day stream here and queues the night stream below.
  if ((entry.flags & PanoEntry::kDayQueued) != 0) {
    RemoveFromUnloadQueue(entry.Guid(), entry.DayGuid());
    Release(entry.DayGuid());
    entry.flags &= static_cast<std::uint16_t>(~PanoEntry::kDayQueued);
  }
  if ((entry.flags & PanoEntry::kNightQueued) != 0) {
    RemoveFromUnloadQueue(entry.Guid(), entry.NightGuid());
    Release(entry.NightGuid());
    entry.flags &= static_cast<std::uint16_t>(~PanoEntry::kNightQueued);
  }
  if ((entry.flags & PanoEntry::kDayEnabled) != 0) {
    // Deferring keeps the stream forced loaded until its queue entry falls due, so a Load before
    // then can simply take it back.
    if (deferred) {
      QueueForUnload(entry.Guid(), entry.DayGuid());
      entry.flags |= PanoEntry::kDayQueued;
    } else {
      Release(entry.DayGuid());
    }
    entry.flags &= static_cast<std::uint16_t>(~PanoEntry::kDayEnabled);
  }
  if ((entry.flags & PanoEntry::kNightEnabled) != 0) {
    if (deferred) {
      QueueForUnload(entry.Guid(), entry.NightGuid());
      entry.flags |= PanoEntry::kNightQueued;
    } else {
      Release(entry.NightGuid());
    }
    entry.flags &= static_cast<std::uint16_t>(~PanoEntry::kNightEnabled);
  }
  entry.flags &= static_cast<std::uint16_t>(~PanoEntry::kLoaded);
}

void PanoManager::QueueForUnload(guid32_t panoGuid, guid32_t streamGuid) {
  // A full ring releases its oldest stream ahead of time to make room.
  if (m_nUnload >= m_maxUnload) UnloadHead();
  // The delay is the same for all entries, so they fall due in the order they were queued as long
  // as simulation time does not run back. ServiceUnloadQueue relies on this and looks only at the
  // head.
  m_arrUnload[m_iUnloadLimit] = UnloadEntry{Now() + kUnloadDelay, panoGuid, streamGuid};
  m_iUnloadLimit = static_cast<std::uint8_t>((m_iUnloadLimit + 1) % m_maxUnload);
  ++m_nUnload;
}

void PanoManager::UnloadHead() {
  if (m_nUnload == 0) return;
  const UnloadEntry head = m_arrUnload[m_iUnload];
  // An id of 0 marks a cancelled slot: nothing is released, and the slot is merely passed over.
  if (head.panoGuid.m_data != 0) {
    Release(head.streamGuid);
    TimeOfDayReportChannel().Print("PanoManager: stream 0x%08X released\n", head.streamGuid.m_data);
    // The entry may be gone by now. The release above does not need it, as the slot holds the
    // stream's id itself.
    if (PanoEntry* entry = Find(head.panoGuid)) {
      if (head.streamGuid == entry->DayGuid())
        entry->flags &= static_cast<std::uint16_t>(~PanoEntry::kDayQueued);
      else if (head.streamGuid == entry->NightGuid())
        entry->flags &= static_cast<std::uint16_t>(~PanoEntry::kNightQueued);
    }
  }
  m_iUnload = static_cast<std::uint8_t>((m_iUnload + 1) % m_maxUnload);
  --m_nUnload;
}

void PanoManager::FlushUnloadQueue() {
  while (m_nUnload > 0) UnloadHead();
}

void PanoManager::ServiceUnloadQueue() {
  while (m_nUnload > 0 && Now() >= m_arrUnload[m_iUnload].fSimTime) UnloadHead();
}

// Blanks matching slots instead of closing the gap, so the ring's order and indices stay intact; a
// cancelled slot still counts in m_nUnload until it reaches the head. A stream id of 0 matches
// each stream of the panorama.
bool PanoManager::RemoveFromUnloadQueue(guid32_t panoGuid, guid32_t streamGuid) {
  bool matched = false;
  for (std::uint8_t i = 0; i < m_nUnload; ++i) {
    UnloadEntry& e = m_arrUnload[(m_iUnload + i) % m_maxUnload];
    if (e.panoGuid == panoGuid && (streamGuid.m_data == 0 || e.streamGuid == streamGuid)) {
      e.panoGuid = guid32_t(0);
      matched = true;
    }
  }
  return matched;
}

// Returns true only on the tick where day and night change over, and has stored the new state by
// then.
bool PanoManager::UpdateNight() {
  const bool night = IsNight();
  if (night == ((m_panoManagerFlags & kFlagNight) != 0)) return false;
  if (night)
    m_panoManagerFlags |= kFlagNight;
  else
    m_panoManagerFlags &= ~kFlagNight;
  return true;
}

void PanoManager::HandleEvents(PXD::CMsg& msg) {
  // The test order matters: UpdateNight runs on running ticks only, so a change during a pause is
  // acted on at the next running tick.
  if (msg.IsMsg(PXD::iMsgRunningTick) && UpdateNight()) {
    TimeOfDayManager::GameTime now;
    if (TimeOfDayManager* clock = TimeOfDayManager::GetSingletonPtr()) clock->GetGameTime(&now);
    TimeOfDayReportChannel().Print("PanoManager: %02d:%02d:%02d: switching to the %s panoramas\n", now.iHour, now.iMin,
                                   now.iSec, (m_panoManagerFlags & kFlagNight) != 0 ? "night" : "day");
    for (std::uint32_t i = 0; i < m_arrPanoEntry.Size(); ++i) {
      PanoEntry& entry = *EntryAt(i);
      // Panoramas that look the same by day and night, or have no night stream, are left alone
      // here.
      if (entry.NightGuid() == entry.DayGuid() || !IsSet(entry.NightGuid()) || !ShouldPanoBeLoaded(entry)) continue;
      // The old stream is queued and stays forced for a while as Load asks for the new one.
      // Children go through the same steps; one with only a day stream is queued and then taken
      // back from the queue.
      if (entry.IsLoaded()) Unload(entry, true);
      Load(entry);
    }
  }
  if (msg.IsMsg(PXD::iMsgRunningTick) || msg.IsMsg(PXD::iMsgPausedTick)) ServiceUnloadQueue();
}

// Priorities go on being counted while the manager is disabled, so testing each entry again is
// enough to catch up.
void PanoManager::Enable() {
  if (!IsDisabled()) return;
  m_panoManagerFlags &= ~kFlagDisabled;
  for (std::uint32_t i = 0; i < m_arrPanoEntry.Size(); ++i) {
    PanoEntry& entry = *EntryAt(i);
    if (!entry.IsLoaded() && ShouldPanoBeLoaded(entry)) Load(entry);
  }
}

void PanoManager::Disable() {
  if (IsDisabled()) return;
  FlushUnloadQueue();
  // Set after the flush and before the entries are unloaded; from here on Load does nothing.
  m_panoManagerFlags |= kFlagDisabled;
  for (std::uint32_t i = m_arrPanoEntry.Size(); i-- > 0;) {
    PanoEntry& entry = *EntryAt(i);
    if (entry.IsLoaded()) Unload(entry, false);
  }
}

}  // namespace TULM::Modules
