/*
 * Each stream mapping goes from the pool to the pending list, on to the loaded list, and back to
 * the pool through Reset. RequestDialogTreeLoad takes a mapping and starts its stream,
 * CompleteStreamLoad fetches the tree and tells the characters, and UnloadFarthestStream or
 * HandleEvents lets the mapping go. When letting go, the order matters: the mapping leaves its
 * list, its characters are told, then HandleDeadStream takes off its bytes and resets it. The
 * stream handle ties a mapping to its stream and to the lock, so it is copied before Reset zeroes
 * it.
 */
#include "modules/dialog/dialog_tree_manager.h"

#include <algorithm>

#include "foundation/default_allocator.h"
#include "framework/core/stream_manager.h"
#include "modules/dialog/dialog_tree_resource_handler.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

Framework::StreamManager* Streams() { return Framework::StreamManager::GetSingletonPtr(); }

// Takes only the pointer out of the list; the mapping itself lives on in the pool. The result says
// whether it was there, by which CompleteStreamLoad and HandleEvents skip a mapping already dealt
// with.
bool Erase(std::vector<StreamMapping*>& streams, const StreamMapping* mapping) {
  const auto it = std::find(streams.begin(), streams.end(), mapping);
  if (it == streams.end()) return false;
  streams.erase(it);
  return true;
}

StreamMapping* FindByName(const std::vector<StreamMapping*>& streams, const String& name) {
  for (StreamMapping* m : streams)
    if (m->m_dialogTreeStreamName == name) return m;
  return nullptr;
}

}  // namespace

// ---- mappings ----

void StreamMapping::addNPC(NPC* npc) {
  if (npc == nullptr) return;
  // A character is entered once however often it asks, so one load tells it once.
  for (const SafePtr<NPC>& p : m_interestedNPCs)
    if (p.Get() == npc) return;
  m_interestedNPCs.emplace_back(npc);
}

void StreamMapping::removeNPC(NPC* npc) {
  std::erase_if(m_interestedNPCs, [&](const SafePtr<NPC>& p) { return p.Get() == npc; });
}

void StreamMapping::Reset() {
  m_interestedNPCs.clear();
  m_dialogTreeStreamName.clear();
  m_streamHandle = 0;
  m_pDialogTree = nullptr;
  // The manager's byte total must have been reduced before this, as the mapping's share is
  // forgotten here.
  m_numBytes = 0;
  m_available = 1;
}

void StreamMapping::NotifyNPCsOfUnload() {
  // The loop runs over a copy, so a notification that changes m_interestedNPCs cannot upset it.
  const std::vector<SafePtr<NPC>> told = m_interestedNPCs;
  for (const SafePtr<NPC>& p : told)
    if (NPC* npc = p.Get()) npc->DialogTreeUnloadedNotification();
}

// The distance of the nearest character: with two at 12 and 40 the result is 12. Without a player
// or a living character it is kNoCharacterDistance, which makes a stream nobody wants an early
// choice for unloading.
float StreamMapping::getDistanceToPlayer() const {
  const Player* player = GetFirstPlayer();
  float best = DialogTreeManager::kNoCharacterDistance;
  bool any = false;
  for (const SafePtr<NPC>& p : m_interestedNPCs) {
    const NPC* npc = p.Get();
    if (npc == nullptr || player == nullptr) continue;
    const float d = npc->DistanceToTarget(*player);
    if (!any || d < best) best = d;
    any = true;
  }
  return best;
}

void StreamMapping::CompleteStreamLoad() {
  if (DialogTreeManager* manager = DialogTreeManager::GetSingletonPtr()) manager->CompleteStreamLoad(*this);
}

void StreamMapping::HandleEvents(PXD::CMsg&) {
  // A free mapping ignores messages; a second completion of one in use is stopped by the manager's
  // check of the pending list.
  if (m_available == 0) CompleteStreamLoad();
}

// ---- the manager ----

KZ::Core::Debug::Channel& DialogTreeManager::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Dialog");
  return channel;
}

DialogTreeManager::DialogTreeManager()
    : m_queuedLockRequests(Common::DefaultIAllocator::GetSingletonPtr(), KZ::TagValuePair{}) {}

DialogTreeManager::~DialogTreeManager() {
  // The lock goes first, because UnloadFarthestStream passes over the locked stream and would
  // leave it behind. Emptying the queue keeps a waiting request from starting a new load.
  m_lockedStream = 0;
  m_lockedStreamRequestor = nullptr;
  m_queuedLockRequests.Clear();
  while ((!m_loadPendingStreams.empty() || !m_loadedStreams.empty()) && UnloadFarthestStream()) {
  }
  m_loadPendingStreams.clear();
  m_loadedStreams.clear();
}

