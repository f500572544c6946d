/*
 * Keeps keys, persistables and category masks in one array in registration order and searches it
 * linearly through Find. Keys stay unique because registering looks for the key first. Only bare
 * pointers are stored and no persistable is deleted here, so an object has to unregister its key
 * before it is destroyed.
 */
#include "framework/core/persistable_registry.h"

namespace TULM::Framework {

PersistableRegistry::PersistableRegistry(KZ::Allocator::IAllocator* allocator, std::uint32_t reserveSize)
    : m_reserveSize(reserveSize), m_pAllocator(allocator) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  m_persistableArray.Reserve(m_reserveSize);
}

PersistableRegistry::~PersistableRegistry() {
  m_persistableArray.Clear();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

int PersistableRegistry::Find(std::uint32_t key) const {
  for (std::uint32_t i = 0; i < m_persistableArray.Size(); ++i)
    if (m_persistableArray[i].key == key) return static_cast<int>(i);
  return -1;
}

void PersistableRegistry::RegisterPersistable(std::uint32_t key, IPersistable* persistable,
                                              std::uint32_t categoryMask) {
  if (Find(key) >= 0) return;
  m_persistableArray.Add(Entry{key, persistable, categoryMask});
}

void PersistableRegistry::UnRegisterPersistable(std::uint32_t key) {
  const int i = Find(key);
  // Later entries move down, so an index taken earlier may now name another entry: after index 1
  // is deleted, the old index 2 is found at 1.
  if (i >= 0) m_persistableArray.Delete(static_cast<unsigned>(i));
}

IPersistable* PersistableRegistry::FindPersistable(std::uint32_t key, std::uint32_t& categoryMask) const {
  const int i = Find(key);
  // An unknown key leaves categoryMask as the caller set it.
  if (i < 0) return nullptr;
  categoryMask = m_persistableArray[static_cast<unsigned>(i)].categoryMask;
  return m_persistableArray[static_cast<unsigned>(i)].persistable;
}

void PersistableRegistry::GetPersistableByIndex(std::uint32_t index, std::uint32_t& key, IPersistable*& persistable,
                                                std::uint32_t& categoryMask) const {
  if (index >= m_persistableArray.Size()) return;
  const Entry& e = m_persistableArray[index];
  key = e.key;
  persistable = e.persistable;
  categoryMask = e.categoryMask;
}

}  // namespace TULM::Framework
