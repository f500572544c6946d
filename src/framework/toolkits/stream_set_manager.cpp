/*
 * Reconciles each set's desired streams with what the stream manager reports. SetDesired filters
 * the request, SetDesired_i splits it into unloads and loads, and ProcessPendingLoads issues them,
 * repeating on system ticks while loads are outstanding. Stream messages move the handles on: a
 * load goes from m_loadArr to m_loadPendingArr to m_currentSet, while a handle being unloaded sits
 * in m_unloadArr. A set's work is done when the load, pending and unload lists are all empty. The
 * manager owns the sets and, after a restore, polls them until every one is done.
 */
#include "framework/toolkits/stream_set_manager.h"

#include <new>

#include "framework/core/graphics/screen_fx.h"
#include "framework/core/logic.h"
#include "framework/core/stream_manager.h"
#include "framework/core/system.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {
namespace {

KZ::Core::Debug::Channel& Report() {
  static KZ::Core::Debug::Channel channel("StreamSet");
  return channel;
}

template <typename T, unsigned N>
bool Contains(const StaticArray<T, N>& a, const T& v) {
  for (unsigned i = 0; i < a.m_size; ++i) {
    if (a.m_arr[i] == v) return true;
  }
  return false;
}

template <typename T, unsigned N>
bool AddUnique(StaticArray<T, N>& a, const T& v) {
  // False covers both a value already present and a full list; only the full list is logged.
  if (Contains(a, v)) return false;
  if (!a.Add(v)) {
    Report().Print("StreamSet: a list of %u entries is full; an entry is refused\n", N);
    return false;
  }
  return true;
}

template <typename T, unsigned N>
void RemoveValue(StaticArray<T, N>& a, const T& v) {
  // Walks from the end so that deleting an entry leaves the indices still to be visited valid.
  for (unsigned i = a.m_size; i-- > 0;) {
    if (a.m_arr[i] == v) a.Delete(i);
  }
}

StreamManager* Streams() { return StreamManager::GetSingletonPtr(); }

bool StreamExists(std::uint32_t handle) { return Streams() != nullptr && Streams()->StreamFromHandle(handle) != nullptr; }

// The handle of the entry's stream, 0 when the stream manager holds none.
std::uint32_t Resolve(const StreamSetManager::LoadEntry& e) {
  StreamManager* sm = Streams();
  if (sm == nullptr) return 0;
  if (e.m_useGUID) return sm->GetStreamHandle(StreamSetManager::StreamId(e.m_streamGUID));
  guid32_t id(0xBADBADBA);
  if (sm->GetStreamGUID_PainfulWalk(id, e.m_streamName.c_str())) return sm->GetStreamHandle(id);
  return sm->GetStreamHandle(e.m_streamName.c_str());
}

}  // namespace

PXD::CEventId StreamSetManager::iMsgStreamSetLoadComplete;
PXD::CEventId StreamSetManager::iMsgStreamSetLoadCancel;
PXD::CEventId StreamSetManager::iMsgSavingStreamSet;
PXD::CEventId StreamSetManager::iMsgRestoredStreamSet;

bool StreamSetManager::LoadEntry::operator==(const LoadEntry& other) const {
  if (m_useGUID) return m_streamGUID == other.m_streamGUID;
  return m_streamName == other.m_streamName;
}

// ---------------------------------------------------------------------------
// Sets

StreamSetManager::Set::Set() {
  LinkMsg(iMsgStreamUnloadComplete);
  LinkMsg(iMsgStreamAllDispatched);
  LinkMsg(iMsgStreamCancel);
}

StreamSetManager::Set::~Set() {
  UnLinkMsg(iMsgStreamUnloadComplete);
  UnLinkMsg(iMsgStreamAllDispatched);
  UnLinkMsg(iMsgStreamCancel);
  if (m_tickLinked) UnLinkMsg(System::iMsgSystemTick);
}

void StreamSetManager::Set::Send(PXD::CEventId& id) {
  StreamSetManager* manager = StreamSetManager::GetSingletonPtr();
  // The payload is the index itself packed into the message pointer, so a receiver must not
  // dereference it. A set the manager doesn't list is sent as kSetNotFound.
  std::uint32_t index = manager != nullptr ? manager->IndexOf(this) : kSetNotFound;
  PXD::CMsg msg(id, reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)));
  PXD::SendMsg(msg);
}

void StreamSetManager::Set::SetDesired(const guid128_t* guids, std::uint32_t count) {
  // A null list or a count of 0 leaves nothing desired, which is how Purge empties a set. Entries
  // that fail the filter use no slot, so only accepted streams count toward the limit of 32.
  m_desiredArr.m_size = 0;
  StreamManager* sm = Streams();
  for (std::uint32_t i = 0; i < count && guids != nullptr; ++i) {
    const guid128_t& g = guids[i];
    if (g.IsClear() || !g.IsValid() || sm == nullptr || sm->GetStreamLeafName(StreamId(g)) == nullptr) continue;
    LoadEntry e;
    e.m_useGUID = true;
    e.m_streamGUID = g;
    if (!m_desiredArr.Add(e)) {
      Report().Print("StreamSet: more than %u streams desired; the rest are dropped\n", kMaxEntries);
      break;
    }
  }
  SetDesired_i();
}

