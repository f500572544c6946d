#pragma once
// Keeps the face-creation character across levels. The save-game side (its
// persistable) arrives with the persistence registry and face creation.
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Pelvan {

class PelvanCharacter;

class PelvanLifetimeManager : public Singleton<PelvanLifetimeManager> {
 public:
  // `allocator` serves configuration copies (referenced while the manager
  // lives); `mask` is the persistable category mask.
  PelvanLifetimeManager(KZ::Allocator::IAllocator* allocator, unsigned int mask);
  ~PelvanLifetimeManager() override;

  PelvanCharacter* GetPelvanCharacter() const { return m_pelvanCharacter; }
  // Holds `character` instead of the current one: the controller's changed
  // flags are copied and the previous character is destroyed by it.
  void SetPelvanCharacter(PelvanCharacter* character);
  unsigned int GetPersistableMask() const { return m_mask; }

  bool m_pelvanChanged = false;
  bool m_apparelChanged = false;

 private:
  KZ::Allocator::IAllocator* m_pAllocator;
  unsigned int m_mask;
  PelvanCharacter* m_pelvanCharacter = nullptr;
};

}  // namespace TULM::Pelvan
