#pragma once
// The "CEC" resource: a controller event configuration, a big-endian image
// kept in place. A 192-byte header is followed by the event descriptions,
// 144 bytes each, sorted by event hash. Each description is a sequence of up
// to seven pad patterns that must appear, in order, in the pad's history.
#include <cstddef>
#include <cstdint>

#include "foundation/image.h"

namespace TULM::Modules {

struct ControllerEventConfig {
  static constexpr std::size_t kHeaderSize = 192;
  static constexpr std::size_t kDescSize = 144;
  static constexpr int kMaxSequence = 7;
  static constexpr std::uint32_t kNoGestureHash = 0xFFFFFFFF;

  struct PadPattern {
    std::uint8_t sticksMin[3];
    std::uint8_t sticksMax[3];
    BE<std::int16_t> minDurationInMs;
    // Negative: no maximum; 0: the pattern never matches.
    BE<std::int16_t> maxDurationInMs;
    BE<std::uint16_t> buttonRequired;
    BE<std::uint16_t> buttonDiscarded;
  };

  struct CtrlEventDesc {
    BE<std::uint32_t> eventHashID;
    std::int8_t sequenceLength;
    char eventName[26];
    char eventCategory[13];
    PadPattern sequence[kMaxSequence];
    std::uint8_t pad[2];
  };

  std::int8_t m_EventConfigVersion;
  std::uint8_t m_pad0;
  BE<std::uint16_t> m_EventConfigSize;
  BE<std::uint32_t> m_ConfigNameHash;
  std::int8_t m_ReferenceCount;
  char m_ConfigName[33];
  char m_ConfigFileLocation[143];
  std::uint8_t m_pad1[3];
  // Offset of the descriptions from the header (192 once bound).
  BE<std::uint32_t> m_pEventDesc;

  std::uint32_t GetNumEvents() const { return m_EventConfigSize.get(); }
  const CtrlEventDesc* GetEventDesc() const {
    return reinterpret_cast<const CtrlEventDesc*>(reinterpret_cast<const unsigned char*>(this) + kHeaderSize);
  }
  const CtrlEventDesc& GetEvent(std::uint32_t i) const { return GetEventDesc()[i]; }
  // Index of the first description with the hash, or -1.
  int FindFirstEvent(std::uint32_t hash) const;

  // Checks an image of `size` bytes and binds it in place: version 1,
  // reference count 0, terminated names, the descriptions' offset. Null (with
  // a reason) when the image is too small for its header or its count, or a
  // sequence length is outside 1 to 7.
  static ControllerEventConfig* Bind(void* data, std::size_t size, const char** error = nullptr);
};

inline int ControllerEventConfig::FindFirstEvent(std::uint32_t hash) const {
  int lo = 0;
  int hi = static_cast<int>(GetNumEvents());
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (GetEvent(static_cast<std::uint32_t>(mid)).eventHashID.get() < hash) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < static_cast<int>(GetNumEvents()) && GetEvent(static_cast<std::uint32_t>(lo)).eventHashID.get() == hash
             ? lo
             : -1;
}

inline ControllerEventConfig* ControllerEventConfig::Bind(void* data, std::size_t size, const char** error) {
  auto fail = [error](const char* why) -> ControllerEventConfig* {
    if (error != nullptr) *error = why;
    return nullptr;
  };
  if (data == nullptr || size < kHeaderSize) return fail("smaller than its header");
  if (reinterpret_cast<std::uintptr_t>(data) % alignof(ControllerEventConfig) != 0) return fail("misaligned");
  auto* config = static_cast<ControllerEventConfig*>(data);
  const std::size_t count = config->m_EventConfigSize.get();
  if (count > (size - kHeaderSize) / kDescSize) return fail("event count past the end of the data");
  for (std::size_t i = 0; i < count; ++i) {
    const std::int8_t length = config->GetEvent(static_cast<std::uint32_t>(i)).sequenceLength;
    if (length < 1 || length > kMaxSequence) return fail("a sequence length outside 1 to 7");
  }
  config->m_EventConfigVersion = 1;
  config->m_ReferenceCount = 0;
  config->m_ConfigName[sizeof config->m_ConfigName - 1] = '\0';
  config->m_ConfigFileLocation[sizeof config->m_ConfigFileLocation - 1] = '\0';
  auto* descs = const_cast<CtrlEventDesc*>(config->GetEventDesc());
  for (std::size_t i = 0; i < count; ++i) {
    descs[i].eventName[sizeof descs[i].eventName - 1] = '\0';
    descs[i].eventCategory[sizeof descs[i].eventCategory - 1] = '\0';
  }
  config->m_pEventDesc = static_cast<std::uint32_t>(kHeaderSize);
  return config;
}

static_assert(sizeof(ControllerEventConfig::PadPattern) == 14);
static_assert(sizeof(ControllerEventConfig::CtrlEventDesc) == ControllerEventConfig::kDescSize);
static_assert(sizeof(ControllerEventConfig) == ControllerEventConfig::kHeaderSize);

}  // namespace TULM::Modules
