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
  // The world graph's slots (0 to 2).
  static constexpr std::uint8_t kNumLoadSetTypes = 3;
  static constexpr std::uint32_t kMaxRequired = 4;
  static constexpr std::uint32_t kMaxDesired = 4;
  static constexpr std::uint32_t kMaxExcluded = 20;
  static constexpr std::uint32_t kMaxStreams = kMaxRequired + kMaxDesired + kMaxExcluded;
  // The fade to black of an exclusive set, while rendering is enabled.
  static constexpr float kFadeSeconds = 1.0f;

  explicit WorldGraphManualLoadSet(const PXD::CAttributePacket& packet);
  ~WorldGraphManualLoadSet() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  // Answers 0x999826DA (the set) only.
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;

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
  // A slot of the world graph (types above 2 are refused and take none).
  bool HasValidLoadSetType() const { return m_uiLoadSetType < kNumLoadSetTypes; }

  // True while the fade has not completed.
  bool CanCancel() const { return (m_uiflags & kFlagFadeComplete) == 0; }
  // Stops a set that is still fading and sends its cancel message; false
  // (nothing changes) once the fade has completed.
  bool Cancel();
  // Whether an in-game cinematic may start now (player alive, the checkpoint
  // mission neither failing nor quitting, no shutdown in progress).
  static bool IsIgcAllowed();
  // The stream manager is idle outside a dispatch and every listed zone of
  // the world graph is all dispatched.
  bool HasFinishedLoading() const;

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

 private:
  void StartExclusive();
  void OnFadeComplete();
  void OnRunningTick();
  void PutInSlot(WorldGraphManualLoadSet* set);
  void UnlinkFadeAndTick();
};

// Clears slot 0 of the world graph or switches its exclusivity.
class WorldGraphCommands : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = 0x38E83F04;
  enum Command : std::uint32_t {
    kClearSlot0 = 0,
    kExclusiveOn = 1,
    kExclusiveOff = 2,
  };

  explicit WorldGraphCommands(const PXD::CAttributePacket& packet);
  ~WorldGraphCommands() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  PXD::CEventId m_activateMessage;
  std::uint32_t m_iCommand = 0;
};

}  // namespace TULM::Modules