StreamMapping* DialogTreeManager::IsLoadPending(const String& name) const {
  return FindByName(m_loadPendingStreams, name);
}

StreamMapping* DialogTreeManager::IsLoaded(const String& name) const { return FindByName(m_loadedStreams, name); }

StreamMapping* DialogTreeManager::GetFreeStreamMapping() {
  for (StreamMapping& m : m_StreamMappingPool) {
    if (m.m_available == 0) continue;
    // Marked as taken at once, before it is in either list, so a caller that gives up must call
    // Reset or the pool loses it.
    m.m_available = 0;
    return &m;
  }
  return nullptr;
}

bool DialogTreeManager::DoesNPCHaveLock(const NPC* npc) const {
  // The null test matters: a requestor that no longer exists also reads as null and would
  // otherwise match a null npc.
  return npc != nullptr && m_lockedStream != 0 && m_lockedStreamRequestor.Get() == npc;
}

void DialogTreeManager::TakeLock(std::uint32_t stream, NPC* npc) {
  m_lockedStream = stream;
  m_lockedStreamRequestor = npc;
}

void DialogTreeManager::RequestDialogTreeLoad(const String& name, NPC* npc, bool lock) {
  Framework::StreamManager* sm = Streams();
  if (StreamMapping* m = IsLoadPending(name)) {
    m->addNPC(npc);
    const Framework::Stream* s = sm != nullptr ? sm->StreamFromHandle(m->m_streamHandle) : nullptr;
    // The stream may be in although its message has not arrived; completing it now tells the
    // characters without waiting, and the later message finds nothing pending.
    if (s != nullptr && s->m_status == Framework::STREAM_STATUS_DISPATCHED) {
      CompleteStreamLoad(*m);
    } else if (lock && sm != nullptr) {
      sm->ChangeStreamPriority(m->m_streamHandle, kLockedPriority);
    }
    return;
  }
  if (StreamMapping* m = IsLoaded(name)) {
    m->addNPC(npc);
    // The tree is already there, so only the new asker is told, at once and without a name.
    if (npc != nullptr) npc->DialogTreeLoadedNotification(m->m_pDialogTree, nullptr);
    return;
  }
  if (sm == nullptr) return;
  StreamMapping* m = GetFreeStreamMapping();
  if (m == nullptr) {
    // Letting one stream go returns its mapping to the pool, so the second try can succeed.
    UnloadFarthestStream();
    m = GetFreeStreamMapping();
  }
  // No mapping to be had: the request is dropped, without lock or tree.
  if (m == nullptr) {
    ReportChannel().Print("Dialog: tree stream \"%s\" dropped: no mapping is free\n", name.c_str());
    return;
  }
  const std::uint32_t handle = sm->Load(name.c_str(), lock ? kLockedPriority : kUnlockedPriority, 0);
  if (handle == 0) {  // no such stream
    ReportChannel().Print("Dialog: tree stream \"%s\" dropped: no such stream\n", name.c_str());
    // Nothing has been linked, listed or counted yet, so Reset alone undoes the attempt.
    m->Reset();
    return;
  }
  m->m_dialogTreeStreamName = name;
  m->addNPC(npc);
  m->m_streamHandle = handle;
  const Framework::StreamFile* file = sm->LookupByName_PainfulWalk(name.c_str());
  m->m_numBytes = file != nullptr ? file->GetContentSize() : 0;
  m_currentUsedBytes += m->m_numBytes;
  // The lock is taken before the load can complete, so a character told of its tree below already
  // holds it.
  if (lock) TakeLock(handle, npc);
  ReportChannel().Print("Dialog: tree stream \"%s\" loading%s, %u bytes, %u in use\n", name.c_str(),
                        lock ? " locked" : "", m->m_numBytes, m_currentUsedBytes);
  m_loadPendingStreams.push_back(m);
  sm->LinkStreamMsg(handle, Framework::STREAM_EV_LOAD_COMPLETE, *m);
  sm->LinkStreamMsg(handle, Framework::STREAM_EV_CANCEL, *this);
  // A stream another owner had loaded already sends no completion.
  const Framework::Stream* s = sm->StreamFromHandle(handle);
  // This has to follow the push and the links: CompleteStreamLoad returns early for a mapping that
  // is not pending, and it removes the links made above.
  if (s != nullptr && s->m_status == Framework::STREAM_STATUS_DISPATCHED) CompleteStreamLoad(*m);
  // With 1000000 bytes in use, a tree of 300000 makes 1300000, above kBudgetBytes, and the
  // farthest stream goes, which may be the new one. For a locked load, LockAndLoad does this check
  // itself.
  if (!lock) UnloadWhileOverBudget();
}

