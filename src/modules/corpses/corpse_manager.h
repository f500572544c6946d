#pragma once
// Corpses left in the world, up to a maximum count. No corpse is made yet.
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class CorpseManager : public Singleton<CorpseManager> {
 public:
  CorpseManager(int maxCorpses, KZ::Allocator::IAllocator* allocator)
      : m_maxCorpses(maxCorpses), m_pAllocator(allocator) {}
  ~CorpseManager() override = default;

  int m_maxCorpses;
  KZ::Allocator::IAllocator* m_pAllocator;
};

// Creates the manager (unless one exists); deletes it.
void CorpseManager_Open(int maxCorpses, KZ::Allocator::IAllocator* allocator);
void CorpseManager_Close();

}  // namespace TULM::Modules
