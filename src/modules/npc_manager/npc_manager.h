#pragma once
// The NPC manager: the budgets that cap how many streamed characters and
// cars exist. Each model lives in a stream of its own, loaded on demand into
// one of a fixed number of model slots; live instances are capped too.
// Requests wait while their model loads or while no slot is free; room is
// made by cancelling the least important pending request or ejecting the
// least important live instance (creation priority, lowered for entities off
// camera and far from it). Main thread only.
#include <cstdint>

#include <map>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/intrusive_list.h"
#include "foundation/safe_ptr.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "framework/core/stream_manager.h"

namespace PXD {
class CAttributePacket;
}
namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Framework {
class Base;
class Entity;
}

namespace TULM::Modules {

using Common::guid32_t;

// How much an entity's creation matters to its budget manager.
enum CreationPriority : int {
  kPriorityInvalid = -1,
  kPriorityLow = 0,
  kPriorityMedium = 1,
  kPriorityHigh = 2,
  kPriorityCritical = 3,
};

// A request to create a character by its id.
struct NPCCreateRequest {
  Common::guid128_t id{Common::kClear};
  CreationPriority priority = kPriorityInvalid;
  Framework::Entity* requester = nullptr;
};

// What the manager asks of the streams that hold its models. The stream
// manager answers by default; tests give their own.
class INPCModelStreams {
 public:
  virtual ~INPCModelStreams() = default;
  virtual std::uint32_t GetStreamHandle(guid32_t model) const = 0;
  // STREAM_STATUS_INVALID for a handle that names no stream.
  virtual Framework::StreamStatus GetStatus(std::uint32_t handle) const = 0;
  virtual bool IsStreamDispatching(std::uint32_t handle) const = 0;
  virtual std::uint32_t Load(guid32_t model, float priority) = 0;
  virtual void LinkStreamMsg(std::uint32_t handle, std::uint32_t mask, PXD::CEventHandler& h) = 0;
  virtual void UnLinkStreamMsg(std::uint32_t handle, std::uint32_t mask, PXD::CEventHandler& h) = 0;
  virtual void LinkChildStream(std::uint32_t parent, std::uint32_t child, float relativePriority) = 0;
  virtual void EnableAllDispatchedMessage(std::uint32_t handle) = 0;
  virtual void DisableAllDispatchedMessage(std::uint32_t handle) = 0;
  virtual void Cancel(std::uint32_t handle) = 0;
  virtual void Unload(std::uint32_t handle) = 0;
};

// What a run saw of one budget.
struct NPCBudgetTotals {
  std::uint32_t mostSlots = 0, mostInstances = 0, mostWaiting = 0;
  std::uint32_t deferred = 0, ejected = 0, cancelled = 0, modelLoads = 0;
};

// One live instance of a model.
struct NPCSlotEntry : public DoubleLinkedListNodeMixin<NPCSlotEntry> {
  Framework::Entity* m_resource = nullptr;
  CreationPriority m_pri = kPriorityInvalid;
};

// One loaded or loading model.
class NPCSlot {
 public:
  enum Status : int { kFree = 0, kPending = 1, kInUse = 2, kPendingDeath = 3, kDieing = 4 };

  NPCSlot() = default;
  NPCSlot(const NPCSlot&) = delete;
  NPCSlot& operator=(const NPCSlot&) = delete;
  ~NPCSlot();

  // Puts the entity first; raises a valid cached priority.
  void AddRef(Framework::Entity* entity, CreationPriority pri);
  // Drops the entity (true when it was here) and invalidates the cache.
  bool Release(Framework::Entity* entity);
  // The highest instance priority (-1 when empty), cached.
  CreationPriority GetPriority();
  NPCSlotEntry* Find(const Framework::Entity* entity) const;
  bool IsEmpty() const { return m_list.IsEmpty(); }
  std::uint32_t GetCount() const { return m_count; }
  // A running total of instances (the manager's) that this slot keeps up
  // to date with its own count, also when it goes.
  void CountInto(int* total) { m_total = total; }

