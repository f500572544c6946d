#pragma once
// Persistables: objects whose state survives a checkpoint or goes into the
// save file. Each registers under a fixed 32-bit key and a category mask;
// save points store and restore them in registration order.
#include <cstdint>

#include "foundation/array.h"
#include "foundation/singleton.h"
#include "framework/core/event_id.h"
#include "platform/allocator/allocator.h"

namespace TULM::Framework {

class IPersistable {
 public:
  virtual ~IPersistable() = default;
  // Bytes of the data to store under `key`.
  virtual std::uint32_t PersistableGetSize(std::uint32_t key) = 0;
  virtual void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) = 0;
  // True when complete; false when it completes later and then sends
  // `doneEvent`. Null data with size 0 resets to the initial state.
  virtual bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size,
                                  PXD::CEventId& doneEvent) = 0;
};

class PersistableRegistry : public Singleton<PersistableRegistry> {
 public:
  struct Entry {
    std::uint32_t key;
    IPersistable* persistable;
    std::uint32_t categoryMask;
  };

  // The allocator is referenced while the registry lives.
  PersistableRegistry(KZ::Allocator::IAllocator* allocator, std::uint32_t reserveSize);
  ~PersistableRegistry() override;
  PersistableRegistry(const PersistableRegistry&) = delete;
  PersistableRegistry& operator=(const PersistableRegistry&) = delete;

  // Appends; a key already registered keeps its first persistable.
  void RegisterPersistable(std::uint32_t key, IPersistable* persistable, std::uint32_t categoryMask);
  // Removes the entry, keeping the order of the rest.
  void UnRegisterPersistable(std::uint32_t key);
  IPersistable* FindPersistable(std::uint32_t key, std::uint32_t& categoryMask) const;
  std::uint32_t GetPersistableCount() const { return m_persistableArray.Size(); }
  // Out of range leaves the outputs unchanged.
  void GetPersistableByIndex(std::uint32_t index, std::uint32_t& key, IPersistable*& persistable,
                             std::uint32_t& categoryMask) const;

 private:
  int Find(std::uint32_t key) const;

  std::uint32_t m_reserveSize;
  KZ::Allocator::IAllocator* m_pAllocator;
  Array<Entry> m_persistableArray;
};

}  // namespace TULM::Framework
