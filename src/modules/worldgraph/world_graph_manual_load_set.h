#pragma once
// A level entity listing zone streams that the world graph must load
// (required), should load (desired) or must not load (excluded); activated by
// a message it hands itself to one of the world graph's three load-set
// slots, an exclusive set after a fade to black.
#include <cstdint>

#include "foundation/guid.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

using TULM::Common::guid32_t;

enum ManualLoadType : std::int32_t {
  MANUAL_LOAD_INVALID = -1,
  MANUAL_LOAD_REQUIRE = 0,
  MANUAL_LOAD_DESIRE = 1,
  MANUAL_LOAD_EXCLUDE = 2,
};

class WorldGraphManualLoadSet : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = 0x999826DA;
  // Bits of m_uiflags.
  static constexpr std::uint8_t kFlagExclusive = 0x1;
  static constexpr std::uint8_t kFlagForceSimGroups = 0x2;
  static constexpr std::uint8_t kFlagFadeComplete = 0x4;

  explicit WorldGraphManualLoadSet(const PXD::CAttributePacket& packet);
  ~WorldGraphManualLoadSet() override;

  std::uint32_t NumStreams() const {
    return std::uint32_t{m_nRequired} + std::uint32_t{m_nDesired} + std::uint32_t{m_nExcluded};
  }
  ManualLoadType GetStreamLoadType(unsigned int i) const {
    if (i < m_nRequired) return MANUAL_LOAD_REQUIRE;
    if (i < std::uint32_t{m_nRequired} + m_nDesired) return MANUAL_LOAD_DESIRE;
    if (i < NumStreams()) return MANUAL_LOAD_EXCLUDE;
    return MANUAL_LOAD_INVALID;
  }
  guid32_t GetStreamGuid(unsigned int i) const { return i < NumStreams() ? m_arrStreamGuid[i] : guid32_t(); }
  bool IsExclusive() const { return (m_uiflags & kFlagExclusive) != 0; }

  PXD::CEventId m_activateMessage;
  PXD::CEventId m_finishedMessage;
  PXD::CEventId m_cancelMessage;
  guid32_t* m_arrStreamGuid = nullptr;
  std::uint32_t m_uiWorldGraphMemoryReduction = 0;
  std::uint8_t m_nRequired = 0;
  std::uint8_t m_nDesired = 0;
  std::uint8_t m_nExcluded = 0;
  std::uint8_t m_uiflags = 0;
  std::uint8_t m_uiLoadSetType = 0;
};

}  // namespace TULM::Modules
