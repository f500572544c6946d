/*
 * Keeps a fixed pool of listener records and hands them out by handle. Init allocates the records
 * once; claiming or freeing a listener afterwards only flips its flag and adjusts the active
 * count. The setters and GetPosition check the handle and the record but not the claim, so they
 * also work on a slot that nobody holds.
 */
#include "audio/microphone_manager.h"

#include <new>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "foundation/math/matrix.h"

namespace TULM::Audio {

AMicrophoneManager::~AMicrophoneManager() { Shutdown(); }

// A second Init shuts down first, so old records go back to the allocator they came from. On a
// partial failure it returns false but keeps the records it got; for a missing one Record gives
// null and the setters return false.
bool AMicrophoneManager::Init(KZ::Allocator::IAllocator* allocator) {
  if (allocator == nullptr) return false;
  if (m_pAllocator != nullptr) Shutdown();
  m_pAllocator = allocator;
  m_pAllocator->AddRef();
  bool all = true;
  // Microphone is alignas(16) and placement new does not align its block, so the allocator has to
  // be asked for it.
  const KZ::TagValuePair tags(KZ::kTagAlignment, 16);
  for (Microphone*& record : m_pMicrophones) {
    void* block = m_pAllocator->Alloc(sizeof(Microphone), tags);
    record = block != nullptr ? new (block) Microphone : nullptr;
    if (record == nullptr) all = false;
  }
  return all;
}

// A null allocator marks the closed state, so a repeated call does nothing and returns true. The
// reference is released last, because Free still needs the allocator.
bool AMicrophoneManager::Shutdown() {
  if (m_pAllocator == nullptr) return true;
  for (Microphone*& record : m_pMicrophones) {
    if (record != nullptr) {
      record->~Microphone();
      m_pAllocator->Free(record, 0);
    }
    record = nullptr;
  }
  m_pAllocator->Release();
  m_pAllocator = nullptr;
  return true;
}

bool AMicrophoneManager::InstanceToHandle(unsigned char index, std::uint32_t& handle) const {
  if (index >= kNumMicrophones) return false;
  handle = index ^ kMicrophoneHandleKey;
  return true;
}

bool AMicrophoneManager::HandleToInstance(std::uint32_t handle, unsigned char& index) const {
  // The XOR undoes InstanceToHandle and the bound validates: 0xAD103102 gives 2 and passes, 0
  // gives 0xAD103100 and fails.
  if ((handle ^ kMicrophoneHandleKey) >= m_nMics) return false;
  index = static_cast<unsigned char>(handle & 0xFF);
  return true;
}

Microphone* AMicrophoneManager::Record(std::uint32_t handle) const {
  unsigned char index = 0;
  return HandleToInstance(handle, index) ? m_pMicrophones[index] : nullptr;
}

bool AMicrophoneManager::GetActiveMicrophone(std::uint32_t& handle) {
  handle = 0;
  if (m_nActiveMics >= m_nMics) return false;
  for (unsigned char i = 0; i < m_nMics; ++i) {
    if (m_isActive[i]) continue;
    m_isActive[i] = true;
    ++m_nActiveMics;
    return InstanceToHandle(i, handle);
  }
  return false;
}

bool AMicrophoneManager::FreeActiveMicrophone(std::uint32_t& handle) {
  unsigned char index = 0;
  // The flag check keeps a second free of the same slot from lowering the count twice.
  if (!HandleToInstance(handle, index) || !m_isActive[index]) return false;
  m_isActive[index] = false;
  --m_nActiveMics;
  handle = 0;
  return true;
}

// n counts from 0 over the claimed slots in slot order: with slots 1 and 3 claimed, n = 1 gives
// slot 3.
bool AMicrophoneManager::ReturnNthActiveMicrophone(std::uint32_t& handle, std::uint32_t n) const {
  std::uint32_t seen = 0;
  for (unsigned char i = 0; i < m_nMics; ++i) {
    if (!m_isActive[i]) continue;
    if (seen++ == n) return InstanceToHandle(i, handle);
  }
  return false;
}

bool AMicrophoneManager::DeactivateAll() {
  m_nActiveMics = 0;
  for (bool& active : m_isActive) active = false;
  return true;
}

bool AMicrophoneManager::CreateZwMatrixFromEulerAngles(ZwMatrixTag* matrix, const ZwV3d* rotation) {
  if (matrix == nullptr || rotation == nullptr) return false;
  float m[4][4] = {};
  mat44flt_EulerAngles34(rotation->y, rotation->x, rotation->z, m);
  matrix->right = ZwV3d{m[0][0], m[0][1], m[0][2]};
  matrix->up = ZwV3d{m[1][0], m[1][1], m[1][2]};
  matrix->at = ZwV3d{m[2][0], m[2][1], m[2][2]};
  return true;
}

bool AMicrophoneManager::SetPosition(std::uint32_t handle, const ZwV3d& position, const ZwV3d& rotation, float) {
  Microphone* mic = Record(handle);
  if (mic == nullptr) return false;
  ZwMatrixTag matrix;
  CreateZwMatrixFromEulerAngles(&matrix, &rotation);
  // The axes go into the columns, which transposes the rotation into world-to-view: a right axis
  // of (0, 0, -1) puts -1 at [2][0]. The translation row stays zero because the position is kept
  // apart in vecWorldPosition.
  const ZwV3d* axes[3] = {&matrix.right, &matrix.up, &matrix.at};
  for (int column = 0; column < 3; ++column) {
    mic->matWorldToView[0][column] = axes[column]->x;
    mic->matWorldToView[1][column] = axes[column]->y;
    mic->matWorldToView[2][column] = axes[column]->z;
  }
  for (int row = 0; row < 3; ++row) mic->matWorldToView[row][3] = 0.0f;
  mic->matWorldToView[3][0] = mic->matWorldToView[3][1] = mic->matWorldToView[3][2] = 0.0f;
  mic->matWorldToView[3][3] = 1.0f;
  mic->vecWorldPosition[0] = position.x;
  mic->vecWorldPosition[1] = position.y;
  mic->vecWorldPosition[2] = position.z;
  mic->vecWorldPosition[3] = 1.0f;
  return true;
}

bool AMicrophoneManager::SetEmitterLocation(std::uint32_t handle, std::uint32_t location) {
  Microphone* mic = Record(handle);
  if (mic == nullptr) return false;
  mic->location = location;
  return true;
}

// The result tells whether the listener is claimed, not whether location was written: an unclaimed
// slot with a record writes it and still returns false.
bool AMicrophoneManager::GetEmitterLocation(std::uint32_t handle, std::uint32_t& location) const {
  unsigned char index = 0;
  if (!HandleToInstance(handle, index)) return false;
  if (m_pMicrophones[index] != nullptr) location = m_pMicrophones[index]->location;
  return m_isActive[index];
}

bool AMicrophoneManager::GetPosition(std::uint32_t handle, float (&position)[4]) const {
  const Microphone* mic = Record(handle);
  if (mic == nullptr) return false;
  for (int i = 0; i < 4; ++i) position[i] = mic->vecWorldPosition[i];
  return true;
}

bool AMicrophoneManager::GetIsActive(std::uint32_t handle) const {
  unsigned char index = 0;
  return HandleToInstance(handle, index) && m_isActive[index];
}

// A null fovFactor gives null. The result points into the record itself, so it follows later
// SetPosition calls and is valid only until Shutdown.
const float (*AMicrophoneManager::GetOrientationMatrix(std::uint32_t handle, float* fovFactor) const)[4] {
  const Microphone* mic = fovFactor != nullptr ? Record(handle) : nullptr;
  if (mic == nullptr) return nullptr;
  *fovFactor = mic->zFovFactor;
  return mic->matWorldToView;
}

}  // namespace TULM::Audio
