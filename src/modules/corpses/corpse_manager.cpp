#include "modules/corpses/corpse_manager.h"

namespace TULM::Modules {

void CorpseManager_Open(int maxCorpses, KZ::Allocator::IAllocator* allocator) {
  if (CorpseManager::GetSingletonPtr() == nullptr) new CorpseManager(maxCorpses, allocator);
}

void CorpseManager_Close() { delete CorpseManager::GetSingletonPtr(); }

}  // namespace TULM::Modules