void StreamSetManager::Set::SetDesired_i() {
  // Must come before the lists change, because WorkComplete reads them to tell whether earlier
  // work is being cut short.
  if (!WorkComplete()) Send(iMsgStreamSetLoadCancel);
  StreamManager* sm = Streams();
  // A stream wanted again leaves the unload list, or the next ProcessPendingLoads would unload it.
  // The loop below puts back those whose unload is already under way.
  for (unsigned i = 0; i < m_desiredArr.m_size; ++i) {
    const std::uint32_t h = Resolve(m_desiredArr.m_arr[i]);
    if (h != 0) RemoveValue(m_unloadArr, h);
  }
  m_loadArr.m_size = 0;
  StaticArray<std::uint32_t, kMaxEntries> keep;
  for (unsigned i = 0; i < m_desiredArr.m_size; ++i) {
    const LoadEntry& e = m_desiredArr.m_arr[i];
    const std::uint32_t h = Resolve(e);
    if (h == 0) {
      AddUnique(m_loadArr, e);
      continue;
    }
    AddUnique(keep, h);
    const Stream* stream = sm != nullptr ? sm->StreamFromHandle(h) : nullptr;
    if (stream == nullptr || stream->m_status == STREAM_STATUS_UNLOAD_QUEUE) {
      AddUnique(m_loadArr, e);
    } else if (stream->m_status == STREAM_STATUS_UNLOADING) {
      // Listing the stream on both sides delays its reload. If it is the only work, 1 > 1 fails in
      // ProcessPendingLoads, and the load goes out once the unload has cleared and 1 > 0 holds.
      AddUnique(m_unloadArr, h);
      AddUnique(m_loadArr, e);  // loaded again after its unload
    }
  }
  StaticArray<std::uint32_t, 2 * kMaxEntries> added;
  for (const auto* list : {&m_currentSet, &m_loadPendingArr}) {
    for (unsigned i = 0; i < list->m_size; ++i) {
      const std::uint32_t h = list->m_arr[i];
      if (Contains(keep, h) || Contains(m_unloadArr, h)) continue;
      if (AddUnique(m_unloadArr, h)) added.Add(h);
    }
  }
  // The unloads run after the scan because RemoveValue edits m_loadPendingArr, one of the lists
  // just walked.
  for (unsigned i = 0; i < added.m_size; ++i) {
    const std::uint32_t h = added.m_arr[i];
    RemoveValue(m_loadPendingArr, h);
    if (StreamExists(h)) sm->Unload(h);
  }
  for (unsigned i = m_unloadArr.m_size; i-- > 0;) {
    if (!StreamExists(m_unloadArr.m_arr[i])) m_unloadArr.Delete(i);
  }
  if (m_loadArr.m_size != 0) {
    if (!m_tickLinked) m_tickLinked = LinkMsg(System::iMsgSystemTick);
    ProcessPendingLoads();
  } else if (m_desiredArr.m_size != 0) {
    Send(iMsgStreamSetLoadComplete);
  }
}

void StreamSetManager::Set::ProcessPendingLoads() {
  StreamManager* sm = Streams();
  for (unsigned i = m_unloadArr.m_size; i-- > 0;) {
    const std::uint32_t h = m_unloadArr.m_arr[i];
    if (!StreamExists(h)) {
      m_unloadArr.Delete(i);
    } else {
      sm->Unload(h);
    }
  }
  // Each unload still listed holds back one load. With 3 loads and 1 unload, two loads are issued
  // (3 > 1, then 2 > 1) and the last waits for the unload to finish.
  while (m_loadArr.m_size > m_unloadArr.m_size && sm != nullptr) {
    // Copied, because its slot is deleted before the entry is used.
    const LoadEntry e = m_loadArr.m_arr[0];
    m_loadArr.Delete(0);
    const std::uint32_t h = e.m_useGUID ? sm->Load(StreamId(e.m_streamGUID), k_STREAMSET_STREAM_PRIORITY, 0)
                                        : sm->Load(e.m_streamName.c_str(), k_STREAMSET_STREAM_PRIORITY, 0);
    // A load that yields no handle is not tracked, and its entry has already left m_loadArr, so it
    // doesn't hold up completion.
    if (h != 0) AddUnique(m_loadPendingArr, h);
  }
  if (WorkComplete()) {
    // The tick is unlinked and the flag cleared before the announcement, so a receiver that sets
    // new desired streams at once can link it again.
    if (m_tickLinked) UnLinkMsg(System::iMsgSystemTick);
    m_tickLinked = false;
    Send(iMsgStreamSetLoadComplete);
  }
}

