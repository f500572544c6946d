/*
 * Turns loaded simulation groups into live objects, spread over time slices, and takes them down
 * again when their stream or group goes. A group chunk is checked, its packets are bound, and the
 * group is filed in a list; ProcessTimeSlice then works through the groups waiting for deletion or
 * creation. CreateEntityCompact records each packet by id and each object under its stream, and
 * those records drive lookup, the post-spawn message and unloading. Packets live in the group's
 * own memory block, so records and objects must let go of them before the group is freed. Stream
 * messages reach HandleEvents, which starts post-spawn rounds and unloads.
 */
#include "framework/core/simulation_manager.h"


#include <cstring>
#include <new>

#include "console/os.h"
#include "foundation/hash.h"
#include "framework/core/class_factory.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/resource_manager.h"
#include "framework/core/stream_handler.h"
#include "framework/core/time_slicer.h"
#include "framework/core/world_stream_format.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {

// Hooks into the streaming side. The table and each function in it may be null: ids then resolve
// to stream 0, no stream counts as dispatched, and dispatch locks exist only as a flag on the
// group.
const SimStreamQuery* SimManager::s_pStreamQuery = nullptr;

namespace {

const KZ::TagValuePair kNoTags;

// The time slicer's field: 60,750,000 / 59.94 ticks.
std::uint32_t FieldTicks() { return TIMESLICE_TICKS_PER_FIELD; }

// --- spawn-time registry ---

struct DispatchTimeRegistry {
  // Sorted by class id, ascending, with each id present once. GetRegEntry's binary search depends
  // on that order.
  SimManager::ClasSpawnTime entries[SimManager::kMaxSpawnTimeEntries];
  std::uint32_t count = 0;
};

// One registry for the whole process, built on first use. The learned times therefore outlive a
// manager and last until ResetSpawnTimeRegistry.
DispatchTimeRegistry& Registry() {
  static DispatchTimeRegistry registry;
  return registry;
}

}  // namespace

KZ::Core::Debug::Channel& SimManager::ReportChannel() {
  static KZ::Core::Debug::Channel channel("SimManager");
  return channel;
}

// Returns the entry of a class, inserting an untimed one at its sorted place when there is none.
// An insertion shifts the entries behind it, so a pointer from an earlier call may then name
// another class; fetch it again for each class, as ProcessTimeSlice does.
SimManager::ClasSpawnTime* SimManager::GetRegEntry(std::uint32_t classId) {
  DispatchTimeRegistry& reg = Registry();
  std::uint32_t lo = 0;
  std::uint32_t hi = reg.count;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (reg.entries[mid].classID < classId) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // lo is now the first index whose id is not below classId. With ids 10, 20, 30, a search for 20
  // ends at 1, a match; a search for 25 ends at 2, so 30 moves to index 3 and 25 takes its place.
  if (lo < reg.count && reg.entries[lo].classID == classId) return &reg.entries[lo];
  if (reg.count == kMaxSpawnTimeEntries) {
    // Full: the highest class id makes room, unless the new one would be it.
    if (lo == reg.count) return nullptr;
    // With the count lowered first, the shift below overwrites the last entry and does not write
    // past the end of the array.
    --reg.count;
  }
  for (std::uint32_t i = reg.count; i > lo; --i) reg.entries[i] = reg.entries[i - 1];
  // Zero means "not timed yet"; ProcessTimeSlice then uses a default estimate and takes the first
  // sample as it is.
  reg.entries[lo] = ClasSpawnTime{classId, 0};
  ++reg.count;
  return &reg.entries[lo];
}

std::uint32_t SimManager::GetNumRegEntries() { return Registry().count; }
// Dropping the count is enough, because GetRegEntry writes a fresh zero time whenever it inserts.
void SimManager::ResetSpawnTimeRegistry() { Registry().count = 0; }

// --- construction ---

SimManager::SimManager(std::uint32_t /*maxEntities*/, std::uint32_t /*maxPackets*/,
                       KZ::Allocator::IAllocator* allocator, int priority, std::uint32_t weight)
    : m_pSpawnFilter(nullptr),
      m_processingPostSpawn(0),
      m_postSpawnStream(0),
      m_handleToScopedListHash(kScopedListBuckets, false),
      m_orderedStreamList(nullptr),
      m_orphanedEntityList(&m_orphanedEntityHead),
      m_hiddenEntList(&m_hiddenEntHead),
      m_attributePacketHash(kPacketBuckets, false),
      m_attributeHandlerHash(kHandlerBuckets, false),
      m_simGroupListArr{},
      m_simGroupListTail{},
      m_simGroupOverrideArr(kOverrideInitialCapacity, allocator, kNoTags),
      m_bSimGroupDispatchOnLoad(true),
      m_nEntities(0),
      m_pBaseAllocator(allocator),
      m_postSpawnQueue(kPostSpawnQueueSize, allocator, kNoTags),
      m_timeSlicerPriority(priority),
      m_timeSlicerWeight(weight),
      m_registeredWithTimeSlicer(false) {
  // This reference is held until the last line of the destructor, since stream nodes and group
  // records are given back to this allocator there.
  m_pBaseAllocator->AddRef();
  // Clearing comes before registering. In the other order a list that holds the group chunk type,
  // a case the destructor allows for, would wipe out LoadSimGroupResource again.
  for (std::uint32_t type : kRemovedChunkTypes) PXD::CStreamHandler::UnRegisterChunkHandler(type);
  PXD::CStreamHandler::RegisterChunkHandler(kSimGroupChunkType, LoadSimGroupResource);

  RegisterMsg(m_idStreamBeginUnload, "iMsgStreamBeginUnload");
  RegisterMsg(m_idStreamCancel, "iMsgStreamCancel");
  RegisterMsg(m_idStreamAllDispatched, "iMsgStreamAllDispatched");
  RegisterMsg(m_idStreamLoadComplete, "iMsgStreamLoadComplete");
  LinkMsg(m_idStreamBeginUnload);
  LinkMsg(m_idStreamCancel);
  LinkMsg(m_idStreamAllDispatched);
  LinkMsg(m_idStreamLoadComplete);
  // Registered but not linked: the manager sends this message to objects and does not receive it.
  RegisterMsg(m_idPostSpawnInitialize, "iMsgPostSpawnInitialize");

  if (TimeSlicer* slicer = TimeSlicer::GetSingletonPtr()) {
    // If no time slicer exists yet, nothing is registered and the flag stays false, so
    // ProcessTimeSlice has to be called by someone else and the destructor has nothing to
    // deregister.
    m_registeredWithTimeSlicer = slicer->RegisterClient(TimeSlicer::Callback(this, &SimManager::ProcessTimeSlice),
                                                        "SimManager", priority, weight);
  }
  // Placed objects are recorded here and take their memory from this
  // manager's allocator while it exists.
  CAttributeHandler::SetEntityRecords(this);
  BaseAllocationPolicy::SetEntityAllocator(m_pBaseAllocator);
}

