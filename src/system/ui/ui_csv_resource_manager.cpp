/*
 * Turns resource bytes into heap tables and keeps them in a growing pointer list. LoadResource
 * binds the bytes, LoadTable builds and checks a table, and RegisterUICSVTable appends it; lookups
 * then scan the list by hash. The manager owns the tables and the list, and both come from the one
 * allocator it holds a reference to.
 */
#include "system/ui/ui_csv_resource_manager.h"

#include <cstring>
#include <new>

#include "foundation/hash.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

UICSVResourceManager::UICSVResourceManager(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  AddHandledResourceType(kUICSVResourceType, 0, 2);
}

UICSVResourceManager::~UICSVResourceManager() {
  // The tables and then the list are freed through the allocator, so its reference is released
  // last.
  DeRegisterUICSVTables();
  if (m_UICSVTables != nullptr) m_pAllocator->Free(m_UICSVTables, std::size_t{m_capacity} * sizeof(UICSVTable*));
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void* UICSVResourceManager::LoadResource(CResourceLoadInfo& info) {
  const auto* data = static_cast<const char*>(info.BindResourceData(m_pAllocator, KZ::TagValuePair{}, 0));
  UICSVTable* table = data != nullptr ? LoadTable(data, info.m_dataSize) : nullptr;
  // The table holds copies of everything, so the bound bytes go at once.
  info.ReleaseResourceData();
  return table;
}

void UICSVResourceManager::UnloadResource(CResourceUnloadInfo&) { DeRegisterUICSVTables(); }

UICSVTable* UICSVResourceManager::LoadTable(const char* data, unsigned int size) {
  if (m_pAllocator == nullptr) return nullptr;
  void* block = m_pAllocator->Alloc(sizeof(UICSVTable), KZ::TagValuePair{});
  if (block == nullptr) return nullptr;
  auto* table = new (block) UICSVTable;
  // Create accepts a well-formed table of whatever version; the version is tested here, and either
  // failure deletes the table again.
  if (!table->Create(data, size, m_pAllocator) || table->Header().version != kUICSVVersion) {
    if (table->Header().version != kUICSVVersion)
      ReportChannel().Print("UIC: table of version %u discarded\n", table->Header().version);
    DeleteTable(table);
    return nullptr;
  }
  RegisterUICSVTable(table);
  // A table the list could not take is not kept.
  if (m_numTables == 0 || m_UICSVTables[m_numTables - 1] != table) {
    DeleteTable(table);
    return nullptr;
  }
  return table;
}

void UICSVResourceManager::RegisterUICSVTable(UICSVTable* table) {
  if (table == nullptr) return;
  if (m_numTables == m_capacity) {
    // The capacity runs 8, 16, 32 and so on. When the allocation fails the old list stays as it
    // was, and LoadTable notices that the last entry is not its table.
    const std::uint32_t capacity = m_capacity == 0 ? 8 : m_capacity * 2;
    auto** grown = static_cast<UICSVTable**>(m_pAllocator->Alloc(capacity * sizeof(UICSVTable*), KZ::TagValuePair{}));
    if (grown == nullptr) {
      ReportChannel().Print("UIC: no memory for the table list\n");
      return;
    }
    if (m_numTables != 0) std::memcpy(grown, m_UICSVTables, m_numTables * sizeof(UICSVTable*));
    if (m_UICSVTables != nullptr) m_pAllocator->Free(m_UICSVTables, m_capacity * sizeof(UICSVTable*));
    m_UICSVTables = grown;
    m_capacity = capacity;
  }
  m_UICSVTables[m_numTables++] = table;
}

void UICSVResourceManager::DeRegisterUICSVTables() {
  // Pointers handed out earlier by LoadTable or GetUICSVTable are invalid after this. The list
  // array itself is kept for later loads.
  for (std::uint32_t i = 0; i < m_numTables; ++i) DeleteTable(m_UICSVTables[i]);
  m_numTables = 0;
}

UICSVTable* UICSVResourceManager::GetUICSVTable(const char* name) const {
  const std::uint32_t hash = Common::HashString_SDBM(name);
  // Names are matched by hash alone, and the first hit in load order wins.
  for (std::uint32_t i = 0; i < m_numTables; ++i) {
    if (m_UICSVTables[i]->GetHashName() == hash) return m_UICSVTables[i];
  }
  return nullptr;
}

void UICSVResourceManager::DeleteTable(UICSVTable* table) {
  // The table was built by placement new in an allocator block, so it is destroyed by hand before
  // the block is freed.
  table->~UICSVTable();
  m_pAllocator->Free(table, sizeof(UICSVTable));
}

}  // namespace TULM::Modules
