#pragma once
// The resource manager: turns the embedded assets of world stream sections
// (chunks 0x716 and 0x723) into resources through the handler registered for
// each asset's type, keeps them in one table by 128-bit id and in a list per
// stream that loaded them, and unloads a stream's resources in delay classes
// while the stream unloads. A resource embedded by several streams (ids whose
// first word is 0 are shared) is unloaded when the last of them unloads and
// destroyed when no stream list holds it any more. Main thread only.
#include <cstddef>
#include <cstdint>

#include "engine/core/stream.h"
#include "foundation/guid.h"
#include "foundation/hash_table.h"
#include "foundation/list.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/core/resource_handler.h"

namespace PXD {

// One loaded asset.
class CResource {
 public:
  // The name is copied when given and non-empty; lock count 1, list count 0.
  CResource(const char* name, CResourceTypeInfo* typeInfo, const guid128_t& id);
  // Frees the name and adopted stream data (releasing its allocator).
  ~CResource();
  CResource(const CResource&) = delete;
  CResource& operator=(const CResource&) = delete;

  // Takes ownership of a block holding the asset's raw bytes, freed with the resource.
  void AdoptStreamData(void* data, KZ::Allocator::IAllocator* allocator, std::size_t blockSize = 0);

  const guid128_t& GetGuid() const { return m_guid; }
  std::uint32_t GetTypeID() const { return m_typeInfo != nullptr ? m_typeInfo->m_typeID : 0; }

  char* m_pName;
  CResourceTypeInfo* m_typeInfo;
  void* m_pResData;
  void* m_pStreamData;
  KZ::Allocator::IAllocator* m_pStreamDataAllocator;
  std::size_t m_streamDataSize;  // bytes of the adopted block
  std::uint32_t m_uiResDataSize;
  std::uint16_t m_uiLockRefCount;  // unloaded at 0
  std::uint16_t m_uiListRefCount;  // destroyed at 0
  guid128_t m_guid;
  CResource* m_pHashNext;
};

// The resources one stream loaded.
struct StreamResourceList {
  std::uint32_t hStream;
  SList<CResource*> resList;  // newest first
  std::uint32_t unloadDelayMask;  // bit d: resources of delay class d still loaded
  StreamResourceList* m_pHashNext;
};

// What the resource manager asks of the stream manager, which installs these
// when it is created (none installed: no stream is in dispatch, and stream
// events are not understood). The event functions read the stream event that
// the stream messages carry as payload.
struct ResourceStreamQuery {
  // Handle of the stream being dispatched, 0 when none.
  std::uint32_t (*GetDispatchStreamHandle)();
  // Whether the section being dispatched keeps its data resident.
  bool (*IsDispatchSectionResident)();
  std::uint32_t (*GetEventStreamHandle)(const void* streamEvent);
  std::uint32_t (*GetEventStatus)(const void* streamEvent);
  std::uint32_t (*GetEventDispatchCount)(const void* streamEvent);
  // Incomplete only when the status is success.
  void (*SetEventIncomplete)(void* streamEvent);
};

class CResourceManager : public CEventHandler, public Singleton<CResourceManager> {
 public:
  static constexpr std::uint32_t kResourceBuckets = 1511;
  static constexpr std::uint32_t kStreamListBuckets = 67;
  // Stream event status: do not proceed now.
  static constexpr std::uint32_t kStreamEventStatusBlocked = 3;

  struct GuidKey {
    const guid128_t& operator()(const CResource* r) const { return r->m_guid; }
  };
  struct HandleKey {
    const std::uint32_t& operator()(const StreamResourceList* l) const { return l->hStream; }
  };
  using ResourceTable =
      TULM::Common::IntrusiveHashTable<guid128_t, CResource, TULM::Common::CompareFunc<guid128_t>,
                                       TULM::Common::HashFunc<guid128_t>, GuidKey>;
  using StreamListTable =
      TULM::Common::IntrusiveHashTable<std::uint32_t, StreamResourceList, TULM::Common::CompareFunc<std::uint32_t>,
                                       TULM::Common::HashFunc<std::uint32_t>, HandleKey>;

  // Creates the manager (once) and maps chunk 0x716 to LoadEmbeddedAsset and
  // 0x723 to LoadEmbeddedAssetCompact.
  static void Open();
  // Unmaps the two chunks and destroys the manager.
  static void Close();

  // Creates the tables and links iMsgStreamBeginUnload (priority 0x7FFF) and iMsgStreamUnloading.
  CResourceManager();
  // Unlinks both messages; destroys the lists and resources still held
  // (without calling handlers) and the tables.
  ~CResourceManager() override;

  static void SetStreamQuery(const ResourceStreamQuery* query);
  static const ResourceStreamQuery* GetStreamQuery() { return s_pStreamQuery; }

  // Chunk handlers of the two embedded-asset forms.
  static void LoadEmbeddedAsset(const ZwChunkHeaderInfo& header, ZwStream* stream);
  static void LoadEmbeddedAssetCompact(const ZwChunkHeaderInfo& header, ZwStream* stream);

  // Loads dataSize bytes at the stream's position through the handler of the
  // type and records the resource for the stream in dispatch. Null (nothing
  // recorded) for an unknown type or when the handler fails.
  static CResource* LoadResource(const char* name, const guid128_t* id, std::uint32_t typeId, ZwStream* stream,
                                 std::uint32_t dataSize);
  // Hands the run-time data back to the resource's handler.
  static void UnloadResource(CResource* res);

  // The resource, or null (also for a null pointer and the zero id).
  static CResource* FindResourceById(const guid128_t* id);
  // The resource's run-time data, or null.
  static void* FindById(const guid128_t* id);

  // A handler's type goes while resources of it are still loaded (the
  // handler is destroyed, or stops handling the type): the handler has let
  // go of what it built, so those resources lose their type and data, leave
  // the id table and are never handed back; their records go with their
  // streams as usual.
  static void DetachType(const CResourceTypeInfo* type);

  static void AddResourceToStreamList(CResource* res);
  static void UnloadResources(std::uint32_t hStream, StreamResourceList* list, std::uint32_t delay);
  static void DestroyResources(std::uint32_t hStream, StreamResourceList* list);

  // The stream unload protocol.
  void HandleEvents(CMsg& msg) override;

  static ResourceTable* s_pResources;
  static StreamListTable* s_pStreamResHash;
  static StreamResourceList* s_pPrevResList;

  // Step 2 of an embedded asset: an id whose first word is 0 that is loaded
  // already is counted once more and listed for the stream in dispatch;
  // anything else is loaded.
  static void LoadOrShare(const char* name, const guid128_t& id, std::uint32_t typeId, ZwStream* stream,
                          std::uint32_t dataSize);

 private:
  static const ResourceStreamQuery* s_pStreamQuery;

  CEventId m_idStreamBeginUnload;
  CEventId m_idStreamUnloading;
};

}  // namespace PXD