// Input is cut off first (time slices, messages, chunk handler), so no new group or object arrives
// during the teardown. Then objects go, then packet records, and last the groups, whose blocks
// hold the packets that the earlier steps still read.
SimManager::~SimManager() {
  if (m_registeredWithTimeSlicer) {
    if (TimeSlicer* slicer = TimeSlicer::GetSingletonPtr()) {
      slicer->DeRegisterClient(TimeSlicer::Callback(this, &SimManager::ProcessTimeSlice));
    }
  }
  UnRegisterMsg(m_idPostSpawnInitialize);
  UnLinkMsg(m_idStreamBeginUnload);
  UnLinkMsg(m_idStreamCancel);
  UnLinkMsg(m_idStreamAllDispatched);
  UnLinkMsg(m_idStreamLoadComplete);
  UnRegisterMsg(m_idStreamBeginUnload);
  UnRegisterMsg(m_idStreamCancel);
  UnRegisterMsg(m_idStreamAllDispatched);
  UnRegisterMsg(m_idStreamLoadComplete);
  for (std::uint32_t type : kRemovedChunkTypes) {
    // The group chunk type is released only while it still points to this class's loader; a
    // handler that someone else has since put there stays.
    if (type != kSimGroupChunkType || PXD::CStreamHandler::FindChunkHandler(type) == LoadSimGroupResource) {
      PXD::CStreamHandler::UnRegisterChunkHandler(type);
    }
  }
  DeleteAllEntities();
  PurgeDB();
  // The groups still loaded go with the manager.
  for (std::uint32_t list = 0; list < kNumGroupLists; ++list) {
    while (SimGroupRecord* group = m_simGroupListArr[list]) {
      // A group that never got as far as being created still holds its lock, which has to be given
      // back before the record disappears.
      if ((group->m_flags & kGroupHoldsDispatchLock) != 0) ReleaseDispatchLock(group);
      ListRemove(group);
      FreeGroup(group);
    }
  }
  // Both globals are cleared only if they still name this manager and its allocator, so another
  // manager that has taken them over keeps its setting.
  if (CAttributeHandler::GetEntityRecords() == this) CAttributeHandler::SetEntityRecords(nullptr);
  if (BaseAllocationPolicy::GetEntityAllocator() == m_pBaseAllocator) BaseAllocationPolicy::SetEntityAllocator(nullptr);
  // These arrays were built on the base allocator and their own destructors run after this body,
  // so they are cleared while the manager's reference still stands.
  m_simGroupOverrideArr.Clear();
  m_postSpawnQueue.Clear();
  m_pBaseAllocator->Release();
}

// --- class handlers ---

bool SimManager::RegisterClassHandler(std::uint32_t classId, EntityHandlerFN fn) {
  // The first registration of a class wins. A second one reports success but leaves the earlier
  // function in place; false means only that the array is full.
  if (GetEntityHandlerFN(classId) != nullptr) return true;
  if (!m_classHandlerArr.Add(HandlerRecord{classId, fn})) {
    ReportChannel().Print("SimManager: no room for a class handler of 0x%08X (%u are registered)\n", classId,
                          kMaxClassHandlers);
    return false;
  }
  return true;
}

SimManager::EntityHandlerFN SimManager::GetEntityHandlerFN(std::uint32_t classId) const {
  for (std::uint32_t i = 0; i < m_classHandlerArr.m_size; ++i) {
    if (m_classHandlerArr.m_arr[i].m_id == classId) return m_classHandlerArr.m_arr[i].m_fn;
  }
  return nullptr;
}

// --- spawn decision and creation ---

bool SimManager::ReadSpawnSettings(const CAttributePacket& packet, std::uint32_t& settings) {
  // The settings come from the spawn mask of a compact packet or from an attribute command of a
  // full one. When the packet has none, false is returned and the output is left untouched, so
  // callers preset it.
  if (packet.IsCompact()) {
    if ((packet.GetFlags() & kPacketFlagHasSpawnSettings) == 0) return false;
    settings = packet.GetSpawnMask();
    return true;
  }
  PXD::CAttributeCommandIterator it(packet, kSpawnSettingsClassId);
  it.SeekTo(0);
  if (it.IsFinished()) return false;
  settings = it->GetAs_u32();
  return true;
}

// Bit 0 of the settings matters only for streamed creation. With settings 2 a streamed packet is
// not created, while SpawnEntity, which passes streamed as false, does create it; with settings 3
// or no settings at all both do. The filter is asked only after a yes, so it can veto a spawn but
// cannot bring one about.
bool SimManager::ShouldSpawn(const CAttributePacket& packet, const guid128_t& id, bool streamed,
                             bool* hasSettings) const {
  std::uint32_t settings = 0;
  const bool has = ReadSpawnSettings(packet, settings);
  if (hasSettings != nullptr) *hasSettings = has;
  bool create = !(has && streamed) || (settings & 1u) != 0;
  if (create && m_pSpawnFilter != nullptr) create = m_pSpawnFilter->ShouldSpawn(true, id);
  return create;
}

// Creates the object of one group packet. Null does not mean that nothing was made: a class
// unknown to the factory is passed to its registered class handler, whose objects are found in the
// packet's entity list.
CAttributeHandler* SimManager::CreateEntityCompact(CAttributePacket* packet, std::uint32_t streamHandle, bool mark) {
  if (packet == nullptr) return nullptr;
  const guid128_t id = packet->GetInstanceId();
  bool hasSettings = false;
  const bool create = ShouldSpawn(*packet, id, true, &hasSettings);
  // The packet is recorded even when its object is not wanted now, so SpawnEntity can still create
  // it later by id. It also has to precede the construction, because AddEntityRecord attaches an
  // object to the packet it finds in the table.
  AddPacketToSpawnAttrs(*packet, streamHandle);
  if (!create) return nullptr;
  const std::uint32_t classId = packet->GetIdOfClassToCreate();
  CAttributeHandler* handler = PXD::CClassFactory::MakeNew(classId, *packet);
  if (handler == nullptr) {
    if (EntityHandlerFN fn = GetEntityHandlerFN(classId)) {
      fn(classId, id, streamHandle, *packet, kHandlerOpCreate);
      // What a class handler made at once under an id naming no stream goes
      // with this group's stream too (see below).
      for (CAttributeHandler* h = packet->m_entityList; h != nullptr && streamHandle != 0;
           h = PXD::AttributePacketEntityList::GetNext(h)) {
        // Binding to the stream relinks only the stream's entity list and not the packet's list,
        // so this walk can go on from h afterwards.
        if (h->m_hStream == 0 && (h->m_flagsAndID & CAttributeHandler::kFlagRecorded) != 0)
          AssociateEntityLifetimeWithStream(h, streamHandle);
      }
    }
    return nullptr;
  }
  // A Base records itself in its constructor; it is not recorded a second time.
  if (!hasSettings && handler->m_ppPrevLink == nullptr) AddEntityRecord(id, packet, handler, streamHandle);
  // An object under an id naming no stream belongs to the stream its group
  // is made from: that stream's post-spawn reaches it and its unload deletes
  // it before the stream's resources go.
  if (streamHandle != 0 && handler->m_hStream == 0 && (handler->m_flagsAndID & CAttributeHandler::kFlagRecorded) != 0)
    AssociateEntityLifetimeWithStream(handler, streamHandle);
  // ProcessTimeSlice sets the mark for groups whose stream id reads as 0.
  if (mark) handler->m_flagsAndID |= CAttributeHandler::kFlagFromCompactMark;
  return handler;
}

// Creates an object on demand. The packet's spawn settings do not hold it back, but the spawn
// filter still can. The packet itself is not put into the table here.
CAttributeHandler* SimManager::SpawnEntity(const CAttributePacket* packet, std::uint32_t streamHandle) {
  if (packet == nullptr) return nullptr;
  const guid128_t id = packet->GetInstanceId();
  if (!ShouldSpawn(*packet, id, false, nullptr)) return nullptr;
  const std::uint32_t classId = packet->GetIdOfClassToCreate();
  CAttributeHandler* handler = PXD::CClassFactory::MakeNew(classId, *packet);
  if (handler == nullptr) {
    if (EntityHandlerFN fn = GetEntityHandlerFN(classId)) fn(classId, id, streamHandle, *packet, kHandlerOpCreate);
    return nullptr;
  }
  // Objects that are not a Base are recorded here; a Base has done so in its constructor, which is
  // also where its m_hStream read below comes from.
  if ((handler->m_flagsAndID & CAttributeHandler::kFlagIsBase) == 0) {
    AddEntityRecord(id, const_cast<CAttributePacket*>(packet), handler, streamHandle);
  } else {
    const std::uint32_t objectStream = handler->m_hStream;
    // The stream's post-spawn round may be over, or already past this object's place, so the
    // object gets the message directly. Otherwise it waits for the round that is still to come.
    if (IsStreamDispatched(objectStream) || (m_processingPostSpawn != 0 && m_postSpawnStream == objectStream)) {
      PXD::SendMsgToEventHandler(m_idPostSpawnInitialize, static_cast<Base*>(handler));
    }
  }
  return handler;
}

