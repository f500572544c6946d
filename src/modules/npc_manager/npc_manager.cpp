/*
 * Keeps two budgets, one for people and one for cars, each limiting how many models hold a slot
 * and how many instances exist or are pending. Create makes an entity at once when its model is
 * ready; otherwise the request joins m_loading while the model streams in, or m_waiting until a
 * slot comes free. Stream events reach HandleEvents, which serves, parks or cancels those requests
 * and passes freed slots on. When a budget is full, a cheaper pending request, load or live
 * instance gives way. Calls to owners and streams can change the maps, so slots and lists are
 * looked up again afterwards.
 */
#include "modules/npc_manager/npc_manager.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/resource_manager.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/metamodel/metamodel.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/npc.h"
#include "modules/npc/pedestrian.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/chasemanager/ai_racket_truck_behavior.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

// Both are null until Open and again after Close, so static callers test them before use.
NPCManager* NPCManager::m_npc = nullptr;
NPCManager* NPCManager::m_car = nullptr;
// The totals are static and so outlast the managers: Close followed by Open goes on adding to
// them.
NPCBudgetTotals NPCManager::s_peopleTotals;
NPCBudgetTotals NPCManager::s_carTotals;

namespace {

using Framework::StreamManager;
using Framework::StreamStatus;

KZ::Core::Debug::Channel& Report() { return NPCManager::ReportChannel(); }

// The IsNull test makes registration happen once per id, on first use, whichever caller comes
// first.
PXD::CEventId& Registered(PXD::CEventId& id, const char* name) {
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, name);
  return id;
}

// The stream manager's answers.
class StreamManagerModelStreams final : public INPCModelStreams {
 public:
  // The singleton is fetched on each call and not kept, so this class holds no state. Without a
  // stream manager the queries answer 0, false or STREAM_STATUS_INVALID and the commands do
  // nothing. Handle 0 stands for no stream throughout.
  static StreamManager* M() { return StreamManager::GetSingletonPtr(); }
  std::uint32_t GetStreamHandle(guid32_t model) const override {
    return M() != nullptr ? M()->GetStreamHandle(model) : 0;
  }
  StreamStatus GetStatus(std::uint32_t handle) const override {
    const Framework::Stream* s = M() != nullptr && handle != 0 ? M()->StreamFromHandle(handle) : nullptr;
    return s != nullptr ? s->m_status : Framework::STREAM_STATUS_INVALID;
  }
  bool IsStreamDispatching(std::uint32_t handle) const override {
    return M() != nullptr && handle != 0 && M()->IsStreamDispatching(handle);
  }
  std::uint32_t Load(guid32_t model, float priority) override {
    return M() != nullptr ? M()->Load(model, priority, 0) : 0;
  }
  void LinkStreamMsg(std::uint32_t handle, std::uint32_t mask, PXD::CEventHandler& h) override {
    if (M() != nullptr && handle != 0) M()->LinkStreamMsg(handle, mask, h);
  }
  void UnLinkStreamMsg(std::uint32_t handle, std::uint32_t mask, PXD::CEventHandler& h) override {
    if (M() != nullptr && handle != 0) M()->UnLinkStreamMsg(handle, mask, h);
  }
  void LinkChildStream(std::uint32_t parent, std::uint32_t child, float relativePriority) override {
    if (M() != nullptr) M()->LinkChildStream(parent, child, relativePriority);
  }
  void EnableAllDispatchedMessage(std::uint32_t handle) override {
    if (M() != nullptr) M()->EnableAllDispatchedMessage(handle);
  }
  void DisableAllDispatchedMessage(std::uint32_t handle) override {
    if (M() != nullptr) M()->DisableAllDispatchedMessage(handle);
  }
  void Cancel(std::uint32_t handle) override {
    if (M() == nullptr) return;
    // Cancelling needs the stream itself, not its handle; a handle that no longer leads to a
    // stream is ignored.
    if (Framework::Stream* s = M()->StreamFromHandle(handle)) M()->Cancel(s);
  }
  void Unload(std::uint32_t handle) override {
    if (M() != nullptr) M()->Unload(handle);
  }
};

constexpr std::uint32_t kEntitySection = Common::HashString_SDBM("Entity");
constexpr std::uint32_t kNPCSection = Common::HashString_SDBM("NPC");
constexpr std::uint32_t kWhiteboxCarSection = Common::HashString_SDBM("WhiteboxCar");
constexpr std::uint32_t kMeshTypeId = Common::HashString_SDBM("TULM_MESH");

bool IsLive(const PXD::CEventHandler* h) { return h != nullptr && h->IsActive(); }

// A live instance's place against the camera: off camera costs 500, and
// each metre away one, up to 400.
constexpr int kOffCameraPenalty = 500;
constexpr float kFarthest = 400.0f;
// The most the camera takes off a live instance's score.
constexpr int kMostBelowPriority = kOffCameraPenalty + static_cast<int>(kFarthest);

