#pragma once
// Keeps the face-creation character across levels, hands it to the player,
// stores its configuration block in the save game (persistable 0x76B9A55F)
// and re-applies a stored block to the controller when a save is loaded.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/event_id.h"
#include "framework/core/persistable_registry.h"
#include "platform/allocator/allocator.h"

struct ZpClump;
struct ZwTexture;

namespace TULM::Allocator {
class PelvanBakingAllocator;
}

namespace TULM::Pelvan {

// The finished face: its configuration block and (once baked) its model.
class PelvanCharacter {
 public:
  PelvanCharacter(void* configuration, std::uint32_t bytes) : m_pConfiguration(configuration), m_nBytes(bytes) {}

  ZpClump* m_pClump = nullptr;
  void* m_pConfiguration;
  std::uint32_t m_nBytes;
};

class PelvanLifetimeManager : public Singleton<PelvanLifetimeManager>, public TULM::Framework::IPersistable {
 public:
  static constexpr std::uint32_t kPersistableId = 0x76B9A55F;

  // `allocator` serves configuration copies (referenced while the manager
  // lives); `mask` is the persistable category mask.
  PelvanLifetimeManager(KZ::Allocator::IAllocator* allocator, unsigned int mask);
  ~PelvanLifetimeManager() override;

  PelvanCharacter* GetPelvanCharacter() const { return m_pelvanCharacter; }
  // Holds `character` instead of the current one: the controller's changed
  // flags are copied and the previous character is destroyed by it.
  void SetPelvanCharacter(PelvanCharacter* character);
  unsigned int GetPersistableMask() const { return m_mask; }
  KZ::Allocator::IAllocator* GetAllocator() const { return m_pAllocator; }
  // The heap bakes draw the engine's memory from (400000 bytes, 4-aligned).
  TULM::Allocator::PelvanBakingAllocator* GetBakingAllocator() const { return m_pPelvanBakingAllocator; }
  // Engine textures that live as long as the baked model.
  static constexpr int kNumShaderTextures = 20;
  ZwTexture** ShaderTextures() { return m_ppShaderTextures; }
  void DestroyShaderTextures();

  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size,
                          PXD::CEventId& completion) override;
  // Re-applies the held character's block.
  bool PersistableRestore();

  // From the controller's stream messages: the face can be applied, the
  // streams went, or their load was cancelled.
  bool PelvanReady();
  bool PelvanUnloaded();
  void PelvanFailed();

  bool HasPendingRestore() const { return m_data != nullptr || m_bEmptyConfig; }
  bool FailedLoad() const { return m_pelvanFailedLoad; }

  bool m_pelvanChanged = false;
  bool m_apparelChanged = false;

 private:
  void FreePending();

  static constexpr std::uint32_t kBakedHeapSize = 400000;
  std::uint32_t m_pelvanBakedHeapSize = kBakedHeapSize;
  TULM::Allocator::PelvanBakingAllocator* m_pPelvanBakingAllocator = nullptr;
  KZ::Allocator::IAllocator* m_pAllocator;
  unsigned int m_mask;
  PelvanCharacter* m_pelvanCharacter = nullptr;
  void* m_data = nullptr;
  std::uint32_t m_nBytes = 0;
  PXD::CEventId m_restoreId;
  bool m_pelvanFailedLoad = false;
  bool m_bEmptyConfig = false;
  bool m_waiting = false;
  ZwTexture* m_ppShaderTextures[kNumShaderTextures] = {};
};

}  // namespace TULM::Pelvan