// Works only for a packet recorded in the table. The stream is looked up from the first word of
// the id and is 0 when no query function is set.
CAttributeHandler* SimManager::SpawnEntity(const guid128_t& id, bool /*unused*/) {
  CAttributePacket* packet = GetAttributePacket(id);
  if (packet == nullptr) return nullptr;
  const std::uint32_t handle =
      s_pStreamQuery != nullptr && s_pStreamQuery->GetStreamHandleById != nullptr
          ? s_pStreamQuery->GetStreamHandleById(id.m_data[0])
          : 0;
  return SpawnEntity(packet, handle);
}

// --- records ---

SimManager::StreamScopedListNode* SimManager::GetNode(std::uint32_t streamHandle) const {
  return m_handleToScopedListHash.FindEntry(streamHandle);
}

// Each stream has one node, found through the hash and also chained in m_orderedStreamList, newest
// first, for walks over all streams. Null means that memory ran out, and callers must cope with
// that.
SimManager::StreamScopedListNode* SimManager::GetOrCreateNode(std::uint32_t streamHandle) {
  if (StreamScopedListNode* node = GetNode(streamHandle)) return node;
  void* block = m_pBaseAllocator->Alloc(sizeof(StreamScopedListNode), kNoTags);
  if (block == nullptr) {
    ReportChannel().Print("SimManager: no memory for the records of stream %u\n", streamHandle);
    return nullptr;
  }
  auto* node = ::new (block) StreamScopedListNode{nullptr, nullptr, nullptr, streamHandle, nullptr, nullptr};
  // The handle serves as its own hash: with 8 bins, stream 21 would go into bin 5.
  m_handleToScopedListHash.CreateEntry(node, streamHandle % m_handleToScopedListHash.m_numBins);
  node->m_pNext = m_orderedStreamList;
  if (m_orderedStreamList != nullptr) m_orderedStreamList->m_pPrev = node;
  m_orderedStreamList = node;
  return node;
}

// Detaches objects and packets without destroying them. The objects keep their recorded flag and
// m_hStream, so Remove still works on them later.
void SimManager::RemoveNode(StreamScopedListNode* node) {
  if (node == nullptr) return;
  // Whatever is still listed forgets the node.
  while (CAttributeHandler* h = node->m_entityList) UnlinkFromEntityList(h);
  // The links are nulled so that a later RemovePacketRecord, for instance from FreeGroup, sees a
  // packet in no list and does not follow pointers to old neighbours.
  while (CAttributePacket* p = node->m_packetList) {
    node->m_packetList = p->m_pNext;
    p->m_pPrev = nullptr;
    p->m_pNext = nullptr;
  }
  m_handleToScopedListHash.Remove(node);
  if (node->m_pPrev != nullptr) node->m_pPrev->m_pNext = node->m_pNext;
  if (node->m_pNext != nullptr) node->m_pNext->m_pPrev = node->m_pPrev;
  if (m_orderedStreamList == node) m_orderedStreamList = node->m_pNext;
  node->~StreamScopedListNode();
  m_pBaseAllocator->Free(node, sizeof(StreamScopedListNode));
}

// m_ppPrevLink is the address of whichever pointer names this handler, the list head or the
// previous handler's m_pNext, so the first element needs no special case. Null there means "in no
// stream list", which other methods test, and a repeated call changes nothing.
void SimManager::UnlinkFromEntityList(CAttributeHandler* handler) {
  if (handler->m_ppPrevLink != nullptr) *handler->m_ppPrevLink = handler->m_pNext;
  if (handler->m_pNext != nullptr) handler->m_pNext->m_ppPrevLink = handler->m_ppPrevLink;
  handler->m_ppPrevLink = nullptr;
  handler->m_pNext = nullptr;
}

// Unlinking first keeps an object in at most one stream list. With a null node it ends up in none.
void SimManager::LinkToEntityList(StreamScopedListNode* node, CAttributeHandler* handler) {
  UnlinkFromEntityList(handler);
  if (node == nullptr) return;
  handler->m_pNext = node->m_entityList;
  if (node->m_entityList != nullptr) node->m_entityList->m_ppPrevLink = &handler->m_pNext;
  node->m_entityList = handler;
  handler->m_ppPrevLink = &node->m_entityList;
}

// For callers that know only the packet: the stream comes from the first word of the instance id,
// as in SpawnEntity by id.
void SimManager::AddStreamedEntityRecord(const CAttributePacket* packet, CAttributeHandler* handler) {
  if (packet == nullptr || handler == nullptr) return;
  const guid128_t id = packet->GetInstanceId();
  const std::uint32_t handle =
      s_pStreamQuery != nullptr && s_pStreamQuery->GetStreamHandleById != nullptr
          ? s_pStreamQuery->GetStreamHandleById(id.m_data[0])
          : 0;
  AddEntityRecord(id, const_cast<CAttributePacket*>(packet), handler, handle);
}

// Files an object in its stream's list and, for lookup by id, either in the object table or on its
// recorded packet. Filing it again under another id or stream is allowed, since the old places are
// cleared first.
void SimManager::AddEntityRecord(const guid128_t& id, CAttributePacket* packet, CAttributeHandler* handler,
                                 std::uint32_t streamHandle) {
  if (handler == nullptr) return;
  // A handler recorded already leaves its old places first, so no list holds it twice.
  if (handler->m_ppPrevLink != nullptr) Remove(handler);
  // The node is fetched before any table or the count is changed, so a failed allocation leaves no
  // half-made record.
  StreamScopedListNode* node = GetOrCreateNode(streamHandle);
  if (node == nullptr) {  // reported; the object stays unrecorded
    handler->m_flagsAndID &= ~CAttributeHandler::kFlagRecorded;
    return;
  }
  handler->m_flagsAndID |= CAttributeHandler::kFlagRecorded;
  handler->m_InstanceId = id;
  if (packet != nullptr) {
    if ((packet->GetFlags() & kPacketFlagNotInTable) != 0) {
      m_attributeHandlerHash.CreateEntry(handler, TULM::Common::HashGuid(id) % m_attributeHandlerHash.m_numBins);
    } else if (CAttributePacket* recorded = m_attributePacketHash.FindEntry(id)) {
      // The object hangs on the packet the table holds for this id, which need not be the packet
      // passed in. If the table has none, the object is reachable through its stream's list only.
      recorded->AddEntity(handler);
    }
  }
  // Paired with the decrement in Remove. The Remove above keeps a handler that is recorded twice
  // from being counted twice.
  ++m_nEntities;
  handler->m_hStream = streamHandle;
  LinkToEntityList(node, handler);
}

void SimManager::AddPacketToSpawnAttrs(const CAttributePacket& packet, std::uint32_t streamHandle) {
  auto* p = const_cast<CAttributePacket*>(&packet);
  const guid128_t id = p->GetInstanceId();
  const std::uint32_t bin = TULM::Common::HashGuid(id) % m_attributePacketHash.m_numBins;
  // A packet is recorded once.
  for (CAttributePacket* e = m_attributePacketHash.m_binArr[bin]; e != nullptr; e = e->m_pHashNext) {
    // Packets are compared by address, not id, so two different packets with the same id can both
    // be in the table.
    if (e == p) return;
  }
  m_attributePacketHash.CreateEntry(p, bin);
  StreamScopedListNode* node = GetOrCreateNode(streamHandle);
  // Without a node the packet stays in the table but in no stream list; FreeGroup takes it out
  // again.
  if (node == nullptr) return;
  p->m_pPrev = nullptr;
  p->m_pNext = node->m_packetList;
  if (node->m_packetList != nullptr) node->m_packetList->m_pPrev = p;
  node->m_packetList = p;
}