// The entity behind a handler made by MakeNew (the people's classes are NPCs).
NPC* AsNPC(Framework::Entity* e) {
  void* out = nullptr;
  // An entity without the NPC interface, such as one that is a car, gives null, which callers must
  // expect.
  if (e != nullptr && e->QueryInterface(NPC::kInterfaceId, out)) return static_cast<NPC*>(out);
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Slots and entry lists

NPCSlot::~NPCSlot() {
  while (NPCSlotEntry* e = m_list.RemoveFront()) delete e;
  // Entries may still be here when a slot is erased, so their number comes off the manager's
  // total; otherwise m_numInstances would stay too high. Just the entries are deleted, not the
  // entities they point to.
  if (m_total != nullptr) *m_total -= static_cast<int>(m_count);
}

void NPCSlot::AddRef(Framework::Entity* entity, CreationPriority pri) {
  auto* e = new NPCSlotEntry;
  e->m_resource = entity;
  e->m_pri = pri;
  m_list.InsertAtFront(e);
  ++m_count;
  if (m_total != nullptr) ++*m_total;
  // kPriorityInvalid marks the cached value as unknown. It is left so here, because an older entry
  // may rank above the new one and taking pri would hide it; GetPriority rescans when asked.
  if (m_cachedPriority != kPriorityInvalid && pri > m_cachedPriority) m_cachedPriority = pri;
}

bool NPCSlot::Release(Framework::Entity* entity) {
  NPCSlotEntry* e = Find(entity);
  if (e == nullptr) return false;
  // m_it must not be left pointing at an entry about to be deleted, and its successor has to be
  // read before Remove takes the entry out of the list.
  if (m_it == e) m_it = DoubleInternalLinkedList<NPCSlotEntry>::Next(e);
  m_list.Remove(e);
  --m_count;
  if (m_total != nullptr) --*m_total;
  delete e;
  // The entry removed may have been the one with the highest priority, so the cached value is
  // dropped.
  m_cachedPriority = kPriorityInvalid;
  return true;
}

// Returns the highest priority among the entries, scanning just when the cached value is unknown.
// An empty slot gives kPriorityInvalid, which is also the mark for unknown, so its next call scans
// again.
CreationPriority NPCSlot::GetPriority() {
  if (m_cachedPriority != kPriorityInvalid) return m_cachedPriority;
  CreationPriority best = kPriorityInvalid;
  for (NPCSlotEntry* e = m_list.mpHead; e != nullptr; e = DoubleInternalLinkedList<NPCSlotEntry>::Next(e))
    best = std::max(best, e->m_pri);
  m_cachedPriority = best;
  return best;
}

NPCSlotEntry* NPCSlot::Find(const Framework::Entity* entity) const {
  for (NPCSlotEntry* e = m_list.mpHead; e != nullptr; e = DoubleInternalLinkedList<NPCSlotEntry>::Next(e))
    if (e->m_resource == entity) return e;
  return nullptr;
}

// A request made without an owner cannot lose one, so it is never dead. Otherwise the handler must
// still resolve to the same object and be active. m_originalHandler is compared and not
// dereferenced, so it may outlive what it pointed to.
bool NPCManager::DeferredEntry::OwnerIsDead() const {
  if (m_originalHandler == nullptr) return false;
  Framework::Base* now = m_handler.Get();
  return now != m_originalHandler || !IsLive(now);
}

NPCManager::DeferredEntryList::DeferredEntryList(const DeferredEntryList& other) {
  // The links are part of the entries, so two lists cannot share one; a copy needs entries of its
  // own, and PushBack keeps their order.
  for (DeferredEntry* e = other.First(); e != nullptr; e = Next(e)) PushBack(*e);
}

NPCManager::DeferredEntryList& NPCManager::DeferredEntryList::operator=(const DeferredEntryList& other) {
  if (this == &other) return *this;
  Clear();
  for (DeferredEntry* e = other.First(); e != nullptr; e = Next(e)) PushBack(*e);
  return *this;
}

NPCManager::DeferredEntryList::DeferredEntryList(DeferredEntryList&& other) noexcept
    : m_list(other.m_list), m_size(other.m_size) {
  // The entries now belong to this list. Without resetting the source, both lists would reach, and
  // later delete, the same entries.
  other.m_list.mpHead = nullptr;
  other.m_list.mpTail = nullptr;
  other.m_size = 0;
}

NPCManager::DeferredEntryList& NPCManager::DeferredEntryList::operator=(DeferredEntryList&& other) noexcept {
  if (this == &other) return *this;
  // This list's own entries must go first; overwriting the head pointer would leak them.
  Clear();
  m_list = other.m_list;
  m_size = other.m_size;
  other.m_list.mpHead = nullptr;
  other.m_list.mpTail = nullptr;
  other.m_size = 0;
  return *this;
}

void NPCManager::DeferredEntryList::PushFront(const DeferredEntry& e) {
  auto* copy = new DeferredEntry(e);
  m_list.InsertAtFront(copy);
  ++m_size;
}

void NPCManager::DeferredEntryList::PushBack(const DeferredEntry& e) {
  auto* copy = new DeferredEntry(e);
  m_list.InsertAtBack(copy);
  ++m_size;
}

void NPCManager::DeferredEntryList::Clear() {
  while (DeferredEntry* e = m_list.RemoveFront()) delete e;
  m_size = 0;
}

// ---------------------------------------------------------------------------
// Life of the two managers

NPCManager::NPCManager(std::uint32_t maxSlots, int maxInstances, INPCModelStreams* streams)
    : m_maxSlots(maxSlots), m_maxInstances(maxInstances), m_streams(streams) {
  // With no stream interface given the manager makes one, and m_ownsStreams records that the
  // destructor must delete it. One passed in stays the caller's.
  if (m_streams == nullptr) {
    m_streams = new StreamManagerModelStreams;
    m_ownsStreams = true;
  }
  // Calling the four accessors registers their ids now, before this manager sends a message with
  // them.
  iMsgManagedEntityCreated();
  iMsgManagedEntityPostSpawn();
  iMsgManagedEntityCancelled();
  iMsgRetryEntityProxy();
}

NPCManager::~NPCManager() {
  for (auto& [model, slot] : m_slot) {
    // The manager keeps no model handles, so they are looked up again by model. Its links have to
    // go, since a later stream event would otherwise be sent to a deleted handler.
    const std::uint32_t h = Streams().GetStreamHandle(model);
    if (h != 0) Streams().UnLinkStreamMsg(h, kModelStreamEvents, *this);
  }
  for (auto& [model, list] : m_loading) {
    const std::uint32_t h = Streams().GetStreamHandle(model);
    if (h != 0) Streams().UnLinkStreamMsg(h, kModelStreamEvents, *this);
  }
  // A requester is linked once however high its count is, so one unlink per handle is enough.
  for (auto& [h, n] : m_linkedRequesters) Streams().UnLinkStreamMsg(h, kRequesterStreamEvents, *this);
  // Streams still holding their notice for requests that will never be served get it back.
  for (auto& [h, n] : m_wCount) Streams().EnableAllDispatchedMessage(h);
  if (m_ownsStreams) delete m_streams;
}

KZ::Core::Debug::Channel& NPCManager::ReportChannel() {
  static KZ::Core::Debug::Channel channel("NPCManager");
  return channel;
}

// A manager that is not m_car adds to the people's totals, including one made outside Open.
NPCManager::RunTotals& NPCManager::Totals() const { return this == m_car ? s_carTotals : s_peopleTotals; }

// Raises the recorded peaks to the present counts. Peaks are sampled when it is called, so an
// entry point that changes slots or requests has to call it afterwards.
void NPCManager::NoteWatermarks() {
  RunTotals& t = Totals();
  t.mostSlots = std::max(t.mostSlots, GetNumSlots());
  t.mostInstances = std::max<std::uint32_t>(t.mostInstances, static_cast<std::uint32_t>(GetInstanceCount()));
  t.mostWaiting = std::max<std::uint32_t>(t.mostWaiting, static_cast<std::uint32_t>(GetPendingInstanceCount()));
}

void NPCManager::Open(INPCModelStreams* streams) {
  // People get 25 model slots and 40 instances, cars 12 and 23. A manager already open is kept
  // with the streams it has. One interface passed in serves both managers and is deleted by
  // neither.
  if (m_npc == nullptr) m_npc = new NPCManager(25, 40, streams);
  if (m_car == nullptr) m_car = new NPCManager(12, 23, streams);
}

void NPCManager::Close() {
  delete m_npc;
  m_npc = nullptr;
  delete m_car;
  m_car = nullptr;
}

void NPCManager::PurgeAll() {
  if (m_npc != nullptr) m_npc->Purge();
  if (m_car != nullptr) m_car->Purge();
}

PXD::CEventId& NPCManager::iMsgManagedEntityCreated() {
  static PXD::CEventId id;
  return Registered(id, "iMsgManagedEntityCreated");
}
PXD::CEventId& NPCManager::iMsgManagedEntityPostSpawn() {
  static PXD::CEventId id;
  return Registered(id, "iMsgManagedEntityPostSpawn");
}
PXD::CEventId& NPCManager::iMsgManagedEntityCancelled() {
  static PXD::CEventId id;
  return Registered(id, "iMsgManagedEntityCancelled");
}
PXD::CEventId& NPCManager::iMsgRetryEntityProxy() {
  static PXD::CEventId id;
  return Registered(id, "iMsgRetryEntityProxy");
}

// The class name's hash picks the budget; a class in neither list gives null.
NPCManager* NPCManager::GetManager(std::uint32_t nameHash) {
  for (const char* name : {"NPC", "Gangster", "Pedestrian", "LawOfficer", "Corpse"})
    if (nameHash == Common::HashString_SDBM(name)) return m_npc;
  for (const char* name : {"AICarBehavior", "AIRacketTruckBehavior", "WhiteboxCar"})
    if (nameHash == Common::HashString_SDBM(name)) return m_car;
  return nullptr;
}

NPCManager* NPCManager::GetManager(const Common::guid128_t& uid) {
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  const PXD::CAttributePacket* packet = sim != nullptr ? sim->GetAttributePacket(uid) : nullptr;
  return packet != nullptr ? GetManager(packet->GetIdOfClassToCreate()) : nullptr;
}

bool NPCManager::CreateOwnedNPC(const Common::guid128_t& id, CreationPriority priority, Framework::Entity* requester) {
  // The request is noted and counted before the manager is tested, so refused ones show up too.
  // Stream handle 0 means the new entity does not wait for a requesting stream.
  s_lastCreateRequest = {id, priority, requester};
  ++s_numCreateRequests;
  return m_npc != nullptr && m_npc->Create(id, priority, requester, 0);
}

// ---------------------------------------------------------------------------
// Packets

Common::guid128_t NPCManager::FindModelGuid(const PXD::CAttributePacket& packet) {
  Common::guid128_t model(Common::kClear);
  // With no break, the last command 1 in the section wins. If that leaves no usable guid, the
  // packet's first resource serves, provided it is a metamodel or a mesh. A clear guid tells the
  // caller that there is no model.
  for (PXD::CAttributeCommandIterator it(packet, kEntitySection); !it.IsFinished(); ++it)
    if (it->GetCommandId() == 1) model = it->GetAs_PXDGUID();
  if (model.IsValid() && !model.IsClear()) return model;
  if (PXD::CResource* res = PXD::CSystemCommands::FindFirstResource(packet)) {
    if (res->GetTypeID() == Framework::MM_MetaModel::kTypeId || res->GetTypeID() == kMeshTypeId) return res->GetGuid();
  }
  return Common::guid128_t(Common::kClear);
}

CreationPriority NPCManager::FindModelPriority(const PXD::CAttributePacket& packet) {
  // Kept as an int until the range test is done, since the packet can hold a number outside the
  // enumeration. Where several commands set it the last one counts, and the car section is read
  // after the NPC section.
  int pri = kPriorityMedium;
  for (std::uint32_t section : {kNPCSection, kWhiteboxCarSection})
    for (PXD::CAttributeCommandIterator it(packet, section); !it.IsFinished(); ++it)
      if (it->GetCommandId() == 0) pri = it->GetAs_s32();
  if (pri < kPriorityLow || pri > kPriorityCritical) {
    Report().Print("NPCManager: creation priority %d of %08x out of range, taken as medium\n", pri,
                   packet.GetInstanceId().m_data[0]);
    pri = kPriorityMedium;
  }
  return static_cast<CreationPriority>(pri);
}

// ---------------------------------------------------------------------------
// Look-ups and counts

NPCSlot* NPCManager::GetSlot(guid32_t model) {
  // A look-up by find adds nothing; operator[] would create a slot and use up part of the budget.
  auto it = m_slot.find(model);
  return it != m_slot.end() ? &it->second : nullptr;
}
NPCManager::DeferredEntryList* NPCManager::GetLoadSlot(guid32_t model) {
  auto it = m_loading.find(model);
  return it != m_loading.end() ? &it->second : nullptr;
}
NPCManager::DeferredEntryList* NPCManager::GetWaitSlot(guid32_t model) {
  auto it = m_waiting.find(model);
  return it != m_waiting.end() ? &it->second : nullptr;
}
NPCManager::DeferredEntryList* NPCManager::GetWaitLoadSlot(guid32_t model) {
  // A caller that must know which kind of list it got compares the result with GetWaitSlot.
  if (DeferredEntryList* l = GetLoadSlot(model)) return l;
  return GetWaitSlot(model);
}
NPCSlot& NPCManager::MakeSlot(guid32_t model) {
  NPCSlot& slot = m_slot[model];
  // Ties the slot to m_numInstances, so its AddRef, Release and destructor keep the total right
  // without a walk. Callers have to check m_maxSlots first, as this does not.
  slot.CountInto(&m_numInstances);
  return slot;
}
void NPCManager::EraseSlot(guid32_t model) { m_slot.erase(model); }
void NPCManager::EraseLoadSlot(guid32_t model) { m_loading.erase(model); }

// Returns the running total; debug builds recount the slots and assert that the two agree.
int NPCManager::GetInstanceCount() const {
#ifndef NDEBUG
  int n = 0;
  for (const auto& [model, slot] : m_slot) n += static_cast<int>(slot.GetCount());
  assert(n == m_numInstances);
#endif
  return m_numInstances;
}

// Adds up the requests that are loading or waiting. Those parked in m_held are outside this count,
// as they have already left m_loading.
int NPCManager::GetPendingInstanceCount() const {
  int n = 0;
  for (const auto& [model, list] : m_loading) n += static_cast<int>(list.Size());
  for (const auto& [model, list] : m_waiting) n += static_cast<int>(list.Size());
  return n;
}

int NPCManager::GetWaitCount(std::uint32_t hStream) const {
  auto it = m_wCount.find(hStream);
  return it != m_wCount.end() ? it->second : 0;
}

// A stream that is still dispatching counts as ready here, unlike in IsStreamDispatched, which
// requires it to have finished.
bool NPCManager::IsModelReady(guid32_t model) const {
  const std::uint32_t h = Streams().GetStreamHandle(model);
  if (h == 0) return false;
  return Streams().GetStatus(h) == Framework::STREAM_STATUS_DISPATCHED || Streams().IsStreamDispatching(h);
}

bool NPCManager::IsStreamDispatched(std::uint32_t hStream) const {
  return Streams().GetStatus(hStream) == Framework::STREAM_STATUS_DISPATCHED;
}

// ---------------------------------------------------------------------------
// Wait counts and requesting streams

void NPCManager::IncrementWaitCount(std::uint32_t hStream) {
  if (hStream == 0) return;
  int& n = m_wCount[hStream];
  // The first waiting request of a stream links it; later ones just raise the count.
  if (n++ == 0) LinkRequester(hStream);
}

// Returns the requests left, 0 when the last one went, or -1 when the stream was not counted.
// UncountWait relies on the difference: it gives a notice back on 0 but not on -1.
int NPCManager::DecrementWaitCount(std::uint32_t hStream) {
  if (hStream == 0) return -1;
  auto it = m_wCount.find(hStream);
  if (it == m_wCount.end()) return -1;
  const int n = --it->second;
  if (n <= 0) {
    m_wCount.erase(it);
    UnlinkRequester(hStream);
    return 0;
  }
  return n;
}

void NPCManager::UncountWait(std::uint32_t hStream) {
  if (DecrementWaitCount(hStream) == 0) Streams().EnableAllDispatchedMessage(hStream);
}

// Keeps the requesting stream from announcing that all is dispatched while one of its requests
// waits for a slot. With two such requests the count is 2; the first UncountWait leaves 1 and does
// nothing more, the second reaches 0 and enables the notice again.
void NPCManager::HoldBack(std::uint32_t hStream) {
  if (hStream == 0) return;
  IncrementWaitCount(hStream);
  Streams().DisableAllDispatchedMessage(hStream);
}

// The count is shared by two users: all waiting requests of a stream hold one link together,
// through m_wCount, and each entry in m_held holds one. The stream is linked at the first and
// unlinked when the last goes.
void NPCManager::LinkRequester(std::uint32_t hStream) {
  if (m_linkedRequesters[hStream]++ == 0) Streams().LinkStreamMsg(hStream, kRequesterStreamEvents, *this);
}

void NPCManager::UnlinkRequester(std::uint32_t hStream) {
  auto it = m_linkedRequesters.find(hStream);
  if (it == m_linkedRequesters.end()) return;
  if (--it->second > 0) return;
  m_linkedRequesters.erase(it);
  Streams().UnLinkStreamMsg(hStream, kRequesterStreamEvents, *this);
}

void NPCManager::Notify(const PXD::CEventId& id, const DeferredEntry& entry, Framework::Entity* data) const {
  // A request whose owner died is dropped in silence, and one made without an owner has nobody to
  // tell. Null data is sent as no payload at all.
  if (entry.OwnerIsDead()) return;
  if (Framework::Base* owner = entry.m_handler.Get()) {
    Framework::BasePtrMsgData payload(data);
    PXD::CEventHandler::SendMsgToEventHandler(id, owner, data != nullptr ? &payload : nullptr);
  }
}

// ---------------------------------------------------------------------------
// Metrics

int NPCManager::ComputeSlotInstanceMetric(const NPCSlotEntry& entry) {
  const Framework::Entity* e = entry.m_resource;
  // A dead instance places lowest, so it does not protect its slot from being given up.
  if (!IsLive(e)) return -999999;
  const ZwV3d pos = e->GetPosition();
  int metric = 0;
  if (OffCamera(pos, false, false)) metric -= kOffCameraPenalty;
  // The distance is cut to whole metres: on camera at 120.7 m gives -120, while off camera at 600
  // m gives -500 - 400 = -900.
  metric -= static_cast<int>(std::min(GetDistanceFromCamera(pos), kFarthest));
  return metric;
}

int NPCManager::ComputeInstanceMetric(const NPCSlotEntry& entry) {
  // Here a dead instance scores highest, the reverse of ComputeSlotInstanceMetric, because
  // ejecting one that is already gone would free nothing.
  if (!IsLive(entry.m_resource)) return 999999;
  // The camera can take off less than one step of priority: with m_pri 2, off camera at 50 m, the
  // score is 2000 - 500 - 50 = 1450.
  return entry.m_pri * 1000 + ComputeSlotInstanceMetric(entry);
}

// A slot is worth as much as its best placed instance, so one person near the camera protects the
// whole model.
int NPCManager::ComputeSlotMetric(const NPCSlot& slot) {
  int best = -999999;
  for (NPCSlotEntry* e = slot.m_list.mpHead; e != nullptr; e = DoubleInternalLinkedList<NPCSlotEntry>::Next(e))
    best = std::max(best, ComputeSlotInstanceMetric(*e));
  return best;
}

// One urgent request protects a load shared by several, as the highest priority in the list
// counts.
int NPCManager::ComputeLoadingMetric(const DeferredEntryList& list) {
  int best = kPriorityInvalid;
  for (DeferredEntry* e = list.First(); e != nullptr; e = DeferredEntryList::Next(e)) best = std::max<int>(best, e->m_pri);
  return best;
}

// ---------------------------------------------------------------------------
// Budgets

bool NPCManager::MaintainInstanceLimit(CreationPriority pri, const DeferredEntryList* exclude) {
  if (GetInstanceCount() + GetPendingInstanceCount() < m_maxInstances) return true;
  // The request is scored like a pending one, so a pending request of equal priority can be
  // replaced. At priority 2 it scores 1950: a live instance of priority 2 on camera at 30 m (1970)
  // is kept, one at 60 m (1940) may go. One of priority 3 scores at least 2100 and cannot be
  // ejected for it.
  const int myMetric = pri * 1000 - 50;

  int bestPending = 999999;
  DeferredEntry* pending = nullptr;
  DeferredEntryList* pendingList = nullptr;
  guid32_t pendingModel = kInvalidModel;
  auto consider = [&](guid32_t model, DeferredEntryList& list) {
    for (DeferredEntry* e = list.First(); e != nullptr; e = DeferredEntryList::Next(e)) {
      const int score = e->m_pri * 1000 - 50;
      // Ties go to the later entry. New requests join a list at the front, so within one list this
      // is the oldest.
      if (score <= bestPending) {
        bestPending = score;
        pending = e;
        pendingList = &list;
        pendingModel = model;
      }
    }
  };
  // Requests of a loading model are candidates only while its stream is queued; once the load is
  // past that stage they are left in place.
  for (auto& [model, list] : m_loading)
    if (!list.IsEmpty() && Streams().GetStatus(Streams().GetStreamHandle(model)) == Framework::STREAM_STATUS_QUEUED)
      consider(model, list);
  for (auto& [model, list] : m_waiting) consider(model, list);

  // An instance matters only when it scores below the cheapest pending
  // request (which wins ties) and below the request itself (ejection needs
  // it lower): start from the smaller of the two. A live instance scores at
  // least its priority x 1000 less 900 (off camera and 400 m or more away),
  // so one that cannot get under the best so far is not placed against the
  // camera at all. The first of the lowest is still the one found.
  int bestInstance = std::min(bestPending, myMetric);
  NPCSlotEntry* instance = nullptr;
  for (auto& [model, slot] : m_slot) {
    for (NPCSlotEntry* e = slot.m_list.mpHead; e != nullptr; e = DoubleInternalLinkedList<NPCSlotEntry>::Next(e)) {
      if (e->m_pri * 1000 - kMostBelowPriority >= bestInstance) continue;
      const int score = ComputeInstanceMetric(*e);
      if (score < bestInstance) {
        bestInstance = score;
        instance = e;
      }
    }
  }

  if (pending != nullptr && (instance == nullptr || bestPending <= bestInstance) && bestPending <= myMetric) {
    // The entry is deleted before its owner is told, so a copy carries the owner and stream handle
    // on.
    const DeferredEntry copy = *pending;
    pendingList->Remove(pending);
    delete pending;
    const bool waiting = GetWaitSlot(pendingModel) == pendingList;
    // Just the requests in m_waiting hold back a stream's notice, so just these are uncounted.
    if (waiting) UncountWait(copy.m_streamHandle);
    ++m_numCancelled;
    ++Totals().cancelled;
    // With its last request gone the model is no longer needed. The caller passes as exclude the
    // list it is about to add to, which must survive even when empty.
    if (pendingList->IsEmpty() && pendingList != exclude) {
      // A loading model is cancelled through its stream, and the cancel event does the rest; a
      // waiting one has no load yet and is removed directly.
      const std::uint32_t h = waiting ? 0u : Streams().GetStreamHandle(pendingModel);
      if (h != 0)
        Streams().Cancel(h);
      else
        CleanUpCancelledItem(pendingModel);
    }
    Notify(iMsgManagedEntityCancelled(), copy, nullptr);
    return true;
  }
  if (instance != nullptr && bestInstance < myMetric) {
    Framework::Entity* victim = instance->m_resource;
    // Ejected NPCs created at medium priority or above are marked for a quick respawn; a car has
    // no NPC interface and is passed over.
    if (NPC* npc = AsNPC(victim); npc != nullptr && npc->m_createPriority >= kPriorityMedium)
      npc->m_flags2 |= NPC::kFlags2QuickRespawn;
    ++m_numEjected;
    ++Totals().ejected;
    Report().Print("NPCManager: ejected %08x (metric %d) for a request of priority %d\n",
                   victim->GetInstanceId().m_data[0], bestInstance, static_cast<int>(pri));
    PXD::CEventHandler::Delete(victim);
    return true;
  }
  return false;
}

// Finds the queued or waiting model whose most urgent request ranks lowest, as long as that is not
// above pri. defEjPri receives its rank, or kPriorityCritical when there is none.
guid32_t NPCManager::ShouldCancelLoad(CreationPriority pri, int& defEjPri) {
  defEjPri = kPriorityCritical;
  guid32_t found = kInvalidModel;
  int best = kPriorityCritical;
  auto consider = [&](guid32_t model, const DeferredEntryList& list) {
    const int score = ComputeLoadingMetric(list);
    if (score <= pri && score <= best) {
      best = score;
      found = model;
    }
  };
  for (auto& [model, list] : m_loading)
    if (Streams().GetStatus(Streams().GetStreamHandle(model)) == Framework::STREAM_STATUS_QUEUED) consider(model, list);
  for (auto& [model, list] : m_waiting) consider(model, list);
  if (found != kInvalidModel) defEjPri = best;
  return found;
}

// Considers slots in use whose priority is strictly below pri and picks the lowest; between equals
// the one with the lower camera metric goes. ejPri stays kPriorityCritical when no slot qualifies.
guid32_t NPCManager::GetBestEjectCandidate(CreationPriority pri, CreationPriority& ejPri) {
  ejPri = kPriorityCritical;
  guid32_t found = kInvalidModel;
  // The slots' metrics decide only between slots of the same priority:
  // each is placed against the camera once it meets another of its priority.
  const NPCSlot* best = nullptr;
  int bestMetric = 0;
  bool bestMetricKnown = false;
  for (auto& [model, slot] : m_slot) {
    if (slot.m_status != NPCSlot::kInUse) continue;
    const CreationPriority p = slot.GetPriority();
    if (p >= pri) continue;
    if (found == kInvalidModel || p < ejPri) {
      found = model;
      ejPri = p;
      best = &slot;
      bestMetricKnown = false;
      continue;
    }
    if (p != ejPri) continue;
    if (!bestMetricKnown) {
      bestMetric = ComputeSlotMetric(*best);
      bestMetricKnown = true;
    }
    const int metric = ComputeSlotMetric(slot);
    if (metric < bestMetric) {
      found = model;
      best = &slot;
      bestMetric = metric;
    }
  }
  return found;
}

bool NPCManager::CanCreate(guid32_t model, CreationPriority pri) {
  // A model that already has a list needs no further place.
  bool room = m_slot.size() < m_maxSlots || GetWaitLoadSlot(model) != nullptr;
  if (!room) {
    std::uint32_t freeing = 0;
    for (auto& [m, slot] : m_slot)
      if (slot.m_status == NPCSlot::kPendingDeath || slot.m_status == NPCSlot::kDieing) ++freeing;
    // Slots on their way out count as free, but waiting models have a claim on them first. With 25
    // of 25 slots taken, 2 freeing and 1 waiting, 25 - 2 + 1 = 24 leaves room; a second waiting
    // model makes it 25 and does not.
    room = m_slot.size() - freeing + m_waiting.size() < m_maxSlots;
  }
  if (!room) {
    int defEjPri = kPriorityCritical;
    CreationPriority ejPri = kPriorityCritical;
    const guid32_t load = ShouldCancelLoad(pri, defEjPri);
    const guid32_t slot = GetBestEjectCandidate(pri, ejPri);
    // On equal priority the load is given up, since that costs no live instance.
    if (load != kInvalidModel && defEjPri <= ejPri) {
      CancelModelLoad(load);
      room = true;
    } else if (slot != kInvalidModel && ejPri < pri) {
      ForceFreeSlot(slot);
      room = true;
    }
  }
  // A place for the model is not enough: the new instance has to fit its own limit too.
  return room && MaintainInstanceLimit(pri, nullptr);
}

// A model with a load stream is cancelled through it and tidied up when the cancel event arrives.
// One that merely waits has no stream to answer, so its requests are ended here.
void NPCManager::CancelModelLoad(guid32_t model) {
  const std::uint32_t h = GetLoadSlot(model) != nullptr ? Streams().GetStreamHandle(model) : 0u;
  if (h != 0)
    Streams().Cancel(h);
  else
    CleanUpCancelledItem(model);
}

void NPCManager::UnloadModel(guid32_t model) {
  const std::uint32_t h = Streams().GetStreamHandle(model);
  if (h != 0) Streams().Unload(h);
}

void NPCManager::ForceFreeSlot(guid32_t model) {
  NPCSlot* slot = GetSlot(model);
  if (slot == nullptr) return;
  if (slot->IsEmpty()) {
    // With nobody left the model can be unloaded now; the slot itself goes when OnModelUnloaded
    // finds it kDieing.
    slot->m_status = NPCSlot::kDieing;
    UnloadModel(model);
    return;
  }
  // Set before the instances are deleted, because Release starts the unloading only when it
  // empties a slot that is in this state.
  slot->m_status = NPCSlot::kPendingDeath;
  for (NPCSlotEntry* e = slot->m_list.mpHead; e != nullptr; e = DoubleInternalLinkedList<NPCSlotEntry>::Next(e))
    PXD::CEventHandler::Delete(e->m_resource);
}

// ---------------------------------------------------------------------------
// Requests

bool NPCManager::Create(const Common::guid128_t& uid, CreationPriority priority, Framework::Base* owner,
                        std::uint32_t hStream) {
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  const PXD::CAttributePacket* packet = sim != nullptr ? sim->GetAttributePacket(uid) : nullptr;
  if (packet == nullptr) return false;
  const bool made = Create(packet->GetIdOfClassToCreate(), uid, hStream, *packet, priority, owner);
  // The other overload does not record the peaks, so each outside entry to it has to do so.
  NoteWatermarks();
  return made;
}

bool NPCManager::Create(std::uint32_t classId, const Common::guid128_t& uid, std::uint32_t hStream,
                        const PXD::CAttributePacket& packet, CreationPriority priority, Framework::Base* owner) {
  // kPriorityInvalid asks for the priority in the packet; other values outside the range become
  // medium.
  if (priority == kPriorityInvalid) priority = FindModelPriority(packet);
  if (priority < kPriorityLow || priority > kPriorityCritical) priority = kPriorityMedium;
  const Common::guid128_t modelGuid = FindModelGuid(packet);
  if (modelGuid.IsClear()) return false;
  const guid32_t model = ModelId(modelGuid);
  NPCSlot* slot = GetSlot(model);
  // Besides its own stream, a model may have come in with another one, so the loaded resources are
  // searched too.
  const bool ready = IsModelReady(model) || PXD::CResourceManager::FindResourceById(&modelGuid) != nullptr;

  // A ready model without a slot is not managed here, so the entity is made without touching the
  // budgets or being counted.
  if (ready && slot == nullptr) return MakeNew(classId, packet, hStream, owner) != nullptr;
  // The slot cannot be null here. One marked for removal is not served by this branch even if its
  // model is still present; it goes through CanCreate below.
  if (ready && slot->m_status < NPCSlot::kPendingDeath) {
    if (!MaintainInstanceLimit(priority, nullptr)) return false;
    Framework::Entity* e = MakeNew(classId, packet, hStream, owner);
    if (e == nullptr) return false;
    // The budget may have moved the slot (an eviction): look it up again.
    if (NPCSlot* s = GetSlot(model)) {
      s->AddRef(e, priority);
      s->m_status = NPCSlot::kInUse;
    }
    return true;
  }

  DeferredEntry entry;
  entry.m_uid = uid;
  entry.m_streamHandle = hStream;
  entry.m_pri = priority;
  entry.m_handler = SafePtr<Framework::Base>(owner);
  // The plain pointer is kept beside the SafePtr so that OwnerIsDead can tell an owner that has
  // gone from one that was never given.
  entry.m_originalHandler = owner;

  if (DeferredEntryList* list = GetWaitLoadSlot(model)) {
    // The list is passed as the one to spare, because this request is about to join it.
    if (!MaintainInstanceLimit(priority, list)) return false;
    // The budget may have served or erased the list meanwhile.
    list = GetWaitLoadSlot(model);
    if (list == nullptr) return Create(classId, uid, hStream, packet, priority, owner);
    list->PushFront(entry);
    ++m_numDeferred;
    ++Totals().deferred;
    // A waiting model has no stream to depend on yet, so the requester's notice is held back
    // instead. For a loading model the requester's stream gets the model as a child.
    if (list == GetWaitSlot(model)) {
      HoldBack(hStream);
    } else if (hStream != 0 && !IsStreamDispatched(hStream)) {
      // A later requester waits for the loading model as the first one does.
      if (const std::uint32_t h = Streams().GetStreamHandle(model)) Streams().LinkChildStream(hStream, h, kChildStreamWeight);
    }
    return true;
  }

  if (!CanCreate(model, priority)) return false;
  // CanCreate may have erased or re-marked slots, so the pointer from before the call is not used
  // again.
  slot = GetSlot(model);
  if (slot != nullptr) {
    if (slot->m_status == NPCSlot::kDieing) {
      // The model is already being unloaded, so it is loaded afresh into the slot it still holds.
      Load(*slot, model, hStream, entry);
    } else if (slot->m_status == NPCSlot::kPendingDeath) {
      // The last instances have not gone yet and the unloading has not begun, so the model can
      // still be used. Setting kInUse below takes back the removal: Release will not unload the
      // model when the slot empties.
      Framework::Entity* e = MakeNew(classId, packet, hStream, owner);
      if (e == nullptr) return false;
      if (NPCSlot* s = GetSlot(model)) {
        s->AddRef(e, priority);
        s->m_status = NPCSlot::kInUse;
      }
    }
    return true;
  }
  if (DeferredEntryList* list = GetWaitLoadSlot(model)) {
    // Room made by a cancelled load went to this very model.
    list->PushFront(entry);
    ++m_numDeferred;
    ++Totals().deferred;
    if (list == GetWaitSlot(model)) HoldBack(hStream);
    return true;
  }
  if (m_slot.size() < m_maxSlots) {
    Load(MakeSlot(model), model, hStream, entry);
    return true;
  }
  // Reached when CanCreate counted on a slot that is still being freed. UpdateWaitLoadList starts
  // the load once that slot is erased.
  m_waiting[model].PushBack(entry);
  ++m_numDeferred;
  ++Totals().deferred;
  Report().Print("NPCManager: model %08x waits for a slot (%u of %u in use)\n", model.m_data, GetNumSlots(), m_maxSlots);
  HoldBack(hStream);
  return true;
}

bool NPCManager::LoadModel(const Common::guid128_t& modelGuid, CreationPriority priority, Framework::Base* owner) {
  if (modelGuid.IsClear() || !modelGuid.IsValid()) return false;
  if (priority < kPriorityLow || priority > kPriorityCritical) priority = kPriorityMedium;
  const guid32_t model = ModelId(modelGuid);
  NPCSlot* slot = GetSlot(model);
  // This request is for the model alone, so no entity id or stream handle is filled in. It follows
  // the same path as Create, but is answered by ServeReload and holds back no stream.
  DeferredEntry entry;
  entry.m_pri = priority;
  entry.m_handler = SafePtr<Framework::Base>(owner);
  entry.m_originalHandler = owner;
  // A model that came with some other stream counts as there.
  const bool ready = IsModelReady(model) || PXD::CResourceManager::FindResourceById(&modelGuid) != nullptr;

  if (ready && (slot == nullptr || slot->m_status < NPCSlot::kPendingDeath)) {
    if (slot != nullptr) {
      if (!MaintainInstanceLimit(priority, nullptr)) return false;
      // Making room may have changed the slots, hence the second look-up.
      if (NPCSlot* s = GetSlot(model)) s->m_status = NPCSlot::kInUse;
    }
    ServeReload(model, entry);
    return true;
  }
  if (DeferredEntryList* list = GetWaitLoadSlot(model)) {
    if (!MaintainInstanceLimit(priority, list)) return false;
    list = GetWaitLoadSlot(model);
    if (list == nullptr) return LoadModel(modelGuid, priority, owner);
    list->PushFront(entry);
    ++m_numDeferred;
    ++Totals().deferred;
    return true;
  }
  if (!CanCreate(model, priority)) return false;
  slot = GetSlot(model);
  if (slot != nullptr) {
    if (slot->m_status == NPCSlot::kDieing) {
      Load(*slot, model, 0, entry);
    } else if (slot->m_status == NPCSlot::kPendingDeath) {
      // The slot was only waiting for its instances to go, so the model is still there and the
      // removal is simply taken back.
      slot->m_status = NPCSlot::kInUse;
      ServeReload(model, entry);
    }
    return true;
  }
  if (DeferredEntryList* list = GetWaitLoadSlot(model)) {
    list->PushFront(entry);
    ++m_numDeferred;
    ++Totals().deferred;
    return true;
  }
  if (m_slot.size() < m_maxSlots) {
    Load(MakeSlot(model), model, 0, entry);
    return true;
  }
  m_waiting[model].PushBack(entry);
  ++m_numDeferred;
  ++Totals().deferred;
  return true;
}

void NPCManager::ServeReload(guid32_t model, const DeferredEntry& entry) {
  if (NPCSlot* slot = GetSlot(model)) slot->m_status = NPCSlot::kInUse;
  // The owner gets the same two messages, in the same order, as for a new entity, but without a
  // payload, since none was made.
  Notify(iMsgManagedEntityCreated(), entry, nullptr);
  Notify(iMsgManagedEntityPostSpawn(), entry, nullptr);
}

bool NPCManager::AddRef(const Common::guid128_t& modelGuid, Framework::Entity* entity, CreationPriority priority) {
  const guid32_t model = ModelId(modelGuid);
  NPCSlot* slot = GetSlot(model);
  // Takes in an entity made elsewhere, provided that its model's slot is in use and the model has
  // a stream. One already in the slot is not entered twice, which still counts as success.
  if (slot == nullptr || slot->m_status != NPCSlot::kInUse || Streams().GetStreamHandle(model) == 0) return false;
  if (slot->Find(entity) == nullptr) slot->AddRef(entity, priority);
  return true;
}

void NPCManager::Release(Framework::Entity* entity) {
  std::vector<guid32_t> unload;
  for (auto& [model, slot] : m_slot) {
    if (!slot.Release(entity)) continue;
    // A slot in use keeps its model when the last instance goes; just one marked kPendingDeath
    // moves on to unloading.
    if (slot.IsEmpty() && slot.m_status == NPCSlot::kPendingDeath) {
      slot.m_status = NPCSlot::kDieing;
      unload.push_back(model);
    }
  }
  // Unloading may answer at once and erase the slot: after the walk.
  for (guid32_t model : unload) UnloadModel(model);
}

void NPCManager::ChangePriority(Framework::Entity* entity, CreationPriority priority) {
  m_lastPriorityEntity = entity;
  m_lastPriority = priority;
  for (auto& [model, slot] : m_slot) {
    NPCSlotEntry* e = slot.Find(entity);
    if (e == nullptr) continue;
    e->m_pri = priority;
    // A new highest priority can be cached directly. Otherwise this entry may have held the old
    // highest, say 3 lowered to 1, so the cache is dropped and the next GetPriority rescans.
    if (priority > slot.GetPriority())
      slot.m_cachedPriority = priority;
    else
      slot.m_cachedPriority = kPriorityInvalid;
    return;
  }
}

void NPCManager::Purge() {
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  // Again and again until no slot holds anyone: a destroyed instance may
  // take others with it.
  for (;;) {
    // Collected first, since Release below changes the lists being walked. The SafePtrs let the
    // loop pass over a victim that was destroyed along with an earlier one.
    std::vector<SafePtr<Framework::Base>> victims;
    for (auto& [model, slot] : m_slot)
      for (NPCSlotEntry* e = slot.m_list.mpHead; e != nullptr; e = DoubleInternalLinkedList<NPCSlotEntry>::Next(e))
        victims.emplace_back(e->m_resource);
    if (victims.empty()) return;
    for (SafePtr<Framework::Base>& v : victims) {
      auto* victim = static_cast<Framework::Entity*>(v.Get());
      if (victim == nullptr) continue;
      // Taken out of its slot before the delete, so that no entry points to a destroyed entity and
      // the outer loop comes to an end.
      Release(victim);
      victim->DeActivate();
      if (sim != nullptr) sim->Remove(victim);
      delete victim;
    }
  }
}

// ---------------------------------------------------------------------------
// Building

Framework::Entity* NPCManager::MakeNew(std::uint32_t classId, const PXD::CAttributePacket& packet, std::uint32_t hStream,
                                       Framework::Base* owner) {
  PXD::CAttributeHandler* made = nullptr;
  // The manager decides which classes are possible: cars on m_car, people otherwise. Proxy classes
  // share the maker of the person they stand for, and a class without a maker gives null.
  if (this == m_car) {
    // A traffic car or a racket truck; the other car classes have no maker yet.
    if (classId == Vehicles::AICarBehavior::kClassId)
      made = Vehicles::AICarBehavior::MakeNew(packet);
    else if (classId == Vehicles::AIRacketTruckBehavior::kClassId)
      made = Vehicles::AIRacketTruckBehavior::MakeNew(packet);
  } else if (classId == kGangsterClassId || classId == Common::HashString_SDBM("BuildingGangsterProxy") ||
             classId == Common::HashString_SDBM("BuildingOwnerGangsterProxy")) {
    made = Gangster::MakeNew(packet);
  } else if (classId == kPedestrianClassId || classId == Common::HashString_SDBM("PedestrianProxy") ||
             classId == Common::HashString_SDBM("BuildingOwnerPedProxy")) {
    made = Pedestrian::MakeNew(packet);
  } else if (classId == kLawOfficerClassId) {
    made = LawOfficer::MakeNew(packet);
  }
  if (made == nullptr) return nullptr;
  auto* entity = Framework::_QueryInterface<Framework::Entity>(Framework::Base::SafeCastToBasePtr(made),
                                                              Framework::Entity::kClassId);
  if (entity == nullptr) {
    delete made;
    return nullptr;
  }
  // The messages below run other code that may destroy the new entity, so it is watched from here
  // on and tested after they are sent.
  SafePtr<Framework::Base> alive(entity);
  // Attributes are applied before the owner hears of the entity, so the owner sees it already set
  // up.
  entity->HandleAttributes(packet);
  // The requester's answers carry the entity as a base-pointer payload, as
  // every receiver reads them.
  if (owner != nullptr) {
    Framework::BasePtrMsgData created(entity);
    PXD::CEventHandler::SendMsgToEventHandler(iMsgManagedEntityCreated(), owner, &created);
  }
  if (alive.Get() == nullptr) return nullptr;
  // Post-spawn initialisation is sent here only when the requesting stream has finished
  // dispatching or there is none. The owner's post-spawn message below does not depend on this.
  if (hStream == 0 || IsStreamDispatched(hStream)) {
    if (Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr()) {
      PXD::CEventHandler::SendMsgToEventHandler(sim->GetPostSpawnInitializeId(), entity, nullptr);
    }
  }
  if (owner != nullptr && alive.Get() != nullptr) {
    Framework::BasePtrMsgData spawned(entity);
    PXD::CEventHandler::SendMsgToEventHandler(iMsgManagedEntityPostSpawn(), owner, &spawned);
  }
  // Callers put the result into a slot, so an entity that died on the way must come back as null.
  return alive.Get() != nullptr ? entity : nullptr;
}

bool NPCManager::JustCreate(const Common::guid128_t& uid, CreationPriority priority, Framework::Base* owner,
                            std::uint32_t hStream) {
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  const PXD::CAttributePacket* packet = sim != nullptr ? sim->GetAttributePacket(uid) : nullptr;
  // The packet may have gone while the model loaded; a live owner is then told that its request
  // was cancelled.
  if (packet == nullptr) {
    if (IsLive(owner)) PXD::CEventHandler::SendMsgToEventHandler(iMsgManagedEntityCancelled(), owner, nullptr);
    return false;
  }
  const guid32_t model = ModelId(FindModelGuid(*packet));
  // No budget test here: the request passed MaintainInstanceLimit when it was accepted and has
  // been pending since.
  Framework::Entity* e = MakeNew(packet->GetIdOfClassToCreate(), *packet, hStream, owner);
  if (e == nullptr) return false;
  // Looked up after the entity is made, since the messages sent by MakeNew may have changed the
  // slots.
  if (NPCSlot* slot = GetSlot(model)) {
    slot->AddRef(e, priority);
    slot->m_status = NPCSlot::kInUse;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Model streams

void NPCManager::Load(NPCSlot& slot, guid32_t model, std::uint32_t hStream, const DeferredEntry& entry) {
  slot.m_status = NPCSlot::kPending;
  slot.m_loadFrame = Time::g_elapsedFrameCount;
  const std::uint32_t h = Streams().Load(model, s_NPCManagerLoadPriority);
  ++m_numModelLoads;
  ++Totals().modelLoads;
  if (h != 0) Streams().LinkStreamMsg(h, kModelStreamEvents, *this);
  // Makes the requesting stream depend on the model, unless it has finished dispatching already.
  if (h != 0 && hStream != 0 && !IsStreamDispatched(hStream)) Streams().LinkChildStream(hStream, h, kChildStreamWeight);
  // The entry must be listed before the failure case below, because CleanUpCancelledItem notifies
  // just the requests it finds in the list.
  m_loading[model].PushFront(entry);
  if (h == 0) {
    // No stream for the model on this disc: its requests end here.
    Report().Print("NPCManager: no stream for model %08x\n", model.m_data);
    // This erases the slot as well, so the slot reference must not be used after it.
    CleanUpCancelledItem(model);
  }
}

void NPCManager::UpdateWaitLoadList() {
  // Serves one waiting model per call, so it is called after each slot erased. It takes the first
  // in m_waiting, whatever the priorities of its requests.
  if (m_waiting.empty() || m_slot.size() >= m_maxSlots) return;
  auto first = m_waiting.begin();
  const guid32_t model = first->first;
  // The requests are moved out before the map element holding them is erased.
  DeferredEntryList list(std::move(first->second));
  m_waiting.erase(first);
  NPCSlot& slot = MakeSlot(model);
  slot.m_status = NPCSlot::kPending;
  slot.m_loadFrame = Time::g_elapsedFrameCount;
  Report().Print("NPCManager: model %08x granted a freed slot\n", model.m_data);
  const std::uint32_t h = Streams().Load(model, s_NPCManagerLoadPriority);
  ++m_numModelLoads;
  ++Totals().modelLoads;
  if (h != 0) Streams().LinkStreamMsg(h, kModelStreamEvents, *this);
  std::vector<std::uint32_t> uncount;
  for (DeferredEntry* e = list.First(); e != nullptr; e = DeferredEntryList::Next(e)) {
    if (e->m_streamHandle == 0) continue;
    if (h != 0 && !IsStreamDispatched(e->m_streamHandle)) Streams().LinkChildStream(e->m_streamHandle, h, kChildStreamWeight);
    // A stream is noted once per request, matching how HoldBack counted it.
    uncount.push_back(e->m_streamHandle);
  }
  m_loading.emplace(model, std::move(list));
  // Done after the child links above and after the list is in m_loading. Enabling a notice earlier
  // could let a stream report itself dispatched before it depends on the model.
  for (std::uint32_t s : uncount) UncountWait(s);
  if (h == 0) {
    Report().Print("NPCManager: no stream for model %08x\n", model.m_data);
    // Erases the slot and calls UpdateWaitLoadList again, so a model without a stream passes the
    // place to the next one.
    CleanUpCancelledItem(model);
  }
}

void NPCManager::CleanUpCancelledItem(guid32_t model) {
  DeferredEntryList list;
  bool waiting = false;
  if (auto it = m_loading.find(model); it != m_loading.end()) {
    // The list leaves the map before its owners are told, so an owner that asks again at once
    // starts a new request instead of changing the list being walked.
    list = std::move(it->second);
    m_loading.erase(it);
  } else if (auto wt = m_waiting.find(model); wt != m_waiting.end()) {
    list = std::move(wt->second);
    m_waiting.erase(wt);
    waiting = true;
  } else {
    return;
  }
  for (DeferredEntry* e = list.First(); e != nullptr; e = DeferredEntryList::Next(e)) {
    // Loading requests were uncounted when their model got its slot, or were never held back.
    if (waiting) UncountWait(e->m_streamHandle);
    ++m_numCancelled;
    ++Totals().cancelled;
    Notify(iMsgManagedEntityCancelled(), *e, nullptr);
  }
  list.Clear();
  // A loading model had a slot, which now goes to the next waiting one; a model that was still
  // waiting has none to give.
  if (GetSlot(model) != nullptr) {
    EraseSlot(model);
    UpdateWaitLoadList();
  }
}

void NPCManager::Hold(const DeferredEntry& entry) {
  // The link makes the stream's events reach HandleEvents. It is given back when the entry leaves
  // m_held, in OnRequesterDispatched or OnRequesterGone.
  m_held.PushBack(entry);
  LinkRequester(entry.m_streamHandle);
}

void NPCManager::OnModelLoaded(guid32_t model) {
  NPCSlot* slot = GetSlot(model);
  auto it = m_loading.find(model);
  // Nobody is waiting for this load, so the slot is just marked as in use.
  if (it == m_loading.end()) {
    if (slot != nullptr && slot->m_status == NPCSlot::kPending) slot->m_status = NPCSlot::kInUse;
    return;
  }
  // Taken out of m_loading first: the owners called below may ask for the same model, and must not
  // add to the list being walked.
  DeferredEntryList list(std::move(it->second));
  m_loading.erase(it);
  if (slot != nullptr) {
    slot->m_status = NPCSlot::kInUse;
    Report().Print("NPCManager: model %08x loaded after %u frames for %u requests\n", model.m_data,
                   Time::g_elapsedFrameCount - slot->m_loadFrame, list.Size());
  }
  for (DeferredEntry* e = list.First(); e != nullptr; e = DeferredEntryList::Next(e)) {
    if (e->OwnerIsDead()) continue;
    if (e->IsReload()) {
      // A request for the model alone needs no entity and is answered at once, without a test of
      // the requesting stream.
      ServeReload(model, *e);
    } else if (e->m_streamHandle == 0 || IsStreamDispatched(e->m_streamHandle)) {
      // The entity is made now only if its stream has finished dispatching or there was none.
      JustCreate(e->m_uid, e->m_pri, e->m_originalHandler != nullptr ? e->m_handler.Get() : nullptr, e->m_streamHandle);
    } else if (Streams().GetStatus(e->m_streamHandle) == Framework::STREAM_STATUS_INVALID) {
      // The requesting stream no longer exists, so its event can never come to release a parked
      // entry; the request ends here.
      ++m_numCancelled;
      ++Totals().cancelled;
      Notify(iMsgManagedEntityCancelled(), *e, nullptr);
    } else {
      // Its stream is still dispatching: made once that stream is dispatched.
      Hold(*e);
    }
  }
  // Looked up afresh, as the entities and owners served above may have changed the map.
  if (NPCSlot* s = GetSlot(model)) s->m_status = NPCSlot::kInUse;
}

void NPCManager::OnModelCancelled(guid32_t model, std::uint32_t handle) {
  CleanUpCancelledItem(model);
  if (handle != 0) Streams().UnLinkStreamMsg(handle, kModelStreamEvents, *this);
  // A cancel with nothing waiting still frees the model's slot.
  if (NPCSlot* slot = GetSlot(model); slot != nullptr && (slot->m_status == NPCSlot::kPending || slot->m_status == NPCSlot::kDieing)) {
    EraseSlot(model);
    UpdateWaitLoadList();
  }
}

void NPCManager::OnModelUnloaded(guid32_t model, std::uint32_t handle) {
  if (handle != 0) Streams().UnLinkStreamMsg(handle, kModelStreamEvents, *this);
  NPCSlot* slot = GetSlot(model);
  // Create or LoadModel may have put the slot back to kPending for a new load meanwhile; such a
  // slot is kept.
  if (slot != nullptr && slot->m_status == NPCSlot::kDieing) {
    EraseSlot(model);
    UpdateWaitLoadList();
  }
}

void NPCManager::OnRequesterDispatched(std::uint32_t handle) {
  // Works in two passes: matching entries are moved out of m_held first and served afterwards,
  // because making an entity runs owners' code that could change m_held.
  DeferredEntryList serve;
  for (DeferredEntry* e = m_held.First(); e != nullptr;) {
    // Read before the entry can be deleted.
    DeferredEntry* next = DeferredEntryList::Next(e);
    if (e->m_streamHandle == handle) {
      serve.PushBack(*e);
      m_held.Remove(e);
      delete e;
      UnlinkRequester(handle);
    }
    e = next;
  }
  for (DeferredEntry* e = serve.First(); e != nullptr; e = DeferredEntryList::Next(e)) {
    if (e->OwnerIsDead()) continue;
    JustCreate(e->m_uid, e->m_pri, e->m_originalHandler != nullptr ? e->m_handler.Get() : nullptr, handle);
  }
}

void NPCManager::OnRequesterGone(std::uint32_t handle) {
  DeferredEntryList dropped;
  auto take = [&](DeferredEntryList& list) {
    for (DeferredEntry* e = list.First(); e != nullptr;) {
      DeferredEntry* next = DeferredEntryList::Next(e);
      if (e->m_streamHandle == handle) {
        dropped.PushBack(*e);
        list.Remove(e);
        delete e;
      }
      e = next;
    }
  };
  for (auto& [model, list] : m_waiting) take(list);
  for (auto& [model, list] : m_loading) take(list);
  // Entries beyond this index came from m_held, and each of those has a link of its own to give
  // back. With 3 dropped from the maps and 2 from m_held, indices 3 and 4 give two unlinks.
  const std::uint32_t held = dropped.Size();
  take(m_held);
  for (std::uint32_t i = held; i < dropped.Size(); ++i) UnlinkRequester(handle);
  // Its wait count goes back to 0 with its requests.
  if (m_wCount.erase(handle) != 0) UnlinkRequester(handle);
  // Models left with no request stop waiting for a slot. Loading lists may stay empty, since their
  // loads go on and OnModelLoaded removes them.
  for (auto it = m_waiting.begin(); it != m_waiting.end();) it = it->second.IsEmpty() ? m_waiting.erase(it) : ++it;
  // Owners are told last, when lists and links agree again, because they may react with new
  // requests.
  for (DeferredEntry* e = dropped.First(); e != nullptr; e = DeferredEntryList::Next(e)) {
    ++m_numCancelled;
    ++Totals().cancelled;
    Notify(iMsgManagedEntityCancelled(), *e, nullptr);
  }
}

void NPCManager::HandleEvents(PXD::CMsg& msg) {
  auto* ev = static_cast<Framework::StreamEvent*>(msg.pData);
  if (ev == nullptr) return;
  // The destructor of this local records the peaks on leaving, whichever handler ran.
  struct Note {
    NPCManager* m;
    ~Note() { m->NoteWatermarks(); }
  } note{this};
  const std::uint32_t handle = ev->GetStreamHandle();
  const guid32_t model = ev->m_pStream != nullptr ? ev->m_pStream->m_guid : kInvalidModel;
  // Read before the handlers run, since they remove links themselves.
  const bool requester = m_linkedRequesters.count(handle) != 0;
  if (msg.IsMsg(Framework::iMsgStreamLoadComplete)) {
    OnModelLoaded(model);
  } else if (msg.IsMsg(Framework::iMsgStreamCancel)) {
    // A stream can be a requester and a model's stream at once, so both parts are tried. Its own
    // requests are dropped first, so OnModelCancelled does not cancel them a second time.
    if (requester) OnRequesterGone(handle);
    if (GetSlot(model) != nullptr || GetWaitLoadSlot(model) != nullptr) OnModelCancelled(model, handle);
  } else if (msg.IsMsg(Framework::iMsgStreamUnloadComplete)) {
    OnModelUnloaded(model, handle);
  } else if (msg.IsMsg(Framework::iMsgStreamBeginUnload)) {
    if (requester) OnRequesterGone(handle);
  } else if (msg.IsMsg(Framework::iMsgStreamAllDispatched)) {
    if (requester) OnRequesterDispatched(handle);
  }
}

// ---------------------------------------------------------------------------
// The people's class handler

bool NPCManager::NPCHandler(std::uint32_t classId, const Common::guid128_t& instanceId, std::uint32_t streamHandle,
                            const PXD::CAttributePacket& packet, std::uint32_t operation) {
  using Framework::SimManager;
  // False tells the caller that the class or the operation is not dealt with here.
  const bool truck = classId == Vehicles::AIRacketTruckBehavior::kClassId;
  const bool car = classId == Vehicles::AICarBehavior::kClassId || truck;
  if (classId != kGangsterClassId && classId != kPedestrianClassId && classId != kLawOfficerClassId && !car)
    return false;
  if (operation == SimManager::kHandlerOpCreate) {
    // AI cars are made at once until the car classes have a handler of
    // their own.
    if (car) {
      PXD::CAttributeHandler* aiCar =
          truck ? Vehicles::AIRacketTruckBehavior::MakeNew(packet) : Vehicles::AICarBehavior::MakeNew(packet);
      if (aiCar == nullptr) return false;
      aiCar->HandleAttributes(packet);
      return true;
    }
    // Every person goes through the people's budget; without the manager
    // they are made at once.
    if (m_npc == nullptr) {
      PXD::CAttributeHandler* npc = classId == kPedestrianClassId  ? Pedestrian::MakeNew(packet)
                                    : classId == kLawOfficerClassId ? LawOfficer::MakeNew(packet)
                                                                    : Gangster::MakeNew(packet);
      if (npc == nullptr) return false;
      npc->HandleAttributes(packet);
      return true;
    }
    // With kPriorityInvalid the priority is read from the packet, and with no owner nobody is
    // notified. True can also mean that the request was deferred, not that the person exists yet.
    const bool made = m_npc->Create(classId, instanceId, streamHandle, packet, kPriorityInvalid, nullptr);
    m_npc->NoteWatermarks();
    return made;
  }
  if (operation == SimManager::kHandlerOpDelete) {
    SimManager* sim = SimManager::GetSingletonPtr();
    for (PXD::CAttributeHandler* h = packet.m_entityList; h != nullptr;) {
      // Read first, because deleting the entity takes its place in the list with it.
      PXD::CAttributeHandler* next = PXD::AttributePacketEntityList::GetNext(h);
      // The packet's list can hold entities made for other streams; just those of the stream named
      // in the call are destroyed.
      if (h->m_hStream == streamHandle) {
        h->DeActivate();
        if (sim != nullptr) sim->Remove(h);
        delete h;
      }
      h = next;
    }
    return true;
  }
  return false;
}

}  // namespace TULM::Modules
