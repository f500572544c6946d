#pragma once
// The resource handler of "UIC" UI tables: each loaded resource becomes a
// table (a copy; the resource bytes are not kept), found by the name hash
// of its name, the earliest loaded first. Unloading any UI table drops them all.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/resource_handler.h"
#include "platform/allocator/allocator.h"
#include "system/ui/ui_csv_table.h"

namespace TULM::Modules {

class UICSVResourceManager : public PXD::CResourceHandler, public Singleton<UICSVResourceManager> {
 public:
  explicit UICSVResourceManager(KZ::Allocator::IAllocator* allocator);
  ~UICSVResourceManager() override;
  UICSVResourceManager(const UICSVResourceManager&) = delete;
  UICSVResourceManager& operator=(const UICSVResourceManager&) = delete;

  // The table built from the resource, or null when it was refused.
  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;

  // Builds and keeps a table from resource bytes (what LoadResource does
  // after binding the data); null when refused or of another version.
  UICSVTable* LoadTable(const char* data, unsigned int size);
  void RegisterUICSVTable(UICSVTable* table);
  // Releases and frees every registered table.
  void DeRegisterUICSVTables();
  UICSVTable* GetUICSVTable(const char* name) const;
  std::uint32_t GetNumTables() const { return m_numTables; }

 private:
  void DeleteTable(UICSVTable* table);

  KZ::Allocator::IAllocator* m_pAllocator;
  // The list of tables, in load order.
  UICSVTable** m_UICSVTables = nullptr;
  std::uint32_t m_numTables = 0;
  std::uint32_t m_capacity = 0;
};

}  // namespace TULM::Modules