// Takes a packet out of the table and its stream's list. Objects made from it are not touched, so
// callers that want them to stay findable move them to the orphan list beforehand.
void SimManager::RemovePacketRecord(CAttributePacket* packet, std::uint32_t streamHandle) {
  m_attributePacketHash.Remove(packet);
  if (packet->m_pPrev != nullptr) {
    packet->m_pPrev->m_pNext = packet->m_pNext;
  } else {
    // The head of a node's list: the given stream's node, else whichever holds it.
    StreamScopedListNode* node = GetNode(streamHandle);
    if (node == nullptr || node->m_packetList != packet) {
      // Packets have no link back to their list head, so a packet without a predecessor is either
      // some node's head or in no list. PurgeDB passes stream 0 and relies on this search; if no
      // node matches, only the table entry goes.
      for (node = m_orderedStreamList; node != nullptr && node->m_packetList != packet; node = node->m_pNext) {
      }
    }
    if (node != nullptr) node->m_packetList = packet->m_pNext;
  }
  if (packet->m_pNext != nullptr) packet->m_pNext->m_pPrev = packet->m_pPrev;
  packet->m_pPrev = nullptr;
  packet->m_pNext = nullptr;
}

// Every step, whether or not the object is in a stream's entity list (one
// bound to a stream without a node is in none).
void SimManager::Remove(CAttributeHandler* handler) {
  // The recorded flag makes this a one-time step: a second call returns here and the count is not
  // lowered twice.
  if (handler == nullptr || (handler->m_flagsAndID & CAttributeHandler::kFlagRecorded) == 0) return;
  if (m_nEntities > 0) --m_nEntities;
  m_attributeHandlerHash.Remove(handler);
  // Packet lists, the orphan list and the hidden list all chain through m_pNextHandlerFromPacket,
  // so an object can be in only one of them at a time.
  handler->RemoveFromPacketEntityList();
  UnlinkFromEntityList(handler);
  handler->m_flagsAndID &= ~CAttributeHandler::kFlagRecorded;
}

// --- lookups ---

CAttributeHandler* SimManager::Find(const guid128_t& id, CAttributeHandler* after) const {
  // Searches recorded packets, then the object table, then orphans. Hidden objects are not
  // searched. Passing the previous result as after yields the next object with the same id.
  if (id.IsClear() || !id.IsValid()) return nullptr;
  if (after != nullptr) {
    for (CAttributeHandler* h = after->m_pNextHandlerFromPacket; h != nullptr; h = h->m_pNextHandlerFromPacket) {
      // The id is compared because the orphan list, unlike a packet's list, mixes objects of
      // different ids.
      if (h->m_InstanceId == id) return h;
    }
    return nullptr;
  }
  // A recorded packet settles the search: if it has no objects, the answer is null and the other
  // places are not tried.
  if (CAttributePacket* packet = m_attributePacketHash.FindEntry(id)) return packet->m_entityList;
  if (CAttributeHandler* h = m_attributeHandlerHash.FindEntry(id)) return h;
  return FindOrphanedEntity(m_orphanedEntityList.GetFirst(), id);
}

Base* SimManager::FindBase(const guid128_t& id, CAttributeHandler* after) const {
  return Base::SafeCastToBasePtr(Find(id, after));
}

CAttributeHandler* SimManager::FindInHiddenEntityList(const guid128_t& id) const {
  if (id.IsClear() || !id.IsValid()) return nullptr;
  return FindOrphanedEntity(m_hiddenEntList.GetFirst(), id);
}

CAttributeHandler* SimManager::FindOrphanedEntity(CAttributeHandler* first, const guid128_t& id) {
  for (CAttributeHandler* h = first; h != nullptr; h = h->m_pNextHandlerFromPacket) {
    if (h->m_InstanceId == id) return h;
  }
  return nullptr;
}

// Three outcomes: found is true for an existing object; found is false with a result when the
// object was just spawned; found is false with null when no packet is recorded for the id or the
// spawn failed.
CAttributeHandler* SimManager::FindOrCreateAttributeHandler(const guid128_t& id, bool& found) {
  CAttributeHandler* h = Find(id, nullptr);
  found = h != nullptr;
  if (h != nullptr) return h;
  return SpawnEntity(id, false);
}

CAttributePacket* SimManager::GetAttributePacket(const guid128_t& id, bool /*unused*/) const {
  if (id.IsClear() || !id.IsValid()) return nullptr;
  // CreateEntityCompact records packets as it reaches them, so the packets of a group that is
  // still held are not found here.
  return m_attributePacketHash.FindEntry(id);
}

std::uint32_t SimManager::StreamHandleForEntity(const CAttributeHandler* handler) {
  return handler != nullptr ? handler->m_hStream : 0;
}

void SimManager::AssociateEntityLifetimeWithStream(CAttributeHandler* handler, std::uint32_t streamHandle) {
  if (handler == nullptr) return;
  UnlinkFromEntityList(handler);
  // Only an existing node is used. An object bound to a stream without one is in no list, yet
  // still counts for that stream's post-spawn, which goes by m_hStream. In CreateEntityCompact the
  // node normally exists, because recording the packet has just made it.
  if (StreamScopedListNode* node = GetNode(streamHandle)) LinkToEntityList(node, handler);
  handler->m_hStream = streamHandle;
}

void SimManager::HideEntityFromFind(CAttributeHandler* handler) {
  // Only an object that is in a packet, orphan or hidden list can be hidden. It stays in its
  // stream's entity list, so unloading the stream still deletes it.
  if (handler == nullptr || handler->m_pPrevNextHandlerFromPacket == nullptr) return;
  m_hiddenEntList.InsertAtFront(handler);
}

void SimManager::OverrideEntityGuid(CAttributeHandler* handler, const guid128_t& id) {
  if (handler == nullptr) return;
  // The object leaves the places filed under the old id before the id changes. A packet recorded
  // under the new id then takes it; otherwise it returns to the object table, but only if it was
  // there before. For example, an object taken from packet A and given an id without a packet is
  // left with its stream's list alone.
  handler->RemoveFromPacketEntityList();
  // The object table is keyed by the id: an object in it is filed again under the new one.
  const bool inObjectTable = m_attributeHandlerHash.Remove(handler) == TULM::Common::HashTableResults::REM_OK;
  handler->m_InstanceId = id;
  if (CAttributePacket* packet = m_attributePacketHash.FindEntry(id)) {
    packet->AddEntity(handler);
  } else if (inObjectTable) {
    m_attributeHandlerHash.CreateEntry(handler, TULM::Common::HashGuid(id) % m_attributeHandlerHash.m_numBins);
  }
}

bool SimManager::QueryEntityInterface(CAttributeHandler* handler, std::uint32_t interfaceId, void*& out) {
  if (Base* base = Base::SafeCastToBasePtr(handler)) return base->QueryInterface(interfaceId, out);
  out = nullptr;
  return false;
}

// --- stream side ---

std::uint32_t SimManager::StreamIdOf(std::uint32_t streamHandle) {
  if (s_pStreamQuery == nullptr || s_pStreamQuery->GetStreamId == nullptr) return kNoStreamId;
  return s_pStreamQuery->GetStreamId(streamHandle);
}

bool SimManager::IsStreamDispatched(std::uint32_t streamHandle) {
  return s_pStreamQuery != nullptr && s_pStreamQuery->IsStreamDispatched != nullptr &&
         s_pStreamQuery->IsStreamDispatched(streamHandle);
}