  DoubleInternalLinkedList<NPCSlotEntry> m_list;
  Status m_status = kFree;
  CreationPriority m_cachedPriority = kPriorityInvalid;
  NPCSlotEntry* m_it = nullptr;
  // The frame its model's load was asked for (for the report on arrival).
  std::uint32_t m_loadFrame = 0;

 private:
  // The entries in m_list, kept by AddRef and Release.
  std::uint32_t m_count = 0;
  int* m_total = nullptr;
};

class NPCManager : public PXD::CEventHandler {
 public:
  // The people's classes whose packets come to the NPC handler.
  static constexpr std::uint32_t kGangsterClassId = Common::HashString_SDBM("Gangster");
  static constexpr std::uint32_t kPedestrianClassId = Common::HashString_SDBM("Pedestrian");
  static constexpr std::uint32_t kLawOfficerClassId = Common::HashString_SDBM("LawOfficer");
  static constexpr guid32_t kInvalidModel{0xBADBADBA};
  // The stream priority of model loads, and the weight a requesting stream
  // gives a model stream it waits for.
  static constexpr float s_NPCManagerLoadPriority = 40.0f;
  static constexpr float kChildStreamWeight = 0.5f;
  // Events of a model stream the manager hears.
  static constexpr std::uint32_t kModelStreamEvents =
      Framework::STREAM_EV_LOAD_COMPLETE | Framework::STREAM_EV_CANCEL | Framework::STREAM_EV_UNLOAD_COMPLETE;
  // Events of a requesting stream the manager hears while it holds requests of it.
  static constexpr std::uint32_t kRequesterStreamEvents =
      Framework::STREAM_EV_ALL_DISPATCHED | Framework::STREAM_EV_CANCEL | Framework::STREAM_EV_BEGIN_UNLOAD;

  // A creation request that waits (m_uid invalid for a model reload).
  struct DeferredEntry : public DoubleLinkedListNodeMixin<DeferredEntry> {
    Common::guid128_t m_uid;  // default: invalid
    std::uint32_t m_streamHandle = 0;
    CreationPriority m_pri = kPriorityInvalid;
    SafePtr<Framework::Base> m_handler;
    Framework::Base* m_originalHandler = nullptr;
    // The owner was given and has died, or is no longer live.
    bool OwnerIsDead() const;
    bool IsReload() const { return !m_uid.IsValid(); }
  };
  // Requests, newest first; copying copies every entry, moving hands them over.
  class DeferredEntryList {
   public:
    DeferredEntryList() = default;
    DeferredEntryList(const DeferredEntryList& other);
    DeferredEntryList& operator=(const DeferredEntryList& other);
    DeferredEntryList(DeferredEntryList&& other) noexcept;
    DeferredEntryList& operator=(DeferredEntryList&& other) noexcept;
    ~DeferredEntryList() { Clear(); }
    void PushFront(const DeferredEntry& e);
    void PushBack(const DeferredEntry& e);
    void Remove(DeferredEntry* e) {
      m_list.Remove(e);
      --m_size;
    }
    void Clear();
    DeferredEntry* First() const { return m_list.mpHead; }
    static DeferredEntry* Next(const DeferredEntry* e) { return DoubleInternalLinkedList<DeferredEntry>::Next(e); }
    bool IsEmpty() const { return m_list.IsEmpty(); }
    std::uint32_t Size() const { return m_size; }

   private:
    DoubleInternalLinkedList<DeferredEntry> m_list;
    std::uint32_t m_size = 0;
  };

  NPCManager(std::uint32_t maxSlots, int maxInstances, INPCModelStreams* streams = nullptr);
  ~NPCManager() override;
  NPCManager(const NPCManager&) = delete;
  NPCManager& operator=(const NPCManager&) = delete;

  // Open makes the people's manager (25 models, 40 people) and the cars'
  // (12, 23) unless they exist; Close deletes both.
  static void Open(INPCModelStreams* streams = nullptr);
  static void Close();
  // Removes every managed instance of both managers.
  static void PurgeAll();
  static NPCManager* m_npc;
  static NPCManager* m_car;
  // Where the budgets report (a channel named "NPCManager").
  static KZ::Core::Debug::Channel& ReportChannel();