void DialogTreeManager::RequestDialogTreeUnload(const String& name, NPC* npc) {
  StreamMapping* m = IsLoadPending(name);
  if (m == nullptr) m = IsLoaded(name);
  // Only the character's interest ends here. The stream stays until the budget or the pool needs
  // room, so a later request can find it still loaded.
  if (m != nullptr) m->removeNPC(npc);
  if (npc != nullptr) npc->DialogTreeUnloadedNotification();
}

void DialogTreeManager::LockAndLoad(const String& name, NPC* npc) {
  if (m_lockedStream != 0) {
    if (DoesNPCHaveLock(npc)) return;
    // A character has at most one waiting request: a new one replaces the old and joins the end of
    // the queue.
    for (auto it = m_queuedLockRequests.Begin(); it.IsValid(); ++it) {
      if (it->m_requestor.Get() != npc) continue;
      m_queuedLockRequests.Erase(it);
      break;
    }
    StringNPCPair request;
    request.m_streamName = name;
    request.m_requestor = npc;
    m_queuedLockRequests.Append(request);
    return;
  }
  StreamMapping* m = IsLoadPending(name);
  if (m == nullptr) m = IsLoaded(name);
  // RequestDialogTreeLoad takes the lock only for a stream it starts, so a known stream is locked
  // here, before its characters can be told.
  if (m != nullptr) TakeLock(m->m_streamHandle, npc);
  RequestDialogTreeLoad(name, npc, true);
  UnloadWhileOverBudget();
}

void DialogTreeManager::CancelLockRequest(NPC* npc) {
  // The holder's stream is not unloaded; without the lock it merely becomes a candidate again.
  if (DoesNPCHaveLock(npc)) ClearLockAndIssueNextQueued();
  for (auto it = m_queuedLockRequests.Begin(); it.IsValid(); ++it) {
    if (it->m_requestor.Get() != npc) continue;
    m_queuedLockRequests.Erase(it);
    return;
  }
}

void DialogTreeManager::ClearLockAndIssueNextQueued() {
  m_lockedStream = 0;
  m_lockedStreamRequestor = nullptr;
  // A waiting character deleted meanwhile would hold the lock for nobody.
  StringNPCPair next;
  while (m_queuedLockRequests.RemoveFront(next)) {
    NPC* npc = next.m_requestor.Get();
    if (npc == nullptr) continue;
    // The lock was cleared above, so this call goes ahead instead of queueing the request again.
    LockAndLoad(next.m_streamName, npc);
    return;
  }
}

void DialogTreeManager::CompleteStreamLoad(StreamMapping& m) {
  // A load can be completed by its message or directly from a request; whichever comes first takes
  // the mapping off the pending list.
  if (!Erase(m_loadPendingStreams, &m)) return;  // completed already
  const char* name = nullptr;
  DialogTreeResourceHandler* trees = DialogTreeResourceHandler::GetSingletonPtr();
  m.m_pDialogTree = trees != nullptr ? trees->GetDialogTree(m.m_streamHandle, &name) : nullptr;
  // GetDialogTree leaves the name unset, so the characters get the stream's name.
  if (name == nullptr) name = m.m_dialogTreeStreamName.c_str();
  ReportChannel().Print("Dialog: tree stream \"%s\" in, tree \"%s\"%s, %u characters told\n",
                        m.m_dialogTreeStreamName.c_str(), name, m.m_pDialogTree != nullptr ? "" : " (none found)",
                        static_cast<unsigned>(m.m_interestedNPCs.size()));
  m_loadedStreams.push_back(&m);
  if (Framework::StreamManager* sm = Streams()) {
    // From here a cancel no longer matters, but an unload from elsewhere does.
    sm->UnLinkStreamMsg(m.m_streamHandle, Framework::STREAM_EV_LOAD_COMPLETE, m);
    sm->LinkStreamMsg(m.m_streamHandle, Framework::STREAM_EV_UNLOAD_COMPLETE, *this);
    sm->UnLinkStreamMsg(m.m_streamHandle, Framework::STREAM_EV_CANCEL, *this);
  }
  const std::vector<SafePtr<NPC>> told = m.m_interestedNPCs;
  for (const SafePtr<NPC>& p : told)
    if (NPC* npc = p.Get()) npc->DialogTreeLoadedNotification(m.m_pDialogTree, name);
}

bool DialogTreeManager::FindFarthestStream(const std::vector<StreamMapping*>& streams, StreamMapping*& best,
                                           float& bestDistance) const {
  bool changed = false;
  for (StreamMapping* m : streams) {
    if (m_lockedStream != 0 && m->m_streamHandle == m_lockedStream) continue;
    const float d = m->getDistanceToPlayer();
    // Best and its distance carry over from one list to the next. With a pending stream at 30, a
    // loaded one at 50 replaces it, while one at 30 does not, as a tie keeps the first found.
    if (best == nullptr || d > bestDistance) {
      best = m;
      bestDistance = d;
      changed = true;
    }
  }
  return changed;
}