// The flag records that this group owes one release. Creation, unscheduling, unloading and the
// destructor each test it before calling ReleaseDispatchLock, so the lock is given back once
// whichever comes first.
void SimManager::AddDispatchLock(SimGroupRecord* group) {
  if (s_pStreamQuery != nullptr && s_pStreamQuery->AddLockDispatchComplete != nullptr) {
    s_pStreamQuery->AddLockDispatchComplete();
  }
  group->m_flags |= kGroupHoldsDispatchLock;
}

void SimManager::ReleaseDispatchLock(SimGroupRecord* group) {
  if (s_pStreamQuery != nullptr && s_pStreamQuery->ReleaseLockDispatchComplete != nullptr) {
    s_pStreamQuery->ReleaseLockDispatchComplete();
  }
  group->m_flags &= ~kGroupHoldsDispatchLock;
}

// --- group lists ---

void SimManager::ListAppend(SimGroupRecord* group, std::uint32_t list) {
  // Groups are added at the tail and taken from the head, so they are created in the order they
  // were queued. The group must be in no list when this is called.
  group->m_list = list;
  group->m_pNext = nullptr;
  group->m_pPrev = m_simGroupListTail[list];
  if (m_simGroupListTail[list] != nullptr) {
    m_simGroupListTail[list]->m_pNext = group;
  } else {
    m_simGroupListArr[list] = group;
  }
  m_simGroupListTail[list] = group;
}

void SimManager::ListRemove(SimGroupRecord* group) {
  // A group in no list is left alone. m_list is reset at the end, so a second removal does
  // nothing, and m_list tells callers whether a group was moved meanwhile.
  if (group->m_list >= kNumGroupLists) return;
  const std::uint32_t list = group->m_list;
  if (group->m_pPrev != nullptr) {
    group->m_pPrev->m_pNext = group->m_pNext;
  } else {
    m_simGroupListArr[list] = group->m_pNext;
  }
  if (group->m_pNext != nullptr) {
    group->m_pNext->m_pPrev = group->m_pPrev;
  } else {
    m_simGroupListTail[list] = group->m_pPrev;
  }
  group->m_pPrev = nullptr;
  group->m_pNext = nullptr;
  group->m_list = kNoList;
}

// Both bounds are inclusive. Group ids need not be unique across streams; the first match in list
// order is returned.
SimManager::SimGroupRecord* SimManager::FindGroup(guid32_t id, std::uint32_t firstList,
                                                  std::uint32_t lastList) const {
  for (std::uint32_t list = firstList; list <= lastList; ++list) {
    for (SimGroupRecord* g = m_simGroupListArr[list]; g != nullptr; g = g->m_pNext) {
      if (g->m_guid == id) return g;
    }
  }
  return nullptr;
}

const SimManager::SimGroupRecord* SimManager::FindSimGroup(guid32_t id, std::uint32_t* list) const {
  const SimGroupRecord* g = FindGroup(id, 0, kNumGroupLists - 1);
  if (list != nullptr) *list = g != nullptr ? g->m_list : kNoList;
  return g;
}

std::uint32_t SimManager::GetNumSimGroups(std::uint32_t list) const {
  std::uint32_t n = 0;
  if (list >= kNumGroupLists) return 0;
  for (const SimGroupRecord* g = m_simGroupListArr[list]; g != nullptr; g = g->m_pNext) ++n;
  return n;
}

const SimManager::StreamScopedListNode* SimManager::FindStreamNode(std::uint32_t streamHandle) const {
  return GetNode(streamHandle);
}

// The group must already be out of its list and hold no dispatch lock.
void SimManager::FreeGroup(SimGroupRecord* group) {
  // Packets still recorded (their stream's node went earlier) leave the table
  // before their records go; objects made from them live on as orphans.
  for (std::uint32_t i = 0; i < group->m_nEnts; ++i) {
    CAttributePacket& packet = group->Packet(i);
    while (CAttributeHandler* h = packet.m_entityList) m_orphanedEntityList.InsertAtFront(h);
    RemovePacketRecord(&packet, group->m_hStream);
  }
  if ((group->m_flags & kGroupImageCopied) != 0) {
    // Only a copied image belongs to the group, and it came from the global heap, while the record
    // came from the base allocator. An image used in place stays with its section.
    TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe()->Free(const_cast<std::uint8_t*>(group->m_pImage),
                                                                     group->m_imageSize);
  }
  // The packets were built by placement new behind the record, so they are destroyed by hand and
  // their memory goes with the single block below.
  for (std::uint32_t i = 0; i < group->m_nEnts; ++i) group->Packet(i).~CAttributePacket();
  group->~SimGroupRecord();
  m_pBaseAllocator->Free(group, 0);
}

// --- loading a group ---

void SimManager::LoadSimGroupResource(const ZwChunkHeaderInfo& header, ZwStream* stream) {
  // Chunk handlers are plain functions, so the manager is found through the singleton. Without a
  // manager the chunk is still consumed, to keep the stream in step.
  SimManager* self = GetSingletonPtr();
  const PXD::ResourceStreamQuery* rq = PXD::CResourceManager::GetStreamQuery();
  const std::uint32_t handle =
      rq != nullptr && rq->GetDispatchStreamHandle != nullptr ? rq->GetDispatchStreamHandle() : 0;
  // Only a resident section lets the group keep pointing into the stream's memory; otherwise
  // LoadSimGroup copies the bytes.
  const bool inPlace = rq != nullptr && rq->IsDispatchSectionResident != nullptr && rq->IsDispatchSectionResident();

  if (stream != nullptr && stream->type == zwSTREAMMEMORY && stream->Type.memory.memBlock != nullptr) {
    ZwStreamMemory& m = stream->Type.memory;
    // Guards against a position past the end, where the unsigned subtraction would wrap. At
    // position 90 of 100 with a 40-byte chunk, remaining is 10, so the chunk is ignored and the
    // position moves to 100.
    const std::uint32_t remaining = m.position < m.nSize ? m.nSize - m.position : 0;
    const std::uint32_t length = header.length < remaining ? header.length : remaining;
    const std::uint8_t* payload = m.memBlock + m.position;
    if (length < header.length) {
      ReportChannel().Print("SimManager: simulation group chunk longer than its section; ignored\n");
    } else if (self != nullptr) {
      self->LoadSimGroup(payload, length, handle, inPlace);
    }
    // Advanced whether or not the group was accepted, so the next chunk header is read from the
    // right place.
    m.position += length;
    return;
  }
  // Other streams: the bytes are read into a copy.
  if (stream == nullptr) return;
  if (self == nullptr || header.length < WorldStreamFormat::kSimGroupHeaderSize) {
    ZwStreamSkip(stream, header.length);
    return;
  }
  auto* heap = TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe();
  void* copy = heap->Alloc(header.length, kNoTags);
  if (copy == nullptr) {
    ReportChannel().Print("SimManager: no memory for a simulation group of %u bytes\n", header.length);
    ZwStreamSkip(stream, header.length);
    return;
  }
  if (ZwStreamRead(stream, copy, header.length) != header.length) {
    ReportChannel().Print("SimManager: simulation group chunk cut short; ignored\n");
    heap->Free(copy, header.length);
    return;
  }
  // The copy belongs to the group from here on (freed again when it is ignored).
  self->LoadSimGroupImage(static_cast<const std::uint8_t*>(copy), header.length, handle, true);
}

// With inPlace the image must outlive the group, because packets are bound to its bytes. Otherwise
// it is copied and the caller may drop it on return.
bool SimManager::LoadSimGroup(const void* image, std::uint32_t size, std::uint32_t streamHandle, bool inPlace) {
  if (inPlace) return LoadSimGroupImage(static_cast<const std::uint8_t*>(image), size, streamHandle, false);
  if (image == nullptr || size == 0) return false;
  auto* heap = TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe();
  void* copy = heap->Alloc(size, kNoTags);
  if (copy == nullptr) {
    ReportChannel().Print("SimManager: no memory for a simulation group of %u bytes\n", size);
    return false;
  }
  std::memcpy(copy, image, size);
  return LoadSimGroupImage(static_cast<const std::uint8_t*>(copy), size, streamHandle, true);
}

