/*
 * Holds one finished character and at most one pending configuration copy, and moves blocks
 * between the save registry and the face controller. A restore copies its block into m_data and
 * tries PelvanReady at once; if the controller is not ready, m_waiting is set and a later
 * PelvanReady applies the block and sends the completion message. PelvanFailed ends the wait by
 * dropping the request and sending that same message. The character and the pending copy are
 * separate buffers, so either can be freed alone.
 */
#include "facegen/pelvan_lifetime_manager.h"

#include <cstring>

#include "engine/core/texture.h"
#include "facegen/pelvan.h"
#include "framework/core/memory/pelvan_baking_allocator.h"
#include "framework/core/event_handler.h"

namespace TULM::Pelvan {

namespace {

// Keeps the defaults from being applied twice before a restore completes.
bool s_defaultsApplied = false;

}  // namespace

PelvanLifetimeManager::PelvanLifetimeManager(KZ::Allocator::IAllocator* allocator, unsigned int mask)
    : m_pAllocator(allocator), m_mask(mask) {
  m_pPelvanBakingAllocator = new TULM::Allocator::PelvanBakingAllocator(m_pelvanBakedHeapSize, 4);
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  if (auto* registry = TULM::Framework::PersistableRegistry::GetSingletonPtr())
    registry->RegisterPersistable(kPersistableId, this, mask);
}

// The order matters: the pending copy and the character may both be freed through m_pAllocator, so
// its reference is released only after them.
PelvanLifetimeManager::~PelvanLifetimeManager() {
  FreePending();
  PXD::CEventHandler::UnRegisterMsg(m_restoreId);
  SetPelvanCharacter(nullptr);
  if (auto* registry = TULM::Framework::PersistableRegistry::GetSingletonPtr())
    registry->UnRegisterPersistable(kPersistableId);
  DestroyShaderTextures();
  Pelvan::UnloadTextureStream();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  m_pPelvanBakingAllocator->Release();
}

// Slots are nulled as they are destroyed, so the destructor can call this again after an earlier
// call.
void PelvanLifetimeManager::DestroyShaderTextures() {
  for (ZwTexture*& texture : m_ppShaderTextures) {
    if (texture != nullptr) ZwTextureDestroy(texture);
    texture = nullptr;
  }
}

// The allocator is given the size back, so m_nBytes must still be the size m_data was allocated
// with.
void PelvanLifetimeManager::FreePending() {
  if (m_data != nullptr && m_pAllocator != nullptr) m_pAllocator->Free(m_data, m_nBytes);
  m_data = nullptr;
  m_nBytes = 0;
}

void PelvanLifetimeManager::SetPelvanCharacter(PelvanCharacter* character) {
  if (m_pelvanCharacter != nullptr) {
    if (Pelvan* controller = Pelvan::GetSingletonPtr()) {
      // The flags are taken from the controller before it destroys the character. Without a
      // controller they keep their last values and the block is freed directly.
      m_pelvanChanged = controller->m_pelvanChanged;
      m_apparelChanged = controller->m_apparelChanged;
      controller->DestroyPelvanCharacter(m_pelvanCharacter);
    } else {
      Pelvan::FreePelvanCharacter(m_pelvanCharacter, m_pAllocator);
    }
  }
  m_pelvanCharacter = character;
}

std::uint32_t PelvanLifetimeManager::PersistableGetSize(std::uint32_t) {
  return m_pelvanCharacter != nullptr && m_pelvanCharacter->m_pConfiguration != nullptr ? m_pelvanCharacter->m_nBytes
                                                                                        : 0;
}

void PelvanLifetimeManager::PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) {
  const std::uint32_t bytes = PersistableGetSize(key);
  if (buffer == nullptr || bytes == 0) return;
  // Copies the smaller of the two sizes: a 600-byte block into a 512-byte buffer writes 512 bytes.
  std::memcpy(buffer, m_pelvanCharacter->m_pConfiguration, bytes < size ? bytes : size);
}

