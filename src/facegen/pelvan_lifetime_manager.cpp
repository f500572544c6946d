#include "facegen/pelvan_lifetime_manager.h"

#include "facegen/pelvan.h"

namespace TULM::Pelvan {

PelvanLifetimeManager::PelvanLifetimeManager(KZ::Allocator::IAllocator* allocator, unsigned int mask)
    : m_pAllocator(allocator), m_mask(mask) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
}

PelvanLifetimeManager::~PelvanLifetimeManager() {
  SetPelvanCharacter(nullptr);
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void PelvanLifetimeManager::SetPelvanCharacter(PelvanCharacter* character) {
  if (m_pelvanCharacter != nullptr) {
    if (Pelvan* controller = Pelvan::GetSingletonPtr()) {
      m_pelvanChanged = controller->m_pelvanChanged;
      m_apparelChanged = controller->m_apparelChanged;
      controller->DestroyPelvanCharacter(m_pelvanCharacter);
    }
  }
  m_pelvanCharacter = character;
}

}  // namespace TULM::Pelvan
