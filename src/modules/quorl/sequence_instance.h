#pragma once
// The game's placed cinematic. For now it takes its masters from the
// sequence resources attached to its packet and its start message from
// command 0 of its section, and reads nothing else; the rest of its
// behaviour is the library's instance.
#include <cstdint>

#include "cinematics/quorl_instance.h"
#include "foundation/hash.h"
#include "framework/core/memory/global_heap_allocator.h"

namespace TULM::Modules {

class SequenceInstance : public Quorl::QuorlInstance, public TULM::Allocator::GlobalHeapAligned16 {
 public:
  using TULM::Allocator::GlobalHeapAligned16::operator new;
  using TULM::Allocator::GlobalHeapAligned16::operator delete;
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("SequenceInstance");
  // Command of the class's section.
  static constexpr std::uint32_t kCommandStartMessage = 0;
  static constexpr std::uint32_t kCommandNoFadeUp = 14;

  explicit SequenceInstance(const PXD::CAttributePacket& packet);

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t id, void*& out) override;
  // The running tick hands the world back once a stop was asked for.
  void HandleEvents(PXD::CMsg& msg) override;
  // After the last sequence of the last stream, asks for the hand-back.
  void End(bool interrupted, float time) override;

  // Bits of m_uiflags.
  static constexpr std::uint32_t kFlagStopRequested = 0x1;
  static constexpr std::uint32_t kFlagNoFadeUp = 0x2;

  // Asks for the world to be handed back on the next running tick.
  void SetStopFlag() { m_uiflags |= kFlagStopRequested; }
  bool IsStopRequested() const { return (m_uiflags & kFlagStopRequested) != 0; }
  // The current entry is the last and its last sequence plays.
  bool IsPlayingAbsoluteLastSequenceBin() const;
  // The end time of the current sequence, 0 without one.
  float GetEndTime() const;

  std::uint32_t m_hNextTI = 0;
  std::uint32_t m_uiflags = 0;
};

}  // namespace TULM::Modules
