// The variable table, its watcher lists, dictionaries and saved values.
#include "framework/modules/logic/variable_manager.h"

#include <new>

#include "foundation/endian.h"

namespace TULM::Framework::Modules {

namespace {

constexpr std::uint32_t kWatcherEntrySize = 8;
constexpr std::uint32_t kWatcherAlign = 4;

// Reads four bytes as a big-endian number whatever the host's byte order. It checks no bounds, so
// callers compare against the block size first.
std::uint32_t GetBE(const void* p, std::size_t offset) {
  return KZ::Endian::big_get(static_cast<const std::uint8_t*>(p) + offset, 4);
}

}  // namespace

// ---- entry lists ----

void VariableManager::VariableEntry::AddWatcher(WatcherEntry* entry) {
  // Clears the link and the removed mark together, as a pool entry may carry leftovers from its
  // last use.
  entry->m_nextAndFlags = 0;
  if (m_pWatcherEntry == nullptr) {
    m_pWatcherEntry = entry;
    return;
  }
  // Appending keeps watchers in the order they were added. An entry added from within an
  // evaluation lands ahead of the walk and is visited by it.
  WatcherEntry* tail = m_pWatcherEntry;
  while (tail->GetNext() != nullptr) tail = tail->GetNext();
  tail->SetNext(entry);
}

// Only unlinks; the caller returns the entry to the pool. False means it was not in this list.
bool VariableManager::VariableEntry::RemoveWatcher(WatcherEntry* entry) {
  WatcherEntry* prev = nullptr;
  for (WatcherEntry* e = m_pWatcherEntry; e != nullptr; prev = e, e = e->GetNext()) {
    if (e != entry) continue;
    if (prev == nullptr)
      m_pWatcherEntry = e->GetNext();
    else
      prev->SetNext(e->GetNext());
    return true;
  }
  return false;
}

void VariableManager::VariableEntry::ClearWatchers(FastPool& pool) {
  WatcherEntry* e = m_pWatcherEntry;
  while (e != nullptr) {
    // Read before Free, since the entry belongs to the pool afterwards.
    WatcherEntry* next = e->GetNext();
    pool.Free(e);
    e = next;
  }
  m_pWatcherEntry = nullptr;
}

// ---- manager ----

VariableManager::VariableManager(KZ::Allocator::IAllocator* allocator, int variables, int watchers,
                                 std::uint32_t categoryMask)
    : m_pAllocator(allocator) {
  // This reference is held until the destructor, whose Free calls need the allocator.
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  const KZ::TagValuePair noTags;
  if (m_pAllocator != nullptr && watchers > 0) {
    const std::uint32_t entrySize = FastPool::CalcActualEntrySize(sizeof(WatcherEntry), kWatcherAlign);
    const std::uint32_t bytes =
        FastPool::GetRequiredMemorySize(entrySize, kWatcherAlign, static_cast<std::uint32_t>(watchers));
    m_pWatcherPoolRegion = m_pAllocator->Alloc(bytes, noTags);
    if (m_pWatcherPoolRegion != nullptr)
      m_pWatcherPool = new (m_poolStorage) FastPool(m_pWatcherPoolRegion, bytes, sizeof(WatcherEntry), kWatcherAlign);
  }
  (void)kWatcherEntrySize;
  if (m_pAllocator != nullptr && variables > 0) {
    m_arrVariable = static_cast<VariableEntry*>(
        m_pAllocator->Alloc(sizeof(VariableEntry) * static_cast<std::size_t>(variables), noTags));
    // The capacity is set only once the table exists, so after a failed allocation it is not
    // raised and CreateVariable finds no room.
    if (m_arrVariable != nullptr) m_nVariable = variables;
  }
  AddHandledResourceType("VariableDictionary", 0, 2);
  if (PersistableRegistry* registry = PersistableRegistry::GetSingletonPtr()) {
    registry->RegisterPersistable(kPersistableKey, this, categoryMask);
    m_registered = true;
  }
}

// Tear-down order matters: leave the registry first, then empty the lists while both table and
// pool exist, then free the memory. The pool's size is read before its destructor runs, and the
// allocator is released last.
VariableManager::~VariableManager() {
  if (m_registered) {
    if (PersistableRegistry* registry = PersistableRegistry::GetSingletonPtr())
      registry->UnRegisterPersistable(kPersistableKey);
  }
  ClearAllWatchers();
  if (m_pAllocator != nullptr) {
    if (m_arrVariable != nullptr)
      m_pAllocator->Free(m_arrVariable, sizeof(VariableEntry) * static_cast<std::size_t>(m_nVariable));
    if (m_pWatcherPool != nullptr) {
      const std::uint32_t bytes = m_pWatcherPool->GetMemSize();
      m_pWatcherPool->~FastPool();
      m_pAllocator->Free(m_pWatcherPoolRegion, bytes);
    }
    m_pAllocator->Release();
  }
}

// A linear search over the entries in use. The index found is the handle that watchers and
// operators keep.
int VariableManager::FindVariable(std::int32_t id) const {
  for (int i = 0; i < m_nUsed; ++i)
    if (m_arrVariable[i].id == id) return i;
  return -1;
}

// Returns the existing index for a known id, and -1 for id 0 or a full table. Entries are only
// appended, so an index stays good until ClearAllVariables.
int VariableManager::CreateVariable(std::int32_t id) {
  if (id == 0) return -1;
  const int found = FindVariable(id);
  if (found >= 0) return found;
  if (m_nUsed >= m_nVariable) return -1;
  // Sets the whole entry, because the table comes from the allocator as raw memory.
  m_arrVariable[m_nUsed] = VariableEntry{id, 0, 0, 0, 0, nullptr};
  return m_nUsed++;
}

const VariableManager::VariableEntry* VariableManager::GetEntry(int index) const {
  return ValidIndex(index) ? &m_arrVariable[index] : nullptr;
}

// An invalid index reads as 0, the same as a variable holding 0.
int VariableManager::GetVariableValue(int index) const { return ValidIndex(index) ? m_arrVariable[index].iValue : 0; }

void VariableManager::SetVariableValue(int index, int value) {
  // Only entries in use hold a variable; the rest of the table is unset.
  if (!ValidIndex(index)) return;
  m_arrVariable[index].iValue = value;
  EvaluateWatchers(index);
}

// Runs in two passes: watchers are called and finished ones marked, then marked entries are
// unlinked and freed. nEvaluate counts nested runs, as a watcher may set this same variable again.
// The count then goes from 1 to 2, the inner run returns at 1 without freeing, and the outer one
// sweeps at 0.
void VariableManager::EvaluateWatchers(int index) {
  if (!ValidIndex(index)) return;
  VariableEntry& var = m_arrVariable[index];
  ++var.nEvaluate;
  // The table does not move, so the entry stays valid across nested calls.
  for (WatcherEntry* e = var.m_pWatcherEntry; e != nullptr; e = e->GetNext()) {
    if (e->IsRemoved()) continue;
    // The value is read afresh for each watcher, so those after a nested write see the new value.
    if (e->m_pVariableWatcher->UpdateWatcher(index, var.iValue)) e->MarkRemoved();
  }
  // An outer walk may still stand on a marked entry, so only the outermost run may free.
  if (--var.nEvaluate != 0) return;
  WatcherEntry* prev = nullptr;
  WatcherEntry* e = var.m_pWatcherEntry;
  while (e != nullptr) {
    WatcherEntry* next = e->GetNext();
    if (e->IsRemoved()) {
      if (prev == nullptr)
        var.m_pWatcherEntry = next;
      else
        prev->SetNext(next);
      m_pWatcherPool->Free(e);
    } else {
      prev = e;
    }
    e = next;
  }
}

void VariableManager::AddWatcher(int index, IVariableWatcher* watcher, bool checkNow) {
  if (!ValidIndex(index) || watcher == nullptr) return;
  // A condition that already holds is settled here and needs no entry.
  if (checkNow && watcher->UpdateWatcher(index, m_arrVariable[index].iValue)) return;
  VariableEntry& var = m_arrVariable[index];
  // Keeps a watcher from being called twice for one change. Marked entries do not count, so a
  // watcher whose old entry awaits the sweep can get a new one.
  for (WatcherEntry* e = var.m_pWatcherEntry; e != nullptr; e = e->GetNext())
    if (!e->IsRemoved() && e->m_pVariableWatcher == watcher) return;
  if (m_pWatcherPool == nullptr) return;
  auto* entry = static_cast<WatcherEntry*>(m_pWatcherPool->Alloc());
  // With the pool used up, the watcher is not listed.
  if (entry == nullptr) return;
  entry->m_pVariableWatcher = watcher;
  var.AddWatcher(entry);
}

// A watcher that is not listed is ignored, so callers need not know its state.
void VariableManager::RemoveWatcher(int index, IVariableWatcher* watcher) {
  if (!ValidIndex(index)) return;
  VariableEntry& var = m_arrVariable[index];
  for (WatcherEntry* e = var.m_pWatcherEntry; e != nullptr; e = e->GetNext()) {
    if (e->IsRemoved() || e->m_pVariableWatcher != watcher) continue;
    // During an evaluation the walk may hold this entry, so it is only marked and EvaluateWatchers
    // frees it later.
    if (var.nEvaluate != 0) {
      e->MarkRemoved();
    } else {
      var.RemoveWatcher(e);
      m_pWatcherPool->Free(e);
    }
    return;
  }
}

int VariableManager::CountWatchers(int index) const {
  if (!ValidIndex(index)) return 0;
  int n = 0;
  for (const WatcherEntry* e = m_arrVariable[index].m_pWatcherEntry; e != nullptr; e = e->GetNext())
    n += e->IsRemoved() ? 0 : 1;
  return n;
}

// Frees entries without looking at nEvaluate, unlike RemoveWatcher, so it belongs outside a
// running evaluation.
void VariableManager::ClearWatcherList(int index) {
  if (!ValidIndex(index) || m_pWatcherPool == nullptr) return;
  m_arrVariable[index].ClearWatchers(*m_pWatcherPool);
}

void VariableManager::ClearAllWatchers() {
  for (int i = 0; i < m_nUsed; ++i) ClearWatcherList(i);
}

// The next variable created takes index 0 again, so handles kept from before no longer name their
// variables.
void VariableManager::ClearAllVariables() {
  ClearAllWatchers();
  m_nUsed = 0;
}

// The header holds the version and the record count; each record has an id, flags and a start
// value at offsets 0, 4 and 8. A record that finds no room is skipped, and the result is still
// true.
bool VariableManager::LoadDictionary(const void* data, std::uint32_t size) {
  if (data == nullptr || size < kDictionaryHeaderSize) return false;
  if (GetBE(data, 0) != kDictionaryVersion) return false;
  const std::uint32_t count = GetBE(data, 4);
  if (count == 0) return false;
  // The records must lie inside the resource.
  if (count > (size - kDictionaryHeaderSize) / kDictionaryRecordSize) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = kDictionaryHeaderSize + static_cast<std::size_t>(i) * kDictionaryRecordSize;
    const auto id = static_cast<std::int32_t>(GetBE(data, at));
    // A variable already in the table keeps its current value and flags, so loading a dictionary
    // again does not reset it.
    if (FindVariable(id) >= 0) continue;
    const int index = CreateVariable(id);
    if (index < 0) continue;
    m_arrVariable[index].flags = static_cast<std::uint16_t>(GetBE(data, at + 4) & 0xFFFF);
    // Written directly, not through SetVariableValue: the entry is new and has no watchers to
    // call.
    m_arrVariable[index].iValue = static_cast<std::int32_t>(GetBE(data, at + 8));
  }
  return true;
}