  // The messages of a managed entity's owner, registered on first use.
  static PXD::CEventId& iMsgManagedEntityCreated();
  static PXD::CEventId& iMsgManagedEntityPostSpawn();
  static PXD::CEventId& iMsgManagedEntityCancelled();
  static PXD::CEventId& iMsgRetryEntityProxy();

  // The model a packet names (command 1 of its Entity section, else its
  // first MetaModel or TULM_MESH resource), clear when none; and its
  // creation priority (command 0 of its NPC, then WhiteboxCar section),
  // medium when none. A priority outside 0..3 counts as medium, reported.
  static Common::guid128_t FindModelGuid(const PXD::CAttributePacket& packet);
  static CreationPriority FindModelPriority(const PXD::CAttributePacket& packet);
  // The key of a model: the first word of its GUID.
  static guid32_t ModelId(const Common::guid128_t& model) { return guid32_t(model.m_data[0]); }

  // Creation requests: true when the entity was made or its request queued.
  bool Create(const Common::guid128_t& uid, CreationPriority priority, Framework::Base* owner, std::uint32_t hStream);
  bool Create(std::uint32_t classId, const Common::guid128_t& uid, std::uint32_t hStream,
              const PXD::CAttributePacket& packet, CreationPriority priority, Framework::Base* owner);
  bool JustCreate(const Common::guid128_t& uid, CreationPriority priority, Framework::Base* owner,
                  std::uint32_t hStream);
  Framework::Entity* MakeNew(std::uint32_t classId, const PXD::CAttributePacket& packet, std::uint32_t hStream,
                             Framework::Base* owner);
  // Makes sure the model is loaded for an entity that exists (leaving
  // suspension); the owner hears created and post-spawn with null data.
  bool LoadModel(const Common::guid128_t& modelGuid, CreationPriority priority, Framework::Base* owner);
  // Records an existing entity as an instance: true only while the model's
  // stream exists and its slot is in use.
  bool AddRef(const Common::guid128_t& modelGuid, Framework::Entity* entity, CreationPriority priority);
  void Release(Framework::Entity* entity);
  void ChangePriority(Framework::Entity* entity, CreationPriority priority);
  void Purge();
  void HandleEvents(PXD::CMsg& msg) override;

  // Stream notices (HandleEvents turns the stream messages into these).
  void OnModelLoaded(guid32_t model);
  void OnModelCancelled(guid32_t model, std::uint32_t handle);
  void OnModelUnloaded(guid32_t model, std::uint32_t handle);
  // A requesting stream all dispatched, or going away.
  void OnRequesterDispatched(std::uint32_t handle);
  void OnRequesterGone(std::uint32_t handle);

  // The class handler of the people (the simulation manager's create and
  // delete operations); false for any other class or a packet not handled.
  static bool NPCHandler(std::uint32_t classId, const Common::guid128_t& instanceId, std::uint32_t streamHandle,
                         const PXD::CAttributePacket& packet, std::uint32_t operation);
  // The budget manager of a class-name hash: the people's for "NPC",
  // "Gangster", "Pedestrian", "LawOfficer" and "Corpse", the cars' for
  // "AICarBehavior", "AIRacketTruckBehavior" and "WhiteboxCar" (while open).
  static NPCManager* GetManager(std::uint32_t nameHash);
  // The manager of the class a stored packet creates; null without one.
  static NPCManager* GetManager(const Common::guid128_t& uid);
  // Asks the people's manager to create that character for `requester`.
  static bool CreateOwnedNPC(const Common::guid128_t& id, CreationPriority priority, Framework::Entity* requester);
  // The last request of CreateOwnedNPC and the last priority change, kept
  // for the callers' checks.
  static inline NPCCreateRequest s_lastCreateRequest;
  static inline int s_numCreateRequests = 0;
  Framework::Entity* m_lastPriorityEntity = nullptr;
  CreationPriority m_lastPriority = kPriorityInvalid;