bool DialogTreeManager::UnloadFarthestStream() {
  StreamMapping* best = nullptr;
  float distance = 0.0f;
  FindFarthestStream(m_loadPendingStreams, best, distance);
  // True only if a loaded stream beat the pending ones, so it also tells whether to unload or to
  // cancel.
  const bool loaded = FindFarthestStream(m_loadedStreams, best, distance);
  if (best == nullptr) return false;
  Framework::StreamManager* sm = Streams();
  const std::uint32_t handle = best->m_streamHandle;
  ReportChannel().Print("Dialog: tree stream \"%s\" %s, the farthest at %.1f m\n",
                        best->m_dialogTreeStreamName.c_str(), loaded ? "unloaded" : "cancelled",
                        static_cast<double>(distance));
  if (loaded) {
    Erase(m_loadedStreams, best);
    best->NotifyNPCsOfUnload();
    // The manager's links are cut before the unload, so it gets no message about a stream it let
    // go itself.
    HandleDeadStream(*best);
    if (sm != nullptr) sm->Unload(handle);
  } else {
    Erase(m_loadPendingStreams, best);
    // A pending mapping still listens for its load; a late message could otherwise complete it
    // after the pool has handed it out for another tree.
    if (sm != nullptr) sm->UnLinkStreamMsg(handle, Framework::STREAM_EV_ALL_MASK, *best);
    best->NotifyNPCsOfUnload();
    HandleDeadStream(*best);
    if (sm != nullptr) {
      if (Framework::Stream* s = sm->StreamFromHandle(handle)) sm->Cancel(s);
    }
  }
  return true;
}

void DialogTreeManager::UnloadWhileOverBudget() {
  // Ends over budget if only the locked stream is left, since nothing else can go.
  while (m_currentUsedBytes > kBudgetBytes && UnloadFarthestStream()) {
  }
}

void DialogTreeManager::HandleDeadStream(StreamMapping& m) {
  if (Framework::StreamManager* sm = Streams()) sm->UnLinkStreamMsg(m.m_streamHandle, Framework::STREAM_EV_ALL_MASK, *this);
  // Taking off no more than is counted keeps the unsigned total from wrapping round.
  m_currentUsedBytes -= std::min(m_currentUsedBytes, m.m_numBytes);
  m.Reset();
}

void DialogTreeManager::HandleEvents(PXD::CMsg& msg) {
  Framework::StreamManager* sm = Streams();
  std::uint32_t handle = 0;
  if (msg.pData != nullptr) handle = static_cast<const Framework::StreamEvent*>(msg.pData)->GetStreamHandle();
  // The dead mappings first, then each let go, since passing the lock on
  // may start another stream.
  struct Dead {
    StreamMapping* mapping;
    std::uint32_t handle;
  };
  std::vector<Dead> dead;
  for (const std::vector<StreamMapping*>* streams : {&m_loadedStreams, &m_loadPendingStreams}) {
    for (StreamMapping* m : *streams) {
      const Framework::Stream* s = sm != nullptr ? sm->StreamFromHandle(m->m_streamHandle) : nullptr;
      // Besides the stream named by the message, this gathers those the stream manager no longer
      // knows or is unloading.
      if ((handle != 0 && handle == m->m_streamHandle) || s == nullptr || s->m_status == Framework::STREAM_STATUS_UNLOAD_QUEUE ||
          s->m_status == Framework::STREAM_STATUS_UNLOADING)
        dead.push_back({m, m->m_streamHandle});
    }
  }
  for (const Dead& d : dead) {
    // A notification or a passed lock in an earlier round may have reset this mapping or given it
    // to another stream.
    if (d.mapping->m_streamHandle != d.handle) continue;  // let go meanwhile
    if (!Erase(m_loadedStreams, d.mapping) && !Erase(m_loadPendingStreams, d.mapping)) continue;
    const bool locked = m_lockedStream != 0 && d.handle == m_lockedStream;
    ReportChannel().Print("Dialog: tree stream \"%s\" gone%s\n", d.mapping->m_dialogTreeStreamName.c_str(),
                          locked ? ", the lock passes on" : "");
    d.mapping->NotifyNPCsOfUnload();
    HandleDeadStream(*d.mapping);
    // Comes last, so the next holder's load can use the mapping and bytes just freed.
    if (locked) ClearLockAndIssueNextQueued();
  }
}

}  // namespace TULM::Modules
