#pragma once
// Visual-logic variables: named integers of a level, created from
// "VariableDictionary" resources and by operators, watched by watchers and
// combiners, and saved when marked persistent. Watchers of a variable form a
// list of pool entries; entries removed while the variable is being
// evaluated are only marked and swept when the outermost evaluation ends.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/memory/fast_pool.h"
#include "framework/core/persistable_registry.h"
#include "framework/core/resource_handler.h"
#include "platform/allocator/allocator.h"

namespace TULM::Framework::Modules {

class IVariableWatcher {
 public:
  virtual ~IVariableWatcher() = default;
  // True when the watcher is finished and leaves that variable.
  virtual bool UpdateWatcher(int handle, int value) = 0;
};

class VariableManager : public PXD::CResourceHandler, public IPersistable, public Singleton<VariableManager> {
 public:
  static constexpr std::uint32_t kPersistableKey = 0xE60B027D;
  static constexpr std::uint32_t kDictionaryVersion = 3;
  static constexpr std::uint32_t kDictionaryHeaderSize = 12;
  static constexpr std::uint32_t kDictionaryRecordSize = 16;
  static constexpr std::uint16_t kFlagPersistent = 0x0001;
  // What the level services make.
  static constexpr int kLevelVariables = 320;
  static constexpr int kLevelWatchers = 576;

  struct WatcherEntry {
    IVariableWatcher* m_pVariableWatcher;
    std::uintptr_t m_nextAndFlags;  // next entry's address | bit 0 = removed

    WatcherEntry* GetNext() const { return reinterpret_cast<WatcherEntry*>(m_nextAndFlags & ~std::uintptr_t{1}); }
    bool IsRemoved() const { return (m_nextAndFlags & 1u) != 0; }
    void MarkRemoved() { m_nextAndFlags |= 1u; }
    // Sets the next address, keeping this entry's own mark.
    void SetNext(WatcherEntry* next) {
      m_nextAndFlags = reinterpret_cast<std::uintptr_t>(next) | (m_nextAndFlags & 1u);
    }
  };

  struct VariableEntry {
    std::int32_t id;
    std::int32_t iValue;
    std::uint8_t nEvaluate;
    std::uint8_t nUnused;
    std::uint16_t flags;
    WatcherEntry* m_pWatcherEntry;

    // Appends at the tail.
    void AddWatcher(WatcherEntry* entry);
    // Unlinks the entry (the predecessor's mark kept); false when not listed.
    bool RemoveWatcher(WatcherEntry* entry);
    // Returns every entry to the pool.
    void ClearWatchers(FastPool& pool);
  };

  VariableManager(KZ::Allocator::IAllocator* allocator, int variables, int watchers, std::uint32_t categoryMask);
  ~VariableManager() override;

  int FindVariable(std::int32_t id) const;
  int CreateVariable(std::int32_t id);
  void SetVariableValue(int index, int value);
  // The value of a variable in use; 0 for a bad index.
  int GetVariableValue(int index) const;
  const VariableEntry* GetEntry(int index) const;
  void EvaluateWatchers(int index);
  void AddWatcher(int index, IVariableWatcher* watcher, bool checkNow);
  void RemoveWatcher(int index, IVariableWatcher* watcher);
  void ClearWatcherList(int index);
  void ClearAllWatchers();
  void ClearAllVariables();

  int GetUsedCount() const { return m_nUsed; }
  int GetCapacity() const { return m_nVariable; }
  std::uint32_t GetFreeWatcherEntries() const { return m_pWatcherPool != nullptr ? m_pWatcherPool->GetNumFree() : 0; }
  // Unmarked entries of one watcher on the variable (tests and debug views).
  int CountWatchers(int index) const;

  // Reads a dictionary image of `size` bytes; false when it is not one.
  bool LoadDictionary(const void* data, std::uint32_t size);

  // CResourceHandler
  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;

  // IPersistable
  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) override;

 private:
  bool ValidIndex(int index) const { return index >= 0 && index < m_nUsed; }

  KZ::Allocator::IAllocator* m_pAllocator;
  void* m_pWatcherPoolRegion = nullptr;
  FastPool* m_pWatcherPool = nullptr;
  alignas(FastPool) unsigned char m_poolStorage[sizeof(FastPool)];
  int m_nVariable = 0;
  VariableEntry* m_arrVariable = nullptr;
  int m_nUsed = 0;
  bool m_registered = false;
};

}  // namespace TULM::Framework::Modules
