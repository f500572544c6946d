#pragma once
// The simulation manager: creates the world's game objects from the attribute
// packets of simulation groups (chunk 0x722) within the time the time slicer
// grants each frame, records every object under its 128-bit instance id and
// under the stream it came from, sends "iMsgPostSpawnInitialize" once a
// stream is complete, and deletes a stream's objects when it unloads. Groups
// can be held back, forced, re-created and removed by game code. Main thread
// only.
//
// On the host the group image is never written: its run-time fields (list
// links, flags, count created, stream handle) and the packet records live in a
// SimGroupRecord made when the group loads.
#include <cstddef>
#include <cstdint>

#include "engine/core/stream.h"
#include "foundation/guid.h"
#include "foundation/hash_table.h"
#include "foundation/managed_array.h"
#include "foundation/singleton.h"
#include "foundation/static_array.h"
#include "framework/core/attribute_handler.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/world_stream_format.h"
#include "platform/allocator/allocator.h"

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Framework {

using PXD::AttributePacketEntityList;
using PXD::CAttributeHandler;
using PXD::CAttributePacket;
using TULM::Common::guid128_t;
using TULM::Common::guid32_t;

// What the simulation manager asks of the stream manager beyond what the
// resource manager's ResourceStreamQuery answers (stream in dispatch, its
// section's residence, the handle and status of a stream event). The stream
// manager installs it; with none installed no stream exists.
struct SimStreamQuery {
  // The 32-bit id of the stream the handle names; 0xBADBADBA when none.
  std::uint32_t (*GetStreamId)(std::uint32_t handle);
  // The handle of the stream with that id (GetByGUID); 0 when none.
  std::uint32_t (*GetStreamHandleById)(std::uint32_t id);
  // Whether the handle's stream has STREAM_STATUS_DISPATCHED.
  bool (*IsStreamDispatched)(std::uint32_t handle);
  // The stream manager's dispatch locks (AddLockDispatchComplete / Release...).
  void (*AddLockDispatchComplete)();
  void (*ReleaseLockDispatchComplete)();
};

class SimManager : public PXD::CEventHandler, public PXD::IEntityRecords, public Singleton<SimManager> {
 public:
  // Chunk of a simulation group; the chunk ids the manager takes over.
  static constexpr std::uint32_t kSimGroupChunkType = WorldStreamFormat::kSimGroupChunkType;
  static constexpr std::uint32_t kRemovedChunkTypes[] = {0x705, 0x721, 0x720, 0x722, 0x704, 0x70D, 0x70E, 0x71B};

  static constexpr std::uint32_t kScopedListBuckets = 67;
  static constexpr std::uint32_t kPacketBuckets = 2003;
  static constexpr std::uint32_t kHandlerBuckets = 511;
  static constexpr std::uint32_t kOverrideInitialCapacity = 80;
  static constexpr std::uint32_t kMaxClassHandlers = 24;
  static constexpr std::uint32_t kPostSpawnQueueSize = 16;
  static constexpr std::uint32_t kMaxSpawnTimeEntries = 400;
  // The id answered for a group whose stream no longer exists.
  static constexpr std::uint32_t kNoStreamId = 0xBADBADBA;

  // Class id of "Base": the section whose command 0 holds the spawn settings.
  static constexpr std::uint32_t kSpawnSettingsClassId = Base::kClassId;
  // Compact packets: flag bit 1 says the second flag byte holds spawn settings.
  static constexpr std::uint8_t kPacketFlagHasSpawnSettings = 0x02;
  // Packets not kept in the packet table (their objects go to the object table).
  static constexpr std::uint8_t kPacketFlagNotInTable = 0x04;

  // Object flags in m_flagsAndID used here (beside those of CAttributeHandler).
  static constexpr std::uint32_t kFlagPostSpawnAtLoadComplete = 1u << 26;

  // Group list indices.
  enum SimGroupList : std::uint32_t {
    kListWaitingToCreate = 0,
    kListWaitingToDelete = 1,
    kListCreated = 2,
    kListHeld = 3,
    kNumGroupLists = 4,
    kNoList = 0xFFFFFFFF,
  };

  // Group run-time flags (bit 0 comes from the file).
  static constexpr std::uint32_t kGroupDispatchByDefault = 0x1;
  static constexpr std::uint32_t kGroupCreateAfterDelete = 0x10;
  static constexpr std::uint32_t kGroupHoldsDispatchLock = 0x20;
  static constexpr std::uint32_t kGroupPostSpawnWhenCreated = 0x40;
  static constexpr std::uint32_t kGroupHeldByDispatchOff = 0x100;
  static constexpr std::uint32_t kGroupImageCopied = 0x200;

  // Override flags.
  static constexpr std::uint32_t kOverrideForceEnabled = 0x1;
  static constexpr std::uint32_t kOverrideForceDisabled = 0x2;
  static constexpr std::uint32_t kOverrideCreateOnLoad = 0x4;

  // Class handler operations.
  static constexpr std::uint32_t kHandlerOpCreate = 0;
  static constexpr std::uint32_t kHandlerOpDelete = 2;

  // Stream event status that holds back an unload.
  static constexpr std::uint32_t kStreamEventStatusBlocked = 3;

  using EntityHandlerFN = bool (*)(std::uint32_t classId, const guid128_t& instanceId, std::uint32_t streamHandle,
                                   const CAttributePacket& packet, std::uint32_t operation);

  // Decides whether a placed object may be created (the entity data manager).
  class ISpawnFilter {
   public:
    virtual ~ISpawnFilter() = default;
    virtual bool ShouldSpawn(bool streamed, const guid128_t& instanceId) const = 0;
  };

  struct StreamScopedListNode {
    StreamScopedListNode* m_pPrev;  // m_orderedStreamList, newest first
    StreamScopedListNode* m_pNext;
    StreamScopedListNode* m_pHashNext;
    std::uint32_t m_hStream;
    CAttributeHandler* m_entityList;  // linked through the handlers' m_ppPrevLink/m_pNext
    CAttributePacket* m_packetList;   // linked through the packets' m_pPrev/m_pNext
  };

  struct SimGroupOverride {
    guid32_t simGroupGUID;
    std::uint32_t overrideFlags;
  };

  struct HandlerRecord {
    std::uint32_t m_id;
    EntityHandlerFN m_fn;
  };

  // One loaded simulation group: the image's fields and the run-time state,
  // followed in the same block by the records of its m_nEnts packets.
  struct SimGroupRecord {
    SimGroupRecord* m_pPrev;  // its group list
    SimGroupRecord* m_pNext;
    std::uint32_t m_list;  // SimGroupList, kNoList while in none
    const std::uint8_t* m_pImage;
    std::uint32_t m_imageSize;
    guid32_t m_guid;
    std::uint32_t m_flags;
    std::uint32_t m_nEnts;
    std::uint32_t m_nEntsDispatched;
    std::uint32_t m_hStream;
    CAttributePacket* m_pPackets;  // m_nEnts records

    CAttributePacket& Packet(std::uint32_t i) { return m_pPackets[i]; }
  };

  struct HandleKey {
    std::uint32_t operator()(const StreamScopedListNode* node) const { return node->m_hStream; }
  };
  struct PacketKey {
    guid128_t operator()(const CAttributePacket* packet) const { return packet->GetInstanceId(); }
  };
  struct HandlerKey {
    const guid128_t& operator()(const CAttributeHandler* handler) const { return handler->m_InstanceId; }
  };
  using ScopedListHash =
      TULM::Common::IntrusiveHashTable<std::uint32_t, StreamScopedListNode, TULM::Common::CompareFunc<std::uint32_t>,
                                       TULM::Common::HashFunc<std::uint32_t>, HandleKey>;
  using PacketHash =
      TULM::Common::IntrusiveHashTable<guid128_t, CAttributePacket, TULM::Common::CompareFunc<guid128_t>,
                                       TULM::Common::HashFunc<guid128_t>, PacketKey>;
  using HandlerHash =
      TULM::Common::IntrusiveHashTable<guid128_t, CAttributeHandler, TULM::Common::CompareFunc<guid128_t>,
                                       TULM::Common::HashFunc<guid128_t>, HandlerKey>;

  // The two capacities are not enforced (the game services pass 7168, 7168).
  SimManager(std::uint32_t maxEntities, std::uint32_t maxPackets, KZ::Allocator::IAllocator* allocator,
             int priority, std::uint32_t weight);
  ~SimManager() override;
  SimManager(const SimManager&) = delete;
  SimManager& operator=(const SimManager&) = delete;

  // Class handlers: configuration classes handed over instead of created.
  // An id already registered keeps its handler; a 25th is not stored.
  bool RegisterClassHandler(std::uint32_t classId, EntityHandlerFN fn);
  EntityHandlerFN GetEntityHandlerFN(std::uint32_t classId) const;

  void AddSpawnFilter(ISpawnFilter& filter) { m_pSpawnFilter = &filter; }
  void RemoveSpawnFilter(const ISpawnFilter& filter) {
    if (m_pSpawnFilter == &filter) m_pSpawnFilter = nullptr;
  }

  // Creation.
  CAttributeHandler* SpawnEntity(const CAttributePacket* packet, std::uint32_t streamHandle);
  CAttributeHandler* SpawnEntity(const guid128_t& id, bool unused);
  CAttributeHandler* CreateEntityCompact(CAttributePacket* packet, std::uint32_t streamHandle, bool mark);

  // Records (IEntityRecords: Base constructors and handler destructors call these).
  void AddStreamedEntityRecord(const CAttributePacket* packet, CAttributeHandler* handler) override;
  void AddEntityRecord(const guid128_t& id, CAttributePacket* packet, CAttributeHandler* handler,
                       std::uint32_t streamHandle) override;
  void AddPacketToSpawnAttrs(const CAttributePacket& packet, std::uint32_t streamHandle);
  void Remove(CAttributeHandler* handler) override;

  // Lookups.
  CAttributeHandler* Find(const guid128_t& id, CAttributeHandler* after = nullptr) const;
  Base* FindBase(const guid128_t& id, CAttributeHandler* after = nullptr) const;
  CAttributeHandler* FindInHiddenEntityList(const guid128_t& id) const;
  static CAttributeHandler* FindOrphanedEntity(CAttributeHandler* first, const guid128_t& id);
  CAttributeHandler* FindOrCreateAttributeHandler(const guid128_t& id, bool& found);
  CAttributePacket* GetAttributePacket(const guid128_t& id, bool unused = false) const;
  static std::uint32_t StreamHandleForEntity(const CAttributeHandler* handler);

  void AssociateEntityLifetimeWithStream(CAttributeHandler* handler, std::uint32_t streamHandle);
  void HideEntityFromFind(CAttributeHandler* handler);
  void OverrideEntityGuid(CAttributeHandler* handler, const guid128_t& id);

  static bool QueryEntityInterface(CAttributeHandler* handler, std::uint32_t interfaceId, void*& out);
  template <typename T>
  static bool QueryEntityInterface(CAttributeHandler* handler, std::uint32_t interfaceId, T*& out) {
    void* p = nullptr;
    if (!QueryEntityInterface(handler, interfaceId, p)) {
      out = nullptr;
      return false;
    }
    out = static_cast<T*>(p);
    return true;
  }

  // Simulation groups.
  void ScheduleSimGroupLoad(guid32_t id);
  void ScheduleSimGroupUnload(guid32_t id);
  void OverrideSimGroupLoadEnable(guid32_t id, bool enable, bool apply);
  void ReleaseSimGroupLoadEnableOverride(guid32_t id, bool apply);
  void EnableSimGroupDispatchOnLoad();
  void DisableSimGroupDispatchOnLoad() { m_bSimGroupDispatchOnLoad = false; }
  bool SimGroupDispatchOnLoad() const { return m_bSimGroupDispatchOnLoad; }
  void ForceSimGroupDispatch(guid32_t id);
  bool SimGroupDispatchEnabled(const SimGroupRecord* group) const;
  int FindSimGroupOverride(guid32_t id) const;

  // The 0x722 chunk handler: takes the group of the stream in dispatch.
  static void LoadSimGroupResource(const ZwChunkHeaderInfo& header, ZwStream* stream);
  // The same for a group image already in memory (copied when the section in
  // dispatch is not kept in place). False when the group is ignored.
  bool LoadSimGroup(const void* image, std::uint32_t size, std::uint32_t streamHandle, bool inPlace);

  void HandleEvents(PXD::CMsg& msg) override;
  void Unload(std::uint32_t streamHandle);
  void PostSpawnInitEntsInStream(std::uint32_t streamHandle, bool atLoadComplete);
  // The time-slicer client: 1 while groups wait to be created or deleted.
  unsigned int ProcessTimeSlice(unsigned int budgetTicks);
  void PurgeDB();
  void DeleteAllEntities();

  // Inspection (tools and tests).
  std::uint32_t GetNumEntities() const { return m_nEntities; }
  const SimGroupRecord* FindSimGroup(guid32_t id, std::uint32_t* list = nullptr) const;
  std::uint32_t GetNumSimGroups(std::uint32_t list) const;
  const StreamScopedListNode* FindStreamNode(std::uint32_t streamHandle) const;
  const PXD::CEventId& GetPostSpawnInitializeId() const { return m_idPostSpawnInitialize; }
  bool IsProcessingPostSpawn() const { return m_processingPostSpawn != 0; }

  static void SetStreamQuery(const SimStreamQuery* query) { s_pStreamQuery = query; }
  static const SimStreamQuery* GetStreamQuery() { return s_pStreamQuery; }
  // Where group and record problems are reported (a channel named "SimManager").
  static KZ::Core::Debug::Channel& ReportChannel();

  // The spawn-time registry (expected ticks per class).
  struct ClasSpawnTime {
    std::uint32_t classID;
    std::uint32_t expectedCycles;
  };
  // The entry of the class, inserted with estimate 0 when missing; null when
  // the registry is full and the class is above every stored id.
  static ClasSpawnTime* GetRegEntry(std::uint32_t classId);
  static std::uint32_t GetNumRegEntries();
  static void ResetSpawnTimeRegistry();

 private:
  struct PostSpawnEntry {
    std::uint32_t hStream;
    bool atLoadComplete;
  };

  // Takes a group image; an owned image is a global-heap block that the group
  // frees (at once when it is ignored).
  bool LoadSimGroupImage(const std::uint8_t* data, std::uint32_t size, std::uint32_t streamHandle, bool owned);
  bool ShouldSpawn(const CAttributePacket& packet, const guid128_t& id, bool streamed, bool* hasSettings) const;
  static bool ReadSpawnSettings(const CAttributePacket& packet, std::uint32_t& settings);

  StreamScopedListNode* GetNode(std::uint32_t streamHandle) const;
  StreamScopedListNode* GetOrCreateNode(std::uint32_t streamHandle);
  void RemoveNode(StreamScopedListNode* node);
  static void UnlinkFromEntityList(CAttributeHandler* handler);
  static void LinkToEntityList(StreamScopedListNode* node, CAttributeHandler* handler);
  void RemovePacketRecord(CAttributePacket* packet, std::uint32_t streamHandle);
  void DeleteNodeEntities(StreamScopedListNode* node);

  void ListAppend(SimGroupRecord* group, std::uint32_t list);
  void ListRemove(SimGroupRecord* group);
  SimGroupRecord* FindGroup(guid32_t id, std::uint32_t firstList, std::uint32_t lastList) const;
  void ScheduleLoad(SimGroupRecord* group);
  void ScheduleUnload(SimGroupRecord* group);
  void FreeGroup(SimGroupRecord* group);
  void DeleteGroupObjects(SimGroupRecord* group);
  void AddDispatchLock(SimGroupRecord* group);
  void ReleaseDispatchLock(SimGroupRecord* group);
  static std::uint32_t StreamIdOf(std::uint32_t streamHandle);
  static bool IsStreamDispatched(std::uint32_t streamHandle);

  ISpawnFilter* m_pSpawnFilter;
  int m_processingPostSpawn;
  std::uint32_t m_postSpawnStream;
  ScopedListHash m_handleToScopedListHash;
  StreamScopedListNode* m_orderedStreamList;
  CAttributePacket m_orphanedEntityHead;  // holds the head of the orphan list
  CAttributePacket m_hiddenEntHead;       // holds the head of the hidden list
  AttributePacketEntityList m_orphanedEntityList;
  AttributePacketEntityList m_hiddenEntList;
  PacketHash m_attributePacketHash;
  HandlerHash m_attributeHandlerHash;
  SimGroupRecord* m_simGroupListArr[kNumGroupLists];
  SimGroupRecord* m_simGroupListTail[kNumGroupLists];
  ManagedArray<SimGroupOverride> m_simGroupOverrideArr;
  bool m_bSimGroupDispatchOnLoad;
  std::uint32_t m_nEntities;
  StaticArray<HandlerRecord, kMaxClassHandlers> m_classHandlerArr;
  KZ::Allocator::IAllocator* m_pBaseAllocator;

  // Post-spawn passes asked for while one runs; it grows past 16 entries
  // rather than losing a pass.
  ManagedArray<PostSpawnEntry> m_postSpawnQueue;
  int m_timeSlicerPriority;
  std::uint32_t m_timeSlicerWeight;
  bool m_registeredWithTimeSlicer;
  PXD::CEventId m_idStreamBeginUnload;
  PXD::CEventId m_idStreamCancel;
  PXD::CEventId m_idStreamAllDispatched;
  PXD::CEventId m_idStreamLoadComplete;
  PXD::CEventId m_idPostSpawnInitialize;

  static const SimStreamQuery* s_pStreamQuery;
};

}  // namespace TULM::Framework