// Either the whole group is accepted or nothing of it remains. With owned set this function takes
// over the image from the start: each failure path frees it, so the caller must not.
bool SimManager::LoadSimGroupImage(const std::uint8_t* data, std::uint32_t size, std::uint32_t streamHandle,
                                   bool owned) {
  auto* heap = TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe();
  const SimGroupView view(data, size);
  if (!view.Valid()) {
    ReportChannel().Print("SimManager: simulation group of %u bytes ignored: %s\n", size,
                          SimGroupView::CheckName(view.Result()));
    if (owned && data != nullptr) heap->Free(const_cast<std::uint8_t*>(data), size);
    return false;
  }
  const std::uint32_t nEnts = view.NumEnts();

  // The record and its packets share one block, the packets right behind the record. A group of 3
  // needs sizeof(SimGroupRecord) plus 3 packet sizes.
  const std::size_t recordSize = sizeof(SimGroupRecord) + sizeof(CAttributePacket) * std::size_t{nEnts};
  void* block = m_pBaseAllocator->Alloc(recordSize, kNoTags);
  if (block == nullptr) {
    ReportChannel().Print("SimManager: no memory for the record of a simulation group of %u packets\n", nEnts);
    if (owned) heap->Free(const_cast<std::uint8_t*>(data), size);
    return false;
  }
  auto* group = ::new (block) SimGroupRecord{};
  group->m_list = kNoList;
  group->m_pImage = data;
  group->m_imageSize = size;
  group->m_guid = view.Guid();
  // Only the default-dispatch bit is taken from the image. The other bits are run-time state, and
  // letting them in could, for example, claim a lock that was never taken.
  group->m_flags = view.Flags() & kGroupDispatchByDefault;
  group->m_nEnts = nEnts;
  group->m_nEntsDispatched = 0;
  group->m_hStream = streamHandle;
  group->m_pPackets = reinterpret_cast<CAttributePacket*>(static_cast<std::uint8_t*>(block) + sizeof(SimGroupRecord));
  // All packets are constructed before the first is bound, so the failure path can destroy all of
  // them no matter which one was damaged.
  for (std::uint32_t i = 0; i < nEnts; ++i) ::new (&group->m_pPackets[i]) CAttributePacket();
  bool ok = true;
  for (std::uint32_t i = 0; i < nEnts && ok; ++i) {
    if (!group->m_pPackets[i].Bind(view.Packet(i), view.PacketExtent(i), data, size)) {
      ReportChannel().Print("SimManager: packet %u of simulation group 0x%08X is damaged\n", i, group->m_guid.m_data);
      ok = false;
    }
  }
  if (!ok) {
    for (std::uint32_t i = 0; i < nEnts; ++i) group->m_pPackets[i].~CAttributePacket();
    group->~SimGroupRecord();
    m_pBaseAllocator->Free(block, recordSize);
    if (owned) heap->Free(const_cast<std::uint8_t*>(data), size);
    return false;
  }
  // Set only after binding has succeeded; until then the failure paths free the image themselves.
  if (owned) group->m_flags |= kGroupImageCopied;

  // An enabled group is queued at once if dispatch on load is on or an override forces it. If
  // dispatch is off it is held with a marker that lets EnableSimGroupDispatchOnLoad pick it up. A
  // disabled group is held without the marker and waits for an explicit request.
  if (SimGroupDispatchEnabled(group)) {
    const int o = FindSimGroupOverride(group->m_guid);
    const bool forced = o >= 0 && (m_simGroupOverrideArr[static_cast<std::uint32_t>(o)].overrideFlags &
                                   kOverrideCreateOnLoad) != 0;
    if (m_bSimGroupDispatchOnLoad || forced) {
      ListAppend(group, kListWaitingToCreate);
      // Only groups queued at load take a lock. Groups queued later may have missed their stream's
      // post-spawn, so they carry kGroupPostSpawnWhenCreated instead.
      AddDispatchLock(group);
    } else {
      group->m_flags |= kGroupHeldByDispatchOff;
      ListAppend(group, kListHeld);
    }
  } else {
    ListAppend(group, kListHeld);
  }
  return true;
}

// --- dispatch decisions and scheduling ---

int SimManager::FindSimGroupOverride(guid32_t id) const {
  // Searched from the end, so the latest override of an id counts.
  for (std::uint32_t i = m_simGroupOverrideArr.Size(); i > 0; --i) {
    if (m_simGroupOverrideArr[i - 1].simGroupGUID == id) return static_cast<int>(i - 1);
  }
  return -1;
}

bool SimManager::SimGroupDispatchEnabled(const SimGroupRecord* group) const {
  if (group == nullptr) return false;
  const bool own = (group->m_flags & kGroupDispatchByDefault) != 0;
  const int o = FindSimGroupOverride(group->m_guid);
  if (o < 0) return own;
  // Force-enabled beats everything, and force-disabled beats the group's own default. An override
  // holding only the create-on-load bit changes neither, so the default decides.
  const std::uint32_t flags = m_simGroupOverrideArr[static_cast<std::uint32_t>(o)].overrideFlags;
  if ((flags & kOverrideForceEnabled) != 0) return true;
  return own && (flags & kOverrideForceDisabled) == 0;
}

// Acts on held groups and on those waiting for deletion. Groups already created or queued for
// creation stay where they are.
void SimManager::ScheduleLoad(SimGroupRecord* group) {
  if (group->m_list == kListHeld) {
    ListRemove(group);
    group->m_flags |= kGroupPostSpawnWhenCreated;
    ListAppend(group, kListWaitingToCreate);
  } else if (group->m_list == kListWaitingToDelete) {
    // The old objects have to go first. The flag makes ProcessTimeSlice queue the group for
    // creation once its deletion is done.
    group->m_flags |= kGroupCreateAfterDelete;
  }
  group->m_flags &= ~kGroupHeldByDispatchOff;
}

void SimManager::ScheduleUnload(SimGroupRecord* group) {
  if (group->m_list == kListCreated) {
    ListRemove(group);
    ListAppend(group, kListWaitingToDelete);
  } else if (group->m_list == kListWaitingToCreate) {
    // A waiting group may be partly created when a slice ran out of budget, so it also passes
    // through deletion, which takes down the packets dispatched so far. It will not be created
    // now, so its lock is released here.
    if ((group->m_flags & kGroupHoldsDispatchLock) != 0) ReleaseDispatchLock(group);
    group->m_flags &= ~kGroupPostSpawnWhenCreated;
    ListRemove(group);
    ListAppend(group, kListWaitingToDelete);
  }
}

void SimManager::ScheduleSimGroupLoad(guid32_t id) {
  if (SimGroupRecord* g = FindGroup(id, kListHeld, kListHeld)) {
    ScheduleLoad(g);
  } else if (SimGroupRecord* d = FindGroup(id, kListWaitingToDelete, kListWaitingToDelete)) {
    ScheduleLoad(d);
  }
}

void SimManager::ScheduleSimGroupUnload(guid32_t id) {
  if (FindGroup(id, kListHeld, kListHeld) != nullptr || FindGroup(id, kListWaitingToDelete, kListWaitingToDelete)) {
    return;
  }
  if (SimGroupRecord* g = FindGroup(id, kListCreated, kListCreated)) {
    ScheduleUnload(g);
  } else if (SimGroupRecord* c = FindGroup(id, kListWaitingToCreate, kListWaitingToCreate)) {
    ScheduleUnload(c);
  }
}

