/*
 * Declares the listener pool and its records. A caller claims a slot with GetActiveMicrophone,
 * poses it through the setters and gives it back with FreeActiveMicrophone; the claim flags are
 * kept apart from the record data. Init has to run first, because the records do not exist before
 * it.
 */
#pragma once
// The audio listeners ("microphones"): four slots, each with a world
// position, a world-to-view orientation and a location code. Handles are the
// slot index XOR kMicrophoneHandleKey, so 0 is never a valid handle. Main
// thread only.
#include <cstdint>

#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

struct ZwMatrixTag;
struct ZwV3d;

namespace TULM::Audio {

// The low byte has to stay zero, because HandleToInstance reads the slot number straight from the
// handle's low eight bits.
inline constexpr std::uint32_t kMicrophoneHandleKey = 0xAD103100;
inline constexpr unsigned kNumMicrophones = 4;

struct alignas(16) Microphone {
  float matWorldToView[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  // The last element is 0 until the first SetPosition, which sets it to 1.
  float vecWorldPosition[4] = {0, 0, 0, 0};
  float zFovFactor = 0.0f;
  std::uint32_t reverbPreset = 0;
  std::uint32_t location = 0;
};

class AMicrophoneManager : public Singleton<AMicrophoneManager> {
 public:
  AMicrophoneManager() = default;
  ~AMicrophoneManager() override;
  AMicrophoneManager(const AMicrophoneManager&) = delete;
  AMicrophoneManager& operator=(const AMicrophoneManager&) = delete;

  bool Init(KZ::Allocator::IAllocator* allocator);
  bool Shutdown();
  bool InstanceToHandle(unsigned char index, std::uint32_t& handle) const;
  bool HandleToInstance(std::uint32_t handle, unsigned char& index) const;
  bool GetActiveMicrophone(std::uint32_t& handle);
  bool FreeActiveMicrophone(std::uint32_t& handle);
  bool ReturnNthActiveMicrophone(std::uint32_t& handle, std::uint32_t n) const;
  bool DeactivateAll();
  bool SetPosition(std::uint32_t handle, const ZwV3d& position, const ZwV3d& rotation, float fieldOfView);
  bool SetEmitterLocation(std::uint32_t handle, std::uint32_t location);
  bool GetEmitterLocation(std::uint32_t handle, std::uint32_t& location) const;
  bool GetPosition(std::uint32_t handle, float (&position)[4]) const;
  bool GetIsActive(std::uint32_t handle) const;
  const float (*GetOrientationMatrix(std::uint32_t handle, float* fovFactor) const)[4];
  static bool CreateZwMatrixFromEulerAngles(ZwMatrixTag* matrix, const ZwV3d* rotation);
  std::uint8_t NumActive() const { return m_nActiveMics; }

 private:
  Microphone* Record(std::uint32_t handle) const;

  Microphone* m_pMicrophones[kNumMicrophones] = {};
  // Non-null from Init to Shutdown, with one reference held meanwhile.
  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  bool m_isActive[kNumMicrophones] = {};
  std::uint8_t m_nMics = kNumMicrophones;
  // Equals the number of true entries in m_isActive; claiming, freeing and DeactivateAll change
  // both together.
  std::uint8_t m_nActiveMics = 0;
};

}  // namespace TULM::Audio