// A false result means the request is still open and its end is announced through the completion
// event. Null data or a zero size asks for the default face instead of a stored one.
bool PelvanLifetimeManager::PersistableRestore(std::uint32_t, const void* data, std::uint32_t size,
                                               PXD::CEventId& completion) {
  const bool empty = data == nullptr || size == 0;
  if (m_pelvanCharacter != nullptr) {
    if (empty) {
      // An empty request drops the held face right away, before the controller has applied the
      // defaults.
      SetPelvanCharacter(nullptr);
    } else if (m_pelvanCharacter->m_nBytes == size && m_pelvanCharacter->m_pConfiguration != nullptr &&
               std::memcmp(m_pelvanCharacter->m_pConfiguration, data, size) == 0) {
      return true;
    }
  }
  // With no controller there is nothing to apply the block to, so the request counts as done and
  // no copy is kept.
  if (Pelvan::GetSingletonPtr() == nullptr) return true;
  // One registration of the completion message is held at a time.
  PXD::CEventHandler::UnRegisterMsg(m_restoreId);
  m_restoreId = completion;
  FreePending();
  if (!empty && m_pAllocator != nullptr) {
    m_data = m_pAllocator->Alloc(size, KZ::TagValuePair(KZ::kTagAlignment, 16));
    if (m_data != nullptr) {
      std::memcpy(m_data, data, size);
      m_nBytes = size;
    }
  } else {
    m_bEmptyConfig = true;
  }
  return PelvanReady();
}

// Works on a copy because PelvanReady frees m_data when it finishes, while the character must keep
// its own block.
bool PelvanLifetimeManager::PersistableRestore() {
  if (m_pelvanCharacter == nullptr || Pelvan::GetSingletonPtr() == nullptr || m_pAllocator == nullptr ||
      m_pelvanCharacter->m_pConfiguration == nullptr)
    return false;
  FreePending();
  m_data = m_pAllocator->Alloc(m_pelvanCharacter->m_nBytes, KZ::TagValuePair(KZ::kTagAlignment, 16));
  if (m_data == nullptr) return false;
  std::memcpy(m_data, m_pelvanCharacter->m_pConfiguration, m_pelvanCharacter->m_nBytes);
  m_nBytes = m_pelvanCharacter->m_nBytes;
  return PelvanReady();
}

// Can be called repeatedly: until the controller is ready and accepts the block, it returns false
// and keeps the request for the next call.
bool PelvanLifetimeManager::PelvanReady() {
  Pelvan* controller = Pelvan::GetSingletonPtr();
  if (controller == nullptr) return true;
  m_pelvanFailedLoad = false;
  controller->Process();
  controller->Process();
  if (controller->GetState() != Pelvan::Ready || (m_data == nullptr && !m_bEmptyConfig)) {
    m_waiting = true;
    return false;
  }
  // The defaults go in before any pending block, so a block that arrived while an empty request
  // was open ends up on top of them. If that block is refused, the flag keeps the next attempt
  // from setting the defaults again.
  if (m_bEmptyConfig && !s_defaultsApplied) {
    controller->SetDefaultValues();
    s_defaultsApplied = true;
  }
  if (m_data != nullptr && !controller->SetConfiguration(m_data, m_nBytes, true)) {
    m_waiting = true;
    return false;
  }
  s_defaultsApplied = false;
  controller->Reset();
  m_bEmptyConfig = false;
  FreePending();
  // The message goes out only if an earlier attempt had to wait; a restore that succeeds at once
  // reports through its return value. It must be sent before the id is unregistered.
  if (m_waiting) PXD::SendMsg(m_restoreId);
  PXD::CEventHandler::UnRegisterMsg(m_restoreId);
  m_waiting = false;
  return true;
}

// Returns false until the controller has reached Unloaded. Then the completion registration is
// dropped without a message, and a pending copy stays in m_data.
bool PelvanLifetimeManager::PelvanUnloaded() {
  Pelvan* controller = Pelvan::GetSingletonPtr();
  if (controller == nullptr) return true;
  controller->Process();
  if (controller->GetState() != Pelvan::Unloaded) return false;
  m_pelvanFailedLoad = false;
  PXD::CEventHandler::UnRegisterMsg(m_restoreId);
  return true;
}

// Sends the completion message even though nothing was applied, so that whoever waits for the
// restore can go on; FailedLoad tells the two outcomes apart.
void PelvanLifetimeManager::PelvanFailed() {
  if (Pelvan::GetSingletonPtr() == nullptr) return;
  m_pelvanFailedLoad = true;
  FreePending();
  m_bEmptyConfig = false;
  PXD::SendMsg(m_restoreId);
  PXD::CEventHandler::UnRegisterMsg(m_restoreId);
  m_waiting = false;
}

}  // namespace TULM::Pelvan