void StreamSetManager::Set::HandleEvents(PXD::CMsg& msg) {
  if (System::iMsgSystemTick == msg.Id) {
    ProcessPendingLoads();
    return;
  }
  const auto* ev = static_cast<const StreamEvent*>(msg.pData);
  const std::uint32_t h = ev != nullptr ? ev->GetStreamHandle() : 0;
  if (h == 0) return;
  if (iMsgStreamUnloadComplete == msg.Id) {
    RemoveValue(m_unloadArr, h);
    RemoveValue(m_currentSet, h);
  } else if (iMsgStreamAllDispatched == msg.Id) {
    // Only a handle this set is waiting for moves to the current set; other streams' messages are
    // ignored.
    if (Contains(m_loadPendingArr, h)) {
      RemoveValue(m_loadPendingArr, h);
      AddUnique(m_currentSet, h);
    }
  } else if (iMsgStreamCancel == msg.Id) {
    // A cancelled load moves to the unload list, where the next ProcessPendingLoads unloads the
    // stream if it exists or else drops the handle.
    if (Contains(m_loadPendingArr, h)) {
      RemoveValue(m_loadPendingArr, h);
      AddUnique(m_unloadArr, h);
    }
  }
}

bool StreamSetManager::Set::RestoreDesired() {
  // Order doesn't matter: a saved A, B matches a desired B, A. A match leaves the set's current
  // work undisturbed.
  bool same = m_saveArr.m_size == m_desiredArr.m_size;
  for (unsigned i = 0; same && i < m_saveArr.m_size; ++i) same = Contains(m_desiredArr, m_saveArr.m_arr[i]);
  if (!same) {
    m_desiredArr = m_saveArr;
    SetDesired_i();
  }
  m_saveArr.m_size = 0;
  return same;
}

// ---------------------------------------------------------------------------
// Manager

StreamSetManager::StreamSetManager() {
  PXD::CEventHandler::RegisterMsg(iMsgStreamSetLoadComplete, "iMsgStreamSetLoadComplete");
  PXD::CEventHandler::RegisterMsg(iMsgStreamSetLoadCancel, "iMsgStreamSetLoadCancel");
  PXD::CEventHandler::RegisterMsg(iMsgSavingStreamSet, "iMsgSavingStreamSet");
  PXD::CEventHandler::RegisterMsg(iMsgRestoredStreamSet, "iMsgRestoredStreamSet");
}

StreamSetManager::~StreamSetManager() {
  for (Set* s : m_setArr) delete s;
  m_setArr.clear();
  if (m_tickLinked) UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(Modules::iMsgFadeComplete);
  PXD::CEventHandler::UnRegisterMsg(iMsgStreamSetLoadComplete);
  PXD::CEventHandler::UnRegisterMsg(iMsgStreamSetLoadCancel);
  PXD::CEventHandler::UnRegisterMsg(iMsgSavingStreamSet);
  PXD::CEventHandler::UnRegisterMsg(iMsgRestoredStreamSet);
}

StreamSetManager::Set* StreamSetManager::AddSet(std::uint32_t& index) {
  Set* set = new (std::nothrow) Set();
  if (set == nullptr) return nullptr;
  // Sets are only appended until the manager is destroyed, so an index keeps naming the same set
  // for the manager's lifetime.
  index = static_cast<std::uint32_t>(m_setArr.size());
  m_setArr.push_back(set);
  return set;
}

StreamSetManager::Set* StreamSetManager::GetSet(std::uint32_t index) const {
  return index < m_setArr.size() ? m_setArr[index] : nullptr;
}

std::uint32_t StreamSetManager::IndexOf(const Set* set) const {
  for (std::size_t i = 0; i < m_setArr.size(); ++i) {
    if (m_setArr[i] == set) return static_cast<std::uint32_t>(i);
  }
  return kSetNotFound;
}

void StreamSetManager::Purge() {
  for (Set* s : m_setArr) s->SetDesired(nullptr, 0);
}

void StreamSetManager::RestoreDesiredSets() {
  for (Set* s : m_setArr) s->RestoreDesired();
  if (!m_tickLinked) m_tickLinked = LinkMsg(PXD::iMsgRunningTick);
}

void StreamSetManager::HandleEvents(PXD::CMsg& msg) {
  if (Modules::iMsgFadeComplete == msg.Id) {
    UnLinkMsg(Modules::iMsgFadeComplete);
    RestoreDesiredSets();
    return;
  }
  if (PXD::iMsgRunningTick == msg.Id) {
    for (const Set* s : m_setArr) {
      // One unfinished set is enough to wait for another tick. With no sets at all, the restore
      // completes on the first tick.
      if (!s->WorkComplete()) return;
    }
    m_stateSaved = false;
    PXD::SendMsg(iMsgRestoredStreamSet);
    if (auto* fx = Modules::ScreenFX::GetSingletonPtr()) {
      fx->ScreenFadeOut(ZwRGBA{0, 0, 0, 255}, 0.3f, false, Modules::CONTEXT_DEFAULT);
    }
    UnLinkMsg(PXD::iMsgRunningTick);
    m_tickLinked = false;
  }
}

}  // namespace TULM::Framework