  // Metrics (integers: priority x 1000, whole metres).
  static int ComputeInstanceMetric(const NPCSlotEntry& entry);
  static int ComputeSlotInstanceMetric(const NPCSlotEntry& entry);
  static int ComputeSlotMetric(const NPCSlot& slot);
  static int ComputeLoadingMetric(const DeferredEntryList& list);

  // Counts and look-ups (also for --stats and the tests).
  std::uint32_t GetMaxSlots() const { return m_maxSlots; }
  int GetMaxInstances() const { return m_maxInstances; }
  int GetInstanceCount() const;
  int GetPendingInstanceCount() const;
  std::uint32_t GetNumSlots() const { return static_cast<std::uint32_t>(m_slot.size()); }
  std::uint32_t GetNumWaitingModels() const { return static_cast<std::uint32_t>(m_waiting.size()); }
  int GetWaitCount(std::uint32_t hStream) const;
  NPCSlot* GetSlot(guid32_t model);
  DeferredEntryList* GetLoadSlot(guid32_t model);
  DeferredEntryList* GetWaitSlot(guid32_t model);
  DeferredEntryList* GetWaitLoadSlot(guid32_t model);
  std::uint32_t GetNumHeldEntries() const { return m_held.Size(); }
  // What a run saw of each budget (kept over levels, for --stats).
  using RunTotals = NPCBudgetTotals;
  static RunTotals s_peopleTotals, s_carTotals;
  // Records the current counts into the run's totals.
  void NoteWatermarks();
  RunTotals& Totals() const;
  // Running totals.
  std::uint32_t m_numDeferred = 0;
  std::uint32_t m_numEjected = 0;
  std::uint32_t m_numCancelled = 0;
  std::uint32_t m_numModelLoads = 0;

  // Internal steps, public for the tests.
  bool CanCreate(guid32_t model, CreationPriority pri);
  bool MaintainInstanceLimit(CreationPriority pri, const DeferredEntryList* exclude);
  guid32_t GetBestEjectCandidate(CreationPriority pri, CreationPriority& ejPri);
  guid32_t ShouldCancelLoad(CreationPriority pri, int& defEjPri);
  void ForceFreeSlot(guid32_t model);
  void Load(NPCSlot& slot, guid32_t model, std::uint32_t hStream, const DeferredEntry& entry);
  void UpdateWaitLoadList();
  void CleanUpCancelledItem(guid32_t model);
  void IncrementWaitCount(std::uint32_t hStream);
  int DecrementWaitCount(std::uint32_t hStream);

 private:
  NPCSlot& MakeSlot(guid32_t model);
  void EraseSlot(guid32_t model);
  void EraseLoadSlot(guid32_t model);
  bool IsModelReady(guid32_t model) const;
  bool IsStreamDispatched(std::uint32_t hStream) const;
  void CancelModelLoad(guid32_t model);
  void UnloadModel(guid32_t model);
  void UncountWait(std::uint32_t hStream);
  void HoldBack(std::uint32_t hStream);
  void Notify(const PXD::CEventId& id, const DeferredEntry& entry, Framework::Entity* data) const;
  void Hold(const DeferredEntry& entry);
  void ServeReload(guid32_t model, const DeferredEntry& entry);
  void LinkRequester(std::uint32_t hStream);
  void UnlinkRequester(std::uint32_t hStream);
  INPCModelStreams& Streams() const { return *m_streams; }

  // The instances of every slot, kept by the slots (declared before them,
  // so that it outlives them).
  int m_numInstances = 0;
  std::map<guid32_t, NPCSlot> m_slot;
  std::uint32_t m_maxSlots;
  int m_maxInstances;
  std::map<guid32_t, DeferredEntryList> m_loading;
  std::map<guid32_t, DeferredEntryList> m_waiting;
  std::map<std::uint32_t, int> m_wCount;
  // Creation entries whose model loaded before their requesting stream was
  // dispatched: made once it is, or cancelled with notice if it goes.
  DeferredEntryList m_held;
  // Requesting streams linked, with the number of reasons to stay linked.
  std::map<std::uint32_t, int> m_linkedRequesters;
  INPCModelStreams* m_streams;
  bool m_ownsStreams = false;
};

}  // namespace TULM::Modules
