#pragma once
// Small data chunks kept for placed objects by instance id and sub-id, so
// that objects remember their state across stream loads and saves. A chunk
// under the gone marker's sub-id marks an object as used up: the simulation
// manager then does not spawn it again. The manager is the framework's own
// persistable (key 0x250A4F1D).
//
// Stored data (big-endian words): u32 record count; per chunk {guid (four
// words), s32 subID, u32 size n, u32 flags, n bytes, zero padding to 4}.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/reg_arr.h"
#include "foundation/singleton.h"
#include "framework/core/event_id.h"
#include "framework/core/persistable_registry.h"
#include "framework/core/simulation_manager.h"

namespace TULM::Framework {

class EntityDataManager : public IPersistable, public SimManager::ISpawnFilter, public Singleton<EntityDataManager> {
 public:
  static constexpr std::uint32_t kPersistableKey = 0x250A4F1D;
  static constexpr std::int32_t kGoneMarkerSubID = 0x137726B7;
  static constexpr std::uint32_t kOptionStoreAll = 0x1;  // store every chunk, not only persistable ones
  static constexpr std::uint32_t kRecordHeaderSize = 28;

  class Chunk {
   public:
    static constexpr std::uint32_t kPersistable = 0x1;
    // Header zeroed, size set; null when no memory.
    static Chunk* Create(std::uint32_t size, KZ::Allocator::IAllocator* allocator);
    static void Delete(Chunk* chunk, KZ::Allocator::IAllocator* allocator);

    void* GetBuffer() { return this + 1; }
    const void* GetBuffer() const { return this + 1; }
    std::uint32_t GetSize() const { return m_nBytes; }
    bool IsPersistable() const { return (m_flags & kPersistable) != 0; }
    void SetPersistable(bool on) { m_flags = on ? (m_flags | kPersistable) : (m_flags & ~kPersistable); }
    std::uint32_t GetFlags() const { return m_flags; }

    std::uint32_t m_nBytes;
    std::uint32_t m_flags;
  };

  struct DataKey {
    guid128_t guid;
    std::int32_t subID;
    bool operator<(const DataKey& o) const { return guid < o.guid || (guid == o.guid && subID < o.subID); }
    bool operator==(const DataKey& o) const { return guid == o.guid && subID == o.subID; }
  };

  // Registers itself with the persistable registry under its key and
  // `categoryMask`, and as the simulation manager's spawn filter, when
  // those exist. The allocator is referenced while the manager lives.
  EntityDataManager(std::uint32_t reserve, KZ::Allocator::IAllocator* allocator, std::uint32_t options,
                    std::uint32_t categoryMask);
  ~EntityDataManager() override;
  EntityDataManager(const EntityDataManager&) = delete;
  EntityDataManager& operator=(const EntityDataManager&) = delete;

  // The chunk for the key, made (or made again when its size differs);
  // null when there is no memory, and the key is then gone.
  Chunk* Allocate(std::uint32_t size, const guid128_t& id, int subID);
  Chunk* Get(const guid128_t& id, int subID);
  const Chunk* Get(const guid128_t& id, int subID) const;
  void Free(const guid128_t& id, int subID);
  void FreeAll();
  std::uint32_t GetChunkCount() const { return m_GuidList.Size(); }

  // IPersistable
  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) override;

  // Spawn filter: false when the object carries the gone marker.
  bool ShouldSpawn(bool shouldSpawn, const guid128_t& id) const override;

  static PXD::CEventId iMsgStoreEntity;

 private:
  bool Stored(const Chunk& chunk) const { return (m_Options & kOptionStoreAll) != 0 || chunk.IsPersistable(); }

  KZ::Allocator::IAllocator* m_pAllocator;
  RegArr<Chunk*, DataKey> m_GuidList;
  std::uint32_t m_Options;
  std::uint32_t m_categoryMask;
};

}  // namespace TULM::Framework
