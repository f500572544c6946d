#include "modules/corpses/corpse_manager.h"

#include "modules/sentient/sentient.h"

namespace TULM::Modules {

Framework::Entity* CorpseManager::CreateCorpse(Framework::Entity& entity, CorpseFade fade,
                                               const Fulgor::VFXGUID* effect) {
  (void)effect;
  const Sentient* sentient = Framework::_QueryInterface<Sentient>(&entity, Sentient::kInterfaceId);
  m_lastPose = sentient != nullptr ? sentient->m_corpsePose : 0;
  m_lastFade = fade;
  ++m_numRequests;
  return nullptr;
}

void CorpseManager_Open(int maxCorpses, KZ::Allocator::IAllocator* allocator) {
  if (CorpseManager::GetSingletonPtr() == nullptr) new CorpseManager(maxCorpses, allocator);
}

void CorpseManager_Close() { delete CorpseManager::GetSingletonPtr(); }

}  // namespace TULM::Modules