// Fails only if the data cannot be bound; the result of LoadDictionary does not affect what is
// returned.
void* VariableManager::LoadResource(CResourceLoadInfo& info) {
  const KZ::TagValuePair noTags;
  void* data = info.BindResourceData(m_pAllocator, noTags, 0);
  if (data == nullptr) return nullptr;
  LoadDictionary(data, info.m_dataSize);
  // The records are copied into the table; a copied block is not kept.
  if (info.HoldsData()) info.ReleaseResourceData();
  return this;
}

// Variables stay in the table after their dictionary is unloaded.
void VariableManager::UnloadResource(CResourceUnloadInfo&) {}

// A four-byte count plus eight bytes for each persistent variable: three of them take 4 + 8 * 3 =
// 28 bytes.
std::uint32_t VariableManager::PersistableGetSize(std::uint32_t) {
  std::uint32_t count = 0;
  for (int i = 0; i < m_nUsed; ++i) count += (m_arrVariable[i].flags & kFlagPersistent) != 0 ? 1u : 0u;
  return 4 + 8 * count;
}

// Writes the block PersistableRestore reads: the count, then id and value pairs, so the second
// pair starts at byte 12. A buffer that is too small is left untouched.
void VariableManager::PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) {
  if (buffer == nullptr || size < PersistableGetSize(key)) return;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t count = 0;
  for (int i = 0; i < m_nUsed; ++i) {
    if ((m_arrVariable[i].flags & kFlagPersistent) == 0) continue;
    KZ::Endian::big_put(out + 4 + 8 * count, static_cast<std::uint32_t>(m_arrVariable[i].id), 4);
    KZ::Endian::big_put(out + 8 + 8 * count, static_cast<std::uint32_t>(m_arrVariable[i].iValue), 4);
    ++count;
  }
  // Written last, when the loop has counted the entries.
  KZ::Endian::big_put(out, count, 4);
}

bool VariableManager::PersistableRestore(std::uint32_t, const void* data, std::uint32_t size, PXD::CEventId&) {
  if (data == nullptr || size < 4) return true;
  const std::uint32_t count = GetBE(data, 0);
  // The division comes first so that 8 * count cannot wrap in the second test. A count of 3 needs
  // exactly 28 bytes; any other size leaves the variables as they are.
  if (count > (size - 4) / 8 || size != 4 + 8 * count) return true;
  for (std::uint32_t i = 0; i < count; ++i) {
    const int index = FindVariable(static_cast<std::int32_t>(GetBE(data, 4 + 8 * i)));
    // Saved ids not in the table are dropped, so the variables must exist before the restore.
    // Going through SetVariableValue lets watchers already listed react to the restored value.
    if (index >= 0) SetVariableValue(index, static_cast<std::int32_t>(GetBE(data, 8 + 8 * i)));
  }
  return true;
}

}  // namespace TULM::Framework::Modules