void SimManager::OverrideSimGroupLoadEnable(guid32_t id, bool enable, bool apply) {
  // The old override is dropped without applying, so the group is not moved to its default state
  // on the way to the new one. A create-on-load bit set earlier is lost with it.
  if (FindSimGroupOverride(id) >= 0) ReleaseSimGroupLoadEnableOverride(id, false);
  m_simGroupOverrideArr.Add(SimGroupOverride{id, enable ? kOverrideForceEnabled : kOverrideForceDisabled});
  // Without apply, groups already loaded stay as they are and the override counts for later
  // decisions.
  if (!apply) return;
  if (enable) {
    ScheduleSimGroupLoad(id);
  } else {
    ScheduleSimGroupUnload(id);
  }
}

void SimManager::ReleaseSimGroupLoadEnableOverride(guid32_t id, bool apply) {
  const int o = FindSimGroupOverride(id);
  if (o >= 0) m_simGroupOverrideArr.Delete(static_cast<std::uint32_t>(o));
  if (!apply) return;
  // Even without an override to remove, the group is brought back in line with its own default.
  SimGroupRecord* g = FindGroup(id, 0, kNumGroupLists - 1);
  if (g == nullptr) return;
  // The group found, not a fresh search by id: another stream may hold a group of that id.
  if ((g->m_flags & kGroupDispatchByDefault) != 0) {
    ScheduleLoad(g);
  } else {
    ScheduleUnload(g);
  }
}

// Lets a group be queued at load while dispatch on load is off. The group must still be enabled,
// and one that is already loaded is not moved.
void SimManager::ForceSimGroupDispatch(guid32_t id) {
  const int o = FindSimGroupOverride(id);
  if (o >= 0) {
    m_simGroupOverrideArr[static_cast<std::uint32_t>(o)].overrideFlags |= kOverrideCreateOnLoad;
  } else {
    m_simGroupOverrideArr.Add(SimGroupOverride{id, kOverrideCreateOnLoad});
  }
}

void SimManager::EnableSimGroupDispatchOnLoad() {
  if (m_bSimGroupDispatchOnLoad) return;
  SimGroupRecord* g = m_simGroupListArr[kListHeld];
  while (g != nullptr) {
    // ListRemove clears the link, so the successor is taken first.
    SimGroupRecord* next = g->m_pNext;
    if ((g->m_flags & kGroupHeldByDispatchOff) != 0) {
      g->m_flags &= ~kGroupHeldByDispatchOff;
      // Asked again because overrides may have changed since the load. A group now disabled stays
      // held, and with its marker gone it needs an explicit request.
      if (SimGroupDispatchEnabled(g)) {
        ListRemove(g);
        g->m_flags |= kGroupPostSpawnWhenCreated;
        ListAppend(g, kListWaitingToCreate);
      }
    }
    g = next;
  }
  // Overrides that say only "create on load" have no effect once dispatch is on. Comparing the
  // whole value keeps those that also force a state, and going from the end down means a deletion
  // does not disturb entries still to be visited.
  for (std::uint32_t i = m_simGroupOverrideArr.Size(); i > 0; --i) {
    if (m_simGroupOverrideArr[i - 1].overrideFlags == kOverrideCreateOnLoad) m_simGroupOverrideArr.Delete(i - 1);
  }
  m_bSimGroupDispatchOnLoad = true;
}

// --- messages ---

void SimManager::HandleEvents(PXD::CMsg& msg) {
  const PXD::ResourceStreamQuery* rq = PXD::CResourceManager::GetStreamQuery();
  std::uint32_t stream = 0;
  std::uint32_t status = 0;
  if (msg.pData != nullptr && rq != nullptr) {
    if (rq->GetEventStreamHandle != nullptr) stream = rq->GetEventStreamHandle(msg.pData);
    if (rq->GetEventStatus != nullptr) status = rq->GetEventStatus(msg.pData);
  }
  if (msg.IsMsg(m_idStreamBeginUnload)) {
    // A begin-unload with blocked status leaves the stream's objects alone; a cancel unloads
    // whatever the status.
    if (status != kStreamEventStatusBlocked) Unload(stream);
  } else if (msg.IsMsg(m_idStreamCancel)) {
    Unload(stream);
  } else if (msg.IsMsg(m_idStreamAllDispatched)) {
    // The first round reaches all objects of the stream, the one at load complete only those
    // flagged for it.
    PostSpawnInitEntsInStream(stream, false);
  } else if (msg.IsMsg(m_idStreamLoadComplete)) {
    PostSpawnInitEntsInStream(stream, true);
  }
}

void SimManager::PostSpawnInitEntsInStream(std::uint32_t streamHandle, bool atLoadComplete) {
  m_postSpawnQueue.Add(PostSpawnEntry{streamHandle, atLoadComplete});
  // A handler may trigger another round from inside this one. The request then waits in the queue,
  // and the outer loop, which reads the size anew each time, gets to it after the current stream.
  if (m_processingPostSpawn != 0) return;
  for (std::uint32_t i = 0; i < m_postSpawnQueue.Size(); ++i) {
    // Copied, not referenced, because handlers can add to the queue while this entry is in use.
    const PostSpawnEntry entry = m_postSpawnQueue[i];
    m_processingPostSpawn = 1;
    m_postSpawnStream = entry.hStream;
    PXD::CRegisteredMsgs* record = m_idPostSpawnInitialize.pEventId;
    if (record != nullptr && record->HasLinks()) {
      const bool previous = PXD::CEventHandler::BeginDispatch(m_idPostSpawnInitialize);
      for (PXD::CLinkedMsg* link = record->FirstLink(); link != nullptr; link = link->p_next) {
        PXD::CEventHandler* h = link->pCEventHandler;
        if (h == nullptr) continue;
        constexpr std::uint32_t kActiveBase = PXD::CEventHandler::kActive | Base::kEventFlagBase;
        // Both bits are needed: the handler must be active, and it must be a Base or the cast
        // below would be invalid.
        if ((h->m_CEventHandlerFlags & kActiveBase) != kActiveBase) continue;
        Base* object = static_cast<Base*>(h);
        if (entry.atLoadComplete && (object->m_flagsAndID & kFlagPostSpawnAtLoadComplete) == 0) continue;
        if (object->m_hStream != entry.hStream) continue;
        PXD::CMsg msg(m_idPostSpawnInitialize);
        object->HandleEvents(msg);
      }
      PXD::CEventHandler::EndDispatch(m_idPostSpawnInitialize, previous);
    }
    m_processingPostSpawn = 0;
    // SpawnEntity reads these two fields to tell whether a stream's round is under way, so they
    // are reset after each entry.
    m_postSpawnStream = 0;
  }
  m_postSpawnQueue.Clear();
}

// --- unloading and deleting ---

void SimManager::DeleteNodeEntities(StreamScopedListNode* node) {
  // The head is read afresh each time, so a destructor may delete other objects of the same list.
  while (CAttributeHandler* h = node->m_entityList) {
    h->DeActivate();
    // The record goes first, so the loop moves on whatever the destructor does.
    Remove(h);
    delete h;
  }
}

// Objects of the stream are deleted first. Whatever still hangs on its packets has moved to
// another stream and lives on as an orphan. Only then are the groups freed, since their blocks
// hold the packets.
void SimManager::Unload(std::uint32_t streamHandle) {
  if (StreamScopedListNode* node = GetNode(streamHandle)) {
    DeleteNodeEntities(node);
    while (CAttributePacket* packet = node->m_packetList) {
      while (CAttributeHandler* h = packet->m_entityList) m_orphanedEntityList.InsertAtFront(h);
      RemovePacketRecord(packet, streamHandle);
    }
    RemoveNode(node);
  }
  for (std::uint32_t list = 0; list < kNumGroupLists; ++list) {
    SimGroupRecord* g = m_simGroupListArr[list];
    while (g != nullptr) {
      // Saved before FreeGroup, which destroys g.
      SimGroupRecord* next = g->m_pNext;
      if (g->m_hStream == streamHandle) {
        if (list == kListWaitingToCreate && (g->m_flags & kGroupHoldsDispatchLock) != 0) ReleaseDispatchLock(g);
        ListRemove(g);
        FreeGroup(g);
      }
      g = next;
    }
  }
}

void SimManager::DeleteGroupObjects(SimGroupRecord* group) {
  StreamScopedListNode* node = GetNode(group->m_hStream);
  // Only dispatched packets can have objects, so a group stopped after 5 of 20 packets has 5 taken
  // down.
  const std::uint32_t n = group->m_nEntsDispatched < group->m_nEnts ? group->m_nEntsDispatched : group->m_nEnts;
  for (std::uint32_t i = 0; i < n; ++i) {
    CAttributePacket& packet = group->Packet(i);
    const std::uint32_t classId = packet.GetIdOfClassToCreate();
    if (EntityHandlerFN fn = GetEntityHandlerFN(classId)) {
      // For a class with a registered handler, that function does the deleting, in return for
      // having been asked to create.
      fn(classId, packet.GetInstanceId(), group->m_hStream, packet, kHandlerOpDelete);
    } else {
      while (CAttributeHandler* h = packet.m_entityList) {
        if (node != nullptr && h->m_ppPrevLink != nullptr && h->m_hStream == group->m_hStream) {
          h->DeActivate();
          Remove(h);
          delete h;
        } else {
          // Its lifetime belongs to another stream.
          m_orphanedEntityList.InsertAtFront(h);
        }
      }
    }
    // Creating the group again records the packet anew through CreateEntityCompact.
    RemovePacketRecord(&packet, group->m_hStream);
  }
  // Hidden objects of the group's stream made from these packets.
  CAttributeHandler* h = m_hiddenEntList.GetFirst();
  // Hidden objects have left their packet's list, so the loop above missed them. They are matched
  // by stream and instance id instead.
  while (h != nullptr) {
    CAttributeHandler* next = h->m_pNextHandlerFromPacket;
    bool match = false;
    if (h->m_hStream == group->m_hStream) {
      for (std::uint32_t i = 0; i < n && !match; ++i) match = group->Packet(i).GetInstanceId() == h->m_InstanceId;
    }
    if (match) {
      Remove(h);
      delete h;
      next = m_hiddenEntList.GetFirst();  // the deletion may have changed the list
    }
    h = next;
  }
  // Creation starts again from the first packet if the group is queued once more.
  group->m_nEntsDispatched = 0;
}

// Deletes, then creates, and returns 1 while work is left and 0 when both queues are empty. The
// budget limits creation only; pending deletions are carried through in one go.
unsigned int SimManager::ProcessTimeSlice(unsigned int budgetTicks) {
  const std::uint32_t t0 = OSGetTick();

  // Deletion pass.
  while (SimGroupRecord* group = m_simGroupListArr[kListWaitingToDelete]) {
    DeleteGroupObjects(group);
    if (group->m_list != kListWaitingToDelete) continue;  // moved while its objects died
    ListRemove(group);
    if ((group->m_flags & kGroupCreateAfterDelete) != 0) {
      // The stream's post-spawn normally ran long ago for such a group, so the recreated objects
      // need a round of their own.
      group->m_flags = (group->m_flags | kGroupPostSpawnWhenCreated) & ~kGroupCreateAfterDelete;
      ListAppend(group, kListWaitingToCreate);
    } else {
      ListAppend(group, kListHeld);
    }
  }

  // Creation pass.
  const std::uint32_t field = FieldTicks();
  while (SimGroupRecord* group = m_simGroupListArr[kListWaitingToCreate]) {
    const bool mark = StreamIdOf(group->m_hStream) == 0;
    bool first = true;
    bool havePrevious = false;
    std::uint32_t previousClass = 0;
    ClasSpawnTime* entry = nullptr;
    while (group->m_list == kListWaitingToCreate && group->m_nEntsDispatched < group->m_nEnts) {
      CAttributePacket* packet = &group->Packet(group->m_nEntsDispatched);
      const std::uint32_t classId = packet->GetIdOfClassToCreate();
      // Packets of one class in a row share a single registry lookup.
      if (!havePrevious || classId != previousClass) {
        entry = GetRegEntry(classId);
        previousClass = classId;
        havePrevious = true;
      }
      // An untimed class is assumed to take a tenth of a field, about 101,350 ticks.
      const std::uint32_t estimate = entry != nullptr && entry->expectedCycles != 0 ? entry->expectedCycles : field / 10;
      // Unsigned subtraction gives the right distance even when the tick counter wraps.
      const std::uint32_t elapsed = OSGetTick() - t0;
      // With a budget of 300,000, 220,000 elapsed and an estimate of 101,350, the sum of 321,350
      // is too much and the rest waits for the next slice, where m_nEntsDispatched resumes. The
      // first packet of each group handled in a slice is exempt, so a costly class cannot stall
      // its group for good. The 64-bit sum cannot wrap.
      if (!(first || static_cast<std::uint64_t>(elapsed) + estimate < budgetTicks)) return 1;
      first = false;
      const std::uint32_t start = OSGetTick();
      const bool last = group->m_nEntsDispatched + 1 == group->m_nEnts;
      // Counted before the creation, so if the new object gets its own group unloaded,
      // DeleteGroupObjects covers this packet too.
      ++group->m_nEntsDispatched;
      CreateEntityCompact(packet, group->m_hStream, mark);
      // The last packet of a group is not timed, so a class that occurs only there keeps the
      // default estimate.
      if (!last) {
        std::uint32_t sample = OSGetTick() - start;
        // Capped at a quarter of a field, about 253,380 ticks, so one unusually slow creation
        // cannot blow up the estimate.
        if (sample > field / 4) sample = field / 4;
        if (entry != nullptr) {
          const std::uint32_t old = entry->expectedCycles;
          // A running average that gives the new sample a quarter of the weight: old 1000 and
          // sample 2000 give (2000 + 3000) >> 2 = 1250.
          entry->expectedCycles =
              old == 0 ? sample : static_cast<std::uint32_t>((std::uint64_t{sample} + 3u * std::uint64_t{old}) >> 2);
        }
      }
    }
    if (group->m_list != kListWaitingToCreate) continue;  // moved by what its objects did
    if ((group->m_flags & kGroupPostSpawnWhenCreated) != 0) {
      group->m_flags &= ~kGroupPostSpawnWhenCreated;
      PostSpawnInitEntsInStream(group->m_hStream, false);
      // A post-spawn handler may have scheduled the group for unloading, in which case it must not
      // be filed as created.
      if (group->m_list != kListWaitingToCreate) continue;
    }
    ListRemove(group);
    ListAppend(group, kListCreated);
    // Released only now, when the objects exist and the group is filed as created.
    if ((group->m_flags & kGroupHoldsDispatchLock) != 0) ReleaseDispatchLock(group);
  }
  return m_simGroupListArr[kListWaitingToCreate] != nullptr || m_simGroupListArr[kListWaitingToDelete] != nullptr
             ? 1u
             : 0u;
}

void SimManager::PurgeDB() {
  for (std::uint32_t i = 0; i < m_attributePacketHash.m_numBins; ++i) {
    while (CAttributePacket* p = m_attributePacketHash.m_binArr[i]) {
      // Objects made from the packet stay findable as orphans.
      while (CAttributeHandler* h = p->m_entityList) m_orphanedEntityList.InsertAtFront(h);
      // Stream 0 is only a first guess; RemovePacketRecord searches the other nodes when it does
      // not fit. Each call takes the head out of its bin, which is what ends the loop.
      RemovePacketRecord(p, 0);
    }
  }
}

void SimManager::DeleteAllEntities() {
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEventHandler);
  // The head is read again on each pass, so a node added by a dying object's destructor is cleared
  // as well.
  while (StreamScopedListNode* node = m_orderedStreamList) {
    DeleteNodeEntities(node);
    RemoveNode(node);
  }
}

}  // namespace TULM::Framework
